/*
 * Turns version numbers into text, reads them back from text, and packs them into one integer that
 * operator< compares.
 */
#include "System/ZVersion.h"

#include "System/ZBundleInfo.h"

#include <QDebug>
#include <QStringList>

#include <cstring>

QString ZVersion::fromResource()
{
    const QByteArray utf8 = ZBundleInfo::GetBundleVersion().toUtf8();
    char buffer[128];
    std::memset(buffer, 0, sizeof buffer);
    // The length must leave room for the terminating zero, so 127 bytes is the longest text
    // accepted. Empty text takes this exit too.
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

ZVersion ZVersion::FromText(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'));
    int parts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces.at(i).toInt(&ok, 10);
        parts[i] = ok ? value : 0;
    }
    return ZVersion(parts[0], parts[1], parts[2], parts[3]);
}

uint64_t ZVersion::Key() const
{
    auto part = [](int value, int shift) { return uint64_t(uint16_t(value)) << shift; };
    return part(mMajor, 48) | part(mMinor, 32) | part(mRevision, 16) | part(mBuild, 0);
}
