/*
 * Exercises the loading of firmware images from Intel HEX, S-record, .cyacd, raw binary and banked
 * files, and the lookup of their versions. The tests put small files into a temporary directory,
 * read them through a window given by start address and size, and compare bytes, version and error
 * code. ReadHexOrSRecFile fills the caller's buffer, while ReadFirmwareFromFile builds mImage over
 * a fill byte; both cut the image after the last byte loaded. Error 1 means a file that cannot be
 * opened, 2 content that is refused, 3 banks that disagree and 4 a short read.
 */
#include "Files/TorvuFirmwareFile.h"
#include "Firmware/IntelHexText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// Google Test builds a new fixture for each test, so the directory starts empty and mFile unused.
// Within one test the files stay, and a versions.txt or bank file written earlier can affect later
// reads.
class TorvuFirmwareFileTest : public ::testing::Test
{
protected:
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = mDir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // EXPECT, not ASSERT, because ASSERT returns without a value and this method must return a
        // path. The file is closed when it goes out of scope, so the text is on disk before the
        // caller uses the path.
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
    // The highest byte loaded is at 0x10010 + 3, so the image is cut to 0x10014 bytes.
    ASSERT_EQ(image.size(), 0x10014);
    EXPECT_EQ(Hex(image.mid(0x10010, 4)), QByteArray("01020304"));
    // Had the base of 0x10000 outlived the end record, these two bytes would be at 0x10008
    // instead.
    EXPECT_EQ(Hex(image.mid(8, 2)), QByteArray("AABB"));
    EXPECT_EQ(mFile.GetError(), 0);
}

TEST_F(TorvuFirmwareFileTest, RecordsCrossingTheWindowAreDroppedWhole)
{
    const QString path = Write("window.hex",
                               ":020FFF001111CE\n"   // 0x0FFF..0x1000: starts 1 before
                               ":021000002222AA\n"   // 0x1000..0x1001: inside
                               ":0210FF00333389\n"); // 0x10FF..0x1100: ends 1 after
    QByteArray image(0x100, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0x1000, 0x100));
    // The window covers 0x1000 to 0x10FF. Clipping the outer records instead of dropping them
    // would put 11 at offset 0 until 22 replaced it, and 33 at offset 0xFF, which would stretch
    // the image to 0x100 bytes.
    EXPECT_EQ(Hex(image), QByteArray("2222"));
}

TEST_F(TorvuFirmwareFileTest, BlankLinesAreSkippedAndTheImageIsCutToItsEnd)
{
    // A blank line mid-file neither drops the records after it nor, at the
    // end, leaves the rest of the buffer in the image.
    const QString path = Write("blank.hex", ":02000000AABB99\n\n \t\r\n:02001000CCDD45\n\n");
    QByteArray image(64, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0, 64));
    // The last record starts at 0x10 and holds two bytes, so the image ends at 0x12 out of the 64
    // bytes passed in.
    ASSERT_EQ(image.size(), 0x12);
    EXPECT_EQ(Hex(image.left(2)), QByteArray("AABB"));
    EXPECT_EQ(Hex(image.mid(0x10)), QByteArray("CCDD"));
}

TEST_F(TorvuFirmwareFileTest, SRecordsOfEveryAddressWidth)
{
    const QString path = Write("image.S28",
                               "S00600004844521B\n"
                               "S1050200AABB93\n"
                               "S206000204CCDD4A\n"
                               "S30700000206EEFF03\n"
                               "S804000200F9\n");
    QByteArray image(16384, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 512, 16384));
    ASSERT_EQ(image.size(), 8);
    // The window starts at 512, or 0x200. S1 puts AABB at offset 0, S2 puts CCDD at 0x204 - 0x200
    // = 4 and S3 puts EEFF at 6. Offsets 2 and 3 keep the zeros of the buffer, and the S0 header
    // adds nothing to the image.
    EXPECT_EQ(Hex(image), QByteArray("AABB0000CCDDEEFF"));
}

