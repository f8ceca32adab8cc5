/*
 * Reads files whole and creates folder chains with plain system calls, handing errors back as
 * errno values instead of throwing.
 */
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace harrowdale {

int ReadToEnd(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Bytes appended by earlier reads stay in the string, so a caller must check the
            // result before using them.
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

int ReadFileBytes(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = ReadToEnd(fd, bytes);
    ::close(fd);
    return error;
}

int MakePrivateFolders(const std::string& folder) {
    if (folder.empty()) {
        return ENOENT;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return 0;
    }
    const std::size_t slash = folder.find_last_of('/');
    // Parents come first, since mkdir makes one level only; "/a" stops here, as its parent is the
    // root.
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakePrivateFolders(folder.substr(0, slash)); err != 0) {
            return err;
        }
    }
    // EEXIST counts as success because someone else may create the folder after the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

}  // namespace harrowdale
