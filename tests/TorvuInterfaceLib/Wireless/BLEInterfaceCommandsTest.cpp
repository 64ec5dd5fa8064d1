/*
 * Drives device-specific wireless commands against a fake sensor and compares the exact bytes
 * sent, the value returned and the notifications recorded. A test attaches a fake of one interface
 * type, clears its recorded writes, calls a method and then flushes the fake before reading what
 * arrived. Events travel the other way: the fake notifies, the interface holds the event, and a
 * later poll raises it. The derived fixtures add calibrated cart sensors, a profile poll helper
 * and a magnetic model file. Refusals are checked twice, by the return value and by the absence of
 * traffic.
 */
#include "WirelessRig.h"

#include "LogCapture.h"

#include "Formatting/ZDateTime.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "MagneticModel/IMagneticModel.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <QDate>
#include <QFile>

#include <atomic>
#include <cmath>
#include <cstring>
#include "TestDataDir.h"

using namespace OstranaTest;
using namespace TorvuBLEProtocol;

namespace {

// Cut down to what the tests look up. A channel with a SensorID gets that sensor when its
// interface attaches; one without stays empty, which the stepper test relies on for the second
// channel of 1057. Measurement 4 of sensor 2601 holds the force zero, and the Constant measurement
// of 2045 receives the computed declination, so removing either breaks the cart or declination
// tests.
const char* kCommandsCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="1234" Name="Temp" DefaultRate="10Hz"><Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2501" Name="MotorA" DefaultRate="10Hz"><Measurement ID="1" Name="MA" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2502" Name="MotorB" DefaultRate="10Hz"><Measurement ID="1" Name="MB" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2601" Name="CartForce" DefaultRate="10Hz"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2"/>
<Measurement ID="4" Name="F0" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2602" Name="CartMotion" DefaultRate="10Hz"><Measurement ID="3" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2038" Name="Position" DefaultRate="1Hz"><Measurement ID="5" Name="Lat" Type="RawDigital" DataSize="5"/>
<Measurement ID="6" Name="Lon" Type="RawDigital" DataSize="5"/><Measurement ID="7" Name="Alt" Type="RawDigital" DataSize="5"/></Sensor>
<Sensor ID="2045" Name="Compass" DefaultRate="1Hz"><Measurement ID="1" Name="H" Type="RawAnalog" DataSize="2"/>
<Measurement ID="2" Name="Dec" Type="Constant" ConstType="Declination" Value="0"/></Sensor>
</Sensors>
<Interfaces>
<Interface ID="1047"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="A"/></Interface>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/><Channel ID="1" Type="Trelis" ChannelIDTag="S2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="S3"/><Channel ID="3" Type="Trelis" ChannelIDTag="S4"/></Interface>
<Interface ID="1056"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="C"/></Interface>
<Interface ID="1037"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="L"/></Interface>
<Interface ID="1029"><Channel ID="0" Type="Trelis" SensorID="2601" ChannelIDTag="F"/>
<Channel ID="1" Type="Trelis" SensorID="2602" ChannelIDTag="M"/><Channel ID="2" Type="Trelis" ChannelIDTag="X"/>
<Channel ID="3" Type="Trelis" ChannelIDTag="Y"/></Interface>
<Interface ID="1036"><Channel ID="0" Type="Trelis" SensorID="2038" ChannelIDTag="G"/>
<Channel ID="1" Type="Trelis" SensorID="2045" ChannelIDTag="C"/></Interface>
<Interface ID="1064"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="R"/></Interface>
<Interface ID="1065"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="M"/></Interface>
</Interfaces></Datasheets>)";

// The macro has to expand to a string literal, since it is joined to the rest of the path at
// compile time.
QString ShippedModelPath()
{
    return QStringLiteral(OSTRANA_TEST_DATA_DIR "/../../BundleResources/WorldMagneticModel/WMM.COF");
}

// No bounds check: callers verify the payload size first. The result is unsigned, so signed fields
// such as servo pulses and stepper speeds are cast to qint16 by the caller; without the cast -960
// would read as 64576.
int U16At(const QByteArray& bytes, int at)
{
    return GetU16(reinterpret_cast<const quint8*>(bytes.constData()) + at);
}

float FloatAt(const QByteArray& bytes, int at)
{
    return GetFloat(reinterpret_cast<const quint8*>(bytes.constData()) + at);
}

// Base of the other fixtures here. It attaches one fake per test and reads private state of the
// interface directly, so renaming a member such as mChannels or mDetectedAccessory reaches these
// tests too.
class DeviceCommandsTest : public ClockedWirelessFixture
{
protected:

    // A fake of the type, connected by the connection poll.
    BLEInterface* Attach(int type, FakeBLESensor** out, FakeBLESensorConfig config = FakeBLESensorConfig())
    {
        // The config is a copy, so changes made here do not reach the caller's object. Later
        // changes go through fake->config() instead.
        config.mInterfaceType = type;
        config.mSensorIds[0] = {};
        FakeBLESensor* fake = AddFake(config);
        mHardware->PollForConnections();
        fake->Flush();
        mHardware->PollForConnections();
        fake->Flush();
        *out = fake;
        BLEInterface* wireless = Wireless();
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // pointer. The checks here are EXPECTs, and each caller asserts that the result is not
        // null before using it.
        EXPECT_NE(wireless, nullptr);
        EXPECT_TRUE(wireless && wireless->IsConnected());
        if (wireless)
            EXPECT_EQ(int(wireless->GetInterfaceType()), type);
        return wireless;
    }
    // Null when the channel is empty, because dynamic_cast of a null pointer gives null, and also
    // when the sensor is of another class. The channel index itself is not checked.
    TorvuSensor* On(BLEInterface* wireless, int channel) const
    {
        return dynamic_cast<TorvuSensor*>(wireless->mChannels[channel]->mSensor);
    }
    // Payloads of the device-specific commands sent since the last look.
    QVector<QByteArray> Custom(FakeBLESensor* fake) const
    {
        // Flushing comes before the read so that the commands of the call under test are there to
        // be counted. Nothing is cleared here; tests call ClearWrites before the step they
        // measure.
        fake->Flush();
        return fake->Commands(CUSTOM_CMD);
    }
    // Builds the three-byte event (message, value, code) and sends it on the events
    // characteristic. This only delivers the event; the tests below then poll to see it reported.
    void DeviceEvent(FakeBLESensor* fake, int message, int value, int code = 0)
    {
        QByteArray bytes;
        bytes.append(char(message));
        bytes.append(char(value));
        bytes.append(char(code));
        fake->Notify(CharId(0, kIndexEvents), bytes);
        fake->Flush();
    }

    // A member is constructed before SetUp runs, so the catalogue folder exists by the time a
    // fixture attaches a device.
    HardwareCatalogueFolder mCommandsCatalogue{QString::fromLatin1(kCommandsCatalogue)};
};

// ---------------------------------------------------------------------------
// LED matrices

