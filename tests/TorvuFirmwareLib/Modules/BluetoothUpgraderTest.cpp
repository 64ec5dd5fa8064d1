/*
 * Tests how BluetoothUpgrader frames packets and brings its link up, with fakes in place of the
 * USB device. Link joins a fake USB driver, a TrelisDriver and the upgrader: a test queues raw
 * bytes for the FIFO, calls ReadPacket or WritePacket, and compares the payload or the bytes
 * written. The link and switch tests put FakeIwrapModule behind the same driver, so ProcessPackets
 * talks to something that answers. The upgrader needs its driver to hold a USB driver before Init,
 * and the tests take the fake out of the driver again before it is destroyed.
 */
#include "Modules/BluetoothUpgrader.h"

#include "Events/ZEventHandlerHost.h"
#include "Firmware/FakeIwrapModule.h"
#include "LogCapture.h"
#include "Trelis/TrelisDriver.h"
#include "Usb/FakeUsbDriver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kRequest = 251;
constexpr int kFifo = 0x1400;

// Takes ints because a braced value such as 0xC0 would be a narrowing error where char is signed;
// the cast below keeps the same eight bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// An upgrader on a link whose FIFO hands out queued reads (nothing once they
// are used up) and records writes.
struct Link
{
    Link()
    {
        // OUT calls to the FIFO just succeed and are recorded by the fake, while IN calls go to
        // the handler below. The handler captures this, so a Link must stay where it was built and
        // not be copied.
        usb.AddOutResult(kRequest, FakeUsbDriver::kAny, kFifo, true);
        usb.AddHandler(true, kRequest, FakeUsbDriver::kAny, kFifo,
                       [this](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
                           // An empty queue still answers with success and no bytes, so running
                           // dry looks to the upgrader like an idle link and not like a USB error.
                           reply = reads.isEmpty() ? QByteArray() : reads.takeFirst();
                           return true;
                       });
        driver.mUsbDriver = &usb;
        upgrader.SetSleepFunction([](unsigned int) {});
        upgrader.Init(&driver);
        // Drops whatever Init sent, so that Written() starts empty and holds just the bytes the
        // test itself caused.
        usb.ClearVendorCalls();
    }
    // usb is a member of Link, so it is detached before the driver's own destructor runs. Members
    // go in reverse order, which means the driver is destroyed while usb still exists.
    ~Link() { driver.mUsbDriver = nullptr; }
    void Feed(const QList<QByteArray>& more) { reads += more; }
    // Joins the data of the FIFO writes in call order, so the result is the same whether a packet
    // went out in one transfer or several.
    QByteArray Written() const
    {
        QByteArray all;
        for (const auto& call : usb.GetVendorCalls(kRequest)) {
            if (!call.in && call.index == kFifo)
                all += call.data;
        }
        return all;
    }

    QList<QByteArray> reads;
    FakeUsbDriver usb;
    TrelisDriver driver{false};
    BluetoothUpgrader upgrader;
};

// Builds an unreliable packet. The length in the header comes from the payload, which must fit
// into packet.payload.
BluetoothUpgrader::Packet MakePacket(const QByteArray& payload, bool crc = true, int channel = 1)
{
    BluetoothUpgrader::Packet packet;
    packet.InitHdr(false, crc, 0, 0, unsigned(channel), unsigned(payload.size()));
    memcpy(packet.payload, payload.constData(), size_t(payload.size()));
    return packet;
}

QByteArray PayloadOf(const BluetoothUpgrader::Packet& packet)
{
    return QByteArray(reinterpret_cast<const char*>(packet.payload), packet.length);
}

class PercentList : public ZEventHandlerHost
{
public:
    void OnPercent(int value) { values.push_back(value); }
    std::vector<int> values;
};

} // namespace

