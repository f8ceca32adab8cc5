#include "catchup/catchup_ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catchup/catchup_paths.h"
#include "platform/file_bytes.h"
#include "platform/safe_save.h"
#include "platform/shown_name.h"
#include "watch/dispatch_change.h"
#include "watch/file_filter.h"

namespace harrowdale {
namespace {

// Missing: none and no problem. Present but unreadable: none, and the reason.
std::optional<std::string> ReadFile(const std::string& path, std::string* problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && problem != nullptr) {
            *problem = ShownName(path) + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    std::string bytes;
    const int error = ReadToEnd(fd, bytes);
    ::close(fd);
    if (error != 0) {
        if (problem != nullptr) {
            *problem = ShownName(path) + ": " + std::strerror(error);
        }
        return std::nullopt;
    }
    return bytes;
}

// The name a job's file has below the task's folder, when the task would have queued this job.
// A folder (of a folder rename) is not put through the filter, which judges files.
std::optional<std::string> NameInTask(const Task& task, const UploadJob& job, const std::string& localPath,
                                      const std::string& remotePath, bool folder = false) {
    if (job.watchedFolder != task.source.path || job.account != task.account) {
        return std::nullopt;
    }
    const std::string base = JoinPath(task.source.path, "");
    if (localPath.size() <= base.size() || localPath.compare(0, base.size(), base) != 0) {
        return std::nullopt;
    }
    std::string name = localPath.substr(base.size());
    if (!task.source.includeSubfolders && name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    if (TaskRemotePath(task, name) != remotePath || (!folder && !AcceptsFile(task, name))) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> NameInTask(const Task& task, const UploadJob& job) {
    return NameInTask(task, job, job.localPath, job.remotePath);
}

}  // namespace

CatchUpLedger::CatchUpLedger(std::string folder)
    : folder_(folder.empty() ? CatchUpStateFolder() : std::move(folder)) {}

CatchUpLedger::~CatchUpLedger() {
    StopWriter();
    Flush();
}

bool CatchUpLedger::Keeping() const {
    std::lock_guard guard(lock_);
    return !project_.empty();
}

void CatchUpLedger::Reset(const std::string& projectPath, const std::vector<Task>& tasks) {
    Flush();
    const std::string canonical = folder_.empty() ? std::string() : CanonicalProjectPath(projectPath);
    std::lock_guard guard(lock_);
    project_ = canonical;
    entries_.clear();
    if (project_.empty()) {
        return;
    }
    for (const Task& task : tasks) {
        const std::string file = folder_ + "/" + CatchUpRecordName(project_, task);
        bool known = false;
        for (const Entry& entry : entries_) {
            known = known || entry.file == file;
        }
        // Tasks that are the same in every way that matters share one record.
        if (!known) {
            entries_.push_back({task, file, {}, {}});
        }
    }
}

// Takes lock_ but not ioLock_, because Plan calls it with ioLock_ already held and a std::mutex
// cannot be locked twice by one thread.
std::optional<CatchUpRecord> CatchUpLedger::Load(const Task& task, std::string* problem) const {
    std::string file;
    {
        std::lock_guard guard(lock_);
        if (project_.empty()) {
            return std::nullopt;
        }
        file = folder_ + "/" + CatchUpRecordName(project_, task);
    }
    return ReadRecord(file, problem);
}

std::optional<CatchUpRecord> CatchUpLedger::ReadRecord(const std::string& file, std::string* problem) {
    auto bytes = ReadFile(file, problem);
    if (!bytes) {
        return std::nullopt;
    }
    SalvagedRecord salvaged = CatchUpRecord::Salvage(*bytes);
    if (salvaged.damage.empty()) {
        return std::move(*salvaged.record);
    }
    // A damaged record is no first open: taking the folder as it is would count every file
    // changed while we were stopped as sent. What reads is kept; what does not is sent again.
    if (salvaged.record && salvaged.read > 0) {
        if (problem != nullptr) {
            *problem = ShownName(file) + ": " + salvaged.damage + "; the " + std::to_string(salvaged.read) +
                       (salvaged.read == 1 ? " entry" : " entries") +
                       " before it are kept, every other file is treated as changed";
        }
        return std::move(*salvaged.record);
    }
    if (problem != nullptr) {
        *problem = ShownName(file) + ": " + salvaged.damage + "; every file is treated as changed";
    }
    return CatchUpRecord();
}

TaskPlan CatchUpLedger::Plan(const Task& task, std::vector<ScannedFile> scanned, CatchUpMode mode, bool write,
                             std::string* problem, bool followRenames, bool keepGone) {
    std::lock_guard io(ioLock_);
    const std::optional<CatchUpRecord> loaded = Load(task, problem);
    TaskPlan plan = PlanTask(loaded, std::move(scanned), mode, followRenames, keepGone);
    if (!write) {
        return plan;
    }
    std::string file;
    Notes noted;
    {
        std::lock_guard guard(lock_);
        if (project_.empty()) {
            return plan;
        }
        file = folder_ + "/" + CatchUpRecordName(project_, task);
        for (Entry& entry : entries_) {
            if (entry.file == file) {
                noted.swap(entry.noted);
                entry.view.reset();
            }
        }
    }
    // Uploads (and renames) that ended while the folder was scanned are newer than the plan's record.
    Apply(plan.record, noted);
    // An open with nothing changed leaves the record as it is: a large one is not written again.
    if (!loaded || !(plan.record == *loaded)) {
        Write(file, plan.record, {}, problem);
    }
    return plan;
}

void CatchUpLedger::Apply(CatchUpRecord& record, const Notes& notes) {
    for (const Note& note : notes) {
        switch (note.kind) {
            case Note::Kind::kSet:
                record.Set(note.name, note.mark);
                break;
            case Note::Kind::kErase:
                record.Erase(note.name);
                break;
            case Note::Kind::kMove: {
                if (!note.folder) {
                    if (auto mark = record.Find(note.name)) {
                        record.Erase(note.name);
                        record.Set(note.newName, *mark);
                    }
                    break;
                }
                const std::string prefix = note.name + "/";
                std::vector<std::pair<std::string, FileMark>> moved;
                for (auto it = record.files().lower_bound(prefix);
                     it != record.files().end() && it->first.starts_with(prefix); ++it) {
                    moved.emplace_back(note.newName + "/" + it->first.substr(prefix.size()), it->second);
                }
                for (const auto& [name, mark] : moved) {
                    record.Erase(note.name + "/" + name.substr(note.newName.size() + 1));
                }
                for (const auto& [name, mark] : moved) {
                    record.Set(name, mark);
                }
                break;
            }
            case Note::Kind::kServer:
                record.SetServer(note.name, note.mark, note.server);
                break;
            case Note::Kind::kServerUnknown:
                record.ForgetServer(note.name);
                break;
        }
    }
}

std::optional<CatchUpRecord> CatchUpLedger::Current(const Task& task) const {
    std::optional<CatchUpRecord> record = Load(task);
    if (!record) {
        return record;
    }
    std::lock_guard guard(lock_);
    const std::string file = folder_ + "/" + CatchUpRecordName(project_, task);
    for (const Entry& entry : entries_) {
        if (entry.file == file) {
            Apply(*record, entry.noted);
        }
    }
    return record;
}

void CatchUpLedger::NoteUploaded(const UploadJob& job, const FileMark& mark) {
    std::lock_guard guard(lock_);
    for (Entry& entry : entries_) {
        if (auto name = NameInTask(entry.task, job)) {
            AddNote(entry, Note{Note::Kind::kSet, std::move(*name), {}, false, mark});
        }
    }
}

void CatchUpLedger::NoteRenamed(const UploadJob& job) {
    std::lock_guard guard(lock_);
    for (Entry& entry : entries_) {
        auto from = NameInTask(entry.task, job, job.fromLocalPath, job.fromRemotePath, job.folder);
        auto to = NameInTask(entry.task, job, job.localPath, job.remotePath, job.folder);
        if (from && to) {
            AddNote(entry, Note{Note::Kind::kMove, std::move(*from), std::move(*to), job.folder, {}});
        }
    }
}

void CatchUpLedger::NoteForgotten(const UploadJob& job) {
    std::lock_guard guard(lock_);
    for (Entry& entry : entries_) {
        // Forgotten whatever the filter says now: a file moved out of it is forgotten too.
        if (auto name = NameInTask(entry.task, job, job.localPath, job.remotePath, /*folder=*/true)) {
            AddNote(entry, Note{Note::Kind::kErase, std::move(*name), {}, false, {}});
        }
    }
}

void CatchUpLedger::NoteSeenOnServer(const UploadJob& job, const FileMark& sent, const ServerMark& server) {
    std::lock_guard guard(lock_);
    for (Entry& entry : entries_) {
        if (auto name = NameInTask(entry.task, job)) {
            AddNote(entry, Note{Note::Kind::kServer, std::move(*name), {}, false, sent, server});
        }
    }
}

void CatchUpLedger::NoteServerUnknown(const UploadJob& job) {
    std::lock_guard guard(lock_);
    for (Entry& entry : entries_) {
        if (auto name = NameInTask(entry.task, job)) {
            AddNote(entry, Note{Note::Kind::kServerUnknown, std::move(*name), {}, false, {}, {}});
        }
    }
}

std::optional<ServerMark> CatchUpLedger::LeftOnServer(const UploadJob& job) {
    // Under lock_: the answer of the views, or nullopt in `loaded` when one must be read first.
    auto ask = [&](bool& loaded) -> std::optional<ServerMark> {
        loaded = true;
        for (Entry& entry : entries_) {
            auto name = NameInTask(entry.task, job);
            if (!name) {
                continue;
            }
            if (!entry.view) {
                loaded = false;
                return std::nullopt;
            }
            if (*entry.view) {
                if (auto mark = (**entry.view).Find(*name); mark && mark->server.Known()) {
                    return mark->server;
                }
            }
        }
        return std::nullopt;
    };
    bool loaded = false;
    {
        std::lock_guard guard(lock_);
        auto mark = ask(loaded);
        if (loaded) {
            return mark;
        }
    }
    // Read with no write under way, so that no note is between the file and the list.
    std::lock_guard io(ioLock_);
    std::vector<std::string> files;
    {
        std::lock_guard guard(lock_);
        for (const Entry& entry : entries_) {
            if (!entry.view) {
                files.push_back(entry.file);
            }
        }
    }
    std::vector<std::pair<std::string, std::optional<CatchUpRecord>>> read;
    for (const std::string& file : files) {
        read.emplace_back(file, ReadRecord(file, nullptr));
    }
    std::lock_guard guard(lock_);
    for (auto& [file, record] : read) {
        for (Entry& entry : entries_) {
            if (entry.file == file && !entry.view) {
                if (record) {
                    Apply(*record, entry.noted);
                }
                entry.view = record;
            }
        }
    }
    return ask(loaded);
}

void CatchUpLedger::AddNote(Entry& entry, Note note) {
    // Under lock_.
    if (entry.view && *entry.view) {
        Apply(**entry.view, {note});
    }
    // A file sent again right after itself needs only its last mark.
    if (note.kind == Note::Kind::kSet && !entry.noted.empty() &&
        entry.noted.back().kind == Note::Kind::kSet && entry.noted.back().name == note.name) {
        entry.noted.back().mark = note.mark;
    } else {
        entry.noted.push_back(std::move(note));
    }
    if (stopWriter_) {
        return;
    }
    if (!writerRunning_) {
        // The writer of an earlier burst has ended or is about to: it is joined before the next.
        if (writer_.joinable()) {
            writer_.join();
        }
        writerRunning_ = true;
        writer_ = std::thread([this] { WriterMain(); });
    }
}

void CatchUpLedger::WriterMain() {
    std::unique_lock guard(lock_);
    // A record that cannot be written (disk full, read-only) is tried again later, less and less
    // often, for as long as the notes wait; the stop writes what it can one last time.
    auto delay = kFlushDelay;
    for (;;) {
        wake_.wait_for(guard, delay, [this] { return stopWriter_; });
        if (stopWriter_) {
            break;
        }
        guard.unlock();
        const bool written = Flush();
        guard.lock();
        if (written || stopWriter_) {
            break;
        }
        delay = std::min<std::chrono::milliseconds>(delay * 2, kLongestRetry);
    }
    // The burst is written: its copies of the records go, so an idle project keeps none in memory.
    // Not at every write, where the next upload would wait for the write to read the record again.
    for (Entry& entry : entries_) {
        if (entry.noted.empty()) {
            entry.view.reset();
        }
    }
    writerRunning_ = false;
}

void CatchUpLedger::StopWriter() {
    std::thread writer;
    {
        std::lock_guard guard(lock_);
        stopWriter_ = true;
        // Moved out so that the join happens without lock_, which WriterMain needs to leave its
        // wait and to finish.
        writer = std::move(writer_);
    }
    wake_.notify_all();
    if (writer.joinable()) {
        writer.join();
    }
    std::lock_guard guard(lock_);
    stopWriter_ = false;
}

bool CatchUpLedger::Flush() {
    std::lock_guard io(ioLock_);
    std::vector<std::pair<std::string, Notes>> work;
    StringLog* log = nullptr;
    {
        std::lock_guard guard(lock_);
        log = log_;
        for (Entry& entry : entries_) {
            if (!entry.noted.empty()) {
                work.emplace_back(entry.file, std::move(entry.noted));
                entry.noted.clear();
            }
        }
    }
    bool written = true;
    std::string problem;
    for (auto& [file, noted] : work) {
        std::string failure;
        if (Write(file, std::nullopt, noted, &failure)) {
            continue;
        }
        written = false;
        problem = failure;
        // Kept for the next write, before the notes made meanwhile, which are newer: otherwise
        // the next start would send these files again.
        std::lock_guard guard(lock_);
        for (Entry& entry : entries_) {
            if (entry.file == file) {
                entry.noted.insert(entry.noted.begin(), noted.begin(), noted.end());
            }
        }
    }
    // Said once when writing starts to fail, and once when it works again, not at every try.
    std::string line;
    {
        std::lock_guard guard(lock_);
        if (!written && !failing_) {
            line = "Catch-up record cannot be written: " + problem;
        } else if (written && failing_ && !work.empty()) {
            line = "Catch-up record written again";
        }
        if (!work.empty()) {
            failing_ = !written;
        }
    }
    if (log != nullptr && !line.empty()) {
        log->AddLine(line);
    }
    return written;
}

void CatchUpLedger::SetLog(StringLog* log) {
    // A write under way says its line before the log is changed, so the log it had may go once
    // this returns.
    std::lock_guard io(ioLock_);
    std::lock_guard guard(lock_);
    log_ = log;
}

bool CatchUpLedger::Write(const std::string& file, std::optional<CatchUpRecord> base, Notes noted,
                          std::string* problem) {
    if (!base) {
        // Only a record that exists is kept in step: without one, the task's next open takes its
        // folder as it is, and a record of a few uploads would make it send everything else.
        std::string unreadable;
        base = ReadRecord(file, &unreadable);
        if (!base) {
            // One that is there but cannot be read cannot be kept in step either: its notes wait.
            if (unreadable.empty()) {
                return true;
            }
            if (problem != nullptr) {
                *problem = unreadable;
            }
            return false;
        }
    }
    Apply(*base, noted);
    // Private: the names in a record say what the user's sites hold. A folder that existed
    // before (made by hand, or by an older version, 0755) is made private too, before anything
    // is written into it.
    if (const int error = MakePrivateFolders(folder_); error != 0) {
        if (problem != nullptr) {
            *problem = ShownName(folder_) + ": " + std::strerror(error);
        }
        return false;
    }
    struct stat folder {};
    if (::stat(folder_.c_str(), &folder) == 0 && (folder.st_mode & 07777) != 0700) {
        ::chmod(folder_.c_str(), 0700);
    }
    auto saved = SaveFileSafely(file, base->Serialize());
    if (!saved) {
        if (problem != nullptr) {
            *problem = ShownName(saved.error().step) + ": " + std::strerror(saved.error().systemError);
        }
        return false;
    }
    // The save keeps the old file's bits, or gives a new one the umask's; inside the private
    // folder nobody else could read it meanwhile.
    ::chmod(file.c_str(), 0600);
    return true;
}

void CatchUpLedger::ForgetOtherTasks() {
    std::string prefix;
    std::vector<std::string> keep;
    {
        std::lock_guard guard(lock_);
        if (project_.empty()) {
            return;
        }
        prefix = CatchUpProjectPrefix(project_);
        for (const Entry& entry : entries_) {
            // Cuts the folder and the slash to leave the bare name that readdir reports: with
            // folder "/s", "/s/ab-cd.state" is cut at 3 and gives "ab-cd.state".
            keep.push_back(entry.file.substr(folder_.size() + 1));
        }
    }
    // Taken only after lock_ is released, which keeps to the order of ioLock_ before lock_.
    std::lock_guard io(ioLock_);
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix) && name.ends_with(".state") &&
            std::find(keep.begin(), keep.end(), name) == keep.end()) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace harrowdale
