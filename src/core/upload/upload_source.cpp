/*
 * Opens a local file for upload and decides whether it may be sent at all. OpenUploadSource first
 * takes a descriptor that only locates the file, checks the type and real path of what it holds,
 * and then reopens that same file for reading. A refusal carries either a line saying why the file
 * was skipped or a local file error. On success the read descriptor passes to an OpenedSource,
 * which closes it when destroyed.
 */
#include "upload/upload_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/shown_name.h"

namespace harrowdale {
namespace {

// With a null buffer realpath allocates the result itself, hence the free. An empty string means
// the path could not be resolved.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Works on the text alone and follows no link, so a link in the path still shows as a difference
// from the kernel's path. Trailing slashes go, but "/" stays.
std::string LexicallyNormal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// Both paths must be normalized already. The slash check keeps siblings out: for folder
// "/srv/site", "/srv/site2/a" has '2' at index 9 and is outside. The folder itself does not count
// as inside.
bool Inside(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return path.size() > 1 && path.front() == '/';
    }
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The path the kernel has for an open descriptor: where the file really is, however it was reached.
std::string DescriptorPath(int fd) {
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(FdPath(fd).c_str(), buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor no longer closes the descriptor and the caller must.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

SourceRefusal Skipped(std::string line) {
    SourceRefusal refusal;
    refusal.skipped = std::move(line);
    return refusal;
}

// Any error other than the two for a missing path is reported as access denied, whatever its
// cause.
SourceRefusal CannotOpen(const std::string& localPath, int error) {
    const bool missing = error == ENOENT || error == ENOTDIR;
    SourceRefusal refusal;
    refusal.error.kind = InternetErrorKind::LocalFile;
    refusal.error.code = missing ? kErrorFileNotFound : kErrorAccessDenied;
    refusal.error.text =
        (missing ? "The local file is missing: " : "The local file cannot be read: ") + ShownName(localPath);
    return refusal;
}

}  // namespace

OpenedSource::OpenedSource(int fd, std::string realPath) : fd_(fd), realPath_(std::move(realPath)) {}

OpenedSource::~OpenedSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

OpenedSource::OpenedSource(OpenedSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), realPath_(std::move(other.realPath_)) {}

OpenedSource& OpenedSource::operator=(OpenedSource&& other) noexcept {
    // Without this check, assigning an object to itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        realPath_ = std::move(other.realPath_);
    }
    return *this;
}

// The path names this process's open descriptor, so it works only while this object still holds
// it.
std::string OpenedSource::ReadPath() const {
    return FdPath(fd_);
}

Expected<OpenedSource, SourceRefusal> OpenUploadSource(const std::string& localPath,
                                                       const std::string& watchedFolder) {
    // O_PATH opens nothing for reading: a FIFO does not wait for a writer, a device is not touched.
    Descriptor where(::open(localPath.c_str(), O_PATH | O_CLOEXEC));
    if (where.get() < 0) {
        return MakeUnexpected(CannotOpen(localPath, errno));
    }
    struct stat info {};
    if (::fstat(where.get(), &info) != 0) {
        return MakeUnexpected(CannotOpen(localPath, errno));
    }
    // The open followed links, so this is the type of the target: a link to a folder is refused
    // here too.
    if (!S_ISREG(info.st_mode)) {
        return MakeUnexpected(Skipped("Skipped: " + ShownName(localPath) + " is not a regular file"));
    }
    const std::string real = DescriptorPath(where.get());
    if (real.empty()) {
        return MakeUnexpected(CannotOpen(localPath, errno));
    }
    if (real != LexicallyNormal(localPath)) {  // a link on the way
        if (watchedFolder.empty()) {
            return MakeUnexpected(Skipped("Skipped link: " + ShownName(localPath) + " points to " +
                                          ShownName(real) + ", and the folder it was found in is not known"));
        }
        // The watched folder may itself be reached through a link (~/site -> /srv/site): what
        // counts is where both really are.
        std::string folder = RealPath(watchedFolder);
        // A watched folder that cannot be resolved is compared by its spelling instead.
        if (folder.empty()) {
            folder = LexicallyNormal(watchedFolder);
        }
        if (!Inside(real, folder)) {
            return MakeUnexpected(Skipped("Skipped link: " + ShownName(localPath) + " points to " +
                                          ShownName(real) + ", outside the watched folder " +
                                          ShownName(watchedFolder)));
        }
    }
    // Reopened through the checked descriptor, so the file read is the file checked.
    Descriptor file(::open(FdPath(where.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return MakeUnexpected(CannotOpen(localPath, errno));
    }
    // The real path goes along with the descriptor, so the caller learns where a linked file lies.
    return OpenedSource(file.release(), real);
}

}  // namespace harrowdale
