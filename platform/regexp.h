// The regular-expression object that stands in for "VBScript.RegExp", over PCRE2.
// Patterns, subjects and replacements are GBK texts; the engine works per character, so
// a two-byte character is never half matched. Positions and lengths count UTF-16 units,
// as the Windows object counts them. The syntax and matching rules are the object's:
// "." matches every character but a line feed (a carriage return included), "$" without
// multiline matches only at the very end, \uHHHH and \xHH escapes, \v the vertical tab, a
// backslash before a letter without a meaning that letter, and a global search steps one
// character on behind an empty match. What the object's syntax does not know (inline
// flags, named groups, look-behind, possessive quantifiers, ...) is a rejected pattern.
#pragma once

#include "platform/text.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tess::regexp {

class MatchCollection;

// The object's properties, written before Execute or Replace.
struct Options
{
    bool ignoreCase = false;
    bool multiline = false;
    bool global = false;
};

// Every search is bounded, so that no pattern, however hostile, keeps it running: a
// search that hits a bound fails like a pattern the object rejects. The engine's limits
// bound each call of it; the time limit bounds a whole global search, at 2 s plus 1 s
// for each MiB of subject, some hundred times what an ordinary search takes.
inline constexpr std::uint32_t MatchLimit = 5'000'000;
inline constexpr std::uint32_t DepthLimit = 100'000;
inline constexpr std::uint32_t HeapLimitKib = 64 * 1024;
inline constexpr std::chrono::duration<double> SearchTimeBase{2.0};
inline constexpr std::chrono::duration<double> SearchTimePerMebibyte{1.0};

class RegExp
{
public:
    RegExp();
    ~RegExp();
    RegExp(RegExp &&) noexcept;
    RegExp &operator=(RegExp &&) noexcept;
    RegExp(const RegExp &) = delete;
    RegExp &operator=(const RegExp &) = delete;

    // Compiles at once; a rejected pattern makes every later Execute and Replace fail.
    void setPattern(std::string_view pattern, const Options &options);
    const Text &pattern() const { return m_pattern; }
    const Options &options() const { return m_options; }
    bool isValid() const;

    // All matches (global) or the first one; nullopt when the pattern was rejected or a
    // search hit a bound.
    std::optional<MatchCollection> execute(std::string_view subject) const;
    // Every match (global) or the first one replaced by `replacement`, in which $1 to $99,
    // $&, $`, $' and $$ stand for the groups, the match, the text before and after it and
    // a dollar sign; nullopt on failure as for execute.
    std::optional<Text> replace(std::string_view subject, std::string_view replacement) const;

private:
    struct Compiled;
    Text m_pattern;
    Options m_options;
    std::unique_ptr<Compiled> m_compiled;
};

// The matches of one execute. Match numbers `n` and group numbers `k` count from 0, as
// the object's collections do; out of range they give the empty text and -1.
class MatchCollection
{
public:
    int count() const { return static_cast<int>(m_matches.size()); }
    // Number of parenthesised groups of the pattern.
    int groupCount() const { return m_groupCount; }

    Text value(int n) const;
    // 0-based index of the match's first character in UTF-16 units, and its length.
    int firstIndex(int n) const;
    int length(int n) const;
    // The same index for group k; -1 for a group that took no part in the match.
    int subMatchFirstIndex(int n, int k) const;
    // The text of group k of match n; empty for a group that took no part in the match.
    Text subMatch(int n, int k) const;
    bool subMatchTookPart(int n, int k) const;

private:
    friend class RegExp;
    struct Span
    {
        std::size_t begin;
        std::size_t end;
    };
    struct Match
    {
        int firstIndex;
        int length;
        std::size_t spans; // index of the match's span in m_spans, groups following it
    };

    // k 0 is the whole match, k 1 the first group.
    std::optional<Span> spanOf(int n, int k) const;
    Text spanText(int n, int k) const;

    std::shared_ptr<const std::u16string> m_subject;
    std::vector<Match> m_matches;
    std::vector<Span> m_spans;
    int m_groupCount = 0;
};

} // namespace tess::regexp
