/*
 * Keeps listings by account and folder under one mutex, and hands out shared snapshots that stay
 * valid after Clear or a replacement.
 */
#include "upload/pass_listings.h"

namespace harrowdale {

void PassListings::Clear() {
    std::lock_guard guard(lock_);
    listings_.clear();
}

std::shared_ptr<const FolderListing> PassListings::Find(const std::string& account,
                                                        const std::string& folder) const {
    std::lock_guard guard(lock_);
    auto it = listings_.find({account, folder});
    return it == listings_.end() ? nullptr : it->second;
}

void PassListings::Store(const std::string& account, const std::string& folder, FolderListing listing) {
    auto stored = std::make_shared<const FolderListing>(std::move(listing));
    std::lock_guard guard(lock_);
    // Replaces an earlier listing of the folder, along with names added to it.
    listings_[{account, folder}] = std::move(stored);
}

void PassListings::AddName(const std::string& account, const std::string& folder, const RemoteEntry& entry) {
    std::lock_guard guard(lock_);
    auto it = listings_.find({account, folder});
    // A listing started here would hold one name and pass for the whole folder.
    if (it == listings_.end()) {
        return;
    }
    // Callers of Find may still be reading the old listing without the lock.
    auto copy = std::make_shared<FolderListing>(*it->second);
    copy->entries.push_back(entry);
    it->second = std::move(copy);
}

}  // namespace harrowdale
