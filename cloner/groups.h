// Every handler group of the main window, built in the order they lean on each other.
#pragma once

#include "cloner/cloning.h"
#include "cloner/collector.h"
#include "cloner/comment_import.h"
#include "cloner/developer_panel.h"
#include "cloner/item_list_files.h"
#include "cloner/login.h"
#include "cloner/settings_file.h"
#include "cloner/shell.h"
#include "cloner/startup.h"

namespace tess {

struct Groups
{
    explicit Groups(const GroupContext &context)
        : shell(context), settingsFile(context), startup(context, shell, settingsFile),
          login(context), cloning(context), collector(context, cloning), commentImport(context),
          itemListFiles(context), developerPanel(context)
    {
    }

    Shell shell;
    SettingsFile settingsFile;
    Startup startup;
    Login login;
    Cloning cloning;
    Collector collector;
    CommentImport commentImport;
    ItemListFiles itemListFiles;
    DeveloperPanel developerPanel;
};

} // namespace tess
