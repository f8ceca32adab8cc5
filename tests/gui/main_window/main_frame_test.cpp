// The main window's own behaviour: title, looks, the Activity pane's check, closing with and
// without the save question, the recent list and the help file's place.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/activity/output_wnd.h"
#include "gui/desktop/help_file.h"
#include "gui/desktop/looks.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/about_dlg.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "session/project_session.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;

namespace {

// WCAG's contrast ratio of two colours: 4.5 is the floor for body text.
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The 0.05 keeps the divisor above zero: black on white is 1.05 / 0.05 = 21. The larger value
    // goes on top, so the order of the two colours does not matter and the result is never below
    // 1.
    double la = luminance(a) + 0.05;
    double lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// The strongest contrast any pixel of `area` makes with `background`: an outline or a mark that
// can be seen has at least one pixel that stands out.
double StrongestContrast(const QImage& image, const QRect& area, const QColor& background) {
    // 1 is the contrast of a colour with itself, so an area with no pixel that counts fails both
    // floors used below, 3.0 and 1.8.
    double strongest = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels that are about half opaque or less are left out: their stored colour is not
            // what would be seen over the background.
            if (pixel.alpha() > 128) {
                strongest = std::max(strongest, Contrast(pixel, background));
            }
        }
    }
    return strongest;
}

// The share of a picture's opaque pixels that stand out from `background` by at least `floor`: a
// stray pixel is not a picture one can see.
double ShareStandingOut(const QImage& image, const QColor& background, double floor) {
    // Counts the pixels that are more than half opaque, and among them those that reach `floor`:
    // 30 out of 300 give 0.1, the least the icon check below accepts.
    int opaque = 0;
    int standing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 128) {
                ++opaque;
                standing += Contrast(pixel, background) >= floor ? 1 : 0;
            }
        }
    }
    // A picture with no opaque pixel gives 0, so a blank icon counts as one that cannot be seen
    // and nothing is divided by zero.
    return opaque == 0 ? 0.0 : double(standing) / opaque;
}

// Goes through the view's model, not straight to the session, and leaves the project modified: the
// close tests rely on that to be asked about saving. The source is the fixture's own folder.
void AddTask(WindowFixture& w, const char* name) {
    Task task;
    task.name = name;
    task.source.path = w.dir.path().toStdString();
    w.frame->View()->Model()->AddTask(task);
}

}  // namespace

// Each test that needs a window builds its own fixture. The application palette belongs to the
// whole process, so the look tests apply their look first and read the palette afterwards. Slots
// ending in _data fill the rows for the test with the same name.
class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void titleFollowsTheProjectAndItsModifiedFlag();
    void commandsCarryTheirPrompts();
    void everyLookKeepsTextReadable_data();
    void everyLookKeepsTextReadable();
    void everyLookShowsIndicatorsAndDisabledIcons_data();
    void everyLookShowsIndicatorsAndDisabledIcons();
    void storedLookIsAppliedAndSwitchingStoresIt_data();
    void storedLookIsAppliedAndSwitchingStoresIt();
    void activityCheckFollowsThePane();
    void statusBarCheckShowsAndHidesIt();
    void closeAsksAndCancelKeepsEverything();
    void closeWithNoWritesTheProjectPath();
    void closeWithoutQuestionWritesTheSavedPath();
    void recentListKeepsFourNewestFirst();
    void helpFileLivesBesideTheProgram_data();
    void helpFileLivesBesideTheProgram();
    void helpFileThatCannotBeOpenedSaysWhereItIs();
    void aboutShowsTheVersion();
    void upgradeCommandIsNotSilent();
    void trayIconAnswersClicksAndItsMenuExits_data();
    void trayIconAnswersClicksAndItsMenuExits();
    void withoutNotificationAreaTrayModeStartsMinimised();
    void withoutTrayModeThereIsNoIcon();
    void closeWithWaitingFilesAsksFirst();
    void pauseIsSaidInTheStatusBarAndTheTray();
    void trayTipSaysHowUploadsStand_data();
    void trayTipSaysHowUploadsStand();
    void trayMenuOffersTheEverydayCommands();
};

