// The end of the program as the layers below the window framework see it. Once it has
// begun, waits on worker threads return at once, no request goes out and requests in
// flight are abandoned, so that no worker carries on with the program's work while the
// process ends. It begins when the end routine is called, or when the application goes.
#pragma once

#include <functional>

namespace tess::program_end {

// Begins the end; later calls do nothing. Runs every routine given to whenBegun().
void begin();
bool begun();

// Runs `routine` once the end begins (at once when it already has), on the thread that
// begins it. For the layers that have to wake their own waiters.
void whenBegun(std::function<void()> routine);

} // namespace tess::program_end
