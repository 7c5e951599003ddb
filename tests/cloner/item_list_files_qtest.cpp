// Labels: threaded
// Item-list files and the list's menu, driven through the real main window offscreen:
// the saved file's name and bytes on a fixed date, appending, the failures a save must
// own up to, opening any text file, and the menu's hint, browser and delete.
#include "cloner/group_context.h"
#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "cloner/item_list_files.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/clock.h"
#include "testing/support/box_answerer.h"
#include "testing/support/file_choice.h"
#include "testing/support/permission_bits.h"
#include "testing/support/units.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace tess;
using namespace tess::literals;

namespace {

// 21 June 2013, 09:05:07.
constexpr DateTime SaveDate = 41446.0 + (9 * 3600.0 + 5 * 60.0 + 7.0) / 86400.0;

// Turns a UTF-8 literal into a QString for comparisons with dialog texts and file names.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// First has a GBK title and a status. The statuses never reach the saved file.
const ItemRow First{"1", "http://www.meilishuo.com/share/11", "连衣裙"_gbk, "克隆成功"_gbk};
// The "|" in this title is also the saved file's field separator, so reading the file back cuts
// the title at it.
const ItemRow Second{"2", "http://www.meilishuo.com/share/22", "a|b"_gbk, "克隆失败"_gbk};
// Empty title and status: the saved line still ends in a "|" before its CRLF.
const ItemRow Third{"3", "http://www.meilishuo.com/share/33", "", ""};

// An empty array also stands for a file that cannot be opened, so a missing file compares as
// empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here only leave this helper. The failure is recorded, but the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Copies the Text's bytes as they are, with no re-encoding, so expected GBK content compares byte
// for byte with the file.
QByteArray gbkBytes(const Text &text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Each test builds a fresh main window, a temporary folder standing for the install folder, and an
// ItemListFiles whose clock always answers 21 June 2013, 09:05:07. URL openings are caught instead
// of launching a browser, and the hint's timing is sped up for the test.
class ItemListFilesTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Registered in init() as the handler for every scheme tried. Each address the code hands to
    // QDesktopServices lands here, so m_openedUrls lists exactly what was opened.
    void captureUrl(const QUrl &url) { m_openedUrls.append(url); }

private Q_SLOTS:
    void init();
    void cleanup();

    void saveWritesTheNamedFileOnTheSaveDate();
    void saveAppendsToTheFileOfTheSameName();
    void savingAnEmptyListWritesNothing();
    void hostileSourceIdStaysInsideData_data();
    void hostileSourceIdStaysInsideData();
    void saveOwnsUpToAFailure_data();
    void saveOwnsUpToAFailure();
    void savedListOpensAgainWithoutStatuses();
    void lineBreaksInFieldsAddNoRows();
    void fieldsEndWhereTheyEndWhenOpenedAgain();
    void openReadsAnyTextFile_data();
    void openReadsAnyTextFile();
    void openEmptiesTheListEvenWhenCancelled();
    void openTakesThousandsOfLines();
    void openEndsShowingTheLastRow();
    void openOffersTheFileChosenLast();
    void openSurvivesForeignAndBinaryFiles();
    void menuWithoutASelectionShowsTheHint();
    void openItemTrimsAndOpensWebAddresses_data();
    void openItemTrimsAndOpensWebAddresses();
    void deleteItemRemovesTheSelectedRowOnly();

private:
    // Looks up a unit of the main window by object name and type.
    template <typename T> T *unit(const char *name) const
    {
        return testing::findUnit<T>(*m_window, name);
    }
    GroupContext context();
    void fillList(const std::vector<ItemRow> &rows);
    // Not created by init(): saveWritesTheNamedFileOnTheSaveDate checks that the save makes it.
    QString dataFolder() const { return m_folder->filePath(QStringLiteral("Data")); }
    // The date part 20130621 comes from SaveDate, and rows is the count written into the name. The
    // parentheses and colon are full-width characters, as the save writes them.
    QString savedFile(const char *sourceId, int rows) const;
    // Saves through the group with the fixed date; the boxes it showed.
    std::vector<testing::SeenBox> save(const QString &sourceId);
    // Clicks 打开 and answers the file dialog with `file` (empty: cancel).
    void openThroughDialog(const QString &file);
    // A row of -1 clears the selection, so the menu acts on nothing.
    void rightClickRow(int row);

    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ItemListFiles> m_files;
    // Every address given to a registered handler during the current test, in order.
    QList<QUrl> m_openedUrls;
};

void ItemListFilesTest::init()
{
    m_state = {};
    m_window = std::make_unique<MainWindow>(m_state, settings());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Surroundings hands over the fixed save date and the temporary folder as the base in which
    // Data is placed.
    m_files = std::make_unique<ItemListFiles>(
        context(),
        ItemListFiles::Surroundings{[] { return SaveDate; },
                                    std::filesystem::path(m_folder->path().toStdString())});
    m_openedUrls.clear();
    // The handlers also cover file, ftp and javascript, the schemes the menu must not open, so an
    // opening of any of them would show up in m_openedUrls.
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "captureUrl");
    }
    // The hint's ten seconds take 20 ms.
    clock::setTimeScale(0.002);
}

