/*
 * Shows one page at a time and decides when each moves its data. current_ is the index of the
 * loaded page, -1 until the sheet first appears with a page in it. A click in the bar reaches
 * ShowPage, which saves the old page before loading the new one, so Apply and accept need to save
 * just the current page. pages_, the stack and the bar must list the pages in the same order, as
 * one index addresses all three.
 */
#include "gui/dialogs/task_editor/property_sheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/dialogs/task_editor/sheet_page.h"

namespace harrowdale::gui {
namespace {

constexpr int kBarWidth = 100;
constexpr int kBarIconSize = 32;
constexpr int kBarSpacing = 6;

}  // namespace

PropertySheet::PropertySheet(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);

    bar_ = new QListWidget(this);
    bar_->setObjectName(QStringLiteral("pageBar"));
    bar_->setViewMode(QListView::IconMode);
    bar_->setFlow(QListView::TopToBottom);
    bar_->setWrapping(false);
    bar_->setMovement(QListView::Static);
    bar_->setResizeMode(QListView::Adjust);
    bar_->setIconSize(QSize(kBarIconSize, kBarIconSize));
    bar_->setSpacing(kBarSpacing);
    bar_->setWordWrap(true);
    bar_->setFixedWidth(kBarWidth);
    bar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_->setSelectionMode(QAbstractItemView::SingleSelection);

    stack_ = new QStackedWidget(this);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    apply_ = buttons->button(QDialogButtonBox::Apply);
    // The platform's own text has no mnemonic; OK and Cancel answer to Return and Escape.
    apply_->setText(QStringLiteral("&Apply"));
    apply_->setEnabled(false);

    auto* body = new QHBoxLayout;
    body->addWidget(bar_);
    body->addWidget(stack_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);

    connect(bar_, &QListWidget::currentRowChanged, this, &PropertySheet::ShowPage);
    connect(buttons, &QDialogButtonBox::accepted, this, &PropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PropertySheet::reject);
    connect(apply_, &QPushButton::clicked, this, &PropertySheet::Apply);
}

void PropertySheet::AddPage(SheetPage* page, const QString& name, const QIcon& icon) {
    pages_.push_back(page);
    stack_->addWidget(page);
    auto* item = new QListWidgetItem(icon, name, bar_);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The whole width of the bar, so picture and name sit in its middle whatever the name's length.
    item->setSizeHint(QSize(kBarWidth - 2 * bar_->frameWidth() - 2 * kBarSpacing,
                            kBarIconSize + 2 * fontMetrics().height() + kBarSpacing));
    connect(page, &SheetPage::changed, apply_, [this] { apply_->setEnabled(true); });
}

void PropertySheet::showEvent(QShowEvent* event) {
    // Pages load when the sheet first appears, not when they are added: the caller may still be
    // filling their data in between.
    if (current_ < 0 && !pages_.empty()) {
        current_ = 0;
        pages_[0]->Load();
        stack_->setCurrentIndex(0);
        const QSignalBlocker quiet(bar_);
        bar_->setCurrentRow(0);
    }
    QDialog::showEvent(event);
}

void PropertySheet::ShowPage(int index) {
    // The bar reports -1 when no row is current. Choosing the page already open neither saves nor
    // reloads it.
    if (index < 0 || index >= PageCount() || index == current_) {
        return;
    }
    // Save comes before Load, because both pages may work on the same data.
    if (current_ >= 0) {
        pages_[current_]->Save();
    }
    current_ = index;
    pages_[index]->Load();
    stack_->setCurrentIndex(index);
    // Moves the bar along when the call came from code; blocked, so that this doesn't call
    // ShowPage again.
    const QSignalBlocker quiet(bar_);
    bar_->setCurrentRow(index);
}

void PropertySheet::Apply() {
    // With -1 no page has been loaded, and saving would put its unfilled controls into the data.
    if (current_ >= 0) {
        pages_[current_]->Save();
    }
    apply_->setEnabled(false);
}

// Saves before closing, so the data is complete when exec returns.
void PropertySheet::accept() {
    if (current_ >= 0) {
        pages_[current_]->Save();
    }
    QDialog::accept();
}

}  // namespace harrowdale::gui
