/*
 * Checks the project file format from both sides: bytes laid out by hand are fed to ReadProject or
 * compared with what EncodeProject produces from a WatchList. A file is a header with magic,
 * version and task count, followed by the task records; later versions append fields to a record,
 * and version 5 ends each one with named options. Numbers are stored low byte first. The last
 * group of tests works in a scratch folder and checks that saving replaces a file completely or
 * leaves it as it was.
 */
#include "project/project_file.h"
#include "project/task_options.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace harrowdale {
namespace {

using namespace std::string_literals;

// Builds project bytes field by field, so each case shows exactly what lies in the file.
class Bytes {
public:
    // Keeps the low eight bits, and returns the builder so that fields can be chained in file
    // order.
    Bytes& U8(unsigned value) {
        data_.push_back(static_cast<char>(value));
        return *this;
    }
    // Low byte first, so U16(0xFFFE) gives FE FF. After a U8(0xFF) that makes FF FE FF, the mark
    // in front of a 16-bit string.
    Bytes& U16(unsigned value) { return U8(value & 0xFF).U8((value >> 8) & 0xFF); }
    // Takes a wider type so that both negative numbers and values such as 0xFFFFFFFF can be
    // passed. -3 is written as FD FF FF FF.
    Bytes& I32(int64_t value) {
        const auto v = static_cast<uint32_t>(value);
        return U16(v & 0xFFFF).U16(v >> 16);
    }
    // The low half goes first, in keeping with the byte order of the smaller fields.
    Bytes& U64(uint64_t value) { return I32(static_cast<int64_t>(value & 0xFFFFFFFF)).I32(value >> 32); }
    // A 16-bit string of ASCII text with the short length form.
    Bytes& Str(std::string_view text) {
        // The length counts characters, not bytes, and must stay below 255, because a length byte
        // of FF announces a longer form.
        U8(0xFF).U16(0xFFFE).U8(static_cast<unsigned>(text.size()));
        for (char c : text) {
            U16(static_cast<unsigned char>(c));
        }
        return *this;
    }
    // An 8-bit string as old files hold them.
    Bytes& Str8(std::string_view raw) {
        // The length is one byte here as well, so the text must be shorter than 255 bytes. No mark
        // precedes it, which is how a reader tells the two kinds of string apart.
        U8(static_cast<unsigned>(raw.size()));
        data_ += raw;
        return *this;
    }
    // Adds bytes without a length, for junk, for cut data and for strings whose length was written
    // by hand.
    Bytes& Raw(std::string_view raw) {
        data_ += raw;
        return *this;
    }
    Bytes& Header(int32_t version, int32_t count) { return Str("Harrowdale").I32(version).I32(count); }
    const std::string& str() const { return data_; }

private:
    std::string data_;
};

// A version-4 record; the string fields carry the given texts and the int fields the given values.
Bytes& V4Record(Bytes& b, std::string_view name, unsigned subfolders, const std::vector<int32_t>& ints) {
    b.Str(name).Str("/srv/site").U8(subfolders).Str("acct").Str("/www").Str("*.zip").Str("*.tmp");
    for (int32_t v : ints) {
        b.I32(v);
    }
    return b;
}

// The tasks are copied out while the lock is held, before the local list goes away. After a failed
// read the result is an empty vector and info keeps its old content, so callers check the size
// before indexing.
std::vector<Task> Read(const std::string& bytes, ProjectReadInfo* info = nullptr) {
    WatchList list;
    auto result = ReadProject(bytes, list);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    if (result && info != nullptr) {
        *info = *result;
    }
    auto lock = list.Lock();
    return list.Tasks();
}

ProjectFileError ReadFails(const std::string& bytes, const ProjectReadOptions& options = {}) {
    WatchList list;
    list.Append(Task{});  // a failed read must not add to (or disturb) what the list holds
    auto result = ReadProject(bytes, list, options);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(list.Count(), 1u);
    // An error exists only after a failed read. If the read succeeds against expectation, a
    // default error is returned and the test fails without touching a missing value.
    return result ? ProjectFileError{} : result.error();
}

TEST(ProjectFileWrite, EmptyProjectIsTheFixed32Bytes) {
    WatchList list;
    const std::string bytes = EncodeProject(list);
    EXPECT_EQ(bytes, Bytes().Header(4, 0).str());
    // The mark takes 3 bytes, the length 1, the ten characters of the magic 20, and version and
    // count 4 each.
    ASSERT_EQ(bytes.size(), 32u);
    // The size is given explicitly because the text holds a NUL. 0x0A is the length of the magic,
    // ten characters, and H is followed by its zero high byte.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE\xFF\x0AH\0", 6));
}

// The rows sit on both sides of each change of form. Up to 254 the length is one byte; 255 to
// 65533 is FF and two bytes; from 65534 it is FF, FF FF and four bytes. 65534 cannot use the
// two-byte form, since 0xFFFE there is the mark of a 16-bit string. 70000 is 0x00011170, written
// 70 11 01 00.
TEST(ProjectFileWrite, StringLengthForms) {
    struct Case {
        std::size_t length;
        std::string prefix;  // after FF FE FF
    };
    const Case cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {65533, "\xFF\xFD\xFF"},
        {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    for (const Case& c : cases) {
        WatchList list;
        Task task;
        task.name = std::string(c.length, 'n');
        list.Append(task);
        const std::string bytes = EncodeProject(list);
        const std::size_t at = 32;  // first field of the first record
        EXPECT_EQ(bytes.substr(at, 3), "\xFF\xFE\xFF") << c.length;
        EXPECT_EQ(bytes.substr(at + 3, c.prefix.size()), c.prefix) << c.length;
        if (c.length > 0) {
            EXPECT_EQ(bytes.substr(at + 3 + c.prefix.size(), 2), "n\0"s) << c.length;
        }
        // and it reads back as written
        const auto tasks = Read(bytes);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].name.size(), c.length);
    }
}

