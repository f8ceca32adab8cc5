#pragma once

// Above the transfer list while deletions on the server wait for the user's word: the line that
// held them ("Holding 312 deletions for Blog: more than 20 at once") and the two answers. One task's
// batch at a time, the oldest first.

#include <QFrame>
#include <vector>

#include "mirror/server_mirror.h"

class QAction;
class QLabel;

namespace harrowdale::gui {

class HeldDeletionsBar : public QFrame {
    Q_OBJECT
public:
    explicit HeldDeletionsBar(QWidget* parent = nullptr);

    // Shows the first batch, or hides the bar when there is none.
    void Show(const std::vector<HeldDeletions>& held);

    QAction* DeleteAction() const { return delete_; }
    QAction* KeepAction() const { return keep_; }
    QLabel* Text() const { return text_; }

signals:
    // The user's word on the batch shown (always the first).
    void deleteRequested();
    void keepRequested();

private:
    QLabel* text_;
    QAction* delete_;
    QAction* keep_;
};

}  // namespace harrowdale::gui