void MainFrameTest::titleFollowsTheProjectAndItsModifiedFlag() {
    WindowFixture w;
    AnsweringFiles files;
    // `[*]` is Qt's place for the modified mark. windowTitle() returns it unreplaced, so the mark
    // itself is tested with isWindowModified().
    QCOMPARE(w.frame->windowTitle(), QStringLiteral("Untitled[*] - Harrowdale"));
    QVERIFY(!w.frame->isWindowModified());
    AddTask(w, "one");
    w.doc->SetModifiedFlag(true);
    QVERIFY(w.frame->isWindowModified());

    files.answers.push_back(w.Path(QStringLiteral("site")));  // the extension is added
    QVERIFY(w.doc->FileSaveAs());
    QCOMPARE(files.filters, QStringList{QStringLiteral("Harrowdale Files (*.hwdprj)")});
    QVERIFY(QFile::exists(w.Path(QStringLiteral("site.hwdprj"))));
    QCOMPARE(w.frame->windowTitle(), QStringLiteral("site.hwdprj[*] - Harrowdale"));
    QVERIFY(!w.frame->isWindowModified());
}

void MainFrameTest::commandsCarryTheirPrompts() {
    WindowFixture w;
    FrameActions& a = w.frame->Actions();
    const QList<QPair<QAction*, QString>> prompts = {
        {a.add, QStringLiteral("Add a folder.")},
        {a.edit, QStringLiteral("Modify the actions for the selected folder.")},
        {a.del, QStringLiteral("Remove the selected folder from the task list.")},
        {a.settings, QStringLiteral("Program settings.")},
        {a.accounts, QStringLiteral("Manage FTP Servers")},
        {a.viewOutput, QStringLiteral("Monitor folders and upload changes")},
        {a.pause, QStringLiteral("Temporarily stop watching for changes")},
        {a.versionCheck, QStringLiteral("Checks for new version on the web")},
        {a.help, QStringLiteral("Open the Help file.")},
    };
    for (const auto& [action, description] : prompts) {
        QCOMPARE(action->statusTip(), description);
    }
    QVERIFY(a.reportBug->statusTip().startsWith(QStringLiteral("Contact or report a bug to ")));
    QVERIFY(a.versionCheck->toolTip().contains(QStringLiteral("Check for Upgrade")));
    QVERIFY(!a.filePrint->isEnabled());
    QCOMPARE(a.fileSaveAs->text(), QStringLiteral("Save &As..."));
    QCOMPARE(a.add->shortcut(), QKeySequence(Qt::Key_Insert));
    QCOMPARE(a.fileSaveAs->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
}

void MainFrameTest::everyLookKeepsTextReadable_data() {
    QTest::addColumn<unsigned>("look");
    // All ids from 205 to 219, 15 rows, and not only those the menu offers: a stored id that the
    // menu lacks, such as 205, is applied all the same.
    for (unsigned id = 205; id <= 219; ++id) {
        QTest::newRow(qPrintable(QString::number(id))) << id;
    }
}

void MainFrameTest::everyLookKeepsTextReadable() {
    QFETCH(unsigned, look);
    const QPalette p = LookPalette(look);
    // A window that has lost the focus must read as well as the active one. The selection needs
    // only 3.0, the other pairs 4.5.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        QVERIFY2(Contrast(p.color(group, QPalette::Text), p.color(group, QPalette::Base)) >= 4.5, "text");
        QVERIFY2(Contrast(p.color(group, QPalette::WindowText), p.color(group, QPalette::Window)) >= 4.5,
                 "window");
        QVERIFY2(Contrast(p.color(group, QPalette::ButtonText), p.color(group, QPalette::Button)) >= 4.5,
                 "button");
        QVERIFY2(
            Contrast(p.color(group, QPalette::HighlightedText), p.color(group, QPalette::Highlight)) >= 3.0,
            "selection");
        QVERIFY2(
            Contrast(p.color(group, QPalette::ToolTipText), p.color(group, QPalette::ToolTipBase)) >= 4.5,
            "tooltip");
    }
    if (look == kLookDesktop) {
        return;  // how the desktop's own style shows disabled text is the desktop's choice
    }
    // Disabled text must look different from enabled text and still be legible.
    const double disabled =
        Contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base));
    // 1.8 is the floor for disabled text on its field; for buttons only a difference in colour is
    // asked.
    QVERIFY2(disabled >= 1.8, qPrintable(QString::number(disabled)));
    QVERIFY(p.color(QPalette::Disabled, QPalette::ButtonText) !=
            p.color(QPalette::Active, QPalette::ButtonText));
}

