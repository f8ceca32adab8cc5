#pragma once

// The task list: one row per task of the open project, and the task commands — Add, Edit,
// Delete, Site Manager and Pause. Once a second it moves the new activity lines into the Activity
// pane.

#include <QTableView>
#include <QTimer>

#include "gui/dialogs/dialog_seams.h"

class QMenu;
class QPushButton;

namespace harrowdale::gui {

class HarrowdaleDoc;
class OutputList;
class TaskListModel;

class HarrowdaleView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kActivityIntervalMs = 1000;

    HarrowdaleView(HarrowdaleDoc& doc, const DialogSeams& dialogs, QWidget* parent = nullptr);

    TaskListModel* Model() const { return model_; }
    // Where activity lines go; null until the window has its pane.
    void SetActivityList(OutputList* list) { activity_ = list; }

    // Rows selected, ascending.
    QList<int> SelectedRows() const;
    bool Paused() const;
    // What an empty list shows in its place: what a task is, and a button that adds one.
    QWidget* EmptyNote() const { return emptyNote_; }

public slots:
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnAccounts();
    void OnPause();
    // Takes every waiting line from the log into the Activity pane.
    void TransferActivity();
    // Another project replaced the task list.
    void OnInitialUpdate();

signals:
    void pausedChanged(bool paused);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HarrowdaleDoc& doc_;
    const DialogSeams& dialogs_;
    TaskListModel* model_;
    OutputList* activity_ = nullptr;
    QTimer timer_;
    QMenu* editMenu_;
    QWidget* emptyNote_;

    void UpdateEmptyNote();
    // A task's folder that already holds files: the user chooses whether they go up now.
    void OfferExistingFiles(int row);
};

}  // namespace harrowdale::gui
