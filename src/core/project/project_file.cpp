/*
 * Turns project bytes into tasks and tasks back into bytes. A read goes from the opened file
 * through ReadProject to DecodeTasks, which checks magic, version and count before a TaskDecoder
 * for each record draws fields from one shared ArchiveReader. EncodeProject writes the same fields
 * in the same order, so a change to one side needs the matching change in the other and in
 * SmallestRecord. Tasks reach the WatchList only after the whole input has decoded.
 */
#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_bytes.h"
#include "platform/safe_save.h"
#include "platform/utf16.h"
#include "project/archive.h"
#include "project/task_options.h"

namespace harrowdale {
namespace {

constexpr char16_t kMagic16[] = u"Harrowdale";

Unexpected<ProjectFileError> FileFault(ProjectFileFault fault) {
    return MakeUnexpected(ProjectFileError{fault, std::string(ProjectFaultMessage(fault)), 0});
}

// Only the code page fault carries the archive's own detail to the user; ProjectFaultMessage has
// no fixed text for it.
Unexpected<ProjectFileError> FromArchive(const ArchiveError& error) {
    switch (error.fault) {
        case ArchiveFault::kLengthTooLarge:
            return FileFault(ProjectFileFault::kFailedToOpen);
        case ArchiveFault::kUnknownCodePage:
            return MakeUnexpected(ProjectFileError{ProjectFileFault::kUnknownCodePage, error.detail, 0});
        case ArchiveFault::kEndOfData:
            break;
    }
    return FileFault(ProjectFileFault::kUnexpectedFormat);
}

// The smallest number of bytes a task record of this version can take: every string as a bare
// one-byte length of 0, the subfolder byte, and the int32 fields.
std::size_t SmallestRecord(int32_t version) {
    // Four strings every version has (name, path, account, remote folder), one byte each, and the
    // subfolder byte.
    std::size_t size = 4 + 1;
    if (version >= 2) {
        size += 2;
    }
    if (version >= 3) {
        size += 3 * 4;
    }
    if (version >= 4) {
        size += 5 * 4;
    }
    if (version >= 5) {
        size += 4;  // the count of options
    }
    // Version 1 gives 5, version 4 gives 5 + 2 + 12 + 20 = 39, and version 5 gives 43.
    return size;
}

// Task fields end at their first NUL, as a C string would.
std::string FieldText(const std::u16string& text) {
    // The cut comes before the conversion, so "ab", NUL, "cd" becomes "ab" and the tail is not
    // there to be written at the next save.
    const std::size_t nul = text.find(u'\0');
    return Utf16ToUtf8(nul == std::u16string::npos ? std::u16string_view(text)
                                                   : std::u16string_view(text).substr(0, nul));
}

// Decodes one record. The reader is held by reference, so each new decoder starts where the
// previous record ended, while failed_ starts afresh. The helpers return nothing and record errors
// in failed_ and error_, which lets Read list the fields plainly and check once at the end.
class TaskDecoder {
public:
    TaskDecoder(ArchiveReader& reader, int32_t version) : reader_(reader), version_(version) {}

    Expected<Task, ArchiveError> Read() {
        Task task;
        // Fields are read in file order; failed_ keeps the first error and skips the rest.
        String(task.name);
        String(task.source.path);
        if (auto flag = reader_.ReadUint8(); flag) {
            task.source.includeSubfolders = *flag != 0;
        } else {
            Note(flag.error());
        }
        String(task.account);
        String(task.remoteFolder);
        // Fields a version lacks keep the defaults from Task: a version 2 record leaves maxWidth
        // at 640 and images at 1.
        if (version_ >= 2) {
            String(task.includePatterns);
            String(task.excludePatterns);
        }
        if (version_ >= 3) {
            Int(task.reduceImages);
            Int(task.maxWidth);
            Int(task.maxHeight);
        }
        if (version_ >= 4) {
            Int(task.webPages);
            Int(task.images);
            Int(task.scripts);
            Int(task.multimedia);
            Int(task.documents);
        }
        if (version_ >= 5) {
            Options(task.options);
        }
        if (failed_) {
            return MakeUnexpected(error_);
        }
        return task;
    }

private:
    void Note(const ArchiveError& error) {
        if (!failed_) {
            failed_ = true;
            error_ = error;
        }
    }
    void String(std::string& field) {
        if (failed_) {
            return;
        }
        auto text = reader_.ReadString();
        if (!text) {
            Note(text.error());
            return;
        }
        field = FieldText(*text);
    }
    void Int(int32_t& field) {
        if (failed_) {
            return;
        }
        auto value = reader_.ReadInt32();
        if (!value) {
            Note(value.error());
            return;
        }
        field = *value;
    }

