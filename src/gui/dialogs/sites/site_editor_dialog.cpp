/*
 * Lets a person enter or change one server account, try the connection and store it. The
 * constructor builds the widgets and fills them from account_ and the stored secrets;
 * EditedAccount goes the other way, laying the fields over a copy of account_, for the test and
 * for the save. TestConnection works on a RemoteWorker thread and returns to the UI thread, where
 * a refused login may be settled and tried again. accept() finishes its checks before the first
 * write, lets SaveAccount place the secrets, then reads the record back. openedPassword_ and
 * openedPassphrase_ stay without a value when the keyring could not be read, which keeps a save
 * from overwriting secrets nobody saw.
 */
#include "gui/dialogs/sites/site_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/remote/remote_error_text.h"
#include "gui/dialogs/remote/remote_worker.h"
#include "gui/dialogs/remote/ssh_login_questions.h"
#include "gui/dialogs/sites/account_name_check.h"
#include "gui/dialogs/sites/site_icons.h"
#include "gui/dialogs/sites/site_protocol_fields.h"
#include "platform/shown_name.h"
#include "platform/utf16.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"
#include "sftp/key_file_check.h"
#include "upload/upload_settings.h"

namespace harrowdale::gui {
namespace {

constexpr int kPictureSize = 32;
constexpr uint32_t kHighestPort = 65535;

const char kPortMessage[] = "The port must be a number from 1 to 65535. Leave it empty for the default port.";
// %1 is filled with the name as it is stored, which may differ in case from the one typed.
const char kReplaceQuestion[] = "A server named %1 already exists. Replace it?";

QLabel* Picture(const char* icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SiteIcon(icon).pixmap(kPictureSize, kPictureSize));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

// The buddy gets the focus when the label's shortcut is pressed: Alt+P on "&Port:" goes to the
// port field. accept() also uses a label's buddy to find the key file field.
QLabel* FieldLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <class Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The store keeps descriptions with CR LF between lines, as they came from Windows; the editor
// shows plain line breaks.
QString DescriptionForEditor(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::string DescriptionForStore(const QString& edited) {
    QString text = edited;
    // Line breaks are first brought down to a plain LF. Without this step a CR LF already in the
    // text would gain a second CR: "a\r\nb" would be stored as "a\r\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

// The port field holds ASCII digits only; empty means the default port.
std::optional<uint32_t> ReadPort(const QString& text) {
    if (text.isEmpty()) {
        // 0 is how an account records "default port"; the constructor shows it as an empty field
        // again.
        return 0;
    }
    bool ok = false;
    // Read into a type far wider than a port, so "70000" is parsed and then refused by the range
    // check, while a number too long even for 64 bits clears ok. Both end as nullopt, which the
    // callers answer with kPortMessage.
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value > kHighestPort) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The stored account that saving under `name` would overwrite: the store compares names without
// regard to ASCII case, so "mirror" lands on "Mirror".
std::optional<std::string> StoredNameTaken(const std::string& name) {
    const auto key = OpenServersKey(SettingsStore::Default(), kServersKeyPath, false);
    if (!key) {
        // A store that cannot be opened counts as having no such name, so no question about
        // replacing is asked.
        return std::nullopt;
    }
    AccountMap accounts;
    LoadAccounts(&*key, accounts);
    // The whole map is searched because a lookup by key could miss a name that differs only in
    // case. The stored spelling is returned, for the question to show.
    for (const auto& entry : accounts) {
        if (EqualsIgnoreAsciiCase(entry.first, name)) {
            return entry.first;
        }
    }
    return std::nullopt;
}

}  // namespace

Account NewAccountDefaults() {
    Account account;
    // Active mode needs the server to connect back to us, which almost no home router lets through.
    account.passive = true;
    return account;
}

SiteEditorDialog::SiteEditorDialog(const QString& name, const Account& account, QWidget* parent)
    : QDialog(parent), name_(name), account_(account) {
    setWindowTitle(QStringLiteral("Site Editor"));
    setObjectName(QStringLiteral("siteEditor"));

    nameEdit_ = Named(new QLineEdit(this), "name");
    description_ = Named(new QPlainTextEdit(this), "description");
    // Tab moves on to the next field instead of being typed into the description, so the form can
    // be walked through by keyboard.
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(4 * fontMetrics().lineSpacing());
    server_ = Named(new QLineEdit(this), "server");
    port_ = Named(new QLineEdit(this), "port");
    // The validator limits the characters, not the value: "99999" can be typed. The range is left
    // to ReadPort, which both the test and the save call.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    port_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    port_->setPlaceholderText(QStringLiteral("21"));
    passive_ = Named(new QCheckBox(QStringLiteral("Use pass&ive mode"), this), "passive");
    protocol_ = new SiteProtocolFields(this);
    // Each item carries its stored number as data, and loading and saving go by that, not by
    // position. The exception is the first item: it stands in for numbers not in the list, so
    // plain FTP has to stay there.
    security_ = Named(new QComboBox(this), "security");
    // In the order of the stored numbers: none, explicit, implicit.
    security_->addItem(QStringLiteral("Plain FTP (not encrypted)"), static_cast<uint>(kTlsNone));
    security_->addItem(QStringLiteral("FTPS with explicit TLS (AUTH TLS)"), static_cast<uint>(kTlsExplicit));
    security_->addItem(QStringLiteral("FTPS with implicit TLS"), static_cast<uint>(kTlsImplicit));
    verifyCertificate_ =
        Named(new QCheckBox(QStringLiteral("&Verify the server's certificate"), this), "verifyCertificate");
    safeReplace_ = Named(
        new QCheckBox(QStringLiteral("Replace files sa&fely (upload to a hidden name, then rename)"), this),
        "safeReplace");
    safeReplace_->setToolTip(
        QStringLiteral("Each file is uploaded as .NAME.hwdpart beside it and renamed onto its name once\n"
                       "complete, so visitors never see a half-uploaded file."));
    trashDeleted_ =
        Named(new QCheckBox(QStringLiteral("Move deleted files to a tras&h folder on the server"), this),
              "trashDeleted");
    trashDeleted_->setToolTip(
        QStringLiteral("For tasks that delete files on the server: each goes into\n"
                       "/.harrowdale-trash/YYYY-MM-DD/ with its whole path, so it can be put back by hand."));
    conflictCheck_ =
        Named(new QCheckBox(QStringLiteral("Keep fi&les changed on the server since our last upload"), this),
              "conflictCheck");
    conflictCheck_->setToolTip(
        QStringLiteral("Before a file is replaced, the server's copy is compared with what we left there.\n"
                       "One changed since (by a colleague, or another program) is renamed to\n"
                       "NAME.server-YYYYMMDD-HHMMSS.EXT beside it, then ours is uploaded."));
    connections_ = Named(new QSpinBox(this), "connections");
    connections_->setRange(static_cast<int>(kMinConnections), static_cast<int>(kMaxConnections));
    connections_->setToolTip(
        QStringLiteral("How many files may go up to this server at once. Some servers allow only one\n"
                       "connection per user."));
    username_ = Named(new QLineEdit(this), "username");
    password_ = Named(new QLineEdit(this), "password");
    password_->setEchoMode(QLineEdit::Password);
    showPassword_ = Named(new QCheckBox(QStringLiteral("Sh&ow password"), this), "showPassword");
    testButton_ = Named(new QPushButton(QStringLiteral("&Test connection"), this), "testConnection");
    // Push buttons in a dialog are auto-default, and the focused one would take the Return key
    // over from "Save".
    testButton_->setAutoDefault(false);
    testResult_ = Named(new QLabel(this), "testResult");
    testResult_->setWordWrap(true);
    // The result can contain a folder name or an error text from the server. As plain text,
    // something like "<b>" in it is shown literally instead of being taken for markup.
    testResult_->setTextFormat(Qt::PlainText);
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    passwordStore_ = Named(new QLabel(this), "passwordStore");
    passwordStore_->setWordWrap(true);

    auto* about = new QVBoxLayout;
    about->addWidget(FieldLabel(QStringLiteral("Enter a display &name for this server:   (e.g. My Site)"),
                                nameEdit_, this));
    about->addWidget(nameEdit_);
    about->addWidget(FieldLabel(QStringLiteral("&Description:"), description_, this));
    about->addWidget(description_);

    auto* portPassive = new QHBoxLayout;
    portPassive->addWidget(port_);
    portPassive->addSpacing(16);
    portPassive->addWidget(passive_);
    portPassive->addStretch(1);
    auto* settings = new QGridLayout;
    settings->addWidget(protocol_->protocolLabel(), 0, 0);
    settings->addWidget(protocol_->protocol(), 0, 1);
    settings->addWidget(FieldLabel(QStringLiteral("&Port:"), port_, this), 1, 0);
    settings->addLayout(portPassive, 1, 1);
    auto* securityLabel = FieldLabel(QStringLiteral("Securit&y:"), security_, this);
    settings->addWidget(securityLabel, 2, 0);
    settings->addWidget(security_, 2, 1);
    settings->addWidget(verifyCertificate_, 3, 1);
    settings->addWidget(safeReplace_, 4, 1);
    settings->addWidget(trashDeleted_, 5, 1);
    settings->addWidget(conflictCheck_, 6, 1);
    auto* connectionsRow = new QHBoxLayout;
    connectionsRow->addWidget(connections_);
    connectionsRow->addStretch(1);
    settings->addWidget(FieldLabel(QStringLiteral("&Connections:"), connections_, this), 7, 0);
    settings->addLayout(connectionsRow, 7, 1);
    settings->setColumnStretch(1, 1);
    auto* connection = new QVBoxLayout;
    auto* serverLabel =
        FieldLabel(QStringLiteral("FTP server &address:   (e.g. ftp.example.com)"), server_, this);
    connection->addWidget(serverLabel);
    connection->addWidget(server_);
    connection->addLayout(settings);

    auto* login = new QGridLayout;
    auto* usernameLabel = FieldLabel(QStringLiteral("FTP &username:"), username_, this);
    login->addWidget(usernameLabel, 0, 0);
    login->addWidget(username_, 0, 1);
    auto* passwordLabel = FieldLabel(QStringLiteral("FTP pass&word:"), password_, this);
    login->addWidget(passwordLabel, 1, 0);
    login->addWidget(password_, 1, 1);
    login->addWidget(showPassword_, 2, 1);
    login->addWidget(passwordStore_, 3, 1);
    login->addWidget(protocol_->keyLabel(), 4, 0);
    login->addLayout(protocol_->keyRow(), 4, 1);
    login->setColumnStretch(1, 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    grid->addWidget(Picture("info", this), 0, 0);
    grid->addLayout(about, 0, 1);
    grid->addWidget(Picture("globe", this), 1, 0);
    grid->addLayout(connection, 1, 1);
    grid->addWidget(Picture("person", this), 2, 0);
    grid->addLayout(login, 2, 1);
    grid->setColumnStretch(1, 1);
    // 32 for the picture plus 8 makes the first column at least 40 pixels wide, so the fields of
    // all three rows start at the same place.
    grid->setColumnMinimumWidth(0, kPictureSize + 8);

    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton_, 0, Qt::AlignTop);
    testRow->addWidget(testResult_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Save"));
    buttons->button(QDialogButtonBox::Save)->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(testRow);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    // "Save" leads to the overridden accept(), which may refuse and leave the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteEditorDialog::reject);
    connect(security_, &QComboBox::currentIndexChanged, this, &SiteEditorDialog::UpdateCertificateBox);
    connect(protocol_, &SiteProtocolFields::protocolChanged, this, &SiteEditorDialog::UpdateCertificateBox);
    protocol_->Follow(port_, {passive_, security_, securityLabel},
                      {serverLabel, usernameLabel, passwordLabel});
    connect(showPassword_, &QCheckBox::toggled, this,
            [this](bool shown) { password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    connect(testButton_, &QPushButton::clicked, this, &SiteEditorDialog::TestConnection);

    nameEdit_->setText(name_);
    description_->setPlainText(DescriptionForEditor(account_.description));
    server_->setText(QString::fromStdString(account_.server));
    port_->setText(account_.port == 0 ? QString() : QString::number(account_.port));
    passive_->setChecked(account_.passive);
    // A number this program does not know is spoken to as plain FTP, so it is shown as that.
    const int security = security_->findData(static_cast<uint>(account_.tls));
    // findData gives -1 for a number that is not in the list, and index 0 is plain FTP.
    // EditedAccount reads the box back, so saving such an account stores kTlsNone in place of the
    // unknown number.
    security_->setCurrentIndex(security < 0 ? 0 : security);
    verifyCertificate_->setChecked(account_.verify_certificate);
    safeReplace_->setChecked(account_.safe_replace);
    trashDeleted_->setChecked(account_.trash_deleted);
    conflictCheck_->setChecked(account_.conflict_check);
    // A spin box pulls a value outside its range to the nearest limit, so a stored number beyond
    // kMinConnections or kMaxConnections is shown, and later saved, as that limit.
    connections_->setValue(static_cast<int>(account_.connections_per_account));
    username_->setText(QString::fromStdString(account_.username));
    // The keyring is asked now rather than at "Save", so the line below the field says the truth
    // before the user commits to it.
    const SecretPlacement placement = PlanSecretPlacement();
    passwordStore_->setText(QString::fromStdString(placement.message));
    // A new account, or one that keeps its secrets in its own record, already has them in
    // account_; otherwise they are read from where they are kept. In the opened values, an empty
    // string means "known to be empty" and no value means "could not be read". accept() relies on
    // that difference.
    if (name_.isEmpty() || account_.password_store == PasswordStore::File) {
        openedPassword_ = account_.password;
        openedPassphrase_ = account_.key_passphrase;
    } else if (auto kept = ReadLoginSecrets(name_.toStdString(), account_)) {
        openedPassword_ = kept->password;
        openedPassphrase_ = kept->key_passphrase;
    } else {
        // Left empty, the field keeps what the keyring holds: "Save" never replaces a password
        // it could not show with an empty one.
        password_->setPlaceholderText(QStringLiteral("Kept in the keyring"));
        passwordStore_->setText(QString::fromStdString(kept.error().message));
    }
    password_->setText(QString::fromStdString(openedPassword_.value_or(std::string())));
    protocol_->Load(account_);
    // Needed even though the box follows the security list: for a plain FTP account the list is
    // already at index 0, so setting it above emits no signal and the certificate box would stay
    // enabled.
    UpdateCertificateBox();
}

// Destroying tester_ lets a running test go without waiting for it, and its result is then not
// delivered to the dialog that is going away.
SiteEditorDialog::~SiteEditorDialog() = default;

// Tests what the fields hold now, saved or not. Port and address are checked first, so that a
// worker is started only with input worth trying. The rest happens in two steps: the first
// function runs on the worker thread and uses only its own copies of the account and time-outs,
// the second runs on the UI thread and may touch the widgets.
void SiteEditorDialog::TestConnection() {
    const auto port = ReadPort(port_->text());
    if (!port) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kPortMessage));
        port_->setFocus();
        return;
    }
    if (server_->text().trimmed().isEmpty()) {
        testResult_->setText(QStringLiteral("Enter the server's address first."));
        server_->setFocus();
        return;
    }
    // What the worker thread hands to the UI thread. The attempt travels with the text because
    // SettleRefusedLogin needs the error itself, or the host key read after it, to decide what to
    // ask.
    struct Outcome {
        bool ok = false;
        QString text;
        ConnectAttempt attempt;
    };
    // A new worker per test: one still waiting for a silent server is let go and ends by itself.
    const ConnectionTimeouts timeouts = UploadTimeouts(SettingsStore::Default());
    tester_ = std::make_unique<RemoteWorker>(this, timeouts);
    testButton_->setEnabled(false);
    testResult_->setText(QStringLiteral("Connecting…"));
    Account account = EditedAccount(*port);
    // EditedAccount knows nothing of a passphrase typed during an earlier test. Without this the
    // repeated test would start without it and ask again; one the account already holds takes
    // precedence.
    if (account.key_passphrase.empty()) {
        account.key_passphrase = typedPassphrase_;
    }
    tester_->Run<Outcome>(
        [account, timeouts](RemoteBrowser& browser) {
            // The empty stored name makes ConnectAsPerson use the account exactly as given:
            // secrets it lacks are not looked up in the store.
            auto attempt = ConnectAsPerson(browser, std::string(), account, timeouts);
            if (!attempt.connected) {
                const QString text =
                    QStringLiteral("Could not connect: %1").arg(RemoteErrorText(attempt.connected.error()));
                return Outcome{false, text, std::move(attempt)};
            }
            // Logging in to an FTP server uses only the control connection. The listing needs a
            // data connection as well, so an unsuitable passive setting can show up here, although
            // the login worked.
            auto listed = browser.ListFolder();
            browser.Disconnect();
            // Worked out before the attempt is moved into the result. An empty login folder is
            // shown as "/".
            const QString folder = attempt.connected->empty()
                                       ? QStringLiteral("/")
                                       : QString::fromStdString(ShownName(*attempt.connected));
            if (!listed) {
                return Outcome{false,
                               QStringLiteral("Logged in, but the folder %1 could not be listed: %2")
                                   .arg(folder, RemoteErrorText(listed.error())),
                               std::move(attempt)};
            }
            return Outcome{true, QStringLiteral("Connected: logged in and listed %1.").arg(folder),
                           std::move(attempt)};
        },
        [this, account](Outcome outcome) {
            testButton_->setEnabled(true);
            testResult_->setText(outcome.text);
            testResult_->setProperty("succeeded", outcome.ok);
            // A host key to trust or a passphrase to type: asked, then tested again at once.
            bool remembered = false;
            Account retry = account;
            // When only the listing failed, the attempt itself is connected, and
            // SettleRefusedLogin returns false without asking anything. It works on a copy, since
            // the captured account is const here.
            if (!outcome.ok && SettleRefusedLogin(this, QString(), retry, outcome.attempt, &remembered)) {
                typedPassphrase_ = retry.key_passphrase;
                if (remembered) {
                    account_.key_passphrase = retry.key_passphrase;
                }
                // This replaces tester_ while a result of the old worker is still being handled.
                // The running function belongs to the queued call, not to the worker, so it lives
                // on until it returns.
                TestConnection();
            }
        });
}

// The certificate matters only for FTP over TLS. A disabled box keeps its tick, and EditedAccount
// stores that tick either way, so switching to plain FTP and back loses nothing.
void SiteEditorDialog::UpdateCertificateBox() {
    verifyCertificate_->setEnabled(!protocol_->IsSftp() && security_->currentData().toUInt() != kTlsNone);
}

// Everything that can send the user back to a field comes before SaveAccount, so a refusal leaves
// the store untouched and the dialog open with the text still in it. Once SaveAccount has
// succeeded, later trouble is only reported and the dialog closes.
void SiteEditorDialog::accept() {
    const QString name = nameEdit_->text();
    if (const auto problem = AccountNameProblem(name)) {
        ShowMessage(this, QMessageBox::Critical, *problem);
        nameEdit_->setFocus();
        return;
    }
    const auto port = ReadPort(port_->text());
    if (!port) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kPortMessage));
        port_->setFocus();
        return;
    }
    // A name the store would take for another account's replaces it: the user says so first.
    if (!EqualsIgnoreAsciiCase(name.toStdString(), name_.toStdString())) {
        // Changing "Mirror" to "mirror" does not get here, as the store takes both for the same
        // account. For a new account name_ is empty, so whatever name was typed is looked up.
        if (const auto taken = StoredNameTaken(name.toStdString())) {
            if (ShowMessage(this, QMessageBox::Question,
                            QString::fromLatin1(kReplaceQuestion).arg(QString::fromStdString(*taken)),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                nameEdit_->setFocus();
                return;
            }
        }
    }
    Account edited = EditedAccount(*port);
    if (protocol_->IsSftp() && !edited.key_file.empty()) {
        // Its form only: a stored passphrase that no longer opens it must not keep the rest from being saved.
        auto key = CheckPrivateKeyFile(edited.key_file);
        if (!key) {
            ShowMessage(this, QMessageBox::Critical, QString::fromStdString(key.error()));
            protocol_->keyLabel()->buddy()->setFocus();
            return;
        }
        // The path the check returns is the one stored, and the one compared below with the key
        // file the account was opened with.
        edited.key_file = key->path;
    }
    SecretChange secrets;
    // With a known old password the field is taken at its word, so emptying it clears the
    // password. With an unknown one, an empty field means "leave it as it is", and only typed text
    // replaces it.
    if (openedPassword_ || !password_->text().isEmpty()) {
        secrets.password = password_->text().toStdString();
    }
    // The passphrase belongs to the key it opens: a new key starts without one; the same key keeps
    // its own, which goes where the password goes.
    if (edited.key_file != account_.key_file) {
        // An empty string asks for the passphrase to be cleared; leaving the optional without a
        // value asks for no change. That second case applies when the key is the same but its
        // passphrase could not be read.
        secrets.key_passphrase = std::string();
    } else if (openedPassphrase_ && secrets.password) {
        secrets.key_passphrase = openedPassphrase_;
    }
    const std::string stored = name.toStdString();
    auto saved = SaveAccount(
        SettingsStore::Default(), stored,
        [&](Account& account) {
            // These three are set aside because the assignment below overwrites the whole record.
            // The edited copy holds the password as typed in the field; without putting the old
            // values back, that text would go into the record even if SaveAccount had placed it in
            // the keyring.
            const PasswordStore where = account.password_store;
            const std::string password = account.password;
            const std::string passphrase = account.key_passphrase;
            account = edited;
            // What SaveAccount decides for the secrets stands, whatever the record was opened with.
            account.password_store = where;
            account.password = password;
            account.key_passphrase = passphrase;
        },
        secrets);
    // Closing as if saved when nothing was would lose what the user typed without a word.
    if (!saved) {
        ShowMessage(
            this, QMessageBox::Critical,
            QStringLiteral("The server could not be saved: %1.").arg(QString::fromStdString(saved.error())));
        return;
    }
    // Saved under a new name with a password the keyring would not show: the new account gets the
    // keyring's entry, as it gets every other field of the old one.
    if (!secrets.password && name != name_ && account_.password_store == PasswordStore::Keyring) {
        auto copied = CopyAccountSecrets(name_.toStdString(), stored, account_);
        // Even without its entry the copy looks in the keyring: its uploads wait for a password
        // there rather than log in with none.
        UpdateAccount(SettingsStore::Default(), stored, [](Account& account) {
            account.password_store = PasswordStore::Keyring;
            account.password.clear();
            account.key_passphrase.clear();
        });
        if (!copied) {
            ShowMessage(this, QMessageBox::Warning,
                        QStringLiteral("The server was saved without its password: %1.")
                            .arg(QString::fromStdString(copied.error())));
        }
    }
    // The line under the field said where the password would go; a keyring that refused it since
    // is worth a word before the dialog goes.
    if (secrets.password && saved->message != passwordStore_->text().toStdString()) {
        ShowMessage(this, QMessageBox::Information, QString::fromStdString(saved->message));
    }
    // Read back rather than taken from the edited copy, because SaveAccount and the copying above
    // decide the secret fields and where they are kept.
    Account account;
    if (const auto key = OpenServersKey()) {
        FindAccount(&*key, stored, account);
    }
    // name_ is replaced only here: the question about replacing and the copying of secrets both
    // need the name the account was opened under.
    name_ = name;
    account_ = account;
    QDialog::accept();
}

// Starts from account_, so that fields without a widget here, such as password_store, keep their
// values. The port comes in already parsed, because reading it can fail and the callers must
// answer that first. The key file path is not checked here; accept() does that.
Account SiteEditorDialog::EditedAccount(uint32_t port) const {
    Account account = account_;
    account.description = DescriptionForStore(description_->toPlainText());
    account.server = server_->text().toStdString();
    account.port = port;
    account.passive = passive_->isChecked();
    account.tls = security_->currentData().toUInt();
    account.verify_certificate = verifyCertificate_->isChecked();
    account.safe_replace = safeReplace_->isChecked();
    account.trash_deleted = trashDeleted_->isChecked();
    account.conflict_check = conflictCheck_->isChecked();
    account.connections_per_account = static_cast<uint32_t>(connections_->value());
    account.username = username_->text().toStdString();
    account.password = password_->text().toStdString();
    protocol_->Store(account);
    return account;
}

// By the time exec() returns Accepted, accept() has already stored the account, so the caller only
// needs its name to find it. Cancelling gives nothing.
std::optional<QString> AddAccountWithSiteEditor(QWidget* parent) {
    SiteEditorDialog editor(QString(), NewAccountDefaults(), parent);
    if (editor.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return editor.name();
}

}  // namespace harrowdale::gui