TEST_F(TorvuFirmwareFileTest, MalformedAndMissingFiles)
{
    QByteArray image(16, '\0');
    EXPECT_FALSE(mFile.ReadHexOrSRecFile(mDir.path() + "/none.hex", image, 0, 16));
    EXPECT_EQ(mFile.GetError(), 1);

    // Each text breaks one rule: a character that is no hex digit, a count of 4 with only two
    // bytes behind it, a missing checksum byte, a line that is no record, and a record type that
    // is no digit.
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
        // A new reader for each case, so that an error 2 left by the case before cannot pass for
        // this one.
        TorvuFirmwareFile file;
        const QString path = Write("bad.hex", c.text);
        EXPECT_FALSE(file.ReadHexOrSRecFile(path, image, 0, 16)) << c.name;
        EXPECT_EQ(file.GetError(), 2) << c.name;
    }
}

TEST_F(TorvuFirmwareFileTest, VersionFromHeaderOrVersionsFile)
{
    const QString path = Write("Header.S28", "Version-0207\r\nS1050200AABB93\n");
    QByteArray image(16, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 512, 16));
    // The four digits are two decimal pairs, 02 and 07, packed as major * 65536 + minor.
    // versions.txt does not exist yet, so this version can only come from the header line, which
    // is itself kept out of the image.
    EXPECT_EQ(mFile.GetVersion(), 2 * 65536 + 7);
    EXPECT_EQ(Hex(image), QByteArray("AABB"));

    Write("versions.txt", "other.hex 9.9\nheader.s28\nHEADER.S28   3.4\n");
    TorvuFirmwareFile listed;
    bool hasHeader = false;
    // The listed 3.4 wins over the 2.7 in the header, though hasHeader still reports that a header
    // is there. The first header.s28 line has no version and is passed over, and the name matches
    // in any case.
    EXPECT_EQ(listed.ExtractVersionFromFile(path, &hasHeader), 3 * 65536 + 4);
    EXPECT_TRUE(hasHeader);
    EXPECT_EQ(listed.ExtractVersionFromVersionsFile(mDir.path() + "/other.hex"), 9 * 65536 + 9);
    EXPECT_EQ(listed.ExtractVersionFromVersionsFile(mDir.path() + "/missing.hex"), 0);
}

TEST_F(TorvuFirmwareFileTest, VersionTooLargeForTheResultCountsAsNone)
{
    // A version is major * 65536 + minor in an int, so the major part may reach 32767 and the
    // minor 65535. 32767.65535 gives 2147483647, the largest 32-bit int, while 32768.0 would be
    // one more than that and counts as no version.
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
    // After the colon come 00, the row number 0010 and the length 0120, which is 288. The window
    // starts at 0x10 * 256, so row 0x10 lands at offset 0 and row 0x11 at 288.
    const QString path = Write("image.cyacd", "04A211931100\n"
                                              ":0000100120" + rowHex + "00\n"
                                              ":0000110120" + rowHex + "00\n");
    QByteArray image(3 * 288, '\0');
    ASSERT_TRUE(mFile.ReadHexOrSRecFile(path, image, 0x10 * 256, 3 * 288));
    ASSERT_EQ(image.size(), 2 * 288);
    EXPECT_EQ(static_cast<unsigned char>(image[287]), 0x5A);
    // Bytes 287 and 288 are the end of the first row and the start of the second. A gap between
    // the rows would leave a zero at 288.
    EXPECT_EQ(static_cast<unsigned char>(image[288]), 0x5A);

    // The length field here reads 0100, or 256, where the rows above have 0120. Such a row is
    // refused with error 2.
    const QString shortRow = Write("short.cyacd", "04A211931100\n:000010010000" + Hex(QByteArray(256, 'x')) + "00\n");
    TorvuFirmwareFile file;
    EXPECT_FALSE(file.ReadHexOrSRecFile(shortRow, image, 0x1000, 288));
    EXPECT_EQ(file.GetError(), 2);
}

namespace {

// The reader takes bare line feeds.
QByteArray Record(int type, unsigned int offset, const QByteArray& data)
{
    return IntelHexText::Record(type, offset, data, "\n");
}

// 16-byte data records covering [from, to) of a 64 KB bank, byte = value(address).
QByteArray Bank(unsigned int from, unsigned int to, const std::function<char(unsigned int)>& value)
{
    QByteArray text;
    // Records are written 16 bytes at a time, so to - from must be a multiple of 16; otherwise the
    // last record would run past to. Offsets have 16 bits, which is why a bank ends at 0x10000 at
    // the latest.
    for (unsigned int a = from; a < to; a += 16) {
        QByteArray data;
        for (unsigned int i = 0; i < 16; ++i)
            data.append(value(a + i));
        text += Record(0, a, data);
    }
    return text + Record(1, 0, QByteArray());
}

} // namespace

