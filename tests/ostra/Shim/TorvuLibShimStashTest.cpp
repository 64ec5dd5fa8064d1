// The hardware-configuration stash filled from real hardware-manager objects
// and taken back by the restores, the sensor tool's profiles, the direct
// analog assignment and the staging folders, on a started engine.
#include "Engine/EngineFixture.h"
#include "FakeProfileInterface.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"

#include "hardware/TorvuLibShim.h"

#include "Channels/TorvuInterfaceChannel.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZModuleInstance.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"

#include <QDir>
#include <QTemporaryDir>

#include <tuple>
#include <vector>

using EngineTest::RunOnEngine;
using OstranaTest::FakeProfileInterface;
using OstranaTest::FakeWiredInterface;

namespace {

// Checks how the shim records plugged sensors per interface, puts them back, and passes profiles
// and assignments on. Setup writes the catalogue below before the controller starts, then fetches
// the shim and hardware singletons that the tests share. A typical test adds a fake interface,
// plugs catalogue sensors by ID, calls StashHardwareConfiguration and reads the stash map
// directly, keyed by interface pointer. Work on these objects goes through OnEngine; the staging
// folder test needs none of them and calls a static function instead.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="600" Name="Jack" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Two-input adapter" DefaultRate="50Hz"><Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2079" Name="Counter" DefaultRate="1Hz"><Measurement ID="1" Name="Counts" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="23001" Name="Gate" NumInputs="1" DefaultRate="1Hz"><Measurement ID="1" Name="Gate time" TimerTest="B0B1"/>
<Measurement ID="100" Name="Spacing" Type="Constant" Value="0.1"/></Sensor>
<Sensor ID="23002" Name="Two gates" NumInputs="2" DefaultRate="1Hz"><Measurement ID="1" Name="Time" TimerTest="B0B1"/>
<Measurement ID="100" Name="Spacing" Type="Constant" Value="0.25"/><Measurement ID="101" Name="Flag" Type="Constant" Value="0.5"/></Sensor>
</Sensors><SensorGroups><Group ID="6" SensorIDs="7,600"/></SensorGroups></Datasheets>)";

// (onDigital, type, index, count, onAdapter) of a record.
using Place = std::tuple<bool, int, int, int, bool>;

// Flattens a record so that a whole entry can be compared at once. Place(false, 22, 3, 1, false)
// reads as analog, interface type 22, channel 3, one channel, not on an adapter. Sensor ID, gains,
// constants and the channel 3 mark are left out and need their own checks.
Place PlaceOf(const StashedSensor& record)
{
    // The order must match the Place alias: bools and ints convert into each other silently, so
    // swapped arguments would still compile.
    return Place(record.mOnDigitalChannel, record.mInterfaceType, record.mChannelIndex, record.mChannelCount,
                 record.mOnAdapter);
}

} // namespace

