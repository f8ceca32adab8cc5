// The General page's catch-up box: on unless the store says 0, and stored as a REG_DWORD.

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

// addColumn and QFETCH carry their values in a QVariant, which needs the type declared. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<harrowdale::RegValue>)

namespace {

QCheckBox* CatchUpBox(QWidget* dialog) {
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("catchUpAtOpen"));
    if (box == nullptr) {
        qFatal("no catch-up box");
    }
    return box;
}

// A store that cannot be read, a missing key and a missing value all give nullopt. The value is
// copied out because the pointer leads into the tree, which is gone on return.
std::optional<RegValue> Stored() {
    auto tree = SettingsStore::Default().Read();
    const RegKey* key = tree ? (*tree)->Find(kSettingsKeyPath) : nullptr;
    const RegValue* value = key != nullptr ? key->Query(kCatchUpAtOpenValue) : nullptr;
    return value != nullptr ? std::optional<RegValue>(*value) : std::nullopt;
}

}  // namespace

class CatchUpSettingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheStoredValue_data();
    void showsTheStoredValue();
    void okStoresTheBox();

private:
    QTemporaryDir config_;
};

// The variables must be set before the first SettingsStore::Default(), so that the tests work in
// the temporary folder.
void CatchUpSettingTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (config_.path() + QStringLiteral("/xdg")).toLocal8Bit());
}

// Only a DWORD 0 clears the box. No value, any other number and even the text "0" leave it on.
void CatchUpSettingTest::showsTheStoredValue_data() {
    QTest::addColumn<std::optional<RegValue>>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("missing") << std::optional<RegValue>() << true;
    QTest::newRow("0") << std::optional<RegValue>(RegValue::Dword(0)) << false;
    QTest::newRow("1") << std::optional<RegValue>(RegValue::Dword(1)) << true;
    QTest::newRow("2") << std::optional<RegValue>(RegValue::Dword(2)) << true;
    QTest::newRow("text 0") << std::optional<RegValue>(RegValue::Text("0")) << true;
}

void CatchUpSettingTest::showsTheStoredValue() {
    QFETCH(std::optional<RegValue>, stored);
    QFETCH(bool, checked);
    QVERIFY(SettingsStore::Default().Modify([&](RegTree& tree) {
        RegKey* key = *tree.Create(kSettingsKeyPath);
        if (stored) {
            (void)key->Set(kCatchUpAtOpenValue, *stored);
        } else {
            // The rows share one store, so "missing" has to delete whatever an earlier run left
            // there.
            key->DeleteValue(kCatchUpAtOpenValue);
        }
    }));
    // The setting is read in two ways, through AppSettings and through the dialog's box, and both
    // must agree.
    QCOMPARE(AppSettings(SettingsStore::Default()).CatchUpAtOpen(), checked);
    SettingsDialog dialog(SettingsStore::Default());
    dialog.show();
    QCOMPARE(CatchUpBox(&dialog)->isChecked(), checked);
}

void CatchUpSettingTest::okStoresTheBox() {
    // Without a stored value the box starts checked, which the loop relies on.
    QVERIFY(SettingsStore::Default().Modify(
        [](RegTree& tree) { (*tree.Create(kSettingsKeyPath))->DeleteValue(kCatchUpAtOpenValue); }));
    // The order matters, since each round clicks once. The first click turns the box off and OK
    // stores 0; the next dialog opens with it off, and the click turns it on and stores 1.
    for (bool expected : {false, true}) {
        SettingsDialog dialog(SettingsStore::Default());
        dialog.show();
        QCOMPARE(CatchUpBox(&dialog)->text(), QStringLiteral("Upload missed changes when a project opens"));
        CatchUpBox(&dialog)->click();
        if (!expected) {
            dialog.grab().save(QStringLiteral("/tmp/harrowdale-settings-catch-up.png"));
        }
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(Stored(), std::optional<RegValue>(RegValue::Dword(expected ? 1 : 0)));
        QCOMPARE(AppSettings(SettingsStore::Default()).CatchUpAtOpen(), expected);
    }
}

QTEST_MAIN(CatchUpSettingTest)
#include "catch_up_setting_test.moc"
