#pragma once

// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in a terminal) arrive as a Qt signal on the UI
// thread, so the program can end in its orderly way instead of dying mid-upload.

#include <QObject>

class QSocketNotifier;

namespace harrowdale::gui {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    // One per process.
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

signals:
    void terminateRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace harrowdale::gui
