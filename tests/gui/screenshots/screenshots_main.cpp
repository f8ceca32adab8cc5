// harrowdale-screenshots FOLDER: the main window as users see it, with tasks and Activity lines, in
// each look the "Style" menu offers, written as PNG files into FOLDER. Run it under a real X
// server (scripts/screenshots uses Xvfb) or offscreen.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "gui/activity/output_list.h"
#include "gui/activity/output_wnd.h"
#include "gui/app/harrowdale_app.h"
#include "gui/desktop/looks.h"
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
#include "gui/transfers/skipped_list.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"
#include "platform/settings_store.h"
#include "servers/account_store.h"
#include "session/project_session.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// Starts the real application on a throwaway settings folder with sample accounts and tasks, and
// writes what its windows paint as PNG files. main goes through the offered looks twice, first for
// the main window, then for the dialogs, the transfers pane and the questions. The helpers report
// failed pictures as a count or as false, and main turns the sum into the exit code. Questions
// come from real flows whose boxes a recorder answers, and are drawn afterwards. The flow that
// adds a task gets its answer through editTask, which main's seam reads at each call. The order of
// main's tasks matters, since later steps address row 0.
Task MakeTask(const QString& name, const QString& folder, const char* account, const char* remote) {
    Task task;
    task.name = name.toStdString();
    task.source.path = folder.toStdString();
    task.source.includeSubfolders = true;
    task.account = account;
    task.remoteFolder = remote;
    return task;
}

// Shows the window, lets it lay itself out and paint, grabs it and closes it again. Returns false
// if the PNG could not be written. The path goes to stdout only after a successful save.
bool Save(QWidget& window, const QString& out, const QString& name) {
    window.show();
    // No event loop runs in this program, so the pending show, layout and paint events are handled
    // by hand before the grab.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    const QString file = QDir(out).filePath(name + QStringLiteral(".png"));
    const bool saved = window.grab().save(file);
    if (saved) {
        std::printf("%s\n", qPrintable(file));
    }
    window.close();
    return saved;
}

// What the task editor answers while a flow adds a task; none: Cancel.
std::function<bool(Task&)> editTask;

// Each page of a sheet in turn; `pages` names them for the files. Returns how many failed.
int SaveSheet(PropertySheet& sheet, const QString& out, const QString& name, const QStringList& pages,
              const QString& look) {
    // A sheet whose page count differs from the number of names counts as one failure, and the
    // loop stops at the shorter of the two. Three pages with two names give two files and a result
    // of at least 1.
    int failed = sheet.PageCount() == pages.size() ? 0 : 1;
    sheet.show();
    for (int page = 0; page < sheet.PageCount() && page < pages.size(); ++page) {
        sheet.ShowPage(page);
        // Save closes the sheet after each page, and its show() brings it back for the next one.
        // The file name is built from sheet, page and look, as in
        // "dialog-advanced-options-images-3" for look 3.
        failed += !Save(sheet, out, QStringLiteral("%1-%2-%3").arg(name, pages[page], look));
    }
    return failed;
}

// Takes the place of the real boxes: remembers what each would have shown and answers No (or
// Cancel), so a flow that asks goes no further.
class QuestionRecorder : public MessageBoxes {
public:
    // The recorder is in force for exactly as long as the object lives, so it has to be created
    // before the first flow that asks.
    QuestionRecorder() { SetMessages(this); }
    ~QuestionRecorder() override { SetMessages(nullptr); }
    QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override {
        // Boxes without button names of their own take the same path with an empty set, so both
        // kinds end up in one list in the order they were asked.
        return ShowNamed(parent, icon, title, text, buttons, defaultButton, {});
    }
    QMessageBox::StandardButton ShowNamed(QWidget*, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton,
                                          const ButtonNames& names) override {
        asked.push_back({icon, title, text, buttons, defaultButton, names});
        // Yes with No gets No, and Yes with Cancel gets Cancel. Cancel is also returned for a box
        // that offers neither.
        return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
    }
    // ShowNamed fills this by position, so the order of the fields must match the braces there.
    struct Asked {
        QMessageBox::Icon icon;
        QString title, text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        ButtonNames names;
    };
    std::vector<Asked> asked;
};

