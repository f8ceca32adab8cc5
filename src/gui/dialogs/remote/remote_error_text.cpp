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
    QString text = QString::fromStdString(WinInetErrorText(error.code)).trimmed();
    if (text.startsWith(QStringLiteral("Error: ")) && !error.text.empty()) {
        text = QString::fromStdString(error.text);
    }
    return text;
}

}  // namespace harrowdale::gui
