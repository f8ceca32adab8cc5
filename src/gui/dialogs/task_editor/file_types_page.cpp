/*
 * Lets the user choose, per task, which file patterns are uploaded. Five check boxes stand for
 * fixed groups, two editable combo boxes hold free patterns, and one box switches on .gitignore
 * files. Load copies the task's values into the controls and Save writes them back to the same
 * task; user input in between only emits changed. The signals are picked so that Load itself stays
 * silent.
 */
#include "gui/dialogs/task_editor/file_types_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/dialogs/task_editor/task_editor_icons.h"

namespace harrowdale::gui {
namespace {

// The patterns in the text are only a label: Save stores a yes or no per group, so editing the
// text here changes nothing in the task.
QCheckBox* GroupBox(const char* text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* Picture(const char* icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(TaskEditorIcon(icon).pixmap(size, size));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Eight pixels wider than the picture: 48 gives a column of 56.
    label->setFixedWidth(size + 8);
    return label;
}

}  // namespace

FileTypesPage::FileTypesPage(Task& task, QWidget* parent) : SheetPage(parent), task_(task) {
    webPages_ = GroupBox("&Web pages (*.html,*.htm,*.shtml,*.shtm,*.css,*.xml)", "webPages", this);
    images_ = GroupBox("&Images (*.jpg,*.jpeg,*.gif,*.png,*.bmp)", "images", this);
    scripts_ = GroupBox("&Scripts (*.asp,*.cgi,*.js,*.php,*.pl,*.sh)", "scripts", this);
    multimedia_ =
        GroupBox("&Multimedia (*.flv,*.fla,*.mp3,*.swf,*.mpg,*.mpeg,*.wmv,*.wav)", "multimedia", this);
    documents_ = GroupBox("&Documents (*.doc,*.pdf,*.txt)", "documents", this);
    include_ = AddPatternList(
        {QStringLiteral("*.html,*.htm,*.php,*.js,*.css,*.xml,*.pl,*.sh,*.png,*.gif,*.jpg,*.jpeg,*.bmp"),
         QStringLiteral("*.png,*.gif,*.jpg,*.jpeg,*.bmp")});
    include_->setObjectName(QStringLiteral("includePatterns"));
    exclude_ = AddPatternList({QStringLiteral("*.kpf,*.komodoproject,*.psp,*.sln,*.vcproj")});
    exclude_->setObjectName(QStringLiteral("excludePatterns"));

    auto* groups = new QVBoxLayout;
    groups->addWidget(new QLabel(QStringLiteral("Upload these file types:"), this));
    for (QCheckBox* box : {webPages_, images_, scripts_, multimedia_, documents_}) {
        groups->addWidget(box);
        // clicked comes from the user, unlike toggled, which setChecked in Load would also fire.
        connect(box, &QCheckBox::clicked, this, &SheetPage::changed);
    }

    auto* lists = new QVBoxLayout;
    auto* includeLabel =
        new QLabel(QStringLiteral("Also &upload these file types.  Example: *.abc,*.cs,*.tiff"), this);
    includeLabel->setBuddy(include_);
    auto* excludeLabel =
        new QLabel(QStringLiteral("Do &not upload these file types. Example: *.exe,*.psp,*.tmp"), this);
    excludeLabel->setBuddy(exclude_);
    lists->addWidget(includeLabel);
    lists->addWidget(include_);
    lists->addSpacing(6);
    lists->addWidget(excludeLabel);
    lists->addWidget(exclude_);
    lists->addSpacing(6);
    // .harrowdaleignore files always count; .gitignore ones only when the task says so.
    gitignore_ = new QCheckBox(QStringLiteral("Also &honour .gitignore files"), this);
    gitignore_->setObjectName(QStringLiteral("honourGitignore"));
    connect(gitignore_, &QCheckBox::clicked, this, &SheetPage::changed);
    lists->addWidget(gitignore_);

    auto* layout = new QGridLayout(this);
    // Rows 0 and 2 hold the two halves, row 1 is the gap between them, and the empty row 3 takes
    // spare height so both halves stay at the top.
    layout->addWidget(Picture("file-types", 48, this), 0, 0);
    layout->addLayout(groups, 0, 1);
    layout->setRowMinimumHeight(1, 12);
    layout->addWidget(Picture("patterns", 48, this), 2, 0);
    layout->addLayout(lists, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
}

// Builds one free pattern field with a drop-down of ready-made lists. The box must be made
// editable first, because the completer and lineEdit() depend on its line edit.
QComboBox* FileTypesPage::AddPatternList(const QStringList& suggestions) {
    auto* list = new QComboBox(this);
    list->setEditable(true);
    // What the user types is the pattern list: the box never completes, corrects or keeps it.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    QStringList sorted = suggestions;
    sorted.sort(Qt::CaseInsensitive);
    list->addItems(sorted);
    // The width follows 40 characters, not the longest suggestion, which could otherwise stretch
    // the dialog.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(40);
    // textEdited reports typing and activated reports picking from the list; setEditText in Load
    // sets off neither.
    connect(list->lineEdit(), &QLineEdit::textEdited, this, &SheetPage::changed);
    connect(list, &QComboBox::activated, this, &SheetPage::changed);
    return list;
}

void FileTypesPage::Load() {
    include_->setEditText(QString::fromStdString(task_.includePatterns));
    exclude_->setEditText(QString::fromStdString(task_.excludePatterns));
    // Any value but 0 counts as on. Save writes 0 or 1, so a stored 5 comes back as 1.
    webPages_->setChecked(task_.webPages != 0);
    images_->setChecked(task_.images != 0);
    scripts_->setChecked(task_.scripts != 0);
    multimedia_->setChecked(task_.multimedia != 0);
    documents_->setChecked(task_.documents != 0);
    gitignore_->setChecked(task_.options.honourGitignore);
}

// Writes the controls back without checking: patterns go in exactly as typed, blanks and empty
// text included.
void FileTypesPage::Save() {
    task_.includePatterns = include_->currentText().toStdString();
    task_.excludePatterns = exclude_->currentText().toStdString();
    task_.webPages = webPages_->isChecked() ? 1 : 0;
    task_.images = images_->isChecked() ? 1 : 0;
    task_.scripts = scripts_->isChecked() ? 1 : 0;
    task_.multimedia = multimedia_->isChecked() ? 1 : 0;
    task_.documents = documents_->isChecked() ? 1 : 0;
    task_.options.honourGitignore = gitignore_->isChecked();
}

}  // namespace harrowdale::gui
