// Labels: threaded
#include "platform/clock.h"
#include "testing/support/standin_bodies.h"
#include "testing/support/tls_server.h"
#include "testing/support/unresolvable_host.h"
#include "tests/http_test_env.h"
#include "toolkit/http_sync.h"
#include "toolkit/http_threaded.h"

#include <QTimer>
#include <atomic>
#include <gmock/gmock.h>
#include <optional>
#include <system_error>
#include <thread>

namespace tess {
namespace {

using tess::testing::echoedBody;
using tess::testing::echoedHeaderLines;
using tess::testing::echoedHeaderNames;
using tess::testing::standinUrl;
using ::testing::ElementsAre;

using tess::testing::NoHeaderBlock;

// Fixture shared by the threaded tests and RawHeaderTest. It adds the request helper and a check
// that no worker thread is left running.
class HttpThreadedTest : public tess::testing::HttpTest
{
protected:
    // Abandoned workers end on their own; none may outlive its test.
    void TearDown() override
    {
        // Polls up to 600 times at 50 ms intervals, about 30 s at most, waiting for workers left
        // behind by timed-out calls to finish.
        for (int i = 0; i < 600 && HttpWorkersRunning() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(HttpWorkersRunning(), 0);
    }

    // The call the collection makes: address and conversion given, the rest left out.
    static ByteArray request(Text &url, const Text &headers = {}, HttpMethod method = 0,
                             const ByteArray &body = {}, const Text &cookies = {})
    {
        return HttpRequestWithTimeout(url, method, {}, headers, body, cookies, 30);
    }
};

TEST_F(HttpThreadedTest, ABlankAddressGivesNothingAndWritesNothing)
{
    // An empty text, plain spaces, and spaces around the two bytes that HttpRequestSync trims all
    // count as blank.
    for (const Text &blank : {Text(), Text("   "), Text(" \xA1\xA1 ")}) {
        Text url = blank;
        Text raw = "untouched";
        Text returned = "untouched";
        // A blank address gets an empty result before any request is made. Unlike HttpRequestSync,
        // the address is not trimmed in place, and neither output is written.
        EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 5, &raw, 0, &returned), "");
        EXPECT_EQ(url, blank);
        EXPECT_EQ(raw, "untouched");
        EXPECT_EQ(returned, "untouched");
    }
}

TEST_F(HttpThreadedTest, CompletesTheAddressWithoutTrimmingIt)
{
    struct Case
    {
        std::string given;
        std::string after;
    };
    const std::string bare = standinUrl("/x").substr(7);
    const Case cases[] = {
        {bare, "http://" + bare},
        {"http://" + bare, "http://" + bare},
        {"https://host.test/", "https://host.test/"},
        {"HTTP://" + bare, "http://HTTP://" + bare},
        {" " + bare, "http:// " + bare},
    };
    for (const Case &c : cases) {
        Text url = c.given;
        // Time-out 0: only the address matters here.
        HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 0);
        EXPECT_EQ(url, c.after);
    }
}

TEST_F(HttpThreadedTest, DefaultLinesFollowTheCallersLinesInTheRequestOnly)
{
    Text url = standinUrl("/echo");
    const Text headers = "X-Own: 1\r\n";
    // The headers are passed by const reference: the default lines appear only on the wire, and
    // the caller's text is checked to be unchanged.
    const ByteArray echo = request(url, headers);
    EXPECT_EQ(headers, "X-Own: 1\r\n");
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "X-Own", "Accept", "Referer", "Accept-Language"));
    EXPECT_THAT(echoedHeaderLines(echo), ::testing::Contains("Referer: " + url));
    // The threaded routine's default agent differs from the one HttpRequestSync sends.
    EXPECT_THAT(echoedHeaderLines(echo),
                ::testing::Contains("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT "
                                    "5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET "
                                    "CLR 3.5.21022)"));
}

