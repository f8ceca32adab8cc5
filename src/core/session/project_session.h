#pragma once

// The open project and the two threads that serve it. One session lives as long as its front (the
// window, or `harrowdale-cli run`); it is emptied and refilled for every project, so the pause
// switch and the activity log outlive a change of project.
//
// Orders that matter: the upload worker starts before the watcher, so every job finds a running
// queue; the watcher stops before the upload worker, so no job is pushed after the worker ended.
//
// Catch-up: a project that opens (or a reload that brings new tasks) has each task's folder
// compared with the task's record of what was sent, and what is new or differs is queued (when
// the "catch_up_at_open" setting is on). Uploads that succeed are recorded as they happen, and the
// records are written once the uploads have stopped when the project closes.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_runner.h"
#include "mirror/server_mirror.h"
#include "platform/expected.h"
#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"
#include "session/project_lock.h"
#include "upload/upload_notifier.h"
#include "upload/upload_queue.h"
#include "watch/dispatch_change.h"
#include "watch/folder_watcher.h"

namespace harrowdale {

class SettingsStore;

struct ProjectSessionOptions {
    // Where accounts and settings are read; null: the user's own store.
    SettingsStore* store = nullptr;
    std::string serversKeyPath = kServersKeyPath;
    std::shared_ptr<UploadNotifier> notifier;
    ProjectReadOptions readOptions;
    // How long deletions in a task's folder gather before they are judged and carried out.
    std::chrono::milliseconds deletionGather = ServerMirror::kGatherDelay;
};

enum class OpenOutcome {
    kOpened,      // the file's tasks are loaded and watched; it is the project's path
    kRejected,    // the reader refused the file: open project without tasks, untitled
    kFailed,      // the file was broken: a new untitled project replaced it
    kUnreadable,  // the file could not be read at all, or it is open in another run: nothing changed
};

struct OpenResult {
    OpenOutcome outcome = OpenOutcome::kOpened;
    std::optional<ProjectFileError> error;  // set for every outcome but kOpened
    ProjectReadInfo info;
};

class ProjectSession {
public:
    explicit ProjectSession(ProjectSessionOptions options = {});
    // Closes the project: both threads have ended when the destructor returns.
    virtual ~ProjectSession();
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    // A new, empty, untitled project with both threads running.
    void NewDocument();
    // Replaces the project with the file's. See OpenOutcome for what each failure leaves.
    OpenResult OpenDocument(const std::string& path);
    // Reads the file again (empty: the project's own path) into the running project: the tasks are
    // replaced, folders no task names any more are let go and new ones watched, while both threads
    // carry on. Folders in both stay watched throughout, so no change in them is missed, and the
    // upload in hand and those waiting are not touched. A file that does not read as a project
    // changes nothing. On success the project takes the path and is no longer modified.
    Expected<ProjectReadInfo, ProjectFileError> ReloadDocument(const std::string& path = {});
    // Writes the project to path (empty: the project's own path). The threads and the watched
    // folders are not touched. On success the project takes the path and is no longer modified.
    Expected<void, ProjectFileError> SaveDocument(const std::string& path = {});
    // Forgets the tasks and stops the watcher, then the upload worker (waiting for both).
    void DeleteContents();
    // The front is closing: DeleteContents, and the project has no path.
    void CloseDocument();

    // Task edits that keep the watched folders in step with the list; each marks the project modified.
    void AddTask(const Task& task);
    // False when index is past the end.
    bool ReplaceTask(std::size_t index, const Task& task);
    bool RemoveTask(std::size_t index);

    // Queues every file the tasks at these rows accept, whatever was sent before ("Upload All
    // Now"). The folders are read on the catch-up thread; rows past the end are ignored.
    void UploadAllNow(const std::vector<std::size_t>& rows);
    // The catch-up thread, for waiting on it and reading its totals.
    CatchUpRunner& CatchUp() { return catchUp_; }

    // Pausing holds the uploads and stops reporting changes; resuming catches every task up, as
    // at open, so what changed meanwhile is sent then. It belongs to the session, not the
    // project: it survives opening another.
    void SetPaused(bool paused);
    bool Paused() const;

    WatchList& Tasks() { return tasks_; }
    // Files the tasks leave alone for their type, per task and extension, since the project opened.
    SkippedTypes& Skipped() { return skipped_; }
    // The task now takes the type: the files it skipped are queued as if they had just changed.
    void SendSkipped(const SkippedType& type);
    UploadQueue& Queue() { return queue_; }
    // Renames and deletions followed on the server; its held deletions wait for the user's word.
    ServerMirror& Mirror() { return mirror_; }
    StringLog& Log() { return queue_.Log(); }
    FolderWatcher& Watcher() { return watcher_; }

    // The file the project was read from or saved to; empty while untitled.
    std::string PathName() const;
    // The file's name without folder, or "Untitled".
    std::string Title() const;
    bool Modified() const;
    void SetModifiedFlag(bool modified);
    // Both threads run (an open project).
    bool Running() const;

private:
    void StartWorkers();
    void StopWorkers();
    void WatchAllTasks();
    // Takes the tasks' records for the project at path and catches up the tasks of `after` that
    // are not among `before` (all of them when a project opens).
    void BeginCatchUp(const std::string& path, const std::vector<Task>& before,
                      const std::vector<Task>& after);
    static void OnWatcherNotice(void* context, const WatcherNotice& notice);
    // On the watcher thread: an ignore file below target changed, so files it no longer leaves
    // out are caught up as at open.
    void OnIgnoresChanged(const WatchTarget& target);

    ProjectSessionOptions options_;
    WatchList tasks_;
    // Before the queue, whose notifier writes into it; the catch-up thread after it, as it pushes
    // into the queue.
    CatchUpLedger ledger_;
    UploadQueue queue_;
    // After the queue it pushes into; stopped after the watcher that feeds it.
    ServerMirror mirror_;
    FolderWatcher watcher_;
    TaskIgnores ignores_;
    SkippedTypes skipped_;
    DispatchContext dispatch_;
    CatchUpRunner catchUp_;

    // The open project's one-run lock (the front's thread only); null while untitled.
    std::unique_ptr<ProjectLock> projectLock_;
    mutable std::mutex stateLock_;  // guards path_, modified_, running_
    std::string path_;
    bool modified_ = false;
    bool running_ = false;
};

}  // namespace harrowdale
