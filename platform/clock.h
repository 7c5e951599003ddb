// The one clock that every wait of the program goes through. The program's own
// durations (15-600 s intervals, 10 s hints) never change; tests and the demo shrink the
// real time they take with TESSARINE_TIME_SCALE (real = program x scale). A network
// time-out is no such duration: no scale makes a server answer sooner, so it is waited in
// real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tess::clock {

using Duration = std::chrono::nanoseconds;

// The scale from the environment (a positive number; anything else counts as 1),
// read once.
double timeScale();
// Overrides the scale (tests).
void setTimeScale(double scale);

// The real time that a program duration takes.
Duration toReal(Duration programTime);
// Milliseconds since an arbitrary start, like the system tick count.
std::int64_t tickCountMs();

// Set from any thread to end a dispatching wait early. Outlives the wait that watches
// it: a worker may set it after its waiter has given up.
class WaitSignal
{
public:
    WaitSignal();
    ~WaitSignal();
    WaitSignal(const WaitSignal &) = delete;
    WaitSignal &operator=(const WaitSignal &) = delete;

    void set();
    bool isSet() const;

    // Defined and used inside the clock only.
    struct State;

private:
    friend bool waitDispatchingRealTime(Duration, WaitSignal *);
    std::unique_ptr<State> m_state;
};

// Waits `programTime` (scaled by timeScale()) or until `signal` is set, whichever comes
// first, and returns true when the signal was set. On a thread that runs a Qt event
// loop the wait keeps dispatching that thread's events, so handlers run nested inside
// it; elsewhere it is a plain sleep, which ends early once the program ends (a
// worker's wait must not outlive it). It never polls. A negative or zero duration
// dispatches pending events once and returns.
bool waitDispatching(Duration programTime, WaitSignal *signal = nullptr);

// As waitDispatching, for `realTime` whatever the scale (a network time-out). The observer
// below does not hear it.
bool waitDispatchingRealTime(Duration realTime, WaitSignal *signal = nullptr);

// Tests: `observer` hears the program time of every wait as it begins, on the thread that
// waits, so a test sees which waits the program asks for without timing them. An empty
// function stops it.
void setWaitObserver(std::function<void(Duration)> observer);

} // namespace tess::clock