TEST_F(DeviceCommandsTest, CodeNodeLedsAreAddressedInRowOrder)
{
    // The index is y * 5 + x: column 2 of row 1 gives 1 * 5 + 2 = 7, and the far corner (4, 4)
    // gives 24. Both coordinates must lie in 0 to 4. Checking them separately matters, because (5,
    // 0) would otherwise become index 5, which is the valid LED (0, 1).
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1056, &fake);
    ASSERT_NE(node, nullptr);
    struct Case
    {
        int x, y;
        int index; // -1: refused
    };
    const Case cases[] = {{0, 0, 0}, {4, 4, 24}, {2, 1, 7}, {4, 0, 4}, {0, 4, 20},
                          {5, 0, -1}, {0, 5, -1}, {-1, 0, -1}, {0, -1, -1}};
    for (const Case& c : cases) {
        fake->ClearWrites();
        EXPECT_EQ(node->SetPrognaLED(c.x, c.y, 9), c.index >= 0) << c.x << "," << c.y;
        const QVector<QByteArray> sent = Custom(fake);
        if (c.index < 0) {
            EXPECT_TRUE(sent.isEmpty()) << c.x << "," << c.y;
            continue;
        }
        // Command byte 2, then the index, then the brightness passed in.
        EXPECT_EQ(sent, (QVector<QByteArray>{QByteArray::fromHex("02") + char(c.index) + char(9)}))
            << c.x << "," << c.y;
    }

    fake->ClearWrites();
    // The whole matrix goes out as command 3 with the 32-bit pattern, low byte first, and the
    // brightness last: 0x01ABCDEF becomes ef cd ab 01, and 40 becomes 28 hex.
    EXPECT_TRUE(node->SetPrognaLEDs(0x01ABCDEF, 40));
    EXPECT_EQ(Custom(fake), (QVector<QByteArray>{QByteArray::fromHex("03efcdab0128")}));
}

// The same call takes another route on this device: it is sent as a light source command and not
// as a custom one. Only the low three bytes of the pattern travel, low byte first, so 0x7F123456
// ends in 56 34 12 and the 7F is dropped. The brightness 99 appears nowhere in the payload.
TEST_F(DeviceCommandsTest, LightSourceTakesTheMatrixAsItsPatternWithoutBrightness)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* light = Attach(1037, &fake);
    ASSERT_NE(light, nullptr);
    fake->ClearWrites();
    EXPECT_TRUE(light->SetPrognaLEDs(0x7F123456, 99));
    fake->Flush();
    EXPECT_EQ(fake->Commands(LIGHT_SOURCE_CMD), (QVector<QByteArray>{QByteArray::fromHex("0dffffff563412")}));
    EXPECT_TRUE(Custom(fake).isEmpty());
}

TEST_F(DeviceCommandsTest, OtherDevicesAndDetachedInterfacesRefuseTheMatrix)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* other = Attach(1047, &fake);
    ASSERT_NE(other, nullptr);
    fake->ClearWrites();
    EXPECT_FALSE(other->SetPrognaLEDs(1, 1));
    fake->Flush();
    EXPECT_TRUE(fake->Commands(LIGHT_SOURCE_CMD).isEmpty());
    EXPECT_TRUE(Custom(fake).isEmpty());

    // This interface has the right type for the LED calls but no connected device behind it, so
    // the refusals below come from the missing connection and not from the type.
    BLEInterface* detached = AddDetached(1056);
    EXPECT_FALSE(detached->SetPrognaLED(1, 1, 1));
    EXPECT_FALSE(detached->SetPrognaLEDs(1, 1));
    EXPECT_FALSE(detached->SetActunaServo(0, 0));
    EXPECT_FALSE(detached->SetActunaStepper(true, 1, 1, 1, true, 1, 1, 1, 0));
    EXPECT_FALSE(detached->UploadActunaCode("ab", 2));
    EXPECT_FALSE(detached->CO2ProbeCalZero());
    // The outputs start at values a failed call should not report, so the check on position shows
    // that it is reset to -1 even when the status cannot be read.
    bool running = true;
    bool uploaded = true;
    int position = 7;
    EXPECT_FALSE(detached->GetActunaCodeStatus(running, position, uploaded));
    EXPECT_EQ(position, -1);
}

// ---------------------------------------------------------------------------
// Control node: servos and steppers

TEST_F(DeviceCommandsTest, ServoPulsesPerPort)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1057, &fake);
    ASSERT_NE(node, nullptr);
    struct Case
    {
        int port;
        double value;
        int flags; // 1 the even servo of the pair, 2 the odd one; 0 refused
        int pulse;
        int period;
    };
    const Case cases[] = {
        {0, 120, 1, 60, 2000},   {0, -90, 1, 240, 2000},  {0, 12.7, 1, 137, 2000}, {1, -30, 2, 180, 2000},
        {1, -500, 2, 240, 2000}, {3, 50, 2, 140, 2000},   {2, -150, 1, 170, 2000}, {2, 0, 1, 150, 2000},
        {4, 33, 1, 0, 0},        {5, -7, 2, 0, 0},        {6, 0, 0, 0, 0},         {-1, 0, 0, 0, 0},
        {0, std::nan(""), 0, 0, 0},
    };
    for (const Case& c : cases) {
        fake->ClearWrites();
        EXPECT_EQ(node->SetActunaServo(c.port, c.value), c.flags != 0) << c.port << " " << c.value;
        const QVector<QByteArray> sent = Custom(fake);
        if (c.flags == 0) {
            EXPECT_TRUE(sent.isEmpty()) << c.port;
            continue;
        }
        // Fatal checks, because the byte reads below would index past a missing or short payload.
        ASSERT_EQ(sent.size(), 1) << c.port;
        const QByteArray& p = sent[0];
        ASSERT_EQ(p.size(), 10);
        EXPECT_EQ(quint8(p[0]), 3);
        // Both servo slots of the packet carry the same pulse and period; this flag byte tells
        // which one the command addresses. Port 3 is odd and gives 2, port 2 is even and gives 1.
        EXPECT_EQ(quint8(p[1]), c.flags) << c.port;
        EXPECT_EQ(qint16(U16At(p, 2)), c.pulse) << c.port << " " << c.value;
        EXPECT_EQ(U16At(p, 4), c.period) << c.port;
        EXPECT_EQ(qint16(U16At(p, 6)), c.pulse) << c.port;
        EXPECT_EQ(U16At(p, 8), c.period) << c.port;
    }
}

