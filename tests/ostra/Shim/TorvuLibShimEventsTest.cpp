/*
 * Drives the shim through the hardware manager's events and checks what it does with them: the
 * script events it raises for the page, the sensor records it keeps, and the stash from which
 * sensors of an earlier interface are restored. The fixture starts a fresh shim for each test and
 * puts fake interfaces and sensors into the real hardware manager. Tests then raise manager events
 * or call the shim directly, and read the outcome from a recording script sink, from JSON replies
 * and from the shim's own fields. Page events about plug-ins, adapters and logged data need a
 * view-model handler, which a test installs itself.
 */
#include "FakeHardware.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "OstraTestSupport.h"
#include "RecordingJavascriptSink.h"
#include "ShimDeviceFakes.h"
#include "viewmodels/ViewModelHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "support/LocaleManager.h"
#include "catalogue/MeasurementUnitManager.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "hardware/RoverlyAccessories.h"
#include "request/JSONDocument.h"

#include "Channels/TorvuInterfaceChannel.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"
#include "Timers/ZTimer.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <memory>

using namespace OstranaTest;

namespace {

// The datasheets the tests rely on. Group 6 spans 600 to 699 and also 20050, and its sensors count
// as jack sensors here. Sensors 2047, 23001 and 23002 carry constants whose IDs and values are
// checked later, and interface 13 is the one with a discovery image.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="600" Name="Jack A" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="601" Name="Jack B" DefaultRate="10Hz"><Measurement ID="1" Name="W" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2041" Name="Dissolved" DefaultRate="1Hz"><Measurement ID="1" Name="O" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2047" Name="Rotary" DefaultRate="10Hz"><Measurement ID="1" Name="R" Type="RawAnalog" DataSize="2"/>
  <Measurement ID="12" Name="Distance" Type="Constant" Value="0.5"/>
  <Measurement ID="13" Name="Spokes" Type="Constant" Value="5"/></Sensor>
<Sensor ID="20050" Name="Volts" DefaultRate="10Hz"><Measurement ID="1" Name="U" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="20305" Name="Output Current" DefaultRate="10Hz"><Measurement ID="1" Name="I" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21001" Name="Gates" NumInputs="1" IsPhotogateTimer="1" DefaultRate="1Hz">
  <Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Two-input adapter" DefaultRate="50Hz"><Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="23001" Name="Gate" NumInputs="1" IsPhotogateTimer="1" DefaultRate="1Hz"><Measurement ID="1" Name="Gate time" TimerTest="B0B1"/>
  <Measurement ID="100" Name="Spacing" Type="Constant" Value="0.1"/></Sensor>
<Sensor ID="23002" Name="Two gates" NumInputs="2" IsPhotogateTimer="1" DefaultRate="1Hz"><Measurement ID="1" Name="Time" TimerTest="B0B1"/>
  <Measurement ID="100" Name="Spacing" Type="Constant" Value="0.1"/><Measurement ID="101" Name="Flag" Type="Constant" Value="0.2"/>
  <Measurement ID="102" Name="Length" Type="Constant" Value="0.3"/></Sensor>
</Sensors><SensorGroups><Group ID="6" SensorIDs="600-699,20050"/></SensorGroups><Interfaces>
<Interface ID="13" DiscoveryImage="Sub/Icon13.png"><Channel ID="1" Type="Trelis" ChannelIDTag="CH1"/></Interface>
</Interfaces></Datasheets>)";

const QString kEvent = QStringLiteral("(new EventManager()).Raise('{00000000-0000-0000-0000-000000000000}','%1',{%2});");

// Both places are filled in one pass, so a percent sign followed by a digit inside the arguments
// or the name is not taken for another place to fill.
QString Event(const QString& name, const QString& arguments)
{
    return kEvent.arg(name, arguments);
}

// Runs the event loop until the condition holds, at most three seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 3000)
            return false;
        // A condition that hangs on a timer or a queued event of this thread can become true only
        // while events are processed, so a plain sleep would just run into the limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Raises a callback once when the hardware announces a removed sensor.
struct OnSensorRemoved : ZEventHandlerHost
{
    OnSensorRemoved(Zelka::IZelka& hardware, std::function<void()> action) : mAction(std::move(action))
    {
        hardware.SensorRemoved.Subscribe(
            ZTwoArgDelegate<OnSensorRemoved, OnSensorRemoved, Zelka::IZelka&, Zelka::SensorEventArgs&>(
                this, &OnSensorRemoved::On));
    }
    void On(Zelka::IZelka&, Zelka::SensorEventArgs&)
    {
        if (mAction) {
            // The action is taken out and cleared before it runs, since it may cause another
            // removal and so enter this method again. The explicit null is needed because a
            // moved-from std::function is not guaranteed to be empty.
            auto action = std::move(mAction);
            mAction = nullptr;
            action();
        }
    }
    std::function<void()> mAction;
};

// The tests read and set the shim's fields directly, which lets them check its bookkeeping without
// going through a request.
class ShimEventsTest : public ::testing::Test
{
protected:
    // The order matters: the device fakes come first so that no real bus or radio is asked, then
    // the settings and the catalogue, and the singletons are rebuilt before the shim starts.
    void SetUp() override
    {
        InstallShimDeviceFakes();
        RemoveLocaleSettings();
        LocaleManager::destroyInstance();
        HardwareCatalogueFolder::Load();
        // Deleted and created anew, so that units changed by an earlier test are not carried over
        // into this one.
        delete MeasurementUnitManager::sInstance;
        MeasurementUnitManager::sInstance = nullptr;
        MeasurementUnitManager::getInstance();
        RoverlyAccessories::sInstance.Reset();
        TorvuLibShim::Start();
        mShim = TorvuLibShim::GetInstance();
        ASSERT_NE(mShim, nullptr);
        mHardware = Zelka::Hardware();
        ASSERT_NE(mHardware, nullptr);
    }
    // Takes things down in the reverse sense: the view-model handler goes before the shim is
    // stopped, and the unit and locale singletons after it. Deleting the handler here also covers
    // tests that created one and ended early on a failed ASSERT.
    void TearDown() override
    {
        ViewModelHandler::DeleteInstance();
        mShim = nullptr;
        TorvuLibShim::Stop();
        RoverlyAccessories::sInstance.Reset();
        delete MeasurementUnitManager::sInstance;
        MeasurementUnitManager::sInstance = nullptr;
        LocaleManager::destroyInstance();
        RemoveLocaleSettings();
    }

