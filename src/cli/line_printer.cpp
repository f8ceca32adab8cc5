#include "cli/line_printer.h"

#include <chrono>
#include <ctime>

#include "cli/terminal_text.h"

namespace harrowdale::cli {
namespace {

using namespace std::chrono_literals;

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

// The printer sleeps until a line comes, so an idle run costs no wake-ups; Stop wakes it with a
// line no Activity line can be (they never hold a NUL).
const std::string& WakeLine() {
    static const std::string line(1, '\0');
    return line;
}

}  // namespace

LinePrinter::LinePrinter(StringLog& log, ConsoleOut& out, bool timestamps)
    : log_(log), out_(out), timestamps_(timestamps) {
    thread_ = std::thread([this] { Run(); });
}

void LinePrinter::Stop() {
    if (thread_.joinable()) {
        log_.AddLine(WakeLine());
        thread_.join();
    }
}

void LinePrinter::Run() {
    std::string line;
    for (;;) {
        if (!log_.WaitTakeOldest(line, 24h)) {
            continue;
        }
        if (line != WakeLine()) {
            Print(line);
            continue;
        }
        while (log_.TakeOldest(line)) {
            if (line != WakeLine()) {
                Print(line);
            }
        }
        return;
    }
}

void LinePrinter::Print(const std::string& line) {
    std::string text = ForTerminal(line);
    out_.PrintLine(timestamps_ ? Timestamp() + text : text);
}

}  // namespace harrowdale::cli