// The last question the flow asked, drawn as the real box shows it.
bool SaveQuestion(const QuestionRecorder& questions, const QString& out, const QString& name) {
    // back() on an empty vector is undefined, so a flow that asked nothing before this point is
    // reported and counted as a failed picture.
    if (questions.asked.empty()) {
        std::fprintf(stderr, "no question for %s\n", qPrintable(name));
        return false;
    }
    const auto& q = questions.asked.back();
    // The box is built anew from the recorded arguments. The flow that asked has already had its
    // answer, so drawing it changes nothing there.
    const auto box = MakeMessageBox(nullptr, q.icon, q.title, q.text, q.buttons, q.defaultButton, q.names);
    return Save(*box, out, name);
}

// The questions of the everyday paths, each asked by its own flow. Returns how many failed.
int SaveQuestions(const QString& out, const QString& look, MainFrame& frame, HarrowdaleDoc& doc) {
    int failed = 0;
    QuestionRecorder questions;

    Account account;
    account.server = "ftp.example.org";
    SiteEditorDialog editor(QString(), account);
    // This is the stored "example.org" in capitals, entered in an editor opened for a new account,
    // so that accept() meets a name already taken.
    editor.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("EXAMPLE.ORG"));
    editor.accept();
    failed += !SaveQuestion(questions, out, QStringLiteral("question-replace-server-") + look);

    SiteManagerDialog manager;
    // The manager is handed the window's tasks so that it can tell which accounts are in use. Rows
    // 0 and 2 both name example.org, the account picked for deletion below.
    std::vector<Task> tasks;
    for (int row = 0; row < frame.View()->Model()->rowCount(); ++row) {
        tasks.push_back(frame.View()->Model()->TaskAt(row));
    }
    manager.SetProjectTasks(tasks);
    manager.show();
    auto* list = manager.findChild<QTreeView*>(QStringLiteral("sites"));
    list->setCurrentIndex(list->model()->index(1, 0));  // example.org, after "blog host"
    manager.DeleteAccounts();
    manager.close();
    failed += !SaveQuestion(questions, out, QStringLiteral("question-delete-server-used-by-task-") + look);

    // A key blob in SSH's wire form: a 4-byte length of 11, the 11 letters of the type, a 4-byte
    // length of 32, then 32 key bytes. The first three parts make 4 + 11 + 4 = 19 bytes, and the
    // whole is 51. The 19 has to be passed, because without it the string would end at the first
    // zero byte.
    HostKey key{"ssh-ed25519", std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, '\x5a')};
    AskToTrustHostKey(nullptr, "example.org", 22, key, HostKeyCheck{});
    failed += !SaveQuestion(questions, out, QStringLiteral("question-trust-host-key-") + look);
    // The changed case needs the recorded key's type and fingerprint as well, since the warning
    // sets the old key against the new one.
    HostKeyCheck changed;
    changed.status = HostKeyStatus::kChanged;
    changed.knownType = "ssh-rsa";
    changed.knownFingerprint = "SHA256:1dV5hR1GQ0gx2m5lYb2u3tq2Hfz6n9O0y6m1t0QeR9A";
    AskToTrustHostKey(nullptr, "example.org", 2222, key, changed);
    failed += !SaveQuestion(questions, out, QStringLiteral("question-host-key-changed-") + look);

    // A task added on a folder that already holds files; it is taken out again afterwards.
    TaskListModel& model = *frame.View()->Model();
    // Stands in for the user filling in the task editor. The copy of row 0 points at the site
    // folder, where main has put three files, and true means the editor was accepted.
    editTask = [&](Task& task) {
        task = model.TaskAt(0);
        task.name = "Company site, again";
        return true;
    };
    frame.Actions().add->trigger();
    // Cleared before the function returns, because the lambda refers to the local `model` while
    // editTask lives on. From here on an added task is cancelled again.
    editTask = nullptr;
    // The new task is the last row. Taking it out leaves main's three tasks for the next look;
    // otherwise the list would grow by one each time.
    model.RemoveTask(model.rowCount() - 1);
    failed += !SaveQuestion(questions, out, QStringLiteral("question-upload-existing-files-") + look);

    // Closing while files wait: paused, so the queued files stay to be counted.
    ProjectSession& session = doc.Session();
    // The earlier state is kept and put back below, so the next look finds the session as this one
    // did.
    const bool paused = session.Paused();
    session.SetPaused(true);
    session.UploadAllNow({0});
    // Waits up to 30 seconds for the work started by the upload request, so that close() does not
    // run in the middle of it.
    session.CatchUp().WaitIdle(std::chrono::seconds(30));
    frame.close();  // answered No: the window stays
    failed += !SaveQuestion(questions, out, QStringLiteral("question-quit-with-waiting-files-") + look);
    session.SetPaused(paused);
    return failed;
}

