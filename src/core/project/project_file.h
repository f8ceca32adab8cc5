#pragma once

// Reading and writing .hwdprj project files. The byte format is shared with existing project files
// and must stay exact: UTF-16LE strings with the archive's length prefixes, little-endian integers.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "project/watch_list.h"

namespace harrowdale {

// The newest version this program reads and writes. A project whose tasks use no version-5 option is
// written as version 4, byte for byte as before, so older readers keep opening it.
inline constexpr int32_t kProjectFileVersion = 5;
inline constexpr int32_t kPlainProjectFileVersion = 4;
inline constexpr std::string_view kProjectFileMagic = "Harrowdale";

// What went wrong with a project file. The first four are the file's own faults, the last two the
// surroundings'.
enum class ProjectFileFault {
    kUnknownFormat,     // the magic is not "Harrowdale"
    kNewerVersion,      // version above the one we write
    kUnexpectedFormat,  // the data ends inside a field, or a length or count promises more than is left
    kFailedToOpen,      // a 64-bit string length above 0x7FFFFFFF
    kCannotAccess,      // the file cannot be opened, read or written (errno in systemError)
    kUnknownCodePage,   // 8-bit strings met, and the code page named for them is not known
};

struct ProjectFileError {
    ProjectFileFault fault = ProjectFileFault::kUnexpectedFormat;
    // The text to show the user. For the file's own faults it is the program's fixed message
    // ("Unknown file format", "Unexpected file format.", ...); otherwise it names the file and the cause.
    std::string message;
    int systemError = 0;  // errno for kCannotAccess, else 0

    // The reader looked at the file and refused it (unknown magic or newer version). Such a read ends
    // normally with no tasks, but the file must not stay the project's path: saving the empty project
    // would overwrite a file we could not understand.
    bool Rejected() const {
        return fault == ProjectFileFault::kUnknownFormat || fault == ProjectFileFault::kNewerVersion;
    }
    // Retrying can help only when the surroundings failed (a full disk, a file being replaced).
    bool Retryable() const { return fault == ProjectFileFault::kCannotAccess; }
};

struct ProjectReadOptions {
    // iconv's name for the code page of strings written with 8-bit characters; empty means
    // Windows-1252, which the program's Windows users have in their project files.
    std::string codePage;
};

struct ProjectReadInfo {
    int32_t version = 0;  // as stored; 0 for a zero-length file
    std::size_t taskCount = 0;
};

// Fixed user-facing text for a fault of the file itself (empty for the other faults).
std::string_view ProjectFaultMessage(ProjectFileFault fault);

// Decodes a project and appends its tasks to list. The list's lock is held for the whole read, so
// another thread sees either none or all of the file's tasks; on any failure nothing is appended
// (the caller empties the project anyway). A zero-length input is an empty project.
Expected<ProjectReadInfo, ProjectFileError> ReadProject(std::string_view bytes, WatchList& list,
                                                        const ProjectReadOptions& options = {});

// Reads the file at path and decodes it as ReadProject does.
Expected<ProjectReadInfo, ProjectFileError> ReadProjectFile(const std::string& path, WatchList& list,
                                                            const ProjectReadOptions& options = {});

// The bytes of the list, taken under its lock: version 4 unless a task has a version-5 option.
std::string EncodeProject(const WatchList& list);

// Writes the list to path through a temporary file in the same folder that replaces the old file
// only once it is complete and on disk; the old file's permission bits carry over. On failure the
// old file is untouched and the error's message begins with "Failed to save document.".
Expected<void, ProjectFileError> SaveProjectFile(const std::string& path, const WatchList& list);

}  // namespace harrowdale
