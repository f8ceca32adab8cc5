#pragma once

// The command bar across the top of the window, laid out the way users know it from ribbon
// programs: the "File" button and a quick access toolbar, then the tab "Home" with the panels
// "Actions" and "View", the "Style" menu and About at the right. Plain Qt widgets over the
// window's shared actions.

#include <QList>
#include <QWidget>

class QMenu;
class QTabWidget;
class QToolButton;

namespace harrowdale::gui {

class FrameActions;

class CommandBar : public QWidget {
    Q_OBJECT
public:
    CommandBar(FrameActions& actions, QWidget* parent = nullptr);

    QToolButton* FileButton() const { return fileButton_; }
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* StyleMenu() const { return styleMenu_; }
    QTabWidget* Tabs() const { return tabs_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<QToolButton*> checkable_;
    QWidget* BuildQuickAccess();
    QWidget* BuildHome();
    // The "File" button stands out in the look's selection colour, as application buttons do.
    void StyleFileButton();

    FrameActions& actions_;
    QToolButton* fileButton_;
    QMenu* fileMenu_;
    QMenu* styleMenu_;
    QTabWidget* tabs_;
};

}  // namespace harrowdale::gui
