/*
 * Turns transfer states and figures into short English texts. The progress text uses the speed
 * text, which uses the size text, so units are chosen in one place.
 */
#include "upload/transfer_state.h"

#include <cstdio>

namespace harrowdale {

const char* TransferStateName(TransferState state) {
    switch (state) {
        case TransferState::Queued:
            return "Queued";
        case TransferState::Uploading:
            return "Uploading";
        case TransferState::Done:
            return "Done";
        case TransferState::Waiting:
            return "Waiting to retry";
        case TransferState::GivenUp:
            return "Given up";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new state has no case.
    return "Unknown";
}

std::string SizeText(double bytes) {
    char text[32];
    // Units are decimal: 999 gives "999 B", 1000 gives "1 KB" and 3,100,000 gives "3.1 MB".
    if (bytes >= 1e9) {
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    } else if (bytes >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    } else if (bytes >= 1e3) {
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
    } else {
        // A negative figure is shown as "0 B".
        std::snprintf(text, sizeof text, "%.0f B", bytes < 0 ? 0.0 : bytes);
    }
    return text;
}

std::string SpeedText(double bytesPerSecond) {
    return SizeText(bytesPerSecond) + "/s";
}

std::string ProgressText(const TransferProgress& progress) {
    if (!progress.active) {
        return {};
    }
    return std::to_string(progress.filesDone) + " of " + std::to_string(progress.filesTotal) + " files, " +
           SpeedText(progress.bytesPerSecond);
}

}  // namespace harrowdale