TEST_F(HttpThreadedTest, TheWordTestsOfTheDefaultLines)
{
    struct Case
    {
        const char *name;
        Text headers;
        std::vector<std::string> names;
    };
    // An Accept-Language line in the caller's text keeps out both the default Accept line and the
    // default Accept-Language line. The word RefererNo keeps out the default Referer while its X-A
    // line still goes out.
    const std::vector<Case> cases = {
        {"Accept-Language keeps both Accept lines out",
         "Accept-Language: en\r\n",
         {"Host", "User-Agent", "Accept-Language", "Referer"}},
        {"RefererNo is removed and keeps the Referer out",
         "X-A: RefererNo\r\n",
         {"Host", "User-Agent", "X-A", "Accept", "Accept-Language"}},
        {"a User-Agent line is the agent",
         "User-Agent:  Own Agent \r\n",
         {"Host", "User-Agent", "Accept", "Referer", "Accept-Language"}},
        // Without its line end the agent is empty and the Accept line runs on behind it.
        {"a User-Agent line at the very end",
         "User-Agent: Own",
         {"Host", "User-Agent", "Referer", "Accept-Language"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Text url = standinUrl("/echo");
        const ByteArray echo = request(url, c.headers);
        EXPECT_EQ(echoedHeaderNames(echo), c.names);
        // The marker word RefererNo is removed from the text before sending, in every case.
        EXPECT_FALSE(text::contains(echo, "RefererNo"));
    }
    Text url = standinUrl("/echo");
    // The caller's User-Agent line takes the place of the session's agent rather than adding a
    // second line.
    const auto lines = echoedHeaderLines(request(url, "User-Agent:  Own Agent \r\n"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.starts_with("User-Agent"); }),
              1);
}

TEST_F(HttpThreadedTest, TheAgentIsWhatTheCallersLinesGiveAfterUserAgent)
{
    struct Case
    {
        const char *name;
        Text headers;
        std::string agent;
    };
    const Case cases[] = {
        {"no User-Agent: the default agent", "X-A: 1\r\n",
         "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
         "3.0.04506.648; .NET CLR 3.5.21022)"},
        {"a line of its own, blanks around the value", "User-Agent:  Own Agent/2.1 (X11) \r\n",
         "Own Agent/2.1 (X11)"},
        {"a line in lower case behind another", "X-A: 1\r\nuser-agent: Lower/1.0\r\n", "Lower/1.0"},
        // No line of its own: the text cut out after the word is the session's agent.
        {"the word inside another line", "X-Note: see User-Agent: Cut Agent \r\n", "Cut Agent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tess::testing::sharedStandIn().reset();
        Text url = standinUrl("/echo");
        request(url, c.headers);
        const auto requests = tess::testing::sharedStandIn().requests();
        ASSERT_EQ(requests.size(), 1u);
        // The agent is the text after the word User-Agent, matched in any case, with surrounding
        // blanks trimmed: "  Own Agent/2.1 (X11) " gives "Own Agent/2.1 (X11)".
        EXPECT_EQ(requests[0].header("User-Agent"), c.agent);
        // Even when the word sat inside an X-Note line, exactly one User-Agent header reaches the
        // server.
        EXPECT_EQ(std::count_if(requests[0].headers.begin(), requests[0].headers.end(),
                                [](const auto &header) {
                                    return tess::testing::equalsIgnoringCase(header.first,
                                                                             "User-Agent");
                                }),
                  1);
    }
}

TEST_F(HttpThreadedTest, PostBodiesAndTheirContentLines)
{
    Text url = standinUrl("/echo");
    // The explicit length keeps the embedded zero byte, so all 4 bytes are sent and Content-Length
    // is 4; the body is not cut at the zero.
    ByteArray echo = request(url, {}, 1, ByteArray("x=\0y", 4));
    EXPECT_EQ(echoedHeaderLines(echo)[0], "POST /echo HTTP/1.1");
    EXPECT_THAT(echoedHeaderLines(echo), ::testing::Contains("Content-Length: 4"));
    EXPECT_THAT(echoedHeaderLines(echo),
                ::testing::Contains("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(echoedBody(echo), ByteArray("x=\0y", 4));

    // A Content-Type from the caller replaces the default form type instead of adding a second
    // line.
    echo = request(url, "Content-Type: text/plain\r\n", 1, "abc");
    const auto names = echoedHeaderNames(echo);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1);
    EXPECT_THAT(echoedHeaderLines(echo), ::testing::Contains("Content-Type: text/plain"));

    // A POST with an empty body gets no Content-Type and sends no body.
    echo = request(url, {}, 1, {});
    EXPECT_THAT(echoedHeaderNames(echo), ::testing::Not(::testing::Contains("Content-Type")));
    EXPECT_EQ(echoedBody(echo), "");

    // Any method other than 1 is a GET, and a GET sends no body.
    echo = request(url, {}, 5, "body");
    EXPECT_EQ(echoedHeaderLines(echo)[0], "GET /echo HTTP/1.1");
    EXPECT_EQ(echoedBody(echo), "");
}

TEST_F(HttpThreadedTest, AGivenCookieTextReplacesTheStoredCookies)
{
    ASSERT_TRUE(cookies::CookieStore::instance()->setFromHeader("127.0.0.1", "stored", "s"));
    Text url = standinUrl("/echo");
    // A given cookie text is sent as the only Cookie line, even though a stored cookie exists for
    // the host.
    auto lines = echoedHeaderLines(request(url, {}, 0, {}, "given=g"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.starts_with("Cookie:"); }),
              1);
    EXPECT_THAT(lines, ::testing::Contains("Cookie: given=g"));

    lines = echoedHeaderLines(request(url));
    EXPECT_THAT(lines, ::testing::Contains("Cookie: stored=s"));

    // A cookie text of spaces: its own line goes, and it is still the only one.
    const auto names = echoedHeaderNames(request(url, {}, 0, {}, "   "));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cookie"), 1);
}

TEST_F(HttpThreadedTest, ReturnedCookiesAndTheStore)
{
    Text url = standinUrl("/setcookie?c=a%3D1%3B%20Path%3D%2F%3B%20HttpOnly&c=b%3D2%3B%20Path%3D%2F"
                          "&c=c%3D3");
    Text returned = "untouched";
    Text raw;
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw, 0, &returned), "ok");
    // In the order of the lines; the last has no ";" of its own and adds only the separator.
    EXPECT_EQ(returned, "a=1;b=2;;");
    const auto a = storedCookie("a");
    const auto b = storedCookie("b");
    const auto c = storedCookie("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->value, "1");
    // The HttpOnly attribute is kept on the stored cookie.
    EXPECT_TRUE(a->httpOnly);
    EXPECT_EQ(b->value, "2");
    EXPECT_EQ(c->value, "3");

    // A given cookie text keeps the transfer off the store, but the answer's cookies are
    // still written into it.
    url = standinUrl("/setcookie?c=d%3D4%3B%20Path%3D%2F");
    // Raw is passed as nullptr here; only the body and the returned cookies are wanted.
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, "x=1", 30, nullptr, 0, &returned), "ok");
    EXPECT_EQ(returned, "d=4;");
    ASSERT_TRUE(storedCookie("d").has_value());
}

