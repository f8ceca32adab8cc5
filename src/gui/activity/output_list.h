#pragma once

// The lines of the Activity pane: the newest 100, oldest at the top, scrolled so the newest line is
// always in view. Copy puts the selected lines on the clipboard; Clear empties the list.

#include <QListWidget>

namespace harrowdale::gui {

class OutputList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 100;

    explicit OutputList(QWidget* parent = nullptr);

    void AppendLine(const QString& text);
    // Every line, oldest first.
    QStringList Lines() const;

public slots:
    void Copy();
    void Clear();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* copyAction_;
    QAction* clearAction_;
};

}  // namespace harrowdale::gui
