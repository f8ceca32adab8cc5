#pragma once

// One QAction per command of the main window, shared by the command bar, the menus and the keys.
// Texts and prompts are the program's own: the description shows in the status bar, the title as
// the tooltip's heading.

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QMap>
#include <QObject>

namespace harrowdale::gui {

class FrameActions : public QObject {
    Q_OBJECT
public:
    explicit FrameActions(QObject* parent);

    QAction* fileNew;
    QAction* fileOpen;
    QAction* fileSave;
    QAction* fileSaveAs;
    QAction* filePrint;  // shown, never enabled: the program has nothing to print
    QAction* appExit;
    QAction* appAbout;
    QList<QAction*> recentFiles;  // four slots, hidden while empty

    QAction* add;
    QAction* del;
    QAction* edit;
    QAction* settings;
    QAction* accounts;
    QAction* reportBug;
    QAction* help;
    QAction* versionCheck;
    QAction* pause;
    // Queues every file of the selected tasks, whatever was sent before.
    QAction* uploadAll;
    // The Transfers tab's commands, for its selected rows.
    QAction* retryTransfer;
    QAction* removeTransfer;

    QAction* viewStatusBar;
    QAction* viewOutput;

    // The looks offered in the "Style" menu, by identifier; one of them is checked.
    QActionGroup* looks;
    QMap<unsigned, QAction*> lookActions;

    // The actions whose shortcuts must work anywhere in the window.
    QList<QAction*> All() const;
};

}  // namespace harrowdale::gui
