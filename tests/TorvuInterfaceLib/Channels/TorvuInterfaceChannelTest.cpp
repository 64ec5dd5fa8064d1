/*
 * Tests how an interface channel behaves while attached to a fake wired interface: its id text,
 * its creation from a datasheet, and the probes, timers, outputs and sensors it carries. The
 * fixture supplies a small in-memory catalogue and string table, and a recorder turns hardware
 * events into strings such as "DigitalProbeChanged(13,4)". Take() returns the events gathered
 * since the previous call, so a test drains the recorder after setup steps to keep their events
 * out of the next expectation.
 */
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"

#include "Hardware/TorvuHardware.h"
#include "Strings/QStringHelper.h"
#include "Sensors/TorvuSensor.h"
#include "Outputs/TorvuOutput.h"
#include "Zelka/IOutput.h"

#include <gtest/gtest.h>

using namespace OstranaTest;

namespace {

// Interface 13 covers three ways to identify a channel: by id tag, by qualifier, or by neither.
// Sensor 7 is there for the AddSensor test, which also relies on id 999 being absent.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="13" MutuallyExclusive="1">
  <Channel ID="1" Type="Trelis" ChannelIDTag="CH 1" PlugDetect="1"/>
  <Channel ID="2" Type="JXAnalog" ChannelQualifier="Left" NameTag="AnalogOut"/>
  <Channel ID="45" Type="JXAnalog"/>
</Interface>
</Interfaces></Datasheets>)";

const char* kStrings = "[InterfaceStrings]\nIfChanJoin=%1: %2\nMultiChanJoin=%1 & %2\nLeft=Left port\n"
                       "AnalogOut=Output %1\n";

class ChannelTest : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the catalogue folder already exists when Load()
    // is called. Members are destroyed in reverse order, so the interface goes before the recorder
    // and the folder.
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    HardwareCatalogueFolder mFolder{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
    FakeWiredInterface mInterface;
};

struct IdCase
{
    const char* qualifier;
    int subtype;
    const char* channelText;
    const char* expected;
};

class ChannelIdTest : public ChannelTest, public ::testing::WithParamInterface<IdCase>
{
};

TEST_P(ChannelIdTest, UniqueIDString)
{
    const IdCase c = GetParam();
    mInterface.SetQualifierString(QString::fromLatin1(c.qualifier));
    mInterface.mSubType = ZData::InterfaceSubType::Enum(c.subtype);
    TorvuInterfaceChannel* channel = mInterface.AddChannel(1, QString::fromLatin1(c.channelText));
    EXPECT_EQ(channel->GetUniqueIDString(), QString::fromLatin1(c.expected));
}

// With both parts present, IfChanJoin gives "Link 2: CH 1"; if either is empty, the other stands
// alone without the separator. Subtype 1 drops the channel text even when there is some, giving
// "Red" and not "Red: CH 1".
INSTANTIATE_TEST_SUITE_P(Cases, ChannelIdTest,
                         ::testing::Values(IdCase{"Link 2", 0, "CH 1", "Link 2: CH 1"},
                                           IdCase{"Link 2", 0, "", "Link 2"},
                                           IdCase{"", 0, "CH 1", "CH 1"}, IdCase{"Red", 1, "CH 1", "Red"}));

// For these two interface types the qualifier stays out of the id, so "Node" with "A" gives "A"
// instead of a joined text.
TEST_F(ChannelTest, WirelessNodeKeepsItsChannelText)
{
    FakeWiredInterface node(ZData::InterfaceType::Enum(1057));
    node.SetQualifierString("Node");
    EXPECT_EQ(node.AddChannel(1, "A")->GetUniqueIDString(), QStringLiteral("A"));
    FakeWiredInterface gate(ZData::InterfaceType::Enum(1048));
    gate.SetQualifierString("Gate");
    EXPECT_EQ(gate.AddChannel(1, "B")->GetUniqueIDString(), QStringLiteral("B")) << "no custom-timer interface";
}

