// Labels: threaded
// The stand-in service keeps its contract at the wire: requests are read from raw
// sockets here, not through the program's own HTTP code.
#include "platform/codepage.h"
#include "testing/support/closed_port.h"
#include "testing/support/standin.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using namespace std::chrono_literals;
using namespace std::string_literals;
using tess::testing::fetchRaw;
using tess::testing::get;
using tess::testing::RawResponse;
using tess::testing::StandIn;

namespace {

// One service serves the suite. SetUp clears its recorded requests, so the checks of
// `recorded.size() == 1` see only the current test's request.
class StandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<StandIn>(); }
    static void TearDownTestSuite() { s_service.reset(); }
    void SetUp() override { s_service->reset(); }

    static int port() { return s_service->port(); }
    // The Host header carries the service's port along with the loopback address.
    static std::string host() { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }

    static std::unique_ptr<StandIn> s_service;
};
std::unique_ptr<StandIn> StandInTest::s_service;

// Builds the expected bytes index by index from `bigBodyByte`, so the /big and /drop bodies can be
// compared byte for byte.
std::string patternOf(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = tess::testing::bigBodyByte(i);
    return bytes;
}

// `recordedBody` is the body after transfer decoding. `body` is what goes on the wire.
struct EchoCase
{
    const char *name;
    std::string head; // after the request line, up to and with the blank line
    std::string body; // as sent
    std::string recordedBody;
};

void PrintTo(const EchoCase &c, std::ostream *out)
{
    *out << c.name;
}

class EchoTest : public StandInTest, public ::testing::WithParamInterface<EchoCase>
{
};

TEST_P(EchoTest, AnswersTheRequestAsItWasSentAndRecordsIt)
{
    const EchoCase &c = GetParam();
    // The `%20` in the query shows that the target is recorded undecoded.
    const std::string request = "POST /echo?a=1&b=%20 HTTP/1.1\r\n" + host() + c.head + c.body;

    const RawResponse answer = fetchRaw(port(), request);

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "text/plain");
    // The echo answers the whole request byte for byte, head and chunk framing included. Only the
    // record holds the decoded body.
    EXPECT_EQ(answer.body, request);
    const auto recorded = s_service->requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].target, "/echo?a=1&b=%20");
    EXPECT_EQ(recorded[0].body, c.recordedBody);
    // `headers[0]` is Host. The next two show that header names keep their sent order and their
    // case.
    ASSERT_GE(recorded[0].headers.size(), 3u);
    EXPECT_EQ(recorded[0].headers[1].first, "zz-last");
    EXPECT_EQ(recorded[0].headers[2].first, "ACCEPT");
}

// The ContentLength body is 9 bytes, an embedded NUL included; the `s` suffix keeps the bytes
// after the NUL in the std::string. The Chunked body has chunks of 3 and 2 bytes, the second with
// an extension ";x=y" that is dropped, and ends with a zero chunk.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EchoTest,
    ::testing::Values(
        EchoCase{"NoBody", "zz-last: 1\r\nACCEPT: */*\r\nCookie: sid=abc; u=\xC3\xC0\r\n\r\n", "",
                 ""},
        EchoCase{"ContentLength", "zz-last: 1\r\nACCEPT: */*\r\nContent-Length: 9\r\n\r\n",
                 "k=\xD6\xD0&z=\0!"s, "k=\xD6\xD0&z=\0!"s},
        EchoCase{"Chunked", "zz-last: 1\r\nACCEPT: */*\r\nTransfer-Encoding: chunked\r\n\r\n",
                 "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", "abcde"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, EchoConfirmsAnExpectedBodyFirst)
{
    const std::string request =
        "PUT /echo HTTP/1.1\r\n" + host() + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\nhi";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";

    // The body is sent right after the head, without waiting for the interim answer. The answer
    // must still begin with the 100 Continue, followed by the real response.
    const std::string answer = tess::testing::exchangeRaw(port(), request);

    ASSERT_TRUE(answer.starts_with(interim));
    EXPECT_EQ(tess::testing::parseResponse(answer.substr(interim.size())).body, request);
}

TEST_F(StandInTest, SetsOneCookiePerParameterInOrder)
{
    // Each `c` parameter is percent-decoded into its own Set-Cookie header. "u=x=y" keeps its
    // second '=', and "flag" has none.
    const RawResponse answer =
        get(port(), "/setcookie?c=sid%3D1%3B%20Path%3D%2F%3B%20HttpOnly&c=u%3Dx%3Dy&c=flag");

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
    std::vector<std::string> cookies;
    for (const auto &[name, value] : answer.headers) {
        if (name == "Set-Cookie")
            cookies.push_back(value);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"sid=1; Path=/; HttpOnly", "u=x=y", "flag"}));
}

