// The Site Editor and the start-up question with a real keyring in a private session bus, and
// without one: the line under the password field, where "Save" puts the password, and the offer to
// move the file's passwords.

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "gui/app/password_move_offer.h"
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "platform/app_settings.h"
#include "secrets/account_secrets.h"
#include "secrets/keyring.h"
#include "servers/account_store.h"
#include "sites/dialog_answers.h"
#include "support/gui_fixture.h"
#include "support/private_keyring.h"

namespace harrowdale::gui {
namespace {

// The line that tells the user where the password is kept, or why it cannot be read.
QString Line(SiteEditorDialog& editor) {
    return editor.findChild<QLabel*>(QStringLiteral("passwordStore"))->text();
}

QLineEdit* Field(SiteEditorDialog& editor, const char* name) {
    return editor.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Reads the accounts from the store again at each call, so a test compares what was saved and not
// what an editor still holds.
Account Stored(const std::string& name) {
    return ReadAccounts(SettingsStore::Default()).at(name);
}

// The file's raw text, so that a password left in it shows up whatever the account reader makes of
// it.
QString SettingsText() {
    QFile file(QString::fromStdString(SettingsStore::Default().path()));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void Save(SiteEditorDialog& editor) {
    editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
}

}  // namespace

// Qt Test runs the slots in the order of their declaration, and this class depends on it: the case
// without a keyring has to stay first, and the keyring started after it serves the remaining ones.
class SiteEditorKeyringTest : public QObject {
    Q_OBJECT

private slots:
    // Empties the settings but not the keyring, whose entries stay from one test to the next. A
    // test that reuses a name such as "Home" has to store its own password first.
    void init() { config_.Clear(); }

    // First, while the session has no bus at all: nothing of the keyring is loaded before the
    // keyring cases below start one.
    void withoutAKeyringTheLineSaysTheFileAndNothingIsAsked() {
        SiteEditorDialog editor(QString(), Account{});
        QCOMPARE(Line(editor), QString::fromLatin1(kStoredInFileNoKeyring));
        Field(editor, "name")->setText(QStringLiteral("Home"));
        Field(editor, "password")->setText(QStringLiteral("pw"));
        Save(editor);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(Stored("Home").password, std::string("pw"));

        // The account just saved has its password in the file, so there would be something to
        // move; no message may appear because there is no keyring to move it to.
        guitest::AnsweringMessages messages;
        AppSettings settings(SettingsStore::Default());
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        QVERIFY(messages.shown.isEmpty());
    }

    void withAKeyringTheLineSaysSoAndSaveLeavesNoPasswordInTheFile() {
        StartKeyring();
        SiteEditorDialog editor(QString(), Account{});
        QCOMPARE(Line(editor), QStringLiteral("Password stored in the keyring"));
        test::SaveScreenshot(editor, QStringLiteral("site-editor-keyring"));
        Field(editor, "name")->setText(QStringLiteral("Home"));
        Field(editor, "server")->setText(QStringLiteral("ftp.example.com"));
        Field(editor, "username")->setText(QStringLiteral("bob"));
        Field(editor, "password")->setText(QStringLiteral("hunter2"));
        Save(editor);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(Stored("Home").password_store, PasswordStore::Keyring);
        // The account's own mark is not enough: the file must not hold a password value beside it.
        QVERIFY(!SettingsText().contains(QStringLiteral("\"password\"=")));
        // Asks the keyring itself by the entry's attributes, not through the program's reader, so
        // an error made alike in writing and reading cannot hide.
        QCOMPARE(keyring_->Find({{"account", "Home"}, {"kind", "password"}}),
                 std::optional<std::string>("hunter2"));

        // Opened again, the field shows the keyring's password.
        SiteEditorDialog again(QStringLiteral("Home"), Stored("Home"));
        QCOMPARE(Field(again, "password")->text(), QStringLiteral("hunter2"));
    }

    void renamingCopiesTheEntryAndALockedKeyringKeepsIt() {
        StartKeyring();
        // The password goes in as a SecretChange next to the account's other fields, and with a
        // keyring running SaveAccount puts it there. The editors below start from an entry that
        // exists.
        SecretChange password;
        password.password = "pw";
        QVERIFY(SaveAccount(
            SettingsStore::Default(), "Home", [](Account& a) { a.server = "h"; }, password));
        {
            // Rename-makes-a-copy: both names have the password.
            SiteEditorDialog editor(QStringLiteral("Home"), Stored("Home"));
            Field(editor, "name")->setText(QStringLiteral("Home 2"));
            Save(editor);
            QCOMPARE(editor.result(), int(QDialog::Accepted));
        }
        // Both names are read: the new one proves the copy, the old one that renaming did not take
        // the entry away.
        QCOMPARE(*ReadFromKeyring("Home 2", SecretKind::Password), std::string("pw"));
        QCOMPARE(*ReadFromKeyring("Home", SecretKind::Password), std::string("pw"));

        keyring_->Lock();
        {
            // Built after the lock, because the editor reads the password while it is being
            // constructed; one opened earlier would already show it.
            SiteEditorDialog editor(QStringLiteral("Home"), Stored("Home"));
            QCOMPARE(Line(editor),
                     QStringLiteral("Cannot read the password of Home from the keyring: it is locked"));
            QCOMPARE(Field(editor, "password")->text(), QString());
            // Saved untouched, the password the editor could not show is kept, not emptied.
            Field(editor, "server")->setText(QStringLiteral("new.example.com"));
            Save(editor);
            QCOMPARE(editor.result(), int(QDialog::Accepted));
        }
        // The entry can be read again only once the keyring is open, so this comes before the
        // password check.
        keyring_->Unlock();
        QCOMPARE(Stored("Home").server, std::string("new.example.com"));
        // Saving while locked must not move the account over to the file either.
        QCOMPARE(Stored("Home").password_store, PasswordStore::Keyring);
        QCOMPARE(*ReadFromKeyring("Home", SecretKind::Password), std::string("pw"));
    }

    void theStartAsksOnceToMoveTheFilesPasswords() {
        StartKeyring();
        Account inFile;
        inFile.server = "h";
        inFile.password = "old";
        // StoreAccount leaves the password in the settings file even with a keyring running, which
        // gives the offer something to find.
        QVERIFY(StoreAccount(SettingsStore::Default(), "Old", inFile));
        AppSettings settings(SettingsStore::Default());

        guitest::AnsweringMessages messages;
        messages.answers = {QMessageBox::No};  // "Not now": asked again next time
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        // The list of messages grows through the whole test, so the sizes count questions so far:
        // 1 after "Not now", 2 after "Yes", still 2 with nothing left to move, 3 after "Never" and
        // still 3 after that.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, QString::fromLatin1(kMovePasswordsQuestion));
        QCOMPARE(messages.shown[0].names.value(QMessageBox::No), QStringLiteral("&Not now"));
        QCOMPARE(messages.shown[0].names.value(QMessageBox::NoToAll), QStringLiteral("Ne&ver"));
        QCOMPARE(Stored("Old").password_store, PasswordStore::File);

        messages.answers = {QMessageBox::Yes};
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(Stored("Old").password_store, PasswordStore::Keyring);
        QCOMPARE(*ReadFromKeyring("Old", SecretKind::Password), std::string("old"));
        // Nothing left in the file: no question.
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        QCOMPARE(messages.shown.size(), 2);

        // A new password in the file is needed to bring the question back. It is still there at
        // the last call, so the silence then can come only from the "Never" answer.
        QVERIFY(StoreAccount(SettingsStore::Default(), "Other", inFile));
        messages.answers = {QMessageBox::NoToAll};
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        QCOMPARE(messages.shown.size(), 3);
        QVERIFY(!settings.OfferPasswordMove());
        OfferToMovePasswords(nullptr, SettingsStore::Default(), settings);
        QCOMPARE(messages.shown.size(), 3);
        QCOMPARE(Stored("Other").password_store, PasswordStore::File);
    }

private:
    // One keyring for the rest of the run: the library keeps its connection to the bus it met first.
    void StartKeyring() {
        if (!harrowdale::test::PrivateKeyring::Available()) {
            QSKIP("gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs them)");
        }
        // Made by the first test that needs it and kept in the member, so later calls find it
        // running and do nothing.
        if (!keyring_) {
            keyring_ = std::make_unique<harrowdale::test::PrivateKeyring>();
        }
    }

    // Declared before the keyring, so it is destroyed after it: the settings folder is still there
    // while the keyring shuts down.
    test::ConfigFolder config_;
    std::unique_ptr<harrowdale::test::PrivateKeyring> keyring_;
};

}  // namespace harrowdale::gui

QTEST_MAIN(harrowdale::gui::SiteEditorKeyringTest)
#include "site_editor_keyring_test.moc"
