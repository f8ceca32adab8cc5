#include "gui/app/password_move_offer.h"

#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "gui/desktop/message_boxes.h"
#include "platform/app_settings.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"

namespace harrowdale::gui {
namespace {

// The window is on its way up: a keyring that takes longer than this is not one to move into now.
constexpr std::chrono::milliseconds kStartDeadline{2000};

std::vector<std::string> AccountsWithPasswordsInTheFile(SettingsStore& store) {
    std::vector<std::string> names;
    for (const auto& [name, account] : ReadAccounts(store)) {
        if (account.password_store == PasswordStore::File &&
            (!account.password.empty() || !account.key_passphrase.empty())) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

void OfferToMovePasswords(QWidget* parent, SettingsStore& store, AppSettings& settings) {
    if (!settings.OfferPasswordMove()) {
        return;
    }
    const std::vector<std::string> names = AccountsWithPasswordsInTheFile(store);
    // Asked only where there is something to move and somewhere to move it: no keyring, or a file
    // without passwords, is no question (and loads nothing of the keyring's library).
    if (names.empty() || !CheckKeyring(kStartDeadline)) {
        return;
    }
    const auto answer =
        ShowMessage(parent, QMessageBox::Question, QString::fromLatin1(kMovePasswordsQuestion),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll, QMessageBox::Yes,
                    {{QMessageBox::Yes, QStringLiteral("&Yes")},
                     {QMessageBox::No, QStringLiteral("&Not now")},
                     {QMessageBox::NoToAll, QStringLiteral("Ne&ver")}});
    if (answer == QMessageBox::NoToAll) {
        settings.SetOfferPasswordMove(false);
        return;
    }
    if (answer != QMessageBox::Yes) {
        return;
    }
    QStringList failed;
    for (const std::string& name : names) {
        if (auto moved = MoveAccountSecrets(store, name, PasswordStore::Keyring); !moved) {
            failed.append(QString::fromStdString(moved.error()));
        }
    }
    // What did not move stays in the file, where it still works: said, so it is not a surprise.
    if (!failed.isEmpty()) {
        ShowMessage(parent, QMessageBox::Warning,
                    QStringLiteral("Some passwords stay in the settings file:\n%1").arg(failed.join('\n')));
    }
}

}  // namespace harrowdale::gui