    // A universal interface owned by the hardware manager: analog ports 2 and
    // 3, digital ports 6 and 7, as its datasheet numbers them.
    FakeWiredInterface* AddUniversalInterface(int type = 22)
    {
        auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(type));
        // Set before the interface is handed to the hardware manager, so it already counts as
        // connected when the manager takes it in.
        interface->mConnectedToHardware = true;
        interface->AddChannel(2, QStringLiteral("CH 1"), false, Zelka::ChannelType::JXAnalog);
        interface->AddChannel(3, QStringLiteral("CH 2"), false, Zelka::ChannelType::JXAnalog);
        interface->AddChannel(6, QStringLiteral("DIG 1"), true, Zelka::ChannelType::JXDigital);
        interface->AddChannel(7, QStringLiteral("DIG 2"), true, Zelka::ChannelType::JXDigital);
        TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(interface));
        return interface;
    }
    // Channel numbers 0 to 7 at list positions 0 to 7, as a connected universal
    // interface lists them: ports 2 and 3 analog, 6 and 7 digital with plug detection.
    FakeWiredInterface* AddFullUniversalInterface()
    {
        auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
        interface->mConnectedToHardware = true;
        // Here a channel's list position equals its number. In the short interface above, port 6
        // stands at position 2 and there is no position 7, which matters to code that looks up a
        // channel by position.
        for (int id = 0; id <= 7; ++id) {
            const bool digital = id == 6 || id == 7;
            interface->AddChannel(id, QStringLiteral("CH%1").arg(id), digital,
                                  digital ? Zelka::ChannelType::JXDigital : Zelka::ChannelType::JXAnalog);
        }
        TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(interface));
        return interface;
    }
    // The events of that name raised after the first `from` scripts.
    int Raised(int from, const QString& name) const
    {
        // Scripts recorded before the step under test are skipped. The name is matched together
        // with its quotes, so an event whose name merely contains this one is not counted.
        const QStringList scripts = mSink.Scripts().mid(from);
        return int(std::count_if(scripts.begin(), scripts.end(), [&](const QString& script) {
            return script.contains(QStringLiteral("','%1',").arg(name));
        }));
    }
    static QMap<int, double> Constants(Zelka::ISensor* sensor)
    {
        // Maps each constant's measurement ID to its value; the map is empty if the sensor is not
        // a TorvuSensor.
        QMap<int, double> values;
        auto* torvu = dynamic_cast<TorvuSensor*>(sensor);
        if (!torvu)
            return values;
        for (Zelka::IMeasurement* constant : torvu->GetConstants())
            values.insert(constant->GetID(), constant->GetConstantValue());
        return values;
    }
    static Zelka::IInterfaceChannel* Channel(FakeWiredInterface* interface, int number)
    {
        // Searches by channel number and not by list position. A number that is not there gives
        // null.
        for (Zelka::IInterfaceChannel* channel : interface->Channels()) {
            if (channel->GetChannelID() == number)
                return channel;
        }
        return nullptr;
    }
    // Puts a sensor of the given catalogue ID on a port and reads it back from the channel. Null
    // means that the port does not exist or that the interface refused the sensor, so callers
    // assert on it.
    Zelka::ISensor* Plug(FakeWiredInterface* interface, int number, int sensorId)
    {
        Zelka::IInterfaceChannel* channel = Channel(interface, number);
        if (!channel || !interface->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false))
            return nullptr;
        return channel->GetSensor();
    }
    // Stands for a probe being pushed in: just the event is raised and no sensor is put on the
    // channel. The shim's handler has run by the time this returns, so tests check the result
    // straight away.
    void RaisePlugIn(Zelka::IInterfaceChannel* channel)
    {
        Zelka::ChannelEventArgs args(channel);
        mHardware->ChannelPluginDetected.Raise(*mHardware, args);
    }
    void RaiseUnplug(Zelka::IInterfaceChannel* channel)
    {
        Zelka::ChannelEventArgs args(channel);
        mHardware->ChannelUnplugDetected.Raise(*mHardware, args);
    }
    void RaiseDisconnected(Zelka::ISensor* sensor)
    {
        Zelka::SensorEventArgs args(sensor);
        mHardware->SensorDisconnected.Raise(*mHardware, args);
    }
    // Gives the shim a record for a sensor that no fake interface holds. The tests do this before
    // AnnounceAdapter, so the adapter is already known when its configuration comes up.
    void Announce(FakeSensor& sensor)
    {
        Zelka::SensorEventArgs args(&sensor);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }
    void AnnounceAdapter(Zelka::ISensor& sensor)
    {
        Zelka::SensorEventArgs args(&sensor);
        mHardware->UnconfiguredAdapterAdded.Raise(*mHardware, args);
    }
    VLSSensor* RecordOf(Zelka::ISensor* sensor) const
    {
        // Null once the shim has dropped its record, even if the sensor itself is still on its
        // channel. Several tests depend on that difference.
        for (VLSSensor* record : mShim->mSensors) {
            if (record->mSensor == sensor)
                return record;
        }
        return nullptr;
    }
    StashedSensor* Stash(Zelka::IInterface* key, int entryType, int sensorId, bool digital, bool viaAdapter,
                         int channel, int kind)
    {
        // The interface serves merely as the key of the entry. Its entryType is compared with the
        // interface that appears later, while kind goes into the sensor's own record: the tests
        // use 22 for a direct port, 1 for a digital adapter and 2 for an analog one.
        StashedInterface& entry = mShim->GetStashedInterface(key);
        entry.mInterfaceType = entryType;
        auto* record = new StashedSensor();
        record->mSensorID = sensorId;
        record->mOnDigitalChannel = digital;
        record->mOnAdapter = viaAdapter;
        record->mChannelIndex = channel;
        record->mChannelCount = 1;
        record->mInterfaceType = kind;
        entry.mSensors.append(record);
        // Returned so that a test can add constants or a channel count before it raises the event
        // that uses the record.
        return record;
    }
    // Entries come in the order of their keys, which are addresses and so differ from run to run.
    // Tests with more than one key sort the result; within one key the order is that of stashing.
    QList<int> StashedIds() const
    {
        QList<int> ids;
        for (Zelka::IInterface* key : mShim->GetStashedInterfaces()) {
            for (StashedSensor* record : mShim->mStashedConfiguration.at(key).mSensors)
                ids << record->mSensorID;
        }
        return ids;
    }
    QString Reply(const std::function<void(JSONDocument&)>& call)
    {
        JSONDocument reply("7");
        call(reply);
        return QString::fromUtf8(reply.GetString());
    }
    static rapidjson::Document Params(const char* json)
    {
        rapidjson::Document document;
        document.Parse(json);
        return document;
    }

    // Declared before mResources because members are initialised in this order and the resources
    // setting needs the folder's root. On destruction the setting goes first, while the folder
    // still exists.
    HardwareCatalogueFolder mFolder{QString::fromLatin1(kCatalogue)};
    OstraTest::ResourcesFolderSetting mResources{mFolder.Root()};
    RecordingJavascriptSink mSink;
    TorvuLibShim* mShim = nullptr;
    Zelka::IZelka* mHardware = nullptr;
};

// The counter goes to 1 on port 6, stays there for analog port 2 and returns to 0 on the unplug.
// Without the view-model handler port 7 is counted but raises no event, so the sink still holds
// its single script.
TEST_F(ShimEventsTest, APlugOnAUniversalDigitalPortIsCountedAndAsksForTheChannelsConfiguration)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    ViewModelHandler::sInstance = new ViewModelHandler();
    RaisePlugIn(Channel(interface, 6));
    EXPECT_EQ(mShim->mDigitalPluginCount, 1);
    EXPECT_EQ(mSink.Scripts(), QStringList{Event(QStringLiteral("ChannelConfigurationRequested"),
                                                 QStringLiteral("digital: true, channelIndex: 6, channelType: 1"))});
    RaisePlugIn(Channel(interface, 2)); // an analog port is no digital input
    EXPECT_EQ(mShim->mDigitalPluginCount, 1);
    RaiseUnplug(Channel(interface, 6));
    EXPECT_EQ(mShim->mDigitalPluginCount, 0);

    ViewModelHandler::DeleteInstance();
    RaisePlugIn(Channel(interface, 7));
    EXPECT_EQ(mShim->mDigitalPluginCount, 1) << "counted without the view-model handler, but not announced";
    EXPECT_EQ(mSink.Count(), 1);

    FakeWiredInterface* other = AddUniversalInterface(3);
    RaisePlugIn(Channel(other, 6));
    EXPECT_EQ(mShim->mDigitalPluginCount, 1) << "only universal interfaces count";
}

