// The "Folder" dialog and its "Advanced Options" on real widgets and the real settings store:
// every control in and out, the server list's prefix rules, the three server-side buttons, the
// warning line, and when the advanced pages save into the working copy.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "gui/desktop/file_chooser.h"
#include "gui/dialogs/task_editor/advanced_options_dialog.h"
#include "gui/dialogs/task_editor/images_page.h"
#include "gui/dialogs/task_editor/task_editor_dialog.h"
#include "platform/settings_store.h"
#include "servers/account_store.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// Folder requests get `answer` and their caption is logged; both file requests return an empty
// string, which is how a chooser reports a cancel. SetFiles puts the instance in place of the real
// chooser, so no native window opens and blocks a test.
class ScriptedFolders : public FileChooser {
public:
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString ExistingFolder(QWidget*, const QString& caption, const QString&) override {
        captions.append(caption);
        return answer;
    }
    // Not used up by a call: the same folder comes back until a test sets another, and an empty
    // string means cancelled.
    QString answer;
    QStringList captions;
};

// Looks through all descendants by object name and by type, so a control that keeps its name but
// changes class is not found either. A miss ends the whole test program through qFatal, which is
// why callers use the result without a null check.
template <class T>
T* Find(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("no control named %s", name);
    }
    return widget;
}

// A dialog may hold several button boxes, and button() gives null for one that lacks `which`; the
// first box that has it wins. qFatal does not return, so no value is needed after it.
QPushButton* DialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) {
            return button;
        }
    }
    qFatal("no such dialog button");
}

// Runs `act` on the modal dialog that the next step opens, once it is up.
void WhenModal(std::function<void(QWidget*)> act) {
    // On the heap, because this function returns before the dialog exists. Call it before the step
    // that opens the dialog: that step blocks in the dialog's own event loop, and the timer is
    // what gets test code to run inside it. The timer polls until some modal appears, so each call
    // needs a dialog to follow.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, since `act` may open a second modal whose event loop
            // would fire this timer again. Deletion is deferred because the timer is still
            // emitting the signal being handled.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items.append(box->itemText(i));
    }
    return items;
}

// A task with telling values: the five file type flags alternate 0, 1, 0, 1, 0 and width differs
// from height, so two neighbouring fields mixed up would show. The account "alpha" can be selected
// only in tests that store it first.
Task FullTask() {
    Task task;
    task.name = "Photos";
    task.source = {"/srv/site", true};
    task.account = "alpha";
    task.remoteFolder = "/public_html/img";
    task.includePatterns = "*.tiff";
    task.excludePatterns = "*.psd";
    task.reduceImages = 1;
    task.maxWidth = 800;
    task.maxHeight = 600;
    task.webPages = 0;
    task.images = 1;
    task.scripts = 0;
    task.multimedia = 1;
    task.documents = 0;
    return task;
}

}  // namespace

// Qt Test runs initTestCase once, then init and cleanup around every test and every data row. Each
// row thus begins with no stored accounts and has to store the ones it needs before it builds a
// dialog, and the tests do not depend on their order.
class TaskEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsShowTheTaskAndOkTakesThemAsTyped();
    void emptyFieldsGiveAnEmptyTask();
    void serverListIsSortedAndSelectsByPrefixIgnoringCase_data();
    void serverListIsSortedAndSelectsByPrefixIgnoringCase();
    void browseFillsTheFolderOnlyWhenOneIsChosen();
    void addServerSelectsTheNewAccount();
    void remoteBrowseTakesTheChoiceByItsThreeRules_data();
    void remoteBrowseTakesTheChoiceByItsThreeRules();
    void warningLineSaysWhenNothingCouldBeUploaded();
    void withNoServerAddServerIsTheNextStep();
    void fileTypesAndImagesPagesShowAndSaveTheTask();
    void imageSizesThatAreNoNumberBecomeZero_data();
    void imageSizesThatAreNoNumberBecomeZero();
    void sheetPagesSaveOnSwitchApplyAndOkOnly();
    void cancellingTheEditorDropsWhatTheSheetSaved();

