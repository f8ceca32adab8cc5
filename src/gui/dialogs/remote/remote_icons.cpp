#include "gui/dialogs/remote/remote_icons.h"

#include <QString>

// The pictures live in a static library: without a reference from code the linker would leave
// them out of the program.
static void LinkRemotePictures() {
    Q_INIT_RESOURCE(remote);
}

namespace harrowdale::gui {

QIcon RemoteIcon(const char* name) {
    static const bool linked = (LinkRemotePictures(), true);
    (void)linked;
    return QIcon(QStringLiteral(":/harrowdale/remote/%1.svg").arg(QLatin1String(name)));
}

}  // namespace harrowdale::gui
