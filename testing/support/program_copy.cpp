/*
 * Copies `program` into the temporary folder and gives only its owner read, write and execute; on
 * any failure m_program stays empty, so isValid() reports false.
 */
#include "testing/support/program_copy.h"

#include <QFile>
#include <QFileInfo>

namespace tess::testing {

ProgramCopy::ProgramCopy(const QString &program)
{
    if (!m_folder.isValid()) {
        return;
    }
    const QString copy = m_folder.filePath(QFileInfo(program).fileName());
    if (QFile::copy(program, copy) &&
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_program = copy;
    }
}

} // namespace tess::testing
