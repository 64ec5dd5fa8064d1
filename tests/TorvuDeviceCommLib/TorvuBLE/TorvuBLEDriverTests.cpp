/*
 * Covers the driver's life from discovery to destruction: connecting, device commands, replies and
 * timeouts, sensor events, and sample data on its way to the reader. Calls made on the test thread
 * produce packets that the fake records, while notifications sent by the fake come back as sink
 * events or buffered samples. Command tests compare the exact bytes together with the channel,
 * where sensor channel 0 is written as channel 1 and device-wide commands use 0. Tests that inject
 * notifications flush the sensor before they check what arrived.
 */
#include "DriverFixture.h"

#include <QElapsedTimer>
#include <thread>

using namespace TorvuBLEProtocol;

namespace {

// fromHex skips characters that are not hex digits, so the spaces used to group bytes below do no
// harm.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TEST_F(DriverTest, DiscoverConnectConfigureSampleDisconnect)
{
    FakeBLESensorConfig config;
    config.mMaxRecvPacket = 66;
    config.mMaxSendPacket = 34;
    // Connecting is left to the test so it can look at the scan list while no driver is attached
    // yet.
    ASSERT_TRUE(Start(config, false));

    QVector<BLEDeviceInfo> list;
    mScanner->GetAvailableDevices(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].mName, "Temp 123-456");
    EXPECT_FALSE(list[0].mHasEventHandler);

    ASSERT_TRUE(mDriver->Connect("Temp 123-456"));
    mSensor->Flush();
    EXPECT_EQ(mSensor->Commands(GET_USB_BLE_INFO).size(), 1);
    mSensor->ClearWrites();
    EXPECT_TRUE(mSensor->mInUse);
    EXPECT_EQ(mDriver->GetInterfaceID(), 1047);
    EXPECT_EQ(mDriver->GetMaxSendPacket(), 34);
    EXPECT_EQ(mDriver->GetMaxRecvPacket(), 66);
    EXPECT_TRUE(mDriver->HasExtendedPackets());
    EXPECT_EQ(mDriver->GetRecommendedBurstSize(true), 1024);
    EXPECT_EQ(mDriver->GetRecommendedBurstSize(false), 512);
    // Without this the list could still begin with the entry from the first scan, and the handler
    // check would look at old data.
    list.clear();
    mScanner->GetAvailableDevices(list);
    EXPECT_TRUE(list[0].mHasEventHandler);

    ASSERT_TRUE(mDriver->RequestSensorID(0));
    EXPECT_TRUE(mSink.WaitFor("sensor 0 1234"));
    ASSERT_TRUE(mDriver->SetSampleConfig(0, 10000, 2, false));
    ASSERT_TRUE(mDriver->SetCompressionParams(0, false, 0));
    const quint16 start = 0xFFFE;
    ASSERT_TRUE(mDriver->StartSampling(&start, 1));

    QVector<quint16> values;
    for (int i = 0; i < 40; ++i)
        values.append(quint16(1000 + i));
    // Packet 3 is left out of the stream, so the driver has to notice the gap and request it
    // before all samples can be read.
    mSensor->StreamValues(0, values, 4, 0, {3});
    mSensor->Flush();
    // The count is in bytes: 40 values of 2 bytes make 80. It is polled because the missing packet
    // arrives only after the driver has asked for it.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mDriver->GetSampleDataCount(0) == 80; }, 2000));
    QByteArray buffer(4096, 0);
    int count = 0;
    mDriver->ReadSampleData(0, buffer.data(), 4096, 2, count);
    ASSERT_EQ(count, 80);
    // Checking values in sequence shows that the late packet was put back in its place and not
    // appended at the end.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(GetU16(reinterpret_cast<const quint8*>(buffer.constData()) + 2 * i), 1000 + i);
    mSensor->Flush();
    EXPECT_TRUE(mSensor->IsSampling());
    EXPECT_EQ(mSensor->Setup(0).mPeriodUs, 10000u);
    EXPECT_EQ(mSensor->Setup(0).mSampleSize, 2);
    ASSERT_TRUE(mDriver->StopSampling());
    mSensor->Flush();
    EXPECT_FALSE(mSensor->IsSampling());

