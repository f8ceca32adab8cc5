/*
 * Builds the strip of controls above the task list from the shared actions in FrameActions: its
 * buttons, menu entries and check boxes show those actions and trigger them, so a state changed in
 * one place appears in the others. The constructor lays out the File row first, then the Home tab,
 * then the corner with the looks menu. The File and Pause colours are written into style sheets
 * from the current palette, so StyleFileButton has to run again when the palette changes; the
 * background band reads the palette at each paint and needs no such step.
 */
#include "gui/main_window/command_bar.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/main_window/frame_actions.h"

namespace harrowdale::gui {
namespace {

// The default action supplies text, icon, tips, enabled and checked state, and a click triggers
// it, so nothing has to be connected here. The vertical Expanding policy lets the button fill the
// panel's height beside the three-row grid.
QToolButton* LargeButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setMinimumWidth(58);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return button;
}

QToolButton* SmallButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return button;
}

// A ribbon check button: a check box that mirrors a checkable action both ways.
QCheckBox* CheckButton(QAction* action, QWidget* parent) {
    // Text and tips are copied once; afterwards the box follows only the action's checked and
    // enabled state.
    auto* box = new QCheckBox(action->text(), parent);
    box->setStatusTip(action->statusTip());
    box->setToolTip(action->toolTip());
    box->setChecked(action->isChecked());
    // clicked comes from the user and not from setChecked, so the updates below cannot trigger the
    // action again. trigger() flips the action instead of setting it, which works because the two
    // agree beforehand: with both off, a click turns the box on, trigger turns the action on, and
    // toggled sets the box to the state it already has.
    QObject::connect(box, &QCheckBox::clicked, action, [action](bool) { action->trigger(); });
    QObject::connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
    QObject::connect(action, &QAction::changed, box, [box, action] {
        box->setChecked(action->isChecked());
        box->setEnabled(action->isEnabled());
    });
    return box;
}

// A panel of the tab: its controls above, its name below.
QWidget* Panel(const QString& title, QLayout* content, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Plain);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 3, 4, 1);
    layout->setSpacing(1);
    // The content arrives without a parent. Adding it here gives the panel's layout ownership and
    // moves the controls from the page they were created on to the panel. Stretch 1 gives them the
    // spare height and leaves the caption at its own.
    layout->addLayout(content, 1);
    auto* caption = new QLabel(title, panel);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setForegroundRole(QPalette::WindowText);
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    caption->setFont(font);
    layout->addWidget(caption);
    return panel;
}

}  // namespace

CommandBar::CommandBar(FrameActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    setObjectName(QStringLiteral("CommandBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(BuildQuickAccess());

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("CommandTabs"));
    tabs_->setDocumentMode(true);
    tabs_->addTab(BuildHome(), QStringLiteral("&Home"));

    auto* corner = new QWidget(tabs_);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 4, 0);
    auto* style = new QToolButton(corner);
    style->setText(QStringLiteral("&Style"));
    style->setPopupMode(QToolButton::InstantPopup);
    style->setAutoRaise(true);
    styleMenu_ = new QMenu(style);
    // The group's list is read once, so the looks must already be in it when the bar is built.
    styleMenu_->addActions(actions_.looks->actions());
    style->setMenu(styleMenu_);
    cornerLayout->addWidget(style);
    auto* about = new QToolButton(corner);
    about->setDefaultAction(actions_.appAbout);
    about->setAutoRaise(true);
    about->setToolButtonStyle(Qt::ToolButtonIconOnly);
    cornerLayout->addWidget(about);
    tabs_->setCornerWidget(corner, Qt::TopRightCorner);
    layout->addWidget(tabs_);
    // Needed a second time: BuildQuickAccess styled the File button while checkable_ was still
    // empty, and BuildHome has added Pause since. Without this call Pause would get its checked
    // colours only at the next palette change.
    StyleFileButton();
}