// Every kind of state is given a value other than its default first, so the checks after the reset
// can tell a cleared field from one that was never set. The stash has to survive, because sensors
// are restored from it later.
TEST_F(ShimEventsTest, TheResetForgetsThePlugInsTheWorkbookAndTheHostSensorsButKeepsTheStash)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    RaisePlugIn(Channel(interface, 6));
    JSONDocument listed("1");
    mShim->CheckHardwareChannels(true, false, listed);
    ASSERT_EQ(listed["result"]["digitalChannels"].Size(), 1u);
    mShim->NotifyWorkbookInitialized();
    mShim->NotifyHostSensorBeingAdded(ExperimentUID(QUuid::createUuid()));
    mShim->mSigGenOutput->mOutputFrequency = 55.0;
    RoverlyAccessories::sInstance.mHasLobrexSettings = true;
    FakeInterface key(ZData::InterfaceType::Enum(22), QStringLiteral("A"));
    Stash(&key, 22, 7, false, false, 2, 22);

    mShim->ResetHardware();
    EXPECT_EQ(mShim->mDigitalPluginCount, 0);
    EXPECT_FALSE(mShim->mWorkbookInitialized);
    EXPECT_TRUE(mShim->mHostSensorsBeingAdded.isEmpty());
    EXPECT_EQ(mShim->mSigGenOutput->mOutputFrequency, 1000.0);
    EXPECT_EQ(mShim->mSigGenOutput->mOutput, nullptr);
    EXPECT_FALSE(RoverlyAccessories::sInstance.mHasLobrexSettings);
    EXPECT_EQ(StashedIds(), QList<int>{7});
    // The answer starts as false, so true proves that the shim replied. It allows the removal
    // because the reset cleared the workbook flag.
    Zelka::SensorQueryEventArgs query(nullptr, false);
    mHardware->CanRemoveSensor.Raise(*mHardware, query);
    EXPECT_TRUE(query.mAnswer);

    // The digital channel is listed again only after a new plug-in, so it is the counter and not
    // the mere presence of digital ports that decides.
    FakeWiredInterface* again = AddUniversalInterface();
    JSONDocument reply("2");
    mShim->CheckHardwareChannels(true, false, reply);
    EXPECT_EQ(reply["result"]["digitalChannels"].Size(), 0u) << "no digital channel until a new plug-in";
    RaisePlugIn(Channel(again, 6));
    JSONDocument after("3");
    mShim->CheckHardwareChannels(true, false, after);
    EXPECT_EQ(after["result"]["digitalChannels"].Size(), 1u);
}

TEST_F(ShimEventsTest, TheHardwareQuestionsAreAnswered)
{
    struct Case {
        int type;
        bool supported;
    } cases[] = {{9, false}, {10, false}, {13, false}, {20, false}, {22, true}, {3, true}, {1029, true}};
    for (const Case& c : cases) {
        // The query starts with the opposite of the expected answer, so a handler that leaves it
        // untouched fails in every case.
        Zelka::InterfaceSupportQueryEventArgs query(ZData::InterfaceType::Enum(c.type), !c.supported);
        mHardware->CanSupportInterface.Raise(*mHardware, query);
        EXPECT_EQ(query.mSupported, c.supported) << c.type;
    }
    Zelka::SensorQueryEventArgs before(nullptr, false);
    mHardware->CanRemoveSensor.Raise(*mHardware, before);
    EXPECT_TRUE(before.mAnswer);
    mShim->NotifyWorkbookInitialized();
    // Starts as true for the same reason: after the workbook notice the shim must turn it to
    // false.
    Zelka::SensorQueryEventArgs after(nullptr, true);
    mHardware->CanRemoveSensor.Raise(*mHardware, after);
    EXPECT_FALSE(after.mAnswer);
}

// The name stands between double quotes in the script. Both kinds of quotes get a backslash while
// the > is left as it is. Of the three announcements one reaches the page: the first has no
// view-model handler, and for the last the host has said that it adds the sensor itself.
TEST_F(ShimEventsTest, AnUnconfiguredAdapterAsksForItsConfigurationWithItsNameEscaped)
{
    FakeInterface wired(ZData::InterfaceType::Enum(3), QStringLiteral("W"));
    FakeSensor adapter(QStringLiteral("Gate>Pair's \"two\""), ExperimentUID(QUuid::createUuid()), 1129);
    adapter.mDigitalAdapter = true;
    adapter.mInterface = &wired;
    Announce(adapter);
    AnnounceAdapter(adapter);
    EXPECT_EQ(mSink.Count(), 0) << "no event without the view-model handler";

    ViewModelHandler::sInstance = new ViewModelHandler();
    AnnounceAdapter(adapter);
    mShim->NotifyHostSensorBeingAdded(adapter.GetUniqueID());
    AnnounceAdapter(adapter); // the host adds it: no question
    ASSERT_EQ(mSink.Count(), 1);
    EXPECT_EQ(mSink.Scripts().first(),
              Event(QStringLiteral("AdapterConfigurationRequested"),
                    QStringLiteral("ID:1129, name:\"Gate>Pair\\'s \\\"two\\\"\", EUID:'%1'")
                        .arg(adapter.GetUniqueID().toString())));
}

// Two of the four records fit a digital adapter on an interface of type 3: 50 belongs to type 5
// and 60 is analog. Each announcement uses up one record, first 23001 and then 23002, and the
// third finds none and raises the question.
TEST_F(ShimEventsTest, AReappearingAdapterTakesItsStashedRecordWithoutAQuestion)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeInterface oldInterface(ZData::InterfaceType::Enum(3), QStringLiteral("Old"));
    FakeInterface otherType(ZData::InterfaceType::Enum(5), QStringLiteral("Other"));
    Stash(&otherType, 5, 50, true, true, 1, 1);
    Stash(&oldInterface, 3, 60, false, true, 1, 2); // analog, on an adapter
    StashedSensor* timer = Stash(&oldInterface, 3, 23001, true, true, 1, 1);
    timer->mConstants = {0.5, 0.25};
    Stash(&oldInterface, 3, 23002, true, true, 1, 1);

    FakeInterface wired(ZData::InterfaceType::Enum(3), QStringLiteral("W"));
    FakeSensor adapter(QStringLiteral("Two inputs"), ExperimentUID(QUuid::createUuid()), 1129);
    adapter.mDigitalAdapter = true;
    adapter.mInterface = &wired;
    Announce(adapter);
    const int raised = mSink.Count();
    AnnounceAdapter(adapter);
    EXPECT_EQ(mSink.Count(), raised) << "a stashed record answers it";
    QList<int> left = StashedIds();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<int>{50, 60, 23002})) << "the first digital adapter record of the same type went";

    AnnounceAdapter(adapter);
    left = StashedIds();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<int>{50, 60}));
    AnnounceAdapter(adapter);
    EXPECT_EQ(mSink.Count(), raised + 1) << "nothing left for it: the page is asked";
    // A null adapter is answered with false.
    EXPECT_FALSE(mShim->RestoreAdapterFromStashedConfiguration(nullptr));
}

// Of the three records just 23004 is digital, direct and on port 7. It answers the plug-in there
// without an event; the plug-in on port 6 finds nothing and asks the page.
TEST_F(ShimEventsTest, APlugOnAStashedDigitalPortTakesTheRecordInsteadOfAsking)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeWiredInterface* interface = AddUniversalInterface();
    FakeInterface oldInterface(ZData::InterfaceType::Enum(22), QStringLiteral("Old"));
    Stash(&oldInterface, 22, 23001, true, true, 7, 1);  // via adapter: not this path
    Stash(&oldInterface, 22, 23004, true, false, 7, 22);
    Stash(&oldInterface, 22, 600, false, false, 2, 22); // analog
    const int raised = mSink.Count();

    RaisePlugIn(Channel(interface, 7));
    EXPECT_EQ(mSink.Count(), raised);
    QList<int> left = StashedIds();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<int>{600, 23001}));
    RaisePlugIn(Channel(interface, 6));
    EXPECT_EQ(mSink.Count(), raised + 1);
}

