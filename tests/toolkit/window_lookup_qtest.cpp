// Labels: threaded
// The owned message box and the lookup of the program's top-level windows, offscreen.
#include "platform/message_box.h"
#include "testing/support/box_answerer.h"
#include "toolkit/qt_text.h"
#include "toolkit/window_lookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace tess;
using tess::testing::BoxAnswerer;
using tess::testing::SeenBox;

// A class whose name is longer than the class-name buffer holds.
class AVeryLongWindowClassNameThatTheClassBufferCannotHold : public QWidget
{
    Q_OBJECT
};

namespace {

// Turns a UTF-8 literal into the program's GBK Text through QString, the same conversion used to
// build expected titles.
Text gbk(const char *utf8)
{
    return fromQString(QString::fromUtf8(utf8));
}

} // namespace

// Each box test gives BoxAnswerer the steps to take on the coming box, such as a button text,
// "esc" or "close". It then reads what the answerer saw: title, text, icon, buttons, owner,
// modality and whether the box stayed open after each step.
class WindowLookupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsShowAnInformationBoxOwnedByTheTopWindow();
    void resultIsTheButtonLessOne_data();
    void resultIsTheButtonLessOne();
    void iconFollowsTheStyle_data();
    void iconFollowsTheStyle();
    void givenOwnerOrNone();
    void fromAWorkerThreadTheBoxRunsOnTheUiThread();
    void enumerationListsOnlyVisibleWindows();
    void activeWindowComesFirst();
    void findFirstProcessWindowWithoutVisibleWindows();
    void deadWindowQueriesGiveNothing();
    void ownerDestroyedWhileTheBoxIsUp();
    void titleIsCutToItsBuffer_data();
    void titleIsCutToItsBuffer();
    void aBoxThatCannotBeShownGivesMinusOne();
};

void WindowLookupTest::defaultsShowAnInformationBoxOwnedByTheTopWindow()
{
    // The hidden widget is never shown, so the main window is the only candidate owner.
    QWidget hidden;
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("主窗口"));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    BoxAnswerer answerer({QStringLiteral("确定")});

    // With only a text given, the box gets the 友情提醒 title, the information icon and 确定 alone.
    // Answering 确定 gives 0.
    const int result = ShowMessageBoxOwned(gbk("请求方法无效"));

    QCOMPARE(result, 0);
    const SeenBox &box = answerer.seen();
    QCOMPARE(box.title, QStringLiteral("友情提醒"));
    QCOMPARE(box.text, QStringLiteral("请求方法无效"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(box.parent, &main);
    QCOMPARE(box.modality, Qt::WindowModal);
}

// Each row gives a style number, the steps taken, the expected result and the set of buttons
// shown. For example, style 3 shows 是, 否 and 取消, and answering 否 gives 6.
void WindowLookupTest::resultIsTheButtonLessOne_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("buttons");
    const QString ok = QStringLiteral("确定"), cancel = QStringLiteral("取消"),
                  yes = QStringLiteral("是(&Y)"), no = QStringLiteral("否(&N)"),
                  abort = QStringLiteral("中止(&A)"), retry = QStringLiteral("重试(&R)"),
                  ignore = QStringLiteral("忽略(&I)"), esc = QStringLiteral("esc"),
                  close = QStringLiteral("close");

    QTest::newRow("ok") << 64 << QStringList{ok} << 0 << QStringList{ok};
    QTest::newRow("ok esc") << 48 << QStringList{esc} << 0 << QStringList{ok};
    QTest::newRow("okcancel cancel") << 1 << QStringList{cancel} << 1 << QStringList{ok, cancel};
    // Closing a box that has Cancel counts as Cancel: 1, the same as pressing it.
    QTest::newRow("okcancel close") << 1 << QStringList{close} << 1 << QStringList{ok, cancel};
    QTest::newRow("abort") << 2 << QStringList{abort} << 2 << QStringList{abort, retry, ignore};
    QTest::newRow("ignore") << 2 << QStringList{ignore} << 4 << QStringList{abort, retry, ignore};
    QTest::newRow("yesnocancel no") << 3 << QStringList{no} << 6 << QStringList{yes, no, cancel};
    QTest::newRow("yesnocancel esc") << 3 << QStringList{esc} << 1 << QStringList{yes, no, cancel};
    QTest::newRow("yesno yes") << 4 << QStringList{yes} << 5 << QStringList{yes, no};
    // 36 shows the same yes/no pair as 4. In iconFollowsTheStyle, 32 is the question icon, so here
    // it changes only the icon, not the buttons or the result.
    QTest::newRow("yesno no") << 36 << QStringList{no} << 6 << QStringList{yes, no};
    // Without Cancel, Escape and closing leave the box up, as on Windows.
    QTest::newRow("yesno esc stays")
        << 4 << QStringList{esc, close, yes} << 5 << QStringList{yes, no};
    QTest::newRow("retrycancel retry")
        << 5 << QStringList{retry} << 3 << QStringList{retry, cancel};
}

