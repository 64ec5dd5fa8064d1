#pragma once

#include "CrashReports/CrashHandOver.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// The crash-handler process's side: one report per crashed process, in the
// database's layout (report.json, a copy of each attachment) with a dump of
// the process as it stood at the crash:
//
//   crashdump.txt, lines of text:
//     Ostrana crash dump 1
//     process: <pid>
//     thread: <id of the crashing thread>
//     signal: <number>
//     code: <si_code>
//     address: 0x<fault address, 16 hex digits>
//     instruction pointer: 0x<16 hex digits>   (0 where not known)
//     stack pointer: 0x<16 hex digits>
//     threads: <every thread id, ascending, blank-separated>
//     maps:
//     <the lines of /proc/<pid>/maps as they were>
//     stack: 0x<first address> <count> bytes
//     <address>: <16 bytes as hexadecimal pairs, blank-separated>   (repeated)
//   or "stack: unreadable: <reason>" in place of the stack's lines. The stack
//   is read from the stack pointer up, at most 16 KiB and never past the
//   mapping that holds it.
class CrashReportWriter
{
public:
    static constexpr const char* kDumpFileName = "crashdump.txt";

    CrashReportWriter(const QString& databaseFolder, const QMap<QString, QString>& annotations,
                      const QStringList& attachments);

    // Writes the report of the process that sent the message; its id, empty
    // when it could not be written.
    QString Write(pid_t process, const CrashHandOver::Message& message) const;

    static QByteArray Dump(pid_t process, const CrashHandOver::Message& message);

private:
    QString mDatabaseFolder;
    QMap<QString, QString> mAnnotations;
    QStringList mAttachments;
};
