// Arbitrary markers, patterns and texts through the extract-all cut and the matcher.
// Input: a selector byte, then markers/pattern and text separated by a zero byte. And
// whatever two bytes stand before it, a marker behind them is found at its place.
#include "toolkit/regex_matcher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Two bytes (a GBK pair, two one-byte characters, or a lead byte with one that is no
// trail) are one or two characters: the capture behind them is found, and its position
// stays right behind them.
void checkMarkerBehind(std::string_view prefix)
{
    const std::string text = std::string(prefix) + "<x>";
    tess::TextArray results;
    if (prefix.find_first_of("<>") == std::string_view::npos &&
        (tess::ExtractAllBetween(text, "<", ">", results) != 1 || results[0] != "x")) {
        __builtin_trap();
    }
    tess::RegexMatcher matcher;
    matcher.RegexMatcherExecute("x>$", text);
    int position = 0;
    if (matcher.RegexMatcherMatchText(1, &position) != "x>" || position != 3) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    if (size >= 3 && data[1] != 0 && data[2] != 0) {
        checkMarkerBehind(std::string_view(reinterpret_cast<const char *>(data + 1), 2));
    }
    const std::uint8_t selector = data[0];
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t split = input.find('\0');
    const std::string_view head = input.substr(0, split);
    const std::string_view text =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    if (selector & 1) {
        // Markers: the head split in two at its middle.
        const std::string_view left = head.substr(0, head.size() / 2);
        const std::string_view right = head.substr(head.size() / 2);
        tess::TextArray results;
        const int count = tess::ExtractAllBetween(text, left, right, results, selector >> 4, "<",
                                                  ">", (selector & 2) != 0, (selector & 4) != 0);
        if (count != static_cast<int>(results.size())) {
            __builtin_trap();
        }
        return 0;
    }

    tess::RegexMatcher matcher;
    matcher.RegexMatcherExecute(head, text, (selector & 2) != 0, (selector & 4) != 0,
                                (selector & 8) != 0);
    const int count = matcher.RegexMatcherMatchCount();
    const int groups = matcher.RegexMatcherSubMatchCount();
    for (int n = 0; n <= count + 1 && n < 64; ++n) {
        int position = 0;
        const tess::Text match = matcher.RegexMatcherMatchText(n, &position);
        if (position != -2 && (position < 0 || static_cast<std::size_t>(position) > text.size())) {
            __builtin_trap();
        }
        for (int k = 0; k <= groups + 1 && k < 16; ++k) {
            matcher.RegexMatcherSubMatchText(n, k, &position);
        }
    }
    matcher.RegexMatcherReplace(head.substr(0, 8));
    const tess::RegexMatcher copy(matcher);
    copy.RegexMatcherPattern();
    return 0;
}
