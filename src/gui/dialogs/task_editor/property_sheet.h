#pragma once

// A dialog of option pages with a bar of big icons on the left to move between them, and OK,
// Cancel and Apply. A page saves when the user leaves it for another page, presses Apply or
// presses OK; what it saved stays saved when the sheet is then cancelled. A page loads each time
// it is shown, so it always shows what it last saved.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <vector>

class QListWidget;
class QPushButton;
class QStackedWidget;

namespace harrowdale::gui {

class SheetPage;

class PropertySheet : public QDialog {
    Q_OBJECT

public:
    PropertySheet(const QString& title, QWidget* parent = nullptr);

    // The sheet takes ownership. The first page added is shown first.
    void AddPage(SheetPage* page, const QString& name, const QIcon& icon);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    int CurrentPage() const { return current_; }
    // Leaves the current page for another, as a click in the bar does.
    void ShowPage(int index);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Apply();

    QListWidget* bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::vector<SheetPage*> pages_;
    int current_ = -1;
};

}  // namespace harrowdale::gui
