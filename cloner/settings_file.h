// Config.ini: the magazine ids and the auto-clone box, kept as soon as they change and
// restored when the start-up check unlocks the panel; the notice record cached there.
#pragma once

#include "cloner/group_context.h"
#include "platform/text.h"

#include <filesystem>

namespace tess {

// Config.ini in the program's directory, formed anew at every use.
std::filesystem::path configFilePath();

// Writes `key`=`value` into `section` of Config.ini. A write that fails is logged as a
// warning naming the section and the key (never the value), and the program goes on.
bool writeConfigValue(std::string_view section, std::string_view key, std::string_view value);

// Sections and keys of Config.ini.
namespace config {
inline constexpr std::string_view Parameters = "canshu";
inline constexpr std::string_view SourceMagazineId = "taobaourl";
inline constexpr std::string_view TargetMagazineId = "zazhiid";
inline constexpr std::string_view AutoClone = "zdkl";
inline constexpr std::string_view Configuration = "peizhi";
inline constexpr std::string_view CachedNotice = "caishu";
} // namespace config

class SettingsFile
{
public:
    explicit SettingsFile(const GroupContext &context);

    void OnSourceMagazineIdLostFocus();
    void OnTargetMagazineIdLostFocus();
    void OnAutoCloneCheckClick();

    // The two id boxes and the auto-clone box from [canshu] (a missing key reads empty).
    void RestoreSavedSettings();

private:
    GroupContext m_context;
};

} // namespace tess
