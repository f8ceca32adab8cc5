#pragma once

// Libraries opened with dlopen, for the ones that are loaded only when first needed: the table of
// functions a caller uses, loaded once per process.

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace harrowdale {

template <class Api>
struct LoadedLibrary {
    Api api{};
    bool ok = false;
    std::string why;
};

// Opens `soname` for the rest of the process (its state and callbacks must not go). Null, with
// the reason in `why`, when it cannot be.
inline void* OpenLibrary(const char* soname, const char* name, std::string& why) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = std::string(name) + " cannot be loaded: " + (error != nullptr ? error : "unknown error");
    }
    return handle;
}

// Sets `slot` to `symbol` in the open library `handle`. False, with the reason in `why`, when the
// library lacks it.
template <class F>
bool BindLibrarySymbol(void* handle, const char* name, const char* symbol, F& slot, std::string& why) {
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        why = std::string(name) + " lacks " + symbol;
        return false;
    }
    slot = reinterpret_cast<F>(address);
    return true;
}

// The table `Load` fills, loaded the first time anyone asks: two first callers on two threads
// must not both load it. Null, with the reason in `why`, when it could not be loaded.
template <class Api, LoadedLibrary<Api> (*Load)()>
const Api* LoadLibraryOnce(std::string& why) {
    static std::once_flag once;
    static LoadedLibrary<Api> loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.ok) {
        why = loaded.why;
        return nullptr;
    }
    return &loaded.api;
}

}  // namespace harrowdale
