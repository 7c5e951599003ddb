/*
 * Implements the header's GBK text, number and file helpers. The character walks step by
 * characterLength, and find, replaceAll and split all search through nextOccurrence, so a match
 * always begins on a character boundary. Case mapping and comparison touch only ASCII letters.
 * Both integer parsers go through parseInteger, which saturates at the bounds it is given. The
 * file helpers use POSIX descriptors opened non-blocking and work only on regular files, and
 * randomInteger keeps one generator per thread.
 */
#include "platform/text.h"

#include "platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tess {
namespace {

bool isLeadByteAt(std::string_view text, std::size_t pos)
{
    return codepage::isLeadByte(static_cast<unsigned char>(text[pos]), codepage::Gbk);
}

// Folds only A-Z, so bytes 0x80 and above never change.
char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// pos must be at most text.size(), so the subtraction cannot wrap; with ignoreCase each byte is
// folded on its own.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view sought, bool ignoreCase)
{
    if (text.size() - pos < sought.size()) {
        return false;
    }
    if (!ignoreCase) {
        return text.compare(pos, sought.size(), sought) == 0;
    }
    for (std::size_t i = 0; i < sought.size(); ++i) {
        if (foldAscii(text[pos + i]) != foldAscii(sought[i])) {
            return false;
        }
    }
    return true;
}

// The 0-based position of the first occurrence of `sought` (not empty) that begins on a
// character boundary at or after `from`, walking characters from `from` on; npos when
// there is none. A lead byte as the last byte ends the walk: it begins no occurrence.
// find, replaceAll and split all walk here, so they agree on every text.
std::size_t nextOccurrence(std::string_view text, std::size_t from, std::string_view sought,
                           bool ignoreCase)
{
    // The loop also stops once fewer bytes remain than sought holds. Example: seeking "a" in the
    // bytes B0 61 78 steps over the two-byte character B0 61 at once, so its second byte never
    // matches, and the result is npos.
    for (std::size_t pos = from; pos < text.size() && text.size() - pos >= sought.size();) {
        const std::size_t length = text::characterLength(text, pos);
        if (length == 1 && isLeadByteAt(text, pos)) {
            return std::string_view::npos;
        }
        if (matchesAt(text, pos, sought, ignoreCase)) {
            return pos;
        }
        pos += length;
    }
    return std::string_view::npos;
}

// Gives 1 for a half-width space and 2 for a full-width one; *length is written only when it
// returns true.
bool isSpaceAt(std::string_view text, std::size_t pos, std::size_t *length)
{
    if (text[pos] == ' ') {
        *length = 1;
        return true;
    }
    if (text.substr(pos, 2) == text::FullWidthSpace) {
        *length = 2;
        return true;
    }
    return false;
}

// Maps each character of `text` through `map`, which sees single-byte characters only.
Text mapSingleBytes(std::string_view text, char (*map)(char))
{
    Text out(text);
    // Walking by characters leaves the second byte of a two-byte character alone, even when it
    // falls in the ASCII letter range.
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t len = text::characterLength(out, pos);
        if (len == 1) {
            out[pos] = map(out[pos]);
        }
        pos += len;
    }
    return out;
}

// A full-width digit is GBK A3 B0 .. A3 B9.
int digitAt(std::string_view text, std::size_t pos, std::size_t *length)
{
    // Returns the digit's value and sets *length, or -1 with *length untouched; an A3 as the last
    // byte is no digit.
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= '0' && c <= '9') {
        *length = 1;
        return c - '0';
    }
    if (c == 0xA3 && pos + 1 < text.size()) {
        const auto d = static_cast<unsigned char>(text[pos + 1]);
        if (d >= 0xB0 && d <= 0xB9) {
            *length = 2;
            return d - 0xB0;
        }
    }
    return -1;
}

