// Ids of the running process and thread, as the system numbers them.
#pragma once

#include <cstdint>

namespace tess::process {

std::uint32_t currentProcessId();
// The kernel's id of the calling thread.
std::uint32_t currentThreadId();

} // namespace tess::process
