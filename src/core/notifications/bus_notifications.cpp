#include "notifications/bus_notifications.h"

#include <cstdlib>

namespace harrowdale {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The icon and desktop entry names the .desktop file installs.
constexpr char kDesktopEntry[] = "harrowdale";
// A hung notification service must not hold back the uploads' alerts for long.
constexpr std::uint64_t kCallTimeoutMicroseconds = 3'000'000;

std::string ErrorText(const char* what, int result, const sd_bus_error& error) {
    std::string text = what;
    if (error.message != nullptr) {
        text += std::string(": ") + error.message;
    } else if (result < 0) {
        text += std::string(": error ") + std::to_string(-result);
    }
    return text;
}

// sd_bus_message and sd_bus_error, released on every path.
struct Reply {
    explicit Reply(const SdBusLibrary& api) : api(api) {}
    ~Reply() {
        if (message != nullptr) {
            api.message_unref(message);
        }
        api.error_free(&error);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    const SdBusLibrary& api;
    sd_bus_message* message = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
};

}  // namespace

std::string EscapeNotificationMarkup(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

BusNotifications::~BusNotifications() {
    Disconnect();
}

bool BusNotifications::Connect(std::string& why) {
    if (bus_ != nullptr) {
        return true;
    }
    if (api_ == nullptr && (api_ = LoadSdBusLibrary(why)) == nullptr) {
        return false;
    }
    const int opened = api_->open_user(&bus_);
    if (opened < 0) {
        bus_ = nullptr;
        why = "no session bus: error " + std::to_string(-opened);
        return false;
    }
    api_->set_method_call_timeout(bus_, kCallTimeoutMicroseconds);
    // Without the match we would not know when ours went away, and would keep replacing a
    // notification the user has dismissed; showing it still works, so a failure here is not one.
    api_->match_signal(bus_, &closedMatch_, kService, kPath, kInterface, "NotificationClosed",
                       &BusNotifications::OnClosed, this);
    return true;
}

void BusNotifications::Disconnect() {
    if (closedMatch_ != nullptr) {
        closedMatch_ = api_->slot_unref(closedMatch_);
    }
    if (bus_ != nullptr) {
        bus_ = api_->flush_close_unref(bus_);
    }
    current_ = 0;
    markup_.reset();
    closed_ = false;
}

int BusNotifications::OnClosed(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    auto* notifications = static_cast<BusNotifications*>(self);
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    if (notifications->api_->message_read(message, "uu", &id, &reason) >= 0 && id != 0 &&
        id == notifications->current_) {
        notifications->current_ = 0;
        notifications->closed_ = true;
    }
    return 0;
}

void BusNotifications::ReadSignals() {
    if (bus_ != nullptr) {
        // Each call handles one queued message; a broken connection shows up at the next Show.
        while (api_->process(bus_, nullptr) > 0) {
        }
    }
}

bool BusNotifications::TakeClosed() {
    ReadSignals();
    const bool closed = closed_;
    closed_ = false;
    return closed;
}

bool BusNotifications::AskMarkup(std::string& why) {
    Reply reply(*api_);
    const int result = api_->call_method(bus_, kService, kPath, kInterface, "GetCapabilities", &reply.error,
                                         &reply.message, "");
    char** capabilities = nullptr;
    if (result < 0 || api_->message_read_strv(reply.message, &capabilities) < 0) {
        why = ErrorText("no notification service", result, reply.error);
        return false;
    }
    bool markup = false;
    for (char** capability = capabilities; capability != nullptr && *capability != nullptr; ++capability) {
        markup = markup || std::string(*capability) == "body-markup";
        std::free(*capability);
    }
    std::free(capabilities);
    markup_ = markup;
    return true;
}

bool BusNotifications::Show(const std::string& title, const std::string& body, std::string& why) {
    if (!Connect(why)) {
        return false;
    }
    // Ours may have gone since the caller last looked: then this one is new, not a replacement.
    // Whether it went stays for the caller's TakeClosed.
    ReadSignals();
    if (!markup_ && !AskMarkup(why)) {
        Disconnect();
        return false;
    }
    // File and folder names are the user's: a service that reads markup would take "<" or "&" in
    // them as its own.
    const std::string text = *markup_ ? EscapeNotificationMarkup(body) : body;
    Reply reply(*api_);
    const int result =
        api_->call_method(bus_, kService, kPath, kInterface, "Notify", &reply.error, &reply.message,
                          "susssasa{sv}i", "Harrowdale", current_, kDesktopEntry, title.c_str(), text.c_str(),
                          0, 1, "desktop-entry", "s", kDesktopEntry, -1);
    std::uint32_t id = 0;
    if (result < 0 || api_->message_read(reply.message, "u", &id) < 0) {
        why = ErrorText("the notification was not shown", result, reply.error);
        Disconnect();
        return false;
    }
    current_ = id;
    return true;
}

}  // namespace harrowdale