TEST_F(TorvuFirmwareFileTest, TypeFourRecordsPlaceDataAboveSixtyFourKilobytes)
{
    const QString path = Write("upper.hex", ":020000040001F9\n:0400000001020304F2\n");
    ASSERT_TRUE(mFile.ReadFirmwareFromFile(path, 0, 0x20000, 0xFF));
    ASSERT_EQ(mFile.mImage.size(), 0x10004);
    EXPECT_EQ(Hex(mFile.mImage.mid(0x10000, 4)), QByteArray("01020304"));
    EXPECT_EQ(static_cast<unsigned char>(mFile.mImage[0x8000]), 0xFF) << "gaps keep the fill";
    // 15 has bits 0 to 3 set: a single file counts as the four lowest banks.
    EXPECT_EQ(mFile.GetBankMask(), 15);
    EXPECT_EQ(mFile.GetStartAddress(), 0u);
}

TEST_F(TorvuFirmwareFileTest, ChecksumsAreChecked)
{
    // Each file is one digit away from a valid one. HEX bytes with their checksum must add up to 0
    // modulo 256: 04 + 01 + 02 + 03 + 04 is 0x0E, so F2 is right and F3 is not. S-records use the
    // complement of the low byte of the sum: 05 + 02 + 00 + AA + BB is 0x16C, which calls for 93
    // and not 92.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"data digit", ":020000040001F9\n:0400000001020305F2\n"},
        {"checksum digit", ":020000040001F9\n:0400000001020304F3\n"},
        {"extended address", ":020000040001F8\n:0400000001020304F2\n"},
        {"end record", ":00000001FE\n"},
        {"s1", "S1050200AABB92\n"},
        {"s3", "S30700000206EEFF04\n"},
    };
    for (const auto& c : cases) {
        TorvuFirmwareFile file;
        const QString path = Write("sum.hex", c.text);
        EXPECT_FALSE(file.ReadFirmwareFromFile(path, 0, 0x20000, 0xFF)) << c.name;
        EXPECT_EQ(file.GetError(), 2) << c.name;
    }
}

TEST_F(TorvuFirmwareFileTest, FillWindowAndCut)
{
    // Data at 0x10..0x13 and 0x40..0x41 of a window from 0x1000.
    const QString path = Write("fill.hex", Record(0, 0x1010, QByteArray::fromHex("01020304")) +
                                               Record(0, 0x1040, QByteArray::fromHex("AABB")) +
                                               Record(0, 0x0FFF, QByteArray::fromHex("EEEE")));
    ASSERT_TRUE(mFile.ReadFirmwareFromFile(path, 0x1000, 0x100, 0x5A));
    ASSERT_EQ(mFile.mImage.size(), 0x42);
    // The record at 0x0FFF starts one byte before the window and is dropped whole; otherwise its
    // second EE would show at offset 0.
    EXPECT_EQ(mFile.mImage.left(0x10), QByteArray(0x10, '\x5A'));
    EXPECT_EQ(Hex(mFile.mImage.mid(0x10, 4)), QByteArray("01020304"));
    // The gap runs from 0x14 to 0x3F, which is 0x2C bytes.
    EXPECT_EQ(mFile.mImage.mid(0x14, 0x2C), QByteArray(0x2C, '\x5A'));
    EXPECT_EQ(Hex(mFile.mImage.mid(0x40)), QByteArray("AABB"));
}

