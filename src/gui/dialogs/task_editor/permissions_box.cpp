/*
 * Edits the rule, the two octal modes and the script switch of a ServerPermissions. Load remembers
 * the whole value in loaded_ and fills the controls; Value starts from that copy and overlays what
 * the controls hold, so a mode that can't be read falls back to the loaded one. A change of rule
 * passes through UpdateEnabled, which opens the mode fields for fixed modes only.
 */
#include "gui/dialogs/task_editor/permissions_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace harrowdale::gui {
namespace {

// The validator blocks wrong characters but lets unfinished text such as "64" stand in the field,
// so ReadMode checks the length again.
QLineEdit* ModeField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    // Octal, as chmod takes it: three digits, or four with the special bits.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{3,4}")), field));
    field->setMaxLength(4);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    return field;
}

// Reads base 8, so "644" gives 420. Empty text, an 8 or 9, fewer than three digits or a value
// above 07777 gives no mode.
std::optional<uint32_t> ReadMode(const QString& text) {
    bool ok = false;
    const uint32_t mode = text.toUInt(&ok, 8);
    if (!ok || text.size() < 3 || mode > 07777) {
        return std::nullopt;
    }
    return mode;
}

}  // namespace

PermissionsBox::PermissionsBox(QWidget* parent) : QWidget(parent) {
    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("permissionRule"));
    // Each entry carries its enum value as data, so Load and Value don't depend on the order of
    // the rules here.
    rule_->addItem(QStringLiteral("server default"), static_cast<int>(PermissionRule::kServerDefault));
    rule_->addItem(QStringLiteral("keep the local permissions"),
                   static_cast<int>(PermissionRule::kKeepLocal));
    rule_->addItem(QStringLiteral("fixed modes"), static_cast<int>(PermissionRule::kFixed));
    fileMode_ = ModeField("fileMode", this);
    folderMode_ = ModeField("folderMode", this);
    execScripts_ = new QCheckBox(QStringLiteral("Make scripts e&xecutable"), this);
    execScripts_->setObjectName(QStringLiteral("execScripts"));
    execScripts_->setToolTip(
        QStringLiteral("Files of the Scripts group and files that start with #! get 755"));

    auto* label = new QLabel(QStringLiteral("&Permissions on the server:"), this);
    label->setBuddy(rule_);
    auto* filesLabel = new QLabel(QStringLiteral("Fil&es:"), this);
    filesLabel->setBuddy(fileMode_);
    auto* foldersLabel = new QLabel(QStringLiteral("Fo&lders:"), this);
    foldersLabel->setBuddy(folderMode_);

    auto* first = new QHBoxLayout;
    first->addWidget(label);
    first->addWidget(rule_, 1);
    auto* second = new QHBoxLayout;
    second->addWidget(filesLabel);
    second->addWidget(fileMode_);
    second->addSpacing(8);
    second->addWidget(foldersLabel);
    second->addWidget(folderMode_);
    second->addSpacing(12);
    second->addWidget(execScripts_);
    second->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(first);
    layout->addLayout(second);

    // Connected after both mode fields exist: adding the first entry already changes the index,
    // and UpdateEnabled would then use null pointers.
    connect(rule_, &QComboBox::currentIndexChanged, this, &PermissionsBox::UpdateEnabled);
    Load(ServerPermissions{});
}

void PermissionsBox::Load(const ServerPermissions& permissions) {
    loaded_ = permissions;
    // findData gives -1 for a rule not in the list; max turns that into the first entry, the
    // server default.
    rule_->setCurrentIndex(std::max(0, rule_->findData(static_cast<int>(permissions.rule))));
    // Octal without leading zeros: 044 shows as "44", which ReadMode refuses, so Value keeps the
    // loaded 044.
    fileMode_->setText(QString::number(permissions.fileMode, 8));
    folderMode_->setText(QString::number(permissions.folderMode, 8));
    execScripts_->setChecked(permissions.execScripts);
    UpdateEnabled();
}

ServerPermissions PermissionsBox::Value() const {
    ServerPermissions value = loaded_;
    value.rule = static_cast<PermissionRule>(rule_->currentData().toInt());
    // Read whatever the rule is, so modes typed under fixed modes survive a switch to another
    // rule.
    value.fileMode = ReadMode(fileMode_->text()).value_or(loaded_.fileMode);
    value.folderMode = ReadMode(folderMode_->text()).value_or(loaded_.folderMode);
    value.execScripts = execScripts_->isChecked();
    return value;
}

void PermissionsBox::UpdateEnabled() {
    const bool fixed = static_cast<PermissionRule>(rule_->currentData().toInt()) == PermissionRule::kFixed;
    fileMode_->setEnabled(fixed);
    folderMode_->setEnabled(fixed);
}

}  // namespace harrowdale::gui
