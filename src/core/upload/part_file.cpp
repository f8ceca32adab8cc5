#include "upload/part_file.h"

#include "connection/remote_connection.h"
#include "platform/short_hash.h"
#include "upload/upload_failure.h"

namespace harrowdale {
namespace {

constexpr char kPartSuffix[] = ".hwdpart";
constexpr std::size_t kPartSuffixLength = sizeof kPartSuffix - 1;

// A refusal the server will repeat however often it is asked: a 5xx (or an answer that makes no
// sense for the command). Lost connections, time-outs and 4xx replies may pass.
bool RefusedForGood(const InternetError& error) {
    return error.kind == InternetErrorKind::Refused && !JudgeFailure(error).transient;
}

PartMove Refusal(const InternetError& error) {
    return PartMove{false, JudgeFailure(error).reason};
}

// A rename that failed: a refusal for good says the server does not rename here; anything else is
// for the retry rule.
Expected<PartMove, InternetError> NotMoved(const InternetError& error) {
    if (!RefusedForGood(error)) {
        return MakeUnexpected(error);
    }
    return Refusal(error);
}

}  // namespace

std::string PartFilePath(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = target.substr(nameStart);
    // A long name would make a part name longer than the server takes (255 bytes on most file
    // systems, less on some) though the name itself fits: its part is named by a hash instead.
    if (name.size() > kLongestReadablePartName) {
        return target.substr(0, nameStart) + "." + ShortHash(name) + kPartSuffix;
    }
    return target.substr(0, nameStart) + "." + name + kPartSuffix;
}

bool IsPartFileName(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    return name.size() > kPartSuffixLength + 1 && name.front() == '.' && name.ends_with(kPartSuffix);
}

Expected<PartMove, InternetError> MovePartOntoTarget(RemoteConnection& connection, const std::string& part,
                                                     const std::string& target) {
    auto renamed = connection.Rename(part, target);
    if (renamed) {
        return PartMove{true, {}};
    }
    const RenameError& first = renamed.error();
    if (!first.atNewName && RefusedForGood(first.error)) {
        // RNFR refused: either the server does not rename here at all, or the part file is not
        // there any more ("550 No such file or directory"). Deleting it tells the two apart, and
        // costs nothing: a server that will not rename gets the file in place, and the part goes.
        // Deleting the final name first would only leave the site without the file meanwhile.
        auto deleted = connection.DeleteFile(part);
        if (!deleted && !RefusedForGood(deleted.error())) {
            return MakeUnexpected(deleted.error());
        }
        PartMove refused = Refusal(first.error);
        refused.partGone = !deleted;
        return refused;
    }
    if (!first.atNewName || !RefusedForGood(first.error)) {
        return NotMoved(first.error);
    }
    // RNTO refused: some servers (IIS, FileZilla Server) will not rename onto a name that exists.
    auto deleted = connection.DeleteFile(target);
    if (!deleted) {
        if (!RefusedForGood(deleted.error())) {
            return MakeUnexpected(deleted.error());
        }
        // Nothing that could be deleted stood in the way: RNTO as such is what the server refuses.
        return Refusal(first.error);
    }
    auto again = connection.Rename(part, target);
    if (again) {
        return PartMove{true, {}};
    }
    return NotMoved(again.error().error);
}

}  // namespace harrowdale