void WindowLookupTest::resultIsTheButtonLessOne()
{
    QFETCH(int, style);
    QFETCH(QStringList, steps);
    QFETCH(int, expected);
    QFETCH(QStringList, buttons);
    BoxAnswerer answerer(steps);

    // A null owner is passed, so no window ownership comes into these rows.
    const int result = ShowMessageBoxOwned(gbk("选择"), style, gbk("提示"), nullptr);

    QCOMPARE(result, expected);
    // Which buttons, not in which order: the button box places them by role.
    QStringList shown = answerer.seen().buttons;
    shown.sort();
    buttons.sort();
    QCOMPARE(shown, buttons);
    QCOMPARE(answerer.seen().title, QStringLiteral("提示"));
    const std::vector<bool> &open = answerer.seen().openAfterStep;
    // There is one flag per step. Every flag but the last must be true, so in the "yesno esc
    // stays" row the box was still up after esc and after close, and only 是 closed it.
    QCOMPARE(open.size(), std::size_t(steps.size()));
    QVERIFY(std::all_of(open.begin(), open.end() - 1, [](bool up) { return up; }));
}

void WindowLookupTest::iconFollowsTheStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("none") << 0 << QMessageBox::NoIcon;
    QTest::newRow("stop") << 16 << QMessageBox::Critical;
    QTest::newRow("question") << 32 << QMessageBox::Question;
    QTest::newRow("exclamation") << 48 << QMessageBox::Warning;
    QTest::newRow("information") << 64 << QMessageBox::Information;
}

void WindowLookupTest::iconFollowsTheStyle()
{
    QFETCH(int, style);
    QFETCH(QMessageBox::Icon, icon);
    BoxAnswerer answerer({QStringLiteral("确定")});

    // The same numbers through messageBoxA. Answering 确定 gives IDOK for each icon style, so the
    // style's icon never changes the buttons.
    QCOMPARE(messageBoxA(nullptr, gbk("图标"), gbk("提示"), style), IDOK);
    QCOMPARE(answerer.seen().icon, icon);
}

void WindowLookupTest::givenOwnerOrNone()
{
    QWidget first, second;
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    {
        BoxAnswerer answerer({QStringLiteral("确定")});
        // With no owner, the box is application-modal and has no parent even though two windows
        // are visible. The empty braces take the default style and title.
        QCOMPARE(ShowMessageBoxOwned(gbk("无主"), {}, {}, nullptr), 0);
        QCOMPARE(answerer.seen().parent, nullptr);
        QCOMPARE(answerer.seen().modality, Qt::ApplicationModal);
    }
    {
        BoxAnswerer answerer({QStringLiteral("确定")});
        // A given owner makes the box its child and window-modal.
        QCOMPARE(ShowMessageBoxOwned(gbk("有主"), {}, {}, &first), 0);
        QCOMPARE(answerer.seen().parent, &first);
        QCOMPARE(answerer.seen().modality, Qt::WindowModal);
    }
}

