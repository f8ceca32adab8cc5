// harrowdale: the desktop program.

#include <signal.h>

#include <QApplication>

#include "gui/app/harrowdale_app.h"
#include "gui/dialogs/dialog_seams.h"
#include "platform/idle_memory.h"

int main(int argc, char** argv) {
    harrowdale::GiveBackFreedMemory();
    // A server that drops a TLS connection must give the upload an error, not end the program.
    ::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    harrowdale::gui::HarrowdaleApp app(harrowdale::gui::DefaultDialogSeams());
    QObject::connect(&app, &harrowdale::gui::HarrowdaleApp::finished, &application, &QCoreApplication::quit);
    switch (app.InitInstance(QApplication::arguments())) {
        case harrowdale::gui::HarrowdaleApp::Start::kHandedOver:
            return 0;
        case harrowdale::gui::HarrowdaleApp::Start::kFailed:
            return 1;
        case harrowdale::gui::HarrowdaleApp::Start::kRun:
            break;
    }
    return QApplication::exec();
}