private:
    // Adds to the accounts already stored. A failed check in here marks the test as failed but
    // leaves only this helper, not the test that called it.
    void StoreAccounts(const QStringList& names);

    // Lives as long as the test object, so the settings folder outlasts each single test. Some
    // tests also use it as a folder that is sure to exist.
    QTemporaryDir config_;
    ScriptedFolders folders_;
};

void TaskEditorTest::initTestCase() {
    QVERIFY(config_.isValid());
    // Has to come before init first asks for SettingsStore::Default(), so that the store opened,
    // and the file init deletes, are in the temporary folder.
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
}

void TaskEditorTest::init() {
    // Drops the accounts of the test or data row before. The result is ignored because at first
    // there is no file to remove.
    QFile::remove(QString::fromStdString(SettingsStore::Default().path()));
    folders_.answer.clear();
    folders_.captions.clear();
    SetFiles(&folders_);
}

// Runs after a failed test too, so the chooser never stays registered longer than the test that
// uses it.
void TaskEditorTest::cleanup() {
    SetFiles(nullptr);
}

void TaskEditorTest::StoreAccounts(const QStringList& names) {
    for (const QString& name : names) {
        Account account;
        account.server = "ftp.example.com";
        QVERIFY(StoreAccount(SettingsStore::Default(), name.toStdString(), account));
    }
}

