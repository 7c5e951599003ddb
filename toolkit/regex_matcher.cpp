/*
 * Wraps the regular-expression object so that callers use 1-based match and group numbers and GBK
 * byte offsets, and builds an extract-all cut and escaping helpers on it. RegexMatcherExecute
 * replaces the shared object and the match collection and keeps a copy of the subject. The match,
 * group and replace methods read those three members, and byteOffsetOf turns the object's
 * character indices into byte offsets in the kept subject. ExtractAllBetween escapes its markers
 * with EscapeRegex, which rests on ReplaceMany, and reads group 1 of every match.
 */
#include "toolkit/regex_matcher.h"

#include "platform/codepage.h"

#include <array>
#include <utility>

namespace tess {
namespace {

// The object's 0-based number for a 1-based one; -1 (out of range) below 1.
int zeroBased(int oneBased)
{
    // Example: n = 1 gives 0, the first match; n = 0 gives -1, which lies out of range for the
    // object.
    return oneBased >= 1 ? oneBased - 1 : -1;
}

} // namespace

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher &other) = default;
RegexMatcher &RegexMatcher::operator=(const RegexMatcher &other) = default;

bool RegexMatcher::RegexMatcherExecute(std::string_view pattern, std::string_view subject,
                                       bool caseSensitive, bool multiline, bool global)
{
    // A new object is made on every call, so copies taken earlier keep the old object and matches.
    // Both members are replaced even when the search fails, so RegexMatcherPattern then reports
    // the new pattern while the count is 0.
    auto regExp = std::make_shared<regexp::RegExp>();
    regExp->setPattern(pattern,
                       {.ignoreCase = !caseSensitive, .multiline = multiline, .global = global});
    auto matches = regExp->execute(subject);
    m_regExp = std::move(regExp);
    m_matches =
        matches ? std::make_shared<const regexp::MatchCollection>(std::move(*matches)) : nullptr;
    // The subject is copied because replace and the byte offsets need it after the caller's view
    // may be gone.
    m_subject = Text(subject);
    return m_matches != nullptr;
}

void RegexMatcher::RegexMatcherNoOp() const {}

Text RegexMatcher::RegexMatcherPattern() const
{
    return m_regExp ? m_regExp->pattern() : Text();
}

Text RegexMatcher::RegexMatcherReplace(std::string_view replacement) const
{
    if (!m_regExp) {
        return {};
    }
    return m_regExp->replace(m_subject, replacement).value_or(Text());
}

int RegexMatcher::RegexMatcherMatchCount() const
{
    return m_matches ? m_matches->count() : 0;
}

Text RegexMatcher::RegexMatcherMatchText(int n, int *position) const
{
    // Without matches the text is empty and the index is -1, so *position becomes -2.
    Text found = m_matches ? m_matches->value(zeroBased(n)) : Text();
    if (position != nullptr) {
        *position = byteOffsetOf(m_matches ? m_matches->firstIndex(zeroBased(n)) : -1);
    }
    return found;
}

Text RegexMatcher::RegexMatcherSubMatchText(int n, int k, int *position) const
{
    Text found = m_matches ? m_matches->subMatch(zeroBased(n), zeroBased(k)) : Text();
    if (position != nullptr) {
        *position = byteOffsetOf(
            m_matches ? m_matches->subMatchFirstIndex(zeroBased(n), zeroBased(k)) : -1);
    }
    return found;
}

int RegexMatcher::RegexMatcherSubMatchCount() const
{
    // The count is checked first, so m_matches is dereferenced only when a collection with at
    // least one match exists.
    return RegexMatcherMatchCount() > 0 ? m_matches->groupCount() : 0;
}

void RegexMatcher::RegexMatcherRelease()
{
    // The match collection is kept, so counts and texts still answer after a release; positions
    // then come back -2 because byteOffsetOf sees an empty subject.
    m_regExp.reset();
    m_subject.clear();
}

