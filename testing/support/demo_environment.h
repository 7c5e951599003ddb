// The environment that scripts/standin_settings.sh (the demo's) gives the program for a
// stand-in service: its TESSARINE_ variables, read by running the script itself.
#pragma once

#include <QProcess>
#include <QString>
#include <map>
#include <optional>
#include <string>

namespace tess::testing {

using Environment = std::map<std::string, std::string>;

// The script's variables for a service on `base` ("http://127.0.0.1:PORT"); nullopt, with
// the script's own complaint in `error`, when it fails.
inline std::optional<Environment> demoEnvironment(const std::string &sourceDir,
                                                  const std::string &base, QString *error = nullptr)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source \"$0/scripts/standin_settings.sh\" && standin_settings "
                               "\"$1\" && env -0"),
                QString::fromStdString(sourceDir), QString::fromStdString(base)});
    if (!bash.waitForFinished(30000) || bash.exitStatus() != QProcess::NormalExit ||
        bash.exitCode() != 0) {
        if (error != nullptr) {
            *error = QString::fromUtf8(bash.readAllStandardError());
        }
        return std::nullopt;
    }
    Environment environment;
    for (const QByteArray &line : bash.readAllStandardOutput().split('\0')) {
        const auto equals = line.indexOf('=');
        if (line.startsWith("TESSARINE_") && equals > 0) {
            environment.emplace(line.left(equals).toStdString(),
                                line.mid(equals + 1).toStdString());
        }
    }
    return environment;
}

} // namespace tess::testing
