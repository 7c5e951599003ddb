#include "platform/program_end.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

namespace tess::program_end {
namespace {

namespace fs = std::filesystem;

struct Registry
{
    std::mutex mutex;
    std::vector<std::function<void()>> routines;
    // Held while a temporary folder is written into or removed by the end.
    std::mutex foldersMutex;
    std::vector<fs::path> folders;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Set under the registry's mutex, read without it. Apart from the registry: a worker may
// still ask while the process's statics are destroyed, and an atomic flag has nothing to
// destroy.
std::atomic<bool> &begunFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

fs::path normalised(const fs::path &folder)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    return (error ? folder : absolute).lexically_normal();
}

void removeFolder(const fs::path &folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
}

// Once the flag is set, a write waiting for the lock finds the end begun and writes
// nothing; one under way finishes before its folder goes.
void removeTemporaryFolders(Registry &r)
{
    const std::scoped_lock lock(r.foldersMutex);
    for (const fs::path &folder : r.folders) {
        removeFolder(folder);
    }
    r.folders.clear();
}

} // namespace

void begin()
{
    Registry &r = registry();
    std::vector<std::function<void()>> routines;
    {
        const std::scoped_lock lock(r.mutex);
        if (begunFlag().exchange(true)) {
            return;
        }
        routines.swap(r.routines);
    }
    removeTemporaryFolders(r);
    for (const auto &routine : routines) {
        routine();
    }
}

bool begun()
{
    return begunFlag().load();
}

void whenBegun(std::function<void()> routine)
{
    Registry &r = registry();
    {
        const std::scoped_lock lock(r.mutex);
        if (!begunFlag().load()) {
            r.routines.push_back(std::move(routine));
            return;
        }
    }
    routine();
}

TemporaryFolder::TemporaryFolder(fs::path folder) : m_folder(normalised(folder))
{
    Registry &r = registry();
    const std::scoped_lock lock(r.foldersMutex);
    if (begunFlag().load()) {
        return;
    }
    std::error_code error;
    m_made = fs::create_directory(m_folder, error) && !error;
    if (m_made) {
        r.folders.push_back(m_folder);
    }
}

TemporaryFolder::~TemporaryFolder()
{
    if (!m_made) {
        return;
    }
    Registry &r = registry();
    {
        const std::scoped_lock lock(r.foldersMutex);
        const auto held = std::find(r.folders.begin(), r.folders.end(), m_folder);
        // Gone already when the end has removed it.
        if (held == r.folders.end()) {
            return;
        }
        r.folders.erase(held);
    }
    removeFolder(m_folder);
}

bool TemporaryFolder::write(const std::function<void()> &step) const
{
    Registry &r = registry();
    const std::scoped_lock lock(r.foldersMutex);
    if (begunFlag().load()) {
        return false;
    }
    step();
    return true;
}

bool isTemporaryFolder(const fs::path &folder)
{
    Registry &r = registry();
    const fs::path wanted = normalised(folder);
    const std::scoped_lock lock(r.foldersMutex);
    return std::find(r.folders.begin(), r.folders.end(), wanted) != r.folders.end();
}

} // namespace tess::program_end
