/*
 * Checks a display name character by character and returns the message for the first problem
 * found.
 */
#include "gui/dialogs/sites/account_name_check.h"

namespace harrowdale::gui {

std::optional<QString> AccountNameProblem(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("Enter a display name for this server.");
    }
    for (const QChar c : name) {
        // Control characters such as tab (0x09) stop here; the space, 0x20, passes.
        if (c.unicode() < 0x20) {
            return QStringLiteral("Name must contain only printable characters.");
        }
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            return QStringLiteral("Name must not contain slashes.");
        }
    }
    return std::nullopt;
}

}  // namespace harrowdale::gui
