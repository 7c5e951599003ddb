// Config.ini written by a process that is killed mid-write. A drill of processes: it starts
// no thread, and stays out of the thread sanitizer's pass, where every fork is slow.
#include "platform/ini.h"
#include "tests/platform/ini_whole_file.h"

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tess {
namespace {

class IniFile : public ::testing::Test
{
protected:
    std::filesystem::path file() const
    {
        return std::filesystem::path(m_folder.path().toStdString()) / "Config.ini";
    }

private:
    QTemporaryDir m_folder;
};

// A writer killed at any moment leaves the old file or the new one, never a mix.
TEST_F(IniFile, KilledWriterLeavesAWholeFile)
{
    writeManyKeys(file());
    for (int attempt = 0; attempt < 12; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int round = 0;; ++round) {
                ini::writeValue(file(), "peizhi", "round", std::to_string(round));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * attempt));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        expectWholeFile(file());
    }
}

} // namespace
} // namespace tess