// Connecting restores direct analog records of the same interface type. Sensors 2041 and 7 return
// to ports 2 and 3. Record 601 belongs to another type, 23001 is digital, 20050 sits on an adapter
// and 600 has no channel to go to, so these four remain.
TEST_F(ShimEventsTest, AConnectingUniversalInterfaceTakesBackItsStashedAnalogSensors)
{
    FakeWiredInterface* interface = AddFullUniversalInterface();
    FakeInterface oldInterface(ZData::InterfaceType::Enum(22), QStringLiteral("Old"));
    FakeInterface otherType(ZData::InterfaceType::Enum(3), QStringLiteral("Other"));
    Stash(&otherType, 3, 601, false, false, 3, 22);
    Stash(&oldInterface, 22, 2041, false, false, 2, 22);
    Stash(&oldInterface, 22, 600, false, false, 4, 22); // no page channel for port 4: the adapt fails
    Stash(&oldInterface, 22, 7, false, false, 3, 22);
    Stash(&oldInterface, 22, 23001, true, false, 6, 22); // digital: left for its plug-in
    Stash(&oldInterface, 22, 20050, false, true, 1, 2);  // on an adapter: left for it

    Zelka::InterfaceEventArgs args(interface);
    mHardware->InterfaceConnected.Raise(*mHardware, args);
    Zelka::ISensor* onPort99 = Channel(interface, 3)->GetSensor();
    ASSERT_NE(onPort99, nullptr);
    EXPECT_EQ(onPort99->GetSensorID(), 7);
    ASSERT_NE(Channel(interface, 2)->GetSensor(), nullptr);
    EXPECT_EQ(Channel(interface, 2)->GetSensor()->GetSensorID(), 2041);
    EXPECT_NE(RecordOf(onPort99), nullptr);
    QList<int> left = StashedIds();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (QList<int>{600, 601, 20050, 23001})) << "restored records go, the failed one stays";

    // Record 600 is tried again and fails again, so the call reports false and the stash keeps its
    // four records.
    EXPECT_FALSE(mShim->RestoreInterfaceAnalogChannels(interface)) << "nothing more to restore";
    EXPECT_EQ(StashedIds().size(), 4);
    EXPECT_FALSE(mShim->RestoreInterfaceAnalogChannels(nullptr));
}

TEST_F(ShimEventsTest, AStashedTimerComesBackOnItsTwoInputAdapterWithItsConstants)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    auto* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
    wired->mConnectedToHardware = true;
    wired->AddChannel(1, QStringLiteral("P1"));
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(wired));
    Zelka::ISensor* plugged = Plug(wired, 1, 1129);
    auto* adapter = dynamic_cast<TorvuSensor*>(plugged);
    ASSERT_NE(adapter, nullptr);
    TrelisDigitalInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface(true);
    ASSERT_NE(digital, nullptr);
    // Registers the adapter with the digital interface, which then offers two input channels for
    // it. The timer is expected to occupy both.
    digital->AddAdapter(adapter, -1);
    const Zelka::InterfaceChannelCollection inputs = digital->GetChannelsForDigitalAdapter(adapter);
    ASSERT_EQ(inputs.size(), 2);

    FakeInterface oldInterface(ZData::InterfaceType::Enum(3), QStringLiteral("Old"));
    Stash(&oldInterface, 3, 600, false, true, 1, 2); // analog: not for a digital adapter
    StashedSensor* timer = Stash(&oldInterface, 3, 23002, true, true, 1, 1);
    timer->mChannelCount = 2;
    // Stashed values carry no IDs and go to the constants by position: 0.5 to constant 100 and
    // 0.25 to 101. There is no third value, so 102 keeps the 0.3 of its datasheet.
    timer->mConstants = {0.5, 0.25};
    const int raised = mSink.Count();

    AnnounceAdapter(*adapter);
    EXPECT_EQ(Raised(raised, QStringLiteral("AdapterConfigurationRequested")), 0) << "no configuration request";
    EXPECT_EQ(StashedIds(), QList<int>{600});
    Zelka::ISensor* created = inputs.at(0)->GetSensor();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetSensorID(), 23002);
    // A timer with two inputs is one sensor standing on both channels.
    EXPECT_EQ(inputs.at(1)->GetSensor(), created);
    const QMap<int, double> expected{{100, 0.5}, {101, 0.25}, {102, 0.3}};
    EXPECT_EQ(Constants(created), expected) << "a constant without stashed value keeps the datasheet's";
    ASSERT_NE(RecordOf(adapter), nullptr);
    // The adapter's record links to the record of the timer it became, which is how other code can
    // tell that the adapter is in use.
    ASSERT_NE(RecordOf(adapter)->mLinkedSensor, nullptr);
    EXPECT_EQ(RecordOf(adapter)->mLinkedSensor->mSensor, created);
}

// Both ports have a stashed timer, and the plug-in must pick the record of its own port. That is
// 23001 on port 7 with the value 0.75 for constant 100; port 6 stays empty and 23002 waits in the
// stash.
TEST_F(ShimEventsTest, APlugOnTheUniversalDigitalPortRestoresItsTimerThroughPageChannel198)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeWiredInterface* interface = AddFullUniversalInterface();
    FakeInterface oldInterface(ZData::InterfaceType::Enum(22), QStringLiteral("Old"));
    Stash(&oldInterface, 22, 23002, true, false, 6, 22);
    Stash(&oldInterface, 22, 23001, true, false, 7, 22)->mConstants = {0.75};
    const int raised = mSink.Count();

    // The raised event does not mark the channel as connected, so the test does it. The one-input
    // timer goes to the port where a probe is present.
    static_cast<TorvuInterfaceChannel*>(Channel(interface, 7))->mConnected = true;
    RaisePlugIn(Channel(interface, 7));
    EXPECT_EQ(Raised(raised, QStringLiteral("ChannelConfigurationRequested")), 0) << "no configuration request";
    EXPECT_EQ(mShim->mDigitalPluginCount, 1);
    EXPECT_EQ(Channel(interface, 6)->GetSensor(), nullptr);
    Zelka::ISensor* created = Channel(interface, 7)->GetSensor();
    ASSERT_NE(created, nullptr) << "the one-input timer stands where the probe is";
    EXPECT_EQ(created->GetSensorID(), 23001);
    EXPECT_EQ(Constants(created), (QMap<int, double>{{100, 0.75}}));
    EXPECT_EQ(StashedIds(), QList<int>{23002});
}

// The record for port 6 matches, but the sensor cannot be created on this short interface. No
// question is raised, the port stays empty and the record is gone all the same, so the next
// plug-in would ask the page.
TEST_F(ShimEventsTest, AFailedAdaptOnAStashedDigitalPortStillConsumesTheRecord)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeWiredInterface* interface = AddUniversalInterface(); // no list position 7: no timer on 198
    FakeInterface oldInterface(ZData::InterfaceType::Enum(22), QStringLiteral("Old"));
    Stash(&oldInterface, 22, 23001, true, false, 6, 22);
    const int raised = mSink.Count();
    RaisePlugIn(Channel(interface, 6));
    EXPECT_EQ(mSink.Count(), raised);
    EXPECT_EQ(Channel(interface, 6)->GetSensor(), nullptr);
    EXPECT_TRUE(StashedIds().isEmpty());
}

