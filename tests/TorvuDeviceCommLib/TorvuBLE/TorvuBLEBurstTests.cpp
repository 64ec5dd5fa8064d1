/*
 * Exercises the driver's block transfers in both directions, then non-volatile records, log status
 * and clock synchronisation. A burst write announces direction, size and packet size, sends
 * numbered packets, and asks the sensor for a status that names the packets to send again; a burst
 * read recovers lost packets in a similar way. The tests make the fake drop, refuse, corrupt or
 * withhold traffic through its config, then check both the result and the packets written.
 * Payloads returned by Commands start after the command code.
 */
#include "DriverFixture.h"

#include <chrono>

using namespace TorvuBLEProtocol;

namespace {

// Fills the block with 3, 10, 17 and so on. Since 7 is odd, the bytes repeat only after 256
// positions, so a lost, repeated or misplaced 16-byte packet shows up in the comparison.
QByteArray Block(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

TEST_F(DriverTest, BurstWriteOnADefaultLink)
{
    FakeBLESensorConfig config;
    // Bit 2 is set, so packet 2 is lost once. The 256 bytes need 16 packets, and the repeat makes
    // 17 packets in two passes.
    config.mBurstDropMask = 0x4;
    ASSERT_TRUE(Start(config));
    const QByteArray block = Block(256);
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(block.constData(), block.size()));
    EXPECT_EQ(mSensor->BurstWritten(), block);
    // Direction 0 for a write, then the size 256 as 00 01 with the low byte first, then 0x10 for
    // 16 data bytes per packet.
    EXPECT_EQ(mSensor->Commands(START_BURST_XFER), QVector<QByteArray>({QByteArray::fromHex("00000110")}));
    const QVector<QByteArray> packets = mSensor->Commands(WRITE_BURST_DATA);
    ASSERT_EQ(packets.size(), 17); // 16, then packet 2 again
    EXPECT_EQ(quint8(packets.last().at(0)), 2);
    for (const QByteArray& p : packets)
        EXPECT_EQ(p.size(), 17);
    EXPECT_EQ(mSensor->BurstPasses(), 2);
    EXPECT_EQ(mSensor->Commands(BURST_DATA_DONE).first(), QByteArray(4, 0));
}

TEST_F(DriverTest, BurstWritePacketsFitAWideLink)
{
    FakeBLESensorConfig config;
    config.mMaxSendPacket = 100;
    ASSERT_TRUE(Start(config));
    const QByteArray block = Block(1000);
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(block.constData(), block.size()));
    EXPECT_EQ(mSensor->BurstWritten(), block);
    for (const auto& w : mSensor->WritesTo(kIndexCommand))
        EXPECT_LE(w.mBytes.size(), 100);
    // The size 1000 is 0x03E8, sent as e8 03. Each packet carries 0x62, or 98, data bytes: the
    // 100-byte limit less the command code and the index byte.
    EXPECT_EQ(mSensor->Commands(START_BURST_XFER).first(), QByteArray::fromHex("00e80362"));
}

TEST_F(DriverTest, BurstWriteRefusals)
{
    FakeBLESensorConfig config;
    config.mBurstBadChecksum = true;
    ASSERT_TRUE(Start(config));
    const QByteArray block = Block(40);
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(block.constData(), block.size()));
    // The 40 bytes need three packets of 16, 16 and 8. A count of 3 shows that a checksum failure
    // ends the transfer without sending the data again.
    EXPECT_EQ(mSensor->Commands(WRITE_BURST_DATA).size(), 3);

    mSensor->ClearWrites();
    const QByteArray big = Block(1025);
    // These calls are rejected before a packet is written, as the empty write list at the end
    // confirms: more than 1024 bytes, zero bytes and a null buffer.
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(big.constData(), 1025));
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(big.constData(), 0));
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(nullptr, 10));
    // 1024 bytes in 16-byte packets would need 64 packets: more than the mask holds.
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(big.constData(), 1024));
    mSensor->Flush();
    EXPECT_TRUE(mSensor->Writes().isEmpty());
}

TEST_F(DriverTest, BurstWriteWithoutStatusFailsAfterThreeDoneRequests)
{
    FakeBLESensorConfig config;
    config.mSilentCommands.insert(BURST_DATA_DONE);
    ASSERT_TRUE(Start(config));
    const QByteArray block = Block(20);
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(block.constData(), block.size()));
    // The driver repeats the status request when no answer comes, and gives up after the third.
    EXPECT_EQ(mSensor->Commands(BURST_DATA_DONE).size(), 3);
}

