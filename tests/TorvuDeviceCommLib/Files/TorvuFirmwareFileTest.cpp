#include "Files/TorvuFirmwareFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class TorvuFirmwareFileTest : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = mDir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTemporaryDir mDir;
    TorvuFirmwareFile mFile;
};

QByteArray Hex(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

} // namespace

TEST_F(TorvuFirmwareFileTest, IntelHexWithExtendedAddressAndRecordsAfterTheEnd)
{
    const QString path = Write("image.hex",
                               ":020000040001F9\n"      // extended linear base 0x10000
                               ":0400100001020304E2\n"  // 0x10010
                               ":00000001FF\n"          // end of file resets the base
                               ":02000800AABB91\n");    // 0x0008
    QByteArray image(0x20000, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0, 0x20000));
    ASSERT_EQ(image.size(), 0x10014);
    EXPECT_EQ(Hex(image.mid(0x10010, 4)), QByteArray("01020304"));
    EXPECT_EQ(Hex(image.mid(8, 2)), QByteArray("AABB"));
    EXPECT_EQ(mFile.GetError(), 0);
}

TEST_F(TorvuFirmwareFileTest, RecordsCrossingTheWindowAreDroppedWhole)
{
    const QString path = Write("window.hex",
                               ":020FFF00111100\n"   // 0x0FFF..0x1000: starts 1 before
                               ":02100000222200\n"   // 0x1000..0x1001: inside
                               ":0210FF00333300\n"); // 0x10FF..0x1100: ends 1 after
    QByteArray image(0x100, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0x1000, 0x100));
    EXPECT_EQ(Hex(image), QByteArray("2222"));
}

TEST_F(TorvuFirmwareFileTest, BlankLineEndsTheReadWithoutTrimming)
{
    const QString path = Write("blank.hex", ":02000000AABB00\n\n:02001000CCDD00\n");
    QByteArray image(64, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0, 64));
    EXPECT_EQ(image.size(), 64);
    EXPECT_EQ(static_cast<unsigned char>(image[0]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(image[0x10]), 0);
}

TEST_F(TorvuFirmwareFileTest, SRecordsOfEveryAddressWidth)
{
    const QString path = Write("image.S28",
                               "S00600004844521B\n"
                               "S1050200AABB00\n"
                               "S206000204CCDD00\n"
                               "S30700000206EEFF00\n"
                               "S804000200F9\n");
    QByteArray image(16384, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 512, 16384));
    ASSERT_EQ(image.size(), 8);
    EXPECT_EQ(Hex(image), QByteArray("AABB0000CCDDEEFF"));
}

TEST_F(TorvuFirmwareFileTest, MalformedAndMissingFiles)
{
    QByteArray image(16, '\0');
    EXPECT_FALSE(mFile.ReadHexOrSRecFile(mDir.path() + "/none.hex", image, 0, 16));
    EXPECT_EQ(mFile.GetError(), 1);

    const struct {
        const char* name;
        QByteArray text;
    } bad[] = {
        {"bad digit", ":02000000AAXB00\n"},
        {"short", ":04000000AABB\n"},
        {"no checksum", ":02000000AABB\n"},
        {"comment", "# not a record\n"},
        {"s letter", "SX050200AABB00\n"},
    };
    for (const auto& c : bad) {
        TorvuFirmwareFile file;
        const QString path = Write("bad.hex", c.text);
        EXPECT_FALSE(file.ReadHexOrSRecFile(path, image, 0, 16)) << c.name;
        EXPECT_EQ(file.GetError(), 2) << c.name;
    }
}

TEST_F(TorvuFirmwareFileTest, VersionFromHeaderOrVersionsFile)
{
    const QString path = Write("Header.S28", "Version-0207\r\nS1050200AABB00\n");
    QByteArray image(16, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 512, 16));
    EXPECT_EQ(mFile.GetVersion(), 2 * 65536 + 7);
    EXPECT_EQ(Hex(image), QByteArray("AABB"));

    Write("versions.txt", "other.hex 9.9\nheader.s28\nHEADER.S28   3.4\n");
    TorvuFirmwareFile listed;
    bool hasHeader = false;
    EXPECT_EQ(listed.ExtractVersionFromFile(path, &hasHeader), 3 * 65536 + 4);
    EXPECT_TRUE(hasHeader);
    EXPECT_EQ(listed.ExtractVersionFromVersionsFile(mDir.path() + "/other.hex"), 9 * 65536 + 9);
    EXPECT_EQ(listed.ExtractVersionFromVersionsFile(mDir.path() + "/missing.hex"), 0);
}

TEST_F(TorvuFirmwareFileTest, VersionTooLargeForTheResultCountsAsNone)
{
    Write("versions.txt", "huge.hex 0261050200AA.9\n"
                          "wide.hex 32768.0\n"
                          "longminor.hex 1.99999999999\n"
                          "top.hex 32767.65535\n");
    const struct {
        const char* name;
        int version;
    } cases[] = {
        {"huge.hex", 0},
        {"wide.hex", 0},
        {"longminor.hex", 0},
        {"top.hex", 32767 * 65536 + 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mFile.ExtractVersionFromVersionsFile(mDir.path() + "/" + c.name), c.version) << c.name;

    // The read itself goes on with version 0.
    const QString path = Write("huge.hex", ":02000000AABB99\n");
    QByteArray image(16, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0, 16));
    EXPECT_EQ(mFile.GetVersion(), 0);
    EXPECT_EQ(Hex(image), QByteArray("AABB"));
}

TEST_F(TorvuFirmwareFileTest, CypressRowsArePacked288BytesApart)
{
    const QByteArray row(288, '\x5A');
    const QByteArray rowHex = Hex(row);
    const QString path = Write("image.cyacd", "04A211931100\n"
                                              ":0000100120" + rowHex + "00\n"
                                              ":0000110120" + rowHex + "00\n");
    QByteArray image(3 * 288, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0x10 * 256, 3 * 288));
    ASSERT_EQ(image.size(), 2 * 288);
    EXPECT_EQ(static_cast<unsigned char>(image[287]), 0x5A);
    EXPECT_EQ(static_cast<unsigned char>(image[288]), 0x5A);

    const QString shortRow = Write("short.cyacd", "04A211931100\n:000010010000" + Hex(QByteArray(256, 'x')) + "00\n");
    TorvuFirmwareFile file;
    EXPECT_FALSE(file.ReadHexOrSRecFile(shortRow, image, 0x1000, 288));
    EXPECT_EQ(file.GetError(), 2);
}
