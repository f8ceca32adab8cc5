#pragma once

// The dockable Activity pane: a tab "Activity" holding the list of activity lines, and a tab
// "Transfers" with a row per upload. It can dock on any side, float and close; hiding it keeps its
// lines.

#include <QDockWidget>

class QTabWidget;

namespace harrowdale::gui {

class OutputList;
class TransferListView;

class OutputWnd : public QDockWidget {
    Q_OBJECT
public:
    explicit OutputWnd(QWidget* parent = nullptr);

    OutputList* List() const { return list_; }
    TransferListView* Transfers() const { return transfers_; }
    QTabWidget* Tabs() const { return tabs_; }

    // Shows the pane (docked or floating, as the user left it) on the Transfers tab.
    void ShowTransfers();

private:
    QTabWidget* tabs_;
    OutputList* list_;
    TransferListView* transfers_;
};

}  // namespace harrowdale::gui
