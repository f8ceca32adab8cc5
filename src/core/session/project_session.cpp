#include "session/project_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "catchup/catchup_notifier.h"
#include "catchup/catchup_paths.h"
#include "platform/app_settings.h"
#include "platform/file_bytes.h"
#include "platform/settings_store.h"

namespace harrowdale {
namespace {

// Reads the whole file, so that a file that cannot be read changes nothing about the open project.
Expected<std::string, ProjectFileError> ReadWholeFile(const std::string& path) {
    auto fail = [&](int error) {
        ProjectFileError e;
        e.fault = ProjectFileFault::kCannotAccess;
        e.systemError = error;
        e.message = "Cannot open " + path + ": " + std::strerror(error);
        return MakeUnexpected(e);
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(error);
    }
    std::string bytes;
    const int error = ReadToEnd(fd, bytes);
    ::close(fd);
    if (error != 0) {
        return fail(error);
    }
    return bytes;
}

}  // namespace

ProjectSession::ProjectSession(ProjectSessionOptions options)
    : options_(std::move(options)),
      queue_(options_.store),
      mirror_(
          ledger_, queue_, queue_.Log(), [this](const UploadAlert& alert) { queue_.RaiseAlert(alert); },
          options_.deletionGather),
      ignores_(&tasks_, [this](const WatchTarget& target) { OnIgnoresChanged(target); }),
      skipped_(&queue_.Log()),
      catchUp_(ledger_, queue_, queue_.Log()) {
    dispatch_.tasks = &tasks_;
    dispatch_.uploads = &queue_;
    dispatch_.ignores = &ignores_;
    dispatch_.skipped = &skipped_;
    watcher_.SetIgnore(&ignores_);
    dispatch_.mirror = &mirror_;
    catchUp_.SetMirror(&mirror_);
    queue_.SetNotifier(std::make_shared<CatchUpNotifier>(ledger_, options_.notifier));
    ledger_.SetLog(&queue_.Log());
}

ProjectSession::~ProjectSession() {
    CloseDocument();
    // The queue, and its log, go before the ledger.
    ledger_.SetLog(nullptr);
}

void ProjectSession::StartWorkers() {
    queue_.StartWorker(options_.serversKeyPath);
    auto started = watcher_.StartWatching(&DispatchChange, &dispatch_, &ProjectSession::OnWatcherNotice);
    if (!started) {
        queue_.Log().AddLine("Folders are not watched: " + started.error());
    }
    std::lock_guard guard(stateLock_);
    running_ = true;
}

void ProjectSession::StopWorkers() {
    auto stopped = watcher_.StopWatching();
    if (!stopped) {
        queue_.Log().AddLine("Watching had stopped: " + stopped.error());
    }
    mirror_.Stop();
    queue_.StopWorker();
    std::lock_guard guard(stateLock_);
    running_ = false;
}

void ProjectSession::OnWatcherNotice(void* context, const WatcherNotice& notice) {
    // The notice callback gets the dispatch context; the log is reached through the queue.
    auto* dispatch = static_cast<DispatchContext*>(context);
    auto* queue = static_cast<UploadQueue*>(dispatch->uploads);
    const std::string text = WatcherNoticeText(notice);
    queue->Log().AddLine(text);
    // Changes in such a folder are no longer uploaded: the user must hear of it even with no
    // window open. A lost-and-rescanned burst or a folder back again changes nothing for them.
    switch (notice.kind) {
        case WatcherNoticeKind::FolderGone:
        case WatcherNoticeKind::PartlyWatched:
        case WatcherNoticeKind::CannotWatch:
        case WatcherNoticeKind::WatchFailed:
            queue->RaiseAlert({UploadAlertKind::FolderUnwatched, notice.target.path, text});
            break;
        case WatcherNoticeKind::ChangesLost:
        case WatcherNoticeKind::Resumed:
            break;
    }
}

void ProjectSession::OnIgnoresChanged(const WatchTarget& target) {
    std::vector<CatchUpRequest> requests;
    {
        auto lock = tasks_.Lock();
        for (const Task& task : tasks_.Tasks()) {
            if (SameFolder(task.source, target)) {
                requests.push_back({task, CatchUpMode::kChanged});
            }
        }
    }
    catchUp_.Run(std::move(requests));
}

void ProjectSession::WatchAllTasks() {
    // One copy at a time under the lock, so the watcher thread can dispatch between requests.
    for (std::size_t i = 0; i < tasks_.Count(); ++i) {
        Task task = tasks_.CopyAt(i);
        watcher_.AddFolder(task.source);
    }
}

void ProjectSession::BeginCatchUp(const std::string& path, const std::vector<Task>& before,
                                  const std::vector<Task>& after) {
    ledger_.Reset(path, after);
    ledger_.ForgetOtherTasks();
    mirror_.Reset(after);
    SettingsStore& store = options_.store != nullptr ? *options_.store : SettingsStore::Default();
    if (!AppSettings(store).CatchUpAtOpen()) {
        return;
    }
    // Tasks the reload kept were watched throughout: nothing of theirs was missed.
    const std::string oldProject = CanonicalProjectPath(PathName());
    const std::string newProject = CanonicalProjectPath(path);
    std::vector<std::string> kept;
    for (const Task& task : before) {
        kept.push_back(CatchUpRecordName(oldProject, task));
    }
    std::vector<CatchUpRequest> requests;
    for (const Task& task : after) {
        if (std::find(kept.begin(), kept.end(), CatchUpRecordName(newProject, task)) == kept.end()) {
            requests.push_back({task, CatchUpMode::kChanged});
        }
    }
    catchUp_.Run(std::move(requests));
}

void ProjectSession::UploadAllNow(const std::vector<std::size_t>& rows) {
    std::vector<CatchUpRequest> requests;
    for (std::size_t row : rows) {
        if (row < tasks_.Count()) {
            requests.push_back({tasks_.CopyAt(row), CatchUpMode::kAll});
        }
    }
    catchUp_.Run(std::move(requests));
}

void ProjectSession::SendSkipped(const SkippedType& type) {
    // The watcher thread's ignore files are its own; the files were not ignored when they were
    // skipped, and counting them again is not wanted.
    DispatchContext context = dispatch_;
    context.ignores = nullptr;
    context.skipped = nullptr;
    for (const std::string& name : skipped_.Take(type.taskName, type.source, type.pattern)) {
        DispatchChange(&context, &type.source, &name, nullptr, ChangeAction::Modified);
    }
}

void ProjectSession::DeleteContents() {
    catchUp_.Cancel();
    tasks_.Clear();
    StopWorkers();
    // Another project's tasks start with nothing skipped.
    skipped_.Clear();
    // Every upload has ended: what they sent is written now.
    ledger_.Reset(std::string(), {});
}

void ProjectSession::NewDocument() {
    DeleteContents();
    projectLock_.reset();
    StartWorkers();
    std::lock_guard guard(stateLock_);
    path_.clear();
    modified_ = false;
}

OpenResult ProjectSession::OpenDocument(const std::string& path) {
    OpenResult result;
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        result.outcome = OpenOutcome::kUnreadable;
        result.error = bytes.error();
        return result;
    }