// Fixture that starts the engine on the small catalogue and gives the tests helpers to build
// interfaces and to look into the stash. The lookups return an empty value for a missing entry, so
// a test can also assert absence.
class ShimStashTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The catalogue singletons of an earlier test would hide this one.
        OstranaTest::HardwareCatalogueFolder::Reset();
        // Has to be on disk before StartController, so that the engine comes up with the sensor
        // IDs the tests plug.
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"),
                                         QByteArray(kCatalogue)));
        StartController();
        ASSERT_TRUE(Started());
        OnEngine([this] {
            mShim = TorvuLibShim::GetInstance();
            mHardware = TorvuHardware::Instance();
        });
        // Checked out here because a fatal assertion inside the lambda would leave only the
        // lambda. Failing in SetUp itself makes gtest skip the test body, which uses both pointers
        // unchecked.
        ASSERT_NE(mShim, nullptr);
        ASSERT_NE(mHardware, nullptr);
    }

    // The engine goes down first and the catalogue is reset after it, so later tests do not
    // inherit these sensors.
    void TearDown() override
    {
        EngineFixture::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    // An ASSERT inside the work returns from that lambda only. Statements after OnEngine in the
    // test would still run, which is why nearly all tests keep their whole body in one call.
    void OnEngine(const std::function<void()>& work) { ASSERT_TRUE(RunOnEngine(work)); }

    // Channel numbers 0 to 7 at list positions 0 to 7: ports 2 and 3 analog, 6 and 7 digital.
    template <typename Interface = FakeWiredInterface>
    Interface* AddUniversalInterface(int type = 22, int lastChannel = 7)
    {
        auto* interface = new Interface(ZData::InterfaceType::Enum(type));
        interface->mConnectedToHardware = true;
        // lastChannel is inclusive: 3 gives four channels, 0 to 3, and then no digital one,
        // because only 6 and 7 are made digital. Since numbering starts at 0 without gaps, channel
        // number and list position agree here.
        for (int id = 0; id <= lastChannel; ++id) {
            const bool digital = id == 6 || id == 7;
            interface->AddChannel(id, QStringLiteral("CH%1").arg(id), digital,
                                  digital ? Zelka::ChannelType::JXDigital : Zelka::ChannelType::JXAnalog);
        }
        mHardware->AddInterface(static_cast<TorvuInterface*>(interface));
        return interface;
    }
    // Takes a list position, not a channel number. The two differ on hand-built interfaces: where
    // the only channel has number 1, it is plugged with position 0. The position must exist, as
    // at() does no recovery.
    static TorvuSensor* Plug(FakeWiredInterface* interface, int position, int id)
    {
        return interface->AddSensor(Zelka::InterfaceChannelCollection{interface->Channels().at(position)}, id,
                                    false, false);
    }
    // Finds the shim's record by pointer identity, so two sensors with the same catalogue ID stay
    // distinct. Gives null when the shim has no record for the sensor.
    VLSSensor* RecordOf(Zelka::ISensor* sensor) const
    {
        for (VLSSensor* record : mShim->mSensors) {
            if (record->mSensor == sensor)
                return record;
        }
        return nullptr;
    }
    // Every record of the entry, in stash order.
    std::vector<Place> Entry(Zelka::IInterface* key) const
    {
        std::vector<Place> places;
        // find() rather than operator[], which would insert an empty entry and spoil the tests'
        // checks on the size and emptiness of the map.
        const auto entry = mShim->mStashedConfiguration.find(key);
        if (entry != mShim->mStashedConfiguration.end()) {
            for (const StashedSensor* record : entry->second.mSensors)
                places.push_back(PlaceOf(*record));
        }
        return places;
    }
    // Null for a missing entry as well as for one without records. The result points into the
    // stash, so the tests fetch it again after each new stash instead of keeping it.
    const StashedSensor* First(Zelka::IInterface* key) const
    {
        const auto entry = mShim->mStashedConfiguration.find(key);
        return entry == mShim->mStashedConfiguration.end() || entry->second.mSensors.isEmpty()
                   ? nullptr
                   : entry->second.mSensors.first();
    }
    // The type stored on the entry, with -1 for no entry. It is separate from the type in each
    // record, and the two can differ: a sensor counted as on an adapter has entry type 3 but
    // record type 2.
    int EntryType(Zelka::IInterface* key) const
    {
        const auto entry = mShim->mStashedConfiguration.find(key);
        return entry == mShim->mStashedConfiguration.end() ? -1 : entry->second.mInterfaceType;
    }

    TorvuLibShim* mShim = nullptr;
    TorvuHardware* mHardware = nullptr;
};

TEST_F(ShimStashTest, AnAnalogSensorOnAUniversalPortIsStashedAndComesBackWhenTheInterfaceConnectsAgain)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* probe = Plug(interface, 3, 7);
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(probe->IsJXAnalogSensor());

        // The argument true drops what was stashed before; false would add to it. Clearing each
        // time keeps First() pointing at the latest state of the probe.
        mShim->StashHardwareConfiguration(true);
        ASSERT_EQ(mShim->mStashedConfiguration.size(), 1u);
        EXPECT_EQ(EntryType(interface), 22);
        EXPECT_EQ(Entry(interface), (std::vector<Place>{Place(false, 22, 3, 1, false)}));
        const StashedSensor* record = First(interface);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mSensorID, 7);
        EXPECT_EQ(record->mGain, 0);
        EXPECT_EQ(record->mSecondGain, 0);
        EXPECT_TRUE(record->mConstants.isEmpty());
        EXPECT_FALSE(record->mOnChannel3);

        // A second gain is kept only when the sensor reports two.
        probe->SetGainIndex(2);
        probe->SetSecondGainIndex(1);
        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(First(interface)->mGain, 2);
        EXPECT_EQ(First(interface)->mSecondGain, 0);
        // The same second index, 1, was stashed as 0 a moment ago; only the reported gain count
        // changes, so that count alone decides whether it is kept.
        probe->mGainChannelCount = 2;
        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(First(interface)->mSecondGain, 1);

        // The sensor comes back with the gain it had (index 2, 100x).
        probe->mGainChannelCount = 1;
        // Must come before the removal: a clearing stash taken once the sensor is gone would leave
        // nothing to restore.
        mShim->StashHardwareConfiguration(true);
        ASSERT_TRUE(mHardware->RemoveSensor(probe, false, interface->Channels().at(3)));
        ASSERT_EQ(interface->Channels().at(3)->GetSensor(), nullptr);
        // Raising the event by hand plays the reconnection. It carries the same interface object,
        // whose pointer is the key under which the probe was filed.
        Zelka::InterfaceEventArgs args(interface);
        mHardware->InterfaceConnected.Raise(*mHardware, args);
        Zelka::ISensor* back = interface->Channels().at(3)->GetSensor();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetSensorID(), 7);
        EXPECT_EQ(back->GetGainIndex(), 2);
        EXPECT_TRUE(mShim->mStashedConfiguration.empty()) << "the record was used";
    });
}