TEST_F(ShimEventsTest, TheStashContainerKeepsMapOrderAndDropsEmptiedEntries)
{
    FakeInterface a(ZData::InterfaceType::Enum(22), QStringLiteral("A"));
    FakeInterface b(ZData::InterfaceType::Enum(3), QStringLiteral("B"));
    Stash(&b, 3, 1, false, false, 2, 22);
    Stash(&a, 22, 2, false, false, 2, 22);
    Stash(&a, 22, 3, false, false, 3, 22);
    QList<Zelka::IInterface*> expected{&a, &b};
    // Map order is the order of the key addresses, which is unknown beforehand, so the expected
    // list is sorted in the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mShim->GetStashedInterfaces(), expected);
    mShim->RemoveStashedSensor(&a, 0);
    EXPECT_EQ(mShim->mStashedConfiguration.at(&a).mSensors.size(), 1);
    // A position beyond the end changes nothing: the one remaining record is still there for the
    // next call, whose removal then drops the whole entry.
    mShim->RemoveStashedSensor(&a, 5); // no such position
    mShim->RemoveStashedSensor(&a, 0);
    EXPECT_EQ(mShim->GetStashedInterfaces(), QList<Zelka::IInterface*>{&b});
    mShim->RemoveStashedInterface(&b);
    EXPECT_TRUE(mShim->mStashedConfiguration.empty());
    EXPECT_FALSE(mShim->RestoreInterfaceAnalogChannels(&a));
}

// Reading a document with timer 21001 on a digital port keeps both stashed 21001 records, the
// direct one and the one on an adapter. The other digital records, 23004 and 23005, are dropped,
// and the analog ones, 600 and 601, are left alone.
TEST_F(ShimEventsTest, AWorkbooksTimerDropsTheOtherStashedDigitalRecords)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    ASSERT_NE(Plug(interface, 6, 21001), nullptr);
    FakeInterface oldInterface(ZData::InterfaceType::Enum(22), QStringLiteral("Old"));
    Stash(&oldInterface, 22, 21001, true, false, 6, 22);
    Stash(&oldInterface, 22, 23004, true, false, 7, 22);
    Stash(&oldInterface, 22, 23005, true, true, 1, 1);
    Stash(&oldInterface, 22, 600, false, false, 2, 22);
    Stash(&oldInterface, 22, 601, false, true, 1, 2);
    Stash(&oldInterface, 22, 21001, true, true, 1, 1); // the workbook's timer on an adapter stays too
    ZEventArgs none;
    mHardware->ZelkaDocumentRead.Raise(*mHardware, none);
    EXPECT_EQ(StashedIds(), (QList<int>{21001, 600, 601, 21001})) << "analog records stay without a configured adapter";
}

TEST_F(ShimEventsTest, DisconnectedJackSensorsAreRemovedTogetherHalfASecondAfterTheFirst)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* first = Plug(interface, 2, 600);
    Zelka::ISensor* second = Plug(interface, 3, 601);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(RecordOf(first) && RecordOf(second));

    QElapsedTimer clock;
    // Started before the first disconnect, so the measured time cannot come out shorter than the
    // shim's own wait.
    clock.start();
    RaiseDisconnected(first);
    EXPECT_TRUE(RecordOf(first)) << "the removal waits";
    // Just lets about 100 milliseconds pass with events running, so its result is not needed. The
    // second sensor then joins a wait that has already begun.
    WaitFor([&] { return clock.elapsed() >= 100; });
    EXPECT_TRUE(RecordOf(first));
    RaiseDisconnected(second);
    // Stops at the first record to go. The check that both are gone follows without further event
    // processing, so two separate removals would be noticed.
    ASSERT_TRUE(WaitFor([&] { return !RecordOf(first) || !RecordOf(second); }));
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(RecordOf(first));
    EXPECT_FALSE(RecordOf(second)) << "one batch";
    EXPECT_GE(elapsed, 450) << "a coarse timer may fire up to 5% early";
    EXPECT_EQ(Channel(interface, 2)->GetSensor(), nullptr);
    EXPECT_EQ(Channel(interface, 3)->GetSensor(), nullptr);
    EXPECT_TRUE(mShim->mSensorsToRemove.isEmpty());
}

TEST_F(ShimEventsTest, ADisconnectRaisedWhileTheBatchIsRemovedDoesNotBlock)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* first = Plug(interface, 2, 600);
    Zelka::ISensor* second = Plug(interface, 3, 601);
    ASSERT_TRUE(first && second);
    // The handler runs while the shim is working through its batch, so the second disconnect
    // arrives in the middle of the first removal. It must neither wait for that batch to end nor
    // get lost.
    OnSensorRemoved chain(*mHardware, [&] { RaiseDisconnected(second); });
    RaiseDisconnected(first);
    ASSERT_TRUE(WaitFor([&] { return !RecordOf(first); }));
    ASSERT_TRUE(WaitFor([&] { return !RecordOf(second); })) << "the second joins a new batch";
}

// With the lock on, a disconnect drops the shim's record immediately, while the sensor stays on
// its channel and the removal timer is not started.
TEST_F(ShimEventsTest, LockedSensorsLoseOnlyTheirRecordAtOnce)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* sensor = Plug(interface, 2, 600);
    ASSERT_NE(sensor, nullptr);
    rapidjson::Document on = Params(R"({"enabled": true})");
    EXPECT_TRUE(Reply([&](JSONDocument& reply) { mShim->SeLockSensors(on, reply); }).contains("\"result\": true"));
    EXPECT_TRUE(mShim->mSensorsLocked);
    RaiseDisconnected(sensor);
    EXPECT_FALSE(RecordOf(sensor));
    EXPECT_EQ(Channel(interface, 2)->GetSensor(), sensor);
    EXPECT_FALSE(mShim->mRemoveSensorTimer->IsActive());

    // The number 1 is not accepted as a boolean. The reply carries the JSON-RPC code for invalid
    // parameters and no result, and the lock keeps its earlier state.
    rapidjson::Document wrong = Params(R"({"enabled": 1})");
    const QString refused = Reply([&](JSONDocument& reply) { mShim->SeLockSensors(wrong, reply); });
    EXPECT_TRUE(refused.contains("-32602"));
    EXPECT_FALSE(refused.contains("\"result\""));
    EXPECT_TRUE(mShim->mSensorsLocked);
}

// An offer made without the view-model handler raises no script, so the sink ends with four: two
// offers and two progress reports. Interface 13 has a discovery image in the catalogue and gets an
// IconName made of its file name without the folder; interface 3 has none and the member is left
// out.
TEST_F(ShimEventsTest, LoggedDataIsOfferedAndItsProgressReported)
{
    FakeInterface logger(ZData::InterfaceType::Enum(13), QStringLiteral("L"));
    logger.mName = QStringLiteral("Log>ger's");
    Zelka::ConnectAndHarvestDataQueryEventArgs offer(&logger, false, false);
    mHardware->ShouldConnectAndHarvestData.Raise(*mHardware, offer);
    EXPECT_EQ(mSink.Count(), 0);

    ViewModelHandler::sInstance = new ViewModelHandler();
    // Left over on purpose from an imagined earlier import, so the next check can see the offer
    // clear it.
    mShim->SetImportLoggedDataCancelled(true);
    mHardware->ShouldConnectAndHarvestData.Raise(*mHardware, offer);
    EXPECT_FALSE(mShim->mImportLoggedDataCancelled) << "a new offer starts uncancelled";
    EXPECT_FALSE(offer.mAnswer) << "the manager's answer stays";
    FakeInterface plain(ZData::InterfaceType::Enum(3), QStringLiteral("P"));
    plain.mName = QStringLiteral("Plain");
    Zelka::ConnectAndHarvestDataQueryEventArgs second(&plain, false, false);
    mHardware->ShouldConnectAndHarvestData.Raise(*mHardware, second);

    Zelka::HarvestDataProgressEventArgs progress(&logger, 40, false, false);
    mHardware->HarvestDataProgressUpdate.Raise(*mHardware, progress);
    EXPECT_FALSE(progress.mCancel);
    // The cancel request is kept until the next progress event, which hands it back to the manager
    // through mCancel.
    mShim->SetImportLoggedDataCancelled(true);
    Zelka::HarvestDataProgressEventArgs cancelled(&logger, 60, true, true);
    mHardware->HarvestDataProgressUpdate.Raise(*mHardware, cancelled);
    EXPECT_TRUE(cancelled.mCancel);

    const QString logEUID = logger.GetInterfaceEUID().toString();
    EXPECT_EQ(mSink.Scripts(),
              (QStringList{Event(QStringLiteral("ShouldConnectAndHarvestData"),
                                 QStringLiteral("ID:13, name:'Log>ger\\'s', EUID:'%1', usbConnected: 0, "
                                                "IconName: './images/Icon13.png'")
                                     .arg(logEUID)),
                           Event(QStringLiteral("ShouldConnectAndHarvestData"),
                                 QStringLiteral("ID:3, name:'Plain', EUID:'%1', usbConnected: 0")
                                     .arg(plain.GetInterfaceEUID().toString())),
                           Event(QStringLiteral("HarvestDataProgressUpdate"),
                                 QStringLiteral("EUID:'%1', percent:40, done:0, cancelled:0, error:0").arg(logEUID)),
                           Event(QStringLiteral("HarvestDataProgressUpdate"),
                                 QStringLiteral("EUID:'%1', percent:60, done:1, cancelled:1, error:1").arg(logEUID))}));
}

