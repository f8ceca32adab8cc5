#include "gui/dialogs/settings/general_page.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "platform/app_settings.h"
#include "platform/autostart.h"

namespace harrowdale::gui {
namespace {

QCheckBox* Box(const char* text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

GeneralPage::GeneralPage(SettingsStore& store, QWidget* parent) : SheetPage(parent), store_(store) {
    runAtStartup_ = Box("&Start Harrowdale when I log in", "runAtStartup", this);
    checkForUpgrades_ = Box("&Check for upgrades when Harrowdale starts", "checkForUpgrades", this);
    playUploadSound_ = Box("&Play a sound for each uploaded file.", "playUploadSound", this);
    catchUpAtOpen_ = Box("&Upload missed changes when a project opens", "catchUpAtOpen", this);
    showNotifications_ = Box("Show a &notification when uploads fail", "showNotifications", this);

    auto* layout = new QVBoxLayout(this);
    for (QCheckBox* box :
         {runAtStartup_, checkForUpgrades_, playUploadSound_, catchUpAtOpen_, showNotifications_}) {
        layout->addWidget(box);
        connect(box, &QCheckBox::clicked, this, &SheetPage::changed);
    }
    layout->addStretch(1);
}

void GeneralPage::Load() {
    // A store that cannot be read shows every box unchecked, not the defaults of a missing value.
    const bool readable = store_.Read().has_value();
    AppSettings settings(store_);
    runAtStartup_->setChecked(readable && settings.RunAtStartup());
    checkForUpgrades_->setChecked(readable && settings.CheckForUpgrades());
    playUploadSound_->setChecked(readable && settings.PlayUploadSoundChecked());
    catchUpAtOpen_->setChecked(readable && settings.CatchUpAtOpen());
    showNotifications_->setChecked(readable && settings.ShowNotifications());
}

void GeneralPage::Save() {
    AppSettings settings(store_);
    const bool start = runAtStartup_->isChecked();
    // The first write tells whether the store can be written at all; if not, nothing is, not even
    // the autostart entry, so the box and the entry never disagree because of it.
    if (!settings.SetRunAtStartup(start)) {
        return;
    }
    (void)SetRunAtStartup(start);
    (void)settings.SetCheckForUpgrades(checkForUpgrades_->isChecked());
    (void)settings.SetPlayUploadSound(playUploadSound_->isChecked());
    (void)settings.SetCatchUpAtOpen(catchUpAtOpen_->isChecked());
    (void)settings.SetShowNotifications(showNotifications_->isChecked());
}

}  // namespace harrowdale::gui
