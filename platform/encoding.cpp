#include "platform/encoding.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace tess::encoding {

namespace {

struct IconvCloser
{
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

} // namespace

ByteArray convertAllOrNothing(std::string_view bytes, const char *from, const char *to)
{
    const iconv_t opened = iconv_open(to, from);
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    const std::unique_ptr<void, IconvCloser> cd(opened);
    ByteArray out;
    out.resize(bytes.size() + 16);
    char *in = const_cast<char *>(bytes.data()); // iconv's signature; it does not write there
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    for (;;) {
        char *outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        // A final call with no input flushes any shift state.
        const std::size_t r = inLeft > 0 ? iconv(opened, &in, &inLeft, &outPtr, &outLeft)
                                         : iconv(opened, nullptr, nullptr, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // glibc counts characters it could not convert exactly but replaced; none
                // may have been.
                if (r > 0) {
                    return {};
                }
                break;
            }
            continue;
        }
        if (errno != E2BIG) {
            return {}; // EILSEQ or EINVAL: invalid, unmappable or cut off
        }
        out.resize(out.size() * 2 + 16);
    }
    out.resize(written);
    return out;
}

} // namespace tess::encoding
