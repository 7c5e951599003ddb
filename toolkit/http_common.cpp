/*
 * Builds the header lines and address forms that both request routines share, and handles the
 * answer once it has been read. The body is gathered chunk by chunk and the raw header block is
 * fetched into a fixed buffer. Its Set-Cookie lines go to the cookie store, and the body is
 * re-encoded to GBK on request.
 */
#include "toolkit/http_common.h"

#include "toolkit/conversions.h"
#include "toolkit/text_between.h"

namespace tess::http {

Text refererLine(std::string_view url)
{
    return "Referer: " + Text(url) + "\r\n";
}

Text contentLengthLine(std::size_t bodySize)
{
    return "Content-Length: " + text::fromInteger(static_cast<std::int64_t>(bodySize)) + "\r\n";
}

Text cookieLine(std::string_view cookies)
{
    // The doubled line end is the system's own: the extra header text then ends with an
    // empty line.
    return "Cookie: " + Text(cookies) + "\r\n\r\n";
}

Text completeUrl(std::string_view url)
{
    if (url.starts_with("http://") || url.starts_with("https://")) {
        return Text(url);
    }
    return "http://" + Text(url);
}

bool isSecureUrl(std::string_view url)
{
    return url.starts_with("https://");
}

ByteArray readBody(internet::Request &request, std::size_t chunkSize,
                   const std::function<void()> &beforeRead)
{
    ByteArray body;
    std::string chunk(chunkSize, '\0');
    for (;;) {
        if (beforeRead) {
            beforeRead();
        }
        // A read of zero bytes ends the loop. Only the `count` bytes just read are appended, so
        // older contents of the reused buffer never get into the body.
        const std::size_t count = internet::readFile(request, chunk.data(), chunk.size());
        if (count == 0) {
            return body;
        }
        body.append(chunk.data(), count);
    }
}

Text rawHeaderText(const internet::Request &request)
{
    std::string buffer(RawHeaderBufferSize, ' ');
    std::size_t length = buffer.size();
    if (!internet::queryRawHeaders(request, buffer.data(), length)) {
        return buffer;
    }
    return text::fromBytes(buffer);
}

CookieText storeAnswerCookies(std::string_view rawHeaders, std::string_view host)
{
    constexpr std::string_view marker = "Set-Cookie: ";
    CookieText pairs;
    if (!text::contains(rawHeaders, marker, true)) {
        return pairs;
    }
    const Text address = "http://" + Text(host);
    // Lines are split on \n alone, so the \r of each CRLF is dropped by hand before the marker
    // test.
    for (Text line : text::split(rawHeaders, "\n")) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (!text::contains(line, marker, true)) {
            continue;
        }
        // Assumes the marker opens the line. For "Set-Cookie: sid=ab12; path=/" the rest is
        // "sid=ab12; path=/", the pairs gain "sid=ab12;", and the store gets name "sid" with value
        // "ab12; path=/", attributes included. A rest without '=' is stored with an empty name.
        const Text rest = text::middle(line, static_cast<int>(marker.size()) + 1);
        pairs += TextBefore(rest, ";") + ";";
        const auto equals = rest.find('=');
        const Text name = equals == Text::npos ? Text() : rest.substr(0, equals);
        const Text value = equals == Text::npos ? rest : rest.substr(equals + 1);
        internet::setCookie(address, name, value);
    }
    return pairs;
}

ByteArray convertResponse(ByteArray body, ResponseConversion conversion)
{
    switch (conversion) {
    case ConvertFromUtf8:
        return Utf8ToGbk(text::fromBytes(body));
    case ConvertFromBig5:
        return Big5ToGbkSimplified(text::fromBytes(body));
    // Any other conversion hands the body back unchanged.
    default:
        return body;
    }
}

} // namespace tess::http
