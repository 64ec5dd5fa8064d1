/*
 * Drives OODriver against FakeUsbDriver and checks the exact traffic and the decoded results. A
 * test first queues the replies the driver will read, then attaches with SetUsbDriver, calls an
 * operation and inspects what the fake recorded. Models under vendor id 0x2457 talk through bulk
 * endpoints that differ by product, so those tests look at bulk writes. The 0x1234 device uses
 * vendor requests, so its tests compare direction, request, value, index and length. Attaching
 * itself reads a status and initialises, so that traffic must be queued for and then cleared or
 * counted.
 */
#include "ByteList.h"
#include "Spectrometer/OODriver.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using OstranaTest::Bytes;

// Only byte 14 is ever set. The pixel bytes stay zero, so a pixel count seen after an attach with
// this status cannot have come from it.
QByteArray Status(bool highSpeed = false)
{
    QByteArray status(16, '\0');
    status[14] = highSpeed ? 1 : 0;
    return status;
}

// Packs each word low byte first: 0x1FFF becomes FF 1F. The result holds 2 * count bytes.
QByteArray Words(int count, int word)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(word & 0xFF));
        bytes.append(static_cast<char>((word >> 8) & 0xFF));
    }
    return bytes;
}

// A bulk-mode spectrometer answering the status read of the attach.
void AttachBulk(OODriver& driver, FakeUsbDriver& usb, int replyIn, bool highSpeed = false)
{
    // The reply has to be queued before the attach, which reads it at once. Clearing the writes
    // afterwards lets callers count only their own commands. A failed ASSERT here leaves this
    // helper, not the calling test.
    usb.QueueBulkIn(replyIn, Status(highSpeed));
    ASSERT_TRUE(driver.SetUsbDriver(&usb));
    usb.ClearBulkWritten();
}

} // namespace

TEST(OOProtocolTest, StatusLayouts)
{
    // Multi-byte fields are little-endian: bytes 0-1 give 0x0F00 = 3840 pixels, bytes 2-5 give
    // 0x000186A0 = 100000. The differing values in bytes 6 to 11 expose a field read from the
    // wrong offset.
    const unsigned char current[16] = {0x00, 0x0F, 0xA0, 0x86, 0x01, 0x00, 1, 3, 2, 5, 0, 4, 0, 0, 1, 0};
    OOStatus s;
    ASSERT_TRUE(OOProtocol::ParseStatus(current, false, s));
    EXPECT_EQ(s.pixelCount, 3840);
    EXPECT_EQ(s.integrationTime, 100000);
    EXPECT_TRUE(s.lampEnabled);
    EXPECT_EQ(s.triggerMode, 3);
    EXPECT_EQ(s.acquisitionStatus, 2);
    EXPECT_EQ(s.packetsInSpectrum, 5);
    EXPECT_EQ(s.packetCount, 4);
    EXPECT_TRUE(s.highSpeed);
    EXPECT_FALSE(s.timerSwap);

    // In this layout the integration time has two bytes and is scaled by 1000: 0x0064 = 100 gives
    // 100000. The status object is reused on purpose of the last checks: the packet count of 5 and
    // the high-speed flag from the first parse must be reset, even though byte 14 is 1 here too.
    const unsigned char classic[16] = {0x00, 0x08, 0x64, 0x00, 1, 2, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_TRUE(OOProtocol::ParseStatus(classic, true, s));
    EXPECT_EQ(s.pixelCount, 2048);
    EXPECT_EQ(s.integrationTime, 100000);
    EXPECT_TRUE(s.lampEnabled);
    EXPECT_EQ(s.triggerMode, 2);
    EXPECT_EQ(s.acquisitionStatus, 3);
    EXPECT_TRUE(s.timerSwap);
    EXPECT_EQ(s.packetsInSpectrum, 0);
    EXPECT_FALSE(s.highSpeed);
}

TEST(OODriverTest, AttachReadsStatusAndInitialisesOnTheModelsEndpoints)
{
    FakeUsbDriver usb(0x2457, 0x1022);
    usb.QueueBulkIn(0x81, Status(true));
    OODriver driver;
    ASSERT_TRUE(driver.SetUsbDriver(&usb));
    EXPECT_EQ(driver.GetModelName(), QStringLiteral("USB4000"));
    EXPECT_EQ(driver.GetPixelCount(), 3840);
    EXPECT_TRUE(driver.IsHighSpeed());
    EXPECT_FALSE(driver.IsVendorMode());
    // Order matters: the status command 0xFE goes out first and the initialise command 0x01
    // follows once the status has arrived.
    const auto writes = usb.GetBulkWrites(0x01);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], Bytes({0xFE}));
    EXPECT_EQ(writes[1], Bytes({0x01}));
}