void MainFrameTest::everyLookShowsIndicatorsAndDisabledIcons_data() {
    QTest::addColumn<unsigned>("look");
    // Only the looks the menu offers, without the desktop's, whose drawing is left to the
    // desktop's own style.
    for (const Look& look : OfferedLooks()) {
        if (look.id != kLookDesktop) {
            QTest::newRow(look.text) << look.id;
        }
    }
}

void MainFrameTest::everyLookShowsIndicatorsAndDisabledIcons() {
    QFETCH(unsigned, look);
    WindowFixture w;
    // Has to come first: it sets the application palette read in the next line, and the widgets
    // made afterwards are drawn with it.
    w.frame->OnApplicationLook(look);
    const QPalette p = QApplication::palette();
    QWidget page;
    page.setAutoFillBackground(true);
    // Problems are gathered, not checked one at a time, so a single run names every control and
    // icon that fails in this look.
    QStringList problems;
    // Check boxes and radio buttons, on and off, enabled and not: the box or the ring must stand out
    // from the window (3:1, as for any control's outline), whatever the state.
    for (bool enabled : {true, false}) {
        for (bool on : {false, true}) {
            // Made anew in each pass and destroyed before the next. Radio buttons with the same
            // parent exclude each other, so there is one at a time. `page` is declared earlier and
            // outlives them.
            QCheckBox box(&page);
            QRadioButton radio(&page);
            box.setChecked(on);
            radio.setChecked(on);
            box.setEnabled(enabled);
            radio.setEnabled(enabled);
            for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&box, &radio}) {
                // No layout and no show() gives these buttons a size, so they get the one they ask
                // for; the indicator's rectangle depends on it.
                button->resize(button->sizeHint());
                QStyleOptionButton option;
                // Takes over the button's rectangle, state and palette, from which the style works
                // out where the indicator lies.
                option.initFrom(button);
                const bool isBox = button == &box;
                const QRect indicator = button->style()->subElementRect(
                    isBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
                // grab() draws the button without showing it. The indicator's rectangle is used on
                // the image unchanged, which needs one image pixel per widget unit.
                const QImage image = button->grab().toImage();
                const double seen = StrongestContrast(image, indicator, p.color(QPalette::Window));
                const double floor = enabled ? 3.0 : 1.8;
                if (seen < floor) {
                    problems << QStringLiteral("%1 %2 %3: %4")
                                    .arg(isBox ? "check box" : "radio button", on ? "on" : "off",
                                         enabled ? "enabled" : "disabled")
                                    .arg(seen, 0, 'f', 2);
                }
            }
        }
    }
    // Every command's picture greyed out, as a command that is not available shows it: its outline
    // still stands out from the window, and it does not look like the enabled one.
    for (QAction* action : w.frame->Actions().All()) {
        if (action->icon().isNull()) {
            continue;
        }
        const QImage enabled = action->icon().pixmap(32, 32).toImage();
        // When the icon has no picture of its own for the disabled state, Qt makes one through the
        // style. Both are asked for at the same size, so the comparison below is about their
        // pixels.
        const QImage disabled = action->icon().pixmap(32, 32, QIcon::Disabled).toImage();
        const double share = ShareStandingOut(disabled, p.color(QPalette::Window), 3.0);
        if (share < 0.1 || disabled == enabled) {
            problems << QStringLiteral("disabled picture of %1: %2 of it stands out")
                            .arg(action->text())
                            .arg(share, 0, 'f', 2);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Each row has the stored id, the one in force and the one with a check. 205 takes effect although
// no entry stands for it; 4000 is no known look and becomes 219. The u suffix is needed, since a
// value's type must match its column exactly.
void MainFrameTest::storedLookIsAppliedAndSwitchingStoresIt_data() {
    QTest::addColumn<unsigned>("stored");
    QTest::addColumn<unsigned>("applied");
    QTest::addColumn<int>("checkedLook");  // 0: no "Style" entry checked
    QTest::newRow("black") << 216u << 216u << 216;
    QTest::newRow("basic, not in the menu") << 205u << 205u << 0;
    QTest::newRow("unknown falls back to the desktop") << 4000u << 219u << 219;
}

void MainFrameTest::storedLookIsAppliedAndSwitchingStoresIt() {
    QFETCH(unsigned, stored);
    QFETCH(unsigned, applied);
    QFETCH(int, checkedLook);
    QTemporaryDir dir;
    {
        SettingsStore store(dir.filePath(QStringLiteral("harrowdale.reg")).toStdString());
        AppSettings(store).SetApplicationLook(stored);
    }
    WindowFixture w;
    // The look is taken up when the window is built, so the id is stored now and the window is
    // built again. The old one is destroyed first, so the two never share the document.
    w.settings->SetApplicationLook(stored);
    w.frame.reset();
    w.frame = std::make_unique<MainFrame>(*w.doc, *w.store, *w.settings, DialogSeams{}, false);
    QCOMPARE(w.frame->AppLook(), applied);
    QAction* checked = w.frame->Actions().looks->checkedAction();
    // checkedAction() is null when no entry is checked, which the table writes as 0.
    QCOMPARE(checked ? int(checked->data().toUInt()) : 0, checkedLook);
    QCOMPARE(QApplication::palette().color(QPalette::Window), LookPalette(applied).color(QPalette::Window));

    // 218 is in none of the rows, so the switch is a real change each time. From one trigger
    // follow the stored setting, the checked entry and the palette.
    w.frame->Actions().lookActions.value(218)->trigger();
    QCOMPARE(w.settings->ApplicationLook(), 218u);
    QCOMPARE(w.frame->Actions().looks->checkedAction()->data().toUInt(), 218u);
    QCOMPARE(QApplication::palette().color(QPalette::Base), LookPalette(218).color(QPalette::Base));
}

void MainFrameTest::activityCheckFollowsThePane() {
    WindowFixture w;
    w.frame->show();
    // Waits until the window is really on screen, so the pane's first showing is over before its
    // check is read.
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    QAction* check = w.frame->Actions().viewOutput;
    QVERIFY(check->isChecked());
    check->trigger();
    // isHidden() tells whether the pane itself was hidden, whatever the state of the window around
    // it.
    QVERIFY(w.frame->ActivityPane()->isHidden());
    QVERIFY(!check->isChecked());
    check->trigger();
    QVERIFY(!w.frame->ActivityPane()->isHidden());
    QVERIFY(check->isChecked());
    // The pane's own close button.
    w.frame->ActivityPane()->close();
    // Closing the pane this way does not go through the command, so the check may follow only
    // after events have run; this polls until it does or time runs out.
    QTRY_VERIFY(!check->isChecked());
}

void MainFrameTest::statusBarCheckShowsAndHidesIt() {
    WindowFixture w;
    w.frame->show();
    QAction* check = w.frame->Actions().viewStatusBar;
    QVERIFY(check->isChecked());
    check->trigger();
    QVERIFY(w.frame->statusBar()->isHidden());
    check->trigger();
    QVERIFY(!w.frame->statusBar()->isHidden());
}

void MainFrameTest::closeAsksAndCancelKeepsEverything() {
    WindowFixture w;
    AnsweringMessages messages;
    AddTask(w, "one");
    messages.answers.push_back(QMessageBox::Cancel);
    QVERIFY(!w.frame->close());
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text, QStringLiteral("Save changes to Untitled?"));
    QCOMPARE(messages.shown[0].title, QStringLiteral("Harrowdale"));
    QCOMPARE(messages.shown[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The question comes before anything is torn down: after Cancel the session still runs and the
    // task is there.
    QVERIFY(!w.frame->Closed());
    QVERIFY(w.doc->Session().Running());
    QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{1});
}

void MainFrameTest::closeWithNoWritesTheProjectPath() {
    WindowFixture w;
    AnsweringMessages messages;
    AnsweringFiles files;
    AddTask(w, "one");
    files.answers.push_back(w.Path(QStringLiteral("p.hwdprj")));
    QVERIFY(w.doc->FileSaveAs());
    AddTask(w, "two");  // modified again
    QSignalSpy closed(w.frame.get(), &MainFrame::closed);
    messages.answers.push_back(QMessageBox::No);
    QVERIFY(w.frame->close());
    QCOMPARE(closed.size(), 1);
    // The path is stored although the changes were dropped: No gives up the second task, not the
    // project, which keeps its place as the last one open.
    QCOMPARE(QString::fromStdString(w.settings->LastDoc()), w.Path(QStringLiteral("p.hwdprj")));
    QVERIFY(!w.doc->Session().Running());
    // "No" kept the file as it was saved: one task.
    WatchList tasks;
    QVERIFY(ReadProjectFile(w.Path(QStringLiteral("p.hwdprj")).toStdString(), tasks).has_value());
    QCOMPARE(tasks.Count(), std::size_t{1});
}

void MainFrameTest::closeWithoutQuestionWritesTheSavedPath() {
    WindowFixture w;
    AnsweringMessages messages;
    // A path other than the expected result, so the empty value below shows that closing wrote the
    // setting and did not merely leave it.
    w.settings->SetLastDoc("/somewhere/else.hwdprj");
    AddTask(w, "unsaved");
    w.frame->CloseWithoutQuestion();
    QVERIFY(messages.shown.isEmpty());
    QVERIFY(w.frame->Closed());
    // Never saved: the path is empty, so nothing is reopened next time.
    QCOMPARE(w.settings->LastDoc(), std::string());
}

void MainFrameTest::recentListKeepsFourNewestFirst() {
    WindowFixture w;
    AnsweringFiles files;
    QStringList saved;
    // Five saves leave p4, p3, p2, p1, as the list holds four and p0 drops out. Opening p2 then
    // moves it to the front without a second entry: p2, p4, p3, p1.
    for (int i = 0; i < 5; ++i) {
        saved << w.Path(QStringLiteral("p%1.hwdprj").arg(i));
        files.answers.push_back(saved.last());
        QVERIFY(w.doc->FileSaveAs());
    }
    QVERIFY(w.doc->OpenDocumentFile(saved[2]));
    const QStringList expected = {saved[2], saved[4], saved[3], saved[1]};
    QCOMPARE(w.doc->Recent().Files(), expected);
    // The actions stay in place when the list shrinks; one beyond its end is hidden, as the fourth
    // is after the removal below.
    const QList<QAction*>& actions = w.frame->Actions().recentFiles;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(actions[i]->isVisible());
        QCOMPARE(actions[i]->data().toString(), expected[i]);
    }
    // An entry whose file is gone leaves the list when chosen.
    AnsweringMessages messages;
    messages.fallback = QMessageBox::Ok;
    QFile::remove(saved[1]);
    actions[3]->trigger();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(w.doc->Recent().Files(), (QStringList{saved[2], saved[4], saved[3]}));
    QVERIFY(!actions[3]->isVisible());
    QCOMPARE(w.doc->PathName(), saved[2]);  // a failed open of a missing file changes nothing
}

// The manual is found from the program's folder: one level up and then
// share/doc/harrowdale/manual/index.html. So /usr/bin/harrowdale leads to /usr/share/doc, and a
// build folder to its own copy. No program path gives no help path.
void MainFrameTest::helpFileLivesBesideTheProgram_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("help");
    QTest::newRow("installed") << QStringLiteral("/usr/bin/harrowdale")
                               << QStringLiteral("/usr/share/doc/harrowdale/manual/index.html");
    QTest::newRow("build folder") << QStringLiteral("/home/me/src/build/bin/harrowdale")
                                  << QStringLiteral(
                                         "/home/me/src/build/share/doc/harrowdale/manual/index.html");
    QTest::newRow("no path") << QString() << QString();
}

