#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // Servers in the tests close connections at will; that must surface as an error value.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
