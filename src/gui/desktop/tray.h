#pragma once

// The notification-area icon of tray mode. A click, a double click or a middle click brings the
// window back. Its menu: "Show Harrowdale", "Pause" (or "Resume" while paused), "Retry now" and
// "Exit Harrowdale". The tooltip says how the uploads stand, and the icon carries a small mark
// while they are failing, so a glance at the panel tells whether all is well.

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace harrowdale::gui {

// How the uploads stand, for the tooltip.
struct TrayState {
    bool paused = false;
    std::size_t waitingToRetry = 0;  // queued files whose server is failing
    std::size_t queued = 0;          // every queued file
};

// "Harrowdale — paused", "Harrowdale — 3 files waiting to retry", "Harrowdale — uploading 12
// files", "Harrowdale — all uploaded".
QString TrayTip(const TrayState& state);

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(QObject* parent = nullptr);
    ~Tray() override;

    // Whether the desktop has a notification area at all.
    static bool Available();

    // Shows the icon with the tip (cut to 63 characters, as long as tips may be). False when the
    // desktop offers no notification area.
    bool Create(QWidget* window, const QString& tip);
    void Remove();
    bool Exists() const;
    // The tooltip, the Pause item's words and the icon's failing mark follow the state.
    void SetState(const TrayState& state);

    QSystemTrayIcon* Icon() const { return icon_; }
    QMenu* Menu() const { return menu_; }
    QAction* ShowAction() const { return showAction_; }
    QAction* PauseAction() const { return pauseAction_; }
    QAction* RetryAction() const { return retryAction_; }
    QAction* ExitAction() const { return exitAction_; }

signals:
    // The user asked for the window.
    void restoreRequested();
    // "Pause" or "Resume".
    void pauseRequested();
    // "Retry now": every upload waiting for its server is tried again at once.
    void retryRequested();
    // The user chose "Exit Harrowdale".
    void exitRequested();
    // The user clicked the balloon message the icon showed.
    void messageClicked();

private:
    void ShowTip(const QString& tip);

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* showAction_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QAction* retryAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QIcon plainIcon_;
    QIcon failingIcon_;
    bool failing_ = false;
};

}  // namespace harrowdale::gui
