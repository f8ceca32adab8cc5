/*
 * Checks that StringLog hands out its lines oldest first and each one once, on a single thread and
 * then with one thread adding lines while another takes them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "upload/string_log.h"

namespace harrowdale {
namespace {

TEST(StringLog, LinesComeOutInOrderAndExactlyOnce) {
    StringLog log;
    std::string line;
    EXPECT_FALSE(log.TakeOldest(line));
    log.AddLine("Uploading: /a to /b");
    log.AddLine("line with\r\nbreaks");
    ASSERT_TRUE(log.TakeOldest(line));
    EXPECT_EQ(line, "Uploading: /a to /b");
    ASSERT_TRUE(log.TakeOldest(line));
    EXPECT_EQ(line, "line with\r\nbreaks");
    EXPECT_FALSE(log.TakeOldest(line));
}

TEST(StringLog, ConcurrentWriterAndReaderLoseNothing) {
    StringLog log;
    constexpr int kLines = 20000;
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            log.AddLine(std::to_string(i));
        }
    });
    int expected = 0;
    std::string line;
    while (expected < kLines) {
        if (log.WaitTakeOldest(line, std::chrono::milliseconds(5000))) {
            // The lines are the numbers from 0 up in order, so this one comparison notices a line
            // that is lost, doubled or out of place.
            ASSERT_EQ(line, std::to_string(expected));
            ++expected;
        } else {
            FAIL() << "no line within 5 s after " << expected;
        }
    }
    writer.join();
}

}  // namespace
}  // namespace harrowdale