void ItemListFilesTest::cleanup()
{
    // Unregistered first, so that no handler points at this object between tests.
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    m_files.reset();
    m_window.reset();
    if (m_folder) {
        // Gives the owner full rights on Data again after the read-only case, so that the
        // temporary folder can be deleted.
        QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_folder.reset();
    // Hint threads still waiting end before the next test.
    QTest::qWait(50);
    // Real time again only after the wait above has let the sped-up hint threads end.
    clock::setTimeScale(1);
}

GroupContext ItemListFilesTest::context()
{
    // The same parts the window's own groups are built from: units, state, settings, item list,
    // hint and status parts.
    return GroupContext{m_window->mainUnits(), m_state,          settings(),
                        m_window->items(),     m_window->hint(), m_window->statusParts()};
}

void ItemListFilesTest::fillList(const std::vector<ItemRow> &rows)
{
    for (const ItemRow &row : rows) {
        m_window->items().appendRow(row);
    }
}

QString ItemListFilesTest::savedFile(const char *sourceId, int rows) const
{
    return dataFolder() +
           u("/Lumisket20130621（宝贝分类：%1宝贝数量：%2）.txt").arg(u(sourceId)).arg(rows);
}

std::vector<testing::SeenBox> ItemListFilesTest::save(const QString &sourceId)
{
    // The id goes into the source-id box, where the save reads it for the file name.
    unit<QLineEdit>("编辑框_原杂志ID")->setText(sourceId);
    // Answers each message box the save shows with the 确定 button and records it. The tests expect
    // exactly one box per save.
    testing::BoxAnswerer answer({u("确定")});
    m_files->OnSaveItemsButtonClick();
    return answer.boxes();
}

void ItemListFilesTest::openThroughDialog(const QString &file)
{
    // Must exist before the click that opens the dialog it answers.
    const testing::FileChoice choice(file);
    unit<QPushButton>("按钮_打开宝贝")->click();
}

void ItemListFilesTest::rightClickRow(int row)
{
    QTableWidget *list = unit<QTableWidget>("超级列表框1");
    if (row >= 0) {
        list->selectRow(row);
    } else {
        list->clearSelection();
    }
    // Emits the signal itself rather than clicking with the mouse. What is selected at that moment
    // decides RightClickedItemUrl.
    Q_EMIT list->customContextMenuRequested(QPoint(5, 5));
    QMenu *menu = unit<QMenu>("右键菜单");
    QTRY_VERIFY(menu->isVisible());
    // Hidden again so the tests can trigger the menu's actions directly.
    menu->hide();
}

void ItemListFilesTest::saveWritesTheNamedFileOnTheSaveDate()
{
    fillList({First, Second, Third});
    QVERIFY(!QDir(dataFolder()).exists());
    // The spaces around the id are trimmed from the file name, which uses 123.
    const auto boxes = save(u("  123  "));

    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, u("保存成功！请到软件安装目录下的Data文件夹中查找"));
    QCOMPARE(boxes[0].title, u("提示"));
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    // The missing folder was made; the one file in it has the name of the day.
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(savedFile("123", 3)).fileName()});
    // One line per row with number, address and title joined by "|" and ended by CRLF. Second's
    // title "a|b" is written as it is.
    const QByteArray expected = gbkBytes("1|http://www.meilishuo.com/share/11|连衣裙\r\n"_gbk +
                                         "2|http://www.meilishuo.com/share/22|a|b\r\n"_gbk +
                                         "3|http://www.meilishuo.com/share/33|\r\n"_gbk);
    QCOMPARE(fileBytes(savedFile("123", 3)), expected);
}

