#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gui/dialogs/sites/site_editor_dialog.h"
#include "servers/account_store.h"
#include "sites/dialog_answers.h"
#include "support/gui_fixture.h"
#include "support/ssh_keygen.h"

namespace harrowdale::gui {
namespace {

// Matches both the type and the object name, so a field that exists as another kind of widget also
// ends the run here. Callers use the result without a check.
template <class Widget>
Widget* Field(QWidget& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("the dialog has no field %s", name);
    }
    return widget;
}

Account StoredAccount(const std::string& name) {
    Account account;
    const auto key = OpenServersKey();
    // The order of the conditions matters: the key is dereferenced only after it is known to have
    // opened. An account that cannot be found ends the run, so callers do not go on with an empty
    // one.
    if (!key || !FindAccount(&*key, name, account)) {
        qFatal("no account stored under the name %s", name.c_str());
    }
    return account;
}

// Finds a field's label through the buddy link, the one that makes the label's shortcut key jump
// to the field. Returns an empty text when no label points to it.
QString BuddyText(QWidget& dialog, QWidget* field) {
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy() == field) {
            return label->text();
        }
    }
    return {};
}

}  // namespace

class SiteEditorSftpTest : public QObject {
    Q_OBJECT

private slots:
    void init() { config_.Clear(); }

    // Switching the protocol switches the FTP-only settings off and the key on, and back.
    void protocolDecidesTheControls() {
        SiteEditorDialog editor(QString(), NewAccountDefaults());
        // The editor has to be shown, since isVisible() is false for a widget whose window is
        // hidden, and the key controls are checked that way.
        editor.show();
        auto* protocol = Field<QComboBox>(editor, "protocol");
        auto* port = Field<QLineEdit>(editor, "port");
        auto* server = Field<QLineEdit>(editor, "server");
        auto* keyFile = Field<QLineEdit>(editor, "keyFile");
        auto* browse = Field<QPushButton>(editor, "browseKey");
        auto* security = Field<QComboBox>(editor, "security");
        auto* passive = Field<QCheckBox>(editor, "passive");
        auto* verify = Field<QCheckBox>(editor, "verifyCertificate");
        // Chosen while the protocol is still FTP. Without it the certificate box could not be
        // expected to be enabled when the loop comes back to FTP.
        security->setCurrentIndex(1);
        QCOMPARE(protocol->currentText(), QStringLiteral("FTP"));

        struct Expected {
            int index;
            bool ftpEnabled;
            const char* placeholder;
            const char* serverLabel;
        };
        // The editor starts on FTP, so SFTP comes first: index 1 is a real change that must give
        // port 22 and the key controls, and index 0 then has to undo it, back to 21.
        for (const Expected& e : {Expected{1, false, "22", "SFTP server &address:   (e.g. example.com)"},
                                  Expected{0, true, "21", "FTP server &address:   (e.g. ftp.example.com)"}}) {
            protocol->setCurrentIndex(e.index);
            QCOMPARE(passive->isEnabled(), e.ftpEnabled);
            QCOMPARE(security->isEnabled(), e.ftpEnabled);
            QCOMPARE(verify->isEnabled(), e.ftpEnabled);  // on FTP it follows the security (explicit here)
            QCOMPARE(keyFile->isVisible(), !e.ftpEnabled);
            QCOMPARE(browse->isVisible(), !e.ftpEnabled);
            QCOMPARE(port->placeholderText(), QString::fromLatin1(e.placeholder));
            QCOMPARE(BuddyText(editor, server), QString::fromLatin1(e.serverLabel));
            if (e.index == 1) {
                test::SaveScreenshot(editor, QStringLiteral("site_editor_sftp"));
            }
        }
    }