    // Configuration goes to channel 1, while start and stop go to channel 0. The period 10000 is
    // 0x2710, sent as 10 27 00 00, and is followed by the sample size 02. The list must match in
    // full, so an extra command would fail the test.
    EXPECT_EQ(CommandsHex(), QStringList({"1:08", "1:0110270000020" "0", "1:3a0000", "0:06feff", "0:07"}));
    // The gap was asked for with the missing packet's bit.
    bool askedForThree = false;
    // Bit n stands for packet n, so a request for packet 3 alone is 1 << 3 = 8.
    for (const auto& w : mSensor->WritesTo(kIndexAck))
        askedForThree = askedForThree || GetU32(reinterpret_cast<const quint8*>(w.mBytes.constData())) == 8u;
    EXPECT_TRUE(askedForThree);

    ASSERT_TRUE(mDriver->Disconnect());
    EXPECT_TRUE(mSink.WaitFor("disconnected 0"));
    EXPECT_FALSE(mSensor->mInUse);
    // Disconnect must detach the driver from the sensor; otherwise later notifications would still
    // be sent to it.
    EXPECT_EQ(mSensor->mEventHandler, nullptr);
    EXPECT_EQ(mDriver->GetInterfaceID(), 0);
    EXPECT_FALSE(mDriver->SendNop());
}

TEST_F(DriverTest, ConnectEnablesNotificationsAndReadsPacketSizes)
{
    FakeBLESensorConfig config;
    config.mMaxRecvPacket = 5; // below the default: clamped
    ASSERT_TRUE(Start(config, false));
    ASSERT_TRUE(mDriver->Connect(config.mName));
    // A size below the minimum is raised to 20, the usual BLE payload, instead of being taken as
    // reported.
    EXPECT_EQ(mDriver->GetMaxRecvPacket(), 20);
    EXPECT_EQ(mDriver->GetPortName(), config.mName);
}

TEST_F(DriverTest, ConnectFailures)
{
    ASSERT_TRUE(Start(FakeBLESensorConfig(), false));
    EXPECT_FALSE(mDriver->Connect(""));
    EXPECT_FALSE(mSensor->mInUse);
    EXPECT_FALSE(mDriver->Connect("Nobody 000-000"));
    // The name is remembered even though the connection failed.
    EXPECT_EQ(mDriver->GetPortName(), "Nobody 000-000");
    mSensor->config().mConnectFails = true;
    EXPECT_FALSE(mDriver->Connect("Temp 123-456"));
    // A link that fails to open must leave no trace: the sensor is free again and holds no pointer
    // to the driver.
    EXPECT_FALSE(mSensor->mInUse);
    EXPECT_EQ(mSensor->mEventHandler, nullptr);
}

TEST_F(DriverTest, RefusedSampleNotificationStillConnects)
{
    FakeBLESensorConfig config;
    // One refused sample channel does not make Connect fail, and device commands keep working.
    config.mRefusedNotifications.insert(CharId(3, kIndexSamples));
    ASSERT_TRUE(Start(config));
    EXPECT_TRUE(mDriver->SendNop());
}

