#pragma once

// Desktop notifications over the session bus (org.freedesktop.Notifications), for a program with
// no window. One notification at a time: while it is still up, the next one takes its place. The
// bus is first touched by the first Show, and a failed call drops the connection, so a desktop
// session that starts later, or a notification service that restarts, is found on the next Show.
// Not thread-safe: one thread shows and reads.

#include <cstdint>
#include <optional>
#include <string>

#include "notifications/sd_bus_library.h"

namespace harrowdale {

class BusNotifications {
public:
    BusNotifications() = default;
    ~BusNotifications();
    BusNotifications(const BusNotifications&) = delete;
    BusNotifications& operator=(const BusNotifications&) = delete;

    // Shows the notification, in place of ours still up. False, with the reason in `why`, when no
    // notification service could take it. Waits for the service's answer, a few seconds at most.
    bool Show(const std::string& title, const std::string& body, std::string& why);

    // Reads what the bus has sent since the last call, without waiting. True when our notification
    // has left the screen since then (expired, dismissed or clicked away): the next one is new.
    bool TakeClosed();

private:
    bool Connect(std::string& why);
    void Disconnect();
    bool AskMarkup(std::string& why);
    // Handles what the bus has sent (NotificationClosed), without waiting.
    void ReadSignals();
    static int OnClosed(sd_bus_message* message, void* self, sd_bus_error* error);

    const SdBusLibrary* api_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* closedMatch_ = nullptr;
    std::uint32_t current_ = 0;   // ours on screen; 0: none
    std::optional<bool> markup_;  // whether the service reads the body as markup; asked once
    bool closed_ = false;
};

// The body as plain text for a notification service that reads markup: every '&', '<', '>',
// '"' and '\'' becomes its entity.
std::string EscapeNotificationMarkup(const std::string& text);

}  // namespace harrowdale
