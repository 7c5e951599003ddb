#include "testing/support/box_answerer.h"
#include "testing/support/standin_bodies.h"
#include "testing/support/unresolvable_host.h"
#include "tests/http_test_env.h"
#include "toolkit/conversions.h"
#include "toolkit/http_sync.h"
#include "toolkit/qt_text.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gmock/gmock.h>

namespace tess {
namespace {

using tess::testing::echoedBody;
using tess::testing::echoedHeaderLines;
using tess::testing::echoedHeaderNames;
using tess::testing::standinUrl;
using ::testing::ElementsAre;

using tess::testing::NoHeaderBlock;
// The full default Accept line that is appended when the caller's header text has none; the tests
// compare against it character for character.
const std::string AcceptLine =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";

// --- Address parts -------------------------------------------------------------------

struct UrlCase
{
    // Used only to name each instantiated test, through the lambda at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char *name;
    const char *address;
    const char *host;
    const char *path;
    // Expected port: 80 when none is named, and 0 for a leading https scheme or a port that is not
    // a number, as the cases below show.
    int port;
};

// GoogleTest calls this to print a parameter in failure messages; only the quoted address is
// printed, so the empty case still shows as "".
void PrintTo(const UrlCase &c, std::ostream *out)
{
    *out << '"' << c.address << '"';
}

class UrlPartsTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(UrlPartsTest, SplitsTheAddress)
{
    const UrlCase &c = GetParam();
    EXPECT_EQ(UrlHost(c.address), c.host);
    EXPECT_EQ(UrlPath(c.address), c.path);
    EXPECT_EQ(UrlPort(c.address), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlPartsTest,
    ::testing::Values(
        UrlCase{"PortAndCapitals", "http://WWW.Example.COM:8080/a/b?x=1", "www.example.com",
                "/a/b?x=1", 8080},
        UrlCase{"NothingAfterTheHost", "http://www.example.com", "www.example.com", "/", 80},
        UrlCase{"SchemeInCapitals", "HTTP://Host.Test:81/p", "http", "//Host.Test:81/p", 81},
        UrlCase{"NoSchemeWithPort", "host.test:99/q?r=/s", "host.test", "/q?r=/s", 99},
        UrlCase{"HostOnly", "host.test", "host.test", "/", 80},
        UrlCase{"Secure", "https://secure.test/login", "secure.test", "/login", 0},
        UrlCase{"HttpsInTheQuery", "http://h.test/go?to=https://other.test/", "h.test",
                "/go?to=https://other.test/", 80},
        UrlCase{"PortNotANumber", "http://h.test:abc/", "h.test", "/", 0},
        UrlCase{"Empty", "", "", "/", 80}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Requests ------------------------------------------------------------------------

class HttpSyncTest : public tess::testing::HttpTest
{
};

// The address is taken by reference and rewritten before the request is made: leading spaces and
// the two trailing bytes are removed, and the missing scheme is put in front.
TEST_F(HttpSyncTest, TrimsAndCompletesTheAddressInTheCallersVariable)
{
    const std::string bare = standinUrl("/status?code=200&body=ok").substr(7);
    Text url = "  " + bare + "\xA1\xA1";
    EXPECT_EQ(HttpRequestSync(url), "ok");
    EXPECT_EQ(url, "http://" + bare);
}

TEST_F(HttpSyncTest, AppendsTheDefaultLinesToTheCallersHeadersAndSendsThemInOrder)
{
    Text url = standinUrl("/echo");
    Text headers = "X-Own: 1\r\n";
    // The caller's text comes back with Accept, Referer and Accept-Language lines appended, and
    // Referer carries the completed address.
    const ByteArray echo = HttpRequestSync(url, std::nullopt, {}, &headers);
    EXPECT_EQ(headers, "X-Own: 1\r\n" + AcceptLine + "\r\nReferer: " + url +
                           "\r\nAccept-Language: zh-cn\r\n");
    // On the wire Host and User-Agent come first, then the caller's own lines in the given order,
    // then the appended defaults.
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "X-Own", "Accept", "Referer", "Accept-Language"));
    EXPECT_THAT(echoedHeaderLines(echo),
                ::testing::Contains("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT "
                                    "5.0)"));

    // The same text again already holds every default line.
    const Text before = headers;
    // Each default line is added only when it is absent, so passing the already-completed text
    // changes nothing.
    HttpRequestSync(url, 0, {}, &headers);
    EXPECT_EQ(headers, before);
}

TEST_F(HttpSyncTest, AnAcceptLineInLowerCaseKeepsTheDefaultOneOut)
{
    Text url = standinUrl("/echo");
    Text headers = "accept: text/plain\r\n";
    const ByteArray echo = HttpRequestSync(url, 0, {}, &headers);
    // The check for an existing Accept line ignores case, so the lower-case line is sent as
    // written and no default Accept follows it.
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "accept", "Referer", "Accept-Language"));
}

TEST_F(HttpSyncTest, PostSendsContentLinesThenTheCookieLineLast)
{
    Text url = standinUrl("/echo");
    Text headers;
    // Method 1 is a POST. The 7 bytes of "a=1&b=2" give Content-Length: 7, and the cookie text
    // comes after the content lines, followed by the blank line that closes the header text.
    const ByteArray echo = HttpRequestSync(url, 1, {}, &headers, "a=1&b=2", "k=v");
    EXPECT_TRUE(headers.ends_with("Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: 7\r\nCookie: k=v\r\n\r\n"));
    EXPECT_EQ(echoedHeaderLines(echo)[0], "POST /echo HTTP/1.1");
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "Accept", "Referer", "Accept-Language",
                            "Content-Type", "Content-Length", "Cookie"));
    EXPECT_EQ(echoedBody(echo), "a=1&b=2");
}

