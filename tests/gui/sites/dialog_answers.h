#pragma once

// What the dialog tests share beyond support/gui_fixture.h: a settings folder of their own for the
// default store, and an answer for the next modal dialog.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace harrowdale::gui::test {

// Points HARROWDALE_CONFIG_DIR at a fresh folder. Create it before anything reads the settings:
// the store takes its path on first use.
class ConfigFolder {
public:
    ConfigFolder() { qputenv("HARROWDALE_CONFIG_DIR", dir_.path().toUtf8()); }
    QString StorePath() const { return dir_.filePath(QStringLiteral("harrowdale.reg")); }
    // Back to an empty store, whatever the last test left.
    void Clear() const {
        QFile::remove(StorePath());
        QDir(StorePath()).removeRecursively();
    }

private:
    QTemporaryDir dir_;
};

// Calls `answer` with the next modal dialog other than `opener` once it is open. Use it before the
// call that runs the dialog with exec().
inline void AnswerNextModal(std::function<void(QWidget*)> answer, QWidget* opener = nullptr) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer), opener] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == opener) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start(10);
}

// With HARROWDALE_SCREENSHOT_DIR set, saves what the widget shows there as <name>.png, so the
// dialogs can be looked at as a user sees them.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("HARROWDALE_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
}

}  // namespace harrowdale::gui::test
