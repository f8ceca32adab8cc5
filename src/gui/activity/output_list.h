#pragma once

// The lines of the Activity pane: the newest 100, oldest at the top, scrolled so the newest line is
// always in view, each after the time it was written (hh:mm:ss; the context menu hides the times).
// Copy puts the selected lines on the clipboard as shown; Clear empties the list.

#include <QListWidget>
#include <QTime>

namespace harrowdale::gui {

class OutputList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 100;

    explicit OutputList(QWidget* parent = nullptr);

    void AppendLine(const QString& text, const QTime& written = QTime::currentTime());
    bool TimesShown() const { return timesShown_; }
    void SetTimesShown(bool shown);
    QAction* TimeAction() const { return timeAction_; }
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
    QAction* timeAction_;
    bool timesShown_ = true;
};

}  // namespace harrowdale::gui
