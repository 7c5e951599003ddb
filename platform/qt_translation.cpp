#include "platform/qt_translation.h"

#include "platform/framework_ui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <memory>

namespace tess::ui {

namespace {

// Qt's Chinese catalogue, with the file dialog's type names that it does not carry.
class QtChineseTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (!text.isEmpty() || context == nullptr || sourceText == nullptr ||
            std::strcmp(context, "QAbstractFileIconProvider") != 0) {
            return text;
        }
        if (std::strcmp(sourceText, "Folder") == 0) {
            return QStringLiteral("文件夹");
        }
        if (std::strcmp(sourceText, "Drive") == 0) {
            return QStringLiteral("驱动器");
        }
        return text;
    }
};

} // namespace

bool installQtTranslation()
{
    // Sizes, dates and the file types' names (shared-mime-info's comments) follow it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto translator = std::make_unique<QtChineseTranslator>();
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
