/*
 * Checks how JudgeFailure turns the error of a failed upload, together with the reply that ended
 * the transfer, into a verdict: whether another try makes sense, which reply code counts and what
 * reason to show. The table pairs each kind of error with the verdict expected for it, and one
 * loop compares all three results.
 */
#include "upload/upload_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrowdale {
namespace {

// A reply code of 0 means that the error did not come from a reply of the server.
InternetError Failure(InternetErrorKind kind, uint32_t code, std::string text, int replyCode = 0) {
    InternetError error;
    error.kind = kind;
    error.code = code;
    error.text = std::move(text);
    error.replyCode = replyCode;
    return error;
}

TEST(JudgeFailure, WhatMayPassIsRetriedAndTheRestGivenUp) {
    using K = InternetErrorKind;
    // A reply code outweighs the kind of error: 4xx may pass and 5xx is final, so a refused login
    // is retried after 421 but given up after 530. Without a code the kind decides: failing to
    // connect, to resolve the name or to keep the connection is transient, while a bad certificate
    // or a missing local file is not.
    struct Case {
        const char* what;
        InternetError error;
        // The reply read after the transfer broke off, or empty if there is none. It counts only
        // for a Transport error and only if it is negative.
        std::string endingReply;
        bool transient;
        int replyCode;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"cannot connect",
         Failure(K::CannotConnect, kErrorInternetCannotConnect, "Connecting to h: Connection refused"), "",
         true, 0, "Connecting to h: Connection refused"},
        {"time-out", Failure(K::TimedOut, kErrorInternetTimeout, "Waiting for the server's reply: timed out"),
         "", true, 0, "Waiting for the server's reply: timed out"},
        {"connection lost",
         Failure(K::Transport, kErrorInternetConnectionAborted, "Sending: connection lost"), "", true, 0,
         "Sending: connection lost"},
        {"name not resolved",
         Failure(K::NameNotResolved, kErrorInternetNameNotResolved, "Cannot resolve \"x\""), "", true, 0,
         "Cannot resolve \"x\""},
        {"421 greeting", Failure(K::Refused, kErrorInternetExtendedError, "421 Too many connections.", 421),
         "", true, 421, "421 Too many connections."},
        {"421 instead of a login", Failure(K::LoginRefused, kErrorInternetLoginFailure, "421 Go away.", 421),
         "", true, 421, "421 Go away."},
        {"452 to STOR", Failure(K::Refused, kErrorInternetExtendedError, "452 No room.", 452), "", true, 452,
         "452 No room."},
        {"426 ends the transfer", Failure(K::Transport, kErrorInternetConnectionAborted, "426 Aborted.", 426),
         "", true, 426, "426 Aborted."},
        {"550 to STOR", Failure(K::Refused, kErrorInternetExtendedError, "550 Permission denied.", 550), "",
         false, 550, "550 Permission denied."},
        {"login refused", Failure(K::LoginRefused, kErrorInternetLoginFailure, "530 Login incorrect.", 530),
         "", false, 530, "530 Login incorrect."},
        {"certificate", Failure(K::Tls, kErrorInternetInvalidCa, "TLS handshake: certificate verify failed"),
         "", false, 0, "TLS handshake: certificate verify failed"},
        {"missing local file", Failure(K::LocalFile, kErrorFileNotFound, "The local file is missing: /s/a"),
         "", false, 0, "The local file is missing: /s/a"},
        // The data connection was cut; the reply read afterwards says why, and decides.
        {"552 as the data connection is cut",
         Failure(K::Transport, kErrorInternetConnectionReset, "Sending: Connection reset by peer"),
         "552 Storage allocation exceeded.", false, 552, "552 Storage allocation exceeded."},
        {"451 as the data connection is cut",
         Failure(K::Transport, kErrorInternetConnectionReset, "Sending: Connection reset by peer"),
         "451 Local error.", true, 451, "451 Local error."},
        {"a positive reply after a cut says nothing",
         Failure(K::Transport, kErrorInternetConnectionReset, "Sending: Connection reset by peer"),
         "226 Transfer complete.", true, 0, "Sending: Connection reset by peer"},
        // Only a broken transfer reads the reply that ended it.
        {"a refusal keeps its own code", Failure(K::Refused, kErrorInternetExtendedError, "550 No.", 550),
         "451 Later.", false, 550, "550 No."},
        {"no text: the system's, on one line", Failure(K::Transport, kErrorInternetConnectionReset, ""), "",
         true, 0, "The connection with the server was reset."},
        {"multi-line reply on one line",
         Failure(K::Refused, kErrorInternetExtendedError, "450-Busy.\n450 Try later.", 450), "", true, 450,
         "450-Busy. 450 Try later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the 552 row the error alone would be transient with code 0. The ending reply turns
        // that into a final failure with code 552, and its text replaces "Connection reset by
        // peer" as the reason. With 226 in its place, the error's own verdict stands.
        const UploadFailure failure = JudgeFailure(c.error, c.endingReply);
        EXPECT_EQ(failure.transient, c.transient);
        EXPECT_EQ(failure.replyCode, c.replyCode);
        // The reason is a single line: the line break in "450-Busy.\n450 Try later." becomes a
        // blank, and an error without text gets the message that belongs to its code.
        EXPECT_EQ(failure.reason, c.reason);
    }
}

}  // namespace
}  // namespace harrowdale
