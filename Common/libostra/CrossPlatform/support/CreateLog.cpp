/*
 * Sends standard output into a log file by replacing the descriptor beneath it, so printf text and
 * Qt messages share one file. CreateLog saves the old target, redirects and installs
 * messageOutput; CloseLog undoes these steps. One mutex keeps opening and closing apart, while the
 * atomic handle marks an open log and can be read without the lock.
 */
#include "support/CreateLog.h"

#include "support/FileManager.h"

#include <QByteArray>
#include <QDir>
#include <QMessageLogContext>
#include "Threads/ZMutex.h"
#include <QString>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

ZMutex gLogMutex;
std::atomic<FILE*> gLogHandle{nullptr};
// Standard output's target before the log took its place.
int gSavedStdout = -1;

// Code points below 0x100 equal their Latin-1 bytes, so they are copied directly; "é€" becomes E9
// and "?".
QByteArray ToLatin1(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() + 1);
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x100) {
            bytes.append(static_cast<char>(c.unicode()));
            continue;
        }
        // One character, one "?": a surrogate pair is a single character.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        bytes.append('?');
    }
    return bytes;
}

} // namespace

std::string GetStandardLogFileFullPath()
{
    const std::string support = FileManager::getInstance()->getApplicationSupportPath();
    if (support.empty())
        return std::string();
    const QString path = QString::fromUtf8(support.data(), static_cast<int>(support.size()))
                         + QLatin1Char('/') + QStringLiteral("OstranaLog") + QStringLiteral(".Txt");
    const QByteArray bytes = QDir::toNativeSeparators(path).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string GetLogFileFullPath()
{
    // An empty result is kept too: a support folder that appears later does not change this path.
    static const std::string path = GetStandardLogFileFullPath();
    return path;
}

void CreateLog()
{
    ZMutexLocker lock(&gLogMutex);
    if (gLogHandle.load())
        return;
    const std::string path = GetLogFileFullPath();
    if (!path.empty()) {
        // O_CREAT makes the file but not its folder, so the folder must come first.
        FileManager::getInstance()->createDirectory(FileManager::getInstance()->getApplicationSupportPath());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Text still buffered belongs to the old target; without this flush it would land in
            // the log.
            std::fflush(stdout);
            // The duplicate is closed on exec, so started programs do not inherit it. If
            // duplicating fails the value stays -1, and CloseLog takes its other branch.
            if (gSavedStdout < 0)
                gSavedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
            // From here descriptor 1 refers to the log by itself, which is why fd can be closed.
            if (::dup2(fd, STDOUT_FILENO) >= 0)
                gLogHandle.store(stdout);
            ::close(fd);
        } else {
            std::fprintf(stderr, "CreateLog: cannot open %s\n", path.c_str());
        }
    }
    // Also reached when no file was opened, so messages still go to standard error.
    qInstallMessageHandler(&messageOutput);
}

void CloseLog()
{
    ZMutexLocker lock(&gLogMutex);
    // Taking and clearing the handle in one step makes a second CloseLog skip the restoring.
    if (FILE* log = gLogHandle.exchange(nullptr)) {
        // Must precede dup2, or the last buffered lines would go to the restored target instead of
        // the log.
        std::fflush(log);
        if (gSavedStdout >= 0) {
            ::dup2(gSavedStdout, STDOUT_FILENO);
            ::close(gSavedStdout);
            gSavedStdout = -1;
        } else {
            // With no saved target, descriptor 1 is pointed at the null device rather than closed;
            // a closed one could be handed to the next file opened.
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::close(null);
            }
        }
    }
    qInstallMessageHandler(nullptr);
}

// Used by the tests; nothing in the core calls it.
bool LogIsOpen()
{
    return gLogHandle.load() != nullptr;
}

// Writes to stdout whether or not a log is open. The flush after each message keeps the lines on
// file if the process dies; standard error is unbuffered and needs none.
void messageOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QByteArray line = ToLatin1(message);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stdout);
}
