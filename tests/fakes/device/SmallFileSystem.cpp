#include "SmallFileSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether this process still holds a file under the folder open after it was
// deleted: its room comes back only when it is closed, and the storages are
// closed on a background thread.
bool HoldsDeletedFileUnder(const QString& folder)
{
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (n <= 0)
            continue;
        const QByteArray link(target, int(n));
        if (link.startsWith(prefix) && link.endsWith(" (deleted)"))
            return true;
    }
    return false;
}

} // namespace

SmallFileSystem::SmallFileSystem(const QString& folder, qint64 bytes) : mFolder(QDir::cleanPath(folder))
{
    if (::geteuid() != 0) {
        mReason = QStringLiteral("a full disk needs a small file system of its own, and only root may mount one");
        return;
    }
    if (!QDir().mkpath(mFolder)) {
        mReason = QStringLiteral("cannot make the folder ") + mFolder;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(mFolder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        mReason = QStringLiteral("this machine does not let a tmpfs be mounted here: ")
                  + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mMounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (!mMounted)
        return;
    const QByteArray native = QFile::encodeName(mFolder);
    // A file the code under test still holds open keeps it busy: then it goes when that is closed.
    if (::umount(native.constData()) != 0)
        ::umount2(native.constData(), MNT_DETACH);
}

qint64 SmallFileSystem::FreeBytes() const
{
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(mFolder).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

bool SmallFileSystem::Fill(qint64 leave)
{
    if (!mMounted)
        return false;
    // What was let go of before must be free first, or the room grows after the fill.
    QElapsedTimer waited;
    waited.start();
    while (HoldsDeletedFileUnder(mFolder) && waited.elapsed() < 10000)
        QThread::msleep(5);
    const QByteArray path = QFile::encodeName(mFolder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(64 * 1024, 'f');
    if (leave > 0) {
        // Whole pages, so that what is left is exactly leave when it is too.
        for (qint64 take = FreeBytes() - leave; take > 0;) {
            const ssize_t n = ::write(fd, block.data(), size_t(std::min<qint64>(take, qint64(block.size()))));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            take -= n;
        }
        ::close(fd);
        return FreeBytes() <= leave;
    }
    // Large pieces first, then single bytes for what is left of the last page.
    bool full = false;
    for (size_t piece : {block.size(), size_t(4096), size_t(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), piece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
    }
    ::close(fd);
    return full;
}

void SmallFileSystem::Free()
{
    if (mMounted)
        QFile::remove(mFolder + QStringLiteral("/filler"));
}
