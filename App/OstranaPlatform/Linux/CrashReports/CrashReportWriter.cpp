/*
 * Turns one message about a crashed process into a stored report. The process is examined from
 * outside, through its /proc entries and process_vm_readv, and the result is laid out as a text
 * dump. The memory map is read once and serves both as a section of the dump and as the bound for
 * the stack read. Write then hands the dump and the readable attachments to the database, and an
 * empty id tells the caller that no report was stored.
 */
#include "CrashReports/CrashReportWriter.h"

#include "CrashReports/CrashReportDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <utility>
#include <vector>

namespace {

constexpr quint64 kStackBytes = 16 * 1024;

// Pads to 16 digits so that addresses line up: 255 gives 0x00000000000000ff.
QByteArray Hex(quint64 value)
{
    return "0x" + QByteArray::number(value, 16).rightJustified(16, '0');
}

// An unreadable file gives empty bytes. For the maps this means the dump still gets written, with
// an empty maps section and the stack reported as unreadable.
QByteArray ReadProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The end of the mapping that holds the address; 0 when none does.
quint64 MappingEnd(const QByteArray& maps, quint64 address)
{
    // A line starts with the range in hexadecimal. For "7ffc1000-7ffc3000 rw-p" the dash is at 8
    // and the blank at 17, so the end is the 8 characters from position 9. Lines without that
    // shape, such as the empty one after the last line break, are skipped.
    for (const QByteArray& line : maps.split('\n')) {
        const int dash = line.indexOf('-');
        const int blank = line.indexOf(' ');
        if (dash <= 0 || blank <= dash)
            continue;
        bool ok = false;
        const quint64 start = line.left(dash).toULongLong(&ok, 16);
        bool okEnd = false;
        const quint64 end = line.mid(dash + 1, blank - dash - 1).toULongLong(&okEnd, 16);
        // The end address is exclusive: it is the first byte after the mapping.
        if (ok && okEnd && start <= address && address < end)
            return end;
    }
    return 0;
}

QByteArray StackLines(pid_t process, quint64 stackPointer, const QByteArray& maps)
{
    const quint64 end = stackPointer ? MappingEnd(maps, stackPointer) : 0;
    if (end == 0)
        return "stack: unreadable: the stack pointer lies in no mapping\n";
    // With the stack pointer at 0x7ffc2f00 and the mapping's end at 0x7ffc3000, 256 bytes are
    // asked for instead of 16384. MappingEnd returned an end above the stack pointer, so the size
    // is at least 1.
    QByteArray bytes(int(std::min<quint64>(kStackBytes, end - stackPointer)), '\0');
    iovec local{bytes.data(), size_t(bytes.size())};
    iovec remote{reinterpret_cast<void*>(uintptr_t(stackPointer)), size_t(bytes.size())};
    const ssize_t got = ::process_vm_readv(process, &local, 1, &remote, 1, 0);
    // A result of 0 sets no errno, so EIO stands in as the reason.
    if (got <= 0)
        return "stack: unreadable: " + QByteArray(std::strerror(got < 0 ? errno : EIO)) + "\n";
    // A short read keeps just the bytes that arrived; the count in the heading and the rows below
    // follow from this size.
    bytes.truncate(int(got));
    QByteArray lines = "stack: " + Hex(stackPointer) + " " + QByteArray::number(bytes.size()) + " bytes\n";
    for (int offset = 0; offset < bytes.size(); offset += 16) {
        lines += Hex(stackPointer + quint64(offset)) + ": " + bytes.mid(offset, 16).toHex(' ') + "\n";
    }
    return lines;
}

QByteArray ThreadIds(pid_t process)
{
    std::vector<long long> ids;
    for (const QString& name : QDir(QStringLiteral("/proc/%1/task").arg(process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const long long id = name.toLongLong(&ok);
        if (ok)
            ids.push_back(id);
    }
    // Sorted as numbers, since in text order 1000 would come before 999.
    std::sort(ids.begin(), ids.end());
    QByteArray text;
    for (long long id : ids)
        text += (text.isEmpty() ? "" : " ") + QByteArray::number(id);
    return text;
}

} // namespace

CrashReportWriter::CrashReportWriter(const QString& databaseFolder, const QMap<QString, QString>& annotations,
                                     const QStringList& attachments)
    : mDatabaseFolder(databaseFolder), mAnnotations(annotations), mAttachments(attachments)
{
}

QByteArray CrashReportWriter::Dump(pid_t process, const CrashHandOver::Message& message)
{
    const QByteArray maps = ReadProcFile(QStringLiteral("/proc/%1/maps").arg(process));
    QByteArray dump = "Ostrana crash dump 1\n";
    dump += "process: " + QByteArray::number(process) + "\n";
    dump += "thread: " + QByteArray::number(message.thread) + "\n";
    dump += "signal: " + QByteArray::number(message.signal) + "\n";
    dump += "code: " + QByteArray::number(message.code) + "\n";
    dump += "address: " + Hex(message.address) + "\n";
    dump += "instruction pointer: " + Hex(message.instructionPointer) + "\n";
    dump += "stack pointer: " + Hex(message.stackPointer) + "\n";
    dump += "threads: " + ThreadIds(process) + "\n";
    dump += "maps:\n" + maps;
    // The stack section must start on its own line even if the maps text stops without a line
    // break.
    if (!maps.isEmpty() && !maps.endsWith('\n'))
        dump += "\n";
    dump += StackLines(process, message.stackPointer, maps);
    return dump;
}

QString CrashReportWriter::Write(pid_t process, const CrashHandOver::Message& message) const
{
    auto database = CrashReportDatabase::Initialize(mDatabaseFolder);
    if (!database)
        return QString();
    CrashReportDatabase::Report report;
    // The id also names the report's folder, so it is made without braces.
    report.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    report.time = QDateTime::currentDateTimeUtc();
    report.signal = message.signal;
    report.annotations = mAnnotations;

    // The dump first: the process ends once the handler answers.
    std::vector<std::pair<QString, QByteArray>> files;
    const QByteArray dump = Dump(process, message);
    for (const QString& path : mAttachments) {
        const QString name = QFileInfo(path).fileName();
        // All files share one folder, so names must be unique and must not clash with report.json
        // or the dump. Of /a/x.log and /b/x.log, the first that can be opened is kept.
        if (name.isEmpty() || name == QLatin1String(CrashReportDatabase::kReportFileName)
            || name == QLatin1String(kDumpFileName) || report.attachments.contains(name))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files.emplace_back(name, file.readAll());
        // Listed once the file has been opened and read, so an attachment that could not be opened
        // is not named in the report.
        report.attachments.append(name);
    }
    files.emplace_back(QLatin1String(kDumpFileName), dump);
    report.attachments.append(QLatin1String(kDumpFileName));
    if (database->AddReport(report, files) != CrashReportDatabase::kNoError)
        return QString();
    return report.id;
}
