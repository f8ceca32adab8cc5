#include "gui/dialogs/remote/key_passphrase_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/desktop/message_boxes.h"
#include "platform/file_bytes.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"
#include "sftp/key_file_check.h"
#include "sftp/ssh_private_key.h"

namespace harrowdale::gui {

KeyPassphraseDialog::KeyPassphraseDialog(const QString& keyFile, const QString& server, bool wrongBefore,
                                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Key Passphrase"));
    setObjectName(QStringLiteral("keyPassphrase"));

    QString text =
        QStringLiteral("The private key %1 is protected by a passphrase. Enter it to log in to %2:")
            .arg(keyFile, server);
    if (wrongBefore) {
        text.prepend(QStringLiteral("That passphrase does not open the key.\n\n"));
    }
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    passphrase_ = new QLineEdit(this);
    passphrase_->setObjectName(QStringLiteral("passphrase"));
    passphrase_->setEchoMode(QLineEdit::Password);
    // The text above names a file and a server, which may hold an "&": the mnemonic gets its own label.
    auto* field = new QLabel(QStringLiteral("&Passphrase:"), this);
    field->setBuddy(passphrase_);
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(passphrase_, 1);
    remember_ = new QCheckBox(QStringLiteral("&Remember the passphrase with the server"), this);
    remember_->setObjectName(QStringLiteral("remember"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addLayout(row, 1, 0);
    layout->addWidget(remember_, 2, 0);
    layout->addWidget(buttons, 3, 0);
    setMinimumWidth(400);

    connect(buttons, &QDialogButtonBox::accepted, this, &KeyPassphraseDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KeyPassphraseDialog::reject);
}

QString KeyPassphraseDialog::passphrase() const {
    return passphrase_->text();
}

bool KeyPassphraseDialog::remember() const {
    return remember_->isChecked();
}

bool KeyNeedsPassphrase(const Account& account) {
    if (ParseProtocol(account.protocol) != Protocol::Sftp || account.key_file.empty() ||
        !account.key_passphrase.empty()) {
        return false;
    }
    std::string text;
    return ReadFileBytes(account.key_file, text) == 0 && PrivateKeyIsEncrypted(text);
}

std::optional<KeyPassphraseAnswer> AskKeyPassphrase(QWidget* parent, const Account& account,
                                                    bool wrongBefore) {
    KeyPassphraseDialog dialog(QString::fromStdString(account.key_file),
                               QString::fromStdString(account.server), wrongBefore, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return KeyPassphraseAnswer{dialog.passphrase().toStdString(), dialog.remember()};
}

void RememberKeyPassphrase(QWidget* parent, const QString& name, const std::string& passphrase) {
    const auto key = OpenServersKey();
    Account stored;
    if (!key || !FindAccount(&*key, name.toStdString(), stored)) {
        return;
    }
    // Kept where the account keeps its password: the keyring, where it has one.
    SecretChange secrets;
    secrets.key_passphrase = passphrase;
    if (!SaveAccount(
            SettingsStore::Default(), name.toStdString(), [](Account&) {}, secrets)) {
        ShowMessage(
            parent, QMessageBox::Warning,
            QStringLiteral("The passphrase could not be remembered: the settings file cannot be written."));
    }
}

}  // namespace harrowdale::gui
