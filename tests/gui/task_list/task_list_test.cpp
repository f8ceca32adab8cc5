// The task list and its commands on a real main window: the model against Qt's model checker,
// Add, Edit, Delete and Pause with the dialogs answered by the test, and the Activity transfer.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "gui/activity/output_list.h"
#include "gui/activity/output_wnd.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;

namespace {

// Drives a real main window through its model, actions and view commands, then checks what the
// list, the document and the Activity pane show. Each test builds its own WindowFixture, so no
// state passes from one test to the next. Callbacks queued in w.editAnswers play the task editor,
// and an AnsweringMessages object answers and records the message boxes; both have to be set up
// before the command that opens them is triggered. Results that arrive later, such as watched
// folders or lines moving from the log to the pane, are polled with the QTRY macros, while list
// contents and the modified flag are compared at once.
Task NamedTask(const QString& name, const QString& folder) {
    Task task;
    task.name = name.toStdString();
    task.source.path = folder.toStdString();
    task.account = "acct";
    task.remoteFolder = "/www";
    return task;
}

// Counts folders, not tasks: two tasks on one folder give 1. The watcher catches up after the
// model has changed, so callers poll this number instead of reading it once.
std::size_t WatchedFolders(WindowFixture& w) {
    return w.doc->Session().Watcher().Status().folders.size();
}

QStringList Names(WindowFixture& w) {
    QStringList names;
    TaskListModel* model = w.frame->View()->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->index(row, TaskListModel::kName).data().toString();
    }
    return names;
}

// Each row is added to the selection in the order given, so a test can select a lower row before a
// higher one and show that a command goes by position and not by the order of selecting.
void SelectRows(WindowFixture& w, const QList<int>& rows) {
    HarrowdaleView* view = w.frame->View();
    view->clearSelection();
    for (int row : rows) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except the one ending in _data, which
// supplies the rows for the slot it is named after.
class TaskListTest : public QObject {
    Q_OBJECT
private slots:
    void modelPassesTheCheckerThroughEdits();
    void cellsShowTheTaskCutTo255();
    void addTakesTheEditedTaskOnlyOnOk();
    void editReplacesTheFirstSelectedRowAndMovesTheWatch();
    void editWithoutSelectionOpensNothing();
    void deleteAsksAndRemovesFromTheHighestRow_data();
    void deleteAsksAndRemovesFromTheHighestRow();
    void deleteWithoutSelectionSaysSo();
    void pauseIsCheckedExactlyWhilePaused();
    void siteManagerOpensThroughItsSeam();
    void activityKeepsTheNewestHundredInOrder();
    void activityCopyAndClear();
    void activityShowsWhenEachLineWasWritten();
    void missingFolderAndServerAreMarked();
    void anEmptyListSaysWhatToDo();
    void focusReturnsToTheListAfterEachCommand();
    void aFolderThatHoldsFilesAsksWhetherToSendThem();
    void dockTitleFollowsTheTab();
};

void TaskListTest::modelPassesTheCheckerThroughEdits() {
    WindowFixture w;
    TaskListModel* model = w.frame->View()->Model();
    // Attached before the first insertion, so that it watches every change below. In QtTest mode a
    // broken model rule fails the running test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 4; ++i) {
        model->AddTask(NamedTask(QStringLiteral("t%1").arg(i), w.dir.path()));
    }
    model->ReplaceTask(2, NamedTask(QStringLiteral("changed"), w.dir.path()));
    model->RemoveTask(0);
    model->RemoveTask(7);  // past the end: nothing
    model->Reset();
    // Four added and one removed leave t1, changed and t3. Reset drops no task, and the one
    // replaced at row 2 has moved up to row 1.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("changed"));
}

