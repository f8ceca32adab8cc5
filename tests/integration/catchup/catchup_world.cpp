/*
 * Builds the throwaway surroundings a catch-up test runs in and reads back what a session left
 * there. The constructor makes the watched folder and hands the settings store to the session
 * options. A server has to be running before Writable is called, since it asks that server, and
 * its login is filed under the account name that MakeTask writes into the tasks. A test then
 * writes files and a project, opens a session with the options, and looks at its queue or at the
 * record files.
 */
#include "catchup_world.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"

namespace harrowdale::test {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // The condition is tried before the clock, so one that already holds succeeds even with a
        // deadline of zero.
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

CatchUpWorld::CatchUpWorld()
    : stateHome("XDG_STATE_HOME", state.path()),
      watched(files.path() + "/site"),
      project(files.path() + "/p.hwdprj"),
      store(config.path() + "/harrowdale.reg") {
    fs::create_directories(watched);
    // The options keep the address of this world's own store, so they are usable only while the
    // world lives.
    options.store = &store;
}

void CatchUpWorld::StartServer(bool vsftpd, const PyftpdlibOptions& options) {
    server = vsftpd ? FtpTestServer::StartVsftpd() : FtpTestServer::StartPyftpdlib(options);
    // A fatal failure here ends this function, not the calling test.
    ASSERT_TRUE(StoreAccount(store, "Site", AccountFor(server->Login())));
}

std::string CatchUpWorld::Writable() const {
    std::string folder = server->writableDir();
    // "/pub" becomes "/pub/" and "/" stays as it is, so callers append "site" without a separator.
    return folder.ends_with('/') ? folder : folder + "/";
}

Task CatchUpWorld::MakeTask(const std::string& folder, bool subfolders, const std::string& remote) const {
    Task task;
    task.name = "task";
    task.source = {folder, subfolders};
    task.account = "Site";
    task.remoteFolder = remote;
    task.includePatterns = "*";
    task.excludePatterns = "*.tmp";
    return task;
}

void CatchUpWorld::WriteProject(const std::vector<Task>& tasks) const {
    WatchList list;
    for (const auto& task : tasks) {
        list.Append(task);
    }
    ASSERT_TRUE(SaveProjectFile(project, list));
}

void CatchUpWorld::Write(const std::string& name, const std::string& content) const {
    fs::create_directories(fs::path(Local(name)).parent_path());
    WriteLocalFile(Local(name), content);
}

void CatchUpWorld::SetTime(const std::string& name, long seconds) const {
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Local(name).c_str(), times, 0), 0) << name;
}

std::vector<std::string> CatchUpWorld::Pending(ProjectSession& session) {
    std::vector<std::string> paths;
    for (const UploadJob& job : session.Queue().PendingJobList()) {
        paths.push_back(job.localPath);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> CatchUpWorld::RecordFiles() const {
    std::vector<std::string> names;
    if (fs::exists(state.path() + "/harrowdale")) {
        // The records: the folder of the projects' run locks beside them is none.
        for (const auto& entry : fs::directory_iterator(state.path() + "/harrowdale")) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace harrowdale::test
