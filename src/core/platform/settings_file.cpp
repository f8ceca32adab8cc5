// The store file on disk: where it lives, cheap re-reads, locked atomic rewrites and backups.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/file_bytes.h"
#include "platform/home_folder.h"
#include "platform/settings_store.h"

namespace harrowdale {
namespace {

constexpr char kFileName[] = "harrowdale.reg";

// Owns one descriptor and closes it on destruction. Being movable, it can pass from a local
// variable into the cache, which then keeps the file open.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Marked empty so that a later Reset cannot close a number the system has handed out
            // again.
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Takes err as an argument because errno may change before the message is built. The retryable
// flag is set for the listed errors alone.
Unexpected<StoreError> IoError(const std::string& what, const std::string& path, int err) {
    // Full disks and quotas clear up; a missing permission or a broken path does not.
    bool retryable = err == ENOSPC || err == EDQUOT || err == EAGAIN || err == EINTR || err == EIO;
    return MakeUnexpected(
        StoreError{StoreError::Kind::kIo, what + " " + path + ": " + std::strerror(err), retryable});
}

// "/x/a.reg" gives "/x", "/a.reg" gives "/", and "a.reg" gives ".".
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Continues after short writes and interrupts; on false, errno tells why and part of the data may
// already be written.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads with pread from offset 0, so the descriptor's own position neither matters nor moves.
// Modify relies on this to read the cached descriptor a second time for the backup.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    off_t offset = 0;
    while (true) {
        ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<std::size_t>(n));
        offset += n;
    }
}

// The change time is compared as well as the modification time, because a program can set the
// latter back after an edit.
bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// What the last read or write learned about the file. The object is replaced as a whole rather
// than updated, so the descriptor, the stat data and the tree describe the same version.
struct SettingsStore::Cache {
    // Holding the file open keeps its inode number from being reused by a later version, so an
    // unchanged inode, size and time really mean an unchanged file (we never write in place).
    Fd fd;
    struct stat st {};
    bool missing = false;
    // Tells the next Modify to keep a backup, since rewriting from the tree would drop the lines
    // that were not read.
    bool hadProblems = false;
    // Shared with callers, so a snapshot they hold stays valid after the cache moves on to a newer
    // version.
    std::shared_ptr<const RegTree> tree;
};

std::string DefaultConfigFolder() {
    if (const char* dir = std::getenv("HARROWDALE_CONFIG_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask; HARROWDALE_CONFIG_DIR is taken
    // as given.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/harrowdale";
    }
    return HomeFolder() + "/.config/harrowdale";
}

std::string DefaultStorePath() {
    return DefaultConfigFolder() + "/" + kFileName;
}

SettingsStore::SettingsStore(std::string filePath)
    : path_(std::move(filePath)), sink_([](const std::string& message) { std::cerr << message << "\n"; }) {}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::Default() {
    static SettingsStore store(DefaultStorePath());
    return store;
}

void SettingsStore::SetProblemSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

Expected<std::shared_ptr<const RegTree>, StoreError> SettingsStore::Read() {
    // Even a read may replace cache_, so readers take the mutex too.
    std::lock_guard lock(mutex_);
    return ReadLocked();
}

// The caller must hold mutex_. On success cache_ is set and its tree is the one returned, which
// Modify depends on. The sink is called with the mutex held, so it must not call Read, Modify or
// SetProblemSink on this store.
Expected<std::shared_ptr<const RegTree>, StoreError> SettingsStore::ReadLocked() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return IoError("cannot read", path_, errno);
        }
        // Repeated reads of a missing file share one empty tree. Going from present to missing
        // drops the old cache along with its open descriptor.
        if (!cache_ || !cache_->missing) {
            cache_ = std::make_unique<Cache>();
            cache_->missing = true;
            cache_->tree = std::make_shared<const RegTree>();
        }
        return cache_->tree;
    }
    if (cache_ && !cache_->missing && SameVersion(cache_->st, st)) {
        return cache_->tree;
    }
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {  // replaced between stat and open: read the new one
            return ReadLocked();
        }
        return IoError("cannot read", path_, errno);
    }
    auto fresh = std::make_unique<Cache>();
    std::string bytes;
    // Uses fstat on the opened file instead of the earlier stat result, because the path may have
    // been replaced in between and the recorded version must belong to the bytes read.
    if (::fstat(fd.get(), &fresh->st) != 0 || !ReadAll(fd.get(), bytes)) {
        return IoError("cannot read", path_, errno);
    }
    ParsedStore parsed = ParseStoreText(bytes);
    for (const ParseProblem& problem : parsed.problems) {
        // The line itself is left out of the message: it may hold a password.
        sink_("harrowdale: " + path_ + ", line " + std::to_string(problem.line) +
              " was not read: " + problem.reason);
    }
    fresh->hadProblems = !parsed.problems.empty();
    fresh->tree = std::make_shared<const RegTree>(std::move(parsed.tree));
    fresh->fd = std::move(fd);
    cache_ = std::move(fresh);
    return cache_->tree;
}