void TaskListTest::cellsShowTheTaskCutTo255() {
    WindowFixture w;
    TaskListModel* model = w.frame->View()->Model();
    // The folder name is 300 characters long, 45 more than a cell shows, so the Source cell below
    // must end after 255.
    Task task = NamedTask(QStringLiteral("site"), QString(300, QLatin1Char('s')));
    task.account = "example.org";
    task.remoteFolder = "/public_html";
    model->AddTask(task);

    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Source"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Destination"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Server"));
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("site"));
    QCOMPARE(model->index(0, 1).data().toString(), QString(255, QLatin1Char('s')));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("/public_html"));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("example.org"));
    // The name column has no picture; the other three each have one.
    QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).isValid());
    for (int column = 1; column < 4; ++column) {
        QVERIFY(model->index(0, column).data(Qt::DecorationRole).isValid());
    }
    // The tooltip has the whole text, which the cell cannot show.
    // (The folder does not exist, so the tooltip says that too.)
    QVERIFY(model->index(0, 1).data(Qt::ToolTipRole).toString().contains(QString(300, QLatin1Char('s'))));
    QCOMPARE(w.frame->View()->columnWidth(0), 100);
    QCOMPARE(w.frame->View()->columnWidth(1), 200);
}

void TaskListTest::addTakesTheEditedTaskOnlyOnOk() {
    WindowFixture w;
    const QString folder = w.Path(QStringLiteral("site"));
    QDir().mkpath(folder);
    bool defaultTaskSeen = false;
    // One callback stands for one opening of the editor. It may change the task it is handed, and
    // it returns true for OK or false for Cancel; callbacks are used up in the order they were
    // queued.
    w.editAnswers.push_back([&](Task& task) {
        // Compared before the next line overwrites the task, so this sees what the command handed
        // to the editor.
        defaultTaskSeen = task == Task{};
        task = NamedTask(QStringLiteral("site"), folder);
        return true;
    });
    w.editAnswers.push_back([&](Task& task) {
        task = NamedTask(QStringLiteral("cancelled"), folder);
        return false;
    });
    w.frame->Actions().add->trigger();
    QVERIFY(defaultTaskSeen);
    QCOMPARE(Names(w), QStringList{QStringLiteral("site")});
    QVERIFY(w.doc->IsModified());
    QVERIFY(w.frame->windowTitle().startsWith(QStringLiteral("Untitled")));
    QTRY_COMPARE(WatchedFolders(w), std::size_t{1});

    // Cleared so that the flag checked after the cancelled Add can only have been set by that Add.
    w.doc->SetModifiedFlag(false);
    w.frame->Actions().add->trigger();
    // Two calls show that the editor did open again, so the unchanged list is the result of Cancel
    // and not of a command that did nothing.
    QCOMPARE(w.editCalls, 2);
    QCOMPARE(Names(w), QStringList{QStringLiteral("site")});
    QVERIFY(!w.doc->IsModified());

    // A second task on the same folder shares its watch.
    w.editAnswers.push_back([&](Task& task) {
        task = NamedTask(QStringLiteral("same"), folder);
        return true;
    });
    w.frame->Actions().add->trigger();
    QCOMPARE(Names(w).size(), 2);
    // The count is already 1, so polling for 1 would succeed at once. The fixed wait gives a
    // second watch time to turn up if one were being added.
    QTest::qWait(200);
    QCOMPARE(WatchedFolders(w), std::size_t{1});
}

