#pragma once

// A session bus of the test's own (a dbus-daemon with no service files, so nothing of this
// machine is started on it) and a notification service on it that keeps every notification it is
// asked to show. The bus's address is put in DBUS_SESSION_BUS_ADDRESS for the test process and the
// programs it starts, so nothing reaches a real desktop.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale::test {

struct ServiceAccess;

class PrivateSessionBus {
public:
    // Throws when dbus-daemon cannot be started.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    static bool Available();  // dbus-daemon is installed

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::unique_ptr<ScopedEnv> address_;
};

class FakeNotificationService {
public:
    struct Call {
        std::string app;
        std::uint32_t replacesId = 0;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints;  // the string-valued ones
        std::uint32_t id = 0;                      // what the service answered
    };

    // Takes org.freedesktop.Notifications on the session bus; `markup` says whether it claims to
    // read bodies as markup. Throws when it cannot.
    explicit FakeNotificationService(bool markup = false);
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    std::vector<Call> Calls() const;
    bool WaitForCalls(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(30)) const;
    // Says that notification `id` has left the screen (dismissed by the user).
    void Close(std::uint32_t id);

private:
    struct Bus;
    friend struct ServiceAccess;
    void Run();

    std::unique_ptr<Bus> bus_;
    bool markup_;
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::vector<std::uint32_t> toClose_;
    std::uint32_t lastId_ = 40;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace harrowdale::test