// The cart's output of type 7 is followed as a fan as soon as the cart is added, and the one of
// type 12 as a motor. Removing an output marks its entry as disconnected but keeps it. The same
// fan type on a universal interface is not followed.
TEST_F(ShimEventsTest, CartOutputsAreFollowedAndTheResetForgetsThem)
{
    auto* cart = new FakeWiredInterface(ZData::InterfaceType::Enum(1029));
    cart->mConnectedToHardware = true;
    cart->AppendOutputChannel(Zelka::OutputDeviceType::Enum(7), false);
    cart->AppendOutputChannel(Zelka::OutputDeviceType::Enum(12), false);
    cart->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(1);
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(cart));
    RoverlyAccessories& handler = RoverlyAccessories::sInstance;
    Zelka::IOutput* fan = cart->Outputs().at(0);
    Zelka::IOutput* motor = cart->Outputs().at(1);
    ASSERT_TRUE(handler.mFanOutputs.count(fan->GetExperimentUID())) << "the cart's first output, a fan";
    EXPECT_TRUE(handler.mFanOutputs.at(fan->GetExperimentUID()).mConnected);
    EXPECT_EQ(fan->GetOutputVoltage(), 100.0) << "a new output gets the initial thrust";

    Zelka::OutputChangedEventArgs added(cart, true);
    mHardware->OutputAdded.Raise(*motor, added);
    ASSERT_TRUE(handler.mMotorOutputs.count(motor->GetExperimentUID()));
    mHardware->OutputRemoved.Raise(*motor, added);
    EXPECT_FALSE(handler.mMotorOutputs.at(motor->GetExperimentUID()).mConnected);

    FakeWiredInterface* universal = AddUniversalInterface();
    universal->AppendOutputChannel(Zelka::OutputDeviceType::Enum(7), false);
    Zelka::OutputChangedEventArgs elsewhere(universal, true);
    mHardware->OutputAdded.Raise(*universal->Outputs().at(0), elsewhere);
    EXPECT_FALSE(handler.mFanOutputs.count(universal->Outputs().at(0)->GetExperimentUID()));

    Zelka::AccessoryChangedEventArgs display(cart, Zelka::AccessoryDeviceType::Enum(3));
    mHardware->AccessoryConnected.Raise(*mHardware, display);
    EXPECT_TRUE(cart->mVectrolModes.isEmpty()) << "nothing the user changed, nothing sent";
    // The display settings are sent when it connects only if the user changed them. With the sign
    // change set, the value sent is negative.
    VectorDislayInfo changed;
    changed.mChangedByUser = true;
    changed.mChangeSign = true;
    handler.mVectorDisplays[cart->GetInterfaceEUID()] = changed;
    mHardware->AccessoryConnected.Raise(*mHardware, display);
    EXPECT_EQ(cart->mVectrolModes, (QList<QPair<int, double>>{qMakePair(2, -5.0)}));

    mShim->ResetHardware();
    EXPECT_TRUE(handler.mFanOutputs.empty());
    EXPECT_TRUE(handler.mMotorOutputs.empty());
    EXPECT_TRUE(handler.mVectorDisplays.empty());
}

// The result is a list of samples, each of them a list of sensors. Without sensors it is therefore
// one empty list inside the outer one, not an empty outer list.
TEST_F(ShimEventsTest, OneSampleOfNoSensorIsAnEmptyList)
{
    const QString reply = Reply([&](JSONDocument& document) { mShim->GetOneSample(false, false, document); });
    rapidjson::Document parsed;
    parsed.Parse(reply.toUtf8().constData());
    ASSERT_TRUE(parsed.HasMember("result"));
    ASSERT_TRUE(parsed["result"].IsArray());
    ASSERT_EQ(parsed["result"].Size(), 1u);
    EXPECT_TRUE(parsed["result"][0].IsArray());
    EXPECT_EQ(parsed["result"][0].Size(), 0u);
}

// The fake delivers 3.0, and scale 2 with offset 1 makes it 3 * 2 + 1 = 7. Three sensors are known
// to the shim but two are listed, because the adapter is linked to another sensor. The timer comes
// first and has an empty measurement list.
TEST_F(ShimEventsTest, OneSampleReadsEverySensorInItsCurrentUnit)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    interface->mOneValue = 3.0;
    Zelka::ISensor* probe = Plug(interface, 2, 7);
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(mShim->mMeasurements.size(), 1);
    mShim->mMeasurements.first()->mScale = 2.0;
    mShim->mMeasurements.first()->mOffset = 1.0;
    FakeInterface wired(ZData::InterfaceType::Enum(3), QStringLiteral("W"));
    FakeSensor adapter(QStringLiteral("Adapter"), ExperimentUID(QUuid::createUuid()), 1129);
    adapter.mInterface = &wired;
    Announce(adapter);
    RecordOf(&adapter)->mLinkedSensor = RecordOf(probe); // turned into another sensor
    FakeSensor timer(QStringLiteral("Gate"), ExperimentUID(QUuid::createUuid()), 23001);
    timer.mInterface = &wired;
    Announce(timer);

    JSONDocument reply("1");
    mShim->GetOneSample(false, false, reply);
    ASSERT_EQ(reply["result"][0].Size(), 2u) << "the adapter turned into a sensor is left out";
    const rapidjson::Value& gate = reply["result"][0][0];
    EXPECT_EQ(QString::fromUtf8(gate["sensorEUID"].GetString()), timer.GetUniqueID().toString());
    EXPECT_TRUE(gate["sensorIsTimer"].GetBool());
    EXPECT_EQ(gate["timerType"].GetInt(), RecordOf(&timer)->mTimerType);
    EXPECT_TRUE(gate.HasMember("UKTimingConfigurationType"));
    EXPECT_EQ(gate["measurements"].Size(), 0u);
    const rapidjson::Value& sensor = reply["result"][0][1];
    EXPECT_FALSE(sensor["isOnboardSensor"].GetBool());
    EXPECT_EQ(QString::fromUtf8(sensor["interfaceEUID"].GetString()), interface->GetInterfaceEUID().toString());
    EXPECT_EQ(sensor["sensorId"].GetInt(), 7);
    EXPECT_EQ(sensor["deviceId"].GetInt(), 22);
    EXPECT_EQ(QString::fromUtf8(sensor["sensorEUID"].GetString()), probe->GetUniqueID().toString());
    EXPECT_FALSE(sensor["needsDatasheetSelection"].GetBool());
    EXPECT_FALSE(sensor.HasMember("sensorIsTimer"));
    ASSERT_EQ(sensor["measurements"].Size(), 1u);
    const rapidjson::Value& measurement = sensor["measurements"][0];
    EXPECT_EQ(measurement["value"].GetDouble(), 7.0);
    EXPECT_EQ(measurement["measurementType"].GetInt(), 1000);
    EXPECT_EQ(measurement["sampleCount"].GetInt(), 1);
    EXPECT_FALSE(measurement.HasMember("shouldCalibrateOffset"));
    EXPECT_FALSE(measurement.HasMember("calibrationY"));

    // The calibration members appear only when the second flag asks for them.
    JSONDocument withCalibration("2");
    mShim->GetOneSample(false, true, withCalibration);
    EXPECT_TRUE(withCalibration["result"][0][1]["measurements"][0].HasMember("shouldCalibrateOffset"));
}