TEST_F(HttpThreadedTest, ANamelessCookieOrOneWithControlBytesIsRefused)
{
    // Three Set-Cookie lines: one with an empty name and a far expiry, one whose value holds the
    // control byte 0x07, and a plain fine=1.
    Text url = standinUrl("/setcookie?c=%3Dx%3B%20expires%3DFri%2C%2001%20Jan%202100%2000%3A00%3A00"
                          "%20GMT&c=bell%3Da%07b&c=fine%3D1");
    Text returned;
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, nullptr, 0, &returned), "ok");
    std::vector<std::string> names;
    for (const auto &cookie : cookies::CookieStore::instance()->list()) {
        names.push_back(cookie.name);
    }
    // The store's list must name only the accepted cookie.
    EXPECT_EQ(names, std::vector<std::string>{"fine"});
}

struct AnswerCase
{
    const char *name;
    const char *path;
    std::string_view rawHeaders;
    const char *returnedCookies;
};

// Derives from HttpThreadedTest so that the worker check in TearDown also runs for each parameter.
class RawHeaderTest : public HttpThreadedTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(RawHeaderTest, TheBlockWithCrLfLineEndsAndItsCookies)
{
    const AnswerCase &c = GetParam();
    Text url = standinUrl(c.path);
    Text raw;
    Text returned;
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw, 0, &returned), "ok");
    // The block is compared whole, so its line ends and line order must match the support
    // constant.
    EXPECT_EQ(raw, c.rawHeaders);
    EXPECT_EQ(returned, c.returnedCookies);
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Answers, RawHeaderTest,
                         ::testing::Values(AnswerCase{"BareLineFeeds", "/barelf",
                                                      tess::testing::kBareLfHeaderBlock, "lf=1;"},
                                           // The trailer's Set-Cookie is no header line.
                                           AnswerCase{"ChunkedWithTrailers", "/trailers",
                                                      tess::testing::kTrailersHeaderBlock,
                                                      "head=1;"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpThreadedTest, APostRedirectedToAGetDoesNotStall)
{
    Text url = standinUrl("/redirect?code=303&to=%2Fecho");
    // The 303 answer is followed by a GET to /echo with no body and no content lines, so the
    // server is not left waiting for a body.
    const ByteArray echo = request(url, {}, 1, "a=1&b=2");
    EXPECT_EQ(echoedHeaderLines(echo)[0], "GET /echo HTTP/1.1");
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "Accept", "Referer", "Accept-Language"));
    EXPECT_EQ(echoedBody(echo), "");
}