// The running CRC starts at 0xFFFF and ends at 0x6F91, binary 0110 1111 1001 0001. Read backwards
// that is 1000 1001 1111 0110, or 0x89F6, the value FrameCrc must return.
TEST(BluetoothUpgraderTest, TheCrcOfTheCheckTextIsSentBitReversed)
{
    const QByteArray text = "123456789";
    unsigned short crc = 0xFFFF;
    for (char c : text)
        crc = BluetoothUpgrader::CalcCrc(static_cast<unsigned char>(c), crc);
    EXPECT_EQ(crc, 0x6F91);
    EXPECT_EQ(BluetoothUpgrader::FrameCrc(reinterpret_cast<const unsigned char*>(text.constData()), 9), 0x89F6);
}

// The expected bytes are C0, three header bytes, their checksum, the payload, the CRC and C0. 0x40
// marks the CRC as present, 0x41 holds length 4 in the high nibble and channel 1 in the low one,
// and the checksum is the inverted sum: 0x40 + 0x41 = 0x81, which gives 0x7E.
TEST(BluetoothUpgraderTest, ASyncPacketGoesOutByteForByte)
{
    Link link;
    ASSERT_TRUE(link.upgrader.WritePacket(MakePacket(Bytes({0xDA, 0xDC, 0xED, 0xED}))));
    EXPECT_EQ(link.Written().toHex(' '), QByteArray("c0 40 41 00 7e da dc ed ed a9 7a c0"));

    BluetoothUpgrader::Packet ack;
    ack.InitAckHdr(5);
    EXPECT_FALSE(ack.reliable);
    EXPECT_TRUE(ack.crcPresent);
    EXPECT_EQ(ack.ack, 5);
    EXPECT_EQ(ack.length, 0);
    EXPECT_EQ(ack.channel, 0);
}

// Inside a frame C0 becomes DB DC and DB becomes DB DD, so a bare C0 can only be a delimiter. The
// bytes written by one link are fed to a second one, which checks both directions against each
// other.
TEST(BluetoothUpgraderTest, DelimiterAndEscapeBytesAreEscapedAndReadBack)
{
    const struct {
        QByteArray payload;
        QByteArray escaped;
    } cases[] = {
            {Bytes({0xC0}), Bytes({0xDB, 0xDC})},
            {Bytes({0xDB}), Bytes({0xDB, 0xDD})},
            {Bytes({0x01, 0xC0, 0xDB, 0x02}), Bytes({0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02})},
    };
    for (const auto& c : cases) {
        Link link;
        const BluetoothUpgrader::Packet packet = MakePacket(c.payload, true, 5);
        ASSERT_TRUE(link.upgrader.WritePacket(packet));
        const QByteArray wire = link.Written();
        EXPECT_TRUE(wire.contains(c.escaped)) << wire.toHex(' ').constData();
        EXPECT_EQ(wire.count(char(0xC0)), 2) << "only the delimiters";

        Link reader;
        reader.Feed({wire});
        BluetoothUpgrader::Packet read;
        ASSERT_TRUE(reader.upgrader.ReadPacket(read));
        EXPECT_EQ(PayloadOf(read), c.payload);
        EXPECT_EQ(read.channel, 5);
        EXPECT_TRUE(read.crcPresent);
    }
}

