/*
 * Builds the whole dialog in the constructor as one column of centred labels above an OK button.
 * The version text comes from the static VersionLine, which can be called without a dialog.
 */
#include "gui/main_window/about_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/main_window/maker.h"
#include "upgrade/version.h"

namespace harrowdale::gui {

QString AboutDlg::VersionLine() {
    return QStringLiteral("Harrowdale %1").arg(QString::fromStdString(CKXVersion().ToString()));
}

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Harrowdale"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* icon = new QLabel(this);
    // Takes the application's window icon, which must be set before the dialog is built or the
    // label stays empty.
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);

    // Labels appear in the order of the calls. The label is returned so the version and the link
    // can be adjusted afterwards.
    auto centred = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    QLabel* version = centred(VersionLine());
    version->setObjectName(QStringLiteral("VersionLine"));
    // Starts from the label's own font, so only the weight changes and family and size stay.
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    centred(QStringLiteral("Keeps your web site up to date: every file you save in a watched folder "
                           "is uploaded to your FTP server."));
    centred(QStringLiteral("Copyright \u00a9 Kestly"));
    // The one argument fills both %1 places, the link target and the visible text.
    QLabel* link = centred(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kMakerWebAddress)));
    // With this Qt opens the address itself, so no slot for the click is needed.
    link->setOpenExternalLinks(true);
    // Lets the link be reached by keyboard as well as mouse, and the text be selected.
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(340);
}

}  // namespace harrowdale::gui
