#pragma once

// A real GNOME Keyring of the test's own: a private session bus, gnome-keyring-daemon on it with a
// "login" keyring made and unlocked by a password of the test's, and HOME and XDG_RUNTIME_DIR in
// temporary folders, so nothing touches the keyring of whoever runs the tests. The test can lock
// and unlock it over the Secret Service's D-Bus API, and stop it from answering at all.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ftp_servers.h"
#include "support/session_bus.h"

namespace harrowdale::test {

class PrivateKeyring {
public:
    // Throws when the bus or the keyring cannot be started.
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    static bool Available();  // gnome-keyring-daemon and dbus-daemon are installed

    void Lock();
    void Unlock();
    // SIGSTOP / SIGCONT: the service keeps its bus name but answers nothing.
    void Freeze();
    void Thaw();

    // The secret of every item whose attributes hold all of `match` (name, value pairs); nullopt
    // when there is none or it is locked.
    std::optional<std::string> Find(const std::vector<std::pair<std::string, std::string>>& match);
    // The labels of all our items, to see what a person would see in the keyring's window.
    std::vector<std::string> Labels();

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> home_;
    std::unique_ptr<ScopedEnv> runtime_;
    std::unique_ptr<PrivateSessionBus> bus_;
    pid_t pid_ = -1;
    bool frozen_ = false;
};

}  // namespace harrowdale::test
