// Guards a test that drives the browser engine: a broken engine can block the
// user-interface thread for good, where no wait of Qt Test ever returns. When the
// guarded step is not over in time, the program ends with a plain message instead of
// running into the runner's own time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tess::testing {

class EngineWatchdog
{
public:
    explicit EngineWatchdog(std::chrono::seconds limit) : m_limit(limit)
    {
        m_thread = std::thread([this] { watch(); });
    }

    ~EngineWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    EngineWatchdog(const EngineWatchdog &) = delete;
    EngineWatchdog &operator=(const EngineWatchdog &) = delete;

    // Starts the time of a new step.
    void arm(std::string step)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_step = std::move(step);
            m_deadline = std::chrono::steady_clock::now() + m_limit;
            ++m_generation;
        }
        m_changed.notify_all();
    }

    void disarm() { arm({}); }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_step.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const auto generation = m_generation;
            if (m_changed.wait_until(lock, m_deadline,
                                     [&] { return m_stopping || m_generation != generation; })) {
                continue;
            }
            std::fprintf(stderr,
                         "FAIL! %s: not over after %lld s; the browser engine did not start "
                         "or does not answer (as root it needs QTWEBENGINE_DISABLE_SANDBOX=1)\n",
                         m_step.c_str(), static_cast<long long>(m_limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_step;
    std::chrono::steady_clock::time_point m_deadline;
    unsigned long m_generation = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tess::testing
