/*
 * Performs one blocking GET or POST through the platform internet layer and returns the answer
 * body, re-encoded when asked. The caller's address is trimmed and completed in place. Default
 * header lines are added only where the extra headers lack them. After the body, the raw headers
 * are fetched, the handles are closed and the answer's cookies are stored under the host.
 */
#include "toolkit/http_sync.h"

#include "platform/framework_ui.h"
#include "toolkit/conversions.h"
#include "toolkit/http_common.h"
#include "toolkit/window_lookup.h"

namespace tess {
namespace {

constexpr std::string_view UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::size_t ReadChunk = 1024;

const Text &refusedMethodMessage()
{
    static const Text message =
        Utf8ToGbk("【HttpRequestSync】命令的第二个【method】参数有误,请返回修改");
    return message;
}

void appendDefaultLines(Text &headers, std::string_view url)
{
    if (!text::contains(headers, "Accept: ", true)) {
        headers += http::AcceptLine;
    }
    if (!text::contains(headers, "Referer: ", true)) {
        headers += http::refererLine(url);
    }
    if (!text::contains(headers, "Accept-Language: ", true)) {
        headers += http::AcceptLanguageLine;
    }
}

} // namespace

ByteArray HttpRequestSync(Text &url, std::optional<HttpMethod> method, const Text &proxy,
                          Text *headers, const Text &body, const CookieText &cookies,
                          ResponseConversion conversion, Text *rawHeaders)
{
    url = text::trim(url);
    const HttpMethod chosen = method.value_or(HttpMethodGet);
    if (chosen != HttpMethodGet && chosen != HttpMethodPost) {
        ShowMessageBoxOwned(refusedMethodMessage());
        return {};
    }
    const bool post = chosen == HttpMethodPost;
    url = http::completeUrl(url);
    const Text host = UrlHost(url);
    const Text path = UrlPath(url);

    // A proxy text that is blank once spaces are removed means a direct session; otherwise it is
    // passed as "http=" + proxy.
    auto session =
        text::removeAllSpaces(proxy).empty()
            ? internet::openSession(UserAgent, internet::AccessType::Direct)
            : internet::openSession(UserAgent, internet::AccessType::Proxy, "http=" + proxy);
    // Failures from here to the request return an empty body with no message.
    if (!session) {
        return {};
    }
    // An https address is opened as a secure request on 443: its port number reads as 0.
    const bool secure = http::isSecureUrl(url);
    auto connection = internet::connect(*session, host, secure ? 443 : UrlPort(url));
    if (!connection) {
        return {};
    }
    const std::uint32_t flags =
        internet::flags::Reload | (secure ? internet::flags::Secure : std::uint32_t{0});
    auto request =
        internet::openRequest(*connection, post ? "POST" : "GET", path, "HTTP/1.1", flags);
    if (!request) {
        return {};
    }

    Text ownHeaders;
    // When the caller passes `headers`, the default lines and the rest are appended to that text
    // itself, so it comes back extended.
    Text &extra = headers != nullptr ? *headers : ownHeaders;
    appendDefaultLines(extra, url);
    if (post && !body.empty()) {
        extra += http::ContentTypeLine;
        extra += http::contentLengthLine(body.size());
    }
    // The cookie line goes last because its doubled line end closes the extra header block.
    if (!cookies.empty()) {
        extra += http::cookieLine(cookies);
    }
    internet::sendRequest(*request, extra, post ? std::string_view(body) : std::string_view());

    // Pending UI events are processed before each 1024-byte read.
    ByteArray answer = http::readBody(*request, ReadChunk, ui::processPendingEvents);
    // The raw headers are queried after the body and before the request handle is closed.
    const Text raw = http::rawHeaderText(*request);
    internet::closeHandle(request);
    internet::closeHandle(connection);
    internet::closeHandle(session);
    if (rawHeaders != nullptr) {
        *rawHeaders = raw;
    }
    // The returned name=value pairs are discarded; only the cookie store is updated.
    http::storeAnswerCookies(raw, host);
    return http::convertResponse(std::move(answer), conversion);
}

Text UrlHost(std::string_view address)
{
    Text rest = text::replaceAll(address, "https://", "");
    rest = text::replaceAll(rest, "http://", "");
    if (const int slash = text::find(rest, "/"); slash > 0) {
        rest = text::left(rest, slash - 1);
    }
    if (const int colon = text::find(rest, ":"); colon > 0) {
        rest = text::left(rest, colon - 1);
    }
    return text::toLower(rest);
}

Text UrlPath(std::string_view address)
{
    const Text host = UrlHost(address);
    const int hostAt = text::find(address, host, 1, true);
    const int slash = text::find(address, "/", hostAt > 0 ? hostAt : 1);
    if (slash < 0) {
        return "/";
    }
    return text::middle(address, slash);
}

std::int32_t UrlPort(std::string_view address)
{
    Text hostPart;
    if (text::toLower(text::left(address, 7)) == "http://") {
        const int slash = text::find(address, "/", 8);
        hostPart = slash > 0 ? text::middle(address, 8, slash - 8) : text::middle(address, 8);
    } else {
        const int slash = text::find(address, "/");
        hostPart = slash > 0 ? text::left(address, slash - 1) : Text(address);
    }
    const int colon = text::find(hostPart, ":");
    const Text port = colon > 0 ? text::middle(hostPart, colon + 1) : Text("80");
    return text::toInteger(port);
}

} // namespace tess
