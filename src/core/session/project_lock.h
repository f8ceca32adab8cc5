#pragma once

// One run per project: the window and `harrowdale-cli run` (or `sync`) each hold a lock on the
// project while it is open, in a file beside its catch-up records. A second one would upload every
// file again beside the first, and the two would overwrite each other's part files and records.

#include <memory>
#include <string>

#include "platform/expected.h"

namespace harrowdale {

class ProjectLock {
public:
    // Takes the lock of the project (its path as CanonicalProjectPath gives it). Fails with the text
    // to show when another process holds it. Where no lock file can be made (no state folder, a
    // read-only disk) there is nothing to hold, and the run is not stopped for it: a null lock.
    static Expected<std::unique_ptr<ProjectLock>, std::string> Take(const std::string& canonicalProject);
    // Lets the lock go; the file stays, since removing it could let go of another process's lock.
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    const std::string& Project() const { return project_; }

private:
    ProjectLock(int fd, std::string project) : fd_(fd), project_(std::move(project)) {}

    int fd_;
    std::string project_;
};

}  // namespace harrowdale
