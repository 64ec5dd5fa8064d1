/*
 * Writes a crash report from inside the crashing process. Install does the work that needs the
 * heap in advance: it picks the report's id, builds the paths and serializes report.json up to the
 * time value. On a fatal signal the handler adds the time and the signal number, copies the
 * attachments and moves the folder from new to completed, using system calls and static buffers.
 * The rename comes last, so a report appears in completed once these steps are over.
 */
#include "CrashReports/CrashSignalHandler.h"

#include "CrashReports/CrashReportDatabase.h"
#include "Strings/CredentialMask.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct Prepared
{
    std::string newFolder;       // <database>/new/<id>
    std::string newReport;       // .../report.json
    std::string completedFolder; // <database>/completed/<id>
    std::string jsonHead;        // report.json up to the time value
    // Parallel lists: sources[i] is copied to copies[i]. Install appends to both together, and
    // WriteReport relies on their equal length.
    std::vector<std::string> sources;
    std::vector<std::string> copies;
    const Prepared* previous = nullptr;
};

// Filled once by Install, read by the handler only.
Prepared* sPrepared = nullptr;
// Lock-free, so safe in a signal handler; two threads crashing at once write
// one report.
std::atomic<bool> sEntered{false};
// Static, so that copying needs neither the heap nor much stack. The sEntered flag lets one thread
// into WriteReport, so the buffer has a single user.
char sCopyBuffer[4096];
// After a stack overflow the normal stack has no room for a handler; for the thread that called
// Install, the handler runs on this memory instead.
alignas(16) char sAltStack[64 * 1024];

void WriteAll(int fd, const char* data, size_t size)
{
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error drops the rest.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

// Formats by hand because the printf family is not async-signal-safe. Digits come out last first:
// 139 is collected as 9, 3, 1 and then reversed into text.
void WriteNumber(int fd, long long value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest long long from overflowing.
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && n < 22);
    char text[24];
    int length = 0;
    if (negative)
        text[length++] = '-';
    while (n > 0)
        text[length++] = digits[--n];
    WriteAll(fd, text, size_t(length));
}

void CopyFile(const char* source, const char* target)
{
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    // O_EXCL refuses a target that already exists, so of two attachments with the same file name
    // the copy made first stays.
    const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
        for (;;) {
            const ssize_t got = ::read(in, sCopyBuffer, sizeof sCopyBuffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            WriteAll(out, sCopyBuffer, size_t(got));
        }
        ::close(out);
    }
    ::close(in);
}

void WriteReport(int signal)
{
    const Prepared& p = *sPrepared;
    // mkdir creates one level, so the database's new folder must already exist; otherwise no
    // report is written.
    if (::mkdir(p.newFolder.c_str(), 0700) != 0)
        return;
    const int fd = ::open(p.newReport.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The head ends with "time": and the pieces below complete the object, for example
    // 1700000000,"signal":11} with the time in whole seconds.
    WriteAll(fd, p.jsonHead.data(), p.jsonHead.size());
    WriteNumber(fd, (long long)now.tv_sec);
    static const char signalKey[] = ",\"signal\":";
    // One less than sizeof leaves out the terminating zero byte.
    WriteAll(fd, signalKey, sizeof signalKey - 1);
    WriteNumber(fd, signal);
    WriteAll(fd, "}\n", 2);
    ::fsync(fd);
    ::close(fd);
    for (size_t i = 0; i < p.sources.size(); ++i)
        CopyFile(p.sources[i].c_str(), p.copies[i].c_str());
    ::rename(p.newFolder.c_str(), p.completedFolder.c_str());
}

void HandleFatalSignal(int signal, siginfo_t*, void*)
{
    // The flag is not cleared again, so a different fatal signal raised while the report is being
    // written goes straight to the default action.
    if (!sEntered.exchange(true)) {
        if (sPrepared)
            WriteReport(signal);
    }
    // The default action ends the process once this handler returns.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A signal is blocked while its own handler runs, so the one raised below stays pending until
    // the handler returns and then meets the default action. The process thus ends with the
    // original signal number.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

std::string Encode(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

namespace CrashSignalHandler {

bool Install(const QString& databaseFolder, const QMap<QString, QString>& annotations,
             const QStringList& attachments)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto prepared = new Prepared;
    prepared->newFolder = Encode(databaseFolder + QStringLiteral("/new/") + id);
    prepared->newReport = prepared->newFolder + "/" + CrashReportDatabase::kReportFileName;
    prepared->completedFolder = Encode(databaseFolder + QStringLiteral("/completed/") + id);

    QJsonArray names;
    for (const QString& attachment : attachments) {
        const QString name = QFileInfo(attachment).fileName();
        // A path ending in a slash has no file name, and a copy named report.json would collide
        // with the report itself.
        if (name.isEmpty() || name == QLatin1String(CrashReportDatabase::kReportFileName))
            continue;
        names.append(name);
        prepared->sources.push_back(Encode(attachment));
        prepared->copies.push_back(prepared->newFolder + "/" + Encode(name));
    }
    // Values are masked here because the handler writes the prepared text out as it stands.
    QJsonObject annotationObject;
    for (auto it = annotations.constBegin(); it != annotations.constEnd(); ++it)
        annotationObject.insert(it.key(), CredentialMask::Masked(it.value()));
    QJsonObject head;
    head.insert(QStringLiteral("id"), id);
    head.insert(QStringLiteral("uploaded"), false);
    head.insert(QStringLiteral("upload_requested"), false);
    head.insert(QStringLiteral("annotations"), annotationObject);
    head.insert(QStringLiteral("attachments"), names);
    // The compact form ends exactly in the closing brace. The indented form ends in a line break,
    // which the chop would remove instead of the brace.
    QByteArray json = QJsonDocument(head).toJson(QJsonDocument::Compact);
    json.chop(1); // the closing brace; the handler adds time, signal and the brace
    prepared->jsonHead = json.toStdString() + ",\"time\":";

    // A later start replaces what an earlier one prepared; the old record
    // stays allocated (and reachable), since a handler may be reading it.
    prepared->previous = sPrepared;
    // Set once the record is complete and before the handlers below are registered, so a handler
    // does not meet a half-filled record.
    sPrepared = prepared;

    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = sAltStack;
    stack.ss_size = sizeof sAltStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;

    bool installed = true;
    for (int signal : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = &HandleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // One refused signal does not stop the loop: the result is false, but handlers that were
        // accepted stay installed.
        if (::sigaction(signal, &action, nullptr) != 0)
            installed = false;
    }
    return installed;
}

} // namespace CrashSignalHandler
