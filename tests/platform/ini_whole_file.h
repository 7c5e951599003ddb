// A Config.ini of many keys with long values, and the check that it is whole: shared by the
// drills that write it from several threads (ini_test) and from a process killed mid-write
// (ini_process_test).
#pragma once

#include "platform/ini.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tess {

inline constexpr int KeyCount = 40;

inline std::string keyName(int i)
{
    return "key" + std::to_string(i);
}

// A file of many keys with long values, so one write takes a while.
inline void writeManyKeys(const std::filesystem::path &file)
{
    for (int i = 0; i < KeyCount; ++i) {
        ASSERT_TRUE(ini::writeValue(file, "canshu", keyName(i), std::string(50000, 'a' + i % 26)));
    }
}

// Every key is there with its whole value, and "round" holds one of the values written.
inline void expectWholeFile(const std::filesystem::path &file)
{
    for (int i = 0; i < KeyCount; ++i) {
        const Text value = ini::readValue(file, "canshu", keyName(i));
        ASSERT_EQ(value, std::string(ini::ValueLimit, 'a' + i % 26)) << keyName(i);
    }
    const Text round = ini::readValue(file, "peizhi", "round");
    ASSERT_TRUE(round.empty() || round.find_first_not_of("0123456789") == Text::npos) << round;
}

} // namespace tess
