/*
 * Checks the BLE device model through Google Test: how an advertised name is decoded, how UUID
 * bytes become integers, how signal readings are averaged, and when a device expires. A small
 * scanner subclass holds hand-made devices, so listing, claiming, clearing and sleep can be
 * checked by moving their time stamps back. The last test runs a callback on one thread and the
 * detach on another, with promises fixing the order in which they meet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "BLE/IBLEDevice.h"
#include "BLE/IBLEDeviceEvents.h"
#include "BLE/ZBLEScanner.h"

namespace {

// One advertised string and the outputs expected from ProcessName. For a rejected name the fields
// after accepted are not compared.
struct NameCase
{
    const char* advertised;
    bool accepted;
    const char* name;
    int type;
    int subType;
    bool logged;
    bool flagB;
};

TEST(BLEDeviceModel, ProcessNameCases)
{
    // The character after '>' gives the type as 1024 plus its status value: 'X' is 23, so 1047,
    // and '!' has value -1, so 1023. A second character carries flag bits: '3' is binary 0011,
    // which gives subtype 1 and both flags, while '9' is 1001 and gives subtype 1 with neither.
    const NameCase cases[] = {
        {"Temp 123-456>X", true, "Temp 123-456", 1047, 0, false, false},
        {"Polar H10 1234", true, "Polar H10 1234", 24, 0, false, false},
        {"Polar meter", false, "", 0, 0, false, false},
        {"Polar meter 123-456>0", true, "Polar meter 123-456", 1024, 0, false, false},
        {"OHBT_Scout", true, "OHBT_Scout", 18, 0, false, false},
        {"1-234>0", false, "", 0, 0, false, false},
        {"12-345>0", false, "", 0, 0, false, false},
        {"Cart 123-456", false, "", 0, 0, false, false},
        {"Cart 123-45x>0", false, "", 0, 0, false, false},
        {"Cart x23-456>0", false, "", 0, 0, false, false},
        // motion cart (value 5): second char bit 2 set -> blue, clear -> red, absent -> blue
        {"Cart 123-456>54", true, "Cart 123-456", 1029, 2, false, false},
        {"Cart 123-456>53", true, "Cart 123-456", 1029, 1, true, true},
        {"Cart 123-456>5", true, "Cart 123-456", 1029, 2, false, false},
        // flag A needs bit 0 set and bit 3 clear: 9 has both
        {"Cart 123-456>59", true, "Cart 123-456", 1029, 1, false, false},
        {"Force 111-222>A1", true, "Force 111-222", 1050, 0, true, false},
        {"Odd 111-222>!", true, "Odd 111-222", 1023, 0, false, false},
        {"Hash 111-222>#", true, "Hash 111-222", 1087, 0, false, false},
    };
    for (const NameCase& c : cases) {
        QString name;
        // The outputs start at values the accepted rows mostly do not expect, so a result that
        // ProcessName forgot to write would show up as a mismatch.
        int type = 0, sub = -5;
        bool logged = true, flagB = true;
        const bool ok = IBLEDevice::ProcessName(QString::fromUtf8(c.advertised), name, type, sub,
                                                logged, flagB);
        ASSERT_EQ(ok, c.accepted) << c.advertised;
        if (!ok)
            continue;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.advertised;
        EXPECT_EQ(type, c.type) << c.advertised;
        EXPECT_EQ(sub, c.subType) << c.advertised;
        EXPECT_EQ(logged, c.logged) << c.advertised;
        EXPECT_EQ(flagB, c.flagB) << c.advertised;
    }
}

// The alphabet is rotated: digits come first, then K to Z as 10 to 25, then A to J as 26 to 35,
// then lower case from 36. A character outside the set gives -1, not 0, which is a valid value.
TEST(BLEDeviceModel, StatusCharacterCode)
{
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('0')), 0);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('K')), 10);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('Z')), 25);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('A')), 26);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('J')), 35);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('a')), 36);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('z')), 61);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('*')), 62);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('#')), 63);
    EXPECT_EQ(IBLEDevice::StatusCharValue(QChar('?')), -1);
}

TEST(BLEDeviceModel, ConvertUuid)
{
    // The first byte ends up lowest, so 0x18, 0x0D reads as 0x0D18, which is 3352. The 16-byte
    // form built on the Bluetooth base UUID must give the same number as the short one.
    const unsigned char hr16[] = {0x18, 0x0D};
    const unsigned char hr128[] = {0x00, 0x00, 0x18, 0x0D, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    const unsigned char meas16[] = {0x2A, 0x37};
    EXPECT_EQ(IBLEDevice::ConvertUuid(hr16, 2), 3352);
    EXPECT_EQ(IBLEDevice::ConvertUuid(hr128, 16), 3352);
    EXPECT_EQ(IBLEDevice::ConvertUuid(meas16, 2), 14122);

    const unsigned char maker[] = {0x4A, 0x00, 0x00, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(IBLEDevice::ConvertUuid(maker, 16), 0x4A000204);
    // A length of 5 is neither 2 nor 16 and yields 0, even though the bytes are the same.
    EXPECT_EQ(IBLEDevice::ConvertUuid(maker, 5), 0);

    unsigned char other[16];
    for (int i = 0; i < 16; ++i)
        other[i] = static_cast<unsigned char>(i + 1);
    // words 0x04030201 + 0x08070605 + 0x0C0B0A09 + 0x100F0E0D, then inverted
    const quint32 sum = 0x04030201u + 0x08070605u + 0x0C0B0A09u + 0x100F0E0Du;
    EXPECT_EQ(static_cast<quint32>(IBLEDevice::ConvertUuid(other, 16)), ~sum);
}

TEST(BLEDeviceModel, RSSIBufferKeepsLastFive)
{
    RSSIAveragingBuffer buffer;
    EXPECT_EQ(buffer.GetAverageRSSI(), -64);
    EXPECT_EQ(buffer.GetAverageTXPower(), -1);
    RSSIBufferStats empty = buffer.GetBufferStats();
    EXPECT_EQ(empty.mCount, 0);
    EXPECT_EQ(empty.mMinimum, -64);

    // Six readings go in, so -10 drops out. The remaining five sum to -201, and integer division
    // gives -40. The 127 pushed next must change neither the count nor the maximum.
    for (int v : {-10, -20, -30, -40, -50, -61})
        buffer.PushValue(v, 4);
    buffer.PushValue(127, 100); // no reading
    RSSIBufferStats stats = buffer.GetBufferStats();
    EXPECT_EQ(stats.mCount, 5);
    EXPECT_EQ(stats.mAverage, (-20 - 30 - 40 - 50 - 61) / 5);
    EXPECT_EQ(stats.mMinimum, -61);
    EXPECT_EQ(stats.mMaximum, -20);

    buffer.Clear();
    stats = buffer.GetBufferStats();
    // Clear keeps the newest reading, so the average restarts from -61 and not from the empty
    // default of -64.
    EXPECT_EQ(stats.mCount, 1);
    EXPECT_EQ(stats.mAverage, -61);
    buffer.PushValue(-1, 0);
    EXPECT_EQ(buffer.GetBufferStats().mCount, 2);
}

TEST(BLEDeviceModel, DistanceOfEmptyBufferAndExpiry)
{
    IBLEDevice device;
    // With no readings the defaults apply: -1 minus -64 is 63, and 10 to the power 63/20 is about
    // 1413.
    EXPECT_DOUBLE_EQ(device.GetDistance(), std::pow(10.0, 63 / 20.0));
    EXPECT_EQ(device.mExpiryTimeout, 2000u);
    const quint64 now = device.mLastSeen;
    // The limit itself still counts as alive; expiry begins one step past it. A connected device
    // does not expire however old its time stamp is.
    EXPECT_FALSE(device.IsExpired(now + 2000));
    EXPECT_TRUE(device.IsExpired(now + 2001));
    device.mConnected = true;
    EXPECT_FALSE(device.IsExpired(now + 1000000000));
    device.mInUse = true;
    // The result is false here, yet both flags must be cleared all the same.
    EXPECT_FALSE(device.Disconnect());
    EXPECT_FALSE(device.mConnected);
    EXPECT_FALSE(device.mInUse);
}

class TestScanner : public ZBLEScanner
{
public:
    bool DoSyncAdvert(const QString&) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo>& out) override
    {
        // The lock is held while expired devices are dropped and the rest copied, so both steps
        // work on the same list.
        ZMutexLocker lock(&mMutex);
        RemoveExpiredDevices();
        for (int i = mDevices.size() - 1; i >= 0; --i)
            out.append(MakeDeviceInfo(mDevices.at(i), mDevices.at(i)->mConnected));
        SortByName(out);
    }
    IBLEDevice* Add(const QString& name)
    {
        auto* d = new IBLEDevice;
        d->mName = name;
        // A device moved back by 10000 is past this limit, while one just added is well within it.
        d->mExpiryTimeout = 5000;
        ZMutexLocker lock(&mMutex);
        mDevices.append(d);
        return d;
    }
    int Count() { return mDevices.size(); }
};

TEST(BLEDeviceModel, ScannerListClaimsExpiresAndSorts)
{
    TestScanner scanner;
    IBLEDevice* b = scanner.Add("b 111-222");
    IBLEDevice* a = scanner.Add("a 111-222");
    IBLEDevice* old = scanner.Add("old 111-222");
    IBLEDevice* claimed = scanner.Add("claimed 111-222");
    IBLEDevice* connected = scanner.Add("Z connected");
    old->mLastSeen -= 10000;
    claimed->mLastSeen -= 10000;
    connected->mLastSeen -= 10000;
    connected->mConnected = true;

    // Looking a device up by name also marks it in use, which keeps it in the list below although
    // its time stamp is too old.
    EXPECT_EQ(scanner.GetBLEDevice("claimed 111-222"), claimed);
    EXPECT_TRUE(claimed->mInUse);
    EXPECT_EQ(scanner.GetBLEDevice("nobody"), nullptr);

    QVector<BLEDeviceInfo> list;
    list.append(BLEDeviceInfo());
    list.last().mName = "c from elsewhere";
    scanner.GetAvailableDevices(list);
    // One entry was there already and four devices are added: old is dropped, while claimed and
    // connected survive. The entry already present is kept and sorted in with the others.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].mName, "Z connected"); // upper case sorts first
    EXPECT_EQ(list[1].mName, "a 111-222");
    EXPECT_EQ(list[2].mName, "b 111-222");
    EXPECT_EQ(list[3].mName, "c from elsewhere");
    EXPECT_EQ(list[4].mName, "claimed 111-222");
    EXPECT_TRUE(list[0].mConnected);
    // Listing also renews the time stamp of a connected device, which had been moved back by
    // 10000.
    EXPECT_GT(connected->mLastSeen, IBLEDevice::Now() - 1000);

    // Four devices remain after the expiry, and passing one of them leaves three. A null argument
    // empties the list, including devices in use or connected.
    scanner.ClearDeviceList(a);
    EXPECT_EQ(scanner.Count(), 3);
    scanner.ClearDeviceList(nullptr);
    EXPECT_EQ(scanner.Count(), 0);
    (void)b;
}

TEST(BLEDeviceModel, ScannerSleepAndResume)
{
    TestScanner scanner;
    scanner.Sleep();
    EXPECT_FALSE(scanner.IsScanning());
    // Resume restarts only a scan that Sleep interrupted; here none was running.
    scanner.Resume();
    EXPECT_FALSE(scanner.IsScanning());
    EXPECT_TRUE(scanner.StartScan());
    scanner.Sleep();
    EXPECT_FALSE(scanner.IsScanning());
    scanner.Resume();
    EXPECT_TRUE(scanner.IsScanning());
}

} // namespace

namespace {

// A handler whose data callback holds until the test lets it go.
struct HeldSink : IBLEDeviceEvents
{
    void OnRecvData(int, const void*, int) override
    {
        // A promise can be set only once, so this sink can take a single OnRecvData call; a second
        // would throw.
        entered.set_value();
        release.get_future().wait();
        returned = true;
    }
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnConnected() override {}
    void OnDisconnected(int) override {}
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> returned{false};
};

} // namespace

// The driver deletes itself right after detaching: a callback still under way must have returned by then.
TEST(BLEDeviceModel, DetachingWaitsForACallbackUnderWayAndStopsNewOnes)
{
    IBLEDevice device;
    HeldSink sink;
    device.SetEventHandler(&sink);
    std::future<void> entered = sink.entered.get_future();
    std::thread callback([&] { device.Dispatch([](IBLEDeviceEvents* s) { s->OnRecvData(1, nullptr, 0); }); });
    // Detaching must not start before the callback is inside the handler, or there would be
    // nothing for it to wait for.
    entered.wait();

    std::atomic<bool> detached{false};
    std::thread detach([&] {
        device.DetachEventHandler();
        detached = true;
        EXPECT_TRUE(sink.returned) << "the detach returned while the callback still ran";
    });
    // Gives the detach thread time to return too early, if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(detached);
    // The release has to come before the joins: the callback waits for it and the detach waits for
    // the callback, so joining first would hang.
    sink.release.set_value();
    callback.join();
    detach.join();
    EXPECT_TRUE(detached);

    bool called = false;
    device.Dispatch([&](IBLEDeviceEvents*) { called = true; });
    EXPECT_FALSE(called) << "nothing reaches a detached handler";
}
