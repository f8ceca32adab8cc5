#pragma once

// Whether a failed step of an upload is worth another try, and the reason to show for it.

#include <string>

#include "connection/internet_error.h"

namespace harrowdale {

struct UploadFailure {
    // True: may pass by itself (the server cannot be reached, a time-out, a lost connection, any
    // 4xx reply); the job is kept and the account pauses. False: the job is given up.
    bool transient = false;
    int replyCode = 0;   // the server's reply code that decided it, 0 when none
    std::string reason;  // one line: the server's reply, or what went wrong on our side
};

// endingReply: the reply the server gave after a transfer broke, read while the control connection
// stayed in step (empty when there was none). A 552 sent as the server cuts the data connection
// is the server's final word, however the broken connection looked to us.
UploadFailure JudgeFailure(const InternetError& error, const std::string& endingReply = {});

}  // namespace harrowdale