class RedirectTest : public StandInTest,
                     public ::testing::WithParamInterface<std::pair<int, std::string>>
{
};

TEST_P(RedirectTest, AnswersTheStatusWithTheTarget)
{
    const auto &[code, target] = GetParam();
    std::string encoded;
    // Every byte that is not alphanumeric becomes %XX in uppercase hex; for example, '/' gives
    // "%2F". `escaped[4]` holds '%', two digits and the NUL.
    for (const char c : target) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        encoded += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : escaped;
    }

    const RawResponse answer =
        get(port(), "/redirect?code=" + std::to_string(code) + "&to=" + encoded);

    EXPECT_EQ(answer.status, code);
    // The Location header must equal the target exactly, query strings and absolute addresses
    // included.
    EXPECT_EQ(answer.header("Location"), target);
    EXPECT_EQ(answer.body, "moved");
}

INSTANTIATE_TEST_SUITE_P(Codes, RedirectTest,
                         ::testing::Values(std::pair{301, std::string("/status?code=200&body=x")},
                                           std::pair{302, std::string("https://127.0.0.1:1/x")},
                                           std::pair{303, std::string("/zero")},
                                           std::pair{307, std::string("http://127.0.0.1:2/a?b=c")},
                                           std::pair{308, std::string("/echo")}),
                         [](const auto &info) {
                             return "Code" + std::to_string(info.param.first);
                         });

TEST_F(StandInTest, ARedirectAnswersAPostAndSetsTheAskedCookies)
{
    // The redirect answers a POST too, and its `c` parameters set cookies there as well; `%2Fecho`
    // arrives decoded in Location as "/echo".
    const RawResponse answer =
        fetchRaw(port(), "POST /redirect?code=307&c=hop%3D1&to=%2Fecho HTTP/1.1\r\n" + host() +
                             "Content-Length: 3\r\n\r\na=1");

    EXPECT_EQ(answer.status, 307);
    EXPECT_EQ(answer.header("Location"), "/echo");
    EXPECT_EQ(answer.header("Set-Cookie"), "hop=1");
}

struct MalformedCase
{
    const char *name;
    const char *path;
    // `answer` holds the exact bytes expected on the wire, as published by the support header.
    std::string_view answer;
};