TEST(ProjectFileWrite, RecordLayoutAndStoredFlagValues) {
    WatchList list;
    Task task;
    task.name = "Site";
    task.source = {"/srv/site", true};
    task.account = "acct";
    task.remoteFolder = "/www";
    task.includePatterns = "*.zip";
    task.excludePatterns = "*.tmp";
    task.reduceImages = 1;
    task.maxWidth = 800;
    task.maxHeight = 600;
    // The unusual values 7, 0 and -1 show that flags are written as the numbers they are and not
    // reduced to 0 or 1. The flags left alone come out as their default, 1.
    task.webPages = 7;
    task.images = 0;
    task.scripts = -1;
    list.Append(task);
    Bytes expected;
    expected.Header(4, 1);
    V4Record(expected, "Site", 1, {1, 800, 600, 7, 0, -1, 1, 1});
    EXPECT_EQ(EncodeProject(list), expected.str());
}

TEST(ProjectFileRead, RoundTripKeepsEveryFieldAndNonAsciiText) {
    WatchList list;
    Task a;
    // Holds a character of two UTF-8 bytes and one beyond 16 bits, which needs two 16-bit units in
    // the file. The conversion has to work both ways for the tasks to compare equal.
    a.name = "Caf\xC3\xA9 \xF0\x9F\x98\x80";
    a.source = {"/home/u/Web site", true};
    a.account = "\xE2\x82\xAC";
    a.remoteFolder = "/";
    // A negative width is kept as it is; reading does not correct or refuse it.
    a.maxWidth = -5;
    a.documents = 0;
    Task b;
    b.name = "second";
    list.Append(a);
    list.Append(b);
    ProjectReadInfo info;
    const auto tasks = Read(EncodeProject(list), &info);
    EXPECT_EQ(info.version, 4);
    EXPECT_EQ(info.taskCount, 2u);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0], a);
    EXPECT_EQ(tasks[1], b);
}

TEST(ProjectFileRead, UnpairedSurrogatesSurviveReadAndWrite) {
    // A lone high surrogate, a lone low one, and a proper pair.
    Bytes b;
    b.Header(4, 1).U8(0xFF).U16(0xFFFE).U8(5).U16('a').U16(0xD800).U16(0xDC01).U16(0xD83D).U16(0xDE00);
    b.Str("").U8(0).Str("").Str("").Str("").Str("");
    // Fills in the eight numbers 0, 640, 480 and five times 1, which are also the defaults of a
    // new task.
    for (int i = 0; i < 8; ++i) {
        b.I32(i == 1 ? 640 : i == 2 ? 480 : i >= 3 ? 1 : 0);
    }
    WatchList list;
    ASSERT_TRUE(ReadProject(b.str(), list).has_value());
    EXPECT_EQ(EncodeProject(list), b.str());
}

