/*
 * Carries the project commands to one ProjectSession and reports the outcome through message boxes
 * and signals. New and both ways of opening first pass SaveModified; a false answer ends them
 * before the session is touched. The two ways of opening meet in Open and the two ways of saving
 * in DoSave, and both of these feed the recent list. The constructor creates the session with an
 * empty project, so the other methods use it without a check.
 */
#include "gui/document/harrowdale_doc.h"

#include <QDir>
#include <QFileInfo>

#include "gui/desktop/file_chooser.h"
#include "gui/desktop/message_boxes.h"
#include "gui/desktop/window_notifier.h"
#include "platform/app_settings.h"

namespace harrowdale::gui {
namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The two faults named here get the critical icon; every other one, including a value added to the
// enum later, falls to the warning.
QMessageBox::Icon IconFor(ProjectFileFault fault) {
    switch (fault) {
        case ProjectFileFault::kUnknownFormat:
        case ProjectFileFault::kNewerVersion:
            return QMessageBox::Critical;
        default:
            return QMessageBox::Warning;
    }
}

// An empty path stays empty, because FileSaveAs takes that for a cancelled chooser. The test
// ignores case: "site.HWDPRJ" is kept, "site.txt" becomes "site.txt.hwdprj".
QString WithExtension(QString path) {
    if (!path.isEmpty() && !path.endsWith(QLatin1String(kProjectExtension), Qt::CaseInsensitive)) {
        path += QLatin1String(kProjectExtension);
    }
    return path;
}

}  // namespace

HarrowdaleDoc::HarrowdaleDoc(SettingsStore& store, AppSettings& settings, QObject* parent)
    : QObject(parent), store_(store), settings_(settings), recent_(settings) {
    ProjectSessionOptions options;
    options.store = &store_;
    // The callback captures this document by pointer, so it must not be called once the document
    // is gone.
    options.notifier =
        std::make_shared<WindowNotifier>(this, [this](const UploadAlert& alert) { emit alertRaised(alert); });
    session_ = std::make_unique<ProjectSession>(options);
    session_->NewDocument();
}

HarrowdaleDoc::~HarrowdaleDoc() { CloseDocument(); }

void HarrowdaleDoc::CloseDocument() {
    if (session_) {
        session_->CloseDocument();
    }
}

QString HarrowdaleDoc::PathName() const { return FromStd(session_->PathName()); }

QString HarrowdaleDoc::Title() const { return FromStd(session_->Title()); }

bool HarrowdaleDoc::IsModified() const { return session_->Modified(); }

void HarrowdaleDoc::SetModifiedFlag(bool modified) {
    session_->SetModifiedFlag(modified);
    emit titleChanged();
}

bool HarrowdaleDoc::SaveModified() {
    if (!IsModified()) {
        return true;
    }
    auto answer = ShowMessage(window_, QMessageBox::Warning, QStringLiteral("Save changes to %1?").arg(Title()),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    switch (answer) {
        case QMessageBox::Yes:
            // Yes counts only if the save succeeds: a cancelled chooser or a failed write returns
            // false, so the caller stops and the changes stay in memory.
            return FileSave();
        case QMessageBox::No:
            return true;
        default:
            return false;
    }
}

bool HarrowdaleDoc::FileNew() {
    if (!SaveModified()) {
        return false;
    }
    session_->NewDocument();
    // Sent after the session has switched, so a listener that reads it back finds the new project.
    emit tasksReset();
    emit titleChanged();
    return true;
}

bool HarrowdaleDoc::FileOpen() {
    if (!SaveModified()) {
        return false;
    }
    QString start = PathName().isEmpty() ? QDir::homePath() : QFileInfo(PathName()).absolutePath();
    QString path =
        Files().OpenFileName(window_, QStringLiteral("Open"), start, QLatin1String(kProjectFilter));
    if (path.isEmpty()) {
        return false;
    }
    return Open(path);
}

bool HarrowdaleDoc::OpenDocumentFile(const QString& path) {
    if (!SaveModified()) {
        return false;
    }
    return Open(path);
}

bool HarrowdaleDoc::Open(const QString& path) {
    // Made absolute first, so the recent entry still leads to the file when a later run starts in
    // another directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    OpenResult result = session_->OpenDocument(absolute.toStdString());
    // An unreadable file announces no new task list. The other outcomes do, even a rejected file,
    // since the session then holds an empty project.
    if (result.outcome != OpenOutcome::kUnreadable) {
        emit tasksReset();
    }
    emit titleChanged();
    if (result.outcome == OpenOutcome::kOpened) {
        recent_.Add(absolute);
        emit recentFilesChanged();
        return true;
    }
    ShowOpenFailure(result);
    // A file the reader refused still leaves an open (empty) project: only the others failed.
    return result.outcome == OpenOutcome::kRejected;
}

void HarrowdaleDoc::ShowOpenFailure(const OpenResult& result) {
    // Icon and text both come from the error, so a result without one shows nothing.
    if (!result.error) {
        return;
    }
    ShowMessage(window_, IconFor(result.error->fault), FromStd(result.error->message));
}

bool HarrowdaleDoc::FileSave() {
    if (PathName().isEmpty()) {
        return FileSaveAs();
    }
    return DoSave(PathName());
}

bool HarrowdaleDoc::FileSaveAs() {
    QString start = PathName();
    if (start.isEmpty()) {
        // A project never saved is offered in the home folder under its title, for example
        // "Untitled.hwdprj".
        start = QDir::home().filePath(Title() + QLatin1String(kProjectExtension));
    }
    QString path = WithExtension(
        Files().SaveFileName(window_, QStringLiteral("Save As"), start, QLatin1String(kProjectFilter)));
    if (path.isEmpty()) {
        return false;
    }
    return DoSave(QFileInfo(path).absoluteFilePath());
}

// The recent list and the signals follow only a successful save. On failure the false travels back
// through FileSave to SaveModified, which then stops the command that asked.
bool HarrowdaleDoc::DoSave(const QString& path) {
    auto saved = session_->SaveDocument(path.toStdString());
    if (!saved) {
        ShowMessage(window_, QMessageBox::Warning, FromStd(saved.error().message));
        return false;
    }
    recent_.Add(path);
    emit recentFilesChanged();
    emit titleChanged();
    return true;
}

}  // namespace harrowdale::gui
