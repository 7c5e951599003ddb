// Fixed bodies that the stand-in service answers with, and what the character-set
// conversions must make of them. Shared by the service and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tess::testing {

// GET /utf8 answers these UTF-8 bytes: "UTF-8 正文：你好，世界！美丽说 杂志".
inline constexpr std::string_view kUtf8Body = "UTF-8 正文：你好，世界！美丽说 杂志";
// The same text as GBK bytes.
inline constexpr std::string_view kUtf8BodyAsGbk =
    "UTF-8 \xD5\xFD\xCE\xC4\xA3\xBA\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1"
    "\xC3\xC0\xC0\xF6\xCB\xB5 \xD4\xD3\xD6\xBE";

// GET /big5 answers the Big5 bytes of "繁體中文測試：臺灣資訊與雜誌" (traditional characters;
// several trail bytes fall in the ASCII range).
inline constexpr std::string_view kBig5BodyUtf8 = "繁體中文測試：臺灣資訊與雜誌";
inline constexpr std::string_view kBig5Body =
    "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5\xA1\x47\xBB\x4F\xC6\x57\xB8\xEA"
    "\xB0\x54\xBB\x50\xC2\xF8\xBB\x78";
// The same text as GBK bytes, traditional characters kept.
inline constexpr std::string_view kBig5BodyAsGbk =
    "\xB7\xB1\xF3\x77\xD6\xD0\xCE\xC4\x9C\x79\xD4\x87\xA3\xBA\xC5\x5F\x9E\xB3\xD9\x59"
    "\xD3\x8D\xC5\x63\xEB\x73\xD5\x49";
// Simplified to "繁体中文测试：台湾资讯与杂志", as GBK bytes.
inline constexpr std::string_view kBig5BodyAsSimplifiedGbk =
    "\xB7\xB1\xCC\xE5\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xA3\xBA\xCC\xA8\xCD\xE5\xD7\xCA"
    "\xD1\xB6\xD3\xEB\xD4\xD3\xD6\xBE";

// GET /zero answers these 7 bytes.
inline constexpr std::string_view kZeroBody{"abc\0def", 7};

// GET /drop announces kDropAnnouncedLength bytes, sends kDropSentLength and closes.
inline constexpr std::size_t kDropAnnouncedLength = 100000;
inline constexpr std::size_t kDropSentLength = 1000;

// GET /barelf answers this: a complete header block whose lines end in a bare LF.
inline constexpr std::string_view kBareLfAnswer =
    "HTTP/1.1 200 OK\nContent-Type: text/plain\nSet-Cookie: lf=1; Path=/\n"
    "Content-Length: 2\nConnection: close\n\nok";
// The header block a client gives for it, each line ended by CR LF.
inline constexpr std::string_view kBareLfHeaderBlock =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: lf=1; Path=/\r\n"
    "Content-Length: 2\r\nConnection: close\r\n\r\n";

// GET /trailers answers this: a chunked body "ok" followed by trailer fields, one of
// them a Set-Cookie line that is no header line.
inline constexpr std::string_view kTrailersAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
    "Trailer: X-Sum, Set-Cookie\r\nSet-Cookie: head=1; Path=/\r\nConnection: close\r\n\r\n"
    "2\r\nok\r\n0\r\nX-Sum: 2\r\nSet-Cookie: trailer=1; Path=/\r\n\r\n";
inline constexpr std::string_view kTrailersHeaderBlock =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
    "Trailer: X-Sum, Set-Cookie\r\nSet-Cookie: head=1; Path=/\r\nConnection: close\r\n\r\n";

// GET /cuthead answers this and closes: the header block breaks off inside, after a
// lasting cookie.
inline constexpr std::string_view kCutHeadAnswer =
    "HTTP/1.1 200 OK\r\nSet-Cookie: cut=1; Path=/; Max-Age=3600\r\nX-Half: ";

// Byte `index` of the body of GET /big (and of the first bytes of /drop): a pattern
// with a prime period, so a lost or repeated block shows.
constexpr char bigBodyByte(std::uint64_t index)
{
    return static_cast<char>('!' + index % 89);
}

} // namespace tess::testing