TEST_F(HttpThreadedTest, TimeOutZeroReturnsTheTimeOutTextAfterOneRound)
{
    Text url = standinUrl("/status?code=200&body=fast");
    Text raw = "untouched";
    Text returned = "untouched";
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 0, &raw, 0, &returned),
              HttpTimeoutText());
    EXPECT_EQ(raw, "untouched");
    EXPECT_EQ(returned, "untouched");
}

TEST_F(HttpThreadedTest, AnAnswerAfterTheDeadlineIsDropped)
{
    // Against a 1 s limit, /slow delays 2500 ms and /hang does not answer at all. Both give the
    // time-out text and leave raw alone.
    for (const char *path : {"/slow?ms=2500", "/hang"}) {
        SCOPED_TRACE(path);
        Text url = standinUrl(path);
        Text raw = "untouched";
        EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 1, &raw), HttpTimeoutText());
        EXPECT_EQ(raw, "untouched");
    }
    // TearDown waits until both abandoned workers have ended: the hanging one is cut short.
}

// The clock's scale shortens the program's intervals in tests and the demo; a server
// answers no sooner for it, so a time-out is real time, on the user-interface thread and
// on a worker alike.
TEST_F(HttpThreadedTest, TheTimeOutIsRealTimeWhateverTheClocksScale)
{
    struct ScaleForTest
    {
        // Scales the program's clock to a thousandth for this test and restores 1.0 in the
        // destructor, also when an expectation fails.
        ScaleForTest() { clock::setTimeScale(0.001); }
        ~ScaleForTest() { clock::setTimeScale(1.0); }
    } scaled;
    // At this scale the default 60 s would be 60 ms, and 1 s would be 1 ms.
    const auto slowAnswer = [](std::optional<std::int32_t> timeoutSeconds) {
        Text url = standinUrl("/slow?ms=300");
        return HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, timeoutSeconds);
    };
    // A 300 ms answer arrives within a real 60 s or 1 s; a scaled time-out would cut it off at 60
    // ms or 1 ms.
    EXPECT_EQ(slowAnswer(std::nullopt), "slow");
    EXPECT_EQ(slowAnswer(1), "slow");
    ByteArray onAWorker;
    // The same call from a plain thread, off the user-interface thread, must also wait in real
    // time.
    std::thread worker([&] { onAWorker = slowAnswer(std::nullopt); });
    worker.join();
    EXPECT_EQ(onAWorker, "slow");
}

TEST_F(HttpThreadedTest, TheTimeOutTextIsTheSystemsOwn)
{
    // Pins the time-out text byte for byte.
    EXPECT_EQ(HttpTimeoutText(),
              "\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8\xA3\xAC\xD6\xB8\xB6\xA8\xCD\xF8\xD5\xBE\xB2\xBB"
              "\xC4\xDC\xB7\xC3\xCE\xCA\xA3\xAC\xBB\xF2\xD5\xDF\xC4\xE3\xB5\xC4\xCD\xF8\xC2\xE7"
              "\xB3\xF6\xCF\xD6\xCE\xCA\xCC\xE2\xA3\xAC\xC4\xE3\xBF\xC9\xD2\xD4\xB0\xD1\xB2\xCE"
              "\xCA\xFD\xD6\xD0\xB5\xC4\xA3\xA2timeoutSeconds\xA3\xA2\xB5\xC4\xD6\xB5\xC9\xE8"
              "\xD6\xC3\xB3\xA4\xD2\xBB\xD0\xA9\xA1\xA3");
}

TEST_F(HttpThreadedTest, EventsRunWhileWaitingAndANestedCallCompletesFirst)
{
    ByteArray nested;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 10 ms ticker counts event-loop passes while the outer call waits.
    ticker.start(10);
    // After 100 ms, while the 1500 ms answer is still pending, a second request runs inside the
    // first call's wait.
    QTimer::singleShot(100, [&nested] {
        Text inner = standinUrl("/status?code=200&body=inner");
        nested = HttpRequestWithTimeout(inner, 0, {}, {}, {}, {}, 30);
    });
    Text url = standinUrl("/slow?ms=1500");
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30), "slow");
    // The nested result is already set when the outer call returns, so the nested call finished
    // first.
    EXPECT_EQ(nested, "inner");
    EXPECT_GT(ticks, 0);
}

