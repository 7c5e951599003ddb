// A test that needs an X display is skipped, with its reason, where none can be opened:
// Qt would end the process with an abort as it makes the application.
#pragma once

#include "platform/display.h"

#include <cstdio>

namespace tess::testing {

// What a skipped test's process ends with; tests/CMakeLists.txt gives it to ctest as the
// x11 tests' SKIP_RETURN_CODE.
inline constexpr int SkipReturnCode = 77;

// Call first in main(), before the application exists: 0 when windows can be shown, else
// SkipReturnCode, once the reason is printed.
inline int skipWithoutDisplay(int argc, const char *const *argv)
{
    const auto problem = ui::displayUnavailable(argc, argv);
    if (!problem) {
        return 0;
    }
    std::fprintf(stdout, "SKIP: this test needs an X display: %s\n", problem->c_str());
    std::fflush(stdout);
    return SkipReturnCode;
}

} // namespace tess::testing
