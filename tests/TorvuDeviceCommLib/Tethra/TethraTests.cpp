/*
 * Exercises the Tethra stack from packet bytes up to device management. The protocol tests build,
 * parse and assemble packets in memory. The driver tests connect a TethraUsbDriver to
 * FakeTethraAdapter, whose handler decides what each request gets back; a handler that returns
 * false sends no answer of its own. Connecting already needs an answer to request 237, so tests
 * that want odd behaviour later swap the handler only after Connect. The manager test follows one
 * adapter through connecting, stashing, port loss and reconnecting, with RecordingUsbHandler
 * noting each device added or removed.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <memory>

#include "FakeTethraAdapter.h"
#include "Serial/IBTScanner.h"
#include "TestEnvironment.h"
#include "Tethra/TethraProtocol.h"
#include "Tethra/TethraUsbDriver.h"
#include "Tethra/TethraUsbDriverMgr.h"
#include "Usb/RecordingUsbHandler.h"
#include "Usb/UsbDriverMgr.h"

namespace {

// A sensor behind the adapter that reports product id 0x0011 and answers
// requests 1 (IN, echoes value as two bytes) and 2 (OUT).
bool StandardDevice(const FakeTethraAdapter::Request& r, QByteArray& body)
{
    // A request with a damaged checksum gets no answer, so a faulty packet shows up as a failed
    // call in the test.
    if (!r.checksumOk)
        return false;
    // The product id is sent low byte first, and the explicit length keeps the zero byte.
    if (r.request == 237) {
        body = QByteArray("\x11\x00", 2);
        return true;
    }
    if (r.request == 1) {
        body = QByteArray(1, static_cast<char>(r.value & 0xFF)) + QByteArray(1, static_cast<char>(r.value >> 8));
        return true;
    }
    // Other OUT requests are acknowledged with an empty body; other IN requests stay unanswered
    // and time out.
    return !r.deviceToHost;
}

struct Rig
{
    Rig()
    {
        adapter.SetHandler(StandardDevice);
        driver.reset(new TethraUsbDriver);
        // The fake answers at once; the margin is for a busy machine.
        driver->mReplyTimeoutMs = 2000;
    }
    // The driver must be gone before the scanner instance is freed. Members are destroyed only
    // after this body, so without the reset FreeInstance would run while the driver still exists.
    // The adapter outlives both.
    ~Rig()
    {
        driver.reset();
        IBTScanner::FreeInstance();
    }
    FakeTethraAdapter adapter;
    std::unique_ptr<TethraUsbDriver> driver;
};

} // namespace

TEST(TethraProtocol, RequestPacketsByteForByte)
{
    // The last byte brings the sum of everything after the leading 0x55 to zero modulo 256: the
    // bytes before it add up to 0x4D, and 0x4D + 0xB3 = 0x100. Byte 21 is the sum of the eight
    // request bytes before it: C2 + F2 + 40 = 0x1F4, kept as F4.
    EXPECT_EQ(TethraProtocol::BuildRequest(true, 242, 64, 0, 0, nullptr, 1, false),
              QByteArray::fromHex("55000013004300010001af78e6c2f2400000000000f400b3"));
    const QByteArray out = TethraProtocol::BuildRequest(false, 2, 3, 0x1234, 5, "\x01\x02\x03", 2, true);
    ASSERT_EQ(out.size(), 27);
    // The length field leaves out the four leading bytes and the final checksum: 27 - 5 = 22.
    EXPECT_EQ(static_cast<quint8>(out.at(3)), 22);
    EXPECT_EQ(static_cast<quint8>(out.at(13)), 0x52);
    // Length, value and index follow each other as little-endian words, so 0x1234 appears as 34
    // 12.
    EXPECT_EQ(out.mid(15, 6), QByteArray("\x03\x00\x34\x12\x05\x00", 6));
    // The payload is followed by its own sum, 1 + 2 + 3 = 6, ahead of the checksum of the whole
    // packet.
    EXPECT_EQ(out.mid(22, 4), QByteArray("\x01\x02\x03\x06", 4));
    // The start byte 0x55 is not part of the checksum, so the sum begins at index 1.
    int sum = 0;
    for (int i = 1; i < out.size(); ++i)
        sum += static_cast<quint8>(out.at(i));
    EXPECT_EQ(sum & 0xFF, 0);
}

TEST(TethraProtocol, AdapterPacketsAreParsedWithinTheirBytes)
{
    using TethraProtocol::Message;
    Message m = TethraProtocol::Parse(FakeTethraAdapter::TunnelPacket(true, 8, QByteArray(100, 'd')));
    EXPECT_EQ(m.kind, Message::Request);
    EXPECT_EQ(m.code, 8);
    EXPECT_EQ(m.body.size(), 100);
    // A body length that claims more than arrived is cut to what did.
    m = TethraProtocol::Parse(FakeTethraAdapter::TunnelPacket(false, 1, QByteArray("abcde"), 2, 4000));
    // The packet claims 4000 body bytes but carries 5. Trusting the claim would read past the end
    // of the packet.
    EXPECT_EQ(m.kind, Message::Answer);
    EXPECT_EQ(m.body, QByteArray("abcde"));

    QByteArray bad = FakeTethraAdapter::TunnelPacket(false, 1, QByteArray("x"));
    // Raising the checksum byte by one is enough to break the zero sum.
    bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) + 1);
    EXPECT_EQ(TethraProtocol::Parse(bad).kind, Message::ChecksumFailed);
    // Both short packets have a valid checksum (02 + 00 + 38 + C6 = 0x100), so the command byte
    // alone, 0x38 or 0x41, decides between Ignored and UnexpectedCommand.
    EXPECT_EQ(TethraProtocol::Parse(QByteArray::fromHex("55020038c6")).kind, Message::Ignored);
    EXPECT_EQ(TethraProtocol::Parse(QByteArray::fromHex("55020041bd")).kind, Message::UnexpectedCommand);
}

TEST(TethraProtocol, AssemblerSkipsNoiseAndDropsOversizedPackets)
{
    TethraProtocol::Assembler assembler;
    // A 300-byte body does not fit a one-byte length, so this packet needs the longer length form.
    const QByteArray packet = FakeTethraAdapter::TunnelPacket(false, 1, QByteArray(300, 'z'));
    QByteArray stream("\x01\x02", 2);
    stream.append(packet);
    int complete = 0;
    // The two noise bytes are skipped because neither is the start byte 0x55. The packet is
    // compared at the moment Feed reports Complete, and that may happen just once.
    for (char c : stream) {
        if (assembler.Feed(static_cast<unsigned char>(c)) == TethraProtocol::Assembler::Complete) {
            ++complete;
            EXPECT_EQ(assembler.packet(), packet);
        }
    }
    EXPECT_EQ(complete, 1);
    // The header announces 0x2100 = 8448 bytes. The packet is refused on its fourth byte, before
    // any body arrives, and the dropped count is the whole announced packet: 8448 plus four
    // leading bytes and a checksum.
    const QByteArray huge = QByteArray::fromHex("55002100");
    TethraProtocol::Assembler::Result last = TethraProtocol::Assembler::Pending;
    for (char c : huge)
        last = assembler.Feed(static_cast<unsigned char>(c));
    EXPECT_EQ(last, TethraProtocol::Assembler::Dropped);
    EXPECT_EQ(assembler.droppedCount(), 0x2100 + 5);
}

TEST(TethraDriver, ConnectsThroughTheBluetoothPortAndIdentifiesTheDevice)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    EXPECT_EQ(rig.driver->GetProductID(), 0x11);
    EXPECT_EQ(rig.driver->GetTransportType(), 2);
    EXPECT_EQ(rig.driver->GetPortName(), rig.adapter.DeviceName());
    EXPECT_EQ(rig.driver->GetTransportDriver(), rig.driver.get());
    // Connecting costs a single request, the two-byte product id query.
    const auto requests = rig.adapter.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].checksumOk);
    EXPECT_EQ(requests[0].request, 237);
    EXPECT_EQ(requests[0].length, 2);

    unsigned char reply[8] = {0};
    int received = 0;
    // The received count reports what the device sent, 2, not the 8 bytes of room offered. The
    // echo of 0xBEEF arrives low byte first.
    ASSERT_TRUE(rig.driver->VendorRequestIn(1, 0xBEEF, 0, reply, sizeof reply, &received));
    EXPECT_EQ(received, 2);
    EXPECT_EQ(reply[0], 0xEF);
    EXPECT_EQ(reply[1], 0xBE);
    EXPECT_TRUE(rig.driver->VendorRequestOut(2, 0, 0, "\x01\x02\x03", 3));
    const auto after = rig.adapter.Requests();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[2].data, QByteArray("\x01\x02\x03", 3));
    // Transactions count up and the toggle flips with every packet.
    EXPECT_EQ(after[2].transaction, after[1].transaction + 1);
    EXPECT_NE(after[2].toggle, after[1].toggle);
}

TEST(TethraDriver, TunnelQueryAndOversizedWritesNeverLeave)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    rig.adapter.ClearRequests();
    unsigned char reply[4];
    // Starts nonzero so that the check for 0 proves the driver resets it on refusal.
    int received = 9;
    EXPECT_FALSE(rig.driver->VendorRequestIn(240, 0, 0, reply, 4, &received));
    EXPECT_EQ(received, 0);
    // One byte more than 8192, which is too large for a single write.
    const QByteArray big(8193, 'b');
    EXPECT_FALSE(rig.driver->VendorRequestOut(3, 0, 0, big.constData(), big.size()));
    // Packets reach the fake asynchronously, so an empty list means something only after a short
    // wait. A refusal made locally also leaves the port open, unlike a timeout.
    QThread::msleep(50);
    EXPECT_TRUE(rig.adapter.Requests().isEmpty());
    EXPECT_TRUE(rig.driver->IsPortOpen());
}

TEST(TethraDriver, SplitAnswerIsAssembledOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    FakeTethraAdapter* adapter = &rig.adapter;
    // The handler sends the answer itself in pieces and returns false, so the fake does not add a
    // second answer.
    rig.adapter.SetHandler([adapter](const FakeTethraAdapter::Request& r, QByteArray&) {
        if (r.request == 5)
            adapter->SendInParts(FakeTethraAdapter::TunnelPacket(false, 5, QByteArray("split-reply")), 3);
        return false;
    });
    char reply[32];
    int received = 0;
    ASSERT_TRUE(rig.driver->VendorRequestIn(5, 0, 0, reply, sizeof reply, &received));
    EXPECT_EQ(QByteArray(reply, received), QByteArray("split-reply"));
}

TEST(TethraDriver, BulkDataIsQueuedAndOtherAdapterRequestsDropped)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    // This code 9 packet goes first: if it were queued too, its letters would stand in front of
    // the expected data.
    rig.adapter.Device().Write(FakeTethraAdapter::TunnelPacket(true, 9, QByteArray(10, 'n')));
    rig.adapter.Device().Write(FakeTethraAdapter::TunnelPacket(true, 8, QByteArray(100, 'd')));
    QByteArray got;
    // Data arrives in the background, so a read may succeed with fewer bytes than wanted, or none.
    // The loop gathers pieces until 100 bytes are there.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] {
        char buffer[256];
        int n = 0;
        EXPECT_TRUE(rig.driver->BulkReadRequest(0x86, buffer, sizeof buffer, &n));
        got.append(buffer, n);
        return got.size() >= 100;
    }, 2000));
    EXPECT_EQ(got, QByteArray(100, 'd'));
}

TEST(TethraDriver, WrongAnswerTimesOutAndClosesThePort)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    // Every request is answered under another request code.
    FakeTethraAdapter* adapter = &rig.adapter;
    rig.adapter.SetHandler([adapter](const FakeTethraAdapter::Request& r, QByteArray&) {
        adapter->Device().Write(FakeTethraAdapter::TunnelPacket(false, r.request + 1, QByteArray("late")));
        return false;
    });
    // The filler shows that a failed request leaves the caller's buffer untouched, while the
    // received count goes to 0.
    char reply[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
    int received = 5;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(rig.driver->VendorRequestIn(6, 0, 0, reply, sizeof reply, &received));
    // A mismatched answer must not end the wait early. The lower bound is loose and lies well
    // under the 2000 set in Rig.
    EXPECT_GE(timer.elapsed(), 280);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(QByteArray(reply, 8), QByteArray("kkkkkkkk"));
    EXPECT_FALSE(rig.driver->IsPortOpen());
}

TEST(TethraDriver, BadChecksumClosesThePort)
{
    Rig rig;
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    QByteArray bad = FakeTethraAdapter::TunnelPacket(true, 8, QByteArray("x"));
    bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) ^ 0x01);
    rig.adapter.Device().Write(bad);
    // No request is pending here, so the port closes in the background and the test has to poll
    // for it.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !rig.driver->IsPortOpen(); }, 2000));
}

TEST(TethraDriver, OlderAdapterIsProductElevenAndFetchesBulkByRequest)
{
    Rig rig;
    // This adapter answers 237 with one byte, which yields no product id. The driver then settles
    // on 11, decimal, not the 0x11 = 17 of the standard device, and fetches bulk data with request
    // 8.
    rig.adapter.SetHandler([](const FakeTethraAdapter::Request& r, QByteArray& body) {
        if (r.request == 237) {
            body = QByteArray("\x01", 1); // not two bytes: no product id
            return true;
        }
        if (r.request == 242) {
            body = QByteArray("V1.2");
            return true;
        }
        if (r.request == 8) {
            body = QByteArray("bulk") + QByteArray::number(r.value);
            return true;
        }
        return false;
    });
    ASSERT_TRUE(rig.driver->Connect(rig.adapter.DeviceName()));
    EXPECT_EQ(rig.driver->GetProductID(), 11);
    char buffer[16];
    int n = 0;
    ASSERT_TRUE(rig.driver->BulkReadRequest(0x86, buffer, sizeof buffer, &n));
    // Only the prefix is checked, because the handler appends the request's value, which this test
    // does not fix.
    EXPECT_TRUE(QByteArray(buffer, n).startsWith("bulk"));
    EXPECT_EQ(rig.adapter.Requests().last().request, 8);
}

TEST(TethraDriver, SilentAdapterLeavesThePortClosed)
{
    Rig rig;
    // Shortens the wait, since this test always runs into the timeout.
    rig.driver->mReplyTimeoutMs = 300;
    rig.adapter.SetHandler([](const FakeTethraAdapter::Request&, QByteArray&) { return false; });
    EXPECT_FALSE(rig.driver->Connect(rig.adapter.DeviceName()));
    EXPECT_FALSE(rig.driver->IsPortOpen());
}

TEST(TethraManager, ConnectsStashesAndDropsAdapters)
{
    FakeTethraAdapter adapter;
    adapter.SetHandler(StandardDevice);
    RecordingUsbHandler handler;
    {
        // The inner scope destroys the manager before sInstance is checked for null, while the
        // adapter and the handler outlive it.
        TethraUsbDriverMgr manager;
        EXPECT_EQ(TethraUsbDriverMgr::sInstance, &manager);
        UsbDriver* driver = manager.ConnectDevice(&handler, adapter.DeviceName());
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(handler.added.size(), 1u);
        EXPECT_TRUE(manager.IsPortAssigned(adapter.DeviceName()));
        // Asking for a connected name returns the same driver and reports no second addition; the
        // count reaches 2 only after the stash is used.
        EXPECT_EQ(manager.ConnectDevice(&handler, adapter.DeviceName()), driver);
        std::vector<UsbDriver*> all;
        EXPECT_TRUE(manager.GetAllDevices(all, 0));
        EXPECT_EQ(all.size(), 1u);

        // Reset keeps the connection in the stash; asking again brings it back.
        EXPECT_TRUE(manager.Reset(&handler, nullptr));
        EXPECT_EQ(handler.removed.size(), 1u);
        EXPECT_FALSE(manager.IsPortAssigned(adapter.DeviceName()));
        EXPECT_EQ(manager.ConnectDevice(&handler, adapter.DeviceName()), driver);
        EXPECT_EQ(handler.added.size(), 2u);

        // A closed port: the next call reconnects but answers null, the one after the driver.
        static_cast<TethraUsbDriver*>(driver)->mReplyTimeoutMs = 300;
        // A silent adapter makes the next request time out, which closes the port. The 300 set
        // above keeps that wait short.
        adapter.SetHandler([](const FakeTethraAdapter::Request&, QByteArray&) { return false; });
        unsigned char reply[2];
        int n = 0;
        EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, reply, 2, &n));
        // The device must answer again before the reconnect, which depends on the reply to request
        // 237.
        adapter.SetHandler(StandardDevice);
        EXPECT_EQ(manager.ConnectDevice(&handler, adapter.DeviceName()), nullptr);
        EXPECT_EQ(manager.ConnectDevice(&handler, adapter.DeviceName()), driver);

        // The next check drops a driver whose port closed.
        adapter.SetHandler([](const FakeTethraAdapter::Request&, QByteArray&) { return false; });
        EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, reply, 2, &n));
        EXPECT_FALSE(manager.CheckDevices(&handler));
        EXPECT_EQ(handler.removed.size(), 2u);
        // The pointer is only compared here and not used again, since the manager has dropped the
        // driver.
        EXPECT_EQ(handler.removed.back(), driver);
        EXPECT_FALSE(manager.IsPortAssigned(adapter.DeviceName()));

        // Pending names are connected at the next check.
        adapter.SetHandler(StandardDevice);
        // AddDevice only notes the name; the connection is made by CheckDevices, which returns
        // false even though it succeeds.
        manager.AddDevice(adapter.DeviceName());
        EXPECT_FALSE(manager.CheckDevices(&handler));
        // Three additions in total: first connect, return from the stash and this one. The
        // reconnect after the closed port was not reported as an addition.
        EXPECT_EQ(handler.added.size(), 3u);
        EXPECT_TRUE(manager.ResetAndDisconnect(&handler, nullptr));
        EXPECT_EQ(handler.removed.size(), 3u);
    }
    EXPECT_EQ(TethraUsbDriverMgr::sInstance, nullptr);
    IBTScanner::FreeInstance();
}
