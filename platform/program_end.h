// The end of the program as the layers below the window framework see it. Once it has
// begun, waits on worker threads return at once, no request goes out and requests in
// flight are abandoned, so that no worker carries on with the program's work while the
// process ends. It begins when the end routine is called, or when the application goes.
#pragma once

#include <filesystem>
#include <functional>

namespace tess::program_end {

// Begins the end; later calls do nothing. Removes every TemporaryFolder, then runs every
// routine given to whenBegun().
void begin();
bool begun();

// Runs `routine` once the end begins (at once when it already has), on the thread that
// begins it. For the layers that have to wake their own waiters.
void whenBegun(std::function<void()> routine);

// A folder the program is filling that must not outlive it, such as an update's staging
// folder. The end ends the process without running destructors, so it removes the folder
// itself: the folder goes when this does or when the end begins, whichever comes first.
// Everything written into it goes through write(), which the end waits for, so nothing is
// created in the folder once the end has removed it.
class TemporaryFolder
{
public:
    // Makes `folder`, whose parent exists. Makes nothing when it exists already or the end
    // has begun: made() tells.
    explicit TemporaryFolder(std::filesystem::path folder);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    bool made() const { return m_made; }
    const std::filesystem::path &path() const { return m_folder; }

    // Runs `step`, a short piece of work inside the folder (a block written, a file moved),
    // and returns true; returns false without running it once the end has begun. The end
    // waits for a step under way. A step never ends the program nor waits for events.
    bool write(const std::function<void()> &step) const;

private:
    std::filesystem::path m_folder;
    bool m_made = false;
};

// Whether a TemporaryFolder of this process holds `folder` (the same path, compared once
// made absolute and lexically normal). Folders are made and registered at one go, so a
// folder that is not one of them was left by an earlier process.
bool isTemporaryFolder(const std::filesystem::path &folder);

} // namespace tess::program_end
