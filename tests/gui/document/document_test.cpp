// Opening, creating and saving projects from the window: the question about unsaved changes, the
// messages for files that cannot be opened and what each failure leaves open.

#include <QFile>
#include <QtTest>

#include "catchup/catchup_paths.h"
#include "gui/document/harrowdale_doc.h"
#include "session/project_lock.h"
#include "session/project_session.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;

namespace {

// QVERIFY returns from this helper only: when the file cannot be opened the failure is recorded,
// but the calling test goes on. The file is closed, and so flushed, when `file` goes out of scope,
// so the bytes are on disk before the caller opens the path.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A project of version 4 with `count` in its header and no records: the reader runs out of data.
QByteArray TruncatedProject(int count) {
    QByteArray bytes("\xff\xfe\xff\x0a", 4);
    // 20 bytes are the ten UTF-16 units of the name without the closing null. fromRawData does not
    // copy, which works because a literal outlives the call, and += then copies the bytes into the
    // result.
    bytes += QByteArray::fromRawData(reinterpret_cast<const char*>(u"Harrowdale"), 20);
    const int32_t version = 4;
    // Both integers go in as they lie in memory, in the byte order of the machine. The whole
    // header is 4 + 20 + 4 + 4 = 32 bytes.
    bytes += QByteArray(reinterpret_cast<const char*>(&version), 4);
    bytes += QByteArray(reinterpret_cast<const char*>(&count), 4);
    return bytes;
}

}  // namespace

// Each test builds its own WindowFixture and queues of answers. The slot ending in _data is not a
// test: Qt Test calls it first to fill the table for the slot with the same name.
class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    void openFailuresShowTheirMessageAndLeaveTheirState_data();
    void openFailuresShowTheirMessageAndLeaveTheirState();
    void zeroLengthFileOpensWithoutTasks();
    void aProjectOpenElsewhereIsRefusedWithWhyAndTheOpenOneStays();
    void newAsksFirstAndCancelKeepsTheProject();
    void failedSaveKeepsTheModifiedFlag();
};

void DocumentTest::openFailuresShowTheirMessageAndLeaveTheirState_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no such file
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("keepsOldProject");
    QTest::newRow("count promises more") << TruncatedProject(3) << QStringLiteral("Unexpected file format.")
                                         << int(QMessageBox::Warning) << false;
    // The length 19 is given because the zero bytes would otherwise end the string: 1 + 10 letters
    // + 8.
    QTest::newRow("not a project") << QByteArray("\x0aWrongmagic\x04\0\0\0\0\0\0\0", 19)
                                   << QStringLiteral("Unknown file format") << int(QMessageBox::Critical)
                                   << false;
    // With no bytes the test writes no file, and with no message it checks the icon but not the
    // text.
    QTest::newRow("missing file") << QByteArray() << QString() << int(QMessageBox::Warning) << true;
}

void DocumentTest::openFailuresShowTheirMessageAndLeaveTheirState() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(bool, keepsOldProject);
    WindowFixture w;
    AnsweringMessages messages;
    AnsweringFiles files;
    messages.fallback = QMessageBox::Ok;
    Task task;
    task.name = "kept?";
    // Saved under a good name first, so that the old project and the empty one that may replace it
    // differ in path, title and number of tasks.
    w.doc->Session().AddTask(task);
    files.answers.push_back(w.Path(QStringLiteral("good.hwdprj")));
    QVERIFY(w.doc->FileSaveAs());

    const QString bad = w.Path(QStringLiteral("bad.hwdprj"));
    if (!bytes.isEmpty()) {
        WriteBytes(bad, bytes);
    }
    w.doc->OpenDocumentFile(bad);
    QCOMPARE(messages.shown.size(), 1);
    if (!message.isEmpty()) {
        QCOMPARE(messages.shown[0].text, message);
    }
    QCOMPARE(int(messages.shown[0].icon), icon);
    QVERIFY(w.doc->Session().Running());
    if (keepsOldProject) {
        QCOMPARE(w.doc->PathName(), w.Path(QStringLiteral("good.hwdprj")));
        QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{1});
    } else {
        // An empty untitled project whose threads run: a save can never overwrite the bad file.
        QCOMPARE(w.doc->Title(), QStringLiteral("Untitled"));
        QVERIFY(w.doc->PathName().isEmpty());
        QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{0});
    }
    // The file that failed does not enter the recent list, whichever project is left open.
    QCOMPARE(w.doc->Recent().Files(), QStringList{w.Path(QStringLiteral("good.hwdprj"))});
}

