/*
 * Keeps the tray icon and its menu, and turns clicks on them into signals. Create() starts from a
 * clean state by removing any earlier icon, while the menu is built once and reused.
 */
#include "gui/desktop/tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace harrowdale::gui {

Tray::Tray(QObject* parent) : QObject(parent) {}

Tray::~Tray() {
    Remove();
    delete menu_;
}

bool Tray::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool Tray::Create(QWidget* window, const QString& tip) {
    Remove();
    // The icon does not own its menu, so the menu, its action and their connection outlast
    // Remove() and serve the next icon.
    if (!menu_) {
        menu_ = new QMenu(window);
        exitAction_ = menu_->addAction(QStringLiteral("E&xit Harrowdale"));
        connect(exitAction_, &QAction::triggered, this, &Tray::exitRequested);
    }
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    // A tip of 64 characters is cut to 63; one of 63 stays whole.
    icon_->setToolTip(tip.size() >= 64 ? tip.left(63) : tip);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
            case QSystemTrayIcon::Trigger:
            case QSystemTrayIcon::DoubleClick:
            case QSystemTrayIcon::MiddleClick:
                emit restoreRequested();
                break;
            default:  // the context menu shows itself
                break;
        }
    });
    connect(icon_, &QSystemTrayIcon::messageClicked, this, &Tray::messageClicked);
    icon_->show();
    // Even when this is false the icon object remains, so Exists() alone does not prove that
    // anything is visible.
    return Available();
}

void Tray::Remove() {
    if (icon_) {
        icon_->hide();
        delete icon_;
        icon_ = nullptr;
    }
}

bool Tray::Exists() const { return icon_ != nullptr; }

}  // namespace harrowdale::gui