// The dialog is never run as a modal: clicking OK on the unshown dialog is enough to set its
// result and task(). The typed values carry outer blanks, a relative path and backslashes to prove
// that nothing is trimmed, checked or rewritten on the way out.
void TaskEditorTest::controlsShowTheTaskAndOkTakesThemAsTyped() {
    StoreAccounts({"alpha", "beta"});
    const Task original = FullTask();
    TaskEditorDialog dialog(original, {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Folder"));
    QCOMPARE(Find<QLineEdit>(&dialog, "name")->text(), QStringLiteral("Photos"));
    QCOMPARE(Find<QLineEdit>(&dialog, "folder")->text(), QStringLiteral("/srv/site"));
    QVERIFY(Find<QCheckBox>(&dialog, "includeSubfolders")->isChecked());
    QCOMPARE(Find<QComboBox>(&dialog, "server")->currentText(), QStringLiteral("alpha"));
    QCOMPARE(Find<QLineEdit>(&dialog, "remoteFolder")->text(), QStringLiteral("/public_html/img"));
    QVERIFY(!Find<QCheckBox>(&dialog, "mirrorDeletes")->isChecked());

    Find<QLineEdit>(&dialog, "name")->setText(QStringLiteral("  Pictures "));
    Find<QCheckBox>(&dialog, "mirrorDeletes")->setChecked(true);
    Find<QLineEdit>(&dialog, "folder")->setText(QStringLiteral("relative/not there "));
    Find<QCheckBox>(&dialog, "includeSubfolders")->setChecked(false);
    // The list is sorted, so index 0 is "alpha" and index 1 is "beta".
    Find<QComboBox>(&dialog, "server")->setCurrentIndex(1);
    Find<QLineEdit>(&dialog, "remoteFolder")->setText(QStringLiteral("\\odd\\folder"));
    DialogButton(&dialog, QDialogButtonBox::Ok)->click();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Starts as a copy of the original, so the final comparison also proves that fields without a
    // control changed here, such as the patterns and image sizes, come through untouched.
    Task expected = original;
    expected.name = "  Pictures ";
    expected.source = {"relative/not there ", false};
    expected.account = "beta";
    expected.remoteFolder = "\\odd\\folder";
    expected.options.mirrorDeletes = true;
    QVERIFY(dialog.task() == expected);
}

// Goes through RunTaskEditor, which blocks until the editor closes and writes into `task` itself,
// so the clicks must be queued with WhenModal beforehand.
void TaskEditorTest::emptyFieldsGiveAnEmptyTask() {
    StoreAccounts({"alpha"});
    Task task = FullTask();
    WhenModal([](QWidget* editor) {
        for (const char* edit : {"name", "folder", "remoteFolder"}) {
            Find<QLineEdit>(editor, edit)->clear();
        }
        Find<QCheckBox>(editor, "includeSubfolders")->setChecked(false);
        // Index -1 is a combo box with nothing selected, which must be stored as an empty account
        // name.
        Find<QComboBox>(editor, "server")->setCurrentIndex(-1);
        DialogButton(editor, QDialogButtonBox::Ok)->click();
    });
    QVERIFY(RunTaskEditor(nullptr, task, {}));
    QCOMPARE(task.name, std::string());
    // An empty path with subfolders off has to equal a default WatchTarget, so a cleared folder
    // leaves no trace in the source.
    QVERIFY(task.source == WatchTarget{});
    QCOMPARE(task.account, std::string());
    QCOMPARE(task.remoteFolder, std::string());
    QCOMPARE(task.includePatterns, std::string("*.tiff"));  // the editor itself leaves the advanced fields
}

// `account` is the name in the task and `selected` the entry expected in the list, where an empty
// string stands for no selection.
void TaskEditorTest::serverListIsSortedAndSelectsByPrefixIgnoringCase_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact") << "beta"
                           << "beta";
    QTest::newRow("other letter case") << "BETA SITE"
                                       << "Beta site";
    // Both "beta" and "Beta site" begin with "Bet" when case is ignored; the first in sorted order
    // is taken.
    QTest::newRow("gone, but a name begins with it") << "Bet"
                                                     << "beta";
    QTest::newRow("gone") << "gamma"
                          << "";
    // An empty name is formally a prefix of every entry, yet it must select none of them;
    // otherwise a task without a server would silently get the first one.
    QTest::newRow("none") << ""
                          << "";
}

void TaskEditorTest::serverListIsSortedAndSelectsByPrefixIgnoringCase() {
    QFETCH(QString, account);
    QFETCH(QString, selected);
    // Stored out of order and in mixed case: a plain byte comparison would put "Beta site" and
    // "Zeta" before "alpha", so the order expected below needs a sort that ignores case.
    StoreAccounts({"Zeta", "beta", "alpha", "Beta site"});
    Task task;
    task.account = account.toStdString();
    TaskEditorDialog dialog(task, {});
    auto* server = Find<QComboBox>(&dialog, "server");
    QCOMPARE(Items(server), (QStringList{"alpha", "beta", "Beta site", "Zeta"}));
    QCOMPARE(server->currentIndex() >= 0 ? server->currentText() : QString(), selected);
    dialog.accept();
    // OK stores the entry selected, not the name the task came with: "Bet" turns into "beta", and
    // "gamma", which matches nothing, turns into an empty account.
    QCOMPARE(QString::fromStdString(dialog.task().account), selected);
}

// An empty answer must leave the field as it was, not clear it; a chosen path replaces the text
// whole.
void TaskEditorTest::browseFillsTheFolderOnlyWhenOneIsChosen() {
    TaskEditorDialog dialog(FullTask(), {});
    auto* folder = Find<QLineEdit>(&dialog, "folder");

    folders_.answer.clear();  // cancelled
    Find<QPushButton>(&dialog, "browseFolder")->click();
    QCOMPARE(folder->text(), QStringLiteral("/srv/site"));

    folders_.answer = config_.path();
    Find<QPushButton>(&dialog, "browseFolder")->click();
    QCOMPARE(folder->text(), config_.path());
    QCOMPARE(folders_.captions.last(), QStringLiteral("Choose the folder to monitor"));
}

// The service stands in for the Site Editor. It reads `added` by reference, so the same dialog
// meets a cancel on the first click and a new account on the second.
void TaskEditorTest::addServerSelectsTheNewAccount() {
    StoreAccounts({"alpha", "beta"});
    std::optional<QString> added;
    TaskEditorServices services;
    services.addServer = [&](QWidget* parent) -> std::optional<QString> {
        if (parent == nullptr) {
            qWarning("the Site Editor must be owned by the editor");
        }
        // The account is stored before its name is returned, because the dialog must find it among
        // the stored accounts to list and select it.
        if (added) {
            StoreAccounts({*added});
        }
        return added;
    };
    TaskEditorDialog dialog(FullTask(), services);
    auto* server = Find<QComboBox>(&dialog, "server");
    auto* addServer = Find<QPushButton>(&dialog, "addServer");

    addServer->click();  // cancelled: nothing changes
    QCOMPARE(Items(server), (QStringList{"alpha", "beta"}));
    QCOMPARE(server->currentText(), QStringLiteral("alpha"));

    added = QStringLiteral("Aardvark");
    addServer->click();
    QCOMPARE(Items(server), (QStringList{"Aardvark", "alpha", "beta"}));
    QCOMPARE(server->currentText(), QStringLiteral("Aardvark"));
    dialog.accept();
    QCOMPARE(dialog.task().account, std::string("Aardvark"));
}

// The rows spell out the rules: a cancel or an empty folder changes nothing; otherwise the folder
// is taken; and the site is taken only if it names a stored account, whatever its letter case.
void TaskEditorTest::remoteBrowseTakesTheChoiceByItsThreeRules_data() {
    QTest::addColumn<QString>("startSite");  // selected when the picker opens ("" none)
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("chosenSite");
    QTest::addColumn<QString>("chosenFolder");
    QTest::addColumn<QString>("site");  // after
    QTest::addColumn<QString>("folder");
    QTest::newRow("cancelled") << "alpha" << false << "Zeta"
                               << "/x"
                               << "alpha"
                               << "/old";
    QTest::newRow("other site and folder") << "alpha" << true << "Zeta"
                                           << "/pub/img"
                                           << "Zeta"
                                           << "/pub/img";
    // The picker answers "zeta", but the selection must show the name as stored, "Zeta".
    QTest::newRow("site in other letter case") << "alpha" << true << "zeta"
                                               << "/a"
                                               << "Zeta"
                                               << "/a";
    // "Zeta" is a valid site here, so this row proves that an empty folder holds back the site as
    // well.
    QTest::newRow("empty folder changes neither") << "alpha" << true << "Zeta"
                                                  << ""
                                                  << "alpha"
                                                  << "/old";
    QTest::newRow("no site keeps the selection") << "alpha" << true << ""
                                                 << "/b"
                                                 << "alpha"
                                                 << "/b";
    QTest::newRow("unknown site keeps the selection") << "alpha" << true << "omega"
                                                      << "/c"
                                                      << "alpha"
                                                      << "/c";
    QTest::newRow("from no site") << "" << true << "Zeta"
                                  << "/d"
                                  << "Zeta"
                                  << "/d";
}

void TaskEditorTest::remoteBrowseTakesTheChoiceByItsThreeRules() {
    QFETCH(QString, startSite);
    QFETCH(bool, ok);
    QFETCH(QString, chosenSite);
    QFETCH(QString, chosenFolder);
    QFETCH(QString, site);
    QFETCH(QString, folder);
    StoreAccounts({"alpha", "Zeta"});

    QString askedSite;
    QString askedFolder;
    TaskEditorServices services;
    // Notes what the dialog passes in, to check that the picker starts from the current selection
    // and folder, then plays the user's choice; nullopt is a cancel.
    services.browseRemote = [&](QWidget*, const QString& s,
                                const QString& f) -> std::optional<RemoteFolderChoice> {
        askedSite = s;
        askedFolder = f;
        if (!ok) {
            return std::nullopt;
        }
        return RemoteFolderChoice{chosenSite, chosenFolder};
    };
    Task task = FullTask();
    task.account = startSite.toStdString();
    task.remoteFolder = "/old";
    TaskEditorDialog dialog(task, services);
    Find<QPushButton>(&dialog, "browseRemote")->click();

    QCOMPARE(askedSite, startSite);
    QCOMPARE(askedFolder, QStringLiteral("/old"));
    auto* server = Find<QComboBox>(&dialog, "server");
    QCOMPARE(server->currentIndex() >= 0 ? server->currentText() : QString(), site);
    QCOMPARE(Find<QLineEdit>(&dialog, "remoteFolder")->text(), folder);
}

// The label is read straight after each change, with no button pressed in between, so the warning
// has to follow the controls live. Problems are listed one to a line, the folder before the
// server.
void TaskEditorTest::warningLineSaysWhenNothingCouldBeUploaded() {
    StoreAccounts({"alpha"});
    Task task;
    // The temporary folder exists and the account is stored, so the line starts out empty.
    task.source.path = config_.path().toStdString();
    task.account = "alpha";
    TaskEditorDialog dialog(task, {});
    auto* warning = Find<QLabel>(&dialog, "warning");
    auto* folder = Find<QLineEdit>(&dialog, "folder");
    auto* server = Find<QComboBox>(&dialog, "server");
    QCOMPARE(warning->text(), QString());

    folder->setText(config_.path() + QStringLiteral("/missing"));
    QCOMPARE(warning->text(), QStringLiteral("The folder to monitor does not exist."));
    server->setCurrentIndex(-1);
    QCOMPARE(warning->text(),
             QStringLiteral(
                 "The folder to monitor does not exist.\nNo server is chosen, so nothing will be uploaded."));
    folder->clear();
    QCOMPARE(
        warning->text(),
        QStringLiteral("No folder to monitor is given.\nNo server is chosen, so nothing will be uploaded."));

    // A warning, not a refusal: OK still takes what is there.
    folder->setText(QStringLiteral("/no/such/folder"));
    DialogButton(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.task().source.path, std::string("/no/such/folder"));
    QCOMPARE(dialog.task().account, std::string());
}

// Stores no account up front, so the store is empty. The hint to add a server then takes the place
// of the usual "No server is chosen" line, and the bold button points to it; both go once an
// account is added and selected.
void TaskEditorTest::withNoServerAddServerIsTheNextStep() {
    Task task;
    task.source.path = config_.path().toStdString();
    TaskEditorServices editorServices;
    editorServices.addServer = [this](QWidget*) -> std::optional<QString> {
        StoreAccounts({"mine"});
        return QStringLiteral("mine");
    };
    TaskEditorDialog dialog(task, editorServices);
    auto* addServer = Find<QPushButton>(&dialog, "addServer");
    QCOMPARE(Find<QLabel>(&dialog, "warning")->text(),
             QStringLiteral("No server is set up yet: add yours with Add Server."));
    QVERIFY(addServer->font().bold());
    addServer->click();
    QCOMPARE(Find<QComboBox>(&dialog, "server")->currentText(), QStringLiteral("mine"));
    QCOMPARE(Find<QLabel>(&dialog, "warning")->text(), QString());
    QVERIFY(!addServer->font().bold());
}

void TaskEditorTest::fileTypesAndImagesPagesShowAndSaveTheTask() {
    Task task = FullTask();
    task.multimedia = 7;  // any non-zero flag is on
    AdvancedOptionsDialog sheet(task);
    // Pages load their values when the sheet first appears, so it has to be shown before the
    // controls are read.
    sheet.show();
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Advanced Options"));
    auto* bar = Find<QListWidget>(&sheet, "pageBar");
    QCOMPARE(bar->count(), 2);
    QCOMPARE(bar->item(0)->text(), QStringLiteral("File Types"));
    QCOMPARE(bar->item(1)->text(), QStringLiteral("Images"));

    const char* boxes[] = {"webPages", "images", "scripts", "multimedia", "documents"};
    // Matches `boxes` by index and follows FullTask: 0, 1, 0, then 7 for multimedia, then 0.
    const bool shown[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(Find<QCheckBox>(&sheet, boxes[i])->isChecked(), shown[i]);
    }
    auto* include = Find<QComboBox>(&sheet, "includePatterns");
    auto* exclude = Find<QComboBox>(&sheet, "excludePatterns");
    QCOMPARE(include->currentText(), QStringLiteral("*.tiff"));
    QCOMPARE(exclude->currentText(), QStringLiteral("*.psd"));
    QCOMPARE(Items(include),
             (QStringList{"*.html,*.htm,*.php,*.js,*.css,*.xml,*.pl,*.sh,*.png,*.gif,*.jpg,*.jpeg,*.bmp",
                          "*.png,*.gif,*.jpg,*.jpeg,*.bmp"}));
    QCOMPARE(Items(exclude), QStringList{"*.kpf,*.komodoproject,*.psp,*.sln,*.vcproj"});

    // Inverts every box, so each flag must come back as the opposite, and as plain 0 or 1:
    // multimedia goes from 7 to 0.
    for (int i = 0; i < 5; ++i) {
        Find<QCheckBox>(&sheet, boxes[i])->click();
    }
    include->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, so setCurrentIndex alone would
    // not look like one; the test sends the signal itself.
    emit include->activated(1);
    exclude->lineEdit()->setText(QStringLiteral(" *.exe , *.tmp "));
    // Leaving File Types saves that page into `task`, and OK below saves Images, the page then
    // shown. The checks at the end therefore cover both ways of saving.
    sheet.ShowPage(1);
    QCOMPARE(Find<QCheckBox>(&sheet, "reduceImages")->isChecked(), true);
    QCOMPARE(Find<QLineEdit>(&sheet, "maxWidth")->text(), QStringLiteral("800"));
    QCOMPARE(Find<QLineEdit>(&sheet, "maxHeight")->text(), QStringLiteral("600"));
    Find<QCheckBox>(&sheet, "reduceImages")->click();
    Find<QLineEdit>(&sheet, "maxWidth")->setText(QStringLiteral("1024"));
    Find<QLineEdit>(&sheet, "maxHeight")->setText(QStringLiteral("768"));
    DialogButton(&sheet, QDialogButtonBox::Ok)->click();

    QCOMPARE(task.webPages, 1);
    QCOMPARE(task.images, 0);
    QCOMPARE(task.scripts, 1);
    QCOMPARE(task.multimedia, 0);
    QCOMPARE(task.documents, 1);
    QCOMPARE(task.includePatterns, std::string("*.png,*.gif,*.jpg,*.jpeg,*.bmp"));
    QCOMPARE(task.excludePatterns, std::string(" *.exe , *.tmp "));
    QCOMPARE(task.reduceImages, 0);
    QCOMPARE(task.maxWidth, 1024);
    QCOMPARE(task.maxHeight, 768);
}

// Outer blanks are dropped, then the whole text has to be an unsigned 32-bit number in ASCII
// digits; anything else is stored as 0.
void TaskEditorTest::imageSizesThatAreNoNumberBecomeZero_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("number") << "640" << 640;
    QTest::newRow("blanks around") << " 1200 " << 1200;
    QTest::newRow("letters") << "wide" << 0;
    QTest::newRow("number then letters") << "800px" << 0;
    QTest::newRow("sign") << "-5" << 0;
    QTest::newRow("empty") << "" << 0;
    // 4294967295 is 2^32 - 1, the largest value that fits; kept in an int, the same bits read as
    // -1. One more, in the next row, no longer fits and gives 0.
    QTest::newRow("largest unsigned") << "4294967295" << -1;
    QTest::newRow("beyond") << "4294967296" << 0;
    QTest::newRow("other digits") << "\u0663\u0660" << 0;
}

