// The application framework's text operations. Text is GBK bytes: lengths and
// positions count bytes, positions are 1-based, and searching steps over two-byte
// characters so nothing ever matches inside one. Every walk over characters here and
// elsewhere steps by characterLength: a lead byte of the code page (0x81-0xFE) with a
// byte after it begins a two-byte character; every other byte (0x80, the euro sign, and
// 0xFF among them) is a character of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// A NUL-free run of GBK bytes. A missing text equals the empty text.
using Text = std::string;
// A run of any bytes (bodies, file contents); may hold zero bytes.
using ByteArray = std::string;
// The framework's 1-based arrays are 0-based vectors here.
using TextArray = std::vector<Text>;

namespace text {

// The GBK full-width space.
inline constexpr std::string_view FullWidthSpace = "\xA1\xA1";

// The number of bytes of the character at the 0-based `pos`: 2 for a lead byte with a
// byte after it, else 1; 0 at or beyond the end.
std::size_t characterLength(std::string_view text, std::size_t pos);
// The length of the longest start of `text` within `limit` bytes that splits no two-byte
// character.
std::size_t fittingLength(std::string_view text, std::size_t limit);
// True when the last character of `text` is a lead byte with nothing after it: the first
// half of a character whose second half was cut off.
bool endsInLoneLeadByte(std::string_view text);

// A byte array read as a text: it ends at its first zero byte.
Text fromBytes(std::string_view bytes);

// Removes half-width and full-width spaces at both ends; tabs, CR and LF stay.
Text trim(std::string_view text);
// Removes every half-width and full-width space.
Text removeAllSpaces(std::string_view text);

// 1-based position of the first occurrence of `sought` at or after `start`, or -1.
// A start below 1 counts as 1; beyond the end gives -1. With ignoreCase only A-Z and
// a-z compare equal to their other case. An empty sought text gives 1 when the text
// from the start position on is not empty, else -1. A lead byte that is the last byte
// of the text ends the search with -1.
int find(std::string_view text, std::string_view sought, int start = 1, bool ignoreCase = false);
inline bool contains(std::string_view text, std::string_view sought, bool ignoreCase = false)
{
    return find(text, sought, 1, ignoreCase) > 0;
}

// Replaces occurrences from `start` on, each where find would find it (so never at a lead
// byte that is the last byte), scanning on behind each replacement. maxCount < 0 means
// every occurrence; 0 replaces nothing.
Text replaceAll(std::string_view text, std::string_view sought, std::string_view replacement,
                int start = 1, int maxCount = -1, bool ignoreCase = false);

// Splits at `separator`, found where find finds it: empty parts between separators and
// before a leading one are kept, an empty part after the last separator is dropped, an
// empty text gives none.
TextArray split(std::string_view text, std::string_view separator);

// Left, right and middle parts by byte count; middle's start is 1-based. A count of 0
// or less, or a start outside the text, gives the empty text; too long a count is cut.
Text left(std::string_view text, int count);
Text right(std::string_view text, int count);
Text middle(std::string_view text, int start, int count);
// middle() to the end of the text.
Text middle(std::string_view text, int start);

// ASCII letters lowered/raised; bytes of two-byte characters unchanged.
Text toLower(std::string_view text);
Text toUpper(std::string_view text);
// Equal when ASCII letters are compared without case, byte by byte: for names that are
// ASCII by nature (header fields, schemes, INI sections and keys).
bool equalsAsciiNoCase(std::string_view a, std::string_view b);

// Skips leading blanks, takes an optional sign and the decimal digits (full-width digits
// count) up to the first other character; 0 without a digit. Saturates on overflow.
std::int32_t toInteger(std::string_view text);
std::int64_t toInteger64(std::string_view text);

// Number to text: integers in plain decimal, floats as "%.6g", doubles as "%.13g".
Text fromInteger(std::int64_t value);
Text fromFloat(float value);
Text fromDouble(double value);

// A whole regular file's bytes. Anything else (a folder, a FIFO, a device) and a file
// that cannot be opened or read count as unreadable; nothing here throws or blocks.
struct FileRead
{
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Missing;
    // Empty unless the status is Read.
    ByteArray bytes;
};
FileRead readRegularFile(const std::filesystem::path &path) noexcept;

// Whole file as text: ends before its first 0x00 or 0x1A byte; a file that cannot be
// opened (or is no regular file) reads as the empty text.
Text readFile(const std::filesystem::path &path) noexcept;
// Whole file as bytes; empty when it cannot be opened.
ByteArray readFileBytes(const std::filesystem::path &path) noexcept;

// Opens the file for writing (created when missing, its content kept), writes `bytes`
// at its end and closes it. True only when every byte reached a regular file and the
// close succeeded; a folder, a pipe or a file that cannot be opened gives false.
bool appendToFile(const std::filesystem::path &path, std::string_view bytes);
// Creates the folder (and missing parents). True when it exists as a folder afterwards.
bool createFolder(const std::filesystem::path &path);

} // namespace text

// Random integer between two bounds, both included; bounds in the wrong order are
// swapped. Each thread has its own clock-seeded generator.
int randomInteger(int low, int high);

} // namespace tess
