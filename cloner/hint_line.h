// The hint line 标签_提示: a warning written into it is put back to "采集杂志宝贝:" ten
// seconds later by a short thread of its own, one per warning.
#pragma once

#include "platform/text.h"

#include <QPointer>
#include <string_view>

class QLabel;

namespace tess {

class HintLine
{
public:
    explicit HintLine(QLabel &unit);

    // User-interface thread: shows the warning and starts its reset thread.
    void ShowHintWarning(std::string_view warning);

    Text text() const;

private:
    QPointer<QLabel> m_unit;
};

// The reset thread's routine: waits ten seconds, then writes the resting text back
// (on the user-interface thread; nothing once the label is gone).
void RestoreHintAfterDelay(QPointer<QLabel> unit);

} // namespace tess