    // The count is checked against the bytes left before any entry is read: 3 entries need at
    // least 6 bytes, so 5 remaining are refused. Widening to 64 bits before doubling keeps a large
    // count from overflowing.
    void Options(TaskOptions& options) {
        int32_t count = 0;
        Int(count);
        if (failed_) {
            return;
        }
        // Each entry is two strings of at least one byte each.
        if (count < 0 || static_cast<uint64_t>(count) * 2 > reader_.Remaining()) {
            Note(ArchiveError{ArchiveFault::kEndOfData, {}});
            return;
        }
        OptionEntries entries;
        for (int32_t i = 0; i < count && !failed_; ++i) {
            std::string name;
            std::string value;
            String(name);
            String(value);
            // An entry whose strings failed is added too, but failed_ then ends the loop and Read
            // returns the error instead of the task.
            entries.emplace_back(std::move(name), std::move(value));
        }
        options = DecodeTaskOptions(entries);
    }

    ArchiveReader& reader_;
    int32_t version_;
    bool failed_ = false;
    ArchiveError error_;
};

// Reads the header, then the records, into a vector of its own, so a failure midway has touched no
// list. The version is passed out as soon as it is accepted or refused, because ReadProject
// reports it.
Expected<std::vector<Task>, ProjectFileError> DecodeTasks(ArchiveReader& reader, int32_t& version) {
    auto magic = reader.ReadString();
    if (!magic) {
        return FromArchive(magic.error());
    }
    if (*magic != kMagic16) {
        return FileFault(ProjectFileFault::kUnknownFormat);
    }
    auto storedVersion = reader.ReadInt32();
    if (!storedVersion) {
        return FromArchive(storedVersion.error());
    }
    // Only the upper bound is tested here; a stored version below 2 is decoded with the shortest
    // layout.
    version = *storedVersion;
    if (version > kProjectFileVersion) {
        return FileFault(ProjectFileFault::kNewerVersion);
    }
    auto count = reader.ReadInt32();
    if (!count) {
        return FromArchive(count.error());
    }
    std::vector<Task> tasks;
    // Zero and negative counts both mean no tasks. Returning here also keeps a negative count out
    // of the unsigned cast below, where it would turn into a huge number.
    if (*count <= 0) {
        return tasks;
    }
    // A count the rest of the file cannot hold is a broken file, found out before any work.
    if (static_cast<uint64_t>(*count) * SmallestRecord(version) > reader.Remaining()) {
        // For example, 100 version 4 tasks need at least 3900 bytes.
        return FileFault(ProjectFileFault::kUnexpectedFormat);
    }
    for (int32_t i = 0; i < *count; ++i) {
        auto task = TaskDecoder(reader, version).Read();
        if (!task) {
            return FromArchive(task.error());
        }
        tasks.push_back(std::move(task).value());
    }
    return tasks;
}

std::string DescribeErrno(int err) {
    return std::strerror(err);
}

}  // namespace

// The last two faults need a path, an errno or a code page in their text, so their message is
// built where they occur. With no default label, compilers can warn when a new fault is not
// handled.
std::string_view ProjectFaultMessage(ProjectFileFault fault) {
    switch (fault) {
        case ProjectFileFault::kUnknownFormat:
            return "Unknown file format";
        case ProjectFileFault::kNewerVersion:
            return "The file was created by a newer version of the program.";
        case ProjectFileFault::kUnexpectedFormat:
            return "Unexpected file format.";
        case ProjectFileFault::kFailedToOpen:
            return "Failed to open document.";
        case ProjectFileFault::kCannotAccess:
        case ProjectFileFault::kUnknownCodePage:
            break;
    }
    return {};
}

Expected<ProjectReadInfo, ProjectFileError> ReadProject(std::string_view bytes, WatchList& list,
                                                        const ProjectReadOptions& options) {
    auto lock = list.Lock();
    if (bytes.empty()) {
        return ProjectReadInfo{};
    }
    ArchiveReader reader(bytes, options.codePage);
    int32_t version = 0;
    auto tasks = DecodeTasks(reader, version);
    if (!tasks) {
        return MakeUnexpected(tasks.error());
    }
    // Reached only when every record has decoded, so an error in the last one leaves the list as
    // it was.
    for (const Task& task : *tasks) {
        list.Append(task);
    }
    return ProjectReadInfo{version, tasks->size()};
}

Expected<ProjectReadInfo, ProjectFileError> ReadProjectFile(const std::string& path, WatchList& list,
                                                            const ProjectReadOptions& options) {
    // Takes the error number as an argument because errno may change before the message is built.
    auto cannot = [&](int err) {
        return MakeUnexpected(ProjectFileError{ProjectFileFault::kCannotAccess,
                                               "Cannot open " + path + ": " + DescribeErrno(err), err});
    };
    // Non-blocking, so a named pipe given as a project cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return cannot(errno);
    }
    std::string bytes;
    int err = 0;
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file examined is the one that is read.
    // A directory opens read-only without error and is turned away here.
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        err = ReadToEnd(fd, bytes);
    }
    ::close(fd);
    // Checked after the close, so each outcome releases the descriptor; err already holds the
    // cause, which close could overwrite in errno.
    if (err != 0) {
        return cannot(err);
    }
    // The list's lock is taken only inside this call, so a slow disk read does not hold it.
    return ReadProject(bytes, list, options);
}

