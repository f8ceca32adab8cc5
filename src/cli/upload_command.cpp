// harrowdale-cli upload: one file through the same queue, upload thread and procedure the watcher
// uses, printing the Activity lines as they come.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/given_passwords.h"
#include "cli/line_printer.h"
#include "cli/terminal_text.h"
#include "platform/settings_store.h"
#include "servers/account_store.h"
#include "upload/upload_queue.h"
#include "upload/upload_settings.h"

namespace harrowdale::cli {
namespace {

using namespace std::chrono_literals;

constexpr char kUsage[] = "upload [--bell] [--password-file NAME=FILE] ACCOUNT LOCAL REMOTE";

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int RunUpload(const std::vector<std::string>& args) {
    bool bell = false;
    std::vector<std::string> positional;
    std::vector<std::string> passwordFiles;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--bell") {
            bell = true;
        } else if (arg == "--password-file") {
            if (i + 1 >= args.size() || !IsPasswordFileOption(args[i + 1])) {
                return UsageError(kUsage, "--password-file needs NAME=FILE");
            }
            passwordFiles.push_back(args[++i]);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            return UsageError(kUsage, "unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) {
        return UsageError(kUsage, "ACCOUNT, LOCAL and REMOTE are needed");
    }
    const std::string& accountName = positional[0];
    const std::string local = std::filesystem::absolute(positional[1]).lexically_normal().string();
    const std::string& remote = positional[2];

    if (!IsRegularFile(local)) {
        std::cerr << "harrowdale-cli: " << ShownName(local) << ": not a readable file\n";
        return kExitDataError;
    }
    SettingsStore& store = SettingsStore::Default();
    // The upload thread keeps a job for an unknown account until the account is stored; here the
    // user asked for this one upload now, so say at once why nothing happens.
    if (ReadAccounts(store, kServersKeyPath).count(accountName) == 0) {
        std::cerr << "harrowdale-cli: no account named '" << ShownName(accountName) << "'\n";
        return kExitFailed;
    }

    auto given = GivenPasswords(passwordFiles, {accountName});
    if (!given) {
        std::cerr << "harrowdale-cli: " << given.error() << "\n";
        return kExitDataError;
    }

    UploadQueue queue(&store);
    queue.SetTimeouts(UploadTimeouts(store));
    queue.SetGivenPasswords(std::move(given).value());
    if (bell) {
        queue.SetNotifier(std::make_shared<TerminalBell>());
    }
    ConsoleOut console;
    LinePrinter printer(queue.Log(), console);
    // The user named this file: a link is followed wherever it points.
    queue.Push(accountName, local, remote, 0, "/");
    if (!queue.StartWorker(kServersKeyPath)) {
        printer.Stop();
        std::cerr << "harrowdale-cli: the upload thread could not be started\n";
        return kExitFailed;
    }

    bool toldBusy = false;
    UploadQueueStatus status = queue.Status();
    int result = kExitFailed;
    for (;;) {
        status = queue.WaitForChange(status, 1s);
        if (status.inPass) {
            continue;
        }
        if (status.pending == 0) {
            if (status.uploaded > 0 && status.givenUp == 0) {
                result = kExitOk;
            } else if (!IsRegularFile(local)) {
                std::cerr << "harrowdale-cli: " << ShownName(local) << " is gone\n";
            } else {
                std::cerr << "harrowdale-cli: not uploaded; the failure will not pass by itself, and a "
                             "running project gives the file up too\n";
            }
            break;
        }
        if (status.noAccount > 0) {
            std::cerr << "harrowdale-cli: not uploaded: the account '" << ShownName(accountName)
                      << "' was removed\n";
            break;
        }
        // The command does not wait out the pause a running project would take.
        if (status.kept > 0) {
            std::cerr << "harrowdale-cli: not uploaded; the failure may pass, and a running project "
                         "would keep the file and try again\n";
            break;
        }
        if (status.passes > 0 && !toldBusy) {
            // Skipped by the busy check: another program still has the file open for writing.
            std::cerr << "harrowdale-cli: waiting until " << ShownName(local)
                      << " is no longer being written\n";
            toldBusy = true;
        }
    }
    queue.StopWorker();
    printer.Stop();
    return result;
}

const CliCommand kUploadCommand("upload", kUsage, RunUpload);

}  // namespace
}  // namespace harrowdale::cli
