/*
 * Replaces a file's content in one step: the bytes go into a temporary file beside the target, are
 * flushed, and only then does a rename put them under the real name. Links are resolved first, so
 * the folder and the temporary name belong to the final target. The old file is never written to,
 * and each failure after the temporary file exists unlinks it and returns the step with its errno
 * value.
 */
#include "platform/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace harrowdale {
namespace {

// Owns one open descriptor, with -1 meaning none. It is movable by assignment only, which lets the
// save declare an empty one and fill it inside a loop.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Closing can report a delayed write error, so the save checks it.
    int Close() {
        int result = 0;
        if (fd_ >= 0) {
            result = ::close(fd_);
            // Cleared even when close fails, so neither a second Close nor the destructor can
            // close a number that has since been reused.
            fd_ = -1;
        }
        return result;
    }

private:
    int fd_;
};

Unexpected<SaveFailure> Fail(const std::string& step, int err) {
    return MakeUnexpected(SaveFailure{err, step});
}

// "/etc/a" gives "/etc", "/a" gives "/" rather than an empty string, and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ResolveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;  // a dangling link: replacing the link itself is the best we can do
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// A write may take only part of the bytes: if 4 of 10 are accepted, the view shrinks to the last 6
// and the loop goes on. On false, errno still holds the reason.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Expected<void, SaveFailure> SaveFileSafely(const std::string& requested, std::string_view bytes,
                                           unsigned newFileMode) {
    const std::string path = ResolveLink(requested);
    const std::string folder = FolderOf(path);

    struct stat old {};
    const bool hadFile = ::stat(path.c_str(), &old) == 0;
    // A rename would silently put a plain file where a device or pipe was, so anything but a
    // regular file is refused, always with EISDIR.
    if (hadFile && !S_ISREG(old.st_mode)) {
        return Fail(path + " is not a regular file", EISDIR);
    }

    // A name of our own in the same folder, so the final rename stays on one file system.
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string tempPath;
    FileDescriptor temp;
    // O_EXCL makes open fail on a name already taken, and only that failure draws another number.
    for (int attempt = 0; attempt < 100 && temp.get() < 0; ++attempt) {
        tempPath = path + ".tmp" + std::to_string(random() % 1000000000ULL);
        // When replacing, the file starts out private to its owner until the old permission bits
        // are set below.
        temp = FileDescriptor(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                     hadFile ? 0600 : static_cast<mode_t>(newFileMode)));
        if (temp.get() < 0 && errno != EEXIST) {
            return Fail("cannot create a temporary file in " + folder, errno);
        }
    }
    if (temp.get() < 0) {
        return Fail("cannot create a temporary file in " + folder, EEXIST);
    }

    // Callers pass errno by value, so the close and unlink here cannot change the reported error.
    auto abandon = [&](const std::string& step, int err) {
        temp.Close();
        ::unlink(tempPath.c_str());
        return Fail(step, err);
    };
    if (hadFile) {
        if (::fchmod(temp.get(), old.st_mode & 07777) != 0) {
            return abandon("cannot set the permissions of " + tempPath, errno);
        }
        // Only root may give a file away; for everyone else the owner is already right.
        if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
            (void)::fchown(temp.get(), static_cast<uid_t>(-1), old.st_gid);
        }
    }
    if (!WriteAll(temp.get(), bytes)) {
        return abandon("cannot write " + tempPath, errno);
    }
    // Flushed before the rename; otherwise a crash could leave the new name on disk with its
    // content missing.
    if (::fsync(temp.get()) != 0) {
        return abandon("cannot flush " + tempPath, errno);
    }
    if (temp.Close() != 0) {
        const int err = errno;
        ::unlink(tempPath.c_str());
        return Fail("cannot write " + tempPath, err);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tempPath.c_str());
        return Fail("cannot replace " + path, err);
    }
    // The new name must be on disk too before the save counts as done.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure from here on is not reported, since the new content is already in place.
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return {};
}

}  // namespace harrowdale