void MainFrameTest::helpFileLivesBesideTheProgram() {
    QFETCH(QString, program);
    QFETCH(QString, help);
    QCOMPARE(HelpFilePath(program), help);
}

// Help File never fails without a word: a missing manual and a desktop with no program for it
// each say where the manual is.
void MainFrameTest::helpFileThatCannotBeOpenedSaysWhereItIs() {
    QTemporaryDir prefix;
    const QString program = prefix.filePath(QStringLiteral("bin/harrowdale"));
    const QString manual = HelpFilePath(program);
    AnsweringMessages messages;
    int opened = 0;
    // Stands in for the desktop's opener: it counts the calls and reports each as failed.
    auto refuse = [&opened](const QUrl&) {
        ++opened;
        return false;
    };
    ShowHelp(nullptr, program, refuse);
    QCOMPARE(opened, 0);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("The manual is not installed. It belongs at %1").arg(manual));

    QVERIFY(QDir().mkpath(QFileInfo(manual).path()));
    QFile page(manual);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    ShowHelp(nullptr, program, refuse);
    QCOMPARE(opened, 1);
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY(messages.shown[1].text.startsWith(
        QStringLiteral("No program is set up to open the manual. It is at %1").arg(manual)));
    ShowHelp(nullptr, program, [](const QUrl&) { return true; });
    QCOMPARE(messages.shown.size(), 2);
}

