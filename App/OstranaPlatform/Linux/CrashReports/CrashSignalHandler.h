#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write one report
// into <database>/new/<id>/, move it to completed/ and end the process with
// the signal's default action. Everything the handler needs is prepared here;
// the handler itself makes only async-signal-safe calls.
namespace CrashSignalHandler {

bool Install(const QString& databaseFolder, const QMap<QString, QString>& annotations,
             const QStringList& attachments);

} // namespace CrashSignalHandler
