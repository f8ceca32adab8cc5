#pragma once

// What one task last sent: for each file, by its name relative to the task's folder, the size and
// modification time it had when its upload began, and, once the server's listing showed it, what
// the server holds since (its size and time there). Files that were never sent (or whose upload
// failed) are not in it, so the next catch-up sends them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "upload/server_mark.h"

namespace harrowdale {

struct FileMark {
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    // What the server showed after the upload; unknown until a listing showed it.
    ServerMark server{};

    // The file as it was here: what a scan of the folder compares with.
    bool operator==(const FileMark& other) const {
        return size == other.size && mtimeSeconds == other.mtimeSeconds &&
               mtimeNanoseconds == other.mtimeNanoseconds;
    }
    bool Identical(const FileMark& other) const { return *this == other && server == other.server; }
};

struct SalvagedRecord;

class CatchUpRecord {
public:
    // Name order, so the file written is the same for the same content.
    using Files = std::map<std::string, FileMark, std::less<>>;

    const Files& files() const { return files_; }
    std::size_t Size() const { return files_.size(); }
    std::optional<FileMark> Find(std::string_view name) const;
    // True when the record changed.
    bool Set(const std::string& name, const FileMark& mark);
    void Erase(std::string_view name);
    void Clear() { files_.clear(); }

    // The server's side of an entry, when its local side is still `sent` (a later upload has
    // made it unknown again otherwise). True when the record changed.
    bool SetServer(std::string_view name, const FileMark& sent, const ServerMark& server);
    // What the server holds under the name is no longer known.
    void ForgetServer(std::string_view name);

    // One header line, then one line per file: size, seconds, nanoseconds, the name's length in
    // bytes and the name. The length makes any name (even one holding a line break) read back.
    // Once any entry knows the server's side, the second version: size, seconds, nanoseconds,
    // the server's size, time and kind of time, the name's length and the name. A record without
    // that knowledge is written as the first, which every version reads.
    std::string Serialize() const;
    // Error: what is wrong with the text.
    static Expected<CatchUpRecord, std::string> Parse(std::string_view text);
    // What can be read of a damaged text: the entries before the first damaged one (a record
    // cut off loses its last entry only).
    static SalvagedRecord Salvage(std::string_view text);

    bool operator==(const CatchUpRecord& other) const;

private:
    Files files_;
};

struct SalvagedRecord {
    std::optional<CatchUpRecord> record;  // none when not even the header reads
    std::size_t read = 0;                 // the entries that read
    std::string damage;                   // what is wrong, empty when nothing is
};

}  // namespace harrowdale