// The line runs through (a1, b1) and (a2, b2), with the raw value first and the calibrated one
// second. For 15 between 10 and 20 the raw value is 0 + (15 - 10) * 100 / 10 = 50. The last case
// overflows a double on the way, and the answer is 0 rather than an infinity.
TEST_F(ShimEventsTest, RawValuesAreReadBackThroughTheCalibrationLine)
{
    struct Case {
        bool points;
        double a1, b1, a2, b2, value, raw;
    } cases[] = {
        {true, 0, 10, 100, 20, 15, 50},
        {true, 0, 10, 100, 20, 10, 0},
        {false, 0, 10, 100, 20, 15, 0},
        {true, 0, 10, 100, 10, 15, 0}, // no line through equal second coordinates
        {true, 1e308, 0, -1e308, 1e-308, 1, 0},
    };
    for (const Case& c : cases) {
        FakeCalibration calibration;
        calibration.mHasPoints = c.points;
        calibration.mPoint1[0] = c.a1;
        calibration.mPoint1[1] = c.b1;
        calibration.mPoint2[0] = c.a2;
        calibration.mPoint2[1] = c.b2;
        EXPECT_DOUBLE_EQ(TorvuLibShim::GetRawSampleValue(&calibration, c.value), c.raw) << c.a1 << " " << c.b2;
    }
    EXPECT_EQ(TorvuLibShim::GetRawSampleValue(nullptr, 15), 0.0);
}

// With both lists filled, the shorter one sets the count: three IDs and two units give two
// profiles, one ID and three units give one. An empty unit list does not limit it, so three IDs
// give three. A missing unit list gives none, while a list or flag of the wrong type is refused.
TEST_F(ShimEventsTest, MeasurementSamplesFollowTheShorterList)
{
    struct Case {
        const char* params;
        int profiles; // -1: refused
    } cases[] = {
        {R"({"MeasurementIDList": ["{00000000-0000-0000-0000-000000000001}", "x", "{00000000-0000-0000-0000-000000000003}"],
             "UnitTypeList": [256, 512], "GetCalInfo": false})", 2},
        {R"({"MeasurementIDList": ["a", "b", "c"], "UnitTypeList": [], "GetCalInfo": true})", 3},
        {R"({"MeasurementIDList": ["a"], "UnitTypeList": [1, 2, 3], "GetCalInfo": false, "IgnoreSciNot": true})", 1},
        {R"({"MeasurementIDList": ["a"], "GetCalInfo": false})", 0},
        {R"({"MeasurementIDList": "a", "UnitTypeList": [], "GetCalInfo": false})", -1},
        {R"({"MeasurementIDList": ["a"], "UnitTypeList": [], "GetCalInfo": 1})", -1},
        {R"({"MeasurementIDList": [5], "UnitTypeList": [], "GetCalInfo": false})", -1},
        {R"({"MeasurementIDList": ["a"], "UnitTypeList": ["m"], "GetCalInfo": false})", -1},
    };
    for (const Case& c : cases) {
        rapidjson::Document params = Params(c.params);
        JSONDocument reply("1");
        mShim->GetMeasurementSamples(params, reply);
        if (c.profiles < 0) {
            EXPECT_FALSE(reply.HasMember("result")) << c.params;
            EXPECT_TRUE(reply.HasMember("error")) << c.params;
        } else {
            ASSERT_TRUE(reply.HasMember("result")) << c.params;
            EXPECT_EQ(int(reply["result"].Size()), c.profiles) << c.params;
        }
    }
}

// Two kinds of failure are kept apart. A well-formed request for a sensor that is not there gets
// the result false; a missing or wrongly typed parameter gets the invalid-parameters error. When
// setting, a text as measID is not refused, in contrast to a text as value.
TEST_F(ShimEventsTest, ConstantsOfAnUnknownSensorOrWithoutTheirParametersAreRefused)
{
    struct Case {
        bool set;
        const char* params;
        const char* expect;
    } cases[] = {
        {false, R"({"sensorEUID": "{00000000-0000-0000-0000-000000000009}", "measID": -1})", "\"result\": false"},
        {false, R"({"sensorEUID": "{00000000-0000-0000-0000-000000000009}"})", "-32602"},
        {false, R"({"sensorEUID": 4, "measID": 1})", "-32602"},
        {true, R"({"sensorEUID": "{00000000-0000-0000-0000-000000000009}", "value": 2, "measID": "x"})",
         "\"result\": false"},
        {true, R"({"sensorEUID": "{00000000-0000-0000-0000-000000000009}", "value": "2"})", "-32602"},
    };
    for (const Case& c : cases) {
        rapidjson::Document params = Params(c.params);
        const QString reply = Reply([&](JSONDocument& document) {
            if (c.set)
                mShim->SetMeasurementConstantValue(params, document);
            else
                mShim->GetMeasurementConstantValue(params, document);
        });
        EXPECT_TRUE(reply.contains(QString::fromLatin1(c.expect))) << c.params << "\n" << qPrintable(reply);
    }
}

TEST_F(ShimEventsTest, ASensorIsRecommendedForCalibrationOncePerInterface)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* oxygen = Plug(interface, 2, 2041);
    ASSERT_NE(oxygen, nullptr);
    ExperimentUID found;
    int id = 0;
    // The empty EUID stands for any interface, and the sensor found comes back through the two
    // reference arguments.
    ASSERT_TRUE(mShim->HasConnectedSensorRecommendedForCalibration(ExperimentUID(), found, id));
    EXPECT_EQ(found, oxygen->GetUniqueID());
    EXPECT_EQ(id, 2041);
    EXPECT_FALSE(mShim->HasConnectedSensorRecommendedForCalibration(ExperimentUID(QUuid::createUuid()), found, id))
        << "another interface";
    EXPECT_FALSE(mShim->ConnectedSensorRecommendedForCalibration(ExperimentUID(QUuid::createUuid())));
    // Noting the recommendation for a known sensor returns true, and from then on the search no
    // longer offers it. An unknown EUID returns false and changes nothing that the next checks
    // could see.
    EXPECT_TRUE(mShim->ConnectedSensorRecommendedForCalibration(oxygen->GetUniqueID()));
    EXPECT_FALSE(mShim->HasConnectedSensorRecommendedForCalibration(ExperimentUID(), found, id));
}

