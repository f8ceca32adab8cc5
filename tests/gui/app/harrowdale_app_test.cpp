// The start-up sequence with the program's real settings store (in a folder of the test's own):
// which project opens, the run count and the start-up upgrade check, and dropped project files.

#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/app/harrowdale_app.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "project/project_file.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;

namespace {

// Created in initTestCase and deleted in cleanupTestCase; the helpers below dereference it, so
// they work only between the two.
QTemporaryDir* folder = nullptr;

QString Path(const QString& name) { return folder->filePath(name); }

AppSettings Settings() { return AppSettings(SettingsStore::Default()); }

// Saves a project with a single task, whose source is the test folder, and returns its path, or an
// empty string if saving fails.
QString MakeProject(const QString& name) {
    WatchList tasks;
    Task task;
    task.name = name.toStdString();
    task.source.path = folder->path().toStdString();
    tasks.Append(task);
    const QString path = Path(name + QStringLiteral(".hwdprj"));
    return SaveProjectFile(path.toStdString(), tasks) ? path : QString();
}

// One run of the program, from start-up to closing. checks is declared before app so that it
// exists before the app gets its seams and outlives it. The seam captures this, so a Started must
// not be copied or moved.
struct Started {
    explicit Started(const QStringList& arguments) : app(Seams()) {
        QStringList all = {QStringLiteral("harrowdale")};
        all << arguments;
        start = app.InitInstance(all);
        QCoreApplication::processEvents();  // the queued start-up check runs here
    }
    // Closes without asking, so no save question can block the run. The guards cover a start that
    // left no frame and a test that closed the window itself.
    ~Started() {
        if (app.Frame() && !app.Frame()->Closed()) {
            app.Frame()->CloseWithoutQuestion();
        }
    }
    DialogSeams Seams() {
        DialogSeams seams;
        // Records the silent flag of each requested check instead of running one, so the list
        // holds one entry per check.
        seams.checkForUpgrade = [this](QWidget*, bool silent) { checks << silent; };
        return seams;
    }
    QList<bool> checks;
    HarrowdaleApp app;
    HarrowdaleApp::Start start;
};

}  // namespace

class HarrowdaleAppTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstStartChecksNothingSecondStartChecksSilently();
    void noCheckUnlessAskedFor();
    void commandLineProjectWinsOverLastDoc();
    void lastDocReopensAndEmptyOpensNothing();
    void brokenCommandLineProjectEndsWithoutTouchingLastDoc();
    void droppedProjectOpens();
};

// Qt Test runs this once before the first init(), so both variables point into the test folder
// before that function opens the settings store.
void HarrowdaleAppTest::initTestCase() {
    folder = new QTemporaryDir;
    qputenv("HARROWDALE_CONFIG_DIR", QFile::encodeName(folder->filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
}

// Deleting the QTemporaryDir also removes the folder from disk.
void HarrowdaleAppTest::cleanupTestCase() { delete folder; }

// Runs before each test and drops the values that starts leave behind, so run counts begin afresh.
// On the first pass the settings key may not exist yet, and then there is nothing to delete.
void HarrowdaleAppTest::init() {
    (void)SettingsStore::Default().Modify([](RegTree& tree) {
        if (RegKey* settings = tree.Find(kSettingsKeyPath)) {
            for (const char* name : {kRunsValue, kCheckForUpgradesValue, kLastDocValue}) {
                settings->DeleteValue(name);
            }
        }
    });
}

void HarrowdaleAppTest::firstStartChecksNothingSecondStartChecksSilently() {
    Settings().SetCheckForUpgrades(true);
    {
        // The inner scope ends the first run before the second begins; its start brings the count
        // to 1 and asks for no check even with the setting on.
        Started first({});
        QCOMPARE(first.start, HarrowdaleApp::Start::kRun);
        QCOMPARE(Settings().Runs(), 1u);
        QVERIFY(first.checks.isEmpty());
    }
    Started second({});
    QCOMPARE(Settings().Runs(), 2u);
    // A single entry, true: one check was requested, and it was silent.
    QCOMPARE(second.checks, QList<bool>{true});
}

// Looks at the second run because the first never checks anyway; only there does an empty list
// show that the unset option holds the check back.
void HarrowdaleAppTest::noCheckUnlessAskedFor() {
    { Started first({}); }
    Started second({});
    QCOMPARE(Settings().Runs(), 2u);
    QVERIFY(second.checks.isEmpty());
}

void HarrowdaleAppTest::commandLineProjectWinsOverLastDoc() {
    const QString last = MakeProject(QStringLiteral("last"));
    const QString named = MakeProject(QStringLiteral("named"));
    Settings().SetLastDoc(last.toStdString());
    Started started({named});
    QCOMPARE(started.app.Document()->PathName(), named);
    // Not read, not changed until the window closes.
    QCOMPARE(QString::fromStdString(Settings().LastDoc()), last);
    // Closed by hand because closing is what stores the open project as the last one, and the test
    // reads that value while the app still exists.
    started.app.Frame()->CloseWithoutQuestion();
    QCOMPARE(QString::fromStdString(Settings().LastDoc()), named);
}

void HarrowdaleAppTest::lastDocReopensAndEmptyOpensNothing() {
    AnsweringMessages messages;
    const QString last = MakeProject(QStringLiteral("again"));
    Settings().SetLastDoc(last.toStdString());
    {
        Started started({});
        QCOMPARE(started.app.Document()->PathName(), last);
        QCOMPARE(started.app.Document()->Session().Tasks().Count(), std::size_t{1});
    }
    // Set only after the scope above has closed its window, as that close writes the last project
    // again.
    Settings().SetLastDoc("");
    Started started({});
    QVERIFY(started.app.Document()->PathName().isEmpty());
    QVERIFY(messages.shown.isEmpty());
}

void HarrowdaleAppTest::brokenCommandLineProjectEndsWithoutTouchingLastDoc() {
    AnsweringMessages messages;
    // Answers the message box with OK, so the failed start doesn't wait for a user.
    messages.fallback = QMessageBox::Ok;
    Settings().SetLastDoc("/kept.hwdprj");
    // No file of this name is created, so opening it has to fail.
    Started started({Path(QStringLiteral("missing.hwdprj"))});
    QCOMPARE(started.start, HarrowdaleApp::Start::kFailed);
    // One message, for the named file: the start doesn't go on to try the stored project, which
    // must still be in the settings afterwards.
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(Settings().LastDoc(), std::string("/kept.hwdprj"));
}

void HarrowdaleAppTest::droppedProjectOpens() {
    const QString dropped = MakeProject(QStringLiteral("dropped"));
    Started started({});
    MainFrame* frame = started.app.Frame();
    QVERIFY(frame->acceptDrops());
    // A web address is refused although its name ends like a project file.
    QVERIFY(!frame->OpenDroppedFiles({QUrl(QStringLiteral("https://example.org/site.hwdprj"))}));
    // Of two local files the first is opened; the second is only a name and is never created.
    QVERIFY(frame->OpenDroppedFiles(
        {QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(Path(QStringLiteral("second.hwdprj")))}));
    // Polls while events run, because the drop may be handled after OpenDroppedFiles has returned.
    QTRY_COMPARE(started.app.Document()->PathName(), dropped);
}

// The test class is declared in this .cpp, so its moc output has to be included here as well.
QTEST_MAIN(HarrowdaleAppTest)
#include "harrowdale_app_test.moc"
