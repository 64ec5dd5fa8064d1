/*
 * Puts image bytes into a new file of a cache folder and remembers its path. SetImageFileBuffer
 * clears the old path first, gets the folder, checks the extension, then tries names until a file
 * can be created. After a failure the path therefore stays empty, while files from earlier calls
 * are left in place.
 */
#include "RecordFile/ZImage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 to 8 ASCII letters and digits, else "bin": the extension ends up in a
// path.
QString SafeExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > 8)
        return QStringLiteral("bin");
    for (const QChar c : extension) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!ok)
            return QStringLiteral("bin");
    }
    return extension;
}

// Goes on with the rest after a short write and repeats one cut off by a signal. A write that puts
// nothing counts as a failure, so the loop cannot spin; a count of 0 succeeds at once.
bool WriteAll(int fd, const char* bytes, unsigned int count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        count -= static_cast<unsigned int>(put);
    }
    return true;
}

} // namespace

ZImage::ZImage() = default;

ZImage::~ZImage() = default;

QString ZImage::ImageCacheFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/ImageCache");
    const QByteArray native = QFile::encodeName(folder);
    // A folder that already exists is accepted here and checked below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Never a folder (or a link) that another user planted.
    struct stat info;
    // lstat looks at a link itself, not at its target, so a link fails the directory test.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return QString();
    return folder;
}

bool ZImage::SetImageFileBuffer(char* bytes, unsigned int count, const ZString& extension)
{
    mImageFilePath.mString.clear();
    const QString folder = ImageCacheFolder();
    if (folder.isEmpty())
        return false;
    const QString suffix = SafeExtension(extension.mString);
    // The buffer's address names the file; a name in use moves on.
    std::uintptr_t number = reinterpret_cast<std::uintptr_t>(bytes);
    // Bytes at address 4096 with count 10 and extension png try Image-4096-10.png, then
    // Image-4097-10.png, for up to 1000 names.
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        const QString path = QStringLiteral("%1/Image-%2-%3.%4")
                                 .arg(folder, QString::number(static_cast<qulonglong>(number)),
                                      QString::number(count), suffix);
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL fails with EEXIST instead of opening a file that is already there, so an earlier
        // image is not overwritten.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = WriteAll(fd, bytes, count);
        // close can report a write error late, so the file counts as whole only when it succeeds
        // too.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(native.constData());
            return false;
        }
        mImageFilePath.mString = path;
        return true;
    }
    return false;
}

bool ZImage::GetImageFileBuffer(unsigned int& count, ZString& extension)
{
    count = 0;
    extension.mString.clear();
    return false;
}
