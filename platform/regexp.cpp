#include "platform/regexp.h"

#include "platform/codepage.h"
#include "platform/hex_digits.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <pcre2.h>
#include <string>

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

// ---- The object's syntax --------------------------------------------------------------
//
// Patterns are written in the object's syntax (ECMAScript as VBScript reads it), which
// PCRE2 reads differently in places: PCRE2 knows escapes the object takes as plain
// letters (\A, \Z, \z, \h, \Q, \e, \K, \g, \k, ...), reads \v as any vertical space,
// knows inline flags, named groups, comments, possessive quantifiers, verbs and POSIX
// classes, and takes "]" right after "[" as a member. So the pattern is rewritten into
// PCRE2 syntax that means exactly what the object means, and whatever the object rejects
// is rejected here too.

class PatternTranslator
{
public:
    explicit PatternTranslator(std::u16string_view pattern)
        : m_in(pattern), m_groupCount(countGroups(pattern))
    {
    }

    // The pattern in PCRE2 syntax, or nothing when the object would reject it.
    std::optional<std::u16string> translate()
    {
        while (m_pos < m_in.size()) {
            if (!step()) {
                return std::nullopt;
            }
        }
        return std::move(m_out);
    }

private:
    // What the last item was: a quantifier may follow only an atom.
    enum class Last {
        Nothing, // start, "(", "|", an assertion
        Atom,
        Quantifier,
    };

    // A member of a character class: one code point, or a class escape such as \d.
    struct ClassAtom
    {
        char32_t codePoint = 0;
        char16_t classEscape = 0; // 'd', 'D', 'w', 'W', 's' or 'S'; 0 for a code point
    };

    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool isOctal(char16_t c) { return c >= u'0' && c <= u'7'; }
    static bool isAsciiLetter(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    static bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

    // Capturing groups in the whole pattern: "(" not followed by "?", outside classes.
    static int countGroups(std::u16string_view in)
    {
        int count = 0;
        bool inClass = false;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const char16_t c = in[i];
            if (c == u'\\') {
                ++i;
            } else if (inClass) {
                inClass = c != u']';
            } else if (c == u'[') {
                inClass = true;
                // "]" right after "[" or "[^" closes an empty class.
                if (i + 1 < in.size() && in[i + 1] == u'^') {
                    ++i;
                }
                if (i + 1 < in.size() && in[i + 1] == u']') {
                    ++i;
                    inClass = false;
                }
            } else if (c == u'(' && (i + 1 == in.size() || in[i + 1] != u'?')) {
                ++count;
            }
        }
        return count;
    }

    void emit(std::string_view ascii)
    {
        for (const char c : ascii) {
            m_out.push_back(static_cast<char16_t>(c));
        }
    }

