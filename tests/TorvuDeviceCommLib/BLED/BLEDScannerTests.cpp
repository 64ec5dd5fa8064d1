/*
 * Drives the scanner for a BLED112 dongle and its devices through a fake dongle that logs commands
 * and sends events. A test starts the scanner, lists a device by one advertisement, then connects,
 * writes or breaks the link and compares the logged commands, identified by class and id, with
 * literal bytes. The scanner is a singleton shared by all tests, so each must leave it freed.
 * Events arrive asynchronously, which is why results are polled with WaitUntil or WaitForCommands.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <mutex>

#include "BLE/IBLEDeviceEvents.h"
#include "BLED/BLEDDevice.h"
#include "BLED/BLEDScanner.h"
#include "Balance/OhausBalanceDriver.h"
#include "FakeBLED112.h"
#include "Serial/SerialNodeDirectory.h"
#include "TestEnvironment.h"

namespace {

// Turns a UUID written most significant byte first into the order in which the fake peripheral
// reports it.
QByteArray Reversed(const QByteArray& b)
{
    QByteArray out;
    for (int i = b.size() - 1; i >= 0; --i)
        out.append(b.at(i));
    return out;
}

// 128-bit UUIDs, most significant byte first, and their wire form.
const QByteArray kMakerService = QByteArray::fromHex("4a5c0000000100000000000000000000");   // 0x4A000001
// The folded id takes the first, fourth and sixth byte here: 4a, 01 and 04 give 0x4A000104.
const QByteArray kMakerChar = QByteArray::fromHex("4a5c0001000400000000000000000000");      // 0x4A000104
// The second byte is 00 instead of 5c, so discovery must leave this characteristic out.
const QByteArray kMakerOtherChar = QByteArray::fromHex("4a000002000500000000000000000000"); // not 4A 5C
// Here the first four bytes are inverted and taken in reverse order: 32 66 3c 8f becomes 70 C3 99
// CD.
const QByteArray kBalanceService = QByteArray::fromHex("32663c8f000000000000000000000000"); // 0x70C399CD
const QByteArray kBalanceChar = QByteArray::fromHex("32663c91000000000000000000000000");    // 0x6EC399CD

const QByteArray kAddress("\x11\x22\x33\x44\x55\x66", 6);

// Builds one advertising structure of type 09, the complete local name. The length byte counts the
// type as well: the nine characters of OHBT_0042 give 0A.
QByteArray NameAd(const QByteArray& name)
{
    QByteArray ad;
    ad.append(static_cast<char>(name.size() + 1));
    ad.append('\x09');
    ad.append(name);
    return ad;
}

// Collects a device's events for the test thread. Received bytes are appended across calls, so a
// value split over several notifications can be awaited by its total size.
class RecordingBLEEvents : public IBLEDeviceEvents
{
public:
    void OnRecvData(int charId, const void* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastChar = charId;
        received.append(static_cast<const char*>(data), length);
    }
    void OnError(int, int) override {}
    void OnError(int code) override { error = code; }
    void OnConnected() override {}
    void OnDisconnected(int reason) override
    {
        // Stored before the counter goes up, so a test that has seen the new count also reads the
        // matching reason.
        disconnectReason = reason;
        ++disconnects;
    }
    QByteArray Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::mutex mutex;
    QByteArray received;
    int lastChar = 0;
    std::atomic<int> error{0};
    // Starts at a value that no test expects, so a missing event cannot pass for reason 0 or -1.
    std::atomic<int> disconnectReason{-100};
    std::atomic<int> disconnects{0};
};

class DongleTest : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so the scanner goes while the fake dongle
    // still exists.
    void TearDown() override { BLEDScanner::FreeInstance(); }

    // Returns once the discover command (class 6, id 2) is logged. It is the last command of a
    // start, so a test may clear or inspect the log straight away.
    BLEDScanner* StartedScanner()
    {
        BLEDScanner* scanner = BLEDScanner::GetInstance();
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(scanner->StartScan());
        EXPECT_TRUE(dongle.WaitForCommands(6, 2, 1));
        return scanner;
    }

    int Listed(BLEDScanner* scanner, QVector<BLEDeviceInfo>* out = nullptr)
    {
        QVector<BLEDeviceInfo> devices;
        scanner->GetAvailableDevices(devices);
        if (out)
            *out = devices;
        return devices.size();
    }

    // Lists a device under that name from one advertisement.
    BLEDDevice* Advertised(BLEDScanner* scanner, const QByteArray& name, const QByteArray& address = kAddress,
                           FakeBLED112* through = nullptr)
    {
        (through ? through : &dongle)->SendScanResponse(-50, address, 0, NameAd(name));
        // The cast views the array as a six-byte address, so address must hold at least six bytes.
        // If the device is not listed within two seconds the result is null, which callers check.
        EXPECT_TRUE(OstranaTest::WaitUntil([&] { return scanner->FindBLEDevice(*reinterpret_cast<const quint8(*)[6]>(address.constData())) != nullptr; }, 2000));
        return scanner->FindBLEDevice(*reinterpret_cast<const quint8(*)[6]>(address.constData()));
    }

    FakeBLED112 dongle;
};

} // namespace

// An empty node list stands for a machine with no dongle plugged in. Starting fails, yet StopScan
// still succeeds because there is nothing to stop.
TEST(BLEDScannerNoDongle, StartFailsWithoutADongle)
{
    SerialNodeDirectory::SetSource([] { return QVector<SerialNode>(); });
    EXPECT_FALSE(BLEDScanner::GetInstance()->StartScan());
    EXPECT_FALSE(BLEDScanner::GetInstance()->IsScanning());
    EXPECT_TRUE(BLEDScanner::GetInstance()->StopScan());
    BLEDScanner::FreeInstance();
    // Takes the empty list away again so that it does not carry over into later tests.
    SerialNodeDirectory::SetSource({});
}

TEST_F(DongleTest, StartsPassiveDiscoveryAndStopsIt)
{
    BLEDScanner* scanner = StartedScanner();
    EXPECT_TRUE(scanner->IsScanning());
    const auto commands = dongle.Commands();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0].cls, 6);
    EXPECT_EQ(commands[0].id, 7);
    // Interval 75 (4B 00), window 50 (32 00) and a final 0 for passive scanning.
    EXPECT_EQ(commands[0].payload, QByteArray("\x4B\x00\x32\x00\x00", 5));
    EXPECT_EQ(commands[1].payload, QByteArray("\x01", 1));
    EXPECT_EQ(dongle.Device().SlaveBaudRate(), 115200);

    EXPECT_TRUE(scanner->StopScan());
    EXPECT_TRUE(dongle.WaitForCommands(6, 4, 1));
    dongle.ClearCommands();
    // A second stop succeeds without sending anything; the pause gives a stray command time to
    // show up in the log.
    EXPECT_TRUE(scanner->StopScan());
    QThread::msleep(50);
    EXPECT_TRUE(dongle.Commands().isEmpty());
}

TEST_F(DongleTest, AdvertisementsListAcceptedNamesOnly)
{
    BLEDScanner* scanner = StartedScanner();
    // Another company's manufacturer data drops the packet even with a good name.
    QByteArray other = NameAd("OHBT_0001");
    // Length 3 covers the type FF and the two company bytes, low byte first.
    other.append(QByteArray("\x03\xFF\x4C\x00", 4));
    dongle.SendScanResponse(-40, QByteArray("\x01\x01\x01\x01\x01\x01", 6), 0, other);
    // A structure running past the end drops the packet.
    QByteArray truncated = NameAd("OHBT_0002");
    // Claims nine bytes although only the type byte follows.
    truncated.append(QByteArray("\x09\x0A", 2));
    dongle.SendScanResponse(-40, QByteArray("\x02\x02\x02\x02\x02\x02", 6), 0, truncated);
    // A name no device of ours has.
    dongle.SendScanResponse(-40, QByteArray("\x03\x03\x03\x03\x03\x03", 6), 0, NameAd("Headphones"));

    // Sent last on the same serial stream, so once it is listed the three packets before it have
    // been handled as well. A count of one then proves they were rejected.
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    QVector<BLEDeviceInfo> devices;
    ASSERT_EQ(Listed(scanner, &devices), 1);
    EXPECT_EQ(devices[0].mName, QStringLiteral("OHBT_0042"));
    EXPECT_EQ(devices[0].mInterfaceType, 18);
    EXPECT_FALSE(devices[0].mConnected);
    EXPECT_TRUE(device->IsPublicAddress());
}

TEST_F(DongleTest, RSSIChangesOnlyWithTransmitPower)
{
    BLEDScanner* scanner = StartedScanner();
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    const int first = device->GetRSSI();
    // Much weaker than the first -50, but without a transmit power structure the stored value must
    // not move.
    dongle.SendScanResponse(-90, kAddress, 0, NameAd("OHBT_0042"));
    QThread::msleep(50);
    EXPECT_EQ(device->GetRSSI(), first);
    QByteArray withPower = NameAd("OHBT_0042");
    // Structure 0A carries the transmit power, here 4 dBm.
    withPower.append(QByteArray("\x02\x0A\x04", 3));
    for (int i = 0; i < 10; ++i)
        dongle.SendScanResponse(-90, kAddress, 0, withPower);
    // Repeated packets and a check for any change leave open how quickly the value follows.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return device->GetRSSI() != first; }, 2000));
}

// The advertisement carries no name, only manufacturer data, so the device is listed under a fixed
// name with type 24. Address type 1 makes its address a non-public one.
TEST_F(DongleTest, HeartRateBeltSeenByManufacturerDataStartsAnActiveScan)
{
    BLEDScanner* scanner = StartedScanner();
    const QByteArray polar("\x05\xFF\x6B\x00\x01\x02", 6);
    dongle.SendScanResponse(-60, kAddress, 1, polar);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Listed(scanner) == 1; }, 2000));
    QVector<BLEDeviceInfo> devices;
    Listed(scanner, &devices);
    EXPECT_EQ(devices[0].mName, QStringLiteral("Polar"));
    EXPECT_EQ(devices[0].mInterfaceType, 24);
    EXPECT_FALSE(scanner->FindBLEDevice(*reinterpret_cast<const quint8(*)[6]>(kAddress.constData()))->IsPublicAddress());

    // Emptied once the belt is listed, so the commands checked below are those logged while the
    // repeated advertisement is handled.
    dongle.ClearCommands();
    dongle.SendScanResponse(-60, kAddress, 1, polar);
    // Active: end procedure, active scan parameters, discover.
    ASSERT_TRUE(dongle.WaitForCommands(6, 2, 1, 2000));
    const auto commands = dongle.Commands();
    ASSERT_GE(commands.size(), 3);
    EXPECT_EQ(commands[0].id, 4);
    EXPECT_EQ(commands[1].payload, QByteArray("\x4B\x00\x32\x00\x01", 5));
    EXPECT_TRUE(scanner->StopScan());
}

// Follows one device through its life: discovery, traffic, an end by the remote side, a reconnect
// and an end by the host. The peripheral also offers a standard service and foreign
// characteristics, which must not appear among the recorded ids.
TEST_F(DongleTest, ConnectDiscoversOnceAndTalksThroughHandles)
{
    FakeBLED112::Peripheral peripheral;
    peripheral.address = kAddress;
    peripheral.services = {{Reversed(kMakerService), 0x10, 0x1F},
                           {Reversed(kBalanceService), 0x20, 0x2F},
                           {QByteArray("\x00\x18", 2), 0x01, 0x0F}};
    peripheral.characteristics = {{Reversed(kMakerChar), 0x12},
                                  {QByteArray("\x02\x29", 2), 0x13},
                                  {Reversed(kMakerOtherChar), 0x15},
                                  {Reversed(kBalanceChar), 0x22},
                                  {QByteArray("\x00\x2A", 2), 0x03}};
    dongle.AddPeripheral(peripheral);
    BLEDScanner* scanner = StartedScanner();
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    RecordingBLEEvents sink;
    device->SetEventHandler(&sink);

    dongle.ClearCommands();
    ASSERT_TRUE(device->Connect(20000));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->mReady);
    EXPECT_EQ(device->ServiceIds(), QVector<qint32>({0x4A000001, 0x70C399CD}));
    EXPECT_EQ(device->CharacteristicIds(), QVector<qint32>({0x4A000104, 0x6EC399CD}));
    EXPECT_EQ(dongle.CountOf(6, 3), 1);
    EXPECT_EQ(dongle.CountOf(4, 1), 1);
    // One characteristic search for each of our two services; the third service is not searched.
    EXPECT_EQ(dongle.CountOf(4, 3), 2);
    // After the address come its type 0, then 10, 50, 500 and 0 as little-endian words.
    EXPECT_EQ(dongle.Commands().first().payload,
              kAddress + QByteArray("\x00\x0A\x00\x32\x00\xF4\x01\x00\x00", 9));
    EXPECT_EQ(dongle.Commands().last().cls, 6); // discovery resumed
    EXPECT_EQ(dongle.Commands().last().id, 2);

    dongle.ClearCommands();
    EXPECT_TRUE(device->EnableNotifications(0x6EC399CD, true));
    EXPECT_TRUE(device->SendData(0x6EC399CD, "P\r\n", 3, true));
    // An id missing from the table fails without a command, as does the buffer form of RecvData
    // below; the count of three confirms both.
    EXPECT_FALSE(device->SendData(0x12345678, "P", 1, false));
    EXPECT_TRUE(device->RecvData(0x4A000104, 0));
    int received = 0;
    EXPECT_FALSE(device->RecvData(0x4A000104, nullptr, 0, received));
    const auto commands = dongle.Commands();
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands[0].id, 6);
    // Notifications are switched on by writing 01 00 to the handle after the value: 0x22 + 1 =
    // 0x23. The 02 before it is the data length.
    EXPECT_EQ(commands[0].payload, QByteArray("\x00\x23\x00\x02\x01\x00", 6));
    EXPECT_EQ(commands[1].id, 6);
    EXPECT_EQ(commands[1].payload, QByteArray("\x00\x22\x00\x03P\r\n", 7));
    EXPECT_EQ(commands[2].id, 4);

    dongle.SendAttributeValue(0, 0x22, QByteArray(" 1.5 g\r\n"));
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.Received().size() == 8; }, 2000));
    // Read without the lock: the Received() call that saw all eight bytes locked the mutex after
    // lastChar had been set.
    EXPECT_EQ(sink.lastChar, 0x6EC399CD);

    // The remote user ended it: the device stays listed.
    dongle.SendDisconnected(0, 0x0213);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.disconnects == 1; }, 2000));
    EXPECT_EQ(sink.disconnectReason, 0x0213);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(Listed(scanner), 1);

    // Reconnecting reuses the tables: only the connection request goes out.
    dongle.ClearCommands();
    ASSERT_TRUE(device->Connect(20000));
    EXPECT_EQ(dongle.CountOf(6, 3), 1);
    EXPECT_EQ(dongle.CountOf(4, 1), 0);
    EXPECT_EQ(dongle.CountOf(4, 3), 0);

    // The host ends it: reason 0 and the device stays.
    EXPECT_TRUE(device->Disconnect());
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.disconnects == 2; }, 2000));
    EXPECT_EQ(sink.disconnectReason, 0);
    EXPECT_EQ(Listed(scanner), 1);
}

// Reason 0x0208 means the link was lost, so unlike an end by the remote user it takes the device
// off the list.
TEST_F(DongleTest, SupervisionTimeoutRemovesTheDevice)
{
    FakeBLED112::Peripheral peripheral;
    peripheral.address = kAddress;
    peripheral.services = {{Reversed(kMakerService), 0x10, 0x1F}};
    peripheral.characteristics = {{Reversed(kMakerOtherChar), 0x12}};
    dongle.AddPeripheral(peripheral);
    BLEDScanner* scanner = StartedScanner();
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    RecordingBLEEvents sink;
    device->SetEventHandler(&sink);
    ASSERT_TRUE(device->Connect(20000));
    // A service of ours without characteristics of ours: ready, nothing recorded.
    EXPECT_TRUE(device->mReady);
    EXPECT_TRUE(device->CharacteristicIds().isEmpty());
    dongle.SendDisconnected(0, 0x0208);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.disconnects == 1; }, 2000));
    EXPECT_EQ(sink.disconnectReason, 0x0208);
    // Waited for separately, since the sink may hear of the disconnect before the list is updated.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return Listed(scanner) == 0; }, 2000));
}

TEST_F(DongleTest, ReadErrorsReachTheSink)
{
    FakeBLED112::Peripheral peripheral;
    peripheral.address = kAddress;
    peripheral.services = {{Reversed(kMakerService), 0x10, 0x1F}};
    peripheral.characteristics = {{Reversed(kMakerChar), 0x12}};
    dongle.AddPeripheral(peripheral);
    BLEDScanner* scanner = StartedScanner();
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    RecordingBLEEvents sink;
    device->SetEventHandler(&sink);
    ASSERT_TRUE(device->Connect(20000));
    // Set only after connecting, so that discovery itself is not disturbed.
    dongle.mReadResult = 0x0401;
    EXPECT_TRUE(device->RecvData(0x4A000104, 0));
    // Checked without waiting: the refused read must have reached the sink before RecvData
    // returned, although that call reports success.
    EXPECT_EQ(sink.error, 0x0401);
}

// The device was never connected, yet its sink is told with reason -1, because losing the dongle
// ends all listed devices.
TEST_F(DongleTest, LosingTheDongleEndsEveryDevice)
{
    BLEDScanner* scanner = StartedScanner();
    BLEDDevice* device = Advertised(scanner, "OHBT_0042");
    ASSERT_NE(device, nullptr);
    RecordingBLEEvents sink;
    device->SetEventHandler(&sink);
    dongle.Device().Hangup();
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return sink.disconnects == 1; }, 2000));
    EXPECT_EQ(sink.disconnectReason, -1);
    EXPECT_EQ(Listed(scanner), 0);
    EXPECT_FALSE(scanner->IsScanning());
}

// The name is advertised with a digit appended that runs from 0 to 9. That makes 14 commands:
// data, parameters and mode on, then ten data updates, then mode off.
TEST_F(DongleTest, SyncAdvertCountsTheDigitWithinOneAdvertisement)
{
    BLEDScanner* scanner = StartedScanner();
    dongle.ClearCommands();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(scanner->DoSyncAdvert(QStringLiteral("Sync\u00e9"))); // 6 UTF-8 bytes
    // The call blocks while it counts, so the whole log can be read right after it.
    EXPECT_GE(timer.elapsed(), 1900);
    const auto commands = dongle.Commands();
    ASSERT_EQ(commands.size(), 14);
    EXPECT_EQ(commands[0].id, 9);
    // The structure length 8 is the type, six name bytes and the digit; with its own length byte
    // that makes 9. The literal is split before "0" because the hex escape \xA9 would otherwise
    // swallow the digit.
    EXPECT_EQ(commands[0].payload, QByteArray("\x00\x09\x08\x09Sync\xC3\xA9" "0", 11));
    EXPECT_EQ(commands[1].id, 8);
    EXPECT_EQ(commands[1].payload, QByteArray("\x32\x00\x32\x00\x07", 5));
    EXPECT_EQ(commands[2].payload, QByteArray("\x04\x00", 2));
    for (int digit = 0; digit < 10; ++digit)
        EXPECT_EQ(commands[3 + digit].payload.right(1), QByteArray(1, static_cast<char>('0' + digit)));
    EXPECT_EQ(commands[13].id, 1);
    EXPECT_EQ(commands[13].payload, QByteArray("\x00\x00", 2));
}

// Advertising data holds 31 bytes. The length byte leaves 30, and the type and the digit take two
// of them, so 28 of the 40 characters remain.
TEST_F(DongleTest, SyncAdvertKeepsLongNamesWithin31Bytes)
{
    BLEDScanner* scanner = StartedScanner();
    dongle.ClearCommands();
    EXPECT_TRUE(scanner->DoSyncAdvert(QString(40, QLatin1Char('n'))));
    const auto commands = dongle.Commands();
    ASSERT_FALSE(commands.isEmpty());
    const QByteArray payload = commands[0].payload;
    ASSERT_GE(payload.size(), 3);
    EXPECT_EQ(static_cast<quint8>(payload.at(1)), 31);
    EXPECT_EQ(static_cast<quint8>(payload.at(2)), 30);
}

TEST_F(DongleTest, BalanceFoundThroughTheDongle)
{
    FakeBLED112::Peripheral peripheral;
    peripheral.address = kAddress;
    peripheral.services = {{Reversed(kBalanceService), 0x20, 0x2F}};
    peripheral.characteristics = {{Reversed(kBalanceChar), 0x22}};
    dongle.AddPeripheral(peripheral);
    BLEDScanner* scanner = StartedScanner();
    // The driver is given only a name, so the device has to be listed before it connects.
    ASSERT_NE(Advertised(scanner, "OHBT_0042"), nullptr);
    OhausBalanceDriver driver;
    ASSERT_TRUE(driver.Connect(QStringLiteral("OHBT_0042")));
    // Notifications on, then the opening command on the data characteristic.
    ASSERT_TRUE(dongle.WaitForCommands(4, 6, 2, 2000));
    const auto commands = dongle.Commands();
    QVector<QByteArray> writes;
    // The log also holds scan, connect and discovery commands, so the attribute writes are picked
    // out. The wait above guarantees that there are at least two.
    for (const auto& c : commands) {
        if (c.cls == 4 && c.id == 6)
            writes << c.payload;
    }
    // Notifications have to come first; an answer to the opening command would otherwise find them
    // still off.
    EXPECT_EQ(writes[0], QByteArray("\x00\x23\x00\x02\x01\x00", 6));
    EXPECT_EQ(writes[1], QByteArray("\x00\x22\x00\x04" "0P\r\n", 8));
    EXPECT_TRUE(driver.Disconnect());
}

TEST_F(DongleTest, ScanningStartsAgainAfterTheDongleCameBack)
{
    BLEDScanner* scanner = StartedScanner();
    dongle.Device().Hangup();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !scanner->IsScanning(); }, 2000));
    // Created only after the scanner has noticed the loss, so the next start has a new dongle to
    // find.
    FakeBLED112 replugged;
    ASSERT_TRUE(scanner->StartScan());
    EXPECT_TRUE(replugged.WaitForCommands(6, 2, 1));
    ASSERT_NE(Advertised(scanner, "OHBT_0042", kAddress, &replugged), nullptr);
    EXPECT_TRUE(scanner->StopScan());
    // Freed here because replugged is destroyed before TearDown runs and the scanner still uses
    // it. TearDown calls FreeInstance once more, which must do no harm.
    BLEDScanner::FreeInstance();
}

// Serial reads need not match message borders, so a partial message has to be kept until the rest
// arrives.
TEST_F(DongleTest, MessageSplitAcrossReadsIsHandledOnce)
{
    BLEDScanner* scanner = StartedScanner();
    const QByteArray ad = NameAd("OHBT_0042");
    QByteArray payload("\xCE\x00", 2);
    payload.append(kAddress);
    payload.append("\x00\xFF", 2);
    payload.append(static_cast<char>(ad.size()));
    payload.append(ad);
    QByteArray message("\x80", 1);
    message.append(static_cast<char>(payload.size()));
    message.append("\x06\x00", 2);
    message.append(payload);
    // The message has 26 bytes: a 4-byte header and 22 of payload. The first cut falls inside the
    // header, the second, after byte 11, inside the address.
    dongle.Device().Write(message.left(2));
    QThread::msleep(20);
    dongle.Device().Write(message.mid(2, 9));
    QThread::msleep(20);
    dongle.Device().Write(message.mid(11));
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return Listed(scanner) == 1; }, 2000));
    // Leaves time for a wrongly repeated or leftover message to change the list.
    QThread::msleep(50);
    EXPECT_EQ(Listed(scanner), 1);
}
