#include "session/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "catchup/catchup_paths.h"
#include "platform/shown_name.h"

namespace harrowdale {
namespace {

// Each folder made private as it is made: the state folder lists a site's file names.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// The process id the holder wrote, for the message; empty when it cannot be read.
std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string pid(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) {
        pid.pop_back();
    }
    return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

Expected<std::unique_ptr<ProjectLock>, std::string> ProjectLock::Take(const std::string& canonicalProject) {
    // A folder of their own beside the records, which stay the only files among themselves.
    const std::string state = CatchUpStateFolder();
    const std::string folder = state + "/locks";
    if (state.empty() || canonicalProject.empty() || !MakeFolders(folder)) {
        return std::unique_ptr<ProjectLock>();
    }
    std::string name = CatchUpProjectPrefix(canonicalProject);
    name.pop_back();  // the records' "<hash>-"
    const std::string path = folder + "/" + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unique_ptr<ProjectLock>();
    }
    // flock, not fcntl locks: those belong to the process, so a second window of this process (or a
    // second session in a test) would not be stopped, and closing any descriptor of the file would
    // drop them.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = HolderOf(fd);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            return std::unique_ptr<ProjectLock>();
        }
        return MakeUnexpected("The project " + ShownName(canonicalProject) +
                              " is already open in another Harrowdale" +
                              (holder.empty() ? std::string() : " (process " + holder + ")") +
                              ". A project runs in one place at a time, so that its files are not uploaded "
                              "twice; close it there first.");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::unique_ptr<ProjectLock>(new ProjectLock(fd, canonicalProject));
}

ProjectLock::~ProjectLock() {
    ::close(fd_);
}

}  // namespace harrowdale