// Versions up to 1, negative ones included, end after the remote folder. Version 2 adds the two
// patterns and version 3 the three image numbers. The file type flags are absent from all of
// these.
TEST(ProjectFileRead, OlderVersionsGetTheDefaultsOfMissingFields) {
    struct Case {
        int32_t version;
        bool hasPatterns;
        bool hasImages;
    };
    for (const Case c : {Case{-3, false, false}, Case{0, false, false}, Case{1, false, false},
                         Case{2, true, false}, Case{3, true, true}}) {
        Bytes b;
        b.Header(c.version, 1).Str("old").Str("/srv").U8(0).Str("acct").Str("/www");
        if (c.hasPatterns) {
            b.Str("*.zip").Str("*.tmp");
        }
        if (c.hasImages) {
            b.I32(1).I32(1024).I32(768);
        }
        // The reader must stop at the last field its version has. Reading a later version's fields
        // would take these bytes for data.
        b.Raw("trailing bytes are never read");
        ProjectReadInfo info;
        const auto tasks = Read(b.str(), &info);
        EXPECT_EQ(info.version, c.version);
        ASSERT_EQ(tasks.size(), 1u) << c.version;
        // Starts from a default task and sets just the fields present in the file, so every other
        // field must come back with its default.
        Task expected;
        expected.name = "old";
        expected.source.path = "/srv";
        expected.account = "acct";
        expected.remoteFolder = "/www";
        if (c.hasPatterns) {
            expected.includePatterns = "*.zip";
            expected.excludePatterns = "*.tmp";
        }
        if (c.hasImages) {
            expected.reduceImages = 1;
            expected.maxWidth = 1024;
            expected.maxHeight = 768;
        }
        EXPECT_EQ(tasks[0], expected) << c.version;
    }
}

TEST(ProjectFileRead, VersionOneFileIsWrittenBackAsVersionFour) {
    Bytes v1;
    v1.Header(1, 1).Str("old").Str("/srv").U8(1).Str("acct").Str("/www");
    WatchList list;
    ASSERT_TRUE(ReadProject(v1.str(), list).has_value());
    Bytes v4;
    v4.Header(4, 1).Str("old").Str("/srv").U8(1).Str("acct").Str("/www").Str("").Str("");
    // Fields that version 1 lacks are written with their defaults: no reduction, 640 x 480, and
    // all five flags on.
    for (int32_t v : {0, 640, 480, 1, 1, 1, 1, 1}) {
        v4.I32(v);
    }
    EXPECT_EQ(EncodeProject(list), v4.str());
}

// One task with an option raises the whole file to version 5, so the plain task in front of it
// gets an option count as well.
TEST(ProjectFileWrite, OptionsMakeVersionFiveAndOnlyTheSetOnesAreWritten) {
    WatchList list;
    Task plain;
    plain.name = "plain";
    Task deletes;
    deletes.name = "deletes";
    deletes.options.mirrorDeletes = true;
    // This one setting becomes two entries in the file: the modes under "permissions" and the
    // script flag under "exec_scripts". Together with mirror_deletes that makes the count of 3.
    deletes.options.permissions = {PermissionRule::kFixed, 0640, 0750, true};
    list.Append(plain);
    list.Append(deletes);

    Bytes expected;
    expected.Header(5, 2);
    expected.Str("plain").Str("").U8(0).Str("").Str("").Str("").Str("");
    for (int32_t v : {0, 640, 480, 1, 1, 1, 1, 1}) {
        expected.I32(v);
    }
    expected.I32(0);  // every task of a version-5 file has its count, even with nothing set
    expected.Str("deletes").Str("").U8(0).Str("").Str("").Str("").Str("");
    for (int32_t v : {0, 640, 480, 1, 1, 1, 1, 1}) {
        expected.I32(v);
    }
    expected.I32(3)
        .Str("mirror_deletes")
        .Str("1")
        .Str("permissions")
        .Str("640,750")
        .Str("exec_scripts")
        .Str("1");
    EXPECT_EQ(EncodeProject(list), expected.str());

    // Switching the options off again gives the version-4 bytes back.
    WatchList off;
    off.Append(plain);
    // Shows that the version follows from the options set at the time of writing, not from
    // anything remembered about the task.
    deletes.options = {};
    off.Append(deletes);
    Bytes v4;
    v4.Header(4, 2);
    for (const char* name : {"plain", "deletes"}) {
        v4.Str(name).Str("").U8(0).Str("").Str("").Str("").Str("");
        for (int32_t v : {0, 640, 480, 1, 1, 1, 1, 1}) {
            v4.I32(v);
        }
    }
    EXPECT_EQ(EncodeProject(off), v4.str());
}

