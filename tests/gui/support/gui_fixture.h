#pragma once

// What GUI tests share: message boxes and file choosers that a test answers, and a whole main
// window over a settings store of its own in a temporary folder.

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>

#include "gui/desktop/file_chooser.h"
#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/dialog_seams.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"

namespace harrowdale::gui {
class HarrowdaleDoc;
class MainFrame;
}  // namespace harrowdale::gui

namespace harrowdale::guitest {

// Settings (HARROWDALE_CONFIG_DIR/config), catch-up records (XDG_STATE_HOME/state) and the
// single-instance socket (XDG_RUNTIME_DIR) all in `dir`, so a test never meets the user's own.
void UsePrivateFolders(const QTemporaryDir& dir);

struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    gui::MessageBoxes::ButtonNames names;  // the buttons named otherwise than their standard text
};

// Records every box and answers with the queued answers, then with `fallback`.
class AnsweringMessages : public gui::MessageBoxes {
public:
    AnsweringMessages() { gui::SetMessages(this); }
    ~AnsweringMessages() override { gui::SetMessages(nullptr); }

    QMessageBox::StandardButton Show(QWidget*, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton) override;
    QMessageBox::StandardButton ShowNamed(QWidget*, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton, const ButtonNames& names) override;

    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback = QMessageBox::Cancel;
    QList<ShownMessage> shown;
};

// Answers choosers with the queued paths (an empty string: the user cancelled).
class AnsweringFiles : public gui::FileChooser {
public:
    AnsweringFiles() { gui::SetFiles(this); }
    ~AnsweringFiles() override { gui::SetFiles(nullptr); }

    QString OpenFileName(QWidget*, const QString&, const QString&, const QString& filter) override;
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString& filter) override;
    QString ExistingFolder(QWidget*, const QString&, const QString&) override;

    std::deque<QString> answers;
    QStringList filters;  // the filter of every chooser shown
};

// A main window as the program builds it, over its own settings store. The task editor answers
// from `editAnswers`: each entry edits the task and says whether the user pressed OK.
struct WindowFixture {
    explicit WindowFixture(bool trayMode = false);
    ~WindowFixture();

    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<AppSettings> settings;
    std::deque<std::function<bool(Task&)>> editAnswers;
    int editCalls = 0;
    int siteManagerCalls = 0;
    QList<bool> upgradeChecks;  // silent flag of each check
    std::unique_ptr<gui::HarrowdaleDoc> doc;
    std::unique_ptr<gui::MainFrame> frame;
};

}  // namespace harrowdale::guitest
