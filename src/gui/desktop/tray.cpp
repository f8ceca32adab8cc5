/*
 * Keeps the notification-area icon, its menu and its tooltip in step with the uploads. Create
 * builds the icon and, the first time, the menu; SetState then updates the words, the retry item
 * and the failing mark. Clicks and menu items are passed on as signals, and nothing here acts on
 * the uploads itself. The menu and the last failing state outlive Remove, so the icon can be taken
 * away and created again.
 */
#include "gui/desktop/tray.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace harrowdale::gui {
namespace {

constexpr int kLongestTip = 63;

// The program's icon with a red dot in its lower right corner, at every size the icon has.
QIcon WithFailingMark(const QIcon& icon) {
    QIcon marked;
    QList<QSize> sizes = icon.availableSizes();
    // An icon can report no sizes, for example when it is empty; the usual panel sizes are then
    // drawn instead.
    if (sizes.isEmpty()) {
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    for (const QSize& size : sizes) {
        QPixmap pixmap = icon.pixmap(size);
        // With no picture at this size, the dot is drawn on a transparent ground, so a failure
        // still shows.
        if (pixmap.isNull()) {
            pixmap = QPixmap(size);
            pixmap.fill(Qt::transparent);
        }
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter works in device-independent units, so the pixel width is divided by the
        // ratio. A side of 32 gives a dot of 14.4 that starts at 17.6; below a side of about 13
        // the minimum of 6 applies.
        const qreal side = pixmap.width() / pixmap.devicePixelRatio();
        const qreal dot = std::max<qreal>(6, side * 0.45);
        const QRectF mark(side - dot, side - dot, dot, dot);
        painter.setPen(QPen(Qt::white, std::max<qreal>(1, dot / 8)));
        painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
        painter.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

QString Files(std::size_t count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

}  // namespace

// The order of the tests is the priority: with 12 files queued and 3 of them waiting, the tip
// speaks of the 3, and while paused of neither.
QString TrayTip(const TrayState& state) {
    const QString name = QStringLiteral("Harrowdale \u2014 ");
    if (state.paused) {
        return name + QStringLiteral("paused");
    }
    if (state.waitingToRetry > 0) {
        return name + Files(state.waitingToRetry) + QStringLiteral(" waiting to retry");
    }
    if (state.queued > 0) {
        return name + QStringLiteral("uploading ") + Files(state.queued);
    }
    return name + QStringLiteral("all uploaded");
}

Tray::Tray(QObject* parent) : QObject(parent) {}

Tray::~Tray() {
    // The icon goes first, since it still points at the menu, which it does not own.
    Remove();
    delete menu_;
}

bool Tray::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool Tray::Create(QWidget* window, const QString& tip) {
    Remove();
    // Built once, so a second Create does not connect the actions twice; its `window` is then not
    // used.
    if (!menu_) {
        menu_ = new QMenu(window);
        showAction_ = menu_->addAction(QStringLiteral("&Show Harrowdale"));
        pauseAction_ = menu_->addAction(QStringLiteral("&Pause"));
        retryAction_ = menu_->addAction(QStringLiteral("&Retry now"));
        menu_->addSeparator();
        exitAction_ = menu_->addAction(QStringLiteral("E&xit Harrowdale"));
        menu_->setDefaultAction(showAction_);
        connect(showAction_, &QAction::triggered, this, &Tray::restoreRequested);
        connect(pauseAction_, &QAction::triggered, this, &Tray::pauseRequested);
        connect(retryAction_, &QAction::triggered, this, &Tray::retryRequested);
        connect(exitAction_, &QAction::triggered, this, &Tray::exitRequested);
    }
    plainIcon_ = QApplication::windowIcon();
    failingIcon_ = WithFailingMark(plainIcon_);
    // failing_ may have been set while there was no icon, so a new icon starts with the right
    // mark.
    icon_ = new QSystemTrayIcon(failing_ ? failingIcon_ : plainIcon_, this);
    ShowTip(tip);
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
    // False does not undo anything: the icon object stays and Exists() is true.
    return Available();
}

void Tray::ShowTip(const QString& tip) {
    if (icon_) {
        icon_->setToolTip(tip.size() > kLongestTip ? tip.left(kLongestTip) : tip);
    }
}

void Tray::SetState(const TrayState& state) {
    // The menu's actions are created together, so this one test covers retryAction_ too.
    if (pauseAction_) {
        pauseAction_->setText(state.paused ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
        retryAction_->setEnabled(state.waitingToRetry > 0);
    }
    // A pause hides the mark even when files are waiting to retry.
    const bool failing = state.waitingToRetry > 0 && !state.paused;
    if (icon_ && failing != failing_) {
        icon_->setIcon(failing ? failingIcon_ : plainIcon_);
    }
    // Stored even without an icon, for the next Create to use.
    failing_ = failing;
    ShowTip(TrayTip(state));
}

void Tray::Remove() {
    if (icon_) {
        icon_->hide();
        delete icon_;
        icon_ = nullptr;
    }
}

bool Tray::Exists() const {
    return icon_ != nullptr;
}

}  // namespace harrowdale::gui
