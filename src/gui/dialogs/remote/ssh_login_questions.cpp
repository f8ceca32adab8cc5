/*
 * Connects for a person and, when the login is refused, collects and asks for what could let the
 * next try succeed. ConnectAsPerson does the network part; its ConnectAttempt carries the result,
 * with the server's key if that was the obstacle, over to SettleRefusedLogin, which opens the
 * dialogs. True from there tells the caller to connect again with the account it passed in, which
 * may by then hold a passphrase.
 */
#include "gui/dialogs/remote/ssh_login_questions.h"

#include "gui/dialogs/remote/host_key_question.h"
#include "gui/dialogs/remote/key_passphrase_dialog.h"
#include "sftp/ssh_config.h"

namespace harrowdale::gui {
namespace {

bool RefusedForTheHostKey(const InternetError& error) {
    return error.kind == InternetErrorKind::HostKeyUnknown || error.kind == InternetErrorKind::HostKeyChanged;
}

}  // namespace

ConnectAttempt ConnectAsPerson(RemoteBrowser& browser, const std::string& storedName, const Account& account,
                               const ConnectionTimeouts& timeouts) {
    ConnectAttempt attempt{
        storedName.empty() ? browser.Connect(account) : browser.Connect(storedName, account), std::nullopt};
    if (!attempt.connected && RefusedForTheHostKey(attempt.connected.error())) {
        // The key is read at the resolved endpoint, whose host and port may differ from the
        // account's own. If that reading fails, hostKey stays empty and the caller has only the
        // connection error.
        const SshEndpoint endpoint =
            ResolveSshEndpoint(account.server, static_cast<uint16_t>(account.port), account.username);
        if (auto shown = ReadServerHostKey(endpoint.host, endpoint.port, timeouts)) {
            attempt.hostKey = std::move(*shown);
        }
    }
    return attempt;
}

bool SettleRefusedLogin(QWidget* parent, const QString& name, Account& account, const ConnectAttempt& attempt,
                        bool* remembered) {
    if (attempt.connected) {
        return false;
    }
    if (attempt.hostKey) {
        const ServerHostKey& shown = *attempt.hostKey;
        return AskToTrustHostKey(parent, shown.host, shown.port, shown.key, shown.check);
    }
    // These cases are recognised by the wording of the error, so a change to either phrase where
    // it is produced must be made here too.
    const std::string& text = attempt.connected.error().text;
    const bool wrong = text.find("wrong passphrase") != std::string::npos;
    if (!wrong && !KeyNeedsPassphrase(account) && text.find("needs a passphrase") == std::string::npos) {
        return false;
    }
    const auto answer = AskKeyPassphrase(parent, account, wrong);
    if (!answer) {
        return false;
    }
    account.key_passphrase = answer->passphrase;
    if (answer->remember) {
        RememberKeyPassphrase(parent, name, answer->passphrase);
    }
    if (remembered != nullptr) {
        *remembered = answer->remember;
    }
    return true;
}

}  // namespace harrowdale::gui
