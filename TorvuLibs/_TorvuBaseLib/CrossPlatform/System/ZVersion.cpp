#include "System/ZVersion.h"

#include "System/ZBundleInfo.h"

#include <QDebug>

#include <cstring>

QString ZVersion::fromResource()
{
    const QByteArray utf8 = ZBundleInfo::GetBundleVersion().toUtf8();
    char buffer[128];
    std::memset(buffer, 0, sizeof buffer);
    if (utf8.isEmpty() || utf8.size() >= int(sizeof buffer)) {
        qDebug() << "fromResource" << " Buffer too small.";
        return QString();
    }
    std::memcpy(buffer, utf8.constData(), size_t(utf8.size()));
    return QString::fromUtf8(buffer);
}

QString ZVersion::ToString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(mMajor).arg(mMinor).arg(mRevision).arg(mBuild);
}