void WindowLookupTest::fromAWorkerThreadTheBoxRunsOnTheUiThread()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("窗口"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowInfoList onUi;
    EnumerateTopWindows(onUi);
    BoxAnswerer answerer({QStringLiteral("取消")});
    // -100 marks "no answer yet"; ShowMessageBoxOwned gives -1 or more, as the other tests show.
    std::atomic<int> result = -100;
    WindowInfoList fromWorker;

    // The worker enumerates windows and asks for an OK/Cancel box. The box must be shown on the UI
    // thread, as answerer.seen().onUiThread checks, so the worker blocks until the UI thread has
    // answered it.
    std::thread worker([&] {
        EnumerateTopWindows(fromWorker);
        result = ShowMessageBoxOwned(gbk("线程"), 1);
    });
    // QTRY spins the event loop, which lets the UI thread show and answer the worker's box. A
    // plain join here would leave the worker waiting forever.
    QTRY_VERIFY_WITH_TIMEOUT(result != -100, 30000);
    worker.join();

    QCOMPARE(result.load(), 1);
    QVERIFY(answerer.seen().onUiThread);
    QCOMPARE(answerer.seen().parent, &window);
    // Enumeration from the worker sees the same windows as from the UI thread, and reports the UI
    // thread's id for them.
    QCOMPARE(fromWorker.size(), onUi.size());
    QCOMPARE(fromWorker.front().handle, &window);
    QCOMPARE(fromWorker.front().threadId, onUi.front().threadId);
}

void WindowLookupTest::enumerationListsOnlyVisibleWindows()
{
    QWidget older;
    older.setWindowTitle(QStringLiteral("甲窗口"));
    QWidget hidden;
    hidden.setWindowTitle(QStringLiteral("隐藏"));
    // Shown and then hidden, so it has had a native window but must not be listed.
    hidden.show();
    hidden.hide();
    AVeryLongWindowClassNameThatTheClassBufferCannotHold untitled;
    QWidget longTitle;
    longTitle.setWindowTitle(QString(200, QChar(0x4E2D))); // 400 GBK bytes
    for (QWidget *window :
         {static_cast<QWidget *>(&older), static_cast<QWidget *>(&untitled), &longTitle}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // With no active window, the list order is only the showing order, newest first: longTitle,
    // untitled, older.
    QApplication::setActiveWindow(nullptr);
    // The list starts with three stale entries; enumeration must replace them all, not append to
    // them.
    WindowInfoList list(3, WindowInfo{nullptr, 1, 2, "stale", "stale"});

    const int count = EnumerateTopWindows(list);

    QCOMPARE(count, 3);
    QCOMPARE(list.size(), std::size_t(3));
    QCOMPARE(list[0].handle, &longTitle);
    QCOMPARE(list[1].handle, &untitled);
    QCOMPARE(list[2].handle, &older);
    for (const WindowInfo &info : list) {
        QCOMPARE(qint64(info.processId), QCoreApplication::applicationPid());
        QVERIFY(info.threadId != 0);
        QCOMPARE(info.threadId, list[0].threadId);
    }
    // 200 characters are 400 bytes. The title keeps 127 characters, 254 bytes, because the 128th
    // would need bytes 255 and 256 and half a character is not kept.
    QCOMPARE(list[0].title,
             fromQString(QString(127, QChar(0x4E2D)))); // 254 bytes: no half character
    QCOMPARE(list[0].className, Text("QWidget"));
    QCOMPARE(list[1].title, Text());
    // The class name is cut to its first 49 characters.
    QCOMPARE(list[1].className, Text("AVeryLongWindowClassNameThatTheClassBufferCannotH"));
    QCOMPARE(list[2].title, gbk("甲窗口"));
}

void WindowLookupTest::activeWindowComesFirst()
{
    QWidget older, newer;
    older.show();
    newer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&newer));
    // The older window is made active, so it moves ahead of the newer one. FindFirstProcessWindow
    // gives the same first entry.
    QApplication::setActiveWindow(&older);
    QTRY_COMPARE(QApplication::activeWindow(), &older);

    WindowInfoList list;
    QCOMPARE(EnumerateTopWindows(list), 2);
    QCOMPARE(list[0].handle, &older);
    QCOMPARE(list[1].handle, &newer);
    QCOMPARE(FindFirstProcessWindow(QCoreApplication::applicationPid()), &older);
}

