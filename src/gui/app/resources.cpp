/*
 * Registers the resources from a global function, because Q_INIT_RESOURCE cannot be used inside a
 * namespace.
 */
#include "gui/app/resources.h"

#include <QtGlobal>

static void InitHarrowdaleResources() {
    Q_INIT_RESOURCE(harrowdale);
}

namespace harrowdale::gui {

void InitResources() {
    InitHarrowdaleResources();
}

}  // namespace harrowdale::gui
