/*
 * Turns stored settings into connection time-outs. UploadTimeouts starts from the defaults of
 * ConnectionTimeouts and passes each one to Seconds as its fallback, so one bad value leaves the
 * other two in force.
 */
#include "upload/upload_settings.h"

#include "platform/app_settings.h"
#include "platform/settings_store.h"

namespace harrowdale {
namespace {

std::chrono::milliseconds Seconds(const RegKey* settings, const char* name,
                                  std::chrono::milliseconds fallback) {
    if (settings == nullptr) {
        return fallback;
    }
    const RegValue* value = settings->Query(name);
    if (value == nullptr) {
        return fallback;
    }
    auto seconds = value->AsDword();
    if (!seconds || *seconds == 0) {
        return fallback;
    }
    // Widens to milliseconds on return: a stored 45 becomes 45000.
    return std::chrono::seconds(*seconds);
}

}  // namespace

ConnectionTimeouts UploadTimeouts(SettingsStore& store) {
    ConnectionTimeouts timeouts;
    auto tree = store.Read();
    // A store that cannot be read gives the defaults, with no error passed to the caller.
    if (!tree) {
        return timeouts;
    }
    const RegKey* settings = (*tree)->Find(kSettingsKeyPath);
    timeouts.connect = Seconds(settings, kConnectTimeoutValue, timeouts.connect);
    timeouts.reply = Seconds(settings, kReplyTimeoutValue, timeouts.reply);
    timeouts.transferStall = Seconds(settings, kTransferStallTimeoutValue, timeouts.transferStall);
    return timeouts;
}

}  // namespace harrowdale
