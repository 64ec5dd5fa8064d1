/*
 * Checks how a sensor's settings reach its macros, its interface and the event listeners: rotary
 * scaling, sample periods, gains, timing configurations, zeroing, enabled measurements and display
 * order. A test builds a sensor from datasheet XML, usually wires it to a fake interface that
 * records the calls it gets, drains the event recorder and then makes the change under test.
 * Sampling, trigger and document state sit in the one TorvuHardware instance, so whatever a test
 * switches on there must be switched off again, in TearDown or in the test itself.
 */
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"
#include "Sensors/SensorFixture.h"
#include "ScriptedInterface.h"
#include "Usb/FakeUsbDriver.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMacroConversions.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

// UKTimingMask is a bit set indexed by configuration number: 8 is bit 3, 1 is bit 0, and 9 is
// both. The sensor groups matter as much as the timer, because the tests pick IDs by group: 150
// and 243 fall in group 3, 650 in group 6, 1300 in 13 and 1600 in 16. Sensor 50 is in no group and
// serves as the plain case.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="5000" Name="Timer">
  <Measurement ID="0" Name="Gate" Type="Rate" Internal="1" UKTimingMask="8" MeasType="Time"/>
  <Measurement ID="1" Name="Speed" Type="Rate" Internal="1" UKTimingMask="8" MeasType="Speed"/>
  <Measurement ID="2" Name="Velocity" Type="Rate" Internal="1" UKTimingMask="9" MeasType="Velocity"/>
  <Measurement ID="3" Name="Accel" Type="Rate" Visible="1" UKTimingMask="1" MeasType="Acceleration"/>
  <Measurement ID="4" Name="Plain" Type="Rate" Visible="1" MeasType="Speed"/>
  <Measurement ID="9" Name="Far" Type="Rate" UKTimingMask="8" MeasType="Speed"/>
</Sensor>
</Sensors>
<SensorGroups>
  <Group ID="3" SensorIDs="100-199,243"/>
  <Group ID="6" SensorIDs="600-699"/>
  <Group ID="13" SensorIDs="1300"/>
  <Group ID="16" SensorIDs="1600"/>
</SensorGroups>
</Datasheets>)";

// Each setting has its own target here: the resolution goes to measurement 11, and the rotation
// distance to measurement 7 or, for one sensor, to the constant 12. The %1 takes the sensor ID,
// which decides which of these rules applies.
const char* kRotary = R"(<Sensor ID="%1" Name="Rotary" DefaultRate="10Hz">
  <Measurement ID="1" Name="Counts" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="7" Name="Position" Type="LinearConv" Inputs="1" Visible="1"/>
  <Measurement ID="11" Name="Angle" Type="LinearConv" Inputs="1" Visible="1"/>
  <Measurement ID="12" Name="Distance" Type="Constant" ConstType="RMSLinear" Value="0"/>
</Sensor>)";

class SensorSettingsTest : public SensorFixture
{
protected:
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    void TearDown() override
    {
        // These flags are on the shared hardware object and would change how the next test's
        // periods are checked, so they are cleared even for tests that never set them.
        TorvuHardware* hardware = TorvuHardware::Instance();
        hardware->mIsSampling = false;
        hardware->mTriggerState.SetBurstSamplingAllowed(false);
        hardware->mTriggerState.SetScopeMode(false);
        // The digital interface may not exist, hence the test of the pointer. Where it does, it
        // knows adapters by address, so they are removed while the sensors are still alive.
        if (TrelisDigitalInterface* digital = hardware->GetTrelisDigitalInterface()) {
            for (auto& sensor : mSensors)
                digital->RemoveAdapter(sensor.get());
            digital->ClearAllInputs();
        }
        // Sensors go first because they point at interfaces and channels. The reverse order would
        // leave them with dangling pointers while they are being destroyed.
        mSensors.clear();
        mInterfaces.clear();
    }

    TorvuSensor& Rotary(int id) { return Build(QString::fromLatin1(kRotary).arg(id)); }

    // Creates an interface with one channel and ties the sensor to both. The default type 3 is the
    // wired port most tests use. Passing ScriptedInterface instead gives a test the USB and
    // Bluetooth driver pointers to set.
    template <typename Interface = FakeWiredInterface>
    Interface& Attach(TorvuSensor& sensor, ZData::InterfaceType::Enum type = ZData::InterfaceType::Enum(3),
                      int channelId = 1)
    {
        auto created = std::make_unique<Interface>(type);
        // Taken before the unique_ptr is moved into mInterfaces. The object itself stays where it
        // is, so the reference remains good until TearDown clears that list.
        Interface& hardwareInterface = *created;
        mInterfaces.push_back(std::move(created));
        TorvuInterfaceChannel* channel = hardwareInterface.AddChannel(channelId, QStringLiteral("CH"));
        channel->SetSensor(&sensor);
        sensor.mChannels.append(channel);
        sensor.SetInterface(&hardwareInterface);
        return hardwareInterface;
    }

    // First parameter of a measurement's macro, the scale factor in the rotary tests. The
    // measurement must exist and have a macro, since the result of the lookup is used directly.
    double Param0(TorvuSensor& sensor, int measurementId)
    {
        return sensor.mMacroManager.FindMacro(measurementId)->mParams[0];
    }

