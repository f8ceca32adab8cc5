// A rename on the server and an upload under the rename's old name, on two connections: the file
// saved again under the old name must not arrive before the rename has moved the old one away, or
// the rename takes the new file with it and the old content is lost on the server.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "upload_world.h"

namespace harrowdale::test {
namespace {

UploadJob RenameJob(const UploadWorld& world, const std::string& from, const std::string& to, bool folder) {
    UploadJob job;
    job.kind = JobKind::kRename;
    job.account = "site";
    job.localPath = world.local.path() + "/" + to;
    job.remotePath = "/" + to;
    job.fromLocalPath = world.local.path() + "/" + from;
    job.fromRemotePath = "/" + from;
    job.folder = folder;
    return job;
}

TEST(UploadQueueRenameOrder, ASaveUnderTheOldNameWaitsForTheRename) {
    // Each rename of a file we named takes a second, while the other connection could go on.
    auto server = FtpTestServer::StartPyftpdlib({.slowRename = true});
    UploadWorld world;
    world.AddAccount("site", server->Login(), /*connections=*/2);
    WriteLocalFile(server->LocalPath("/backup.txt"), "the old version");
    std::filesystem::create_directories(server->LocalPath("/album"));
    WriteLocalFile(server->LocalPath("/album/p1.jpg"), "the old photo");

    // As the watcher queues an editor's "keep a backup" save, and a folder renamed with a file
    // written at once under its old name.
    world.queue.PushChange(RenameJob(world, "backup.txt", "backup.txt~", false));
    world.queue.Push("site", world.MakeFile("backup.txt", "the new version"), "/backup.txt");
    world.queue.PushChange(RenameJob(world, "album", "photos", true));
    std::filesystem::create_directories(world.local.path() + "/album");
    world.queue.Push("site", world.MakeFile("album/p2.jpg", "a new photo"), "/album/p2.jpg");
    world.Start();
    const auto status = world.WaitFor(
        [](const UploadQueueStatus& s) { return s.uploaded == 2 && s.mirrored == 2 && s.pending == 0; });
    ASSERT_EQ(status.uploaded, 2u) << server->Log();
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/backup.txt~")), "the old version");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/backup.txt")), "the new version");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/photos/p1.jpg")), "the old photo");
    EXPECT_FALSE(std::filesystem::exists(server->LocalPath("/photos/p2.jpg")));
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/album/p2.jpg")), "a new photo");
}

}  // namespace
}  // namespace harrowdale::test