TEST_F(DeviceCommandsTest, StepperValuesPerUnitWithLimitsAndTheGearedMotor)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1057, &fake);
    ASSERT_NE(node, nullptr);
    // Port 2 drives the geared stepper: its factor is six times the unit's.
    ASSERT_EQ(On(node, 1), nullptr);
    // The channel has to be empty beforehand, otherwise the test would not show that the added
    // sensor is what changes the factor for port 2.
    ASSERT_NE(node->AddSensor({node->mChannels[1]}, 2502, true, false), nullptr);

    // One row gives both motors the same input and lists what each should receive, so the plain
    // factor and the geared one are checked side by side in a single packet.
    struct Case
    {
        int unit;
        double speed, acceleration, distance;
        int expectedSpeed, expectedAcceleration, expectedDistance;        // port 1
        int gearedSpeed, gearedAcceleration, gearedDistance;              // port 2, same values
    };
    // A turn is 960 steps, or 5760 geared, and fractions are cut: one degree is 2.67 steps and
    // sends 2. Speeds use ten times that factor, so one radian sends distance 152 but speed 1527.
    // A nonzero speed is kept between 960 and 19200 in size with its sign, and zero stays zero.
    // Acceleration above 48000 becomes 0, while exactly 48000 (18000 degrees) is kept. Negative
    // accelerations and distances become 0, and distances stop at 16000000.
    const Case cases[] = {
        // Revolutions: 0.1 turn/s is 960 steps/s; slower motion still runs at 960; 57600 steps/s² is past the
        // controller's 48000 and means no ramp.
        {3, 0.1, 60, 1, 960, 0, 960, 5760, 0, 5760},
        {3, 0.01, 10, 0.5, 960, 9600, 480, 960, 0, 2880},
        {3, -0.01, 0, 0, -960, 0, 0, -960, 0, 0},
        // Degrees: limits on each value.
        {0, 0, -5, -1, 0, 0, 0, 0, 0, 0},
        {0, 100000, 100, 20000000, 19200, 266, 16000000, 19200, 1600, 16000000},
        {0, -100000, 18000, 360, -19200, 48000, 960, -19200, 0, 5760},
        {0, 36, 18001, 1, 960, 0, 2, 5760, 0, 16},
        // Radians.
        {1, 1, 1, 1, 1527, 152, 152, 9167, 916, 916},
        // Revolutions per minute: six degrees per second each, and distances in minutes of turning.
        {2, 1, 1, 1, 960, 16, 960, 960, 96, 5760},
    };
    for (const Case& c : cases) {
        fake->ClearWrites();
        EXPECT_TRUE(node->SetActunaStepper(true, c.speed, c.acceleration, c.distance, false, c.speed,
                                           c.acceleration, c.distance, c.unit));
        const QVector<QByteArray> sent = Custom(fake);
        ASSERT_EQ(sent.size(), 1) << c.unit << " " << c.speed;
        const QByteArray& p = sent[0];
        ASSERT_EQ(p.size(), 16);
        EXPECT_EQ(quint8(p[0]), 4);
        // The second motor is disabled in the flags, yet its values are still filled in, which is
        // what lets the geared columns be checked.
        EXPECT_EQ(quint8(p[1]), 1) << "only the first stepper enabled";
        // A distance is 24 bits wide and split: the low 16 bits sit beside the motor's other
        // values and the high byte at the end of the packet. The limit 16000000 is F42400 hex, so
        // 2400 goes in the word and F4 in byte 14 or 15.
        const int distance1 = U16At(p, 6) | (quint8(p[14]) << 16);
        const int distance2 = U16At(p, 12) | (quint8(p[15]) << 16);
        // Several rows share a unit, so the label spells out the whole input to identify a failing
        // one.
        const QString label = QStringLiteral("unit %1 speed %2 accel %3 dist %4")
                                  .arg(c.unit).arg(c.speed).arg(c.acceleration).arg(c.distance);
        EXPECT_EQ(qint16(U16At(p, 2)), c.expectedSpeed) << label.toStdString();
        EXPECT_EQ(U16At(p, 4), c.expectedAcceleration) << label.toStdString();
        EXPECT_EQ(distance1, c.expectedDistance) << label.toStdString();
        EXPECT_EQ(qint16(U16At(p, 8)), c.gearedSpeed) << label.toStdString();
        EXPECT_EQ(U16At(p, 10), c.gearedAcceleration) << label.toStdString();
        EXPECT_EQ(distance2, c.gearedDistance) << label.toStdString();
    }

    // A unit outside the table, or a value that is no number, sends nothing.
    for (int unit : {-1, 4, 99}) {
        fake->ClearWrites();
        EXPECT_FALSE(node->SetActunaStepper(true, 1, 1, 1, true, 1, 1, 1, unit)) << unit;
        EXPECT_TRUE(Custom(fake).isEmpty()) << unit;
    }
    fake->ClearWrites();
    // A single NaN refuses the whole command, including the second motor, whose values are fine.
    EXPECT_FALSE(node->SetActunaStepper(true, 1, std::nan(""), 1, true, 1, 1, 1, 0));
    EXPECT_TRUE(Custom(fake).isEmpty());
}

// ---------------------------------------------------------------------------
// Control node: device-script programs

TEST_F(DeviceCommandsTest, UploadErasesWholePagesAndWritesTheProgramInBlocks)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1057, &fake);
    ASSERT_NE(node, nullptr);
    // Sizes on either side of the limits: nothing at all, one byte, exactly one 256-byte block,
    // one byte more than a block, and one byte more than a 4096-byte page. The last needs two
    // erased pages and 17 blocks, the final one holding a single byte.
    for (int size : {0, 1, 256, 257, 4097}) {
        QByteArray program(size, Qt::Uninitialized);
        // Within a full block this pattern takes each byte value once, since 7 and 256 share no
        // factor, so data shifted inside a block would not compare equal. Adding the size makes
        // one upload differ from the next.
        for (int i = 0; i < size; ++i)
            program[i] = char((i * 7 + size) & 0xFF);
        fake->ClearWrites();
        // The fake's flash records grow over the whole test, so the counts taken here mark where
        // this upload's entries begin.
        const int erasedBefore = fake->ErasedFlash().size();
        const int writtenBefore = fake->FlashWrites().size();
        mRecorder->Take();
        // The exact size: a program read one byte too far shows up under the sanitizer.
        auto exact = std::make_unique<char[]>(size_t(qMax(size, 1)));
        std::memcpy(exact.get(), program.constData(), size_t(size));
        // An empty program is passed as a null pointer with size 0, and the upload still has to
        // succeed.
        EXPECT_TRUE(node->UploadActunaCode(size ? exact.get() : nullptr, size)) << size;
        fake->Flush();

        const QVector<quint32> erased = fake->ErasedFlash().mid(erasedBefore);
        QVector<quint32> pages;
        // The page count is rounded up: 4097 bytes need (4097 + 4095) / 4096 = 2 pages, at 0x22000
        // and 0x23000. Size 0 erases nothing.
        for (int page = 0; page < (size + 4095) / 4096; ++page)
            pages.append(0x22000u + quint32(page) * 4096u);
        EXPECT_EQ(erased, pages) << size;

        const QVector<QPair<quint32, QByteArray>> writes = fake->FlashWrites().mid(writtenBefore);
        QByteArray flashed;
        quint32 next = 0x22000;
        for (int i = 0; i < writes.size(); ++i) {
            // Blocks must follow each other without gap or overlap from the base address. Each one
            // but the last is a full 256 bytes, and the last holds what remains: for 257 bytes
            // that is 256 and then 1.
            EXPECT_EQ(writes[i].first, next) << size << " block " << i;
            EXPECT_EQ(writes[i].second.size(), i + 1 < writes.size() ? qMin(size, 256) : size - 256 * i)
                << size << " block " << i;
            next += quint32(writes[i].second.size());
            flashed += writes[i].second;
        }
        EXPECT_EQ(writes.size(), (size + 255) / 256) << size;
        EXPECT_EQ(flashed, program) << size;

        QVector<QByteArray> tones;
        for (const QByteArray& p : Custom(fake)) {
            // Custom commands other than code 10 are left out, so the comparison below covers the
            // tone sequence alone.
            if (!p.isEmpty() && quint8(p[0]) == 10)
                tones.append(p);
        }
        // The 16-bit values are low byte first: f401 is 500, e803 is 1000, and the closing 0 ends
        // the sequence.
        const QVector<QByteArray> rising = {QByteArray::fromHex("0af401"), QByteArray::fromHex("0ae803"),
                                            QByteArray::fromHex("0a0000")};
        const QVector<QByteArray> falling = {QByteArray::fromHex("0ae803"), QByteArray::fromHex("0af401"),
                                             QByteArray::fromHex("0a0000")};
        // The upload call returns true for each size, so size 0 or 1 can be told from a real
        // program only by the falling tones and by status 2 in place of status 0.
        EXPECT_EQ(tones, size >= 2 ? rising : falling) << size;
        EXPECT_EQ(mRecorder->Named("TorvucodeStatusChanged"),
                  (QStringList{size >= 2 ? "TorvucodeStatusChanged(1057,0)" : "TorvucodeStatusChanged(1057,2)"}))
            << size;
    }
}

