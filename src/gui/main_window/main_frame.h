#pragma once

// The main window: command bar, task list, status bar, the dockable Activity pane and, in tray
// mode, the notification-area icon. It remembers the open project and its own layout when it
// closes, and it applies and stores the look.

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include "gui/desktop/tray.h"
#include "gui/dialogs/dialog_seams.h"
#include "watch/skipped_types.h"

class QLabel;

namespace harrowdale {
class AppSettings;
class SettingsStore;
}  // namespace harrowdale

namespace harrowdale::gui {

class CommandBar;
class FrameActions;
class HarrowdaleDoc;
class HarrowdaleView;
class NotificationCentre;
class OutputWnd;
class TransferPoller;

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    MainFrame(HarrowdaleDoc& doc, SettingsStore& store, AppSettings& settings, DialogSeams dialogs,
              bool trayMode, QWidget* parent = nullptr);
    ~MainFrame() override;

    FrameActions& Actions() const { return *actions_; }
    CommandBar* Bar() const { return commandBar_; }
    HarrowdaleView* View() const { return view_; }
    OutputWnd* ActivityPane() const { return output_; }
    TransferPoller* Transfers() const { return transfers_; }
    Tray& TrayIcon() { return tray_; }
    // Turns the engine's alerts into desktop notifications; a click on one calls ShowTransfers().
    NotificationCentre* Notifications() const { return notifications_; }
    bool TrayMode() const { return trayMode_; }
    unsigned AppLook() const { return appLook_; }

    // The first show at start: hidden in tray mode (minimised where the desktop has no
    // notification area, so the window can always be found again), else normal.
    void ShowAtStart();
    // Brings the window back from the tray, a minimised state or behind other windows.
    void ShowFromTray();
    // SIGTERM, SIGINT: the close of Exit with the question answered "No".
    void CloseWithoutQuestion();
    // Files dropped on the window: the first one is opened as the project. False when none is local.
    bool OpenDroppedFiles(const QList<QUrl>& urls);
    // The close completed: the project's threads have ended.
    bool Closed() const { return closed_; }

public slots:
    void OnApplicationLook(unsigned id);
    void ToggleActivityPane();
    void CheckForUpgrade(bool silent);
    void OnAbout();
    // "Upload All Now": every file the selected tasks accept is queued; the folders are read on
    // the engine's catch-up thread, so a large one does not hold up the window.
    void OnUploadAllNow();
    // Brings the window forward with the pane on its Transfers tab (a click on a notification).
    void ShowTransfers();
    // "Retry now" on the rows selected in the Transfers tab, or on every row that can be retried
    // when none is selected; "Remove" on the selected rows.
    void OnRetryTransfers();
    // Every upload that can be retried is tried again at once (the tray's "Retry now").
    void RetryAllTransfers();
    // The pause switch, from the command bar or the tray.
    void TogglePause();
    // The paused note, the tray's tooltip and icon follow the queue and the pause switch.
    void UpdateUploadState();
    // The Transfers tab's bar of deletions held for the user's word follows the engine's list.
    void UpdateHeldDeletions();
    // Shrinks and moves the window so that all of it lies on its screen's free area.
    void FitToScreen();
    // "Upload this type too": the pattern joins the task's "Also upload these file types", and
    // the task is caught up so the files it skipped go up now.
    void UploadTypeToo(const harrowdale::SkippedType& type);
    void OnRemoveTransfers();

signals:
    // The window has closed for good; the program may end.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectActions();
    void UpdateTitle();
    void UpdateRecentFiles();
    void UpdateActivityCheck();

    HarrowdaleDoc& doc_;
    SettingsStore& store_;
    AppSettings& settings_;
    DialogSeams dialogs_;
    const bool trayMode_;
    unsigned appLook_;

    FrameActions* actions_;
    CommandBar* commandBar_;
    HarrowdaleView* view_;
    OutputWnd* output_;
    TransferPoller* transfers_;
    QLabel* statusPane_;
    QLabel* statusPaneRight_;
    QLabel* pausedPane_;
    QTimer stateTimer_;
    uint64_t skippedVersion_ = ~uint64_t{0};
    Tray tray_;
    NotificationCentre* notifications_;
    bool skipQuestion_ = false;
    bool closed_ = false;
};

}  // namespace harrowdale::gui
