#include "toolkit/text_between.h"

namespace tess {
namespace {

// Markers may be written with the placeholder in place of a double quote; the caller
// gets the real marker back.
void resolveQuotePlaceholder(Text &marker)
{
    if (text::find(marker, QuotePlaceholder) > 0) {
        marker = text::replaceAll(marker, QuotePlaceholder, "\"");
    }
}

} // namespace

Text TextBetween(std::string_view text, Text &left, Text &right, int start, bool caseSensitive)
{
    resolveQuotePlaceholder(left);
    resolveQuotePlaceholder(right);
    const int leftPos = text::find(text, left, start, !caseSensitive);
    if (leftPos == -1) {
        return Text();
    }
    const int restLength =
        static_cast<int>(text.size()) - leftPos - static_cast<int>(left.size()) + 1;
    const Text rest = text::right(text, restLength);
    // The right marker is sought from the first byte behind the left one, whatever start was.
    const int rightPos = text::find(rest, right, 1, !caseSensitive);
    if (rightPos == -1) {
        return Text();
    }
    return text::left(rest, rightPos - 1);
}

Text TextBefore(std::string_view text, std::string_view marker, int start, bool ignoreCase)
{
    const int pos = text::find(text, marker, start < 1 ? 1 : start, ignoreCase);
    if (pos == -1) {
        return Text();
    }
    return text::left(text, pos - 1);
}

} // namespace tess