// Each row makes the fake fail one command of the sequence erase, transfer, copy. The 5000-byte
// program needs two pages, so a failing erase leaves none erased, while the later two failures
// come after both erases and before the first recorded write.
TEST_F(DeviceCommandsTest, UploadStopsAtTheFirstFailureWithItsLogLine)
{
    struct Case
    {
        int failing;
        QString line;
        int erases;
        int writes;
    };
    const Case cases[] = {
        {ERASE_FLASH, QStringLiteral("UploadActunaCode: Erase failed at addr 0x00022000"), 0, 0},
        {START_BURST_XFER, QStringLiteral("UploadActunaCode: Failed to send burst of 256 bytes of data to RAM"), 2, 0},
        {XFER_BURST_RAM, QStringLiteral("UploadActunaCode: Failed to copy burst of 256 bytes of data to flash addr "
                                        "0x139264"),
         2, 0},
    };
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1057, &fake);
    ASSERT_NE(node, nullptr);
    for (const Case& c : cases) {
        fake->Flush();
        // The fake's live config is changed between uploads, after a Flush, so that the new error
        // applies to this upload and not to what came before.
        fake->config().mErrorCommands = {c.failing};
        fake->ClearWrites();
        const int erasedBefore = fake->ErasedFlash().size();
        const int writtenBefore = fake->FlashWrites().size();
        mRecorder->Take();
        const QByteArray program(5000, 'x');
        LogCapture log;
        EXPECT_FALSE(node->UploadActunaCode(program.constData(), program.size())) << c.failing;
        fake->Flush();
        // A count of exactly one also shows that the upload gave up at once: going on to the next
        // page or block, or trying again, would log more lines.
        EXPECT_EQ(log.Count(c.line), 1) << c.line.toStdString() << "\n" << log.Lines().join('\n').toStdString();
        EXPECT_EQ(fake->ErasedFlash().size() - erasedBefore, c.erases) << c.failing;
        EXPECT_EQ(fake->FlashWrites().size() - writtenBefore, c.writes) << c.failing;
        EXPECT_TRUE(Custom(fake).isEmpty()) << "no tones after a failure";
        EXPECT_EQ(mRecorder->Named("TorvucodeStatusChanged"), (QStringList{"TorvucodeStatusChanged(1057,1)"}));
    }
    // Lets the fake answer normally again.
    fake->config().mErrorCommands.clear();
}

TEST_F(DeviceCommandsTest, ScriptStartStopStatusAndDeviceEvents)
{
    FakeBLESensorConfig config;
    // Returning true means that this handler has answered. For other commands it returns false and
    // leaves the reply to the fake.
    config.mHandler = [](int, int code, const QByteArray&, QByteArray& reply, int& status) {
        if (code != READ_TORVUCODE_STATUS)
            return false;
        // The bytes are the running flag, the position and the uploaded flag; 2a hex is the 42
        // expected below.
        reply = QByteArray::fromHex("012a01");
        status = 0;
        return true;
    };
    FakeBLESensor* fake = nullptr;
    BLEInterface* node = Attach(1057, &fake, config);
    ASSERT_NE(node, nullptr);
    mRecorder->Take();

    fake->ClearWrites();
    EXPECT_TRUE(node->ExecuteActunaCode(true, false));
    EXPECT_TRUE(node->ExecuteActunaCode(false, true));
    fake->Flush();
    // The two arguments become one byte each, start first and stop second. Each successful call
    // also reports its own status at once, 3 for the start and 4 for the stop, without waiting for
    // a poll.
    EXPECT_EQ(fake->Commands(EXECUTE_TORVUCODE), (QVector<QByteArray>{QByteArray::fromHex("0100"),
                                                                       QByteArray::fromHex("0001")}));
    EXPECT_EQ(mRecorder->Named("TorvucodeStatusChanged"),
              (QStringList{"TorvucodeStatusChanged(1057,3)", "TorvucodeStatusChanged(1057,4)"}));

    bool running = false;
    bool uploaded = false;
    int position = -1;
    // The outputs start with the opposite of what the device replies, so values left untouched by
    // the call would fail the checks.
    EXPECT_TRUE(node->GetActunaCodeStatus(running, position, uploaded));
    EXPECT_TRUE(running);
    EXPECT_EQ(position, 42);
    EXPECT_TRUE(uploaded);

    // Device-script events wait for a poll, either poll; a later event replaces an unreported one.
    struct Case
    {
        QVector<int> events;
        bool dataPoll;
        QStringList expected;
    };
    // Event 3 is reported as status 5 and event 4 as status 6. When both arrive before a poll,
    // only the later one is reported. Events 1 and 9 report nothing.
    const Case cases[] = {
        {{3}, false, {"TorvucodeStatusChanged(1057,5)"}},
        {{4}, true, {"TorvucodeStatusChanged(1057,6)"}},
        {{3, 4}, false, {"TorvucodeStatusChanged(1057,6)"}},
        {{1}, true, {}},
        {{9}, false, {}},
    };
    for (const Case& c : cases) {
        mRecorder->Take();
        for (int event : c.events)
            DeviceEvent(fake, kMsgTorvucode, event, 77);
        EXPECT_TRUE(mRecorder->Named("TorvucodeStatusChanged").isEmpty()) << "nothing before the poll";
        // The second poll shows that a reported event is dropped: if it were kept, the status
        // would be recorded twice.
        for (int poll = 0; poll < 2; ++poll) {
            if (c.dataPoll)
                node->PollForData();
            else
                node->PollForConnections();
        }
        EXPECT_EQ(mRecorder->Named("TorvucodeStatusChanged"), c.expected) << c.events.first();
    }

    // Without a listener the report says so.
    mRecorder.reset();
    // Has to stay at the end of the test, because the steps above read the recorder that is now
    // gone.
    EXPECT_FALSE(node->ReportActunaTorvucodeStatus(Zelka::TorvucodeStatus::ProgramStarted));
}

