/*
 * Checks how one firmware part compares versions and finds its date stamp, then how the table of
 * firmware types is ordered, searched and given versions from disk. The comparison tests run rows
 * of inputs through one part at a time, mixing dotted text, four-number device versions and
 * versions packed into one integer. The type table is shared by the whole process, so the last
 * test checks its state before loading, after the first load and after a second attempt, in that
 * order.
 */
#include "Upgrade/TorvuFirmwareInfo.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Upgrade/TorvuFirmwareTypes.h"

#include "System/ZModuleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// The last two numbers default to 0, so Part(1, 4) compares as 1.4.0.0.
TorvuFirmwareInfo Part(int major, int minor, int third = 0, int fourth = 0)
{
    TorvuFirmwareInfo part;
    part.SetDeviceVersion(major, minor, third, fourth);
    return part;
}

TEST(FirmwareInfo, StartsEmpty)
{
    const TorvuFirmwareInfo part;
    EXPECT_TRUE(part.mPartName.isEmpty() && part.mFileName.isEmpty() && part.mDateStamp.isEmpty());
    EXPECT_EQ(part.mFirmwareType, 0);
    // OR-ing the three values gives 0 only when all of them are 0, so one check covers the three
    // arrays.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(part.mDeviceVersion[i] | part.mOptionalVersion[i] | part.mFileVersion[i], 0);
    EXPECT_FALSE(part.mBootMode || part.mWirelessOnly);
    EXPECT_EQ(part.mGeneration, 0);
    EXPECT_FALSE(TorvuFirmwareInfoList().mViaTethra);
}

TEST(FirmwareInfo, DeviceVersionAgainstText)
{
    const struct {
        int device[4];
        const char* text;
        int expected;
    } cases[] = {
        {{1, 10, 0, 0}, "1.9", 1},
        {{1, 10, 0, 0}, "2.0", -1},
        {{1, 10, 0, 0}, "1.10", 0},
        {{2, 0, 0, 0}, "2", 0},
        {{2, 0, 1, 0}, "2..1", 0},
        {{0, 5, 0, 0}, "x.5", 0},
        {{0, 5, 0, 0}, "", 1},
        {{1, 2, 3, 4}, "1.2.3.4.9", 0},
        {{1, 2, 3, 4}, "1.2.3.5", -1},
        {{-1, 0, 0, 0}, "0", -1},  // signed comparison
    };
    for (const auto& c : cases) {
        const TorvuFirmwareInfo part = Part(c.device[0], c.device[1], c.device[2], c.device[3]);
        const QString text = QString::fromLatin1(c.text);
        // The result must be exactly -1, 0 or 1, not just any value with the right sign.
        EXPECT_EQ(part.CompareDeviceVersion(text), c.expected) << c.text;
        EXPECT_EQ(part.DeviceVersionGt(text), c.expected > 0) << c.text;
        EXPECT_EQ(part.DeviceVersionGe(text), c.expected >= 0) << c.text;
        EXPECT_EQ(part.DeviceVersionEq(text), c.expected == 0) << c.text;
        EXPECT_EQ(part.DeviceVersionLe(text), c.expected <= 0) << c.text;
        EXPECT_EQ(part.DeviceVersionLt(text), c.expected < 0) << c.text;
    }
}

TEST(FirmwareInfo, FileAgainstDevice)
{
    const struct {
        int file;
        int device[4];
        int expected;  // sign of file - device
    } cases[] = {
        {(1 << 16) | 10, {1, 9, 0, 0}, 1},
        {(1 << 16) | 10, {1, 10, 0, 0}, 0},
        {(1 << 16) | 10, {1, 10, 0, 1}, -1},  // the device's third and fourth numbers count
        {(2 << 16), {1, 99, 9, 9}, 1},
    };
    for (const auto& c : cases) {
        TorvuFirmwareInfo part = Part(c.device[0], c.device[1], c.device[2], c.device[3]);
        part.SetFileVersion(c.file);
        EXPECT_EQ(part.FileGtDeviceVersion(), c.expected > 0);
        EXPECT_EQ(part.FileGeDeviceVersion(), c.expected >= 0);
        EXPECT_EQ(part.FileEqDeviceVersion(), c.expected == 0);
        EXPECT_EQ(part.FileLeDeviceVersion(), c.expected <= 0);
        EXPECT_EQ(part.FileLtDeviceVersion(), c.expected < 0);
    }
}

TEST(FirmwareInfo, OptionalUpgrade)
{
    // The upgrade is optional once the device has reached the optional version: with 1.4 set, a
    // device at 1.6 qualifies and one at 1.3 does not. An optional version of 0 means none is set,
    // so even a 0.0 device, which would pass a plain comparison, gives false.
    const struct {
        int optional;
        int device[2];
        bool expected;
    } cases[] = {
        {(1 << 16) | 4, {1, 4}, true},
        {(1 << 16) | 4, {1, 6}, true},
        {(1 << 16) | 4, {1, 3}, false},
        {0, {0, 0}, false},
        {0, {5, 0}, false},
    };
    for (const auto& c : cases) {
        TorvuFirmwareInfo part = Part(c.device[0], c.device[1]);
        part.SetOptionalVersion(c.optional);
        EXPECT_EQ(part.IsOptionalUpgrade(), c.expected) << c.optional << " " << c.device[1];
    }
}

