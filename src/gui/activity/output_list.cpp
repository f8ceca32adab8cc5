/*
 * Shows activity lines in a list that drops its oldest row when full. Each row keeps its raw text
 * and time under two item roles, and the visible text is built from them, so the times can be
 * switched on or off for rows already there. The copy, clear and time actions are made once and
 * shared by the shortcuts and the context menu.
 */
#include "gui/activity/output_list.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

namespace harrowdale::gui {

OutputList::OutputList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSortingEnabled(false);

    copyAction_ = new QAction(QStringLiteral("&Copy"), this);
    copyAction_->setShortcuts({QKeySequence::Copy, QKeySequence(QStringLiteral("Ctrl+Ins"))});
    // Limits the shortcut to when this list has the focus, so that Ctrl+C in other widgets is left
    // to them.
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction_, &QAction::triggered, this, &OutputList::Copy);
    addAction(copyAction_);

    clearAction_ = new QAction(QStringLiteral("C&lear"), this);
    connect(clearAction_, &QAction::triggered, this, &OutputList::Clear);
    addAction(clearAction_);

    timeAction_ = new QAction(QStringLiteral("Show &Times"), this);
    timeAction_->setCheckable(true);
    // Set before the connection below, so that the initial check does not run SetTimesShown.
    timeAction_->setChecked(timesShown_);
    connect(timeAction_, &QAction::toggled, this, &OutputList::SetTimesShown);
}

namespace {

constexpr int kLineRole = Qt::UserRole;
constexpr int kTimeRole = Qt::UserRole + 1;

// With times on, "Ready" written at 9:05:07 becomes "09:05:07  Ready".
QString Shown(const QString& line, const QTime& written, bool withTime) {
    return withTime ? written.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + line : line;
}

// An activity line may carry a server's reply with its line feed; one row per line reads best.
QString OneLine(const QString& text) {
    QString shown = text;
    // Only line ends at the tail go: "250 OK\r\n" becomes "250 OK", while a break inside the text
    // stays.
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) {
        shown.chop(1);
    }
    return shown;
}

}  // namespace

void OutputList::SetTimesShown(bool shown) {
    timesShown_ = shown;
    if (timeAction_->isChecked() != shown) {
        // This emits toggled, which calls SetTimesShown again; the check above ends that, as the
        // action then matches.
        timeAction_->setChecked(shown);
    }
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* line = item(i);
        line->setText(
            Shown(OneLine(line->data(kLineRole).toString()), line->data(kTimeRole).toTime(), shown));
    }
}

void OutputList::AppendLine(const QString& text, const QTime& written) {
    if (count() >= kMaxLines) {
        // takeItem hands the row over to the caller, so it has to be deleted here.
        delete takeItem(0);
    }
    auto* item = new QListWidgetItem(Shown(OneLine(text), written, timesShown_));
    // Stored with its line ends, so Lines returns the text as it was given and not as shown.
    item->setData(kLineRole, text);
    item->setData(kTimeRole, written);
    addItem(item);
    scrollToBottom();
}

QStringList OutputList::Lines() const {
    QStringList lines;
    for (int i = 0; i < count(); ++i) {
        lines << item(i)->data(kLineRole).toString();
    }
    return lines;
}

// Goes through the rows from the top, so the copy follows list order however the lines were
// selected. With nothing selected the clipboard keeps its content.
void OutputList::Copy() {
    QStringList lines;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected()) {
            lines << item(i)->text();
        }
    }
    if (!lines.isEmpty()) {
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
}

void OutputList::Clear() {
    clear();
}

void OutputList::contextMenuEvent(QContextMenuEvent* event) {
    setFocus(Qt::PopupFocusReason);
    copyAction_->setEnabled(!selectedItems().isEmpty());
    clearAction_->setEnabled(count() > 0);
    QMenu menu(this);
    menu.addAction(copyAction_);
    menu.addAction(clearAction_);
    menu.addSeparator();
    menu.addAction(timeAction_);
    menu.exec(event->globalPos());
    // exec returns once the menu has closed. A disabled action ignores its shortcut, so without
    // this Ctrl+C would stay dead after a menu opened with no selection.
    copyAction_->setEnabled(true);
    clearAction_->setEnabled(true);
}

}  // namespace harrowdale::gui
