/*
 * Builds the main window around one document and routes every command to the view, the document's
 * session or a dialog. The constructor creates the actions, then the parts that use them, connects
 * everything and only then restores the stored layout. From there on state is pulled: a one-second
 * timer reads pause, queue, skipped types and held deletions from the session, and handlers that
 * change the session refresh the affected parts themselves instead of waiting for the next tick.
 * Closing runs through closeEvent(), which may still be refused by the user up to a fixed point,
 * then stores the layout, shuts the document down and emits closed().
 */
#include "gui/main_window/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "gui/activity/output_wnd.h"
#include "gui/desktop/dbus_notifications.h"
#include "gui/desktop/help_file.h"
#include "gui/desktop/looks.h"
#include "gui/desktop/message_boxes.h"
#include "gui/desktop/notification_centre.h"
#include "gui/desktop/tray_balloon.h"
#include "gui/desktop/workspace_state.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/about_dlg.h"
#include "gui/main_window/command_bar.h"
#include "gui/main_window/frame_actions.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "gui/transfers/held_deletions_bar.h"
#include "gui/transfers/skipped_list.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"
#include "gui/transfers/transfer_poller.h"
#include "platform/app_settings.h"
#include "watch/file_filter.h"

namespace harrowdale::gui {

MainFrame::MainFrame(HarrowdaleDoc& doc, SettingsStore& store, AppSettings& settings, DialogSeams dialogs,
                     bool trayMode, QWidget* parent)
    : QMainWindow(parent),
      doc_(doc),
      store_(store),
      settings_(settings),
      dialogs_(std::move(dialogs)),
      trayMode_(trayMode),
      appLook_(NormalizedLook(settings.ApplicationLook())) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(QApplication::windowIcon());
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    doc_.SetWindow(this);

    // The actions must exist before anything below: OnApplicationLook() sets check marks on them,
    // the command bar is built from them, and the Activity pane receives two of them.
    actions_ = new FrameActions(this);
    addActions(actions_->All());

    // The stored look as it is: an identifier the menu does not offer still has its own look.
    OnApplicationLook(settings.ApplicationLook());

    commandBar_ = new CommandBar(*actions_, this);
    setMenuWidget(commandBar_);

    view_ = new HarrowdaleView(doc_, dialogs_, this);
    setCentralWidget(view_);

    statusPane_ = new QLabel(QStringLiteral(" "), this);
    statusPaneRight_ = new QLabel(QStringLiteral(" "), this);
    // Permanent panes: a command's hover text takes the left pane only, never these.
    pausedPane_ = new QLabel(QStringLiteral("Paused: changes are collected and sent when you resume"), this);
    pausedPane_->setObjectName(QStringLiteral("pausedPane"));
    pausedPane_->hide();
    statusBar()->addWidget(statusPane_, 1);
    statusBar()->addPermanentWidget(pausedPane_);
    statusBar()->addPermanentWidget(statusPaneRight_);

    // Created after the view, because the view is handed the pane's list here. Until
    // SetActivityList() runs, TransferActivity() leaves the log lines where they are.
    output_ = new OutputWnd(this);
    addDockWidget(Qt::BottomDockWidgetArea, output_);
    view_->SetActivityList(output_->List());
    output_->Transfers()->SetCommands(actions_->retryTransfer, actions_->removeTransfer);
    output_->SetRetryCommand(actions_->retryTransfer);
    connect(output_->Skipped(), &SkippedList::uploadTypeRequested, this, &MainFrame::UploadTypeToo);
    transfers_ = new TransferPoller(doc_.Session().Queue(), *output_->Transfers(), *this, this);
    // The right pane: the left one gives way to command prompts while the menus are in use.
    connect(transfers_, &TransferPoller::progressLineChanged, this, [this](const QString& line) {
        statusPaneRight_->setText(line.isEmpty() ? QStringLiteral(" ") : line);
    });