void TaskListTest::editReplacesTheFirstSelectedRowAndMovesTheWatch() {
    WindowFixture w;
    const QString a = w.Path(QStringLiteral("a"));
    const QString b = w.Path(QStringLiteral("b"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    TaskListModel* model = w.frame->View()->Model();
    model->AddTask(NamedTask(QStringLiteral("one"), a));
    model->AddTask(NamedTask(QStringLiteral("two"), a));
    w.doc->SetModifiedFlag(false);
    QTRY_COMPARE(WatchedFolders(w), std::size_t{1});

    // Row 1 is selected first on purpose: going by the order of selecting, the editor would get
    // "two"; going by position, it gets "one".
    SelectRows(w, {1, 0});
    QString seen;
    w.editAnswers.push_back([&](Task& task) {
        seen = QString::fromStdString(task.name);
        task.name = "renamed";
        task.source.path = b.toStdString();
        return true;
    });
    w.frame->Actions().edit->trigger();
    QCOMPARE(seen, QStringLiteral("one"));  // the first selected row, counted from the top
    QCOMPARE(Names(w), (QStringList{QStringLiteral("renamed"), QStringLiteral("two")}));
    QVERIFY(w.doc->IsModified());
    // "two" still needs a; "renamed" added b.
    QTRY_COMPARE(WatchedFolders(w), std::size_t{2});

    // Cancel changes nothing, whatever the editor did to its copy.
    w.doc->SetModifiedFlag(false);
    w.editAnswers.push_back([&](Task& task) {
        task.name = "dropped";
        return false;
    });
    // The signal is emitted by hand in place of a mouse double-click. It has to lead to the same
    // editor, which is why the call count below reaches 2.
    emit w.frame->View()->doubleClicked(model->index(0, 0));
    QCOMPARE(w.editCalls, 2);
    QCOMPARE(Names(w).first(), QStringLiteral("renamed"));
    QVERIFY(!w.doc->IsModified());
}

void TaskListTest::editWithoutSelectionOpensNothing() {
    WindowFixture w;
    AnsweringMessages messages;
    w.frame->View()->Model()->AddTask(NamedTask(QStringLiteral("one"), w.dir.path()));
    // Makes sure nothing is selected, whatever adding the task may have done to the selection.
    w.frame->View()->clearSelection();
    w.frame->Actions().edit->trigger();
    QCOMPARE(w.editCalls, 0);
    // Edit without a selection is silent, unlike Delete, which puts up a message in the same
    // situation.
    QVERIFY(messages.shown.isEmpty());
}

// The question is compared as a whole, including its two closing line feeds. The column "left" is
// used twice: for the names that remain and, by its size, for the folders still watched.
void TaskListTest::deleteAsksAndRemovesFromTheHighestRow_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("left");
    const QString one =
        QStringLiteral("Are you sure you want to remove the selected item from the task list?\n\n");
    const QString two =
        QStringLiteral("Are you sure you want to remove the 2 selected items from the task list?\n\n");
    const QStringList all = {QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t2"),
                             QStringLiteral("t3")};
    // Shows why the order of removal matters. Taking row 1 out first would move t3 up to row 2;
    // removing row 3 would then be past the end and do nothing, leaving t0, t2 and t3.
    QTest::newRow("rows 1 and 3, yes") << QList<int>{3, 1} << int(QMessageBox::Yes) << two
                                       << QStringList{QStringLiteral("t0"), QStringLiteral("t2")};
    QTest::newRow("one row, yes") << QList<int>{0} << int(QMessageBox::Yes) << one
                                  << QStringList{QStringLiteral("t1"), QStringLiteral("t2"),
                                                 QStringLiteral("t3")};
    QTest::newRow("no keeps all") << QList<int>{1, 2} << int(QMessageBox::No) << two << all;
    QTest::newRow("cancel keeps all") << QList<int>{2} << int(QMessageBox::Cancel) << one << all;
}

void TaskListTest::deleteAsksAndRemovesFromTheHighestRow() {
    QFETCH(QList<int>, selected);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    WindowFixture w;
    AnsweringMessages messages;
    // The button travels through the data table as an int and is turned back here.
    messages.answers.push_back(static_cast<QMessageBox::StandardButton>(answer));
    // Each task its own folder, so every deletion shows as one watch less.
    for (int i = 0; i < 4; ++i) {
        const QString folder = w.Path(QStringLiteral("f%1").arg(i));
        QDir().mkpath(folder);
        w.frame->View()->Model()->AddTask(NamedTask(QStringLiteral("t%1").arg(i), folder));
    }
    w.doc->SetModifiedFlag(false);
    // All four watches must be up before anything is deleted. Otherwise the last check could be
    // met by a count still on its way up, for example 2 of 4.
    QTRY_COMPARE(WatchedFolders(w), std::size_t{4});
    SelectRows(w, selected);

    w.frame->Actions().del->trigger();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text, question);
    QCOMPARE(messages.shown[0].icon, QMessageBox::Question);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Harrowdale"));
    QCOMPARE(messages.shown[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(Names(w), left);
    // Only Yes may mark the project as modified; No and Cancel leave the flag as it was cleared
    // above.
    QCOMPARE(w.doc->IsModified(), answer == QMessageBox::Yes);
    QTRY_COMPARE(WatchedFolders(w), std::size_t(left.size()));
}

void TaskListTest::deleteWithoutSelectionSaysSo() {
    WindowFixture w;
    AnsweringMessages messages;
    // No answer is queued in this test, so the fallback supplies the button for the message.
    messages.fallback = QMessageBox::Ok;
    w.frame->View()->Model()->AddTask(NamedTask(QStringLiteral("one"), w.dir.path()));
    w.frame->View()->clearSelection();
    w.frame->Actions().del->trigger();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text, QStringLiteral("No items selected."));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(Names(w).size(), 1);
}

// Follows two things that must agree after each step: the session's paused state and the check
// mark on the action. One trigger pauses, the next resumes.
void TaskListTest::pauseIsCheckedExactlyWhilePaused() {
    WindowFixture w;
    QAction* pause = w.frame->Actions().pause;
    QVERIFY(!pause->isChecked());
    pause->trigger();
    QVERIFY(w.doc->Session().Paused());
    QVERIFY(pause->isChecked());
    // A new project keeps the pause: it belongs to the program, not the project.
    QVERIFY(w.doc->FileNew());
    QVERIFY(w.doc->Session().Paused());
    QVERIFY(pause->isChecked());
    pause->trigger();
    QVERIFY(!w.doc->Session().Paused());
    QVERIFY(!pause->isChecked());
}

void TaskListTest::siteManagerOpensThroughItsSeam() {
    WindowFixture w;
    w.frame->View()->Model()->AddTask(NamedTask(QStringLiteral("one"), w.dir.path()));
    w.doc->SetModifiedFlag(false);
    w.frame->Actions().accounts->trigger();
    QCOMPARE(w.siteManagerCalls, 1);
    // Opening the site manager is not a change to the project, even with a task in the list.
    QVERIFY(!w.doc->IsModified());
}

void TaskListTest::activityKeepsTheNewestHundredInOrder() {
    WindowFixture w;
    StringLog& log = w.doc->Session().Log();
    // Lines that arrive before the pane has had a tick wait in the log.
    for (int i = 0; i < 150; ++i) {
        log.AddLine("line " + std::to_string(i));
    }
    OutputList* list = w.frame->ActivityPane()->List();
    // With the times hidden an item's text is the bare line, which the comparisons below rely on.
    list->SetTimesShown(false);
    // With the pane hidden the lines still arrive.
    w.frame->ActivityPane()->hide();
    // Nothing here asks for the transfer; the lines come over by themselves while the event loop
    // runs, within three seconds.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 100, 3000);
    QCOMPARE(list->item(0)->text(), QStringLiteral("line 50"));
    QCOMPARE(list->item(99)->text(), QStringLiteral("line 149"));
    std::string rest;
    // TakeOldest returns false when the log has nothing left, so the 50 lines that are not in the
    // list are not waiting in the log either.
    QVERIFY(!log.TakeOldest(rest));

    // A server's reply keeps its line feed in the line; the list shows it on one row.
    log.AddLine("530 Login incorrect.\n");
    // Moves the new line over at once instead of waiting for the next tick. The list is already
    // full, so the oldest line makes room and the new one is again at index 99.
    w.frame->View()->TransferActivity();
    QCOMPARE(list->item(99)->text(), QStringLiteral("530 Login incorrect."));
    // Lines() gives the text as it was logged, with its line feed; only the item's text is trimmed
    // for display.
    QCOMPARE(list->Lines().last(), QStringLiteral("530 Login incorrect.\n"));
}

void TaskListTest::activityCopyAndClear() {
    WindowFixture w;
    OutputList* list = w.frame->ActivityPane()->List();
    int second = 0;
    for (const char* line : {"Uploading: /a.html", "Uploading: /b.html", "Uploading: /c.html"}) {
        // Fixed times, 09:05:00 to 09:05:02, make the copied text predictable to the character.
        list->AppendLine(QString::fromLatin1(line), QTime(9, 5, second++));
    }
    // Rows 0 and 2 leave a gap, so copying everything between the first and the last selected line
    // would be noticed.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    // What is copied is what is shown: with the times, then without them.
    list->Copy();
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("09:05:00  Uploading: /a.html\n09:05:02  Uploading: /c.html\n"));
    list->SetTimesShown(false);
    // Copies the same two rows without selecting them again, so hiding the times must not lose the
    // selection.
    list->Copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Uploading: /a.html\nUploading: /c.html\n"));
    list->Clear();
    QCOMPARE(list->count(), 0);
}

