#include "platform/qt_translation.h"

#include "platform/framework_ui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace tess::ui {

bool installQtTranslation()
{
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        qCInfo(lcFramework) << "no Chinese translation of Qt in" << folder;
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // The application keeps it for as long as it runs.
    translator.release()->setParent(QCoreApplication::instance());
    return true;
}

} // namespace tess::ui
