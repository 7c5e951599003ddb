/*
 * Fetches one address with libcurl's easy interface on the calling thread and returns the body's
 * bytes. httpGet limits the request and its redirects to http and https, sets connect, stall and
 * whole-answer time-outs, and has takeBody gather the body into a Download. Any failed transfer
 * gives no bytes, including one that takeBody stopped for size.
 */
#include "platform/http_get.h"

#include "platform/cookie_store.h"
#include "platform/internet.h"

#include <QLoggingCategory>
#include <curl/curl.h>
#include <memory>
#include <string>

Q_LOGGING_CATEGORY(lcHttpGet, "tessarine.httpget", QtWarningMsg)

namespace tess::internet {

namespace {

constexpr long ConnectTimeoutSeconds = 30;
// An answer that stands still this long counts as broken.
constexpr long StalledAnswerSeconds = 60;
constexpr long MaximumRedirects = 10;
// The whole-answer limit must leave room for the connect and stall time-outs, so a server that
// never answers fails on those first.
static_assert(AnswerTimeLimit.count() >= ConnectTimeoutSeconds + StalledAnswerSeconds,
              "a server that never answers must fail on its own time-outs");

struct Download
{
    ByteArray body;
    bool tooLarge = false;
};

// libcurl's write callback, where a chunk is size times count bytes. Returning 0 aborts the
// transfer, so a body that would pass HttpGetBodyLimit is dropped whole rather than cut short.
std::size_t takeBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *download = static_cast<Download *>(user);
    const std::size_t bytes = size * count;
    if (download->body.size() + bytes > HttpGetBodyLimit) {
        download->tooLarge = true;
        return 0; // makes libcurl end the transfer
    }
    download->body.append(data, bytes);
    return bytes;
}

struct EasyDeleter
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};

} // namespace

ByteArray httpGet(std::string_view url)
{
    cookies::initCurlOnce();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // No handle, an empty address, or one with a zero byte inside (which c_str would cut short)
    // gives no bytes.
    if (!easy || url.empty() || url.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::string address(url);
    Download download;
    char error[CURL_ERROR_SIZE] = {};
    CURL *e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MaximumRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    // Fewer than 1 byte a second for StalledAnswerSeconds aborts the transfer.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, StalledAnswerSeconds);
    // A server that sends a few bytes a second never stands still: the whole answer has a
    // limit of its own, or the window that waits for it would never come back.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(answerTimeLimit().count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty string asks for every encoding libcurl supports and has it decode the body.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &takeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(e);
    if (result != CURLE_OK) {
        qCDebug(lcHttpGet) << "GET failed:"
                           << (error[0] != '\0' ? error : curl_easy_strerror(result))
                           << (download.tooLarge ? "(body over the limit)" : "");
        return {};
    }
    return std::move(download.body);
}

} // namespace tess::internet
