// A copy of the built program in a temporary folder of its own, for a test or benchmark that
// starts the program as a process. The program keeps Config.ini, cookies.txt and its saved
// lists beside itself, and the files beside the built program are the demo's, kept from one
// demo to the next: started as a copy, the program writes its own beside the copy.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tess::testing {

class ProgramCopy
{
public:
    // Copies `program` under its own file name; isValid() says whether that worked.
    explicit ProgramCopy(const QString &program);

    bool isValid() const { return !m_program.isEmpty(); }
    // The copy to start; empty when the copy failed.
    const QString &program() const { return m_program; }
    // The copy's folder, which the started program takes for its own.
    QString folder() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    QString m_program;
};

} // namespace tess::testing