TEST_F(ShimStashTest, AnAnalogSensorOnAnotherChannelKindCountsAsOnAnAdapter)
{
    OnEngine([this] {
        auto* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
        wired->mConnectedToHardware = true;
        wired->AddChannel(1, QStringLiteral("P1"));
        mHardware->AddInterface(static_cast<TorvuInterface*>(wired));
        ASSERT_NE(Plug(wired, 0, 600), nullptr);
        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(EntryType(wired), 3);
        // Entry and record disagree on purpose: the entry keeps the interface's own type 3, while
        // the record has type 2 and the adapter flag, at channel number 1 although the list
        // position is 0.
        EXPECT_EQ(Entry(wired), (std::vector<Place>{Place(false, 2, 1, 1, true)}));
    });
}

TEST_F(ShimStashTest, ATimerOnADigitalPortKeepsItsConstantsAndItsInterfaceType)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* gate = Plug(interface, 6, 23001);
        ASSERT_NE(gate, nullptr);
        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(Entry(interface), (std::vector<Place>{Place(true, 22, 6, 1, false)}));
        // The 0.1 comes from the catalogue's constant measurement 100. Measurement 1, a timer
        // test, adds no value to the list.
        EXPECT_EQ(First(interface)->mConstants, QVector<double>{0.1});
        EXPECT_EQ(First(interface)->mGain, 0);

        // Stashing again without clearing keeps both generations in the entry.
        mShim->StashHardwareConfiguration(false);
        EXPECT_EQ(Entry(interface).size(), 2u);
        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(Entry(interface).size(), 1u);
    });
}

TEST_F(ShimStashTest, AnInputChannelWithoutInterfaceTakesNoChannelPath)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* gate = Plug(interface, 6, 23001);
        ASSERT_NE(gate, nullptr);
        ASSERT_FALSE(gate->mChannels.isEmpty());
        // Same number and type as the real channel, so the lack of an interface is the only
        // difference that can keep the sensor out of the stash.
        TorvuInterfaceChannel loose;
        loose.mChannelID = 6;
        loose.mChannelType = Zelka::ChannelType::JXDigital;
        TorvuInterfaceChannel* own = gate->mChannels.first();
        gate->mChannels.first() = &loose;
        mShim->StashHardwareConfiguration(true);
        // Put back before anything else: loose lives on the stack, and the sensor would keep a
        // dangling pointer once the lambda returns.
        gate->mChannels.first() = own;
        EXPECT_TRUE(mShim->mStashedConfiguration.empty());
    });
}

