#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>

int main(int argc, char** argv) {
    // Servers in the tests close connections at will; that must surface as an error value.
    std::signal(SIGPIPE, SIG_IGN);
    // No test, nor any harrowdale-cli it runs, reaches the session bus of whoever runs it: a failure
    // never pops up on their desktop. The tests of notifications start a bus of their own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/harrowdale-tests-have-no-session-bus", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
