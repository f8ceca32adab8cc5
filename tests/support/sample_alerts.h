#pragma once

// Alerts as the engine raises them, for the tests of what the fronts make of them.

#include "upload/upload_alert.h"

namespace harrowdale::test {

inline UploadAlert GivenUp(const char* file) {
    return {UploadAlertKind::GivenUp, file, "550 Permission denied"};
}
inline UploadAlert Unreachable(const char* account) {
    return {UploadAlertKind::Unreachable, account, "Cannot connect"};
}
inline UploadAlert Unwatched(const char* folder) {
    return {UploadAlertKind::FolderUnwatched, folder, "No such folder"};
}

}  // namespace harrowdale::test
