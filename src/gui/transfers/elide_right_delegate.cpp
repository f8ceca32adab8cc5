/*
 * Sets right-hand elision in each cell's style option once the base class has filled it.
 */
#include "gui/transfers/elide_right_delegate.h"

namespace harrowdale::gui {

void ElideRightDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
}

}  // namespace harrowdale::gui
