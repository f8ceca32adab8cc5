#pragma once

// "About Harrowdale": the program's icon and version, who makes it and where to find them.

#include <QDialog>

namespace harrowdale::gui {

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);

    // "Harrowdale " and the version the program shows of itself.
    static QString VersionLine();
};

}  // namespace harrowdale::gui
