/*
 * Checks how TrelisDriver builds its sensor, sampling and status requests, how it retries, and how
 * it decodes the answers, with a FakeUsbDriver as the device. A request travels as a control
 * transfer or, once Rig::Tunnel has fetched the command endpoints, as a framed bulk write answered
 * by a header and data. The tunnel tests compare raw bytes and damage reply headers on purpose;
 * the others look at recorded requests, results and pauses. Sequence counters are static members
 * of the driver, so tests read them first and compare relative to that value.
 */
#include "Trelis/TrelisDriver.h"
#include "TrelisVendorRequestCase.h"
#include "Trelis/TrelisProtocol.h"

#include "Catalogue/DatasheetManager.h"
#include "DataSheetImageBuilder.h"
#include "HardwareCatalogueFolder.h"
#include "Usb/FakeUsbDriver.h"

#include <QDomDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A driver on a fake device, with the retry pauses recorded instead of slept.
struct Rig
{
    Rig() : driver(false)
    {
        driver.mUsbDriver = &device;
        // The function stores the address of this Rig, and the driver that of the device, so a Rig
        // must not be copied or moved.
        driver.SetSleepFunction([this](unsigned int ms) { pauses.push_back(ms); });
    }
    // Makes the driver tunnel its requests over bulk endpoints 0x01 / 0x81.
    void Tunnel()
    {
        // The endpoint query itself still runs as a control transfer, so it has to succeed before
        // the device is switched to tunnelling. Clearing the calls afterwards leaves a test with
        // its own requests only. The ASSERT leaves just this method when it fails, not the calling
        // test.
        device.AddInReply(240, 0, 0, Hex("8101"));
        ASSERT_TRUE(driver.GetCmdEndpoints());
        device.EnableCommandTunnel(0x01, 0x81);
        device.ClearVendorCalls();
    }
    FakeUsbDriver device;
    TrelisDriver driver;
    std::vector<unsigned int> pauses;
};

// Makes a datasheet image with the name at offset 58, followed by a 0 byte if there is room. The
// filler is 0x11 and not 0, so the text has no other end: a reader that misses the terminator
// would run into filler.
QByteArray NameImage(const QByteArray& name, int size = 256)
{
    QByteArray image(size, '\x11');
    image.replace(58, name.size(), name);
    if (58 + name.size() < size)
        image[58 + name.size()] = '\0';
    return image;
}

} // namespace

TEST(TrelisDriverTest, CommandEndpointsNeedOneInAndOneOut)
{
    struct Case
    {
        const char* answer;
        bool ok;
        unsigned in;
        unsigned out;
    };
    // Bit 7 marks an IN endpoint, so 81 and 01 are accepted in either order. Two of the same
    // direction or a single byte fail, and both endpoint members must then be 0.
    const Case cases[] = {
        {"8101", true, 0x81, 0x01}, {"0181", true, 0x81, 0x01}, {"8182", false, 0, 0},
        {"0102", false, 0, 0},      {"81", false, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device.AddInReply(240, 0, 0, Hex(c.answer));
        EXPECT_EQ(rig.driver.GetCmdEndpoints(), c.ok) << c.answer;
        EXPECT_EQ(rig.driver.mCmdInEndpoint, c.in);
        EXPECT_EQ(rig.driver.mCmdOutEndpoint, c.out);
    }
}

TEST(TrelisDriverTest, TunnelledInRequestBytes)
{
    Rig rig;
    rig.Tunnel();
    rig.device.AddInReply(242, 0, 0, Hex("0305") + QByteArray("v3.5"));
    // Read after Tunnel and before the request, because earlier tests in the same run may have
    // moved the counter.
    const std::uint16_t sequence = TrelisDriver::sTunnelInSequence.load();
    long major = 0;
    long minor = 0;
    char text[16] = {};
    ASSERT_TRUE(rig.driver.GetFirmwareVersion(major, minor, text, sizeof(text)));
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 5);
    EXPECT_STREQ(text, "v3.5");

    const auto writes = rig.device.GetBulkWrites(0x01);
    ASSERT_EQ(writes.size(), 1u);
    // The header starts with 0x1357 and the sequence number, both low byte first. Then come 80 for
    // IN, f2 for request 242, value 0, index 0 and length 0x003f, the 63 bytes asked for.
    QByteArray expected = Hex("5713");
    expected += static_cast<char>(sequence & 0xFF);
    expected += static_cast<char>(sequence >> 8);
    expected += Hex("80f2000000003f00");
    EXPECT_EQ(writes[0].toHex(), expected.toHex());
    // The cast makes the comparison hold when the counter wraps from 0xFFFF to 0.
    EXPECT_EQ(TrelisDriver::sTunnelInSequence.load(), static_cast<std::uint16_t>(sequence + 1));
    EXPECT_EQ(rig.device.PendingBulkInChunks(0x81), 0);
    // No control transfer was used.
    for (const auto& call : rig.device.GetVendorCalls())
        EXPECT_TRUE(call.tunnelled);
}