TEST_F(HttpThreadedTest, ConversionsAndRawHeaders)
{
    for (const auto &c : tess::testing::conversionCases()) {
        SCOPED_TRACE(c.path + std::to_string(c.conversion));
        Text url = standinUrl(c.path);
        Text raw;
        EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw, c.conversion),
                  c.expected);
        // Every conversion case still writes the 200 status block into raw.
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 200"));
    }
    Text url = standinUrl("/bigheaders?bytes=3000");
    Text raw;
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw), "big");
    // 3000 bytes of headers do not fit, so raw is NoHeaderBlock while the body still arrives.
    EXPECT_EQ(raw, NoHeaderBlock);
}

TEST_F(HttpThreadedTest, RedirectsOnAndOff)
{
    const std::string path = "/redirect?code=302&to=%2Fstatus%3Fcode%3D200%26body%3Dthere";
    Text url = standinUrl(path);
    Text raw;
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw), "there");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200"));
    // The final argument false turns redirect following off: the 302's own body "moved" and its
    // status line come back.
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30, &raw, 0, nullptr, false), "moved");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 302"));
}

TEST_F(HttpThreadedTest, FailuresGiveWhatArrivedAndNoCookies)
{
    struct Case
    {
        const char *name;
        std::string url;
        Text proxy;
        std::size_t bodySize;
        // Holds either the exact raw text expected or the marker "HTTP", which means only the
        // status-line prefix is checked.
        Text rawHeaders;
    };
    // Unlike HttpRequestSync, a proxy of spaces fails here. A broken answer returns exactly the
    // kDropSentLength bytes that arrived, and a missing host leaves raw empty rather than
    // NoHeaderBlock.
    const Case cases[] = {
        {"refused port", "http://127.0.0.1:9/", {}, 0, NoHeaderBlock},
        {"unknown host", tess::testing::kUnresolvableUrl, {}, 0, NoHeaderBlock},
        {"proxy of spaces", standinUrl("/status?code=200&body=ok"), "   ", 0, NoHeaderBlock},
        // No connection handle at all: both outputs empty.
        {"no host", "http:///path", {}, 0, {}},
        {"broken answer", standinUrl("/drop"), {}, tess::testing::kDropSentLength, "HTTP"},
        {"header block cut off", standinUrl("/cuthead"), {}, 0, NoHeaderBlock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Text url = c.url;
        Text raw = "untouched";
        Text returned = "untouched";
        const ByteArray body =
            HttpRequestWithTimeout(url, 0, c.proxy, {}, {}, {}, 30, &raw, 0, &returned);
        EXPECT_EQ(body.size(), c.bodySize);
        if (c.rawHeaders == "HTTP") {
            EXPECT_TRUE(raw.starts_with("HTTP/1.1 200"));
        } else {
            EXPECT_EQ(raw, c.rawHeaders);
        }
        // No failure reports any returned cookies.
        EXPECT_EQ(returned, "");
    }
    // No cookie named cut is in the store after these failures.
    EXPECT_FALSE(storedCookie("cut").has_value());
}

TEST_F(HttpThreadedTest, ThreadsRequestAtOnceAndShareTheCookieStore)
{
    // As clone threads do: synchronous requests off the user-interface thread, while a
    // threaded request waits on it.
    constexpr int Threads = 4;
    // Each thread sets a cookie named after its index, then checks that the echo of its next
    // request carries that cookie.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < Threads; ++t) {
        // The index is copied into each thread; the counter is atomic because all threads add to
        // it.
        threads.emplace_back([t, &good] {
            const std::string name = "t" + std::to_string(t);
            Text url = standinUrl("/setcookie?c=" + name + "%3Dv%3B%20Path%3D%2F");
            Text echoUrl = standinUrl("/echo");
            if (HttpRequestSync(url) == "ok" &&
                text::contains(HttpRequestSync(echoUrl), name + "=v")) {
                good.fetch_add(1);
            }
        });
    }
    Text url = standinUrl("/slow?ms=300");
    // The threaded request waits on this thread while the other threads run their synchronous
    // requests.
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30), "slow");
    for (auto &thread : threads) {
        thread.join();
    }
    // All four threads saw their own cookie, and afterwards the shared store holds each one.
    EXPECT_EQ(good.load(), Threads);
    for (int t = 0; t < Threads; ++t) {
        EXPECT_TRUE(storedCookie("t" + std::to_string(t)).has_value());
    }
}