void ItemListFilesTest::saveAppendsToTheFileOfTheSameName()
{
    fillList({First, Third});
    // The second save of the same id and row count opens the same file name, so its bytes are
    // added after the first.
    save(u("77"));
    const QByteArray once = fileBytes(savedFile("77", 2));
    QVERIFY(!once.isEmpty());
    const auto boxes = save(u("77"));
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(fileBytes(savedFile("77", 2)), once + once);
}

void ItemListFilesTest::savingAnEmptyListWritesNothing()
{
    // With no rows the save only warns and creates no Data folder.
    const auto boxes = save(u("123"));
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, u("还没有宝贝信息哦~"));
    QCOMPARE(boxes[0].title, u("提示"));
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY(!QDir(dataFolder()).exists());
}

void ItemListFilesTest::hostileSourceIdStaysInsideData_data()
{
    // Each separator, dot and reserved character becomes "_". For example "../../escaped" turns
    // its six leading characters into six underscores.
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("parent folders") << u("../../escaped") << u("______escaped");
    QTest::newRow("absolute path") << u("/tmp/escaped") << u("_tmp_escaped");
    QTest::newRow("windows path") << u("..\\..\\escaped") << u("______escaped");
    QTest::newRow("reserved characters") << u("a:b*c?d\"e<f>g|h") << u("a_b_c_d_e_f_g_h");
    // The euro sign is one byte (0x80) in GBK: the "/" behind it is no trail byte.
    QTest::newRow("euro sign before a slash") << u("€/x") << u("€_x");
}

void ItemListFilesTest::hostileSourceIdStaysInsideData()
{
    QFETCH(QString, sourceId);
    QFETCH(QString, savedAs);
    fillList({First});
    // A single row, so the expected name ends in 宝贝数量：1.
    const auto boxes = save(sourceId);
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    const QString expectedName = u("Lumisket20130621（宝贝分类：%1宝贝数量：1）.txt").arg(savedAs);
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{expectedName});
    // Nothing beside Data, nothing in the folders the id named.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{u("Data")});
    // Would exist only if the absolute id had been followed out of Data.
    QVERIFY(!QFileInfo::exists(u("/tmp/escaped")));
}

void ItemListFilesTest::saveOwnsUpToAFailure_data()
{
    // Each blocker leaves the save no way to write the list file.
    QTest::addColumn<QString>("blocker");
    QTest::newRow("read-only Data folder") << u("read-only");
    QTest::newRow("Data is a file") << u("file");
    QTest::newRow("the list file is a folder") << u("folder");
    QTest::newRow("an id too long for a file name") << u("long id");
}

void ItemListFilesTest::saveOwnsUpToAFailure()
{
    QFETCH(QString, blocker);
    fillList({First, Second});
    // 300 characters of id alone exceed the 255-byte name limit of common Linux file systems.
    const std::string sourceId = blocker == u("long id") ? std::string(300, '5') : "5";
    const QString target = savedFile(sourceId.c_str(), 2);
    std::unique_ptr<testing::PermissionBitsObeyed> obeyed;
    if (blocker == u("read-only")) {
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::ExeOwner));
        // Held only while the save runs and dropped right after it.
        obeyed = std::make_unique<testing::PermissionBitsObeyed>();
        // The folder must really refuse, also to root, or the test proves nothing.
        QFile probe(dataFolder() + u("/probe"));
        QVERIFY2(!probe.open(QIODevice::WriteOnly), "the read-only folder took a file");
    } else if (blocker == u("file")) {
        // Data is a plain file, so no folder of that name can be made; its bytes must stay
        // untouched.
        writeFile(dataFolder(), "not a folder");
    } else if (blocker == u("folder")) {
        // Makes the list file's own path a folder.
        QVERIFY(QDir().mkpath(target));
    }

    const auto boxes = save(QString::fromStdString(sourceId));
    obeyed.reset();

    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, u("提示"));
    // The text must start with 保存失败！ and name the file, and the check afterwards makes sure no
    // list file came of it.
    QVERIFY2(boxes[0].text.startsWith(u("保存失败！")), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(QFileInfo(target).fileName()), qPrintable(boxes[0].text));
    QVERIFY(!QFileInfo(target).isFile());
    if (blocker == u("file")) {
        QCOMPARE(fileBytes(dataFolder()), QByteArray("not a folder"));
    }
}