TEST(TrelisDriverTest, TunnelledInReplyLongerThanAskedIsRefusedUnread)
{
    Rig rig;
    rig.Tunnel();
    rig.device.AddInReply(145, 0, 0, Hex("3412"));
    // The call asks for 2 bytes but the header announces 10. The driver must give up on the header
    // alone, because reading that much would overrun what was asked for.
    rig.device.ForceNextTunnelHeader(10, 0);
    EXPECT_EQ(rig.driver.GetStartFrame(), -1);
    EXPECT_EQ(rig.device.PendingBulkInChunks(0x81), 1);  // the data stays unread
}

TEST(TrelisDriverTest, TunnelledInReplyHeaderChecks)
{
    {
        Rig rig;
        rig.Tunnel();
        rig.device.AddInReply(243, 0, 0, QByteArray());
        int received = 5;
        // Nothing is asked for, so a null buffer is allowed. The received count is still written,
        // from 5 to 0.
        EXPECT_TRUE(rig.driver.VendorRequestIn(243, 0, 0, nullptr, 0, &received));
        EXPECT_EQ(received, 0);
    }
    {
        Rig rig;
        rig.Tunnel();
        rig.device.AddInReply(145, 0, 0, QByteArray());  // announces 0 bytes
        int received = 5;
        unsigned char buffer[2] = {};
        // Fewer bytes than asked for is no error at this level. A caller such as GetStartFrame has
        // to check the count itself.
        EXPECT_TRUE(rig.driver.VendorRequestIn(145, 0, 0, buffer, 2, &received));
        EXPECT_EQ(received, 0);
    }
    for (int status : {1, 0x8000}) {
        Rig rig;
        rig.Tunnel();
        rig.device.AddInReply(145, 0, 0, QByteArray());
        rig.device.ForceNextTunnelHeader(0, status);
        EXPECT_EQ(rig.driver.GetStartFrame(), -1);
    }
    {
        Rig rig;
        rig.Tunnel();
        rig.device.AddInReply(145, 0, 0, QByteArray());
        rig.device.ForceNextTunnelHeader(0, 0, 0x2469);
        EXPECT_EQ(rig.driver.GetStartFrame(), -1);
    }
}

TEST(TrelisDriverTest, TunnelledOutRequestBytes)
{
    Rig rig;
    rig.Tunnel();
    rig.device.AddOutResult(129, 0, 2, true);
    const std::uint16_t sequence = TrelisDriver::sTunnelOutSequence.load();
    ASSERT_TRUE(rig.driver.SetSampleConfig(2, 1000, 4, 1, 0, 1, 9));
    const auto writes = rig.device.GetBulkWrites(0x01);
    ASSERT_EQ(writes.size(), 2u);
    QByteArray expected = Hex("5713");
    expected += static_cast<char>(sequence & 0xFF);
    expected += static_cast<char>(sequence >> 8);
    // The same layout as for IN, with 00 as direction: request 0x81 is 129, value 0, index 2 for
    // the channel, and length 8. The 8 data bytes follow as a separate bulk write, and 1000
    // appears in them as e8 03.
    expected += Hex("0081000002000800");
    EXPECT_EQ(writes[0].toHex(), expected.toHex());
    EXPECT_EQ(writes[1].toHex(), QByteArray("e803040001000109"));
    EXPECT_EQ(TrelisDriver::sTunnelOutSequence.load(), static_cast<std::uint16_t>(sequence + 1));
}

