#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace harrowdale::cli {

using namespace std::chrono_literals;

void ConsoleOut::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void ConsoleOut::PrintLine(const std::string& line) {
    std::lock_guard guard(lock_);
    // "\r" and erase-to-end-of-line take the status away; the line goes where it was.
    std::string text = status_.empty() ? std::string() : "\r\033[K";
    text += line;
    text += '\n';
    text += status_;
    Write(text);
}

void ConsoleOut::SetStatus(const std::string& status) {
    std::lock_guard guard(lock_);
    if (status == status_) {
        return;
    }
    status_ = status;
    Write("\r" + status_ + "\033[K");
}

std::string FitToWidth(const std::string& text, int columns) {
    // One column spare: a line that fills the terminal exactly would wrap on some of them.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    return text.size() <= room ? text : text.substr(0, room);
}

int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

ProgressLine::ProgressLine(UploadQueue& queue, ConsoleOut& out) : queue_(queue), out_(out) {
    thread_ = std::thread([this] { Run(); });
}

void ProgressLine::Stop() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    if (thread_.joinable()) {
        // The queue's change wakes the thread; Stop's own change is the flag it then reads.
        queue_.WakeWaiters();
        thread_.join();
    }
    out_.SetStatus({});
}

void ProgressLine::Run() {
    UploadQueueStatus seen = queue_.Status();
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stop_) {
                return;
            }
        }
        const TransferProgress progress = queue_.Progress();
        out_.SetStatus(progress.active ? FitToWidth(ProgressText(progress), TerminalColumns(STDOUT_FILENO))
                                       : std::string());
        // Moving bytes change no status: a burst is redrawn on a clock, an idle queue waits for
        // its next change, however long that takes. A burst of small files changes the status
        // far more often than a terminal needs redrawing.
        if (progress.active) {
            std::this_thread::sleep_for(100ms);
        }
        seen = queue_.WaitForChange(seen, progress.active ? 150ms : 24h);
    }
}

}  // namespace harrowdale::cli
