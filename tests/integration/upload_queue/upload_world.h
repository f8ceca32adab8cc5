#pragma once

// One upload queue with its own settings store (accounts) and a local folder of files to send.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "platform/settings_store.h"
#include "servers/account.h"
#include "support/ftp_servers.h"
#include "upload/upload_queue.h"

namespace harrowdale::test {

inline constexpr char kTestServersKey[] = "Software\\Kestly\\Harrowdale\\Servers";

class CountingNotifier : public UploadNotifier {
public:
    void UploadsFinished() override { ++count; }
    std::atomic<int> count{0};
};

class UploadWorld {
public:
    UploadWorld();
    ~UploadWorld();

    void AddAccount(const std::string& name, const Account& account);
    // One connection unless asked for more: an account's uploads then happen one after another in
    // push order, and their log lines can be compared in order.
    void AddAccount(const std::string& name, const FtpLogin& login, uint32_t connections = 1) {
        Account account = AccountFor(login);
        account.connections_per_account = connections;
        AddAccount(name, account);
    }
    void SetPlayUploadSound(bool on);
    // A local file of this name with this content; returns its full path.
    std::string MakeFile(const std::string& name, const std::string& content);
    void Start();

    // Waits up to `deadline` until `done` holds; returns the last status seen.
    template <class Pred>
    UploadQueueStatus WaitFor(Pred done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        UploadQueueStatus status = queue.Status();
        while (!done(status) && std::chrono::steady_clock::now() < until) {
            status = queue.WaitForChange(status, std::chrono::milliseconds(200));
        }
        return status;
    }
    UploadQueueStatus WaitUntilEmpty() {
        return WaitFor([](const UploadQueueStatus& s) { return s.pending == 0 && !s.inPass; });
    }
    // Every log line so far, oldest first.
    std::vector<std::string> TakeLines();

    TempDir config;
    TempDir local;
    SettingsStore store;
    std::shared_ptr<CountingNotifier> notifier = std::make_shared<CountingNotifier>();
    UploadQueue queue;
};

// The texts the upload writes.
std::string UploadingLine(const std::string& local, const std::string& remote);
std::string FailedLine(const std::string& local, const std::string& remote);
std::string NoDirectoryLine(const std::string& remote);
// "Will retry uploads to ACCOUNT in N s: " followed by a reason.
bool IsRetryLine(const std::string& line, const std::string& account, int seconds);

// A port on 127.0.0.1 on which nothing listens.
uint16_t ClosedPort();

// Time-outs long enough for a busy test machine, short enough that a hang fails in seconds.
FtpTimeouts TestTimeouts();

}  // namespace harrowdale::test