// Every dialog the window opens, as it first appears.
int SaveDialogs(const QString& out, const QString& look, const Task& task) {
    int failed = 0;
    // The dialogs are built on the stack and shown by Save, never run modally, so nothing has to
    // answer them.
    TaskEditorDialog editor(task, TaskEditorServices{});
    failed += !Save(editor, out, QStringLiteral("dialog-task-editor-") + look);
    // The advanced options get a task of their own, so the caller's const task stays untouched.
    Task copy = task;
    AdvancedOptionsDialog advanced(copy);
    failed +=
        SaveSheet(advanced, out, QStringLiteral("dialog-advanced-options"), {"file-types", "images"}, look);
    SettingsDialog settings(SettingsStore::Default());
    failed += SaveSheet(settings, out, QStringLiteral("dialog-settings"), {"general"}, look);
    SiteManagerDialog sites;
    failed += !Save(sites, out, QStringLiteral("dialog-site-manager-") + look);
    Account account;
    account.server = "ftp.example.org";
    account.username = "webmaster";
    account.passive = true;
    account.tls = kTlsExplicit;
    SiteEditorDialog site(QStringLiteral("example.org"), account);
    failed += !Save(site, out, QStringLiteral("dialog-site-editor-") + look);
    Account sftp;
    sftp.protocol = kProtocolSftp;
    sftp.server = "example.org";
    sftp.username = "deploy";
    sftp.key_file = "/home/ann/.ssh/id_ed25519";
    SiteEditorDialog sftpSite(QStringLiteral("example.org over SSH"), sftp);
    failed += !Save(sftpSite, out, QStringLiteral("dialog-site-editor-sftp-") + look);
    KeyPassphraseDialog passphrase(QStringLiteral("/home/ann/.ssh/id_ed25519"), QStringLiteral("example.org"),
                                   false);
    failed += !Save(passphrase, out, QStringLiteral("dialog-key-passphrase-") + look);
    RemoteFolderDialog remote(QString(), QStringLiteral("/public_html"));
    failed += !Save(remote, out, QStringLiteral("dialog-remote-folders-") + look);
    FolderNameDialog folderName;
    failed += !Save(folderName, out, QStringLiteral("dialog-new-remote-folder-") + look);
    AboutDlg about;
    failed += !Save(about, out, QStringLiteral("dialog-about-") + look);
    return failed;
}

