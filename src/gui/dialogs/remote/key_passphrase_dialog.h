#pragma once

// "Key Passphrase": asked when an SFTP account's private key is protected by a passphrase that is
// not stored with the account. What is typed opens the key for this connection; stored with the
// account only when the user asks for it.

#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "servers/account.h"

class QCheckBox;
class QLineEdit;

namespace harrowdale::gui {

class KeyPassphraseDialog : public QDialog {
    Q_OBJECT

public:
    // wrongBefore: the passphrase last typed did not open the key.
    KeyPassphraseDialog(const QString& keyFile, const QString& server, bool wrongBefore,
                        QWidget* parent = nullptr);

    QString passphrase() const;
    bool remember() const;

private:
    QLineEdit* passphrase_ = nullptr;
    QCheckBox* remember_ = nullptr;
};

// Whether connecting with the account can need the question: an SFTP account with a key whose
// file says it is protected and no passphrase stored.
bool KeyNeedsPassphrase(const Account& account);

struct KeyPassphraseAnswer {
    std::string passphrase;
    bool remember = false;
};

// Asks, modal; nothing on Cancel.
std::optional<KeyPassphraseAnswer> AskKeyPassphrase(QWidget* parent, const Account& account,
                                                    bool wrongBefore);

// Stores the passphrase with the account stored under name, changing nothing else; an account not
// stored (yet) is not made by this. Says so in a box when the store cannot be written.
void RememberKeyPassphrase(QWidget* parent, const QString& name, const std::string& passphrase);

}  // namespace harrowdale::gui
