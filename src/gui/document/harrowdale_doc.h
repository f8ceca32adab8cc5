#pragma once

// The open project as the window sees it: the engine's session plus what a document framework
// gives a desktop program — New, Open, Save and Save As with their choosers and questions, the
// modified flag and title, the recent list, and the messages for files that cannot be opened.

#include <QObject>
#include <QString>
#include <memory>

#include "gui/document/recent_file_list.h"
#include "session/project_session.h"
#include "upload/upload_alert.h"

class QWidget;

namespace harrowdale {
class AppSettings;
class SettingsStore;
}  // namespace harrowdale

namespace harrowdale::gui {

inline const char kProjectFilter[] = "Harrowdale Files (*.hwdprj)";
inline const char kProjectExtension[] = ".hwdprj";

class HarrowdaleDoc : public QObject {
    Q_OBJECT
public:
    HarrowdaleDoc(SettingsStore& store, AppSettings& settings, QObject* parent = nullptr);
    // Closes the project: both engine threads have ended when it returns.
    ~HarrowdaleDoc() override;

    ProjectSession& Session() { return *session_; }
    // Where the project's accounts and settings are read.
    SettingsStore& Store() { return store_; }
    RecentFileList& Recent() { return recent_; }
    // Owner of the questions and choosers.
    void SetWindow(QWidget* window) { window_ = window; }

    // Each command returns false when the user cancelled it or it failed.
    bool FileNew();
    bool FileOpen();
    // Opens a named project (command line, recent list, a dropped file, a second start), after the
    // question about unsaved changes.
    bool OpenDocumentFile(const QString& path);
    bool FileSave();
    bool FileSaveAs();

    // "Save changes to NAME?" when the project is modified. True when the program may go on: nothing
    // was unsaved, or the user saved or discarded the changes.
    bool SaveModified();

    QString PathName() const;
    // The file name, or "Untitled".
    QString Title() const;
    bool IsModified() const;
    void SetModifiedFlag(bool modified = true);

    // The program is ending: forget the tasks, stop the watcher, finish the upload in progress.
    void CloseDocument();

signals:
    // The path or the modified flag changed: the window title follows.
    void titleChanged();
    // Another project (or a new one) replaced the task list.
    void tasksReset();
    void recentFilesChanged();
    // The engine raised an alert (an upload given up, a server out of reach, a folder not
    // watched); on the UI thread.
    void alertRaised(const harrowdale::UploadAlert& alert);

private:
    bool DoSave(const QString& path);
    bool Open(const QString& path);
    void ShowOpenFailure(const OpenResult& result);

    SettingsStore& store_;
    AppSettings& settings_;
    RecentFileList recent_;
    QWidget* window_ = nullptr;
    std::unique_ptr<ProjectSession> session_;
};

}  // namespace harrowdale::gui
