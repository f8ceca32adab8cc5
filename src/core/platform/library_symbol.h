#pragma once

// Binding the functions of a library opened with dlopen, for the libraries that are loaded only
// when first needed.

#include <dlfcn.h>

#include <string>

namespace harrowdale {

// Sets `slot` to `name` in the open library `handle`. False, with the reason in `why`, when the
// library lacks it.
template <class F>
bool BindLibrarySymbol(void* handle, const char* library, const char* name, F& slot, std::string& why) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        why = std::string(library) + " lacks " + name;
        return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace harrowdale
