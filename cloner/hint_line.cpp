#include "cloner/hint_line.h"

#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "toolkit/timing.h"

#include <QLabel>

namespace tess {

using namespace literals;

namespace {

constexpr long long HintResetMicroseconds = 10'000'000;

} // namespace

HintLine::HintLine(QLabel &unit) : m_unit(&unit) {}

void HintLine::ShowHintWarning(std::string_view warning)
{
    ui::assertUiThread();
    if (m_unit.isNull()) {
        return;
    }
    m_unit->setText(toQString(warning));
    // HintResetThreadProc: the thread owns its own pointer to the label. Without a thread
    // (the program is ending) the warning simply stays.
    ui::startThread([unit = m_unit](int) { RestoreHintAfterDelay(unit); });
}

Text HintLine::text() const
{
    ui::assertUiThread();
    return m_unit.isNull() ? Text() : fromQString(m_unit->text());
}

void RestoreHintAfterDelay(QPointer<QLabel> unit)
{
    WaitMicroseconds(HintResetMicroseconds);
    ui::postToUiThread([unit = std::move(unit)] {
        if (!unit.isNull()) {
            unit->setText(toQString("采集杂志宝贝:"_gbk));
        }
    });
}

} // namespace tess
