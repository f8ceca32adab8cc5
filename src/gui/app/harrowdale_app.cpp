#include "gui/app/harrowdale_app.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "gui/app/password_move_offer.h"
#include "gui/app/resources.h"
#include "gui/app/signal_bridge.h"
#include "gui/app/single_instance.h"
#include "gui/desktop/looks.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"

namespace harrowdale::gui {

HarrowdaleApp::HarrowdaleApp(DialogSeams dialogs, QObject* parent)
    : QObject(parent), dialogs_(std::move(dialogs)) {
    InitResources();
}

HarrowdaleApp::~HarrowdaleApp() {
    // The frame was given the document, so it goes first; both go while the settings they were
    // given still exist.
    frame_.reset();
    doc_.reset();
}

HarrowdaleApp::Start HarrowdaleApp::InitInstance(const QStringList& arguments) {
    line_ = ParseCommandLine(arguments);
    store_ = &SettingsStore::Default();

    instance_ = std::make_unique<SingleInstance>(QString::fromStdString(store_->path()));
    if (instance_->HandOver(line_.project)) {
        return Start::kHandedOver;
    }
    instance_->Listen();

    QApplication::setApplicationName(QStringLiteral("Harrowdale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Harrowdale"));
    QApplication::setDesktopFileName(QStringLiteral("harrowdale"));
    // The drawing for small sizes keeps the icon legible in a taskbar or tray.
    QIcon icon;
    for (int size : {16, 22, 24}) {
        icon.addFile(QStringLiteral(":/harrowdale/icons/harrowdale-small.svg"), QSize(size, size));
    }
    icon.addFile(QStringLiteral(":/harrowdale/icons/harrowdale.svg"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("harrowdale"), icon));
    // The tray icon keeps a hidden program alive; only the window's close ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    RememberDesktopStyle();

    settings_ = std::make_unique<AppSettings>(*store_);
    doc_ = std::make_unique<HarrowdaleDoc>(*store_, *settings_);
    frame_ = std::make_unique<MainFrame>(*doc_, *store_, *settings_, dialogs_, line_.trayMode);
    connect(frame_.get(), &MainFrame::closed, this, &HarrowdaleApp::finished);

    signals_ = std::make_unique<SignalBridge>();
    connect(signals_.get(), &SignalBridge::terminateRequested, frame_.get(),
            &MainFrame::CloseWithoutQuestion);
    // Logging out through the desktop's session manager ends the program as a signal does: the
    // window would otherwise be closed with its questions, and a question holds up the logout.
    connect(qApp, &QGuiApplication::commitDataRequest, frame_.get(), &MainFrame::CloseWithoutQuestion);
    connect(instance_.get(), &SingleInstance::openRequested, this, &HarrowdaleApp::OnOpenRequested);

    if (!line_.project.isEmpty()) {
        // A project named on the command line that cannot be opened ends the program, after the
        // message that says why.
        if (!doc_->OpenDocumentFile(line_.project)) {
            doc_->CloseDocument();
            return Start::kFailed;
        }
    } else {
        const QString last = QString::fromStdString(settings_->LastDoc());
        if (!last.isEmpty()) {
            doc_->OpenDocumentFile(last);
        }
    }

    frame_->ShowAtStart();
    // Asked once the window is up, and not at a start into the tray, where nobody is looking yet.
    if (!line_.trayMode) {
        QMetaObject::invokeMethod(
            frame_.get(), [this] { OfferToMovePasswords(frame_.get(), *store_, *settings_); },
            Qt::QueuedConnection);
    }

    const uint32_t runs = settings_->IncrementRuns();
    if (runs > 1 && settings_->CheckForUpgrades()) {
        QMetaObject::invokeMethod(
            frame_.get(), [frame = frame_.get()] { frame->CheckForUpgrade(true); }, Qt::QueuedConnection);
    }
    return Start::kRun;
}

void HarrowdaleApp::OnOpenRequested(const QString& project) {
    frame_->ShowFromTray();
    if (!project.isEmpty()) {
        doc_->OpenDocumentFile(project);
    }
}

}  // namespace harrowdale::gui
