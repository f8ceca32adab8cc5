#pragma once

// FTP reply and reply-argument parsing: pure functions over bytes the server sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harrowdale {

struct FtpReply {
    int code = 0;
    // Every line of the reply without its line ending, joined with "\n": a multi-line reply is
    // kept whole, the code included, so the user sees what the server said.
    std::string text;
};

enum class FtpReplyStatus { Complete, Incomplete, Malformed };

struct FtpReplyParse {
    FtpReplyStatus status = FtpReplyStatus::Incomplete;
    FtpReply reply;       // when Complete
    size_t consumed = 0;  // bytes of the input the reply took, when Complete
};

// Replies longer than this are treated as malformed, so a hostile server cannot grow our memory.
inline constexpr size_t kMaxFtpReplyBytes = 256 * 1024;

// Looks for one whole reply at the start of `input` ("ddd text" or "ddd-" ... "ddd text"; lines
// end in CRLF or a bare LF).
FtpReplyParse ParseFtpReply(std::string_view input);

// The path of a 257 reply: the quoted name with doubled quotes undone; nullopt without quotes.
std::optional<std::string> ParsePwdReply(std::string_view text);

// The port of a 229 reply: "(|||port|)" with any delimiter character.
std::optional<uint16_t> ParseEpsvReply(std::string_view text);

struct PasvAddress {
    uint8_t host[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};
// The address and port of a 227 reply: the first run of six comma-separated numbers.
std::optional<PasvAddress> ParsePasvReply(std::string_view text);

// Whether a FEAT reply lists the feature (its first word, any letter case), e.g. "MLST".
bool FeatListsFeature(std::string_view featText, std::string_view feature);

}  // namespace harrowdale
