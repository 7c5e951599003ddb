/*
 * Builds a two-part status bar from fixed-width sunken labels added to the given bar, then writes
 * and reads each part's text on the user-interface thread. Only raw label pointers are kept, in
 * part order.
 */
#include "cloner/status_bar.h"

#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"

#include <QLabel>
#include <QStatusBar>

namespace tess {

namespace {

// Widths in pixels, indexed by part number. Sizing the array by PartCount means adding a part also
// needs a width here.
constexpr std::array<int, StatusBar::PartCount> PartWidths = {125, 1000};

} // namespace

StatusBar::StatusBar(QStatusBar &bar)
{
    for (std::size_t part = 0; part < m_parts.size(); ++part) {
        auto *label = new QLabel(&bar);
        label->setObjectName(QStringLiteral("statusPart%1").arg(static_cast<int>(part)));
        label->setFixedWidth(PartWidths.at(part));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar.addWidget(label);
        m_parts.at(part) = label;
    }
}

void StatusBar::setText(int part, std::string_view text)
{
    ui::assertUiThread();
    // Any part number outside the range, negatives included, is dropped here and never reaches
    // at(), which would throw.
    if (part >= 0 && part < PartCount) {
        m_parts.at(static_cast<std::size_t>(part))->setText(toQString(text));
    }
}

Text StatusBar::text(int part) const
{
    ui::assertUiThread();
    if (part < 0 || part >= PartCount) {
        return {};
    }
    return fromQString(m_parts.at(static_cast<std::size_t>(part))->text());
}

} // namespace tess
