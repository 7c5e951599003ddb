// Cutting a piece out of a page or an answer between two markers.
#pragma once

#include "platform/text.h"
#include "toolkit/gbk_literal.h"

namespace tess {

// The placeholder a marker may hold for a double quote character.
inline const Text QuotePlaceholder = "#引号"_gbk;

// The text between the first `left` at or after `start` and the next `right` behind it;
// empty when either is missing. Every "#引号" in a marker becomes a double quote, written
// back into the caller's variable. By default ASCII letters match in either case.
Text TextBetween(std::string_view text, Text &left, Text &right, int start = 1,
                 bool caseSensitive = false);

// The text in front of the first `marker` at or after `start`; empty when it is missing.
// By default the bytes must match exactly.
Text TextBefore(std::string_view text, std::string_view marker, int start = 1,
                bool ignoreCase = false);

} // namespace tess
