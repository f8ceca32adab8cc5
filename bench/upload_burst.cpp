// The queue and our FTP client against a running server, for bench/upload_vs_lftp.sh:
//   BM_UploadFolder   every file of HRD_BENCH_FOLDER queued at once, timed until all are on the server
//   BM_OneFileLatency push -> complete on the server, one file at a time, each on a fresh connection
//   BM_ServerLogin    connect -> greeting -> USER anonymous -> 230 with bare sockets: what the server
//                     alone takes to let anyone in, the floor under BM_OneFileLatency
//   BM_ReplaceFolder  every file of HRD_BENCH_FOLDER sent once (untimed), then all of them queued
//                     again and timed until all are on the server (counter to_pass_end: until the
//                     pass has also ended, with its closing listings and logouts): each replaces a
//                     file we sent, with a catch-up record kept, and the check for changes made on
//                     the server on or off (HRD_BENCH_CONFLICT_CHECK=1 or 0)
// Configured by HRD_BENCH_PORT, HRD_BENCH_FOLDER, HRD_BENCH_REMOTE (remote folder),
// HRD_BENCH_TLS (0 none, 1 explicit, 2 implicit), HRD_BENCH_VERIFY (1: check the server's
// certificate, against SSL_CERT_FILE), HRD_BENCH_CONNECTIONS (per account, default 2),
// HRD_BENCH_SAMPLES; HRD_BENCH_LOG=1 prints the queue's log lines after a burst. Without the port (and, but
// for BM_ServerLogin, the folder) they skip. HRD_BENCH_PROTOCOL=sftp speaks SFTP instead, as HRD_BENCH_USER
// with the key HRD_BENCH_KEY (the host's key must be in the known_hosts of $HOME).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_notifier.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "servers/account_store.h"
#include "upload/upload_queue.h"
#include "watch/dispatch_change.h"

