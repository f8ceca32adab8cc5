/*
 * Resolves libcurl's functions at run time into a table of pointers that callers use in place of
 * linked calls. Load opens the library, binds every slot and runs the global set-up, in that
 * order; LoadCurlLibrary passes it to LoadLibraryOnce as the loader.
 */
#include "upgrade/curl_library.h"

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

constexpr char kName[] = "libcurl";

// F is deduced from the slot, so each symbol takes the pointer type declared in CurlLibrary.
template <class F>
bool Bind(void* handle, const char* symbol, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, kName, symbol, slot, why);
}

LoadedLibrary<CurlLibrary> Load() {
    LoadedLibrary<CurlLibrary> loaded;
    // libcurl's global state must not go: the library stays loaded for the rest of the process.
    void* handle = OpenLibrary("libcurl.so.4", kName, loaded.why);
    if (handle == nullptr) {
        return loaded;
    }
    CurlLibrary& api = loaded.api;
    // The chain stops at the first symbol that fails to bind, leaving ok unset and the later slots
    // unfilled.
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
    // This must succeed before any easy handle is made, so ok is set only afterwards.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.why = "libcurl could not be set up";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary(std::string& why) {
    return LoadLibraryOnce<CurlLibrary, Load>(why);
}

}  // namespace harrowdale
