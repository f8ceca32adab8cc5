/*
 * Covers the reversible form in which credentials are stored, and the order of account names in an
 * AccountMap. ScrambleText turns each UTF-16 unit into four letters behind a "=" marker, and
 * UnscrambleText either reverses that or hands back text that lacks this shape. Both also exist
 * for UTF-8 strings, which pass through UTF-16.
 */
#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/utf16.h"
#include "servers/account.h"

namespace harrowdale {
namespace {

TEST(Scramble, RoundTripsAnyUtf16Text) {
    std::u16string lone = u"x";
    // A low surrogate without its partner is not valid UTF-16, yet the scrambling works unit by
    // unit and must return it unchanged.
    lone.push_back(static_cast<char16_t>(0xDC00));
    std::u16string longText;
    for (int i = 0; i < 70000; ++i) {  // past the 16-bit wrap of the index term
        // The cast keeps the low 16 bits, and since 7919 is odd the first 65536 rounds produce
        // every possible unit once, surrogates included.
        longText.push_back(static_cast<char16_t>(i * 7919));
    }
    const std::u16string cases[] = {u"",
                                    u"a",
                                    u"pässwörd",
                                    u"日本語のパスワード",
                                    u"😀 emoji",
                                    lone,
                                    u"a somewhat longer password than fifteen units",
                                    longText};
    for (const auto& plain : cases) {
        std::u16string scrambled = ScrambleText(plain);
        ASSERT_EQ(scrambled.size(), 1 + 4 * plain.size());
        EXPECT_EQ(scrambled[0], u'=');
        for (std::size_t i = 1; i < scrambled.size(); ++i) {
            // A to P are sixteen letters, so one letter carries four bits.
            ASSERT_TRUE(scrambled[i] >= u'A' && scrambled[i] <= u'P');
        }
        EXPECT_EQ(UnscrambleText(scrambled), plain);
        std::string utf8 = Utf16ToUtf8(plain);
        EXPECT_EQ(UnscrambleText(ScrambleText(utf8)), utf8);
    }
}

TEST(Scramble, StoredFormIsFixedForTheReleasedConstants) {
    // The letters depend on the key and mask chosen at build time, so the fixed text below holds
    // only for this pair.
    if (std::u16string_view(HARROWDALE_SCRAMBLE_KEY) != u"Vq7Lm2Xc9Rt4Hw8" ||
        HARROWDALE_SCRAMBLE_MASK != 0x5A3C) {
        GTEST_SKIP() << "built with other scramble constants";
    }
    // 'b' ^ 0 ^ 'V' ^ 0x5A3C = 0x5A08; 'o' ^ 0xFFFF ^ 'q' ^ 0x5A3C = 0xA5DD; 'b' ^ 0xFFFE ^ '7' ^ 0x5A3C =
    // 0xA597
    EXPECT_EQ(ScrambleText(std::string("bob")), "=FKAIKFNNKFJH");
    // The highest four bits come first, with A for 0 and P for 15: 0x5A08 becomes F, K, A, I.
    EXPECT_EQ(UnscrambleText(std::string("=FKAIKFNNKFJH")), "bob");
}

TEST(Scramble, ValuesNotInScrambledFormAreTakenAsPlainText) {
    struct Case {
        const char* stored;
        bool decoded;
    };
    // Only the shape decides: a "=" followed by a multiple of four characters, whatever they are.
    // "=plainpw" has seven and stays plain; "=plainpwd" has eight and is decoded, although it was
    // never scrambled.
    const Case cases[] = {
        {"", false},
        {"secret", false},
        {"=abc", false},
        {"AAAAA", false},
        {"=plainpw", false},
        {"=AAAA=", false},
        {"=", true},
        {"=AAAA", true},
        {"=plainpwd", true},
        {"=ZZZZ", true},
        {"=\x01\x02\x03\x04", true},
    };
    for (const auto& c : cases) {
        std::string out = UnscrambleText(std::string(c.stored));
        if (c.decoded) {
            // "=plainpwd" is nine characters long, so (9 - 1) / 4 gives two units; "=" alone gives
            // none.
            EXPECT_EQ(Utf8ToUtf16(out).size(), (std::string_view(c.stored).size() - 1) / 4) << c.stored;
        } else {
            EXPECT_EQ(out, c.stored);
        }
    }
}

TEST(AccountOrder, SortsByUtf16CodeUnits) {
    AccountMap map;
    for (const char* name : {"abc", "～wide", "Abc", "😀", "AB", "ABC", "B"}) {
        map[name] = Account{};
    }
    std::vector<std::string> order;
    for (const auto& [name, account] : map) {
        order.push_back(name);
    }
    // U+1F600 is the pair D83D DE00, which comes before U+FF5E in UTF-16 though not in UTF-8.
    EXPECT_EQ(order, (std::vector<std::string>{"AB", "ABC", "Abc", "B", "abc", "😀", "～wide"}));
}

}  // namespace
}  // namespace harrowdale