    HardwareCatalogueFolder mFolder{QString::fromUtf8(kCatalogue)};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
};

TEST_F(SensorSettingsTest, RotaryResolutionAndDistanceReachTheMacrosAndTheScaleTypeFollows)
{
    TorvuSensor& s = Rotary(23013);
    s.SetSpecialSettings();
    EXPECT_EQ(s.mResolution, 360);
    EXPECT_DOUBLE_EQ(Param0(s, 11), 0.0) << "the resolution defaults leave the macro alone";
    EXPECT_EQ(s.GetCurrentLinearScaleType(), 3) << "0.15 m";
    s.SetResolution(1440);
    // Degrees per count: 360 / 1440 = 0.25.
    EXPECT_DOUBLE_EQ(Param0(s, 11), 0.25);
    s.SetRotationDistance(0.09);
    // The distance is divided by 360, not by the resolution set just before: 0.09 / 360 = 0.00025,
    // while 0.09 / 1440 would give 0.0000625. Changing the resolution therefore leaves this factor
    // alone.
    EXPECT_DOUBLE_EQ(Param0(s, 7), 0.00025);
    EXPECT_EQ(s.GetCurrentLinearScaleType(), 2);
    s.SetRotationDistance(0.1);
    EXPECT_EQ(s.GetCurrentLinearScaleType(), 5);
}

TEST_F(SensorSettingsTest, ResolutionOfNoCountsKeepsThePresentOne)
{
    TorvuSensor& s = Rotary(21131);
    s.SetResolution(1440);
    // A count of 0 would mean dividing 360 by zero, and a negative one would flip the sign of the
    // angle. Both are ignored, so the earlier 1440 and its 0.25 stay.
    for (int counts : {0, -4}) {
        s.SetResolution(counts);
        EXPECT_EQ(s.mResolution, 1440) << counts;
        EXPECT_DOUBLE_EQ(Param0(s, 11), 0.25) << counts;
    }
}

TEST_F(SensorSettingsTest, RotationDistanceByRotarySensorKind)
{
    // Three kinds of sensor treat the same call differently. 1131 stores the distance whole, 2047
    // writes it to its constant and leaves the position macro at 0, and 50 is no rotary sensor, so
    // it ignores the call even though its datasheet has the same measurements.
    TorvuSensor& plain = Rotary(1131);
    plain.SetRotationDistance(0.09);
    EXPECT_DOUBLE_EQ(Param0(plain, 7), 0.09) << "per rotation, undivided";
    plain.SetResolution(1440);
    EXPECT_EQ(plain.mResolution, 0) << "1131 has no resolution setting";

    TorvuSensor& constant = Rotary(2047);
    Attach(constant);
    constant.SetRotationDistance(0.2);
    EXPECT_DOUBLE_EQ(constant.GetMeasurement(12)->GetConstantValue(), 0.2) << "the distance is its constant";
    EXPECT_DOUBLE_EQ(Param0(constant, 7), 0.0);

    TorvuSensor& other = Rotary(50);
    other.SetRotationDistance(0.09);
    EXPECT_DOUBLE_EQ(other.mRotationDistance, 0.0);
    EXPECT_DOUBLE_EQ(Param0(other, 7), 0.0);
}

TEST_F(SensorSettingsTest, ASecondLinearScaleSetupAppendsTheTableAgain)
{
    // The repeated setup must not disturb the lookup: even with 12 entries in the list, 0.03 still
    // resolves to type 1. A sensor that is not rotary gets no entries.
    TorvuSensor& s = Rotary(1131);
    s.SetLinearScaleSettings();
    s.SetLinearScaleSettings();
    EXPECT_TRUE(s.mHasLinearScaleSettings);
    EXPECT_EQ(s.mLinearScales.size(), 12);
    s.SetRotationDistance(0.03);
    EXPECT_EQ(s.GetCurrentLinearScaleType(), 1);
    TorvuSensor& other = Rotary(50);
    other.SetLinearScaleSettings();
    EXPECT_TRUE(other.mLinearScales.isEmpty());
}

// Digital adapters sample at a period fixed by how their interface reaches them.
struct FixedPeriodCase
{
    int sensorId;
    int usbTransport; // 0: no USB driver
    bool wireless;
    double period;
};

class FixedPeriodTest : public SensorSettingsTest, public ::testing::WithParamInterface<FixedPeriodCase>
{
};

// SetSamplePeriod returns true only when a change is refused, so false is expected here although
// 0.5 is not what the sensor ends up with. GetSamplePeriod(true) gives the period in effect and
// GetSamplePeriod(false) the one asked for; for these adapters both are the fixed value.
TEST_P(FixedPeriodTest, AdapterPeriodIsFixedWhateverIsAsked)
{
    const FixedPeriodCase c = GetParam();
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"%1\" DefaultRate=\"10Hz\"/>").arg(c.sensorId));
    FakeUsbDriver usb;
    TorvuBLEDriver ble;
    ScriptedInterface& link = Attach<ScriptedInterface>(s);
    if (c.usbTransport) {
        usb.SetTransportType(c.usbTransport);
        link.mUsbDriver = &usb;
    }
    if (c.wireless)
        link.mBleDriver = &ble;
    // Empties the recorder of whatever building and attaching raised, so that the later check sees
    // only events from the call under test.
    mRecorder.Take();
    EXPECT_FALSE(s.SetSamplePeriod(0.5));
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(true), c.period);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(false), c.period);
    EXPECT_TRUE(mRecorder.Named("SensorSampleRateChanged").isEmpty());
    EXPECT_TRUE(link.mValidated.isEmpty()) << "the interface is not asked";
    // The drivers are locals of this test, but the interface lives until TearDown. Its pointers
    // are cleared so that it never refers to destroyed drivers.
    link.mUsbDriver = nullptr;
    link.mBleDriver = nullptr;
}

