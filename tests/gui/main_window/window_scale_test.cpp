// The window on a small screen at a scale of 2: 1600x1000 pixels are 800x500 to the window, less
// than the size it opens with. It must fit the screen at start, and a size and place stored on a
// bigger screen must be brought onto this one, so the menus, tabs and status bar stay in reach.

#include <QApplication>
#include <QScreen>
#include <QtTest>

#include "gui/desktop/workspace_state.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;

namespace {

// A window whose frame lies inside the screen's free area, and that is still a usable size.
QString Misfit(const MainFrame& frame) {
    const QRect free = frame.screen()->availableGeometry();
    const QRect outer = frame.frameGeometry();
    if (!free.contains(outer)) {
        return QStringLiteral("frame (%1,%2 %3x%4) outside the screen (%5x%6)")
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height())
            .arg(free.width())
            .arg(free.height());
    }
    if (frame.width() < free.width() / 2 || frame.height() < free.height() / 2) {
        return QStringLiteral("shrunk to %1x%2").arg(frame.width()).arg(frame.height());
    }
    return {};
}

// What a window stored when it last closed on another screen.
QByteArray StoredGeometry(const QRect& where) {
    QWidget other;
    other.setGeometry(where);
    return other.saveGeometry();
}

}  // namespace

class WindowScaleTest : public QObject {
    Q_OBJECT
private slots:
    void theScreenIsSmallerThanTheWindow() {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 500));
    }

    void firstStartFitsTheScreen() {
        WindowFixture w;
        w.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
        const QString misfit = Misfit(*w.frame);
        QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
    }

    void storedGeometryIsBroughtOntoTheScreen_data() {
        QTest::addColumn<QRect>("stored");
        QTest::newRow("bigger than the screen") << QRect(100, 80, 1800, 1120);
        QTest::newRow("past the right and bottom edges") << QRect(700, 450, 600, 400);
        QTest::newRow("on a screen that is gone") << QRect(2400, 1300, 700, 420);
    }

    void storedGeometryIsBroughtOntoTheScreen() {
        QFETCH(QRect, stored);
        WindowFixture w;
        WorkspaceState(*w.store).Save(StoredGeometry(stored), {});
        w.frame.reset();
        w.frame = std::make_unique<MainFrame>(*w.doc, *w.store, *w.settings, DialogSeams{}, false);
        w.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
        const QString misfit = Misfit(*w.frame);
        QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
    }
};

int main(int argc, char** argv) {
    // Both must be in place before the application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" HARROWDALE_FIXTURES_DIR "/screens/small-screen.json");
    QApplication app(argc, argv);
    WindowScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_scale_test.moc"