TEST_F(TorvuFirmwareFileTest, BankedFiles)
{
    // Content for addresses below 0xC000, which must be the same in every bank file. Each bank has
    // its own data from 0xC000 up.
    const auto common = [](unsigned int a) { return char((a * 3) & 0xFF); };
    // Bank 3 alone: a 64 KB image, the three lower banks counted as loaded.
    Write("big.h03", Bank(0, 0x10000, [&](unsigned int a) { return a < 0xC000 ? common(a) : char(0x33); }));
    TorvuFirmwareFile one;
    // No big.hex exists, so the reader turns to the bank files big.h03, big.h04 and so on beside
    // it.
    ASSERT_TRUE(one.ReadFirmwareFromFile(mDir.path() + "/big.hex", 0, 0x1C000, 0xFF));
    EXPECT_EQ(one.GetError(), 0);
    EXPECT_EQ(one.GetBankMask(), 15);
    ASSERT_EQ(one.mImage.size(), 0x10000);
    EXPECT_EQ(one.mImage[0x1234], common(0x1234));
    EXPECT_EQ(one.mImage.mid(0xC000), QByteArray(0x4000, '\x33'));

    // Banks 3 and 5 (4 missing): bank 5's upper part goes to 0x14000.
    Write("big.h05", Bank(0, 0x10000, [&](unsigned int a) { return a < 0xC000 ? common(a) : char(0x55); }));
    TorvuFirmwareFile two;
    ASSERT_TRUE(two.ReadFirmwareFromFile(mDir.path() + "/big.hex", 0, 0x1C000, 0xFF));
    // Bits 0 to 3 for bank 3 and those below it, plus bit 5 for bank 5: 0x0F + 0x20 = 0x2F.
    EXPECT_EQ(two.GetBankMask(), 0x2F);
    // Bank n puts its upper 0x4000 bytes at 0xC000 + (n - 3) * 0x4000. For bank 5 that is 0x14000,
    // so the image ends at 0x18000.
    ASSERT_EQ(two.mImage.size(), 0x18000);
    EXPECT_EQ(two.mImage.mid(0xC000, 0x4000), QByteArray(0x4000, '\x33'));
    EXPECT_EQ(two.mImage.mid(0x10000, 0x4000), QByteArray(0x4000, '\xFF')) << "bank 4 keeps the fill";
    EXPECT_EQ(two.mImage.mid(0x14000, 0x4000), QByteArray(0x4000, '\x55'));

    // A bank whose common part differs.
    Write("big.h06", Bank(0, 0x10000, [&](unsigned int a) { return a == 0x100 ? char(1) : a < 0xC000 ? common(a) : char(6); }));
    TorvuFirmwareFile disagree;
    EXPECT_FALSE(disagree.ReadFirmwareFromFile(mDir.path() + "/big.hex", 0, 0x1C000, 0xFF));
    EXPECT_EQ(disagree.GetError(), 3);

    // Without bank 3 nothing is read.
    TorvuFirmwareFile none;
    Write("part.h04", Bank(0, 0x10000, common));
    EXPECT_FALSE(none.ReadFirmwareFromFile(mDir.path() + "/part.hex", 0, 0x1C000, 0xFF));
    EXPECT_EQ(none.GetError(), 1);

    // A bank that does not parse ends the read.
    Write("bad.h03", ":02000000AAXB00\n");
    TorvuFirmwareFile bad;
    EXPECT_FALSE(bad.ReadFirmwareFromFile(mDir.path() + "/bad.hex", 0, 0x1C000, 0xFF));
    EXPECT_EQ(bad.GetError(), 2);
}

TEST_F(TorvuFirmwareFileTest, RawBinaryFiles)
{
    QByteArray payload(100, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i);
    const QString plain = Write("plain.bin", payload);
    ASSERT_TRUE(mFile.ReadDataFromRawBinaryFile(plain));
    EXPECT_EQ(mFile.mImage, payload);
    EXPECT_EQ(mFile.GetVersion(), 0);

    const QString headed = Write("headed.bin", "Version-0310\r\n" + payload);
    TorvuFirmwareFile withHeader;
    ASSERT_TRUE(withHeader.ReadDataFromRawBinaryFile(headed));
    // The header line is taken off the front, so the image is the 100 payload bytes alone. 0310 is
    // read as the decimal pairs 3 and 10.
    EXPECT_EQ(withHeader.mImage, payload);
    EXPECT_EQ(withHeader.GetVersion(), 3 * 65536 + 10);

    // A header and nothing after it is the whole image.
    const QString only = Write("only.bin", "Version-0310\r\n");
    TorvuFirmwareFile headerOnly;
    ASSERT_TRUE(headerOnly.ReadDataFromRawBinaryFile(only));
    EXPECT_EQ(headerOnly.mImage, QByteArray("Version-0310\r\n"));

    TorvuFirmwareFile missing;
    EXPECT_FALSE(missing.ReadDataFromRawBinaryFile(mDir.path() + "/none.bin"));
    EXPECT_EQ(missing.GetError(), 1);
}

