// Every command and control a window shows can be reached with Alt and one letter, and no letter
// means two things in the same window. Checked over each window's widgets as they are shown, so a
// control added later without a mnemonic, or with a taken one, fails here.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

#include <QDir>
#include <QFile>

#include "gui/activity/output_wnd.h"
#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/remote/folder_name_dialog.h"
#include "gui/dialogs/remote/host_key_question.h"
#include "gui/dialogs/remote/key_passphrase_dialog.h"
#include "gui/dialogs/remote/remote_folder_dialog.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "gui/dialogs/sites/site_manager_dialog.h"
#include "gui/dialogs/task_editor/advanced_options_dialog.h"
#include "gui/dialogs/task_editor/task_editor_dialog.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/about_dlg.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "gui/transfers/held_deletions_bar.h"
#include "gui/transfers/skipped_list.h"
#include "session/project_session.h"
#include "sites/dialog_answers.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// The letter after a single "&" ("&&" is a plain ampersand), in lower case; a null QChar for none.
QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
    }
    return {};
}

struct Control {
    QString what;  // for the failure message
    QString text;
    QObject* command;  // controls of one command (a QAction on several buttons) count once
};

// The controls a user can reach in the window: buttons and check boxes with words, labels that
// lead to a field, and tabs. OK and Cancel answer to Return and Escape.
QList<Control> Controls(QWidget* window) {
    QList<Control> controls;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty()) {
            continue;
        }
        if (auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget())) {
            const auto role = box->buttonRole(button);
            if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole) {
                continue;
            }
        }
        QObject* command = button;
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->defaultAction()) {
            command = tool->defaultAction();
            // A tool button that shows only its picture has no words to underline; without a
            // picture it shows its words.
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
                continue;
            }
        }
        controls.append({button->metaObject()->className() + QStringLiteral(" ") + button->objectName(),
                         button->text(), command});
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->isVisibleTo(window)) {
            controls.append({QStringLiteral("label"), label->text(), label->buddy()});
        }
    }
    for (QTabBar* tabs : window->findChildren<QTabBar*>()) {
        if (!tabs->isVisibleTo(window)) {
            continue;
        }
        for (int i = 0; i < tabs->count(); ++i) {
            controls.append({QStringLiteral("tab"), tabs->tabText(i), tabs});
        }
    }
    return controls;
}

