// The General page's boxes that are on unless the store says 0 (the catch-up when a project opens,
// the notifications of failures): what each stored value shows, and that OK stores a REG_DWORD
// the program's own reader agrees with.

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "gui/dialogs/settings/settings_dialog.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"

using namespace harrowdale;
using namespace harrowdale::gui;

// Lets the optional travel inside a QVariant, which the data table's column and QFETCH both need.
// The macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(std::optional<harrowdale::RegValue>)

namespace {

struct OnByDefault {
    const char* box;    // the check box's object name
    const char* value;  // its value in the store
    const char* text;
    // A pointer to the reader, so one test body can call a different AppSettings method for either
    // row.
    bool (AppSettings::*read)();
};

const OnByDefault kBoxes[] = {
    {"catchUpAtOpen", kCatchUpAtOpenValue, "&Upload missed changes when a project opens",
     &AppSettings::CatchUpAtOpen},
    {"showNotifications", kShowNotificationsValue, "Show a &notification when uploads fail",
     &AppSettings::ShowNotifications},
};

// Ends the whole run when the name matches nothing, so callers use the pointer without a check.
QCheckBox* Box(QWidget* dialog, const OnByDefault& setting) {
    auto* box = dialog->findChild<QCheckBox*>(QString::fromLatin1(setting.box));
    if (box == nullptr) {
        qFatal("no box %s", setting.box);
    }
    return box;
}

// Reads the raw value with its type, past AppSettings. A store that cannot be read, an absent key
// and an absent value give nullopt alike. The value is copied out because the pointer leads into a
// tree held by a local variable.
std::optional<RegValue> Stored(const char* name) {
    auto tree = SettingsStore::Default().Read();
    const RegKey* key = tree ? (*tree)->Find(kSettingsKeyPath) : nullptr;
    const RegValue* value = key != nullptr ? key->Query(name) : nullptr;
    return value != nullptr ? std::optional<RegValue>(*value) : std::nullopt;
}

bool Read(const OnByDefault& setting) {
    AppSettings settings(SettingsStore::Default());
    return (settings.*setting.read)();
}

}  // namespace

class OnByDefaultSettingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheStoredValue_data();
    void showsTheStoredValue();
    void okStoresTheBox_data();
    void okStoresTheBox();

private:
    QTemporaryDir config_;
};

void OnByDefaultSettingTest::initTestCase() {
    QVERIFY(config_.isValid());
    // The store takes its path on first use, so this has to run before anything calls
    // SettingsStore::Default().
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    // OK also updates the autostart entry, which goes below this folder; without the line a run
    // could touch the user's own.
    qputenv("XDG_CONFIG_HOME", (config_.path() + QStringLiteral("/xdg")).toLocal8Bit());
}

void OnByDefaultSettingTest::showsTheStoredValue_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<std::optional<RegValue>>("stored");
    QTest::addColumn<bool>("checked");
    for (int which = 0; which < static_cast<int>(std::size(kBoxes)); ++which) {
        const char* box = kBoxes[which].box;
        QTest::addRow("%s missing", box) << which << std::optional<RegValue>() << true;
        QTest::addRow("%s 0", box) << which << std::optional<RegValue>(RegValue::Dword(0)) << false;
        QTest::addRow("%s 1", box) << which << std::optional<RegValue>(RegValue::Dword(1)) << true;
        QTest::addRow("%s 2", box) << which << std::optional<RegValue>(RegValue::Dword(2)) << true;
        // The type decides, not the digits: a DWORD 0 unchecks the box, while the text "0" leaves
        // it at its default, on.
        QTest::addRow("%s text 0", box) << which << std::optional<RegValue>(RegValue::Text("0")) << true;
    }
}

void OnByDefaultSettingTest::showsTheStoredValue() {
    QFETCH(int, which);
    QFETCH(std::optional<RegValue>, stored);
    QFETCH(bool, checked);
    const OnByDefault& setting = kBoxes[which];
    // The missing row deletes the value instead of counting on an empty store, since the rows
    // share one store and leave their values behind.
    QVERIFY(SettingsStore::Default().Modify([&](RegTree& tree) {
        RegKey* key = *tree.Create(kSettingsKeyPath);
        if (stored) {
            (void)key->Set(setting.value, *stored);
        } else {
            key->DeleteValue(setting.value);
        }
    }));
    QCOMPARE(Read(setting), checked);
    SettingsDialog dialog(SettingsStore::Default());
    dialog.show();
    QCOMPARE(Box(&dialog, setting)->isChecked(), checked);
}

void OnByDefaultSettingTest::okStoresTheBox_data() {
    QTest::addColumn<int>("which");
    for (int which = 0; which < static_cast<int>(std::size(kBoxes)); ++which) {
        QTest::newRow(kBoxes[which].box) << which;
    }
}

void OnByDefaultSettingTest::okStoresTheBox() {
    QFETCH(int, which);
    const OnByDefault& setting = kBoxes[which];
    // The rows of the test before end with a text "0" in this value; deleting it gives the first
    // pass the default, a checked box.
    QVERIFY(SettingsStore::Default().Modify(
        [&](RegTree& tree) { (*tree.Create(kSettingsKeyPath))->DeleteValue(setting.value); }));
    // The order matters, as the second pass starts from what the first saved: missing shows
    // checked, the click clears it and OK stores 0; the next dialog reads 0, the click checks the
    // box and OK stores 1.
    for (bool expected : {false, true}) {
        SettingsDialog dialog(SettingsStore::Default());
        dialog.show();
        QCOMPARE(Box(&dialog, setting)->text(), QString::fromLatin1(setting.text));
        Box(&dialog, setting)->click();
        if (!expected) {
            dialog.grab().save(
                QStringLiteral("/tmp/harrowdale-settings-%1.png").arg(QLatin1String(setting.box)));
        }
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(Stored(setting.value), std::optional<RegValue>(RegValue::Dword(expected ? 1 : 0)));
        QCOMPARE(Read(setting), expected);
    }
}

QTEST_MAIN(OnByDefaultSettingTest)
#include "on_by_default_setting_test.moc"