// A rejected frame must leave no state behind that spoils the next. Each case reads one broken
// frame, expects false, then feeds a good frame to the same upgrader.
TEST(BluetoothUpgraderTest, BrokenFramesAreDroppedAndTheNextOneIsRead)
{
    const QByteArray good = FakeIwrapModule::Frame(Bytes({0x40, 0x41, 0x00}), Bytes({0xAC, 0xAF, 0xEF, 0xEE}), true);
    QByteArray badSum = good;
    // Index 4 is the header checksum, after C0 and three header bytes: 0x7E becomes 0x7F.
    badSum[4] = char(0x7F);
    QByteArray badCrc = good;
    // The last byte before the closing C0 is the low CRC byte; flipping one bit leaves the header
    // valid, so the failure comes from the CRC check.
    badCrc[badCrc.size() - 2] = char(badCrc[badCrc.size() - 2] ^ 0x01);
    const QByteArray noCrc = FakeIwrapModule::Frame(Bytes({0x00, 0x41, 0x00}), Bytes({1, 2, 3, 4}), false);
    QByteArray tooLong = Bytes({0xC0, 0x40, 0x01, 0x81});  // 0x811 bytes
    // The checksum matches the header (0x40 + 0x01 + 0x81 = 0xC2, inverted 0x3D), so the frame
    // gets past that check and is refused for its length.
    tooLong += char(~(0x40 + 0x01 + 0x81) & 0xFF);
    tooLong += QByteArray(8, 'x') + char(0xC0);
    const struct {
        const char* name;
        QByteArray broken;
    } cases[] = {
            {"header sum", badSum},
            {"no crc", noCrc},
            {"bad crc", badCrc},
            {"too long", tooLong},
    };
    for (const auto& c : cases) {
        Link link;
        link.Feed({c.broken});
        LogCapture log;
        BluetoothUpgrader::Packet packet;
        EXPECT_FALSE(link.upgrader.ReadPacket(packet)) << c.name;
        QStringList lines = log.Lines();
        // Lines holding a lone dot are ignored. Of what remains, a bad CRC must log one line and
        // the other three cases none.
        lines.removeAll(QStringLiteral("."));
        if (QByteArray(c.name) == "bad crc")
            EXPECT_EQ(lines.size(), 1) << c.name;
        else
            EXPECT_TRUE(lines.isEmpty()) << c.name << ": " << lines.join('|').toStdString();
        link.Feed({good});
        ASSERT_TRUE(link.upgrader.ReadPacket(packet)) << c.name;
        EXPECT_EQ(PayloadOf(packet), Bytes({0xAC, 0xAF, 0xEF, 0xEE})) << c.name;
    }
}

TEST(BluetoothUpgraderTest, ABadCrcLogsBothValues)
{
    QByteArray frame = FakeIwrapModule::Frame(Bytes({0x40, 0x41, 0x00}), Bytes({1, 2, 3, 4}), true);
    // The CRC travels high byte first, just before the closing C0. The log shows the received
    // value first, here with its lowest bit flipped, and then the computed one.
    const int high = quint8(frame[frame.size() - 3]);
    const int low = quint8(frame[frame.size() - 2]);
    frame[frame.size() - 2] = char(low ^ 0x01);
    Link link;
    link.Feed({frame});
    LogCapture log;
    BluetoothUpgrader::Packet packet;
    EXPECT_FALSE(link.upgrader.ReadPacket(packet));
    const QString expected = QString::asprintf("Pkt Failed CRC: %04x/%04x", (high << 8) | (low ^ 0x01), (high << 8) | low);
    EXPECT_EQ(log.Count(expected), 1) << log.Lines().join('|').toStdString();
}

// The first read ends inside the header (C0 40 41). ReadPacket returns false but has to keep those
// bytes, or the rest could not complete the frame.
TEST(BluetoothUpgraderTest, APacketSplitOverReadsCompletes)
{
    const QByteArray frame = FakeIwrapModule::Frame(Bytes({0x40, 0x41, 0x00}), Bytes({9, 8, 7, 6}), true);
    Link link;
    link.Feed({frame.left(3)});
    BluetoothUpgrader::Packet packet;
    EXPECT_FALSE(link.upgrader.ReadPacket(packet));
    link.Feed({frame.mid(3)});
    ASSERT_TRUE(link.upgrader.ReadPacket(packet));
    EXPECT_EQ(PayloadOf(packet), Bytes({9, 8, 7, 6}));
}

TEST(BluetoothUpgraderTest, TheFileIsSentWithoutItsSuffix)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("module.dfu"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'd'));
    file.close();
    BluetoothUpgrader upgrader;
    ASSERT_TRUE(upgrader.OpenFile(file.fileName().toUtf8().constData()));
    // The last 16 bytes, the DFU suffix, are not counted: 1000 - 16 = 984.
    EXPECT_EQ(upgrader.GetBytesToSend(), 984);
    EXPECT_EQ(upgrader.GetBytesSent(), 0);
    EXPECT_FALSE(upgrader.OpenFile(dir.filePath("missing.dfu").toUtf8().constData()));
}

