// harrowdale-screenshots FOLDER: the main window as users see it, with tasks and Activity lines, in
// each look the "Style" menu offers, written as PNG files into FOLDER. Run it under a real X
// server (scripts/screenshots uses Xvfb) or offscreen.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "gui/activity/output_list.h"
#include "gui/activity/output_wnd.h"
#include "gui/app/harrowdale_app.h"
#include "gui/desktop/looks.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "project/project_session.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

Task MakeTask(const QString& name, const QString& folder, const char* account, const char* remote) {
    Task task;
    task.name = name.toStdString();
    task.source.path = folder.toStdString();
    task.source.includeSubfolders = true;
    task.account = account;
    task.remoteFolder = remote;
    return task;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: harrowdale-screenshots FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir work;
    qputenv("HARROWDALE_CONFIG_DIR", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
    const QString site = work.filePath(QStringLiteral("site"));
    const QString blog = work.filePath(QStringLiteral("blog"));
    QDir().mkpath(site);
    QDir().mkpath(blog);

    HarrowdaleApp app(DialogSeams{});
    if (app.InitInstance({QStringLiteral("harrowdale")}) != HarrowdaleApp::Start::kRun) {
        return 1;
    }
    MainFrame& frame = *app.Frame();
    TaskListModel& model = *frame.View()->Model();
    model.AddTask(MakeTask(QStringLiteral("Company site"), site, "example.org", "/public_html"));
    model.AddTask(MakeTask(QStringLiteral("Blog images"), blog + QStringLiteral("/images"), "blog host", "/htdocs/img"));
    model.AddTask(MakeTask(QStringLiteral("Downloads"), site + QStringLiteral("/downloads"), "example.org",
                           "/public_html/downloads"));
    frame.View()->selectRow(1);
    app.Document()->SetModifiedFlag(true);
    OutputList* list = frame.ActivityPane()->List();
    for (const char* line :
         {"Uploading: /public_html/index.html", "Uploading: /public_html/css/site.css",
          "Uploading: /htdocs/img/header.jpg", "Error uploading: /htdocs/img/big.png",
          "550 Permission denied.", "Uploading: /public_html/downloads/manual.pdf"}) {
        list->AppendLine(QString::fromLatin1(line));
    }
    frame.resize(980, 600);
    frame.show();

    int written = 0;
    for (const Look& look : OfferedLooks()) {
        frame.OnApplicationLook(look.id);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        QString name = QString::fromLatin1(look.text).remove(QLatin1Char('&'));
        name = name.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        name.remove(QRegularExpression(QStringLiteral("-+$")));
        const QString file = QDir(out).filePath(QStringLiteral("main-window-%1-%2.png").arg(look.id).arg(name));
        const QPixmap picture = frame.grab();
        if (picture.save(file)) {
            std::printf("%s\n", qPrintable(file));
            ++written;
        }
        // The manual shows the window in the desktop's own look.
        if (look.id == kLookDesktop) {
            picture.save(QDir(out).filePath(QStringLiteral("main-window.png")));
        }
    }
    frame.OnApplicationLook(kLookDesktop);
    app.Document()->SetModifiedFlag(false);
    frame.CloseWithoutQuestion();
    return written == OfferedLooks().size() ? 0 : 1;
}