void ItemListFilesTest::savedListOpensAgainWithoutStatuses()
{
    fillList({First, Second, Third});
    save(u("9"));
    // Opening the file just saved must give back the rows without their statuses.
    openThroughDialog(savedFile("9", 3));

    ItemList &items = m_window->items();
    QCOMPARE(items.rowCount(), 3);
    // The status is not in the file, so every row comes back with an empty one.
    QVERIFY(items.row(0) == (ItemRow{First.Number, First.Url, First.Title, ""}));
    // The title's "|" ends it.
    QVERIFY(items.row(1) == (ItemRow{Second.Number, Second.Url, "a", ""}));
    QVERIFY(items.row(2) == (ItemRow{Third.Number, Third.Url, "", ""}));
    // Three lines were read and all three were placed.
    QCOMPARE(m_state.ImportedLineCount, 3);
    QCOMPARE(m_state.ImportedLines.size(), std::size_t{3});
}

void ItemListFilesTest::lineBreaksInFieldsAddNoRows()
{
    // A title and an address taken from hostile pages.
    const ItemRow hostile{"2", "http://www.meilishuo.com/share/22\r\nhttp://evil.example/y",
                          "Nice shoes\r\n2|http://evil.example/x|Injected", ""};
    fillList({First, hostile, Third});
    save(u("8"));
    openThroughDialog(savedFile("8", 3));

    ItemList &items = m_window->items();
    QCOMPARE(items.rowCount(), 3);
    QVERIFY(items.row(0) == (ItemRow{First.Number, First.Url, First.Title, ""}));
    // The line breaks became blanks; the title's first "|" ends it.
    QVERIFY(items.row(1) == (ItemRow{"2", "http://www.meilishuo.com/share/22 http://evil.example/y",
                                     "Nice shoes 2", ""}));
    QVERIFY(items.row(2) == (ItemRow{Third.Number, Third.Url, Third.Title, ""}));
}

void ItemListFilesTest::fieldsEndWhereTheyEndWhenOpenedAgain()
{
    // The euro sign is GBK 0x80; an end-of-file byte would end the reading.
    const ItemRow euro{"1€"_gbk, "http://x/1€"_gbk, "Boots 99€"_gbk, ""};
    // 0x1A would end the reading at this row.
    const ItemRow enders{"2", "http://x/2\x1A", "t\x1Au", ""};
    fillList({euro, enders, Third});
    save(u("6"));
    openThroughDialog(savedFile("6", 3));

    ItemList &items = m_window->items();
    QCOMPARE(items.rowCount(), 3);
    QVERIFY(items.row(0) == euro);
    // Each 0x1A was written as a blank, so the reading reaches the third row.
    QVERIFY(items.row(1) == (ItemRow{"2", "http://x/2 ", "t u", ""}));
    QVERIFY(items.row(2) == (ItemRow{Third.Number, Third.Url, Third.Title, ""}));
}