void WindowLookupTest::findFirstProcessWindowWithoutVisibleWindows()
{
    QWidget hidden;
    hidden.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hidden));
    const auto pid = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    // Another process id finds nothing even while one of this process's windows is visible.
    QCOMPARE(FindFirstProcessWindow(pid + 1), nullptr);
    hidden.hide();

    QCOMPARE(FindFirstProcessWindow(pid), nullptr);
    WindowInfoList list(1);
    // With every window hidden, the count is 0 and the pre-sized list is emptied.
    QCOMPARE(EnumerateTopWindows(list), 0);
    QVERIFY(list.empty());
}

void WindowLookupTest::deadWindowQueriesGiveNothing()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("将关闭"));
    const WindowHandle handle = window.get();
    QCOMPARE(QueryWindowTitle(handle), gbk("将关闭"));
    // The handle outlives the widget. Each query on it must then give 0 or an empty Text.
    window.reset();

    QCOMPARE(QueryWindowProcessId(handle), 0u);
    QCOMPARE(QueryWindowThreadId(handle), 0u);
    QCOMPARE(QueryWindowTitle(handle), Text());
    QCOMPARE(QueryWindowClass(handle), Text());
}

void WindowLookupTest::titleIsCutToItsBuffer_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("kept");
    const QString han(QChar(0x4E2D));
    // 255 ASCII bytes fit whole and a 256th is dropped, so a title keeps at most 255 bytes.
    QTest::newRow("ascii fits") << QString(255, u'a') << QString(255, u'a');
    QTest::newRow("ascii cut") << QString(256, u'a') << QString(255, u'a');
    QTest::newRow("double-byte fits")
        << QStringLiteral("a") + han.repeated(127) << QStringLiteral("a") + han.repeated(127);
    // 128 characters are 256 bytes; 127 (254 bytes) are kept.
    QTest::newRow("no half character") << han.repeated(128) << han.repeated(127);
    // The euro sign is the one byte 0x80 in GBK: it fits the buffer's last byte.
    const QString euro(QChar(0x20AC));
    QTest::newRow("euro sign on the last byte")
        << QString(254, u'a') + euro + euro << QString(254, u'a') + euro;
}

void WindowLookupTest::titleIsCutToItsBuffer()
{
    QFETCH(QString, title);
    QFETCH(QString, kept);
    QWidget window;
    window.setWindowTitle(title);

    QCOMPARE(QueryWindowTitle(&window), fromQString(kept));
}

void WindowLookupTest::aBoxThatCannotBeShownGivesMinusOne()
{
    // No button set has the number 7.
    QCOMPARE(ShowMessageBoxOwned(gbk("无按钮"), 7, {}, nullptr), -1);
    // A box that fails to show leaves no modal widget behind.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void WindowLookupTest::ownerDestroyedWhileTheBoxIsUp()
{
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    // The answerer destroys the owner while the box is up instead of pressing a button.
    tess::testing::BoxAnswererFor<QMessageBox> answerer(
        [&owner](QMessageBox & /*box*/) { owner.reset(); });

    // The box goes down with its owner, as if closed: Cancel.
    QCOMPARE(messageBoxA(owner.get(), gbk("主窗口将关闭"), gbk("提示"), MB_OKCANCEL), IDCANCEL);
    QVERIFY(answerer.sawABox());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(WindowLookupTest)
#include "window_lookup_qtest.moc"
