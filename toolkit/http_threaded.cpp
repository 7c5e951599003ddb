/*
 * Runs one HTTP GET or POST on a worker thread while the calling thread waits, dispatching its
 * events, up to a time-out. HttpRequestWithTimeout fills a shared HttpWorkerRecord, starts
 * HttpWorkerThreadProc through StartWorkerThread and waits in waitForWorker on the record's
 * finished signal. The worker, through performRequest, opens session, connection and request,
 * sends the headers built by requestHeaders and writes body, raw headers and cookies back into the
 * record. On a time-out the caller sets the record's abandoned flag and returns the time-out text;
 * the shared pointer keeps the record alive until the worker ends. A process-wide counter tracks
 * the workers still running.
 */
#include "toolkit/http_threaded.h"

#include "toolkit/conversions.h"
#include "toolkit/http_common.h"
#include "toolkit/http_sync.h"
#include "toolkit/text_between.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>

namespace tess {
namespace {

constexpr std::string_view DefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";
// Used when no timeoutSeconds is given: 60000 ms are the 60 seconds the header names.
constexpr std::int64_t DefaultTimeoutMs = 60000;
// Bytes asked for on each read of the answer body.
constexpr std::size_t ReadChunk = 2048;

// Counted up in StartWorkerThread before the thread exists and down only when the worker returns,
// so an abandoned worker stays counted until it really ends.
std::atomic<int> &runningWorkers()
{
    static std::atomic<int> count{0};
    return count;
}

// A User-Agent line in the caller's headers also names the session; the text after "User-Agent:"
// up to the line end is taken and trimmed of blanks.
Text userAgentOf(const Text &headers)
{
    if (!text::contains(headers, "User-Agent:", true)) {
        return Text(DefaultUserAgent);
    }
    Text left = "User-Agent:";
    Text right = "\r\n";
    return text::trim(TextBetween(headers, left, right));
}

// The default lines go behind the caller's lines in the request only.
Text requestHeaders(Text headers, const HttpWorkerRecord &record, bool post)
{
    if (!text::contains(headers, "Accept", true)) {
        headers += http::AcceptLine;
    }
    // "RefererNo" is tested before "Referer" because it contains that word; its first occurrence
    // is removed and no Referer line is added, so a caller can ask for a request without one.
    if (text::contains(headers, "RefererNo", true)) {
        headers = text::replaceAll(headers, "RefererNo", "", 1, 1);
    } else if (!text::contains(headers, "Referer", true)) {
        headers += http::refererLine(record.url);
    }
    if (!text::contains(headers, "Accept-Language", true)) {
        headers += http::AcceptLanguageLine;
    }
    // Content-Type and Content-Length are added only for a POST that carries a body; for example,
    // a 12-byte body without a Content-Length line gets one for 12.
    if (post && !record.body.empty()) {
        if (!text::contains(headers, "Content-Type", true)) {
            headers += http::ContentTypeLine;
        }
        if (!text::contains(headers, "Content-Length", true)) {
            headers += http::contentLengthLine(record.body.size());
        }
    }
    // The Cookie line is appended whenever record.cookies is not empty, without looking at the
    // caller's own lines.
    if (!record.cookies.empty()) {
        headers += http::cookieLine(record.cookies);
    }
    return headers;
}

std::uint32_t requestFlags(const HttpWorkerRecord &record, bool secure)
{
    using namespace internet::flags;
    std::uint32_t flags = Reload | NeedFile;
    // NoCookies is added whenever the cookies hold more than blanks; the cookies themselves go out
    // in the Cookie line built by requestHeaders.
    if (!text::trim(record.cookies).empty()) {
        flags |= NoCookies;
    }
    if (!record.allowRedirects) {
        flags |= NoAutoRedirect;
    }
    flags |= secure ? Secure : IgnoreRedirectToHttps;
    return flags;
}

std::int32_t timeoutMs(std::optional<std::int32_t> timeoutSeconds)
{
    if (!timeoutSeconds) {
        return DefaultTimeoutMs;
    }
    // Held in 32 bits as the system holds it; out-of-range values are clamped rather than
    // wrapped into a time-out of another sign.
    const std::int64_t ms = static_cast<std::int64_t>(*timeoutSeconds) * 1000;
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Example: 3,000,000 seconds give 3,000,000,000 ms, above 2,147,483,647, so the result is
    // 2,147,483,647; a large negative value is clamped the same way at the bottom.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, low, high));
}

// Waits for the worker while dispatching events; true when the time-out ran out, also
// when the worker ended just at the deadline. The time-out is real time: the clock's
// scale shortens the program's own intervals, never the time a server is given to answer.
bool waitForWorker(HttpWorkerRecord &record, std::int32_t timeoutMs, std::int64_t startTick)
{
    for (;;) {
        // The remaining time is recomputed on each pass from startTick. Example: with a time-out
        // of 5000, a start at tick 1000 and the clock now at 3000, the wait is for 3000 ms. A
        // deadline already passed gives a zero wait instead of a negative one.
        const std::int64_t left = timeoutMs - (clock::tickCountMs() - startTick);
        const bool ended = clock::waitDispatchingRealTime(
            std::chrono::milliseconds(std::max<std::int64_t>(left, 0)), &record.finished);
        // Tested before `ended`, so a time-out of 0 or less is reported as a time-out even when
        // the worker had already finished.
        const bool timedOut = clock::tickCountMs() - startTick >= timeoutMs;
        // One more zero-length wait dispatches the events that arrived during the wait before
        // returning or looping.
        clock::waitDispatchingRealTime(clock::Duration::zero());
        if (timedOut) {
            return true;
        }
        if (ended) {
            return false;
        }
    }
}

} // namespace

const ByteArray &HttpTimeoutText()
{
    // Converted once on first use and then kept, so every time-out returns the same bytes.
    static const ByteArray text = Utf8ToGbk(
        "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂timeoutSeconds＂"
        "的值设置长一些。");
    return text;
}

int HttpWorkersRunning()
{
    return runningWorkers().load();
}

namespace {

// The handles of one request, closed request first, then connection, then session.
struct OpenHandles
{
    internet::SessionHandle session;
    internet::ConnectionHandle connection;
    internet::RequestHandle request;