// ---------------------------------------------------------------------------
// The cart's vector display and launcher

class CartCommandsTest : public DeviceCommandsTest
{
protected:
    void SetUp() override
    {
        DeviceCommandsTest::SetUp();
        FakeBLESensorConfig config;
        // The accessory echoes its frame.
        config.mHandler = [](int, int code, const QByteArray& payload, QByteArray& reply, int& status) {
            if (code != XFER_ACCESSORY_CMD)
                return false;
            reply = payload;
            status = 0;
            return true;
        };
        mCart = Attach(1029, &mFake, config);
        ASSERT_NE(mCart, nullptr);
        ASSERT_NE(On(mCart, 0), nullptr);
        ASSERT_NE(On(mCart, 1), nullptr);
        // The force calibration through (0, 1) and (10, 21), zeroed at 0.5; the motion one through (0, 0) and
        // (4, 2), zeroed at 0.25.
        Force()->mMacro->mParams[0] = 0;
        Force()->mMacro->mParams[1] = 1;
        Force()->mMacro->mParams[2] = 10;
        Force()->mMacro->mParams[3] = 21;
        // The force zero is kept in the macro of a separate measurement, number 4, whereas the
        // motion zero sits in the motion measurement's own macro. The display code has to look in
        // both places.
        On(mCart, 0)->FindMeasurement(4)->mMacro->mZero = 0.5;
        Motion()->mMacro->mParams[0] = 0;
        Motion()->mMacro->mParams[1] = 0;
        Motion()->mMacro->mParams[2] = 4;
        Motion()->mMacro->mParams[3] = 2;
        Motion()->mMacro->mZero = 0.25;
        // The tests read 3 as the display being plugged in and 2 as the launcher. It is set after
        // attaching, directly in the interface.
        mCart->mDetectedAccessory = 3;
    }
    // Looked up anew on each call and not checked for null; SetUp has already asserted both
    // sensors.
    TorvuMeasurement* Force() { return On(mCart, 0)->FindMeasurement(1); }
    TorvuMeasurement* Motion() { return On(mCart, 1)->FindMeasurement(3); }

    // The display configuration sent: mode, slope, offset; mode -1 when nothing was sent.
    struct Sent
    {
        int mode = -1;
        float slope = 0;
        float offset = 0;
    };
    // Demands exactly one custom command, of ten bytes and with code 4. Anything else, a second
    // command included, leaves mode at -1 and so reads as nothing sent.
    Sent Configured()
    {
        Sent sent;
        const QVector<QByteArray> commands = Custom(mFake);
        if (commands.size() == 1 && commands[0].size() == 10 && quint8(commands[0][0]) == 4) {
            sent.mode = quint8(commands[0][1]);
            sent.slope = FloatAt(commands[0], 2);
            sent.offset = FloatAt(commands[0], 6);
        }
        return sent;
    }

    FakeBLESensor* mFake = nullptr;
    BLEInterface* mCart = nullptr;
};

// The mode byte sent is the requested mode minus one. Slope and offset are divided by the range,
// so for force with range 2 the calibration slope (21 - 1) / 10 = 2 gives 2 x 5.5 / 2 = 5.5, and
// the offset 0.5 x 5.5 / 2 gives 1.375. Modes 3, 4 and 7 use fixed slopes with no offset. Row
// order matters: mode 0 repeats the row before it and ignores the range it is given, here 99.
TEST_F(CartCommandsTest, VectorDisplayModesSendTheirScale)
{
    struct Case
    {
        int mode;
        double range;
        int sentMode;
        double slope, offset;
    };
    const Case cases[] = {
        // slope 2 x 5.5, offset ((21 + 1 - 10 x 2) / 2 - 0.5) x 5.5, both over the range.
        {1, 2, 0, 11.0 / 2, 2.75 / 2},
        // slope 0.5 x 5.5, offset ((2 - 4 x 0.5) / 2 - 0.25) x 5.5.
        {2, 1, 1, 2.75, -1.375},
        // The last mode and range again.
        {0, 99, 1, 2.75, -1.375},
        {3, 4, 2, 0.0000055 / 4, 0},
        {4, 0.5, 3, 0.0000055 / 0.5, 0},
        {0, 1, 3, 0.0000055 / 0.5, 0},
        {7, 2, 6, 5.5 / 2, 0},
    };
    for (const Case& c : cases) {
        mFake->ClearWrites();
        EXPECT_TRUE(mCart->SetVectrolMode(Zelka::VectrolMode::Enum(c.mode), c.range)) << c.mode;
        const Sent sent = Configured();
        EXPECT_EQ(sent.mode, c.sentMode) << c.mode;
        // The tolerance is relative because some slopes are around a millionth; a fixed 1e-6 would
        // accept almost any value for them.
        EXPECT_NEAR(sent.slope, c.slope, std::fabs(c.slope) * 1e-6) << c.mode;
        EXPECT_NEAR(sent.offset, c.offset, 1e-6) << c.mode;
    }
}

TEST_F(CartCommandsTest, VectorDisplayRefusalsSendNothing)
{
    // Each row breaks a single condition, expects a refusal and then repairs it, so a later row
    // cannot be refused for an earlier reason.
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> restore;
        int mode;
        double range;
    };
    // Both pointers are taken before anything is broken. Once the measurement's ID is 99 it can no
    // longer be found as 4, and once the macro is null its address could not be read back for the
    // restore.
    TorvuMeasurement* zero = On(mCart, 0)->FindMeasurement(4);
    TorvuMeasurementMacro* forceMacro = Force()->mMacro;
    const Case cases[] = {
        {"no display on the port", [this] { mCart->mDetectedAccessory = 2; }, [this] { mCart->mDetectedAccessory = 3; },
         3, 1},
        {"force without its zero", [zero] { zero->mID = 99; }, [zero] { zero->mID = 4; }, 1, 1},
        {"force without its calibration", [this] { Force()->mMacro = nullptr; },
         [this, forceMacro] { Force()->mMacro = forceMacro; }, 1, 1},
        {"a zero range", [] {}, [] {}, 3, 0},
        {"a calibration of one point", [this] { Force()->mMacro->mParams[2] = 0; },
         [this] { Force()->mMacro->mParams[2] = 10; }, 1, 1},
    };
    for (const Case& c : cases) {
        c.arrange();
        mFake->ClearWrites();
        EXPECT_FALSE(mCart->SetVectrolMode(Zelka::VectrolMode::Enum(c.mode), c.range)) << c.what;
        EXPECT_EQ(Configured().mode, -1) << c.what;
        c.restore();
    }
    // A refused mode is not kept: the last one sent stays the one re-sent.
    mFake->ClearWrites();
    // Modes 3 and 1 were both refused above. Had either been stored, this repeat would send 2 or
    // 0; it sends 1, which is mode 2 minus one.
    EXPECT_TRUE(mCart->SetVectrolMode(Zelka::VectrolMode::Last, 5));
    EXPECT_EQ(Configured().mode, 1) << "the initial mode 2";

    BLEInterface* other = AddDetached(1029);
    EXPECT_FALSE(other->SetVectrolMode(Zelka::VectrolMode::Force, 1)) << "no driver";
}

