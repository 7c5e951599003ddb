#include "platform/regexp.h"

#include "platform/codepage.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <chrono>
#include <climits>
#include <functional>
#include <pcre2.h>

namespace tess::regexp {
namespace {

constexpr std::size_t Unset = PCRE2_UNSET;

std::u16string toUtf16(std::string_view gbk)
{
    return codepage::toUtf16(gbk, codepage::Gbk);
}

Text fromUtf16(std::u16string_view units)
{
    return codepage::fromUtf16(units, codepage::Gbk);
}

int clampToInt(std::size_t value)
{
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Offset of the character after the one at `pos`: a surrogate pair is one character.
std::size_t nextCharacter(std::u16string_view units, std::size_t pos)
{
    const bool pair = pos + 1 < units.size() && units[pos] >= 0xD800 && units[pos] <= 0xDBFF &&
                      units[pos + 1] >= 0xDC00 && units[pos + 1] <= 0xDFFF;
    return pos + (pair ? 2 : 1);
}

template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using CodePtr = Owned<pcre2_code, pcre2_code_free>;
using CompileContextPtr = Owned<pcre2_compile_context, pcre2_compile_context_free>;
using MatchContextPtr = Owned<pcre2_match_context, pcre2_match_context_free>;
using MatchDataPtr = Owned<pcre2_match_data, pcre2_match_data_free>;
using JitStackPtr = Owned<pcre2_jit_stack, pcre2_jit_stack_free>;

// A match as offsets into the UTF-16 subject: pair 0 the whole match, then the groups.
using OnMatch = std::function<void(const PCRE2_SIZE *ovector, int pairs)>;

// Appends `replacement` with its $ references expanded for one match.
void expandReplacement(std::u16string &out, std::u16string_view replacement,
                       std::u16string_view subject, const PCRE2_SIZE *ovector, int groupCount)
{
    const auto group = [&](int k) {
        const PCRE2_SIZE begin = ovector[2 * k];
        return begin == Unset ? std::u16string_view()
                              : subject.substr(begin, ovector[2 * k + 1] - begin);
    };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
            out += u'$';
        } else if (next == u'&') {
            out += group(0);
        } else if (next == u'`') {
            out += subject.substr(0, ovector[0]);
        } else if (next == u'\'') {
            out += subject.substr(ovector[1]);
        } else if (isDigit(next)) {
            // Two digits when they name a group, else one digit followed by a literal one.
            const int one = next - u'0';
            if (i + 2 < replacement.size() && isDigit(replacement[i + 2])) {
                const int two = one * 10 + (replacement[i + 2] - u'0');
                if (two >= 1 && two <= groupCount) {
                    out += group(two);
                    i += 2;
                    continue;
                }
            }
            if (one < 1 || one > groupCount) {
                out += c;
                continue;
            }
            out += group(one);
        } else {
            out += c;
            continue;
        }
        ++i;
    }
}

// Each call of the engine is bounded by the match limit, but a global search makes one
// call per match: a pattern that rescans the rest of a long line at every position
// would take quadratic time. Ordinary searches run far below this limit.
std::chrono::nanoseconds searchTimeLimit(std::size_t subjectUnits)
{
    const double mebibytes = static_cast<double>(subjectUnits) / (1024.0 * 1024.0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SearchTimeBase +
                                                                SearchTimePerMebibyte * mebibytes);
}

} // namespace

struct RegExp::Compiled
{
    CodePtr code;
    int groupCount = 0;

    // Runs the search over `subject` from the start, calling `onMatch` for the first match
    // or for every one (global). False when a search failed (a bound was hit).
    bool forEachMatch(std::u16string_view subject, bool global, const OnMatch &onMatch) const
    {
        MatchContextPtr context(pcre2_match_context_create(nullptr));
        MatchDataPtr data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        JitStackPtr jitStack(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr));
        if (!context || !data) {
            return false;
        }
        pcre2_set_match_limit(context.get(), MatchLimit);
        pcre2_set_depth_limit(context.get(), DepthLimit);
        pcre2_set_heap_limit(context.get(), HeapLimitKib);
        if (jitStack) {
            pcre2_jit_stack_assign(context.get(), nullptr, jitStack.get());
        }
        const auto *units = reinterpret_cast<PCRE2_SPTR>(subject.data());
        // The subject comes out of iconv as valid UTF-16; checking it once is enough, and
        // checking it on every call would make a global search quadratic.
        std::uint32_t flags = 0;
        const auto deadline = std::chrono::steady_clock::now() + searchTimeLimit(subject.size());
        for (std::size_t offset = 0; offset <= subject.size();) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            const int rc = pcre2_match(code.get(), units, subject.size(), offset, flags, data.get(),
                                       context.get());
            flags = PCRE2_NO_UTF_CHECK;
            if (rc == PCRE2_ERROR_NOMATCH) {
                return true;
            }
            if (rc < 0) {
                return false;
            }
            const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
            if (ovector[0] > ovector[1] || ovector[0] < offset) {
                return false;
            }
            onMatch(ovector, groupCount + 1);
            if (!global) {
                return true;
            }
            // Behind an empty match the search goes on one character later.
            offset = ovector[1] > ovector[0] ? ovector[1] : nextCharacter(subject, ovector[1]);
        }
        return true;
    }
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;
RegExp::RegExp(RegExp &&) noexcept = default;
RegExp &RegExp::operator=(RegExp &&) noexcept = default;

