#pragma once

// What a front shows of the uploads: a row per job with its state, and the figures of the burst
// going up. The queue builds a snapshot when a front asks for one; between snapshots it keeps
// only what it needs anyway, so nobody watching costs nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harrowdale {

enum class TransferState {
    Queued,
    Uploading,
    Done,
    Waiting,  // a failure that may pass: tried again when its account's pause ends
    GivenUp,
};

// "Queued", "Uploading", "Done", "Waiting to retry", "Given up".
const char* TransferStateName(TransferState state);

struct TransferRow {
    // The same while the job is queued, uploading and waiting, and in its finished row after.
    uint64_t id = 0;
    TransferState state = TransferState::Queued;
    std::string account;
    std::string localPath;
    std::string remotePath;
    uint64_t bytesSent = 0;                // Uploading: so far; Done: all of them
    uint64_t bytesTotal = 0;               // Uploading and Done: the size of what is sent
    double bytesPerSecond = 0;             // Uploading: since it began; Done: over the whole upload
    std::string reason;                    // Waiting and GivenUp: why, in one line
    std::chrono::milliseconds retryIn{0};  // Waiting: until the account's pause ends (0: due)
};

// The burst: the uploads since the queue was last empty.
struct TransferProgress {
    bool active = false;        // jobs are queued or in hand
    uint64_t filesDone = 0;     // files of the burst that have left the queue (sent or given up)
    uint64_t filesTotal = 0;    // filesDone and those still queued
    uint64_t bytesSent = 0;     // of the burst, the uploads in hand included
    double bytesPerSecond = 0;  // bytesSent over the burst's time so far
};

struct TransferSnapshot {
    uint64_t version = 0;  // the queue's change count when taken (bytes moving do not count)
    // Finished rows (done and given up, oldest first), then the queued jobs in queue order, the
    // ones in hand among them.
    std::vector<TransferRow> rows;
    std::size_t queuedNotShown = 0;  // queued jobs past the limit the front asked for
    TransferProgress progress;
};

// "12 of 340 files, 3.1 MB/s": the figure for a status bar or a terminal line.
std::string ProgressText(const TransferProgress& progress);
// "12 B", "870 KB", "3.1 MB", "1.2 GB" (decimal units), for sizes and bytes sent.
std::string SizeText(double bytes);
// The same per second: "3.1 MB/s".
std::string SpeedText(double bytesPerSecond);

}  // namespace harrowdale