// The object counts characters, the kept subject bytes: the characters are walked as the
// code-page layer decoded them for the object, so an offset stays right behind a pair the
// code page does not map or a byte that is no character. -2 when the kept subject has no
// such character index; an empty kept subject (as after a release) holds no match.
int RegexMatcher::byteOffsetOf(int characterIndex) const
{
    if (characterIndex < 0 || m_subject.empty()) {
        return -2;
    }
    std::size_t offset = 0;
    // Example: in "a中b" as GBK, "a" takes 1 byte and "中" takes 2, so character index 2 lands at
    // byte 3. A length of 0 ends the walk with -2.
    for (int i = 0; i < characterIndex; ++i) {
        const std::size_t length = codepage::characterLength(m_subject, offset, codepage::Gbk);
        if (length == 0) {
            return -2;
        }
        offset += length;
    }
    return static_cast<int>(offset);
}

int ExtractAllBetween(std::string_view text, std::string_view left, std::string_view right,
                      TextArray &results, int maxLength, std::string_view prefix,
                      std::string_view suffix, bool addLeft, bool addRight)
{
    RegexMatcher matcher;
    results.clear();
    // "(.*?)" takes the shortest piece, so each match stops at the first `right` after its `left`;
    // execute's defaults make the markers case-insensitive.
    const Text pattern = EscapeRegex(left) + "(.*?)" + EscapeRegex(right);
    // A failed execute leaves the count at 0, so the results come back empty.
    matcher.RegexMatcherExecute(pattern, text);
    const int count = matcher.RegexMatcherMatchCount();
    for (int i = 1; i <= count; ++i) {
        const Text capture = matcher.RegexMatcherSubMatchText(i, 1);
        // Widened to 64 bits so that the size is compared with no size_t conversion; a negative
        // maxLength skips every capture. Example: with maxLength 5, a 6-byte capture is skipped.
        if (maxLength != 0 && static_cast<std::int64_t>(capture.size()) > maxLength) {
            continue;
        }
        Text element;
        // Room is reserved for both markers even when they are not added, which only reserves more
        // than needed.
        element.reserve(left.size() + prefix.size() + capture.size() + suffix.size() +
                        right.size());
        if (addLeft) {
            element += left;
        }
        element.append(prefix).append(capture).append(suffix);
        if (addRight) {
            element += right;
        }
        results.push_back(std::move(element));
    }
    return static_cast<int>(results.size());
}

Text EscapeRegex(std::string_view text)
{
    // Split into two calls because ReplaceMany takes at most five pairs. The backslashes it adds
    // are not among the characters sought, so the second pass leaves the work of the first alone.
    // Example: "a(b)?" becomes "a\(b\)\?".
    const Text firstPass = ReplaceMany(text, std::nullopt, 1, false, "?", "\\?", "*", "\\*", "+",
                                       "\\+", "[", "\\[", "]", "\\]");
    return ReplaceMany(firstPass, std::nullopt, 1, false, "(", "\\(", ")", "\\)", "{", "\\{", "}",
                       "\\}");
}

Text ReplaceMany(std::string_view text, std::optional<int> maxCount, int start, bool caseSensitive,
                 std::string_view sought1, std::string_view replacement1, std::string_view sought2,
                 std::string_view replacement2, std::string_view sought3,
                 std::string_view replacement3, std::string_view sought4,
                 std::string_view replacement4, std::string_view sought5,
                 std::string_view replacement5)
{
    const std::array<std::pair<std::string_view, std::string_view>, 5> pairs{{
        {sought1, replacement1},
        {sought2, replacement2},
        {sought3, replacement3},
        {sought4, replacement4},
        {sought5, replacement5},
    }};
    // replaceAll takes a negative count as "every occurrence"; a given negative count
    // never runs out either.
    const int count = maxCount.value_or(-1);
    // Each pair works on the result of the one before, so a later pair can rewrite what an earlier
    // one inserted: ("a","b") followed by ("b","c") turns "a" into "c".
    Text result(text);
    for (const auto &[sought, replacement] : pairs) {
        result = text::replaceAll(result, sought, replacement, start, count, !caseSensitive);
    }
    return result;
}

} // namespace tess