std::int64_t parseInteger(std::string_view text, std::int64_t low, std::int64_t high)
{
    std::size_t pos = 0;
    std::size_t len = 0;
    // Tabs and both widths of space are skipped. Any other character, CR and LF included, ends the
    // number.
    while (pos < text.size() && (text[pos] == '\t' || isSpaceAt(text, pos, &len))) {
        pos += text[pos] == '\t' ? 1 : len;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::int64_t value = 0;
    bool saturated = false;
    for (int digit; pos < text.size() && (digit = digitAt(text, pos, &len)) >= 0; pos += len) {
        if (saturated) {
            continue;
        }
        // value*10+digit stays within high exactly when value <= (high-digit)/10. Example for
        // int32: after 214748364 a digit 8 gives (2147483647-8)/10 = 214748363, so "-2147483648"
        // saturates to low, the exact minimum. Digits after saturation are read and ignored.
        if (value > (high - digit) / 10) {
            saturated = true;
            value = negative ? low : high;
            continue;
        }
        value = value * 10 + digit;
    }
    if (saturated) {
        return value;
    }
    // Unsaturated, value is at most high, so negating it stays in range for both bounds used here.
    return negative ? -value : value;
}

Text formatted(const char *format, double value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    return Text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

} // namespace

namespace text {

std::size_t characterLength(std::string_view text, std::size_t pos)
{
    if (pos >= text.size()) {
        return 0;
    }
    // A lead byte as the last byte counts as 1, so a cut-off character is stepped over as a single
    // byte.
    return isLeadByteAt(text, pos) && pos + 1 < text.size() ? 2 : 1;
}

std::size_t fittingLength(std::string_view text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + characterLength(text, end);
        // Example: for "a" and then a two-byte character, with a limit of 2, the step to 1 fits
        // and the step to 3 does not, so the result is 1.
        if (next > limit) {
            break;
        }
        end = next;
    }
    return end;
}

bool endsInLoneLeadByte(std::string_view text)
{
    std::size_t pos = 0;
    std::size_t last = 0;
    for (; pos < text.size(); pos += characterLength(text, pos)) {
        last = pos;
    }
    // last is the start of the final character; it is a lone lead byte only when it sits at the
    // last position.
    return !text.empty() && last + 1 == text.size() && isLeadByteAt(text, last);
}

Text fromBytes(std::string_view bytes)
{
    // Without a NUL, find gives npos and substr keeps every byte.
    return Text(bytes.substr(0, bytes.find('\0')));
}

Text trim(std::string_view text)
{
    std::size_t first = text.size();
    std::size_t end = 0;
    std::size_t len = 0;
    // first is the start of the first non-space character and end is the end of the last one. A
    // text of spaces only leaves first at size and end at 0, giving the empty text.
    for (std::size_t pos = 0; pos < text.size();) {
        if (isSpaceAt(text, pos, &len)) {
            pos += len;
            continue;
        }
        len = characterLength(text, pos);
        first = std::min(first, pos);
        end = pos + len;
        pos += len;
    }
    return first < end ? Text(text.substr(first, end - first)) : Text();
}

Text removeAllSpaces(std::string_view text)
{
    Text out;
    out.reserve(text.size());
    std::size_t len = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += len) {
        if (!isSpaceAt(text, pos, &len)) {
            len = characterLength(text, pos);
            out.append(text.substr(pos, len));
        }
    }
    return out;
}

int find(std::string_view text, std::string_view sought, int start, bool ignoreCase)
{
    if (start < 1) {
        start = 1;
    }
    // start is 1-based, so a start equal to the size still covers the last byte. The empty-sought
    // check comes after this, so it gives -1 past the end.
    if (static_cast<std::size_t>(start) > text.size()) {
        return -1;
    }
    if (sought.empty()) {
        return 1;
    }
    const std::size_t at =
        nextOccurrence(text, static_cast<std::size_t>(start) - 1, sought, ignoreCase);
    return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

Text replaceAll(std::string_view text, std::string_view sought, std::string_view replacement,
                int start, int maxCount, bool ignoreCase)
{
    if (start < 1) {
        start = 1;
    }
    if (text.empty() || sought.empty() || maxCount == 0 ||
        static_cast<std::size_t>(start - 1) >= text.size()) {
        return Text(text);
    }
    Text out;
    out.reserve(text.size());
    std::size_t copied = 0;
    int count = 0;
    // The search resumes at copied, just behind the replaced occurrence, so inserted text is never
    // searched. Example: X replaced by -- in aXaXa with maxCount 1 gives a--aXa.
    for (std::size_t at =
             nextOccurrence(text, static_cast<std::size_t>(start - 1), sought, ignoreCase);
         at != std::string_view::npos; at = nextOccurrence(text, copied, sought, ignoreCase)) {
        out.append(text.substr(copied, at - copied));
        out.append(replacement);
        copied = at + sought.size();
        if (maxCount > 0 && ++count == maxCount) {
            break;
        }
    }
    out.append(text.substr(copied));
    return out;
}

TextArray split(std::string_view text, std::string_view separator)
{
    TextArray parts;
    if (text.empty()) {
        return parts;
    }
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    std::size_t partStart = 0;
    // Example: "a,,b," split at a comma gives a, an empty part and b; the empty part after the
    // final comma is dropped by the check below.
    for (std::size_t at = nextOccurrence(text, 0, separator, false); at != std::string_view::npos;
         at = nextOccurrence(text, partStart, separator, false)) {
        parts.emplace_back(text.substr(partStart, at - partStart));
        partStart = at + separator.size();
    }
    if (partStart < text.size()) {
        parts.emplace_back(text.substr(partStart));
    }
    return parts;
}

Text left(std::string_view text, int count)
{
    return count <= 0 ? Text() : Text(text.substr(0, static_cast<std::size_t>(count)));
}

Text right(std::string_view text, int count)
{
    if (count <= 0) {
        return Text();
    }
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(count));
    return Text(text.substr(text.size() - n));
}

