// The "Settings" sheet on the real settings store: how each stored value shows, what OK, Apply
// and Cancel store, and the autostart entry that the first box writes, rewrites and removes.

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "gui/dialogs/settings/general_page.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "platform/app_settings.h"
#include "platform/autostart.h"
#include "platform/settings_store.h"

using namespace harrowdale;
using namespace harrowdale::gui;

Q_DECLARE_METATYPE(std::optional<harrowdale::RegValue>)

namespace {

QCheckBox* Box(QWidget* dialog, const char* name) {
    auto* box = dialog->findChild<QCheckBox*>(QString::fromLatin1(name));
    if (box == nullptr) {
        qFatal("no box named %s", name);
    }
    return box;
}

// Finds the button by its role in the button box, so the tests do not depend on its label.
QPushButton* Button(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>()->button(which);
}

// Gives nullopt both for a store that cannot be read and for a value that is not there, so a test
// that expects nullopt cannot tell the two apart.
std::optional<RegValue> Stored(const char* name) {
    auto tree = SettingsStore::Default().Read();
    if (!tree) {
        return std::nullopt;
    }
    const RegKey* key = (*tree)->Find(kSettingsKeyPath);
    const RegValue* value = key != nullptr ? key->Query(name) : nullptr;
    return value != nullptr ? std::optional<RegValue>(*value) : std::nullopt;
}

// An empty optional deletes the value, which is how a test asks for "missing". QVERIFY returns
// from the function it stands in, so a failed write marks the test as failed but lets the caller
// go on.
void Put(const char* name, const std::optional<RegValue>& value) {
    QVERIFY(SettingsStore::Default().Modify([&](RegTree& tree) {
        RegKey* key = *tree.Create(kSettingsKeyPath);
        if (value) {
            (void)key->Set(name, *value);
        } else {
            key->DeleteValue(name);
        }
    }));
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and each data row, so they all start with no
    // store and no autostart entry.
    void init();

    void boxesShowTheStoredValuesByTheirTypes_data();
    void boxesShowTheStoredValuesByTheirTypes();
    void okAndApplyStoreTheBoxesAndTheAutostartEntry();
    void cancelStoresNothing();
    void storeThatCannotBeReadShowsAndStoresNothing();
    void runSettingsOpensTheSheetModal();

private:
    QString EntryPath() const { return config_.path() + QStringLiteral("/xdg/autostart/harrowdale.desktop"); }

    QTemporaryDir config_;
};

void SettingsTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    // The autostart entry goes below XDG_CONFIG_HOME: never the user's own.
    qputenv("XDG_CONFIG_HOME", (config_.path() + QStringLiteral("/xdg")).toLocal8Bit());
    // Later checks say that no file exists at EntryPath(). If the program wrote its entry
    // elsewhere, they would pass while looking in the wrong place, so the two paths are compared
    // first.
    QCOMPARE(QString::fromStdString(AutostartEntryPath()), EntryPath());
}

void SettingsTest::init() {
    const QString store = QString::fromStdString(SettingsStore::Default().path());
    // The path can hold a file or, after the test with the unreadable store, a folder. The first
    // call deletes a file, the second a folder with its contents; the one that does not apply
    // changes nothing.
    QFile::remove(store);
    QDir(store).removeRecursively();
    QFile::remove(EntryPath());
}

// One stored value goes into three settings that read it by different rules. Run at startup is on
// for the DWORD 1 alone; the upgrade check is on for a DWORD other than 0; the sound is on for the
// DWORD 1 and also when the value is missing or a text. So the DWORD 2 gives off, on, off.
void SettingsTest::boxesShowTheStoredValuesByTheirTypes_data() {
    QTest::addColumn<std::optional<RegValue>>("stored");
    QTest::addColumn<bool>("runAtStartup");
    QTest::addColumn<bool>("checkForUpgrades");
    QTest::addColumn<bool>("playUploadSound");
    QTest::newRow("missing") << std::optional<RegValue>() << false << false << true;
    QTest::newRow("0") << std::optional<RegValue>(RegValue::Dword(0)) << false << false << false;
    QTest::newRow("1") << std::optional<RegValue>(RegValue::Dword(1)) << true << true << true;
    QTest::newRow("2") << std::optional<RegValue>(RegValue::Dword(2)) << false << true << false;
    QTest::newRow("text 1") << std::optional<RegValue>(RegValue::Text("1")) << false << false << true;
    QTest::newRow("text 0") << std::optional<RegValue>(RegValue::Text("0")) << false << false << true;
}

void SettingsTest::boxesShowTheStoredValuesByTheirTypes() {
    QFETCH(std::optional<RegValue>, stored);
    QFETCH(bool, runAtStartup);
    QFETCH(bool, checkForUpgrades);
    QFETCH(bool, playUploadSound);
    for (const char* name : {kRunAtStartupValue, kCheckForUpgradesValue, kPlayUploadSoundValue}) {
        Put(name, stored);
    }
    SettingsDialog dialog(SettingsStore::Default());
    dialog.show();
    QCOMPARE(Box(&dialog, "runAtStartup")->isChecked(), runAtStartup);
    QCOMPARE(Box(&dialog, "checkForUpgrades")->isChecked(), checkForUpgrades);
    QCOMPARE(Box(&dialog, "playUploadSound")->isChecked(), playUploadSound);
    // Filling the boxes from the store must not count as an edit, or Apply would be enabled before
    // the user has touched anything.
    QVERIFY(!Button(&dialog, QDialogButtonBox::Apply)->isEnabled());
}

