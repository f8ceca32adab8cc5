// The window's questions on the way into an SSH server, against OpenSSH's own sshd: the host key
// to trust (in the remote folder picker and the Site Editor's "Test connection") and a key's
// passphrase that is not stored.

#include <QCheckBox>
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
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "servers/account_store.h"
#include "sftp/known_hosts.h"
#include "sites/dialog_answers.h"
#include "support/gui_fixture.h"
#include "support/ssh_servers.h"

namespace harrowdale::gui {
namespace {

constexpr int kServerWait = 60000;  // only ends a test that would hang; no test measures time

QStringList Rows(RemoteFolderDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("folders"));
    QStringList rows;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        rows.append(list->model()->index(r, 0).data().toString());
    }
    return rows;
}

QString Status(RemoteFolderDialog& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("status"))->text();
}

bool Idle(RemoteFolderDialog& dialog) {
    return QTest::qWaitFor([&] { return !dialog.busy(); }, kServerWait);
}

Account Stored(const std::string& name) {
    Account account;
    const auto key = OpenServersKey();
    if (!key || !FindAccount(&*key, name, account)) {
        qFatal("no account stored under the name %s", name.c_str());
    }
    return account;
}

}  // namespace

class SshLoginQuestionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        std::signal(SIGPIPE, SIG_IGN);
        server_ = harrowdale::test::SshdTestServer::Start();
        std::filesystem::create_directories(server_->site() + "/public_html");
        std::filesystem::create_directories(server_->site() + "/logs");
    }

    void init() {
        // Every test starts with nothing trusted and no account stored.
        std::filesystem::remove(ours());
        std::filesystem::remove(home_.SshFolder() + "/known_hosts");
        std::filesystem::remove(home_.path() + "/config/harrowdale.reg");
        if (!StoreAccount("Shell", server_->AccountFor())) {
            qFatal("could not store the account");
        }
    }

    // The picker shows the server's key and connects only once it is trusted; Cancel records nothing.
    void thePickerAsksBeforeItTrustsAHostKey() {
        guitest::AnsweringMessages messages;
        messages.answers = {QMessageBox::Cancel, QMessageBox::Yes};
        RemoteFolderDialog dialog(QStringLiteral("Shell"), QString());
        dialog.show();
        QVERIFY(dialog.busy());
        QVERIFY(Idle(dialog));
        QCOMPARE(messages.shown.size(), 1);
        const auto& question = messages.shown[0];
        QCOMPARE(question.icon, QMessageBox::Question);
        QVERIFY2(question.text.contains(QString::fromStdString(server_->hostKeys().front().fingerprint)),
                 qPrintable(question.text));
        QVERIFY(question.text.contains(QStringLiteral("127.0.0.1:%1").arg(server_->port())));
        QCOMPARE(question.names.value(QMessageBox::Yes), QStringLiteral("&Trust and connect"));
        QCOMPARE(question.names.value(QMessageBox::Cancel), QStringLiteral("Cancel"));
        QVERIFY2(Status(dialog).startsWith(QStringLiteral("Could not connect: Host key of 127.0.0.1")),
                 qPrintable(Status(dialog)));
        QVERIFY(Rows(dialog).isEmpty());
        QVERIFY(!std::filesystem::exists(ours()));
        QVERIFY(server_->Log().find("Accepted publickey") == std::string::npos);

        // Refresh asks again; trusted, the picker connects at once and lists the login folder.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("refresh")), Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(Rows(dialog), QStringList({QStringLiteral("logs"), QStringLiteral("public_html")}));
        const auto recorded = FindKnownHostKeys(KnownHostsFiles{"", ours()}, "127.0.0.1", server_->port());
        QCOMPARE(recorded.size(), std::size_t(1));
        QCOMPARE(recorded[0].fingerprint, server_->hostKeys().front().fingerprint);
        test::SaveScreenshot(dialog, QStringLiteral("remote_folders_sftp"));
    }

    // A key that is not the recorded one is a warning naming both; declined, nothing changes.
    void aChangedHostKeyWarnsWithBothFingerprints() {
        QTemporaryDir other;
        const auto stale = harrowdale::test::GenerateKey(other.path().toStdString(), "ed25519", "stale");
        home_.Trust(server_->port(), stale);
        const std::string before = harrowdale::test::ReadLocalFile(home_.SshFolder() + "/known_hosts");
        guitest::AnsweringMessages messages;
        RemoteFolderDialog dialog(QStringLiteral("Shell"), QString());
        QVERIFY(Idle(dialog));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
        QVERIFY(messages.shown[0].text.contains(QString::fromStdString(stale.fingerprint)));
        QVERIFY(
            messages.shown[0].text.contains(QString::fromStdString(server_->hostKeys().front().fingerprint)));
        QVERIFY(Rows(dialog).isEmpty());
        QCOMPARE(harrowdale::test::ReadLocalFile(home_.SshFolder() + "/known_hosts"), before);
        QVERIFY(!std::filesystem::exists(ours()));
    }

    // A protected key without its passphrase: asked for (again after a wrong one), remembered on request.
    void aKeysPassphraseIsAskedForAndRemembered() {
        home_.Trust(*server_);
        Account account = server_->AccountFor();
        account.key_file = server_->passphraseKey().privateFile;
        QVERIFY(StoreAccount("Shell", account));

        QStringList asked;
        auto answer = [&asked](const QString& passphrase, bool remember) {
            test::AnswerNextModal([&asked, passphrase, remember](QWidget* modal) {
                asked.append(modal->findChild<QLabel*>()->text());
                modal->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(passphrase);
                modal->findChild<QCheckBox*>(QStringLiteral("remember"))->setChecked(remember);
                qobject_cast<QDialog*>(modal)->accept();
            });
        };
        answer(QStringLiteral("not it"), false);
        guitest::AnsweringMessages messages;
        RemoteFolderDialog dialog(QStringLiteral("Shell"), QString());
        // The wrong answer brings the question back; the right one is then given.
        QVERIFY(QTest::qWaitFor([&] { return asked.size() == 1; }, kServerWait));
        answer(QString::fromLatin1(harrowdale::test::kTestKeyPassphrase), true);
        QVERIFY(Idle(dialog));
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked[0].contains(QString::fromStdString(account.key_file)), qPrintable(asked[0]));
        QVERIFY(asked[1].startsWith(QStringLiteral("That passphrase does not open the key.")));
        QCOMPARE(Rows(dialog), QStringList({QStringLiteral("logs"), QStringLiteral("public_html")}));
        QCOMPARE(Stored("Shell").key_passphrase, std::string(harrowdale::test::kTestKeyPassphrase));
        QVERIFY(messages.shown.isEmpty());
    }

    // "Test connection" asks the same question; trusting records the key but stores no account.
    void testConnectionAsksToTrustTheHostKey() {
        guitest::AnsweringMessages messages;
        messages.answers = {QMessageBox::Yes};
        const Account account = server_->AccountFor();
        SiteEditorDialog editor(QString(), NewAccountDefaults());
        editor.show();
        editor.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("New shell"));
        editor.findChild<QComboBox*>(QStringLiteral("protocol"))->setCurrentIndex(1);
        editor.findChild<QLineEdit*>(QStringLiteral("server"))
            ->setText(QString::fromStdString(account.server));
        editor.findChild<QLineEdit*>(QStringLiteral("port"))->setText(QString::number(account.port));
        editor.findChild<QLineEdit*>(QStringLiteral("username"))
            ->setText(QString::fromStdString(account.username));
        editor.findChild<QLineEdit*>(QStringLiteral("keyFile"))
            ->setText(QString::fromStdString(account.key_file));
        auto* test = editor.findChild<QPushButton*>(QStringLiteral("testConnection"));
        auto* result = editor.findChild<QLabel*>(QStringLiteral("testResult"));
        QTest::mouseClick(test, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return result->text().startsWith(QStringLiteral("Connected")); },
                                kServerWait));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].names.value(QMessageBox::Yes), QStringLiteral("&Trust and connect"));
        QVERIFY(std::filesystem::exists(ours()));
        AccountMap accounts;
        const auto key = OpenServersKey();
        QVERIFY(key.has_value());
        LoadAccounts(&*key, accounts);
        QCOMPARE(accounts.size(), std::size_t(1));  // only "Shell" from init: a test stores nothing
    }

    // Over SFTP the picker enters folders and makes new ones as over FTP.
    void thePickerEntersAndMakesFoldersOverSftp() {
        home_.Trust(*server_);
        guitest::AnsweringMessages messages;
        RemoteFolderDialog dialog(QStringLiteral("Shell"), QStringLiteral("public_html"));
        dialog.show();
        QVERIFY(Idle(dialog));
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("dir"))->text(),
                 QString::fromStdString(server_->site() + "/public_html"));
        test::AnswerNextModal(
            [](QWidget* modal) {
                modal->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("fresh"));
                qobject_cast<QDialog*>(modal)->accept();
            },
            &dialog);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("newFolder")), Qt::LeftButton);
        QVERIFY(Idle(dialog));
        QCOMPARE(Rows(dialog), QStringList({QStringLiteral("fresh")}));
        QVERIFY(std::filesystem::is_directory(server_->site() + "/public_html/fresh"));
        std::filesystem::remove(server_->site() + "/public_html/fresh");
    }

    // The picker's status line names what an SSH login was refused for, not only that it was.
    void errorTextsSayWhyTheLoginFailed() {
        InternetError login{InternetErrorKind::LoginRefused, kErrorInternetLoginFailure, 0,
                            "Permission denied (publickey,password)"};
        QCOMPARE(RemoteErrorText(login),
                 QStringLiteral("The login request was denied: Permission denied (publickey,password)"));
        InternetError unknown{InternetErrorKind::HostKeyUnknown, kErrorInternetSecurityChannelError, 0,
                              "Host key of example.org not known (SHA256:abc)"};
        QCOMPARE(RemoteErrorText(unknown), QStringLiteral("Host key of example.org not known (SHA256:abc)"));
    }

private:
    std::string ours() const { return home_.path() + "/config/known_hosts"; }

    // HOME and the config folder of the whole test: the settings store takes its path once.
    harrowdale::test::SshTestHome home_;
    std::unique_ptr<harrowdale::test::SshdTestServer> server_;
};

}  // namespace harrowdale::gui

QTEST_MAIN(harrowdale::gui::SshLoginQuestionsTest)
#include "ssh_login_questions_test.moc"
