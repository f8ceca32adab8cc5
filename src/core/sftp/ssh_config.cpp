#include "sftp/ssh_config.h"

#include <glob.h>

#include <charconv>
#include <optional>

#include "platform/file_bytes.h"
#include "platform/home_folder.h"
#include "sftp/ssh_pattern.h"

namespace harrowdale {
namespace {

// ssh gives up on deeper nesting too; it also ends a file that includes itself.
constexpr int kMaxIncludeDepth = 16;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Line {
    std::string keyword;  // lower case
    std::vector<std::string> args;
};

// A line as ssh splits it: the keyword ends at white space or "=", arguments are split at white
// space, double quotes keep one together, a backslash takes the next character as it is, and an
// argument starting with "#" begins a comment. A quote left open spoils the line.
std::optional<Line> SplitLine(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    if (i == text.size() || text[i] == '#') {
        return std::nullopt;
    }
    Line line;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '=') {
        line.keyword += text[i++];
    }
    line.keyword = LowercaseAscii(line.keyword);
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && text[i] == '=') {
        ++i;
    }
    while (true) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        if (i == text.size() || text[i] == '#') {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < text.size() && (quoted || !IsBlank(text[i]))) {
            const char c = text[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i < text.size()) {
                arg += text[i++];
            } else {
                arg += c;
            }
        }
        if (quoted) {
            return std::nullopt;
        }
        line.args.push_back(std::move(arg));
    }
    return line;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::string ExpandTilde(const std::string& path, const std::string& home) {
    if (path == "~" || path.starts_with("~/")) {
        return home + path.substr(1);
    }
    return path;
}

struct Expansions {
    std::string home;
    std::string localUser;
    std::string host;
    std::string remoteUser;
    std::string port;
    std::string alias;
};

// %d %u %h %r %p %n and %%; any other token stays as written.
std::string ExpandTokens(const std::string& text, const Expansions& x) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char token = text[++i];
        switch (token) {
            case '%':
                out += '%';
                break;
            case 'd':
                out += x.home;
                break;
            case 'u':
                out += x.localUser;
                break;
            case 'h':
                out += x.host;
                break;
            case 'r':
                out += x.remoteUser;
                break;
            case 'p':
                out += x.port;
                break;
            case 'n':
                out += x.alias;
                break;
            default:
                out += '%';
                out += token;
                break;
        }
    }
    return out;
}

class ConfigReader {
public:
    ConfigReader(std::string alias, const SshConfigContext& context)
        : alias_(LowercaseAscii(alias)), context_(context) {}

    void ReadText(std::string_view text, int depth, bool neverMatch) {
        bool active = !neverMatch;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            const std::string_view raw = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (auto line = SplitLine(raw)) {
                Apply(*line, active, depth, neverMatch);
            }
        }
    }

    SshHostConfig Finish() {
        SshHostConfig result;
        result.hostName = hostName_ ? *hostName_ : alias_;
        result.port = port_.value_or(0);
        result.user = user_.value_or(std::string());
        const Expansions x{context_.home,
                           context_.localUser,
                           result.hostName,
                           user_ ? *user_ : context_.localUser,
                           std::to_string(port_.value_or(22)),
                           alias_};
        for (const std::string& file : identityFiles_) {
            result.identityFiles.push_back(ExpandTokens(ExpandTilde(file, context_.home), x));
        }
        return result;
    }

private:
    void Apply(const Line& line, bool& active, int depth, bool neverMatch) {
        const std::string& key = line.keyword;
        if (key == "host") {
            SshPatternList patterns(alias_);
            for (const std::string& pattern : line.args) {
                patterns.Add(LowercaseAscii(pattern));
            }
            active = !neverMatch && patterns.result() == SshPatternMatch::kMatch;
            return;
        }
        if (key == "match") {
            // Only "Match all" is taken: the other criteria (among them "exec", which runs a
            // command) are not evaluated, so their blocks never apply here.
            active = !neverMatch && line.args.size() == 1 && LowercaseAscii(line.args[0]) == "all";
            return;
        }
        if (key == "include") {
            Include(line.args, active, depth);
            return;
        }
        if (!active || line.args.empty()) {
            return;
        }
        const std::string& value = line.args[0];
        if (key == "hostname" && !hostName_) {
            hostName_ = ExpandTokens(value, Expansions{{}, {}, alias_, {}, {}, alias_});
        } else if (key == "port" && !port_) {
            port_ = ParsePort(value);
        } else if (key == "user" && !user_) {
            user_ = value;
        } else if (key == "identityfile" && LowercaseAscii(value) != "none") {
            identityFiles_.push_back(value);
        }
    }

    void Include(const std::vector<std::string>& args, bool& active, int depth) {
        if (!context_.readFile || depth >= kMaxIncludeDepth) {
            return;
        }
        const bool wasActive = active;
        for (const std::string& arg : args) {
            std::string pattern = ExpandTilde(arg, context_.home);
            if (!pattern.starts_with('/')) {
                pattern = context_.home + "/.ssh/" + pattern;
            }
            glob_t found{};
            if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                    std::string text;
                    if (context_.readFile(found.gl_pathv[i], text)) {
                        // An Include inside a block that does not apply brings nothing in, not
                        // even through the Host lines of the included file.
                        ReadText(text, depth + 1, !wasActive);
                    }
                }
            }
            ::globfree(&found);
        }
        active = wasActive;
    }

    std::string alias_;
    const SshConfigContext& context_;
    std::optional<std::string> hostName_;
    std::optional<uint16_t> port_;
    std::optional<std::string> user_;
    std::vector<std::string> identityFiles_;
};

bool ReadWholeFile(const std::string& path, std::string& text) {
    return ReadFileBytes(path, text) == 0;
}

}  // namespace

SshHostConfig ResolveSshHostFromText(std::string_view text, const std::string& alias,
                                     const SshConfigContext& context) {
    ConfigReader reader(alias, context);
    reader.ReadText(text, 0, false);
    return reader.Finish();
}

SshHostConfig ResolveSshHostIn(const std::string& configPath, const std::string& alias,
                               const SshConfigContext& context) {
    std::string text;
    if (!ReadWholeFile(configPath, text)) {
        text.clear();
    }
    return ResolveSshHostFromText(text, alias, context);
}

SshHostConfig ResolveSshHost(const std::string& alias) {
    SshConfigContext context{HomeFolder(), LocalUserName(), ReadWholeFile};
    if (context.home.empty()) {
        return ResolveSshHostFromText({}, alias, context);
    }
    return ResolveSshHostIn(context.home + "/.ssh/config", alias, context);
}

SshEndpoint ResolveSshEndpoint(const SshHostConfig& config, uint16_t accountPort,
                               const std::string& accountUser) {
    SshEndpoint endpoint;
    endpoint.host = config.hostName;
    endpoint.port = accountPort != 0 ? accountPort : (config.port != 0 ? config.port : 22);
    endpoint.user = accountUser.empty() ? config.user : accountUser;
    endpoint.identityFiles = config.identityFiles;
    return endpoint;
}

SshEndpoint ResolveSshEndpoint(const std::string& accountHost, uint16_t accountPort,
                               const std::string& accountUser) {
    return ResolveSshEndpoint(ResolveSshHost(accountHost), accountPort, accountUser);
}

}  // namespace harrowdale
