/*
 * Fills a table of sd-bus function pointers from libsystemd at run time. Load opens the library
 * and binds the entries one after another, and LoadSdBusLibrary hands Load to LoadLibraryOnce,
 * which gives callers the table or the reason there is none.
 */
#include "notifications/sd_bus_library.h"

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

constexpr char kName[] = "libsystemd";

// F is deduced from the table field, so each symbol takes the type the sd-bus header declares for
// it.
template <class F>
bool Bind(void* handle, const char* symbol, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, kName, symbol, slot, why);
}

LoadedLibrary<SdBusLibrary> Load() {
    LoadedLibrary<SdBusLibrary> loaded;
    void* handle = OpenLibrary("libsystemd.so.0", kName, loaded.why);
    if (handle == nullptr) {
        return loaded;
    }
    SdBusLibrary& api = loaded.api;
    // The && chain stops at the first symbol that cannot be bound. `ok` is then false and later
    // fields stay unbound, so the table is usable only when `ok` is true.
    loaded.ok = Bind(handle, "sd_bus_open_user", api.open_user, loaded.why) &&
                Bind(handle, "sd_bus_set_method_call_timeout", api.set_method_call_timeout, loaded.why) &&
                Bind(handle, "sd_bus_call_method", api.call_method, loaded.why) &&
                Bind(handle, "sd_bus_match_signal", api.match_signal, loaded.why) &&
                Bind(handle, "sd_bus_process", api.process, loaded.why) &&
                Bind(handle, "sd_bus_flush_close_unref", api.flush_close_unref, loaded.why) &&
                Bind(handle, "sd_bus_slot_unref", api.slot_unref, loaded.why) &&
                Bind(handle, "sd_bus_message_unref", api.message_unref, loaded.why) &&
                Bind(handle, "sd_bus_message_read", api.message_read, loaded.why) &&
                Bind(handle, "sd_bus_message_read_strv", api.message_read_strv, loaded.why) &&
                Bind(handle, "sd_bus_error_free", api.error_free, loaded.why);
    return loaded;
}

}  // namespace

const SdBusLibrary* LoadSdBusLibrary(std::string& why) {
    return LoadLibraryOnce<SdBusLibrary, Load>(why);
}

}  // namespace harrowdale
