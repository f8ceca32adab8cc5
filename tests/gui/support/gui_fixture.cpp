/*
 * Answers message boxes, file dialogs and other windows from queues that a test fills beforehand,
 * and records what was asked. It also builds a complete main window on a settings file in a
 * temporary folder.
 */
#include "gui_fixture.h"

#include <QFile>

#include "gui/app/resources.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"

namespace harrowdale::guitest {

// Call this before anything reads these variables. They hold for the whole process, so the folder
// must outlive their use.
void UsePrivateFolders(const QTemporaryDir& dir) {
    qputenv("HARROWDALE_CONFIG_DIR", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
}

QMessageBox::StandardButton AnsweringMessages::Show(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                    const QString& text, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) {
    // Passes on to ShowNamed() so that both kinds of box share one record and one answer queue.
    return ShowNamed(nullptr, icon, title, text, buttons, defaultButton, {});
}

QMessageBox::StandardButton AnsweringMessages::ShowNamed(QWidget*, QMessageBox::Icon icon,
                                                         const QString& title, const QString& text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton,
                                                         const ButtonNames& names) {
    shown.append({icon, title, text, buttons, names});
    // With the queue used up, further boxes get the fallback, so a test must check shown to notice
    // an extra one.
    if (answers.empty()) {
        return fallback;
    }
    QMessageBox::StandardButton answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

QString Take(std::deque<QString>& answers) {
    if (answers.empty()) {
        // An empty name is also what Qt's file dialogs return on cancel.
        return {};
    }
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

QString AnsweringFiles::OpenFileName(QWidget*, const QString&, const QString&, const QString& filter) {
    filters << filter;
    return Take(answers);
}

QString AnsweringFiles::SaveFileName(QWidget*, const QString&, const QString&, const QString& filter) {
    filters << filter;
    return Take(answers);
}

// Shares the answer queue with the two methods above but has no filter to record.
QString AnsweringFiles::ExistingFolder(QWidget*, const QString&, const QString&) {
    return Take(answers);
}

WindowFixture::WindowFixture(bool trayMode) {
    gui::InitResources();
    store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("harrowdale.reg")).toStdString());
    settings = std::make_unique<AppSettings>(*store);
    gui::DialogSeams seams;
    seams.editTask = [this](QWidget*, Task& task) {
        // Counts calls that end without an answer too; those return false.
        ++editCalls;
        if (editAnswers.empty()) {
            return false;
        }
        auto answer = editAnswers.front();
        // Removed before it is called, so a nested edit would get the next answer.
        editAnswers.pop_front();
        return answer(task);
    };
    seams.siteManager = [this](QWidget*, const std::vector<Task>&) { ++siteManagerCalls; };
    seams.settings = [](QWidget*) {};
    seams.checkForUpgrade = [this](QWidget*, bool silent) { upgradeChecks << silent; };
    doc = std::make_unique<gui::HarrowdaleDoc>(*store, *settings);
    frame = std::make_unique<gui::MainFrame>(*doc, *store, *settings, seams, trayMode);
}

WindowFixture::~WindowFixture() {
    // The frame was given a reference to the document, so it has to go first.
    frame.reset();
    doc.reset();
}

}  // namespace harrowdale::guitest
