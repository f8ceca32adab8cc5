#pragma once

// The Site Editor's choice of protocol and what depends on it: an SFTP account has a private key
// instead of the FTP-only settings (passive mode, TLS, the certificate), port 22 by default, and
// labels that do not say FTP.

#include <QObject>
#include <QString>
#include <vector>

#include "servers/account.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace harrowdale::gui {

class SiteProtocolFields : public QObject {
    Q_OBJECT

public:
    explicit SiteProtocolFields(QWidget* dialog);

    QComboBox* protocol() const { return protocol_; }
    QLabel* protocolLabel() const { return protocolLabel_; }
    // "Private key:" and its field with "Browse…": shown for SFTP only.
    QLabel* keyLabel() const { return keyLabel_; }
    QHBoxLayout* keyRow() const { return keyRow_; }

    // What follows the protocol. ftpOnly are disabled for SFTP; the labels' "FTP " becomes "SFTP ".
    void Follow(QLineEdit* port, std::vector<QWidget*> ftpOnly, std::vector<QLabel*> labels);

    // An account of a protocol this program does not know is shown as FTP, as the rest of the
    // editor shows unknown values; saving it then stores "ftp".
    void Load(const Account& account);
    void Store(Account& account) const;
    bool IsSftp() const;

signals:
    void protocolChanged();

private:
    void Update();
    void BrowseForKey();

    QWidget* dialog_;
    QComboBox* protocol_;
    QLabel* protocolLabel_;
    QLineEdit* keyFile_;
    QPushButton* browse_;
    QLabel* keyLabel_;
    QHBoxLayout* keyRow_;
    QLineEdit* port_ = nullptr;
    std::vector<QWidget*> ftpOnly_;
    std::vector<std::pair<QLabel*, QString>> labels_;  // with their FTP text
};

}  // namespace harrowdale::gui