// A USB driver is considered before Bluetooth: 266 with both gets 0.005 for transport 2, not the
// wireless 0.02. With neither driver the period is 0.002, the same as for transport 1. Over
// Bluetooth alone it depends on the sensor, from 0.01 to 1.0.
INSTANTIATE_TEST_SUITE_P(Adapters, FixedPeriodTest,
                         ::testing::Values(FixedPeriodCase{266, 0, true, 0.02}, FixedPeriodCase{2055, 0, true, 0.02},
                                           FixedPeriodCase{1128, 0, true, 0.01}, FixedPeriodCase{1129, 0, true, 0.01},
                                           FixedPeriodCase{266, 2, true, 0.005}, FixedPeriodCase{266, 1, false, 0.002},
                                           FixedPeriodCase{1128, 0, false, 0.002},
                                           FixedPeriodCase{23008, 0, true, 1.0}));

TEST_F(SensorSettingsTest, AdapterWithoutInterfaceSamplesAtTwoMilliseconds)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"266\"/>"));
    EXPECT_FALSE(s.SetSamplePeriod(1.0));
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(true), 0.002);
}

// The exception to the fixed periods. An adapter 266 over Bluetooth would run at 0.02, but with a
// rotary probe on one of its inputs it takes the 0.05 asked for and announces the change once.
TEST_F(SensorSettingsTest, AdapterWithARotaryProbeFollowsTheRequestedPeriod)
{
    TorvuSensor& adapter = Build(QStringLiteral("<Sensor ID=\"266\" DefaultRate=\"10Hz\"/>"));
    TorvuBLEDriver ble;
    ScriptedInterface& link = Attach<ScriptedInterface>(adapter);
    link.mBleDriver = &ble;
    TrelisDigitalInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface(false);
    digital->AddAdapter(&adapter, -1);
    TorvuSensor& probe = Rotary(21131);
    // The probe sits on the adapter's input channel within the digital interface, not on the
    // adapter's own channel, and this is the link through which the adapter is found to carry a
    // rotary sensor.
    digital->GetInputChannel(&adapter, 2)->SetSensor(&probe);
    EXPECT_FALSE(adapter.SetSamplePeriod(0.05));
    EXPECT_DOUBLE_EQ(adapter.GetSamplePeriod(true), 0.05);
    EXPECT_EQ(mRecorder.Named("SensorSampleRateChanged").size(), 1);
    link.mBleDriver = nullptr;
}

// The refusal comes before anything is touched: the call returns true, both periods stay at the
// default 1 / 10 Hz = 0.1, the interface is not asked and no event goes out.
TEST_F(SensorSettingsTest, ChangeWhileSamplingWithoutBurstIsRefusedAndChangesNothing)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" DefaultRate=\"10Hz\"/>"));
    FakeWiredInterface& link = Attach(s);
    TorvuHardware::Instance()->mIsSampling = true;
    mRecorder.Take();
    EXPECT_TRUE(s.SetSamplePeriod(0.5));
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(true), 0.1);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(false), 0.1);
    EXPECT_TRUE(link.mValidated.isEmpty());
    EXPECT_TRUE(mRecorder.Take().isEmpty());
}

TEST_F(SensorSettingsTest, WiredPortPeriodIsRaisedToItsFastestBeforeTheInterfaceSeesIt)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"150\" DefaultRate=\"10Hz\" MaxRate=\"100Hz\" "
                                          "MaxBurstRate=\"10000Hz\"/>"));
    FakeWiredInterface& link = Attach(s);
    // The datasheet's 100 Hz limit means 0.01 s, so the request for 0.001 is raised to that first.
    // The interface then sees 0.01, and 0.01 is also kept as the period asked for.
    EXPECT_FALSE(s.SetSamplePeriod(0.001));
    ASSERT_EQ(link.mValidated.size(), 1);
    EXPECT_DOUBLE_EQ(link.mValidated[0].first, 0.01);
    EXPECT_FALSE(link.mValidated[0].second);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(false), 0.01);

    // Allowing burst sampling changes two things: a change during sampling is accepted, and the
    // limit comes from MaxBurstRate. 1 / 10000 Hz is 0.0001, so 0.00001 is raised to that, and the
    // interface is told that it is a burst period.
    TorvuHardware::Instance()->mTriggerState.SetBurstSamplingAllowed(true);
    TorvuHardware::Instance()->mIsSampling = true;
    EXPECT_FALSE(s.SetSamplePeriod(0.00001)) << "with burst sampling a change while sampling is taken";
    EXPECT_DOUBLE_EQ(link.mValidated.last().first, 0.0001);
    EXPECT_TRUE(link.mValidated.last().second);
}