TEST(TrelisDriverTest, TunnelledOutReplyMustBeEmptyAndClean)
{
    struct Case
    {
        int length;
        int status;
        int magic;
        bool ok;
    };
    // Only the first reply is accepted. Each of the others differs from it in one field, so a
    // length, a status or a wrong magic number is enough to fail the request.
    const Case cases[] = {{0, 0, 0x2468, true}, {4, 0, 0x2468, false}, {0, 1, 0x2468, false}, {0, 0, 0x1357, false}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Tunnel();
        rig.device.AddOutResult(198, 0x11, 2, true);
        rig.device.ForceNextTunnelHeader(c.length, c.status, c.magic);
        EXPECT_EQ(rig.driver.SendCommand(2, 0x11), c.ok) << c.length << " " << c.status;
    }
    Rig rig;
    rig.Tunnel();
    // Here the request never reaches the device: the bulk write of the header fails, and the call
    // has to report that instead of waiting for a reply.
    rig.device.FailNextBulkWrite(0x01);
    EXPECT_FALSE(rig.driver.SendCommand(2, 0x11));
}

TEST(TrelisDriverTest, ConcurrentTunnelledRequestsKeepTheirOwnReplies)
{
    Rig rig;
    rig.Tunnel();
    // Fills the reply with the channel number from the index field. If the two threads mixed their
    // exchanges on the shared endpoints, a sample would hold the other channel's byte.
    rig.device.AddHandler(true, 33, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                          [](const FakeUsbDriver::VendorCall& call, QByteArray& reply) {
                              reply = QByteArray(call.length, static_cast<char>(call.index));
                              return true;
                          });
    // Both threads add to this counter, so it has to be atomic.
    std::atomic<int> mismatches{0};
    auto worker = [&](int channel) {
        for (int i = 0; i < 150; ++i) {
            unsigned char sample[6] = {};
            int received = 0;
            if (!rig.driver.GetOneSample(channel, sample, 6, &received) || received != 6) {
                ++mismatches;
                continue;
            }
            for (unsigned char byte : sample) {
                if (byte != channel)
                    ++mismatches;
            }
        }
    };
    QThread* a = QThread::create(worker, 1);
    QThread* b = QThread::create(worker, 2);
    a->start();
    b->start();
    // Both threads must have ended before they are deleted and before the Rig they use goes out of
    // scope.
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(TrelisDriverTest, RequestsOfTheCodeTable)
{
    using Case = TrelisVendorRequestCase;
    const unsigned char two[] = {0x12, 0x34};
    // With three command bytes the first moves into the high byte of the index, above the channel:
    // 02 12 34 on channel 1 gives index 0x0201 and value 0x1234. With two, both go into the value,
    // the first one on top.
    const unsigned char three[] = {0x02, 0x12, 0x34};
    unsigned char buffer[16] = {};
    // After the call come the direction (true for IN), request, value, index, length and data in
    // hex. For the sensor commands the value holds the command and the index the channel. Several
    // calls that only switch something, such as SetConvLED, are IN requests of length 0.
    const Case cases[] = {
        {"SendCommand", [](TrelisDriver& d) { return d.SendCommand(2, 0x11); }, false, 198, 0x11, 2, 0, ""},
        {"SendRdCommand", [&](TrelisDriver& d) { return d.SendRdCommand(1, 5, buffer, 4); }, true, 198, 5, 1, 4, ""},
        {"SendWrCommand", [](TrelisDriver& d) { return d.SendWrCommand(1, 6, "\x01\x02", 2); }, false, 198, 6, 1, 2,
         "0102"},
        {"SendRdCommand no byte", [&](TrelisDriver& d) { return d.SendRdCommand(3, buffer, 2); }, true, 198, 0, 3, 2,
         ""},
        {"SendWrCommand no byte", [](TrelisDriver& d) { return d.SendWrCommand(3, "\x07", 1); }, false, 198, 0, 3, 1,
         "07"},
        {"two command bytes", [&](TrelisDriver& d) { return d.SendRdCommandBytes(1, two, 2, buffer, 3); }, true, 198,
         0x1234, 1, 3, ""},
        {"three command bytes", [&](TrelisDriver& d) { return d.SendWrCommandBytes(1, three, 3, nullptr, 0); }, false,
         198, 0x1234, 0x201, 0, ""},
        {"GetValidMeasurements", [&](TrelisDriver& d) { return d.GetValidMeasurements(2, 4, buffer); }, true, 198, 64,
         2, 4, ""},
        {"WriteBuffer", [](TrelisDriver& d) { return d.WriteBuffer(1, 7, "abc", 3); }, false, 195, 7, 1, 3, "616263"},
        {"ReadBuffer", [&](TrelisDriver& d) { return d.ReadBuffer(2, 9, buffer, 5, nullptr); }, true, 195, 9, 2, 5,
         ""},
        {"SetSampleConfig", [](TrelisDriver& d) { return d.SetSampleConfig(2, 1000, 4, 1, 0, 1, 9); }, false, 129, 0, 2,
         8, "e803040001000109"},
        {"SetConvLED", [](TrelisDriver& d) { return d.SetConvLED(3, true); }, true, 249, 1, 3, 0, ""},
        {"Locate", [](TrelisDriver& d) { return d.Locate(2, 0x55); }, true, 239, 0x55, 2, 0, ""},
        {"SetConvPower", [](TrelisDriver& d) { return d.SetConvPower(false); }, true, 250, 0, 0, 0, ""},
        {"AbortCurrentXfer", [](TrelisDriver& d) { return d.AbortCurrentXfer(); }, true, 243, 0, 0, 0, ""},
        {"InvalidVendorRequest", [](TrelisDriver& d) { return d.InvalidVendorRequest(); }, true, 255, 0, 0, 0, ""},
        {"SetHostControlsSampling", [](TrelisDriver& d) { return d.SetHostControlsSampling(true); }, true, 138, 1, 0, 0,
         ""},
        {"SetMacroParams",
         [](TrelisDriver& d) {
             const std::int32_t params[] = {1, -2};
             return d.SetMacroParams(1, 3, params, 2);
         },
         false, 142, 3, 1, 8, "01000000feffffff"},
        {"SetSetupState",
         [](TrelisDriver& d) {
             _TORVU_USB_SENSOR_SETUP_DATA setup = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
             return d.SetSetupState(4, &setup);
         },
         false, 141, 0, 4, 10, "00010203040506070809"},
        {"WriteDataSheet header",
         [](TrelisDriver& d) {
             // In an image of at least a header the first six bytes are replaced: 1234 as d2 04,
             // 256 as 00 01 and the length 8 as 08 00. The bytes 55 66 after them stay.
             unsigned char image[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x66};
             return d.WriteDataSheet(2, image, 1234, 256, 8);
         },
         false, 2, 0, 2, 8, "d204000108005566"},
        {"WriteDataSheet short",
         [](TrelisDriver& d) {
             // Five bytes cannot hold those six, so they go out as given.
             unsigned char image[5] = {1, 2, 3, 4, 5};
             return d.WriteDataSheet(2, image, 1234, 256, 5);
         },
         false, 2, 0, 2, 5, "0102030405"},
        {"WriteByte", [](TrelisDriver& d) { return d.WriteByte(1, 0x21, 0x7F); }, false, 198, 0x21, 1, 1, "7f"},
        {"GetOneSample", [&](TrelisDriver& d) { return d.GetOneSample(5, buffer, 6, nullptr); }, true, 33, 0, 5, 6, ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Both directions succeed by default, so a row needs no rule of its own and a failure can
        // only come from the driver.
        rig.device.SetDefaultResults(true, true);
        EXPECT_TRUE(c.call(rig.driver)) << c.name;
        ExpectOnlyVendorRequest(rig.device, c);
    }
}

TEST(TrelisDriverTest, EveryRequestFailsWithoutTransport)
{
    TrelisDriver driver(false);
    // Starts at 7 to show that a failed call resets the output to 0 and does not leave the old
    // mask. The sensor name below is cleared in the same way.
    int mask = 7;
    EXPECT_FALSE(driver.GetConnectedSensors(mask));
    EXPECT_EQ(mask, 0);
    EXPECT_FALSE(driver.SendCommand(0, 1));
    EXPECT_EQ(driver.GetStartFrame(), -1);
    // Set before GetSensorID, which pauses between its attempts; without it the test would really
    // wait.
    driver.SetSleepFunction([](unsigned int) {});
    EXPECT_EQ(driver.GetSensorID(0), 0);
    QString name = QStringLiteral("old");
    EXPECT_FALSE(driver.GetSensorName(0, name));
    EXPECT_TRUE(name.isEmpty());
    // Preparation reports success even with no transport, and only the flag shows that nothing was
    // found.
    EXPECT_TRUE(driver.DoKDPPrep());
    EXPECT_FALSE(driver.mIsKDP);
}

TEST(TrelisDriverTest, SensorIdNeedsFourEqualReadings)
{
    struct Case
    {
        const char* name;
        std::vector<QByteArray> readings;  // empty array: a failed request
        int expected;
        int requests;
        std::vector<unsigned int> pauses;
    };
    const QByteArray fail;
    const QByteArray five = Hex("0500");
    const QByteArray six = Hex("0600");
    // Four equal readings are needed, with 50 ms after each reading that does not finish the job.
    // A failure waits 100 ms, the third one 1000 ms, and the fourth ends the search with 0.
    // Failures leave the series alone, but a different value restarts it: 5, 6, 6, 6, 6 takes five
    // requests. Values that keep changing end after ten readings, so the eleventh in the last case
    // is not used.
    const Case cases[] = {
        {"steady", {five, five, five, five}, 5, 4, {50, 50, 50}},
        {"changes once", {five, six, six, six, six}, 6, 5, {50, 50, 50, 50}},
        {"failures between readings", {fail, five, fail, five, fail, five, fail, five}, 0, 7,
         {100, 50, 100, 50, 1000, 50}},
        {"failures do not break the series", {five, fail, five, five, five}, 5, 5, {50, 100, 50, 50}},
        {"one byte counts as a failure", {Hex("05"), Hex("05"), Hex("05"), Hex("05")}, 0, 4, {100, 100, 1000}},
        {"never settles", {five, six, five, six, five, six, five, six, five, six, five}, 0, 10,
         {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        Rig rig;
        // An empty array becomes a failed request; the one-byte replies are successful requests
        // that the driver itself has to count as failures.
        for (const QByteArray& reading : c.readings)
            rig.device.AddInReply(1, 0, 3, reading, !reading.isEmpty());
        EXPECT_EQ(rig.driver.GetSensorID(3), c.expected) << c.name;
        EXPECT_EQ(static_cast<int>(rig.device.GetVendorCalls(1).size()), c.requests) << c.name;
        EXPECT_EQ(rig.pauses, c.pauses) << c.name;
    }
}

TEST(TrelisDriverTest, SensorNameIsTheTerminatedTextAtOffset58)
{
    struct Case
    {
        QByteArray reply;
        bool ok;
        QString name;
    };
    // The name is read as UTF-8, so C5 BE becomes the single character U+017E. That literal is
    // split because b and a are hex digits and would extend the escape. A cut at 61 leaves bytes
    // 58 to 60, "Lon", without a terminator, and 40 bytes end before the name starts.
    const Case cases[] = {
        {NameImage("Temperature"), true, QStringLiteral("Temperature")},
        {NameImage("pH"), true, QStringLiteral("pH")},
        {NameImage("O"), true, QStringLiteral("O")},
        {NameImage("Dru\xC5\xBE" "ba"), true, QStringLiteral("Dru\u017Eba")},
        {NameImage("Long").left(61), false, QString()},   // cut before its 0 byte
        {NameImage("").left(100), false, QString()},      // empty name
        {QByteArray(40, 'x'), false, QString()},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device.AddInReply(1, 0, 2, c.reply);
        QString name = QStringLiteral("previous");
        EXPECT_EQ(rig.driver.GetSensorName(2, name), c.ok) << c.reply.mid(58, 8).constData();
        EXPECT_EQ(name, c.name);
        // A reply without a usable name is asked for again, ten requests in all, and unlike the
        // sensor id without a pause.
        EXPECT_EQ(rig.device.GetVendorCalls(1).size(), c.ok ? 1u : 10u);
        EXPECT_EQ(rig.device.GetVendorCalls(1)[0].length, 256);
        EXPECT_TRUE(rig.pauses.empty());
    }
}

TEST(TrelisDriverTest, SensorNameRetriesUntilAReadSucceeds)
{
    Rig rig;
    // The failed request is used up first, then the good image, so two requests are enough and no
    // more follow.
    rig.device.AddInFailure(1, 0, 2);
    rig.device.AddInReply(1, 0, 2, NameImage("Force"));
    QString name;
    EXPECT_TRUE(rig.driver.GetSensorName(2, name));
    EXPECT_EQ(name, QStringLiteral("Force"));
    EXPECT_EQ(rig.device.GetVendorCalls(1).size(), 2u);
}

TEST(TrelisDriverTest, SensorDatasheetHeaderLimits)
{
    struct Case
    {
        int id, maxSize, size, extension;
        int expectedRead;  // 0: refused
    };
    // Ids from 1 to 28672 are accepted, and sizes up to 8192. An extension below 4 is not added to
    // the length, so 100 with 3 reads 100 bytes, while 100 with 4 reads 104.
    const Case cases[] = {
        {0, 100, 100, 0, 0},      {28673, 100, 100, 0, 0}, {5, 3, 100, 0, 0},     {5, 100, 8193, 0, 0},
        {5, 100, 100, 8193, 0},   {5, 8193, 100, 0, 0},    {5, 100, 100, 3, 100}, {5, 100, 100, 4, 104},
        {28672, 8192, 8192, 0, 8192},
    };
    for (const Case& c : cases) {
        Rig rig;
        unsigned char header[8];
        TrelisProtocol::WriteLE16(header, static_cast<std::uint16_t>(c.id));
        TrelisProtocol::WriteLE16(header + 2, static_cast<std::uint16_t>(c.maxSize));
        TrelisProtocol::WriteLE16(header + 4, static_cast<std::uint16_t>(c.size));
        TrelisProtocol::WriteLE16(header + 6, static_cast<std::uint16_t>(c.extension));
        // The device answers with its datasheet memory whatever the length.
        rig.device.AddInReply(1, 0, 0, QByteArray(reinterpret_cast<const char*>(header), 8) + QByteArray(9000, '\0'));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Sensor"));
        // False in the accepted cases too, because zeros follow the header and no datasheet can be
        // imported from them. What matters here is the length the driver asked for.
        EXPECT_FALSE(rig.driver.GetSensorDataSheet(0, element));
        const auto calls = rig.device.GetVendorCalls(1);
        if (c.expectedRead == 0) {
            // A refused header is read five times, always with 8 bytes; the sizes in it must not
            // lead to a longer read.
            EXPECT_EQ(calls.size(), 5u) << c.id << " " << c.maxSize << " " << c.size << " " << c.extension;
            for (const auto& call : calls)
                EXPECT_EQ(call.length, 8);
        } else {
            ASSERT_EQ(calls.size(), 6u);
            EXPECT_EQ(calls[1].length, c.expectedRead);
        }
    }
}

TEST(TrelisDriverTest, SensorDatasheetIsImportedFromTheImage)
{
    // The loaded catalogue lists no sensors, so what ends up in the element comes from the image.
    OstranaTest::HardwareCatalogueFolder folder(QStringLiteral("<Datasheets><Sensors/></Datasheets>"));
    OstranaTest::HardwareCatalogueFolder::Load();
    OstranaTest::DataSheetImageBuilder builder;
    builder.sensorID = 1234;
    builder.name = "Force Sensor";
    const QByteArray image = builder.Build();

    Rig rig;
    rig.device.AddInFailure(1, 0, 1);
    // One rule serves both reads that follow the failure: the header, and then the whole image
    // with the length worked out from that header. That makes three requests.
    rig.device.AddInReply(1, 0, 1, image);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    ASSERT_TRUE(rig.driver.GetSensorDataSheet(1, element));
    EXPECT_FALSE(element.attributes().isEmpty() && element.childNodes().isEmpty());
    const auto calls = rig.device.GetVendorCalls(1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].length, image.size());
}

TEST(TrelisDriverTest, FirmwareVersionText)
{
    struct Case
    {
        QByteArray reply;
        bool ok;
        long size;
        long major, minor;
        const char* text;
    };
    // The two version numbers are signed bytes, so ff 80 gives -1 and -128. With room for 3
    // characters "ABCDEF" is cut to "AB" and its terminator. A failed request sets the numbers to
    // 0 and the text to empty, replacing the 99s and the z filler.
    const Case cases[] = {
        {Hex("0102") + "Build 7", true, 16, 1, 2, "Build 7"},
        {Hex("0102"), true, 16, 1, 2, ""},
        {Hex("0102") + "ABCDEF", true, 3, 1, 2, "AB"},  // room kept for the terminator
        {Hex("ff80") + "x", true, 16, -1, -128, "x"},
        {Hex("0102") + "x", false, 16, 0, 0, ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device.AddInReply(242, 0, 0, c.reply, c.ok);
        long major = 99;
        long minor = 99;
        char text[16];
        std::memset(text, 'z', sizeof(text));
        EXPECT_EQ(rig.driver.GetFirmwareVersion(major, minor, text, c.size), c.ok);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_STREQ(text, c.text);
        if (c.size < 16) {
            EXPECT_EQ(text[c.size], 'z');  // nothing written past the given size
        }
        EXPECT_EQ(rig.device.GetVendorCalls(242)[0].length, 63);
    }
}

TEST(TrelisDriverTest, ChannelStatusFields)
{
    Rig rig;
    // Byte 0 is the state and byte 1 the presence flag. Four signed 16-bit numbers follow from
    // offset 2, low byte first: ff fe is 0xFEFF, or -257. Bytes 10 to 13 are flags, and byte 14 is
    // signed, so fd is -3.
    rig.device.AddInReply(241, 0, 3, Hex("02010100fffe0300040000010000fd00"));
    bool present = false;
    EXPECT_FALSE(rig.driver.SensorDetected(3, &present));  // byte 10 clear: not ready
    EXPECT_TRUE(present);
    int state = 0, w2 = 0, w4 = 0, w8 = 0, w6 = 0, b14 = 0;
    bool p = false, f11 = false, f12 = true, f13 = true, ready = true;
    // The number from offset 8 is returned before the one from offset 6; the values 4 and 3 would
    // show a swap.
    ASSERT_TRUE(rig.driver.GetConvStatus(3, &state, &p, &w2, &w4, &w8, &w6, &f11, &f12, &f13, &ready, &b14));
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(p);
    EXPECT_EQ(w2, 1);
    EXPECT_EQ(w4, -257);
    EXPECT_EQ(w6, 3);
    EXPECT_EQ(w8, 4);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(f11);
    EXPECT_FALSE(f12);
    EXPECT_FALSE(f13);
    EXPECT_EQ(b14, -3);

    Rig ready2;
    // Eleven bytes reach just up to the ready flag in byte 10, and that is enough here. Ready and
    // present are separate: the call returns true while present is false.
    ready2.device.AddInReply(241, 0, 0, Hex("0000000000000000000001"));
    EXPECT_TRUE(ready2.driver.SensorDetected(0, &present));
    EXPECT_FALSE(present);

    Rig failing;
    present = true;
    EXPECT_FALSE(failing.driver.SensorDetected(0, &present));
    EXPECT_FALSE(present);
}

TEST(TrelisDriverTest, SmallAnswers)
{
    {
        Rig rig;
        rig.device.AddInReply(236, 0, 0, Hex("05"));
        int mask = 0;
        EXPECT_TRUE(rig.driver.GetConnectedSensors(mask));
        EXPECT_EQ(mask, 5);
    }
    {
        Rig rig;
        // The request succeeds but brings no byte. That counts as a failure, and the mask is
        // cleared from 3 to 0.
        rig.device.AddInReply(236, 0, 0, QByteArray());
        int mask = 3;
        EXPECT_FALSE(rig.driver.GetConnectedSensors(mask));
        EXPECT_EQ(mask, 0);
    }
    {
        Rig rig;
        rig.device.AddInReply(145, 0, 0, Hex("3412"));
        EXPECT_EQ(rig.driver.GetStartFrame(), 0x1234);
        Rig shorter;
        shorter.device.AddInReply(145, 0, 0, Hex("34"));
        EXPECT_EQ(shorter.driver.GetStartFrame(), -1);
    }
    {
        Rig rig;
        // The second number has just its top bit set, so it checks that the four bytes are put
        // together without losing the sign.
        rig.device.AddInReply(142, 2, 1, Hex("0700000000000080"));
        std::int32_t params[2] = {};
        EXPECT_TRUE(rig.driver.GetMacroParams(1, 2, params, 2));
        EXPECT_EQ(params[0], 7);
        EXPECT_EQ(params[1], static_cast<std::int32_t>(0x80000000u));
    }
    Rig rig;
    // These calls are decided inside the driver: a null setup or buffer is refused, null
    // preferences are accepted, and none of them sends a request.
    EXPECT_EQ(rig.driver.GetInterruptMsg(), 0);
    EXPECT_TRUE(rig.driver.SetLocalPrefs(nullptr));
    EXPECT_FALSE(rig.driver.SetSetupState(0, nullptr));
    EXPECT_FALSE(rig.driver.ReadBuffer(0, 0, nullptr, 4, nullptr));
    EXPECT_TRUE(rig.device.GetVendorCalls().empty());
}

TEST(TrelisDriverTest, KdpPreparation)
{
    struct Case
    {
        int product;
        QByteArray version;
        bool kdp;
        bool drain;
        size_t requests;
    };
    // Versions from 0.2 on keep the drain flag. 0.1 clears it, and so does ff 05, whose first byte
    // is signed and reads as -1. Product 6 is not asked for its version at all and ends with both
    // flags false.
    const Case cases[] = {
        {8, Hex("0002"), true, true, 1},  {8, Hex("0001"), true, false, 1}, {8, Hex("0100"), true, true, 1},
        {8, Hex("ff05"), true, false, 1}, {6, Hex("0002"), false, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.device.SetIds(0x7A11, c.product);
        rig.device.AddInReply(242, 0, 0, c.version);
        // Set to true beforehand so that a case expecting false proves the call cleared it.
        rig.driver.mKDPDrain = true;
        EXPECT_TRUE(rig.driver.DoKDPPrep());
        EXPECT_EQ(rig.driver.mIsKDP, c.kdp);
        EXPECT_EQ(rig.driver.mKDPDrain, c.drain) << c.version.toHex().constData();
        EXPECT_EQ(rig.device.GetVendorCalls().size(), c.requests);
    }
}
