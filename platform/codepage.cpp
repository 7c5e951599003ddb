#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <map>
#include <utility>
#include <vector>

namespace tess::codepage {
namespace {

static_assert(std::endian::native == std::endian::little,
              "iconv's UTF-16LE output is read as char16_t");

constexpr const char *Utf16Name = "UTF-16LE";
constexpr char16_t Replacement = u'?';

// One open iconv descriptor; iconv_t is not safe to share between threads.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

// One descriptor per direction and thread.
Converter &converter(const char *to, const char *from)
{
    thread_local std::map<std::pair<std::string, std::string>, Converter> cache;
    auto it = cache.find({to, from});
    if (it == cache.end()) {
        it = cache
                 .emplace(std::piecewise_construct, std::forward_as_tuple(to, from),
                          std::forward_as_tuple(to, from))
                 .first;
    }
    it->second.reset();
    return it->second;
}

// ---- Double-byte code pages: GBK and Big5 --------------------------------------------

// GBK and Big5 begin their pairs with the same bytes.
constexpr bool isLeadByte(unsigned char byte)
{
    return codepage::isLeadByte(byte, Gbk);
}

constexpr bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Which bytes may follow a lead byte.
using TrailSet = std::array<bool, 256>;

constexpr TrailSet trailBytes(unsigned char upperFirst)
{
    TrailSet set{};
    for (int byte = 0x40; byte <= 0xFE; ++byte) {
        set[static_cast<std::size_t>(byte)] = byte <= 0x7E || byte >= upperFirst;
    }
    return set;
}

// A character that a code page maps but iconv's table leaves out; 0 for none.
using ExtraMapping = char16_t (*)(unsigned char lead, unsigned char trail);

// Code page 936 maps the user-defined areas of GBK to the private-use area, in byte
// order: AAA1-AFFE from U+E000, F8A1-FEFE from U+E234, A140-A7A0 from U+E4C6.
char16_t gbkUserDefined(unsigned char lead, unsigned char trail)
{
    if (trail >= 0xA1 && trail <= 0xFE) {
        if (lead >= 0xAA && lead <= 0xAF) {
            return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
        }
        if (lead >= 0xF8 && lead <= 0xFE) {
            return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
        }
    }
    if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F) {
        const int column = trail - 0x40 - (trail > 0x7F ? 1 : 0);
        return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + column);
    }
    return 0;
}

char16_t noExtraMapping(unsigned char, unsigned char)
{
    return 0;
}

// The one UTF-16 unit that iconv decodes all of `bytes` to, or 0.
char16_t decodeWhole(Converter &conv, std::string_view bytes)
{
    conv.reset();
    char16_t units[4];
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char *out = reinterpret_cast<char *>(units);
    std::size_t outLeft = sizeof units;
    const std::size_t r = iconv(conv.get(), &in, &inLeft, &out, &outLeft);
    const bool one = r != static_cast<std::size_t>(-1) && inLeft == 0 &&
                     sizeof units - outLeft == sizeof(char16_t);
    return one ? units[0] : char16_t(0);
}

