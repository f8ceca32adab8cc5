#include "gui/desktop/message_boxes.h"

#include <QAbstractButton>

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
        const auto box = MakeMessageBox(parent, icon, title, text, buttons, defaultButton, names);
        return static_cast<QMessageBox::StandardButton>(box->exec());
    }
};

MessageBoxes* installed = nullptr;

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton,
                                            const MessageBoxes::ButtonNames& names) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // Texts can carry what a server sent (a version, a reply): never read them as markup.
    box->setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) {
        box->setDefaultButton(defaultButton);
    }
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (QAbstractButton* button = box->button(it.key())) {
            button->setText(it.value());
        }
    }
    return box;
}

MessageBoxes& Messages() {
    static RealMessageBoxes real;
    return installed ? *installed : real;
}

void SetMessages(MessageBoxes* boxes) {
    installed = boxes;
}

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