TEST_F(ShimStashTest, ATimerBehindADigitalAdapterIsFiledUnderTheAdaptersInterface)
{
    OnEngine([this] {
        auto* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
        wired->mConnectedToHardware = true;
        wired->AddChannel(1, QStringLiteral("P1"));
        mHardware->AddInterface(static_cast<TorvuInterface*>(wired));
        TorvuSensor* adapter = Plug(wired, 0, 1129);
        ASSERT_NE(adapter, nullptr);
        TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
        // The adapter is registered with the digital interface before it is announced, and its
        // record is looked up only after the announcement, since AdaptSensor works on that record.
        digital->AddAdapter(adapter, -1);
        Zelka::SensorEventArgs announced(adapter);
        mHardware->UnconfiguredAdapterAdded.Raise(*mHardware, announced);
        VLSSensor* record = RecordOf(adapter);
        ASSERT_NE(record, nullptr);
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(record, 2, -1, false, created)); // timer 2: two gates
        ASSERT_NE(record->mLinkedSensor, nullptr);
        Zelka::ISensor* timer = record->mLinkedSensor->mSensor;
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(timer->GetInterface(), digital);
        // The timer itself sits on the digital interface, yet the lookup goes through its adapter
        // to the wired one. For the adapter, the answer is the interface it is plugged into, and
        // null gives null.
        EXPECT_EQ(mShim->GetActualSensorInterface(timer), wired);
        EXPECT_EQ(mShim->GetActualSensorInterface(adapter), wired);
        EXPECT_EQ(mShim->GetActualSensorInterface(nullptr), nullptr);

        // The stash takes sensors on digital inputs only: the adapter's inputs count as such here.
        const Zelka::InterfaceChannelCollection inputs = timer->GetInputChannels();
        ASSERT_EQ(inputs.size(), 2);
        for (Zelka::IInterfaceChannel* input : inputs)
            static_cast<TorvuInterfaceChannel*>(input)->mChannelType = Zelka::ChannelType::JXDigital;
        ASSERT_EQ(timer->GetConstants().size(), 2);
        // Moves the first constant away from the catalogue's 0.25. The expected list {0.75, 0.5}
        // then proves that the stash reads the sensor's current values, not the defaults.
        timer->GetConstants().at(0)->SetConstantValue(0.75);

        mShim->StashHardwareConfiguration(true);
        EXPECT_EQ(mShim->mStashedConfiguration.count(digital), 0u) << "never under the adapters' interface";
        EXPECT_EQ(EntryType(wired), 3);
        const std::vector<Place> places = Entry(wired);
        ASSERT_EQ(places.size(), 1u);
        // One record covers both inputs: it names the first input's channel and a count of 2, with
        // record type 1 and the adapter flag set.
        EXPECT_EQ(places[0], Place(true, 1, inputs.at(0)->GetChannelID(), 2, true));
        EXPECT_EQ(First(wired)->mSensorID, 23002);
        EXPECT_EQ(First(wired)->mConstants, (QVector<double>{0.75, 0.5}));
    });
}

TEST_F(ShimStashTest, OnlyTheSingleInputOnChannel3OfALaserSwitchInterfaceIsMarked)
{
    OnEngine([this] {
        auto* wireless = new FakeWiredInterface(ZData::InterfaceType::Enum(1048));
        wireless->mConnectedToHardware = true;
        wireless->AddChannel(2, QStringLiteral("D2"), false, Zelka::ChannelType::JXDigital);
        wireless->AddChannel(3, QStringLiteral("D3"), false, Zelka::ChannelType::JXDigital);
        mHardware->AddInterface(static_cast<TorvuInterface*>(wireless));
        // Position 1 is channel number 3. The interface below gets the same type and sensor but
        // only channel 2, so the channel number is what decides the mark.
        ASSERT_NE(Plug(wireless, 1, 23001), nullptr);
        mShim->StashHardwareConfiguration(true);
        ASSERT_NE(First(wireless), nullptr);
        EXPECT_EQ(PlaceOf(*First(wireless)), Place(true, 1048, 3, 1, false));
        EXPECT_TRUE(First(wireless)->mOnChannel3);

        auto* other = new FakeWiredInterface(ZData::InterfaceType::Enum(1048));
        other->mConnectedToHardware = true;
        other->AddChannel(2, QStringLiteral("D2"), false, Zelka::ChannelType::JXDigital);
        mHardware->AddInterface(static_cast<TorvuInterface*>(other));
        ASSERT_NE(Plug(other, 0, 23001), nullptr);
        mShim->StashHardwareConfiguration(true);
        ASSERT_NE(First(other), nullptr);
        EXPECT_FALSE(First(other)->mOnChannel3);
    });
}