TEST_F(SensorSettingsTest, FastMonitoringTakesBurstPeriodsAlsoWhileSampling)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"150\" DefaultRate=\"10Hz\" MaxRate=\"100Hz\" "
                                          "MaxBurstRate=\"10000Hz\"/>"));
    FakeWiredInterface& link = Attach(s);
    // Burst sampling is not switched on here, so the acceptance while sampling, the 0.0001 limit
    // and the burst flag must all come from fast monitoring alone.
    TorvuHardware::Instance()->mTriggerState.SetFastMonitorMode(true);
    TorvuHardware::Instance()->mIsSampling = true;
    EXPECT_FALSE(s.SetSamplePeriod(0.00001));
    ASSERT_FALSE(link.mValidated.isEmpty());
    EXPECT_DOUBLE_EQ(link.mValidated.last().first, 0.0001);
    EXPECT_TRUE(link.mValidated.last().second);

    // Needed for the refusal check and for later tests as well, since TearDown clears burst and
    // scope mode but not this one.
    TorvuHardware::Instance()->mTriggerState.SetFastMonitorMode(false);
    EXPECT_TRUE(s.SetSamplePeriod(0.5)) << "without it a change while sampling is refused";
}

TEST_F(SensorSettingsTest, ScopeModeTakesTheWiredPortScopeMinimumAlsoWhileSampling)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"150\" DefaultRate=\"10Hz\" MaxRate=\"100Hz\" "
                                          "MaxBurstRate=\"10000Hz\"/>"));
    FakeWiredInterface& link = Attach(s);
    // Scope mode alone gives the same result as burst sampling does: 0.00001 is raised to 0.0001,
    // and the second value handed to the interface is true. Turning it off restores the refusal,
    // as sampling is still marked as running.
    TorvuHardware::Instance()->mTriggerState.SetScopeMode(true);
    TorvuHardware::Instance()->mIsSampling = true;
    EXPECT_FALSE(s.SetSamplePeriod(0.00001)) << "taken while sampling";
    ASSERT_FALSE(link.mValidated.isEmpty());
    EXPECT_DOUBLE_EQ(link.mValidated.last().first, 0.0001);
    EXPECT_TRUE(link.mValidated.last().second) << "validated as a scope needs it";

    TorvuHardware::Instance()->mTriggerState.SetScopeMode(false);
    EXPECT_TRUE(s.SetSamplePeriod(0.5)) << "without it a change while sampling is refused";
}

TEST_F(SensorSettingsTest, NoValidPeriodLeavesATurnedOnSensorAtItsDefault)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" DefaultRate=\"4Hz\"/>"));
    FakeWiredInterface& link = Attach(s);
    // An interface answers 0 when it has no valid period. The sensor then runs at its default, 1 /
    // 4 Hz = 0.25, but still remembers the 1.0 asked for. If the sensor is turned off there is no
    // such fallback and the period in effect is 0.
    link.mValidate = [](double, bool) { return 0.0; };
    s.SetSamplePeriod(1.0);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(true), 0.25);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(false), 1.0);
    s.mTurnedOn = false;
    s.SetSamplePeriod(2.0);
    EXPECT_DOUBLE_EQ(s.GetSamplePeriod(true), 0.0);
}

TEST_F(SensorSettingsTest, AssociatedSensorsTakeTheSamePeriodsAndAnnounceThem)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" Name=\"First\"/>"));
    TorvuSensor& partner = Build(QStringLiteral("<Sensor ID=\"51\" Name=\"Partner\"/>"));
    FakeWiredInterface& link = Attach(s);
    // Doubling makes the two periods distinguishable: 0.3 is what was asked for and 0.6 is what
    // the interface allows. The partner must take both, although it has no interface of its own.
    link.mValidate = [](double period, bool) { return period * 2; };
    // The list also names the sensor being changed. It must not be handled a second time, so
    // exactly one event is expected for it, ahead of the partner's.
    link.mAssociatedSensors = {&partner, &s};
    mRecorder.Take();
    s.SetSamplePeriod(0.3);
    EXPECT_DOUBLE_EQ(partner.GetSamplePeriod(false), 0.3);
    EXPECT_DOUBLE_EQ(partner.GetSamplePeriod(true), 0.6);
    EXPECT_EQ(mRecorder.Take(),
              QStringList({"SensorSampleRateChanged(First)", "SensorSampleRateChanged(Partner)"}));
}

