// Labels: threaded
#include "platform/internet.h"
#include "testing/support/standin_bodies.h"
#include "testing/support/tls_server.h"
#include "testing/support/unresolvable_host.h"
#include "tests/http_test_env.h"

#include <QLoggingCategory>
#include <atomic>
#include <gmock/gmock.h>
#include <thread>

namespace tess::internet {
namespace {

using tess::testing::echoedBody;
using tess::testing::echoedHeaderLines;
using tess::testing::echoedHeaderNames;
using tess::testing::sharedStandIn;
using ::testing::ElementsAre;

struct Opened
{
    // Members are destroyed in reverse order: the request first, then the connection, then the
    // session. request stays empty when connect gives no connection.
    SessionHandle session;
    ConnectionHandle connection;
    RequestHandle request;
};

// A non-empty proxy list opens the session with proxy access and Direct otherwise. The cancel
// flag, if any, is passed on to the request.
Opened openTo(std::string_view host, int port, std::string_view method, std::string_view path,
              std::uint32_t requestFlags = flags::Reload, std::string_view proxyList = {},
              const CancelFlag *cancel = nullptr)
{
    Opened opened;
    opened.session = proxyList.empty() ? openSession("TestAgent/1.0", AccessType::Direct)
                                       : openSession("TestAgent/1.0", AccessType::Proxy, proxyList);
    opened.connection = connect(*opened.session, host, port);
    if (opened.connection) {
        opened.request =
            openRequest(*opened.connection, method, path, "HTTP/1.1", requestFlags, cancel);
    }
    return opened;
}

Opened openToStandIn(std::string_view method, std::string_view path,
                     std::uint32_t requestFlags = flags::Reload)
{
    return openTo("127.0.0.1", sharedStandIn().port(), method, path, requestFlags);
}

// Reads until readFile gives 0, which marks both the end of the body and a failure. Every read
// must stay within the caller's chunk size.
ByteArray readAll(Request &request, std::size_t chunk)
{
    ByteArray body;
    std::string buffer(chunk, '\0');
    while (const std::size_t n = readFile(request, buffer.data(), buffer.size())) {
        EXPECT_LE(n, chunk);
        body.append(buffer.data(), n);
    }
    return body;
}

std::string rawHeaders(const Request &request)
{
    std::string buffer(8192, ' ');
    std::size_t length = buffer.size();
    if (!queryRawHeaders(request, buffer.data(), length)) {
        return {};
    }
    return buffer.substr(0, length);
}

// Sends `request`, which gets no answer: nothing to read and no header block.
void expectNoAnswer(Request &request, std::string_view headers)
{
    // The send must fail. Then there must be nothing to read and no header block, even for a
    // 16-byte query.
    EXPECT_FALSE(sendRequest(request, headers));
    char buffer[16];
    EXPECT_EQ(readFile(request, buffer, sizeof buffer), 0u);
    std::size_t length = sizeof buffer;
    EXPECT_FALSE(queryRawHeaders(request, buffer, length));
}

// The layer's diagnosis, turned on and caught while this lives.
class CapturedDiagnosis
{
public:
    // The list is cleared first so each capture sees only its own messages. The filter rule turns
    // on the debug output of the internet category. The handler appends every message whatever its
    // type.
    CapturedDiagnosis()
    {
        messages().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("tessarine.internet.debug=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                               const QString &message) { messages() << message; });
    }
    // Puts back the handler that was there before and drops the filter rule again.
    ~CapturedDiagnosis()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // A copy would restore the same handler twice in two destructors.
    CapturedDiagnosis(const CapturedDiagnosis &) = delete;
    CapturedDiagnosis &operator=(const CapturedDiagnosis &) = delete;

    // The handler must be a captureless lambda to convert to a plain function pointer, so the
    // messages live in a static list and not in the object.
    static QStringList &messages()
    {
        static QStringList caught;
        return caught;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

class InternetTest : public tess::testing::HttpTest
{
};

TEST_F(InternetTest, SendsTheCallersHeaderLinesInTheirOrderAndNothingOfLibcurlsOwn)
{
    // The query string must reach the server unchanged in the request line.
    auto opened = openToStandIn("GET", "/echo?q=1");
    ASSERT_TRUE(opened.request);
    // The body is passed to a GET on purpose: the echoed body must stay empty.
    ASSERT_TRUE(sendRequest(*opened.request, "X-Second: 2\r\nX-First: 1\r\nAccept: text/x\r\n\r\n",
                            "ignored for GET"));
    const ByteArray echo = readAll(*opened.request, 2048);
    const auto lines = echoedHeaderLines(echo);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /echo?q=1 HTTP/1.1");
    // ElementsAre fixes the exact list: Host and User-Agent first, then the caller's lines in
    // their order, and no header added by the library.
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "X-Second", "X-First", "Accept"));
    EXPECT_THAT(lines, ::testing::Contains("User-Agent: TestAgent/1.0"));
    EXPECT_THAT(lines, ::testing::Contains("Accept: text/x"));
    EXPECT_EQ(echoedBody(echo), "");
}

TEST_F(InternetTest, PostSendsTheBodyWithItsLengthButNoFormTypeOfItsOwn)
{
    auto opened = openToStandIn("POST", "/echo");
    ASSERT_TRUE(opened.request);
    // A body above 1 KiB would make libcurl wait for a "100 Continue" unless held back.
    const std::string body(3000, 'b');
    // X-Empty has no value and no blank line ends the block. The only header the echo shows added
    // is Content-Length, and no Content-Type.
    ASSERT_TRUE(sendRequest(*opened.request, "X-Empty:\r\n", body));
    // The 1024-byte chunk is smaller than the 3000-byte body, so the echo comes over several
    // reads.
    const ByteArray echo = readAll(*opened.request, 1024);
    EXPECT_EQ(echoedHeaderLines(echo)[0], "POST /echo HTTP/1.1");
    EXPECT_THAT(echoedHeaderNames(echo),
                ElementsAre("Host", "User-Agent", "X-Empty", "Content-Length"));
    EXPECT_THAT(echoedHeaderLines(echo), ::testing::Contains("Content-Length: 3000"));
    EXPECT_EQ(echoedBody(echo), body);
}

TEST_F(InternetTest, ReadsALargeBodyWholeInChunksOfTheCallersSize)
{
    auto opened = openToStandIn("GET", "/big?mb=2");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    const ByteArray body = readAll(*opened.request, 2048);
    // 2u << 20 is 2097152 bytes, the 2 MiB that mb=2 asks for.
    ASSERT_EQ(body.size(), 2u << 20);
    bool patternKept = true;
    // The loop stops at the first wrong byte, so a failure costs one expectation and not millions.
    for (std::size_t i = 0; i < body.size() && patternKept; ++i) {
        patternKept = body[i] == tess::testing::bigBodyByte(i);
    }
    EXPECT_TRUE(patternKept);
}

TEST_F(InternetTest, RawHeadersAreTheFinalAnswersBlockAndFailWhenTheyDoNotFit)
{
    auto opened = openToStandIn("GET", "/status?code=404&body=gone");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    EXPECT_EQ(readAll(*opened.request, 16), "gone");
    const std::string block = rawHeaders(*opened.request);
    EXPECT_TRUE(block.starts_with("HTTP/1.1 404")) << block;
    EXPECT_TRUE(block.ends_with("\r\n\r\n"));

    // A buffer of exactly the block's size is one byte short, because room for a terminating zero
    // is needed too. Example: a 100-byte block needs 101 bytes.
    std::string small(block.size(), 'x');
    std::size_t length = small.size();
    EXPECT_FALSE(queryRawHeaders(*opened.request, small.data(), length));
    // On failure the length reports the size needed, and the buffer stays untouched.
    EXPECT_EQ(length, block.size() + 1);
    EXPECT_EQ(small, std::string(block.size(), 'x'));
}

TEST_F(InternetTest, RedirectsAreFollowedUnlessTheRequestSaysNo)
{
    // The target is percent-encoded so its ?, = and & travel as one value of the "to" parameter.
    const std::string target = "/status%3Fcode%3D200%26body%3Darrived";
    {
        auto opened = openToStandIn("GET", "/redirect?code=302&to=" + target);
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        EXPECT_EQ(readAll(*opened.request, 64), "arrived");
        EXPECT_TRUE(rawHeaders(*opened.request).starts_with("HTTP/1.1 200"));
    }
    {
        // With NoAutoRedirect the 301 answer itself is kept: its status and its own body.
        auto opened = openToStandIn("GET", "/redirect?code=301&to=" + target,
                                    flags::Reload | flags::NoAutoRedirect);
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        EXPECT_EQ(readAll(*opened.request, 64), "moved");
        EXPECT_TRUE(rawHeaders(*opened.request).starts_with("HTTP/1.1 301"));
    }
}

TEST_F(InternetTest, AFailedRequestReadsAsNoAnswer)
{
    struct Case
    {
        const char *name;
        std::string host;
        int port;
    };
    // 70000 is above the largest TCP port, 65535.
    const Case cases[] = {
        {"refused port", "127.0.0.1", 9},
        {"unknown host", std::string(tess::testing::kUnresolvableHost), 80},
        {"unknown host in capitals", text::toUpper(tess::testing::kUnresolvableHost), 80},
        {"host with a blank", "127.0.0.1 x", 80},
        {"port out of range", "127.0.0.1", 70000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = openTo(c.host, c.port, "GET", "/");
        // Even a host or port that cannot work gives a request handle: the failure shows only when
        // the request is sent.
        ASSERT_TRUE(opened.request);
        expectNoAnswer(*opened.request, "");
    }
}

TEST_F(InternetTest, NoHandleForAnEmptyHostOrAPathWithoutSlash)
{
    auto session = openSession("a", AccessType::Direct);
    // An empty host gives no connection handle.
    EXPECT_FALSE(connect(*session, "", 80));
    // No server needs to be listening here, because this test never sends on this connection.
    auto connection = connect(*session, "127.0.0.1", 80);
    ASSERT_TRUE(connection);
    // A path without a leading slash, or an empty method, gives no request handle.
    EXPECT_FALSE(openRequest(*connection, "GET", "nopath", "HTTP/1.1", 0));
    EXPECT_FALSE(openRequest(*connection, "", "/", "HTTP/1.1", 0));
}

TEST_F(InternetTest, ABrokenConnectionGivesTheBytesThatArrived)
{
    auto opened = openToStandIn("GET", "/drop");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    const ByteArray body = readAll(*opened.request, 2048);
    EXPECT_EQ(body.size(), tess::testing::kDropSentLength);
}

TEST_F(InternetTest, ZeroBytesInTheBodyArriveUnchanged)
{
    auto opened = openToStandIn("GET", "/zero");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    // A 3-byte chunk makes the body arrive over many small reads, and the zero bytes must pass
    // through all of them.
    EXPECT_EQ(readAll(*opened.request, 3), tess::testing::kZeroBody);
}

TEST_F(InternetTest, AProxyServesHttpAddressesOnly)
{
    // The stand-in is the proxy: an http request to a host that does not exist reaches it.
    const std::string proxy = "http=127.0.0.1:" + std::to_string(sharedStandIn().port());
    // The proxy list takes the form scheme=host:port. The host needs no resolving, because the
    // request goes to the proxy.
    auto opened = openTo("no-such-host.invalid", 80, "GET", "/echo", flags::Reload, proxy);
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    const ByteArray echo = readAll(*opened.request, 2048);
    // A request through a proxy carries the absolute address, with or without the explicit :80.
    EXPECT_TRUE(echo.starts_with("GET http://no-such-host.invalid:80/echo HTTP/1.1") ||
                echo.starts_with("GET http://no-such-host.invalid/echo HTTP/1.1"))
        << echo.substr(0, 80);
}

TEST_F(InternetTest, ACancelledRequestEndsSoonAndReadsAsFailed)
{
    // /hang does not answer on its own. The other thread sets the flag after 200 ms, and
    // sendRequest must then return false.
    CancelFlag cancel{false};
    auto opened =
        openTo("127.0.0.1", sharedStandIn().port(), "GET", "/hang", flags::Reload, {}, &cancel);
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(true);
    });
    EXPECT_FALSE(sendRequest(*opened.request, ""));
    canceller.join();
    char buffer[16];
    // After a cancel, reading gives nothing, as after any failed request.
    EXPECT_EQ(readFile(*opened.request, buffer, sizeof buffer), 0u);
}

TEST_F(InternetTest, CookiesAreStoredFromAnswersAndSentBackUnlessTheRequestSaysNo)
{
    {
        // The percent-encoded value is the cookie "session=secret1; Path=/".
        auto opened = openToStandIn("GET", "/setcookie?c=session%3Dsecret1%3B%20Path%3D%2F");
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        readAll(*opened.request, 64);
    }
    const auto stored = storedCookie("session");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value, "secret1");
    {
        auto opened = openToStandIn("GET", "/echo");
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        const auto lines = echoedHeaderLines(readAll(*opened.request, 2048));
        // The stored cookie must be sent exactly once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cookie: session=secret1"), 1);
    }
    {
        // NoCookies keeps the stored cookie off this request.
        auto opened = openToStandIn("GET", "/echo", flags::Reload | flags::NoCookies);
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        const auto names = echoedHeaderNames(readAll(*opened.request, 2048));
        EXPECT_THAT(names, ::testing::Not(::testing::Contains("Cookie")));
    }
    {
        // NoCookies also keeps this answer's cookie out of the store.
        auto opened =
            openToStandIn("GET", "/setcookie?c=other%3Dsecret2", flags::Reload | flags::NoCookies);
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        readAll(*opened.request, 64);
        EXPECT_FALSE(storedCookie("other").has_value());
    }
}

TEST_F(InternetTest, AnAnswersLastingCookieIsSavedAndHeardOf)
{
    auto &store = *cookies::CookieStore::instance();
    std::atomic<int> changes{0};
    // The listener is removed before the checks, so the counter stops changing once they start.
    const int listener = store.addChangeListener([&changes] { changes.fetch_add(1); });
    {
        auto opened = openToStandIn("GET", "/setcookie?c=kept%3Dk1%3B%20Max-Age%3D3600");
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        readAll(*opened.request, 64);
    }
    store.removeChangeListener(listener);
    EXPECT_GE(changes.load(), 1);
    const std::string saved = text::readFileBytes(m_cookieFile);
    // The cookie has a Max-Age, so it is written to the fixture's cookie file, where its name
    // stands between tabs.
    EXPECT_NE(saved.find("\tkept\t"), std::string::npos);

    // The store is pointed at the same file again, and the cookie must still be found.
    store.setFilePath(m_cookieFile);
    EXPECT_TRUE(storedCookie("kept").has_value());
}

TEST_F(InternetTest, SetCookieWritesIntoTheStoreForTheAddressHost)
{
    ASSERT_TRUE(setCookie("http://127.0.0.1/x", "given", "v1; path=/"));
    const auto stored = storedCookie("given");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value, "v1");
    // An address with an empty host is refused.
    EXPECT_FALSE(setCookie("http:///x", "n", "v"));
}

