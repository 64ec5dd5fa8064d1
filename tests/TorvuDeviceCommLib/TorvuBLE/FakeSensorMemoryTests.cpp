/*
 * Checks the fake sensor's own storage, logging and wired-sensor behaviour by driving it through
 * the real driver. Bulk data moves in two stages: a burst transfer carries bytes between the
 * computer and the burst RAM, and XferBurstRam copies between that RAM and a numbered record or
 * the log. The order therefore reverses between writing and reading. Small records and SPI frames
 * go through direct calls instead.
 */
#include "DriverFixture.h"

using namespace TorvuBLEProtocol;

namespace {

// Switches on the fake's memory model and widens both packet limits to 100 bytes.
FakeBLESensorConfig MemoryConfig()
{
    FakeBLESensorConfig config;
    config.mDeviceMemory = true;
    config.mMaxRecvPacket = 100;
    config.mMaxSendPacket = 100;
    return config;
}

TEST_F(DriverTest, FakeRecordsGoThroughTheBurstRamAndTheRecordCommands)
{
    ASSERT_TRUE(Start(MemoryConfig()));
    const QByteArray entries = QByteArray::fromHex("0201000080") + QByteArray(19, 'x');
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(entries.constData(), entries.size()));
    int reported = -1;
    // With false, the copy runs from burst RAM into record 12, so the burst write above has to
    // come first. The count reported is 24: 5 bytes from the hex string plus 19 filler bytes.
    ASSERT_TRUE(mDriver->XferBurstRam(false, 3, 12, entries.size(), &reported));
    EXPECT_EQ(reported, entries.size());
    EXPECT_EQ(mSensor->Record(12), entries);

    // Asking for 254 bytes is an upper bound; the reported 24 is the stored length. The buffer and
    // the burst read below must use that number, not the request.
    ASSERT_TRUE(mDriver->XferBurstRam(true, 3, 12, 254, &reported));
    EXPECT_EQ(reported, entries.size());
    QByteArray back(reported, 0);
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(back.data(), back.size()));
    EXPECT_EQ(back, entries);
    // A record never written copies no bytes.
    ASSERT_TRUE(mDriver->XferBurstRam(true, 3, 13, 254, &reported));
    EXPECT_EQ(reported, 0);

    const quint8 range = 2;
    ASSERT_TRUE(mDriver->WriteNVR(20, &range, 1));
    quint8 read = 0;
    int got = 0;
    ASSERT_TRUE(mDriver->ReadNVR(20, &read, 1, got));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(read, 2);
    ASSERT_TRUE(mDriver->DeleteNVR(20));
    // Reading a deleted record still succeeds. Only the count of 0 tells the caller that nothing
    // is there.
    ASSERT_TRUE(mDriver->ReadNVR(20, &read, 1, got));
    EXPECT_EQ(got, 0);
}

TEST_F(DriverTest, FakeLogStatusAndLogMemoryFollowTheLog)
{
    FakeBLESensorConfig config = MemoryConfig();
    config.mLogMemoryKiB = 64;
    QByteArray log = FakeBLESensor::LogBlock(2, QByteArray(8, 1));
    log += FakeBLESensor::LogBlock(0x40, QByteArray(256, 7));
    config.mLogMemory = log;
    ASSERT_TRUE(Start(config));
    EXPECT_EQ(quint8(log.at(11)), 0); // length byte 0 stands for 256
    bool active = true, fresh = true;
    int used = 0, size = 0;
    ASSERT_TRUE(mDriver->GetLogStatus(active, fresh, used, size));
    EXPECT_FALSE(active);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(used, log.size());
    EXPECT_EQ(size, 65536);
    const quint8 one = 1;
    // Record 31 is written with a non-zero byte before logging starts, and the next status then
    // shows both flags set.
    ASSERT_TRUE(mDriver->WriteNVR(31, &one, 1));
    ASSERT_TRUE(mDriver->StartLogging(1234, false));
    ASSERT_TRUE(mDriver->GetLogStatus(active, fresh, used, size));
    EXPECT_TRUE(active);
    EXPECT_TRUE(fresh);

    int reported = 0;
    // Space 4 is the log, addressed by byte offset. Bytes 10 to 109 are copied to burst RAM, so
    // the data read back must equal log.mid(10, 100).
    ASSERT_TRUE(mDriver->XferBurstRam(true, 4, 10, 100, &reported));
    EXPECT_EQ(reported, 100);
    QByteArray part(100, 0);
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(part.data(), part.size()));
    EXPECT_EQ(part, log.mid(10, 100));
    ASSERT_TRUE(mDriver->StopLogging());
    EXPECT_FALSE(mSensor->IsLogging());
    ASSERT_TRUE(mDriver->EraseLogMemory());
    EXPECT_TRUE(mSensor->LogMemory().isEmpty());
}

TEST_F(DriverTest, FakeWiredSensorAnswersTheAdapterFrames)
{
    FakeBLESensorConfig config = MemoryConfig();
    config.mInterfaceType = 1024;
    config.mSpiFactoryCal[1] = QByteArray::fromHex("0000010000000200");
    config.mSpiSample = QByteArray::fromHex("3412");
    ASSERT_TRUE(Start(config));
    const QByteArray cal = QByteArray(30, 'c');
    // The third byte, 30, announces the length of the calibration block. The frame and its data
    // travel as two separate transfers, and the frame must go first so that the fake knows where
    // the 30 bytes belong.
    const quint8 writeFrame[] = {0xC3, 0xC5, 30, 0};
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, writeFrame, 4, nullptr, 0));
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, cal.constData(), cal.size(), nullptr, 0));
    EXPECT_EQ(mSensor->SpiUserCal(1), cal);

    const quint8 readFrame[] = {0xCB, 0xC5, 30, 0};
    QByteArray back(30, 0);
    // A read needs just one call: the frame goes out and the 30 announced bytes come back.
    // Compared with the write frame, only the first byte differs.
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, readFrame, 4, back.data(), back.size()));
    EXPECT_EQ(back, cal);

    const quint8 factoryFrame[] = {0xCB, 0x01, 8, 0};
    QByteArray factory(8, 0);
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, factoryFrame, 4, factory.data(), factory.size()));
    EXPECT_EQ(factory, config.mSpiFactoryCal[1]);

    const quint8 tare = 0x0E, sample = 0x21;
    // Tare and sample are single-byte commands without a length field. The tare returns nothing,
    // so its effect is checked through the fake's counter.
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, &tare, 1, nullptr, 0));
    EXPECT_EQ(mSensor->SpiTares(1), 1);
    QByteArray one(2, 0);
    ASSERT_TRUE(mDriver->XferTrelisSpiData(1, &sample, 1, one.data(), 2));
    EXPECT_EQ(one, config.mSpiSample);
    // Everything above addressed channel 1, so a write on channel 0 would mean the driver mixed up
    // the channels.
    EXPECT_TRUE(mSensor->SpiWrites(0).isEmpty());
}

} // namespace