// One story told by three dialogs on the same store, so the steps cannot be reordered: Apply turns
// two settings on, OK turns the sound off, and the later dialogs start from what was saved.
void SettingsTest::okAndApplyStoreTheBoxesAndTheAutostartEntry() {
    const QString program = QString::fromStdString(OwnProgramPath());
    {
        SettingsDialog dialog(SettingsStore::Default());
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.findChild<QListWidget*>()->item(0)->text(), QStringLiteral("General"));
        QCOMPARE(Box(&dialog, "runAtStartup")->text(), QStringLiteral("&Start Harrowdale when I log in"));
        QCOMPARE(Box(&dialog, "checkForUpgrades")->text(),
                 QStringLiteral("&Check for upgrades when Harrowdale starts"));
        QCOMPARE(Box(&dialog, "playUploadSound")->text(),
                 QStringLiteral("&Play a sound for each uploaded file."));

        auto* apply = Button(&dialog, QDialogButtonBox::Apply);
        // With an empty store both boxes start unchecked, so a click turns them on.
        Box(&dialog, "runAtStartup")->click();
        Box(&dialog, "checkForUpgrades")->click();
        QVERIFY(apply->isEnabled());
        apply->click();
        QVERIFY(!apply->isEnabled());
        QCOMPARE(Stored(kRunAtStartupValue), std::optional<RegValue>(RegValue::Dword(1)));
        QCOMPARE(Stored(kCheckForUpgradesValue), std::optional<RegValue>(RegValue::Dword(1)));
        // This box was not touched and its value was missing, yet it is stored as the 1 it showed:
        // Apply writes the three boxes, not just the changed ones.
        QCOMPARE(Stored(kPlayUploadSoundValue), std::optional<RegValue>(RegValue::Dword(1)));
        QFile entry(EntryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The line breaks on both sides make this match the whole line, so an extra argument or a
        // missing quote fails it. The file's text is printed on failure.
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"%1\" -tray\n").arg(program)), qPrintable(text));

        // The entry is rewritten at every save, so it always names where the program is now.
        QFile::remove(EntryPath());
        Box(&dialog, "playUploadSound")->click();
        Button(&dialog, QDialogButtonBox::Ok)->click();
        QVERIFY(QFile::exists(EntryPath()));
        QCOMPARE(Stored(kPlayUploadSoundValue), std::optional<RegValue>(RegValue::Dword(0)));
    }
    for (int round = 0; round < 2; ++round) {  // the second save finds nothing more to remove
        SettingsDialog dialog(SettingsStore::Default());
        dialog.show();
        // Round 0 finds the box on and clicks it off. Round 1 finds it off and saves without a
        // click, which must succeed with no entry to delete.
        QCOMPARE(Box(&dialog, "runAtStartup")->isChecked(), round == 0);
        if (round == 0) {
            Box(&dialog, "runAtStartup")->click();
        }
        Button(&dialog, QDialogButtonBox::Ok)->click();
        QVERIFY(!QFile::exists(EntryPath()));
        // Switched off is stored as a 0; the value is not deleted. The other two keep what the
        // first dialog saved.
        QCOMPARE(Stored(kRunAtStartupValue), std::optional<RegValue>(RegValue::Dword(0)));
        QCOMPARE(Stored(kCheckForUpgradesValue), std::optional<RegValue>(RegValue::Dword(1)));
        QCOMPARE(Stored(kPlayUploadSoundValue), std::optional<RegValue>(RegValue::Dword(0)));
    }
}

void SettingsTest::cancelStoresNothing() {
    SettingsDialog dialog(SettingsStore::Default());
    dialog.show();
    Box(&dialog, "runAtStartup")->click();
    Box(&dialog, "playUploadSound")->click();
    Button(&dialog, QDialogButtonBox::Cancel)->click();
    // The store was empty at the start, so nullopt shows that Cancel did not even write the
    // defaults.
    QCOMPARE(Stored(kRunAtStartupValue), std::nullopt);
    QCOMPARE(Stored(kPlayUploadSoundValue), std::nullopt);
    QVERIFY(!QFile::exists(EntryPath()));
}

void SettingsTest::storeThatCannotBeReadShowsAndStoresNothing() {
    // A folder where the store file should be: it can be neither read nor replaced.
    QVERIFY(QDir().mkpath(QString::fromStdString(SettingsStore::Default().path())));
    SettingsDialog dialog(SettingsStore::Default());
    dialog.show();
    for (const char* name : {"runAtStartup", "checkForUpgrades", "playUploadSound"}) {
        // Unreadable is not the same as missing: the sound box is checked for a missing value but
        // unchecked here.
        QVERIFY2(!Box(&dialog, name)->isChecked(), name);
        Box(&dialog, name)->click();
    }
    // The startup box was clicked just before, so this checks that no autostart entry appears when
    // the setting itself cannot be stored.
    Button(&dialog, QDialogButtonBox::Ok)->click();
    QVERIFY(!QFile::exists(EntryPath()));
}

void SettingsTest::runSettingsOpensTheSheetModal() {
    // RunSettings does not return until the sheet is closed, so the clicks are queued beforehand
    // and run from the sheet's own event loop. The click on OK is what lets the call below return.
    QTimer::singleShot(0, [] {
        QWidget* sheet = QApplication::activeModalWidget();
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Settings"));
        Box(sheet, "checkForUpgrades")->click();
        Button(sheet, QDialogButtonBox::Ok)->click();
    });
    RunSettings(nullptr);
    QCOMPARE(Stored(kCheckForUpgradesValue), std::optional<RegValue>(RegValue::Dword(1)));
}

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
