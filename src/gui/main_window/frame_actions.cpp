/*
 * Creates the window's commands once as QAction objects, so that menus, buttons and check boxes
 * share one text, icon, shortcut and state. Make turns a two-part prompt into the status tip and
 * the tool tip; the constructor then adds shortcuts and starting states, and builds one checkable
 * action for each offered look. Nothing here carries a command out.
 */
#include "gui/main_window/frame_actions.h"

#include <QIcon>
#include <QKeySequence>

#include "gui/desktop/looks.h"
#include "gui/main_window/maker.h"

namespace harrowdale::gui {
namespace {

QIcon Icon(const char* name) {
    return QIcon(QStringLiteral(":/harrowdale/icons/%1.svg").arg(QLatin1String(name)));
}

// prompt: "description\ntitle", as the program's command prompts are written.
QAction* Make(QObject* parent, const QString& text, const char* icon, const QString& prompt) {
    auto* action = new QAction(Icon(icon), text, parent);
    // A button shows the icon text, which drops the mnemonic unless it is given as well.
    action->setIconText(text);
    // For Open, the part before the line break, "Open an existing project", becomes the status
    // tip, and the tool tip shows the bold title "Open" above it. A prompt without a line break
    // has an empty title and sets no tool tip, so Qt falls back to the action's text.
    const QString description = prompt.section(QLatin1Char('\n'), 0, 0);
    const QString title = prompt.section(QLatin1Char('\n'), 1);
    action->setStatusTip(description);
    if (!title.isEmpty()) {
        action->setToolTip(
            description.isEmpty() || description == title
                ? title
                : QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), description.toHtmlEscaped()));
    }
    return action;
}

}  // namespace

FrameActions::FrameActions(QObject* parent) : QObject(parent) {
    fileNew = Make(this, QStringLiteral("&New"), "new", QStringLiteral("Create a new project\nNew"));
    fileNew->setShortcut(QKeySequence::New);
    fileOpen =
        Make(this, QStringLiteral("&Open..."), "open", QStringLiteral("Open an existing project\nOpen"));
    fileOpen->setShortcut(QKeySequence::Open);
    fileSave = Make(this, QStringLiteral("&Save"), "save", QStringLiteral("Save the active project\nSave"));
    fileSave->setShortcut(QKeySequence::Save);
    fileSaveAs = Make(this, QStringLiteral("Save &As..."), "save",
                      QStringLiteral("Save the active project with a new name\nSave As"));
    fileSaveAs->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    filePrint =
        Make(this, QStringLiteral("&Print"), "print", QStringLiteral("Print the active project\nPrint"));
    filePrint->setEnabled(false);
    appExit = Make(this, QStringLiteral("E&xit"), "exit",
                   QStringLiteral("Quit the application; prompts to save the project\nExit"));
    appExit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    appExit->setMenuRole(QAction::QuitRole);
    appAbout = Make(this, QStringLiteral("&About"), "about",
                    QStringLiteral("Display program information, version number and copyright\nAbout"));
    appAbout->setMenuRole(QAction::AboutRole);
    // RecentFileList keeps at most four projects, one for each of these actions, so the two
    // numbers must change together. The actions have no text yet and start hidden.
    for (int i = 0; i < 4; ++i) {
        auto* recent = new QAction(this);
        recent->setVisible(false);
        recent->setStatusTip(QStringLiteral("Open this project"));
        recentFiles << recent;
    }

    // The letters after & differ among the commands of the Home tab (A, D, E, I, M, P, L, K, U, W,
    // B, C) and leave F, H and S to File, Home and Style. A new command there needs a free letter,
    // or Alt with that letter becomes ambiguous.
    add = Make(this, QStringLiteral("&Add"), "add", QStringLiteral("Add a folder.\nAdd"));
    add->setShortcut(QKeySequence(Qt::Key_Insert));
    del = Make(this, QStringLiteral("&Delete"), "delete",
               QStringLiteral("Remove the selected folder from the task list.\nDelete"));
    del->setShortcut(QKeySequence::Delete);
    edit = Make(this, QStringLiteral("&Edit"), "edit",
                QStringLiteral("Modify the actions for the selected folder.\nEdit"));
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    edit->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    settings =
        Make(this, QStringLiteral("Sett&ings"), "settings", QStringLiteral("Program settings.\nSettings"));
    accounts = Make(this, QStringLiteral("Site &Manager"), "sites",
                    QStringLiteral("Manage FTP Servers\nSite Manager"));
    reportBug =
        Make(this, QStringLiteral("Su&pport"), "support",
             QStringLiteral("Contact or report a bug to %1\nSupport").arg(QLatin1String(kMakerWebAddress)));
    help = Make(this, QStringLiteral("Help Fi&le"), "help", QStringLiteral("Open the Help file.\nHelp"));
    help->setShortcut(QKeySequence::HelpContents);
    versionCheck = Make(this, QStringLiteral("Chec&k for Upgrade"), "upgrade",
                        QStringLiteral("Checks for new version on the web\nCheck for Upgrade"));
    pause = Make(this, QStringLiteral("Pa&use"), "pause",
                 QStringLiteral("Temporarily stop watching for changes\nPause"));
    pause->setCheckable(true);
    uploadAll =
        Make(this, QStringLiteral("Upload All No&w"), "server",
             QStringLiteral("Upload every file of the selected tasks now, changed or not\nUpload All Now"));
    retryTransfer = Make(this, QStringLiteral("&Retry now"), "upgrade",
                         QStringLiteral("Try the selected failed uploads again now\nRetry now"));
    retryTransfer->setEnabled(false);
    removeTransfer =
        Make(this, QStringLiteral("Remo&ve"), "delete",
             QStringLiteral("Take the selected uploads off the list; queued ones are not sent\nRemove"));
    // The same key as del. Qt triggers neither of two enabled actions whose shortcuts clash in one
    // context, so the two must be kept apart; this one starts disabled and is left out of All().
    removeTransfer->setShortcut(QKeySequence::Delete);
    removeTransfer->setEnabled(false);

    viewStatusBar = Make(this, QStringLiteral("Status &Bar"), "statusbar",
                         QStringLiteral("Show or hide the status bar\nToggle Status Bar"));
    viewStatusBar->setCheckable(true);
    viewOutput = Make(this, QStringLiteral("A&ctivity"), "activity",
                      QStringLiteral("Monitor folders and upload changes\nWatch And Upload"));
    viewOutput->setCheckable(true);

    looks = new QActionGroup(this);
    // At most one look is checked, and choosing the checked one again unchecks it, so having no
    // look checked is a possible state.
    looks->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const Look& look : OfferedLooks()) {
        // Giving the group as parent also adds the action to it, which is what fills
        // looks->actions() for the Style menu.
        auto* action = new QAction(QString::fromUtf8(look.text), looks);
        action->setCheckable(true);
        action->setData(look.id);
        lookActions.insert(look.id, action);
    }
}

// A selection, not every action: those with a shortcut, apart from removeTransfer, plus Pause.
// Adding them to a widget makes the shortcuts work there.
QList<QAction*> FrameActions::All() const {
    return {fileNew, fileOpen, fileSave, fileSaveAs, appExit, add, del, edit, help, pause};
}

}  // namespace harrowdale::gui
