// Waits for a child process that a test started and reads what it printed.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace tess::testing {

struct ChildOutcome
{
    int exitCode = -1; // -2: it crashed, -3: it did not end within a minute (killed)
    QStringList lines; // what it printed on standard output, a line each
};

inline ChildOutcome awaitChild(QProcess &child)
{
    ChildOutcome outcome;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        outcome.exitCode = -3;
    } else {
        outcome.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }
    outcome.lines = QString::fromUtf8(child.readAllStandardOutput())
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return outcome;
}

// A line the child prints for its parent, written out at once so that it is read even
// when the child ends without flushing.
inline void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace tess::testing
