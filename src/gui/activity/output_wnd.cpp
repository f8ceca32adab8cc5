/*
 * Builds the dock's two tabs and keeps a count label in the corner of the tab bar.
 * UpdateMoreQueued works the label out afresh from the model and the current tab, so the two
 * signals that lead to it, a changed count and a changed tab, need to carry nothing.
 */
#include "gui/activity/output_wnd.h"

#include <QLabel>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>

#include "gui/activity/output_list.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"

namespace harrowdale::gui {

OutputWnd::OutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("Activity"), parent) {
    // QMainWindow matches docks to a saved layout by object name, so a new name would no longer
    // fit a stored one.
    setObjectName(QStringLiteral("ActivityPane"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);

    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    list_ = new OutputList(tabs_);
    list_->setObjectName(QStringLiteral("ActivityList"));
    tabs_->addTab(list_, QIcon(QStringLiteral(":/harrowdale/icons/activity.svg")),
                  QStringLiteral("Activity"));
    transfers_ = new TransferListView(tabs_);
    tabs_->addTab(transfers_, QIcon(QStringLiteral(":/harrowdale/icons/server.svg")),
                  QStringLiteral("Transfers"));
    moreQueued_ = new QLabel(tabs_);
    moreQueued_->setObjectName(QStringLiteral("MoreQueued"));
    moreQueued_->setContentsMargins(6, 0, 6, 0);
    moreQueued_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabs_->setCornerWidget(moreQueued_, Qt::BottomRightCorner);
    moreQueued_->hide();
    connect(transfers_->Model(), &TransferListModel::queuedNotShownChanged, this,
            &OutputWnd::UpdateMoreQueued);
    // Connected after the tabs are added: the first addTab already changes the current tab, and
    // the slot needs transfers_ and moreQueued_ to be set.
    connect(tabs_, &QTabWidget::currentChanged, this, &OutputWnd::UpdateMoreQueued);
    setWidget(tabs_);
}

void OutputWnd::UpdateMoreQueued() {
    const std::size_t more = transfers_->Model()->QueuedNotShown();
    // With 1234 files waiting the label still stays hidden on the Activity tab; switching to
    // Transfers runs this again and shows it.
    if (more == 0 || tabs_->currentWidget() != transfers_) {
        moreQueued_->hide();
        return;
    }
    moreQueued_->setText(
        QStringLiteral("%1 more queued").arg(QLocale().toString(static_cast<qulonglong>(more))));
    // As tall as the tabs, so its words sit on the line of theirs rather than above it.
    moreQueued_->setFixedHeight(tabs_->tabBar()->sizeHint().height());
    moreQueued_->show();
}

void OutputWnd::ShowTransfers() {
    tabs_->setCurrentWidget(transfers_);
    show();
    raise();  // in front of a pane tabbed with it in the same dock area
}

}  // namespace harrowdale::gui
