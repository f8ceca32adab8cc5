#include "gui/dialogs/remote/remote_error_text.h"

namespace harrowdale::gui {

QString RemoteErrorText(const InternetError& error) {
    if (error.kind == InternetErrorKind::Refused && !error.text.empty()) {
        // Most replies carry their code already ("550 Directory not empty.").
        const QString text = QString::fromStdString(error.text);
        const QString code = QString::number(error.replyCode);
        const bool codeFirst =
            text.startsWith(code + QLatin1Char(' ')) || text.startsWith(code + QLatin1Char('-'));
        return error.replyCode != 0 && !codeFirst ? QStringLiteral("%1 %2").arg(code, text) : text;
    }
    // Our own words about a host key say all there is, fingerprints included.
    if ((error.kind == InternetErrorKind::HostKeyUnknown ||
         error.kind == InternetErrorKind::HostKeyChanged) &&
        !error.text.empty()) {
        return QString::fromStdString(error.text);
    }
    QString text = QString::fromStdString(WinInetErrorText(error.code)).trimmed();
    // Which way in was refused ("Permission denied (publickey,password)", "Key file ...: wrong
    // passphrase") is what the user can act on. A refusal with a reply code is an FTP server's
    // 530, shown as it always was.
    if (error.kind == InternetErrorKind::LoginRefused && error.replyCode == 0 && !error.text.empty() &&
        !text.startsWith(QStringLiteral("Error: "))) {
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
        return QStringLiteral("%1: %2").arg(text, QString::fromStdString(error.text));
    }
    if (text.startsWith(QStringLiteral("Error: ")) && !error.text.empty()) {
        text = QString::fromStdString(error.text);
    }
    return text;
}

}  // namespace harrowdale::gui