// The bytes iconv encodes one unit to, or empty.
std::string encodeUnit(Converter &conv, char16_t unit)
{
    conv.reset();
    char *in = reinterpret_cast<char *>(&unit);
    std::size_t inLeft = sizeof unit;
    char bytes[8];
    char *out = bytes;
    std::size_t outLeft = sizeof bytes;
    if (iconv(conv.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        return {};
    }
    return std::string(bytes, sizeof bytes - outLeft);
}

// A double-byte code page read as Windows reads it, through tables made once from
// iconv's: every character is one UTF-16 unit, and a pair the code page does not map is
// one "?" instead of a "?" and a stray trail byte that would start the next character.
class DoubleByteCodePage
{
public:
    DoubleByteCodePage(const char *iconvName, const TrailSet &trails, ExtraMapping extra)
        : m_trail(trails), m_pairs(PairCount, 0), m_bytes(0x10000, 0)
    {
        Converter decoder(Utf16Name, iconvName);
        Converter encoder(iconvName, Utf16Name);
        if (!decoder.valid() || !encoder.valid()) {
            return; // every character above ASCII becomes "?"
        }
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            m_single[static_cast<std::size_t>(byte - 0x80)] =
                decodeWhole(decoder, std::string(1, static_cast<char>(byte)));
        }
        // Encoding follows iconv's table, which also decides between pairs that map to
        // the same character.
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            const auto unit = static_cast<char16_t>(c);
            if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                continue;
            }
            const std::string bytes = encodeUnit(encoder, unit);
            if (bytes.size() == 1 || bytes.size() == 2) {
                m_bytes[c] = static_cast<std::uint16_t>(
                    bytes.size() == 1 ? static_cast<unsigned char>(bytes[0])
                                      : static_cast<unsigned char>(bytes[0]) << 8 |
                                            static_cast<unsigned char>(bytes[1]));
            }
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (!m_trail[static_cast<std::size_t>(trail)]) {
                    continue;
                }
                const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
                char16_t unit = decodeWhole(decoder, std::string_view(pair, 2));
                if (unit == 0) {
                    unit =
                        extra(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
                    if (unit != 0 && m_bytes[unit] == 0) {
                        m_bytes[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
                    }
                }
                m_pairs[pairIndex(static_cast<unsigned char>(lead),
                                  static_cast<unsigned char>(trail))] = unit;
            }
        }
    }

    std::size_t characterLength(std::string_view bytes, std::size_t pos) const
    {
        if (pos >= bytes.size()) {
            return 0;
        }
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        const bool pair = isLeadByte(lead) && pos + 1 < bytes.size() &&
                          m_trail[static_cast<unsigned char>(bytes[pos + 1])];
        return pair ? 2 : 1;
    }

    // Decodes the characters from `pos` on into `out` until `capacity` units are written
    // or the bytes end; advances `pos` and returns the number of units written.
    std::size_t decode(std::string_view bytes, std::size_t &pos, char16_t *out,
                       std::size_t capacity) const
    {
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
        const std::size_t size = bytes.size();
        std::size_t i = pos;
        std::size_t written = 0;
        while (i < size && written < capacity) {
            const unsigned char byte = data[i];
            if (byte < 0x80) {
                out[written++] = byte;
                ++i;
                continue;
            }
            char16_t unit;
            if (isLeadByte(byte) && i + 1 < size && m_trail[data[i + 1]]) {
                unit = m_pairs[pairIndex(byte, data[i + 1])];
                i += 2;
            } else {
                unit = m_single[byte - 0x80];
                ++i;
            }
            out[written++] = unit != 0 ? unit : Replacement;
        }
        pos = i;
        return written;
    }

    // Appends the units in this code page to `out`; "?" for what it cannot hold, a
    // surrogate pair being one character.
    void encode(std::u16string_view units, std::string &out) const
    {
        const std::size_t start = out.size();
        out.resize(start + units.size() * 2);
        char *p = out.data() + start;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            if (unit < 0x80) {
                *p++ = static_cast<char>(unit);
                continue;
            }
            if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
                    ++i;
                }
                *p++ = static_cast<char>(Replacement);
                continue;
            }
            const std::uint16_t code = m_bytes[unit];
            if (code == 0) {
                *p++ = static_cast<char>(Replacement);
            } else if (code < 0x100) {
                *p++ = static_cast<char>(code);
            } else {
                *p++ = static_cast<char>(code >> 8);
                *p++ = static_cast<char>(code & 0xFF);
            }
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
    }

    std::string encodeCharacter(char32_t c) const
    {
        if (c < 0x80) {
            return std::string(1, static_cast<char>(c));
        }
        if (c > 0xFFFF || m_bytes[c] == 0) {
            return {};
        }
        std::string out;
        encode(std::u16string(1, static_cast<char16_t>(c)), out);
        return out;
    }

private:
    static constexpr std::size_t PairCount = (0xFE - 0x81 + 1) * 256;

    static std::size_t pairIndex(unsigned char lead, unsigned char trail)
    {
        return static_cast<std::size_t>(lead - 0x81) * 256 + trail;
    }

    TrailSet m_trail;
    std::array<char16_t, 128> m_single{}; // the bytes 0x80-0xFF alone; 0: no character
    std::vector<char16_t> m_pairs;        // by pairIndex; 0: unmapped
    std::vector<std::uint16_t> m_bytes;   // per BMP unit: a byte, or lead << 8 | trail; 0: none
};

// Made on first use; afterwards only read, so threads share them without a lock.
const DoubleByteCodePage *doubleByte(int codePage)
{
    switch (codePage) {
    case Ansi:
    case Gbk: {
        static const DoubleByteCodePage gbk("GBK", trailBytes(0x80), gbkUserDefined);
        return &gbk;
    }
    case Big5: {
        static const DoubleByteCodePage big5("BIG5", trailBytes(0xA1), noExtraMapping);
        return &big5;
    }
    default:
        return nullptr;
    }
}

// ---- UTF-8, through iconv -------------------------------------------------------------