// Firing needs the launcher as the detected accessory, and with the display plugged in nothing is
// transferred. Setting the trigger mode has no such condition: it succeeds with the display
// attached and just stores the mode and value.
TEST_F(CartCommandsTest, LauncherFiresOnlyWhenAttached)
{
    mCart->mDetectedAccessory = 2;
    mFake->ClearWrites();
    EXPECT_TRUE(mCart->FireLobrex());
    mFake->Flush();
    EXPECT_EQ(mFake->Commands(XFER_ACCESSORY_CMD), (QVector<QByteArray>{QByteArray::fromHex("b100")}));

    mCart->mDetectedAccessory = 3;
    mFake->ClearWrites();
    EXPECT_FALSE(mCart->FireLobrex());
    mFake->Flush();
    EXPECT_TRUE(mFake->Commands(XFER_ACCESSORY_CMD).isEmpty());

    EXPECT_TRUE(mCart->SetLobrexMode(Zelka::BallisticLauncherTriggerType::Time, 1.5));
    EXPECT_EQ(mCart->mLobrexMode, 2);
    EXPECT_EQ(mCart->mLobrexValue, 1.5);
}

// ---------------------------------------------------------------------------
// Melt-temperature profile

class MeltTempTest : public DeviceCommandsTest
{
protected:
    void SetUp() override
    {
        DeviceCommandsTest::SetUp();
        mDevice = Attach(1065, &mFake);
        ASSERT_NE(mDevice, nullptr);
        mFake->ClearWrites();
        mRecorder->Take();
    }
    // The commands invoked and the ramps sent by one data poll.
    QStringList Poll(QVector<QByteArray>* ramps = nullptr)
    {
        // Clearing first limits the result to this one poll. Ramps are picked out by code 6, and
        // the recorder is emptied afterwards so that an invocation is not returned again by the
        // next call.
        mFake->ClearWrites();
        mDevice->PollForData();
        if (ramps) {
            ramps->clear();
            for (const QByteArray& p : Custom(mFake)) {
                if (!p.isEmpty() && quint8(p[0]) == 6)
                    ramps->append(p);
            }
        }
        QStringList invoked = mRecorder->Named("MeltTempCommandInvoked");
        mRecorder->Take();
        return invoked;
    }
    static QString Invoked(int kind, int intValue, double doubleValue)
    {
        // Has to give the same text as the recorder. QString writes 120.0 as 120 and 37.5
        // unchanged, so whole numbers carry no decimals.
        return QStringLiteral("MeltTempCommandInvoked(1065,%1,%2,%3)").arg(kind).arg(intValue).arg(doubleValue);
    }
    // The expected ramp packet: code 6, the rate, and the temperature in hundredths, so 120
    // degrees is passed as 12000.
    static QByteArray Ramp(int rate, int temperatureTimes100)
    {
        QByteArray p(1, char(6));
        PutU16(p, quint32(rate));
        PutU16(p, quint32(temperatureTimes100));
        return p;
    }

    FakeBLESensor* mFake = nullptr;
    BLEInterface* mDevice = nullptr;
};

TEST_F(MeltTempTest, AProfileRunsOneCommandPerPollAndWaitsForTheDeviceTheClockAndTheUser)
{
    // Around a wrap of the 32-bit tick count as well as away from it.
    for (const qint64 start : {qint64(1700000000000), qint64(400) * (qint64(1) << 32) - 10000}) {
        gNow = start;
        // Four commands: a ramp that waits for the device, a 30 s wait on the clock, a pause that
        // waits for the user, and one that holds nothing up. In the second round sampling was
        // already started, and the new profile still stays idle until StartSampling is called
        // again.
        ASSERT_TRUE(mDevice->SetMeltTempProfile(QStringLiteral("0:5,120;1:30;2;4")));
        EXPECT_TRUE(Poll().isEmpty()) << "not before sampling starts";
        ASSERT_TRUE(mDevice->StartSampling(0));

        QVector<QByteArray> ramps;
        EXPECT_EQ(Poll(&ramps), (QStringList{Invoked(0, 5, 120)}));
        EXPECT_EQ(ramps, (QVector<QByteArray>{Ramp(5, 12000)}));
        EXPECT_TRUE(Poll(&ramps).isEmpty()) << "the ramp runs";
        EXPECT_TRUE(ramps.isEmpty());

        {
            LogCapture log;
            // Value 1 reports the ramp as finished. The event alone does not run the next command;
            // the poll after it does, and the wait is timed from there.
            DeviceEvent(mFake, kMsgMeltTemp, 1);
            EXPECT_EQ(Poll(), (QStringList{Invoked(1, 30, 0)}));
            EXPECT_EQ(log.Count(QStringLiteral("Melt Temp ramp completed")), 1);
            EXPECT_EQ(log.Count(QStringLiteral("OnMeltTempEvent: evt=1")), 1);
        }
        // One millisecond short of the 30000 the command asks for, so the pair of polls pins the
        // exact end of the wait.
        gNow += 29999;
        EXPECT_TRUE(Poll().isEmpty()) << "the wait runs " << start;
        gNow += 1;
        EXPECT_EQ(Poll(), (QStringList{Invoked(2, 0, 0)})) << start;
        // Ten minutes pass to show that a pause, unlike a wait, does not end with time.
        gNow += 600000;
        EXPECT_TRUE(Poll().isEmpty()) << "paused until resumed";
        EXPECT_TRUE(mDevice->ResumeMeltTempProfile());
        EXPECT_EQ(Poll(), (QStringList{Invoked(4, 0, 0)}));
        // Kind 6 is in no profile text: it is raised when the commands have run out, one poll
        // after the last of them.
        EXPECT_EQ(Poll(), (QStringList{Invoked(6, 0, 0)}));
        EXPECT_TRUE(Poll().isEmpty()) << "the end once";
        EXPECT_TRUE(Poll().isEmpty());

        // Every start runs the profile from its first command.
        ASSERT_TRUE(mDevice->StartSampling(0));
        EXPECT_EQ(Poll(&ramps), (QStringList{Invoked(0, 5, 120)}));
        EXPECT_EQ(ramps.size(), 1);
    }
}