class MalformedAnswerTest : public StandInTest, public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P(MalformedAnswerTest, SendsItsBytesExactlyAndCloses)
{
    const MalformedCase &c = GetParam();
    bool closed = false;
    // The exchange waits up to 10 s and reports through `closed` whether the service closed the
    // connection.
    const std::string answer = tess::testing::exchangeRaw(
        port(), "GET " + std::string(c.path) + " HTTP/1.1\r\n" + host() + "\r\n", 10s, &closed);

    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MalformedAnswerTest,
    ::testing::Values(MalformedCase{"BareLineFeeds", "/barelf", tess::testing::kBareLfAnswer},
                      MalformedCase{"ChunkedWithTrailers", "/trailers",
                                    tess::testing::kTrailersAnswer},
                      MalformedCase{"HeadCutInside", "/cuthead", tess::testing::kCutHeadAnswer}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, AnswersTheAskedStatusAndBody)
{
    // The body parameter is percent-decoded, so "no%20such%20page" comes back as "no such page"
    // whatever the status.
    for (const int code : {200, 404, 500}) {
        const RawResponse answer =
            get(port(), "/status?code=" + std::to_string(code) + "&body=no%20such%20page");
        EXPECT_EQ(answer.status, code);
        EXPECT_EQ(answer.body, "no such page");
    }
}

TEST_F(StandInTest, FixedBodiesAreTheirPublishedBytes)
{
    EXPECT_EQ(get(port(), "/zero").body, tess::testing::kZeroBody);
    EXPECT_EQ(get(port(), "/utf8").body, tess::testing::kUtf8Body);
    EXPECT_EQ(get(port(), "/big5").body, tess::testing::kBig5Body);
}

// No service is involved: this checks the published byte constants against the code page
// conversions they claim to match.
TEST(StandInBodies, PublishedConversionsMatchTheCodePages)
{
    using namespace tess::codepage;
    EXPECT_EQ(convert(tess::testing::kUtf8Body, Utf8, Gbk), tess::testing::kUtf8BodyAsGbk);
    EXPECT_EQ(convert(tess::testing::kBig5Body, Big5, Gbk), tess::testing::kBig5BodyAsGbk);
    EXPECT_EQ(convert(tess::testing::kBig5Body, Big5, Utf8), tess::testing::kBig5BodyUtf8);
}

TEST_F(StandInTest, SlowAnswersInTheEnd)
{
    EXPECT_EQ(get(port(), "/slow?ms=50").body, "slow");
}

TEST_F(StandInTest, HangSendsNothing)
{
    // `closed` starts true, so passing requires that the exchange itself reported the connection
    // as still open after 300 ms.
    bool closed = true;
    const std::string answer = tess::testing::exchangeRaw(
        port(), "GET /hang HTTP/1.1\r\n" + host() + "\r\n", 300ms, &closed);

    EXPECT_EQ(answer, "");
    EXPECT_FALSE(closed);
}

TEST_F(StandInTest, AbandonedWaitsDoNotWearTheServiceOut)
{
    // More than any pool of handler threads the service might keep.
    for (int i = 0; i < 80; ++i) {
        // Alternates a hang with a ten-minute slow answer, each abandoned after 10 ms, 80 times in
        // all. /zero must still answer afterwards.
        const char *target = i % 2 == 0 ? "/hang" : "/slow?ms=600000";
        get(port(), target, 10ms);
    }

    EXPECT_EQ(get(port(), "/zero").body, tess::testing::kZeroBody);
}

TEST_F(StandInTest, BigHeadersFillAtLeastTheAskedBlock)
{
    const RawResponse answer = get(port(), "/bigheaders?bytes=20000");

    EXPECT_EQ(answer.status, 200);
    // `headBytes` counts the response head, which must reach the asked 20000 bytes. It is filled
    // with headers such as X-Filler-1, holding 100 'x' characters.
    EXPECT_GE(answer.headBytes, 20000u);
    EXPECT_EQ(answer.header("X-Filler-1"), std::string(100, 'x'));
    EXPECT_EQ(answer.body, "big");
}

TEST_F(StandInTest, DropClosesBeforeTheAnnouncedLength)
{
    const RawResponse answer = get(port(), "/drop");

    EXPECT_EQ(answer.status, 200);
    // The announced length is `kDropAnnouncedLength`, but only `kDropSentLength` bytes of the
    // pattern arrive before the service closes.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(tess::testing::kDropAnnouncedLength));
    EXPECT_TRUE(answer.closedByPeer);
    EXPECT_EQ(answer.body, patternOf(tess::testing::kDropSentLength));
}

TEST_F(StandInTest, BigStreamsThePattern)
{
    const RawResponse answer = get(port(), "/big?mb=3");

    EXPECT_EQ(answer.status, 200);
    // Here `mb=3` means 3 × 1024 × 1024 = 3145728 bytes.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(3 * 1024 * 1024));
    ASSERT_EQ(answer.body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(answer.body, patternOf(answer.body.size()));
}

TEST_F(StandInTest, RecordsRequestsInOrderUntilReset)
{
    get(port(), "/zero");
    fetchRaw(port(),
             "POST /status?code=201 HTTP/1.1\r\n" + host() + "Content-Length: 3\r\n\r\nx=1");

    auto recorded = s_service->requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].target, "/zero");
    EXPECT_EQ(recorded[1].method, "POST");
    EXPECT_EQ(recorded[1].target, "/status?code=201");
    // Header lookup on a recorded request ignores case: "content-length" finds the Content-Length
    // that was sent.
    EXPECT_EQ(recorded[1].header("content-length"), "3");
    EXPECT_EQ(recorded[1].body, "x=1");

