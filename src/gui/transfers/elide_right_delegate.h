#pragma once

// Cuts a cell's text at its end where the view cuts in the middle: a failure's reason reads from
// its start ("Error: 12029 Cannot connect…"), while paths keep their file name in view.

#include <QStyledItemDelegate>

namespace harrowdale::gui {

class ElideRightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace harrowdale::gui