void TaskListTest::activityShowsWhenEachLineWasWritten() {
    WindowFixture w;
    OutputList* list = w.frame->ActivityPane()->List();
    QVERIFY(list->TimesShown());  // shown by default
    w.doc->Session().Log().AddLine("Uploading: /a.html");
    const QTime before = QTime::currentTime();
    w.frame->View()->TransferActivity();
    const QString shown = list->item(0)->text();
    const QRegularExpression timed(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d)  Uploading: /a.html$"));
    QVERIFY2(timed.match(shown).hasMatch(), qPrintable(shown));
    const QTime written = QTime::fromString(timed.match(shown).captured(1), QStringLiteral("hh:mm:ss"));
    // The shown time has whole seconds and may lie on either side of the moment taken above, hence
    // the absolute difference and the two seconds of leeway.
    QVERIFY(std::abs(written.secsTo(before)) <= 2);
    // The pane's menu hides and shows them again, for the lines already there too.
    QAction* times = list->TimeAction();
    QVERIFY(times->isCheckable() && times->isChecked());
    times->trigger();
    QCOMPARE(list->item(0)->text(), QStringLiteral("Uploading: /a.html"));
    times->trigger();
    // The same time comes back, so it is kept with the line and not taken afresh when the times
    // are shown again.
    QCOMPARE(list->item(0)->text(), shown);
    QCOMPARE(list->Lines(), QStringList({QStringLiteral("Uploading: /a.html")}));
}

