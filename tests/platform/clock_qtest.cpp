// Labels: threaded
// The dispatching wait ended by a signal that another thread sets.
#include "platform/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using tess::clock::waitDispatching;
using tess::clock::WaitSignal;

namespace {

// Far longer than any test here should take: a wait that runs into it has missed its signal.
constexpr auto Forever = 30s;

// Sets `signal` from a thread of its own once `delay` has passed.
std::jthread setLater(WaitSignal &signal, std::chrono::milliseconds delay)
{
    return std::jthread([&signal, delay] {
        std::this_thread::sleep_for(delay);
        signal.set();
    });
}

} // namespace

class ClockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { tess::clock::setTimeScale(1.0); }

    void signalFromAnotherThreadEndsTheWait()
    {
        WaitSignal signal;
        bool tooLate = false;
        QTimer::singleShot(20s, this, [&] { tooLate = true; });
        std::jthread setter = setLater(signal, 20ms);
        QVERIFY(waitDispatching(Forever, &signal));
        setter.join();
        QVERIFY(!tooLate);
    }

    void signalSetBeforeTheWaitEndsItAtOnce()
    {
        WaitSignal signal;
        signal.set();
        bool tooLate = false;
        QTimer::singleShot(20s, this, [&] { tooLate = true; });
        QVERIFY(waitDispatching(Forever, &signal));
        QVERIFY(!tooLate);
    }

    void deadlineWithoutSignalReturnsFalse()
    {
        WaitSignal signal;
        QVERIFY(!waitDispatching(10ms, &signal));
        QVERIFY(!waitDispatching(10ms));
    }

    void eventsAreDispatchedWhileWaiting()
    {
        WaitSignal signal;
        bool ran = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
                ran = true;
                signal.set();
            },
            Qt::QueuedConnection);
        QVERIFY(waitDispatching(Forever, &signal));
        QVERIFY(ran);
    }

    // A handler that runs inside a wait may wait on the same signal; once it is done, the
    // outer wait must still hear the signal.
    void outerWaitHearsSignalAfterNestedWaitOnIt()
    {
        WaitSignal signal;
        bool nestedDone = false;
        std::jthread setter;
        QMetaObject::invokeMethod(
            this,
            [&] {
                QVERIFY(!waitDispatching(10ms, &signal));
                nestedDone = true;
                setter = setLater(signal, 20ms);
            },
            Qt::QueuedConnection);
        bool tooLate = false;
        QTimer::singleShot(20s, this, [&] { tooLate = true; });
        QVERIFY(waitDispatching(Forever, &signal));
        if (setter.joinable()) {
            setter.join();
        }
        QVERIFY(nestedDone);
        QVERIFY(!tooLate);
    }

    // Two threads that dispatch events wait on one signal; setting it ends both waits.
    void signalEndsWaitsOnTwoThreads()
    {
        WaitSignal signal;
        std::atomic<bool> workerResult = false;
        std::atomic<bool> workerWaiting = false;
        // A QThread runs its function with an event dispatcher in place.
        const std::unique_ptr<QThread> worker(QThread::create([&] {
            workerWaiting = true;
            workerResult = waitDispatching(Forever, &signal);
        }));
        worker->start();
        while (!workerWaiting) {
            std::this_thread::sleep_for(1ms);
        }
        std::jthread setter = setLater(signal, 50ms);
        bool tooLate = false;
        QTimer::singleShot(20s, this, [&] { tooLate = true; });
        QVERIFY(waitDispatching(Forever, &signal));
        QVERIFY(worker->wait(QDeadlineTimer(60s)));
        QVERIFY(workerResult);
        QVERIFY(!tooLate);
    }

    void plainThreadWaitEndsBySignal()
    {
        WaitSignal signal;
        std::atomic<bool> result = false;
        std::jthread waiter([&] { result = waitDispatching(Forever, &signal); });
        std::jthread setter = setLater(signal, 20ms);
        waiter.join();
        setter.join();
        QVERIFY(result);
    }

    void plainThreadWaitSleepsItsTime()
    {
        std::atomic<bool> result = true;
        std::chrono::steady_clock::duration elapsed{};
        std::jthread waiter([&] {
            const auto start = std::chrono::steady_clock::now();
            result = waitDispatching(30ms);
            elapsed = std::chrono::steady_clock::now() - start;
        });
        waiter.join();
        QVERIFY(!result);
        QVERIFY(elapsed >= 30ms);
    }
};

QTEST_MAIN(ClockTest)
#include "clock_qtest.moc"
