/*
 * Sets up a complete upload site for a test and checks what reaches the server. The constructor
 * registers the account and creates the project through one-shot CLI commands, then Run starts the
 * long-lived process on that project. Tests write files under the watched folder and poll Arrived,
 * which reads the server's folder directly from disk instead of over FTP. WaitUntilUploading comes
 * first, since a file saved before the watch is in place says nothing about later saves.
 */
#include "e2e_site.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace harrowdale::test {

namespace fs = std::filesystem;

std::string ServerName(ServerKind kind) {
    return kind == ServerKind::Vsftpd ? "vsftpd" : "pyftpdlib";
}

std::unique_ptr<FtpTestServer> StartServer(ServerKind kind, const PyftpdlibOptions& options) {
    return kind == ServerKind::Vsftpd ? FtpTestServer::StartVsftpd() : FtpTestServer::StartPyftpdlib(options);
}

std::string Content(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The same size and seed give the same bytes, so a test can recompute what it expects instead
    // of storing it. Unsigned arithmetic wraps by design.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly. Seed 0
        // starts at state 1, steps to 1015568748 and yields 60 as its first byte.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path);
    }
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from done. Empty content skips it
    // and leaves an empty file.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void WriteByRename(const std::string& path, const std::string& content) {
    WriteFile(path + ".part", content);
    // The temporary name is in the same folder, so the rename stays on one file system and
    // replaces the target in one step.
    fs::rename(path + ".part", path);
}

E2eSite::E2eSite(std::unique_ptr<FtpTestServer> started)
    : server(std::move(started)),
      configDir("HARROWDALE_CONFIG_DIR", config.path()),
      watched(local.path() + "/site"),
      remoteFolder(server->writableDir() == "/" ? "/up" : server->writableDir() + "/up"),
      project(local.path() + "/site.hwdprj") {
    // configDir has set the environment variable by now, which the commands below inherit. Members
    // initialize in declaration order, so local has to stay ahead of the paths built from it.
    const FtpLogin login = server->Login();
    auto account =
        RunCli({"account", "set", "Site", "--server", login.server, "--port", std::to_string(login.port),
                "--passive", "--username", login.username, "--password-stdin"},
               login.password + "\n");
    if (account.status != 0) {
        throw std::runtime_error("account set failed: " + account.err);
    }
    auto created = RunCli({"project", "new", project});
    if (created.status != 0) {
        throw std::runtime_error("project new failed: " + created.err);
    }
    AddTask(watched, remoteFolder);
}

void E2eSite::AddTask(const std::string& folder, const std::string& remote) {
    fs::create_directories(folder);
    // The task takes the folder's last path component as its name, so a path ending in a slash
    // would give an empty one.
    auto added = RunCli({"project", "add-task", project, "--name", fs::path(folder).filename(), "--source",
                         folder, "--subfolders", "--account", "Site", "--remote", remote, "--include", "*",
                         "--exclude", "*.tmp,*.part"});
    if (added.status != 0) {
        throw std::runtime_error("project add-task failed: " + added.err);
    }
}

std::unique_ptr<CliProcess> E2eSite::Run(const std::vector<std::string>& options) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(project);
    return std::make_unique<CliProcess>(args);
}

bool E2eSite::WaitUntilUploading(CliProcess& run, const std::string& folder,
                                 const std::string& remoteSubfolder) {
    const std::string local = (folder.empty() ? watched : folder) + "/probe.txt";
    const std::string name = remoteSubfolder.empty() ? "probe.txt" : remoteSubfolder + "/probe.txt";
    // True also when the process has ended, so a caller that needs it alive checks Running as
    // well.
    return WaitUntil([&] {
        if (!run.Running()) {
            return true;  // the caller's next expectation says why
        }
        // A new number each time, also across calls, keeps an earlier probe on the server from
        // passing for this one. If it has not arrived in two seconds, another is written, as the
        // first may have come before the watch.
        const std::string content = "probe " + std::to_string(++probes_);
        WriteByRename(local, content);
        return WaitUntil([&] { return Arrived(name, content); }, std::chrono::seconds(2));
    });
}

std::string E2eSite::Remote(const std::string& name) const {
    return server->LocalPath(remoteFolder + "/" + name);
}

bool E2eSite::Arrived(const std::string& name, const std::string& content) const {
    const std::string path = Remote(name);
    std::error_code error;
    // A missing file sets error and yields a size that matches no content. The size check also
    // spares reading a file that is only partly uploaded.
    if (fs::file_size(path, error) != content.size() || error) {
        return false;
    }
    return ReadLocalFile(path) == content;
}

}  // namespace harrowdale::test