TEST(FirmwareInfo, DateStamp)
{
    // The stamp runs from the last month name to the end of the text, so the first row skips "Dec
    // 24 2019" and the second keeps its time of day. Month names are case-sensitive, and one with
    // nothing after it gives no stamp.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"B1.2 Dec 24 2019 Jan 02 2020", "Jan 02 2020"},
        {"V1.0 Mar 3 2021 10:00", "Mar 3 2021 10:00"},
        {"no month here", ""},
        {"Build Jan", ""},
        {"dec 24 2019", ""},
        {"Sept 1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TorvuFirmwareInfo::FindDateStamp(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected))
                << c.text;
}

TEST(FirmwareTypes, TableRowsInTheirOrder)
{
    ASSERT_EQ(TorvuFirmwareTypes::RowCount(), 102);
    // Table order is not numeric: 26 and 27 come between 12 and 13, for example. The 40 ids here,
    // 44 from the range below and 18 from the last list make up the 102 rows.
    const std::vector<int> links = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 26, 27, 13, 14, 15, 16, 17, 18,
                                    19, 20, 22, 28, 23, 24, 25, 29, 40, 30, 33, 34, 36, 37, 38, 39, 31, 32, 35, 41};
    std::vector<int> expected = links;
    for (int id = 1024; id <= 1068; ++id) {
        if (id != 1054)
            expected.push_back(id);
    }
    for (int id : {1280, 1281, 1282, 1283, 1284, 1285, 1286, 1287, 1288, 1289, 1291, 1292, 1294, 1296, 1297, 1298,
                   1299, 1305})
        expected.push_back(id);
    for (int i = 0; i < 102; ++i)
        EXPECT_EQ(TorvuFirmwareTypes::GetRow(i).mType, expected[size_t(i)]) << i;
    // Reading one index past the last row is allowed and gives the terminator, whose null file
    // name marks the end.
    EXPECT_EQ(TorvuFirmwareTypes::GetRow(102).mFileName, nullptr) << "ended by an empty row";

    const struct {
        int type;
        const char* file;
        const char* key;
    } named[] = {
        {2, "MfgProg.hex", "CordelMfgFirmware"},   {7, "Voltrin.S19", "VoltrinFirmware"},
        {15, "rvnFPGA.rbf", "RVNFPGA"},            {17, "datasheets", "Datasheets"},
        {23, "Tethra2Bluetooth.dfu", "iWRAP4 Firmware"}, {40, "UsbBridge2.hex", "UsbBridge2Firmware"},
        {1024, "Tethra3.hex", "Tethra3Firmware"}, {1029, "Roverly.hex", "RoverlyFirmware"},
        {1280, "Tethra32.hex", nullptr},          {1285, "Roverly2.hex", nullptr},
    };
    for (const auto& n : named) {
        TorvuFirmwareTypeRow row{};
        ASSERT_TRUE(TorvuFirmwareTypes::FindRow(n.type, &row)) << n.type;
        EXPECT_STREQ(row.mFileName, n.file);
        // A null key in this list means that the key is not checked for that type.
        if (n.key)
            EXPECT_STREQ(row.mPartNameKey, n.key);
    }
    TorvuFirmwareTypeRow plate{};
    TorvuFirmwareTypeRow plate2{};
    // Two types may share one file under different part names, so a single line in the versions
    // file sets the version of both, as the next test shows.
    ASSERT_TRUE(TorvuFirmwareTypes::FindRow(1059, &plate) && TorvuFirmwareTypes::FindRow(1060, &plate2));
    EXPECT_STREQ(plate.mFileName, plate2.mFileName);
    EXPECT_STRNE(plate.mPartNameKey, plate2.mPartNameKey);
    // 1054 is the gap left in the range above. The row pointer may be null when looking up a type
    // that is absent.
    for (int missing : {0, 21, 1054, 1290, 42})
        EXPECT_FALSE(TorvuFirmwareTypes::FindRow(missing, nullptr)) << missing;
}

// The table's versions are process-wide and load once: this is the only test that loads them.
TEST(FirmwareTypes, VersionsComeFromTheFirmwareFolderOnce)
{
    // Type 17 starts with a version of its own, 65536 or 1.0 packed. Type 21 has no row and
    // reports 0, the same as a type whose version is not loaded yet.
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(17), 65536) << "before versions.txt was read";
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(1), 0);
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(21), 0);

    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("Firmware"));
    // The resource path is also process-wide, so the old one is put back at the end, before the
    // temporary folder goes away.
    const QString previous = ZModuleInstance::GetCommonResourcePath();
    ZModuleInstance::SetCommonResourcePath(root.path());
    QFile file(root.path() + "/Firmware/Versions.TXT");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Names match without regard to case, so "voltrin.s19" finds the row for Voltrin.S19. The
    // first line for a file wins, which leaves Cordel at 2.5 and not 9.0, and the -opt-osx value
    // fills the optional version.
    file.write("cordel.HEX 2.5 -opt-osx:2.1\n"
               "voltrin.s19 1.3\n"
               "Cordel.hex 9.0\n"
               "ForcePlatform.hex 4.0\n");
    file.close();
    EXPECT_TRUE(TorvuFirmwareMgr::InitFirmwareFileInfo());
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(1), (2 << 16) | 5);
    EXPECT_EQ(TorvuFirmwareTypes::GetRow(0).mOptionalVersion, (2 << 16) | 1);
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(7), (1 << 16) | 3);
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(1059), 4 << 16);
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(1060), 4 << 16);
    // The file has no line for this type, so loading leaves its built-in version alone.
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(17), 65536);

    // Loaded once: a changed file is not read again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Cordel.hex 7.0\n");
    file.close();
    EXPECT_TRUE(TorvuFirmwareMgr::InitFirmwareFileInfo());
    EXPECT_EQ(TorvuFirmwareMgr::GetFirmwareVersion(1), (2 << 16) | 5);
    ZModuleInstance::SetCommonResourcePath(previous);
}

} // namespace