TEST(ProjectFileRead, OptionsRoundTripAndUnknownOnesAreKept) {
    Bytes b;
    b.Header(5, 1);
    V4Record(b, "t", 1, {0, 640, 480, 1, 1, 1, 1, 1});
    // The entries are in a different order from the one the writer uses, so the reader has to go
    // by name. The count is the number of name and value pairs.
    b.I32(5)
        .Str("gitignore")
        .Str("1")
        .Str("from_a_newer_writer")
        .Str("x")
        .Str("permissions")
        .Str("keep")
        .Str("mirror_deletes")
        .Str("maybe")  // a value this reader cannot read changes nothing and is kept
        .Str("exec_scripts")
        .Str("1");
    ProjectReadInfo info;
    const auto tasks = Read(b.str(), &info);
    EXPECT_EQ(info.version, 5);
    ASSERT_EQ(tasks.size(), 1u);
    const TaskOptions& options = tasks[0].options;
    EXPECT_TRUE(options.honourGitignore);
    EXPECT_FALSE(options.mirrorDeletes);
    EXPECT_EQ(options.permissions.rule, PermissionRule::kKeepLocal);
    EXPECT_TRUE(options.permissions.execScripts);
    // Unreadable values end up beside unknown names, in the order of the file. Here mirror_deletes
    // keeps its default of false while its text "maybe" is preserved.
    const OptionEntries unknown{{"from_a_newer_writer", "x"}, {"mirror_deletes", "maybe"}};
    EXPECT_EQ(options.unknown, unknown);

    // Writing the task again must put the kept entries back into the file, or the second read
    // would give a different task.
    WatchList list;
    list.Append(tasks[0]);
    const auto again = Read(EncodeProject(list));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], tasks[0]);
}

TEST(TaskOptionsText, PermissionForms) {
    struct Case {
        const char* text;
        bool valid;
        PermissionRule rule;
        uint32_t files;
        uint32_t folders;
    };
    // Modes are octal with an optional leading zero and may include the special bits, as in 4755.
    // Both numbers are required, 648 fails on the digit 8, 17777 is above the largest mode 7777,
    // and signs, spaces and capitals are refused.
    for (const Case& c : {
             Case{"default", true, PermissionRule::kServerDefault, 0644, 0755},
             Case{"keep", true, PermissionRule::kKeepLocal, 0644, 0755},
             Case{"644,755", true, PermissionRule::kFixed, 0644, 0755},
             Case{"600,0700", true, PermissionRule::kFixed, 0600, 0700},
             Case{"4755,755", true, PermissionRule::kFixed, 04755, 0755},
             Case{"644", false, {}, 0, 0},
             Case{"644,", false, {}, 0, 0},
             Case{"648,755", false, {}, 0, 0},
             Case{"17777,755", false, {}, 0, 0},
             Case{"-644,755", false, {}, 0, 0},
             Case{"644, 755", false, {}, 0, 0},
             Case{"Default", false, {}, 0, 0},
         }) {
        const auto parsed = ParsePermissions(c.text);
        // Must be an ASSERT: the lines below use the parsed value, which does not exist after a
        // wrong refusal.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(parsed->rule, c.rule) << c.text;
        // The two modes have a meaning only with the fixed rule, so they are not compared for
        // "default" and "keep".
        if (c.rule == PermissionRule::kFixed) {
            EXPECT_EQ(parsed->fileMode, c.files) << c.text;
            EXPECT_EQ(parsed->folderMode, c.folders) << c.text;
        }
    }
    EXPECT_EQ(PermissionsText({PermissionRule::kFixed, 0640, 0750, false}), "640,750");
    // Modes are padded to at least three digits, so a folder mode of 0 becomes "000"; a fourth
    // digit appears only when needed.
    EXPECT_EQ(PermissionsText({PermissionRule::kFixed, 04755, 0, false}), "4755,000");
    EXPECT_EQ(PermissionsText({PermissionRule::kKeepLocal, 0, 0, false}), "keep");
}

