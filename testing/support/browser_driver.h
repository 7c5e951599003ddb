// Drives a browser unit from a test: waits for a page, runs a script in it, reads its
// text. Every wait is bounded; a late answer after a give-up is dropped safely.
#pragma once

#include "platform/browser.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

namespace tess::testing {

inline constexpr int PageWaitMs = 30000;

// Waits for the view's next loadFinished; nullopt when none came in time, else its ok.
inline std::optional<bool> waitForLoad(QSignalSpy &loads, int timeoutMs = PageWaitMs)
{
    if (loads.isEmpty() && !loads.wait(timeoutMs)) {
        return std::nullopt;
    }
    return loads.takeFirst().value(0).toBool();
}

// Loads `url` and waits for it; nullopt when the load did not end in time.
inline std::optional<bool> loadAndWait(browser::BrowserView &view, const QUrl &url,
                                       int timeoutMs = PageWaitMs)
{
    QSignalSpy loads(&view, &browser::BrowserView::loadFinished);
    view.setUrl(url);
    return waitForLoad(loads, timeoutMs);
}

// Runs `script` and waits for its result; nullopt when none came in time.
inline std::optional<QVariant> runScript(browser::BrowserView &view, const QString &script,
                                         int timeoutMs = PageWaitMs)
{
    const auto result = std::make_shared<std::optional<QVariant>>();
    view.runJavaScript(script, [result](const QVariant &value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs)) {
        return std::nullopt;
    }
    return **result;
}

// Waits until the page holds an element with the id `id`; false when none came in time.
inline bool waitForElement(browser::BrowserView &view, const QString &id,
                           int timeoutMs = PageWaitMs)
{
    const QString script = QStringLiteral("document.getElementById('%1') !== null").arg(id);
    return QTest::qWaitFor(
        [&] {
            const auto found = runScript(view, script, 2000);
            return found && found->toBool();
        },
        timeoutMs);
}

// The text the page shows.
inline std::optional<QString> pageText(browser::BrowserView &view)
{
    const auto text =
        runScript(view, QStringLiteral("document.body ? document.body.innerText : ''"));
    return text ? std::optional<QString>(text->toString()) : std::nullopt;
}

} // namespace tess::testing
