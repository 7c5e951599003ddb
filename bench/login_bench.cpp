// What the login window costs: the memory of the program (proportional set size of the
// process and of the browser engine's helper processes) before, with and after the first
// login window, and the time from the click on "登录" to the login page shown, first
// (the engine starts) and later, each against a page load in a browser that is already
// up. Reports figures and ratios; asserts nothing. Runs offscreen or on a display.
#include "cloner/groups.h"
#include "cloner/login_window.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/browser.h"
#include "platform/cookie_store.h"
#include "testing/support/browser_driver.h"
#include "testing/support/engine_watchdog.h"
#include "testing/support/standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int LaterClicks = 5;

// "Pss:" of /proc/<pid>/smaps_rollup, in KiB; 0 when it cannot be read.
long pssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

std::optional<pid_t> parentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // The name in parentheses may hold blanks; the fields after its ')' do not.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) {
        return std::nullopt;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) {
        return std::nullopt;
    }
    return parent;
}

// This process and every process below it (the engine's helpers), the stand-in
// service excepted.
long programPssKiB(pid_t standIn)
{
    std::vector<pid_t> all;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0) {
                all.push_back(pid);
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> family{::getpid()};
    for (std::size_t i = 0; i < family.size(); ++i) {
        for (const pid_t pid : all) {
            if (pid != standIn && parentOf(pid) == family[i]) {
                family.push_back(pid);
            }
        }
    }
    long total = 0;
    for (const pid_t pid : family) {
        total += pssKiB(pid);
    }
    return total;
}

// Milliseconds from a click on "登录" until its window shows the login page; the window
// is closed then. nullopt when the page did not come.
std::optional<double> clickToLoginPageMs(tess::MainWindow &window, long *pssWhileOpen,
                                         pid_t standIn)
{
    std::optional<double> result;
    QElapsedTimer clock;
    QPointer<tess::LoginWindow> shown;
    // The window is made and shown inside the click; its page cannot finish before the
    // show, since no event is dispatched in between.
    struct ShowFilter : QObject
    {
        std::function<void(tess::LoginWindow &)> onShow;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show) {
                if (auto *login = qobject_cast<tess::LoginWindow *>(watched)) {
                    onShow(*login);
                }
            }
            return false;
        }
    } filter;
    filter.onShow = [&](tess::LoginWindow &login) {
        if (shown) {
            return;
        }
        shown = &login;
        QObject::connect(&login.browser(), &tess::browser::BrowserView::loadFinished, &login,
                         [&](bool ok) {
                             if (ok && !result) {
                                 result = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                                 if (pssWhileOpen != nullptr) {
                                     *pssWhileOpen = programPssKiB(standIn);
                                 }
                                 QTimer::singleShot(0, shown.data(), [&] { shown->close(); });
                             }
                         });
    };
    qApp->installEventFilter(&filter);
    // Should the page never come, the window is closed all the same.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (shown) {
            shown->close();
        }
    });
    giveUp.start(60s);
    clock.start();
    // The handler the button's click runs (the panel is locked until the start-up check).
    window.groups().login.OnLoginButtonClick();
    qApp->removeEventFilter(&filter);
    return result;
}

// Reference: the same page loaded again in a browser that is already up.
std::optional<double> warmPageLoadMs(tess::browser::BrowserView &view, const QUrl &url)
{
    QElapsedTimer clock;
    clock.start();
    const auto loaded = tess::testing::loadAndWait(view, url);
    if (!loaded.value_or(false)) {
        return std::nullopt;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    tess::testing::EngineWatchdog watchdog(180s);
    watchdog.arm("login bench");
    QTemporaryDir folder;
    tess::cookies::CookieStore::instance()->setFilePath(
        folder.filePath(QStringLiteral("cookies.txt")).toStdString());
    tess::testing::StandIn standIn;

    tess::Settings settings = tess::defaultSettings();
    settings.ServiceBaseUrl = standIn.baseUrl();
    tess::ClonerState state;
    tess::MainWindow window(state, settings);
    window.show();
    QTest::qWait(300);

    const long before = programPssKiB(standIn.pid());
    long whileOpen = 0;
    const auto first = clickToLoginPageMs(window, &whileOpen, standIn.pid());
    QTest::qWait(500);
    const long afterFirst = programPssKiB(standIn.pid());

    std::vector<double> later;
    for (int i = 0; i < LaterClicks; ++i) {
        if (const auto ms = clickToLoginPageMs(window, nullptr, standIn.pid())) {
            later.push_back(*ms);
        }
    }
    QTest::qWait(500);
    const long afterLater = programPssKiB(standIn.pid());

    std::vector<double> reference;
    {
        tess::browser::BrowserView view;
        view.resize(743, 503);
        view.show();
        const QUrl page(QString::fromStdString(standIn.url("/user/login")));
        (void)warmPageLoadMs(view, page);
        for (int i = 0; i < LaterClicks; ++i) {
            if (const auto ms = warmPageLoadMs(view, page)) {
                reference.push_back(*ms);
            }
        }
    }
    watchdog.disarm();

    if (!first || later.empty() || reference.empty()) {
        std::fprintf(stderr, "login bench: the login page did not come\n");
        return 1;
    }
    const double warm = median(reference);
    std::printf("memory (PSS of the program and its engine helpers, MiB)\n");
    std::printf("  main window only                 %8.1f\n", before / 1024.0);
    std::printf("  first login window on its page   %8.1f  (+%.1f)\n", whileOpen / 1024.0,
                (whileOpen - before) / 1024.0);
    std::printf("  after it was closed              %8.1f  (+%.1f)\n", afterFirst / 1024.0,
                (afterFirst - before) / 1024.0);
    std::printf("  after %d more openings            %8.1f  (+%.1f)\n", LaterClicks,
                afterLater / 1024.0, (afterLater - before) / 1024.0);
    std::printf("  ratio with the first window / main window only: %.2f\n",
                before > 0 ? static_cast<double>(whileOpen) / static_cast<double>(before) : 0.0);
    std::printf("time from the click to the login page shown (ms)\n");
    std::printf("  reference: page load in a browser already up   %8.1f\n", warm);
    std::printf("  first click (the engine starts)                %8.1f  ratio %.1f\n", *first,
                *first / warm);
    std::printf("  later clicks (median of %zu)                    %8.1f  ratio %.1f\n",
                later.size(), median(later), median(later) / warm);
    return 0;
}