void ItemListFilesTest::openReadsAnyTextFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // lineCount counts every line read, the empty ones included. That is why "an empty line is
    // skipped" gives 3 lines but 2 rows.
    QTest::addColumn<QStringList>("rows"); // number|address|title per row
    QTest::addColumn<int>("lineCount");
    QTest::newRow("one line without a line end")
        << QByteArray("7|http://x/7|t") << QStringList{u("7|http://x/7|t")} << 1;
    QTest::newRow("the last line end adds no row")
        << QByteArray("1|http://x/1|a\r\n2|http://x/2|b\r\n")
        << QStringList{u("1|http://x/1|a"), u("2|http://x/2|b")} << 2;
    QTest::newRow("numbers as the file has them")
        << QByteArray("9|u|a\r\n4|v|b") << QStringList{u("9|u|a"), u("4|v|b")} << 2;
    QTest::newRow("fewer fields load empty")
        << QByteArray("1|http://x/1\r\n2\r\n") << QStringList{u("1|http://x/1|"), u("2||")} << 2;
    QTest::newRow("an empty line is skipped")
        << QByteArray("1|u|a\r\n\r\n2|v|b") << QStringList{u("1|u|a"), u("2|v|b")} << 3;
    QTest::newRow("nothing trimmed")
        << QByteArray(" 1 | u | a ") << QStringList{u(" 1 | u | a ")} << 1;
    QTest::newRow("gbk title") << gbkBytes("1|u|"_gbk + "连衣裙"_gbk)
                               << QStringList{u("1|u|连衣裙")} << 1;
    QTest::newRow("ends at a zero byte")
        << QByteArray("1|u|a\r\n\0002|v|b", 13) << QStringList{u("1|u|a")} << 1;
    QTest::newRow("ends at an end-of-file byte")
        << QByteArray("1|u|a\x1A\r\n2|v|b") << QStringList{u("1|u|a")} << 1;
    // 0x80 (the euro sign) and 0xFF are characters of their own: neither takes the "|" or
    // the CR behind it.
    QTest::newRow("a title ending in the euro sign")
        << QByteArray("1|u|Boots 99\x80\r\n2|v|b") << QStringList{u("1|u|Boots 99€"), u("2|v|b")}
        << 2;
    QTest::newRow("a number ending in the euro sign")
        << QByteArray("1\x80|u|a\r\n2|v|b") << QStringList{u("1€|u|a"), u("2|v|b")} << 2;
    QTest::newRow("an address ending in 0xFF")
        << QByteArray("1|u\xFF|a\r\n2|v|b") << QStringList{u("1|u?|a"), u("2|v|b")} << 2;
    QTest::newRow("a title ending in 0xFF")
        << QByteArray("1|u|a\xFF\r\n2|v|b") << QStringList{u("1|u|a?"), u("2|v|b")} << 2;
    QTest::newRow("bare line feeds are no line ends")
        << QByteArray("1|u|a\n2|v|b") << QStringList{u("1|u|a\n2")} << 1;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << 0;
}

void ItemListFilesTest::openReadsAnyTextFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    QFETCH(int, lineCount);
    const QString file = m_folder->filePath(u("any list.txt"));
    writeFile(file, content);
    // The row is there beforehand, so a table matching rows shows that opening replaced it.
    fillList({First}); // opening replaces what was there
    openThroughDialog(file);

    ItemList &items = m_window->items();
    QStringList shown;
    for (int row = 0; row < items.rowCount(); ++row) {
        const ItemRow r = items.row(row);
        QVERIFY(r.Status.empty());
        shown << toQString(r.Number + "|" + r.Url + "|" + r.Title);
    }
    QCOMPARE(shown, rows);
    QCOMPARE(m_state.ImportedLineCount, lineCount);
    QCOMPARE(static_cast<int>(m_state.ImportedLines.size()), lineCount);
}

// Opening clears the list before the dialog, so even a cancel leaves it empty, while ImportedLines
// keeps what it had.
void ItemListFilesTest::openEmptiesTheListEvenWhenCancelled()
{
    fillList({First, Second});
    m_state.ImportedLines = {"kept"};
    openThroughDialog(QString());
    QCOMPARE(m_window->items().rowCount(), 0);
    QCOMPARE(m_state.ImportedLines, TextArray{"kept"});
}

void ItemListFilesTest::openTakesThousandsOfLines()
{
    // Twenty thousand lines; every one must become a row, and the last title must read "title
    // 20000".
    constexpr int Lines = 20000;
    QByteArray content;
    for (int i = 1; i <= Lines; ++i) {
        content += QByteArray::number(i) + "|http://www.meilishuo.com/share/" +
                   QByteArray::number(i) + "|title " + QByteArray::number(i) + "\r\n";
    }
    const QString file = m_folder->filePath(u("big.txt"));
    writeFile(file, content);
    openThroughDialog(file);
    ItemList &items = m_window->items();
    QCOMPARE(items.rowCount(), Lines);
    QCOMPARE(items.cell(Lines - 1, ItemColumn::Title), Text("title 20000"));
    QCOMPARE(m_state.ImportedLineCount, Lines);
}

