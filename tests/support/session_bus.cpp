#include "support/session_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace harrowdale::test {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// An empty result means that neither place has an executable daemon, which Available() reports as
// false.
std::string DaemonPath() {
    for (const char* path : {"/usr/bin/dbus-daemon", "/bin/dbus-daemon"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

bool Accepts(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() adds no terminator; the zeroed structure and the byte held back supply it.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

}  // namespace

bool PrivateSessionBus::Available() {
    return !DaemonPath().empty();
}

PrivateSessionBus::PrivateSessionBus() {
    const std::string socket = dir_.path() + "/bus";
    const std::string conf = dir_.path() + "/bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon is started to read it.
    std::ofstream(conf)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    pid_ =
        SpawnTestProcess({DaemonPath(), "--nofork", "--config-file=" + conf}, -1, dir_.path() + "/bus.log");
    // The socket's name appears at its bind, a moment before the daemon listens on it: until a
    // connection is taken, a client is refused. A loaded machine can stretch that moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Accepts(socket)) {
        // Watching for an early exit reports a bad start at once, without sitting out the 60
        // seconds. The daemon is reaped here because the destructor does not run for an object
        // whose constructor throws.
        if (Exited(pid_) || std::chrono::steady_clock::now() > deadline) {
            KillAndReap(pid_);
            throw std::runtime_error("dbus-daemon did not start: " + ReadLocalFile(dir_.path() + "/bus.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    address_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
}

PrivateSessionBus::~PrivateSessionBus() {
    // The variable goes back first, so that it does not name a bus that is already gone.
    address_.reset();
    KillAndReap(pid_);
}

// Holds the connection and the registered object. It also cleans up when the service's constructor
// throws halfway: the pointers not yet filled are null, which both release calls accept. The final
// flush sends out replies still queued.
struct FakeNotificationService::Bus {
    ~Bus() {
        sd_bus_slot_unref(object);
        sd_bus_flush_close_unref(bus);
    }
    sd_bus* bus = nullptr;
    sd_bus_slot* object = nullptr;
};

namespace {

// Declared ahead because the table below needs their addresses, while their bodies need
// ServiceAccess, which comes after it.
int Notify(sd_bus_message* message, void* self, sd_bus_error* error);
int GetCapabilities(sd_bus_message* message, void* self, sd_bus_error* error);
int CloseNotification(sd_bus_message* message, void* /*self*/, sd_bus_error* /*error*/) {
    return sd_bus_reply_method_return(message, "");
}

// The signatures must agree with what the handlers read and reply: sd-bus checks incoming
// arguments against them before it calls a handler. In Notify's, "susss" covers the five plain
// fields, "as" the actions, "a{sv}" the hints and "i" the timeout.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", GetCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", CloseNotification, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The handlers reach the service's state through these; they run on the service's thread.
struct ServiceAccess {
    // Reads the message strictly in the order of its signature, since each read moves a cursor on;
    // the trailing timeout is left unread. A negative return makes sd-bus answer the caller with
    // an error, and nothing is recorded then.
    static int Notify(FakeNotificationService& service, sd_bus_message* message) {
        FakeNotificationService::Call call;
        const char* app = nullptr;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        int r = sd_bus_message_read(message, "susss", &app, &call.replacesId, &icon, &summary, &body);
        if (r < 0) {
            return r;
        }
        // The pointers lead into the message's own memory, so the texts are copied into the call,
        // which outlives the message.
        call.app = app;
        call.icon = icon;
        call.summary = summary;
        call.body = body;
        char** actions = nullptr;
        if ((r = sd_bus_message_read_strv(message, &actions)) < 0) {
            return r;
        }
        // Unlike the plain strings above, this list belongs to the caller: each string is freed
        // once copied, then the array itself.
        for (char** action = actions; action != nullptr && *action != nullptr; ++action) {
            call.actions.push_back(*action);
            free(*action);
        }
        free(actions);
        if ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}")) < 0) {
            return r;
        }
        // Entering gives a positive number for each further hint, 0 at the end of the array and a
        // negative number on an error; the check after the loop tells the last two apart.
        while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(message, "s", &key)) < 0) {
                return r;
            }
            const std::string name = key;
            const char* value = nullptr;
            // Only hints with a string value are kept. One of another type fails this read and is
            // skipped whole, so that the cursor stands at the end of the entry before it is left.
            if (sd_bus_message_read(message, "v", "s", &value) >= 0) {
                call.hints[name] = value;
            } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
                return r;
            }
            if ((r = sd_bus_message_exit_container(message)) < 0) {
                return r;
            }
        }
        if (r < 0 || (r = sd_bus_message_exit_container(message)) < 0) {
            return r;
        }
        std::lock_guard guard(service.lock_);
        // A replacement keeps its number and a new notification takes the next one. With lastId_
        // at 40, the first gets 41; a call replacing 41 gets 41 again and leaves the counter
        // alone, so the next new one gets 42.
        call.id = call.replacesId != 0 ? call.replacesId : ++service.lastId_;
        // Recorded before the reply is sent, so a client that has its answer can count on the call
        // being in Calls().
        service.calls_.push_back(call);
        return sd_bus_reply_method_return(message, "u", call.id);
    }

    static int Capabilities(FakeNotificationService& service, sd_bus_message* message) {
        // Read without the lock, as markup_ does not change after construction. The number in each
        // reply is the count of strings that follow and must match them.
        return service.markup_
                   ? sd_bus_reply_method_return(message, "as", 3, "body", "body-markup", "actions")
                   : sd_bus_reply_method_return(message, "as", 2, "body", "actions");
    }
};

namespace {

int Notify(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    return ServiceAccess::Notify(*static_cast<FakeNotificationService*>(self), message);
}

int GetCapabilities(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    return ServiceAccess::Capabilities(*static_cast<FakeNotificationService*>(self), message);
}

}  // namespace

FakeNotificationService::FakeNotificationService(bool markup)
    : bus_(std::make_unique<Bus>()), markup_(markup) {
    // The object is registered before the name is requested, so a client that sees the name finds
    // the methods behind it. The thread starts last, once nothing else will use the connection.
    if (sd_bus_open_user(&bus_->bus) < 0 ||
        sd_bus_add_object_vtable(bus_->bus, &bus_->object, kPath, kInterface, kVtable, this) < 0 ||
        sd_bus_request_name(bus_->bus, kService, 0) < 0) {
        throw std::runtime_error("the notification service could not take its name on the bus");
    }
    thread_ = std::thread([this] { Run(); });
}

FakeNotificationService::~FakeNotificationService() {
    // The loop sees the flag after its current wait at the latest. The join has to come before the
    // members are destroyed, as the thread uses the connection until it ends.
    stop_ = true;
    thread_.join();
}

void FakeNotificationService::Run() {
    while (!stop_) {
        std::vector<std::uint32_t> toClose;
        {
            std::lock_guard guard(lock_);
            // Swapping the queue out keeps the lock short. It must not be held during
            // sd_bus_process(), because the Notify handler runs inside that call and takes the
            // same mutex.
            toClose.swap(toClose_);
        }
        for (std::uint32_t id : toClose) {
            // 2: dismissed by the user.
            sd_bus_emit_signal(bus_->bus, kPath, kInterface, "NotificationClosed", "uu", id, 2u);
        }
        // A positive result means that something was handled and more may be waiting, so the loop
        // goes round again without sleeping.
        if (sd_bus_process(bus_->bus, nullptr) > 0) {
            continue;
        }
        // The limit is in microseconds, so 20 ms. Neither Close() nor the stop flag wakes this
        // wait, and the limit bounds how long either goes unnoticed.
        sd_bus_wait(bus_->bus, 20'000);
    }
}

std::vector<FakeNotificationService::Call> FakeNotificationService::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// The count covers all calls since the service was made, not since this wait began: a test that
// has seen two and expects one more passes 3.
bool FakeNotificationService::WaitForCalls(std::size_t count, std::chrono::seconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (Calls().size() < count) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Only queues the number, because the connection belongs to the service's thread; the signal goes
// out on a later round of Run(). The number is not checked against those handed out.
void FakeNotificationService::Close(std::uint32_t id) {
    std::lock_guard guard(lock_);
    toClose_.push_back(id);
}

}  // namespace harrowdale::test
