/*
 * Tests icon decoding and the tray module against FakeTrayShell, which records every notify call
 * and can replay mouse messages and a taskbar restart. IconFromBytes gets ICO files built here:
 * icoFile has Qt write a bitmap icon, while pngIco writes the header and directory by hand around
 * PNG images, so withEntryField can corrupt single directory fields. The TrayModule fixture builds
 * a TrayIconModule over the shell with an end callback that records exit codes, gives a
 * NotingWindow an icon and registers the taskbar-created message. Tests then add, modify, remove
 * and balloon the icon, checking the shell's record and the messages that reach the window.
 */
#include "platform/clock.h"
#include "tests/mock/fake_tray_shell.h"
#include "toolkit/tray_icon.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace tess {
namespace {

using testing::FakeTrayShell;
using tray::NotifyMessage;

QImage square(int size, QColor colour)
{
    // ARGB32 keeps an alpha channel; a solid square of known size can be read back through
    // availableSizes.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An .ico file of one bitmap image, as icon editors write it.
ByteArray icoFile(int size, QColor colour)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ICO");
    writer.write(square(size, colour));
    return bytes.toStdString();
}

// Appends the low width bytes of value, lowest first: putLe(out, 0x1234, 2) appends 0x34 then
// 0x12, and higher bytes are dropped.
void putLe(ByteArray &out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// An .ico file whose images are PNGs, directory entries as given.
ByteArray pngIco(const std::vector<int> &sizes)
{
    std::vector<ByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        square(size, Qt::red).save(&buffer, "PNG");
        images.push_back(png.toStdString());
    }
    ByteArray out;
    // Six-byte header: a reserved zero word, type 1 for an icon, then the entry count.
    putLe(out, 0, 2);
    putLe(out, 1, 2);
    putLe(out, static_cast<std::uint32_t>(sizes.size()), 2);
    // Image data starts after the header and one 16-byte entry per image: two images put the first
    // at 6 + 32 = 38.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Width and height are single bytes, then a zero word for colour count and reserved,
        // planes 1, 32 bits per pixel, byte length and offset.
        putLe(out, static_cast<std::uint32_t>(sizes[i]), 1);
        putLe(out, static_cast<std::uint32_t>(sizes[i]), 1);
        putLe(out, 0, 2);
        putLe(out, 1, 2);
        putLe(out, 32, 2);
        putLe(out, static_cast<std::uint32_t>(images[i].size()), 4);
        putLe(out, offset, 4);
        // Offsets add up in directory order, so the images follow one another with no gaps.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const ByteArray &image : images) {
        out += image;
    }
    return out;
}

// ---- IconFromBytes ----

struct IconCase
{
    const char *name;
    // Builds the file when the case runs rather than when the suite is set up.
    std::function<ByteArray()> bytes;
    // Directory entry to decode; made says whether a non-null icon is expected, and width gives
    // its expected square size.
    int index;
    bool made;
    int width;
};

// Prints only the name in failure messages instead of a raw dump of the struct and its function.
void PrintTo(const IconCase &c, std::ostream *out)
{
    *out << c.name;
}

class IconFromBytesTest : public ::testing::TestWithParam<IconCase>
{
};

TEST_P(IconFromBytesTest, FollowsTheIcoDirectory)
{
    const IconCase &c = GetParam();
    // -1 marks "not written"; the sizes are checked only when an icon is expected.
    int width = -1;
    int height = -1;
    const QIcon icon = IconFromBytes(c.bytes(), c.index, &width, &height);
    EXPECT_EQ(!icon.isNull(), c.made);
    if (c.made) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.width);
        EXPECT_EQ(icon.availableSizes().value(0), QSize(c.width, c.width));
    }
}

