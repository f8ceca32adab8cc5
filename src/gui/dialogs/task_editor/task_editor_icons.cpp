#include "gui/dialogs/task_editor/task_editor_icons.h"

#include <QString>

// The pictures live in a static library: without a reference from code the linker would leave
// them out of the program.
static void LinkTaskEditorPictures() {
    Q_INIT_RESOURCE(task_editor);
}

namespace harrowdale::gui {

QIcon TaskEditorIcon(const char* name) {
    static const bool linked = (LinkTaskEditorPictures(), true);
    (void)linked;
    return QIcon(QStringLiteral(":/harrowdale/task_editor/%1.svg").arg(QLatin1String(name)));
}

}  // namespace harrowdale::gui
