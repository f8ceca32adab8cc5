#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

enum UploadJobFlags : uint32_t {
    kTemporaryCopy = 0x08,       // working copy only: the source is a reduced temporary file
    kReduceBeforeUpload = 0x10,  // reduce the image to the limits first
};

struct UploadJob {
    std::string account;
    std::string localPath;
    std::string remotePath;
    uint32_t flags = 0;
    int32_t maxWidth = 100;
    int32_t maxHeight = 100;
    // The folder of the task that queued the file: a symbolic link is uploaded only when its
    // target lies inside it, decided when the upload starts. Empty: not known, and no link is
    // followed at all.
    std::string watchedFolder;

    bool operator==(const UploadJob&) const = default;
};

// What change dispatch pushes into; the upload queue implements it. watchedFolder: the folder of
// the task the file belongs to (see UploadJob).
class UploadPusher {
public:
    virtual ~UploadPusher() = default;
    virtual void Push(const std::string& account, const std::string& localPath, const std::string& remotePath,
                      uint32_t extraFlags, const std::string& watchedFolder) = 0;
    virtual void PushImage(const std::string& account, const std::string& localPath,
                           const std::string& remotePath, int32_t maxWidth, int32_t maxHeight,
                           uint32_t extraFlags, const std::string& watchedFolder) = 0;
};

}  // namespace harrowdale
