/*
 * Drives the site editor dialog through its child widgets and compares what it shows, what it
 * reports and what reaches the account store. A typical test builds the dialog from a name and an
 * Account, changes widgets found by object name, ends with accept() or reject() and then reads the
 * store again. Message boxes are answered by an AnsweringMessages object in the test, which also
 * keeps them for inspection. The configuration folder is shared by the tests and cleared before
 * each of them, so no test may count on accounts stored by another.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "gui/dialogs/sites/site_editor_dialog.h"
#include "servers/account_store.h"
#include "sites/dialog_answers.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"

namespace harrowdale::gui {
namespace {

// Opens the store anew on each call, so the result is what was stored and not something a dialog
// still holds. A store that does not open and a name that is not found both end in qFatal, which
// aborts the whole test program. Use it where the account must exist, and AllAccounts() to show
// that nothing was stored.
Account StoredAccount(const std::string& name) {
    Account account;
    const auto key = OpenServersKey();
    if (!key || !FindAccount(&*key, name, account)) {
        qFatal("no account stored under the name %s", name.c_str());
    }
    return account;
}

// A store that cannot be opened gives an empty map, just like a store without accounts. An empty
// result therefore means that nothing can be read back, not that the store was readable.
AccountMap AllAccounts() {
    AccountMap accounts;
    if (const auto key = OpenServersKey()) {
        LoadAccounts(&*key, accounts);
    }
    return accounts;
}

// Searches the dialog's children at any depth by object name and type, so a widget of another type
// counts as missing too. It aborts with qFatal because QVERIFY leaves its function with a plain
// return, which does not fit a function that returns a pointer.
template <class Widget>
Widget* Field(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("the dialog has no field %s", name);
    }
    return widget;
}

// Plain pointers to the widgets of one dialog, which owns them: they must not be used after the
// dialog is gone. Constructing it looks up all the listed fields, so a renamed one stops the
// program even in a test that does not use it. It takes a QWidget so that it also works on the
// modal window handed to an AnswerNextModal callback.
struct Fields {
    explicit Fields(QWidget& dialog)
        : name(Field<QLineEdit>(dialog, "name")),
          description(Field<QPlainTextEdit>(dialog, "description")),
          server(Field<QLineEdit>(dialog, "server")),
          port(Field<QLineEdit>(dialog, "port")),
          passive(Field<QCheckBox>(dialog, "passive")),
          security(Field<QComboBox>(dialog, "security")),
          verifyCertificate(Field<QCheckBox>(dialog, "verifyCertificate")),
          safeReplace(Field<QCheckBox>(dialog, "safeReplace")),
          trashDeleted(Field<QCheckBox>(dialog, "trashDeleted")),
          conflictCheck(Field<QCheckBox>(dialog, "conflictCheck")),
          connections(Field<QSpinBox>(dialog, "connections")),
          username(Field<QLineEdit>(dialog, "username")),
          password(Field<QLineEdit>(dialog, "password")) {}
    QLineEdit* name;
    QPlainTextEdit* description;
    QLineEdit* server;
    QLineEdit* port;
    QCheckBox* passive;
    QComboBox* security;
    QCheckBox* verifyCertificate;
    QCheckBox* safeReplace;
    QCheckBox* trashDeleted;
    QCheckBox* conflictCheck;
    QSpinBox* connections;
    QLineEdit* username;
    QLineEdit* password;
};

}  // namespace

// QtTest finds the tests through the meta-object: each private slot is a test, except init() and
// those ending in _data, which fill the table for the test of the same name.
class SiteEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and, for a test with a table, before each row, so one row's
    // accounts cannot make the next row's name look taken.
    void init() { config_.Clear(); }

    void showsTheRecord() {
        Account account;
        account.server = "ftp.example.org";
        // The record separates lines with CR LF while the text box gives back a bare LF.
        // saveStoresWhatWasTyped checks the opposite conversion.
        account.description = "first line\r\nsecond line";
        account.username = "webmaster";
        // In UTF-8 the ä takes two bytes, so a conversion that made one character of each byte
        // would fail the comparison below.
        account.password = "s3cret pässword";
        account.passive = true;
        account.port = 2121;
        account.tls = kTlsExplicit;
        account.verify_certificate = false;
        account.safe_replace = false;
        account.connections_per_account = 5;
        SiteEditorDialog editor(QStringLiteral("My Site"), account);
        Fields f(editor);
        QCOMPARE(editor.windowTitle(), QStringLiteral("Site Editor"));
        QCOMPARE(f.name->text(), QStringLiteral("My Site"));
        QCOMPARE(f.description->toPlainText(), QStringLiteral("first line\nsecond line"));
        QCOMPARE(f.server->text(), QStringLiteral("ftp.example.org"));
        QCOMPARE(f.port->text(), QStringLiteral("2121"));
        QVERIFY(f.passive->isChecked());
        // The position in the list stands for the TLS mode: 0 is plain FTP, 1 is kTlsExplicit as
        // set above, and 2 is kTlsImplicit, as saveStoresWhatWasTyped shows. Reordering the
        // entries would change what gets stored.
        QCOMPARE(f.security->currentIndex(), 1);
        QVERIFY(!f.verifyCertificate->isChecked());
        // Unticked and disabled are separate states: the record decides the tick, the security
        // choice decides whether the box can be used.
        QVERIFY(f.verifyCertificate->isEnabled());
        QVERIFY(!f.safeReplace->isChecked());
        QCOMPARE(f.connections->value(), 5);
        QCOMPARE(f.username->text(), QStringLiteral("webmaster"));
        QCOMPARE(f.password->text(), QStringLiteral("s3cret pässword"));
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
        // Needed for the picture alone; the comparisons above work on a dialog that has not been
        // shown.
        editor.show();
        test::SaveScreenshot(editor, QStringLiteral("site_editor"));
    }

    void newAccountShowsDefaults() {
        SiteEditorDialog editor(QString(), NewAccountDefaults());
        Fields f(editor);
        QVERIFY(f.name->text().isEmpty());
        QVERIFY(f.port->text().isEmpty());  // port 0 is the default port, shown as nothing
        QCOMPARE(f.port->placeholderText(), QStringLiteral("21"));
        QVERIFY(f.passive->isChecked());  // active mode fails behind almost every router
        QCOMPARE(f.security->currentIndex(), 0);
        QVERIFY(f.verifyCertificate->isChecked());
        QVERIFY(!f.verifyCertificate->isEnabled());  // nothing to verify on plain FTP
        QVERIFY(f.safeReplace->isChecked());
        // QCOMPARE wants both sides to be of one type and QSpinBox::value() is an int, hence the
        // casts of the constants.
        QCOMPARE(f.connections->value(), int(kDefaultConnections));
        // The engine's limits: no fewer than one connection, no more than it will open.
        QCOMPARE(f.connections->minimum(), int(kMinConnections));
        QCOMPARE(f.connections->maximum(), int(kMaxConnections));
    }

    // Fills in the whole form, saves, and compares the complete record read back from the store,
    // so a field that is dropped or swapped with another on the way shows up here.
    void saveStoresWhatWasTyped() {
        guitest::AnsweringMessages messages;
        // Answers an unexpected box with OK so that the test goes on; the box is still recorded,
        // and the check that shown is empty then fails.
        messages.fallback = QMessageBox::Ok;
        SiteEditorDialog editor(QString(), Account{});
        Fields f(editor);
        f.name->setText(QStringLiteral(" Home "));
        f.description->setPlainText(QStringLiteral("one\ntwo"));
        f.server->setText(QStringLiteral(" ftp.example.net"));
        f.port->setText(QStringLiteral("990"));
        f.passive->setChecked(true);
        // Chosen before the certificate box is changed, in the order a user would have to follow,
        // since that box is disabled at position 0. setChecked() itself would also work on a
        // disabled box.
        f.security->setCurrentIndex(2);
        f.verifyCertificate->setChecked(false);
        f.safeReplace->setChecked(false);
        // Checked before it is changed, so that the true found in the store must come from the
        // tick and not from the starting value. The conflict box below is treated the same way in
        // the other direction.
        QVERIFY(!f.trashDeleted->isChecked());
        f.trashDeleted->setChecked(true);
        QVERIFY(f.conflictCheck->isChecked());  // on unless turned off
        f.conflictCheck->setChecked(false);
        f.connections->setValue(1);
        f.username->setText(QStringLiteral("me "));
        // Five characters: p, w, a quote, a backslash and x. The last three would suffer if
        // quoting or escaping were not undone exactly on reading.
        f.password->setText(QStringLiteral("pw\"\\x"));
        editor.accept();

        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QVERIFY(messages.shown.isEmpty());
        // Starts from the same empty Account as the dialog, so a member not set here is expected
        // to keep its initial value through the save.
        Account expected;
        expected.description = "one\r\ntwo";
        expected.server = " ftp.example.net";  // blanks stay part of every value
        expected.port = 990;
        expected.passive = true;
        expected.tls = kTlsImplicit;
        expected.verify_certificate = false;
        expected.safe_replace = false;
        expected.trash_deleted = true;
        expected.conflict_check = false;
        expected.connections_per_account = 1;
        expected.username = "me ";
        expected.password = "pw\"\\x";
        QVERIFY(StoredAccount(" Home ") == expected);
        // After a successful save the dialog reports the name and record it stored, blanks
        // included, so a caller need not read the store again.
        QCOMPARE(editor.name(), QStringLiteral(" Home "));
        QVERIFY(editor.account() == expected);
    }

    // Starts from port 21, so the stored 0 must come from clearing the field. The second dialog
    // then closes the circle: empty is stored as 0, and 0 is shown as empty.
    void emptyPortIsStoredAsZeroAndShownEmptyAgain() {
        guitest::AnsweringMessages messages;
        messages.fallback = QMessageBox::Ok;
        Account account;
        account.port = 21;
        SiteEditorDialog editor(QStringLiteral("Plain"), account);
        // The temporary Fields may die at the end of the statement, because the line edit it
        // points to belongs to the dialog.
        Fields(editor).port->clear();
        editor.accept();
        QCOMPARE(StoredAccount("Plain").port, 0u);

        SiteEditorDialog again(QStringLiteral("Plain"), StoredAccount("Plain"));
        QVERIFY(Fields(again).port->text().isEmpty());
    }

    void refusedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString printable = QStringLiteral("Name must contain only printable characters.");
        const QString slashes = QStringLiteral("Name must not contain slashes.");
        QTest::newRow("tab") << QStringLiteral("My\tSite") << printable;
        QTest::newRow("line feed") << QStringLiteral("My\nSite") << printable;
        QTest::newRow("slash") << QStringLiteral("My/Site") << slashes;
        QTest::newRow("backslash") << QStringLiteral("My\\Site") << slashes;
        // The two mixed rows settle which complaint wins: the one for the first offending
        // character from the left. In a/b, tab, c the slash comes first, so slashes are named; in
        // the next row the tab stands before the backslash, so the printable message appears.
        QTest::newRow("slash before tab") << QStringLiteral("a/b\tc") << slashes;
        QTest::newRow("tab before backslash") << QStringLiteral("a\tb\\c") << printable;
        QTest::newRow("empty") << QString() << QStringLiteral("Enter a display name for this server.");
    }

    void refusedNames() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        guitest::AnsweringMessages messages;
        messages.fallback = QMessageBox::Ok;
        SiteEditorDialog editor(QString(), Account{});
        // Shown before the attempt, because isVisible() is false for a dialog that was never shown
        // and could not prove that it stayed open.
        editor.show();
        Fields(editor).name->setText(name);
        Fields(editor).server->setText(QStringLiteral("ftp.example.org"));
        editor.accept();

        // Exactly one box, even for a name with two offending characters: checking stops at the
        // first complaint.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, message);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Harrowdale"));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(messages.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(editor.isVisible());  // still open, to be corrected
        QVERIFY(AllAccounts().empty());
    }

    // "shown" is the text left in the field after typing, which can differ from what was typed.
    // "port" is compared only in rows that are saved, so the 0 in the refused rows has no meaning.
    void portField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<uint>("port");
        QTest::newRow("highest") << QStringLiteral("65535") << QStringLiteral("65535") << true << 65535u;
        // 65536 cut down to 16 bits would be 0 and would pass for the default port, so the range
        // has to be checked on the full number.
        QTest::newRow("too high") << QStringLiteral("65536") << QStringLiteral("65536") << false << 0u;
        // Twenty nines do not fit into 64 bits either, so a failed or overflowing conversion must
        // be refused as well, not only a number that is merely too large.
        QTest::newRow("far too high") << QStringLiteral("99999999999999999999")
                                      << QStringLiteral("99999999999999999999") << false << 0u;
        QTest::newRow("letters dropped") << QStringLiteral("2a1-") << QStringLiteral("21") << true << 21u;
        // A typed 0 is accepted and stored as the same value that an empty field gives.
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("0") << true << 0u;
    }

    void portField() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, saved);
        QFETCH(uint, port);
        guitest::AnsweringMessages messages;
        messages.fallback = QMessageBox::Ok;
        SiteEditorDialog editor(QStringLiteral("Ported"), Account{});
        editor.show();
        QLineEdit* field = Fields(editor).port;
        // Sends one key event per character, so the field can drop letters as it does for a user:
        // of 2a1- only 21 remains. setText() would get past a validator on the field.
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        editor.accept();
        if (saved) {
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(StoredAccount("Ported").port, port);
        } else {
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].text,
                     QStringLiteral(
                         "The port must be a number from 1 to 65535. Leave it empty for the default port."));
            // The refusal must come before anything is written, so not even the valid parts of the
            // record may be found under the name.
            QVERIFY(AllAccounts().empty());
            QVERIFY(editor.isVisible());
        }
    }

    // No message answers are set up here: reject() has to close the dialog without a question,
    // although two fields were changed.
    void cancelStoresNothing() {
        SiteEditorDialog editor(QStringLiteral("Kept"), Account{});
        Fields f(editor);
        f.server->setText(QStringLiteral("ftp.example.org"));
        f.password->setText(QStringLiteral("typed"));
        editor.reject();
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QVERIFY(AllAccounts().empty());
    }

    // The name is acceptable, so the one message comes from the failed write and not from checking
    // the fields.
    void saveThatCannotBeStoredKeepsTheDialogOpen() {
        // A folder where the settings file belongs: the store can be neither read nor written.
        QVERIFY(QDir().mkpath(config_.StorePath()));
        guitest::AnsweringMessages messages;
        messages.fallback = QMessageBox::Ok;
        SiteEditorDialog editor(QString(), Account{});
        editor.show();
        Fields(editor).name->setText(QStringLiteral("Lost"));
        editor.accept();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        QVERIFY(editor.isVisible());
        // name() keeps the value the dialog was opened with until a save succeeds; "Lost" here
        // would tell the caller of an account that does not exist.
        QVERIFY(editor.name().isEmpty());
    }

    // Switches in both directions within one open dialog; the tests above check only the state
    // right after opening.
    void certificateBoxFollowsTheSecurity() {
        SiteEditorDialog editor(QString(), Account{});
        Fields f(editor);
        f.security->setCurrentIndex(1);
        QVERIFY(f.verifyCertificate->isEnabled());
        f.security->setCurrentIndex(0);
        QVERIFY(!f.verifyCertificate->isEnabled());
    }

    void addAccountReturnsTheStoredName() {
        // Must be set up before the call below, which blocks in the modal editor until it is
        // closed. The callback runs during that wait.
        test::AnswerNextModal([](QWidget* modal) {
            Fields f(*modal);
            f.name->setText(QStringLiteral("Fresh"));
            f.server->setText(QStringLiteral("ftp.fresh.example"));
            qobject_cast<QDialog*>(modal)->accept();
        });
        const auto added = AddAccountWithSiteEditor(nullptr);
        QCOMPARE(added, std::optional<QString>(QStringLiteral("Fresh")));
        QCOMPARE(StoredAccount("Fresh").server, std::string("ftp.fresh.example"));
        // The callback did not touch passive, so the true comes from the record on which the new
        // editor was opened.
        QVERIFY(StoredAccount("Fresh").passive);

        test::AnswerNextModal([](QWidget* modal) {
            Fields(*modal).name->setText(QStringLiteral("Dropped"));
            qobject_cast<QDialog*>(modal)->reject();
        });
        // A cancelled editor gives no name at all rather than an empty one, and the account from
        // the first half remains the only one.
        QCOMPARE(AddAccountWithSiteEditor(nullptr), std::nullopt);
        QCOMPARE(AllAccounts().size(), std::size_t{1});
    }

    // Names compare as the store compares them: "mirror" would land on "Mirror".
    void aTakenNameAsksBeforeReplacing_data() {
        QTest::addColumn<QString>("opened");  // the name the editor was opened on; empty: New
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asks");
        QTest::newRow("new, same case") << QString() << QStringLiteral("Mirror") << true;
        QTest::newRow("new, other case") << QString() << QStringLiteral("mirror") << true;
        // Opened on Home, MIRROR matches a different account, Mirror, once case is ignored, so the
        // rename would overwrite it and has to ask. The two rows below match only the account
        // being edited, where there is nothing foreign to lose.
        QTest::newRow("rename onto it") << QStringLiteral("Home") << QStringLiteral("MIRROR") << true;
        QTest::newRow("own name") << QStringLiteral("Mirror") << QStringLiteral("Mirror") << false;
        QTest::newRow("own name, case changed")
            << QStringLiteral("Mirror") << QStringLiteral("mirror") << false;
        QTest::newRow("free name") << QString() << QStringLiteral("Mirror 2") << false;
    }

    void aTakenNameAsksBeforeReplacing() {
        QFETCH(QString, opened);
        QFETCH(QString, typed);
        QFETCH(bool, asks);
        Account mirror;
        mirror.server = "mirror.example";
        QVERIFY(StoreAccount("Mirror", mirror));
        Account home;
        home.server = "home.example";
        QVERIFY(StoreAccount("Home", home));
        // No has to come first: it leaves Mirror with mirror.example, so the second pass starts
        // from the same store. After a Yes the server would already be typed.example and the check
        // for No would fail.
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            guitest::AnsweringMessages messages;
            messages.answers.push_back(answer);
            // An empty name means a new account, for which StoredAccount() would abort the
            // program.
            SiteEditorDialog editor(opened,
                                    opened.isEmpty() ? Account{} : StoredAccount(opened.toStdString()));
            editor.show();
            Fields f(editor);
            f.name->setText(typed);
            f.server->setText(QStringLiteral("typed.example"));
            editor.accept();
            if (!asks) {
                QVERIFY(messages.shown.isEmpty());
                QCOMPARE(editor.result(), int(QDialog::Accepted));
                // Without a question the second answer would change nothing, so one pass is
                // enough.
                return;
            }
            QCOMPARE(messages.shown.size(), 1);
            // The question gives the name as stored, Mirror, also when mirror or MIRROR was typed,
            // so the user sees which account is at stake.
            QCOMPARE(messages.shown[0].text,
                     QStringLiteral("A server named Mirror already exists. Replace it?"));
            QCOMPARE(messages.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
            if (answer == QMessageBox::No) {
                QVERIFY(editor.isVisible());  // still open, nothing stored
                QCOMPARE(StoredAccount("Mirror").server, std::string("mirror.example"));
            } else {
                QCOMPARE(editor.result(), int(QDialog::Accepted));
                QCOMPARE(StoredAccount("Mirror").server, std::string("typed.example"));
            }
        }
    }

    void showPasswordRevealsIt() {
        SiteEditorDialog editor(QString(), NewAccountDefaults());
        Fields f(editor);
        // Looked up on its own because Fields does not hold it.
        auto* show = Field<QCheckBox>(editor, "showPassword");
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
        show->setChecked(true);
        QCOMPARE(f.password->echoMode(), QLineEdit::Normal);
        show->setChecked(false);
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
    }

    // Logs in with what the fields hold, before anything is saved.
    void testConnectionSaysWhatTheServerDid() {
        auto server = harrowdale::test::FtpTestServer::StartPyftpdlib();
        const Account account = harrowdale::test::AccountFor(server->Login());
        // One server serves both passes, but each pass gets a new editor, so the result text of
        // the failed login cannot be mistaken for that of the second.
        for (const bool rightPassword : {false, true}) {
            SiteEditorDialog editor(QString(), NewAccountDefaults());
            editor.show();
            Fields f(editor);
            f.name->setText(QStringLiteral("Tested"));
            f.server->setText(QString::fromStdString(account.server));
            f.port->setText(QString::number(account.port));
            f.username->setText(QString::fromStdString(account.username));
            f.password->setText(rightPassword ? QString::fromStdString(account.password)
                                              : QStringLiteral("wrong"));
            auto* test = Field<QPushButton>(editor, "testConnection");
            auto* result = Field<QLabel>(editor, "testResult");
            QTest::mouseClick(test, Qt::LeftButton);
            // This also proves that the attempt has begun. If the button were still enabled here,
            // the wait below would end at once and the label would be read too early.
            QVERIFY(!test->isEnabled());  // the window stays free while the server answers
            // Handles events while it waits, so the answer can reach the dialog. It gives up after
            // 60 seconds and returns false.
            QVERIFY(QTest::qWaitFor([&] { return test->isEnabled(); }, 60000));
            if (rightPassword) {
                // Compares just the beginning, as the rest depends on the server; the full text is
                // printed if the check fails.
                QVERIFY2(result->text().startsWith(QStringLiteral("Connected")), qPrintable(result->text()));
                test::SaveScreenshot(editor, QStringLiteral("site_editor_tested"));
            } else {
                QVERIFY2(result->text().startsWith(QStringLiteral("Could not connect: ")),
                         qPrintable(result->text()));
            }
            QVERIFY(AllAccounts().empty());  // a test stores nothing
        }
    }

private:
    // Lives as long as the test object, so the folder stays the same from test to test and only
    // its content is cleared.
    test::ConfigFolder config_;
};

}  // namespace harrowdale::gui

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(harrowdale::gui::SiteEditorTest)
#include "site_editor_test.moc"
