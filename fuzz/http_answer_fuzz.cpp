// An answer's raw header block as the requests read it (its Set-Cookie lines go into the
// cookie store) and an address split into its parts, over arbitrary bytes.
#include "platform/cookie_store.h"
#include "toolkit/http_common.h"
#include "toolkit/http_sync.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// No control byte: it would break the cookie file's lines or a request's Cookie line.
bool fitsInLine(std::string_view field)
{
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool prepared = [] {
        tess::cookies::CookieStore::instance()->setFilePath(std::filesystem::temp_directory_path() /
                                                            "tessarine_fuzz_cookies.txt");
        return true;
    }();
    (void)prepared;
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    const tess::CookieText pairs = tess::http::storeAnswerCookies(input, "fuzz.test");
    check(pairs.empty() || pairs.back() == ';');
    auto &store = *tess::cookies::CookieStore::instance();
    for (const auto &cookie : store.list()) {
        check(!cookie.domain.empty() && !cookie.name.empty());
        check(fitsInLine(cookie.domain) && fitsInLine(cookie.path) && fitsInLine(cookie.name) &&
              fitsInLine(cookie.value));
    }
    store.clear();

    const tess::Text host = tess::UrlHost(input);
    // A "/" may stand inside a two-byte character; only a whole one ends the host.
    check(tess::text::find(host, "/") < 0);
    check(tess::UrlPath(input).starts_with('/'));
    tess::UrlPort(input);
    return 0;
}