TEST_F(HttpSyncTest, APostWithoutBodyAndAGetSendNoContentLines)
{
    Text url = standinUrl("/echo");
    Text headers;
    ByteArray echo = HttpRequestSync(url, 1, {}, &headers);
    // A POST without a body writes no content lines into the caller's text, yet the request still
    // reports Content-Length: 0 and carries no Content-Type.
    EXPECT_FALSE(text::contains(headers, "Content-"));
    EXPECT_THAT(echoedHeaderLines(echo), ::testing::Contains("Content-Length: 0"));
    EXPECT_THAT(echoedHeaderNames(echo), ::testing::Not(::testing::Contains("Content-Type")));

    headers.clear();
    // A body given with method 0 is dropped: the request is a GET with an empty body, and no
    // content lines are written.
    echo = HttpRequestSync(url, 0, {}, &headers, "never sent");
    EXPECT_EQ(echoedHeaderLines(echo)[0], "GET /echo HTTP/1.1");
    EXPECT_EQ(echoedBody(echo), "");
    EXPECT_FALSE(text::contains(headers, "Content-"));
}

TEST_F(HttpSyncTest, ARefusedMethodShowsTheMessageOnceAndDoesNothingElse)
{
    // Accepts each message box as soon as it opens, so the modal message cannot hold up the test,
    // and records what was shown.
    tess::testing::BoxAnswererFor<QMessageBox> closer([](QMessageBox &box) { box.accept(); });
    Text url = " 127.0.0.1:9/x ";
    Text headers = "X-Own: 1\r\n";
    Text raw = "untouched";
    // Method 2 is refused before anything is sent: the result is empty, and the header and
    // raw-header texts stay as they were.
    EXPECT_EQ(HttpRequestSync(url, 2, {}, &headers, {}, {}, 0, &raw), "");
    // The address has already been trimmed at this point but not given a scheme, unlike the
    // completed addresses in the other tests.
    EXPECT_EQ(url, "127.0.0.1:9/x");
    EXPECT_EQ(headers, "X-Own: 1\r\n");
    EXPECT_EQ(raw, "untouched");
    // Exactly one box is shown: the refusal is reported once per call.
    ASSERT_EQ(closer.boxes().size(), 1U);
    EXPECT_EQ(closer.seen().text,
              QString::fromUtf8("【HttpRequestSync】命令的第二个【method】参数有误,请返回修改"));
}

TEST_F(HttpSyncTest, ConvertsTheAnswerAsAsked)
{
    for (const auto &c : tess::testing::conversionCases()) {
        SCOPED_TRACE(c.path + std::to_string(c.conversion));
        Text url = standinUrl(c.path);
        // No header-text pointer is given, so only the converted body is compared.
        EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, c.conversion), c.expected);
    }
}

