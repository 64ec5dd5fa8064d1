#pragma once

#include <QString>
#include <QStringList>

// Starts a program detached from this one; tests replace it.
class IInstallProcessStarter
{
public:
    virtual ~IInstallProcessStarter() = default;
    // True when the process started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

class ZDetachedProcessStarter : public IInstallProcessStarter
{
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override;
};

// What installing an update needs of this system: the user's own update
// folder and the install script.
namespace ZUpdatePlatform {

// The platform name the update server knows this system by.
QString PlatformID();

// GenericCacheLocation + "/Torvu/Updates/", created when missing, kept 0700.
QString LocalInstallerFolder();

// The value as one literal shell word.
QString ShellQuote(const QString& value);

// The /bin/sh script: makes the installer executable for its owner, runs it,
// waits, then starts the relaunch target in the background. Its trace goes
// to the log path.
QStringList InstallScriptLines(const QString& installerPath, const QString& relaunchTarget, const QString& logPath);

// The relaunch target when the page gives none: this program.
QString DefaultRelaunchTarget(const QString& relaunchName);

} // namespace ZUpdatePlatform