    // Without tray mode the icon is not created, yet UpdateUploadState() and closeEvent() still
    // call SetState() and Remove() on tray_, so both calls are also made on a tray that never got
    // Create().
    if (trayMode_) {
        tray_.Create(this, QStringLiteral("Harrowdale"));
        connect(&tray_, &Tray::restoreRequested, this, &MainFrame::ShowFromTray);
        connect(&tray_, &Tray::exitRequested, this, &QWidget::close);
        connect(&tray_, &Tray::pauseRequested, this, &MainFrame::TogglePause);
        connect(&tray_, &Tray::retryRequested, this, &MainFrame::RetryAllTransfers);
    }
    // Once a second is enough for a tooltip and a note; the engine sends nothing on its own.
    stateTimer_.setTimerType(Qt::CoarseTimer);
    connect(&stateTimer_, &QTimer::timeout, this, &MainFrame::UpdateUploadState);
    connect(&stateTimer_, &QTimer::timeout, this, &MainFrame::UpdateHeldDeletions);
    // Both answers of the bar go to the engine first and then redraw the bar from the engine's
    // list, so the result shows at once instead of up to a second later.
    connect(output_->HeldDeletions(), &HeldDeletionsBar::deleteRequested, this, [this] {
        doc_.Session().Mirror().DeleteHeld(0);
        UpdateHeldDeletions();
    });
    connect(output_->HeldDeletions(), &HeldDeletionsBar::keepRequested, this, [this] {
        doc_.Session().Mirror().KeepHeld(0);
        UpdateHeldDeletions();
    });
    stateTimer_.start(1000);
    // The balloon only where the desktop has no notification service; it needs the icon shown.
    notifications_ =
        new NotificationCentre(settings_, *new DbusNotifications(new TrayBalloon(tray_), this), this);
    connect(&doc_, &HarrowdaleDoc::alertRaised, notifications_, &NotificationCentre::Add);
    connect(notifications_, &NotificationCentre::activated, this, &MainFrame::ShowTransfers);

    // Needs the view, the pane and the actions, and runs before the layout is restored, so that a
    // pane hidden or shown by restoreState() already reaches UpdateActivityCheck().
    ConnectActions();
    // The size for a first start: restoreGeometry() leaves it alone when there is no usable stored
    // geometry. In the same way the pane gets its default height of 150 only when restoreState()
    // reports failure.
    resize(900, 560);
    WorkspaceState workspace(store_);
    restoreGeometry(workspace.Geometry());
    if (!restoreState(workspace.Layout())) {
        resizeDocks({output_}, {150}, Qt::Vertical);
    }
    // Comes after the restore, since the stored place may belong to a screen that has shrunk or is
    // no longer connected.
    FitToScreen();
    // isHidden() is asked and not isVisible(): the window itself is not shown yet, so isVisible()
    // would be false for each of its children and the mark would be wrong.
    actions_->viewStatusBar->setChecked(!statusBar()->isHidden());
    UpdateActivityCheck();
    UpdateTitle();
    UpdateRecentFiles();
    UpdateUploadState();
    // The keyboard starts at the task list, the window's reason to be.
    setTabOrder(view_, output_->Tabs());
    view_->setFocus();
}

MainFrame::~MainFrame() = default;

