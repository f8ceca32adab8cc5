/*
 * Tests SettingsStore at the level of the file: how it is created, rewritten, backed up, reread
 * and shared. Read hands out a parsed tree and Modify applies a change to the tree and writes the
 * file, while problems found in the text go to the sink set in SetUp. Several tests write the file
 * behind the store's back, or through a second store, to act as another program. The last two
 * cover writers on two threads and the choice of the default path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;

constexpr char kSettings[] = "Software\\Kestly\\Harrowdale\\Settings";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Truncates and writes the existing file in place, without the store's lock, just as an outside
// editor might.
void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Directory iteration has no fixed order, so callers should rely on the number of backups, or on
// there being just one.
std::vector<std::string> Backups(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".bak-") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct StoreFixture : ::testing::Test {
    test::TempDir dir;
    // Neither of these folders is created here; a test that plants a file first must create them
    // itself.
    std::string folder = dir.path() + "/config/harrowdale";
    std::string path = folder + "/harrowdale.reg";
    std::vector<std::string> reported;
    SettingsStore store{path};

    void SetUp() override {
        // The callback holds this pointer, which stays valid because the store is a member of the
        // same fixture.
        store.SetProblemSink([this](const std::string& message) { reported.push_back(message); });
    }
};

using SettingsFile = StoreFixture;

TEST_F(SettingsFile, FirstWriteCreatesPrivateFolderAndFile) {
    // A file that does not exist reads as an empty tree, not as an error, and reading does not
    // create it.
    auto tree = store.Read();
    ASSERT_TRUE(tree);
    EXPECT_EQ((*tree)->Find(kSettings), nullptr);
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(
        store.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("runs", RegValue::Dword(1)); }));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permission and special bits, leaving
    // access for the owner alone. The file holds credentials, so group and others get nothing.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(Slurp(path).rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    // Only the file remains: no temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because the iterator's order is unspecified. The lock file is expected to remain next
    // to the settings.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"harrowdale.reg", "harrowdale.reg.lock"}));
}

TEST_F(SettingsFile, UnknownContentSurvivesARewrite) {
    fs::create_directories(folder);
    // A different root key and a value type given only as hex: the block has to come back
    // character for character after the rewrite.
    const std::string foreign =
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"kept\"=hex(7):41,00,00,00,00,00\n";
    Spit(path,
         "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Workspace\\Ribbon]\n"
         "\"State\"=hex:0a,0b\n\n" +
             foreign);
    ASSERT_TRUE(
        store.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("runs", RegValue::Dword(7)); }));
    std::string text = Slurp(path);
    EXPECT_NE(text.find("\"State\"=hex:0a,0b"), std::string::npos);
    EXPECT_NE(text.find(foreign), std::string::npos);
    EXPECT_NE(text.find("\"runs\"=dword:00000007"), std::string::npos);
    // Content that is unknown but well formed is no problem, so it causes neither a backup nor a
    // report.
    EXPECT_TRUE(Backups(folder).empty());
    EXPECT_TRUE(reported.empty());
}

TEST_F(SettingsFile, AFileWithBadLinesIsBackedUpBeforeItIsRewritten) {
    fs::create_directories(folder);
    const std::string original =
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Settings]\n"
        "\"password\"=\"hunter2\" oops\n"
        "\"runs\"=dword:00000002\n";
    Spit(path, original);
    // A bad line does not make the read fail; it is reported and the rest of the file is still
    // used.
    ASSERT_TRUE(store.Read());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("line 2"), std::string::npos);
    EXPECT_EQ(reported[0].find("hunter2"), std::string::npos) << "a bad line may hold a password";

    ASSERT_TRUE(
        store.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("runs", RegValue::Dword(3)); }));
    auto backups = Backups(folder);
    ASSERT_EQ(backups.size(), 1u);
    // The backup has to match the original byte for byte, since the rewritten file may no longer
    // contain the bad line.
    EXPECT_EQ(Slurp(backups[0]), original);
    struct stat st {};
    ASSERT_EQ(::stat(backups[0].c_str(), &st), 0);
    // The copy can contain the same passwords as the original, so it needs the same narrow
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(AppSettings(store).Runs(), 3u);

    // The rewritten file is clean: a second change makes no second backup.
    ASSERT_TRUE(
        store.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("runs", RegValue::Dword(4)); }));
    EXPECT_EQ(Backups(folder).size(), 1u);
}

TEST_F(SettingsFile, AnUnreadableFileIsNeverOverwritten) {
    fs::create_directories(path);  // a folder where the file should be: reading it fails
    EXPECT_FALSE(store.Read());
    // Modify has to read before it writes. If a failed read counted as an empty file, the write
    // would replace everything the user had.
    auto result = store.Modify([](RegTree& t) { (void)t.Create(kSettings); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StoreError::Kind::kIo);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(SettingsFile, RereadsOnlyWhenTheFileChanged) {
    ASSERT_TRUE(
        store.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("last_doc", RegValue::Text("a")); }));
    auto first = store.Read();
    auto second = store.Read();
    ASSERT_TRUE(first && second);
    // Equal addresses prove that the tree was reused; first is still held here, so a new tree
    // could not have been given the same address.
    EXPECT_EQ(first->get(), second->get()) << "an unchanged file must not be parsed again";

    // Another writer replaces the file with one of the same size right away.
    SettingsStore other(path);
    ASSERT_TRUE(
        other.Modify([](RegTree& t) { (void)(*t.Create(kSettings))->Set("last_doc", RegValue::Text("b")); }));
    EXPECT_EQ(AppSettings(store).LastDoc(), "b");

    // An editor that writes in place.
    std::string text = Slurp(path);
    // The 3 covers the letter and its two quotes. This time the file stays the same and its size
    // changes, the opposite of the replacement above.
    text.replace(text.find("\"b\""), 3, "\"longer\"");
    Spit(path, text);
    EXPECT_EQ(AppSettings(store).LastDoc(), "longer");
}

TEST(SettingsWorker, ConcurrentWritersOnTheSameFileLoseNothing) {
    // Two store objects on one file behave like two processes: only the file lock orders them.
    test::TempDir dir;
    const std::string path = dir.path() + "/harrowdale.reg";
    constexpr int kRounds = 150;
    auto writer = [&](const std::string& prefix) {
        // Each thread builds its own store, so no lock inside one object can put the two writers
        // in order.
        SettingsStore store(path);
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(store.Modify([&](RegTree& t) {
                // The prefix keeps the names apart, a0 to a149 and b0 to b149, so a missing value
                // means that one writer overwrote the other's change.
                RegKey* key = *t.Create(kSettings);
                (void)key->Set(prefix + std::to_string(i), RegValue::Dword(i));
            }));
            // Both threads raise the same counter; reading and writing it must happen under one
            // lock, or two increments could start from the same number.
            ASSERT_NE(AppSettings(store).IncrementRuns(), 0u);
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    SettingsStore check(path);
    auto tree = check.Read();
    ASSERT_TRUE(tree);
    const RegKey* settings = (*tree)->Find(kSettings);
    ASSERT_NE(settings, nullptr);
    // Two writers with 150 rounds give 300 values, and the shared run counter makes it 301. The
    // counter itself must stand at 300.
    EXPECT_EQ(settings->values().size(), 2u * kRounds + 1);
    EXPECT_EQ(AppSettings(check).Runs(), 2u * kRounds);
}

TEST(SettingsPath, FollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> configDir, xdg, home;
        std::string expected;
    };
    // HARROWDALE_CONFIG_DIR wins and holds the file directly, without a harrowdale subfolder. Set
    // but empty, it counts as unset. A relative XDG_CONFIG_HOME is skipped in favour of .config
    // under HOME, as the path would otherwise depend on the working directory.
    const Case cases[] = {
        {"/c", "/x", "/h", "/c/harrowdale.reg"},
        {"", "/x", "/h", "/x/harrowdale/harrowdale.reg"},
        {std::nullopt, "/x", "/h", "/x/harrowdale/harrowdale.reg"},
        {std::nullopt, "relative", "/h", "/h/.config/harrowdale/harrowdale.reg"},
        {std::nullopt, std::nullopt, "/h", "/h/.config/harrowdale/harrowdale.reg"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv config("HARROWDALE_CONFIG_DIR", c.configDir);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DefaultStorePath(), c.expected);
    }
}

}  // namespace
}  // namespace harrowdale