Text middle(std::string_view text, int start, int count)
{
    if (count <= 0 || start < 1 || static_cast<std::size_t>(start) > text.size()) {
        return Text();
    }
    // start was checked to lie inside the text, so substr cannot throw and it clamps count.
    return Text(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

Text middle(std::string_view text, int start)
{
    return middle(text, start, INT_MAX);
}

Text toLower(std::string_view text)
{
    return mapSingleBytes(text, foldAscii);
}

Text toUpper(std::string_view text)
{
    return mapSingleBytes(
        text, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

std::int32_t toInteger(std::string_view text)
{
    // The parse is bounded by the int32 limits, so the cast never changes the value.
    return static_cast<std::int32_t>(parseInteger(text, INT32_MIN, INT32_MAX));
}

std::int64_t toInteger64(std::string_view text)
{
    return parseInteger(text, INT64_MIN, INT64_MAX);
}

Text fromInteger(std::int64_t value)
{
    return std::to_string(value);
}

Text fromFloat(float value)
{
    // %g drops trailing zeros: 0.1f prints as 0.1.
    return formatted("%.6g", static_cast<double>(value));
}

Text fromDouble(double value)
{
    return formatted("%.13g", value);
}

FileRead readRegularFile(const std::filesystem::path &path) noexcept
{
    FileRead result;
    // Non-blocking, so a FIFO or a device named like the file never stalls the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Unreadable;
        return result;
    }
    struct stat info
    {
    };
    // Once the file is open the status is Unreadable, and it becomes Read only when read reaches
    // end of file; a non-regular file never gets there.
    result.status = FileRead::Status::Unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        try {
            // st_size only sizes the reservation; reading goes on in 64 KiB chunks until read
            // returns 0.
            result.bytes.reserve(static_cast<std::size_t>(info.st_size));
            char chunk[65536];
            for (;;) {
                // An interrupted read is retried; any other error ends the loop with the status
                // still Unreadable.
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got > 0) {
                    result.bytes.append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0) {
                    result.status = FileRead::Status::Read;
                    break;
                } else if (errno != EINTR) {
                    break;
                }
            }
        } catch (const std::bad_alloc &) {
            // A file too large to hold reads as one that cannot be read.
        }
    }
    ::close(fd);
    // Bytes from a read that failed partway are dropped, so bytes is empty whenever the status is
    // not Read.
    if (result.status != FileRead::Status::Read) {
        result.bytes = ByteArray();
    }
    return result;
}

ByteArray readFileBytes(const std::filesystem::path &path) noexcept
{
    return readRegularFile(path).bytes;
}

Text readFile(const std::filesystem::path &path) noexcept
{
    ByteArray bytes = readRegularFile(path).bytes;
    // With neither byte present, find_first_of gives npos and min keeps the full size. Example: a,
    // b, 0x1A, c becomes ab.
    bytes.resize(std::min(bytes.size(), bytes.find_first_of(std::string_view("\0\x1A", 2))));
    return bytes;
}

bool appendToFile(const std::filesystem::path &path, std::string_view bytes)
{
    // Non-blocking, so a pipe without a reader fails at once instead of hanging; only a
    // regular file is written.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat status
    {
    };
    // written starts true only for a regular file, so nothing else is ever written to.
    bool written = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as failure, so the loop cannot spin. A full non-blocking
        // target reports EAGAIN and fails too.
        if (count <= 0) {
            written = false;
        } else {
            done += static_cast<std::size_t>(count);
        }
    }
    // A failed close can be the first report of a failed write (network folders).
    return ::close(fd) == 0 && written;
}

bool createFolder(const std::filesystem::path &path)
{
    std::error_code error;
    // The error_code overloads do not throw. The result comes from is_directory afterwards, so a
    // folder that already existed gives true and a path naming a file gives false.
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

} // namespace text

int randomInteger(int low, int high)
{
    if (low > high) {
        std::swap(low, high);
    }
    // Seeded once per thread, on that thread's first call, from the clock mixed with a hash of the
    // thread id, so threads seeded at the same tick also differ by their id.
    thread_local std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count() ^
        std::hash<std::thread::id>()(std::this_thread::get_id())));
    return std::uniform_int_distribution<int>(low, high)(generator);
}

} // namespace tess
