#pragma once

// The window side of the upgrade check: asks the version endpoint on a worker thread, so the
// window keeps working while the server answers, and tells the user the outcome once it is
// there. One check at a time: asking again while one runs does nothing.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <thread>

#include "upgrade/upgrade_check.h"

namespace harrowdale::gui {

class UpgradeCheckFlow : public QObject {
    Q_OBJECT

public:
    explicit UpgradeCheckFlow(UpgradeCheckOptions options = {}, QObject* parent = nullptr);
    // Waits for a check still running: the engine's time limits bound the wait.
    ~UpgradeCheckFlow() override;

    // Starts a check of the address in the settings. silent: the start-up check, which speaks only
    // of a newer version and of a connection that failed. False when a check was already running.
    bool Start(QWidget* parent, bool silent);
    // From Start until the user has answered what the check had to say.
    bool IsRunning() const { return running_; }

signals:
    void finished();

private:
    void Report(const UpgradeCheckResult& result);

    UpgradeCheckOptions options_;
    std::thread worker_;
    bool running_ = false;
    bool silent_ = false;
    QPointer<QWidget> parent_;
};

// The program's one flow, for the Check for Upgrade command and the start-up check.
void RunUpgradeCheck(QWidget* parent, bool silent);

}  // namespace harrowdale::gui
