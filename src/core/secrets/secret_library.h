#pragma once

// libsecret, loaded the first time a secret is stored or read. A run that only ever uses passwords
// from the settings file (a server without a desktop) maps nothing of it, and a system without
// libsecret still runs: it keeps its passwords in the settings file.

#include <libsecret/secret.h>

#include <string>

namespace harrowdale {

struct SecretLibrary {
    decltype(&secret_password_store_sync) password_store_sync;
    decltype(&secret_password_search_sync) password_search_sync;
    decltype(&secret_password_clear_sync) password_clear_sync;
    decltype(&secret_retrievable_retrieve_secret_sync) retrieve_secret_sync;
    decltype(&secret_item_get_locked) item_get_locked;
    decltype(&secret_value_get_text) value_get_text;
    decltype(&secret_value_unref) value_unref;
    decltype(&secret_service_get_sync) service_get_sync;
    decltype(&secret_error_get_quark) error_get_quark;
    // GLib's own, reached through libsecret's dependencies.
    decltype(&g_cancellable_new) cancellable_new;
    decltype(&g_cancellable_cancel) cancellable_cancel;
    decltype(&g_object_unref) object_unref;
    decltype(&g_list_free_full) list_free_full;
    decltype(&g_error_free) error_free;
    decltype(&g_dbus_error_quark) dbus_error_quark;
    decltype(&g_io_error_quark) io_error_quark;
};

// The loaded library, or null with the reason in `why`. Loaded once per process; safe to call
// from any thread.
const SecretLibrary* LoadSecretLibrary(std::string& why);

}  // namespace harrowdale
