/*
 * Holds the program's clock: a time scale read once from the environment, a per-thread choice of
 * waiting, and signals that end waits early. A dispatching thread waits in a nested QEventLoop
 * that a deadline timer or WaitSignal::set quits; other threads sleep on the signal's condition
 * variable, registered with the sleepers so that program end wakes them. Each signal's State is
 * shared by set() and every wait watching it, under its one mutex.
 */
#include "platform/clock.h"

#include "platform/program_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace tess::clock {
namespace {

// Unset or empty gives 1.0; strtod must take the whole string and yield a value in (0, 1e6]:
// "0.01" gives 0.01, while "2x", "0" or "-3" give 1.0.
double scaleFromEnvironment()
{
    const char *value = std::getenv("TESSARINE_TIME_SCALE");
    if (value == nullptr || *value == '\0') {
        return 1.0;
    }
    char *end = nullptr;
    const double scale = std::strtod(value, &end);
    return (*end == '\0' && scale > 0.0 && scale <= 1e6) ? scale : 1.0;
}

std::atomic<double> &scaleSlot()
{
    static std::atomic<double> scale{scaleFromEnvironment()};
    return scale;
}

// The observer is held by shared_ptr so that a caller copies it under the lock and calls it
// outside, and a replacement made meanwhile cannot free the function during the call.
struct WaitObserver
{
    std::mutex mutex;
    std::shared_ptr<const std::function<void(Duration)>> heard;
};

WaitObserver &waitObserver()
{
    static WaitObserver observer;
    return observer;
}

void tellWaitObserver(Duration programTime)
{
    WaitObserver &observer = waitObserver();
    std::shared_ptr<const std::function<void(Duration)>> heard;
    {
        const std::lock_guard lock(observer.mutex);
        heard = observer.heard;
    }
    if (heard) {
        (*heard)(programTime);
    }
}

// Both an application object and a dispatcher on this very thread are needed; otherwise there is
// no loop to nest and the wait sleeps.
bool threadRunsEventLoop()
{
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread()->eventDispatcher() != nullptr;
}

} // namespace

struct WaitSignal::State
{
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
    // The event loops of the dispatching waits that watch this signal: waits nest inside
    // one another on one thread, and several threads may watch one signal.
    std::vector<QEventLoop *> loops;
};

namespace {

// The plain sleeps of worker threads, woken when the program ends so that no worker
// outlives it by the rest of its wait.
struct Sleepers
{
    std::mutex mutex;
    std::vector<WaitSignal::State *> waiting;
};

// Notifying under each state's mutex means a sleeper cannot miss the wake between testing its
// predicate and blocking, since the predicate also asks program_end::begun().
Sleepers &sleepers()
{
    static Sleepers *const instance = [] {
        static Sleepers made;
        program_end::whenBegun([] {
            const std::scoped_lock lock(made.mutex);
            for (WaitSignal::State *state : made.waiting) {
                const std::scoped_lock stateLock(state->mutex);
                state->changed.notify_all();
            }
        });
        return &made;
    }();
    return *instance;
}

// A zero or negative duration skips the wait and only reads the flag; after program end has begun
// the predicate holds at once, so the sleep returns without waiting.
bool sleep(WaitSignal::State &state, Duration real)
{
    Sleepers &all = sleepers();
    {
        const std::scoped_lock lock(all.mutex);
        all.waiting.push_back(&state);
    }
    bool set = false;
    {
        std::unique_lock lock(state.mutex);
        if (real > Duration::zero()) {
            state.changed.wait_for(lock, real, [&] { return state.set || program_end::begun(); });
        }
        set = state.set;
    }
    const std::scoped_lock lock(all.mutex);
    std::erase(all.waiting, &state);
    return set;
}

} // namespace

WaitSignal::WaitSignal() : m_state(std::make_unique<State>()) {}

WaitSignal::~WaitSignal() = default;

// Setting the flag and queuing quit under the same mutex that a wait takes when it checks the flag
// and adds its loop means each wait either sees the flag or is in the list and gets quit.
void WaitSignal::set()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->set = true;
    // By name, so that the queued call is made and freed inside Qt on both threads: a
    // functor's call object would be made here and freed by the waiting thread, a hand-over
    // that the thread sanitizer cannot see through Qt's uninstrumented queue.
    for (QEventLoop *loop : m_state->loops) {
        QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    }
    m_state->changed.notify_all();
}

bool WaitSignal::isSet() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->set;
}

double timeScale()
{
    return scaleSlot().load();
}

void setTimeScale(double scale)
{
    if (scale > 0.0) {
        scaleSlot().store(scale);
    }
}

// For example 600 s of program time at scale 0.01 takes 6 s of real time.
Duration toReal(Duration programTime)
{
    return std::chrono::duration_cast<Duration>(programTime * timeScale());
}

std::int64_t tickCountMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setWaitObserver(std::function<void(Duration)> observer)
{
    auto heard = observer
                     ? std::make_shared<const std::function<void(Duration)>>(std::move(observer))
                     : nullptr;
    const std::lock_guard lock(waitObserver().mutex);
    waitObserver().heard = std::move(heard);
}

bool waitDispatching(Duration programTime, WaitSignal *signal)
{
    tellWaitObserver(programTime);
    return waitDispatchingRealTime(toReal(programTime), signal);
}

bool waitDispatchingRealTime(Duration real, WaitSignal *signal)
{
    // Without a caller's signal a local one serves, so every path below works on a State.
    WaitSignal local;
    WaitSignal &watched = signal != nullptr ? *signal : local;
    WaitSignal::State &state = *watched.m_state;

    if (!threadRunsEventLoop()) {
        return sleep(state, real);
    }

    if (real <= Duration::zero()) {
        QCoreApplication::processEvents();
        return watched.isSet();
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        const std::lock_guard lock(state.mutex);
        if (state.set) {
            return true;
        }
        state.loops.push_back(&loop);
    }
    using std::chrono::milliseconds;
    // Rounding up keeps a 1.5 ms wait from ending at 1 ms; the clamp fits QTimer's int
    // milliseconds.
    const auto ms = std::chrono::ceil<milliseconds>(real).count();
    deadline.start(static_cast<int>(std::min<std::int64_t>(ms, INT32_MAX)));
    loop.exec();
    const std::lock_guard lock(state.mutex);
    // The loop is removed before it is destroyed, so a later set() never queues quit to a dead
    // loop.
    std::erase(state.loops, &loop);
    return state.set;
}

} // namespace tess::clock
