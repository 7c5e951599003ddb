// The status bar 状态条1: part 0 carries the program state, part 1 the progress texts.
#pragma once

#include "platform/text.h"

#include <array>
#include <string_view>

class QLabel;
class QStatusBar;

namespace tess {

class StatusBar
{
public:
    static constexpr int PartCount = 2;

    // Adds the two parts (125 and 1000 pixels wide) to `bar`.
    explicit StatusBar(QStatusBar &bar);

    // A part outside 0-1 is ignored / reads empty.
    void setText(int part, std::string_view text);
    Text text(int part) const;

private:
    std::array<QLabel *, PartCount> m_parts{};
};

} // namespace tess