    // Asked before anything of the running project is let go: a project running elsewhere leaves
    // this one as it is.
    const std::string canonical = CanonicalProjectPath(path);
    std::unique_ptr<ProjectLock> lock;
    if (!projectLock_ || projectLock_->Project() != canonical) {
        auto taken = ProjectLock::Take(canonical);
        if (!taken) {
            result.outcome = OpenOutcome::kUnreadable;
            result.error = ProjectFileError{ProjectFileFault::kCannotAccess, taken.error(), EWOULDBLOCK};
            return result;
        }
        lock = std::move(*taken);
    }

    DeleteContents();
    SetModifiedFlag(true);
    StartWorkers();
    auto read = ReadProject(*bytes, tasks_, options_.readOptions);
    if (read) {
        result.info = *read;
        WatchAllTasks();
        std::vector<Task> tasks;
        {
            auto lock = tasks_.Lock();
            tasks = tasks_.Tasks();
        }
        BeginCatchUp(path, {}, tasks);
        if (lock) {
            projectLock_ = std::move(lock);
        }
        std::lock_guard guard(stateLock_);
        path_ = path;
        modified_ = false;
        return result;
    }

    projectLock_.reset();
    result.error = read.error();
    if (read.error().Rejected()) {
        // The reader refused the file and the read ended normally: an open project without tasks.
        // The file does not become the project's path, so saving cannot overwrite what we could
        // not understand.
        tasks_.Clear();
        result.outcome = OpenOutcome::kRejected;
        std::lock_guard guard(stateLock_);
        path_.clear();
        modified_ = false;
        return result;
    }
    result.outcome = OpenOutcome::kFailed;
    NewDocument();
    return result;
}

