/*
 * Tests the Kessa byte blocks on their own, then the driver against a fake device reached through
 * a pseudo-terminal or a fake USB adapter. The fixture writes a patch program and a firmware image
 * into a temporary resource folder, and Connect brings them to the device in stages: the patch in
 * the Rom state, the firmware in the Patch state, after which it runs in the Ram state. The fake's
 * state and downloaded bytes show how far the driver got.
 */
#include "ByteList.h"
#include "Kessa/FakeKessaDevice.h"
#include "Kessa/KessaDriver.h"
#include "Kessa/KessaProtocol.h"
#include "Serial/SerialPort.h"
#include "Serial/USBToSerialDriver.h"
#include "System/ZModuleInstance.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using OstranaTest::Bytes;

// Each offset has its own value, 0x40 up to 0xB5, so a moved or altered byte shows. Offset 35
// holds 99, which differs from both values that Connect is expected to put there.
QByteArray Patch()
{
    QByteArray patch(118, '\0');
    for (int i = 0; i < patch.size(); ++i)
        patch[i] = static_cast<char>(0x40 + i);
    return patch;
}

// 300 bytes do not fit one download block, so the image goes out as 240 + 60. The cast keeps the
// low byte of i * 7, and since 7 is odd the pattern repeats only after 256 bytes.
QByteArray Firmware()
{
    QByteArray image(300, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    return image;
}

// S2 records of 16 bytes each at 512 onwards.
QByteArray SRecords(const QByteArray& image)
{
    QByteArray text = "S00600004844521B\n";
    // The count covers three address bytes, the data and the checksum, hence size + 4. The first
    // record starts with S214000200; the last one has only 12 data bytes and the count 16, written
    // as 10 in hex.
    for (int at = 0; at < image.size(); at += 16) {
        const QByteArray chunk = image.mid(at, 16);
        const int address = 512 + at;
        // The checksum is the complement of the byte sum of count, address and data.
        unsigned int sum = unsigned(chunk.size() + 4) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
        for (char c : chunk)
            sum += static_cast<unsigned char>(c);
        text += "S2" + QByteArray::number(chunk.size() + 4, 16).rightJustified(2, '0').toUpper()
                + QByteArray::number(address, 16).rightJustified(6, '0').toUpper() + chunk.toHex().toUpper()
                + QByteArray::number(~sum & 0xFF, 16).rightJustified(2, '0').toUpper() + "\n";
    }
    return text + "S804000200F9\n";
}

class KessaDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mResources.isValid());
        // The resource path is shared by the whole process. It is kept so that TearDown can put it
        // back, or later tests would look in a folder that is deleted with mResources.
        mSavedResourcePath = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(mResources.path());
        QDir(mResources.path()).mkpath(QStringLiteral("Firmware"));
        WriteFirmwareFile("KessaPatch.bin", Patch());
        WriteFirmwareFile("KessaRam.S28", SRecords(Firmware()));
        ASSERT_TRUE(mPort.OpenPort(mDevice.PortName()));
        mDriver.SetSerialPort(&mPort);
    }
    void TearDown() override
    {
        mPort.ClosePort();
        ZModuleInstance::SetCommonResourcePath(mSavedResourcePath);
    }

    // WriteOnly truncates an existing file, so tests can call this again to replace the good image
    // from SetUp with a shorter or unsuitable one.
    void WriteFirmwareFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(mResources.path() + QStringLiteral("/Firmware/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir mResources;
    QString mSavedResourcePath;
    FakeKessaDevice mDevice;
    SerialPort mPort;
    KessaDriver mDriver;
};

} // namespace

TEST(KessaProtocolTest, DownloadBlocksAndCommands)
{
    const QByteArray full(240, '\x01');
    const QByteArray block = KessaProtocol::DownloadBlock(512, reinterpret_cast<const unsigned char*>(full.data()), 240);
    EXPECT_EQ(block.left(5), Bytes({0x02, 0xF4, 0x00, 0x02, 0x00}));
    EXPECT_EQ(block.size(), 5 + 240 + 1);

    const unsigned char last[3] = {1, 2, 3};
    // The last byte is the complement of the sum of everything after the leading 0x02: 7 + 0 + 3 +
    // 2 + 1 + 2 + 3 = 18 = 0x12, which gives 0xED.
    EXPECT_EQ(KessaProtocol::DownloadBlock(0x0302, last, 3), Bytes({0x02, 0x07, 0x00, 0x03, 0x02, 1, 2, 3, 0xED}));

    EXPECT_EQ(KessaProtocol::SamplePeriodsCommand(0x01020304, 0x0A0B0C0D, 0x1234, true),
              Bytes({0x12, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0x12, 0x34, 1}));
    EXPECT_EQ(KessaProtocol::TriggerCommand(2, true, 0x1FF), Bytes({0x13, 2, 1, 0x01, 0xFF}));
    EXPECT_EQ(KessaProtocol::InputSelectCommand(1, 0x105), Bytes({0x11, 1, 0x05}));
    EXPECT_EQ(KessaProtocol::RmsResolutionCommand(4), Bytes({0x14, 4}));
}