// The pane on its Transfers tab with a row in each state, one of them selected, and a queue longer
// than its rows, so the count of the rest shows beside the tabs.
bool SaveTransfers(const QString& out, const QString& look) {
    // Fills in what the rows have in common. Progress, speed, reason and retry time are set
    // afterwards through rows.back(), so those lines must follow their own push_back.
    const auto row = [](uint64_t id, TransferState state, const char* file, const char* remote) {
        TransferRow made;
        made.id = id;
        made.state = state;
        made.account = "example.org";
        made.localPath = std::string("/home/ann/site/") + file;
        made.remotePath = remote;
        return made;
    };
    TransferSnapshot snapshot;
    snapshot.rows.push_back(row(1, TransferState::Done, "index.html", "/public_html/index.html"));
    // Sent equals total, as fits a finished transfer. The two uploads further down stand at about
    // 27 percent (1.3 of 4.8 million) and 88 percent (310,000 of 350,000).
    snapshot.rows.back().bytesSent = snapshot.rows.back().bytesTotal = 18'400;
    snapshot.rows.back().bytesPerSecond = 410'000;
    snapshot.rows.push_back(row(2, TransferState::GivenUp, "big.png", "/htdocs/img/big.png"));
    snapshot.rows.back().reason = "550 Permission denied.";
    snapshot.rows.push_back(
        row(3, TransferState::Uploading, "manual.pdf", "/public_html/downloads/manual.pdf"));
    snapshot.rows.back().bytesSent = 1'300'000;
    snapshot.rows.back().bytesTotal = 4'800'000;
    snapshot.rows.back().bytesPerSecond = 870'000;
    snapshot.rows.push_back(row(4, TransferState::Uploading, "header.jpg", "/htdocs/img/header.jpg"));
    snapshot.rows.back().bytesSent = 310'000;
    snapshot.rows.back().bytesTotal = 350'000;
    snapshot.rows.back().bytesPerSecond = 2'300'000;
    snapshot.rows.push_back(row(5, TransferState::Waiting, "site.css", "/public_html/css/site.css"));
    snapshot.rows.back().reason = "Error: 12029 Cannot connect to the server";
    snapshot.rows.back().retryIn = std::chrono::seconds(25);
    snapshot.rows.push_back(row(6, TransferState::Queued, "about.html", "/public_html/about.html"));
    // A count of its own, not worked out from the rows: one queued file is listed above and 1234
    // more are only counted.
    snapshot.queuedNotShown = 1234;
    OutputWnd pane;
    pane.Transfers()->Model()->SetSnapshot(snapshot);
    SkippedType skipped;
    skipped.taskName = "Company site";
    skipped.source.path = "/home/ann/site";
    skipped.pattern = "*.svg";
    skipped.files = 3;
    pane.Skipped()->SetRows({skipped});
    pane.ShowTransfers();
    // Rows count from zero, so this is the third one, the upload of manual.pdf in the snapshot's
    // order. The snapshot has to be set first, or there would be no row to select.
    pane.Transfers()->selectRow(2);
    pane.resize(980, 250);
    return Save(pane, out, QStringLiteral("transfers-tab-") + look);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: harrowdale-screenshots FOLDER [--start-only NAME]\n");
        // The exit code is 2 for a wrong call, 1 when the application does not start or a counted
        // picture is missing, and 0 otherwise.
        return 2;
    }
    // --start-only NAME: only the whole screen with the window as it opens, for a run at another
    // scale (QT_SCALE_FACTOR), written as NAME.png.
    const QString startOnly =
        argc >= 4 && QByteArray(argv[2]) == "--start-only" ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Declared before the application object, so it is destroyed after it and the folder outlives
    // everything that uses it.
    QTemporaryDir work;
    // Must come before the first SettingsStore::Default() below, so that the sample accounts go
    // into the temporary folder and not into the user's own settings.
    qputenv("HARROWDALE_CONFIG_DIR", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
    const QString site = work.filePath(QStringLiteral("site"));
    const QString blog = work.filePath(QStringLiteral("blog"));
    QDir().mkpath(site + QStringLiteral("/css"));
    QDir().mkpath(blog + QStringLiteral("/images"));
    // Opening for writing is enough to create each file, and it stays empty. The css folder has to
    // exist by now, since QFile makes no folders. These files are what the questions about
    // existing and waiting files rest on.
    for (const char* name : {"index.html", "about.html", "css/site.css"}) {
        QFile file(site + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
    }

    Account account;
    account.server = "ftp.example.org";
    account.username = "webmaster";
    account.passive = true;
    StoreAccount(SettingsStore::Default(), "example.org", account);
    // The second account differs from the first in its server only; the user name and passive mode
    // carry over.
    account.server = "blog.example.net";
    StoreAccount(SettingsStore::Default(), "blog host", account);

    DialogSeams seams;
    // editTask is looked up when the editor would open, not when the seam is made, so
    // SaveQuestions can set it long after the application started. Calling an empty std::function
    // would throw, hence the test; false means Cancel.
    seams.editTask = [](QWidget*, Task& task) { return editTask ? editTask(task) : false; };
    HarrowdaleApp app(seams);
    if (app.InitInstance({QStringLiteral("harrowdale")}) != HarrowdaleApp::Start::kRun) {
        return 1;
    }
    MainFrame& frame = *app.Frame();
    TaskListModel& model = *frame.View()->Model();
    // This task must stay row 0: its folder holds the files, and it is the one shown in the task
    // editor, copied for the second upload and queued for the quit question.
    model.AddTask(MakeTask(QStringLiteral("Company site"), site, "example.org", "/public_html"));
    model.AddTask(MakeTask(QStringLiteral("Blog images"), blog + QStringLiteral("/images"), "blog host",
                           "/htdocs/img"));
    model.AddTask(MakeTask(QStringLiteral("Downloads"), site + QStringLiteral("/downloads"), "example.org",
                           "/public_html/downloads"));
    frame.View()->selectRow(1);
    // Shows the window with unsaved changes. The flag is cleared again before each way out of the
    // program.
    app.Document()->SetModifiedFlag(true);
    OutputList* list = frame.ActivityPane()->List();
    for (const char* line : {"Uploading: /public_html/index.html", "Uploading: /public_html/css/site.css",
                             "Uploading: /htdocs/img/header.jpg", "Error uploading: /htdocs/img/big.png",
                             "550 Permission denied.", "Uploading: /public_html/downloads/manual.pdf"}) {
        list->AppendLine(QString::fromLatin1(line));
    }
    // This path leaves before the fixed size is set and before any look is chosen, so the window
    // appears as it opens by itself.
    if (!startOnly.isEmpty()) {
        frame.show();
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
        }
        const QString file = QDir(out).filePath(startOnly + QStringLiteral(".png"));
        // Window 0 means the whole screen, so the picture holds whatever surrounds the window,
        // unlike frame.grab(), which paints the window alone.
        const bool saved = frame.screen()->grabWindow(0).save(file);
        if (saved) {
            std::printf("%s\n", qPrintable(file));
        }
        app.Document()->SetModifiedFlag(false);
        frame.CloseWithoutQuestion();
        return saved ? 0 : 1;
    }
    // One fixed size keeps the pictures of all looks comparable.
    frame.resize(980, 600);
    frame.show();

    int written = 0;
    for (const Look& look : OfferedLooks()) {
        frame.OnApplicationLook(look.id);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        // Turns the menu text into a file name part. "&Dark (blue)" would lose its mnemonic mark,
        // become "dark-blue-" as each run of other characters turns into one dash, and end as
        // "dark-blue" once the trailing dash is cut.
        QString name = QString::fromLatin1(look.text).remove(QLatin1Char('&'));
        name = name.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        name.remove(QRegularExpression(QStringLiteral("-+$")));
        const QString file =
            QDir(out).filePath(QStringLiteral("main-window-%1-%2.png").arg(look.id).arg(name));
        // Kept in a variable because the desktop look's picture is saved a second time under a
        // fixed name.
        const QPixmap picture = frame.grab();
        if (picture.save(file)) {
            std::printf("%s\n", qPrintable(file));
            // Counts one main picture per look; the exit code compares it with the number of looks
            // offered.
            ++written;
        }
        // The manual shows the window in the desktop's own look.
        if (look.id == kLookDesktop) {
            picture.save(QDir(out).filePath(QStringLiteral("main-window.png")));
        }
        // Paused: the Pause button pressed and the note in the status bar.
        frame.TogglePause();
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        const QString paused = QDir(out).filePath(QStringLiteral("main-window-paused-%1.png").arg(look.id));
        if (frame.grab().save(paused)) {
            std::printf("%s\n", qPrintable(paused));
        }
        // Back to the earlier state, so the next look's first picture is not a paused one.
        frame.TogglePause();
    }
    int failedDialogs = 0;
    // A second pass, begun once every main window picture is done. The question flows add and
    // remove a task and queue files, which could otherwise show in the next look's window.
    for (const Look& each : OfferedLooks()) {
        const unsigned look = each.id;
        frame.OnApplicationLook(look);
        failedDialogs += SaveDialogs(out, QString::number(look), model.TaskAt(0));
        failedDialogs += !SaveTransfers(out, QString::number(look));
        failedDialogs += SaveQuestions(out, QString::number(look), frame, *app.Document());
    }
    frame.OnApplicationLook(kLookDesktop);
    app.Document()->SetModifiedFlag(false);
    frame.CloseWithoutQuestion();
    // Success needs both a main picture for each look and no failure among dialogs, transfers and
    // questions.
    return written == OfferedLooks().size() && failedDialogs == 0 ? 0 : 1;
}