TEST_F(DriverTest, BurstWriteRetriesRefusedPackets)
{
    ASSERT_TRUE(Start());
    const QByteArray block = Block(32);
    // START goes out, then the first packet is refused twice.
    FakeBLESensor* sensor = mSensor;
    sensor->config().mHandler = [sensor](int, int code, const QByteArray&, QByteArray&, int&) {
        if (code == START_BURST_XFER)
            sensor->config().mRefuseWrites = 2;
        // Returning false leaves the reply to the fake, so START is still answered normally.
        // Setting the refusals here rather than before the transfer makes them hit the data
        // packets instead of START.
        return false;
    };
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(block.constData(), block.size()));
    EXPECT_EQ(mSensor->BurstWritten(), block);
}

TEST_F(DriverTest, BurstRead)
{
    FakeBLESensorConfig config;
    config.mBurstReadData = Block(100);
    // Bits 0 and 5 are set, so the first and sixth of seven packets are lost. The 100 bytes make
    // six packets of 16 and one of 4.
    config.mBurstReadDropMask = 0x21;
    ASSERT_TRUE(Start(config));
    QByteArray buffer(100, 0);
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(buffer.data(), 100));
    EXPECT_EQ(buffer, config.mBurstReadData);
    // Direction 1 for a read, size 100 as 64 00, then 16 data bytes per packet.
    EXPECT_EQ(mSensor->Commands(START_BURST_XFER).first(), QByteArray::fromHex("01640010"));
    // A single status request is enough to get both lost packets back.
    EXPECT_EQ(mSensor->Commands(BURST_DATA_DONE).size(), 1);

    // Data arriving after the read returned never reaches the caller's buffer.
    const QByteArray before = buffer;
    mSensor->Notify(CharId(0, kIndexEvents), QByteArray::fromHex("0a00ffffffffffffffffffffffffffffffff"));
    mSensor->Flush();
    EXPECT_EQ(buffer, before);
}

TEST_F(DriverTest, BurstReadDropsAnOversizedLastPacket)
{
    FakeBLESensorConfig config;
    config.mBurstReadData = Block(20);
    config.mBurstReadOversizeLast = true;
    ASSERT_TRUE(Start(config));
    // The four extra 'z' bytes act as a guard behind the 20 bytes asked for. The last packet
    // should hold 4 bytes; being longer, it is dropped whole, so bytes 16 to 23 all keep their
    // 'z'.
    QByteArray buffer(24, 'z');
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(buffer.data(), 20));
    EXPECT_EQ(buffer.left(16), config.mBurstReadData.left(16));
    EXPECT_EQ(buffer.mid(16), QByteArray(8, 'z'));
}

TEST_F(DriverTest, BurstReadWithoutStatusFails)
{
    FakeBLESensorConfig config;
    // Without an answer to START the read fails. The second call below fails because 1025 is over
    // the 1024-byte limit.
    config.mSilentCommands.insert(START_BURST_XFER);
    ASSERT_TRUE(Start(config));
    QByteArray buffer(16, 0);
    EXPECT_FALSE(mDriver->DoBurstReadTransfer(buffer.data(), 16));
    EXPECT_FALSE(mDriver->DoBurstReadTransfer(buffer.data(), 1025));
}

TEST_F(DriverTest, NonVolatileRecordsAndLogging)
{
    FakeBLESensorConfig config;
    bool shortStatus = false;
    config.mHandler = [&shortStatus](int, int code, const QByteArray& payload, QByteArray& reply,
                                     int& status) {
        if (code == READ_NVR) {
            // Two bytes come back although the tests ask for one, which shows that ReadNVR limits
            // the copy to the requested length.
            reply = QByteArray::fromHex("01ff");
            status = 0;
            return true;
        }
        if (code == LOG_STATUS && shortStatus) {
            // A four-byte status without a memory size: active is 1 and the count is 03 02 01 with
            // the low byte first, or 0x010203.
            reply = QByteArray::fromHex("01030201");
            status = 0;
            return true;
        }
        (void)payload;
        return false;
    };
    ASSERT_TRUE(Start(config));
    const quint8 data[17] = {1, 2, 3};
    // A record holds 1 to 16 bytes, so lengths 17 and 0 are refused. The command checked below
    // holds the record number 4 followed by the three data bytes.
    EXPECT_FALSE(mDriver->WriteNVR(4, data, 17));
    EXPECT_FALSE(mDriver->WriteNVR(4, data, 0));
    ASSERT_TRUE(mDriver->WriteNVR(4, data, 3));
    EXPECT_EQ(mSensor->Commands(WRITE_NVR).first(), QByteArray::fromHex("04010203"));
    quint8 in[16] = {};
    int received = 0;
    EXPECT_FALSE(mDriver->ReadNVR(4, in, 17, received));
    ASSERT_TRUE(mDriver->ReadNVR(4, in, 1, received));
    EXPECT_EQ(received, 1);
    // The second reply byte, ff, must not reach the caller's array.
    EXPECT_EQ(in[1], 0);
    ASSERT_TRUE(mDriver->DeleteNVR(4));

    bool active = false, nvr = false;
    int count = 0, memory = 0;
    ASSERT_TRUE(mDriver->GetLogStatus(active, nvr, count, memory));
    EXPECT_TRUE(active);
    EXPECT_TRUE(nvr); // one byte asked for, non-zero
    EXPECT_EQ(count, 0x10);
    EXPECT_EQ(memory, 64 * 1024);
    shortStatus = true;
    ASSERT_TRUE(mDriver->GetLogStatus(active, nvr, count, memory));
    // When the reply leaves out the memory size, the driver assumes 128 KiB.
    EXPECT_EQ(memory, 131072);
    EXPECT_EQ(count, 0x010203);

    EXPECT_TRUE(mDriver->StopLogging());
    EXPECT_TRUE(mDriver->DeleteLoggedData());
    EXPECT_TRUE(mDriver->EraseLogMemory());
}

