#include "upgrade/curl_library.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

struct Loaded {
    CurlLibrary api{};
    bool ok = false;
    std::string why;
};

template <class F>
bool Bind(void* handle, const char* name, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, "libcurl", name, slot, why);
}

Loaded Load() {
    Loaded loaded;
    // The library stays loaded for the rest of the process: libcurl's global state must not go.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        loaded.why = std::string("libcurl cannot be loaded: ") + (error != nullptr ? error : "unknown error");
        return loaded;
    }
    CurlLibrary& api = loaded.api;
    if (!Bind(handle, "curl_global_init", api.global_init, loaded.why) ||
        !Bind(handle, "curl_easy_init", api.easy_init, loaded.why) ||
        !Bind(handle, "curl_easy_setopt", api.easy_setopt, loaded.why) ||
        !Bind(handle, "curl_easy_perform", api.easy_perform, loaded.why) ||
        !Bind(handle, "curl_easy_getinfo", api.easy_getinfo, loaded.why) ||
        !Bind(handle, "curl_easy_cleanup", api.easy_cleanup, loaded.why) ||
        !Bind(handle, "curl_easy_strerror", api.easy_strerror, loaded.why) ||
        !Bind(handle, "curl_slist_append", api.slist_append, loaded.why) ||
        !Bind(handle, "curl_slist_free_all", api.slist_free_all, loaded.why)) {
        return loaded;
    }
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.why = "libcurl could not be set up";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary(std::string& why) {
    // Two first checks on two threads must not both load the library or run its global set-up.
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = Load(); });
    if (!loaded.ok) {
        why = loaded.why;
        return nullptr;
    }
    return &loaded.api;
}

}  // namespace harrowdale