std::string EncodeProject(const WatchList& list) {
    ArchiveWriter writer;
    writer.WriteString(kMagic16);
    // Held over both passes, so the version, the count and the records describe the same state of
    // the list.
    auto lock = list.Lock();
    const auto& tasks = list.Tasks();
    // The version precedes the records, so the options of all tasks must be known first. One task
    // with mirrorDeletes set makes the file version 5, and each other task then gets an option
    // count, 0 if it has none. Unknown entries also make options non-default, so they keep a file
    // at version 5.
    bool plain = true;
    for (const Task& task : tasks) {
        plain = plain && task.options.IsDefault();
    }
    writer.WriteInt32(plain ? kPlainProjectFileVersion : kProjectFileVersion);
    writer.WriteInt32(static_cast<int32_t>(tasks.size()));
    for (const Task& task : tasks) {
        writer.WriteString(Utf8ToUtf16(task.name));
        writer.WriteString(Utf8ToUtf16(task.source.path));
        writer.WriteUint8(task.source.includeSubfolders ? 1 : 0);
        writer.WriteString(Utf8ToUtf16(task.account));
        writer.WriteString(Utf8ToUtf16(task.remoteFolder));
        writer.WriteString(Utf8ToUtf16(task.includePatterns));
        writer.WriteString(Utf8ToUtf16(task.excludePatterns));
        // TaskDecoder::Read expects exactly this order.
        for (const int32_t value : {task.reduceImages, task.maxWidth, task.maxHeight, task.webPages,
                                    task.images, task.scripts, task.multimedia, task.documents}) {
            writer.WriteInt32(value);
        }
        if (!plain) {
            const OptionEntries entries = EncodeTaskOptions(task.options);
            writer.WriteInt32(static_cast<int32_t>(entries.size()));
            for (const auto& [name, value] : entries) {
                writer.WriteString(Utf8ToUtf16(name));
                writer.WriteString(Utf8ToUtf16(value));
            }
        }
    }
    return writer.TakeBytes();
}

// The bytes are complete before SaveFileSafely starts, and the lock EncodeProject took is released
// by then.
Expected<void, ProjectFileError> SaveProjectFile(const std::string& path, const WatchList& list) {
    auto saved = SaveFileSafely(path, EncodeProject(list));
    if (!saved) {
        const SaveFailure& failure = saved.error();
        return MakeUnexpected(ProjectFileError{
            ProjectFileFault::kCannotAccess,
            "Failed to save document. (" + failure.step + ": " + DescribeErrno(failure.systemError) + ")",
            failure.systemError});
    }
    return {};
}

}  // namespace harrowdale