// Overwrites four little-endian bytes at at. The directory starts at byte 6, so 14 is the first
// entry's byte length and 18 its offset.
ByteArray withEntryField(ByteArray bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// TooShortForEntry keeps 21 bytes, one short of the 6-byte header plus one 16-byte entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, IconFromBytesTest,
    ::testing::Values(IconCase{"BitmapImage", [] { return icoFile(16, Qt::blue); }, 0, true, 16},
                      IconCase{"PngImage", [] { return pngIco({24}); }, 0, true, 24},
                      IconCase{"SecondImage",
                               [] {
                                   // Index 1 selects the second entry, so 32 is expected, not 16.
                                   return pngIco({16, 32});
                               },
                               1, true, 32},
                      IconCase{"NoBytes", [] { return ByteArray(); }, 0, false, 0},
                      IconCase{"TooShortForEntry",
                               [] { return icoFile(16, Qt::blue).substr(0, 21); }, 0, false, 0},
                      IconCase{"EntryBeyondTheBytes", [] { return pngIco({16}); }, 5, false, 0},
                      IconCase{"NegativeIndex", [] { return pngIco({16}); }, -1, false, 0},
                      IconCase{"ImageCutShort",
                               [] {
                                   const ByteArray b = icoFile(16, Qt::blue);
                                   // Dropping the last byte leaves the image running past the end
                                   // of the data.
                                   return b.substr(0, b.size() - 1);
                               },
                               0, false, 0},
                      IconCase{"OffsetPastTheEnd",
                               [] { return withEntryField(pngIco({16}), 18, 0xFFFFFFF0u); }, 0,
                               false, 0},
                      IconCase{"SizeWrapsAround",
                               [] { return withEntryField(pngIco({16}), 14, 0xFFFFFFFFu); }, 0,
                               false, 0},
                      IconCase{"GarbageImage",
                               [] {
                                   ByteArray b = pngIco({16});
                                   // Byte 22 is where the single entry ends, so the directory
                                   // stays intact while the PNG data becomes unreadable.
                                   std::fill(b.begin() + 22, b.end(), '\x5A');
                                   return b;
                               },
                               0, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the module ----

// A window that notes what reaches it.
class NotingWindow : public QWidget
{
public:
    std::vector<std::uint32_t> messages;
    std::function<void()> onClose;

protected:
    bool event(QEvent *event) override
    {
        // Forwarded window messages are recorded and accepted here, so QWidget never handles them.
        if (event->type() == tray::WindowMessageEvent::eventType()) {
            messages.push_back(static_cast<tray::WindowMessageEvent *>(event)->message());
            return true;
        }
        return QWidget::event(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // Runs before the close is accepted, so it sees the shell's state at that moment.
        if (onClose) {
            onClose();
        }
        event->accept();
    }
};

class TrayModule : public ::testing::Test
{
protected:
    // shell and endCodes are declared before module, so they are already built when it is
    // constructed from them.
    TrayModule() : module(shell, [this](int code) { endCodes.push_back(code); })
    {
        // TrayAddIcon without bytes takes this window icon; a window without one is refused.
        window.setWindowIcon(QIcon(QPixmap::fromImage(square(32, Qt::green))));
        // Runs before every test; it makes no shell call, as the next test checks.
        module.RegisterTaskbarCreatedMessage();
    }

    bool addWithCallback(std::optional<std::string_view> tip = "tip")
    {
        // No icon bytes, so the window's icon is used; mouse codes pile up in mouse.
        return module.TrayAddIcon(window, std::nullopt, tip,
                                  [this](std::int32_t m) { mouse.push_back(m); });
    }

    FakeTrayShell shell;
    std::vector<int> endCodes;
    TrayIconModule module;
    NotingWindow window;
    std::vector<std::int32_t> mouse;
};

TEST_F(TrayModule, InitialiserRegistersTaskbarCreated)
{
    EXPECT_EQ(module.TaskbarCreatedMessage(), shell.registerWindowMessage("taskbarcreated"));
    EXPECT_NE(module.TaskbarCreatedMessage(), 0U);
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(TrayModule, AddFillsTheRecordAndShowsTheWindowsIcon)
{
    ASSERT_TRUE(addWithCallback("Corvanta"));
    const tray::NotifyIconData &data = module.TrayIconData();
    EXPECT_EQ(data.cbSize, 488U);
    EXPECT_EQ(data.hWnd, &window);
    EXPECT_EQ(data.uID, 1U);
    EXPECT_EQ(data.uFlags, 7U);
    EXPECT_EQ(data.uCallbackMessage, 123456U);
    EXPECT_EQ(data.szTip, "Corvanta");
    EXPECT_EQ(data.dwState, 0U);
    EXPECT_EQ(data.uTimeout, 0U);
    ASSERT_EQ(shell.calls.size(), 1U);
    EXPECT_EQ(shell.calls[0].message, NotifyMessage::Add);
    EXPECT_TRUE(shell.shown);
    // Equal cache keys show the shell got the window's own icon rather than one rebuilt from
    // pixels.
    EXPECT_EQ(shell.icon.cacheKey(), window.windowIcon().cacheKey());
    // The module now intercepts the window, which later lets it re-add the icon and act on close.
    EXPECT_TRUE(module.isSubclassed());
}

TEST_F(TrayModule, WindowWithoutIconIsLeftAlone)
{
    NotingWindow bare;
    ASSERT_TRUE(bare.windowIcon().isNull());
    EXPECT_FALSE(module.TrayAddIcon(bare, std::nullopt, "tip", [](std::int32_t) {}));
    EXPECT_FALSE(module.isSubclassed());
    EXPECT_TRUE(shell.calls.empty());
    // Its close does not go through the module.
    bare.show();
    bare.close();
    EXPECT_TRUE(endCodes.empty());
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(TrayModule, IconBytesThatHoldNoIconAddNothing)
{
    // Undecodable bytes fail before any shell call or interception.
    EXPECT_FALSE(module.TrayAddIcon(window, std::string_view("not an icon"), "tip"));
    EXPECT_FALSE(module.isSubclassed());
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(TrayModule, IconFromBytesIsShown)
{
    const ByteArray ico = pngIco({16});
    ASSERT_TRUE(module.TrayAddIcon(window, ico, "tip"));
    // Supplied bytes take priority over the window icon.
    EXPECT_EQ(shell.icon.availableSizes().value(0), QSize(16, 16));
}

struct CutCase
{
    const char *name;
    std::size_t length;
    std::size_t kept;
    // Which text: 0 tip, 1 balloon title, 2 balloon text.
    int field;
};

void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class TrayTextCut : public TrayModule, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P(TrayTextCut, LongTextsAreCutToTheirFields)
{
    const CutCase &c = GetParam();
    const Text long_(c.length, 'x');
    // Only the field under test gets the long text; the others get short values.
    ASSERT_TRUE(addWithCallback(c.field == 0 ? long_ : Text("t")));
    if (c.field == 1) {
        module.TrayShowBalloon(long_, "b", tray::InfoInformation);
    } else if (c.field == 2) {
        module.TrayShowBalloon("t", long_, tray::InfoInformation);
    }
    const Text seen = c.field == 0   ? shell.tip
                      : c.field == 1 ? shell.balloonTitle
                                     : shell.balloonText;
    EXPECT_EQ(seen, Text(c.kept, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayTextCut,
    ::testing::Values(CutCase{"Tip200", 200, 127, 0}, CutCase{"Tip127", 127, 127, 0},
                      CutCase{"Tip5", 5, 5, 0}, CutCase{"Title70", 70, 63, 1},
                      CutCase{"Title63", 63, 63, 1}, CutCase{"Text300", 300, 255, 2},
                      CutCase{"Text255", 255, 255, 2}, CutCase{"Text0", 0, 0, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayModule, SecondAddChangesOnlyTheTip)
{
    ASSERT_TRUE(addWithCallback("first"));
    const QIcon before = shell.icon;
    std::vector<std::int32_t> other;
    EXPECT_TRUE(module.TrayAddIcon(window, std::nullopt, "second",
                                   [&other](std::int32_t m) { other.push_back(m); }));
    ASSERT_EQ(shell.calls.size(), 2U);
    EXPECT_EQ(shell.calls[1].message, NotifyMessage::Modify);
    EXPECT_EQ(shell.tip, "second");
    EXPECT_EQ(shell.icon.cacheKey(), before.cacheKey());
    // The first callback stays.
    shell.mouse(tray::LeftButtonDown);
    EXPECT_EQ(mouse, std::vector<std::int32_t>{513});
    EXPECT_TRUE(other.empty());
    // Without bytes and tip nothing is asked of the shell.
    EXPECT_TRUE(module.TrayAddIcon(window));
    EXPECT_EQ(shell.calls.size(), 2U);
}

TEST_F(TrayModule, SecondAddWithBytesChangesIconThenTip)
{
    ASSERT_TRUE(addWithCallback("first"));
    EXPECT_TRUE(module.TrayAddIcon(window, pngIco({24}), "second"));
    // Add, a Modify for the icon, then a last Modify carrying the tip.
    ASSERT_EQ(shell.calls.size(), 3U);
    EXPECT_EQ(shell.icon.availableSizes().value(0), QSize(24, 24));
    EXPECT_EQ(shell.calls[2].data.szTip, "second");
}

TEST_F(TrayModule, SetIconWithBadBytesKeepsTheIcon)
{
    ASSERT_TRUE(addWithCallback());
    const qint64 key = shell.icon.cacheKey();
    // A failed decode makes no shell call, so the last good icon stays shown.
    EXPECT_FALSE(module.TraySetIcon("junk"));
    EXPECT_EQ(shell.calls.size(), 1U);
    EXPECT_EQ(shell.icon.cacheKey(), key);
}

TEST_F(TrayModule, MouseMessagesGoToTheCallbackOnly)
{
    ASSERT_TRUE(addWithCallback());
    for (std::intptr_t m : {tray::LeftButtonDown, tray::LeftDoubleClick, tray::RightButtonDown,
                            tray::MiddleButtonDown}) {
        shell.mouse(m);
    }
    // Codes arrive in order, and none of them is forwarded to the window.
    EXPECT_EQ(mouse, (std::vector<std::int32_t>{513, 515, 516, 519}));
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(TrayModule, CallbackMessageWithoutCallbackReachesTheWindow)
{
    ASSERT_TRUE(module.TrayAddIcon(window, std::nullopt, "tip"));
    shell.mouse(tray::LeftButtonDown);
    // With no callback, the module forwards the callback message to the window as a
    // WindowMessageEvent.
    EXPECT_EQ(window.messages, std::vector<std::uint32_t>{TrayCallbackMessage});
}

TEST_F(TrayModule, RecreatedTaskbarGetsTheIconBack)
{
    ASSERT_TRUE(addWithCallback("my tip"));
    module.TrayShowBalloon("title", "text", tray::InfoInformation);
    const qint64 key = shell.icon.cacheKey();
    // The module re-adds from its stored record with the first add's flags, so tip, icon and
    // callback come back.
    shell.recreateTaskbar();
    ASSERT_TRUE(shell.shown);
    EXPECT_EQ(shell.calls.back().message, NotifyMessage::Add);
    EXPECT_EQ(shell.calls.back().data.uFlags, 7U);
    EXPECT_EQ(shell.tip, "my tip");
    EXPECT_EQ(shell.icon.cacheKey(), key);
    shell.mouse(tray::LeftDoubleClick);
    EXPECT_EQ(mouse, std::vector<std::int32_t>{515});
    // The window hears of it too.
    EXPECT_EQ(window.messages, std::vector<std::uint32_t>{module.TaskbarCreatedMessage()});
}

TEST_F(TrayModule, RefusedFirstAddIsMadeGoodWhenTheTaskbarComes)
{
    // The shell refuses the add, yet the module still intercepts the window so the taskbar-created
    // message can trigger a retry.
    shell.accepts = false;
    EXPECT_FALSE(addWithCallback());
    EXPECT_TRUE(module.isSubclassed());
    EXPECT_FALSE(shell.shown);
    shell.accepts = true;
    shell.recreateTaskbar();
    EXPECT_TRUE(shell.shown);
    shell.mouse(tray::RightButtonDown);
    EXPECT_EQ(mouse, std::vector<std::int32_t>{516});
}

TEST_F(TrayModule, ClosingTheWindowRemovesTheIconThenEndsWithZero)
{
    ASSERT_TRUE(addWithCallback());
    std::vector<std::string> order;
    // Records whether the icon was still shown when the window's own close handler ran.
    window.onClose = [&] { order.push_back(shell.shown ? "closed with icon" : "closed"); };
    window.show();
    EXPECT_TRUE(window.close());
    order.push_back("ended " + std::to_string(endCodes.size()));
    // The icon is gone before the close handler runs, and the end callback has fired by the time
    // close returns.
    EXPECT_EQ(order, (std::vector<std::string>{"closed", "ended 1"}));
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_EQ(shell.calls.back().message, NotifyMessage::Delete);
    EXPECT_FALSE(module.isSubclassed());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrayModule, RemoveIconWithoutAddDoesNothing)
{
    // With nothing added, removal makes no shell call.
    module.TrayRemoveIcon();
    EXPECT_TRUE(shell.calls.empty());
    ASSERT_TRUE(addWithCallback());
    module.TrayRemoveIcon();
    EXPECT_EQ(shell.count(NotifyMessage::Delete), 1U);
    // A second removal is a no-op, and the module forgets the icon, so the next add sends Add
    // again.
    module.TrayRemoveIcon();
    EXPECT_EQ(shell.count(NotifyMessage::Delete), 1U);
    // A later add starts over.
    ASSERT_TRUE(addWithCallback());
    EXPECT_EQ(shell.count(NotifyMessage::Add), 2U);
}

TEST_F(TrayModule, BalloonSendsOnlyItsOwnFields)
{
    ASSERT_TRUE(addWithCallback("tip"));
    EXPECT_EQ(module.TrayShowBalloon("title", "text", tray::InfoInformation), 1);
    const tray::NotifyIconData &sent = shell.calls.back().data;
    // The balloon sends only the info flag, while the record still holds the tip.
    EXPECT_EQ(sent.uFlags, tray::FlagInfo);
    EXPECT_EQ(sent.dwInfoFlags, 1U);
    EXPECT_EQ(sent.szTip, "tip"); // kept in the record
    EXPECT_EQ(shell.balloonTitle, "title");
    // Without a hide delay no timer starts.
    EXPECT_FALSE(module.balloonTimerActive());
    // Hiding sends the info flag again with zero info flags and empty title and text.
    module.TrayHideBalloon();
    EXPECT_EQ(shell.calls.back().data.uFlags, tray::FlagInfo);
    EXPECT_EQ(shell.calls.back().data.dwInfoFlags, 0U);
    EXPECT_EQ(shell.balloonTitle, "");
    EXPECT_EQ(shell.balloonText, "");
}

TEST_F(TrayModule, BalloonWithHideDelayGoesOnce)
{
    // At scale 0.01 the 5000 ms hide delay lasts about 50 ms of real time, well inside qWaitFor's
    // limit.
    clock::setTimeScale(0.01);
    ASSERT_TRUE(addWithCallback());
    // With a delay the call returns 741852 instead of the 1 returned without one.
    EXPECT_EQ(module.TrayShowBalloon("title", "text", tray::InfoInformation, 5000), 741852);
    EXPECT_TRUE(module.balloonTimerActive());
    EXPECT_EQ(shell.balloonText, "text");
    EXPECT_TRUE(QTest::qWaitFor([this] { return shell.balloonText.empty(); }, 5000));
    EXPECT_FALSE(module.balloonTimerActive());
    const std::size_t calls = shell.calls.size();
    // No further shell calls after 200 ms show the hide timer fired only once.
    QTest::qWait(200);
    EXPECT_EQ(shell.calls.size(), calls);
    clock::setTimeScale(1.0);
}

TEST_F(TrayModule, BalloonBeforeAddHasNoTimer)
{
    // Before any add both forms return 0, with or without a delay.
    EXPECT_EQ(module.TrayShowBalloon("t", "x", tray::InfoInformation, 100), 0);
    EXPECT_EQ(module.TrayShowBalloon("t", "x", tray::InfoInformation), 0);
}

} // namespace
} // namespace tess