TEST(OODriverTest, UnknownProductDetachesAndDropsThePreviousModel)
{
    FakeUsbDriver known(0x2457, 0x1022);
    known.QueueBulkIn(0x81, Status());
    OODriver driver;
    ASSERT_TRUE(driver.SetUsbDriver(&known));
    // The same driver object moves from a working device to an unsupported one. Nothing of the
    // first model may survive, and later operations have to fail without writing to the new
    // device.
    FakeUsbDriver unknown(0x2457, 0x1016);
    EXPECT_FALSE(driver.SetUsbDriver(&unknown));
    EXPECT_EQ(driver.GetUsbDriver(), nullptr);
    EXPECT_TRUE(driver.GetModelName().isEmpty());
    EXPECT_EQ(driver.GetPixelCount(), 0);
    EXPECT_FALSE(driver.SetIntegrationTime(1000));
    QVector<double> pixels;
    EXPECT_FALSE(driver.ReadSpectrum(pixels));
    EXPECT_TRUE(unknown.GetBulkWrites(0x01).empty());
}

TEST(OODriverTest, FailedStatusFailsTheAttach)
{
    FakeUsbDriver usb(0x2457, 0x101E);
    // No reply is queued, so the status read runs into this short timeout. Initialise must then
    // not be sent, which leaves a single write.
    usb.SetBulkReadTimeout(10);
    OODriver driver;
    EXPECT_FALSE(driver.SetUsbDriver(&usb));
    EXPECT_EQ(usb.GetBulkWrites(0x01).size(), 1u);  // the status command only
}

TEST(OODriverTest, BulkCommandsAreByteExact)
{
    struct Case {
        int productID;
        int commandOut;
        int replyIn;
        std::function<void(OODriver&)> call;
        QByteArray bytes;
    };
    // The same integration time is encoded per model: 0x1002 sends 100000 / 1000 = 100 as two
    // bytes (64 00), while 0x1022 sends all of 100000 as four bytes (A0 86 01 00). Endpoints vary
    // as well, so each row names its own pair.
    const Case cases[] = {
        {0x1002, 0x02, 0x87, [](OODriver& d) { d.SetIntegrationTime(100000); }, Bytes({0x02, 0x64, 0x00})},
        {0x1022, 0x01, 0x81, [](OODriver& d) { d.SetIntegrationTime(100000); }, Bytes({0x02, 0xA0, 0x86, 0x01, 0x00})},
        {0x1022, 0x01, 0x81, [](OODriver& d) { d.SetLampState(0, true); }, Bytes({0x03, 0x02})},
        {0x1022, 0x01, 0x81, [](OODriver& d) { d.SetLampState(1, false); }, Bytes({0x03, 0x00, 0x01})},
        {0x1030, 0x01, 0x81, [](OODriver& d) { d.SetTriggerMode(3); }, Bytes({0x0A, 0x03, 0x00})},
        {0x1014, 0x02, 0x87, [](OODriver& d) { d.Initialize(); }, Bytes({0x01})},
    };
    for (const Case& c : cases) {
        FakeUsbDriver usb(0x2457, c.productID);
        OODriver driver;
        // A fresh fake and driver per row keep the cases independent. Because the attach writes
        // are cleared, the Initialize row sees one 0x01 and not also the one sent while attaching.
        AttachBulk(driver, usb, c.replyIn);
        c.call(driver);
        const auto writes = usb.GetBulkWrites(c.commandOut);
        ASSERT_EQ(writes.size(), 1u) << c.productID;
        EXPECT_EQ(writes[0], c.bytes) << c.productID;
    }
}

