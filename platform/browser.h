// The embedded web browser unit (the framework's HtmlViewer), standing in over Qt
// WebEngine. Only code that shows a page includes this and links the engine (target
// platform_browser); this header names no engine type.
//
// Every view shares one engine profile that keeps nothing on disk (off the record).
// Its cookies are mirrored both ways with the program's cookie store: what a page
// receives goes into the store, and what the store holds, the tool's own requests'
// cookies and deletions included, goes into the browser. The store stays the master
// copy and the only one saved, because an engine profile persisted on disk does not
// report the cookies it loads back, so they could never be mirrored.
//
// Running as root: the engine refuses to start with its sandbox on, so the first view
// of a process running as root sets QTWEBENGINE_DISABLE_SANDBOX=1 before the engine
// starts. Other users keep the sandbox.
#pragma once

#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>

class QWebEngineView;

namespace tess::browser {

class BrowserView : public QWidget
{
    Q_OBJECT

public:
    // Starts the engine on first use (a few hundred milliseconds); make views lazily.
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    // Starts loading `url`; loadFinished tells how it ended.
    void setUrl(const QUrl &url);
    QUrl url() const;
    // Runs `script` in the page's main frame; `done` (may be empty) receives its result
    // on the user-interface thread.
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done = {});

Q_SIGNALS:
    void loadFinished(bool ok);

private:
    QWebEngineView *m_view;
};

} // namespace tess::browser