    void emitCodePoint(char32_t c)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        emit("\\x{");
        char hex[8];
        int n = 0;
        do {
            hex[n++] = digits[c & 0xF];
            c >>= 4;
        } while (c != 0);
        while (n > 0) {
            m_out.push_back(static_cast<char16_t>(hex[--n]));
        }
        m_out.push_back(u'}');
    }

    // A code point outside a class. A subject comes from GBK and never holds a
    // surrogate, so a surrogate escape matches nothing (PCRE2 would refuse it).
    void emitAtomCodePoint(char32_t c)
    {
        if (isSurrogate(c)) {
            emit("[]");
        } else {
            emitCodePoint(c);
        }
    }

    // An octal escape from the digit at m_pos: up to three octal digits whose value stays
    // below 0400. Leaves m_pos behind it.
    char32_t readOctal()
    {
        char32_t value = 0;
        for (int digits = 0; digits < 3 && m_pos < m_in.size() && isOctal(m_in[m_pos]); ++digits) {
            const char32_t next = value * 8 + (m_in[m_pos] - u'0');
            if (next > 0377) {
                break;
            }
            value = next;
            ++m_pos;
        }
        return value;
    }

    // The escapes that stand for one character, with m_pos at the letter behind the
    // backslash; nothing (m_pos unchanged) for the others. \xHH and \uHHHH without their
    // digits are the letter itself; \c without its letter is a backslash, the "c"
    // following as itself.
    std::optional<char32_t> characterEscape(bool inClass)
    {
        // Each escape letter followed by the control character it stands for; \v is the
        // vertical tab only.
        static constexpr std::u16string_view controls = u"f\fn\nr\rt\tv\v";
        const char16_t c = m_in[m_pos];
        for (std::size_t i = 0; i < controls.size(); i += 2) {
            if (controls[i] == c) {
                ++m_pos;
                return controls[i + 1];
            }
        }
        switch (c) {
        case u'x':
        case u'u': {
            const std::size_t digits = c == u'x' ? 2 : 4;
            if (const auto value = hex::valueAt(m_in, m_pos + 1, digits)) {
                m_pos += 1 + digits;
                return *value;
            }
            ++m_pos;
            return c;
        }
        case u'c':
            if (m_pos + 1 < m_in.size()) {
                const char16_t letter = m_in[m_pos + 1];
                if (isAsciiLetter(letter) || (inClass && (isDigit(letter) || letter == u'_'))) {
                    m_pos += 2;
                    return static_cast<char32_t>(letter % 32);
                }
            }
            return U'\\';
        default:
            return std::nullopt;
        }
    }

    bool step()
    {
        const char16_t c = m_in[m_pos];
        switch (c) {
        case u'\\':
            return escape();
        case u'[':
            return characterClass();
        case u'(':
            return openGroup();
        case u')':
            return copy(Last::Atom);
        case u'|':
        case u'^':
        case u'$':
            return copy(Last::Nothing);
        case u'*':
        case u'+':
        case u'?':
            return quantifier(1);
        case u'{': {
            // A brace that begins no quantifier is itself.
            const std::size_t length = braceQuantifierLength();
            return length != 0 ? quantifier(length) : copyEscaped();
        }
        case u'}':
        case u']':
            return copyEscaped();
        default:
            // "." and every other character mean the same to PCRE2.
            return copy(Last::Atom);
        }
    }

    // Copies the character at m_pos unchanged: it means the same to PCRE2.
    bool copy(Last last)
    {
        m_out.push_back(m_in[m_pos++]);
        m_last = last;
        return true;
    }

    // The character at m_pos as itself, escaped for PCRE2.
    bool copyEscaped()
    {
        m_out.push_back(u'\\');
        return copy(Last::Atom);
    }

    // The length of the quantifier {n}, {n,} or {n,m} at m_pos; 0 when there is none.
    std::size_t braceQuantifierLength() const
    {
        std::size_t i = m_pos + 1;
        const auto digits = [&] {
            const std::size_t start = i;
            while (i < m_in.size() && isDigit(m_in[i])) {
                ++i;
            }
            return i > start;
        };
        if (!digits()) {
            return 0;
        }
        if (i < m_in.size() && m_in[i] == u',') {
            ++i;
            digits();
        }
        return i < m_in.size() && m_in[i] == u'}' ? i + 1 - m_pos : 0;
    }

    // A quantifier of `length` units at m_pos, with its lazy "?". The object allows it
    // only behind an atom, and no second quantifier behind it ("a*+" is no possessive
    // quantifier there but an error).
    bool quantifier(std::size_t length)
    {
        if (m_last != Last::Atom) {
            return false;
        }
        if (m_in[m_pos] == u'{' && !braceBoundsInOrder(m_in.substr(m_pos, length))) {
            return false;
        }
        m_out.append(m_in.substr(m_pos, length));
        m_pos += length;
        if (m_pos < m_in.size() && m_in[m_pos] == u'?') {
            m_out.push_back(u'?');
            ++m_pos;
        }
        m_last = Last::Quantifier;
        return true;
    }

    static bool braceBoundsInOrder(std::u16string_view braces)
    {
        const std::size_t comma = braces.find(u',');
        if (comma == std::u16string_view::npos || comma + 2 == braces.size()) {
            return true;
        }
        const auto number = [](std::u16string_view digits) {
            std::uint64_t value = 0;
            for (const char16_t d : digits) {
                value = std::min<std::uint64_t>(value * 10 + (d - u'0'), UINT32_MAX);
            }
            return value;
        };
        return number(braces.substr(1, comma - 1)) <=
               number(braces.substr(comma + 1, braces.size() - comma - 2));
    }

    // "(", "(?:", "(?=" and "(?!" are the object's groups; any other "(?" is not its
    // syntax (inline flags, named groups, comments, look-behind, ...).
    bool openGroup()
    {
        if (m_pos + 1 < m_in.size() && m_in[m_pos + 1] == u'?') {
            if (m_pos + 2 >= m_in.size()) {
                return false;
            }
            const char16_t kind = m_in[m_pos + 2];
            if (kind != u':' && kind != u'=' && kind != u'!') {
                return false;
            }
            m_out.append(m_in.substr(m_pos, 3));
            m_pos += 3;
        } else {
            m_out.push_back(u'(');
            ++m_pos;
        }
        m_last = Last::Nothing;
        return true;
    }

    // A backslash outside a class.
    bool escape()
    {
        ++m_pos;
        if (m_pos >= m_in.size()) {
            return false; // a pattern may not end in a backslash
        }
        const char16_t c = m_in[m_pos];
        m_last = Last::Atom;
        switch (c) {
        case u'b':
        case u'B':
            m_last = Last::Nothing;
            [[fallthrough]];
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u's':
        case u'S':
            ++m_pos;
            m_out.push_back(u'\\');
            m_out.push_back(c);
            return true;
        default:
            break;
        }
        if (isDigit(c)) {
            decimalEscape();
            return true;
        }
        if (const auto value = characterEscape(false)) {
            emitAtomCodePoint(*value);
            return true;
        }
        // Any other escaped character is itself.
        ++m_pos;
        emitAtomCodePoint(c);
        return true;
    }

    // \1 to \99 refer back to a group when the pattern has that many; otherwise the
    // digits are an octal escape, and 8 or 9 stand for themselves. Two digits of which
    // only the first names a group are that reference followed by the second digit.
    void decimalEscape()
    {
        const int first = m_in[m_pos] - u'0';
        const bool twoDigits = m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1]);
        const int both = twoDigits ? first * 10 + (m_in[m_pos + 1] - u'0') : -1;
        int group = 0;
        if (first != 0 && both >= 1 && both <= m_groupCount) {
            group = both;
            m_pos += 2;
        } else if (first != 0 && first <= m_groupCount) {
            group = first;
            ++m_pos;
        }
        if (group != 0) {
            emit("\\g{");
            emit(std::to_string(group));
            emit("}");
            return;
        }
        if (first >= 8) {
            ++m_pos;
            emitCodePoint(static_cast<char32_t>(u'0' + first));
            return;
        }
        emitCodePoint(readOctal());
    }

    // One member of a class at m_pos (not "]"); nothing when the object rejects it.
    std::optional<ClassAtom> classAtom()
    {
        const char16_t c = m_in[m_pos];
        if (c != u'\\') {
            ++m_pos;
            return ClassAtom{c};
        }
        ++m_pos;
        if (m_pos >= m_in.size()) {
            return std::nullopt;
        }
        const char16_t e = m_in[m_pos];
        switch (e) {
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u's':
        case u'S':
            ++m_pos;
            return ClassAtom{0, e};
        case u'b': // backspace inside a class
            ++m_pos;
            return ClassAtom{U'\b'};
        default:
            break;
        }
        if (isDigit(e)) {
            // No references inside a class: octal, or 8 and 9 themselves.
            if (e >= u'8') {
                ++m_pos;
                return ClassAtom{e};
            }
            return ClassAtom{readOctal()};
        }
        if (const auto value = characterEscape(true)) {
            return ClassAtom{*value};
        }
        ++m_pos;
        return ClassAtom{e};
    }

    void emitClassAtom(const ClassAtom &atom)
    {
        if (atom.classEscape != 0) {
            m_out.push_back(u'\\');
            m_out.push_back(atom.classEscape);
        } else if (!isSurrogate(atom.codePoint)) {
            emitCodePoint(atom.codePoint);
        }
    }

    // A range without the surrogates, which no subject holds and PCRE2 refuses.
    void emitClassRange(char32_t low, char32_t high)
    {
        const auto part = [this](char32_t from, char32_t to) {
            if (from < to) {
                emitCodePoint(from);
                m_out.push_back(u'-');
                emitCodePoint(to);
            } else if (from == to) {
                emitCodePoint(from);
            }
        };
        if (low < 0xD800) {
            part(low, std::min<char32_t>(high, 0xD7FF));
        }
        if (high > 0xDFFF) {
            part(std::max<char32_t>(low, 0xE000), high);
        }
    }

    // "[...]" and "[^...]": every member is written out as a code point or a class
    // escape, so nothing in it can mean to PCRE2 what it does not mean to the object
    // ("[:alpha:]", "\Q", a leading "]").
    bool characterClass()
    {
        ++m_pos;
        m_out.push_back(u'[');
        if (m_pos < m_in.size() && m_in[m_pos] == u'^') {
            m_out.push_back(u'^');
            ++m_pos;
        }
        while (true) {
            if (m_pos >= m_in.size()) {
                return false; // no closing bracket
            }
            if (m_in[m_pos] == u']') {
                ++m_pos;
                break;
            }
            const auto low = classAtom();
            if (!low) {
                return false;
            }
            const bool range =
                m_pos + 1 < m_in.size() && m_in[m_pos] == u'-' && m_in[m_pos + 1] != u']';
            if (!range) {
                emitClassAtom(*low);
                continue;
            }
            ++m_pos; // the "-"
            const auto high = classAtom();
            if (!high) {
                return false;
            }
            if (low->classEscape != 0 || high->classEscape != 0) {
                // A class escape cannot bound a range: the "-" is itself.
                emitClassAtom(*low);
                emitCodePoint(U'-');
                emitClassAtom(*high);
                continue;
            }
            if (low->codePoint > high->codePoint) {
                return false;
            }
            emitClassRange(low->codePoint, high->codePoint);
        }
        m_out.push_back(u']');
        m_last = Last::Atom;
        return true;
    }

    std::u16string_view m_in;
    std::size_t m_pos = 0;
    int m_groupCount;
    std::u16string m_out;
    Last m_last = Last::Nothing;
};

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
    const auto translated = PatternTranslator(toUtf16(pattern)).translate();
    if (!translated) {
        return;
    }
    // An empty class "[]" matches nothing and "[^]" any character, as in the object.
    std::uint32_t flags = PCRE2_UTF | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                          PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (options.ignoreCase) {
        flags |= PCRE2_CASELESS;
    }
    if (options.multiline) {
        flags |= PCRE2_MULTILINE;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(),
                               flags, &error, &errorOffset, context.get()));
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
