/*
 * Builds the program's message boxes and routes every request through one replaceable object. The
 * free functions add the program's title and call Messages(), which returns the installed object
 * or else the real one. The real one has MakeMessageBox build the box, runs it modally and returns
 * the button pressed. The installed pointer is the shared state, and it is read anew at each call,
 * so a replacement takes effect from the next box on.
 */
#include "gui/desktop/message_boxes.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <algorithm>

namespace harrowdale::gui {
namespace {

class RealMessageBoxes : public MessageBoxes {
public:
    QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override {
        return ShowNamed(parent, icon, title, text, buttons, defaultButton, {});
    }

    QMessageBox::StandardButton ShowNamed(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton,
                                          const ButtonNames& names) override {
        // The pointer owns the box even though it also has a parent, so the box is gone as soon as
        // the answer has been returned, not when the parent closes.
        const auto box = MakeMessageBox(parent, icon, title, text, buttons, defaultButton, names);
        return static_cast<QMessageBox::StandardButton>(box->exec());
    }
};

// Not owned; null selects the real boxes.
MessageBoxes* installed = nullptr;

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton,
                                            const MessageBoxes::ButtonNames& names) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // Texts can carry what a server sent (a version, a reply): never read them as markup.
    box->setTextFormat(Qt::PlainText);
    // With NoButton, the choice of a default is left to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) {
        box->setDefaultButton(defaultButton);
    }
    for (auto it = names.begin(); it != names.end(); ++it) {
        // A name for a button that is not in `buttons` finds null here and is skipped.
        if (QAbstractButton* button = box->button(it.key())) {
            button->setText(it.value());
        }
    }
    // The box is narrow by default and breaks long lines wherever it may, a fingerprint or a path
    // at its slashes: wide enough for the longest line, up to a width that still reads well.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    // Both are found through the way Qt builds its box inside, by object name and layout class. If
    // either is missing, the box simply keeps Qt's own width.
    if (label != nullptr && grid != nullptr) {
        const QFontMetrics metrics = label->fontMetrics();
        int longest = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            longest = std::max(longest, metrics.horizontalAdvance(line));
        }
        // The box sets its own sizes when it is shown; a strut across its rows is what it keeps.
        const auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        const QMargins margins = grid->contentsMargins();
        // What the row needs besides the text: margins, two column gaps, the icon and 8 spare
        // pixels. The spacing can be -1 when none is set, hence the minimum of 6. Margins of 11
        // each, no spacing and no icon label give 22 + 12 + 48 + 8 = 90.
        const int iconRoom = margins.left() + margins.right() + 2 * std::max(grid->horizontalSpacing(), 6) +
                             (icon != nullptr ? icon->sizeHint().width() : 48) + 8;
        // With an average character of 7 pixels the limit is 630: a longest line of 400 keeps its
        // 400, one of 900 gets 630 and wraps.
        const int width = std::min(longest, metrics.averageCharWidth() * 90) + iconRoom;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    return box;
}

MessageBoxes& Messages() {
    static RealMessageBoxes real;
    return installed ? *installed : real;
}

// The object must stay alive while it is installed, so pass nullptr before destroying it.
void SetMessages(MessageBoxes* boxes) {
    installed = boxes;
}

// Ask makes Yes the default, so in the real box Enter accepts, while Escape counts as No, the one
// button with that role.
QMessageBox::StandardButton AskMessage(QWidget* parent, const QString& text, const QString& yesText,
                                       const QString& noText) {
    return Messages().Ask(parent, QString::fromLatin1(kProgramTitle), text, yesText, noText);
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    return Messages().Show(parent, icon, QString::fromLatin1(kProgramTitle), text, buttons, defaultButton);
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        const MessageBoxes::ButtonNames& names) {
    return Messages().ShowNamed(parent, icon, QString::fromLatin1(kProgramTitle), text, buttons,
                                defaultButton, names);
}

}  // namespace harrowdale::gui