TEST(OODriverTest, InfoAndSerialNumberTexts)
{
    FakeUsbDriver usb(0x2457, 0x1022);
    OODriver driver;
    AttachBulk(driver, usb, 0x81);
    // The reply is 20 bytes: two header bytes repeating the command, then the text. The explicit
    // length 8 keeps the embedded NUL, which ends the text before the filler.
    usb.QueueBulkIn(0x81, Bytes({0x05, 0x01}) + QByteArray("402.5\0xx", 8) + QByteArray(10, 'y'));
    QString text;
    ASSERT_TRUE(driver.GetInfo(1, text));
    EXPECT_EQ(text, QStringLiteral("402.5"));
    EXPECT_EQ(usb.GetBulkWrites(0x01).back(), Bytes({0x05, 0x01}));
    // No NUL: the text stops at byte 18.
    usb.QueueBulkIn(0x81, Bytes({0x05, 0x02}) + QByteArray(18, 'a'));
    ASSERT_TRUE(driver.GetInfo(2, text));
    // Bytes 2 to 17 make 16 characters; the last two of the 18 letters are left out.
    EXPECT_EQ(text, QString(16, QLatin1Char('a')));

    // The serial number reply has one header byte, so the text starts at byte 1 and ends at the
    // NUL.
    usb.QueueBulkIn(0x81, QByteArray("\x08USB4C01234\0", 12));
    EXPECT_EQ(driver.GetSerialNumber(), QStringLiteral("USB4C01234"));
}

