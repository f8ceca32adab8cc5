#pragma once

// The Transfers tab: a row per upload with its progress bar and, on rows that failed, the reason.
// "Retry now" and "Remove" follow the selection: they are enabled when a selected row accepts
// them ("Retry now" with nothing selected: when any row does), and they are offered in the context
// menu too. During a burst the rows being sent stay in view, until the user scrolls or selects.

#include <QList>
#include <QTableView>
#include <cstdint>

class QAction;

namespace harrowdale::gui {

class TransferListModel;

class TransferListView : public QTableView {
    Q_OBJECT
public:
    explicit TransferListView(QWidget* parent = nullptr);

    TransferListModel* Model() const { return model_; }
    // The window's commands for the selected rows.
    void SetCommands(QAction* retry, QAction* remove);

    // Ids of the selected rows that accept "Retry now" or "Remove", top to bottom.
    QList<uint64_t> RetryableSelection() const;
    QList<uint64_t> RemovableSelection() const;
    // Whether the list keeps the rows being sent in view.
    bool FollowsUploads() const { return followUploads_; }

public slots:
    void UpdateCommands();

signals:
    // The tab came into view: its rows are worth fetching now.
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    template <typename Accepts>
    QList<uint64_t> SelectedIds(Accepts accepts) const;
    bool AnyRetryable() const;
    int FirstUploadingRow() const;
    void KeepUploadsInView();

    TransferListModel* model_;
    QAction* retry_ = nullptr;
    QAction* remove_ = nullptr;
    bool followUploads_ = true;
};

}  // namespace harrowdale::gui