// Holds mutex_ against other threads and the file lock against other processes from the read to
// the rename, so no change made through Modify is lost between them. The callback runs inside
// both, so it must not call this store again.
Expected<void, StoreError> SettingsStore::Modify(const std::function<void(RegTree&)>& change) {
    std::lock_guard lock(mutex_);
    const std::string folder = ParentOf(path_);
    if (const int err = MakePrivateFolders(folder); err != 0) {
        return IoError("cannot create the folder", folder, err);
    }
    // The lock has a file of its own because each rewrite puts a new inode at path_; a lock on the
    // store file would stay with the replaced one.
    const std::string lockPath = path_ + ".lock";
    Fd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) {
        return IoError("cannot open the lock file", lockPath, errno);
    }
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return IoError("cannot lock", lockPath, errno);
        }
    }
    // The lock is released when lockFd closes, after the new file is in place.

    auto current = ReadLocked();
    if (!current) {
        return MakeUnexpected(current.error());
    }
    // The snapshot may be in the hands of readers, so the change is made on a copy.
    RegTree updated = **current;
    change(updated);
    std::string text = FormatStoreText(updated);
    // Trees are compared by their written form. A missing file is written even when the tree is
    // still empty, so it exists after a successful Modify.
    if (!cache_->missing && text == FormatStoreText(**current)) {
        return {};
    }

    if (cache_->hadProblems) {
        std::string original;
        // Read through the cached descriptor, not the path, so the backup holds the very version
        // whose lines failed to parse.
        if (!ReadAll(cache_->fd.get(), original)) {
            return IoError("cannot read", path_, errno);
        }
        std::string backup;
        Fd backupFd;
        char stamp[32];
        std::time_t now = std::time(nullptr);
        struct tm tmNow {};
        ::localtime_r(&now, &tmNow);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
        // O_EXCL keeps an earlier backup from being overwritten. Two within the same second end
        // in, for example, ".bak-20300102-030405" and ".bak-20300102-030405-1".
        for (int n = 0; backupFd.get() < 0; ++n) {
            backup = path_ + ".bak-" + stamp;
            if (n != 0) {
                backup += '-';
                backup += std::to_string(n);
            }
            backupFd = Fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (backupFd.get() < 0 && (errno != EEXIST || n > 1000)) {
                return IoError("cannot keep a backup copy at", backup, errno);
            }
        }
        // The backup must be flushed before the store file is replaced, or a crash could lose the
        // unread lines from both.
        if (!WriteAll(backupFd.get(), original) || ::fsync(backupFd.get()) != 0) {
            int writeErr = errno;
            ::unlink(backup.c_str());
            return IoError("cannot keep a backup copy at", backup, writeErr);
        }
        sink_("harrowdale: " + path_ + " had lines that could not be read; the file as it was is kept at " +
              backup);
    }

    // mkostemp writes the chosen letters into this string, so tempPath then names the real file
    // for the rename and for the unlinks on failure.
    std::string tempPath = path_ + ".XXXXXX";
    Fd tempFd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (tempFd.get() < 0) {
        return IoError("cannot create a file in", folder, errno);
    }
    if (::fchmod(tempFd.get(), 0600) != 0 || !WriteAll(tempFd.get(), text) || ::fsync(tempFd.get()) != 0) {
        int writeErr = errno;
        ::unlink(tempPath.c_str());
        return IoError("cannot write", tempPath, writeErr);
    }
    if (::rename(tempPath.c_str(), path_.c_str()) != 0) {
        int renameErr = errno;
        ::unlink(tempPath.c_str());
        return IoError("cannot replace", path_, renameErr);
    }
    // The rename itself must reach the disk before we tell anyone the change is stored.
    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        ::fsync(dirFd.get());
    }

    auto fresh = std::make_unique<Cache>();
    // Taken after the rename, which on many file systems updates the change time; an earlier stat
    // would make the next read take our own file for a new version.
    if (::fstat(tempFd.get(), &fresh->st) == 0) {
        // The edited tree becomes the cached snapshot without parsing the file again, and
        // hadProblems stays false because the text came from FormatStoreText.
        fresh->tree = std::make_shared<const RegTree>(std::move(updated));
        fresh->fd = std::move(tempFd);
        cache_ = std::move(fresh);
    } else {
        // Without stat data the version cannot be recognised, so the next read loads the file
        // afresh.
        cache_.reset();
    }
    return {};
}

}  // namespace harrowdale