// The window is shown so the list has a real viewport and scroll bar. After opening, the view must
// be at the bottom with row 199 fully inside it.
void ItemListFilesTest::openEndsShowingTheLastRow()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QByteArray content;
    for (int i = 1; i <= 200; ++i) {
        content += QByteArray::number(i) + "|http://x/" + QByteArray::number(i) + "|t\r\n";
    }
    const QString file = m_folder->filePath(u("long.txt"));
    writeFile(file, content);
    openThroughDialog(file);

    QTableWidget *list = unit<QTableWidget>("超级列表框1");
    QCOMPARE(list->rowCount(), 200);
    QScrollBar *bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0); // longer than the view
    QCOMPARE(bar->value(), bar->maximum());
    const QRect last = list->visualItemRect(list->item(199, 0));
    QVERIFY(list->viewport()->rect().contains(last));
}

void ItemListFilesTest::openOffersTheFileChosenLast()
{
    // The first open sets the file and folder that the next dialog offers.
    const QString first = m_folder->filePath(u("first.txt"));
    writeFile(first, "1|http://x/1|a\r\n");
    openThroughDialog(first);
    QCOMPARE(m_window->items().rowCount(), 1);

    // Clicks 打开 and cancels; the files and the folder the dialog offered.
    const auto offeredOnOpen = [this] {
        std::pair<QStringList, QString> offered;
        // Records what the dialog offers when it opens, then cancels it by choosing no file.
        const testing::BoxAnswererFor<QFileDialog> answer([&offered](QFileDialog &dialog) {
            offered = {dialog.selectedFiles(), QDir(dialog.directory()).canonicalPath()};
            testing::chooseFile(dialog, QString());
        });
        unit<QPushButton>("按钮_打开宝贝")->click();
        return offered;
    };
    const std::pair<QStringList, QString> expected{QStringList{first},
                                                   QDir(m_folder->path()).canonicalPath()};
    QCOMPARE(offeredOnOpen(), expected);
    // Cancelled: the list stays empty, and the choice before is offered again.
    QCOMPARE(m_window->items().rowCount(), 0);
    QCOMPARE(offeredOnOpen(), expected);
}

void ItemListFilesTest::openSurvivesForeignAndBinaryFiles()
{
    // UTF-8 read as GBK: walked as two-byte characters, so a line end right after an odd
    // run of high bytes is taken into the last one, as any GBK reader does.
    const QString utf8File = m_folder->filePath(u("utf8.txt"));
    writeFile(utf8File, QByteArray("1|http://x/1|连衣裙\r\n2|http://x/2|裙"));
    openThroughDialog(utf8File);
    ItemList &items = m_window->items();
    QVERIFY(items.rowCount() >= 1);
    QCOMPARE(items.cell(0, ItemColumn::Number), Text("1"));
    QCOMPARE(items.cell(0, ItemColumn::Url), Text("http://x/1"));
    QVERIFY(!items.cell(0, ItemColumn::Title).empty());

    // Bytes of every value but the two that end a text, a lead byte last.
    QByteArray binary;
    // A fixed seed gives the same pseudo-random bytes on every run. Each byte is the top eight
    // bits of the new state.
    quint32 seed = 12345;
    for (int i = 0; i < 256 * 1024; ++i) {
        seed = seed * 1103515245U + 12345U;
        const char byte = static_cast<char>(seed >> 24);
        // 0 and 0x1A end the reading, so they are replaced with "|" to let the whole file be read.
        binary += (byte == 0 || byte == 0x1A) ? '|' : byte;
    }
    // A lead byte with nothing after it ends the file.
    binary += '\x81';
    const QString binaryFile = m_folder->filePath(u("binary.bin"));
    writeFile(binaryFile, binary);
    openThroughDialog(binaryFile);
    QVERIFY(items.rowCount() > 0);
    // Empty lines are counted but give no row, so the count can only be the larger.
    QVERIFY(m_state.ImportedLineCount >= items.rowCount());
    // A save of what was read stays a list file in Data.
    const auto boxes = save(u("1"));
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QStringList entries = QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    // The save wrote nothing outside Data, whatever bytes the names and titles carried.
    QCOMPARE(entries, (QStringList{u("Data"), u("binary.bin"), u("utf8.txt")}));
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files).size(), 1);
}

