#pragma once

// libsystemd's D-Bus client, loaded the first time a desktop notification is due. A watcher that
// never has anything to say maps nothing of it, and a system without libsystemd still runs: it
// only goes without notifications.

#include <systemd/sd-bus.h>

#include <string>

namespace harrowdale {

struct SdBusLibrary {
    decltype(&sd_bus_open_user) open_user;
    decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
    decltype(&sd_bus_call_method) call_method;
    decltype(&sd_bus_match_signal) match_signal;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_flush_close_unref) flush_close_unref;
    decltype(&sd_bus_slot_unref) slot_unref;
    decltype(&sd_bus_message_unref) message_unref;
    decltype(&sd_bus_message_read) message_read;
    decltype(&sd_bus_message_read_strv) message_read_strv;
    decltype(&sd_bus_error_free) error_free;
};

// The loaded library, or null with the reason in `why`. Loaded once per process; safe to call
// from any thread.
const SdBusLibrary* LoadSdBusLibrary(std::string& why);

}  // namespace harrowdale