TEST_F(DriverTest, CommandBytes)
{
    ASSERT_TRUE(Start());
    struct Case
    {
        const char* what;
        std::function<bool()> call;
        const char* written;
    };
    const quint16 starts[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Each expected string is the channel, the command code and the arguments, low byte first.
    // Some entries show values being cut: nine start values are sent as eight, a 15-letter name
    // keeps 12, raw data 0x10005 keeps its low 16 bits as 05 00, and the unlock value 0x1A5 keeps
    // its low byte a5.
    const Case cases[] = {
        {"nop", [&] { return mDriver->SendNop(); }, "0:00"},
        {"sample config", [&] { return mDriver->SetSampleConfig(1, 0x01020304, 4, true); }, "2:01040302010401"},
        {"sample size", [&] { return mDriver->SetSampleSize(0, 0x1234); }, "1:023412"},
        {"start 8 values", [&] { return mDriver->StartSampling(starts, 9); }, "0:0601000200030004000500060007000800"},
        {"trigger", [&] { return mDriver->SetTriggerMode(0, 2, 0x100, 3, 4, 5); }, "1:290200000103000400" "05"},
        {"range", [&] { return mDriver->SetRange(1, 3); }, "2:28000003"},
        {"leds", [&] { return mDriver->SetLeds(0x0102); }, "0:140201"},
        {"flash cal", [&] { return mDriver->LoadFlashCalData(2, true); }, "2:2c0100"},
        {"raw data", [&] { return mDriver->EnableRawData(0, 0x10005); }, "1:2d0500"},
        {"locate", [&] { return mDriver->Locate(); }, "0:3b14"},
        {"ack event", [&] { return mDriver->AckEvent(0x01020304); }, "0:4004030201"},
        {"test reset", [&] { return mDriver->TestReset(); }, "0:1601"},
        {"watchdog", [&] { return mDriver->TestWatchdog(); }, "0:16"},
        {"battery", [&] { return mDriver->RequestBatteryInfo(); }, "0:18"},
        {"power off", [&] { return mDriver->PowerOffDevice(); }, "0:12"},
        {"disconnect cmd", [&] { return mDriver->ForceDisconnectFromDevice(); }, "0:11"},
        {"name cut to 12", [&] { return mDriver->SetDeviceName("ABCDEFGHIJKLMNO"); }, "0:034142434445464748494a4b4c"},
        {"compression", [&] { return mDriver->SetCompressionParams(3, true, 4); }, "4:3a0104"},
        {"install", [&] { return mDriver->InstallFirmware(0); }, "0:1000000000"},
        {"unlock", [&] { return mDriver->UnlockUpgrade(0x1A5); }, "0:42a5"},
        {"erase flash", [&] { return mDriver->EraseFlash(0x1000, 4096, 2); }, "0:0d00100000001002"},
        {"log start", [&] { return mDriver->StartLogging(0x0102030405060708LL, true); }, "0:19080706050403020101"},
        {"sync scan", [&] { return mDriver->SyncStartScan("ab"); }, "0:2e6162"},
    };
    for (const Case& c : cases) {
        mSensor->ClearWrites();
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(CommandsHex(), QStringList(c.written)) << c.what;
    }
    int result = -1;
    mSensor->ClearWrites();
    // The top bit of 0x83 marks a read and the lower bits hold space 3. The address 0x2000 follows
    // in four bytes and the length 256 in two, as 00 01.
    EXPECT_TRUE(mDriver->XferBurstRam(true, 3, 0x2000, 256, &result));
    EXPECT_EQ(CommandsHex(), QStringList("0:0e83002000000001"));
    EXPECT_EQ(result, 0);
    mSensor->ClearWrites();
    // The call succeeds, yet no command packet goes out for it.
    EXPECT_TRUE(mDriver->RequestInterfaceID());
    mSensor->Flush();
    EXPECT_TRUE(mSensor->WritesTo(kIndexCommand).isEmpty());
}

TEST_F(DriverTest, Replies)
{
    ASSERT_TRUE(Start());
    int major = 0, minor = 0;
    QString text;
    ASSERT_TRUE(mDriver->GetFirmwareVersion(major, minor, &text));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(text, "1.7.0");
    EXPECT_EQ(mDriver->GetDeviceName(0), "Temp 123-456");
    // The argument selects between two stored names, so this differs from index 0.
    EXPECT_EQ(mDriver->GetDeviceName(1), "T>x");
    EXPECT_EQ(mDriver->GetFirmwareGeneration(), 2);
    BleConnectionInfo info;
    ASSERT_TRUE(mDriver->GetBleConnectionInfo(info));
    EXPECT_EQ(info.mSerialNumber, 123456);
    EXPECT_EQ(info.mConnIntervalMs, 30);
}

TEST_F(DriverTest, EmptyReplyAndErrorStatus)
{
    FakeBLESensorConfig config;
    config.mHandler = [](int, int code, const QByteArray&, QByteArray& reply, int& status) {
        if (code == GET_FW_GENERATION || code == IS_SPI_SENSOR_DETECTED) {
            reply.clear();
            status = 0;
            return true;
        }
        return false;
    };
    config.mErrorCommands.insert(READ_DEVICE_NAME);
    config.mErrorCommands.insert(GET_FIRMWARE_VERSION);
    ASSERT_TRUE(Start(config));
    // An empty reply with good status is not an error here: the generation falls back to 1 and the
    // detection flag to false.
    EXPECT_EQ(mDriver->GetFirmwareGeneration(), 1);
    EXPECT_FALSE(mDriver->IsSpiSensorDetected());
    EXPECT_EQ(mDriver->GetDeviceName(0), QString());
    int major = 9, minor = 9;
    EXPECT_FALSE(mDriver->GetFirmwareVersion(major, minor, nullptr));
    // On failure the output keeps the caller's value of 9.
    EXPECT_EQ(major, 9);
}

TEST_F(DriverTest, MismatchedEchoTimesOut)
{
    FakeBLESensorConfig config;
    config.mSilentCommands.insert(GET_FW_GENERATION);
    ASSERT_TRUE(Start(config));
    QElapsedTimer timer;
    timer.start();
    std::thread injector([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // This answer arrives while the driver is waiting but echoes a different command. It must
        // neither end the wait nor supply the result, so the generation stays at its fallback of
        // 1.
        mSensor->Notify(CharId(0, kIndexEvents), Hex("c0001505"));
    });
    EXPECT_EQ(mDriver->GetFirmwareGeneration(), 1);
    injector.join();
    // The full limit is 50 ms; returning sooner would mean the foreign reply was accepted.
    EXPECT_GE(timer.elapsed(), 45); // 5% of 1000 ms
}

TEST_F(DriverTest, DisconnectWakesAWaitingCommand)
{
    FakeBLESensorConfig config;
    config.mSilentCommands.insert(READ_DEVICE_NAME);
    ASSERT_TRUE(Start(config));
    // The time limit goes back to full length so that a plain timeout cannot be mistaken for being
    // woken by the lost link 50 ms into the wait.
    mDriver->SetTimingPercent(100);
    QElapsedTimer timer;
    timer.start();
    std::thread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mSensor->DropLink(19);
    });
    EXPECT_EQ(mDriver->GetDeviceName(0), QString());
    dropper.join();
    EXPECT_LT(timer.elapsed(), 900);
    // The reason given when the link dropped, 19, is passed on to the sink unchanged.
    EXPECT_TRUE(mSink.WaitFor("disconnected 19"));
    EXPECT_EQ(mDriver->GetInterfaceID(), 0);
}