TEST_F(SensorSettingsTest, PeriodLimits)
{
    // Rates become periods by inversion, so 100 Hz gives 0.01 and the burst rate of 1000 Hz gives
    // 0.001. No slowest period is in the datasheet, and without an interface that limit reads 0.
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" MaxRate=\"100Hz\" MaxBurstRate=\"1000Hz\"/>"));
    EXPECT_DOUBLE_EQ(s.GetFastestSamplePeriod(true, false), 0.01) << "no interface to ask";
    EXPECT_DOUBLE_EQ(s.GetFastestSamplePeriod(false, true), 0.001);
    EXPECT_DOUBLE_EQ(s.GetSlowestSamplePeriod(), 0.0);
    FakeWiredInterface& link = Attach(s);
    // Adding 1 leaves a mark on any period that passed through the interface: 0.01 comes back as
    // 1.01. Without the mark, an answer taken straight from the datasheet would look the same.
    link.mValidate = [](double period, bool) { return period + 1.0; };
    EXPECT_DOUBLE_EQ(s.GetFastestSamplePeriod(true, false), 1.01);
    EXPECT_DOUBLE_EQ(s.GetSlowestSamplePeriod(), 1e6 + 1.0) << "no slowest period: 1e6 is validated";
    // Sensor 650 is in group 6, and its fastest period is 1e-7 whatever the datasheet says; the
    // 100 Hz given here would mean 0.01.
    TorvuSensor& analog = Build(QStringLiteral("<Sensor ID=\"650\" MaxRate=\"100Hz\"/>"));
    EXPECT_DOUBLE_EQ(analog.GetFastestSamplePeriod(false, false), 1e-7);
}

struct RateChangeCase
{
    int sensorId;
    const char* extra;
    bool canChange;
};

class RateChangeTest : public SensorSettingsTest, public ::testing::WithParamInterface<RateChangeCase>
{
};

TEST_P(RateChangeTest, WhoMayChangeTheSampleRate)
{
    const RateChangeCase c = GetParam();
    // The first arg() fills %1 with the ID and the second fills %2, so the extra text lands inside
    // the tag as further attributes.
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"%1\" %2/>").arg(c.sensorId).arg(c.extra));
    EXPECT_EQ(s.CanChangeSampleRate(), c.canChange) << c.sensorId;
}

// Sensor 50 appears twice to show that the photogate attribute alone takes the right away. The
// adapters 266 and 1129 run at fixed periods, and 1600 and 1300 are refused as members of groups
// 16 and 13.
INSTANTIATE_TEST_SUITE_P(Kinds, RateChangeTest,
                         ::testing::Values(RateChangeCase{50, "", true}, RateChangeCase{266, "", false},
                                           RateChangeCase{1129, "", false},
                                           RateChangeCase{50, "IsPhotogateTimer=\"1\"", false},
                                           RateChangeCase{1600, "", false}, RateChangeCase{1300, "", false}));

TEST_F(SensorSettingsTest, TurningOnAndOffIsAnnouncedOnlyOnChange)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" Name=\"S\"/>"));
    mRecorder.Take();
    // A freshly built sensor is already on, so this call raises nothing, and neither does the
    // second turn-off. Four calls therefore leave two events.
    s.SetSensorTurnedOn(true);
    s.SetSensorTurnedOn(false);
    s.SetSensorTurnedOn(false);
    s.SetSensorTurnedOn(true);
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorTurnedOff(S)", "SensorTurnedOn(S)"}));
}

struct GainCase
{
    // The channel fields matter only when interfaceType is not 0. The index before and after shows
    // how an index beyond the new list is pulled back in.
    int sensorId;
    int interfaceType; // 0: none
    int channelId;
    Zelka::ChannelType::Enum channelType;
    int gainIndexBefore;
    QList<int> gains;
    int maximum;
    int gainIndexAfter;
    int channels;
};

class GainListTest : public SensorSettingsTest, public ::testing::WithParamInterface<GainCase>
{
};

TEST_P(GainListTest, GainsByGroupAndInterface)
{
    const GainCase c = GetParam();
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"%1\"/>").arg(c.sensorId));
    // Wired by hand rather than through Attach, because the channel type has to be passed to
    // AddChannel as well.
    if (c.interfaceType) {
        auto link = std::make_unique<FakeWiredInterface>(ZData::InterfaceType::Enum(c.interfaceType));
        TorvuInterfaceChannel* channel = link->AddChannel(c.channelId, QString(), false, c.channelType);
        channel->SetSensor(&s);
        s.mChannels.append(channel);
        s.SetInterface(link.get());
        mInterfaces.push_back(std::move(link));
    }
    // Set before the call, as a gain chosen earlier would be, so that the call has to fit it to
    // the list it builds.
    s.mGainIndex = c.gainIndexBefore;
    s.SetGainSettingsForSensor();
    EXPECT_EQ(s.GetGainList(), c.gains);
    EXPECT_EQ(s.mMaximumGain, c.maximum);
    EXPECT_EQ(s.mGainIndex, c.gainIndexAfter);
    EXPECT_EQ(s.mGainChannelCount, c.channels);
    if (!c.gains.isEmpty())
        EXPECT_TRUE(s.mHasGainSettings);
}

