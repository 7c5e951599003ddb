// Marker cuts over arbitrary bytes: the input is split at 0x00 bytes into text, left
// and right markers; the last byte picks the start and the case flag.
#include "toolkit/text_between.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view nextField(std::string_view &rest)
{
    const std::size_t end = rest.find('\0');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto control = static_cast<unsigned char>(data[size - 1]);
    std::string_view rest(reinterpret_cast<const char *>(data), size - 1);
    const std::string_view text = nextField(rest);
    tess::Text left(nextField(rest));
    tess::Text right(nextField(rest));
    const int start = static_cast<int>(control >> 1) - 8;
    const bool flag = (control & 1) != 0;

    const tess::Text marker = left;
    const tess::Text between = tess::TextBetween(text, left, right, start, flag);
    check(between.size() <= text.size());
    check(text.find(between) != std::string_view::npos);
    check(tess::text::find(left, tess::QuotePlaceholder) < 0 ||
          tess::text::find(marker, tess::QuotePlaceholder) > 0);

    const tess::Text before = tess::TextBefore(text, marker, start, flag);
    check(text.substr(0, before.size()) == before);
    return 0;
}