// While the lock is on, the disconnect leaves the jack sensor in place. The same event without the
// lock removes it from its channel and drops its record, yet sensor 7 stays, as it is not in group
// 6.
TEST_F(ShimEventsTest, ADisconnectedInterfaceLosesItsJackSensorsUnlessTheyAreLocked)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* jack = Plug(interface, 2, 600);
    Zelka::ISensor* probe = Plug(interface, 3, 7);
    ASSERT_TRUE(jack && probe);
    mShim->mSensorsLocked = true;
    Zelka::InterfaceEventArgs gone(interface);
    mHardware->InterfaceDisconnected.Raise(*mHardware, gone);
    EXPECT_EQ(Channel(interface, 2)->GetSensor(), jack);

    mShim->mSensorsLocked = false;
    mHardware->InterfaceDisconnected.Raise(*mHardware, gone);
    EXPECT_EQ(Channel(interface, 2)->GetSensor(), nullptr);
    EXPECT_FALSE(RecordOf(jack));
    EXPECT_EQ(Channel(interface, 3)->GetSensor(), probe) << "a sensor outside group 6 on an analog port stays";
}

TEST_F(ShimEventsTest, ConstantsAreReadAndWrittenByMeasurementIdAndTheGainTakesWhatNoConstantDoes)
{
    FakeWiredInterface* interface = AddUniversalInterface();
    Zelka::ISensor* rotary = Plug(interface, 2, 2047);
    Zelka::ISensor* volts = Plug(interface, 3, 20050);
    ASSERT_TRUE(rotary && volts);
    // Writes to its last argument only on success, so after a false the earlier reading is still
    // in it.
    auto value = [&](const QString& euid, int measId, double& out) {
        const QByteArray json = QStringLiteral("{\"sensorEUID\": \"%1\", \"measID\": %2}").arg(euid).arg(measId).toUtf8();
        rapidjson::Document params = Params(json.constData());
        JSONDocument reply("1");
        mShim->GetMeasurementConstantValue(params, reply);
        if (!reply["result"].GetBool())
            return false;
        out = reply["value"].GetDouble();
        return true;
    };
    // The rest of the parameters is passed as raw JSON text, which lets a call leave out measID
    // altogether.
    auto set = [&](const QString& euid, const char* rest) {
        const QByteArray json = QStringLiteral("{\"sensorEUID\": \"%1\", %2}").arg(euid, QLatin1String(rest)).toUtf8();
        rapidjson::Document params = Params(json.constData());
        JSONDocument reply("1");
        mShim->SetMeasurementConstantValue(params, reply);
        return reply["result"].GetBool();
    };
    const QString rotaryId = rotary->GetUniqueID().toString();
    const QString voltsId = volts->GetUniqueID().toString();
    double read = 0.0;
    ASSERT_TRUE(value(rotaryId, -1, read));
    EXPECT_DOUBLE_EQ(read, 0.5) << "the first constant";
    ASSERT_TRUE(value(rotaryId, 13, read));
    EXPECT_DOUBLE_EQ(read, 5.0);
    EXPECT_FALSE(value(rotaryId, 14, read));
    EXPECT_FALSE(value(voltsId, -1, read));

    // Without a measID the value goes to the first constant, here number 12, the same one that
    // reading with -1 returns.
    EXPECT_TRUE(set(rotaryId, "\"value\": 0.25"));
    ASSERT_TRUE(value(rotaryId, 12, read));
    EXPECT_DOUBLE_EQ(read, 0.25);
    EXPECT_DOUBLE_EQ(rotary->GetRotationDistance(), 0.25) << "2047 also takes it as its rotation distance";
    EXPECT_TRUE(set(rotaryId, "\"value\": 6, \"measID\": 13"));
    ASSERT_TRUE(value(rotaryId, 13, read));
    EXPECT_DOUBLE_EQ(read, 6.0);

    ASSERT_TRUE(volts->HasGainSettings());
    // Sensor 20050 has no constants, so the value is taken as a gain: 100 selects index 2. The
    // huge value afterwards is refused and leaves that index in place.
    EXPECT_TRUE(set(voltsId, "\"value\": 100"));
    EXPECT_EQ(volts->GetGainIndex(), 2);
    EXPECT_FALSE(set(voltsId, "\"value\": 1e300")) << "no gain beyond the integers";
    EXPECT_EQ(volts->GetGainIndex(), 2);
}

// A disconnect switches the output and the output sensor off but keeps both attached, so a
// reconnect can switch them on again. Only the removal of the interface lets go of the output, and
// the wrapper's pointer must be null then, as the output belongs to that interface.
TEST_F(ShimEventsTest, TheSignalGeneratorOutputFollowsItsInterfaceAndTheOutputSensorsWithIt)
{
    auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
    interface->mConnectedToHardware = true;
    interface->AddChannel(2, QStringLiteral("CH 1"), false, Zelka::ChannelType::JXAnalog);
    interface->AppendOutputChannel(Zelka::OutputDeviceType::Enum(6), false);
    TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(interface));
    VLSSigGenOutput* wrapper = mShim->mSigGenOutput;
    ASSERT_EQ(wrapper->mOutput, interface->Outputs().at(0)) << "attached when the interface came";
    Zelka::ISensor* current = Plug(interface, 2, 20305);
    ASSERT_NE(current, nullptr);

    Zelka::InterfaceEventArgs args(interface);
    mHardware->InterfaceDisconnected.Raise(*mHardware, args);
    EXPECT_FALSE(wrapper->mOutputEnabled);
    EXPECT_FALSE(current->IsSensorEnabled());
    EXPECT_EQ(Channel(interface, 2)->GetSensor(), current);
    mHardware->InterfaceConnected.Raise(*mHardware, args);
    EXPECT_TRUE(wrapper->mOutputEnabled);
    EXPECT_TRUE(current->IsSensorEnabled());

    Zelka::InterfaceRemovedEventArgs removed(interface, false);
    mHardware->InterfaceRemoved.Raise(*mHardware, removed);
    EXPECT_EQ(wrapper->mOutput, nullptr);
    EXPECT_FALSE(wrapper->mOutputEnabled);
}

TEST_F(ShimEventsTest, ASecondFourInputAdapterBesideATimersAdapterIsSettledWithoutAQuestion)
{
    ViewModelHandler::sInstance = new ViewModelHandler();
    FakeInterface wired(ZData::InterfaceType::Enum(1), QStringLiteral("W"));
    FakeSensor serving(QStringLiteral("Serving"), ExperimentUID(QUuid::createUuid()), 266);
    FakeSensor timer(QStringLiteral("Gate"), ExperimentUID(QUuid::createUuid()), 23001);
    FakeSensor added(QStringLiteral("New"), ExperimentUID(QUuid::createUuid()), 2055);
    for (FakeSensor* sensor : {&serving, &timer, &added}) {
        sensor->mInterface = &wired;
        // The timer is the one sensor of the three that is not an adapter.
        sensor->mDigitalAdapter = sensor != &timer;
        Announce(*sensor);
    }
    // Links the first adapter to the timer, as if the timer had been set up on it earlier. This
    // link is what makes the shim settle the new adapter by itself.
    RecordOf(&serving)->mLinkedSensor = RecordOf(&timer);
    const int raised = mSink.Count();
    AnnounceAdapter(added);
    EXPECT_EQ(mSink.Count(), raised) << "no configuration request";
    // The timer has no input to give here, so the new adapter is marked as refused.
    EXPECT_EQ(RecordOf(&added)->mAdapterState, 3);
    EXPECT_EQ(RecordOf(&added)->mLinkedSensor, nullptr);

    // The same interface still holds the linked adapter and its timer, so the different outcome
    // comes from the adapter's own kind.
    FakeSensor plain(QStringLiteral("Plain"), ExperimentUID(QUuid::createUuid()), 1129);
    plain.mInterface = &wired;
    plain.mDigitalAdapter = true;
    Announce(plain);
    const int before = mSink.Count();
    AnnounceAdapter(plain);
    EXPECT_EQ(mSink.Count(), before + 1) << "a two-input adapter is asked about";
}

} // namespace