    // The key comes from the file chooser, starting in ~/.ssh, and is stored with the protocol;
    // the account opens again as it was saved.
    void browsedKeyIsStoredAndShownAgain() {
        // A home folder of the test's own, so the chooser's starting folder exists and the real
        // keys are left alone.
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".ssh"))));
        const auto key = harrowdale::test::GenerateKey(home.filePath(QStringLiteral(".ssh")).toStdString(),
                                                       "ed25519", "id_site");

        guitest::AnsweringMessages messages;
        guitest::AnsweringFiles files;
        // The answers are used in order, one for each click on the browse button below.
        files.answers.push_back(QString());  // cancelled: the field stays as it was
        files.answers.push_back(QString::fromStdString(key.privateFile));
        Account account = NewAccountDefaults();
        // Set although the site will be saved as SFTP, where the control is disabled: the check on
        // the stored account shows that a disabled control does not lose its value.
        account.tls = kTlsExplicit;
        SiteEditorDialog editor(QString(), account);
        editor.show();
        Field<QLineEdit>(editor, "name")->setText(QStringLiteral("Shell"));
        Field<QLineEdit>(editor, "server")->setText(QStringLiteral("ssh.example.org"));
        Field<QComboBox>(editor, "protocol")->setCurrentIndex(1);
        auto* browse = Field<QPushButton>(editor, "browseKey");
        QTest::mouseClick(browse, Qt::LeftButton);
        QVERIFY(Field<QLineEdit>(editor, "keyFile")->text().isEmpty());
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(Field<QLineEdit>(editor, "keyFile")->text(), QString::fromStdString(key.privateFile));
        editor.accept();
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        // Accepted alone would not show a warning that was clicked away, so the messages are
        // checked too.
        QVERIFY(messages.shown.isEmpty());

        Account stored = StoredAccount("Shell");
        QCOMPARE(stored.protocol, std::string(kProtocolSftp));
        QCOMPARE(stored.key_file, key.privateFile);
        QCOMPARE(stored.tls, uint32_t(kTlsExplicit));  // kept for the day it is FTP again

        // Opened from the stored account, not from the one the first editor was given, so a field
        // lost on saving shows up here.
        SiteEditorDialog again(QStringLiteral("Shell"), stored);
        again.show();
        QCOMPARE(Field<QComboBox>(again, "protocol")->currentIndex(), 1);
        QCOMPARE(Field<QLineEdit>(again, "keyFile")->text(), QString::fromStdString(key.privateFile));
        QVERIFY(!Field<QComboBox>(again, "security")->isEnabled());

        // Another key drops the passphrase of the old one.
        stored.key_passphrase = "old phrase";
        QVERIFY(StoreAccount("Shell", stored));
        const auto other = harrowdale::test::GenerateKey(home.filePath(QStringLiteral(".ssh")).toStdString(),
                                                         "rsa", "id_other");
        SiteEditorDialog third(QStringLiteral("Shell"), stored);
        Field<QLineEdit>(third, "keyFile")->setText(QString::fromStdString(other.privateFile));
        third.accept();
        QCOMPARE(StoredAccount("Shell").key_passphrase, std::string());
        qunsetenv("HOME");
    }

    // The file names are relative to the folder the test creates: "missing" is not created,
    // "id.pub" is the public half of the generated key and "notes.txt" is plain text. The message
    // column holds just a part of the expected text.
    void aFileThatIsNoPrivateKeyIsRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("No such file or directory");
        QTest::newRow("public") << QStringLiteral("id.pub") << QStringLiteral("this is a public key");
        QTest::newRow("text") << QStringLiteral("notes.txt") << QStringLiteral("not a private key");
    }
    void aFileThatIsNoPrivateKeyIsRefused() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const auto key = harrowdale::test::GenerateKey(dir.path().toStdString(), "ecdsa", "id");
        QFile notes(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("hello\n");
        // Closed before the editor reads it, so that the text has reached the file.
        notes.close();

        guitest::AnsweringMessages messages;
        messages.fallback = QMessageBox::Ok;
        Account account;
        account.protocol = kProtocolSftp;
        SiteEditorDialog editor(QStringLiteral("Keyed"), account);
        editor.show();
        Field<QLineEdit>(editor, "keyFile")->setText(dir.filePath(file));
        editor.accept();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        QVERIFY2(messages.shown[0].text.contains(message), qPrintable(messages.shown[0].text));
        // Refusing the key leaves the editor open, so the user can correct the path without typing
        // the rest again.
        QVERIFY(editor.isVisible());
        // Nothing may be stored after a refusal. The servers key may not exist at all, in which
        // case the map stays empty, and that is accepted as well.
        AccountMap accounts;
        if (const auto key = OpenServersKey()) {
            LoadAccounts(&*key, accounts);
        }
        QVERIFY(accounts.empty());
    }

    // A value this version does not know reads as FTP, as the editor shows unknown settings.
    void anUnknownProtocolShowsAsFtp() {
        Account account;
        account.protocol = "gopher";
        // Index 0 is FTP, as in the test of the controls. The editor is not accepted here, so this
        // covers what is shown and not what a save would store.
        SiteEditorDialog editor(QStringLiteral("Odd"), account);
        QCOMPARE(Field<QComboBox>(editor, "protocol")->currentIndex(), 0);
    }

private:
    test::ConfigFolder config_;
};

}  // namespace harrowdale::gui

QTEST_MAIN(harrowdale::gui::SiteEditorSftpTest)
#include "site_editor_sftp_test.moc"