TEST_F(DriverTest, TimeSyncRun)
{
    ASSERT_TRUE(Start());
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Offsets 100, 300 and 200 ms ahead of the computer; the run itself may
    // take a few milliseconds.
    QVector<quint32> stamps;
    // A stamp holds the low 11 bits of the millisecond clock in hundredths of a millisecond, with
    // 50 placing it mid-millisecond. It wraps every 2048 ms: if the clock's low bits are 2000, an
    // offset of 100 gives 2100, which wraps to 52 and yields 5250. The driver must undo that wrap
    // for the offsets to come out right.
    for (int offset : {100, 300, 200})
        stamps.append(quint32(((now + offset) & 0x7FF) * 100 + 50));
    mSensor->config().mSyncStamps = stamps;
    EXPECT_EQ(mDriver->GetSyncResult(), -1);
    ASSERT_TRUE(mDriver->SyncStartSyncEvents(200, 31000, 0));
    ASSERT_TRUE(mSink.WaitFor("sync done"));
    EXPECT_EQ(mDriver->GetSyncResult(), mDriver->GetSyncMaxOffset());
    // The spread is 300 - 100 = 200. Time spent in the run shortens single offsets, so 20 ms of
    // tolerance is allowed here, and the lowest offset may fall from 100 to 20.
    EXPECT_NEAR(mDriver->GetSyncMaxOffset() - mDriver->GetSyncMinOffset(), 200, 20);
    EXPECT_GE(mDriver->GetSyncMinOffset(), 20);
    EXPECT_LE(mDriver->GetSyncMaxOffset(), 300);
    // The interval 200 is c8, and 31000 (0x7918) follows as 18 79 with the low byte first; zeros
    // fill the rest of the nine bytes.
    EXPECT_EQ(mSensor->Commands(SEND_SYNC_EVTS).first(), QByteArray::fromHex("c8187900000000000000").left(9));
}

TEST_F(DriverTest, TimeStampReplies)
{
    FakeBLESensorConfig config;
    config.mHandler = [](int, int code, const QByteArray&, QByteArray& reply, int& status) {
        status = 0;
        if (code == READ_SYS_TSTAMP) {
            reply = QByteArray::fromHex("0100000002000000");
            return true;
        }
        if (code == READ_SYNC_TSTAMPS0) {
            reply = QByteArray::fromHex("01000000020000000300000004000000");
            return true;
        }
        if (code == READ_SYNC_TSTAMPS1) {
            reply = QByteArray::fromHex("010000000200000003000000");
            return true;
        }
        return false;
    };
    ASSERT_TRUE(Start(config));
    quint32 a = 0, b = 0;
    ASSERT_TRUE(mDriver->SyncReadSysTStamp(&a, &b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    QVector<quint32> stamps;
    ASSERT_TRUE(mDriver->SyncReadScanTStamps(false, stamps));
    EXPECT_EQ(stamps, QVector<quint32>({1, 2, 3, 4}));
    // The second set replies with 12 bytes, or three stamps, where four are needed. The call fails
    // and leaves the list with the four stamps from the first set.
    EXPECT_FALSE(mDriver->SyncReadScanTStamps(true, stamps));
    EXPECT_EQ(stamps.size(), 4);
    EXPECT_TRUE(mDriver->SyncStopScan());
}

} // namespace
