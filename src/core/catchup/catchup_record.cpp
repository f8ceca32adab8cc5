/*
 * Keeps a task's file marks in a name-ordered map and turns them into text and back. Set replaces
 * a whole mark, server side included, while SetServer and ForgetServer touch only the server side
 * of an entry that exists. Serialize picks one line format for the whole text; Salvage reads
 * either format up to the first damage, and Parse is Salvage with any damage made an error.
 */
#include "catchup/catchup_record.h"

#include <algorithm>
#include <charconv>

namespace harrowdale {
namespace {

constexpr std::string_view kHeader = "harrowdale catch-up 1\n";
constexpr std::string_view kHeaderWithServer = "harrowdale catch-up 2\n";

// Reads a decimal number that ends at a blank; advances text past the blank.
template <class T>
bool TakeNumber(std::string_view& text, T& value) {
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    // A number that runs to the end of the text is refused, since it may have been cut short: "12"
    // fails where "12 " gives 12. On failure text stays where it was.
    if (error != std::errc() || next == end || *next != ' ') {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(next - text.data()) + 1);
    return true;
}

}  // namespace

std::optional<FileMark> CatchUpRecord::Find(std::string_view name) const {
    auto it = files_.find(name);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool CatchUpRecord::Set(const std::string& name, const FileMark& mark) {
    auto [it, added] = files_.try_emplace(name, mark);
    if (added) {
        return true;
    }
    // Identical rather than ==, so a mark with the same size and time but another server side
    // still replaces the entry.
    if (it->second.Identical(mark)) {
        return false;
    }
    it->second = mark;
    return true;
}

bool CatchUpRecord::SetServer(std::string_view name, const FileMark& sent, const ServerMark& server) {
    auto it = files_.find(name);
    // A listing seen for an earlier upload carries an older sent mark and is dropped here, so it
    // cannot describe the newer file.
    if (it == files_.end() || !(it->second == sent) || it->second.server == server) {
        return false;
    }
    it->second.server = server;
    return true;
}

void CatchUpRecord::ForgetServer(std::string_view name) {
    auto it = files_.find(name);
    if (it != files_.end()) {
        it->second.server = ServerMark{};
    }
}

bool CatchUpRecord::operator==(const CatchUpRecord& other) const {
    // Both maps run in name order, so a pairwise walk is enough; passing both ends makes records
    // of different length unequal.
    return std::equal(
        files_.begin(), files_.end(), other.files_.begin(), other.files_.end(),
        [](const auto& a, const auto& b) { return a.first == b.first && a.second.Identical(b.second); });
}

void CatchUpRecord::Erase(std::string_view name) {
    auto it = files_.find(name);
    if (it != files_.end()) {
        files_.erase(it);
    }
}

std::string CatchUpRecord::Serialize() const {
    // One known entry is enough to give every line the three server numbers; the other entries
    // then write the values of their unknown mark.
    const bool withServer = std::any_of(files_.begin(), files_.end(),
                                        [](const auto& entry) { return entry.second.server.Known(); });
    std::string text(withServer ? kHeaderWithServer : kHeader);
    for (const auto& [name, mark] : files_) {
        text += std::to_string(mark.size);
        text += ' ';
        text += std::to_string(mark.mtimeSeconds);
        text += ' ';
        text += std::to_string(mark.mtimeNanoseconds);
        text += ' ';
        if (withServer) {
            text += std::to_string(mark.server.size);
            text += ' ';
            text += std::to_string(mark.server.time);
            text += ' ';
            text += std::to_string(static_cast<int>(mark.server.kind));
            text += ' ';
        }
        text += std::to_string(name.size());
        text += ' ';
        text += name;
        text += '\n';
    }
    return text;
}

Expected<CatchUpRecord, std::string> CatchUpRecord::Parse(std::string_view text) {
    SalvagedRecord salvaged = Salvage(text);
    if (!salvaged.damage.empty()) {
        return MakeUnexpected(std::move(salvaged.damage));
    }
    // Empty damage means the header was read, so record holds a value.
    return std::move(*salvaged.record);
}

SalvagedRecord CatchUpRecord::Salvage(std::string_view text) {
    SalvagedRecord salvaged;
    const bool withServer = text.starts_with(kHeaderWithServer);
    if (!withServer && !text.starts_with(kHeader)) {
        salvaged.damage = "not a catch-up record";
        return salvaged;
    }
    // Both headers have the same length, so one size serves for either.
    text.remove_prefix(kHeader.size());
    CatchUpRecord& record = salvaged.record.emplace();
    std::size_t line = 1;
    while (!text.empty()) {
        ++line;
        FileMark mark;
        std::size_t length = 0;
        int kind = 0;
        const bool local = TakeNumber(text, mark.size) && TakeNumber(text, mark.mtimeSeconds) &&
                           TakeNumber(text, mark.mtimeNanoseconds);
        const bool server = !withServer || (TakeNumber(text, mark.server.size) &&
                                            TakeNumber(text, mark.server.time) && TakeNumber(text, kind));
        // Once the numbers are taken, text begins with the name: for "5 a.txt" and a line break,
        // length is 5 and text[5] must be that break. Keeping length below text.size() makes the
        // index valid and catches a name cut off before its break.
        if (!local || !server || !TakeNumber(text, length) || length == 0 || length >= text.size() ||
            text[length] != '\n' || mark.size < 0 || mark.mtimeNanoseconds < 0 ||
            mark.mtimeNanoseconds >= 1'000'000'000 || mark.server.size < -1 || kind < 0 ||
            kind > static_cast<int>(ListedTime::kDay)) {
            salvaged.damage = "entry " + std::to_string(line) + " is damaged";
            return salvaged;
        }
        mark.server.kind = static_cast<ListedTime>(kind);
        if (!mark.server.Known()) {
            mark.server = ServerMark{};
        }
        // A name that occurs twice keeps its later mark, though read counts both.
        record.files_.insert_or_assign(std::string(text.substr(0, length)), mark);
        text.remove_prefix(length + 1);
        ++salvaged.read;
    }
    return salvaged;
}

}  // namespace harrowdale