void DocumentTest::zeroLengthFileOpensWithoutTasks() {
    WindowFixture w;
    AnsweringMessages messages;
    const QString empty = w.Path(QStringLiteral("empty.hwdprj"));
    // Nothing is written, but opening for writing creates the file. An empty file counts as a
    // project, unlike one that breaks off after its header: there is no message, and the title
    // takes the file's name.
    WriteBytes(empty, QByteArray());
    QVERIFY(w.doc->OpenDocumentFile(empty));
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(w.doc->Title(), QStringLiteral("empty.hwdprj"));
    QVERIFY(w.doc->Session().Running());
}

// A project another window or `harrowdale-cli run` has open would upload every file twice: the
// window says so and goes on with the project it had.
void DocumentTest::aProjectOpenElsewhereIsRefusedWithWhyAndTheOpenOneStays() {
    WindowFixture w;
    AnsweringMessages messages;
    AnsweringFiles files;
    messages.fallback = QMessageBox::Ok;
    Task task;
    task.name = "kept";
    w.doc->Session().AddTask(task);
    files.answers.push_back(w.Path(QStringLiteral("good.hwdprj")));
    QVERIFY(w.doc->FileSaveAs());
    const QString busy = w.Path(QStringLiteral("busy.hwdprj"));
    // A copy of a good project, so the refusal below comes from the lock and not from the content.
    QVERIFY(QFile::copy(w.Path(QStringLiteral("good.hwdprj")), busy));
    // Held by this same process until it is reset. The check after it looks at two levels: the
    // call's result and then the lock inside it.
    auto elsewhere = ProjectLock::Take(CanonicalProjectPath(busy.toStdString()));
    QVERIFY(elsewhere && *elsewhere);

    QVERIFY(!w.doc->OpenDocumentFile(busy));
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY2(messages.shown[0].text.contains(QStringLiteral("is already open in another Harrowdale")),
             qPrintable(messages.shown[0].text));
    QCOMPARE(w.doc->PathName(), w.Path(QStringLiteral("good.hwdprj")));
    QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{1});
    QVERIFY(w.doc->Session().Running());
    QCOMPARE(w.doc->Recent().Files(), QStringList{w.Path(QStringLiteral("good.hwdprj"))});

    // Let go there, it opens here.
    elsewhere->reset();
    QVERIFY(w.doc->OpenDocumentFile(busy));
    QCOMPARE(w.doc->PathName(), busy);
}

void DocumentTest::newAsksFirstAndCancelKeepsTheProject() {
    WindowFixture w;
    AnsweringMessages messages;
    AnsweringFiles files;
    Task task;
    task.name = "one";
    w.doc->Session().AddTask(task);
    // The task went straight into the session, so the flag is set by hand to make New ask.
    w.doc->SetModifiedFlag(true);

    messages.answers.push_back(QMessageBox::Cancel);
    QVERIFY(!w.doc->FileNew());
    QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{1});

    // Yes on an untitled project asks for a name; cancelling that cancels the New as well.
    messages.answers.push_back(QMessageBox::Yes);
    files.answers.push_back(QString());
    QVERIFY(!w.doc->FileNew());
    QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{1});

    messages.answers.push_back(QMessageBox::Yes);
    files.answers.push_back(w.Path(QStringLiteral("kept.hwdprj")));
    QVERIFY(w.doc->FileNew());
    QCOMPARE(w.doc->Session().Tasks().Count(), std::size_t{0});
    QVERIFY(!w.doc->IsModified());
    WatchList saved;
    // Read back from disk: the task was saved before New emptied the session.
    QVERIFY(ReadProjectFile(w.Path(QStringLiteral("kept.hwdprj")).toStdString(), saved).has_value());
    QCOMPARE(saved.Count(), std::size_t{1});
    // One question for each of the three rounds, and no error message in between.
    QCOMPARE(messages.shown.size(), 3);
    QCOMPARE(messages.shown[0].text, QStringLiteral("Save changes to Untitled?"));
}

void DocumentTest::failedSaveKeepsTheModifiedFlag() {
    WindowFixture w;
    AnsweringMessages messages;
    AnsweringFiles files;
    messages.fallback = QMessageBox::Ok;
    w.doc->SetModifiedFlag(true);
    // The folders do not exist, so the file cannot be created.
    files.answers.push_back(w.Path(QStringLiteral("no/such/folder/p.hwdprj")));
    QVERIFY(!w.doc->FileSaveAs());
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown[0].text.startsWith(QStringLiteral("Failed to save document.")));
    QVERIFY(w.doc->IsModified());
    // Still modified and without a path, the project is not tied to the name that failed, and the
    // next close asks about saving again.
    QVERIFY(w.doc->PathName().isEmpty());
}

QTEST_MAIN(DocumentTest)
#include "document_test.moc"