TEST_F(ShimStashTest, WithoutSensorsAClearingStashIsEmpty)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* probe = Plug(interface, 2, 7);
        ASSERT_NE(probe, nullptr);
        mShim->StashHardwareConfiguration(true);
        EXPECT_FALSE(mShim->mStashedConfiguration.empty());
        ASSERT_TRUE(mHardware->RemoveSensor(probe, false, interface->Channels().at(2)));
        // The non-clearing stash has to run first; after a clearing one there would be no old
        // record left to show that it is kept.
        mShim->StashHardwareConfiguration(false);
        EXPECT_EQ(Entry(interface).size(), 1u) << "nothing added, nothing dropped";
        mShim->StashHardwareConfiguration(true);
        EXPECT_TRUE(mShim->mStashedConfiguration.empty());
    });
}

TEST_F(ShimStashTest, MeltTemperatureProfilesReachTheFirstInterfaceOfType1065)
{
    OnEngine([this] {
        ExperimentUID none;
        EXPECT_FALSE(mShim->GetMeltTempSensor(none));
        EXPECT_TRUE(none.isNull());

        auto* first = AddUniversalInterface<FakeProfileInterface>(1065, 3);
        auto* second = AddUniversalInterface<FakeProfileInterface>(1065, 3);
        ASSERT_NE(Plug(first, 2, 7), nullptr);
        ASSERT_NE(Plug(second, 2, 7), nullptr);
        ExperimentUID expected;
        // The expected ID is taken from the shim's own record order, because the order in which
        // the interfaces were added need not be the order the shim searches.
        for (VLSSensor* record : mShim->mSensors) {
            if (record->mSensor && record->mSensor->GetInterface()
                && int(record->mSensor->GetInterface()->GetInterfaceType()) == 1065) {
                expected = record->mSensor->GetUniqueID();
                break;
            }
        }
        ExperimentUID found;
        ASSERT_TRUE(mShim->GetMeltTempSensor(found));
        EXPECT_EQ(found, expected) << "the first in the shim's order";
        EXPECT_TRUE(mShim->GetMeltTempSensor(found)) << "a given id only needs its record";
        // A fresh ID that no record carries, used for the refusals here and further down.
        ExperimentUID unknown = ExperimentUID::createUuid();
        EXPECT_FALSE(mShim->GetMeltTempSensor(unknown));

        FakeProfileInterface* target =
            first->Channels().at(2)->GetSensor()->GetUniqueID() == found ? first : second;
        // The text goes out behind "melt:" with a closing semicolon: "1:600" gains one, "1:600;"
        // does not get a second, and an empty profile stays empty. Steps without a colon, such as
        // "2", pass through unchanged.
        const struct
        {
            const char* profile;
            const char* sent;
        } cases[] = {{"1:600", "melt:1:600;"},
                     {"1:600;", "melt:1:600;"},
                     {"", "melt:"},
                     {"5:250;1:600;2;3:10;0:1200,270;4", "melt:5:250;1:600;2;3:10;0:1200,270;4;"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.profile);
            target->mProfileCalls.clear();
            EXPECT_TRUE(mShim->SetMeltTempProfile(found, QString::fromLatin1(c.profile)));
            EXPECT_EQ(target->mProfileCalls, QStringList{QString::fromLatin1(c.sent)});
        }
        target->mProfileCalls.clear();
        target->mProfileAnswer = false;
        EXPECT_FALSE(mShim->ResumeMeltTempProfile(found)) << "the interface's answer";
        EXPECT_EQ(target->mProfileCalls, QStringList{QStringLiteral("resume")});
        EXPECT_FALSE(mShim->SetMeltTempProfile(unknown, QStringLiteral("1:600")));
        EXPECT_FALSE(mShim->ResumeMeltTempProfile(unknown));
        // The fake still answers false, so the two false results alone would prove little. The
        // count staying at 1, the earlier resume, shows that an unknown ID never reaches the
        // interface.
        EXPECT_EQ(target->mProfileCalls.size(), 1);
    });
}

