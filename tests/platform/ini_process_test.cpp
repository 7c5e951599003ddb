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
#include <vector>

namespace tess {
namespace {

class IniFile : public ::testing::Test
{
protected:
    std::filesystem::path file() const
    {
        return std::filesystem::path(m_folder.path().toStdString()) / "Config.ini";
    }

    // Files left beside Config.ini other than itself (a temporary that was not cleaned up).
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(file().parent_path())) {
            if (entry.path().filename() != "Config.ini") {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

private:
    QTemporaryDir m_folder;
};

// A writer killed at any moment leaves the old file or the new one, never a mix, and no
// more than the one temporary file that the next write takes away.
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
        EXPECT_LE(strayFiles().size(), 1U);
    }
    ASSERT_TRUE(ini::writeValue(file(), "peizhi", "round", "last"));
    EXPECT_TRUE(strayFiles().empty());
}

} // namespace
} // namespace tess
