#pragma once

// The catch-up records of the open project's tasks. Uploads that succeed are noted from the upload
// thread (cheaply: a name and a mark into a list) and written out together a moment later by a
// short-lived thread, so a burst of a thousand files costs a few writes, not a thousand. Records
// stay on disk between uses: an idle project keeps none of them in memory.
//
// Only a record that exists (written by a first open, a catch-up or `sync`) is kept in step; a
// task without one gets it at its next open, which takes its folder as it is then.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catchup/catchup_plan.h"
#include "catchup/catchup_record.h"
#include "project/task.h"
#include "upload/string_log.h"
#include "upload/upload_job.h"

namespace harrowdale {

class CatchUpLedger {
public:
    // How long an upload's note waits to be written with the ones that follow it.
    static constexpr std::chrono::milliseconds kFlushDelay{2000};
    // The longest wait between two tries of a record that cannot be written.
    static constexpr std::chrono::milliseconds kLongestRetry{60000};

    // folder: where records are kept; empty: CatchUpStateFolder().
    explicit CatchUpLedger(std::string folder = {});
    // Writes what is noted and waits for the writer.
    ~CatchUpLedger();
    CatchUpLedger(const CatchUpLedger&) = delete;
    CatchUpLedger& operator=(const CatchUpLedger&) = delete;

    // Writes what is noted for the current tasks, then takes the project's path and its tasks.
    // An empty path (an untitled project, or none) keeps no records.
    void Reset(const std::string& projectPath, const std::vector<Task>& tasks);

    // The task's record as it is on disk; none for a task that has none yet (or whose record
    // cannot be read: the reason goes to `problem` when given).
    std::optional<CatchUpRecord> Load(const Task& task, std::string* problem = nullptr) const;
    // Runs the plan for a task against its record in one step, so that uploads noted meanwhile
    // are neither lost nor undone. With write false (a dry run) nothing is written.
    // Returns the plan; `problem` gets what went wrong reading or writing, if anything.
    // followRenames, keepGone: see PlanTask.
    TaskPlan Plan(const Task& task, std::vector<ScannedFile> scanned, CatchUpMode mode, bool write,
                  std::string* problem = nullptr, bool followRenames = false, bool keepGone = false);

    // From the upload thread: the file of job was sent as it was at `mark`. Goes to the records
    // of every current task that would have queued the job.
    void NoteUploaded(const UploadJob& job, const FileMark& mark);
    // From the upload thread: the server carried out the rename job (a file, or a folder with
    // everything recorded below it), or the file of a delete job is no longer ours on the server.
    // The records of every current task the job belongs to follow.
    void NoteRenamed(const UploadJob& job);
    void NoteForgotten(const UploadJob& job);
    // From an upload thread: after the upload of job's file as it was at `sent`, its folder's
    // listing showed `server` under its name. Kept only while the record still says `sent`.
    void NoteSeenOnServer(const UploadJob& job, const FileMark& sent, const ServerMark& server);
    // From an upload thread: job's file on the server is about to be replaced, so what the record
    // says the server holds no longer holds, whether or not the upload then succeeds.
    void NoteServerUnknown(const UploadJob& job);
    // What the server showed of job's file after our last upload of it, when known; asked before
    // every upload, so it is answered from memory. The copy is dropped once the writer has written
    // every note, so a project whose uploads have ended keeps none.
    std::optional<ServerMark> LeftOnServer(const UploadJob& job);
    // The task's record with every note not yet written applied: what we know the server holds.
    std::optional<CatchUpRecord> Current(const Task& task) const;
    // Writes every noted upload now. False when a record could not be written: its notes are
    // kept for the next try. With a log set, the first failure is said there, and so is the
    // write that works again after it.
    bool Flush();
    // Where the writes made while running report; null: nowhere (the caller reports Flush's result).
    void SetLog(StringLog* log);

    // Removes the records of the project's tasks that are not among the current ones.
    void ForgetOtherTasks();

    // True when there is a project whose records are kept.
    bool Keeping() const;

private:
public:
    // One change to a record, applied in the order noted.
    struct Note {
        // kServer: the server's side of an entry still at `mark`; kServerUnknown: forgotten.
        enum class Kind { kSet, kErase, kMove, kServer, kServerUnknown } kind = Kind::kSet;
        std::string name;
        std::string newName;  // kMove
        bool folder = false;  // kMove, kErase: every entry below name as well
        FileMark mark;        // kSet, kServer
        ServerMark server{};  // kServer
    };
    using Notes = std::vector<Note>;
    static void Apply(CatchUpRecord& record, const Notes& notes);

private:
    struct Entry {
        Task task;
        std::string file;  // full path of the record
        Notes noted;
        // The record on disk with `noted` applied (none inside: there is no record), while it
        // is kept in memory for LeftOnServer.
        std::optional<std::optional<CatchUpRecord>> view{};
    };
    void AddNote(Entry& entry, Note note);

    static std::optional<CatchUpRecord> ReadRecord(const std::string& file, std::string* problem);
    // Under ioLock_: loads, applies and writes one record. False when it could not be written.
    bool Write(const std::string& file, std::optional<CatchUpRecord> base, Notes noted, std::string* problem);
    void WriterMain();
    void StopWriter();

    const std::string folder_;

    // Serialises reading and writing record files; taken before lock_ when both are needed.
    mutable std::mutex ioLock_;
    mutable std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    std::string project_;  // canonical; empty: no records
    std::vector<Entry> entries_;
    StringLog* log_ = nullptr;
    bool failing_ = false;  // the last write failed, and that was said
    bool writerRunning_ = false;
    bool stopWriter_ = false;
    std::thread writer_;
};

}  // namespace harrowdale
