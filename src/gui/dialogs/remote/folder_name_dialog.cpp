#include "gui/dialogs/remote/folder_name_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "gui/dialogs/remote/remote_icons.h"

namespace harrowdale::gui {
namespace {

constexpr int kPictureSize = 32;

}  // namespace

FolderNameDialog::FolderNameDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New Remote Folder"));
    setObjectName(QStringLiteral("folderName"));

    auto* picture = new QLabel(this);
    picture->setPixmap(RemoteIcon("folder-open").pixmap(kPictureSize, kPictureSize));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    auto* label = new QLabel(QStringLiteral("Enter a &name for the new folder:"), this);
    label->setBuddy(name_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(12);
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(label, 0, 1);
    layout->addWidget(name_, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(360);

    connect(buttons, &QDialogButtonBox::accepted, this, &FolderNameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FolderNameDialog::reject);
}

QString FolderNameDialog::name() const {
    return name_->text();
}

}  // namespace harrowdale::gui