TEST_F(HttpSyncTest, RawHeadersAreTheBlockOr2048SpacesWhenItDoesNotFit)
{
    Text url = standinUrl("/status?code=500&body=err");
    Text raw;
    // A 500 answer is not treated as a failure here: its body is returned, and raw holds the whole
    // header block from the status line to the closing blank line.
    EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, 0, &raw), "err");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 500"));
    EXPECT_TRUE(raw.ends_with("\r\n\r\n"));

    url = standinUrl("/bigheaders?bytes=2100");
    EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, 0, &raw), "big");
    // A header block of 2100 bytes does not fit the raw-header output, so NoHeaderBlock is written
    // in its place while the body still arrives.
    EXPECT_EQ(raw, NoHeaderBlock);
}

TEST_F(HttpSyncTest, FailedRequestsGiveAnEmptyBody)
{
    struct Case
    {
        const char *name;
        std::string url;
        // True where a connection was attempted. Raw then becomes NoHeaderBlock and the default
        // lines are written into the header text; for an address without a usable host, neither
        // output is touched.
        bool requestOpened;
    };
    const Case cases[] = {
        {"refused port", "127.0.0.1:9/", true},
        {"header block cut off", standinUrl("/cuthead"), true},
        {"unknown host", tess::testing::kUnresolvableUrl, true},
        {"empty address", "", false},
        {"blank address", "   ", false},
        {"no host", "http:///path", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Text url = c.url;
        Text headers;
        Text raw = "untouched";
        // Every case returns an empty body, with conversion 1 requested.
        EXPECT_EQ(HttpRequestSync(url, 0, {}, &headers, {}, {}, 1, &raw), "");
        EXPECT_EQ(raw, c.requestOpened ? NoHeaderBlock : Text("untouched"));
        EXPECT_EQ(headers.empty(), !c.requestOpened);
    }
    // After these failures, including the cut-off header block, no cookie named cut is in the
    // store.
    EXPECT_FALSE(storedCookie("cut").has_value());
}

TEST_F(HttpSyncTest, AProxyOfSpacesMeansADirectConnection)
{
    Text url = standinUrl("/status?code=200&body=direct");
    EXPECT_EQ(HttpRequestSync(url, 0, "   "), "direct");
    // Blanks inside a proxy are kept, and such a proxy cannot be reached.
    EXPECT_EQ(HttpRequestSync(url, 0, "127.0.0.1: 9"), "");
}

TEST_F(HttpSyncTest, AnswerCookiesGoIntoTheStoreAndRideOnTheNextRequest)
{
    // The percent-encoded query asks for two Set-Cookie lines, "first=1; Path=/" and "second=2".
    Text url = standinUrl("/setcookie?c=first%3D1%3B%20Path%3D%2F&c=second%3D2");
    EXPECT_EQ(HttpRequestSync(url), "ok");
    const auto first = storedCookie("first");
    const auto second = storedCookie("second");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->value, "1");
    EXPECT_EQ(second->value, "2");

    url = standinUrl("/echo");
    const auto lines = echoedHeaderLines(HttpRequestSync(url));
    // Both stored cookies go out together on a single line, joined by "; ".
    EXPECT_THAT(lines, ::testing::Contains("Cookie: first=1; second=2"));
}

// The store's cookie for the host and the caller's own cookie text go out as one line:
// the caller's, as a given cookie text replaces the stored cookies.
TEST_F(HttpSyncTest, AGivenCookieTextIsTheOneCookieLine)
{
    ASSERT_TRUE(cookies::CookieStore::instance()->setFromHeader("127.0.0.1", "stored", "s"));
    Text url = standinUrl("/echo");
    const auto names = echoedHeaderNames(HttpRequestSync(url, 0, {}, nullptr, {}, "given=g"));
    // Only one Cookie line is sent, even though a stored cookie exists for the host.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cookie"), 1);
    const auto lines = echoedHeaderLines(HttpRequestSync(url, 0, {}, nullptr, {}, "given=g"));
    EXPECT_THAT(lines, ::testing::Contains("Cookie: given=g"));
    // With no cookie text given, the stored cookie is sent.
    EXPECT_THAT(echoedHeaderLines(HttpRequestSync(url)), ::testing::Contains("Cookie: stored=s"));
}

