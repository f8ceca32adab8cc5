#pragma once

// One page of a PropertySheet. A page moves its data between its controls and wherever it keeps
// it only when the sheet tells it to, and says when the user has changed something.

#include <QWidget>

namespace harrowdale::gui {

class SheetPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Fills the controls from the data. Must not emit changed().
    virtual void Load() = 0;
    // Writes the controls back into the data.
    virtual void Save() = 0;

signals:
    // The user changed a control; the sheet enables Apply.
    void changed();
};

}  // namespace harrowdale::gui
