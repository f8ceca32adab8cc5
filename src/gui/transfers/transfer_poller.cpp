#include "gui/transfers/transfer_poller.h"

#include <QWidget>

#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"
#include "upload/upload_queue.h"

namespace harrowdale::gui {

TransferPoller::TransferPoller(UploadQueue& queue, TransferListView& view, QWidget& window, QObject* parent)
    : QObject(parent), queue_(queue), view_(view), window_(window) {
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setInterval(kIdleIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(false); });
    connect(&view_, &TransferListView::shown, this, &TransferPoller::Refresh);
    timer_.start();
}

void TransferPoller::Poll() {
    Poll(false);
}

void TransferPoller::Refresh() {
    Poll(true);
}

void TransferPoller::Poll(bool forceRows) {
    const TransferProgress progress = queue_.Progress();
    const QString line = QString::fromStdString(ProgressText(progress));
    if (line != progressLine_) {
        progressLine_ = line;
        emit progressLineChanged(progressLine_);
    }

    if (view_.isVisible()) {
        TransferListModel& model = *view_.Model();
        // Moving bytes and countdowns leave the change count as it is: such rows are fetched anyway.
        if (forceRows || model.HasMovingRows() || queue_.Status().changes != model.Version()) {
            model.SetSnapshot(queue_.Transfers(kMaxQueuedRows));
        }
    }

    // A queue waiting out a server's pause is active but still: once a second is enough for its
    // countdown, and an outage of hours costs nothing.
    const bool moving =
        progress.active && (progress.bytesSent != lastBytes_ || progress.filesDone != lastFilesDone_);
    lastBytes_ = progress.bytesSent;
    lastFilesDone_ = progress.filesDone;
    const bool seen = window_.isVisible() && !window_.isMinimized();
    const int interval = moving && seen ? kBusyIntervalMs : kIdleIntervalMs;
    if (timer_.interval() != interval) {
        timer_.setInterval(interval);
    }
}

}  // namespace harrowdale::gui