TEST(ProjectFileRead, SubfolderByteIsNormalisedButFlagsAreKept) {
    Bytes b;
    b.Header(4, 1);
    // The 7 after the name is the subfolder byte, which becomes a bool and is written back as 1.
    // The 7 and -2 among the numbers are flags and return unchanged.
    V4Record(b, "t", 7, {7, 640, 480, 7, 0, 1, 1, -2});
    WatchList list;
    ASSERT_TRUE(ReadProject(b.str(), list).has_value());
    EXPECT_TRUE(list.CopyAt(0).source.includeSubfolders);
    Bytes written;
    written.Header(4, 1);
    V4Record(written, "t", 1, {7, 640, 480, 7, 0, 1, 1, -2});
    EXPECT_EQ(EncodeProject(list), written.str());
}

TEST(ProjectFileRead, LongLengthFormsAreAccepted) {
    // 16-bit length 300, 32-bit length 3, 64-bit length 2: the reader takes every form.
    Bytes b;
    b.Header(1, 1);
    // After the mark, FF says that two bytes of length follow; 300 is stored as 2C 01.
    b.U8(0xFF).U16(0xFFFE).U8(0xFF).U16(300);
    for (int i = 0; i < 300; ++i) {
        b.U16('x');
    }
    // FF FF in place of a 16-bit length leads on to the 32-bit form. The length 3 counts
    // characters, so six bytes of text follow.
    b.U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).I32(3).Raw(std::string("a\0b\0c\0", 6));
    // The first 0 is the subfolder byte. The string after it fills the 8-, 16- and 32-bit lengths
    // with ones, each passing on to the next size, until the 64-bit field gives 2.
    b.U8(0).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).I32(0xFFFFFFFF).U64(2).Raw(std::string("d\0e\0", 4));
    // The two bytes after FF are 3 and not 0xFFFE, so they are a length and not the mark, and each
    // character takes one byte.
    b.U8(0xFF).U16(0x0003).Raw("abc");  // 8-bit characters with the 16-bit length form
    const auto tasks = Read(b.str());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].name, std::string(300, 'x'));
    EXPECT_EQ(tasks[0].source.path, "abc");
    EXPECT_EQ(tasks[0].account, "de");
    EXPECT_EQ(tasks[0].remoteFolder, "abc");
}

