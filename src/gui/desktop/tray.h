#pragma once

// The notification-area icon of tray mode. A click, a double click or a middle click brings the
// window back; the context menu holds the one item "Exit Harrowdale".

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace harrowdale::gui {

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

    QSystemTrayIcon* Icon() const { return icon_; }
    QAction* ExitAction() const { return exitAction_; }

signals:
    // The user asked for the window.
    void restoreRequested();
    // The user chose "Exit Harrowdale".
    void exitRequested();
    // The user clicked the balloon message the icon showed.
    void messageClicked();

private:
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* exitAction_ = nullptr;
};

}  // namespace harrowdale::gui
