#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/task.h"
#include "upload/server_mark.h"

namespace harrowdale {

enum UploadJobFlags : uint32_t {
    kTemporaryCopy = 0x08,       // working copy only: the source is a reduced temporary file
    kReduceBeforeUpload = 0x10,  // reduce the image to the limits first
    // An earlier try broke off after its part file was begun on the server: a job dropped
    // because its file is gone removes that part rather than leave it there for good.
    kPartOnServer = 0x20,
};

// What a job does on the server. Only uploads read a local file; the others follow a rename or a
// deletion made here.
enum class JobKind : uint8_t {
    kUpload = 0,
    kRename = 1,  // fromRemotePath becomes remotePath (a file, or a whole folder)
    kDelete = 2,  // remotePath goes, if the server still holds it as we left it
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
    // The mode the file, and the folders made on the way, get on the server.
    ServerPermissions permissions;

    JobKind kind = JobKind::kUpload;
    // kRename: the remote and local names before the rename. kDelete: fromRemotePath is the task's
    // remote folder, above which no emptied folder is ever removed.
    std::string fromRemotePath{};
    std::string fromLocalPath{};
    bool folder = false;  // kRename: a folder and everything in it
    // kDelete: the size the server's copy had when we left it; the file is deleted only at that size.
    int64_t expectedSize = -1;
    // kDelete: what the folder's listing showed after our upload, when known; the file is deleted
    // only while the listing still shows that.
    ServerMark expectedServer{};
    // kRename: the uploads still owed once the rename is done (files that changed since they were
    // sent, or were never sent), and the uploads that take its place when the server will not
    // rename (every file under the new name).
    std::vector<UploadJob> afterRename{};
    std::vector<UploadJob> ifRefused{};

    bool operator==(const UploadJob&) const = default;
};

// What change dispatch pushes into; the upload queue implements it. watchedFolder: the folder of
// the task the file belongs to (see UploadJob); permissions: the task's modes on the server.
class UploadPusher {
public:
    virtual ~UploadPusher() = default;
    virtual void Push(const std::string& account, const std::string& localPath, const std::string& remotePath,
                      uint32_t extraFlags, const std::string& watchedFolder,
                      const ServerPermissions& permissions) = 0;
    virtual void PushImage(const std::string& account, const std::string& localPath,
                           const std::string& remotePath, int32_t maxWidth, int32_t maxHeight,
                           uint32_t extraFlags, const std::string& watchedFolder,
                           const ServerPermissions& permissions) = 0;
    // A rename or a deletion on the server (kind other than kUpload).
    virtual void PushChange(const UploadJob& job) = 0;
};

}  // namespace harrowdale
