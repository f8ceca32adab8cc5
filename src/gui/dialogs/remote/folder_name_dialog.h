#pragma once

// "New Remote Folder": asks for the name of a folder to create on the server.

#include <QDialog>
#include <QString>

class QLineEdit;

namespace harrowdale::gui {

class FolderNameDialog : public QDialog {
    Q_OBJECT

public:
    explicit FolderNameDialog(QWidget* parent = nullptr);

    // The name as typed; empty when the dialog opens.
    QString name() const;

private:
    QLineEdit* name_ = nullptr;
};

}  // namespace harrowdale::gui