struct RedirectCase
{
    const char *name;
    int code;
    // The method the echo must show on the hop after the redirect.
    const char *method; // of the second hop
    bool bodyKept;
};

class PostRedirectTest : public InternetTest, public ::testing::WithParamInterface<RedirectCase>
{
};

// A hop that has become a GET must not announce a body it does not send: a server then
// waits for that body until its own time-out.
TEST_P(PostRedirectTest, AHopThatBecomesAGetLeavesTheBodyLinesBehind)
{
    const RedirectCase &c = GetParam();
    auto opened = openToStandIn("POST", "/redirect?code=" + std::to_string(c.code) + "&to=%2Fecho");
    ASSERT_TRUE(opened.request);
    // The caller gives its own Content-Type and Content-Length (7 bytes, the length of "a=1&b=2").
    // For 301, 302 and 303 the hop becomes a GET, which drops both lines but must keep X-Kept.
    ASSERT_TRUE(sendRequest(*opened.request,
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 7\r\nX-Kept: 1\r\n",
                            "a=1&b=2"));
    const ByteArray echo = readAll(*opened.request, 2048);
    const auto lines = echoedHeaderLines(echo);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string(c.method) + " /echo HTTP/1.1");
    EXPECT_THAT(lines, ::testing::Contains("X-Kept: 1"));
    if (c.bodyKept) {
        EXPECT_THAT(echoedHeaderNames(echo),
                    ElementsAre("Host", "User-Agent", "Content-Type", "Content-Length", "X-Kept"));
        EXPECT_EQ(echoedBody(echo), "a=1&b=2");
    } else {
        EXPECT_THAT(echoedHeaderNames(echo), ElementsAre("Host", "User-Agent", "X-Kept"));
        EXPECT_EQ(echoedBody(echo), "");
    }
    EXPECT_TRUE(rawHeaders(*opened.request).starts_with("HTTP/1.1 200"));
}