TEST(ProjectFileRead, EightBitStringsUseTheCodePage) {
    Bytes b;
    // The magic may be an 8-bit string too; the reader must not insist on the 16-bit form.
    b.Str8("Harrowdale").I32(1).I32(1);
    // Without a chosen code page, E9, 80 and 9F are read as in Windows-1252. The length 8 of the
    // last string includes the NUL and what follows it, so all eight bytes are consumed though
    // only "cut" is kept.
    b.Str8("Caf\xE9 \x80").Str8("/srv/\x9F").U8(0).Str8("").Str8(std::string("cut\0here", 8));
    const auto tasks = Read(b.str());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].name, "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(tasks[0].source.path, "/srv/\xC5\xB8");
    EXPECT_EQ(tasks[0].remoteFolder, "cut");  // text ends at its first NUL

    WatchList greek;
    // The same bytes are read again with another code page. E9 changes its meaning while 80 is the
    // euro sign in both, so the page really is applied per character.
    auto result = ReadProject(b.str(), greek, ProjectReadOptions{"CP1253"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(greek.CopyAt(0).name, "Caf\xCE\xB9 \xE2\x82\xAC");  // 0xE9 is iota in Greek

    const ProjectFileError unknown = ReadFails(b.str(), ProjectReadOptions{"NO-SUCH-CODE-PAGE"});
    EXPECT_EQ(unknown.fault, ProjectFileFault::kUnknownCodePage);
    EXPECT_NE(unknown.message.find("NO-SUCH-CODE-PAGE"), std::string::npos);
}

TEST(ProjectFileRead, ZeroLengthFileIsAnEmptyProject) {
    ProjectReadInfo info;
    // A value no file here has, to show that the read sets the version to 0 and does not simply
    // leave it alone.
    info.version = 99;
    EXPECT_TRUE(Read("", &info).empty());
    EXPECT_EQ(info.version, 0);
}

TEST(ProjectFileRead, FailureRowsAndTheirMessages) {
    // Its header promises three records and two follow, so the failure comes after two good ones.
    // ReadFails then checks that neither of them reached the list.
    Bytes twoOfThree;
    twoOfThree.Header(4, 3);
    V4Record(twoOfThree, "a", 0, {0, 640, 480, 1, 1, 1, 1, 1});
    V4Record(twoOfThree, "b", 0, {0, 640, 480, 1, 1, 1, 1, 1});
    const std::string one = [] {
        Bytes b;
        b.Header(4, 1);
        return V4Record(b, "a", 0, {0, 640, 480, 1, 1, 1, 1, 1}).str();
    }();

    struct Case {
        const char* what;
        std::string bytes;
        ProjectFileFault fault;
        const char* message;
    };
    // Most rows are a valid start cut short, and running out of data is reported alike wherever it
    // happens. The 64-bit rows mark a boundary: 0x7FFFFFFF is an acceptable length that merely
    // lacks its data, while 0x80000000 is refused for its size and gives a different fault. The
    // huge count and the 2 GB length must fail on the missing data.
    const Case cases[] = {
        {"lower-case magic", Bytes().Str("harrowdale").I32(4).I32(0).str(), ProjectFileFault::kUnknownFormat,
         "Unknown file format"},
        {"other magic", Bytes().Str("HarrowdaleX").I32(4).I32(0).str(), ProjectFileFault::kUnknownFormat,
         "Unknown file format"},
        {"newer version", Bytes().Header(6, 0).str(), ProjectFileFault::kNewerVersion,
         "The file was created by a newer version of the program."},
        {"count 3, two records", twoOfThree.str(), ProjectFileFault::kUnexpectedFormat,
         "Unexpected file format."},
        {"cut inside the magic", Bytes().Str("Harrowdale").str().substr(0, 9),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"cut inside the version", Bytes().Str("Harrowdale").U16(4).str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"no count", Bytes().Str("Harrowdale").I32(4).str(), ProjectFileFault::kUnexpectedFormat,
         "Unexpected file format."},
        {"cut inside the last int", one.substr(0, one.size() - 1), ProjectFileFault::kUnexpectedFormat,
         "Unexpected file format."},
        {"version 5, options cut after their count",
         V4Record(Bytes().Header(5, 1), "a", 0, {0, 640, 480, 1, 1, 1, 1, 1}).I32(1).Str("gitignore").str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"version 5, a negative option count",
         V4Record(Bytes().Header(5, 1), "a", 0, {0, 640, 480, 1, 1, 1, 1, 1}).I32(-1).str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"16-bit length past the end", Bytes().Header(1, 1).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFD).str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"32-bit length of 2 GB",
         Bytes()
             .Header(1, 1)
             .U8(0xFF)
             .U16(0xFFFE)
             .U8(0xFF)
             .U16(0xFFFF)
             .I32(0x7FFFFFF0)
             .Raw(std::string(64, 'x'))
             .str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"64-bit length at the limit, data missing",
         Bytes().Header(1, 1).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).I32(0xFFFFFFFF).U64(0x7FFFFFFF).str(),
         ProjectFileFault::kUnexpectedFormat, "Unexpected file format."},
        {"64-bit length above the limit",
         Bytes().Header(1, 1).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).I32(0xFFFFFFFF).U64(0x80000000).str(),
         ProjectFileFault::kFailedToOpen, "Failed to open document."},
        {"huge count", Bytes().Header(4, 0x7FFFFFFF).Str("x").str(), ProjectFileFault::kUnexpectedFormat,
         "Unexpected file format."},
    };
    for (const Case& c : cases) {
        const ProjectFileError error = ReadFails(c.bytes);
        EXPECT_EQ(error.fault, c.fault) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        // Rejected separates files that are recognised as foreign or too new from those that are
        // damaged or cannot be opened.
        EXPECT_EQ(error.Rejected(),
                  c.fault == ProjectFileFault::kUnknownFormat || c.fault == ProjectFileFault::kNewerVersion)
            << c.what;
    }
    // Counts of zero and below mean no tasks, whatever follows.
    EXPECT_TRUE(Read(Bytes().Header(4, -1).Raw("junk").str()).empty());
}

class ProjectFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/hrd-project-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        // Removes the folder with all its content; the owner's rights are set just before, as
        // removal needs write and search permission.
        std::filesystem::remove_all(dir_);
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The order of a directory listing is unspecified, so comparing the result directly suits only
    // a folder with one entry.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }
    std::string dir_;
};

TEST_F(ProjectFileOnDisk, SaveReplacesTheFileAndKeepsItsPermissions) {
    const std::string path = dir_ + "/site.hwdprj";
    Put(path, "old content");
    // Set explicitly, so the expected mode depends neither on the umask nor on the mode a new
    // temporary file would get.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    WatchList list;
    Task task;
    task.name = "Saved";
    list.Append(task);
    ASSERT_TRUE(SaveProjectFile(path, list).has_value());
    EXPECT_EQ(Slurp(path), EncodeProject(list));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"site.hwdprj"});  // no temporary file left

    WatchList back;
    auto info = ReadProjectFile(path, back);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(back.CopyAt(0), task);
}

TEST_F(ProjectFileOnDisk, SaveThroughALinkReplacesTheTarget) {
    const std::string target = dir_ + "/real.hwdprj";
    const std::string link = dir_ + "/link.hwdprj";
    Put(target, "old");
    // The link is relative and is resolved from its own folder. A save that resolved it from the
    // working directory would miss the target.
    ASSERT_EQ(::symlink("real.hwdprj", link.c_str()), 0);
    WatchList list;
    ASSERT_TRUE(SaveProjectFile(link, list).has_value());
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the target with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Slurp(target), EncodeProject(list));
}

TEST_F(ProjectFileOnDisk, FailedSaveLeavesTheOldFileUntouched) {
    // A file size limit makes the write fail half-way, for root as for everyone (a stand-in for a full disk).
    const std::string path = dir_ + "/site.hwdprj";
    Put(path, "old content");
    WatchList list;
    Task big;
    // At two bytes per character the name alone takes 200000 bytes, far beyond the limit of 4096
    // set below.
    big.name = std::string(100000, 'x');
    list.Append(big);
    struct rlimit saved_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Without this the signal for passing the limit would end the test program; ignored, the write
    // fails with EFBIG. The previous handler is kept to be put back.
    auto* saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved = SaveProjectFile(path, list);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    // Limit and handler are restored before the first assertion, because a failing ASSERT leaves
    // the function and later tests would run under the small limit.
    std::signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().systemError, EFBIG);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the text; what comes after it may vary.
    EXPECT_EQ(saved.error().message.rfind("Failed to save document.", 0), 0u) << saved.error().message;
    EXPECT_EQ(Slurp(path), "old content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"site.hwdprj"});  // the partial temporary file is gone
}

TEST_F(ProjectFileOnDisk, SaveIntoAMissingFolderFailsWithTheCause) {
    WatchList list;
    auto saved = SaveProjectFile(dir_ + "/missing/site.hwdprj", list);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().systemError, ENOENT);
    // A missing folder can be created by the user, so the error is marked as worth another
    // attempt.
    EXPECT_TRUE(saved.error().Retryable());
    EXPECT_EQ(saved.error().message.rfind("Failed to save document.", 0), 0u);
}

TEST_F(ProjectFileOnDisk, FilesThatCannotBeReadNameTheFile) {
    const std::string fifo = dir_ + "/pipe.hwdprj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Three different causes, no file, a folder and a pipe, must give the same fault and a message
    // that contains the path.
    for (const std::string& path : {dir_ + "/missing.hwdprj", dir_, fifo}) {
        WatchList list;
        auto read = ReadProjectFile(path, list);  // a pipe with no writer must not hang
        ASSERT_FALSE(read.has_value()) << path;
        EXPECT_EQ(read.error().fault, ProjectFileFault::kCannotAccess);
        // A file that could not be read has not been judged, so it must not count as rejected for
        // its content.
        EXPECT_FALSE(read.error().Rejected());
        EXPECT_NE(read.error().message.find(path), std::string::npos) << read.error().message;
    }
}

}  // namespace
}  // namespace harrowdale
