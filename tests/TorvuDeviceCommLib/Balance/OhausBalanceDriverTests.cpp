/*
 * Exercises a balance driver over two links: a serial port with a pseudo-terminal at the far end,
 * and a BLE device that exists only in memory. A command goes from the test through the driver to
 * a fake balance, which records it and answers with what the test set up; the test then compares
 * the parsed value and the exact bytes sent. Fakes and driver run on several threads, so shared
 * records are atomic or behind a mutex, and checks on traffic first wait for it to arrive. Tests
 * that send commands connect first, because the driver's own opening command comes ahead of
 * theirs.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <mutex>
#include <termios.h>
#include <thread>
#include <vector>

#include "BLE/IBLEDevice.h"
#include "BLE/ZBLEScanner.h"
#include "BLED/BLEDScanner.h"
#include "Balance/OhausBalanceDriver.h"
#include "PtyDevice.h"
#include "Serial/SerialPort.h"
#include "TestEnvironment.h"
#include "TorvuBLE/ITorvuBLEDriverEvents.h"

namespace {

// The hardware id decides how the driver talks: in the tests below k6001 gives 2400 baud, a lone
// CR and "0A" as opening command, while k6015 gives 9600 baud, CR LF and "0P".
const QString k6001 = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6001");
const QString k6015 = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6015");

class RecordingDriverEvents : public ITorvuBLEDriverEvents
{
public:
    void OnRecvBatteryInfo(int, int, bool, bool, bool) override {}
    void OnRecvSensorID(int, int) override {}
    void OnSyncDone() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override { disconnectReason = reason; }
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetected(bool) override {}
    // Packs both numbers into one: characteristic 2 with code 7 is kept as 2007. They can be told
    // apart as long as the code lies in 0 to 999.
    void OnError(int charId, int code) override { charError = charId * 1000 + code; }
    void OnError(int code) override { error = code; }
    void OnBurstBegin(int, int) override {}
    void OnBurstEnd(int) override {}
    void OnTorvucodeEvent(int, int) override {}
    void OnMeltTempEvent(int) override {}
    void OnGMEvent(int) override {}
    void OnOverload() override {}

    // Atomic, since a report may come from another thread while the test polls. The start value of
    // -100 keeps a reported reason of 0 distinct from no report.
    std::atomic<int> disconnectReason{-100};
    std::atomic<int> error{0};
    std::atomic<int> charError{0};
};

// A balance on the far end of the line: each command line (ended by CR) is
// recorded with its arrival time and answered from a table.
class FakeBalance
{
public:
    FakeBalance()
    {
        // A chunk from the line may hold part of a command or several of them, so bytes gather in
        // mPartial until a CR completes one. Only this callback touches mPartial, which is why it
        // is used outside the lock.
        mDevice.Start([this](PtyDevice& device, const QByteArray& bytes) {
            for (char c : bytes) {
                mPartial.append(c);
                if (c != '\r')
                    continue;
                // Keep an LF that follows the CR with the same command.
                QByteArray command = mPartial;
                mPartial.clear();
                // Held until the reply is written, pauses included. A test calling Commands()
                // meanwhile waits: a reply in three parts holds the lock for at least 60 ms.
                std::lock_guard<std::mutex> lock(mMutex);
                mCommands.push_back({command, std::chrono::steady_clock::now()});
                // With CR LF line ends the LF comes after the cut and so begins the next recorded
                // command: "0P\r\nPV\r\n" is stored as "0P\r" and then "\nPV\r". Trimming gives
                // the same key for either line end.
                const QByteArray key = command.trimmed();
                // Queued replies are used up first, one for each "P"; after that the fixed reading
                // is sent every time. With neither set, "P" gets no answer, and the timeout test
                // relies on that.
                if (key == "P" && !mReplies.isEmpty()) {
                    for (const QByteArray& part : mReplies.takeFirst()) {
                        device.Write(part);
                        // The pause gives the parts a chance to reach the driver as separate
                        // reads, so that it has to join them itself.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                } else if (key == "P" && !mReading.isEmpty()) {
                    device.Write(mReading);
                } else if (key == "V" || key == "PV") {
                    device.Write("OHAUS SCOUT 1.02\r\n");
                }
            }
        });
    }

    QString PortName() const { return mDevice.PortName(); }
    PtyDevice& Device() { return mDevice; }

    void SetReading(const QByteArray& line)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReading = line;
    }
    void QueueReply(const QList<QByteArray>& parts)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReplies.append(parts);
    }
    QList<QByteArray> Commands()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        QList<QByteArray> list;
        for (const auto& c : mCommands)
            list << c.first;
        return list;
    }
    std::vector<std::chrono::steady_clock::time_point> Times()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::chrono::steady_clock::time_point> times;
        for (const auto& c : mCommands)
            times.push_back(c.second);
        return times;
    }
    int CountOf(const QByteArray& key)
    {
        // Commands() takes the lock itself. Locking here as well would lock a non-recursive mutex
        // twice on one thread.
        int n = 0;
        for (const QByteArray& c : Commands())
            n += c.trimmed() == key ? 1 : 0;
        return n;
    }
    // The device writes the LF of a CR LF after the CR; wait for it to settle.
    bool WaitForCommands(int count, int timeoutMs = 3000)
    {
        return OstranaTest::WaitUntil([&] { return Commands().size() >= count; }, timeoutMs);
    }

private:
    PtyDevice mDevice;
    QByteArray mPartial;
    std::mutex mMutex;
    std::vector<std::pair<QByteArray, std::chrono::steady_clock::time_point>> mCommands;
    QByteArray mReading;
    QList<QList<QByteArray>> mReplies;
};

// Order matters: the port takes its name from the balance, so the balance must be declared first.
// Members are destroyed in reverse, so the driver goes while the port and events it was given
// still exist.
struct SerialBalance
{
    explicit SerialBalance(const QString& hardwareId)
        : port(hardwareId, balance.PortName())
    {
        driver.SetSerialPort(&port);
        driver.SetEventHandler(&events);
    }
    ~SerialBalance() { driver.Disconnect(); }

    // Connects and waits for the worker's opening command, so that the
    // commands a test sends come after it.
    bool Connect()
    {
        // An empty name selects the port given to SetSerialPort instead of a BLE device looked up
        // by name. If the driver fails to connect, the wait is skipped.
        return driver.Connect(QString()) && balance.WaitForCommands(1);
    }

    FakeBalance balance;
    SerialPort port;
    RecordingDriverEvents events;
    OhausBalanceDriver driver;
};

} // namespace

TEST(OhausBalanceParse, ReplyLinesInGrams)
{
    struct Case { const char* line; double expected; };
    // The value is number times grams per unit: -0.50 oz is -0.50 * 28.3495 = -14.17475, and 2 dwt
    // is 2 * 1.55517384 = 3.11034768. The sign may stand apart from the number, a trailing "?"
    // does no harm, and text that is no number counts as 0 when a unit follows.
    const Case cases[] = {
        {"  12.345 g", 12.345},
        {"-0.50 oz", -14.17475},
        {"- 0.50 oz", -14.17475},
        {"1.0000 ozt", 31.1034},
        {"2 dwt", 3.11034768},
        {"1 lb ?", 453.5923},
        {"abc g", 0.0},
        {"    5.0 g     ?", 5.0},
    };
    for (const Case& c : cases) {
        double value = -1.0;
        EXPECT_TRUE(OhausBalanceDriver::ParseValue(QString::fromLatin1(c.line), value)) << c.line;
        EXPECT_NEAR(value, c.expected, 1e-9) << c.line;
    }
    // None of these is a number followed by a unit; " 12.0" lacks only the unit. A refused line
    // must leave the caller's value alone, hence the check that 7.0 is still there.
    for (const char* line : {"ok", " 12.0", "", "-"}) {
        double value = 7.0;
        EXPECT_FALSE(OhausBalanceDriver::ParseValue(QString::fromLatin1(line), value)) << line;
        EXPECT_EQ(value, 7.0) << line;
    }
}

TEST(OhausBalanceParse, UnitsFromUnitText)
{
    OhausBalanceDriver driver;
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("g")), OhausBalanceDriver::Grams);
    // "ozt" begins with "oz". A match on the beginning alone could take it for ounces and turn 1
    // ozt into 28.3495 g instead of 31.1034 g.
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("ozt")), OhausBalanceDriver::TroyOunces);
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("oz")), OhausBalanceDriver::Ounces);
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("lb")), OhausBalanceDriver::Pounds);
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("dwt")), OhausBalanceDriver::Pennyweights);
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("Pcs")), OhausBalanceDriver::Pieces);
    EXPECT_EQ(driver.DetermineUnits(QStringLiteral("kn")), OhausBalanceDriver::Unknown);
}

TEST(OhausBalanceSerial, ClassicAdapterSpeaks2400SevenTwoWithCR)
{
    SerialBalance rig(k6001);
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.driver.IsConnected());
    EXPECT_EQ(rig.driver.GetPortName(), rig.balance.PortName());
    EXPECT_EQ(rig.balance.Device().SlaveBaudRate(), 2400);
    unsigned int control = 0, input = 0, output = 0, local = 0;
    ASSERT_TRUE(rig.balance.Device().SlaveSettings(control, input, output, local));
    // CSTOPB set means two stop bits.
    EXPECT_TRUE(control & CSTOPB);

    QString version;
    EXPECT_TRUE(rig.driver.GetVersion(version));
    EXPECT_EQ(version, QStringLiteral("ohaus scout 1.02"));
    EXPECT_TRUE(rig.driver.Tare());
    EXPECT_TRUE(rig.driver.ChangeUnits(OhausBalanceDriver::Ounces));
    // The opening command and the three sent here make four. The fake answers only the version
    // request, so Tare and ChangeUnits succeed without a reply.
    ASSERT_TRUE(rig.balance.WaitForCommands(4));
    EXPECT_EQ(rig.balance.Commands(), QList<QByteArray>({"0A\r", "V\r", "T\r", "1M\r"}));
}

TEST(OhausBalanceSerial, OtherAdapterSpeaks9600WithCRLF)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    EXPECT_EQ(rig.balance.Device().SlaveBaudRate(), 9600);
    QString version;
    EXPECT_TRUE(rig.driver.GetVersion(version));
    // "0P\r\n" and "PV\r\n" are four bytes each. The fake answers at the CR, so GetVersion can
    // return before the last LF is in; the wait for all eight bytes closes that gap. Raw bytes are
    // compared because the command list is cut at each CR.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return rig.balance.Device().Received().size() >= 8; }, 2000));
    EXPECT_EQ(rig.balance.Device().Received(), QByteArray("0P\r\nPV\r\n"));
}

TEST(OhausBalanceSerial, CommandsAreSpacedAtLeast200Ms)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(rig.driver.Tare());
    EXPECT_TRUE(rig.driver.Tare());
    // Both writes of the two tares happen inside this span, a full spacing
    // apart (the driver's millisecond clock may round off one).
    EXPECT_GE(timer.elapsed(), 199);
    ASSERT_TRUE(rig.balance.WaitForCommands(3));
    // On the wire each arrival is stamped by the fake's reader thread, which a
    // busy machine may wake tens of milliseconds late for one command and not
    // for the next.
    const auto times = rig.balance.Times();
    for (size_t i = 1; i < times.size(); ++i) {
        // The lower limit allows for late stamps: if one arrival is stamped 40 ms late and the
        // next on time, a true gap of 200 ms shows as 160.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count(), 150);
    }
}

TEST(OhausBalanceSerial, ReadOneSampleAssemblesSplitReplyAndChecksTheBuffer)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    rig.balance.QueueReply({"  -0.5", "0 OZ", "\r\n"});
    double value = 0.0;
    char small[4];
    // The buffer must have room for a double. The refused call sends no "P", so the queued reply
    // is still there for the next call and the count below comes to 1.
    EXPECT_FALSE(rig.driver.ReadOneSample(small, sizeof small));
    ASSERT_TRUE(rig.driver.ReadOneSample(&value, sizeof value));
    EXPECT_NEAR(value, -14.17475, 1e-9);
    EXPECT_EQ(rig.balance.CountOf("P"), 1);
}

TEST(OhausBalanceSerial, LongLinesAreCutAndUnaskedLinesDropped)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    // A line printed by itself, with nobody waiting, is dropped.
    rig.balance.Device().Write("  99.0 g\r\n");
    // Gives the stray line time to reach the driver before anyone asks. Without the pause it could
    // arrive after the request and be taken for the reply.
    QThread::msleep(100);
    rig.balance.QueueReply({"1234567890123456789012345678901234567890\r\n"});
    QString reply;
    ASSERT_TRUE(rig.driver.TakeOneReading(reply));
    // Of the forty digits the first 31 remain. TakeOneReading hands back the text itself, so the
    // missing unit does not matter here.
    EXPECT_EQ(reply, QStringLiteral("1234567890123456789012345678901"));
}

TEST(OhausBalanceSerial, SilentBalanceTimesOut)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    QElapsedTimer timer;
    timer.start();
    double value = 5.0;
    // Silence is not a failure of the call: it returns true and sets the value to 0.0, replacing
    // the 5.0. The driver gives up after about two seconds, and the limits of 1900 and 3000 ms
    // leave room for clock rounding and a busy machine.
    EXPECT_TRUE(rig.driver.ReadOneSample(&value, sizeof value));
    EXPECT_EQ(value, 0.0);
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(OhausBalanceSerial, SamplesAtThePeriodFromTheStart)
{
    SerialBalance rig(k6015);
    rig.balance.SetReading("   2.000 g    \r\n");
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.driver.StartSampling(1));
    QVector<double> samples;
    QVector<double> got;
    EXPECT_TRUE(OstranaTest::WaitUntil([&] {
        // Each call replaces the vector's contents with the samples gathered since the last one,
        // so the batches are added up in got. Samples handed out twice would make got longer than
        // the two values expected.
        rig.driver.GetSampleData(samples);
        got += samples;
        return got.size() >= 2;
    }, 3000));
    EXPECT_EQ(got, QVector<double>({2.0, 2.0}));
    EXPECT_TRUE(rig.driver.StopSampling());
    rig.driver.GetSampleData(samples);
    EXPECT_TRUE(rig.driver.Disconnect());
}

TEST(OhausBalanceSerial, ZeroPeriodNeverReads)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.driver.StartSampling(0));
    QThread::msleep(300);
    EXPECT_EQ(rig.balance.CountOf("P"), 0);
    // Starts with three old values to show that GetSampleData clears the vector even when there is
    // nothing to deliver.
    QVector<double> samples(3, 1.0);
    rig.driver.GetSampleData(samples);
    EXPECT_TRUE(samples.isEmpty());
}

TEST(OhausBalanceSerial, UnpluggedBalanceReportsErrorOne)
{
    SerialBalance rig(k6015);
    ASSERT_TRUE(rig.Connect());
    rig.balance.Device().Hangup();
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return rig.events.error == 1; }, 2000));
}

TEST(OhausBalanceSerial, PortThatCannotOpenFails)
{
    SerialPort port(k6015, QStringLiteral("no-such-balance"));
    OhausBalanceDriver driver;
    driver.SetSerialPort(&port);
    EXPECT_FALSE(driver.Connect(QString()));
}

namespace {

// A balance behind a BLE transport: lines written to the data
// characteristic are answered on the same characteristic.
class FakeBalanceBLE : public IBLEDevice
{
public:
    explicit FakeBalanceBLE(bool connects) : mConnects(connects) { mName = QStringLiteral("OHBAL-1"); }
    bool Connect(int) override { return mConnected = mConnects; }
    bool Disconnect() override
    {
        mConnected = false;
        ++disconnects;
        return true;
    }
    bool IsConnected() override { return mConnected; }
    bool EnableNotifications(int charId, bool enable) override
    {
        notified = enable ? charId : 0;
        return true;
    }
    bool SendData(int charId, const void* data, int length, bool withResponse) override
    {
        const QByteArray bytes(static_cast<const char*>(data), length);
        {
            std::lock_guard<std::mutex> lock(mutex);
            writes << bytes;
            // Stays true once any write has asked for a response, so a single check at the end
            // covers all writes.
            sentWithResponse = sentWithResponse || withResponse;
        }
        if (bytes == "P\r\n" && mEventHandler) {
            IBLEDeviceEvents* sink = mEventHandler;
            // The reply runs on another thread, and join() keeps SendData from returning until the
            // driver has taken it in. The driver must therefore be ready for the reply before it
            // writes, and must not hold a lock across SendData that its receive handler needs, or
            // both sides wait forever. The text comes in two parts, 7 characters and then CR LF.
            std::thread([sink, charId] {
                sink->OnRecvData(charId, "  3.5 g", 7);
                sink->OnRecvData(charId, "\r\n", 2);
            }).join();
        }
        return true;
    }

    bool mConnects;
    std::mutex mutex;
    QList<QByteArray> writes;
    bool sentWithResponse = false;
    int notified = 0;
    int disconnects = 0;
};

class TestScanner : public ZBLEScanner
{
public:
    bool DoSyncAdvert(const QString&) override { return true; }
    void GetAvailableDevices(QVector<BLEDeviceInfo>&) override {}
    void Add(IBLEDevice* device)
    {
        ZMutexLocker locker(&mMutex);
        mDevices.append(device);
    }
};

// Puts the test scanner in place for the lifetime of this object. Tests declare it ahead of the
// driver, so the driver is destroyed while the scanner is still installed; the destructor puts the
// previous one back before the scanner member goes away.
struct InstalledScanner
{
    InstalledScanner() { previous = IBLEScanner::ReplaceInstance(&scanner); }
    ~InstalledScanner() { IBLEScanner::ReplaceInstance(previous); }
    TestScanner scanner;
    IBLEScanner* previous = nullptr;
};

} // namespace

TEST(OhausBalanceBLE, ConnectsByNameAndTalksOnTheDataCharacteristic)
{
    InstalledScanner installed;
    auto* device = new FakeBalanceBLE(true);
    installed.scanner.Add(device);
    RecordingDriverEvents events;
    {
        OhausBalanceDriver driver;
        driver.SetEventHandler(&events);
        ASSERT_TRUE(driver.Connect(QStringLiteral("OHBAL-1")));
        // Waits for the opening command, so that "0P" is sure to precede "P" in the list compared
        // below.
        ASSERT_TRUE(OstranaTest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(device->mutex);
            return !device->writes.isEmpty();
        }, 2000));
        EXPECT_EQ(driver.GetPortName(), QStringLiteral("OHBAL-1"));
        EXPECT_TRUE(driver.IsConnected());
        EXPECT_EQ(device->notified, OhausBalanceDriver::kDataCharId);
        EXPECT_FALSE(device->mInUse);
        double value = 0.0;
        ASSERT_TRUE(driver.ReadOneSample(&value, sizeof value));
        EXPECT_EQ(value, 3.5);
        {
            std::lock_guard<std::mutex> lock(device->mutex);
            EXPECT_EQ(device->writes, QList<QByteArray>({"0P\r\n", "P\r\n"}));
            EXPECT_FALSE(device->sentWithResponse);
        }
        device->mEventHandler.load()->OnError(7);
        EXPECT_EQ(events.error, 7);
        // Must come after the error report: on a disconnect the driver takes its handler off the
        // device, and a later load() would give null.
        device->mEventHandler.load()->OnDisconnected(0x0208);
        EXPECT_EQ(events.disconnectReason, 0x0208);
        EXPECT_EQ(device->mEventHandler, nullptr);
        EXPECT_FALSE(driver.IsConnected());
    }
}

TEST(OhausBalanceBLE, UnknownOrUnreachableDeviceFails)
{
    InstalledScanner installed;
    auto* device = new FakeBalanceBLE(false);
    installed.scanner.Add(device);
    OhausBalanceDriver driver;
    EXPECT_FALSE(driver.Connect(QStringLiteral("nothing-by-that-name")));
    BLEDScanner::FreeInstance();
    // This time the name is found but the device refuses the connection. The driver has to undo
    // what it set up: no handler left behind and the device no longer marked in use.
    EXPECT_FALSE(driver.Connect(QStringLiteral("OHBAL-1")));
    EXPECT_EQ(device->mEventHandler, nullptr);
    EXPECT_FALSE(device->mInUse);
    EXPECT_FALSE(driver.IsConnected());
}

namespace {

// Tells when its error callback runs, and holds it until the test lets it go.
class HeldErrorEvents : public RecordingDriverEvents
{
public:
    // Serves one error per object, as a second set_value() or get_future() on the same promise
    // throws. The flag is set last, so true means the error has been recorded too.
    void OnError(int code) override
    {
        entered.set_value();
        release.get_future().wait();
        RecordingDriverEvents::OnError(code);
        returned = true;
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> returned{false};
};

} // namespace

// The driver may be deleted as soon as it is disconnected: a device callback under way must have returned.
TEST(OhausBalanceBLE, DisconnectingWaitsForADeviceCallbackUnderWay)
{
    InstalledScanner installed;
    auto* device = new FakeBalanceBLE(true);
    installed.scanner.Add(device);
    HeldErrorEvents events;
    OhausBalanceDriver driver;
    driver.SetEventHandler(&events);
    ASSERT_TRUE(driver.Connect(QStringLiteral("OHBAL-1")));
    std::thread callback([&] { device->Dispatch([](IBLEDeviceEvents* sink) { sink->OnError(9); }); });
    events.entered.get_future().wait();

    std::atomic<bool> returnedBeforeDisconnect{false};
    // std::launch::async is needed. A deferred task would not start before get(), and wait_for
    // would then report deferred instead of timeout.
    std::future<void> disconnected = std::async(std::launch::async, [&] {
        driver.Disconnect();
        returnedBeforeDisconnect = events.returned.load();
    });
    EXPECT_EQ(disconnected.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the driver let go of the device while its callback still ran";
    // Release first, then join: the callback thread waits for this promise and Disconnect waits
    // for the callback, so joining first would hang the test.
    events.release.set_value();
    callback.join();
    disconnected.get();
    EXPECT_TRUE(returnedBeforeDisconnect);
    EXPECT_EQ(events.error, 9);
    EXPECT_EQ(device->mEventHandler, nullptr);
}
