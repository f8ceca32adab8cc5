#pragma once

// "Permissions on the server": the mode uploaded files and the folders made on the way get there —
// whatever the server gives them, the local file's own, or fixed modes — and whether scripts are
// made executable.

#include <QWidget>

#include "project/task.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace harrowdale::gui {

class PermissionsBox : public QWidget {
    Q_OBJECT

public:
    explicit PermissionsBox(QWidget* parent = nullptr);

    void Load(const ServerPermissions& permissions);
    // What the controls hold; a mode left empty or unreadable keeps the one loaded.
    ServerPermissions Value() const;

private:
    void UpdateEnabled();

    ServerPermissions loaded_;
    QComboBox* rule_ = nullptr;
    QLineEdit* fileMode_ = nullptr;
    QLineEdit* folderMode_ = nullptr;
    QCheckBox* execScripts_ = nullptr;
};

}  // namespace harrowdale::gui
