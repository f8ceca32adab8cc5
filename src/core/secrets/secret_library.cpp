/*
 * Binds libsecret at run time into a table of function pointers, the GLib calls among them.
 * LoadSecretLibrary hands Load to LoadLibraryOnce; Load opens the shared object and then fills the
 * table symbol by symbol through Bind, passing the same `why` string to each step.
 */
#include "secrets/secret_library.h"

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

constexpr char kName[] = "libsecret";

// F is deduced from the slot, whose type the header takes from the library's own declaration, so
// no signature is spelled out here.
template <class F>
bool Bind(void* handle, const char* symbol, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, kName, symbol, slot, why);
}

LoadedLibrary<SecretLibrary> Load() {
    LoadedLibrary<SecretLibrary> loaded;
    void* handle = OpenLibrary("libsecret-1.so.0", kName, loaded.why);
    if (handle == nullptr) {
        return loaded;
    }
    SecretLibrary& api = loaded.api;
    // The chain stops at the first symbol that fails, leaving later slots unbound, so the table is
    // complete only when `ok` is true. A member added to SecretLibrary needs its own line here;
    // otherwise `ok` could be true with that slot never bound.
    loaded.ok =
        Bind(handle, "secret_password_store_sync", api.password_store_sync, loaded.why) &&
        Bind(handle, "secret_password_search_sync", api.password_search_sync, loaded.why) &&
        Bind(handle, "secret_password_clear_sync", api.password_clear_sync, loaded.why) &&
        Bind(handle, "secret_retrievable_retrieve_secret_sync", api.retrieve_secret_sync, loaded.why) &&
        Bind(handle, "secret_item_get_locked", api.item_get_locked, loaded.why) &&
        Bind(handle, "secret_value_get_text", api.value_get_text, loaded.why) &&
        Bind(handle, "secret_value_unref", api.value_unref, loaded.why) &&
        Bind(handle, "secret_service_get_sync", api.service_get_sync, loaded.why) &&
        Bind(handle, "secret_error_get_quark", api.error_get_quark, loaded.why) &&
        Bind(handle, "g_cancellable_new", api.cancellable_new, loaded.why) &&
        Bind(handle, "g_cancellable_cancel", api.cancellable_cancel, loaded.why) &&
        Bind(handle, "g_object_unref", api.object_unref, loaded.why) &&
        Bind(handle, "g_list_free_full", api.list_free_full, loaded.why) &&
        Bind(handle, "g_error_free", api.error_free, loaded.why) &&
        Bind(handle, "g_dbus_error_quark", api.dbus_error_quark, loaded.why) &&
        Bind(handle, "g_io_error_quark", api.io_error_quark, loaded.why);
    return loaded;
}

}  // namespace

const SecretLibrary* LoadSecretLibrary(std::string& why) {
    return LoadLibraryOnce<SecretLibrary, Load>(why);
}

}  // namespace harrowdale
