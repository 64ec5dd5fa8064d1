/*
 * Supplies the system's part of an update: a private folder for the installer, and a shell script
 * that runs the installer and then restarts the application. Paths enter the script through
 * ShellQuote.
 */
#include "Updates/ZUpdatePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

bool ZDetachedProcessStarter::StartDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

namespace ZUpdatePlatform {

QString PlatformID()
{
    return QStringLiteral("Linux");
}

// The owner-only permissions are set on every call, also for a folder that already existed. The
// path ends in a slash, so a file name can be appended directly.
QString LocalInstallerFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Torvu/Updates/");
    QDir dir(folder);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    // Only this user may place or swap the installer and the script.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString ShellQuote(const QString& value)
{
    // Nothing is special inside single quotes except the quote itself, which is closed, escaped
    // and reopened: it's becomes 'it'\''s'.
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The installer runs in the foreground, so the pause and the relaunch wait until it ends.
QStringList InstallScriptLines(const QString& installerPath, const QString& relaunchTarget, const QString& logPath)
{
    const QString installer = ShellQuote(installerPath);
    return {
        QStringLiteral("#!/bin/sh"),
        // The application that started the script is gone soon: its output
        // must not go where the application's went.
        QStringLiteral("exec >") + ShellQuote(logPath) + QStringLiteral(" 2>&1 </dev/null"),
        QStringLiteral("set -x"),
        QStringLiteral("# make the verified installer runnable by its owner and run it"),
        QStringLiteral("chmod u+x -- ") + installer,
        installer,
        QStringLiteral("sleep 3"),
        QStringLiteral("# relaunch the application"),
        ShellQuote(relaunchTarget) + QStringLiteral(" &"),
    };
}

QString DefaultRelaunchTarget(const QString&)
{
    return QCoreApplication::applicationFilePath();
}

} // namespace ZUpdatePlatform
