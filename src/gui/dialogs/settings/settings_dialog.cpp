#include "gui/dialogs/settings/settings_dialog.h"

#include <QIcon>

#include "gui/dialogs/settings/general_page.h"
#include "platform/settings_store.h"

// The pictures live in a static library: without a reference from code the linker would leave
// them out of the program.
static void LinkSettingsPictures() {
    Q_INIT_RESOURCE(settings);
}

namespace harrowdale::gui {

SettingsDialog::SettingsDialog(SettingsStore& store, QWidget* parent)
    : PropertySheet(QStringLiteral("Settings"), parent) {
    LinkSettingsPictures();
    setObjectName(QStringLiteral("settings"));
    general_ = new GeneralPage(store, this);
    AddPage(general_, QStringLiteral("General"), QIcon(QStringLiteral(":/harrowdale/settings/general.svg")));
    setMinimumSize(440, 240);
}

void RunSettings(QWidget* parent) {
    SettingsDialog dialog(SettingsStore::Default(), parent);
    dialog.exec();
}

}  // namespace harrowdale::gui
