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
    bool begun = false;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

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
        if (r.begun) {
            return;
        }
        r.begun = true;
        begunFlag().store(true);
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
        if (!r.begun) {
            r.routines.push_back(std::move(routine));
            return;
        }
    }
    routine();
}

} // namespace tess::program_end
