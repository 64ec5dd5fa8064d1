/*
 * Builds the setting for wireless tests: a hardware manager restarted over a small catalogue, a
 * fake scanner in place of the system's, and objects that record events and answer removal
 * queries. The fixtures stack up: WirelessFixture sets up the manager and adds fake sensors,
 * ClockedWirelessFixture puts time under the test's control, and WirelessSamplingTest connects a
 * fake by polling. The fakes reply from a thread of their own, so a test flushes a fake before it
 * looks at the results.
 */
#pragma once

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEnvironment.h"
#include "HardwareEventRecorder.h"
#include "TestEnvironment.h"

#include "BLE/IBLEDevice.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Wireless/BLEInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace OstranaTest {

// Sensors differ in the features they declare: 301 supports triggering, 302 a range and 303
// zeroing on start. Interfaces 1024 and 1057 name no sensor for their channels, 1050 has mutually
// exclusive channels and 1056 supports logging. The fixture converts the text with fromLatin1, so
// keep to Latin-1 characters. Being inline, the variable can be defined in a header that several
// sources include.
inline const char* kWirelessCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="1234" Name="Temp" DefaultRate="10Hz" MaxRate="1000Hz"><Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1240" Name="Accel" DefaultRate="10Hz" MaxRate="1000Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="300" Name="Volt" DefaultRate="10Hz" MaxRate="1000Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="301" Name="Force" DefaultRate="1000Hz" MaxRate="1000Hz" SupportsTrigger="1" MaxBurstSamples="4000"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2" SupportsTrigger="1"/></Sensor>
<Sensor ID="2501" Name="MotorA" DefaultRate="10Hz"><Measurement ID="1" Name="MA" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2502" Name="MotorB" DefaultRate="10Hz"><Measurement ID="1" Name="MB" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2503" Name="Servo" DefaultRate="10Hz"><Measurement ID="1" Name="S" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2504" Name="Line" DefaultRate="10Hz"><Measurement ID="1" Name="L" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="302" Name="Ranged" DefaultRate="10Hz" SupportsRange="1"><Measurement ID="1" Name="R" Type="RawDigital" DataSize="2"/>
<SupportedCmd ID="64" Size="4"/></Sensor>
<Sensor ID="303" Name="Zeroed" DefaultRate="10Hz" ZeroOnStart="1"><Measurement ID="1" Name="Z" Type="RawAnalog" DataSize="2"/>
<SupportedCmd ID="65"/></Sensor>
</Sensors>
<SensorGroups><Group ID="4" SensorIDs="300"/><Group ID="1" SensorIDs="300-301"/><Group ID="6" SensorIDs="300"/>
<Group ID="28" SensorIDs="2501-2503"/><Group ID="29" SensorIDs="2504"/></SensorGroups>
<Interfaces>
<Interface ID="1025"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="T"/></Interface>
<Interface ID="1047"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="A"/>
<Channel ID="1" Type="Trelis" SensorID="1240" ChannelIDTag="B"/></Interface>
<Interface ID="1024"><Channel ID="0" Type="Trelis" ChannelIDTag="P"/></Interface>
<Interface ID="1032"><Channel ID="0" Type="Trelis" SensorID="302" ChannelIDTag="I"/></Interface>
<Interface ID="1033"><Channel ID="0" Type="Trelis" SensorID="302" ChannelIDTag="C"/></Interface>
<Interface ID="1050" MutuallyExclusive="1"><Channel ID="0" Type="Trelis" SensorID="1234" ChannelIDTag="D1"/>
<Channel ID="1" Type="Trelis" SensorID="1240" ChannelIDTag="D2"/></Interface>
<Interface ID="1028"><Channel ID="0" Type="Trelis" SensorID="301" ChannelIDTag="F"/></Interface>
<Interface ID="1057"><Channel ID="0" Type="Trelis" ChannelIDTag="S1"/><Channel ID="1" Type="Trelis" ChannelIDTag="S2"/>
<Channel ID="2" Type="Trelis" ChannelIDTag="S3"/><Channel ID="3" Type="Trelis" ChannelIDTag="S4"/></Interface>
<Interface ID="1056" SupportsLogging="1"><Channel ID="0" Type="Trelis" SensorID="2504" ChannelIDTag="C"/></Interface>
</Interfaces></Datasheets>)";

