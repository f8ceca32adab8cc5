#pragma once

// The server folders listed in one upload pass, shared by the pass's connections: a thousand files
// saved into one folder are checked against one listing of it, not one command each. A pass's
// listing is never used by the next pass, which lists again.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connection/remote_entry.h"

namespace harrowdale {

struct FolderListing {
    std::vector<RemoteEntry> entries;
    // The server would not list the folder (its reason): its files go up unchecked this pass.
    std::string refused;
};

class PassListings {
public:
    void Clear();
    // nullptr when the folder was not listed in this pass.
    std::shared_ptr<const FolderListing> Find(const std::string& account, const std::string& folder) const;
    void Store(const std::string& account, const std::string& folder, FolderListing listing);
    // A name we have just made in a listed folder (a copy kept beside), so the next one made in this
    // pass does not take it.
    void AddName(const std::string& account, const std::string& folder, const RemoteEntry& entry);

private:
    using Key = std::pair<std::string, std::string>;
    mutable std::mutex lock_;  // guards listings_; each listing is replaced, never changed
    std::map<Key, std::shared_ptr<const FolderListing>> listings_;
};

}  // namespace harrowdale
