// The private-profile INI operations: one value of one key of one section of an INI
// file such as Config.ini. Values are GBK text on one line; section and key names
// compare with ASCII case folded, as the system's profile functions compare them.
#pragma once

#include "platform/text.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tess::ini {

// The longest value a read gives back (a 10240-byte buffer with its terminating zero).
inline constexpr std::size_t ValueLimit = 10239;

// The value of `key` in `section`, without the blanks around it, up to its line break
// and at most ValueLimit bytes (never half a two-byte character). The empty text when
// the file, the section or the key is missing, or the file cannot be read as a file.
// The file is read in pieces, so a huge or binary file costs time, not memory.
Text readValue(const std::filesystem::path &file, std::string_view section, std::string_view key);

// Writes `key`=`value` into `section`, creating the file and the section when missing.
// The key's first line in the section is replaced; a new key goes after the section's
// last line that is not blank; a new section goes at the end. Every other byte of the
// file stays as it was. The value is cut at its first line break, and then at what a
// read can give back (ValueLimit bytes behind its leading blanks): more would only be
// copied at every later write, and outside text can never add lines of its own. An empty
// value keeps the key. The new file is written beside the old one and renamed over it, so
// a reader never sees half a file; when the folder takes no new file, the file is written
// where it stands. A link is followed: the file it names is written (created when
// missing), the link kept. False when the file is read-only, this process may not write
// it, it cannot be read as a file, or the new content cannot be written (the file
// untouched, unless written where it stands).
bool writeValue(const std::filesystem::path &file, std::string_view section, std::string_view key,
                std::string_view value);

} // namespace tess::ini
