#include "upload/upload_failure.h"

#include <cctype>

namespace harrowdale {
namespace {

// "451 Local error" -> 451; 0 for anything that does not start with a reply code.
int LeadingReplyCode(const std::string& text) {
    if (text.size() < 3 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        !std::isdigit(static_cast<unsigned char>(text[1])) ||
        !std::isdigit(static_cast<unsigned char>(text[2])) ||
        (text.size() > 3 && text[3] != ' ' && text[3] != '-')) {
        return 0;
    }
    return std::stoi(text.substr(0, 3));
}

// Multi-line replies and our own texts become one line; the system's texts end in a line feed.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') {
            continue;
        }
        line.push_back(c == '\n' ? ' ' : c);
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

bool TransientKind(InternetErrorKind kind) {
    switch (kind) {
        case InternetErrorKind::Transport:
        case InternetErrorKind::TimedOut:
        case InternetErrorKind::CannotConnect:
        // A name that does not resolve is most often a network that is down for the moment.
        case InternetErrorKind::NameNotResolved:
        // Its jobs wait for the user to trust the key, rather than being given up.
        case InternetErrorKind::HostKeyUnknown:
            return true;
        case InternetErrorKind::Refused:
        case InternetErrorKind::LoginRefused:
        case InternetErrorKind::Tls:
        case InternetErrorKind::LocalFile:
        case InternetErrorKind::Setting:
        case InternetErrorKind::HostKeyChanged:
            return false;
    }
    return false;
}

}  // namespace

UploadFailure JudgeFailure(const InternetError& error, const std::string& endingReply) {
    UploadFailure failure;
    failure.replyCode = error.replyCode;
    std::string reason = error.text;
    const bool brokenTransfer =
        error.kind == InternetErrorKind::Transport || error.kind == InternetErrorKind::TimedOut;
    const int ending = LeadingReplyCode(endingReply);
    if (brokenTransfer && ending >= 400 && (failure.replyCode == 0 || failure.replyCode == ending)) {
        failure.replyCode = ending;
        reason = endingReply;
    }
    if (failure.replyCode >= 400 && failure.replyCode < 600) {
        failure.transient = failure.replyCode < 500;
    } else {
        failure.transient = TransientKind(error.kind);
    }
    failure.reason = OneLine(reason.empty() ? WinInetErrorText(error.code) : reason);
    return failure;
}

}  // namespace harrowdale
