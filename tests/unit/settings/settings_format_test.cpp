/*
 * Checks the settings tree and its text form. A RegTree filled through Create and Set is turned
 * into text by FormatStoreText and read back by ParseStoreText, which returns a new tree together
 * with the problems it met, each with a line number and a reason. Further tests hand the parser
 * text put together here, as UTF-8 and as UTF-16LE, with bad lines among good ones in one of them.
 * The last two tests check the tree's own rules for names and deletion.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/settings_store.h"
#include "platform/utf16.h"

namespace harrowdale {
namespace {

// No hive is named here. Keys read from a section under HKEY_CURRENT_USER are found below by paths
// like this one, so a path without a hive lies in that hive.
constexpr char kApp[] = "Software\\Kestly\\Harrowdale";

// Takes any bytes for any type, so the table can hold values whose bytes do not suit their type,
// such as a dword of two bytes.
RegValue Raw(uint32_t type, std::vector<uint8_t> data) {
    return RegValue{type, std::move(data)};
}

std::string ToUtf16LeWithBom(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        // Low byte first on any machine: U+00FC becomes FC 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

TEST(SettingsFormat, EveryKindOfValueSurvivesWriteAndRead) {
    struct Case {
        const char* name;
        RegValue value;
    };
    std::u16string loneSurrogate = u"a";
    // A high surrogate with no low one after it is not valid UTF-16. Whatever Utf16ToUtf8 makes of
    // it has to come back from the text unchanged.
    loneSurrogate.push_back(static_cast<char16_t>(0xD800));
    const Case cases[] = {
        {"plain", RegValue::Text("ftp.example.org")},
        {"quotes \"and\" back\\slashes", RegValue::Text("C:\\path with \"quotes\"\\")},
        {"non-latin", RegValue::Text("Grüße 日本 😀")},
        {"", RegValue::Text("the default value")},
        {"empty text", RegValue::Text("")},
        {"line breaks", RegValue::Text("first\r\nsecond")},
        {"expand", RegValue::Text("%HOME%\\x", kRegExpandSz)},
        {"dword", RegValue::Dword(0xDEADBEEF)},
        {"binary", Raw(kRegBinary, {0, 1, 2, 0xFF})},
        {"qword", Raw(kRegQword, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"short dword", Raw(kRegDword, {1, 2})},
        {"sz without terminator", Raw(kRegSz, {0x41, 0})},
        {"sz of odd size", Raw(kRegSz, {0x41, 0, 0})},
        {"sz of size zero", Raw(kRegSz, {})},
        {"sz with inner zero", Raw(kRegSz, {0x41, 0, 0, 0, 0x42, 0, 0, 0})},
        {"lone surrogate", RegValue::Text(Utf16ToUtf8(loneSurrogate))},
        {"long binary", Raw(kRegBinary, std::vector<uint8_t>(300, 0xAB))},
        {"type 0x12345", Raw(0x12345, {9})},
    };
    RegTree tree;
    RegKey* key = *tree.Create(std::string(kApp) + "\\Settings");
    for (const auto& c : cases) {
        ASSERT_TRUE(key->Set(c.name, c.value)) << c.name;
    }
    std::string text = FormatStoreText(tree);
    ParsedStore parsed = ParseStoreText(text);
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(parsed.problems.empty())
        << parsed.problems.front().reason << " at " << parsed.problems.front().line;
    const RegKey* back = parsed.tree.Find(std::string(kApp) + "\\settings");
    ASSERT_NE(back, nullptr);
    for (const auto& c : cases) {
        const RegValue* value = back->Query(c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(*value, c.value) << c.name;
    }
    // The lookups above would not notice a value too many, such as one split at its line break;
    // the count does.
    EXPECT_EQ(back->values().size(), std::size(cases));
    EXPECT_EQ(FormatStoreText(parsed.tree), text);
}

TEST(SettingsFormat, ReadsAStoreWrittenByHand) {
    // Comments, CRLF, spaces around "=", short dwords, a lower-case hive, a continued hex line
    // and no header: what someone typing the file in an editor plausibly produces.
    const std::string text =
        "; my accounts\r\n"
        "\r\n"
        "[hkey_current_user\\Software\\Kestly\\Harrowdale\\Servers\\Home]\r\n"
        "  \"server\" = \"ftp.home.lan\"\r\n"
        "\"port\"=dword:15\r\n"
        "\"password\"=\"plain secret\"\r\n"
        "\"blob\"=hex:01,02,\\\r\n"
        "   03,ff\r\n"
        "@=\"default\"\r\n";
    ParsedStore parsed = ParseStoreText(text);
    EXPECT_TRUE(parsed.problems.empty());
    const RegKey* home = parsed.tree.Find("Software\\Kestly\\Harrowdale\\Servers\\Home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->Query("server")->AsText(), "ftp.home.lan");
    // The digits are hexadecimal even when there are fewer than eight: 15 is 1 * 16 + 5 = 21.
    EXPECT_EQ(home->Query("port")->AsDword(), 21u);
    EXPECT_EQ(home->Query("password")->AsText(), "plain secret");
    // The backslash joins the next line, whose leading blanks are dropped, so both lines make one
    // value of four bytes.
    EXPECT_EQ(*home->Query("blob"), Raw(kRegBinary, {1, 2, 3, 0xFF}));
    EXPECT_EQ(home->Query("")->AsText(), "default");
}

TEST(SettingsFormat, ReadsAUtf16RegeditExport) {
    // As regedit writes it: UTF-16LE with BOM, CRLF, REG_EXPAND_SZ as hex(2) wrapped at 80 columns.
    std::string expand;
    for (char16_t unit : std::u16string(u"%USERPROFILE%\\Documents\\sites\\project")) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02x,%02x,", unit & 0xFF, unit >> 8);
        expand += buf;
    }
    expand += "00,00";
    std::string wrapped;
    // Each byte takes three characters with its comma, so a piece of 75 holds 25 whole bytes and
    // no break falls inside a pair of digits. The 37 characters of the path give 37 * 6 + 5 = 227
    // characters of hex, which makes four pieces, the last one just the final 00.
    for (std::size_t i = 0; i < expand.size(); i += 75) {
        wrapped += expand.substr(i, 75);
        if (i + 75 < expand.size()) {
            wrapped += "\\\r\n  ";
        }
    }
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Servers\\Büro]\r\n"
        "\"description\"=\"Ünïcödé\"\r\n"
        "\"port\"=dword:00000015\r\n"
        "\"path\"=hex(2):" +
        wrapped + "\r\n\r\n";
    ParsedStore parsed = ParseStoreText(ToUtf16LeWithBom(text));
    EXPECT_TRUE(parsed.problems.empty());
    const RegKey* office = parsed.tree.Find("Software\\Kestly\\Harrowdale\\Servers\\Büro");
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->Query("description")->AsText(), "Ünïcödé");
    EXPECT_EQ(office->Query("port")->AsDword(), 21u);
    EXPECT_EQ(office->Query("path")->type, kRegExpandSz);
    EXPECT_EQ(office->Query("path")->AsText(), "%USERPROFILE%\\Documents\\sites\\project");
}

TEST(SettingsFormat, ReportsBadLinesAndReadsTheRest) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\"orphan\"=\"before any key\"\n"  // 2
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Settings]\n"
        "\"runs\"=dword:00000003\n"
        "\"bad number\"=dword:xyz\n"              // 5
        "\"unterminated\"=\"abc\n"                // 6
        "\"bad hex\"=hex:1,zz\n"                  // 7
        "\"deleted\"=-\n"                         // 8
        "garbage line\n"                          // 9
        "[-HKEY_CURRENT_USER\\Software\\Gone]\n"  // 10
        "\"after deletion line\"=dword:1\n"       // 11
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Workspace]\n"
        "\"bad\xFFutf8\"=dword:1\n"  // 13
        "\"ApplicationLook\"=dword:000000d5\n"
        "\"continued\"=hex:01,\\";  // 15
    ParsedStore parsed = ParseStoreText(text);
    std::vector<int> lines;
    for (const auto& problem : parsed.problems) {
        lines.push_back(problem.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{2, 5, 6, 7, 8, 9, 10, 11, 13, 15}));
    EXPECT_EQ(parsed.tree.Find("Software\\Kestly\\Harrowdale\\Settings")->Query("runs")->AsDword(), 3u);
    EXPECT_EQ(
        parsed.tree.Find("Software\\Kestly\\Harrowdale\\Workspace")->Query("ApplicationLook")->AsDword(),
        213u);
}

TEST(SettingsTree, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
    RegTree tree;
    RegKey* servers = *tree.Create("Software\\Kestly\\Harrowdale\\Servers");
    RegKey* first = *servers->CreateSubkey("MyServer");
    EXPECT_EQ(*servers->CreateSubkey("MYSERVER"), first);
    EXPECT_EQ(tree.Find("software\\KESTLY\\harrowdale\\servers\\myserver"), first);
    EXPECT_EQ(servers->SubkeyNames(), std::vector<std::string>{"MyServer"});

    ASSERT_TRUE(first->Set("Port", RegValue::Dword(1)));
    // Replaces the type as well as the data of the value set before, while the name keeps its
    // first spelling.
    ASSERT_TRUE(first->Set("PORT", RegValue::Text("x")));
    ASSERT_EQ(first->values().size(), 1u);
    EXPECT_EQ(first->values()[0].name, "Port");
    EXPECT_EQ(first->Query("port")->AsText(), "x");

    // Only ASCII letters fold, as in the registry's comparison of these names.
    EXPECT_NE(*servers->CreateSubkey("Ä"), *servers->CreateSubkey("ä"));
}

TEST(SettingsTree, KeyDeletionIsNotRecursiveAndNamesMustFitTheFile) {
    RegTree tree;
    ASSERT_TRUE(tree.Create("A\\B\\C"));
    // A key that still has subkeys is refused and stays as it was, so a branch has to be deleted
    // from the bottom up, as the next calls do.
    auto refused = tree.Delete("a\\b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreError::Kind::kHasSubkeys);
    EXPECT_TRUE(tree.Delete("a\\b\\c"));
    EXPECT_TRUE(tree.Delete("A\\B"));
    EXPECT_EQ(tree.Find("A\\B"), nullptr);
    EXPECT_EQ(tree.Delete("A\\B").error().kind, StoreError::Kind::kNotFound);

    RegKey* key = *tree.Create("A");
    for (const char* bad : {"", "x\\y", "line\nbreak", "cr\rx"}) {
        EXPECT_FALSE(key->CreateSubkey(bad)) << bad;
    }
    // Value names are freer than key names: the first test stores an empty one and one with
    // backslashes. A line break is refused for both.
    EXPECT_FALSE(key->Set("value\nname", RegValue::Dword(1)));
}

}  // namespace
}  // namespace harrowdale