namespace {

using Clock = std::chrono::steady_clock;

// As in both programs: a server that hangs up while TLS writes to it is an error to report, not
// the end of the process.
const bool kPipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

struct Setup {
    bool ok = false;
    std::string folder;
    std::string remote;
    std::string storePath;
};

std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

Setup MakeSetup() {
    Setup setup;
    const std::string port = Env("HRD_BENCH_PORT");
    setup.folder = Env("HRD_BENCH_FOLDER");
    setup.remote = Env("HRD_BENCH_REMOTE", "/pub");
    if (port.empty() || setup.folder.empty()) {
        return setup;
    }
    char dir[] = "/tmp/hrd-bench-store-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return setup;
    }
    setup.storePath = std::string(dir) + "/harrowdale.reg";
    harrowdale::SettingsStore store(setup.storePath);
    harrowdale::Account account;
    account.server = "127.0.0.1";
    account.port = static_cast<uint32_t>(std::stoul(port));
    account.username = "anonymous";
    account.passive = true;
    // HRD_BENCH_SAFE_REPLACE=0 stores each file in place, without the part file and its rename.
    account.safe_replace = Env("HRD_BENCH_SAFE_REPLACE", "1") != "0";
    account.tls = static_cast<uint32_t>(std::stoul(Env("HRD_BENCH_TLS", "0")));
    // Unless the script hands over its throw-away certificate to check against.
    account.verify_certificate = Env("HRD_BENCH_VERIFY", "0") == "1";
    account.connections_per_account = static_cast<uint32_t>(std::stoul(Env("HRD_BENCH_CONNECTIONS", "2")));
    account.protocol = Env("HRD_BENCH_PROTOCOL", "ftp");
    if (account.protocol == harrowdale::kProtocolSftp) {
        account.username = Env("HRD_BENCH_USER");
        account.key_file = Env("HRD_BENCH_KEY");
    }
    setup.ok = harrowdale::StoreAccount(store, "bench", account);
    return setup;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_type == DT_REG) {
                names.push_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a user hears: the sound the queue makes once a burst has emptied it. The status is read
// again at most every 100 ms for a burst whose last file was given up, which makes no sound.
class BurstEnd : public harrowdale::UploadNotifier {
public:
    void UploadsFinished() override {
        {
            std::lock_guard guard(lock_);
            ended_ = true;
        }
        done_.notify_all();
    }
    harrowdale::UploadQueueStatus Wait(harrowdale::UploadQueue& queue, uint64_t finished) {
        auto status = queue.Status();
        while (status.uploaded + status.givenUp < finished) {
            std::unique_lock guard(lock_);
            done_.wait_for(guard, std::chrono::milliseconds(100), [this] { return ended_; });
            ended_ = false;
            guard.unlock();
            status = queue.Status();
        }
        return status;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool ended_ = false;
};

harrowdale::UploadQueueStatus WaitUntilDone(harrowdale::UploadQueue& queue, uint64_t finished) {
    auto status = queue.Status();
    while (status.uploaded + status.givenUp < finished) {
        status = queue.WaitForChange(status, std::chrono::milliseconds(100));
    }
    return status;
}

void BM_UploadFolder(benchmark::State& state) {
    Setup setup = MakeSetup();
    if (!setup.ok) {
        state.SkipWithError("HRD_BENCH_PORT and HRD_BENCH_FOLDER are not set");
        return;
    }
    const auto names = FilesIn(setup.folder);
    harrowdale::SettingsStore store(setup.storePath);
    uint64_t failures = 0;
    // Waiting on the queue's every change would wake this thread a few times per file, on the
    // cores the upload needs; a user's program waits for nothing of the sort.
    harrowdale::AppSettings(store).SetPlayUploadSound(true);
    for (auto _ : state) {
        harrowdale::UploadQueue queue(&store);
        auto burstEnd = std::make_shared<BurstEnd>();
        queue.SetNotifier(burstEnd);
        const auto start = Clock::now();
        for (const auto& name : names) {
            queue.Push("bench", setup.folder + "/" + name, setup.remote + "/" + name);
        }
        queue.StartWorker(harrowdale::kServersKeyPath);
        auto status = burstEnd->Wait(queue, names.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        failures += status.givenUp + status.kept;
        queue.StopWorker();
        if (Env("HRD_BENCH_LOG") == "1") {
            std::string line;
            while (queue.Log().TakeOldest(line)) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
    }
    state.counters["files"] = static_cast<double>(names.size());
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_UploadFolder)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReplaceFolder(benchmark::State& state) {
    Setup setup = MakeSetup();
    if (!setup.ok) {
        state.SkipWithError("HRD_BENCH_PORT and HRD_BENCH_FOLDER are not set");
        return;
    }
    const auto names = FilesIn(setup.folder);
    harrowdale::SettingsStore store(setup.storePath);
    harrowdale::AppSettings(store).SetPlayUploadSound(true);
    const bool check = Env("HRD_BENCH_CONFLICT_CHECK", "1") != "0";
    harrowdale::UpdateAccount(store, "bench",
                              [&](harrowdale::Account& account) { account.conflict_check = check; });
    // The records beside the store, for a project file of their own.
    const std::string base = setup.storePath.substr(0, setup.storePath.rfind('/'));
    const std::string project = base + "/bench.hwdprj";
    std::ofstream(project) << "";
    harrowdale::Task task;
    task.name = "bench";
    task.source = {setup.folder, false};
    task.account = "bench";
    task.remoteFolder = setup.remote;
    task.includePatterns = "*";
    harrowdale::CatchUpLedger ledger(base + "/state");
    ledger.Reset(project, {task});
    ledger.Plan(task, {}, harrowdale::CatchUpMode::kChanged, /*write=*/true);
    uint64_t failures = 0;
    double toPassEnd = 0;
    auto burst = [&] {
        harrowdale::UploadQueue queue(&store);
        auto burstEnd = std::make_shared<BurstEnd>();
        queue.SetNotifier(std::make_shared<harrowdale::CatchUpNotifier>(ledger, burstEnd));
        const auto start = Clock::now();
        for (const auto& name : names) {
            const harrowdale::UploadJob job = harrowdale::TaskUploadJob(task, name);
            queue.Push(job.account, job.localPath, job.remotePath, 0, job.watchedFolder);
        }
        queue.StartWorker(harrowdale::kServersKeyPath);
        auto status = burstEnd->Wait(queue, names.size());
        const double arrived = std::chrono::duration<double>(Clock::now() - start).count();
        // With the check on, the pass's end lists each folder once more: counted apart.
        queue.StopWorker();
        toPassEnd = std::chrono::duration<double>(Clock::now() - start).count();
        failures += status.givenUp + status.kept;
        return arrived;
    };
    for (auto _ : state) {
        state.PauseTiming();
        burst();
        state.ResumeTiming();
        state.SetIterationTime(burst());
    }
    state.counters["to_pass_end"] = toPassEnd;
    state.counters["files"] = static_cast<double>(names.size());
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_ReplaceFolder)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneFileLatency(benchmark::State& state) {
    Setup setup = MakeSetup();
    if (!setup.ok) {
        state.SkipWithError("HRD_BENCH_PORT and HRD_BENCH_FOLDER are not set");
        return;
    }
    const int samples = std::stoi(Env("HRD_BENCH_SAMPLES", "200"));
    const auto names = FilesIn(setup.folder);
    harrowdale::SettingsStore store(setup.storePath);
    std::vector<double> millis;
    for (auto _ : state) {
        harrowdale::UploadQueue queue(&store);
        queue.StartWorker(harrowdale::kServersKeyPath);
        for (int i = 0; i < samples && i < static_cast<int>(names.size()); ++i) {
            const auto start = Clock::now();
            // Every push starts a pass of its own, and every pass logs in afresh.
            queue.Push("bench", setup.folder + "/" + names[i], setup.remote + "/latency_" + names[i]);
            WaitUntilDone(queue, static_cast<uint64_t>(i + 1));
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Untimed: let the pass end, so the next push gets a pass (and a login) of its own.
            auto status = queue.Status();
            while (status.inPass) {
                status = queue.WaitForChange(status, std::chrono::milliseconds(100));
            }
        }
        queue.StopWorker();
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["p50_ms"] = millis[millis.size() / 2];
        state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
        state.counters["samples"] = static_cast<double>(millis.size());
    }
}
BENCHMARK(BM_OneFileLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads until the last line of a reply ("ddd text"), and says whether it carries `code`.
bool ReadReply(int fd, const char* code) {
    std::string text;
    char buffer[512];
    while (true) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
            continue;
        }
        const auto newline = text.rfind('\n', text.size() - 3);
        const std::string last = text.substr(newline == std::string::npos ? 0 : newline + 1);
        if (last.size() >= 4 && last[3] == ' ') {
            return last.compare(0, 3, code) == 0;
        }
    }
}

void BM_ServerLogin(benchmark::State& state) {
    const std::string port = Env("HRD_BENCH_PORT");
    if (port.empty()) {
        state.SkipWithError("HRD_BENCH_PORT is not set");
        return;
    }
    const int samples = std::stoi(Env("HRD_BENCH_SAMPLES", "200"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoul(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<double> millis;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            const auto start = Clock::now();
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const char user[] = "USER anonymous\r\n";
            const bool in = fd >= 0 &&
                            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                            ReadReply(fd, "220") && ::send(fd, user, sizeof user - 1, MSG_NOSIGNAL) > 0 &&
                            ReadReply(fd, "230");
            const auto end = Clock::now();
            if (in) {
                millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
                ReadReply(fd, "221");
            }
            if (fd >= 0) {
                ::close(fd);
            }
            // As between BM_OneFileLatency's files: the server's session has ended before the next.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (millis.empty()) {
        state.SkipWithError("the server let no anonymous login in");
        return;
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    state.counters["samples"] = static_cast<double>(millis.size());
}
BENCHMARK(BM_ServerLogin)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
