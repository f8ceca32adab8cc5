#pragma once

// The dockable Activity pane: a tab "Activity" holding the list of activity lines. It can dock on
// any side, float and close; hiding it keeps its lines.

#include <QDockWidget>

class QTabWidget;

namespace harrowdale::gui {

class OutputList;

class OutputWnd : public QDockWidget {
    Q_OBJECT
public:
    explicit OutputWnd(QWidget* parent = nullptr);

    OutputList* List() const { return list_; }

private:
    QTabWidget* tabs_;
    OutputList* list_;
};

}  // namespace harrowdale::gui