void TaskListTest::missingFolderAndServerAreMarked() {
    WindowFixture w;
    QVERIFY(StoreAccount(*w.store, "Stored", Account{}));
    const QString folder = w.Path(QStringLiteral("later"));
    // The tasks made here share one folder that does not exist yet and differ only in the account,
    // so a difference in the Server column can only come from the account name.
    auto task = [&](const char* account) {
        Task t;
        t.name = "t";
        t.source.path = folder.toStdString();
        t.account = account;
        return t;
    };
    TaskListModel* model = w.frame->View()->Model();
    model->AddTask(task("Stored"));
    model->AddTask(task("Gone"));
    model->AddTask(task(""));
    // Asks for both signs of a mark: the role is set, and the picture differs from the Destination
    // cell's in the same row. Copies of one QIcon share a cache key, so different keys mean
    // different pictures. The result is false as soon as one of the two is absent.
    auto marked = [&](int row, int column) {
        const QModelIndex cell = model->index(row, column);
        const QIcon shown = cell.data(Qt::DecorationRole).value<QIcon>();
        // The warning sign in place of the cell's own picture.
        return cell.data(TaskListModel::kMarkedRole).toBool() &&
               shown.cacheKey() != model->index(row, TaskListModel::kDestination)
                                       .data(Qt::DecorationRole)
                                       .value<QIcon>()
                                       .cacheKey();
    };
    auto tip = [&](int row, int column) {
        return model->index(row, column).data(Qt::ToolTipRole).toString();
    };
    QVERIFY(marked(0, TaskListModel::kSource));
    QCOMPARE(tip(0, TaskListModel::kSource),
             QStringLiteral("The folder %1 does not exist. It is watched once it appears.").arg(folder));
    QVERIFY(!marked(0, TaskListModel::kServer));
    QCOMPARE(tip(0, TaskListModel::kServer), QStringLiteral("Stored"));
    QVERIFY(marked(1, TaskListModel::kServer));
    QVERIFY(tip(1, TaskListModel::kServer).startsWith(QStringLiteral("No server named Gone is stored")));
    QVERIFY(marked(2, TaskListModel::kServer));
    // An empty account name gets a tip of its own, not the "No server named" text with nothing in
    // the gap.
    QCOMPARE(tip(2, TaskListModel::kServer), QStringLiteral("No server is chosen, so nothing is uploaded."));

    // The folder appears and the server is added: the marks go by themselves.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(StoreAccount(*w.store, "Gone", Account{}));
    // The test makes no call to tell the model about the folder or the account; it only keeps the
    // event loop running until the marks are gone.
    QTRY_VERIFY(!marked(0, TaskListModel::kSource));
    QTRY_VERIFY(!marked(1, TaskListModel::kServer));
    QCOMPARE(tip(0, TaskListModel::kSource), folder);
}