    s_service->reset();
    EXPECT_TRUE(s_service->requests().empty());
}

TEST_F(StandInTest, ServesProxyStyleAbsoluteTargets)
{
    // The absolute-form target names a host that is never resolved; the service routes by the path
    // alone. The recorded target keeps the full absolute form, and the echo repeats it, ":80"
    // included.
    const std::string request =
        "GET http://no-such-host.invalid/status?code=202&body=via HTTP/1.1\r\n"
        "Host: no-such-host.invalid\r\n\r\n";
    const RawResponse answer = fetchRaw(port(), request);
    const std::string echoRequest =
        "GET http://no-such-host.invalid:80/echo HTTP/1.1\r\nHost: no-such-host.invalid\r\n\r\n";

    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body, "via");
    EXPECT_EQ(fetchRaw(port(), echoRequest).body, echoRequest);
    const auto recorded = s_service->requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].target, "http://no-such-host.invalid/status?code=202&body=via");
}

TEST_F(StandInTest, UrlsPointAtTheService)
{
    // The base URL has no trailing slash, so `url` appends the path as it is given.
    EXPECT_EQ(s_service->baseUrl(), "http://127.0.0.1:" + std::to_string(port()));
    EXPECT_EQ(s_service->url("/zero"), s_service->baseUrl() + "/zero");
}

TEST(StandInScenario, TakesAJsonObjectAndRefusesAnythingElse)
{
    // A `loginCookie` given as a plain string is accepted, and so is an object with unfamiliar
    // keys. Only input that is not a JSON object is refused, with std::runtime_error.
    StandIn service(R"({"service": {"loginCookie": "a=b"}})");
    EXPECT_NO_THROW(service.setScenario(R"({"collect": {}})"));
    for (const char *refused : {"", "[1, 2]", "{\"unclosed\": ", "\"text\"", "\xff\xfe"})
        EXPECT_THROW(service.setScenario(refused), std::runtime_error) << refused;
    EXPECT_TRUE(service.records("create").empty());
}

TEST(StandInScenario, AServiceGivenABrokenScenarioFileDoesNotStart)
{
    // A scenario that does not parse makes the constructor throw, so no service object exists to
    // stop.
    EXPECT_THROW(StandIn("{not json"), std::runtime_error);
}

TEST(StandInPort, ListensOnTheAskedPortAndDoesNotStartWhereItIsTaken)
{
    // `closedPort` supplies a port with nothing listening on it.
    const int asked = tess::testing::closedPort();
    ASSERT_GT(asked, 0);
    StandIn service({}, asked);
    EXPECT_EQ(service.port(), asked);
    EXPECT_EQ(get(asked, "/zero").body, tess::testing::kZeroBody);
    // While the first service holds the port, a second one on it must throw.
    EXPECT_THROW(StandIn({}, asked), std::runtime_error);
}

TEST(StandInLifetime, StopsCleanlyWithAnAnswerStillHanging)
{
    StandIn service;
    // The service runs as a separate process whose id is kept, to check after the stop that it has
    // been reaped.
    const pid_t pid = service.pid();
    std::thread hanging([port = service.port()] { get(port, "/hang", 60s); });

    // Waits until the hanging request has arrived, so the stop meets it in flight.
    for (int i = 0; i < 3000 && service.requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // The wait allows up to 3000 × 10 ms = 30 s for the request to arrive.
    ASSERT_EQ(service.requests().size(), 1u);

    // `stop` must succeed while /hang is still open. The join then returns because the hanging
    // `get` ends once the service is gone.
    EXPECT_TRUE(service.stop());
    hanging.join();
    // Reaped: no process, not even a zombie, is left under that id.
    EXPECT_EQ(::kill(pid, 0), -1);
    // `kill` with signal 0 only checks whether the id exists; ESRCH means it does not.
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