// Types the same text into both fields, so width and height are held to the same rule.
void TaskEditorTest::imageSizesThatAreNoNumberBecomeZero() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    Task task;
    AdvancedOptionsDialog sheet(task);
    sheet.show();
    sheet.ShowPage(1);
    Find<QLineEdit>(&sheet, "maxWidth")->setText(typed);
    Find<QLineEdit>(&sheet, "maxHeight")->setText(typed);
    DialogButton(&sheet, QDialogButtonBox::Ok)->click();
    QCOMPARE(task.maxWidth, stored);
    QCOMPARE(task.maxHeight, stored);
    // What was stored shows again as it was saved, and saves back unchanged.
    QCOMPARE(FormatImageSize(task.maxWidth),
             stored == -1 ? QStringLiteral("4294967295") : QString::number(stored));
    // Guards the round trip: -1 must be shown as "4294967295" and not as "-1", since a sign would
    // be read back as 0 and the stored size would be lost by just opening and saving the sheet.
    QCOMPARE(ParseImageSize(FormatImageSize(task.maxWidth)), stored);
}

// Each block has its own task and sheet, so nothing saved in one reaches the next. A new task has
// webPages at 1 and maxWidth at 640: one click makes webPages 0 if saved, and an unchanged value
// means nothing was.
void TaskEditorTest::sheetPagesSaveOnSwitchApplyAndOkOnly() {
    auto webPages = [](QWidget* sheet) { return Find<QCheckBox>(sheet, "webPages"); };

    {  // Changed and cancelled without leaving the page: nothing saved.
        Task task;
        AdvancedOptionsDialog sheet(task);
        sheet.show();
        webPages(&sheet)->click();
        DialogButton(&sheet, QDialogButtonBox::Cancel)->click();
        QCOMPARE(task.webPages, 1);
    }
    {  // Leaving the page saves it, and a cancel afterwards keeps it; the page left alone saves nothing.
        Task task;
        AdvancedOptionsDialog sheet(task);
        sheet.show();
        auto* apply = DialogButton(&sheet, QDialogButtonBox::Apply);
        QVERIFY(!apply->isEnabled());
        webPages(&sheet)->click();
        QVERIFY(apply->isEnabled());
        // Choosing the other row in the page bar is what saves the page being left; no button is
        // involved.
        Find<QListWidget>(&sheet, "pageBar")->setCurrentRow(1);
        QCOMPARE(sheet.CurrentPage(), 1);
        QCOMPARE(task.webPages, 0);
        Find<QLineEdit>(&sheet, "maxWidth")->setText(QStringLiteral("10"));
        DialogButton(&sheet, QDialogButtonBox::Cancel)->click();
        QCOMPARE(task.webPages, 0);
        // The 10 was typed on the page still open at the cancel, so the default of 640 remains,
        // while the webPages change saved on leaving the first page stays.
        QCOMPARE(task.maxWidth, 640);
    }
    {  // Apply saves the page shown and disables itself until the next change.
        Task task;
        AdvancedOptionsDialog sheet(task);
        sheet.show();
        auto* apply = DialogButton(&sheet, QDialogButtonBox::Apply);
        webPages(&sheet)->click();
        apply->click();
        QCOMPARE(task.webPages, 0);
        QVERIFY(!apply->isEnabled());
        Find<QComboBox>(&sheet, "includePatterns")->lineEdit()->setText(QStringLiteral("*.a"));
        // A real key press, because setText does not emit textEdited as typing does. Apply was
        // disabled by the click above and must come back for the user's edit.
        QTest::keyClick(Find<QComboBox>(&sheet, "includePatterns")->lineEdit(), Qt::Key_B);
        QVERIFY(apply->isEnabled());
        DialogButton(&sheet, QDialogButtonBox::Cancel)->click();
        QCOMPARE(task.includePatterns, std::string());
    }
}