    // Movable so that performRequest can return the handles, but neither copyable nor assignable,
    // so only one object owns each set.
    OpenHandles() = default;
    OpenHandles(OpenHandles &&) = default;
    OpenHandles &operator=(OpenHandles &&) = delete;
    OpenHandles(const OpenHandles &) = delete;
    OpenHandles &operator=(const OpenHandles &) = delete;
    ~OpenHandles()
    {
        internet::closeHandle(request);
        internet::closeHandle(connection);
        internet::closeHandle(session);
    }
};

// Performs the request and writes the answer into the record; the handles come back
// still open, so that the worker can hand the answer over before it frees them.
OpenHandles performRequest(HttpWorkerRecord &record)
{
    const Text url = record.url;
    const bool secure = http::isSecureUrl(url);
    const Text host = UrlHost(url);
    const Text path = UrlPath(url);
    const Text agent = userAgentOf(record.headers);

    OpenHandles handles;
    handles.session =
        record.proxy.empty()
            ? internet::openSession(agent, internet::AccessType::Direct)
            : internet::openSession(agent, internet::AccessType::Proxy, "http=" + record.proxy);
    if (handles.session) {
        handles.connection = internet::connect(*handles.session, host, secure ? 443 : UrlPort(url));
    }
    if (handles.connection) {
        // The abandoned flag and the caller's waiting time go to the request, so the transfer can
        // end soon after the caller gives up.
        handles.request = internet::openRequest(*handles.connection, record.methodWord, path,
                                                "HTTP/1.1", requestFlags(record, secure),
                                                &record.abandoned, record.callerWaits);
    }
    // A failed step leaves every later handle empty; the answer fields are cleared so the caller
    // receives an empty body, empty headers and no cookies.
    if (!handles.request) {
        record.answerBody.clear();
        record.rawHeaders.clear();
        record.returnedCookies.clear();
        return handles;
    }

    internet::Request &request = *handles.request;
    if (record.methodWord == "POST") {
        internet::sendRequest(request, requestHeaders(record.headers, record, true), record.body);
    } else {
        internet::sendRequest(request, requestHeaders(record.headers, record, false));
    }
    // The body is read in ReadChunk pieces before the header block is taken; the returned cookies
    // are parsed from that block for this host.
    ByteArray answer = http::readBody(request, ReadChunk);
    const Text raw = http::rawHeaderText(request);
    const CookieText returned = http::storeAnswerCookies(raw, host);

    // The record is written only after the whole answer has been read, and before
    // HttpRequestWorker sets finished.
    record.answerBody = std::move(answer);
    record.rawHeaders = raw;
    record.returnedCookies = returned;
    return handles;
}

} // namespace

void HttpRequestWorker(HttpWorkerRecord &record)
{
    // The waiting caller needs the answer, not the freed handles: it is woken first.
    const OpenHandles handles = performRequest(record);
    record.finished.set();
}

void HttpWorkerThreadProc(HttpWorkerRecordPtr record)
{
    HttpRequestWorker(*record);
    // Decremented only after the worker has set finished and freed its handles, so
    // HttpWorkersRunning counts a worker until its network handles are closed.
    runningWorkers().fetch_sub(1);
}

std::thread StartWorkerThread(HttpWorkerThreadProcType proc, HttpWorkerRecordPtr record)
{
    // Counted before the thread starts, so the worker's own decrement can never come first.
    runningWorkers().fetch_add(1);
    try {
        return std::thread(proc, std::move(record));
    } catch (const std::system_error &) {
        runningWorkers().fetch_sub(1);
        return {};
    }
}

ByteArray HttpRequestWithTimeout(Text &url, HttpMethod method, const Text &proxy,
                                 const Text &headers, const ByteArray &body,
                                 const CookieText &cookies,
                                 std::optional<std::int32_t> timeoutSeconds, Text *rawHeaders,
                                 ResponseConversion conversion, CookieText *returnedCookies,
                                 std::optional<bool> allowRedirects)
{
    // An address of only blanks returns empty and leaves `url` as it is.
    if (text::trim(url).empty()) {
        return {};
    }
    url = http::completeUrl(url);

    auto record = std::make_shared<HttpWorkerRecord>();
    record->url = url;
    // Any method other than 1 is sent as GET; nothing is refused here, unlike in HttpRequestSync.
    record->methodWord = method == HttpMethodPost ? "POST" : "GET";
    record->proxy = proxy;
    record->headers = headers;
    record->body = body;
    record->cookies = cookies;
    record->allowRedirects = allowRedirects.value_or(true);

    const std::int32_t timeout = timeoutMs(timeoutSeconds);
    record->callerWaits = std::chrono::milliseconds(timeout);

    // The worker receives the record as a second shared owner, so the record outlives this call
    // when the worker is abandoned.
    std::thread worker = StartWorkerThread(&HttpWorkerThreadProc, record);
    const std::int64_t startTick = clock::tickCountMs();
    const bool timedOut = waitForWorker(*record, timeout, startTick);
    // A std::thread destroyed while joinable ends the program, so the thread is detached before
    // any return; a non-joinable one, where no thread started, needs nothing.
    if (worker.joinable()) {
        worker.detach();
    }
    if (timedOut) {
        // The worker is left to end on its own, soon, and its answer is dropped.
        record->abandoned.store(true);
        return HttpTimeoutText();
    }
    if (rawHeaders != nullptr) {
        *rawHeaders = text::fromBytes(record->rawHeaders);
    }
    if (returnedCookies != nullptr) {
        *returnedCookies = text::fromBytes(record->returnedCookies);
    }
    return http::convertResponse(std::move(record->answerBody), conversion);
}

} // namespace tess