TEST_F(TorvuFirmwareFileTest, RawFileReadShortIsErrorFour)
{
    // A kernel attribute file claims a page but holds a few bytes.
    const QString source = QStringLiteral("/sys/devices/system/cpu/online");
    QFile probe(source);
    // Skips the test where the file is absent or reports no more bytes than it holds, since a
    // short read cannot be brought about there.
    if (!probe.open(QIODevice::ReadOnly) || probe.size() <= probe.readAll().size())
        GTEST_SKIP() << "no attribute file reporting more than it holds";
    const QString link = mDir.path() + "/short.bin";
    ASSERT_TRUE(QFile::link(source, link));
    EXPECT_FALSE(mFile.ReadDataFromRawBinaryFile(link));
    EXPECT_EQ(mFile.GetError(), 4);
}

TEST_F(TorvuFirmwareFileTest, NamesResolveIgnoringCaseOnlyWhenUnambiguous)
{
    const QString upper = Write("MfgProg.hex", Record(0, 0, QByteArray::fromHex("01")));
    EXPECT_EQ(TorvuFirmwareFile::ResolvePath(mDir.path() + "/mfgprog.hex"), upper);
    EXPECT_EQ(TorvuFirmwareFile::ResolvePath(upper), upper);
    ASSERT_TRUE(mFile.ReadFirmwareFromFile(mDir.path() + "/MFGPROG.HEX", 0, 16, 0));
    EXPECT_EQ(Hex(mFile.mImage), QByteArray("01"));

    // Two names that differ only in case need a file system that tells them apart. Neither is
    // preferred for "twice.hex", so the path comes back as asked, just as for a name that matches
    // nothing.
    Write("Twice.hex", "");
    Write("TWICE.hex", "");
    const QString asked = mDir.path() + "/twice.hex";
    EXPECT_EQ(TorvuFirmwareFile::ResolvePath(asked), asked);
    EXPECT_EQ(TorvuFirmwareFile::ResolvePath(mDir.path() + "/absent.hex"), mDir.path() + "/absent.hex");

    // versions.txt is found in any case too.
    Write("VERSIONS.TXT", "mfgprog.hex 4.2\n");
    EXPECT_EQ(mFile.ExtractVersionFromVersionsFile(upper), 4 * 65536 + 2);
}

TEST_F(TorvuFirmwareFileTest, VersionsFileGrammar)
{
    const QString path = Write("versions.txt",
                               "# firmware versions\n"
                               "Cordel.hex\t2.5   # trailing comment\n"
                               "cordel.HEX 9.9\n"            // later line: ignored
                               "Rovant.hex\n"                // name only: skipped
                               "ROVANT.hex 3\n"
                               "Quenta.hex build:1.10 -opt-osx:1.2 -opt-nochrome:1.4 -opt-other:7.7\n"
                               "Halda.hex 1.1 -OPT-ALL:1.0 -opt-allx:0.9\n"
                               "Lobrex.hex :5.1 -opt-all\n"
                               "  \r\n"
                               + QByteArray(300, 'x') + " 1.0\n"
                               "Vectrol.hex 0.2\r\n");
    const QList<TorvuFirmwareFile::VersionsEntry> entries = TorvuFirmwareFile::ReadVersionsFile(path);
    const struct {
        const char* name;
        int version;
        int optional;
        bool listed;
    } cases[] = {
        {"cordel.hex", 2 * 65536 + 5, 0, true},
        {"Rovant.hex", 3 * 65536, 0, true},
        {"Quenta.hex", 1 * 65536 + 10, 1 * 65536 + 4, true},
        {"Halda.hex", 1 * 65536 + 1, 0 * 65536 + 9, true},
        {"Lobrex.hex", 1, 0, true},  // ":" first is no prefix: read as ".1"
        {"Vectrol.hex", 2, 0, true},
        {"Missing.hex", 0, 0, false},
    };
    for (const auto& c : cases) {
        const TorvuFirmwareFile::VersionsEntry* entry = TorvuFirmwareFile::FindVersionsEntry(entries, c.name);
        // Stops the test on a mismatch, before an entry that should exist but does not is read
        // through a null pointer.
        ASSERT_EQ(entry != nullptr, c.listed) << c.name;
        if (!entry)
            continue;
        EXPECT_EQ(entry->mVersion, c.version) << c.name;
        EXPECT_EQ(entry->mOptionalVersion, c.optional) << c.name;
    }
    EXPECT_TRUE(TorvuFirmwareFile::ReadVersionsFile(mDir.path() + "/none.txt").isEmpty());
}
