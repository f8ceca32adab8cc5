#include "gui/dialogs/sites/site_icons.h"

#include <QString>

// The pictures live in a static library: without a reference from code the linker would leave
// them out of the program.
static void LinkSitePictures() {
    Q_INIT_RESOURCE(sites);
}

namespace harrowdale::gui {

QIcon SiteIcon(const char* name) {
    static const bool linked = (LinkSitePictures(), true);
    (void)linked;
    return QIcon(QStringLiteral(":/harrowdale/sites/%1.svg").arg(QLatin1String(name)));
}

}  // namespace harrowdale::gui
