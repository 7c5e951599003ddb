/*
 * Installs the UTF-8 style sheet on the running QApplication, when the program has one; always
 * returns 0.
 */
#include "platform/skin.h"

#include <QApplication>

namespace tess::skin {

int attachRes(std::string_view skinBytes)
{
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        application->setStyleSheet(QString::fromUtf8(
            QByteArrayView(skinBytes.data(), static_cast<qsizetype>(skinBytes.size()))));
    }
    return 0;
}

} // namespace tess::skin
