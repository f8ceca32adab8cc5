// harrowdale-cli run: the program's main job without a window. Opens a project, watches every
// task's folder and uploads what changes until it is told to stop.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/given_passwords.h"
#include "cli/line_printer.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "notifications/desktop_alerts.h"
#include "platform/app_settings.h"
#include "platform/shown_name.h"
#include "servers/account_store.h"
#include "session/project_session.h"

namespace harrowdale::cli {
namespace {

using namespace std::chrono_literals;

constexpr char kUsage[] =
    "run [--timestamps] [--bell] [--progress] [--no-notify] [--allow-deletes N] [--password-file "
    "NAME=FILE]... "
    "PROJECT";

void ReportOpenFailure(const OpenResult& result) {
    if (result.error) {
        std::cerr << result.error->message << "\n";
    }
}

int Run(const std::vector<std::string>& args) {
    bool timestamps = false;
    bool bell = false;
    bool progress = false;
    bool notify = true;
    std::size_t allowDeletes = 0;
    std::string project;
    std::vector<std::string> passwordFiles;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--password-file") {
            if (i + 1 >= args.size() || !IsPasswordFileOption(args[i + 1])) {
                return UsageError(kUsage, "--password-file needs NAME=FILE");
            }
            passwordFiles.push_back(args[++i]);
        } else if (arg == "--allow-deletes" || arg.starts_with("--allow-deletes=")) {
            std::string value = arg.size() > 15 ? arg.substr(16) : std::string();
            if (arg.size() == 15) {
                if (i + 1 == args.size()) {
                    return UsageError(kUsage, "--allow-deletes needs a number");
                }
                value = args[++i];
            }
            std::size_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                return UsageError(kUsage, "--allow-deletes takes a number of files");
            }
            allowDeletes = parsed;
        } else if (arg == "--timestamps") {
            timestamps = true;
        } else if (arg == "--bell") {
            bell = true;
        } else if (arg == "--progress") {
            progress = true;
        } else if (arg == "--no-notify") {
            notify = false;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError(kUsage, "unknown option " + arg);
        } else if (project.empty()) {
            project = arg;
        } else {
            return UsageError(kUsage, "more than one project");
        }
    }
    if (project.empty()) {
        return UsageError(kUsage, "no project file");
    }
    std::vector<std::string> accountNames;
    for (const auto& [name, account] : ReadAccounts(SettingsStore::Default())) {
        accountNames.push_back(name);
    }
    auto given = GivenPasswords(passwordFiles, accountNames);
    if (!given) {
        std::cerr << "harrowdale-cli: " << given.error() << "\n";
        return kExitDataError;
    }

    // Every thread started from here on inherits the mask, so the signals reach only sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Sent by the closing thread when it is done, so the loop below needs no time-out to notice.
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ProjectSessionOptions options;
    if (bell) {
        options.notifier = std::make_shared<TerminalBell>();
    }
    // Failures reach the desktop too when the run has one (a user's session, or a systemd user
    // service); on a server with no session bus, nothing is tried until the first failure and
    // nothing is said then.
    std::shared_ptr<DesktopAlerts> desktopAlerts;
    if (notify) {
        DesktopAlerts::Options alertOptions;
        alertOptions.next = options.notifier;
        alertOptions.wanted = [] { return AppSettings(SettingsStore::Default()).ShowNotifications(); };
        desktopAlerts = std::make_shared<DesktopAlerts>(std::move(alertOptions));
        options.notifier = desktopAlerts;
    }
    auto session = std::make_unique<ProjectSession>(options);
    session->Mirror().SetAllowance(allowDeletes);
    session->Queue().SetGivenPasswords(std::move(given).value());
    ConsoleOut console;
    LinePrinter printer(session->Log(), console, timestamps);
    // Only a terminal gets the line drawn over and over; a file or a pipe gets the plain lines.
    std::optional<ProgressLine> progressLine;
    if (progress && ::isatty(STDOUT_FILENO)) {
        progressLine.emplace(session->Queue(), console);
    }

    OpenResult opened = session->OpenDocument(project);
    if (opened.outcome != OpenOutcome::kOpened) {
        session->CloseDocument();
        printer.Stop();
        ReportOpenFailure(opened);
        return kExitDataError;
    }

    // The orderly stop runs on its own thread, so a second signal can still end the process at once
    // while the upload in progress is being finished.
    std::thread closer;
    std::atomic<bool> closed{false};
    for (;;) {
        if (closed) {
            break;
        }
        siginfo_t info{};
        const int signal = sigwaitinfo(&signals, &info);
        if (signal < 0 || signal == SIGUSR1) {
            continue;
        }
        if (signal == SIGHUP) {
            if (closer.joinable()) {
                continue;
            }
            // The reload replaces the tasks while the watcher and the upload thread carry on, so
            // saves made meanwhile are seen and nothing here waits for an upload: the signals
            // that follow are taken at once. A broken edit leaves the running project as it is.
            auto reloaded = session->ReloadDocument(project);
            if (!reloaded) {
                std::cerr << reloaded.error().message << "\n";
                session->Log().AddLine("Project not reloaded: " + ShownName(project));
                continue;
            }
            session->Log().AddLine("Project reloaded: " + ShownName(project));
            continue;
        }
        // SIGINT or SIGTERM.
        if (closer.joinable()) {
            progressLine.reset();
            printer.Stop();
            std::_Exit(128 + signal);
        }
        closer = std::thread([&] {
            session->CloseDocument();
            closed = true;
            ::kill(::getpid(), SIGUSR1);
        });
    }
    closer.join();
    if (desktopAlerts) {
        desktopAlerts->Stop();
    }
    progressLine.reset();
    printer.Stop();
    return kExitOk;
}

CliCommand registration("run", kUsage, Run);

}  // namespace
}  // namespace harrowdale::cli