TEST_F(ChannelTest, BuildsChannelsFromTheInterfaceDatasheet)
{
    mInterface.BuildFromDatasheet(ZData::InterfaceType::Enum(13));
    // Must be an ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(mInterface.mChannels.size(), 3);
    EXPECT_TRUE(mInterface.mMutuallyExclusive);
    TorvuInterfaceChannel* plug = mInterface.mChannels[0];
    EXPECT_FALSE(plug->IsChannelConnected()) << "plug detection: connected only when plugged";
    EXPECT_EQ(plug->mChannelIDString, QStringLiteral("CH 1"));
    EXPECT_FALSE(plug->IsUniqueIDStringATitle());
    TorvuInterfaceChannel* left = mInterface.mChannels[1];
    EXPECT_TRUE(left->IsChannelConnected());
    // Without an id tag, the qualifier is looked up in the string table ("Left" becomes "Left
    // port") and the result counts as a title, unlike the tag "CH 1" above.
    EXPECT_EQ(left->mChannelIDString, QStringLiteral("Left port"));
    EXPECT_TRUE(left->IsUniqueIDStringATitle());
    EXPECT_TRUE(left->mAssignable);
    EXPECT_TRUE(left->IsJXAnalogOutput());
    EXPECT_FALSE(left->IsVisibleAnalogChannel());
    TorvuInterfaceChannel* nowhere = mInterface.mChannels[2];
    EXPECT_FALSE(nowhere->mAssignable) << "neither an id tag nor a qualifier";
    EXPECT_TRUE(nowhere->IsQuentaExpansionPortAnalogChannel());
    EXPECT_TRUE(nowhere->IsQuentaExpansionPortChannel());
    // Same channel number and type as the third channel above, but on interface type 22, which
    // shows that the expansion port check also depends on the interface type.
    FakeWiredInterface halda(ZData::InterfaceType::Enum(22));
    EXPECT_FALSE(halda.AddChannel(45, "", false, Zelka::ChannelType::JXAnalog)->IsQuentaExpansionPortAnalogChannel());
}

TEST_F(ChannelTest, ProbeChangesRaiseOnce)
{
    const QString saved = QStringHelper::mMeasNameWithChannelFormat;
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1 (%2)");
    // The format is static and shared with other tests, so a destructor puts it back even if the
    // test exits early.
    struct Restore
    {
        QString format;
        ~Restore() { QStringHelper::mMeasNameWithChannelFormat = format; }
    } restore{saved};
    TorvuInterfaceChannel* channel = mInterface.AddChannel(4, "DIG 1");
    // A new channel already has probe 0, so setting 0 is no change and raises nothing.
    channel->SetDigitalProbeID(0);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
    channel->SetDigitalProbeID(13);
    channel->SetDigitalProbeID(13);
    EXPECT_EQ(mRecorder.Take(), QStringList({"DigitalProbeChanged(13,4)"}));
    EXPECT_TRUE(channel->GetProbeName().endsWith(QStringLiteral(" (DIG 1)"))) << qPrintable(channel->GetProbeName());
    channel->SetDigitalProbeID(0);
    EXPECT_EQ(mRecorder.Take(), QStringList({"DigitalProbeChanged(0,4)"}));
    EXPECT_TRUE(channel->GetProbeName().isEmpty());
    // Only the real changes count, 0 to 13 and 13 to 0; the two redundant calls do not notify the
    // interface.
    EXPECT_EQ(mInterface.mSensorAddedOrRemovedCalls, 2);
}

// Stub timer that records each channel move as "old->new" and answers everything else with a fixed
// value.
class Timer : public Zelka::ICustomTimer
{
public:
    int GetEventCount() override { return 0; }
    bool GetEvent(int, Zelka::IInterfaceChannel*&, Zelka::DigitalTimer::EventType&) override { return false; }
    bool AppendEvent(Zelka::IInterfaceChannel*, Zelka::DigitalTimer::EventType) override { return false; }
    bool ClearEvents() override { return true; }
    Zelka::IMeasurement* GetMeasurement() override { return nullptr; }
    bool IsConnected() const override { return false; }
    void UpdateInterfaceChannel(int oldChannelID, Zelka::IInterfaceChannel* channel) override
    {
        mMoves << QStringLiteral("%1->%2").arg(oldChannelID).arg(channel->GetChannelID());
    }
    QStringList mMoves;
};

TEST_F(ChannelTest, CustomTimersAndSwaps)
{
    TorvuInterfaceChannel* from = mInterface.AddChannel(1);
    TorvuInterfaceChannel* to = mInterface.AddChannel(2);
    Timer a;
    Timer b;
    EXPECT_TRUE(from->AddCustomTimerMeasurement(&a));
    // Adding a timer that is already attached still returns true, but the list keeps a single
    // entry.
    EXPECT_TRUE(from->AddCustomTimerMeasurement(&a));
    EXPECT_EQ(from->GetCustomerTimers().size(), 1);
    EXPECT_FALSE(from->RemoveCustomTimerMeasurement(&b));
    from->AddCustomTimerMeasurement(&b);

    to->SetDigitalProbeID(20);
    mRecorder.Take();
    // Timers move from the argument to the channel the call is made on. Two timers are attached to
    // channel 1, hence two ChannelSwapped events.
    to->SwapCustomTimers(from);
    EXPECT_EQ(to->GetDigitalProbeID(), 20) << "probe 0 on the other channel leaves ours";
    EXPECT_EQ(mRecorder.Take(), QStringList({"ChannelSwapped(1,2)", "ChannelSwapped(1,2)"}));
    EXPECT_FALSE(from->HasCustomTimers());
    EXPECT_EQ(to->GetCustomerTimers().size(), 2);
    EXPECT_EQ(a.mMoves, QStringList({"1->2"}));

    from->SetDigitalProbeID(30);
    mRecorder.Take();
    // This time the other channel has a probe, so 30 replaces 20 here and the other channel drops
    // to 0; the 20 is not handed back. It has no timers left, so no ChannelSwapped event appears.
    to->SwapCustomTimers(from);
    EXPECT_EQ(to->GetDigitalProbeID(), 30);
    EXPECT_EQ(from->GetDigitalProbeID(), 0);
    EXPECT_EQ(mRecorder.Take(), QStringList({"DigitalProbeChanged(30,2)", "DigitalProbeChanged(0,1)"}));
}

