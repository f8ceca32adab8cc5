// Feeds arbitrary server bytes to the FTP reply, reply-argument and listing parsers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp/ftp_listing.h"
#include "ftp/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Replies arrive back to back on a control connection: consume them as the client does.
    std::string_view rest = input;
    while (true) {
        const harrowdale::FtpReplyParse parse = harrowdale::ParseFtpReply(rest);
        if (parse.status != harrowdale::FtpReplyStatus::Complete)
            break;
        if (parse.consumed == 0 || parse.consumed > rest.size())
            __builtin_trap();
        if (parse.reply.code < 100 || parse.reply.code > 999)
            __builtin_trap();
        (void)harrowdale::ParsePwdReply(parse.reply.text);
        (void)harrowdale::ParseEpsvReply(parse.reply.text);
        if (auto pasv = harrowdale::ParsePasvReply(parse.reply.text); pasv && pasv->port == 0)
            __builtin_trap();
        (void)harrowdale::FeatListsFeature(parse.reply.text, "MLST");
        rest.remove_prefix(parse.consumed);
    }
    const int64_t now = 1700000000;
    for (bool mlsd : {false, true}) {
        for (const auto& entry : harrowdale::ParseListing(input, mlsd, now)) {
            if (entry.name.empty() || entry.name == "." || entry.name == "..")
                __builtin_trap();
        }
    }
    return 0;
}
