/*
 * Stores, finds and removes secrets in the desktop keyring through libsecret, whose functions are
 * reached through a table of pointers. Each operation first asks Library for that table, which
 * also refuses a session without a bus, then makes its blocking calls under a Deadline that
 * cancels them once the limit passes, and has FromGError turn a GError into a KeyringError.
 * StoreInKeyring builds on the removing and reading functions: it clears the old entry, stores the
 * new one and reads it back. Entries are found by application, account name and kind, so changing
 * how these are written would cut off entries already stored.
 */
#include "secrets/keyring.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "secrets/secret_library.h"

namespace harrowdale {
namespace {

constexpr char kApplication[] = "harrowdale";

// Built once and kept for the life of the process, since libsecret is given its address. The
// zeroed rest of `attributes` ends the list, as libsecret reads up to an entry without a name.
// With SECRET_SCHEMA_NONE the schema's name is matched in searches as well, so changing it would
// make existing entries unfindable.
const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.kestly.Harrowdale";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[3] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[4] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// A D-Bus address's value with its %XX escapes undone.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%": in "a%20b" i is 1 and 3 < 5, so "20" becomes a space
        // and i moves on to the "0". A "%" too near the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Answered from the environment alone, so a session without a bus learns it at once. Without an
// address GLib would also try to launch a bus of its own through X11; a server has none to offer.
bool SessionBusThere() {
    const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        const char* runtime = ::getenv("XDG_RUNTIME_DIR");
        return runtime != nullptr && *runtime != '\0' && IsSocket(std::string(runtime) + "/bus");
    }
    std::string_view all(address);
    while (!all.empty()) {
        // Addresses are separated by ";" and tried in turn: for "unix:path=/a;unix:path=/b" the
        // answer is yes as soon as /a or /b is a socket, and no only when neither is.
        const std::size_t end = all.find(';');
        std::string_view one = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
        if (one.substr(0, 5) != "unix:") {
            return true;  // tcp, launchd, …: only trying tells
        }
        std::string_view keys = one.substr(5);
        bool named = false;
        while (!keys.empty()) {
            const std::size_t comma = keys.find(',');
            std::string_view pair = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
            if (pair.substr(0, 5) == "path=") {
                named = true;
                if (IsSocket(Unescape(pair.substr(5)))) {
                    return true;
                }
            }
        }
        if (!named) {
            return true;  // abstract sockets and folders leave nothing to look at
        }
    }
    return false;
}

// Fills `error` only when it returns null. The bus is looked at first, so a session without one
// reports NoBus whether or not libsecret is installed.
const SecretLibrary* Library(KeyringError& error) {
    if (!SessionBusThere()) {
        error = {KeyringFault::NoBus, "this session has no D-Bus session bus"};
        return nullptr;
    }
    std::string why;
    const SecretLibrary* api = LoadSecretLibrary(why);
    if (api == nullptr) {
        error = {KeyringFault::NoLibrary, why};
    }
    return api;
}

// Cancels the calls made under it when the deadline passes, from a thread of its own: libsecret's
// calls wait inside their own main loop, and only a cancellation ends that wait early.
class Deadline {
public:
    Deadline(const SecretLibrary& api, std::chrono::milliseconds limit)
        : api_(api), cancellable_(api.cancellable_new()) {
        try {
            // The thread starts in the constructor's body, when the mutex, the condition and done_
            // already exist. If it cannot start, timer_ stays unjoinable and the destructor skips
            // the join.
            timer_ = std::thread([this, limit] {
                std::unique_lock lock(mutex_);
                if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                    api_.cancellable_cancel(cancellable_);
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: the bus's own time-out of its calls still ends the wait.
        }
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex: otherwise the notification could fall between the thread's look
            // at done_ and its sleep, and the join would last until the limit.
            done_ = true;
        }
        done_changed_.notify_all();
        if (timer_.joinable()) {
            timer_.join();
        }
        // Released after the join, as the thread may still be cancelling it until then.
        api_.object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* get() const { return cancellable_; }

private:
    const SecretLibrary& api_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread timer_;
};

// Takes over `gerror`, which must not be null, and frees it after copying the message. A code is
// compared together with its domain because the numbers repeat between domains. The choice of
// fault matters beyond the wording: IsKeyringAbsent counts NoBus and NoService as having no
// keyring, and ReadKept in account_secrets.cpp takes Missing for a passphrase that was never set.
KeyringError FromGError(const SecretLibrary& api, GError* gerror) {
    KeyringError error;
    error.detail = gerror->message != nullptr ? gerror->message : "";
    if (gerror->domain == api.error_get_quark() && gerror->code == SECRET_ERROR_IS_LOCKED) {
        error.fault = KeyringFault::Locked;
    } else if (gerror->domain == api.error_get_quark() && gerror->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        error.fault = KeyringFault::Missing;
    } else if (gerror->domain == api.io_error_quark() && gerror->code == G_IO_ERROR_CANCELLED) {
        error.fault = KeyringFault::NoAnswer;
    } else if (gerror->domain == api.io_error_quark() && gerror->code == G_IO_ERROR_TIMED_OUT) {
        error.fault = KeyringFault::NoAnswer;
    } else if (gerror->domain == api.dbus_error_quark() && (gerror->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                                            gerror->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        error.fault = KeyringFault::NoService;
    } else if (gerror->domain == api.dbus_error_quark() &&
               (gerror->code == G_DBUS_ERROR_TIMEOUT || gerror->code == G_DBUS_ERROR_NO_REPLY ||
                gerror->code == G_DBUS_ERROR_TIMED_OUT)) {
        error.fault = KeyringFault::NoAnswer;
    } else if (gerror->domain == api.dbus_error_quark() &&
               (gerror->code == G_DBUS_ERROR_FILE_NOT_FOUND || gerror->code == G_DBUS_ERROR_NO_SERVER)) {
        error.fault = KeyringFault::NoBus;
    } else if (gerror->domain == api.io_error_quark() &&
               (gerror->code == G_IO_ERROR_NOT_FOUND || gerror->code == G_IO_ERROR_CONNECTION_REFUSED)) {
        error.fault = KeyringFault::NoBus;  // the bus's socket went away between our look and the call
    } else {
        error.fault = KeyringFault::Failed;
    }
    api.error_free(gerror);
    return error;
}

// A refusal without an error: the only one libsecret gives that way is a prompt the user (or the
// absence of one) dismissed, which leaves the keyring locked.
KeyringError Dismissed() {
    return {KeyringFault::Locked, "the keyring asked to be unlocked, and was not"};
}

}  // namespace

// These words are more than text for messages: they are stored as the "kind" attribute and
// searched for, so a changed word would leave existing entries unfound.
const char* SecretKindName(SecretKind kind) {
    return kind == SecretKind::Password ? "password" : "key passphrase";
}

std::string KeyringProblem(const KeyringError& error) {
    switch (error.fault) {
        case KeyringFault::NoBus:
            return "this session has no keyring (no D-Bus session bus)";
        case KeyringFault::NoService:
            return "no keyring service is running in this session";
        case KeyringFault::NoLibrary:
            return "libsecret is not installed";
        case KeyringFault::NoAnswer:
            return "it does not answer";
        case KeyringFault::Locked:
            return "it is locked";
        case KeyringFault::Missing:
            return "it holds no entry for this account";
        case KeyringFault::Failed:
            break;
    }
    return error.detail.empty() ? std::string("it refused") : "it refused (" + error.detail + ")";
}

bool IsKeyringAbsent(const KeyringError& error) {
    return error.fault == KeyringFault::NoBus || error.fault == KeyringFault::NoService ||
           error.fault == KeyringFault::NoLibrary;
}

// Success means that the service answered, not that its keyring is unlocked; a store or read
// afterwards can still fail as Locked.
Expected<void, KeyringError> CheckKeyring(std::chrono::milliseconds deadline) {
    KeyringError error;
    const SecretLibrary* api = Library(error);
    if (api == nullptr) {
        return MakeUnexpected(error);
    }
    Deadline limit(*api, deadline);
    GError* gerror = nullptr;
    // Loading the collections is a call the service must answer: a proxy alone proves nothing.
    SecretService* service = api->service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, limit.get(), &gerror);
    if (service == nullptr) {
        return MakeUnexpected(gerror != nullptr ? FromGError(*api, gerror)
                                                : KeyringError{KeyringFault::NoService, ""});
    }
    api->object_unref(service);
    return {};
}

Expected<std::string, KeyringError> ReadFromKeyring(std::string_view account, SecretKind kind,
                                                    std::chrono::milliseconds deadline) {
    KeyringError error;
    const SecretLibrary* api = Library(error);
    if (api == nullptr) {
        return MakeUnexpected(error);
    }
    const std::string name(account);
    Deadline limit(*api, deadline);
    GError* gerror = nullptr;
    // SECRET_SEARCH_ALL asks for all matches instead of one, and without the unlock flag locked
    // items come back locked and no prompt appears. Server and user name are left out, so an entry
    // is still found after these change; nullptr ends the argument list.
    GList* found = api->password_search_sync(&Schema(), SECRET_SEARCH_ALL, limit.get(), &gerror,
                                             "application", kApplication, "account", name.c_str(), "kind",
                                             SecretKindName(kind), nullptr);
    if (gerror != nullptr) {
        if (found != nullptr) {
            api->list_free_full(found, api->object_unref);
        }
        return MakeUnexpected(FromGError(*api, gerror));
    }
    // An unlocked copy wins over a locked one (the same account in two keyrings).
    SecretItem* unlocked = nullptr;
    bool locked = false;
    for (GList* at = found; at != nullptr; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (api->item_get_locked(item)) {
            locked = true;
        } else if (unlocked == nullptr) {
            unlocked = item;
        }
    }
    // The answer when no unlocked item exists: Locked if a locked one was seen, else Missing,
    // which also covers an empty list.
    Expected<std::string, KeyringError> result = MakeUnexpected(
        locked ? KeyringError{KeyringFault::Locked, ""} : KeyringError{KeyringFault::Missing, ""});
    if (unlocked != nullptr) {
        SecretValue* value =
            api->retrieve_secret_sync(reinterpret_cast<SecretRetrievable*>(unlocked), limit.get(), &gerror);
        if (value == nullptr) {
            result = MakeUnexpected(gerror != nullptr ? FromGError(*api, gerror)
                                                      : KeyringError{KeyringFault::Missing, ""});
        } else {
            const gchar* text = api->value_get_text(value);
            if (text == nullptr) {
                result = MakeUnexpected(KeyringError{KeyringFault::Failed, "the entry does not hold text"});
            } else {
                // Copied now, because `text` belongs to `value`, which is released below.
                result = std::string(text);
            }
            api->value_unref(value);
        }
    }
    if (found != nullptr) {
        // The list holds the references to its items, so it goes after the last use of `unlocked`.
        api->list_free_full(found, api->object_unref);
    }
    return result;
}

Expected<void, KeyringError> RemoveFromKeyring(std::string_view account, SecretKind kind,
                                               std::chrono::milliseconds deadline) {
    KeyringError error;
    const SecretLibrary* api = Library(error);
    if (api == nullptr) {
        return MakeUnexpected(error);
    }
    const std::string name(account);
    Deadline limit(*api, deadline);
    GError* gerror = nullptr;
    // False without an error means there was nothing to remove.
    api->password_clear_sync(&Schema(), limit.get(), &gerror, "application", kApplication, "account",
                             name.c_str(), "kind", SecretKindName(kind), nullptr);
    if (gerror != nullptr) {
        return MakeUnexpected(FromGError(*api, gerror));
    }
    return {};
}

Expected<void, KeyringError> StoreInKeyring(const KeyringEntry& entry, std::string_view secret,
                                            std::chrono::milliseconds deadline) {
    KeyringError error;
    const SecretLibrary* api = Library(error);
    if (api == nullptr) {
        return MakeUnexpected(error);
    }
    // An entry filed under an older server or user name would otherwise stay beside the new one,
    // and a later read could find either.
    if (auto removed = RemoveFromKeyring(entry.account, entry.kind, deadline); !removed) {
        return removed;
    }
    const std::string text(secret);
    // Gives "Harrowdale: work (me@host)" for a password and "Harrowdale: work (me@host) key
    // passphrase" for a passphrase. The label is for people; searches here use the attributes.
    const std::string label = "Harrowdale: " + entry.account + " (" + entry.username + "@" + entry.server +
                              ")" + (entry.kind == SecretKind::Password ? "" : " key passphrase");
    {
        // Removal, storing and reading back each run under a Deadline of their own, so the whole
        // can take about three times `deadline`. The block ends this one before the read starts.
        Deadline limit(*api, deadline);
        GError* gerror = nullptr;
        const gboolean stored = api->password_store_sync(
            &Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), limit.get(), &gerror,
            "application", kApplication, "account", entry.account.c_str(), "server", entry.server.c_str(),
            "user", entry.username.c_str(), "kind", SecretKindName(entry.kind), nullptr);
        if (gerror != nullptr) {
            return MakeUnexpected(FromGError(*api, gerror));
        }
        if (!stored) {
            return MakeUnexpected(Dismissed());
        }
    }
    auto back = ReadFromKeyring(entry.account, entry.kind, deadline);
    if (!back) {
        return MakeUnexpected(back.error());
    }
    // Also catches a secret that C strings cannot carry whole: one with a zero byte inside is
    // handed over only up to that byte, so the comparison fails. MoveAccountSecrets relies on this
    // check before it empties the file's copy.
    if (*back != text) {
        return MakeUnexpected(
            KeyringError{KeyringFault::Failed, "it gave back another secret than it was given"});
    }
    return {};
}

}  // namespace harrowdale