// Answers the hardware manager's queries the way a test sets them.
class QueryAnswers : public ZEventHandlerHost
{
public:
    explicit QueryAnswers(Zelka::IZelka& hardware)
    {
        hardware.CanRemoveSensor.Subscribe(
            ZTwoArgDelegate<QueryAnswers, QueryAnswers, Zelka::IZelka&, Zelka::SensorQueryEventArgs&>(
                this, &QueryAnswers::OnCanRemoveSensor));
    }
    // The flag is read at each query, so a test can change its answer midway.
    void OnCanRemoveSensor(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args) { args.mAnswer = mRemovable; }
    bool mRemovable = true;
};

// A running manager over the wireless catalogue with fake sensors in the
// system scanner's place; the real protocol driver speaks to them.
class WirelessFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { HoldSuiteHardware(); }
    static void TearDownTestSuite() { ReleaseSuiteHardware(); }
    // The manager pointer is fetched after the restart, so the recorder and the answers attach to
    // the manager the test will use. The fake scanner is installed before either of them exists.
    void SetUp() override
    {
        HardwareCatalogueFolder::Load();
        RestartHardware();
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        mHardware = TorvuHardware::Instance();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
        mAnswers = std::make_unique<QueryAnswers>(*mHardware);
    }
    // The recorder and the answers go first, while the manager they were attached to is still
    // running. The suite's scanner is installed before mScanner is destroyed, so the installed
    // scanner is never a deleted one.
    void TearDown() override
    {
        mRecorder.reset();
        mAnswers.reset();
        RestartHardware();
        SuiteScanner().Install();
        mScanner.reset();
    }

    // A fake sensor listed by the scanner as connected and free.
    FakeBLESensor* AddFake(FakeBLESensorConfig config = FakeBLESensorConfig())
    {
        // No log on the device unless a test asks for one.
        if (config.mLogStatusReply.isNull())
            config.mLogStatusReply = QByteArray::fromHex("000000004000");
        // The log reply above is filled in only when it is null, so an empty but non-null array
        // set by a test is kept. The config is a copy, and the caller's own stays unchanged.
        auto* fake = new FakeBLESensor(config);
        // Set before AddSensor, so the scanner never lists the fake as unconnected or not yet
        // seen.
        fake->mConnected = true;
        fake->mLastSeen = IBLEDevice::Now();
        mScanner->AddSensor(fake);
        return fake;
    }

    // Counts only the BLEInterface objects: in a list of one other interface followed by wireless
    // A and B, index 1 gives B. Returns null when there are not that many.
    BLEInterface* Wireless(int index = 0) const
    {
        int seen = 0;
        // qAsConst keeps the loop from detaching a shared Qt container.
        for (TorvuInterface* candidate : qAsConst(mHardware->mInterfaces)) {
            if (auto* wireless = dynamic_cast<BLEInterface*>(candidate)) {
                if (seen++ == index)
                    return wireless;
            }
        }
        return nullptr;
    }

    // The fake's replies come from its thread; let it finish before looking.
    void Settle(FakeBLESensor* fake) { fake->Flush(); }

    // An interface in the live list without a device.
    BLEInterface* AddDetached(int type)
    {
        auto* wireless = new BLEInterface(ZData::InterfaceType::Enum(type), ZData::InterfaceSubType::None);
        mHardware->AddInterface(wireless);
        return wireless;
    }

    // Built with the fixture object, so it is in place before SetUp loads the catalogue.
    HardwareCatalogueFolder mCatalogue{QString::fromLatin1(kWirelessCatalogue)};
    std::unique_ptr<FakeBLEScanner> mScanner;
    // Not owned by the fixture.
    TorvuHardware* mHardware = nullptr;
    std::unique_ptr<HardwareEventRecorder> mRecorder;
    std::unique_ptr<QueryAnswers> mAnswers;
};