TEST_F(MeltTempTest, EachCommandKindAndMalformedCommands)
{
    struct Case
    {
        const char* text;
        QStringList first;        // the first poll after the start
        QVector<QByteArray> ramps;
        QStringList second;       // the poll after it
        int holdStep;
    };
    // Numbers are cut to whole ones where an integer is reported: 2.7 gives rate 2, and 80.5
    // reports 80 while its ramp still carries 8050. Kind 5 ramps at rate 1. The clock stands still
    // between the two polls, so a 10 s wait leaves the second empty, while an unreadable wait of 0
    // s is already over. Empty parts are skipped, so ";;" ends at once.
    const Case cases[] = {
        {"0:5,120", {Invoked(0, 5, 120)}, {Ramp(5, 12000)}, {}, 0},
        {"0:2.7,37.5", {Invoked(0, 2, 37.5)}, {Ramp(2, 3750)}, {}, 0},
        {"5:80.5", {Invoked(5, 80, 0)}, {Ramp(1, 8050)}, {}, 0},
        {"1:10", {Invoked(1, 10, 0)}, {}, {}, 0},
        {"2", {Invoked(2, 0, 0)}, {}, {}, 0},
        {"3:7", {Invoked(3, 7, 0)}, {}, {Invoked(6, 0, 0)}, 7},
        {"4", {Invoked(4, 0, 0)}, {}, {Invoked(6, 0, 0)}, 0},
        {";;", {Invoked(6, 0, 0)}, {}, {}, 0},
        // A ramp without its comma and a text of no kind send nothing and wait.
        {"0:5", {}, {}, {}, 0},
        {"9:1", {}, {}, {}, 0},
        {"", {Invoked(6, 0, 0)}, {}, {}, 0},
        // Malformed numbers read as 0.
        {"1:abc", {Invoked(1, 0, 0)}, {}, {Invoked(6, 0, 0)}, 0},
        {"0:x,y", {Invoked(0, 0, 0)}, {Ramp(0, 0)}, {}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mDevice->SetMeltTempProfile(QString::fromLatin1(c.text)));
        ASSERT_TRUE(mDevice->StartSampling(0));
        QVector<QByteArray> ramps;
        EXPECT_EQ(Poll(&ramps), c.first) << c.text;
        EXPECT_EQ(ramps, c.ramps) << c.text;
        EXPECT_EQ(Poll(), c.second) << c.text;
        // The row after "3:7" expects 0 again, so the hold step must not carry over from one
        // profile to the next.
        EXPECT_EQ(mDevice->GetMeltTempProfile()->HoldStep(), c.holdStep) << c.text;
    }

    // A waiting malformed command goes on with the next one when resumed.
    ASSERT_TRUE(mDevice->SetMeltTempProfile(QStringLiteral("0:5;4")));
    ASSERT_TRUE(mDevice->StartSampling(0));
    EXPECT_TRUE(Poll().isEmpty());
    // The malformed ramp sent nothing, so no device event will come to release it; resuming is how
    // the profile gets past it.
    mDevice->ResumeMeltTempProfile();
    EXPECT_EQ(Poll(), (QStringList{Invoked(4, 0, 0)}));
}

// The first device has the wrong type, the second the right type but no connection; both refuse a
// profile. Resuming returns true even where no profile exists, so its result does not show that
// one is running.
TEST_F(DeviceCommandsTest, OnlyTheMeltTemperatureDeviceTakesAProfile)
{
    FakeBLESensor* other = nullptr;
    BLEInterface* wrong = Attach(1064, &other);
    ASSERT_NE(wrong, nullptr);
    EXPECT_FALSE(wrong->SetMeltTempProfile(QStringLiteral("4")));
    EXPECT_EQ(wrong->GetMeltTempProfile(), nullptr);
    EXPECT_TRUE(wrong->ResumeMeltTempProfile());
    EXPECT_FALSE(AddDetached(1065)->SetMeltTempProfile(QStringLiteral("4"))) << "no driver";
}

// ---------------------------------------------------------------------------
// Geiger-Mueller counter

TEST_F(DeviceCommandsTest, GeigerEventsAreRaisedOnceByEitherPoll)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* counter = Attach(1064, &fake);
    ASSERT_NE(counter, nullptr);
    struct Case
    {
        QVector<int> events;
        bool dataPoll;
        QStringList expected;
    };
    const Case cases[] = {
        {{0}, false, {"GeigerCounterSamplingCompleted(1064)"}},
        {{0}, true, {"GeigerCounterSamplingCompleted(1064)"}},
        {{1}, true, {"GeigerCounterBeeperStateChanged(1064,true)"}},
        {{2}, false, {"GeigerCounterBeeperStateChanged(1064,false)"}},
        {{1, 2}, true, {"GeigerCounterBeeperStateChanged(1064,false)"}},
        {{3}, false, {}},
    };
    for (const Case& c : cases) {
        mRecorder->Take();
        for (int event : c.events)
            DeviceEvent(fake, kMsgGeiger, event);
        for (int poll = 0; poll < 2; ++poll) {
            if (c.dataPoll)
                counter->PollForData();
            else
                counter->PollForConnections();
        }
        // Both kinds are joined in one list, so a row also fails if the other notification is
        // raised by mistake.
        QStringList raised = mRecorder->Named("GeigerCounterSamplingCompleted");
        raised += mRecorder->Named("GeigerCounterBeeperStateChanged");
        EXPECT_EQ(raised, c.expected) << c.events.first() << (c.dataPoll ? " data" : " connection");
    }
}

TEST_F(DeviceCommandsTest, GeigerVoltagesAndBeeper)
{
    FakeBLESensorConfig config;
    // Shared with the handler, which is copied into the fake's config. The test can therefore
    // change the reply later without attaching again.
    std::shared_ptr<QByteArray> status = std::make_shared<QByteArray>(QByteArray::fromHex("01e803"));
    config.mHandler = [status](int, int code, const QByteArray& payload, QByteArray& reply, int& result) {
        if (code != CUSTOM_CMD || payload != QByteArray::fromHex("04"))
            return false;
        reply = *status;
        result = 0;
        return true;
    };
    FakeBLESensor* fake = nullptr;
    BLEInterface* counter = Attach(1064, &fake, config);
    ASSERT_NE(counter, nullptr);

    fake->ClearWrites();
    // False comes back even though the voltages are stored and sent, so success has to be read
    // from the stored values and the payload. The payload is 1 followed by both voltages, low byte
    // first: 900.7 is cut to 900, which is 8403, and 500 is f401.
    EXPECT_FALSE(counter->SetGMCounterProfile(true, 900.7, 500)) << "always false";
    EXPECT_EQ(counter->mGMVoltage1, 900);
    EXPECT_EQ(counter->mGMVoltage2, 500);
    EXPECT_EQ(Custom(fake), (QVector<QByteArray>{QByteArray::fromHex("018403f401")}));

    fake->ClearWrites();
    EXPECT_TRUE(counter->SetGMCounterBeeperEnabled(true));
    EXPECT_EQ(Custom(fake), (QVector<QByteArray>{QByteArray::fromHex("0201")}));

    bool enabled = false;
    // The first byte of the reply carries the beeper state.
    EXPECT_TRUE(counter->GetGMCounterBeeperEnabled(enabled));
    EXPECT_TRUE(enabled);
    *status = QByteArray::fromHex("00");
    enabled = true;
    // One byte is too short for a status even though it could be read as "off". The call fails,
    // and the caller's variable keeps its value.
    EXPECT_FALSE(counter->GetGMCounterBeeperEnabled(enabled)) << "a short status";
    EXPECT_TRUE(enabled) << "left as it was";

}

