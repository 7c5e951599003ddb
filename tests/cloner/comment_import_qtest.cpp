// Labels: threaded
// The comment import through the real main window and its file dialog: how a file splits
// into comments, what the box shows, and files that are empty, unreadable, huge or binary.
#include "cloner/comment_import.h"
#include "cloner/groups.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "testing/support/modal_answerer.h"
#include "toolkit/gbk_literal.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tess;
using namespace tess::literals;

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese object names and expected box texts in this
// source compare correctly against the widgets' text.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Copies exactly text.size() bytes. A zero byte inside the view is kept, where a const char*
// constructor would stop at it.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Registering TextArray as a metatype lets QTest::addColumn and QFETCH carry it as a data column
// in splitsAtCrLfOnly.
Q_DECLARE_METATYPE(tess::TextArray)

class CommentImportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and rebuilds the folder, state, window and answerer, so each
    // test starts with an empty comment list and an empty box.
    void init();
    void cleanup();

    void splitsAtCrLfOnly_data();
    void splitsAtCrLfOnly();
    void aSecondImportReplacesTheListWhileTheBoxGrows();
    void anEmptyFileEmptiesTheListAndLeavesTheBox();
    void aCancelledDialogChangesNothing();
    void anUnreadableFileCountsAsEmpty();
    void aHugeFileGivesEveryLine();
    void aBinaryFileIsTakenUpToItsFirstZero();

private:
    QString writeFile(const char *name, const QByteArray &content);
    void import(const QString &file);
    QString box() const
    {
        // Looks up the comment box by its object name and returns its whole plain text.
        return m_window->findChild<QPlainTextEdit *>(u("编辑框_评论"))->toPlainText();
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    // Tests read Comments and CommentCount from here after each import and compare them with the
    // expected split.
    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<testing::ModalAnswerer> m_answerer;
    // The path the answerer's lambda hands back for a file dialog. It is read when the dialog
    // opens, so import sets it before clicking.
    QString m_chosen;
};

void CommentImportTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_state = ClonerState();
    m_window = std::make_unique<MainWindow>(m_state, settings());
    // The lambda captures this and reads m_chosen only when it is called, so later changes to
    // m_chosen take effect.
    m_answerer = std::make_unique<testing::ModalAnswerer>([this] { return m_chosen; });
}

void CommentImportTest::cleanup()
{
    // The window is destroyed first, and the temporary folder last, which deletes the files
    // written into it.
    m_window.reset();
    m_answerer.reset();
    m_folder.reset();
}

QString CommentImportTest::writeFile(const char *name, const QByteArray &content)
{
    const QString path = m_folder->filePath(u(name));
    QFile file(path);
    // On an open failure or a short write, the function returns an empty path, and the import is
    // then handed that path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return path;
}

void CommentImportTest::import(const QString &file)
{
    m_chosen = file;
    // Counting dialogs before and after makes the test fail if the click never opened a file
    // dialog.
    const int dialogs = m_answerer->fileDialogs();
    m_window->groups().commentImport.OnImportCommentsButtonClick();
    QCOMPARE(m_answerer->fileDialogs(), dialogs + 1);
}

// Each row gives the file's raw bytes, the comments expected, and the box text expected. For
// example, "one\r\ntwo" gives the comments one and two, and the box shows "one\ntwo\n", with each
// comment followed by a newline.
void CommentImportTest::splitsAtCrLfOnly_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TextArray>("comments");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two lines") << QByteArray("one\r\ntwo\r\n") << TextArray{"one", "two"}
                               << u("one\ntwo\n");
    QTest::newRow("last line unended")
        << QByteArray("one\r\ntwo") << TextArray{"one", "two"} << u("one\ntwo\n");
    QTest::newRow("empty line between")
        << QByteArray("one\r\n\r\ntwo") << TextArray{"one", "", "two"} << u("one\n\ntwo\n");
    QTest::newRow("line feeds alone")
        << QByteArray("one\ntwo\n") << TextArray{"one\ntwo\n"} << u("one\ntwo\n\n");
    QTest::newRow("only a line end") << QByteArray("\r\n") << TextArray{""} << u("\n");
    QTest::newRow("chinese") << bytes("好看\r\n"_gbk + "真不错"_gbk)
                             << TextArray{"好看"_gbk, "真不错"_gbk} << u("好看\n真不错\n");
    // The second byte of 嵃 (E1 0D) is CR: the split steps over the character whole.
    QTest::newRow("two-byte character ending in CR")
        << QByteArray("a\xE1\x0D\nb") << TextArray{"a\xE1\x0D\nb"} << QString();
    // The euro sign is the one byte 0x80, no lead byte: each line end behind it counts.
    QTest::newRow("lines ending in the euro sign")
        << QByteArray("99\x80\r\n\xD6\xD0\x80\r\nlast")
        << TextArray{"99\x80", "\xD6\xD0\x80", "last"} << u("99€\n中€\nlast\n");
    // The explicit length of 16 keeps the zero: 3+2+2+1+1+2+5 bytes. Reading ends at the zero, so
    // "tw" is the last comment.
    QTest::newRow("stops at a zero byte")
        << QByteArray("one\r\ntw\0o\r\nthree", 16) << TextArray{"one", "tw"} << u("one\ntw\n");
    QTest::newRow("stops at 0x1A")
        << QByteArray("one\x1Atwo\r\n") << TextArray{"one"} << u("one\n");
}