TEST(OODriverTest, HighSpeedSpectrumComesInTwoPartsFromTwoEndpoints)
{
    FakeUsbDriver usb(0x2457, 0x1012);
    OODriver driver;
    AttachBulk(driver, usb, 0x81, true);
    // The first 1024 pixels come from endpoint 0x86 and the other 2816 from 0x82, followed by one
    // closing byte: 2816 * 2 + 1 = 5633.
    QByteArray first = Words(1024, 0x1FFF);
    QByteArray second = Words(2816, 0x2000) + Bytes({0x69});
    ASSERT_EQ(second.size(), 5633);
    usb.QueueBulkIn(0x86, first);
    usb.QueueBulkIn(0x82, second);
    QVector<double> pixels;
    ASSERT_TRUE(driver.ReadSpectrum(pixels));
    ASSERT_EQ(pixels.size(), 3840);
    // The expected values match a flip of bit 0x2000 before scaling: 0x1FFF becomes 0x3FFF =
    // 16383, full scale, and 0x2000 becomes 0. Pixels 1023 and 1024 check the seam between the two
    // parts.
    EXPECT_DOUBLE_EQ(pixels[0], 16383 / 163.83);
    EXPECT_NEAR(pixels[1023], 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(pixels[1024], 0.0);
    EXPECT_EQ(usb.GetBulkWrites(0x01).back(), Bytes({0x09, 0x00}));
}

TEST(OODriverTest, ClassicSpectrumInterleavesLowAndHighBytes)
{
    FakeUsbDriver usb(0x2457, 0x1002);
    OODriver driver;
    AttachBulk(driver, usb, 0x87);
    QByteArray raw;
    // Each 128-byte block holds 64 low bytes and then the 64 matching high bytes, so 32 blocks
    // give 2048 pixels.
    for (int b = 0; b < 32; ++b) {
        raw.append(QByteArray(64, static_cast<char>(b)));  // low bytes
        raw.append(QByteArray(64, '\x10'));                 // high bytes
    }
    raw.append('\x69');
    ASSERT_EQ(raw.size(), 4097);
    usb.QueueBulkIn(0x82, raw);
    QVector<double> pixels;
    ASSERT_TRUE(driver.ReadSpectrum(pixels));
    ASSERT_EQ(pixels.size(), 2048);
    EXPECT_DOUBLE_EQ(pixels[0], 0x1000 / 40.96);
    // Pixel 1989 is the sixth of block 31, with low byte 0x1F and high byte 0x10, hence 0x101F.
    EXPECT_DOUBLE_EQ(pixels[64 * 31 + 5], 0x101F / 40.96);

    // Fewer than 64 pixels: nothing is converted.
    usb.QueueBulkIn(0x82, QByteArray(100, '\x7F'));
    // 100 bytes count as 50 pixels but fill no whole block. The read still succeeds and yields
    // zeros, not values left from the previous spectrum.
    ASSERT_TRUE(driver.ReadSpectrum(pixels));
    ASSERT_EQ(pixels.size(), 50);
    EXPECT_DOUBLE_EQ(pixels[0], 0.0);

    usb.QueueBulkIn(0x82, QByteArray(1, '\x7F'));
    // A single byte holds no complete pixel, so the read fails.
    EXPECT_FALSE(driver.ReadSpectrum(pixels));
}

TEST(OODriverTest, OwnModelTakesVendorRequests)
{
    FakeUsbDriver usb(0x1234, 0x0020);
    usb.SetDefaultResults(true, true);
    usb.AddInReply(254, 0, 0, Status());
    OODriver driver;
    ASSERT_TRUE(driver.SetUsbDriver(&usb));
    EXPECT_TRUE(driver.IsVendorMode());
    EXPECT_FALSE(driver.IsTethra());
    EXPECT_DOUBLE_EQ(driver.GetMinWavelength(), 380.0);
    EXPECT_DOUBLE_EQ(driver.GetMaxWavelength(), 950.0);
    // The attach makes exactly two calls: the 16-byte status read, then the initialise request.
    auto calls = usb.GetVendorCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].in);
    EXPECT_EQ(calls[0].request, 254);
    EXPECT_EQ(calls[0].length, 16);
    EXPECT_EQ(calls[1].request, 1);
    EXPECT_FALSE(calls[1].in);

    struct Case {
        const char* name;
        std::function<void(OODriver&)> call;
        bool in;
        int request, value, index, length;
    };
    // Arguments travel in value and index. An integration time is split over both: 0x00012345
    // gives value 0x2345 and index 0x0001. Length is nonzero only where data bytes follow the
    // request.
    const Case cases[] = {
        {"integration", [](OODriver& d) { d.SetIntegrationTime(0x00012345); }, false, 2, 0x2345, 0x0001, 0},
        {"lamp", [](OODriver& d) { d.SetLampState(2, true); }, false, 3, 1, 2, 0},
        {"trigger", [](OODriver& d) { d.SetTriggerMode(4); }, false, 10, 4, 0, 0},
        {"info slot", [](OODriver& d) { QString t; d.GetInfo(3, t); }, true, 5, 3, 0, 20},
        {"info block", [](OODriver& d) { char b[8]; int g; d.GetInfo(b, 8, &g); }, true, 5, 0, 0xA500, 8},
        {"set info", [](OODriver& d) { d.SetInfo("abcd", 4); }, false, 5, 0, 0xA500, 4},
        {"serial", [](OODriver& d) { d.GetSerialNumber(); }, true, 8, 0, 0, 64},
        {"gain", [](OODriver& d) { d.SetAdcGain(7); }, false, 32, 7, 0, 0},
        {"stored offset", [](OODriver& d) { d.GetStoredAdcOffset(); }, true, 36, 0, 0, 2},
        {"lamp intensity", [](OODriver& d) { d.GetLampIntensity(1); }, true, 34, 0, 1, 1},
        {"stored lamp", [](OODriver& d) { d.SetStoredLampIntensity(1, 200); }, false, 37, 200, 1, 0},
        {"start", [](OODriver& d) { d.StartSampling(); }, false, 130, 0, 0, 0},
        {"fet", [](OODriver& d) { d.SetVUsbSwitchFET(1); }, false, 251, 1, 0x2900, 0},
    };
    for (const Case& c : cases) {
        // Clearing before each call shows that every operation in the table costs exactly one
        // request.
        usb.ClearVendorCalls();
        c.call(driver);
        calls = usb.GetVendorCalls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].in, c.in) << c.name;
        EXPECT_EQ(calls[0].request, c.request) << c.name;
        EXPECT_EQ(calls[0].value, c.value) << c.name;
        EXPECT_EQ(calls[0].index, c.index) << c.name;
        EXPECT_EQ(calls[0].length, c.length) << c.name;
    }

    usb.AddInReply(33, 0, 0, Bytes({0x34, 0xF2}));
    // The two bytes are little-endian and unsigned. Sign extension would make 0xF234 negative and
    // blur it with the failure result -1.
    EXPECT_EQ(driver.GetAdcOffset(), 0xF234);
    usb.AddInFailure(34, 0, 2);
    EXPECT_EQ(driver.GetLampIntensity(2), -1);
    usb.AddInReply(8, 0, 0, QByteArray("TS0042\0", 7));
    EXPECT_EQ(driver.GetSerialNumber(), QStringLiteral("TS0042"));
}

