/*
 * Drives the remote folder picker against real FTP servers started by the tests, and checks both
 * the widgets and the folders on disk. Most tests follow one path: a login is stored, a dialog is
 * made for a site and start folder, the work is waited out, then clicks or keys are sent and the
 * result is compared. One server serves nearly all of them, so folders changed by one test are
 * seen by the next. Stored logins are set up anew before each test. An answer for a modal window
 * has to be prepared before the click that opens it.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <csignal>
#include <filesystem>

#include "gui/dialogs/remote/remote_error_text.h"
#include "gui/dialogs/remote/remote_folder_dialog.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "remote/remote_browser.h"
#include "servers/account_store.h"
#include "sites/dialog_answers.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"
#include "upload/upload_settings.h"

namespace harrowdale::gui {
namespace {

namespace fs = std::filesystem;

// In milliseconds, as QTest::qWaitFor expects.
constexpr int kServerWait = 60000;  // only ends a test that would hang; no test measures time

using harrowdale::test::AccountFor;

// Tests call this a second time with the same name to change a stored login, for instance to put a
// wrong password right. A failure ends the whole run through qFatal, since no later check would
// mean anything.
void Store(const std::string& name, const Account& account) {
    if (!StoreAccount(name, account)) {
        qFatal("could not store %s", name.c_str());
    }
}

// Folders on the server, each level below the writable folder open to the server's user (vsftpd
// works as another user than this test).
void MakeFolders(const harrowdale::test::FtpTestServer& server, std::initializer_list<std::string> paths) {
    // Paths are as the server's user sees them; LocalPath turns each into the place on this
    // machine's disk.
    for (const std::string& path : paths) {
        fs::create_directories(server.LocalPath(path));
        // Walks the path one level at a time. For "/public_html/Images/thumbs" the slashes found
        // are at 12 and 19, giving "/public_html", then "/public_html/Images", and at last the
        // whole path, because substr with npos takes everything.
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string level = path.substr(0, slash);
            // Leaves the writable folder and the levels above it as they are. Only lengths are
            // compared, so each path passed in must lie below the writable folder.
            if (level.size() > server.writableDir().size()) {
                fs::permissions(server.LocalPath(level), fs::perms::all);
            }
            // The last level has been handled. Without this stop, slash + 1 would wrap from npos
            // to 0 and the search would begin again at the front of the path.
            if (slash == std::string::npos) {
                break;
            }
        }
    }
}

// The picker's widgets, found by name.
struct Picker {
    // The pointers belong to the dialog, so a Picker must not be used after its dialog is gone.
    // findChild gives null for a name that does not exist, so renaming a widget in the dialog
    // breaks the tests here.
    explicit Picker(RemoteFolderDialog& dialog)
        : dialog(dialog),
          site(dialog.findChild<QComboBox*>(QStringLiteral("site"))),
          upLevel(dialog.findChild<QPushButton*>(QStringLiteral("upLevel"))),
          newFolder(dialog.findChild<QPushButton*>(QStringLiteral("newFolder"))),
          refresh(dialog.findChild<QPushButton*>(QStringLiteral("refresh"))),
          dir(dialog.findChild<QLabel*>(QStringLiteral("dir"))),
          list(dialog.findChild<QTreeView*>(QStringLiteral("folders"))),
          folder(dialog.findChild<QLineEdit*>(QStringLiteral("folder"))),
          status(dialog.findChild<QLabel*>(QStringLiteral("status"))),
          buttons(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))) {}

    // The texts of the first column in the order of the model, so comparing the result checks the
    // sorting as well as the names.
    QStringList Rows() const {
        QStringList rows;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            rows.append(list->model()->index(r, 0).data().toString());
        }
        return rows;
    }
    // The first top-level row with exactly this name, or an invalid index when there is none.
    // Tests should be sure that the row is listed before they click it.
    QModelIndex Row(const QString& name) const {
        const auto found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
        return found.isEmpty() ? QModelIndex() : found.front();
    }
    // In the coordinates of the viewport, which is why the mouse events below go to
    // list->viewport() and not to the list itself. The tests that click rows show the dialog
    // first, so that the rows have a place.
    QPoint Center(const QString& name) const { return list->visualRect(Row(name)).center(); }
    void Click(const QString& name) const {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Center(name));
    }
    // The plain click comes first, as it does with a real mouse: an item view expects the double
    // click on the item that was pressed before.
    void DoubleClick(const QString& name) const {
        Click(name);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, Center(name));
    }
    // Replaces the selection with exactly these rows. It goes through the selection model, so the
    // current row does not move, unlike with a click.
    void Select(const QStringList& names) const {
        list->clearSelection();
        for (const QString& name : names) {
            list->selectionModel()->select(Row(name), QItemSelectionModel::Select);
        }
    }
    // Setting the index from code does not emit activated(), which Qt keeps for choices made by
    // the user, so it is emitted by hand. That also makes it possible to choose the site that is
    // already current.
    void Choose(const QString& name) const {
        const int index = site->findText(name);
        site->setCurrentIndex(index);
        emit site->activated(index);
    }
    QPushButton* Ok() const { return buttons->button(QDialogButtonBox::Ok); }
    QPushButton* Cancel() const { return buttons->button(QDialogButtonBox::Cancel); }

    RemoteFolderDialog& dialog;
    QComboBox* site;
    QPushButton* upLevel;
    QPushButton* newFolder;
    QPushButton* refresh;
    QLabel* dir;
    QTreeView* list;
    QLineEdit* folder;
    QLabel* status;
    QDialogButtonBox* buttons;
};

// Writes the time-out into the default settings store, in seconds. It is called before the dialog
// is made, so that the connection finds the value already there.
void SetReplyTimeout(uint32_t seconds) {
    auto changed = SettingsStore::Default().Modify([&](RegTree& tree) {
        (void)(*tree.Create(kSettingsKeyPath))->Set(kReplyTimeoutValue, RegValue::Dword(seconds));
    });
    if (!changed) {
        qFatal("could not write the settings");
    }
}

// Handles events until the dialog has finished its work, and returns false if that takes longer
// than kServerWait. It returns true at once when the dialog is not busy, so an action that starts
// work must make the dialog busy before the action returns.
bool Idle(RemoteFolderDialog& dialog) {
    return QTest::qWaitFor([&] { return !dialog.busy(); }, kServerWait);
}

}  // namespace

// The server and its folders last for the whole class. A test that changes folders therefore works
// in a tree of its own, such as /trash or /made, or puts back what it removed, because other tests
// compare complete listings.
class RemoteFolderDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // As in the program: a server that closes the connection is an error value, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        server_ = harrowdale::test::FtpTestServer::StartPyftpdlib();
        // "Images" has a capital on purpose: in ordinal order I (73) comes before c (99), while
        // sorting without regard to case would put css first.
        MakeFolders(*server_, {"/public_html/Images/thumbs", "/public_html/css", "/public_html/js", "/www"});
        // Two files beside the three folders, so that a listing which let files through would show
        // five rows and fail.
        harrowdale::test::WriteLocalFile(server_->LocalPath("/public_html/index.html"), "<html></html>");
        harrowdale::test::WriteLocalFile(server_->LocalPath("/public_html/site.css"), "body {}");
    }

    // Qt Test runs this before each test function and also before each row of a data-driven one.
    // "Py" is stored again every time because some tests overwrite it with a wrong password.
    void init() {
        config_.Clear();
        Store("Py", AccountFor(server_->Login()));
    }

    void opensTheSiteAndFolderItWasGiven() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Remote Folders"));
        QCOMPARE(picker.site->currentText(), QStringLiteral("Py"));
        QCOMPARE(picker.dir->text(), QStringLiteral("/public_html"));
        // Folders only, in ordinal order.
        QCOMPARE(picker.Rows(),
                 QStringList({QStringLiteral("Images"), QStringLiteral("css"), QStringLiteral("js")}));
        // The two files in this folder are not counted.
        QCOMPARE(picker.status->text(), QStringLiteral("3 folders"));
        QCOMPARE(dialog.focusWidget(), picker.list);  // not Cancel, which alone had it while busy
        test::SaveScreenshot(dialog, QStringLiteral("remote_folders"));
    }

    // This dialog is never shown: connecting and listing start without that, and no mouse position
    // is needed here.
    void aStartFolderThatIsGoneListsTheLoginFolderAndSaysSo() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/missing"));
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/"));
        QVERIFY(picker.Rows().contains(QStringLiteral("public_html")));
        // Only the start of the text is compared, since the words after the code are the server's
        // own. The full text is printed if the check fails.
        QVERIFY2(
            picker.status->text().startsWith(QStringLiteral("Could not open the folder \"/missing\": 550")),
            qPrintable(picker.status->text()));
    }

    void upLevelClimbsToTheRootAndStays() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html/Images"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("thumbs")}));
        // Three clicks from a folder two levels deep: the first two climb, the third finds itself
        // at the root and must stay there without an error.
        for (const char* expected : {"/public_html", "/", "/"}) {
            QTest::mouseClick(picker.upLevel, Qt::LeftButton);
            QVERIFY(Idle(dialog));
            QCOMPARE(picker.dir->text(), QString::fromLatin1(expected));
        }
        QVERIFY(picker.Rows().contains(QStringLiteral("public_html")));
    }

    void doubleClickEntersAFolder() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        picker.DoubleClick(QStringLiteral("Images"));
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/public_html/Images"));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("thumbs")}));
    }

    void aFolderThatCannotBeEnteredChangesNothing() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        // The row stays in the list although the folder is gone from the disk, so the double click
        // really asks the server and is refused.
        fs::remove_all(server_->LocalPath("/public_html/js"));  // gone behind the picker's back
        picker.DoubleClick(QStringLiteral("js"));
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/public_html"));
        // js is still listed although it no longer exists, which shows that the old listing was
        // kept and not fetched again.
        QCOMPARE(picker.Rows(),
                 QStringList({QStringLiteral("Images"), QStringLiteral("css"), QStringLiteral("js")}));
        QVERIFY2(picker.status->text().startsWith(
                     QStringLiteral("Could not open the folder \"/public_html/js\": 550")),
                 qPrintable(picker.status->text()));
        // Put back for the other tests that expect js under /public_html.
        fs::create_directories(server_->LocalPath("/public_html/js"));
    }

    void clickingANamePutsItIntoTheFolderField() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        picker.Click(QStringLiteral("css"));
        QCOMPARE(picker.folder->text(), QStringLiteral("css"));
        // The rows are Images, css, js, so one step down from css lands on js.
        QTest::keyClick(picker.list, Qt::Key_Down);  // selecting by keyboard counts too
        QCOMPARE(picker.folder->text(), QStringLiteral("js"));
        QTest::mouseClick(picker.refresh, Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QVERIFY(picker.folder->text().isEmpty());  // a listing empties it
    }

    // With nothing typed, the listed folder comes back with a slash at its end. A name is joined
    // to the listed folder, a path from the root replaces it, and a text with a backslash is
    // handed back as typed. Neither img nor /other/path is made on the server: OK does not ask for
    // the folder to exist.
    void okHandsBackTheSiteAndFolder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("nothing typed") << QString() << QStringLiteral("/www/");
        QTest::newRow("a name") << QStringLiteral("img") << QStringLiteral("/www/img");
        QTest::newRow("a path") << QStringLiteral("/other/path") << QStringLiteral("/other/path");
        QTest::newRow("a backslash") << QStringLiteral("a\\b") << QStringLiteral("a\\b");
    }

    void okHandsBackTheSiteAndFolder() {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        // Set only after the listing has arrived, because a listing empties this field.
        picker.folder->setText(typed);
        QTest::mouseClick(picker.Ok(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choice().site, QStringLiteral("Py"));
        QCOMPARE(dialog.choice().folder, chosen);
    }

    // ChooseRemoteFolder does not return before its dialog is closed, so the answer is prepared
    // first and runs while the dialog is open.
    void chooseRemoteFolderReturnsOnlyAfterOk() {
        test::AnswerNextModal([](QWidget* modal) {
            auto& dialog = *qobject_cast<RemoteFolderDialog*>(modal);
            // accept() does nothing before a folder has been listed, so the answer has to wait for
            // the listing.
            QVERIFY(Idle(dialog));
            Picker(dialog).folder->setText(QStringLiteral("css"));
            dialog.accept();
        });
        const auto chosen = ChooseRemoteFolder(nullptr, QStringLiteral("Py"), QStringLiteral("/public_html"));
        QVERIFY(chosen.has_value());
        QCOMPARE(chosen->site, QStringLiteral("Py"));
        QCOMPARE(chosen->folder, QStringLiteral("/public_html/css"));

        // Rejected straight away, without waiting for the connection: the caller gets no value
        // rather than an empty choice.
        test::AnswerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        QVERIFY(
            !ChooseRemoteFolder(nullptr, QStringLiteral("Py"), QStringLiteral("/public_html")).has_value());
    }

    void deleteAsksThenRemovesTheSelectedFolders() {
        // Five folders side by side. "full" holds another folder, so the server will refuse to
        // remove it.
        MakeFolders(*server_, {"/trash/a", "/trash/b", "/trash/c", "/trash/d", "/trash/full/inside"});
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/trash"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        guitest::AnsweringMessages messages;

        picker.Select({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")});
        // No and Cancel must both leave everything alone. The answer is queued before the key
        // press, because the question is asked while the key is being handled.
        for (auto answer : {QMessageBox::No, QMessageBox::Cancel}) {
            messages.answers.push_back(answer);
            QTest::keyClick(picker.list, Qt::Key_Delete);
            QVERIFY(Idle(dialog));
        }
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("Are you sure you want to permanently delete 3 items?"));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Question);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Harrowdale"));
        QCOMPARE(messages.shown[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Still a, b, c, d and full.
        QCOMPARE(picker.Rows().size(), 5);

        // The three folders are still selected after the two refusals, so the same key press now
        // removes them without a new selection.
        messages.answers.push_back(QMessageBox::Yes);
        QTest::keyClick(picker.list, Qt::Key_Delete);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("b"), QStringLiteral("full")}));
        QVERIFY(!fs::exists(server_->LocalPath("/trash/a")));
        QVERIFY(fs::exists(server_->LocalPath("/trash/b")));

        // One folder: its own question. A folder that is not empty is not removed, and the status says so.
        picker.Select({QStringLiteral("full")});
        messages.answers.push_back(QMessageBox::Yes);
        QTest::keyClick(picker.list, Qt::Key_Delete);
        QVERIFY(Idle(dialog));
        QCOMPARE(messages.shown.back().text,
                 QStringLiteral("Are you sure you want to permanently delete this folder?"));
        // The refused folder is still listed next to b.
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("b"), QStringLiteral("full")}));
        QVERIFY2(picker.status->text().startsWith(QStringLiteral("Could not delete \"full\": 550")),
                 qPrintable(picker.status->text()));
    }

    void newCreatesAFolderHere() {
        MakeFolders(*server_, {"/made"});
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/made"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        // The click below returns only when the name dialog has been closed, so the answer has to
        // be ready before it.
        test::AnswerNextModal(
            [](QWidget* modal) {
                QCOMPARE(modal->windowTitle(), QStringLiteral("New Remote Folder"));
                test::SaveScreenshot(*modal, QStringLiteral("new_remote_folder"));
                modal->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("fresh"));
                qobject_cast<QDialog*>(modal)->accept();
            },
            &dialog);
        QTest::mouseClick(picker.newFolder, Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("fresh")}));
        QVERIFY(fs::is_directory(server_->LocalPath("/made/fresh")));

        // Cancelled, or OK on an empty name: nothing is asked of the server.
        test::AnswerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); }, &dialog);
        QTest::mouseClick(picker.newFolder, Qt::LeftButton);
        // Checked directly and not through Idle, which would wait out a request and hide that one
        // had been sent.
        QVERIFY(!dialog.busy());
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("fresh")}));
    }

    void theSameSiteIsNotConnectedAgain() {
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/public_html/Images"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        // Py is already the current site; choosing it again must keep the connection and the
        // folder.
        picker.Choose(QStringLiteral("Py"));
        QVERIFY(Idle(dialog));
        // A new connection would start in the login folder, "/".
        QCOMPARE(picker.dir->text(), QStringLiteral("/public_html/Images"));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("thumbs")}));
    }

    // Choosing a site that has just failed does not connect again; another site has to be chosen
    // in between. The login is mended halfway through, so an early second attempt would succeed
    // and show itself by filling the list.
    void aFailedSiteIsTriedAgainOnlyAfterAnotherOne() {
        Account wrong = AccountFor(server_->Login());
        wrong.password = "not the password";
        Store("Later", wrong);
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));

        picker.Choose(QStringLiteral("Later"));
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.status->text(), QStringLiteral("Could not connect: The login request was denied."));
        QVERIFY(picker.Rows().isEmpty());
        QCOMPARE(picker.dir->text(), QStringLiteral("/www"));  // the last folder shown stays
        // There is no connection to climb with, even though a folder name is still shown.
        QVERIFY(!picker.upLevel->isEnabled());

        Store("Later", AccountFor(server_->Login()));  // mended, but the picker does not try again...
        picker.Choose(QStringLiteral("Later"));
        QVERIFY(Idle(dialog));
        QVERIFY(picker.Rows().isEmpty());
        QVERIFY(!picker.upLevel->isEnabled());

        picker.Choose(QStringLiteral("Py"));  // ...until another site was chosen in between
        QVERIFY(Idle(dialog));
        picker.Choose(QStringLiteral("Later"));
        QVERIFY(Idle(dialog));
        // A site chosen in the box opens in its login folder; the start folder /www was meant for
        // the first site only.
        QCOMPARE(picker.dir->text(), QStringLiteral("/"));
        QVERIFY(picker.Rows().contains(QStringLiteral("public_html")));
    }

    void noSiteMeansNoConnection() {
        RemoteFolderDialog dialog(QString(), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        // Asked right after showing, without a wait: no connection may even have been started.
        QVERIFY(!dialog.busy());
        QCOMPARE(picker.site->currentIndex(), -1);
        QVERIFY(picker.dir->text().isEmpty());
        QVERIFY(!picker.list->isEnabled());
        QVERIFY(!picker.upLevel->isEnabled());
        // Nothing was listed, so nothing can be chosen: OK would hand back a folder no server showed.
        picker.folder->setText(QStringLiteral("img"));
        QVERIFY(!picker.Ok()->isEnabled());
        // Calling accept() goes past the disabled button, so this checks that the dialog itself
        // refuses to close.
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.choice().folder, QString());
    }

    void aSiteThatIsNotStoredIsShownAsAHint() {
        RemoteFolderDialog dialog(QStringLiteral("Gone"), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(!dialog.busy());
        QCOMPARE(picker.status->text(), QStringLiteral("No server named \"Gone\" is stored."));
        // The unknown name is no entry of the box. It appears only as placeholder text, so it
        // cannot be taken for a choice.
        QCOMPARE(picker.site->currentIndex(), -1);
        QCOMPARE(picker.site->placeholderText(), QStringLiteral("Gone"));
        dialog.accept();
        QCOMPARE(dialog.choice().site, QString());
    }

    // The server accepts the connection but never sends its greeting, so the dialog stays in the
    // connecting state for as long as the test needs it.
    void aSilentServerNeitherFreezesTheWindowNorHoldsCancel() {
        auto silent = harrowdale::test::FtpTestServer::StartPyftpdlib({.silentGreeting = true});
        Store("Silent", AccountFor(silent->Login()));
        // Held by a pointer so that the test can destroy the dialog at a chosen moment, at the
        // end.
        auto dialog = std::make_unique<RemoteFolderDialog>(QStringLiteral("Silent"), QString());
        dialog->show();
        Picker picker(*dialog);
        QVERIFY(dialog->busy());
        QCOMPARE(picker.status->text(), QStringLiteral("Connecting…"));
        QVERIFY(!picker.site->isEnabled());
        QVERIFY(!picker.Ok()->isEnabled());
        QVERIFY(picker.Cancel()->isEnabled());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        test::SaveScreenshot(*dialog, QStringLiteral("remote_folders_connecting"));

        // The window goes on handling events while the server says nothing.
        bool ticked = false;
        // The timer can fire only if events are being handled. The dialog must still be busy
        // afterwards, or the tick would prove nothing about a waiting connection.
        QTimer::singleShot(50, [&ticked] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked; }, kServerWait));
        QVERIFY(dialog->busy());

        QTest::mouseClick(picker.Cancel(), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());  // at once, without waiting for anything
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // The wait cursor applies to the whole application, so leaving it set would outlast the
        // dialog.
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // The server's late answer (here: the connection dropped) is no longer wanted.
        silent->Stop();
        // Gives the late failure time to arrive. If the dialog still listened, the status would
        // change from "Connecting…" to an error.
        QTest::qWait(200);
        QCOMPARE(picker.status->text(), QStringLiteral("Connecting…"));
        // The picker's pointers are dead from here on.
        dialog.reset();  // does not wait for anything either
    }

    // The code goes in front unless the text already begins with it as a whole number. "5500 bytes
    // too many" begins with the digits 550 but is another number, so it becomes "550 5500 bytes
    // too many". A code of 0 means there is none to show.
    void aReplyCodeIsShownOnce_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("code in the text") << 550 << QStringLiteral("550 Directory not empty.")
                                          << QStringLiteral("550 Directory not empty.");
        QTest::newRow("text alone") << 550 << QStringLiteral("Directory not empty.")
                                    << QStringLiteral("550 Directory not empty.");
        QTest::newRow("other number first")
            << 550 << QStringLiteral("5500 bytes too many") << QStringLiteral("550 5500 bytes too many");
        QTest::newRow("no code") << 0 << QStringLiteral("Permission denied")
                                 << QStringLiteral("Permission denied");
    }

    // The error is built by hand, so no server takes part.
    void aReplyCodeIsShownOnce() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        InternetError error;
        error.kind = InternetErrorKind::Refused;
        error.replyCode = code;
        error.text = text.toStdString();
        QCOMPARE(RemoteErrorText(error), shown);
    }

    void aFailedConnectionCannotBeChosenAndRefreshTriesAgain() {
        Account wrong = AccountFor(server_->Login());
        wrong.password = "not the password";
        // Replaces the good login that init() stored under the same name.
        Store("Py", wrong);
        RemoteFolderDialog dialog(QStringLiteral("Py"), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        QVERIFY2(picker.status->text().startsWith(QStringLiteral("Could not connect: ")),
                 qPrintable(picker.status->text()));
        QVERIFY(!picker.Ok()->isEnabled());
        dialog.accept();  // as a Return key would
        QVERIFY(dialog.isVisible());

        // The user puts the password right (in another window): Refresh connects again.
        Store("Py", AccountFor(server_->Login()));
        QVERIFY(picker.refresh->isEnabled());
        QTest::mouseClick(picker.refresh, Qt::LeftButton);
        QVERIFY(Idle(dialog));
        // Refresh after a failed connection still opens the start folder that was asked for, not
        // the login folder.
        QCOMPARE(picker.dir->text(), QStringLiteral("/www"));
        QVERIFY(picker.Ok()->isEnabled());
        QTest::mouseClick(picker.Ok(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choice().folder, QStringLiteral("/www/"));
    }

    void aSilentServerFailsAfterTheSettingsTimeOut() {
        // The default is 60 s; the wait below ends sooner, so only the setting can make this pass.
        SetReplyTimeout(1);
        auto silent = harrowdale::test::FtpTestServer::StartPyftpdlib({.silentGreeting = true});
        Store("Silent", AccountFor(silent->Login()));
        RemoteFolderDialog dialog(QStringLiteral("Silent"), QStringLiteral("/www"));
        dialog.show();
        Picker picker(dialog);
        // Not Idle here: its limit is as long as the default time-out, so it could not tell the
        // setting of one second from the default.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.busy(); }, 40000));
        QVERIFY2(picker.status->text().startsWith(QStringLiteral("Could not connect")),
                 qPrintable(picker.status->text()));
        QVERIFY(!picker.Ok()->isEnabled());
        // A site that never connected is not handed back, although its name was given at the
        // start.
        QVERIFY(dialog.choice().site.isEmpty());
    }

    void addServerOpensTheNewServer() {
        RemoteFolderDialog dialog{QString(), QString()};
        dialog.show();
        Picker picker(dialog);
        const Account account = AccountFor(server_->Login());
        test::AnswerNextModal(
            [&account](QWidget* editor) {
                // The editor's fields are found by name, like the widgets of the picker.
                auto field = [editor](const char* name) {
                    return editor->findChild<QLineEdit*>(QString::fromLatin1(name));
                };
                field("name")->setText(QStringLiteral("Added"));
                field("server")->setText(QString::fromStdString(account.server));
                field("port")->setText(QString::number(account.port));
                field("username")->setText(QString::fromStdString(account.username));
                field("password")->setText(QString::fromStdString(account.password));
                qobject_cast<QDialog*>(editor)->accept();
            },
            &dialog);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("addServer")), Qt::LeftButton);
        // Checked before any waiting: the new server is selected as soon as the editor closes, and
        // the connection then follows by itself.
        QCOMPARE(picker.site->currentText(), QStringLiteral("Added"));
        QVERIFY(Idle(dialog));
        QVERIFY(picker.Rows().contains(QStringLiteral("public_html")));
        QVERIFY(picker.Ok()->isEnabled());
    }

    // The main steps once more in a single run, against a different server and over an encrypted
    // connection.
    void vsftpdWithTls() {
        // Declared first, so it is destroyed last and the test certificate stays trusted while the
        // dialog is connected.
        harrowdale::test::TrustTestCertificate trust;
        auto vsftpd =
            harrowdale::test::FtpTestServer::StartVsftpd({.tls = harrowdale::test::ServerTls::Explicit});
        MakeFolders(*vsftpd, {"/pub/site/js", "/pub/site/Images", "/pub/site/css"});
        harrowdale::test::WriteLocalFile(vsftpd->LocalPath("/pub/site/index.html"), "<html></html>");
        Account account = AccountFor(vsftpd->Login());
        // Makes sure the stored login really asks for TLS; otherwise the test could pass over a
        // plain connection.
        QCOMPARE(account.tls, uint32_t{kTlsExplicit});
        Store("Vs", account);

        RemoteFolderDialog dialog(QStringLiteral("Vs"), QStringLiteral("/pub/site"));
        dialog.show();
        Picker picker(dialog);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/pub/site"));
        QCOMPARE(picker.Rows(),
                 QStringList({QStringLiteral("Images"), QStringLiteral("css"), QStringLiteral("js")}));

        // The name has a space in it, so creating, listing and deleting are all tried with one.
        test::AnswerNextModal(
            [](QWidget* modal) {
                modal->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("new one"));
                qobject_cast<QDialog*>(modal)->accept();
            },
            &dialog);
        QTest::mouseClick(picker.newFolder, Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("Images"), QStringLiteral("css"),
                                             QStringLiteral("js"), QStringLiteral("new one")}));
        // The folder just made is the one chosen.
        QCOMPARE(picker.list->currentIndex().data().toString(), QStringLiteral("new one"));
        QCOMPARE(picker.folder->text(), QStringLiteral("new one"));

        guitest::AnsweringMessages messages;
        messages.answers.push_back(QMessageBox::Yes);
        // Removes the new folder together with an older one, so two deletions go over the same
        // connection.
        picker.Select({QStringLiteral("css"), QStringLiteral("new one")});
        QTest::keyClick(picker.list, Qt::Key_Delete);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.Rows(), QStringList({QStringLiteral("Images"), QStringLiteral("js")}));

        // Down one level and up again, to show that the connection still works after the changes.
        picker.DoubleClick(QStringLiteral("js"));
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/pub/site/js"));
        QTest::mouseClick(picker.upLevel, Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QCOMPARE(picker.dir->text(), QStringLiteral("/pub/site"));
    }

private:
    // Cleared by init() before each test.
    test::ConfigFolder config_;
    // Started in initTestCase() and kept until the test object is destroyed. Tests that need
    // another kind of server start their own.
    std::unique_ptr<harrowdale::test::FtpTestServer> server_;
};

}  // namespace harrowdale::gui

// The class is declared in a source file, so the moc output has to be included below it for its
// signals and slots to be built.
QTEST_MAIN(harrowdale::gui::RemoteFolderDialogTest)
#include "remote_folder_dialog_test.moc"
