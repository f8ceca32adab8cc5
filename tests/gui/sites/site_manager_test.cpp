/*
 * Drives the site manager dialog against a real account store and compares both the rows in its
 * list and the accounts left in the store. Tests put accounts into the store directly and call
 * Refresh() to make the list show them, then act through buttons, mouse, keys or the dialog's own
 * methods. init() builds a new dialog for each test and cleanup() destroys it. The editor opened
 * from the manager is modal, so its answer has to be set up before the click or key that opens it.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "gui/dialogs/sites/site_manager_dialog.h"
#include "servers/account_store.h"
#include "sites/dialog_answers.h"
#include "support/gui_fixture.h"

namespace harrowdale::gui {
namespace {

// Leaves the port and the other settings at their initial values; an empty username becomes an
// empty cell in the list.
Account Record(const std::string& server, const std::string& username = {}) {
    Account account;
    account.server = server;
    account.username = username;
    return account;
}

// Aborts the program on failure. A QVERIFY in a helper would return from the helper alone, and the
// test would carry on with an account missing.
void Store(const std::string& name, const Account& account) {
    if (!StoreAccount(name, account)) {
        qFatal("could not store %s", name.c_str());
    }
}

// A store that does not open looks empty. The tests here expect at least one account to remain, so
// they would fail in that case, and at() throws for a name that is not there.
AccountMap AllAccounts() {
    AccountMap accounts;
    if (const auto key = OpenServersKey()) {
        LoadAccounts(&*key, accounts);
    }
    return accounts;
}

// Gives the names in the map's own order.
QStringList Names(const AccountMap& accounts) {
    QStringList names;
    for (const auto& entry : accounts) {
        names.append(QString::fromStdString(entry.first));
    }
    return names;
}

// What the list shows, row by row, each row's cells joined by "|".
QStringList Rows(QTreeView& list) {
    QStringList rows;
    QAbstractItemModel* model = list.model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            // An empty cell adds nothing between the bars, so four columns always give three bars:
            // Beta without username and port reads Beta||b.example|.
            cells.append(model->index(r, c).data().toString());
        }
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// Replaces the selection with the given rows, counted from 0 in the order shown; the Rows flag
// extends column 0 to the whole row. The current index is not moved, so a test that uses the
// keyboard must set it as well.
void Select(QTreeView& list, std::initializer_list<int> rows) {
    list.clearSelection();
    for (int row : rows) {
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Returns null if the editor has no line edit of that name; callers use the result at once, so the
// names must match those in the dialog.
QLineEdit* EditorField(QWidget* editor, const char* name) {
    return editor->findChild<QLineEdit*>(QString::fromLatin1(name));
}

}  // namespace

// list_ points into the dialog owned by manager_ and is valid only between init() and cleanup().
class SiteManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Cleared before the dialog is built, so it cannot pick up accounts from the test before.
        config_.Clear();
        manager_ = std::make_unique<SiteManagerDialog>();
        manager_->show();
        list_ = manager_->findChild<QTreeView*>(QStringLiteral("sites"));
        // A failure here makes QtTest skip the test function, which would otherwise use a null
        // list.
        QVERIFY(list_ != nullptr);
    }

    // Ends the dialog after each test, also after a failed one, so no window is left over to
    // receive the next test's events.
    void cleanup() { manager_.reset(); }

    void listsInOrdinalNameOrder() {
        Store("alpha", Record("a.example", "ann"));
        Store("Zeta", Record("z.example", "zed"));
        Store("Beta", Record("b.example"));
        manager_->Refresh();
        QCOMPARE(manager_->windowTitle(), QStringLiteral("Site Manager"));
        // Ordinal order goes by character code, and capitals come before small letters: B is 66, Z
        // is 90 and a is 97. Hence Beta, Zeta, alpha, where an order that ignores case would start
        // with alpha.
        QCOMPARE(Rows(*list_),
                 QStringList({QStringLiteral("Beta||b.example|"), QStringLiteral("Zeta|zed|z.example|"),
                              QStringLiteral("alpha|ann|a.example|")}));
        QAbstractItemModel* model = list_->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Username"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Server"));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Port"));
        Select(*list_, {1});
        test::SaveScreenshot(*manager_, QStringLiteral("site_manager"));
    }

    void newStoresTheAccountAndShowsIt() {
        // Set up before the click, because the click does not return until the editor has closed.
        test::AnswerNextModal(
            [](QWidget* editor) {
                EditorField(editor, "name")->setText(QStringLiteral("Home"));
                EditorField(editor, "server")->setText(QStringLiteral("ftp.home.example"));
                EditorField(editor, "username")->setText(QStringLiteral("me"));
                qobject_cast<QDialog*>(editor)->accept();
            },
            manager_.get());
        QTest::mouseClick(manager_->findChild<QPushButton*>(QStringLiteral("new")), Qt::LeftButton);
        // There is no Refresh() in this test: the manager has to update its list itself once the
        // editor has saved.
        QCOMPARE(Rows(*list_), QStringList({QStringLiteral("Home|me|ftp.home.example|")}));
        QCOMPARE(AllAccounts().at("Home").server, std::string("ftp.home.example"));
    }

    void renamingKeepsTheOldAccount() {
        Store("Home", Record("old.example", "old"));
        manager_->Refresh();
        Select(*list_, {0});
        test::AnswerNextModal(
            [](QWidget* editor) {
                QCOMPARE(EditorField(editor, "name")->text(), QStringLiteral("Home"));
                QCOMPARE(EditorField(editor, "server")->text(), QStringLiteral("old.example"));
                EditorField(editor, "name")->setText(QStringLiteral("Home 2"));
                EditorField(editor, "server")->setText(QStringLiteral("new.example"));
                qobject_cast<QDialog*>(editor)->accept();
            },
            manager_.get());
        QTest::mouseClick(manager_->findChild<QPushButton*>(QStringLiteral("edit")), Qt::LeftButton);
        // Saving under a new name adds an account beside the old one. Home keeps old.example, and
        // Home 2 gets new.example together with the username "old", which was not typed but came
        // from the record the editor was opened on.
        QCOMPARE(Rows(*list_), QStringList({QStringLiteral("Home|old|old.example|"),
                                            QStringLiteral("Home 2|old|new.example|")}));
    }

    void doubleClickEditsTheAccountUnderTheMouse() {
        Store("First", Record("first.example"));
        Store("Second", Record("second.example"));
        manager_->Refresh();
        // Captured by reference and filled while the editor is open; it can be read once the
        // double click has returned.
        QString opened;
        test::AnswerNextModal(
            [&opened](QWidget* editor) {
                opened = EditorField(editor, "name")->text();
                EditorField(editor, "server")->setText(QStringLiteral("changed.example"));
                qobject_cast<QDialog*>(editor)->reject();
            },
            manager_.get());
        // visualRect() gives viewport coordinates, so the mouse events go to the viewport and not
        // to the list itself.
        const QRect second = list_->visualRect(list_->model()->index(1, 0));
        // Nothing is selected beforehand, so the account that opens must be the one at the mouse
        // position. The single click comes first, as in a real double click.
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(opened, QStringLiteral("Second"));
        QCOMPARE(AllAccounts().at("Second").server, std::string("second.example"));  // cancelled
    }

    void deleteRemovesEverySelectedAccountWithoutAQuestion() {
        for (const char* name : {"a", "b", "c", "d"}) {
            Store(name, Record(std::string(name) + ".example"));
        }
        manager_->Refresh();
        guitest::AnsweringMessages messages;
        // Rows 0, 2 and 3 are a, c and d. Once a is gone, c moves up to row 1, so deleting by the
        // old row numbers would hit the wrong accounts.
        Select(*list_, {0, 2, 3});
        QTest::mouseClick(manager_->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(Names(AllAccounts()), QStringList({QStringLiteral("b")}));
        QCOMPARE(Rows(*list_), QStringList({QStringLiteral("b||b.example|")}));
    }

    void showsThePortTheUserTyped() {
        Account odd = Record("odd.example");
        odd.port = 2121;
        Store("Odd", odd);
        Store("Plain", Record("plain.example"));
        manager_->Refresh();
        // The second row ends in a bare bar: an account whose port was not set shows an empty
        // cell, not the default number.
        QCOMPARE(Rows(*list_), QStringList({QStringLiteral("Odd||odd.example|2121"),
                                            QStringLiteral("Plain||plain.example|")}));
    }

    // Only an account a task of the open project uploads to asks first, and it names the tasks.
    void deletingAServerATaskUsesAsksFirst() {
        for (const char* name : {"My Site", "Spare", "Shared"}) {
            Store(name, Record("x.example"));
        }
        manager_->Refresh();
        // Builds a task with just the two members the question depends on: its own name and the
        // account it uploads to.
        auto task = [](const char* name, const char* account) {
            Task t;
            t.name = name;
            t.account = account;
            return t;
        };
        manager_->SetProjectTasks({task("Web site", "My Site"), task("Blog", "Shared"),
                                   task("Shop", "Shared"), task("Docs", "Shared")});
        guitest::AnsweringMessages messages;
        // Answers are used from the front, in the order of the list: No for My Site in row 0, then
        // Yes for Shared in row 1.
        messages.answers = {QMessageBox::No, QMessageBox::Yes};
        Select(*list_, {0, 1, 2});
        QTest::mouseClick(manager_->findChild<QPushButton*>(QStringLiteral("delete")), Qt::LeftButton);
        // Three accounts are selected but two questions appear: no task uses Spare, so it goes
        // unasked. The No for one account does not stop the deletion of the others.
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("Delete the server My Site? The task Web site uploads to it."));
        // One question per account, not per task: the three tasks are joined into one sentence, in
        // the order in which they were handed over.
        QCOMPARE(messages.shown[1].text,
                 QStringLiteral("Delete the server Shared? The tasks Blog, Shop and Docs upload to it."));
        QCOMPARE(Names(AllAccounts()), QStringList({QStringLiteral("My Site")}));  // "No" kept it
    }

    void returnEditsAndTheOneButtonCloses() {
        Store("Only", Record("only.example"));
        manager_->Refresh();
        Select(*list_, {0});
        // The key press acts on the current item of the list, which is separate from the
        // selection, so both are set here.
        list_->setCurrentIndex(list_->model()->index(0, 0));
        list_->setFocus();
        QString opened;
        test::AnswerNextModal(
            [&opened](QWidget* editor) {
                opened = EditorField(editor, "name")->text();
                qobject_cast<QDialog*>(editor)->reject();
            },
            manager_.get());
        QTest::keyClick(list_, Qt::Key_Return);
        QCOMPARE(opened, QStringLiteral("Only"));
        // Return must be used up by the list; if it went on to the dialog, it could press a
        // default button and close the manager.
        QVERIFY(manager_->isVisible());
        auto* close = manager_->findChild<QPushButton*>(QStringLiteral("close"));
        QVERIFY(close != nullptr);
        QCOMPARE(close->text(), QStringLiteral("&Close"));
        QVERIFY(manager_->findChildren<QDialogButtonBox*>().front()->buttons().size() == 1);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!manager_->isVisible());
    }

    void editAndDeleteNeedASelection() {
        Store("Only", Record("only.example"));
        manager_->Refresh();
        auto* edit = manager_->findChild<QPushButton*>(QStringLiteral("edit"));
        auto* remove = manager_->findChild<QPushButton*>(QStringLiteral("delete"));
        QVERIFY(!edit->isEnabled());
        QVERIFY(!remove->isEnabled());
        // Calls the methods directly, past the disabled buttons, so they have to cope with an
        // empty selection themselves.
        manager_->DeleteAccounts();
        manager_->EditAccount();  // would block in the editor if it opened one
        QCOMPARE(AllAccounts().size(), std::size_t{1});
        Select(*list_, {0});
        QVERIFY(edit->isEnabled());
        QVERIFY(remove->isEnabled());
    }

    void cancelKeepsWhatWasChanged() {
        Store("Gone", Record("gone.example"));
        Store("Stays", Record("stays.example"));
        manager_->Refresh();
        Select(*list_, {0});
        // No project tasks were set, so this deletes without a question and needs no answers.
        manager_->DeleteAccounts();
        manager_->reject();
        // Deletions reach the store at once, so reject() closes the window but has nothing to
        // undo.
        QCOMPARE(Names(AllAccounts()), QStringList({QStringLiteral("Stays")}));
    }

private:
    test::ConfigFolder config_;
    // Declared after config_ and so destroyed before it, should a dialog still exist when the test
    // object goes.
    std::unique_ptr<SiteManagerDialog> manager_;
    QTreeView* list_ = nullptr;
};

}  // namespace harrowdale::gui

// Creates the QApplication and runs the slots of the class; the .moc file below holds the
// meta-object through which they are found.
QTEST_MAIN(harrowdale::gui::SiteManagerTest)
#include "site_manager_test.moc"