TEST_F(DriverTest, RefusedWriteFailsTheCommand)
{
    ASSERT_TRUE(Start());
    mSensor->config().mRefuseWrites = 1;
    // A plain command is not repeated when the link refuses it. Only one refusal is set, so the
    // next call goes through.
    EXPECT_FALSE(mDriver->SetLeds(1));
    EXPECT_TRUE(mDriver->SetLeds(1));
}

TEST_F(DriverTest, DeviceEvents)
{
    ASSERT_TRUE(Start());
    // Drops the lines recorded while connecting, because the list is compared as a whole below.
    mSink.Clear();
    const quint32 device = CharId(0, kIndexEvents);
    const quint32 ch2 = CharId(2, kIndexEvents);
    // The voltage 39 0f is 0x0F39, or 3897, and 0x57 is 87. The last byte, 03, has its two lowest
    // bits set, which gives 1 for low and f0 and 0 for f2.
    mSensor->Notify(device, Hex("85390f5700 03"));
    mSensor->Notify(device, Hex("85390f57")); // short battery: dropped
    // One notification holds three IDs of two bytes each: 0x04D2 or 1234, then 1 and 255. Each
    // becomes its own event, numbered from 0.
    mSensor->Notify(ch2, Hex("82d2040100ff00"));
    mSensor->Notify(device, Hex("8801"));
    mSensor->Notify(device, Hex("8307"));
    mSensor->Notify(device, Hex("8a0102"));
    mSensor->Notify(device, Hex("8a01")); // short script event: dropped
    mSensor->Notify(device, Hex("8b04"));
    mSensor->Notify(device, Hex("8c05"));
    mSensor->Notify(device, Hex("8900"));
    // The size 16 fills four bytes after the event code, which is why the three-byte form further
    // down is dropped. Wire channel 2 is reported to the sink as channel 1.
    mSensor->Notify(ch2, Hex("8610000000"));
    mSensor->Notify(ch2, Hex("87"));
    mSensor->Notify(device, Hex("86100000")); // short burst begin: dropped
    mSensor->Notify(0x12000003, Hex("8801"));   // not our characteristic family
    mSensor->Flush();
    EXPECT_EQ(mSink.Events(),
              QStringList({"battery 3897 87 1 1 0", "sensor 0 1234",
                           "sensor 1 1", "sensor 2 255", "accessory 1", "error 0 7",
                           "script 1 2", "melt 4", "geiger 5", "overload", "burst begin 1 16",
                           "burst end 1"}));
}

