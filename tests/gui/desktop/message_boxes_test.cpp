// The real message boxes as the program builds them: a line as long as a host key's fingerprint
// line or a path stays one line, and the words of named buttons are the ones asked for.

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "gui/desktop/message_boxes.h"

using namespace harrowdale::gui;

// Checks box layout through the label's measured height, since wrapping a long line makes the
// label taller without changing its text.
class MessageBoxesTest : public QObject {
    Q_OBJECT
private slots:
    void longLinesAreNotBroken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        // The two blank lines count as well: three lines of text plus two empty ones make 5.
        QTest::newRow("fingerprint")
            << QStringLiteral(
                   "The host key of example.org is not known yet.\n\n"
                   "ssh-ed25519 SHA256:jysidH8sUN9+mB/5Wx25m7gT4aa66R2kbn4o2cy0Vio\n\n"
                   "Compare this fingerprint with the one you were given.")
            << 5;
        QTest::newRow("path") << QStringLiteral(
                                     "/home/ann/projects/customer-sites/example/public_html already holds 3 "
                                     "files.")
                              << 1;
    }

    void longLinesAreNotBroken() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        const auto box = MakeMessageBox(nullptr, QMessageBox::Question, QStringLiteral("Harrowdale"), text,
                                        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel,
                                        {{QMessageBox::Yes, QStringLiteral("&Trust and connect")}});
        box->show();
        // The label has its final height only once the box has been laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        // This is the object name Qt itself gives the text label of a QMessageBox.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label != nullptr);
        const int spacing = label->fontMetrics().lineSpacing();
        // Allows less than one extra line for margins. At a spacing of 17 px, 5 lines take 85 px
        // and pass under the limit of 102, while a sixth line reaches 102 and fails.
        QVERIFY2(label->height() < (lines + 1) * spacing,
                 qPrintable(QStringLiteral("%1 px high for %2 lines of %3 px")
                                .arg(label->height())
                                .arg(lines)
                                .arg(spacing)));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("&Trust and connect"));
        // Plain text keeps Qt from reading markup into a path or other inserted text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
