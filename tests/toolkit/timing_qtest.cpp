// Labels: threaded
// The message-dispatching wait, the date-time text and the millisecond timestamp.
#include "platform/clock.h"
#include "toolkit/qt_text.h"
#include "toolkit/timing.h"

#include <QDateTime>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Builds the day-number date-time that the timing functions take: whole days count from day 0, the
// "epoch" row, and the time of day is the fraction. at(41446, 9, 5, 7) is 41446 + (32400 + 300 +
// 7) / 86400 ≈ 41446.3785.
double at(int dayCount, int hour, int minute, double second)
{
    return dayCount + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

} // namespace

class TimingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before every test function, so a scale changed by one test cannot slow or
    // speed up the next.
    void init() { tess::clock::setTimeScale(1.0); }

    void waitRunsQueuedEvents()
    {
        bool ran = false;
        // A queued call runs only when this thread's event loop dispatches it, so ran turns true
        // only if the wait pumps events; the reference capture is fine because the call finishes
        // before the test returns.
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        tess::WaitMicroseconds(50000);
        QVERIFY(ran);
    }

    void waitRunsATimerThatFallsDue()
    {
        bool fired = false;
        QTimer::singleShot(10ms, this, [&] { fired = true; });
        // The one-second limit is far longer than the 10 ms timer; only the firing during the wait
        // is checked, not how long the wait took.
        tess::WaitMicroseconds(1000000);
        QVERIFY(fired);
    }

    void zeroOrNegativeWaitDispatchesPendingEvents_data()
    {
        QTest::addColumn<int>("microseconds");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
        // The most negative int is also a zero-or-negative wait and still has to dispatch the
        // pending call.
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
    }

    void zeroOrNegativeWaitDispatchesPendingEvents()
    {
        QFETCH(int, microseconds);
        bool ran = false;
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        tess::WaitMicroseconds(microseconds);
        QVERIFY(ran);
    }

    // The clock's scale shrinks the program's long intervals: a wait of 600 program
    // seconds at scale 1/1000 ends long before a 30-second timer, yet after a 20 ms one.
    void waitFollowsTheTimeScale()
    {
        tess::clock::setTimeScale(0.001);
        bool early = false;
        bool late = false;
        QTimer::singleShot(20ms, this, [&] { early = true; });
        QTimer::singleShot(30s, this, [&] { late = true; });
        // 600000000 microseconds times 0.001 is 0.6 real seconds.
        tess::WaitMicroseconds(600000000);
        QVERIFY(early);
        QVERIFY(!late);
    }

    // A thread without an event loop sleeps its time.
    void waitOnAPlainThreadSleeps()
    {
        std::chrono::steady_clock::duration elapsed{};
        // This thread has no Qt event loop, so the wait cannot dispatch events there.
        std::thread waiter([&] {
            const auto start = std::chrono::steady_clock::now();
            tess::WaitMicroseconds(30000);
            elapsed = std::chrono::steady_clock::now() - start;
        });
        // Joining before reading elapsed ensures the thread's write is finished.
        waiter.join();
        // Only a lower bound is checked, since a sleep can overrun.
        QVERIFY(elapsed >= 30ms);
    }

    void formatDateTime_data()
    {
        QTest::addColumn<double>("dateTime");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning") << at(41446, 9, 5, 7) << QStringLiteral("2013-6-21 9:05:07");
        QTest::newRow("midnight") << at(41446, 0, 0, 0) << QStringLiteral("2013-6-21 0:00:00");
        QTest::newRow("evening") << at(41609, 23, 7, 0) << QStringLiteral("2013-12-1 23:07:00");
        QTest::newRow("leap day") << at(36585, 12, 30, 45) << QStringLiteral("2000-2-29 12:30:45");
        QTest::newRow("epoch") << 0.0 << QStringLiteral("1899-12-30 0:00:00");
        // A negative day number keeps its integer part as the day and reads the fraction forwards:
        // -1.25 is day -1 plus a quarter day, which is 6:00.
        QTest::newRow("before epoch") << -1.25 << QStringLiteral("1899-12-29 6:00:00");
        // Seconds round to the nearest whole: 7.6 shows as 08, and at 59.7 seconds the carry runs
        // through minutes and hours into the next date or year.
        QTest::newRow("rounds up a second")
            << at(41446, 9, 5, 7.6) << QStringLiteral("2013-6-21 9:05:08");
        QTest::newRow("rounds into next day")
            << at(41446, 23, 59, 59.7) << QStringLiteral("2013-6-22 0:00:00");
        QTest::newRow("rounds into next year")
            << at(41639, 23, 59, 59.9) << QStringLiteral("2014-1-1 0:00:00");
        // Day 2958465 is the last accepted day and -657434 the first; 2958466, -657436, NaN and
        // infinity give an empty text.
        QTest::newRow("last day") << at(2958465, 23, 59, 59)
                                  << QStringLiteral("9999-12-31 23:59:59");
        QTest::newRow("first day") << -657434.0 << QStringLiteral("100-1-1 0:00:00");
        QTest::newRow("after 9999") << 2958466.0 << QString();
        QTest::newRow("before 100") << -657436.0 << QString();
        QTest::newRow("not a number") << std::nan("") << QString();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
    }

    void formatDateTime()
    {
        QFETCH(double, dateTime);
        QFETCH(QString, expected);
        // An empty result compares equal to the null QString() rows.
        QCOMPARE(tess::toQString(tess::FormatDateTime(dateTime)), expected);
    }

    void formatDateYmd_data()
    {
        QTest::addColumn<double>("dateTime");
        QTest::addColumn<QString>("expected");
        // Unlike FormatDateTime, month and day are padded to two digits; the year is not, as
        // "three-digit year" shows.
        QTest::newRow("month and day padded") << at(41446, 9, 5, 7) << QStringLiteral("2013-06-21");
        QTest::newRow("two-digit month") << at(41609, 23, 7, 0) << QStringLiteral("2013-12-01");
        QTest::newRow("first of january") << at(41275, 0, 0, 0) << QStringLiteral("2013-01-01");
        QTest::newRow("rounds into next day")
            << at(41446, 23, 59, 59.7) << QStringLiteral("2013-06-22");
        QTest::newRow("before epoch") << -1.25 << QStringLiteral("1899-12-29");
        QTest::newRow("three-digit year") << -657434.0 << QStringLiteral("100-01-01");
        QTest::newRow("after 9999") << 2958466.0 << QString();
        QTest::newRow("not a number") << std::nan("") << QString();
    }

    void formatDateYmd()
    {
        QFETCH(double, dateTime);
        QFETCH(QString, expected);
        QCOMPARE(tess::toQString(tess::FormatDateYmd(dateTime)), expected);
    }

    void unixTimestamp_data()
    {
        QTest::addColumn<double>("dateTime");
        QTest::addColumn<bool>("inSeconds");
        QTest::addColumn<bool>("utcPlus8");
        QTest::addColumn<qint64>("expected");
        // 2013-06-21 09:05:07 read as UTC+8 is 01:05:07 UTC.
        QTest::newRow("defaults") << at(41446, 9, 5, 7) << true << true << qint64(1371776707);
        QTest::newRow("milliseconds")
            << at(41446, 9, 5, 7) << false << true << qint64(1371776707000);
        // (41446 − 25569) × 86400 = 1371772800, plus 32707 seconds of the day gives 1371805507;
        // the UTC+8 rows subtract 28800 from that.
        QTest::newRow("utc base") << at(41446, 9, 5, 7) << true << false << qint64(1371805507);
        QTest::newRow("fraction truncated")
            << at(41446, 9, 5, 7.9) << true << true << qint64(1371776707);
        // Milliseconds are built from the truncated seconds, so the .9 never reaches the product.
        QTest::newRow("milliseconds of whole seconds")
            << at(41446, 9, 5, 7.9) << false << true << qint64(1371776707000);
        // 08:00 on day 25569 read as UTC+8 is exactly zero.
        QTest::newRow("the base itself") << at(25569, 8, 0, 0) << true << true << qint64(0);
        // The result is −0.5 s, which is truncated toward zero rather than floored to −1.
        QTest::newRow("before the base toward zero")
            << at(25569, 7, 59, 59.5) << true << true << qint64(0);
        QTest::newRow("a day before the base")
            << at(25568, 8, 0, 0) << true << true << qint64(-86400);
        // -1.25 is a quarter day into day -1, that is 0.75 days before day 0: (−0.75 − 25569) ×
        // 86400 = −2209226400.
        QTest::newRow("before 1899-12-30") << -1.25 << true << false << qint64(-2209226400);
        // NaN yields 0, not an error.
        QTest::newRow("not a number") << std::nan("") << true << true << qint64(0);
    }

    void unixTimestamp()
    {
        QFETCH(double, dateTime);
        QFETCH(bool, inSeconds);
        QFETCH(bool, utcPlus8);
        QFETCH(qint64, expected);
        QCOMPARE(tess::UnixTimestamp(dateTime, inSeconds, utcPlus8), expected);
    }

    // Every whole second of a day reads back as itself, although most of them are not
    // exact in a day fraction.
    void unixTimestampKeepsEveryWholeSecond()
    {
        const double day = 41446;
        // second / 86400.0 is usually inexact in binary, so simply truncating the product could
        // give second − 1; this loop catches any such drift across all 86400 seconds.
        for (int second = 0; second < 86400; ++second) {
            const qint64 stamp = tess::UnixTimestamp(day + second / 86400.0, true, false);
            QCOMPARE(stamp, qint64(1371772800) + second);
        }
    }

    void currentDateTimeIsTheLocalClock()
    {
        const QString format = QStringLiteral("yyyy-M-d H:mm:ss");
        // before and after bracket the call so a clock tick between them can be allowed for.
        const QString before = QDateTime::currentDateTime().toString(format);
        const QString now = tess::toQString(tess::FormatDateTime(tess::CurrentDateTime()));
        const QString after = QDateTime::currentDateTime().toString(format);
        // A second may turn, and the date-time rounds to the nearest second.
        QVERIFY2(now == before || now == after ||
                     now == QDateTime::fromString(after, format).addSecs(1).toString(format),
                 qPrintable(now + QStringLiteral(" vs ") + before));
    }

    void jsTimestampIsMillisecondsSinceTheUnixEpoch()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const tess::Text stamp = tess::JsTimestampMillis();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // Millisecond stamps for the current time have 13 digits, and only digits are allowed.
        QCOMPARE(stamp.size(), std::size_t{13});
        QVERIFY(
            std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; }));
        const qint64 value = std::stoll(stamp);
        // Both reads bracket the stamp, so it must fall between them.
        QVERIFY(value >= before && value <= after);
    }

    void jsTimestampFollowsAWait()
    {
        const qint64 first = std::stoll(tess::JsTimestampMillis());
        // init has reset the scale to 1, so this is a real 200 ms wait.
        tess::WaitMicroseconds(200000);
        const qint64 second = std::stoll(tess::JsTimestampMillis());
        // 150 rather than 200 leaves slack for timer and clock granularity while still proving the
        // wait took time.
        QVERIFY(second - first >= 150);
    }
};

QTEST_MAIN(TimingTest)
#include "timing_qtest.moc"
