#include "gui/dialogs/upgrade/upgrade_check_flow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "gui/desktop/message_boxes.h"
#include "platform/settings_store.h"
#include "upgrade/upgrade_url.h"
#include "upgrade/version.h"

namespace harrowdale::gui {
namespace {

// As much of a failure's text as a message box has ever shown.
constexpr int kMaxErrorTextLength = 2048;

}  // namespace

UpgradeCheckFlow::UpgradeCheckFlow(UpgradeCheckOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

UpgradeCheckFlow::~UpgradeCheckFlow() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool UpgradeCheckFlow::Start(QWidget* parent, bool silent) {
    if (running_) {
        return false;
    }
    running_ = true;
    silent_ = silent;
    parent_ = parent;
    // Read here, on the window's thread: the worker gets copies only.
    const std::string url = ConfiguredUpgradeUrl(SettingsStore::Default());
    const CKXVersion own;
    worker_ = std::thread([this, url, own, options = options_] {
        UpgradeCheckResult result = CheckForUpgrade(url, own, options);
        // Queued to this object's thread. The destructor joins before the object goes, and a
        // queued call still pending then is dropped with the object.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { Report(result); }, Qt::QueuedConnection);
    });
    return true;
}

void UpgradeCheckFlow::Report(const UpgradeCheckResult& result) {
    // The worker's last act was to queue this call: it has ended or is about to.
    worker_.join();
    QWidget* parent = parent_.data();
    switch (result.outcome) {
        case UpgradeOutcome::kFailed: {
            // One box for one failure: what failed, and why when the connection is to blame.
            const bool connection = result.error && IsConnectionFailure(result.error->kind);
            const QString why =
                connection ? QString::fromStdString(result.error->text).left(kMaxErrorTextLength) : QString();
            if (!silent_) {
                ShowMessage(parent, connection ? QMessageBox::Warning : QMessageBox::NoIcon,
                            why.isEmpty()
                                ? QString::fromStdString(result.message)
                                : QString::fromStdString(result.message) + QStringLiteral("\n\n") + why);
            } else if (connection) {
                ShowMessage(parent, QMessageBox::Warning, why);
            }
            break;
        }
        case UpgradeOutcome::kNewerVersion:
            if (ShowMessage(parent, QMessageBox::Information, QString::fromStdString(result.message),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes &&
                !result.upgrade_info_url.empty()) {
                QDesktopServices::openUrl(QUrl(QString::fromStdString(result.upgrade_info_url)));
            }
            break;
        case UpgradeOutcome::kUpToDate:
            if (!silent_) {
                ShowMessage(parent, QMessageBox::Information, QString::fromStdString(result.message));
            }
            break;
    }
    running_ = false;
    emit finished();
}

void RunUpgradeCheck(QWidget* parent, bool silent) {
    // A child of the application, so it is gone (and its worker joined) before the application is.
    static QPointer<UpgradeCheckFlow> flow;
    if (flow.isNull()) {
        flow = new UpgradeCheckFlow({}, QCoreApplication::instance());
    }
    flow->Start(parent, silent);
}

}  // namespace harrowdale::gui