// A form post answered by a redirect: the GET that follows must not announce the body
// (the server would wait for it), though the caller's text keeps every line it sent.
TEST_F(HttpSyncTest, APostRedirectedToAGetSendsNoBodyLines)
{
    Text url = standinUrl("/redirect?code=302&to=%2Fecho");
    Text headers;
    // The 302 answer points the client at /echo, which is then fetched with GET.
    const ByteArray echo = HttpRequestSync(url, 1, {}, &headers, "a=1&b=2");
    EXPECT_EQ(echoedHeaderLines(echo)[0], "GET /echo HTTP/1.1");
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "Accept", "Referer", "Accept-Language"));
    EXPECT_EQ(echoedBody(echo), "");
    // No cookie text was given, so the caller's text ends at Content-Length, not with a Cookie
    // line and blank line as in the POST test above.
    EXPECT_TRUE(headers.ends_with("Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: 7\r\n"));
}

TEST_F(HttpSyncTest, RawHeadersOfBareLineFeedsAndOfChunkedAnswersWithTrailers)
{
    Text url = standinUrl("/barelf");
    Text raw;
    EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, 0, &raw), "ok");
    // The raw text from an answer whose header lines end in bare line feeds must equal the support
    // constant exactly.
    EXPECT_EQ(raw, tess::testing::kBareLfHeaderBlock);
    url = standinUrl("/trailers");
    EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, 0, &raw), "ok");
    EXPECT_EQ(raw, tess::testing::kTrailersHeaderBlock);
    // Cookies from header lines are stored; the one sent in a chunked trailer is not.
    EXPECT_TRUE(storedCookie("lf").has_value());
    EXPECT_TRUE(storedCookie("head").has_value());
    EXPECT_FALSE(storedCookie("trailer").has_value());
}

TEST_F(HttpSyncTest, RedirectsAreFollowed)
{
    Text url = standinUrl("/redirect?code=302&to=%2Fstatus%3Fcode%3D200%26body%3Dthere");
    Text raw;
    // Decoded, the redirect target is /status?code=200&body=there. The body is therefore "there",
    // and raw holds the final answer's headers, not those of the 302.
    EXPECT_EQ(HttpRequestSync(url, 0, {}, nullptr, {}, {}, 0, &raw), "there");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200"));
}

// An answer that never stands still long enough to count as stalled ends at the whole
// answer's limit as a broken connection does: what arrived by then, never the rest.
TEST_F(HttpSyncTest, AnAnswerThatDripsEndsAtTheTimeLimit)
{
    // Shortens the limit for a whole answer to 800 ms for as long as this object lives.
    const testing::ShortAnswerTimeLimit limit(std::chrono::milliseconds(800));
    for (const testing::DripCase &drip : testing::DripCases) {
        Text url = standinUrl(drip.path);
        Text raw;
        // Each drip case is posted with a small form body and no conversion.
        const ByteArray answer =
            HttpRequestSync(url, HttpMethodPost, {}, nullptr, "item=1", {}, NoConversion, &raw);
        EXPECT_LT(answer.size(), drip.bodySize) << drip.name;
        EXPECT_EQ(raw.starts_with("HTTP/1.1 200"), drip.headArrives) << drip.name;
        // When the limit passes before the header block is complete, raw is NoHeaderBlock rather
        // than a partial block.
        if (!drip.headArrives) {
            EXPECT_EQ(raw, NoHeaderBlock) << drip.name;
        }
    }
}

TEST_F(HttpSyncTest, EventsAreDispatchedWhileTheAnswerIsRead)
{
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&fired] { ++fired; });
    // A zero-interval timer fires on passes of the event loop, so it only counts up if the loop
    // runs while the request reads.
    timer.start(0);
    Text url = standinUrl("/big?mb=1");
    // 1u << 20 is 1048576 bytes, the whole answer the query asks for.
    EXPECT_EQ(HttpRequestSync(url).size(), 1u << 20);
    EXPECT_GT(fired, 0);
}

} // namespace
} // namespace tess
