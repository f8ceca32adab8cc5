#pragma once

// Draws the Progress column as the style's own progress bar with the row's figures on it; cells
// with no bar (queued, failed) are drawn as plain cells.

#include <QStyledItemDelegate>

namespace harrowdale::gui {

class TransferProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace harrowdale::gui
