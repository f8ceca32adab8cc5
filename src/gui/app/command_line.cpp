/*
 * Sorts the arguments in one pass into the tray flag and a project path.
 */
#include "gui/app/command_line.h"

namespace harrowdale::gui {

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-tray") || argument == QLatin1String("/tray")) {
            line.trayMode = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            continue;
        } else if (line.project.isEmpty() && !argument.isEmpty()) {
            // Given "a b", only "a" is kept: project is no longer empty at "b".
            line.project = argument;
        }
    }
    return line;
}

}  // namespace harrowdale::gui
