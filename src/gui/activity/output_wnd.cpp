#include "gui/activity/output_wnd.h"

#include <QTabWidget>

#include "gui/activity/output_list.h"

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
    setWidget(tabs_);
}

}  // namespace harrowdale::gui
