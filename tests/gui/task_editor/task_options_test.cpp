// The task editor's ignore and permission controls on real widgets: what they show of a task, what
// OK takes, and that a mode typed badly keeps the one the task had.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/dialogs/task_editor/advanced_options_dialog.h"
#include "gui/dialogs/task_editor/task_editor_dialog.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// Searches all descendants by name and type. A miss ends the test program, so callers need no null
// check.
template <class T>
T* Find(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("no control named %s", name);
    }
    return widget;
}

// Works for both the editor and the sheet: the first button box that has an OK button supplies it.
QPushButton* OkButton(QWidget* dialog) {
    for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(QDialogButtonBox::Ok)) {
            return button;
        }
    }
    qFatal("no OK button");
}

}  // namespace

// Nothing is reset between these tests: each builds its own task, and none stores an account.
class TaskOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Set before the first dialog is built, so that settings are looked up in the temporary
        // folder.
        qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    }

    void permissionsShowAndOkTakesThem() {
        Task task;
        task.name = "site";
        // Modes are octal numbers, shown without the leading zero: 0640 appears as "640", and
        // "604" typed below is stored as 0604.
        task.options.permissions = {PermissionRule::kFixed, 0640, 0750, true};
        TaskEditorDialog dialog(task, {});
        auto* rule = Find<QComboBox>(&dialog, "permissionRule");
        auto* files = Find<QLineEdit>(&dialog, "fileMode");
        auto* folders = Find<QLineEdit>(&dialog, "folderMode");
        QCOMPARE(rule->currentText(), QStringLiteral("fixed modes"));
        QCOMPARE(files->text(), QStringLiteral("640"));
        QCOMPARE(folders->text(), QStringLiteral("750"));
        QVERIFY(files->isEnabled());
        QVERIFY(Find<QCheckBox>(&dialog, "execScripts")->isChecked());

        // The modes are only for fixed modes; they are kept meanwhile.
        rule->setCurrentIndex(rule->findText(QStringLiteral("keep the local permissions")));
        QVERIFY(!files->isEnabled());
        QVERIFY(!folders->isEnabled());
        // Fixed modes must be back before typing, because a disabled line edit takes no keys.
        rule->setCurrentIndex(rule->findText(QStringLiteral("fixed modes")));
        files->clear();
        QTest::keyClicks(files, QStringLiteral("6a04"));  // the "a" is not taken
        QCOMPARE(files->text(), QStringLiteral("604"));
        folders->clear();
        QTest::keyClicks(folders, QStringLiteral("7"));  // too short to be a mode: 750 stays
        Find<QCheckBox>(&dialog, "execScripts")->click();
        OkButton(&dialog)->click();
        // One comparison covers both outcomes: the complete file mode is taken, while the
        // unfinished folder mode falls back to the task's 0750.
        QCOMPARE(dialog.task().options.permissions,
                 (ServerPermissions{PermissionRule::kFixed, 0604, 0750, false}));
        QCOMPARE(dialog.task().name, std::string("site"));
    }

    // Pressing OK on an untouched new task must leave its options at their defaults, so that
    // opening the editor alone sets nothing.
    void theServerDefaultIsWhatANewTaskShows() {
        TaskEditorDialog dialog(Task{}, {});
        QCOMPARE(Find<QComboBox>(&dialog, "permissionRule")->currentText(), QStringLiteral("server default"));
        QVERIFY(!Find<QLineEdit>(&dialog, "fileMode")->isEnabled());
        OkButton(&dialog)->click();
        QVERIFY(dialog.task().options.IsDefault());
    }

    void gitignoreIsOnTheFileTypesPage() {
        Task task;
        AdvancedOptionsDialog sheet(task);
        sheet.show();
        auto* box = Find<QCheckBox>(&sheet, "honourGitignore");
        QCOMPARE(box->text(), QStringLiteral("Also &honour .gitignore files"));
        QVERIFY(!box->isChecked());
        box->click();
        OkButton(&sheet)->click();
        QVERIFY(task.options.honourGitignore);

        // A second sheet over the same task proves that the box is loaded from the saved option
        // and not just left checked.
        AdvancedOptionsDialog again(task);
        again.show();  // a sheet's pages load when it first appears
        QVERIFY(Find<QCheckBox>(&again, "honourGitignore")->isChecked());
    }

private:
    QTemporaryDir config_;
};

QTEST_MAIN(TaskOptionsTest)
#include "task_options_test.moc"