TEST(KessaProtocolTest, IdentifyFields)
{
    const QByteArray modelOnly = "Kessai  ";
    auto id = KessaProtocol::ParseIdentify(reinterpret_cast<const unsigned char*>(modelOnly.data()), 8);
    EXPECT_TRUE(KessaProtocol::IsKessa(id));
    EXPECT_TRUE(id.version.isEmpty());
    EXPECT_TRUE(id.kind.isEmpty());

    const QByteArray ram = "Kessai  1.1 RAM         ";
    id = KessaProtocol::ParseIdentify(reinterpret_cast<const unsigned char*>(ram.data()), ram.size());
    EXPECT_EQ(id.version, QStringLiteral("1.1"));
    EXPECT_EQ(id.kind, QStringLiteral("RAM"));

    const QByteArray other = "kessai  1.1 RAM";
    id = KessaProtocol::ParseIdentify(reinterpret_cast<const unsigned char*>(other.data()), other.size());
    EXPECT_FALSE(KessaProtocol::IsKessa(id));
}

TEST_F(KessaDriverTest, IdentifyReportsProgramAndVersion)
{
    ASSERT_TRUE(mPort.SetParams(19200, ISerialPort::NoParity, 8, 1));
    bool isRam = true;
    bool other = false;
    ASSERT_TRUE(mDriver.Identify(&isRam, &other));
    EXPECT_FALSE(isRam);
    EXPECT_TRUE(other);

    // A reply that names no program kind counts as the other program, not as RAM.
    mDevice.SetReply(FakeKessaDevice::Rom, "Kessai  ");
    isRam = true;
    other = false;
    ASSERT_TRUE(mDriver.Identify(&isRam, &other));
    EXPECT_FALSE(isRam);
    EXPECT_TRUE(other);

    mDevice.SetState(FakeKessaDevice::Ram, 19200);
    ASSERT_TRUE(mDriver.Identify(&isRam, &other));
    EXPECT_TRUE(isRam);
    EXPECT_FALSE(other);
}

// Both flag pointers may be null. Without an answer the request is repeated once, and then the
// call gives up.
TEST_F(KessaDriverTest, SilentLineFailsAfterTwoAttempts)
{
    mDevice.SetSilent(true);
    EXPECT_FALSE(mDriver.Identify(nullptr, nullptr));
    EXPECT_EQ(mDevice.GetIdentifyCount(), 2);
}

TEST_F(KessaDriverTest, DownloadSplitsIntoEchoedBlocks)
{
    const QByteArray data = Firmware();
    ASSERT_TRUE(mDriver.Download(512, data.constData(), data.size()));
    EXPECT_EQ(mDevice.Downloaded(FakeKessaDevice::Rom), data);
    const QByteArray wire = mDevice.Pty().Received();
    EXPECT_EQ(wire.left(5), Bytes({0x02, 0xF4, 0x00, 0x02, 0x00}));
    // The first block takes 5 + 240 + 1 = 246 bytes, so the second starts there, with 60 data
    // bytes for address 512 + 240 = 752 = 0x0002F0.
    EXPECT_EQ(wire.mid(246, 5), Bytes({0x02, 60 + 4, 0x00, 0x02, 0xF0}));

    mDevice.Pty().ClearReceived();
    EXPECT_TRUE(mDriver.Download(512, data.constData(), 0));
    EXPECT_TRUE(mDevice.Pty().Received().isEmpty());

    mDevice.CorruptNextEcho();
    EXPECT_FALSE(mDriver.Download(512, data.constData(), data.size()));
}

TEST_F(KessaDriverTest, ConnectLoadsPatchAndFirmwareOnAPlainPort)
{
    ASSERT_TRUE(mDriver.Connect());
    EXPECT_EQ(mDevice.GetState(), FakeKessaDevice::Ram);
    const QByteArray patch = mDevice.Downloaded(FakeKessaDevice::Rom);
    ASSERT_EQ(patch.size(), 118);
    // Connect sets byte 35 of the patch according to the port: 25 here, where the line stays at
    // 19200, and 3 through the adapter, which runs at 125000. The bytes before it must arrive as
    // they are in the file.
    EXPECT_EQ(static_cast<unsigned char>(patch[35]), 25);
    EXPECT_EQ(patch.left(35), Patch().left(35));
    EXPECT_EQ(mDevice.Downloaded(FakeKessaDevice::Patch), Firmware());
    EXPECT_EQ(mDevice.Pty().SlaveBaudRate(), 19200);

    // Connecting again finds the RAM firmware running.
    mDevice.Pty().ClearReceived();
    ASSERT_TRUE(mDriver.Connect());
    EXPECT_EQ(mDevice.Pty().Received(), Bytes({0x01}));
}