TEST(OODriverTest, OwnModelSpectrumByRequestAndBulkOrThroughTheAdapter)
{
    FakeUsbDriver usb(0x1234, 0x0020);
    usb.SetDefaultResults(true, true);
    usb.AddInReply(254, 0, 0, Status());
    OODriver driver;
    ASSERT_TRUE(driver.SetUsbDriver(&usb));
    // The spectrum is requested with an OUT request 9 and then fetched from bulk endpoint 0x82. A
    // word of 4095 is full scale: 4095 / 40.95 = 100.
    usb.QueueBulkIn(0x82, Words(3694, 4095));
    QVector<double> pixels;
    ASSERT_TRUE(driver.ReadSpectrum(pixels));
    ASSERT_EQ(pixels.size(), 3694);
    EXPECT_DOUBLE_EQ(pixels[0], 100.0);
    ASSERT_EQ(usb.GetVendorCalls(9).size(), 1u);
    EXPECT_FALSE(usb.GetVendorCalls(9)[0].in);

    FakeUsbDriver tethra(0x1234, 0x0020);
    // Transport type 2 makes the driver fetch the spectrum as the reply to an IN request 9, 3694 *
    // 2 = 7388 bytes, with no bulk read. 819 / 40.95 gives 20.
    tethra.SetTransportType(2);
    tethra.SetDefaultResults(true, true);
    tethra.AddInReply(254, 0, 0, Status());
    tethra.AddInReply(9, 0, 0, Words(3694, 819));
    ASSERT_TRUE(driver.SetUsbDriver(&tethra));
    EXPECT_TRUE(driver.IsTethra());
    ASSERT_TRUE(driver.ReadSpectrum(pixels));
    EXPECT_DOUBLE_EQ(pixels[3693], 819 / 40.95);
    ASSERT_EQ(tethra.GetVendorCalls(9).size(), 1u);
    EXPECT_TRUE(tethra.GetVendorCalls(9)[0].in);
    EXPECT_EQ(tethra.GetVendorCalls(9)[0].length, 7388);
    EXPECT_EQ(tethra.GetBulkReadCount(0x82), 0);
}

TEST(OODriverTest, VendorOnlyOperationsFailInBulkMode)
{
    FakeUsbDriver usb(0x2457, 0x1022);
    OODriver driver;
    AttachBulk(driver, usb, 0x81);
    // The fake is set to accept vendor requests, so the failures below come from the driver, and
    // the empty call list confirms that nothing was sent.
    usb.SetDefaultResults(true, true);
    EXPECT_FALSE(driver.SetAdcGain(1));
    EXPECT_EQ(driver.GetAdcOffset(), -1);
    EXPECT_EQ(driver.GetStoredLampIntensity(0), -1);
    EXPECT_FALSE(driver.StartSampling());
    EXPECT_FALSE(driver.SetVUsbSwitchFET(1));
    EXPECT_TRUE(usb.GetVendorCalls().empty());
}