// The profile call returns false on the right device as well, so here the voltage left at 0 and
// the absence of commands are what show the refusal.
TEST_F(DeviceCommandsTest, OnlyTheGeigerCounterTakesItsCommands)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* other = Attach(1047, &fake);
    ASSERT_NE(other, nullptr);
    fake->ClearWrites();
    EXPECT_FALSE(other->SetGMCounterProfile(true, 900, 500));
    EXPECT_EQ(other->mGMVoltage1, 0);
    EXPECT_FALSE(other->SetGMCounterBeeperEnabled(true));
    bool enabled = false;
    EXPECT_FALSE(other->GetGMCounterBeeperEnabled(enabled));
    EXPECT_TRUE(Custom(fake).isEmpty());
}

// ---------------------------------------------------------------------------
// Magnetic declination of the weather device

class DeclinationTest : public DeviceCommandsTest
{
protected:
    void SetUp() override
    {
        DeviceCommandsTest::SetUp();
        QFile shipped(ShippedModelPath());
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        mCommandsCatalogue.WriteFile(QStringLiteral("WorldMagneticModel/WMM.COF"), shipped.readAll());
    }
    // One sample as the position sensor reports it: latitude, longitude and altitude as three raw
    // 4-byte floats, in that order, with the altitude in metres.
    static QByteArray Fix(float latitude, float longitude, float altitudeMetres)
    {
        QByteArray bytes;
        for (float value : {latitude, longitude, altitudeMetres}) {
            char raw[4];
            std::memcpy(raw, &value, 4);
            bytes.append(raw, 4);
        }
        return bytes;
    }
    // The shipped model's declination today at that place.
    static double Expected(double longitude, double latitude, double heightKm)
    {
        const auto wmm = IMagneticModel::Create();
        MagneticModelCoefficients model;
        EXPECT_TRUE(wmm->ReadModel(ShippedModelPath(), model));
        const QDate today = ZDateTime::CurrentDateTime().Date();
        // The model changes with time, so the expectation is worked out for the current date and
        // not stored as a fixed number.
        const double year = IMagneticModel::DateToYear(today.day(), today.month(), today.year());
        return wmm->Geomag(wmm->TimelyModify(model, year), longitude, latitude, heightKm).mDeclination;
    }
    TorvuMeasurement* Declination(BLEInterface* weather) const
    {
        TorvuSensor* compass = On(weather, 1);
        // The constant is found by its type and not by its measurement ID.
        return compass ? compass->FindMeasurementByConstType(2) : nullptr;
    }
};

TEST_F(DeclinationTest, AWeatherDeviceWithAKnownPositionGetsItsDeclinationOncePerConnection)
{
    FakeBLESensorConfig config;
    // No fix yet: the position reads 0, 0.
    config.mOneSample = Fix(0, 0, 0);
    FakeBLESensor* fake = nullptr;
    BLEInterface* weather = Attach(1036, &fake, config);
    ASSERT_NE(weather, nullptr);
    ASSERT_NE(Declination(weather), nullptr);
    EXPECT_TRUE(weather->mDeclinationPending) << "waits for a fix";
    EXPECT_EQ(Declination(weather)->GetConstantValue(), 0.0);

    // These coordinates are exact in a 4-byte float, which is what allows the 1e-9 tolerance
    // below; a value such as 40.1 would already differ by more once widened. The 1600 m become the
    // 1.6 km given to Expected.
    fake->config().mOneSample = Fix(40.0f, -105.25f, 1600.0f);
    mHardware->PollForConnections();
    fake->Flush();
    const double expected = Expected(-105.25, 40.0, 1.6);
    EXPECT_NEAR(Declination(weather)->GetConstantValue(), expected, 1e-9);
    EXPECT_GT(std::fabs(expected), 1.0) << "a place with a declination worth seeing";
    EXPECT_FALSE(weather->mDeclinationPending);

    // Later polls leave it alone and read no more positions.
    Declination(weather)->SetConstantValue(0.25);
    fake->ClearWrites();
    for (int i = 0; i < 3; ++i)
        mHardware->PollForConnections();
    fake->Flush();
    EXPECT_TRUE(fake->Commands(READ_ONE_SAMPLE).isEmpty());
    EXPECT_EQ(Declination(weather)->GetConstantValue(), 0.25);

    // A new connection asks again (its connect sets the flag), for the position now reported.
    fake->config().mOneSample = Fix(-33.5f, 151.0f, 0.0f);
    // Set by hand in place of a real reconnect. The new position lies in the other hemisphere, so
    // a result kept from the first one would not match.
    weather->mDeclinationPending = true;
    mHardware->PollForConnections();
    fake->Flush();
    EXPECT_NEAR(Declination(weather)->GetConstantValue(), Expected(151.0, -33.5, 0.0), 1e-9);
    EXPECT_FALSE(weather->mDeclinationPending);
}

TEST_F(DeclinationTest, AMissingOrMalformedModelLeavesTheConstant)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* weather = Attach(1036, &fake);
    ASSERT_NE(weather, nullptr);
    ASSERT_NE(Declination(weather), nullptr);
    const QString path = mCommandsCatalogue.Root() + QStringLiteral("/WorldMagneticModel/WMM.COF");
    // A header followed by a coefficient row with a letter where a number belongs, so the file
    // opens but cannot be parsed.
    const QByteArray malformed = "    2025.0            WMM-2025     11/13/2024\n  1  0  x  0.0  12.6  0.0\n";
    // The null entry stands for no file at all and comes second, so it removes the file the first
    // pass has written. The cast gives both entries the same pointer type, which the braced list
    // needs.
    for (const QByteArray* contents : {&malformed, static_cast<const QByteArray*>(nullptr)}) {
        if (contents)
            mCommandsCatalogue.WriteFile(QStringLiteral("WorldMagneticModel/WMM.COF"), *contents);
        else
            QFile::remove(path);
        Declination(weather)->SetConstantValue(3.5);
        weather->mDeclinationPending = true;
        LogCapture log;
        // Called directly with a valid position, so the model file is the one thing that can fail.
        weather->HandleMagneticDeclination(-105.25, 40.0, 1.6);
        EXPECT_EQ(log.Count(QStringLiteral("WMM.COF not found.  Magnetic Declenation can not be found.")), 1);
        EXPECT_EQ(Declination(weather)->GetConstantValue(), 3.5);
        // The request is closed even though nothing was computed; left open, it would repeat the
        // attempt and its log line on later polls.
        EXPECT_FALSE(weather->mDeclinationPending);
    }
}

// Interface 1047 carries only a temperature sensor here, so no fix can ever arrive. One connection
// poll has to clear the flag, or the device would be asked again on each later poll.
TEST_F(DeclinationTest, ADeviceWithoutAPositionSensorStopsAsking)
{
    FakeBLESensor* fake = nullptr;
    BLEInterface* other = Attach(1047, &fake);
    ASSERT_NE(other, nullptr);
    other->mDeclinationPending = true;
    mHardware->PollForConnections();
    EXPECT_FALSE(other->mDeclinationPending);
}

} // namespace
