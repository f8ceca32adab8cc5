#include "platform/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/home_folder.h"
#include "platform/safe_save.h"
#include "platform/utf16.h"

namespace harrowdale {
namespace {

constexpr char kEntryName[] = "harrowdale.desktop";

std::string ConfigHome() {
    // The XDG rules: a relative XDG_CONFIG_HOME is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    return HomeFolder() + "/.config";
}

// One level of the Exec key's quoting: inside double quotes these four characters need a backslash.
std::string QuoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The file's own level, applied over the Exec quoting: field codes start with "%", and a string
// value keeps backslashes and control characters only as escapes.
std::string EscapeStringValue(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '%':
                escaped += "%%";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

bool RemoveEntry(const std::string& entryPath) {
    // A missing entry is what removing wants; other failures are not reported, as before.
    (void)::unlink(entryPath.c_str());
    return true;
}

}  // namespace

std::string AutostartEntryPath() {
    return ConfigHome() + "/autostart/" + kEntryName;
}

std::string OwnProgramPath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string AutostartEntryText(std::string_view programPath) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Harrowdale\n";
    text += "Comment=Uploads new and changed files to your website\n";
    text += "Exec=" + EscapeStringValue(QuoteExecArgument(programPath) + " -tray") + "\n";
    text += "Terminal=false\n";
    return text;
}

bool SetRunAtStartup(bool start, std::string_view programPath, const std::string& entryPath) {
    if (!start) {
        return RemoveEntry(entryPath);
    }
    if (!MakeFolders(FolderOf(entryPath))) {
        return false;
    }
    const std::size_t length = Utf8ToUtf16(programPath).size();
    if (length < 1 || length >= kMaxAutostartPathLength) {
        return RemoveEntry(entryPath);
    }
    // A failed write is not reported either: the box stays as the user set it.
    (void)SaveFileSafely(entryPath, AutostartEntryText(programPath));
    return true;
}

bool SetRunAtStartup(bool start) {
    return SetRunAtStartup(start, OwnProgramPath(), AutostartEntryPath());
}

}  // namespace harrowdale
