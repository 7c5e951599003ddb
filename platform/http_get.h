// The framework's HTTP GET of a whole address: the body of the answer, whatever its
// status, after any redirects; no bytes when the request fails.
#pragma once

#include "platform/text.h"

#include <cstddef>
#include <string_view>

namespace tess::internet {

// Bodies beyond this size are not taken in: the request counts as failed rather than
// letting one answer use up the program's memory.
inline constexpr std::size_t HttpGetBodyLimit = 64 * 1024 * 1024;

// GET `url` (http or https) on the calling thread and return the body's bytes. Sends no
// cookies: the pages read this way belong to nobody the member is logged in with. The
// whole answer may take answerTimeLimit() (internet.h); a slower one counts as failed.
ByteArray httpGet(std::string_view url);

} // namespace tess::internet