// The patch is already running when the missing image is noticed, so the device is left in the
// Patch state, not in Rom.
TEST_F(KessaDriverTest, ConnectFailsWithoutFirmwareImage)
{
    QFile::remove(mResources.path() + QStringLiteral("/Firmware/KessaRam.S28"));
    EXPECT_FALSE(mDriver.Connect());
    EXPECT_EQ(mDevice.GetState(), FakeKessaDevice::Patch);
    EXPECT_TRUE(mDevice.Downloaded(FakeKessaDevice::Patch).isEmpty());
}

TEST_F(KessaDriverTest, ConnectFailsOnAnImageWithoutDataInTheWindow)
{
    // The record is well formed, as 05 + AA + BB = 0x16A gives the checksum 95, but its two bytes
    // lie at address 0, below 512, so there is nothing to download.
    WriteFirmwareFile("KessaRam.S28", "S1050000AABB95\n");
    EXPECT_FALSE(mDriver.Connect());
    EXPECT_TRUE(mDevice.Downloaded(FakeKessaDevice::Patch).isEmpty());
}

TEST_F(KessaDriverTest, ConnectFailsWithoutThePatchProgram)
{
    // 100 bytes are not the 118 of a patch program, so the file is refused before any download and
    // the device stays in Rom.
    WriteFirmwareFile("KessaPatch.bin", QByteArray(100, 'x'));
    EXPECT_FALSE(mDriver.Connect());
    EXPECT_EQ(mDevice.GetState(), FakeKessaDevice::Rom);
    EXPECT_TRUE(mDevice.Downloaded(FakeKessaDevice::Rom).isEmpty());
}

TEST_F(KessaDriverTest, RunCommandsAreWrittenWhole)
{
    mDevice.SetState(FakeKessaDevice::Ram, 19200);
    ASSERT_TRUE(mDriver.SetInputSelect(1, 2));
    ASSERT_TRUE(mDriver.SetSamplePeriods(1000, 2000, 10, false));
    ASSERT_TRUE(mDriver.SetTrigger(0, false, 512));
    ASSERT_TRUE(mDriver.SetRMSResolution(3));
    ASSERT_TRUE(mDriver.StartSampling());
    ASSERT_TRUE(mDriver.DoOneShotSample());
    ASSERT_TRUE(mDriver.StopSampling());
    // The seven commands add up to 25 bytes. Waiting for all of them keeps the comparison from
    // seeing only the first part.
    ASSERT_TRUE(mDevice.Pty().WaitForReceived(3 + 12 + 5 + 2 + 3));
    EXPECT_EQ(mDevice.Pty().Received(), Bytes({0x11, 1, 2, 0x12, 0, 0, 0x03, 0xE8, 0, 0, 0x07, 0xD0, 0, 10, 0, 0x13, 0, 0,
                                              0x02, 0x00, 0x14, 3, 0x21, 0x27, 0x22}));
}

TEST(KessaDriverDetachedTest, EverythingFailsWithoutAPort)
{
    KessaDriver driver;
    EXPECT_FALSE(driver.Connect());
    EXPECT_FALSE(driver.Identify(nullptr, nullptr));
    EXPECT_FALSE(driver.Download(512, "x", 1));
    EXPECT_FALSE(driver.StartSampling());
    EXPECT_FALSE(driver.WriteData(1));
    int got = 0;
    char buf[2];
    EXPECT_FALSE(driver.ReadData(buf, 2, &got, 0));
}

namespace {

class KessaAdapterTest : public KessaDriverTest
{
protected:
    void SetUp() override
    {
        KessaDriverTest::SetUp();
        mUsb.SetBulkReadTimeout(20);
        mDevice.AttachToAdapter(mUsb);
        mAdapter.SetUsbDriver(&mUsb);
        mAdapter.EnableRecv();
        mDriver.SetSerialPort(&mAdapter);
    }
    void TearDown() override
    {
        // The adapter's thread has to stop first, so that it no longer uses the fake while the
        // handler is removed and the base closes down.
        mAdapter.KillThread();
        mUsb.SetWriteHandler(nullptr);
        KessaDriverTest::TearDown();
    }

    FakeUsbDriver mUsb{0x1234, 256};
    USBToSerialDriver mAdapter{true};
};

} // namespace

TEST_F(KessaAdapterTest, RunningFirmwareAnswersAtTheAdaptersSpeed)
{
    mDevice.SetState(FakeKessaDevice::Ram, 125000);
    ASSERT_TRUE(mDriver.Connect());
    // One request is enough, so the adapter's 125000 is tried before any other speed.
    EXPECT_EQ(mDevice.GetIdentifyCount(), 1);
    EXPECT_EQ(mUsb.GetBulkWritten(2), Bytes({0x01}));
}

TEST_F(KessaAdapterTest, PatchSwitchesTheLineTo125000)
{
    ASSERT_TRUE(mDriver.Connect());
    EXPECT_EQ(mDevice.GetState(), FakeKessaDevice::Ram);
    const QByteArray patch = mDevice.Downloaded(FakeKessaDevice::Rom);
    ASSERT_EQ(patch.size(), 118);
    EXPECT_EQ(static_cast<unsigned char>(patch[35]), 3);
    EXPECT_EQ(mDevice.Downloaded(FakeKessaDevice::Patch), Firmware());
}
