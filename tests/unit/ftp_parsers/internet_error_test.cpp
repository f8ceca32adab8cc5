/*
 * Checks WinInetErrorText: the listed codes must give their own text, ending in a newline and free
 * of carriage returns, while other codes give "Error: " and the number.
 */
#include <gtest/gtest.h>

#include "connection/internet_error.h"

namespace harrowdale {
namespace {

TEST(WinInetErrorTextTest, OwnTextForEveryCodeWeProduceAndANumberOtherwise) {
    for (uint32_t code : {2u, 5u, 12002u, 12003u, 12004u, 12007u, 12009u, 12015u, 12029u, 12030u, 12031u,
                          12037u, 12038u, 12045u, 12152u, 12157u}) {
        const std::string text = WinInetErrorText(code);
        // Must hold before back() is called, which needs a non-empty string.
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.back(), '\n') << code;
        EXPECT_EQ(text.find('\r'), std::string::npos) << code;
        EXPECT_EQ(text.rfind("Error: ", 0), std::string::npos) << code;
    }
    EXPECT_EQ(WinInetErrorText(12345), "Error: 12345");
    EXPECT_EQ(WinInetErrorText(0), "Error: 0");
}

}  // namespace
}  // namespace harrowdale
