#pragma once

#include <QString>
#include <QStringList>

#include <sys/resource.h>

// Start-up helpers of program entry.
namespace OstranaEntry {

// The program's version text, "%1.%2.%3.%4".
QString VersionText();

// The banner and environment dump, one log message per line; the
// credentials of addresses in the arguments and values are masked.
void DumpEnvironment(int argc, char** argv);

// A variable whose value is not written to the log (the log goes out with
// crash reports): its name says it holds a secret (CredentialMask::IsSecretName),
// but for PWD and the desktop session's DESKTOP_SESSION, XDG_SESSION_ID and
// GNOME_DESKTOP_SESSION_ID.
bool IsSecretVariable(const QString& name);

// What the command line gives: the update base override (the last
// "request-update-url=" argument, its key matched in any letter case) and the
// page's argument text (every other argument, one blank between).
struct CommandLine
{
    QString updateBaseOverride;
    QString pageArguments;
};
CommandLine ScanArguments(int argc, char** argv);

// The soft limit on open files to set, or 0 to leave the limits alone.
rlim_t OpenFileLimitToSet(const rlimit& limits);
// Raises the process's soft limit; logs when setting fails.
void RaiseOpenFileLimit();

} // namespace OstranaEntry
