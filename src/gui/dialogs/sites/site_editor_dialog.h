#pragma once

// The "Site Editor": one FTP or SFTP account's display name, server, port, security and login. "Save"
// checks the name and the port and stores the account at once; "Cancel" stores nothing.

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

#include "servers/account.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace harrowdale::gui {

class RemoteWorker;
class SiteProtocolFields;

class SiteEditorDialog : public QDialog {
    Q_OBJECT

public:
    // An empty name and a default record for a new account.
    SiteEditorDialog(const QString& name, const Account& account, QWidget* parent = nullptr);
    ~SiteEditorDialog() override;

    // After "Save": what was stored. Before it: what the dialog was opened on.
    const QString& name() const { return name_; }
    const Account& account() const { return account_; }

    // "Save".
    void accept() override;

private:
    void UpdateCertificateBox();
    // The account as the fields hold it.
    Account EditedAccount(uint32_t port) const;
    // Logs in with what the fields hold and lists the start folder, on a worker thread.
    void TestConnection();

    QString name_;
    Account account_;
    QLineEdit* nameEdit_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QCheckBox* passive_ = nullptr;
    SiteProtocolFields* protocol_ = nullptr;
    QComboBox* security_ = nullptr;
    QCheckBox* verifyCertificate_ = nullptr;
    QCheckBox* safeReplace_ = nullptr;
    QCheckBox* trashDeleted_ = nullptr;
    QCheckBox* conflictCheck_ = nullptr;
    QSpinBox* connections_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* showPassword_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* testResult_ = nullptr;
    std::unique_ptr<RemoteWorker> tester_;
    // A key passphrase typed for "Test connection" and not to be remembered: used for this dialog's tests
    // only.
    std::string typedPassphrase_;
    // Where the password goes on "Save" ("Password stored in the keyring", …).
    QLabel* passwordStore_ = nullptr;
    // The password as the dialog opened on it; none where the keyring would not give it.
    std::optional<std::string> openedPassword_;
    std::optional<std::string> openedPassphrase_;
};

// What a new account starts with in the editor.
Account NewAccountDefaults();

// The Site Editor on a new, empty account, modal. The name it was stored under after "Save";
// nothing after "Cancel".
std::optional<QString> AddAccountWithSiteEditor(QWidget* parent);

}  // namespace harrowdale::gui
