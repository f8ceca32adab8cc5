/*
 * Shows one batch of held deletions as a line of text with two buttons that answer it. Show takes
 * the whole list but draws its text and tooltip from the first entry, and hides the bar when the
 * list is empty. An answer only leaves as a signal; the bar stays as it is until Show is called
 * again.
 */
#include "gui/transfers/held_deletions_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "platform/shown_name.h"

namespace harrowdale::gui {

HeldDeletionsBar::HeldDeletionsBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("HeldDeletions"));
    setFrameShape(QFrame::StyledPanel);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("HeldDeletionsText"));
    // Keeps Qt from reading a reason with angle brackets as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    delete_ = new QAction(QStringLiteral("Delete on ser&ver"), this);
    delete_->setObjectName(QStringLiteral("deleteHeld"));
    keep_ = new QAction(QStringLiteral("Keep &on server"), this);
    keep_->setObjectName(QStringLiteral("keepHeld"));
    keep_->setToolTip(QStringLiteral("Leave the files on the server; they are not asked about again."));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(text_, 1);
    for (QAction* action : {delete_, keep_}) {
        // A button shows the icon text, which drops the mnemonic unless it is given as well.
        action->setIconText(action->text());
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        layout->addWidget(button);
    }
    connect(delete_, &QAction::triggered, this, &HeldDeletionsBar::deleteRequested);
    connect(keep_, &QAction::triggered, this, &HeldDeletionsBar::keepRequested);
    hide();
}

void HeldDeletionsBar::Show(const std::vector<HeldDeletions>& held) {
    if (held.empty()) {
        hide();
        return;
    }
    QString line = QString::fromStdString(held.front().reason);
    // The first batch is already on the line, so three batches read "and 2 more tasks".
    if (held.size() > 1) {
        line += QStringLiteral("  (and %1 more tasks)").arg(held.size() - 1);
    }
    text_->setText(line);
    QStringList names;
    // The tooltip names at most 20 paths: 25 jobs give 20 lines and an ellipsis, exactly 20 give
    // no ellipsis.
    for (std::size_t i = 0; i < held.front().jobs.size() && i < 20; ++i) {
        names << QString::fromStdString(ShownName(held.front().jobs[i].remotePath));
    }
    if (held.front().jobs.size() > 20) {
        names << QStringLiteral("…");
    }
    text_->setToolTip(names.join(QLatin1Char('\n')));
    show();
}

}  // namespace harrowdale::gui
