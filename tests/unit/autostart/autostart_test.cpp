/*
 * Checks the text of the autostart entry, how it is written, replaced and removed, where it
 * belongs, and the path the program finds for itself. Most entries are judged by parsing their
 * Exec line back into arguments and comparing these with the path that went in. The tests that
 * touch the disk share a fixture with a temporary folder, in which the entry's parent folders do
 * not exist at first, so the first write has to make them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/autostart.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using test::ReadLocalFile;
using test::ScopedEnv;
using test::TempDir;

// Reads the Exec line back the way a desktop session does (string escapes first, then the Exec
// quoting) and returns its arguments, so the test does not trust the writer's own idea of quoting.
std::vector<std::string> ParseExec(const std::string& entry) {
    // The leading newline makes the match start a line, so a key such as TryExec= is not taken for
    // it. The 6 below is the length of the newline and "Exec=" together.
    const std::size_t start = entry.find("\nExec=");
    EXPECT_NE(start, std::string::npos) << entry;
    const std::size_t end = entry.find('\n', start + 1);
    const std::string raw = entry.substr(start + 6, end - start - 6);

    std::string value;
    // First pass, the string escapes. A backslash in the path takes four in the file: this pass
    // turns them into two, and the quoting pass below turns those into one.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
        } else {
            value += raw[i];
        }
    }

    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    bool inArgument = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A single percent sign would start a field code, inside quotes as well as outside, so
        // each one must come doubled and counts as one character.
        if (c == '%') {
            EXPECT_TRUE(i + 1 < value.size() && value[i + 1] == '%') << "field code in " << value;
            current += '%';
            ++i;
            inArgument = true;
        } else if (quoted && c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            EXPECT_TRUE(next == '"' || next == '`' || next == '$' || next == '\\')
                << "stray escape in " << value;
            current += next;
        } else if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" still counts as an argument, though an empty
            // one.
            inArgument = true;
        } else if (!quoted && c == ' ') {
            // Several spaces in a row end one argument and add no empty ones.
            if (inArgument) {
                args.push_back(current);
            }
            current.clear();
            inArgument = false;
        } else {
            // Inside quotes these must come escaped; outside quotes they must not appear at all.
            EXPECT_TRUE(c != '`' && c != '$' && c != '\\') << "bare reserved character in " << value;
            current += c;
            inArgument = true;
        }
    }
    EXPECT_FALSE(quoted) << value;
    if (inArgument) {
        args.push_back(current);
    }
    return args;
}

TEST(AutostartEntryText, EveryProgramPathComesBackAsOneArgumentFollowedByTray) {
    // Each path after the first brings its own trouble: spaces, quoting characters, a backslash,
    // percent signs, control characters that could break the line, and text outside ASCII.
    const char* paths[] = {
        "/usr/bin/harrowdale",           "/home/me/My Programs/harrowdale",
        "/opt/h\"a$HOME`id`/harrowdale", "/opt/back\\slash/h",
        "/opt/100%/%f %u/harrowdale",    "/opt/line\nbreak\tand\rreturn/harrowdale",
        "/opt/Zürich 東京/harrowdale",
    };
    for (const std::string path : paths) {
        SCOPED_TRACE(path);
        const std::string entry = AutostartEntryText(path);
        EXPECT_EQ(ParseExec(entry), (std::vector<std::string>{path, "-tray"}));
        EXPECT_EQ(entry.find('\r'), std::string::npos);
        // Every line is a group header or a key: no character of the path can start a line.
        std::size_t lineStart = 0;
        while (lineStart < entry.size()) {
            const std::size_t lineEnd = entry.find('\n', lineStart);
            const std::string line = entry.substr(lineStart, lineEnd - lineStart);
            EXPECT_TRUE(line == "[Desktop Entry]" || line.find('=') != std::string::npos) << line;
            lineStart = lineEnd + 1;
        }
    }
}

TEST(AutostartEntryText, IsAnApplicationEntryInTheUsualForm) {
    const std::string entry = AutostartEntryText("/usr/bin/harrowdale");
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Harrowdale\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/usr/bin/harrowdale\" -tray\n"), std::string::npos) << entry;
}

// The order of the members matters: entry is built from dir.path(), so dir must be declared first.
struct AutostartFixture : ::testing::Test {
    TempDir dir;
    std::string entry = dir.path() + "/config/autostart/harrowdale.desktop";

    bool Exists() const { return std::filesystem::exists(entry); }
};

TEST_F(AutostartFixture, EntryIsWrittenRewrittenForAMovedProgramAndRemoved) {
    ASSERT_TRUE(SetRunAtStartup(true, "/opt/harrowdale/bin/harrowdale", entry));
    EXPECT_EQ(ParseExec(ReadLocalFile(entry)),
              (std::vector<std::string>{"/opt/harrowdale/bin/harrowdale", "-tray"}));

    ASSERT_TRUE(SetRunAtStartup(true, "/usr/local/bin/harrowdale", entry));
    EXPECT_EQ(ParseExec(ReadLocalFile(entry)),
              (std::vector<std::string>{"/usr/local/bin/harrowdale", "-tray"}));
    // Replaced, not appended to, and no temporary file left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/config/autostart"),
                            std::filesystem::directory_iterator()),
              1);

    // Turning it off twice shows that removal can be repeated: the second call finds no entry and
    // still succeeds.
    EXPECT_TRUE(SetRunAtStartup(false, "/usr/local/bin/harrowdale", entry));
    EXPECT_FALSE(Exists());
    EXPECT_TRUE(SetRunAtStartup(false, "/usr/local/bin/harrowdale", entry)) << "a missing entry is no error";
    EXPECT_FALSE(Exists());
}

TEST_F(AutostartFixture, PathsOutsideTheLengthLimitRemoveTheEntry) {
    struct Case {
        std::string path;
        bool written;
    };
    // One slash, 249 letters and one slash make 251, so 8 more give 259, the longest path that is
    // written, and 9 more give 260, the first that is not.
    const std::string folder = "/" + std::string(249, 'd') + "/";  // 251 characters
    const Case cases[] = {
        {folder + std::string(8, 'p'), true},     // 259
        {folder + std::string(9, 'p'), false},    // 260
        {folder + std::string(400, 'p'), false},  // far beyond
        // Characters, not bytes: 259 of them in 266 bytes of UTF-8.
        {folder + "äöüäöüä" + "p", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.size());
        // Each case starts with a valid entry in place. A missing file afterwards therefore means
        // that the call removed it, not merely that nothing was written, and the call still
        // returns true.
        ASSERT_TRUE(SetRunAtStartup(true, "/usr/bin/harrowdale", entry));
        ASSERT_TRUE(Exists());
        EXPECT_TRUE(SetRunAtStartup(true, c.path, entry));
        EXPECT_EQ(Exists(), c.written);
        if (c.written) {
            EXPECT_EQ(ParseExec(ReadLocalFile(entry)), (std::vector<std::string>{c.path, "-tray"}));
        }
    }
}

TEST_F(AutostartFixture, FolderThatCannotBeMadeIsTheOnlyFailure) {
    // A plain file named config blocks the making of config/autostart, so enabling must fail.
    // Disabling needs no folder and has nothing to remove, so it succeeds.
    test::WriteLocalFile(dir.path() + "/config", "a file where the folder should be");
    EXPECT_FALSE(SetRunAtStartup(true, "/usr/bin/harrowdale", entry));
    EXPECT_TRUE(SetRunAtStartup(false, "/usr/bin/harrowdale", entry));
}

TEST(AutostartEntryPath, FollowsXdgConfigHomeAndFallsBackToHome) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/tmp/xdg-here"));
        EXPECT_EQ(AutostartEntryPath(), "/tmp/xdg-here/autostart/harrowdale.desktop");
    }
    ScopedEnv home("HOME", std::string("/home/someone"));
    // Unset, relative and empty values all count as no setting, so each must lead to .config under
    // HOME. The guard inside the loop restores the variable after every round.
    const std::optional<std::string> ignored[] = {std::nullopt, "relative/dir", ""};
    for (const auto& xdg : ignored) {
        ScopedEnv unset("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(AutostartEntryPath(), "/home/someone/.config/autostart/harrowdale.desktop");
    }
}

TEST(OwnProgramPath, IsTheRunningExecutable) {
    const std::string path = OwnProgramPath();
    ASSERT_TRUE(path.starts_with("/")) << path;
    // Compares the files themselves rather than the spelling of their paths, so a link on the way
    // to the program does not matter.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace harrowdale