Expected<ProjectReadInfo, ProjectFileError> ProjectSession::ReloadDocument(const std::string& path) {
    const std::string source = path.empty() ? PathName() : path;
    auto bytes = ReadWholeFile(source);
    if (!bytes) {
        return MakeUnexpected(bytes.error());
    }
    WatchList fresh;
    auto read = ReadProject(*bytes, fresh, options_.readOptions);
    if (!read) {
        return MakeUnexpected(read.error());
    }
    if (!Running()) {
        StartWorkers();
    }
    std::vector<Task> after;
    {
        auto freshLock = fresh.Lock();
        after = fresh.Tasks();
    }
    std::vector<Task> before;
    {
        // One step under the lock, so a change is matched against the old tasks or the new ones,
        // never against a list half replaced.
        auto lock = tasks_.Lock();
        before = tasks_.Tasks();
        tasks_.Clear();
        for (const Task& task : after) {
            tasks_.Append(task);
        }
    }
    // Every new folder is asked for before any old one is let go: a folder both name is never
    // unwatched in between.
    for (const Task& task : after) {
        watcher_.AddFolder(task.source);
    }
    for (const Task& task : before) {
        watcher_.RemoveFolder(task.source);
    }
    BeginCatchUp(source, before, after);
    std::lock_guard guard(stateLock_);
    path_ = source;
    modified_ = false;
    return *read;
}

Expected<void, ProjectFileError> ProjectSession::SaveDocument(const std::string& path) {
    std::string target = path.empty() ? PathName() : path;
    if (target.empty()) {
        ProjectFileError error;
        error.fault = ProjectFileFault::kCannotAccess;
        error.systemError = ENOENT;
        error.message = "Failed to save document.\nThe project has no file name yet.";
        return MakeUnexpected(error);
    }
    auto saved = SaveProjectFile(target, tasks_);
    if (!saved) {
        return saved;
    }
    std::lock_guard guard(stateLock_);
    path_ = target;
    modified_ = false;
    return {};
}

void ProjectSession::CloseDocument() {
    DeleteContents();
    projectLock_.reset();
    std::lock_guard guard(stateLock_);
    path_.clear();
    modified_ = false;
}

void ProjectSession::AddTask(const Task& task) {
    tasks_.Append(task);
    watcher_.AddFolder(task.source);
    SetModifiedFlag(true);
}

bool ProjectSession::ReplaceTask(std::size_t index, const Task& task) {
    if (index >= tasks_.Count()) {
        return false;
    }
    Task old = tasks_.CopyAt(index);
    tasks_.ReplaceAt(index, task);
    if (!(old.source == task.source) || old.options.honourGitignore != task.options.honourGitignore) {
        // Add before remove, so a folder both tasks share is never unwatched in between.
        watcher_.AddFolder(task.source);
        watcher_.RemoveFolder(old.source);
    }
    SetModifiedFlag(true);
    return true;
}

bool ProjectSession::RemoveTask(std::size_t index) {
    if (index >= tasks_.Count()) {
        return false;
    }
    Task old = tasks_.CopyAt(index);
    tasks_.RemoveAt(index);
    watcher_.RemoveFolder(old.source);
    SetModifiedFlag(true);
    return true;
}

void ProjectSession::SetPaused(bool paused) {
    const bool resumed = Paused() && !paused;
    // Taken while none of them can start: once the queue runs, the scan below can no longer tell
    // an upload under way from one that is owed. A job still in hand from before the pause may
    // have looked at its file before a change the paused watcher dropped, so it is not among them.
    std::shared_ptr<WaitingUploads> waiting;
    if (resumed && Running()) {
        waiting = std::make_shared<WaitingUploads>();
        for (const UploadJob& job : queue_.WaitingJobList()) {
            if (job.kind == JobKind::kUpload) {
                waiting->emplace(job.localPath, job.remotePath);
            }
        }
    }
    queue_.SetActive(!paused);
    watcher_.enabled = !paused;
    if (!resumed || !Running()) {
        return;
    }
    // The watcher dropped what changed meanwhile; the scan against what was sent finds it. The
    // watcher is back first, so a change during the scan is seen by one or the other (a file both
    // see is queued once).
    std::vector<CatchUpRequest> requests;
    for (std::size_t i = 0; i < tasks_.Count(); ++i) {
        requests.push_back({tasks_.CopyAt(i), CatchUpMode::kChanged, waiting});
    }
    catchUp_.Run(std::move(requests));
}

bool ProjectSession::Paused() const {
    return !queue_.Active();
}

std::string ProjectSession::PathName() const {
    std::lock_guard guard(stateLock_);
    return path_;
}

std::string ProjectSession::Title() const {
    std::string path = PathName();
    if (path.empty()) {
        return "Untitled";
    }
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProjectSession::Modified() const {
    std::lock_guard guard(stateLock_);
    return modified_;
}

void ProjectSession::SetModifiedFlag(bool modified) {
    std::lock_guard guard(stateLock_);
    modified_ = modified;
}

bool ProjectSession::Running() const {
    std::lock_guard guard(stateLock_);
    return running_;
}

}  // namespace harrowdale
