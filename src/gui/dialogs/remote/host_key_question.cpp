#include "gui/dialogs/remote/host_key_question.h"

#include "gui/desktop/message_boxes.h"
#include "sftp/host_key_text.h"

namespace harrowdale::gui {

QString HostKeyQuestionText(const std::string& host, uint16_t port, const HostKey& offered,
                            const HostKeyCheck& check) {
    const QString name = QString::fromStdString(SshHostName(host, port));
    const QString type = QString::fromStdString(HostKeyType(offered));
    const QString fingerprint = QString::fromStdString(HostKeyFingerprint(offered));
    switch (check.status) {
        case HostKeyStatus::kRevoked:
            return QStringLiteral("The host key of %1 (%2) is revoked. The connection is refused.")
                .arg(name, fingerprint);
        case HostKeyStatus::kChanged:
            return QStringLiteral(
                       "WARNING: the host key of %1 has changed.\n\n"
                       "Recorded: %2 %3\nOffered now: %4 %5\n\n"
                       "Someone may be listening in on the connection, or the server was set up anew. Trust "
                       "the new key only when the server's administrator confirms its fingerprint.")
                .arg(name, QString::fromStdString(check.knownType),
                     QString::fromStdString(check.knownFingerprint), type, fingerprint);
        case HostKeyStatus::kUnknown:
        case HostKeyStatus::kKnown:
            break;
    }
    return QStringLiteral(
               "The host key of %1 is not known yet.\n\n%2 %3\n\n"
               "Compare this fingerprint with the one the server's administrator gives you before you trust "
               "it.")
        .arg(name, type, fingerprint);
}

bool AskToTrustHostKey(QWidget* parent, const std::string& host, uint16_t port, const HostKey& offered,
                       const HostKeyCheck& check) {
    const QString text = HostKeyQuestionText(host, port, offered, check);
    if (check.status == HostKeyStatus::kKnown) {
        return true;
    }
    if (check.status == HostKeyStatus::kRevoked) {
        ShowMessage(parent, QMessageBox::Critical, text);
        return false;
    }
    const auto answer = ShowMessage(
        parent, check.status == HostKeyStatus::kChanged ? QMessageBox::Warning : QMessageBox::Question, text,
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel,
        {{QMessageBox::Yes, QStringLiteral("&Trust and connect")},
         {QMessageBox::Cancel, QStringLiteral("Cancel")}});
    if (answer != QMessageBox::Yes) {
        return false;
    }
    const auto trusted = TrustHostKey(host, port, offered);
    if (!trusted) {
        ShowMessage(parent, QMessageBox::Critical,
                    QStringLiteral("The host key could not be recorded: %1")
                        .arg(QString::fromStdString(trusted.error())));
        return false;
    }
    return true;
}

}  // namespace harrowdale::gui