// Runs iconv over the whole input, handing the output to `sink` a chunk of `Unit`s at a
// time so that large answers need no oversized buffer. On a sequence it cannot take it
// hands over `replacement` and skips `skip(in, left)` input bytes, then goes on. iconv
// writes whole characters only, so no chunk ends inside one.
template <typename Unit, typename Skip, typename Sink>
void run(Converter &conv, std::string_view input, std::basic_string_view<Unit> replacement,
         Skip skip, Sink &&sink)
{
    Unit chunk[8 * 1024];
    char *in = const_cast<char *>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char *outPtr = reinterpret_cast<char *>(chunk);
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        sink(std::basic_string_view<Unit>(chunk, (sizeof chunk - outLeft) / sizeof(Unit)));
        if (r != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        // EILSEQ, or EINVAL for an incomplete sequence at the end.
        sink(replacement);
        const std::size_t n = std::min(inLeft, skip(in, inLeft));
        in += n;
        inLeft -= n;
        conv.reset();
    }
}

std::size_t oneByte(const char *, std::size_t)
{
    return 1;
}

// One UTF-16 character: a unit, or a surrogate pair.
std::size_t oneUtf16Character(const char *in, std::size_t left)
{
    if (left >= 4) {
        const auto high = static_cast<unsigned char>(in[1]);
        const auto nextHigh = static_cast<unsigned char>(in[3]);
        if (high >= 0xD8 && high <= 0xDB && nextHigh >= 0xDC && nextHigh <= 0xDF) {
            return 4;
        }
    }
    return 2;
}

// ---- Either kind ------------------------------------------------------------------------

// Hands the bytes over to `sink` as chunks of UTF-16 units.
template <typename Sink> void decode(std::string_view bytes, int codePage, Sink &&sink)
{
    if (const DoubleByteCodePage *table = doubleByte(codePage)) {
        char16_t chunk[8 * 1024];
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t n = table->decode(bytes, pos, chunk, std::size(chunk));
            sink(std::u16string_view(chunk, n));
        }
    } else if (codePage == Utf8) {
        Converter &conv = converter(Utf16Name, "UTF-8");
        if (conv.valid()) {
            run<char16_t>(conv, bytes, std::u16string_view(u"\uFFFD"), oneByte, sink);
        }
    }
}

// Appends the units in `codePage` to `out`.
void encode(std::u16string_view units, int codePage, std::string &out)
{
    if (const DoubleByteCodePage *table = doubleByte(codePage)) {
        table->encode(units, out);
    } else if (codePage == Utf8) {
        Converter &conv = converter("UTF-8", Utf16Name);
        if (conv.valid()) {
            const std::string_view bytes(reinterpret_cast<const char *>(units.data()),
                                         units.size() * sizeof(char16_t));
            run<char>(conv, bytes, std::string_view("?"), oneUtf16Character,
                      [&out](std::string_view chunk) { out.append(chunk); });
        }
    }
}

} // namespace

bool isKnown(int codePage)
{
    return codePage == Ansi || codePage == Gbk || codePage == Big5 || codePage == Utf8;
}

std::u16string toUtf16(std::string_view bytes, int codePage)
{
    std::u16string units;
    if (!isKnown(codePage) || bytes.empty()) {
        return units;
    }
    if (const DoubleByteCodePage *table = doubleByte(codePage)) {
        // Never more units than bytes.
        units.resize(bytes.size());
        std::size_t pos = 0;
        units.resize(table->decode(bytes, pos, units.data(), units.size()));
        return units;
    }
    units.reserve(bytes.size());
    decode(bytes, codePage, [&units](std::u16string_view chunk) { units.append(chunk); });
    return units;
}

std::string fromUtf16(std::u16string_view units, int codePage)
{
    std::string out;
    if (!isKnown(codePage) || units.empty()) {
        return out;
    }
    out.reserve(units.size() * 2);
    encode(units, codePage, out);
    return out;
}

// Streams through UTF-16 a chunk at a time instead of holding the whole text in it.
std::string convert(std::string_view bytes, int fromCodePage, int toCodePage)
{
    std::string out;
    if (!isKnown(fromCodePage) || !isKnown(toCodePage) || bytes.empty()) {
        return out;
    }
    out.reserve(bytes.size() + bytes.size() / 2);
    decode(bytes, fromCodePage,
           [&out, toCodePage](std::u16string_view units) { encode(units, toCodePage, out); });
    return out;
}

std::size_t characterLength(std::string_view bytes, std::size_t pos, int codePage)
{
    if (const DoubleByteCodePage *table = doubleByte(codePage)) {
        return table->characterLength(bytes, pos);
    }
    return pos < bytes.size() ? 1 : 0;
}

std::string encodeCharacter(char32_t c, int codePage)
{
    const DoubleByteCodePage *table = doubleByte(codePage);
    return table != nullptr ? table->encodeCharacter(c) : std::string();
}

} // namespace tess::codepage