INSTANTIATE_TEST_SUITE_P(Codes, PostRedirectTest,
                         ::testing::Values(RedirectCase{"MovedPermanently", 301, "GET", false},
                                           RedirectCase{"Found", 302, "GET", false},
                                           RedirectCase{"SeeOther", 303, "GET", false},
                                           RedirectCase{"TemporaryRedirect", 307, "POST", true},
                                           RedirectCase{"PermanentRedirect", 308, "POST", true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RawHeadCase
{
    const char *name;
    const char *path;
    std::string_view block;
    const char *body;
};

class RawHeaderBlockTest : public InternetTest, public ::testing::WithParamInterface<RawHeadCase>
{
};

TEST_P(RawHeaderBlockTest, IsTheStatusAndHeaderLinesEachEndedByCrLf)
{
    const RawHeadCase &c = GetParam();
    auto opened = openToStandIn("GET", c.path);
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    EXPECT_EQ(readAll(*opened.request, 64), c.body);
    // Whatever line breaks the server used, the block must equal the expected one: each line ended
    // by CR LF.
    EXPECT_EQ(rawHeaders(*opened.request), c.block);
}

INSTANTIATE_TEST_SUITE_P(Answers, RawHeaderBlockTest,
                         ::testing::Values(RawHeadCase{"BareLineFeeds", "/barelf",
                                                       tess::testing::kBareLfHeaderBlock, "ok"},
                                           RawHeadCase{"ChunkedWithTrailers", "/trailers",
                                                       tess::testing::kTrailersHeaderBlock, "ok"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InternetTest, OnlyTheHeaderBlocksCookiesEnterTheStoreNotTheTrailers)
{
    // Both answers carry cookies. The one in the trailers comes after the body and must be
    // ignored.
    for (const char *path : {"/barelf", "/trailers"}) {
        auto opened = openToStandIn("GET", path);
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        readAll(*opened.request, 64);
    }
    EXPECT_TRUE(storedCookie("lf").has_value());
    EXPECT_TRUE(storedCookie("head").has_value());
    EXPECT_FALSE(storedCookie("trailer").has_value());
}

TEST_F(InternetTest, AnAnswerBrokenOffInsideItsHeaderBlockSetsNoCookie)
{
    auto opened = openToStandIn("GET", "/cuthead");
    // /cuthead breaks off inside its header block, so the send fails and nothing can be read.
    EXPECT_FALSE(sendRequest(*opened.request, ""));
    char buffer[16];
    EXPECT_EQ(readFile(*opened.request, buffer, sizeof buffer), 0u);
    std::size_t length = sizeof buffer;
    EXPECT_FALSE(queryRawHeaders(*opened.request, buffer, length));
    EXPECT_FALSE(storedCookie("cut").has_value());
    // The cut cookie must not reach the cookie file either.
    EXPECT_EQ(text::readFileBytes(m_cookieFile).find("cut"), std::string::npos);
}

// A cookies.txt that is a folder once ended the program on the first request.
TEST_F(InternetTest, ACookieFileThatIsAFolderLeavesRequestsWorking)
{
    const std::filesystem::path folder = m_cookieFile.parent_path() / "folder";
    std::filesystem::create_directory(folder);
    // The store's file path is a folder, so it cannot be written as a file.
    cookies::CookieStore::instance()->setFilePath(folder);
    {
        auto opened = openToStandIn("GET", "/setcookie?c=kept%3D1%3B%20Max-Age%3D3600");
        ASSERT_TRUE(sendRequest(*opened.request, ""));
        EXPECT_EQ(readAll(*opened.request, 64), "ok");
    }
    auto opened = openToStandIn("GET", "/echo");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    // The cookie is still held and sent back, though the file cannot take it.
    EXPECT_THAT(echoedHeaderLines(readAll(*opened.request, 2048)),
                ::testing::Contains("Cookie: kept=1"));
    // The folder must not be removed or replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(InternetTest, ACookieSetByARedirectRidesOnTheNextHop)
{
    // The 302 answer sets hop=1 and sends the request on to /echo. The echo shows whether the new
    // cookie rode on that hop.
    auto opened = openToStandIn("GET", "/redirect?code=302&c=hop%3D1%3B%20Path%3D%2F&to=%2Fecho");
    ASSERT_TRUE(sendRequest(*opened.request, ""));
    const auto lines = echoedHeaderLines(readAll(*opened.request, 2048));
    EXPECT_THAT(lines, ::testing::Contains("Cookie: hop=1"));
    EXPECT_TRUE(storedCookie("hop").has_value());
}

TEST_F(InternetTest, ARequestWithItsOwnCookieLineSendsThatOneLineAlone)
{
    ASSERT_TRUE(setCookie("http://127.0.0.1/", "stored", "s; path=/"));
    auto opened = openToStandIn("GET", "/echo");
    // A caller's own Cookie line replaces the stored cookie rather than being sent alongside it:
    // one Cookie header in all.
    ASSERT_TRUE(sendRequest(*opened.request, "Cookie: given=g\r\n\r\n"));
    const auto names = echoedHeaderNames(readAll(*opened.request, 2048));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cookie"), 1);
    auto again = openToStandIn("GET", "/echo");
    // Lowercase "cookie:" is recognised too, and the line is sent as the caller wrote it.
    ASSERT_TRUE(sendRequest(*again.request, "cookie: given=g\r\n"));
    const auto lines = echoedHeaderLines(readAll(*again.request, 2048));
    EXPECT_THAT(lines, ::testing::Contains("cookie: given=g"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("Cookie: stored=s")));
}

// A secure request goes over TLS, and a server whose certificate no authority vouches for
// gets no request: the handshake breaks off before it. Without the flag the same server
// is spoken to in plain text.
TEST_F(InternetTest, TheSecureFlagShakesHandsAndAnUnverifiableCertificateIsRefused)
{
    const tess::testing::TlsLoopbackServer server;
    struct Case
    {
        const char *name;
        std::uint32_t requestFlags;
        bool clientHello;
        const char *plainFirstLine;
    };
    const Case cases[] = {
        {"secure", flags::Reload | flags::Secure, true, ""},
        {"plain", flags::Reload, false, "GET /private?k=1 HTTP/1.1"},
    };
    // The server counts connections across both cases, so the wanted total goes up by one for each
    // case.
    std::size_t connections = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedDiagnosis diagnosis;
        auto opened = openTo("127.0.0.1", server.port(), "GET", "/private?k=1", c.requestFlags);
        ASSERT_TRUE(opened.request);
        expectNoAnswer(*opened.request, "X-A: 1\r\n");

        // Waits up to 30 s for the connection to be seen on the server's side.
        ASSERT_TRUE(server.waitForConnections(++connections, std::chrono::seconds(30)));
        const tess::testing::TlsConnectionSeen seen = server.connections().back();
        // Only the secure request sends a ClientHello. The handshake never completes, so neither
        // case delivers a request line over TLS.
        EXPECT_EQ(seen.clientHello, c.clientHello);
        EXPECT_FALSE(seen.handshakeDone);
        EXPECT_EQ(seen.requestLine, "");
        EXPECT_EQ(seen.plainFirstLine, c.plainFirstLine);
        // For the secure case, the captured diagnosis must name the certificate problem as the
        // cause.
        if (c.clientHello) {
            EXPECT_FALSE(CapturedDiagnosis::messages()
                             .filter(QStringLiteral("certificate problem"))
                             .isEmpty())
                << CapturedDiagnosis::messages().join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(InternetTest, DiagnosisIsOffByDefaultAndNamesTheFailureButNoSecret)
{
    // Checked before any capture turns the category on.
    EXPECT_FALSE(lcInternet().isDebugEnabled());
    ASSERT_TRUE(setCookie("http://127.0.0.1/", "sessionid", "s3cr3t; path=/"));

    QStringList messages;
    {
        const CapturedDiagnosis diagnosis;
        {
            auto opened = openToStandIn("POST", "/echo?token=query-secret");
            // Secrets are placed in the query, a header, the body and a stored cookie's value, and
            // the cookie's name is checked too.
            sendRequest(*opened.request, "X-Auth: header-secret\r\n", "password=body-secret");
            readAll(*opened.request, 2048);
        }
        {
            auto refused = openTo("127.0.0.1", 9, "GET", "/");
            sendRequest(*refused.request, "");
        }
        // Copied while the capture is still live, since the list is shared by every capture.
        messages = CapturedDiagnosis::messages();
    }

    // The refused connection must be named in the diagnosis, along with the host it was aimed at.
    EXPECT_FALSE(messages.filter(QStringLiteral("Couldn't connect to server")).isEmpty())
        << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(messages.filter(QStringLiteral("127.0.0.1")).isEmpty());
    for (const QString &message : messages) {
        // Every message is checked against every secret, including the cookie's name.
        for (const char *secret :
             {"s3cr3t", "sessionid", "query-secret", "header-secret", "body-secret"}) {
            EXPECT_FALSE(message.contains(QLatin1String(secret))) << message.toStdString();
        }
    }
}

} // namespace
} // namespace tess::internet
