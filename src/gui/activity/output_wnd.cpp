/*
 * Builds the dockable pane with an activity tab and a transfers tab, and keeps its title and the
 * tab bar's corner in step with the current tab. Tab changes go to TabChanged, which sets the
 * title and the retry button and then calls UpdateMoreQueued; the transfer model's signal calls
 * UpdateMoreQueued directly. The corner's label and button are thus shown only beside the
 * transfers tab.
 */
#include "gui/activity/output_wnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/activity/output_list.h"
#include "gui/transfers/held_deletions_bar.h"
#include "gui/transfers/skipped_list.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"

namespace harrowdale::gui {

OutputWnd::OutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("Activity"), parent) {
    // QMainWindow saves and restores dock positions by object name, so changing this loses the
    // stored place of the pane.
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
                  QStringLiteral("Activit&y"));
    // Deletions held for the user's word and the file types left alone sit above the list they
    // belong with.
    transfersPage_ = new QWidget(tabs_);
    transfersPage_->setObjectName(QStringLiteral("TransfersPage"));
    auto* page = new QVBoxLayout(transfersPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    heldDeletions_ = new HeldDeletionsBar(transfersPage_);
    skipped_ = new SkippedList(transfersPage_);
    transfers_ = new TransferListView(transfersPage_);
    page->addWidget(heldDeletions_);
    page->addWidget(skipped_);
    // The stretch of 1 gives the list the height left over, while the two widgets above it take
    // only what they need.
    page->addWidget(transfers_, 1);
    tabs_->addTab(transfersPage_, QIcon(QStringLiteral(":/harrowdale/icons/server.svg")),
                  QStringLiteral("Tra&nsfers"));
    // A tab widget takes one widget per corner, so the label and the button share this container.
    auto* corner = new QWidget(tabs_);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 4, 0);
    cornerLayout->setSpacing(4);
    moreQueued_ = new QLabel(corner);
    moreQueued_->setObjectName(QStringLiteral("MoreQueued"));
    moreQueued_->setContentsMargins(6, 0, 6, 0);
    moreQueued_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    moreQueued_->hide();
    retryButton_ = new QToolButton(corner);
    retryButton_->setObjectName(QStringLiteral("RetryButton"));
    retryButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    retryButton_->setAutoRaise(true);
    retryButton_->hide();
    cornerLayout->addWidget(moreQueued_);
    cornerLayout->addWidget(retryButton_);
    tabs_->setCornerWidget(corner, Qt::BottomRightCorner);
    connect(transfers_->Model(), &TransferListModel::queuedNotShownChanged, this,
            &OutputWnd::UpdateMoreQueued);
    // Connected after both tabs are added, because adding the first one already emits
    // currentChanged, when transfersPage_ and the corner widgets are not yet made. The call to
    // TabChanged below then sets up the initial state.
    connect(tabs_, &QTabWidget::currentChanged, this, &OutputWnd::TabChanged);
    setWidget(tabs_);
    TabChanged();
}

void OutputWnd::SetRetryCommand(QAction* retry) {
    // The button takes its text, icon and enabled state from the action, and a click triggers it.
    retryButton_->setDefaultAction(retry);
}

// Tab texts carry an ampersand for their shortcut key, which the title must not show: "Tra&nsfers"
// becomes "Transfers".
void OutputWnd::TabChanged() {
    // The title says what the pane shows, as a floating pane has nothing else to say it.
    setWindowTitle(tabs_->tabText(tabs_->currentIndex()).remove(QLatin1Char('&')));
    // Without a default action the button would be blank, so it stays hidden until a retry command
    // has been set.
    retryButton_->setVisible(tabs_->currentWidget() == transfersPage_ &&
                             retryButton_->defaultAction() != nullptr);
    UpdateMoreQueued();
}

void OutputWnd::UpdateMoreQueued() {
    const std::size_t more = transfers_->Model()->QueuedNotShown();
    // The count can change while the activity tab is in front, so the tab is checked here too and
    // not only in TabChanged.
    if (more == 0 || tabs_->currentWidget() != transfersPage_) {
        moreQueued_->hide();
        return;
    }
    // The number is grouped as the user's locale has it: 1234 reads "1,234 more queued" in US
    // English.
    moreQueued_->setText(
        QStringLiteral("%1 more queued").arg(QLocale().toString(static_cast<qulonglong>(more))));
    // As tall as the tabs, so its words sit on the line of theirs rather than above it.
    moreQueued_->setFixedHeight(tabs_->tabBar()->sizeHint().height());
    moreQueued_->show();
}

// Selecting the page runs TabChanged if another tab was current, so title and corner are up to
// date. show() is needed as well, since the user may have closed the pane.
void OutputWnd::ShowTransfers() {
    tabs_->setCurrentWidget(transfersPage_);
    show();
    raise();  // in front of a pane tabbed with it in the same dock area
}

}  // namespace harrowdale::gui