// Called once, from the constructor. A second call would connect everything twice, and a toggle
// such as pause would then flip back at once.
void MainFrame::ConnectActions() {
    FrameActions& a = *actions_;
    connect(a.fileNew, &QAction::triggered, &doc_, [this] { doc_.FileNew(); });
    connect(a.fileOpen, &QAction::triggered, &doc_, [this] { doc_.FileOpen(); });
    connect(a.fileSave, &QAction::triggered, &doc_, [this] { doc_.FileSave(); });
    connect(a.fileSaveAs, &QAction::triggered, &doc_, [this] { doc_.FileSaveAs(); });
    // Exit, like the tray's exit command, is an ordinary close, so the questions in closeEvent()
    // apply to it as well.
    connect(a.appExit, &QAction::triggered, this, &QWidget::close);
    connect(a.appAbout, &QAction::triggered, this, &MainFrame::OnAbout);
    for (QAction* recent : a.recentFiles) {
        connect(recent, &QAction::triggered, this, [this, recent] {
            // The path is read when the command fires, because UpdateRecentFiles() reuses the same
            // actions for other paths. The local copy also stays valid if opening the project
            // changes the list. A failed open of a file that still exists keeps its entry.
            const QString path = recent->data().toString();
            // A project that is gone leaves the list, so the menu stops offering it.
            if (!doc_.OpenDocumentFile(path) && !QFileInfo::exists(path)) {
                doc_.Recent().Remove(path);
                UpdateRecentFiles();
            }
        });
    }

    connect(a.add, &QAction::triggered, view_, &HarrowdaleView::OnAdd);
    connect(a.edit, &QAction::triggered, view_, &HarrowdaleView::OnEdit);
    connect(a.del, &QAction::triggered, view_, &HarrowdaleView::OnDelete);
    // Edit and Delete by key only while the task list has the focus: Return and Delete mean other
    // things in the Activity pane.
    for (QAction* action : {a.edit, a.del}) {
        // A shortcut with this context fires when a widget holding the action has the focus. The
        // constructor had added all the shortcut actions to the window, so these two are taken off
        // it and given to the view.
        action->setShortcutContext(Qt::WidgetShortcut);
        removeAction(action);
        view_->addAction(action);
    }
    connect(a.accounts, &QAction::triggered, view_, &HarrowdaleView::OnAccounts);
    connect(a.uploadAll, &QAction::triggered, this, &MainFrame::OnUploadAllNow);
    connect(a.retryTransfer, &QAction::triggered, this, &MainFrame::OnRetryTransfers);
    connect(a.removeTransfer, &QAction::triggered, this, &MainFrame::OnRemoveTransfers);
    connect(a.pause, &QAction::triggered, this, &MainFrame::TogglePause);
    // TogglePause() flips the session's state and does not look at the mark, so the mark has to
    // start in step with the session.
    a.pause->setChecked(view_->Paused());
    connect(a.settings, &QAction::triggered, this, [this] {
        if (dialogs_.settings) {
            dialogs_.settings(this);
        }
    });
    connect(a.reportBug, &QAction::triggered, this, [] { ContactSupport(); });
    connect(a.help, &QAction::triggered, this,
            [this] { ShowHelp(this, QCoreApplication::applicationFilePath()); });
    connect(a.versionCheck, &QAction::triggered, this, [this] { CheckForUpgrade(false); });

    // toggled also fires when code sets the mark, so the bar follows either way. The Activity
    // pane's action uses triggered instead: UpdateActivityCheck() can then set its mark without
    // toggling the pane again.
    connect(a.viewStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
    connect(a.viewOutput, &QAction::triggered, this, &MainFrame::ToggleActivityPane);
    connect(output_, &QDockWidget::visibilityChanged, this, &MainFrame::UpdateActivityCheck);
    for (QAction* look : a.looks->actions()) {
        connect(look, &QAction::triggered, this, [this, look] { OnApplicationLook(look->data().toUInt()); });
    }

    connect(&doc_, &HarrowdaleDoc::titleChanged, this, &MainFrame::UpdateTitle);
    connect(&doc_, &HarrowdaleDoc::tasksReset, view_, &HarrowdaleView::OnInitialUpdate);
    connect(&doc_, &HarrowdaleDoc::recentFilesChanged, this, &MainFrame::UpdateRecentFiles);
}

void MainFrame::UpdateTitle() {
    // Qt replaces "[*]" with the modified sign while the window is marked as modified and removes
    // it otherwise, so the placeholder has to be in the title for the next line to have an effect.
    setWindowTitle(QStringLiteral("%1[*] - Harrowdale").arg(doc_.Title()));
    setWindowModified(doc_.IsModified());
}

void MainFrame::UpdateRecentFiles() {
    const QStringList files = doc_.Recent().Files();
    // Walks the fixed action slots, not the files: files beyond the last slot are not shown, and
    // slots without a file are hidden.
    for (int i = 0; i < actions_->recentFiles.size(); ++i) {
        QAction* action = actions_->recentFiles[i];
        if (i < files.size()) {
            QString shown = files[i];
            // A single ampersand would mark a menu mnemonic. With "/home/R&D.x" as the third file
            // the text becomes "&3 /home/R&&D.x", shown as "3 /home/R&D.x" with 3 as its key. The
            // action's data keeps the path unescaped, since that is what gets opened.
            shown.replace(QLatin1Char('&'), QLatin1String("&&"));
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            action->setData(files[i]);
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void MainFrame::UpdateActivityCheck() {
    actions_->viewOutput->setChecked(!output_->isHidden());
}

// Runs for a menu choice and once from the constructor, before the other parts exist, so it may
// touch nothing but the actions and the settings. The identifier is normalised first, and that
// value is applied, marked and stored.
void MainFrame::OnApplicationLook(unsigned id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    appLook_ = NormalizedLook(id);
    ApplyLook(appLook_);
    // A stored look the menu does not offer (205 to 214) has no mark.
    for (QAction* action : actions_->looks->actions()) {
        // setChecked() does not emit triggered, so setting the marks does not lead back into this
        // method.
        action->setChecked(action->data().toUInt() == appLook_);
    }
    settings_.SetApplicationLook(appLook_);
    QApplication::restoreOverrideCursor();
}

// Sets the mark from the pane's real state afterwards, because a click on a checkable action has
// already changed the mark by itself.
void MainFrame::ToggleActivityPane() {
    output_->setVisible(output_->isHidden());
    UpdateActivityCheck();
}

// The dialog is a replaceable function that may be empty, in which case the command does nothing.
// The menu passes false for silent.
void MainFrame::CheckForUpgrade(bool silent) {
    if (dialogs_.checkForUpgrade) {
        dialogs_.checkForUpgrade(this, silent);
    }
}

void MainFrame::OnAbout() {
    AboutDlg(this).exec();
}

void MainFrame::OnUploadAllNow() {
    const QList<int> rows = view_->SelectedRows();
    if (rows.isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, QStringLiteral("No items selected."));
        return;
    }
    // The row numbers double as the session's task indexes, so the model's rows and the session's
    // tasks must stay in the same order.
    doc_.Session().UploadAllNow(std::vector<std::size_t>(rows.begin(), rows.end()));
}

// The window comes first, since it may be hidden in the tray. The mark is set last because the
// pane itself may have been closed before.
void MainFrame::ShowTransfers() {
    ShowFromTray();
    output_->ShowTransfers();
    UpdateActivityCheck();
}

void MainFrame::OnRetryTransfers() {
    TransferListView* list = output_->Transfers();
    // The test is for a selection as such, not for retryable rows: if rows are selected but none
    // can be retried, nothing happens, and the command does not fall back to retrying everything.
    if (!list->selectionModel()->hasSelection()) {
        RetryAllTransfers();
        return;
    }
    for (uint64_t id : list->RetryableSelection()) {
        doc_.Session().Queue().RetryTransfer(id);
    }
    transfers_->Refresh();
}

// Takes its rows from the queue and not from the list on screen, so it works the same with the
// window hidden and whatever is selected. Both refreshes at the end are needed: one for the list,
// one for the tray and the paused note.
void MainFrame::RetryAllTransfers() {
    UploadQueue& queue = doc_.Session().Queue();
    // One waiting row per server ends that server's pause for all of its files; the rows past the
    // list's limit are among them.
    for (const TransferRow& row : queue.Transfers(TransferPoller::kMaxQueuedRows).rows) {
        if (TransferListModel::CanRetry(row.state)) {
            queue.RetryTransfer(row.id);
        }
    }
    transfers_->Refresh();
    UpdateUploadState();
}

void MainFrame::UpdateHeldDeletions() {
    output_->HeldDeletions()->Show(doc_.Session().Mirror().Held());
}

// Serves the command bar and the tray alike. The view switches the session, then the mark is read
// back from it, so a tray click, which never touches the action, still updates the mark.
void MainFrame::TogglePause() {
    view_->OnPause();
    actions_->pause->setChecked(view_->Paused());
    UpdateUploadState();
}

void MainFrame::UpdateUploadState() {
    ProjectSession& session = doc_.Session();
    TrayState state;
    state.paused = session.Paused();
    state.queued = session.Queue().PendingJobs();
    // While paused, files waiting for a retry count as none, so the tray state is paused and not
    // both at once.
    state.waitingToRetry = state.paused ? 0 : session.Queue().WaitingToRetry();
    pausedPane_->setVisible(state.paused);
    SkippedTypes& skipped = session.Skipped();
    // The list is rebuilt only when its version has moved, not on each tick. skippedVersion_
    // starts at the largest uint64_t, so a session at version 0 still fills the list on the first
    // call. The version is read before the list: if a change slips in between and moves the
    // version on, the next tick sees it.
    if (const uint64_t version = skipped.Version(); version != skippedVersion_) {
        skippedVersion_ = version;
        output_->Skipped()->SetRows(skipped.List());
    }
    if (actions_->pause->isChecked() != state.paused) {
        actions_->pause->setChecked(state.paused);
    }
    tray_.SetState(state);
}

// Finds the task by name and source, since the skipped entry carries no row number. The first
// match is changed and the loop ends.
void MainFrame::UploadTypeToo(const SkippedType& type) {
    ProjectSession& session = doc_.Session();
    TaskListModel* tasks = view_->Model();
    for (int row = 0; row < tasks->rowCount(); ++row) {
        Task task = tasks->TaskAt(row);
        if (task.name != type.taskName || !(task.source == type.source)) {
            continue;
        }
        // A pattern the list already matches is not added again. "*.log" joined to "*.txt" gives
        // "*.txt,*.log"; joined to an empty list it gives "*.log" without a leading comma.
        if (!MatchPatternList(type.pattern, task.includePatterns)) {
            task.includePatterns += (task.includePatterns.empty() ? "" : ",") + type.pattern;
        }
        // The widened task is put in place before SendSkipped() asks for the files that the old
        // patterns left out. The project now differs from its file, hence the modified flag.
        tasks->ReplaceTask(row, task);
        doc_.SetModifiedFlag(true);
        session.SendSkipped(type);
        break;
    }
    // Done even when no task matched, so an entry whose task was renamed or removed meanwhile
    // leaves the list too.
    session.Skipped().Forget(type.taskName, type.source, type.pattern);
    UpdateUploadState();
}

// Works in two rectangles: Qt's geometry() without the window manager's frame, and the outer one
// with it. Example before the first show, on a free area of 1920 by 1040 at 0,0: a 900 by 560
// window at 1300,700 has an outer rectangle of 916 by 608 at 1292,660. That moves to 1004,432, so
// the window itself lands at 1012,472 with its size unchanged.
void MainFrame::FitToScreen() {
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (screen == nullptr) {
        screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect free = screen->availableGeometry();
    // The window manager's frame is known once the window has been shown; before that, room for a
    // usual one (a title bar and thin borders).
    QMargins frame(8, 40, 8, 8);
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    if (outer != inner && outer.contains(inner)) {
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The room left inside the frame, but no less than the window's minimum size hint, and that in
    // turn capped at the free area so a tiny screen does not ask for more than it has.
    const QSize room = (free.size() - frameSize).expandedTo(minimumSizeHint().boundedTo(free.size()));
    const QSize size = inner.size().boundedTo(room);
    // The whole frame on the screen: a stored place past its edge, or on a screen that is gone, moves
    // back onto it.
    QRect wanted(inner.topLeft() - QPoint(frame.left(), frame.top()), size + frameSize);
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow. A window too large for the area therefore lines up with its left and top
    // edges, keeping the title bar reachable.
    wanted.moveLeft(std::clamp(wanted.left(), free.left(),
                               std::max(free.left(), free.x() + free.width() - wanted.width())));
    wanted.moveTop(std::clamp(wanted.top(), free.top(),
                              std::max(free.top(), free.y() + free.height() - wanted.height())));
    const QRect fitted(wanted.topLeft() + QPoint(frame.left(), frame.top()), size);
    // Setting the geometry only on a real change spares a window that already fits a needless
    // move.
    if (fitted != inner) {
        setGeometry(fitted);
    }
}

// Unlike the retry command, this has no fallback to all rows.
void MainFrame::OnRemoveTransfers() {
    // A row whose upload began meanwhile stays: the queue refuses it, and the list shows why.
    for (uint64_t id : output_->Transfers()->RemovableSelection()) {
        doc_.Session().Queue().RemoveTransfer(id);
    }
    transfers_->Refresh();
}

void MainFrame::ShowAtStart() {
    if (trayMode_ && Tray::Available() && tray_.Exists()) {
        return;  // the icon is the way to the window
    }
    if (trayMode_) {
        // Stays minimised and findable: changeEvent() hides a minimised window only under the same
        // two tray conditions that have just failed here.
        showMinimized();
    } else {
        show();
    }
}

void MainFrame::ShowFromTray() {
    // A window that changeEvent() hid in the tray is still in the minimised state, and a plain
    // show() would bring it back minimised.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainFrame::CloseWithoutQuestion() {
    // Set before close(), because closeEvent() runs inside that call. It skips both the question
    // about waiting uploads and SaveModified(), so unsaved changes are not written.
    skipQuestion_ = true;
    close();
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // A close that arrives after the shutdown is accepted without running the shutdown or emitting
    // closed() again.
    if (closed_) {
        event->accept();
        return;
    }
    if (!skipQuestion_) {
        const std::size_t waiting = doc_.Session().Queue().PendingJobs();
        const QString question =
            waiting == 1 ? QStringLiteral(
                               "1 file is still waiting to be uploaded. Quit anyway? It is sent the next "
                               "time Harrowdale runs.")
                         : QStringLiteral(
                               "%1 files are still waiting to be uploaded. Quit anyway? They are sent the "
                               "next time Harrowdale runs.")
                               .arg(waiting);
        // With nothing waiting the count is tested first and no box appears. "No" is the default
        // button, and dismissing the box without "Yes" also keeps the window open.
        if (waiting > 0 &&
            ShowMessage(this, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::No) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    if (!skipQuestion_ && !doc_.SaveModified()) {
        // Cancelled: the window, its project and its tray icon stay as they were.
        event->ignore();
        return;
    }
    // From here on the close can no longer be refused. The project has been saved or its changes
    // given up, so the flag is cleared.
    doc_.SetModifiedFlag(false);
    // Read after SaveModified(), which can give an untitled project its path, and before the
    // document is closed.
    settings_.SetLastDoc(doc_.PathName().toStdString());
    tray_.Remove();
    // Saved while the panes still stand as the user left them; the constructor reads both values
    // back at the next start.
    WorkspaceState(store_).Save(saveGeometry(), saveState());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Waits for the watcher to stop and the upload in progress to finish.
    doc_.CloseDocument();
    QApplication::restoreOverrideCursor();
    // Set only once CloseDocument() has returned, so neither Closed() nor the signal reports an
    // end while the document is still shutting down.
    closed_ = true;
    event->accept();
    emit closed();
}

void MainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a working icon the window stays minimised, because a hidden one could not be brought
    // back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayMode_ && tray_.Exists() &&
        Tray::Available()) {
        // Hiding inside the state change confuses some window managers: after it.
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Applies the same test to the first URL as OpenDroppedFiles(), so the cursor does not promise
    // a drop that would be refused. The empty check must come before first().
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void MainFrame::dropEvent(QDropEvent* event) {
    if (OpenDroppedFiles(event->mimeData()->urls())) {
        event->acceptProposedAction();
    }
}

bool MainFrame::OpenDroppedFiles(const QList<QUrl>& urls) {
    // Only the first URL counts: a web link followed by a local file is refused.
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return false;
    }
    activateWindow();
    // As with any drop of several files on a document window: the first one is opened, after the
    // drop has ended (the question about unsaved changes must not run inside it).
    const QString path = urls.first().toLocalFile();
    // The path is captured by value because the list of URLs belongs to the drop event, which is
    // gone when the timer fires.
    QTimer::singleShot(0, this, [this, path] { doc_.OpenDocumentFile(path); });
    return true;
}

}  // namespace harrowdale::gui
