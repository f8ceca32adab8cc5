/*
 * Lists the skipped file types and hands the chosen one on as a signal. SetRows fills rows_ and
 * the tree in the same order, so a line's index is the way back to its SkippedType; sorting the
 * tree alone would break that. The button and a double click both end in RequestSelected, which
 * goes by the current line.
 */
#include "gui/transfers/skipped_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/shown_name.h"

namespace harrowdale::gui {

constexpr int kMostLinesShown = 4;

SkippedList::SkippedList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SkippedList"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("SkippedRows"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Task"), QStringLiteral("Not uploaded")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);
    list_->header()->resizeSection(0, 160);
    uploadType_ = new QPushButton(QStringLiteral("Upload &this type too"), this);
    uploadType_->setObjectName(QStringLiteral("UploadTypeButton"));
    uploadType_->setToolTip(QStringLiteral("Add the type to the task's \"Also upload these file types\""));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(uploadType_);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SkippedList::UpdateButton);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &SkippedList::RequestSelected);
    connect(uploadType_, &QPushButton::clicked, this, &SkippedList::RequestSelected);
    hide();
}

QString SkippedList::RowText(const SkippedType& row) {
    return QStringLiteral("Skipped: %1 is not a selected file type \u2014 %2")
        .arg(QString::fromStdString(ShownName(row.pattern)),
             row.files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(row.files));
}

void SkippedList::SetRows(const std::vector<SkippedType>& rows) {
    // The selection is kept by position, not by type, and has to be read before clear() deletes
    // the items; -1 means there was none.
    int selected = list_->currentItem() != nullptr ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    rows_ = rows;
    list_->clear();
    for (const SkippedType& row : rows_) {
        auto* item = new QTreeWidgetItem(list_);
        // A task without a name is shown by its source folder.
        item->setText(
            0, QString::fromStdString(ShownName(row.taskName.empty() ? row.source.path : row.taskName)));
        item->setToolTip(0, QString::fromStdString(ShownName(row.source.path)));
        item->setText(1, RowText(row));
    }
    // One line is what the button is for when it is the only one.
    if (rows_.size() == 1) {
        selected = 0;
    }
    // If the list has become shorter than the old position, no line is selected again.
    if (selected >= 0 && selected < list_->topLevelItemCount()) {
        list_->setCurrentItem(list_->topLevelItem(selected));
    }
    // Tall enough for the header and up to four lines; seven types show four and the rest scroll.
    // With no rows, lines is 0, which cancels the -1 that sizeHintForRow returns for a missing
    // row.
    const int lines = std::min<int>(static_cast<int>(rows_.size()), kMostLinesShown);
    list_->setFixedHeight(list_->header()->sizeHint().height() + lines * list_->sizeHintForRow(0) +
                          2 * list_->frameWidth() + 2);
    setVisible(!rows_.empty());
    UpdateButton();
}

void SkippedList::UpdateButton() {
    // A current line can be unselected, for example after a Ctrl+click on it, so both are tested.
    uploadType_->setEnabled(list_->currentItem() != nullptr && list_->currentItem()->isSelected());
}

void SkippedList::RequestSelected() {
    QTreeWidgetItem* item = list_->currentItem();
    const int row = item != nullptr ? list_->indexOfTopLevelItem(item) : -1;
    if (row >= 0 && row < static_cast<int>(rows_.size())) {
        emit uploadTypeRequested(rows_[static_cast<std::size_t>(row)]);
    }
}

}  // namespace harrowdale::gui