// A wireless fixture on a millisecond clock that only the test moves (gNow), starting from the real time.
class ClockedWirelessFixture : public WirelessFixture
{
protected:
    void SetUp() override
    {
        // The base runs on the real clock, and gNow takes its value before the switch, so times
        // stored during setup do not lie far from the test's first reading.
        WirelessFixture::SetUp();
        gNow = ZSystemUtility::GetTickCountMilliseconds();
        ZSystemUtility::SetMillisecondClock(&TestClock);
    }
    void TearDown() override
    {
        // The test clock stays in place during the base teardown. If the test moved gNow 5000 ms
        // ahead, the restart there does not see time jump back.
        WirelessFixture::TearDown();
        ZSystemUtility::SetMillisecondClock(nullptr);
    }
    // Passed as a plain function pointer, so it must be static and can reach only static state
    // such as gNow.
    static qint64 TestClock() { return gNow.load(); }

    // Atomic, because the clock may be read on other threads while the test moves it.
    static inline std::atomic<qint64> gNow{0};
};

// The clocked fixture with a fake attached and connected by the connection poll.
class WirelessSamplingTest : public ClockedWirelessFixture
{
protected:
    // A fake of the type, attached and connected.
    BLEInterface* Attach(FakeBLESensorConfig config, FakeBLESensor** out = nullptr)
    {
        FakeBLESensor* fake = AddFake(config);
        // One poll is not enough: the fake answers on its own thread, so each poll is followed by
        // a flush, and the second poll can act on the replies to the first.
        mHardware->PollForConnections();
        fake->Flush();
        mHardware->PollForConnections();
        fake->Flush();
        if (out)
            *out = fake;
        // This is the first wireless interface in the list. After attaching a second fake, use
        // Wireless(1) to reach that one.
        return Wireless();
    }
    TorvuSensor* On(BLEInterface* wireless, int channel) const
    {
        // Gives null when the channel holds no sensor or one of another type. The interface and
        // the channel index are not checked, so both must be valid.
        return dynamic_cast<TorvuSensor*>(wireless->mChannels[channel]->mSensor);
    }
};

// Answers the accessory and output removal queries the way a test sets them.
class RemovalAnswers : public ZEventHandlerHost
{
public:
    // The two queries have separate handlers and flags, so a test can refuse one kind of removal
    // and allow the other. The fixtures above do not create this object; a test makes its own for
    // its manager.
    explicit RemovalAnswers(Zelka::IZelka& hardware)
    {
        hardware.CanRemoveAccessory.Subscribe(
            ZTwoArgDelegate<RemovalAnswers, RemovalAnswers, Zelka::IZelka&, Zelka::AccessoryQueryEventArgs&>(
                this, &RemovalAnswers::OnCanRemoveAccessory));
        hardware.CanRemoveOutput.Subscribe(
            ZTwoArgDelegate<RemovalAnswers, RemovalAnswers, Zelka::IZelka&, Zelka::OutputQueryEventArgs&>(
                this, &RemovalAnswers::OnCanRemoveOutput));
    }
    void OnCanRemoveAccessory(Zelka::IZelka&, Zelka::AccessoryQueryEventArgs& args) { args.mAnswer = mAccessories; }
    void OnCanRemoveOutput(Zelka::IZelka&, Zelka::OutputQueryEventArgs& args) { args.mAnswer = mOutputs; }
    // Both answers are yes until a test changes them.
    bool mAccessories = true;
    bool mOutputs = true;
};

} // namespace OstranaTest