// An index too large drops to the last gain: 3 becomes 1 for {1, 10}, and 2 becomes 0 for {1}.
// Interface 10 gives 650 different lists on channels 1 and 2, and on a digital channel no list,
// though the maximum of 100 and the channel count remain. 243 has gains for two channels, while
// 235 lies outside the ranges listed for group 3 and gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Groups, GainListTest,
    ::testing::Values(GainCase{650, 0, 1, Zelka::ChannelType::JXAnalog, 0, {1, 10, 100}, 100, 0, 1},
                      GainCase{650, 13, 1, Zelka::ChannelType::JXAnalog, 0, {1, 10, 100, 1000}, 1000, 0, 1},
                      GainCase{650, 10, 2, Zelka::ChannelType::JXAnalog, 2, {1}, 1, 0, 1},
                      GainCase{650, 10, 1, Zelka::ChannelType::JXAnalog, 3, {1, 10}, 10, 1, 1},
                      GainCase{650, 10, 1, Zelka::ChannelType::JXDigital, 0, {}, 100, 0, 1},
                      GainCase{243, 3, 1, Zelka::ChannelType::Trelis, 0, {1, 10, 100}, 100, 0, 2},
                      GainCase{235, 3, 1, Zelka::ChannelType::Trelis, 0, {}, 0, 0, 0},
                      GainCase{50, 3, 1, Zelka::ChannelType::Trelis, 0, {}, 0, 0, 0}));

TEST_F(SensorSettingsTest, OlderAnalogGainRewiresTheVoltageToTheRawOfThatGain)
{
    TorvuSensor& s = Build(R"(<Sensor ID="650" Name="Analog">
        <Measurement ID="1" Name="V1X" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="2" Name="V10X" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="3" Name="V100X" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="4" Name="Voltage" Type="UserCal" Inputs="1" Visible="1"/></Sensor>)");
    TorvuMeasurementMacro* voltage = s.GetMeasurement(4)->mMacro;
    // The arguments to SetAnalogSensorGain are the same in each pass, so the choice comes from
    // mGainIndex. Index 0 wires the voltage to measurement 1, index 1 to 2 and index 2 to 3. Index
    // 3 has no raw measurement here and falls back to measurement 1.
    for (int gain : {1, 2, 0, 3}) {
        s.mGainIndex = gain;
        EXPECT_TRUE(s.SetAnalogSensorGain(0, 0));
        const int expected = gain == 1 ? 2 : gain == 2 ? 3 : 1;
        EXPECT_EQ(voltage->mInputs[0], s.GetMeasurement(expected)->mMacro) << gain;
    }
}

TEST_F(SensorSettingsTest, TwoChannelGainRewiresEachChannelsVoltage)
{
    TorvuSensor& s = Build(R"(<Sensor ID="243" Name="Amplifier">
        <Measurement ID="1" Name="V11x" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="2" Name="V110x" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="3" Name="V21x" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="4" Name="V2100x" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="5" Name="Voltage 1" Type="UserCal" Inputs="1" Visible="1"/>
        <Measurement ID="6" Name="Voltage 2" Type="UserCal" Inputs="3" Visible="1"/></Sensor>)");
    // Each channel has its own index into the gains 1, 10 and 100. Index 1 puts Voltage 1 on V110x
    // (channel 1 at 10x), and index 2 puts Voltage 2 on V2100x (channel 2 at 100x). Voltage 2
    // starts from measurement 3, so both inputs have to move.
    s.mGainIndex = 1;
    s.mSecondGainIndex = 2;
    EXPECT_TRUE(s.SetAnalogSensorGain(1, 1));
    EXPECT_EQ(s.GetMeasurement(5)->mMacro->mInputs[0], s.GetMeasurement(2)->mMacro);
    EXPECT_EQ(s.GetMeasurement(6)->mMacro->mInputs[0], s.GetMeasurement(4)->mMacro);
}

TEST_F(SensorSettingsTest, TimingConfigurationShowsTheMaskedKindsAndHidesTheRest)
{
    // The datasheet is fetched from the catalogue by ID, not parsed from a local string. The
    // sensor is placed in mSensors directly, so TearDown still destroys it.
    QDomElement element;
    ASSERT_TRUE(DatasheetManager::instance()->GetDatasheet(5000, element));
    TorvuSensor& s = mSensors.emplace_back(std::make_unique<TorvuSensor>()).operator*();
    s.BuildFromDatasheet(element);
    mRecorder.Take();
    // Configuration 3 tests bit 3 of each measurement's mask. Speed (8) and Velocity (9) have it
    // and are of the kind asked for, so they are shown. Gate (8) has the bit but measures time and
    // stays internal. Accel (1) lacks the bit and is hidden, and Plain has no mask at all and
    // keeps its state.
    s.SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum(3),
                               ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity);
    EXPECT_EQ(s.mUKTimingType, 3);
    EXPECT_EQ(s.mUKTimingMask, 2);
    EXPECT_TRUE(s.mMeasurements[0]->IsInternal()) << "a hidden time measurement stays hidden";
    EXPECT_FALSE(s.mMeasurements[1]->IsInternal());
    EXPECT_TRUE(s.mMeasurements[1]->IsVisible());
    EXPECT_FALSE(s.mMeasurements[2]->IsInternal());
    EXPECT_TRUE(s.mMeasurements[3]->IsInternal()) << "bit 3 is not in its mask";
    EXPECT_FALSE(s.mMeasurements[4]->IsInternal()) << "no mask: untouched";
    EXPECT_EQ(mRecorder.Take(),
              QStringList({"MeasurementAdded(Speed)", "MeasurementAdded(Velocity)", "MeasurementRemoved(Accel)"}));

    // Configuration 32 ("none") selects bit 0 like configuration 0.
    s.SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum(32),
                               ZData::UKTimingConfigurationEnableMeasurementMask::Acceleration);
    // With bit 0 selected, Velocity (9) qualifies again and stays shown, Accel (1) comes back, and
    // Speed (8) has only bit 3 and is hidden.
    EXPECT_FALSE(s.mMeasurements[2]->IsInternal());
    EXPECT_FALSE(s.mMeasurements[3]->IsInternal());
    EXPECT_TRUE(s.mMeasurements[1]->IsInternal());
}

