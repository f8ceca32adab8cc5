/*
 * Builds the account form, fills it from a copy of the record it is given, and on Save turns the
 * fields back into a record for the store. The helpers at the top translate between stored and
 * shown values: line ends in the description, and port 0 as an empty field. Saving goes through
 * accept(), which checks the name, then the port, then writes; a failure at any of these shows a
 * message and leaves the dialog open with the user's input. The copies held by the dialog change
 * only after the write has succeeded.
 */
#include "gui/dialogs/sites/site_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/sites/account_name_check.h"
#include "gui/dialogs/sites/site_icons.h"
#include "servers/account_store.h"

namespace harrowdale::gui {
namespace {

// Edge length of the pictures at the left; the grid's first column takes its minimum width from it
// too.
constexpr int kPictureSize = 32;
constexpr uint32_t kHighestPort = 65535;

const char kPortMessage[] = "The port must be a number from 1 to 65535. Leave it empty for the default port.";
const char kNotStoredMessage[] = "The server could not be saved: the settings file cannot be written.";

QLabel* Picture(const char* icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SiteIcon(icon).pixmap(kPictureSize, kPictureSize));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

// Ties the label to its field as its buddy, which lets accessibility tools announce the field by
// this text. The field must exist already, so the constructor creates the input widgets before it
// lays anything out.
QLabel* FieldLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Hands the widget back with its own type, so that creating, naming and assigning it fit in one
// statement.
template <class Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The store keeps descriptions with CR LF between lines, as they came from Windows; the editor
// shows plain line breaks.
QString DescriptionForEditor(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Reverses DescriptionForEditor. Pairs already present are first reduced to a single LF, since
// otherwise the second replacement would turn CR LF into CR CR LF. With both steps "a\nb" and
// "a\r\nb" are each stored as "a\r\nb".
std::string DescriptionForStore(const QString& edited) {
    QString text = edited;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

// The port field holds ASCII digits only; empty means the default port.
std::optional<uint32_t> ReadPort(const QString& text) {
    // Zero is how the record says "default port"; the constructor shows it as an empty field, so
    // an untouched field is saved as it was loaded.
    if (text.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // 70000 parses but lies above the limit, while a run of digits too long for 64 bits fails to
    // parse and clears `ok`. Both are refused here, before the cast to 32 bits could cut anything
    // off.
    if (!ok || value > kHighestPort) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

// Works in three stages: create the widgets, arrange them in layouts, then connect the signals and
// load the record. The range of the spin box and the entries of the security list have to be in
// place before the values are loaded, because loading relies on both.
SiteEditorDialog::SiteEditorDialog(const QString& name, const Account& account, QWidget* parent)
    : QDialog(parent), name_(name), account_(account) {
    setWindowTitle(QStringLiteral("Site Editor"));
    setObjectName(QStringLiteral("siteEditor"));

    nameEdit_ = Named(new QLineEdit(this), "name");
    description_ = Named(new QPlainTextEdit(this), "description");
    // Tab moves on to the next field, as in the rest of the form, and is not typed into the text.
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(4 * fontMetrics().lineSpacing());
    server_ = Named(new QLineEdit(this), "server");
    port_ = Named(new QLineEdit(this), "port");
    // The pattern also matches an empty text, so the field can be cleared to ask for the default
    // port. It does not limit the size of the number; ReadPort does that on Save.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    port_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    passive_ = Named(new QCheckBox(QStringLiteral("Use passive mode"), this), "passive");
    security_ = Named(new QComboBox(this), "security");
    // In the order of the stored numbers: none, explicit, implicit.
    security_->addItem(QStringLiteral("Plain FTP (not encrypted)"), static_cast<uint>(kTlsNone));
    security_->addItem(QStringLiteral("FTPS with explicit TLS (AUTH TLS)"), static_cast<uint>(kTlsExplicit));
    security_->addItem(QStringLiteral("FTPS with implicit TLS"), static_cast<uint>(kTlsImplicit));
    verifyCertificate_ =
        Named(new QCheckBox(QStringLiteral("Verify the server's certificate"), this), "verifyCertificate");
    safeReplace_ = Named(
        new QCheckBox(QStringLiteral("Replace files safely (upload to a hidden name, then rename)"), this),
        "safeReplace");
    safeReplace_->setToolTip(
        QStringLiteral("Each file is uploaded as .NAME.hwdpart beside it and renamed onto its name once\n"
                       "complete, so visitors never see a half-uploaded file."));
    connections_ = Named(new QSpinBox(this), "connections");
    // The spin box forces its value into this range, so a stored number outside it is shown, and
    // on Save written, as one within it.
    connections_->setRange(static_cast<int>(kMinConnections), static_cast<int>(kMaxConnections));
    connections_->setToolTip(
        QStringLiteral("How many files may go up to this server at once. Some servers allow only one\n"
                       "connection per user."));
    username_ = Named(new QLineEdit(this), "username");
    password_ = Named(new QLineEdit(this), "password");
    password_->setEchoMode(QLineEdit::Password);

    auto* about = new QVBoxLayout;
    about->addWidget(FieldLabel(QStringLiteral("Enter a display name for this server:   (e.g. My Site)"),
                                nameEdit_, this));
    about->addWidget(nameEdit_);
    about->addWidget(FieldLabel(QStringLiteral("Description:"), description_, this));
    about->addWidget(description_);

    auto* portPassive = new QHBoxLayout;
    portPassive->addWidget(port_);
    portPassive->addSpacing(16);
    portPassive->addWidget(passive_);
    portPassive->addStretch(1);
    auto* settings = new QGridLayout;
    settings->addWidget(FieldLabel(QStringLiteral("Port:"), port_, this), 0, 0);
    settings->addLayout(portPassive, 0, 1);
    settings->addWidget(FieldLabel(QStringLiteral("Security:"), security_, this), 1, 0);
    settings->addWidget(security_, 1, 1);
    settings->addWidget(verifyCertificate_, 2, 1);
    settings->addWidget(safeReplace_, 3, 1);
    auto* connectionsRow = new QHBoxLayout;
    connectionsRow->addWidget(connections_);
    connectionsRow->addStretch(1);
    settings->addWidget(FieldLabel(QStringLiteral("Connections:"), connections_, this), 4, 0);
    settings->addLayout(connectionsRow, 4, 1);
    settings->setColumnStretch(1, 1);
    auto* connection = new QVBoxLayout;
    connection->addWidget(
        FieldLabel(QStringLiteral("FTP server address:   (e.g. ftp.example.com)"), server_, this));
    connection->addWidget(server_);
    connection->addLayout(settings);

    auto* login = new QGridLayout;
    login->addWidget(FieldLabel(QStringLiteral("FTP username:"), username_, this), 0, 0);
    login->addWidget(username_, 0, 1);
    login->addWidget(FieldLabel(QStringLiteral("FTP password:"), password_, this), 1, 0);
    login->addWidget(password_, 1, 1);
    login->setColumnStretch(1, 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    grid->addWidget(Picture("info", this), 0, 0);
    grid->addLayout(about, 0, 1);
    grid->addWidget(Picture("globe", this), 1, 0);
    grid->addLayout(connection, 1, 1);
    grid->addWidget(Picture("person", this), 2, 0);
    grid->addLayout(login, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, kPictureSize + 8);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // Enter in a single-line field then acts as Save.
    buttons->button(QDialogButtonBox::Save)->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    // The button leads to this class's accept(), so the dialog cannot close as accepted before the
    // checks and the write.
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteEditorDialog::reject);
    connect(security_, &QComboBox::currentIndexChanged, this, &SiteEditorDialog::UpdateCertificateBox);

    nameEdit_->setText(name_);
    description_->setPlainText(DescriptionForEditor(account_.description));
    server_->setText(QString::fromStdString(account_.server));
    // Zero is left blank and not shown as "0", matching what ReadPort makes of an empty field.
    port_->setText(account_.port == 0 ? QString() : QString::number(account_.port));
    passive_->setChecked(account_.passive);
    // A number this program does not know is spoken to as plain FTP, so it is shown as that.
    const int security = security_->findData(static_cast<uint>(account_.tls));
    // findData gives -1 for a number not in the list; index 0 is the plain FTP entry because that
    // one was added first.
    security_->setCurrentIndex(security < 0 ? 0 : security);
    verifyCertificate_->setChecked(account_.verify_certificate);
    safeReplace_->setChecked(account_.safe_replace);
    connections_->setValue(static_cast<int>(account_.connections_per_account));
    username_->setText(QString::fromStdString(account_.username));
    password_->setText(QString::fromStdString(account_.password));
    // Needed although the signal is connected: the list already stands at index 0 after its first
    // entry was added, so loading a plain FTP account changes no index and sends no signal.
    UpdateCertificateBox();
}

void SiteEditorDialog::UpdateCertificateBox() {
    // Without TLS there is no certificate to verify. The box is only disabled and keeps its tick,
    // so switching to plain FTP and back, or saving in between, does not lose the choice.
    verifyCertificate_->setEnabled(security_->currentData().toUInt() != kTlsNone);
}

void SiteEditorDialog::accept() {
    // The name is taken exactly as typed, with spaces at either end kept.
    const QString name = nameEdit_->text();
    if (const auto problem = AccountNameProblem(name)) {
        ShowMessage(this, QMessageBox::Critical, *problem);
        nameEdit_->setFocus();
        return;
    }
    const auto port = ReadPort(port_->text());
    if (!port) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kPortMessage));
        port_->setFocus();
        return;
    }
    // Starting from the loaded record carries over anything in it that has no field in this form.
    // Working on a copy leaves account_ as it was if the write fails.
    Account account = account_;
    account.description = DescriptionForStore(description_->toPlainText());
    account.server = server_->text().toStdString();
    account.port = *port;
    account.passive = passive_->isChecked();
    // The stored number comes from the entry's data, not from its position in the list.
    account.tls = security_->currentData().toUInt();
    account.verify_certificate = verifyCertificate_->isChecked();
    account.safe_replace = safeReplace_->isChecked();
    account.connections_per_account = static_cast<uint32_t>(connections_->value());
    account.username = username_->text().toStdString();
    account.password = password_->text().toStdString();
    // Closing as if saved when nothing was would lose what the user typed without a word.
    if (!StoreAccount(name.toStdString(), account)) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kNotStoredMessage));
        return;
    }
    // Updated only now, so that name() and account() never report values that were not stored.
    name_ = name;
    account_ = account;
    // The base class version closes the dialog with the result Accepted; an unqualified call would
    // run this method again.
    QDialog::accept();
}

// The editor reports Accepted only after its accept() has stored the account, so a returned name
// is one that was written. It is read while the editor still exists and returned as a copy.
std::optional<QString> AddAccountWithSiteEditor(QWidget* parent) {
    SiteEditorDialog editor(QString(), Account{}, parent);
    if (editor.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return editor.name();
}

}  // namespace harrowdale::gui