TEST_F(ShimStashTest, GeigerMullerProfilesSendTheRampOfTheirMode)
{
    OnEngine([this] {
        ExperimentUID none;
        EXPECT_FALSE(mShim->GetGMCounterSensor(none));
        auto* interface = AddUniversalInterface<FakeProfileInterface>(3, 3);
        ASSERT_NE(Plug(interface, 2, 7), nullptr);
        EXPECT_FALSE(mShim->GetGMCounterSensor(none)) << "no sensor 2079 yet";
        TorvuSensor* counter = Plug(interface, 3, 2079);
        ASSERT_NE(counter, nullptr);
        ExperimentUID found;
        ASSERT_TRUE(mShim->GetGMCounterSensor(found));
        EXPECT_EQ(found, counter->GetUniqueID());

        // The values 5 and 9 differ so that the sent text shows which was used. Mode 0 sends
        // zeros, mode 1 sends the first value twice, and mode 2 sends both with a leading 1. The
        // unlisted mode -3 behaves like 2.
        const struct
        {
            int mode;
            const char* sent;
        } cases[] = {{0, "gm:0,0,0"}, {1, "gm:0,5,5"}, {2, "gm:1,5,9"}, {-3, "gm:1,5,9"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mode);
            interface->mProfileCalls.clear();
            EXPECT_TRUE(mShim->SetGMCounterProfile(found, c.mode, 5.0, 9.0));
            EXPECT_EQ(interface->mProfileCalls, QStringList{QString::fromLatin1(c.sent)});
        }
        interface->mProfileCalls.clear();
        ExperimentUID unknown = ExperimentUID::createUuid();
        EXPECT_FALSE(mShim->SetGMCounterProfile(unknown, 1, 5.0, 9.0));
        EXPECT_TRUE(interface->mProfileCalls.isEmpty());
    });
}

TEST_F(ShimStashTest, AssigningAnAnalogSensorFillsAnEmptyChannelOfTheFirstInterfaceThatHasIt)
{
    OnEngine([this] {
        // Added first and ending at channel 3, so it is the first match for channel 2 but has no
        // channel 5, which later sends that request on to the larger interface.
        FakeWiredInterface* small = AddUniversalInterface(22, 3);
        FakeWiredInterface* full = AddUniversalInterface(22, 7);
        const int sensors = mHardware->GetSensors().size();

        mShim->AssignAnalogSensor(22, 2, 7);
        ASSERT_NE(small->Channels().at(2)->GetSensor(), nullptr);
        EXPECT_EQ(small->Channels().at(2)->GetSensor()->GetSensorID(), 7);
        EXPECT_EQ(full->Channels().at(2)->GetSensor(), nullptr) << "only the first interface";
        EXPECT_EQ(mHardware->GetSensors().size(), sensors + 1);

        mShim->AssignAnalogSensor(22, 2, 7); // the same sensor: nothing
        EXPECT_EQ(mHardware->GetSensors().size(), sensors + 1);

        Zelka::ISensor* held = small->Channels().at(2)->GetSensor();
        mShim->AssignAnalogSensor(22, 2, 600); // another one: an unconnected sensor instead
        EXPECT_EQ(small->Channels().at(2)->GetSensor(), held);
        EXPECT_EQ(mHardware->GetSensors().size(), sensors + 2);
        EXPECT_NE(mHardware->GetSensor(600), nullptr);

        mShim->AssignAnalogSensor(22, 5, 7); // too few channels on the first
        ASSERT_NE(full->Channels().at(5)->GetSensor(), nullptr);
        EXPECT_EQ(small->Channels().size(), 4);

        const int before = mHardware->GetSensors().size();
        // Three requests without a target: channel 8 is past the end of both interfaces, -1 is no
        // channel, and no interface of type 13 was added. None may even create an unconnected
        // sensor, hence the unchanged count.
        mShim->AssignAnalogSensor(22, 8, 7);
        mShim->AssignAnalogSensor(22, -1, 7);
        mShim->AssignAnalogSensor(13, 2, 7);
        EXPECT_EQ(mHardware->GetSensors().size(), before);
    });
}

TEST_F(ShimStashTest, TheStagingFolderGetsItsFourSubFolders)
{
    // The staging path is static and outlives the test, so it is saved here and set back at the
    // end, before the temporary folder is deleted. Checks after the change use EXPECT, which lets
    // the restoring line run even when one fails.
    const QDir earlier = ZModuleInstance::sExperimentStagingPath;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TorvuLibShim::CreateStagingDirectories(folder.path());
    EXPECT_EQ(ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingRoot).absolutePath(),
              QDir(folder.path()).absolutePath());
    for (const char* name : {"data", "images", "videos", "sprites"})
        EXPECT_TRUE(QDir(folder.path() + QLatin1Char('/') + QLatin1String(name)).exists()) << name;
    ZModuleInstance::SetExperimentStagingPath(earlier);
}
