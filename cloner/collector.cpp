#include "cloner/collector.h"

#include "cloner/cloning.h"
#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "cloner/login_check.h"
#include "cloner/service_interface.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/http_threaded.h"
#include "toolkit/qt_text.h"
#include "toolkit/regex_matcher.h"
#include "toolkit/text_between.h"
#include "toolkit/timing.h"
#include "ui_main_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tess {

using namespace literals;

namespace {

// Consecutive magazine-page requests without any answer (no connection, an address the
// service cannot be asked with, the time-out) after which a collection gives up: paging on
// would only repeat the failure for ever.
constexpr int UnansweredPagesToGiveUp = 3;

// Every request of a collection: a GET through the shared cookie store, the answer
// converted from UTF-8 and read as a text. `answered` tells whether any answer came.
Text fetchText(Text address, bool *answered = nullptr)
{
    Text headers;
    Text page = text::fromBytes(HttpRequestWithTimeout(address, HttpMethodGet, {}, {}, {}, {},
                                                       std::nullopt, &headers, ConvertFromUtf8));
    if (answered != nullptr) {
        // Without an answer the raw headers read as blanks only.
        *answered = !text::trim(headers).empty();
    }
    return page;
}

Text cutBetween(std::string_view answer, std::string_view left, std::string_view right)
{
    Text leftMarker(left);
    Text rightMarker(right);
    return TextBetween(answer, leftMarker, rightMarker);
}

Text magazinePageUrl(const Settings &settings, int frame, int page, const Text &magazineId)
{
    using namespace service;
    return settings.ServiceBaseUrl + Text(MagazinePosterPath) + Text(MagazineFrameKey) +
           text::fromInteger(frame) + Text(MagazinePageKey) + text::fromInteger(page) +
           Text(MagazineGroupKey) + magazineId + Text(MagazineTimestampKey) + JsTimestampMillis();
}

// The log while the shares are resolved: the progress text is put whole into the log at
// the first share; from then on only its "加载进度" line changes, so only that line is
// written again and the rest of the text stays as it stands.
class ProgressLog
{
public:
    ProgressLog(QPlainTextEdit &log, std::size_t total)
        : m_log(log), m_head(toQString("采集完成！\r\n正在加载宝贝数据，请等待...\r\n"_gbk)),
          m_linePrefix(toQString("加载进度: "_gbk)),
          m_lineSuffix(QLatin1Char('/') + QString::number(total)),
          m_tail(toQString("\r\n\r\n提示: 软件只加载淘宝网宝贝数据，其他网站数据不加载!\r\n"_gbk))
    {
    }

    void show(std::size_t done)
    {
        ui::assertUiThread();
        const QString line = m_linePrefix + QString::number(done) + m_lineSuffix;
        QTextBlock shown = m_log.document()->findBlockByNumber(LineBlock);
        if (m_shownLine.isEmpty() || !shown.isValid() || shown.text() != m_shownLine) {
            m_log.setPlainText(m_head + line + m_tail);
        } else {
            // One edit block: the cursor does not lay the line out again for its own sake.
            QTextCursor cursor(shown);
            cursor.beginEditBlock();
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(line);
            cursor.endEditBlock();
        }
        m_shownLine = line;
    }

private:
    // The progress line's place in the text: after the two lines of the head.
    static constexpr int LineBlock = 2;

    QPlainTextEdit &m_log;
    const QString m_head;
    const QString m_linePrefix;
    const QString m_lineSuffix;
    const QString m_tail;
    QString m_shownLine;
};

} // namespace

Collector::Collector(const GroupContext &context, Cloning &cloning)
    : m_context(context), m_cloning(cloning)
{
    // Nobody undoes what the program writes into its read-only log: the writes keep no
    // undo record.
    m_context.units.ui.编辑框_采集动态->setUndoRedoEnabled(false);
}

void Collector::OnCollectButtonClick()
{
    ClonerState &state = m_context.state;
    Ui::MainWindow &units = m_context.units.ui;
    if (state.TaskState == RunState::Busy) {
        m_context.hint.ShowHintWarning("亲爱的！现在正在采集或克隆哦，不能再点了！！"_gbk);
        return;
    }
    if (!IsMemberLoggedIn(m_context.settings)) {
        ShowNotLoggedInMessage();
        return;
    }
    state.TaskState = RunState::Busy;
    const std::uint64_t run = ++state.CollectionRun;
    state.CollectedShareIds.clear();
    m_context.items.clear();
    const Text sourceMagazineId = text::trim(fromQString(units.编辑框_原杂志ID->text()));
    state.TargetMagazineId = text::trim(fromQString(units.编辑框_杂志ID->text()));

    if (!pageThroughMagazine(sourceMagazineId, run)) {
        return;
    }
    appendLog("采集完成！\r\n正在加载宝贝数据，请等待...\r\n"_gbk);
    if (!resolveShares(run)) {
        return;
    }
    state.TaskState = RunState::Idle;
    if (units.选择框_自动克隆->isChecked()) {
        m_cloning.OnCloneButtonClick();
    }
    appendLog("宝贝已全部加载完成！\r\n可以开始克隆了哦~\r\n"_gbk);
    m_context.statusBar.setText(1, " 宝贝已全部加载完成！可以开始克隆了哦~ -> "_gbk +
                                       m_context.settings.MakerAdvertText);
}

