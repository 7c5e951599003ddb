/*
 * Casts of getpid and gettid to the unsigned 32-bit ids callers use.
 */
#include "platform/process_ids.h"

#include <unistd.h>

namespace tess::process {

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t currentThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

} // namespace tess::process
