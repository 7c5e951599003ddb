/*
 * Converts each _gbk literal's UTF-8 bytes, taken by their given length, into GBK text.
 */
#include "toolkit/gbk_literal.h"

#include "platform/codepage.h"

namespace tess {
inline namespace literals {

Text operator""_gbk(const char *utf8, std::size_t length)
{
    return codepage::convert(std::string_view(utf8, length), codepage::Utf8, codepage::Gbk);
}

} // namespace literals
} // namespace tess
