#include "platform/codepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <utility>

namespace tess::codepage {
namespace {

const char *iconvName(int codePage)
{
    switch (codePage) {
    case Ansi:
    case Gbk:
        return "GBK";
    case Big5:
        return "BIG5";
    case Utf8:
        return "UTF-8";
    default:
        return nullptr;
    }
}

constexpr const char *Utf16Name = "UTF-16LE";

// One open descriptor per direction and thread: iconv_t is not safe to share.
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

// Runs iconv over the whole input, handing the output to `sink` a chunk at a time so
// that large answers need no oversized buffer. On a sequence it cannot take it hands
// over `replacement` and skips `skip(in, left)` input bytes, then goes on. iconv writes
// whole characters only, so no chunk ends inside one.
template <typename Skip, typename Sink>
void run(Converter &conv, std::string_view input, std::string_view replacement, Skip skip,
         Sink &&sink)
{
    char chunk[16 * 1024];
    char *in = const_cast<char *>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char *outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        sink(std::string_view(chunk, sizeof chunk - outLeft));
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

// The converter from `codePage` to UTF-16, or null for a code page iconv cannot open.
Converter *decoderFor(int codePage)
{
    const char *name = iconvName(codePage);
    Converter *conv = name != nullptr ? &converter(Utf16Name, name) : nullptr;
    return conv != nullptr && conv->valid() ? conv : nullptr;
}

Converter *encoderFor(int codePage)
{
    const char *name = iconvName(codePage);
    Converter *conv = name != nullptr ? &converter(name, Utf16Name) : nullptr;
    return conv != nullptr && conv->valid() ? conv : nullptr;
}

// Bytes in `codePage` to UTF-16LE chunks. An invalid byte gives U+FFFD from UTF-8, "?"
// from the others.
template <typename Sink>
void decode(Converter &conv, int codePage, std::string_view bytes, Sink &&sink)
{
    const std::string_view replacement =
        codePage == Utf8 ? std::string_view("\xFD\xFF", 2) : std::string_view("?\0", 2);
    run(conv, bytes, replacement, oneByte, sink);
}

// UTF-16LE bytes to chunks in the converter's code page, "?" for what it cannot hold.
template <typename Sink> void encode(Converter &conv, std::string_view utf16, Sink &&sink)
{
    run(conv, utf16, "?", oneUtf16Character, sink);
}

} // namespace

bool isKnown(int codePage)
{
    return iconvName(codePage) != nullptr;
}

std::u16string toUtf16(std::string_view bytes, int codePage)
{
    Converter *conv = decoderFor(codePage);
    std::u16string units;
    if (conv == nullptr || bytes.empty()) {
        return units;
    }
    units.reserve(bytes.size());
    decode(*conv, codePage, bytes, [&units](std::string_view chunk) {
        const std::size_t old = units.size();
        units.resize(old + chunk.size() / 2);
        std::memcpy(units.data() + old, chunk.data(), (units.size() - old) * 2);
    });
    return units;
}

std::string fromUtf16(std::u16string_view units, int codePage)
{
    Converter *conv = encoderFor(codePage);
    std::string out;
    if (conv == nullptr || units.empty()) {
        return out;
    }
    out.reserve(units.size() * 2);
    const std::string_view bytes(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    encode(*conv, bytes, [&out](std::string_view chunk) { out.append(chunk); });
    return out;
}

// Streams through UTF-16 a chunk at a time instead of holding the whole text in it.
std::string convert(std::string_view bytes, int fromCodePage, int toCodePage)
{
    Converter *decoder = decoderFor(fromCodePage);
    Converter *encoder = encoderFor(toCodePage);
    std::string out;
    if (decoder == nullptr || encoder == nullptr || bytes.empty()) {
        return out;
    }
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto append = [&out](std::string_view chunk) { out.append(chunk); };
    decode(*decoder, fromCodePage, bytes,
           [&](std::string_view utf16) { encode(*encoder, utf16, append); });
    return out;
}

} // namespace tess::codepage