void ItemListFilesTest::menuWithoutASelectionShowsTheHint()
{
    fillList({First, Second});
    // With no selection nothing is clicked, so RightClickedItemUrl stays empty.
    rightClickRow(-1);
    QCOMPARE(m_state.RightClickedItemUrl, Text());
    for (QAction *choice : {unit<QAction>("openItemAction"), unit<QAction>("deleteItemAction")}) {
        unit<QLabel>("标签_提示")->setText(u("采集杂志宝贝:"));
        choice->trigger();
        QCOMPARE(m_window->hint().text(), "啊哦！还木有宝贝呦！！"_gbk);
        // The hint goes back to the earlier text after its sped-up ten seconds.
        QTRY_COMPARE(unit<QLabel>("标签_提示")->text(), u("采集杂志宝贝:"));
    }
    QCOMPARE(m_window->items().rowCount(), 2);
    // Neither action opened anything or removed a row.
    QVERIFY(m_openedUrls.isEmpty());
}

void ItemListFilesTest::openItemTrimsAndOpensWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    // The full-width space in the first row is trimmed as well. Only http and https addresses are
    // opened; every other case shows the hint and opens nothing.
    QTest::addColumn<QString>("opened"); // empty: the hint instead
    QTest::newRow("spaces around")
        << u("  http://www.meilishuo.com/share/11　 ") << u("http://www.meilishuo.com/share/11");
    QTest::newRow("https") << u("https://www.meilishuo.com/a") << u("https://www.meilishuo.com/a");
    QTest::newRow("only spaces") << u("  　") << QString();
    QTest::newRow("local path") << u("/etc/passwd") << QString();
    QTest::newRow("file address") << u("file:///etc/passwd") << QString();
    QTest::newRow("script") << u("javascript:alert(1)") << QString();
    QTest::newRow("other scheme") << u("ftp://example.com/a") << QString();
}

void ItemListFilesTest::openItemTrimsAndOpensWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    fillList({First, {"2", fromQString(address), "t", ""}});
    rightClickRow(1);
    // Before the action this holds the address as the cell has it; the action leaves it trimmed.
    QCOMPARE(m_state.RightClickedItemUrl, fromQString(address));
    unit<QAction>("openItemAction")->trigger();

    QCOMPARE(m_state.RightClickedItemUrl, text::trim(fromQString(address)));
    if (opened.isEmpty()) {
        QVERIFY(m_openedUrls.isEmpty());
        QCOMPARE(m_window->hint().text(), "啊哦！还木有宝贝呦！！"_gbk);
        QTRY_COMPARE(unit<QLabel>("标签_提示")->text(), u("采集杂志宝贝:"));
    } else {
        QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(opened)});
        // When an address opens, the hint shows 采集杂志宝贝: rather than the no-item message.
        QCOMPARE(m_window->hint().text(), "采集杂志宝贝:"_gbk);
    }
    QCOMPARE(m_window->items().rowCount(), 2);
}

void ItemListFilesTest::deleteItemRemovesTheSelectedRowOnly()
{
    // The spaces before the address show that the deletion trims it, since RightClickedItemUrl
    // ends up as Second.Url.
    fillList({First, {"2", "  " + Second.Url, "t", ""}, Third});
    rightClickRow(1);
    unit<QAction>("deleteItemAction")->trigger();
    QCOMPARE(m_state.RightClickedItemUrl, Second.Url);
    ItemList &items = m_window->items();
    // Only the selected row goes, and the other rows are not renumbered.
    QCOMPARE(items.rowCount(), 2);
    QVERIFY(items.row(0) == First);
    // The numbers stay as they were.
    QVERIFY(items.row(1) == Third);
}

QTEST_MAIN(ItemListFilesTest)
#include "item_list_files_qtest.moc"
