/*
 * Guards against losing changes made on the server, before and after an upload. CheckServerCopy
 * looks the target up in its folder's listing, taken from the pass's store or fetched and stored
 * there, and renames a copy that ChangedSince finds different to a name from KeptName.
 * SettleUploads lists the folders again afterwards and passes the marks of the files it finds to
 * the notifier. Both list the connection's current directory: the first relies on the caller
 * having set it, the second sets it itself.
 */
#include "upload/server_change.h"

#include <ctime>
#include <map>

#include "platform/shown_name.h"
#include "upload/remote_path.h"
#include "upload/upload_notifier.h"

namespace harrowdale {
namespace {

std::string LastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root already ends in a slash: "/" and "a.html" give "/a.html", not "//a.html".
std::string JoinRemote(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

ServerCopyCheck CheckServerCopy(RemoteConnection& connection, PassListings& listings,
                                const std::string& account, const std::string& target,
                                const ServerMark& left) {
    using Step = ServerCopyCheck::Step;
    // step starts as kReplace, so a return that leaves it alone lets the upload go on.
    ServerCopyCheck check;
    const std::string folder = RemoteDirectoryOf(target);
    const std::string name = LastPart(target);
    std::shared_ptr<const FolderListing> listing = listings.Find(account, folder);
    if (!listing) {
        auto listed = connection.List();
        FolderListing fresh;
        if (!listed) {
            const UploadFailure failure = JudgeFailure(listed.error());
            // Returns before anything is stored, so a failure that may pass is not remembered as
            // this folder's listing.
            if (failure.transient) {
                check.step = Step::kWait;
                check.failure = failure;
                return check;
            }
            // A server that will not list the folder will not list it on the next try either:
            // waiting would hold the user's saves for good. They go up as before the check
            // existed, and the log says why, once per pass.
            fresh.refused = failure.reason;
            check.line =
                "Not checked for changes on the server in " + ShownName(folder) + ": " + failure.reason;
        } else {
            fresh.entries = std::move(listed).value();
        }
        listings.Store(account, folder, std::move(fresh));
        listing = listings.Find(account, folder);
    }
    if (!listing->refused.empty()) {
        return check;
    }
    // Points into the listing, which the shared pointer keeps alive while found is in use.
    const RemoteEntry* found = nullptr;
    for (const RemoteEntry& entry : listing->entries) {
        if (entry.name == name) {
            found = &entry;
        }
    }
    if (found == nullptr || !ChangedSince(left, *found)) {
        return check;
    }
    const std::string kept =
        KeptName(name, MarkOf(*found), static_cast<int64_t>(std::time(nullptr)), listing->entries);
    if (auto renamed = connection.Rename(target, JoinRemote(folder, kept)); !renamed) {
        const UploadFailure failure = JudgeFailure(renamed.error().error);
        check.failure = failure;
        if (failure.transient) {
            check.step = Step::kWait;
            return check;
        }
        // The copy is still under the target's name here, so going on would overwrite it.
        check.step = Step::kRefused;
        check.line = ShownName(target) +
                     " was changed on the server since our last upload and could not be " +
                     "kept beside it, so it was not overwritten: " + failure.reason;
        return check;
    }
    // Later checks in this folder choose their kept names against the stored listing, so the new
    // name is added to it.
    RemoteEntry made = *found;
    made.name = kept;
    listings.AddName(account, folder, made);
    check.step = Step::kKept;
    check.keptName = kept;
    return check;
}

std::vector<std::string> SettleUploads(RemoteConnection& connection,
                                       const std::vector<UploadToSettle>& uploads, UploadNotifier& notifier) {
    std::vector<std::string> unseen;
    std::map<std::string, std::vector<const UploadToSettle*>> byFolder;
    for (const UploadToSettle& upload : uploads) {
        byFolder[RemoteDirectoryOf(upload.target)].push_back(&upload);
    }
    for (const auto& [folder, sent] : byFolder) {
        // A folder that cannot be entered or listed is skipped, not reported as unseen: nothing
        // was learned about it.
        if (!connection.StillOpen() || !connection.SetCurrentDirectory(folder)) {
            continue;
        }
        auto listed = connection.List();
        if (!listed) {
            continue;
        }
        std::map<std::string, const RemoteEntry*> byName;
        for (const RemoteEntry& entry : *listed) {
            byName[entry.name] = &entry;
        }
        std::size_t shown = 0;
        for (const UploadToSettle* upload : sent) {
            auto it = byName.find(LastPart(upload->target));
            // Counts names whatever their size: a file listed at another size gets no mark, yet
            // still proves that the folder's listing shows what was sent.
            shown += it != byName.end() ? 1 : 0;
            if (it == byName.end() || it->second->isDirectory ||
                static_cast<int64_t>(it->second->size) != upload->sentSize) {
                continue;
            }
            notifier.SeenOnServer(upload->job, upload->sent, MarkOf(*it->second));
        }
        // sent holds at least one upload, since a folder enters the map together with its first,
        // so zero means that none of them was listed.
        if (shown == 0) {
            unseen.push_back(folder);
        }
    }
    return unseen;
}

}  // namespace harrowdale
