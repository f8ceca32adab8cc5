#pragma once

// The program's start-up and end: the command line, the single running program, the settings,
// the document and the main window, reopening the last project, counting runs and the start-up
// upgrade check.

#include <QObject>
#include <QStringList>
#include <memory>

#include "gui/app/command_line.h"
#include "gui/dialogs/dialog_seams.h"

namespace harrowdale {
class AppSettings;
class SettingsStore;
}  // namespace harrowdale

namespace harrowdale::gui {

class HarrowdaleDoc;
class MainFrame;
class SignalBridge;
class SingleInstance;

class HarrowdaleApp : public QObject {
    Q_OBJECT
public:
    explicit HarrowdaleApp(DialogSeams dialogs, QObject* parent = nullptr);
    ~HarrowdaleApp() override;

    enum class Start { kRun, kHandedOver, kFailed };
    // arguments: QApplication::arguments() (Qt's own options already taken out).
    Start InitInstance(const QStringList& arguments);

    MainFrame* Frame() const { return frame_.get(); }
    HarrowdaleDoc* Document() const { return doc_.get(); }
    const CommandLine& Line() const { return line_; }

signals:
    // The main window has closed and the project's threads have ended: the program may end.
    void finished();

private:
    void OnOpenRequested(const QString& project);

    DialogSeams dialogs_;
    CommandLine line_;
    SettingsStore* store_ = nullptr;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<SignalBridge> signals_;
    std::unique_ptr<HarrowdaleDoc> doc_;
    std::unique_ptr<MainFrame> frame_;
};

}  // namespace harrowdale::gui
