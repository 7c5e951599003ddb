#include "platform/program_end.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tess::program_end {
namespace {

struct Registry
{
    std::mutex mutex;
    std::vector<std::function<void()>> routines;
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

} // namespace tess::program_end