void RegExp::setPattern(std::string_view pattern, const Options &options)
{
    m_pattern = Text(pattern);
    m_options = options;
    m_compiled.reset();

    CompileContextPtr context(pcre2_compile_context_create(nullptr));
    if (!context) {
        return;
    }
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    std::uint32_t flags = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY |
                          PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (options.ignoreCase) {
        flags |= PCRE2_CASELESS;
    }
    if (options.multiline) {
        flags |= PCRE2_MULTILINE;
    }
    const std::u16string units = toUtf16(pattern);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.size(), flags,
                               &error, &errorOffset, context.get()));
    if (!code) {
        return;
    }
    // Without JIT the interpreter gives the same results, only slower.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    std::uint32_t captures = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);

    m_compiled = std::make_unique<Compiled>();
    m_compiled->code = std::move(code);
    m_compiled->groupCount = static_cast<int>(captures);
}

bool RegExp::isValid() const
{
    return m_compiled != nullptr;
}

std::optional<MatchCollection> RegExp::execute(std::string_view subject) const
{
    if (!m_compiled) {
        return std::nullopt;
    }
    auto units = std::make_shared<const std::u16string>(toUtf16(subject));
    MatchCollection result;
    result.m_subject = units;
    result.m_groupCount = m_compiled->groupCount;
    const bool ok = m_compiled->forEachMatch(
        *units, m_options.global, [&](const PCRE2_SIZE *ovector, int pairs) {
            result.m_matches.push_back({clampToInt(ovector[0]), clampToInt(ovector[1] - ovector[0]),
                                        result.m_spans.size()});
            for (int k = 0; k < pairs; ++k) {
                result.m_spans.push_back({ovector[2 * k], ovector[2 * k + 1]});
            }
        });
    if (!ok) {
        return std::nullopt;
    }
    return result;
}

std::optional<Text> RegExp::replace(std::string_view subject, std::string_view replacement) const
{
    if (!m_compiled) {
        return std::nullopt;
    }
    const std::u16string units = toUtf16(subject);
    const std::u16string unitsReplacement = toUtf16(replacement);
    std::u16string out;
    out.reserve(units.size());
    std::size_t copied = 0;
    const int groupCount = m_compiled->groupCount;
    const bool ok =
        m_compiled->forEachMatch(units, m_options.global, [&](const PCRE2_SIZE *ovector, int) {
            out.append(units, copied, ovector[0] - copied);
            expandReplacement(out, unitsReplacement, units, ovector, groupCount);
            copied = ovector[1];
        });
    if (!ok) {
        return std::nullopt;
    }
    out.append(units, copied);
    return fromUtf16(out);
}

std::optional<MatchCollection::Span> MatchCollection::spanOf(int n, int k) const
{
    if (n < 0 || n >= count() || k < 0 || k > m_groupCount) {
        return std::nullopt;
    }
    const Span span =
        m_spans[m_matches[static_cast<std::size_t>(n)].spans + static_cast<std::size_t>(k)];
    if (span.begin == Unset) {
        return std::nullopt;
    }
    return span;
}

Text MatchCollection::spanText(int n, int k) const
{
    const auto span = spanOf(n, k);
    return span ? fromUtf16(
                      std::u16string_view(*m_subject).substr(span->begin, span->end - span->begin))
                : Text();
}

Text MatchCollection::value(int n) const
{
    return spanText(n, 0);
}

int MatchCollection::firstIndex(int n) const
{
    return n >= 0 && n < count() ? m_matches[static_cast<std::size_t>(n)].firstIndex : -1;
}

int MatchCollection::length(int n) const
{
    return n >= 0 && n < count() ? m_matches[static_cast<std::size_t>(n)].length : -1;
}

int MatchCollection::subMatchFirstIndex(int n, int k) const
{
    const auto span = k >= 0 && k < m_groupCount ? spanOf(n, k + 1) : std::nullopt;
    return span ? clampToInt(span->begin) : -1;
}

Text MatchCollection::subMatch(int n, int k) const
{
    return k >= 0 && k < m_groupCount ? spanText(n, k + 1) : Text();
}

bool MatchCollection::subMatchTookPart(int n, int k) const
{
    return k >= 0 && k < m_groupCount && spanOf(n, k + 1).has_value();
}

} // namespace tess::regexp