TEST_F(SensorSettingsTest, TimingConfigurationWhileOpeningADocumentShowsWithoutAnnouncing)
{
    QDomElement element;
    ASSERT_TRUE(DatasheetManager::instance()->GetDatasheet(5000, element));
    TorvuSensor& s = mSensors.emplace_back(std::make_unique<TorvuSensor>()).operator*();
    s.BuildFromDatasheet(element);
    // Set after the build, so only the timing change runs as part of an opening document. Speed
    // and Velocity are shown silently, but hiding Accel is still announced.
    TorvuHardware::Instance()->mIsOpeningDocument = true;
    mRecorder.Take();
    s.SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum(3),
                               ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity);
    // Reset straight after the call, before any check, because the flag is on the shared hardware
    // object and TearDown does not clear it.
    TorvuHardware::Instance()->mIsOpeningDocument = false;
    EXPECT_FALSE(s.mMeasurements[1]->IsInternal());
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementRemoved(Accel)"}));
}

const char* kZeroing = R"(<Sensor ID="%1" SupportsTareCmd="1">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Visible="1" OffsetZero="1"/>
</Sensor>)";

TEST_F(SensorSettingsTest, ZeroingTaresReadsTwiceAndTakesTheOffset)
{
    TorvuSensor& s = Build(QString::fromLatin1(kZeroing).arg(50));
    EXPECT_FALSE(s.ZeroSensor()) << "no interface";
    FakeWiredInterface& link = Attach(s, ZData::InterfaceType::Enum(3), 4);
    // The reading is planted in the macro directly; the fake interface counts the reads and leaves
    // this value in place, so the offset must come out as 2.5.
    TorvuMeasurementMacro* macro = s.GetMeasurement(1)->mMacro;
    macro->mPoint.y = 2.5;
    s.mSampleCount = 9;
    EXPECT_TRUE(s.ZeroSensor());
    // The tare goes out with the channel's ID, which is why this test attaches on channel 4 and
    // not on the default 1.
    EXPECT_EQ(link.mTares, QList<int>({4}));
    EXPECT_EQ(link.mReadOneValueCalls, 2);
    EXPECT_DOUBLE_EQ(macro->mZero, 2.5);
    // The reads made for zeroing must not count as data, so the count of 9 is reset. One-shot mode
    // must be off again too, or the macro would not be ready for normal sampling.
    EXPECT_EQ(s.mSampleCount, 0);
    ASSERT_EQ(link.mVectrolModes.size(), 1);
    EXPECT_FALSE(macro->mOneShotMode);
    EXPECT_TRUE(s.UnzeroSensor());
    EXPECT_DOUBLE_EQ(macro->mZero, 0.0);
}

TEST_F(SensorSettingsTest, ZeroingWhileSamplingTakesTheCurrentValuesWithoutReading)
{
    TorvuSensor& s = Build(QString::fromLatin1(kZeroing).arg(50));
    FakeWiredInterface& link = Attach(s);
    s.GetMeasurement(1)->mMacro->mPoint.y = 1.5;
    // With data already coming in, an extra read would interfere with the run, so the latest value
    // of 1.5 becomes the offset at once.
    TorvuHardware::Instance()->mIsSampling = true;
    EXPECT_TRUE(s.ZeroSensor());
    EXPECT_EQ(link.mReadOneValueCalls, 0);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(1)->mMacro->mZero, 1.5);
}

TEST_F(SensorSettingsTest, AccumulatingSensorReadsOnceAndKeepsItsZeroOnStart)
{
    // ZeroOnRead means that reading the sensor is what clears it, so a single read does the job.
    // No measurement has OffsetZero, and so no offset is taken.
    TorvuSensor& s = Build(R"(<Sensor ID="50" ZeroOnRead="1">
        <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Visible="1"/></Sensor>)");
    EXPECT_FALSE(s.ZeroAccumulatingSensor());
    FakeWiredInterface& link = Attach(s);
    EXPECT_TRUE(s.ZeroSensor());
    EXPECT_EQ(link.mReadOneValueCalls, 1);
    EXPECT_TRUE(link.mVectrolModes.isEmpty()) << "no offset-zero measurement";
}

// One call to enable or disable a measurement, with its starting state and the event expected. An
// empty event text means that nothing may be announced.
struct EnableCase
{
    bool startInternal;
    bool enabled;
    bool visible;
    bool restore;
    bool keep;
    const char* event;
};

class EnableMeasurementTest : public SensorSettingsTest, public ::testing::WithParamInterface<EnableCase>
{
};