void MainFrameTest::aboutShowsTheVersion() {
    AboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Harrowdale"));
    auto* line = about.findChild<QLabel*>(QStringLiteral("VersionLine"));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Harrowdale 1.0.1"));
}

void MainFrameTest::upgradeCommandIsNotSilent() {
    WindowFixture w;
    w.frame->Actions().versionCheck->trigger();
    // The fixture notes the flag of every check it is asked for. Triggering the command once has
    // to give one check, with false.
    QCOMPARE(w.upgradeChecks, QList<bool>{false});
}

void MainFrameTest::trayIconAnswersClicksAndItsMenuExits_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shows");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << true;
    // A request for the context menu is not a request for the window, which has to stay hidden.
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
}

void MainFrameTest::trayIconAnswersClicksAndItsMenuExits() {
    QFETCH(int, reason);
    QFETCH(bool, shows);
    WindowFixture w(true);
    QVERIFY(w.frame->TrayIcon().Exists());
    QCOMPARE(w.frame->TrayIcon().Icon()->toolTip(), QStringLiteral("Harrowdale \u2014 all uploaded"));
    QVERIFY(!w.frame->isVisible());
    // Qt's signal is emitted directly, so the test needs no real click on an icon.
    emit w.frame->TrayIcon().Icon()->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
    QCOMPARE(w.frame->isVisible(), shows);

    QAction* exit = w.frame->TrayIcon().ExitAction();
    QCOMPARE(exit->text(), QStringLiteral("E&xit Harrowdale"));
    QSignalSpy closed(w.frame.get(), &MainFrame::closed);
    // The project is unmodified and nothing is queued, so Exit closes at once without a question
    // and takes the icon away.
    exit->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!w.frame->TrayIcon().Exists());
}