// Clone threads whose lookups drip must not pile up: each one's request ends at the whole
// answer's limit, with less than the answer.
TEST_F(HttpThreadedTest, CloneThreadsWhoseAnswersDripAllEnd)
{
    const testing::ShortAnswerTimeLimit limit(std::chrono::milliseconds(800));
    constexpr int Threads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> cutOff{0};
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t, &cutOff] {
            // t % 2 alternates between the first two drip cases, two threads for each.
            const testing::DripCase &drip = testing::DripCases[t % 2];
            Text url = standinUrl(drip.path);
            const ByteArray answer =
                HttpRequestSync(url, HttpMethodPost, {}, nullptr, "item=1", {}, ConvertFromUtf8);
            if (answer.size() < drip.bodySize) {
                cutOff.fetch_add(1);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // All four threads ended with less than the full answer.
    EXPECT_EQ(cutOff.load(), Threads);
}

// A caller that waits longer than the internet layer's limit gets the whole answer of a
// server that takes that long.
TEST_F(HttpThreadedTest, TheWorkerIsGivenAsLongAsItsCallerWaits)
{
    const testing::ShortAnswerTimeLimit limit(std::chrono::milliseconds(300));
    // As its query asks, the answer comes as six 2-byte pieces 150 ms apart, well past the 300 ms
    // limit. A caller waiting 30 s still gets all 12 bytes.
    Text url = standinUrl("/drip?bytes=2&ms=150&size=12");
    EXPECT_EQ(HttpRequestWithTimeout(url, 0, {}, {}, {}, {}, 30), "dddddddddddd");
}

// An https address is asked over TLS on port 443, also when it names another port, by
// both routines; a certificate that cannot be verified gets no request and gives no answer.
TEST_F(HttpThreadedTest, AnHttpsAddressIsAskedOverTlsOnPort443)
{
    // Listening on port 443 may be refused on the machine running the tests; the test is skipped
    // then.
    std::optional<tess::testing::TlsLoopbackServer> on443;
    try {
        on443.emplace(443);
    } catch (const std::system_error &error) {
        GTEST_SKIP() << "127.0.0.1:443 cannot be listened on here: " << error.what();
    }
    // A second TLS server on its own port. One address names this port, to show that the named
    // port is not used.
    const tess::testing::TlsLoopbackServer named;
    struct Case
    {
        const char *name;
        Text url;
        bool threaded;
    };
    const Case cases[] = {
        {"threaded, no port", "https://127.0.0.1/tls?k=1", true},
        {"threaded, another port named",
         "https://127.0.0.1:" + std::to_string(named.port()) + "/tls", true},
        {"synchronous, no port", "https://127.0.0.1/tls", false},
    };
    // Whichever server the request went to has ended its connection.
    const auto waitForEither = [&](std::size_t count) {
        // Polls in 10 ms steps for up to 30 s until the two servers together have seen count
        // connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (on443->connections().size() + named.connections().size() < count &&
               std::chrono::steady_clock::now() < deadline) {
            on443->waitForConnections(count, std::chrono::milliseconds(10));
        }
    };
    std::size_t connections = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Text url = c.url;
        // The certificate cannot be verified, so both routines return an empty body.
        EXPECT_EQ(c.threaded ? request(url) : HttpRequestSync(url), "");
        waitForEither(++connections);
        // Every connection lands on port 443, including the one whose address named the other
        // port.
        ASSERT_EQ(on443->connections().size(), connections);
        const tess::testing::TlsConnectionSeen seen = on443->connections().back();
        // A client hello arrives, but the handshake does not complete and no request line is sent.
        EXPECT_TRUE(seen.clientHello);
        EXPECT_FALSE(seen.handshakeDone);
        EXPECT_EQ(seen.requestLine, "");
    }
    // The server on the named port received nothing.
    EXPECT_TRUE(named.connections().empty());
}

TEST_F(HttpThreadedTest, AnHttpsTextInTheQueryKeepsThePlainRequest)
{
    Text url = standinUrl("/echo?next=https://elsewhere.test/");
    const ByteArray echo = request(url);
    EXPECT_EQ(echoedHeaderLines(echo)[0], "GET /echo?next=https://elsewhere.test/ HTTP/1.1");
}

} // namespace
} // namespace tess
