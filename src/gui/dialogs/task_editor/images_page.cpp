/*
 * Edits a task's switch for shrinking images and the width and height to shrink them to. Sizes are
 * kept as int32_t but shown and typed as unsigned numbers; ParseImageSize and FormatImageSize
 * convert between the two for Save and Load.
 */
#include "gui/dialogs/task_editor/images_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

#include "gui/dialogs/task_editor/task_editor_icons.h"

namespace harrowdale::gui {

int32_t ParseImageSize(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) {
        return 0;
    }
    // Tested by hand because toULongLong would also take a plus sign: "+800" gives 0 here, as
    // "80px" does.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    // Two limits: ok is false beyond 64 bits, while 4294967296 fits there but not in 32, so both
    // cases give 0.
    if (!ok || value > std::numeric_limits<uint32_t>::max()) {
        return 0;
    }
    // Keeps the bits: 4294967295 is stored as -1, and FormatImageSize turns -1 back into
    // 4294967295.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

QString FormatImageSize(int32_t size) {
    return QString::number(static_cast<uint32_t>(size));
}

ImagesPage::ImagesPage(Task& task, QWidget* parent) : SheetPage(parent), task_(task) {
    reduce_ = new QCheckBox(QStringLiteral("&Reduce large images to"), this);
    reduce_->setObjectName(QStringLiteral("reduceImages"));
    width_ = new QLineEdit(this);
    width_->setObjectName(QStringLiteral("maxWidth"));
    height_ = new QLineEdit(this);
    height_->setObjectName(QStringLiteral("maxHeight"));
    // textEdited ignores setText, so Load doesn't announce a change.
    for (QLineEdit* edit : {width_, height_}) {
        edit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
        connect(edit, &QLineEdit::textEdited, this, &SheetPage::changed);
    }
    connect(reduce_, &QCheckBox::clicked, this, &SheetPage::changed);

    auto* picture = new QLabel(this);
    picture->setPixmap(TaskEditorIcon("images").pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture->setFixedWidth(56);

    auto* size = new QHBoxLayout;
    size->addWidget(reduce_);
    size->addWidget(width_);
    size->addWidget(new QLabel(QStringLiteral("x"), this));
    size->addWidget(height_);
    size->addWidget(new QLabel(QStringLiteral("pixels"), this));
    size->addStretch(1);

    auto* column = new QVBoxLayout;
    column->addLayout(size);
    column->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(column, 1);
}

void ImagesPage::Load() {
    reduce_->setChecked(task_.reduceImages != 0);
    width_->setText(FormatImageSize(task_.maxWidth));
    height_->setText(FormatImageSize(task_.maxHeight));
}

// The sizes are saved even with the box unticked, so they are there when it is ticked again.
// Unreadable text is saved as 0 and shows as 0 after the next Load.
void ImagesPage::Save() {
    task_.reduceImages = reduce_->isChecked() ? 1 : 0;
    task_.maxWidth = ParseImageSize(width_->text());
    task_.maxHeight = ParseImageSize(height_->text());
}

}  // namespace harrowdale::gui