TEST_P(EnableMeasurementTest, EventsOfEnablingOneMeasurement)
{
    const EnableCase c = GetParam();
    TorvuSensor& s =
        Build(R"(<Sensor ID="50" Name="S"><Measurement ID="3" Name="Ion" Type="Rate" IsISE="1"/></Sensor>)");
    TorvuMeasurement* m = s.GetMeasurement(3);
    // Written to the field directly, so setting up the start state does not go through the call
    // being tested.
    m->mInternal = c.startInternal;
    mRecorder.Take();
    EXPECT_TRUE(s.ConfigureSensorMeasurmentEnabled(3, c.enabled, c.visible, c.restore, c.keep));
    EXPECT_EQ(m->IsInternal(), !c.visible);
    EXPECT_EQ(m->IsEnabled(), c.enabled);
    EXPECT_EQ(m->IsDefaultMeasurement(), c.visible) << "an ISE measurement's default follows";
    const QStringList expected = *c.event ? QStringList({QString::fromLatin1(c.event)}) : QStringList();
    EXPECT_EQ(mRecorder.Take(), expected);
}

// An addition is announced when an internal measurement becomes both enabled and visible; one
// already shown raises nothing, unless restore is set. A removal is announced when a shown one is
// both disabled and hidden. Changing only one of the two, as in the last two cases, still updates
// the state but raises no event.
INSTANTIATE_TEST_SUITE_P(Cases, EnableMeasurementTest,
                         ::testing::Values(EnableCase{true, true, true, false, false, "MeasurementAdded(Ion,readded)"},
                                           EnableCase{false, true, true, false, false, ""},
                                           EnableCase{false, true, true, true, false, "MeasurementRestored(Ion)"},
                                           EnableCase{false, false, false, false, true, "MeasurementRemoved(Ion,kept)"},
                                           EnableCase{false, true, false, false, false, ""},
                                           EnableCase{true, false, true, false, false, ""}));

TEST_F(SensorSettingsTest, EnablingAMissingMeasurementFails)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\"/>"));
    EXPECT_FALSE(s.ConfigureSensorMeasurmentEnabled(3, true, true, false, false));
}

TEST_F(SensorSettingsTest, ChangeOfSignAndSelectInputsReachEveryMacroThatTakesThem)
{
    TorvuSensor& s = Build(R"(<Sensor ID="50">
        <Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2" CanChangeSign="1"/>
        <Measurement ID="2" Name="B" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="3" Name="Pick" Type="Select" Inputs="1,2"/></Sensor>)");
    EXPECT_TRUE(s.HasChangeSign());
    EXPECT_FALSE(s.GetChangeSign());
    // The sensor-wide sign reaches only measurement 1, which carries CanChangeSign. Measurement 2
    // must keep its own sign.
    s.SetChangeSign(true);
    EXPECT_TRUE(s.GetChangeSign());
    EXPECT_FALSE(s.GetMeasurement(2)->mMacro->mChangeSign);
    // The argument is a 0-based position in the Inputs list, not a measurement ID: position 1 of
    // "1,2" is measurement 2. Without a Select measurement the call returns false.
    EXPECT_TRUE(s.SetSelectMacroInput(1));
    EXPECT_EQ(s.GetMeasurement(3)->mMacro->GetSelectedInput(), s.GetMeasurement(2)->mMacro);
    TorvuSensor& plain = Build(R"(<Sensor ID="51"><Measurement ID="1" Type="RawAnalog" DataSize="2"/></Sensor>)");
    EXPECT_FALSE(plain.SetSelectMacroInput(0));
    EXPECT_FALSE(plain.HasChangeSign());
}

TEST_F(SensorSettingsTest, DisplayOrderComesFromTheChannels)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\"/>"));
    // With no channels there is no order to report, so the result is -1, and the sensor counts as
    // first and as the default.
    EXPECT_EQ(s.GetSensorDisplayOrder(), -1);
    EXPECT_TRUE(s.IsFirstSensorInOrder());
    EXPECT_TRUE(s.IsDefaultSensorForInterface());
    FakeWiredInterface& link = Attach(s, ZData::InterfaceType::Enum(1030));
    // The order is stored on the channel but counts only once the interface says that it keeps
    // one. Until then the sensor still reports -1.
    link.mChannels.first()->mSensorDisplayOrder = 2;
    EXPECT_EQ(s.GetSensorDisplayOrder(), -1) << "the interface keeps no display order";
    link.mHasSensorDisplayOrder = true;
    EXPECT_EQ(s.GetSensorDisplayOrder(), 2);
    EXPECT_TRUE(s.IsFirstSensorInOrder()) << "its only channel";
    EXPECT_FALSE(s.IsDefaultSensorForInterface());
    // This channel does not hold the sensor, yet its order of 0 comes before the sensor's 2, so
    // the sensor is no longer first. Once the interface stops keeping an order, the position in
    // the channel list decides instead, and there the sensor's channel leads.
    TorvuInterfaceChannel* second = link.AddChannel(2);
    second->mSensorDisplayOrder = 0;
    EXPECT_FALSE(s.IsFirstSensorInOrder()) << "the first channel holding it has order 2";
    link.mHasSensorDisplayOrder = false;
    EXPECT_TRUE(s.IsFirstSensorInOrder()) << "it holds the first of two channels";
}

} // namespace
