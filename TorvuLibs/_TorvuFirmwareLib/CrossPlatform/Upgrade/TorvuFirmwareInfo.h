#pragma once

#include <QList>
#include <QString>

// One firmware part of a device: the version found in the device beside the
// version of the image shipped in the firmware folder, and the threshold at
// or above which an upgrade is optional. Versions are four numbers compared
// in order: major, minor, third, fourth.
class TorvuFirmwareInfo
{
public:
    void SetDeviceVersion(int major, int minor, int third, int fourth);
    // Sets major and minor from a table value (major << 16 | minor).
    void SetFileVersion(int version);
    void SetOptionalVersion(int version);

    bool FileGtDeviceVersion() const;
    bool FileGeDeviceVersion() const;
    bool FileEqDeviceVersion() const;
    bool FileLeDeviceVersion() const;
    bool FileLtDeviceVersion() const;

    // The device version against a dotted version text.
    bool DeviceVersionGt(const QString& version) const;
    bool DeviceVersionGe(const QString& version) const;
    bool DeviceVersionEq(const QString& version) const;
    bool DeviceVersionLe(const QString& version) const;
    bool DeviceVersionLt(const QString& version) const;
    // 1 when the device version is greater than the text's, 0 equal, -1 less.
    // Missing or non-numeric parts of the text count 0.
    int CompareDeviceVersion(const QString& version) const;

    // True when an optional threshold is set and the device is at or above it.
    bool IsOptionalUpgrade() const;

    // The text from the first month abbreviation ("Jan " ... "Dec ", tried in
    // calendar order) to its end; empty when none occurs.
    static QString FindDateStamp(const QString& text);

    // Lexicographic comparison of two four-number versions: -1, 0 or 1.
    static int CompareVersions(const int* a, const int* b);

    QString mPartName;
    QString mFileName;
    QString mDateStamp;
    int mFirmwareType = 0;
    int mDeviceVersion[4] = {0, 0, 0, 0};
    int mOptionalVersion[4] = {0, 0, 0, 0};
    int mFileVersion[4] = {0, 0, 0, 0};
    bool mBootMode = false;
    bool mWirelessOnly = false;
    int mGeneration = 0;
};

// A device's parts and whether the device is reached through the Tethra adapter.
class TorvuFirmwareInfoList : public QList<TorvuFirmwareInfo>
{
public:
    bool mViaTethra = false;
};