void TaskListTest::anEmptyListSaysWhatToDo() {
    WindowFixture w;
    // A child of a hidden window never counts as visible, so the frame must be shown before the
    // note is checked.
    w.frame->show();
    QWidget* note = w.frame->View()->EmptyNote();
    QVERIFY(note->isVisible());
    auto* add = note->findChild<QPushButton*>(QStringLiteral("AddTaskButton"));
    QVERIFY(add != nullptr);
    QVERIFY(note->findChild<QLabel*>()->text().startsWith(
        QStringLiteral("No tasks yet. A task watches a folder")));
    w.editAnswers.push_back([](Task& task) {
        task.name = "first";
        return true;
    });
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(w.editCalls, 1);
    QCOMPARE(w.frame->View()->Model()->rowCount(), 1);
    QVERIFY(!note->isVisible());
    // The note follows the model: removing the last task brings it back without any command from
    // the window.
    w.frame->View()->Model()->RemoveTask(0);
    QVERIFY(note->isVisible());
}

void TaskListTest::focusReturnsToTheListAfterEachCommand() {
    WindowFixture w;
    w.frame->show();
    // QApplication::focusWidget() gives a widget only while the application has the focus, so the
    // window must be active before the first check.
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    HarrowdaleView* view = w.frame->View();
    // The list is where the keyboard starts.
    QCOMPARE(QApplication::focusWidget(), view);
    AnsweringMessages messages;
    w.editAnswers.push_back([](Task& task) {
        task.name = "one";
        return true;
    });
    // The focus is moved away before each command; without this the check after it would pass even
    // if the command never touched the focus.
    w.frame->ActivityPane()->List()->setFocus();
    w.frame->Actions().add->trigger();
    QCOMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->SelectedRows(), QList<int>({0}));  // the new task
    w.frame->ActivityPane()->List()->setFocus();
    // Even a cancelled edit has to bring the focus back. The command acts on row 0, which adding
    // the task left selected.
    w.editAnswers.push_back([](Task&) { return false; });
    view->OnEdit();
    QCOMPARE(QApplication::focusWidget(), view);
    w.frame->ActivityPane()->List()->setFocus();
    messages.answers.push_back(QMessageBox::Yes);
    view->OnDelete();
    QCOMPARE(view->Model()->rowCount(), 0);
    QCOMPARE(QApplication::focusWidget(), view);
}

void TaskListTest::aFolderThatHoldsFilesAsksWhetherToSendThem() {
    WindowFixture w;
    const QString site = w.Path(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(site));
    for (const char* name : {"index.html", "about.html"}) {
        // Opening for writing creates the file, and it is closed when the object goes out of
        // scope. Both files stay empty and still count towards the 2 in the question.
        QFile file(site + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ProjectSession& session = w.doc->Session();
    session.SetPaused(true);  // what is queued stays to be counted
    // No comes first, because with the session paused the jobs queued after Yes would stay and
    // spoil the expected count of 0. In this order the queue goes from 0 to 2.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // A new recorder for each round, so that the count of one message covers this round only.
        AnsweringMessages messages;
        messages.answers.push_back(answer);
        w.editAnswers.push_back([&](Task& task) {
            task.name = "site";
            task.source.path = site.toStdString();
            return true;
        });
        w.frame->Actions().add->trigger();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, site + QStringLiteral(" already holds 2 files. Upload them now?"));
        // The files are queued in the background; counting before that work is idle could find 0
        // after Yes as well.
        QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
        QCOMPARE(session.Queue().PendingJobs(), answer == QMessageBox::Yes ? std::size_t{2} : std::size_t{0});
    }
    // Editing the task without changing its folder asks nothing.
    AnsweringMessages messages;
    w.editAnswers.push_back([](Task& task) {
        task.name = "renamed";
        return true;
    });
    w.frame->View()->selectRow(0);
    w.frame->View()->OnEdit();
    QVERIFY(messages.shown.isEmpty());
}

void TaskListTest::dockTitleFollowsTheTab() {
    WindowFixture w;
    OutputWnd* pane = w.frame->ActivityPane();
    QCOMPARE(pane->windowTitle(), QStringLiteral("Activity"));
    pane->ShowTransfers();
    QCOMPARE(pane->windowTitle(), QStringLiteral("Transfers"));
    // The pane's window is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo(pane) tells whether the button would be seen if the pane were.
    QVERIFY(pane->RetryButton()->isVisibleTo(pane));
    pane->Tabs()->setCurrentIndex(0);
    QCOMPARE(pane->windowTitle(), QStringLiteral("Activity"));
    QVERIFY(!pane->RetryButton()->isVisibleTo(pane));
}

QTEST_MAIN(TaskListTest)
#include "task_list_test.moc"
