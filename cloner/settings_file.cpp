/*
 * Keeps the magazine ids and the auto-clone box in the [canshu] section of Config.ini. Each
 * handler writes its control's value as soon as it changes, and RestoreSavedSettings reads all
 * three back into the controls. writeConfigValue is the one write path, and the start-up check
 * also uses it to cache the notice.
 */
#include "cloner/settings_file.h"

#include "platform/framework_ui.h"
#include "platform/ini.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QLoggingCategory>

namespace tess {

std::filesystem::path configFilePath()
{
    return ui::programDirectoryPath() / "Config.ini";
}

bool writeConfigValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (ini::writeValue(configFilePath(), section, key, value)) {
        return true;
    }
    qCWarning(ui::lcFramework).noquote()
        << QStringLiteral("Config.ini: [%1] %2 could not be written")
               .arg(QLatin1StringView(section), QLatin1StringView(key));
    return false;
}

SettingsFile::SettingsFile(const GroupContext &context) : m_context(context) {}

// A write that fails shows no message; the program goes on.
void SettingsFile::OnSourceMagazineIdLostFocus()
{
    // Trimmed before writing, so the stored id has no surrounding spaces even when the box does.
    writeConfigValue(config::Parameters, config::SourceMagazineId,
                     text::trim(fromQString(m_context.units.ui.编辑框_原杂志ID->text())));
}

void SettingsFile::OnTargetMagazineIdLostFocus()
{
    writeConfigValue(config::Parameters, config::TargetMagazineId,
                     text::trim(fromQString(m_context.units.ui.编辑框_杂志ID->text())));
}

void SettingsFile::OnAutoCloneCheckClick()
{
    const bool checked = m_context.units.ui.选择框_自动克隆->isChecked();
    // Stored as "1" or "0"; on restore only a value that reads as 1 checks the box.
    writeConfigValue(config::Parameters, config::AutoClone, checked ? "1" : "0");
}

void SettingsFile::RestoreSavedSettings()
{
    const std::filesystem::path file = configFilePath();
    Ui::MainWindow &ui = m_context.units.ui;
    // Each value is read anew from the file; these calls run only when the start-up check unlocks
    // the panel.
    ui.编辑框_原杂志ID->setText(
        toQString(ini::readValue(file, config::Parameters, config::SourceMagazineId)));
    ui.编辑框_杂志ID->setText(
        toQString(ini::readValue(file, config::Parameters, config::TargetMagazineId)));
    ui.选择框_自动克隆->setChecked(
        text::toInteger(ini::readValue(file, config::Parameters, config::AutoClone)) == 1);
}

} // namespace tess
