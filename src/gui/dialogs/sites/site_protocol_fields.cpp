/*
 * Keeps the protocol-dependent part of a site form consistent. Load puts an account's protocol and
 * key path into the controls and Store writes them back; Follow registers outside widgets that
 * must change with the protocol. A new choice in the combo box runs Update, which recomputes those
 * widgets, and then tells listeners through protocolChanged.
 */
#include "gui/dialogs/sites/site_protocol_fields.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/desktop/file_chooser.h"
#include "platform/home_folder.h"

namespace harrowdale::gui {

SiteProtocolFields::SiteProtocolFields(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    protocol_ = new QComboBox(dialog);
    protocol_->setObjectName(QStringLiteral("protocol"));
    // Load selects by index, so FTP has to stay at 0 and SFTP at 1. The item data is what Store
    // writes and IsSftp compares.
    protocol_->addItem(QStringLiteral("FTP"), QString::fromLatin1(kProtocolFtp));
    protocol_->addItem(QStringLiteral("SFTP (over SSH)"), QString::fromLatin1(kProtocolSftp));
    protocolLabel_ = new QLabel(QStringLiteral("P&rotocol:"), dialog);
    protocolLabel_->setBuddy(protocol_);

    keyFile_ = new QLineEdit(dialog);
    keyFile_->setObjectName(QStringLiteral("keyFile"));
    keyFile_->setPlaceholderText(QStringLiteral("none: the SSH agent, then the password"));
    browse_ = new QPushButton(QStringLiteral("&Browse…"), dialog);
    browse_->setObjectName(QStringLiteral("browseKey"));
    browse_->setAutoDefault(false);
    keyLabel_ = new QLabel(QStringLiteral("Private &key:"), dialog);
    keyLabel_->setBuddy(keyFile_);
    keyRow_ = new QHBoxLayout;
    keyRow_->addWidget(keyFile_, 1);
    keyRow_->addWidget(browse_);

    connect(protocol_, &QComboBox::currentIndexChanged, this, [this] {
        // Update goes first, so a listener that looks at the fields finds them already switched.
        Update();
        emit protocolChanged();
    });
    connect(browse_, &QPushButton::clicked, this, &SiteProtocolFields::BrowseForKey);
}

void SiteProtocolFields::Follow(QLineEdit* port, std::vector<QWidget*> ftpOnly, std::vector<QLabel*> labels) {
    port_ = port;
    ftpOnly_ = std::move(ftpOnly);
    for (QLabel* label : labels) {
        // Keeps the FTP wording, so labels must be passed in before anything has changed it. A
        // second call adds to labels_ but replaces port_ and ftpOnly_.
        labels_.emplace_back(label, label->text());
    }
    Update();
}

void SiteProtocolFields::Load(const Account& account) {
    const bool sftp = ParseProtocol(account.protocol) == Protocol::Sftp;
    protocol_->setCurrentIndex(sftp ? 1 : 0);
    keyFile_->setText(QString::fromStdString(account.key_file));
    // Setting an index the box already has emits nothing, so the dependent widgets are refreshed
    // here in any case.
    Update();
}

void SiteProtocolFields::Store(Account& account) const {
    account.protocol = protocol_->currentData().toString().toStdString();
    const std::string key = keyFile_->text().trimmed().toStdString();
    // The passphrase belongs to the key it opens.
    if (key != account.key_file) {
        account.key_passphrase.clear();
    }
    // Set last, as the test above needs the old path.
    account.key_file = key;
}

bool SiteProtocolFields::IsSftp() const {
    return protocol_->currentData().toString() == QLatin1String(kProtocolSftp);
}

void SiteProtocolFields::Update() {
    const bool sftp = IsSftp();
    for (QWidget* widget : ftpOnly_) {
        widget->setEnabled(!sftp);
    }
    for (const auto& [label, ftpText] : labels_) {
        // Starts from the stored FTP text each time, so switching back and forth doesn't pile up
        // an S. "FTP host, like ftp.example.com" becomes "SFTP host, like example.com"; a label
        // that doesn't begin with "FTP " stays as it is.
        QString text = ftpText;
        if (sftp && text.startsWith(QLatin1String("FTP "))) {
            text.prepend(QLatin1Char('S'));
            text.replace(QLatin1String("ftp.example.com"), QLatin1String("example.com"));
        }
        label->setText(text);
    }
    if (port_ != nullptr) {
        port_->setPlaceholderText(sftp ? QStringLiteral("22") : QStringLiteral("21"));
    }
    keyLabel_->setVisible(sftp);
    keyFile_->setVisible(sftp);
    browse_->setVisible(sftp);
}

void SiteProtocolFields::BrowseForKey() {
    // Where keys live: the folder of the one chosen before, else ~/.ssh.
    QString start = QFileInfo(keyFile_->text()).absolutePath();
    if (keyFile_->text().isEmpty() || !QFileInfo(start).isDir()) {
        start = QString::fromStdString(HomeFolder()) + QStringLiteral("/.ssh");
    }
    const QString chosen =
        Files().OpenFileName(dialog_, QStringLiteral("Private Key"), start, QStringLiteral("All files (*)"));
    if (!chosen.isEmpty()) {
        keyFile_->setText(QDir::cleanPath(chosen));
    }
}

}  // namespace harrowdale::gui
