/*
 * Runs gnome-keyring-daemon on a session bus of its own, with its own home and runtime folders,
 * and talks to it over D-Bus to inspect, lock, unlock or stall it. The constructor has to set the
 * environment first, then start the bus, then the daemon, because each child inherits what is set
 * at its start; it returns once the login keyring is unlocked. Each later operation opens its own
 * connection, does its exchange and closes it. Failed calls become exceptions through Check, apart
 * from the readiness probe, which reads failure as "not yet".
 */
#include "support/private_keyring.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace harrowdale::test {
namespace {

constexpr char kDaemon[] = "/usr/bin/gnome-keyring-daemon";
constexpr char kService[] = "org.freedesktop.secrets";
constexpr char kRoot[] = "/org/freedesktop/secrets";
constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";
// The daemon creates the login keyring with this password and Unlock sends it again, so both have
// to use the same bytes.
constexpr char kPassword[] = "test keyring password";

// One connection to the private bus for one exchange: a Secret Service session lives as long as
// the connection that opened it.
class Bus {
public:
    Bus() {
        // Follows DBUS_SESSION_BUS_ADDRESS, so it reaches the private bus only while that variable
        // names it.
        if (sd_bus_open_user(&bus_) < 0) {
            throw std::runtime_error("cannot reach the private session bus");
        }
    }
    ~Bus() { sd_bus_flush_close_unref(bus_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    sd_bus* get() const { return bus_; }

private:
    sd_bus* bus_ = nullptr;
};

// The error is taken by reference, so callers can fill it in the call that forms the first
// argument and it is still read afterwards. Its message can be null. The text is copied before the
// error is freed, as the message belongs to it.
void Check(int r, sd_bus_error& error, const char* what) {
    if (r < 0) {
        std::string text = std::string(what) + ": " + (error.message != nullptr ? error.message : "failed");
        sd_bus_error_free(&error);
        throw std::runtime_error(text);
    }
}

bool Unlocked(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a D-Bus boolean as an int, so a bool here would be overrun. It starts as
    // locked, and any failure, such as a daemon not yet on the bus or a collection not yet made,
    // also counts as not unlocked.
    int locked = 1;
    const int r = sd_bus_get_property_trivial(bus, kService, kLogin, "org.freedesktop.Secret.Collection",
                                              "Locked", &error, 'b', &locked);
    sd_bus_error_free(&error);
    return r >= 0 && locked == 0;
}

// A "plain" session: the secrets cross the private bus as they are, which is what a test wants.
std::string OpenSession(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    Check(sd_bus_call_method(bus, kService, kRoot, "org.freedesktop.Secret.Service", "OpenSession", &error,
                             &reply, "sv", "plain", "s", ""),
          error, "OpenSession");
    const char* path = nullptr;
    // The reply holds a variant and then the session's path, and the variant has to be skipped to
    // reach the path. That path points into the reply, hence the copy before the unref.
    sd_bus_message_skip(reply, "v");
    sd_bus_message_read(reply, "o", &path);
    std::string session = path != nullptr ? path : "";
    sd_bus_message_unref(reply);
    return session;
}

// Consumes one array of object paths at the reply's current position, so a second call reads the
// array after it. A read gives 0 at the end of the array, and a negative value on an error also
// ends the loop.
std::vector<std::string> ReadPaths(sd_bus_message* reply) {
    std::vector<std::string> paths;
    sd_bus_message_enter_container(reply, 'a', "o");
    const char* path = nullptr;
    while (sd_bus_message_read(reply, "o", &path) > 0) {
        paths.push_back(path);
    }
    sd_bus_message_exit_container(reply);
    return paths;
}

// Unlocked items first, then locked ones.
std::pair<std::vector<std::string>, std::vector<std::string>> Search(
    sd_bus* bus, const std::vector<std::pair<std::string, std::string>>& match) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus, &call, kService, kRoot, "org.freedesktop.Secret.Service",
                                   "SearchItems");
    // The pairs form one dictionary, and an item has to carry all of them to be found; it may have
    // further attributes.
    sd_bus_message_open_container(call, 'a', "{ss}");
    for (const auto& [name, value] : match) {
        sd_bus_message_append(call, "{ss}", name.c_str(), value.c_str());
    }
    sd_bus_message_close_container(call);
    sd_bus_message* reply = nullptr;
    // A timeout of 0 selects sd-bus's default, so a call to a frozen daemon ends in an error
    // instead of waiting for ever.
    const int r = sd_bus_call(bus, call, 0, &error, &reply);
    // Released before Check, which may throw.
    sd_bus_message_unref(call);
    Check(r, error, "SearchItems");
    // Separate statements fix the order of the two reads; as arguments of one function call they
    // could run in either order.
    auto unlocked = ReadPaths(reply);
    auto locked = ReadPaths(reply);
    sd_bus_message_unref(reply);
    return {unlocked, locked};
}

}  // namespace

bool PrivateKeyring::Available() {
    return ::access(kDaemon, X_OK) == 0 && PrivateSessionBus::Available();
}

