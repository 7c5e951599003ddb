#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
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
        it = cache.emplace(std::piecewise_construct, std::forward_as_tuple(to, from),
                           std::forward_as_tuple(to, from))
                 .first;
    }
    it->second.reset();
    return it->second;
}

// Runs iconv over the whole input. On a sequence it cannot take it writes `replacement`
// and skips `skip(in, left)` input bytes, then goes on.
template <typename Skip>
std::string run(Converter &conv, std::string_view input, std::string_view replacement,
                Skip skip)
{
    std::string out;
    out.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char *outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ, or EINVAL for an incomplete sequence at the end.
        if (out.size() - used < replacement.size()) {
            out.resize(out.size() * 2);
        }
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        const std::size_t n = std::min(inLeft, skip(in, inLeft));
        in += n;
        inLeft -= n;
        conv.reset();
    }
    out.resize(used);
    return out;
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

} // namespace

bool isKnown(int codePage)
{
    return iconvName(codePage) != nullptr;
}

std::u16string toUtf16(std::string_view bytes, int codePage)
{
    const char *name = iconvName(codePage);
    if (name == nullptr || bytes.empty()) {
        return std::u16string();
    }
    Converter &conv = converter(Utf16Name, name);
    if (!conv.valid()) {
        return std::u16string();
    }
    // U+FFFD and "?" in UTF-16LE.
    const std::string_view replacement =
        codePage == Utf8 ? std::string_view("\xFD\xFF", 2) : std::string_view("?\0", 2);
    const std::string out = run(conv, bytes, replacement, oneByte);
    std::u16string units(out.size() / 2, u'\0');
    std::memcpy(units.data(), out.data(), units.size() * 2);
    return units;
}

std::string fromUtf16(std::u16string_view units, int codePage)
{
    const char *name = iconvName(codePage);
    if (name == nullptr || units.empty()) {
        return std::string();
    }
    Converter &conv = converter(name, Utf16Name);
    if (!conv.valid()) {
        return std::string();
    }
    const std::string_view bytes(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    return run(conv, bytes, "?", oneUtf16Character);
}

std::string convert(std::string_view bytes, int fromCodePage, int toCodePage)
{
    return fromUtf16(toUtf16(bytes, fromCodePage), toCodePage);
}

} // namespace tess::codepage
