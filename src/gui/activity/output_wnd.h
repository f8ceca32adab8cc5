#pragma once

// The dockable Activity pane: a tab "Activity" holding the list of activity lines, and a tab
// "Transfers" with a row per upload (of a long queue, its first files and a count of the rest). It can dock
// on any side, float and close; hiding it keeps its lines.

#include <QDockWidget>

class QAction;
class QLabel;
class QTabWidget;
class QToolButton;

namespace harrowdale::gui {

class HeldDeletionsBar;
class OutputList;
class SkippedList;
class TransferListView;

class OutputWnd : public QDockWidget {
    Q_OBJECT
public:
    explicit OutputWnd(QWidget* parent = nullptr);

    OutputList* List() const { return list_; }
    TransferListView* Transfers() const { return transfers_; }
    // Deletions on the server waiting for the user's word, above the transfer list.
    HeldDeletionsBar* HeldDeletions() const { return heldDeletions_; }
    // The files the tasks leave alone for their type, above the transfers.
    SkippedList* Skipped() const { return skipped_; }
    // The Transfers tab's page: what waits for the user's word above the transfers.
    QWidget* TransfersPage() const { return transfersPage_; }
    QTabWidget* Tabs() const { return tabs_; }

    // Shows the pane (docked or floating, as the user left it) on the Transfers tab.
    void ShowTransfers();

    // "1,234 more queued" beside the tabs while the Transfers tab is shown and the queue is longer
    // than its rows; hidden otherwise.
    QLabel* MoreQueued() const { return moreQueued_; }
    // The Transfers tab's own "Retry now" button beside the tabs, shown with that tab.
    QToolButton* RetryButton() const { return retryButton_; }
    void SetRetryCommand(QAction* retry);

private:
    void UpdateMoreQueued();
    void TabChanged();

    QTabWidget* tabs_;
    QLabel* moreQueued_;
    QToolButton* retryButton_;
    OutputList* list_;
    QWidget* transfersPage_;
    HeldDeletionsBar* heldDeletions_;
    TransferListView* transfers_;
    SkippedList* skipped_;
};

}  // namespace harrowdale::gui
