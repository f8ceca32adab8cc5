#pragma once

// Which file an upload reads. A symbolic link (the file itself, or a folder on its way) is
// followed only to a target inside the task's watched folder: a link to ~/.ssh/id_rsa dropped
// into a site folder must never put the key on a server. Anything but a regular file (a FIFO, a
// device, a socket) is never opened for reading: a FIFO would block the connection for good.
//
// The check is made on the descriptor that is then read, never on the path again: a plain file
// swapped for a link between the check and the upload is not followed, the file checked is the
// one sent.

#include <string>

#include "connection/internet_error.h"
#include "platform/expected.h"

namespace harrowdale {

// A source file, open for reading, that passed the checks.
class OpenedSource {
public:
    OpenedSource() = default;
    OpenedSource(int fd, std::string realPath);
    ~OpenedSource();
    OpenedSource(OpenedSource&& other) noexcept;
    OpenedSource& operator=(OpenedSource&& other) noexcept;
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;

    int Descriptor() const { return fd_; }
    // A path that opens this very file (not whatever the name leads to by then), for readers
    // that take a path: "/proc/self/fd/N".
    std::string ReadPath() const;
    // Where the file really is, every link followed, when it was opened.
    const std::string& RealPath() const { return realPath_; }

private:
    int fd_ = -1;
    std::string realPath_;
};

// Why a file is not read.
struct SourceRefusal {
    // Non-empty: the file is skipped on purpose, and this is the Activity line that says why.
    std::string skipped;
    // Otherwise it cannot be opened (gone, no access): the same error an upload of it gets.
    InternetError error;
};

// Opens localPath for an upload. watchedFolder empty: no folder is known, and no link is followed.
Expected<OpenedSource, SourceRefusal> OpenUploadSource(const std::string& localPath,
                                                       const std::string& watchedFolder);

}  // namespace harrowdale
