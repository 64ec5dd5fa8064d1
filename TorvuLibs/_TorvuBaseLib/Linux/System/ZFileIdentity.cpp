/*
 * Reads device and inode through fstat or stat into one identity; a failed call leaves the
 * default, which equals nothing, not even itself.
 */
#include "System/ZFileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

ZFileIdentity FromStat(const struct stat& info)
{
    ZFileIdentity identity;
    // The device counts too, since inode numbers repeat between file systems.
    identity.mDevice = static_cast<uint64_t>(info.st_dev);
    identity.mInode = static_cast<uint64_t>(info.st_ino);
    identity.mValid = true;
    return identity;
}

} // namespace

ZFileIdentity ZFileIdentity::OfOpenFile(int descriptor)
{
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return ZFileIdentity();
    return FromStat(info);
}

ZFileIdentity ZFileIdentity::OfPath(const QString& path)
{
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
        return ZFileIdentity();
    return FromStat(info);
}