// The sheet saves into the editor's working copy, not into the caller's task. Its applied change
// must reach `task` when the editor ends with OK and be lost when it ends with Cancel; the loop
// runs both.
void TaskEditorTest::cancellingTheEditorDropsWhatTheSheetSaved() {
    StoreAccounts({"alpha"});
    const Task original = FullTask();
    for (const bool confirm : {false, true}) {
        Task task = original;
        WhenModal([confirm](QWidget* editor) {
            WhenModal([editor, confirm](QWidget* sheet) {
                QCOMPARE(sheet->windowTitle(), QStringLiteral("Advanced Options"));
                Find<QCheckBox>(sheet, "documents")->click();
                DialogButton(sheet, QDialogButtonBox::Apply)->click();
                // Cancel comes after Apply, so the change is already in the working copy and
                // closing the sheet does not take it back.
                DialogButton(sheet, QDialogButtonBox::Cancel)->click();
                // After the sheet has closed, back in the editor.
                QTimer::singleShot(0, editor, [editor, confirm] {
                    DialogButton(editor, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
                });
            });
            // Clicked in the same handler that queued the inner WhenModal. No event loop runs in
            // between, so the first modal the inner timer sees is the sheet and not the editor.
            Find<QPushButton>(editor, "advanced")->click();
        });
        QCOMPARE(RunTaskEditor(nullptr, task, {}), confirm);
        // FullTask has documents at 0, so the single click in the sheet makes it 1 if kept.
        QCOMPARE(task.documents, confirm ? 1 : original.documents);
        // With documents set back, the rest must equal the original, so a trip through both
        // dialogs alters no other field.
        Task rest = task;
        rest.documents = original.documents;
        QVERIFY(rest == original);
    }
}

QTEST_MAIN(TaskEditorTest)
#include "task_editor_test.moc"
