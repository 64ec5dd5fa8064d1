/*
 * Compares the versions of one firmware part: device, shipped file and optional threshold, each
 * held as four numbers. Packed table values and dotted texts are first brought into that form, and
 * the relational methods then only look at the sign of CompareVersions. Nothing here locks, so a
 * caller sharing a part between threads has to do so.
 */
#include "Upgrade/TorvuFirmwareInfo.h"

#include <QStringList>

namespace {

// The upper 16 bits are the major number and the lower 16 the minor, so 0x00010005 becomes
// 1.5.0.0.
void SplitVersion(int version, int* parts)
{
    parts[0] = version >> 16;
    parts[1] = version & 0xFFFF;
    parts[2] = 0;
    parts[3] = 0;
}

} // namespace

void TorvuFirmwareInfo::SetDeviceVersion(int major, int minor, int third, int fourth)
{
    mDeviceVersion[0] = major;
    mDeviceVersion[1] = minor;
    mDeviceVersion[2] = third;
    mDeviceVersion[3] = fourth;
}

void TorvuFirmwareInfo::SetFileVersion(int version)
{
    SplitVersion(version, mFileVersion);
}

void TorvuFirmwareInfo::SetOptionalVersion(int version)
{
    SplitVersion(version, mOptionalVersion);
}

int TorvuFirmwareInfo::CompareVersions(const int* a, const int* b)
{
    // The first difference decides and later numbers no longer count. Numbers are compared, not
    // text, so 1.10 is greater than 1.9.
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

bool TorvuFirmwareInfo::FileGtDeviceVersion() const { return CompareVersions(mFileVersion, mDeviceVersion) > 0; }
// Offered with TorvuFirmwareInfo's interface; only the tests ask for these.
bool TorvuFirmwareInfo::FileGeDeviceVersion() const { return CompareVersions(mFileVersion, mDeviceVersion) >= 0; }
bool TorvuFirmwareInfo::FileEqDeviceVersion() const { return CompareVersions(mFileVersion, mDeviceVersion) == 0; }
bool TorvuFirmwareInfo::FileLeDeviceVersion() const { return CompareVersions(mFileVersion, mDeviceVersion) <= 0; }
bool TorvuFirmwareInfo::FileLtDeviceVersion() const { return CompareVersions(mFileVersion, mDeviceVersion) < 0; }

int TorvuFirmwareInfo::CompareDeviceVersion(const QString& version) const
{
    int other[4] = {0, 0, 0, 0};
    const QStringList parts = version.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        other[i] = ok ? value : 0;
    }
    return CompareVersions(mDeviceVersion, other);
}

// Offered with TorvuFirmwareInfo's interface; only the tests ask for these.
bool TorvuFirmwareInfo::DeviceVersionGt(const QString& version) const { return CompareDeviceVersion(version) > 0; }
bool TorvuFirmwareInfo::DeviceVersionGe(const QString& version) const { return CompareDeviceVersion(version) >= 0; }
bool TorvuFirmwareInfo::DeviceVersionEq(const QString& version) const { return CompareDeviceVersion(version) == 0; }
bool TorvuFirmwareInfo::DeviceVersionLe(const QString& version) const { return CompareDeviceVersion(version) <= 0; }
bool TorvuFirmwareInfo::DeviceVersionLt(const QString& version) const { return CompareDeviceVersion(version) < 0; }

bool TorvuFirmwareInfo::IsOptionalUpgrade() const
{
    if (mOptionalVersion[0] == 0 && mOptionalVersion[1] == 0)
        return false;
    return CompareVersions(mDeviceVersion, mOptionalVersion) >= 0;
}

QString TorvuFirmwareInfo::FindDateStamp(const QString& text)
{
    static const char* const kMonths[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                          "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
    // Calendar order wins over position: in "Mar 3, Jan 5" the result is "Jan 5". The match is
    // case-sensitive and needs the space after the month.
    for (const char* month : kMonths) {
        const int at = text.indexOf(QLatin1String(month));
        if (at >= 0)
            return text.mid(at);
    }
    return QString();
}
