#pragma once

// Every message box of the program goes through here, so a test can read and answer them instead
// of a person. The title bar is always the program's name, as the user knows it from every box.

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <memory>

namespace harrowdale::gui {

inline const char kProgramTitle[] = "Harrowdale";

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) = 0;
    using ButtonNames = QMap<QMessageBox::StandardButton, QString>;
    // The same with some buttons named for what they do ("Trust and connect"). Boxes that have no
    // use for the names (a test's) answer it as Show.
    virtual QMessageBox::StandardButton ShowNamed(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  const ButtonNames& names) {
        (void)names;
        return Show(parent, icon, title, text, buttons, defaultButton);
    }
    // A Yes/No question whose buttons say what they do.
    QMessageBox::StandardButton Ask(QWidget* parent, const QString& title, const QString& text,
                                    const QString& yesText, const QString& noText) {
        return ShowNamed(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::Yes, {{QMessageBox::Yes, yesText}, {QMessageBox::No, noText}});
    }
};

// The box the real seam shows, built but not yet shown (a picture or a check of its buttons).
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton,
                                            const MessageBoxes::ButtonNames& names = {});

// The boxes in use: real ones unless a test has put its own in place.
MessageBoxes& Messages();
// nullptr brings the real boxes back. The caller keeps ownership.
void SetMessages(MessageBoxes* boxes);

// A question titled "Harrowdale" whose two buttons (Yes, No) carry these words.
QMessageBox::StandardButton AskMessage(QWidget* parent, const QString& text, const QString& yesText,
                                       const QString& noText);

// A box titled "Harrowdale".
QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// The same with buttons named for what they do.
QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        const MessageBoxes::ButtonNames& names);

}  // namespace harrowdale::gui
