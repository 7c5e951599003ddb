// The regular-expression matcher, the extract-all cut built on it, and the escaping and
// multi-replace helpers that build its patterns.
#pragma once

#include "platform/regexp.h"
#include "platform/text.h"

#include <memory>
#include <optional>

namespace tess {

// A thin wrapper over the regular-expression object. Match numbers `n` and group numbers
// `k` count from 1 here. Copies share the object and the matches of the last execute and
// keep their own copy of its subject.
class RegexMatcher
{
public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher &other);
    RegexMatcher &operator=(const RegexMatcher &other);

    // Runs `pattern` over `subject` with a fresh object; true when it gave a match
    // collection, false when the pattern was rejected or the search failed.
    bool RegexMatcherExecute(std::string_view pattern, std::string_view subject,
                             bool caseSensitive = false, bool multiline = true, bool global = true);
    void RegexMatcherNoOp() const;
    Text RegexMatcherPattern() const;
    // The kept subject with the last execute's pattern and settings applied; the subject
    // itself stays as it is.
    Text RegexMatcherReplace(std::string_view replacement) const;
    int RegexMatcherMatchCount() const;
    // With `position`: the 0-based byte offset of the match (or group) in the kept
    // subject, or -2 when there is none.
    Text RegexMatcherMatchText(int n, int *position = nullptr) const;
    Text RegexMatcherSubMatchText(int n, int k, int *position = nullptr) const;
    // Number of groups as the first match reports them; 0 without a match.
    int RegexMatcherSubMatchCount() const;
    // Drops the object and the kept subject.
    void RegexMatcherRelease();

private:
    int byteOffsetOf(int characterIndex) const;

    std::shared_ptr<const regexp::RegExp> m_regExp;
    std::shared_ptr<const regexp::MatchCollection> m_matches;
    Text m_subject;
};

// Every piece standing between `left` and the next `right` on the same line, in text
// order, into `results` (emptied first); letters of the markers match either case.
// A capture longer than `maxLength` bytes (when not 0) is skipped; each kept one gets
// `prefix` and `suffix`, and with addLeft/addRight the markers themselves. Returns the
// number of elements.
int ExtractAllBetween(std::string_view text, std::string_view left, std::string_view right,
                      TextArray &results, int maxLength = 0, std::string_view prefix = {},
                      std::string_view suffix = {}, bool addLeft = false, bool addRight = false);

// Puts a backslash in front of each "?", "*", "+", "[", "]", "(", ")", "{" and "}".
// The backslash, ".", "^", "$" and "|" keep their meaning.
Text EscapeRegex(std::string_view text);

// Applies up to five replacements one after another, each to the result of the one
// before; see text::replaceAll for one pair. No `maxCount` replaces every occurrence.
Text ReplaceMany(std::string_view text, std::optional<int> maxCount, int start, bool caseSensitive,
                 std::string_view sought1, std::string_view replacement1,
                 std::string_view sought2 = {}, std::string_view replacement2 = {},
                 std::string_view sought3 = {}, std::string_view replacement3 = {},
                 std::string_view sought4 = {}, std::string_view replacement4 = {},
                 std::string_view sought5 = {}, std::string_view replacement5 = {});

} // namespace tess
