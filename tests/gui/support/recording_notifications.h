#pragma once

// What the notification tests share: a stand-in for the desktop that keeps every notification it
// is asked to show, and alerts as the engine raises them.

#include <QList>
#include <QString>

#include "gui/desktop/desktop_notifications.h"
#include "support/sample_alerts.h"

namespace harrowdale::guitest {

using test::GivenUp;
using test::Unreachable;
using test::Unwatched;

class RecordingNotifications : public gui::DesktopNotifications {
public:
    struct Shown {
        QString title;
        QString body;
    };
    void Show(const QString& title, const QString& body) override { shown.append({title, body}); }
    QList<Shown> shown;
};

}  // namespace harrowdale::guitest
