#include "cloner/settings_file.h"

#include "platform/framework_ui.h"
#include "platform/ini.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

namespace tess {

std::filesystem::path configFilePath()
{
    return ui::programDirectoryPath() / "Config.ini";
}

SettingsFile::SettingsFile(const GroupContext &context) : m_context(context) {}

// A write that fails is not reported; the program goes on.
void SettingsFile::OnSourceMagazineIdLostFocus()
{
    ini::writeValue(configFilePath(), config::Parameters, config::SourceMagazineId,
                    text::trim(fromQString(m_context.units.ui.编辑框_原杂志ID->text())));
}

void SettingsFile::OnTargetMagazineIdLostFocus()
{
    ini::writeValue(configFilePath(), config::Parameters, config::TargetMagazineId,
                    text::trim(fromQString(m_context.units.ui.编辑框_杂志ID->text())));
}

void SettingsFile::OnAutoCloneCheckClick()
{
    const bool checked = m_context.units.ui.选择框_自动克隆->isChecked();
    ini::writeValue(configFilePath(), config::Parameters, config::AutoClone, checked ? "1" : "0");
}

void SettingsFile::RestoreSavedSettings()
{
    const std::filesystem::path file = configFilePath();
    Ui::MainWindow &ui = m_context.units.ui;
    ui.编辑框_原杂志ID->setText(
        toQString(ini::readValue(file, config::Parameters, config::SourceMagazineId)));
    ui.编辑框_杂志ID->setText(
        toQString(ini::readValue(file, config::Parameters, config::TargetMagazineId)));
    ui.选择框_自动克隆->setChecked(
        text::toInteger(ini::readValue(file, config::Parameters, config::AutoClone)) == 1);
}

} // namespace tess
