#pragma once

// Keeps the Transfers tab and the status bar's figure up to date by asking the upload queue on a
// timer. The engine sends nothing on its own, so the timer is the price: four times a second only
// while bytes are moving and someone can see the window, once a second otherwise, and the rows
// are built only while the tab is in view and something changed.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace harrowdale {
class UploadQueue;
}

namespace harrowdale::gui {

class TransferListView;

class TransferPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kBusyIntervalMs = 250;
    static constexpr int kIdleIntervalMs = 1000;
    // Queued jobs shown as rows; a long queue beyond them shows in the status bar's figure.
    static constexpr std::size_t kMaxQueuedRows = 1000;

    // `window`: when it is hidden or minimised nobody sees the figures, so they are not hurried.
    TransferPoller(UploadQueue& queue, TransferListView& view, QWidget& window, QObject* parent = nullptr);

    int Interval() const { return timer_.interval(); }
    // "12 of 340 files, 3.1 MB/s" while a burst goes up, else empty.
    const QString& ProgressLine() const { return progressLine_; }

public slots:
    void Poll();
    // The rows now, whatever the queue's change count says (the tab came into view, or a command
    // changed them).
    void Refresh();

signals:
    void progressLineChanged(const QString& line);

private:
    void Poll(bool forceRows);

    UploadQueue& queue_;
    TransferListView& view_;
    QWidget& window_;
    QTimer timer_;
    QString progressLine_;
    uint64_t lastBytes_ = 0;
    uint64_t lastFilesDone_ = 0;
};

}  // namespace harrowdale::gui
