#pragma once

// The time-outs of the upload thread's connections, kept in the "Settings" key of the settings store as
// REG_DWORD seconds: "connect_timeout", "reply_timeout" and "transfer_stall_timeout". A missing,
// zero or mistyped value gives the default (30, 60 and 60 seconds).

#include "connection/remote_connection.h"

namespace harrowdale {

class SettingsStore;

inline constexpr char kConnectTimeoutValue[] = "connect_timeout";
inline constexpr char kReplyTimeoutValue[] = "reply_timeout";
inline constexpr char kTransferStallTimeoutValue[] = "transfer_stall_timeout";

ConnectionTimeouts UploadTimeouts(SettingsStore& store);

}  // namespace harrowdale