void CommentImportTest::splitsAtCrLfOnly()
{
    QFETCH(QByteArray, content);
    QFETCH(TextArray, comments);
    QFETCH(QString, shown);
    import(writeFile("comments.txt", content));
    QCOMPARE(m_state.Comments, comments);
    QCOMPARE(m_state.CommentCount, static_cast<int>(comments.size()));
    // A null expected string skips the box check. The row with CR inside a two-byte character uses
    // this.
    if (!shown.isNull()) {
        QCOMPARE(box(), shown);
    }
    // No row may raise a message box.
    QVERIFY(m_answerer->messages().isEmpty());
}

void CommentImportTest::aSecondImportReplacesTheListWhileTheBoxGrows()
{
    import(writeFile("first.txt", "a\r\nb\r\n"));
    import(writeFile("second.txt", "c\r\n"));
    // Comments holds only the second file, while the box below keeps the first file's lines and
    // appends the second's.
    QCOMPARE(m_state.Comments, TextArray{"c"});
    QCOMPARE(m_state.CommentCount, 1);
    QCOMPARE(box(), u("a\nb\nc\n"));
}

void CommentImportTest::anEmptyFileEmptiesTheListAndLeavesTheBox()
{
    import(writeFile("first.txt", "a\r\nb\r\n"));
    import(writeFile("empty.txt", ""));
    QCOMPARE(m_state.Comments, TextArray{});
    QCOMPARE(m_state.CommentCount, 0);
    QCOMPARE(box(), u("a\nb\n"));
}

void CommentImportTest::aCancelledDialogChangesNothing()
{
    import(writeFile("first.txt", "a\r\n"));
    import(QString());
    QCOMPARE(m_state.Comments, TextArray{"a"});
    QCOMPARE(m_state.CommentCount, 1);
    QCOMPARE(box(), u("a\n"));
}

void CommentImportTest::anUnreadableFileCountsAsEmpty()
{
    import(writeFile("first.txt", "a\r\n"));
    // The file goes between the dialog's choice and the read.
    const QString doomed = writeFile("doomed.txt", "x\r\n");
    // Replacing the answerer gives this one click a different lambda. It deletes the file on
    // fileSelected, after the dialog has chosen it but before the import reads it.
    m_answerer = std::make_unique<testing::ModalAnswerer>([&doomed] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        connect(dialog, &QFileDialog::fileSelected, dialog,
                [](const QString &file) { QFile::remove(file); });
        return doomed;
    });
    // The handler is called directly because the new answerer decides the choice itself, so
    // m_chosen is not used.
    m_window->groups().commentImport.OnImportCommentsButtonClick();
    QVERIFY(!QFile::exists(doomed));
    QCOMPARE(m_state.Comments, TextArray{});
    QCOMPARE(m_state.CommentCount, 0);
    QCOMPARE(box(), u("a\n"));
}

void CommentImportTest::aHugeFileGivesEveryLine()
{
    constexpr int Lines = 20000;
    QByteArray content;
    const QByteArray line = QByteArray(200, 'x');
    // Each line is its index, 200 x's and CR LF, for example "0xxx…x\r\n". Twenty thousand of them
    // come to about 4 MB.
    for (int i = 0; i < Lines; ++i) {
        content += QByteArray::number(i) + line + "\r\n";
    }
    import(writeFile("huge.txt", content));
    QCOMPARE(m_state.CommentCount, Lines);
    QCOMPARE(m_state.Comments.back(), std::to_string(Lines - 1) + std::string(200, 'x'));
    // Every comment is followed by exactly one newline in the box, so the count of newlines equals
    // the line count.
    QCOMPARE(box().count(QLatin1Char('\n')), Lines);
}

void CommentImportTest::aBinaryFileIsTakenUpToItsFirstZero()
{
    QByteArray content(64 * 1024, '\0');
    // The fixed seed makes the same bytes on every run, so any failure repeats.
    QRandomGenerator generator(1301);
    // bounded(255) gives 0 to 254, and adding 1 gives 1 to 255, so no byte is zero before the
    // planted one.
    for (auto &byte : content) {
        // Neither a zero nor the 0x1A end mark yet.
        byte = static_cast<char>(1 + generator.bounded(255));
        if (byte == '\x1A') {
            byte = '\x1B';
        }
    }
    // The one zero at offset 40000 is where reading must stop.
    content[40000] = '\0';
    import(writeFile("binary.bin", content));
    const Text read(content.constData(), 40000);
    Text joined;
    for (std::size_t i = 0; i < m_state.Comments.size(); ++i) {
        joined += (i == 0 ? "" : "\r\n") + m_state.Comments[i];
    }
    // The comments put together again give the bytes before the zero (less a final CR LF).
    QVERIFY(read == joined || read == joined + "\r\n");
    // CommentCount must match the split list's size, whatever number of comments the random bytes
    // produced.
    QCOMPARE(m_state.CommentCount, static_cast<int>(m_state.Comments.size()));
}

QTEST_MAIN(CommentImportTest)
#include "comment_import_qtest.moc"
