#include "notifications/sd_bus_library.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/library_symbol.h"

namespace harrowdale {
namespace {

struct Loaded {
    SdBusLibrary api{};
    bool ok = false;
    std::string why;
};

template <class F>
bool Bind(void* handle, const char* name, F& slot, std::string& why) {
    return BindLibrarySymbol(handle, "libsystemd", name, slot, why);
}

Loaded Load() {
    Loaded loaded;
    // Never closed: the bus connection's callbacks live in it for the rest of the process.
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        loaded.why =
            std::string("libsystemd cannot be loaded: ") + (error != nullptr ? error : "unknown error");
        return loaded;
    }
    SdBusLibrary& api = loaded.api;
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