void MainFrameTest::withoutNotificationAreaTrayModeStartsMinimised() {
    // The fallback shows only on a desktop without a notification area, so elsewhere the test is
    // skipped.
    if (Tray::Available()) {
        QSKIP("this display has a notification area; the desktop end-to-end test covers tray mode there");
    }
    WindowFixture w(true);
    w.frame->ShowAtStart();
    // Hidden, it could never be found again: minimised keeps its taskbar entry.
    QVERIFY(w.frame->isVisible());
    QVERIFY(w.frame->isMinimized());
    w.frame->ShowFromTray();
    QVERIFY(!w.frame->isMinimized());
    // Minimised by hand this time. The wait lets the window-state events run, so that hiding the
    // window in response would show up in the check after it.
    w.frame->showMinimized();
    QTest::qWait(50);
    QVERIFY(w.frame->isVisible());
}

void MainFrameTest::withoutTrayModeThereIsNoIcon() {
    WindowFixture w;
    QVERIFY(!w.frame->TrayIcon().Exists());
    w.frame->ShowAtStart();
    QVERIFY(w.frame->isVisible());
    QVERIFY(!w.frame->isMinimized());
}

void MainFrameTest::closeWithWaitingFilesAsksFirst() {
    WindowFixture w;
    AnsweringMessages messages;
    ProjectSession& session = w.doc->Session();
    session.SetPaused(true);  // so the files stay queued
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        // Only paths go into the queue; the files are never created. The project itself is
        // unmodified, so the question about saving does not get in the way and the first message
        // is the one about the queue.
        session.Queue().Push("Site", w.Path(QString::fromLatin1(name)).toStdString(),
                             std::string("/") + name);
    }
    messages.answers.push_back(QMessageBox::No);
    QVERIFY(!w.frame->close());
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("3 files are still waiting to be uploaded. Quit anyway? They are "
                            "sent the next time Harrowdale runs."));
    QCOMPARE(messages.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(!w.frame->Closed());
    QVERIFY(session.Running());
    // Exit, Ctrl+Q and the tray's Exit all close the window: the same question.
    messages.answers.push_back(QMessageBox::No);
    w.frame->Actions().appExit->trigger();
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY(!w.frame->Closed());
    // A signal (logging out) never asks.
    w.frame->CloseWithoutQuestion();
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY(w.frame->Closed());
}