// Stub output that logs the enable requests it receives and reports success.
class Output : public TorvuOutput
{
public:
    Output() : TorvuOutput(Zelka::OutputDeviceType::Enum(3)) {}
    bool SetOutputEnabled(bool enable) override
    {
        mCalls << enable;
        return true;
    }
    QList<bool> mCalls;
};

TEST_F(ChannelTest, OutputsGoAndComeBack)
{
    TorvuInterfaceChannel* channel = mInterface.AddChannel(1, "", false, Zelka::ChannelType::Output);
    EXPECT_FALSE(channel->RemoveOutput());
    Output output;
    channel->mOutput = &output;
    EXPECT_TRUE(channel->RemoveOutput());
    EXPECT_TRUE(channel->RestoreOutput());
    // Removing disables the output and restoring enables it again, while the channel keeps its
    // pointer throughout; that is how RestoreOutput can find it.
    EXPECT_EQ(output.mCalls, QList<bool>({false, true}));
    EXPECT_EQ(mRecorder.Take(), QStringList({"OutputRemoved(false)", "OutputAdded(false)"}));
    EXPECT_EQ(channel->GetOutput(), &output);
    channel->mOutput = nullptr; // the interface deletes the outputs on its channels; this one is the test's
}

TEST_F(ChannelTest, SensorsOnChannels)
{
    TorvuInterfaceChannel* channel = mInterface.AddChannel(3, "CH 3", true);
    TorvuSensor sensor;
    channel->SetSensor(&sensor);
    EXPECT_EQ(sensor.GetTorvuInterface(), &mInterface);
    // Created with true as the third argument, the channel starts unconnected, and an attached
    // sensor does not count until the channel is connected.
    EXPECT_FALSE(channel->IsSensorOrProbeConnected());
    channel->SetChannelConnected(true);
    EXPECT_TRUE(channel->IsSensorOrProbeConnected());
    TorvuInterfaceChannels list;
    list << channel;
    EXPECT_EQ(list.FindChannel(&sensor), channel);
    EXPECT_EQ(list.FindChannel(nullptr), nullptr);
    // Detaches the local sensor before it goes out of scope, since the fixture's interface and its
    // channel outlive it. The single event expected next also shows that attaching and connecting
    // recorded nothing.
    channel->SetSensor(nullptr);
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorCleared(3)"}));
    // A channel without an interface must answer with defaults: false, or -1 for the sensor id.
    TorvuInterfaceChannel loose;
    EXPECT_FALSE(loose.IsSensorOrProbeConnected());
    EXPECT_EQ(loose.ReadSensorIDFromSensor(), -1);
    EXPECT_FALSE(loose.AddSensor(5));
}

TEST_F(ChannelTest, AChannelHasItsInterfaceCreateTheNamedSensorOnIt)
{
    TorvuInterfaceChannel* channel = mInterface.AddChannel(3, "CH 3");
    // A failed lookup leaves the channel without a sensor.
    EXPECT_FALSE(channel->AddSensor(999)) << "no datasheet";
    EXPECT_EQ(channel->GetSensor(), nullptr);
    ASSERT_TRUE(channel->AddSensor(7));
    auto* sensor = dynamic_cast<TorvuSensor*>(channel->GetSensor());
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetSensorID(), 7);
    EXPECT_EQ(sensor->GetInputChannels(), Zelka::InterfaceChannelCollection{channel});
    EXPECT_EQ(sensor->GetTorvuInterface(), &mInterface);
    EXPECT_EQ(mRecorder.Named(QStringLiteral("SensorAdded")).size(), 1);
    // Clearing the channel does not delete the sensor, so the test does, and only after detaching
    // it so that the channel never points to a deleted object.
    channel->SetSensor(nullptr);
    delete sensor;
}

} // namespace