void CheckMnemonics(QWidget* window, const QString& name) {
    QMap<QChar, Control> taken;
    QStringList problems;
    for (const Control& control : Controls(window)) {
        const QChar letter = Mnemonic(control.text);
        if (letter.isNull()) {
            problems << QStringLiteral("no mnemonic: %1 \"%2\"").arg(control.what, control.text);
            continue;
        }
        const auto found = taken.constFind(letter);
        if (found != taken.constEnd() && found->command != control.command) {
            problems
                << QStringLiteral("'%1' twice: \"%2\" and \"%3\"").arg(letter).arg(found->text, control.text);
            continue;
        }
        taken.insert(letter, control);
    }
    QVERIFY2(problems.isEmpty(),
             qPrintable(name + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

// Every page of a sheet in turn: each page is a window of its own to the keyboard, together with
// the sheet's buttons.
void CheckEveryPage(PropertySheet* sheet, const QString& name) {
    sheet->show();
    QVERIFY(sheet->PageCount() > 0);
    for (int page = 0; page < sheet->PageCount(); ++page) {
        sheet->ShowPage(page);
        CheckMnemonics(sheet, QStringLiteral("%1, page %2").arg(name).arg(page + 1));
    }
}

// The box the real seam would have shown for a question a test's seam recorded.
void CheckQuestion(const guitest::ShownMessage& shown, const QString& name) {
    const auto box = MakeMessageBox(nullptr, shown.icon, shown.title, shown.text, shown.buttons,
                                    QMessageBox::NoButton, shown.names);
    box->show();
    CheckMnemonics(box.get(), name);
}

}  // namespace

class MnemonicsTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindow() {
        guitest::WindowFixture w;
        w.frame->show();
        // With no task the list offers Add Task; the Transfers tab shows its own Retry now.
        CheckMnemonics(w.frame.get(), QStringLiteral("main window, empty"));
        w.frame->ActivityPane()->ShowTransfers();
        CheckMnemonics(w.frame.get(), QStringLiteral("main window, Transfers tab"));
        // With a skipped file type and deletions held for the user's word (which come with a
        // task, so the empty list's Add Task has gone), their buttons too.
        Task task;
        task.name = "site";
        w.frame->View()->Model()->AddTask(task);
        SkippedType skipped;
        skipped.taskName = "site";
        skipped.pattern = "*.svg";
        skipped.files = 2;
        w.frame->ActivityPane()->Skipped()->SetRows({skipped});
        HeldDeletions held;
        held.task.name = "site";
        held.jobs.resize(2);
        w.frame->ActivityPane()->HeldDeletions()->Show({held});
        QVERIFY(w.frame->ActivityPane()->HeldDeletions()->isVisibleTo(w.frame.get()));
        CheckMnemonics(w.frame.get(), QStringLiteral("main window, skipped types and held deletions"));
    }

    void siteDialogs() {
        test::ConfigFolder config;
        SiteEditorDialog editor(QString(), NewAccountDefaults());
        editor.show();
        CheckMnemonics(&editor, QStringLiteral("Site Editor"));
        SiteManagerDialog manager;
        manager.show();
        CheckMnemonics(&manager, QStringLiteral("Site Manager"));
        RemoteFolderDialog picker{QString(), QString()};
        picker.show();
        CheckMnemonics(&picker, QStringLiteral("Remote Folders"));
    }

    void taskEditor() {
        test::ConfigFolder config;
        TaskEditorServices services;
        services.addServer = [](QWidget*) { return std::optional<QString>(); };
        services.browseRemote = [](QWidget*, const QString&, const QString&) {
            return std::optional<RemoteFolderChoice>();
        };
        TaskEditorDialog editor(Task{}, services);
        editor.show();
        CheckMnemonics(&editor, QStringLiteral("task editor"));
    }

    void sheetsOnEveryPage() {
        test::ConfigFolder config;
        Task task;
        AdvancedOptionsDialog advanced(task);
        CheckEveryPage(&advanced, QStringLiteral("Advanced Options"));
        SettingsDialog settings(SettingsStore::Default());
        CheckEveryPage(&settings, QStringLiteral("Settings"));
    }

    void smallDialogs() {
        test::ConfigFolder config;
        AboutDlg about;
        about.show();
        CheckMnemonics(&about, QStringLiteral("About"));
        FolderNameDialog folderName;
        folderName.show();
        CheckMnemonics(&folderName, QStringLiteral("New Remote Folder"));
        // A key file whose name holds an ampersand must not lend the dialog a mnemonic.
        KeyPassphraseDialog passphrase(QStringLiteral("/home/a&b/.ssh/id_ed25519"),
                                       QStringLiteral("example.org"), true);
        passphrase.show();
        CheckMnemonics(&passphrase, QStringLiteral("Key Passphrase"));
    }

    // The questions whose buttons say what they do, as the real boxes show them.
    void questionsWithNamedButtons() {
        guitest::WindowFixture w;
        const QString site = w.Path(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        QFile page(site + QStringLiteral("/index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        w.doc->Session().SetPaused(true);
        guitest::AnsweringMessages messages;
        messages.answers = {QMessageBox::No, QMessageBox::Cancel};
        w.editAnswers.push_back([&](Task& task) {
            task.name = "site";
            task.source.path = site.toStdString();
            return true;
        });
        w.frame->Actions().add->trigger();
        QCOMPARE(messages.shown.size(), 1);
        CheckQuestion(messages.shown[0], QStringLiteral("files already there"));

        HostKey key{"ssh-ed25519", std::string(51, 'k')};
        QVERIFY(!AskToTrustHostKey(nullptr, "example.org", 22, key, HostKeyCheck{}));
        QCOMPARE(messages.shown.size(), 2);
        CheckQuestion(messages.shown[1], QStringLiteral("host key"));
    }

    void theCheckFindsWhatIsMissing() {
        QWidget window;
        auto* plain = new QToolButton(&window);
        plain->setText(QStringLiteral("Plain"));
        auto* first = new QToolButton(&window);
        first->setText(QStringLiteral("&Alpha"));
        auto* second = new QToolButton(&window);
        second->setText(QStringLiteral("&alpha too"));
        window.show();
        const QList<Control> controls = Controls(&window);
        QCOMPARE(controls.size(), 3);
        QCOMPARE(Mnemonic(QStringLiteral("Save && &Quit")), QLatin1Char('q'));
        QVERIFY(Mnemonic(QStringLiteral("Save && Quit")).isNull());
    }
};

QTEST_MAIN(MnemonicsTest)
#include "mnemonics_test.moc"
