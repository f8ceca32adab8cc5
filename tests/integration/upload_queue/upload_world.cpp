/*
 * Sets up one upload queue over a settings store in a temporary folder, and builds the log texts
 * that tests compare with what the queue wrote. A test stores its accounts and makes local files,
 * calls Start, waits on the queue's status and then drains the log with TakeLines. Setup steps
 * that report failure throw, so a test stops at the step that broke and not at a later time-out.
 */
#include "upload_world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/app_settings.h"
#include "servers/account_store.h"

namespace harrowdale::test {

// The store's file lies inside config, so config must be declared before store. The queue holds on
// to the store by pointer and is declared last, which makes it the first to be destroyed.
UploadWorld::UploadWorld() : store(config.path() + "/harrowdale.reg"), queue(&store) {
    queue.SetNotifier(notifier);
    queue.SetTimeouts(TestTimeouts());
}

UploadWorld::~UploadWorld() {
    queue.StopWorker();
}

void UploadWorld::AddAccount(const std::string& name, const Account& account) {
    if (!StoreAccount(store, name, account)) {
        throw std::runtime_error("cannot store account " + name);
    }
}

void UploadWorld::SetPlayUploadSound(bool on) {
    if (!AppSettings(store).SetPlayUploadSound(on)) {
        throw std::runtime_error("cannot store play_upload_sound");
    }
}

std::string UploadWorld::MakeFile(const std::string& name, const std::string& content) {
    const std::string path = local.path() + "/" + name;
    WriteLocalFile(path, content);
    return path;
}

void UploadWorld::Start() {
    if (!queue.StartWorker(kTestServersKey)) {
        throw std::runtime_error("the upload thread did not start");
    }
}

std::vector<std::string> UploadWorld::TakeLines() {
    std::vector<std::string> lines;
    std::string line;
    // An empty log ends the loop at once and gives an empty vector.
    while (queue.Log().TakeOldest(line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string UploadingLine(const std::string& local, const std::string& remote) {
    return "Uploading: " + local + " to " + remote;
}

std::string FailedLine(const std::string& local, const std::string& remote) {
    return "Failed upload: " + local + " to " + remote;
}

std::string NoDirectoryLine(const std::string& remote) {
    return "Unable to create directory for: " + remote;
}

bool IsRetryLine(const std::string& line, const std::string& account, int seconds) {
    const std::string start = "Will retry uploads to " + account + " in " + std::to_string(seconds) + " s: ";
    // The strict comparison demands a reason: a line that stops right after "in 30 s: " does not
    // match.
    return line.size() > start.size() && line.compare(0, start.size(), start) == 0;
}

uint16_t ClosedPort() {
    // Bound and closed again: nothing listens there, and nobody else is likely to take it soon.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one on bind and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

FtpTimeouts TestTimeouts() {
    FtpTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(10);
    timeouts.reply = std::chrono::seconds(10);
    timeouts.transferStall = std::chrono::seconds(10);
    return timeouts;
}

}  // namespace harrowdale::test