// No file has been opened, so DoUpgrade reports 0 percent once, returns false and leaves the FIFO
// untouched.
TEST(BluetoothUpgraderTest, AnUpgradeThatWritesNothingIsNotReportedDone)
{
    Link link;
    PercentList percent;
    link.upgrader.UpgradePercent.Subscribe(
            ZOneArgDelegate<PercentList, PercentList, int>(&percent, &PercentList::OnPercent));
    EXPECT_FALSE(link.upgrader.DoUpgrade());
    EXPECT_EQ(percent.values, std::vector<int>{0});
    EXPECT_TRUE(link.Written().isEmpty());
}

// The first ProcessPackets call makes the three switches and sends the BOOT line, which puts the
// module into BCSP. Later calls answer its four messages in turn.
TEST(BluetoothUpgraderTest, TheLinkComesUpByEchoingTheModulesMessages)
{
    FakeUsbDriver usb;
    FakeIwrapModule module(usb);
    TrelisDriver driver(false);
    driver.mUsbDriver = &usb;
    BluetoothUpgrader upgrader;
    upgrader.SetSleepFunction([](unsigned int) {});
    upgrader.Init(&driver);
    EXPECT_FALSE(BluetoothUpgrader().ProcessPackets()) << "no driver";

    ASSERT_TRUE(upgrader.ProcessPackets());
    EXPECT_EQ(upgrader.GetStep(), 1);
    EXPECT_EQ(module.Switches(), (QStringList{"parity 0", "parity 2", "iap 0"}));
    EXPECT_TRUE(module.FifoWrites().contains(QByteArray("BOOT 0001\r\n")));
    ASSERT_TRUE(module.InBcsp());

    // The limit of 50 keeps a link that never comes up from hanging the test.
    int steps = 0;
    while (upgrader.ProcessPackets() && steps < 50)
        ++steps;
    EXPECT_TRUE(upgrader.IsLinkUp());
    const QList<QByteArray> frames = module.BcspFrames();
    ASSERT_EQ(frames.size(), 4);
    const QByteArray messages[4] = {Bytes({0xDA, 0xDC, 0xED, 0xED}), Bytes({0xAC, 0xAF, 0xEF, 0xEE}),
                                    Bytes({0xAD, 0xEF, 0xAC, 0xED}), Bytes({0xDE, 0xAD, 0xD0, 0xD0})};
    for (int m = 0; m < 4; ++m) {
        // Sent back unchanged: header, payload and CRC.
        const QByteArray sent = FakeIwrapModule::Frame(Bytes({0x40, 0x41, 0x00}), messages[m], true);
        // Strips the delimiters and undoes the escapes, to compare with the frames as the module
        // stores them. DB DC has to be replaced first: in the other order DB DD DC would turn into
        // DB DC and then wrongly into C0.
        QByteArray unescaped = sent.mid(1, sent.size() - 2);
        unescaped.replace(QByteArray("\xDB\xDC", 2), QByteArray("\xC0", 1));
        unescaped.replace(QByteArray("\xDB\xDD", 2), QByteArray("\xDB", 1));
        EXPECT_EQ(frames[m], unescaped) << m;
    }
    driver.mUsbDriver = nullptr;
}

// The number selects which request fails: the 1st is parity off, the 6th parity even and the 7th
// the iAP state. Adding or removing a request in this step shifts these numbers. The step must
// stay at 0 after a failure.
TEST(BluetoothUpgraderTest, AFailedSwitchEndsTheFirstStep)
{
    const struct {
        int request;
        const char* log;
    } cases[] = {
            {1, "Error!!!: Set Parity off failed"},
            {6, "Error!!!: Set Parity even failed"},
            {7, "Error!!!: Set iAP state failed"},
    };
    for (const auto& c : cases) {
        FakeUsbDriver usb;
        FakeIwrapModule module(usb);
        TrelisDriver driver(false);
        driver.mUsbDriver = &usb;
        BluetoothUpgrader upgrader;
        upgrader.SetSleepFunction([](unsigned int) {});
        upgrader.Init(&driver);
        module.FailAtRequest(c.request);
        LogCapture log;
        EXPECT_FALSE(upgrader.ProcessPackets()) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(upgrader.GetStep(), 0);
        driver.mUsbDriver = nullptr;
    }
}
