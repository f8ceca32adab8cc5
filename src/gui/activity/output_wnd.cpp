#include "gui/activity/output_wnd.h"

#include <QTabWidget>

#include "gui/activity/output_list.h"
#include "gui/transfers/transfer_list_view.h"

namespace harrowdale::gui {

OutputWnd::OutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("Activity"), parent) {
    setObjectName(QStringLiteral("ActivityPane"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    list_ = new OutputList(tabs_);
    list_->setObjectName(QStringLiteral("ActivityList"));
    tabs_->addTab(list_, QIcon(QStringLiteral(":/harrowdale/icons/activity.svg")), QStringLiteral("Activity"));
    transfers_ = new TransferListView(tabs_);
    tabs_->addTab(transfers_, QIcon(QStringLiteral(":/harrowdale/icons/server.svg")),
                  QStringLiteral("Transfers"));
    setWidget(tabs_);
}

void OutputWnd::ShowTransfers() {
    tabs_->setCurrentWidget(transfers_);
    show();
    raise();  // in front of a pane tabbed with it in the same dock area
}

}  // namespace harrowdale::gui