PrivateKeyring::PrivateKeyring() {
    const std::string home = dir_.path() + "/home";
    const std::string runtime = dir_.path() + "/run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    // Replaces the mode with access for the owner alone, as the XDG rules demand of a runtime
    // folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    home_ = std::make_unique<ScopedEnv>("HOME", home);
    runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime);
    bus_ = std::make_unique<PrivateSessionBus>();
    // The password comes through a shell redirection because SpawnTestProcess points stdin at
    // /dev/null. The shell's exec turns it into the daemon, so pid_ is the daemon itself when
    // Freeze signals it.
    const std::string passwordFile = dir_.path() + "/password";
    // The temporary stream closes at the end of this statement, so the password is in the file
    // before the shell opens it. No newline is added.
    std::ofstream(passwordFile) << kPassword;
    // With --unlock the daemon reads the login keyring's password from stdin, and makes that
    // keyring (the default one) when there is none.
    pid_ = SpawnTestProcess({"/bin/sh", "-c",
                             std::string("exec ") + kDaemon +
                                 " --foreground --unlock --components=secrets < '" + passwordFile + "'"},
                            -1, dir_.path() + "/keyring.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // The bus's socket may be there a moment before it takes connections.
        try {
            Bus bus;
            if (Unlocked(bus.get())) {
                break;
            }
        } catch (const std::runtime_error&) {
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run when the constructor throws, so the child has to be
            // ended here; members already built clean up after themselves.
            KillAndReap(pid_);
            throw std::runtime_error("gnome-keyring-daemon did not start; see " + dir_.path() +
                                     "/keyring.log");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivateKeyring::~PrivateKeyring() {
    if (frozen_) {
        ::kill(pid_, SIGCONT);
    }
    // The daemon ends before the bus it is connected to. The old environment returns after that,
    // when the members are destroyed.
    KillAndReap(pid_);
    bus_.reset();
}

void PrivateKeyring::Lock() {
    Bus bus;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // "ao" takes the number of elements and then each one: here 1 path. Afterwards Find and Labels
    // no longer see the items of this keyring, as both use only unlocked ones.
    Check(sd_bus_call_method(bus.get(), kService, kRoot, "org.freedesktop.Secret.Service", "Lock", &error,
                             &reply, "ao", 1, kLogin),
          error, "Lock");
    sd_bus_message_unref(reply);
}

void PrivateKeyring::Unlock() {
    Bus bus;
    const std::string session = OpenSession(bus.get());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    // What a keyring's own window does with the password the user typed: no prompt needed.
    sd_bus_message_new_method_call(bus.get(), &call, kService, kRoot,
                                   "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                   "UnlockWithMasterPassword");
    sd_bus_message_append(call, "o", kLogin);
    // A secret is a structure of session path, parameters, value and content type. A plain session
    // has no parameters, hence the empty array.
    sd_bus_message_open_container(call, 'r', "oayays");
    sd_bus_message_append(call, "o", session.c_str());
    sd_bus_message_append_array(call, 'y', "", 0);
    // The size leaves out the terminating zero, which is not part of the password.
    sd_bus_message_append_array(call, 'y', kPassword, sizeof kPassword - 1);
    sd_bus_message_append(call, "s", "text/plain");
    sd_bus_message_close_container(call);
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus.get(), call, 0, &error, &reply);
    sd_bus_message_unref(call);
    Check(r, error, "UnlockWithMasterPassword");
    sd_bus_message_unref(reply);
}

// The stopped daemon stays connected to the bus but answers nothing, so calls to it wait until
// they time out. That goes for this class's own methods too: call Thaw before using them.
void PrivateKeyring::Freeze() {
    ::kill(pid_, SIGSTOP);
    frozen_ = true;
}

// Requests that arrived in the meantime are still waiting and get handled now.
void PrivateKeyring::Thaw() {
    ::kill(pid_, SIGCONT);
    frozen_ = false;
}

std::optional<std::string> PrivateKeyring::Find(
    const std::vector<std::pair<std::string, std::string>>& match) {
    Bus bus;
    auto [unlocked, locked] = Search(bus.get(), match);
    // Matches that are locked count as not found; when several are unlocked, the first one listed
    // is used.
    if (unlocked.empty()) {
        return std::nullopt;
    }
    const std::string session = OpenSession(bus.get());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    Check(sd_bus_call_method(bus.get(), kService, unlocked.front().c_str(), "org.freedesktop.Secret.Item",
                             "GetSecret", &error, &reply, "o", session.c_str()),
          error, "GetSecret");
    const void* bytes = nullptr;
    size_t size = 0;
    sd_bus_message_enter_container(reply, 'r', "oayays");
    // Skips the session path and the parameters to reach the value; the content type after it is
    // left unread.
    sd_bus_message_skip(reply, "oay");
    sd_bus_message_read_array(reply, 'y', &bytes, &size);
    // The bytes belong to the reply, so they are copied before it is released. Taking the size
    // along keeps zero bytes inside a secret.
    std::string secret(static_cast<const char*>(bytes), size);
    sd_bus_message_unref(reply);
    return secret;
}

std::vector<std::string> PrivateKeyring::Labels() {
    Bus bus;
    auto [unlocked, locked] = Search(bus.get(), {{"application", "harrowdale"}});
    std::vector<std::string> labels;
    for (const auto& path : unlocked) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* label = nullptr;
        Check(sd_bus_get_property_string(bus.get(), kService, path.c_str(), "org.freedesktop.Secret.Item",
                                         "Label", &error, &label),
              error, "Label");
        // sd-bus allocates the string and leaves it to the caller, so it is copied and then freed.
        labels.push_back(label);
        free(label);
    }
    return labels;
}

}  // namespace harrowdale::test