bool Collector::pageThroughMagazine(const Text &sourceMagazineId, std::uint64_t run)
{
    ClonerState &state = m_context.state;
    int unanswered = 0;
    for (int page = 0;; ++page) {
        for (int frame = 0; frame < service::MagazineFramesPerPage; ++frame) {
            bool answered = false;
            const Text answer = fetchText(
                magazinePageUrl(m_context.settings, frame, page, sourceMagazineId), &answered);
            if (superseded(run)) {
                return false;
            }
            unanswered = answered ? 0 : unanswered + 1;
            if (unanswered >= UnansweredPagesToGiveUp) {
                giveUpUnanswered();
                return false;
            }
            if (text::find(answer, service::EmptyListMarker) > 0) {
                return true;
            }
            TextArray shareIds;
            ExtractAllBetween(answer, service::ShareIdBefore, service::ShareIdAfter, shareIds);
            // The frame's ids go into the log in one write: nothing is shown between them.
            Text lines;
            for (const Text &shareId : shareIds) {
                lines += shareId + "\r\n";
                state.CollectedShareIds.push_back(shareId);
            }
            if (!lines.empty()) {
                appendLog(lines);
            }
        }
        if (stopRequested()) {
            return false;
        }
        state.TaskState = RunState::Busy;
    }
}

bool Collector::resolveShares(std::uint64_t run)
{
    ClonerState &state = m_context.state;
    const std::size_t total = state.CollectedShareIds.size();
    ProgressLog progress(*m_context.units.ui.编辑框_采集动态, total);
    int number = 0;
    for (std::size_t i = 1; i <= total; ++i) {
        // A newer collection that replaced the list has ended this one before it gets
        // here; the bound stays as a guard all the same.
        const Text shareId =
            i <= state.CollectedShareIds.size() ? state.CollectedShareIds[i - 1] : Text();
        Text itemId;
        Text title;
        if (!resolveShare(shareId, itemId, title, run)) {
            return false;
        }
        if (!title.empty()) {
            ++number;
            const int row = m_context.items.appendRow(
                {text::fromInteger(number),
                 m_context.settings.MarketplaceItemUrl + Text(service::ItemPagePath) + itemId,
                 title,
                 {}});
            m_context.items.unit().scrollToItem(m_context.items.unit().item(row, 0));
        }
        progress.show(i);
        if (stopRequested()) {
            return false;
        }
        state.TaskState = RunState::Busy;
        ui::processPendingEvents();
        if (superseded(run)) {
            return false;
        }
    }
    return true;
}

bool Collector::resolveShare(const Text &shareId, Text &itemId, Text &title, std::uint64_t run)
{
    const Settings &settings = m_context.settings;
    const Text sharePage = fetchText(settings.ServiceBaseUrl + Text(service::SharePath) + shareId);
    if (superseded(run)) {
        return false;
    }
    const Text outLink = cutBetween(sharePage, service::OutLinkBefore, service::OutLinkAfter) +
                         Text(service::OutLinkAfter);
    itemId = cutBetween(fetchText(outLink), service::ItemIdBefore, service::ItemIdAfter);
    if (superseded(run)) {
        return false;
    }
    const Text mobilePage =
        fetchText(settings.MarketplaceMobileItemUrl + Text(service::MobileItemPrefix) + itemId +
                  Text(service::MobileItemSuffix));
    title = cutBetween(mobilePage, service::MobileTitleBefore, service::MobileTitleAfter);
    return !superseded(run);
}

bool Collector::stopRequested()
{
    return m_context.state.TaskState == RunState::StopRequested;
}

bool Collector::superseded(std::uint64_t run) const
{
    return m_context.state.CollectionRun != run;
}

// The run ends and says why; the list keeps what it holds and a new collection may start.
void Collector::giveUpUnanswered()
{
    m_context.state.TaskState = RunState::Idle;
    appendLog("服务器没有应答，采集已停止！\r\n请检查杂志ID和网络后重新采集。\r\n"_gbk);
    m_context.statusBar.setText(1, " 服务器没有应答，采集已停止！请检查杂志ID和网络后重新采集"_gbk);
}

void Collector::appendLog(std::string_view text)
{
    ui::assertUiThread();
    QPlainTextEdit *log = m_context.units.ui.编辑框_采集动态;
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(toQString(text));
    log->ensureCursorVisible();
}

} // namespace tess