QWidget* CommandBar::BuildQuickAccess() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    fileButton_ = new QToolButton(row);
    fileButton_->setObjectName(QStringLiteral("FileButton"));
    fileButton_->setText(QStringLiteral("&File"));
    fileButton_->setPopupMode(QToolButton::InstantPopup);
    fileButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fileMenu_ = new QMenu(fileButton_);
    fileMenu_->addAction(actions_.fileNew);
    fileMenu_->addAction(actions_.fileOpen);
    fileMenu_->addAction(actions_.fileSave);
    fileMenu_->addAction(actions_.fileSaveAs);
    fileMenu_->addSection(QStringLiteral("Recent Documents"));
    // The recent entries all go in now, hidden ones included, so showing one later needs a change
    // to the action only, not to the menu.
    fileMenu_->addActions(actions_.recentFiles);
    fileMenu_->addSeparator();
    fileMenu_->addAction(actions_.appExit);
    fileButton_->setMenu(fileMenu_);
    StyleFileButton();
    layout->addWidget(fileButton_);

    for (QAction* action : {actions_.fileNew, actions_.fileOpen, actions_.fileSave, actions_.filePrint}) {
        auto* button = new QToolButton(row);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setIconSize(QSize(16, 16));
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return row;
}

QWidget* CommandBar::BuildHome() {
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 3, 2, 3);
    layout->setSpacing(4);

    auto* actionsContent = new QHBoxLayout;
    actionsContent->setSpacing(1);
    for (QAction* action : {actions_.add, actions_.del, actions_.edit}) {
        actionsContent->addWidget(LargeButton(action, page));
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->addWidget(SmallButton(actions_.settings, page), 0, 0);
    grid->addWidget(SmallButton(actions_.accounts, page), 1, 0);
    grid->addWidget(SmallButton(actions_.reportBug, page), 2, 0);
    grid->addWidget(SmallButton(actions_.help, page), 0, 1);
    grid->addWidget(SmallButton(actions_.versionCheck, page), 1, 1);
    QToolButton* pause = SmallButton(actions_.pause, page);
    pause->setObjectName(QStringLiteral("PauseButton"));
    // A checkable tool button must be listed here to get its checked colours from StyleFileButton.
    checkable_ << pause;
    grid->addWidget(pause, 2, 1);
    grid->addWidget(SmallButton(actions_.uploadAll, page), 0, 2);
    actionsContent->addLayout(grid);
    layout->addWidget(Panel(QStringLiteral("Actions"), actionsContent, page));

    auto* viewContent = new QVBoxLayout;
    viewContent->setSpacing(2);
    viewContent->addWidget(CheckButton(actions_.viewStatusBar, page));
    viewContent->addWidget(CheckButton(actions_.viewOutput, page));
    viewContent->addStretch(1);
    layout->addWidget(Panel(QStringLiteral("View"), viewContent, page));
    layout->addStretch(1);
    return page;
}

void CommandBar::StyleFileButton() {
    const QPalette p = palette();
    // A flat checked button looks like any other in several looks: the pause switch must be seen
    // to be on, so checked buttons get the look's selection colour behind them.
    QColor behind = p.color(QPalette::Highlight);
    behind.setAlpha(90);
    // HexArgb writes the alpha first: #3584e4 becomes #5a3584e4, 90 being 5a in hex. Plain name()
    // leaves the alpha out and would fill the button solidly, behind text whose colour this rule
    // does not change.
    const QString checked =
        QStringLiteral("QToolButton:checked { background: %1; border: 1px solid %2; border-radius: 3px; }")
            .arg(behind.name(QColor::HexArgb), p.color(QPalette::Highlight).name());
    for (QToolButton* button : checkable_) {
        button->setStyleSheet(checked);
    }
    // The selector relies on the object name given in BuildQuickAccess; renaming one without the
    // other drops the styling.
    fileButton_->setStyleSheet(
        QStringLiteral("QToolButton#FileButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 3px; padding: 2px 12px; font-weight: bold; }"
                       "QToolButton#FileButton::menu-indicator { image: none; width: 0; }")
            .arg(p.color(QPalette::Highlight).name(), p.color(QPalette::HighlightedText).name(),
                 p.color(QPalette::Highlight).darker(130).name()));
}

void CommandBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        StyleFileButton();
    }
}

void CommandBar::paintEvent(QPaintEvent*) {
    // A soft band in the look's own colours sets the command area apart from the task list.
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    QLinearGradient band(0, 0, 0, height());
    // lighter(108) raises the brightness by 8 percent, so a value of 200 starts as 216 at the top
    // and fades to 200 at the bottom. White cannot get lighter, so there the band is flat.
    band.setColorAt(0, window.lighter(108));
    band.setColorAt(1, window);
    painter.fillRect(rect(), band);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace harrowdale::gui