void MainFrameTest::pauseIsSaidInTheStatusBarAndTheTray() {
    WindowFixture w(true);
    auto* note = w.frame->statusBar()->findChild<QLabel*>(QStringLiteral("pausedPane"));
    QVERIFY(note != nullptr);
    QVERIFY(note->isHidden());
    // One trigger moves all of it together: the session, the command's check, the note, the tray's
    // tip and the tray's menu text.
    w.frame->Actions().pause->trigger();
    QVERIFY(w.doc->Session().Paused());
    QVERIFY(w.frame->Actions().pause->isChecked());
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QStringLiteral("Paused: changes are collected and sent when you resume"));
    QCOMPARE(w.frame->TrayIcon().Icon()->toolTip(), QStringLiteral("Harrowdale \u2014 paused"));
    QCOMPARE(w.frame->TrayIcon().PauseAction()->text(), QStringLiteral("Res&ume"));
    // A command's hover text takes the left pane only.
    w.frame->statusBar()->showMessage(QStringLiteral("Temporarily stop watching for changes"));
    QVERIFY(!note->isHidden());
    // The tray resumes as the command bar does.
    w.frame->TrayIcon().PauseAction()->trigger();
    QVERIFY(!w.doc->Session().Paused());
    QVERIFY(!w.frame->Actions().pause->isChecked());
    QVERIFY(note->isHidden());
    QCOMPARE(w.frame->TrayIcon().PauseAction()->text(), QStringLiteral("&Pause"));
    QCOMPARE(w.frame->TrayIcon().Icon()->toolTip(), QStringLiteral("Harrowdale \u2014 all uploaded"));
}

// The tip names one state only: paused comes before files waiting to retry, those before queued
// files, and with none of these all is uploaded. With 3 waiting and 5 queued it speaks of the 3.
// Rows with a count of 1 pin the singular "file".
void MainFrameTest::trayTipSaysHowUploadsStand_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("tip");
    QTest::newRow("idle") << false << 0 << 0 << QStringLiteral("Harrowdale \u2014 all uploaded");
    QTest::newRow("one going up") << false << 0 << 1 << QStringLiteral("Harrowdale \u2014 uploading 1 file");
    QTest::newRow("a burst") << false << 0 << 12 << QStringLiteral("Harrowdale \u2014 uploading 12 files");
    QTest::newRow("failing") << false << 3 << 5
                             << QStringLiteral("Harrowdale \u2014 3 files waiting to retry");
    QTest::newRow("one failing") << false << 1 << 1
                                 << QStringLiteral("Harrowdale \u2014 1 file waiting to retry");
    QTest::newRow("paused wins") << true << 3 << 5 << QStringLiteral("Harrowdale \u2014 paused");
}

void MainFrameTest::trayTipSaysHowUploadsStand() {
    QFETCH(bool, paused);
    QFETCH(int, waiting);
    QFETCH(int, queued);
    QFETCH(QString, tip);
    // The order is paused, waiting, queued. Both counts have the same type, so swapping them would
    // compile, and only a row where they differ, such as 3 and 5, would show it.
    QCOMPARE(TrayTip({paused, std::size_t(waiting), std::size_t(queued)}), tip);
}

void MainFrameTest::trayMenuOffersTheEverydayCommands() {
    WindowFixture w(true);
    Tray& tray = w.frame->TrayIcon();
    QStringList items;
    for (QAction* action : tray.Menu()->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(items, QStringList({QStringLiteral("&Show Harrowdale"), QStringLiteral("&Pause"),
                                 QStringLiteral("&Retry now"), QStringLiteral("-"),
                                 QStringLiteral("E&xit Harrowdale")}));
    QVERIFY(!tray.RetryAction()->isEnabled());  // nothing waits to be retried
    QVERIFY(!w.frame->isVisible());
    tray.ShowAction()->trigger();
    QVERIFY(w.frame->isVisible());
    // The failing mark: a state with files waiting to retry changes the icon, and back.
    const qint64 plain = tray.Icon()->icon().cacheKey();
    tray.SetState({false, 2, 2});
    QVERIFY(tray.Icon()->icon().cacheKey() != plain);
    QVERIFY(tray.RetryAction()->isEnabled());
    tray.SetState({false, 0, 0});
    QCOMPARE(tray.Icon()->icon().cacheKey(), plain);
}

// Makes main() with the application object that widgets need before the first window is built.
QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