TEST_F(DriverTest, TriggeredBurstIsHeldUntilItsEnd)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(mDriver->SetTriggerMode(0, 1, 100, 10, 10, 0));
    ASSERT_TRUE(mDriver->SetCompressionParams(0, false, 0));
    const quint16 start = 0xFFFE;
    // StartSampling resets the trigger flag; set it again as the interface does.
    ASSERT_TRUE(mDriver->StartSampling(&start, 1));
    ASSERT_TRUE(mDriver->SetTriggerMode(0, 1, 100, 10, 10, 0));
    // Announces a burst of 4 bytes on sensor channel 0, which is wire channel 1. Samples that
    // follow are held back until the end event.
    mSensor->Notify(CharId(1, kIndexEvents), Hex("8604000000"));
    mSensor->SendSamplePacket(0, 0, Hex("01000200"));
    mSensor->Flush();
    char buffer[16];
    int count = 0;
    mDriver->ReadSampleData(0, buffer, 16, 2, count);
    // The packet has been received in full by now, but its 4 bytes stay hidden from the reader
    // while the burst is open.
    EXPECT_EQ(count, 0);
    mSensor->Notify(CharId(1, kIndexEvents), Hex("87"));
    mSensor->Flush();
    mDriver->ReadSampleData(0, buffer, 16, 2, count);
    EXPECT_EQ(count, 4);
}

TEST_F(DriverTest, CompressedStreamThroughTheDriver)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(mDriver->SetCompressionParams(1, true, 0));
    ASSERT_TRUE(mDriver->StartSampling(nullptr, 0));
    // Samples are stored as differences and the decoder adds them up, so +100 and +1 give 100 and
    // 101. The decoder has to keep both its running value and any half-read code between packets.
    mSensor->SendSamplePacket(1, 0, Hex("2403000000a1")); // +100, +1
    mSensor->SendSamplePacket(1, 1, Hex("c781"));         // +0, -1, Delta13 header ...
    mSensor->SendSamplePacket(1, 2, Hex("01"));           // ... its extension: +33
    mSensor->Flush();
    QByteArray buffer(32, 0);
    int count = 0;
    mDriver->ReadSampleData(1, buffer.data(), 32, 2, count);
    // The values are 100, 101, 101, 100 and 133, each as two bytes with the low byte first. The
    // last one is 100 + 33, which comes out right only if the header in packet 1 is joined with
    // its extension in packet 2.
    EXPECT_EQ(buffer.left(count), Hex("6400650065006400" "8500"));
}

TEST_F(DriverTest, DestructionTellsTheSink)
{
    ASSERT_TRUE(Start());
    mSensor->Flush();
    // Destroys a connected driver without calling Disconnect first. The destructor itself has to
    // report the removal, free the sensor and clear the handler pointer, which would otherwise
    // point to a deleted object.
    mDriver.reset();
    EXPECT_TRUE(mSink.Events().contains("removed"));
    EXPECT_FALSE(mSensor->mInUse);
    EXPECT_EQ(mSensor->mEventHandler, nullptr);
}

} // namespace
