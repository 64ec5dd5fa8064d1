/*
 * Checks a single measurement built from an XML element: its defaults and fallbacks, its change
 * events, the conditions under which it passes data on, and the state it saves. The fixture wraps
 * the element in a sensor element, builds a fresh measurement from it and hands out a reference.
 * Events go to a recorder on the hardware singleton, which collects them until they are taken. The
 * measurement belongs to a bare sensor and has no interface, which also decides what happens at a
 * warning limit.
 */
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"

#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

class MeasurementTest : public ::testing::Test
{
protected:
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    // Each call destroys the measurement built before, so references from an earlier call must not
    // be used afterwards. The bare sensor object never receives the sensor name; it is present
    // just in the XML around the measurement. Both markers are filled in one pass, so a %1 inside
    // the measurement's own attributes survives.
    TorvuMeasurement& Build(const QString& measurementXml, const QString& sensorName = QStringLiteral("S"))
    {
        mDoc.setContent(QStringLiteral("<Sensor ID=\"7\" Name=\"%1\">%2</Sensor>").arg(sensorName, measurementXml));
        QDomElement e = mDoc.documentElement().firstChildElement();
        mMeasurement = std::make_unique<TorvuMeasurement>();
        mMeasurement->mSensor = &mSensor;
        mMeasurement->BuildFromDatasheet(e);
        return *mMeasurement;
    }

    // The string table has no entry for the tag Missing, which is what sends the name tests to
    // their fallback.
    HardwareCatalogueFolder mFolder{QStringLiteral("<Datasheets/>"),
                                    {{"enu", QStringLiteral("[MeasurementStrings]\nKnownTag=Known %1\n")}}};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
    QDomDocument mDoc;
    // Declared before the measurement, so it is destroyed after the measurement that points to it.
    TorvuSensor mSensor;
    std::unique_ptr<TorvuMeasurement> mMeasurement;
};

// Without attributes the ranges are 0 and no limit check is on. A typical bound that is left out
// takes the full range's bound: TypicalMin="0" stays 0 rather than -2, while the missing typical
// maximum becomes 8.
TEST_F(MeasurementTest, RangesDefaultToZeroAndFollowIntoTheTypicalRange)
{
    TorvuMeasurement& m = Build(R"(<Measurement ID="3" Name="X" Type="Rate"/>)");
    EXPECT_EQ(m.GetID(), 3);
    EXPECT_DOUBLE_EQ(m.GetMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(m.GetMaximum(), 0.0);
    EXPECT_DOUBLE_EQ(m.GetTypicalMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(m.GetTypicalMaximum(), 0.0);
    EXPECT_FALSE(m.mLimitCheck);
    EXPECT_DOUBLE_EQ(m.GetResolution(), 1e-6);
    EXPECT_EQ(m.GetTrelisMeasType(), 4);
    TorvuMeasurement& t = Build(R"(<Measurement Minimum="-2" Maximum="8" TypicalMin="0" Type="Rate"/>)");
    EXPECT_DOUBLE_EQ(t.GetTypicalMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(t.GetTypicalMaximum(), 8.0);
}

// The bound that is not given becomes -1e+50, so in practice the check works on the upper side
// alone.
TEST_F(MeasurementTest, WarningMaximumAloneSwitchesTheCheckOn)
{
    TorvuMeasurement& m = Build(R"(<Measurement WarningLimitMax="3" Type="Rate"/>)");
    EXPECT_TRUE(m.mLimitCheck);
    EXPECT_DOUBLE_EQ(m.mWarningMinimum, -1e+50);
    EXPECT_DOUBLE_EQ(m.mWarningMaximum, 3.0);
}

// A tag without a text falls back to the Name attribute, and the ordinal replaces %1: Own %1 with
// ordinal 2 becomes Own 2. If the surrounding sensor has no name, that fallback is not taken and
// the name starts with a question mark. A missing short name repeats the name.
TEST_F(MeasurementTest, NamesFallBackAndTakeTheOrdinal)
{
    TorvuMeasurement& own = Build(R"(<Measurement NameTag="Missing" Name="Own %1" ShortName="O%1" Ordinal="2"/>)");
    EXPECT_EQ(own.GetName(), QStringLiteral("Own 2"));
    EXPECT_EQ(own.GetShortName(), QStringLiteral("O2"));
    TorvuMeasurement& unnamed = Build(R"(<Measurement NameTag="Missing" Name="Own"/>)", QString());
    EXPECT_TRUE(unnamed.GetName().startsWith(QLatin1Char('?'))) << "no sensor name: no fallback";
    EXPECT_EQ(unnamed.GetShortName(), unnamed.GetName());
}

struct ColorCase
{
    const char* text;
    unsigned int argb;
};

class MeasurementColorTest : public MeasurementTest, public ::testing::WithParamInterface<ColorCase>
{
};

// Hexadecimal and decimal texts are taken as the complete colour value, so 255 stays 255 with no
// alpha bits added. A text that is no number gives 0xFFFFFFFF and still counts as a preference.
TEST_P(MeasurementColorTest, PreferredColourText)
{
    TorvuMeasurement& m = Build(QStringLiteral("<Measurement PreferredColor=\"%1\"/>").arg(GetParam().text));
    EXPECT_TRUE(m.HasPreferredColor());
    EXPECT_EQ(m.GetPreferredColor(), ZColor(GetParam().argb));
}

INSTANTIATE_TEST_SUITE_P(Texts, MeasurementColorTest,
                         ::testing::Values(ColorCase{"0xFF00FF00", 0xFF00FF00u}, ColorCase{"255", 255u},
                                           ColorCase{"green", 0xFFFFFFFFu}));

// Any text that does not parse as a number means no trigger; the 0x form is accepted. Each result
// is used within its own statement, before the next Build replaces the measurement.
TEST_F(MeasurementTest, SupportsTriggerNeedsANumber)
{
    EXPECT_FALSE(Build(R"(<Measurement SupportsTrigger="abc"/>)").GetCanSupportHardwareTrigger());
    EXPECT_TRUE(Build(R"(<Measurement SupportsTrigger="0x1"/>)").GetCanSupportHardwareTrigger());
    EXPECT_FALSE(Build(R"(<Measurement SupportsTrigger="0"/>)").GetCanSupportHardwareTrigger());
}

TEST_F(MeasurementTest, SetNameRaisesOnlyOnAChange)
{
    TorvuMeasurement& m = Build(R"(<Measurement Name="A"/>)");
    m.SetName("A");
    m.SetName("B");
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementNameChanged(B)"}));
}

// Unlike the name, the colour is not compared with the old one: two identical colours and one
// preference flag make three events.
TEST_F(MeasurementTest, ColourSettersAlwaysRaise)
{
    TorvuMeasurement& m = Build(R"(<Measurement Name="A"/>)");
    int raised = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void On(Zelka::IMeasurement&, Zelka::MeasurementPreferredColorChangedEventArgs&) { ++*count; }
    } counter;
    // Must be set before the first event, since the handler writes through this pointer.
    counter.count = &raised;
    m.MeasurementPreferredColorChanged.Subscribe(
        ZTwoArgDelegate<Counter, Counter, Zelka::IMeasurement&, Zelka::MeasurementPreferredColorChangedEventArgs&>(
            &counter, &Counter::On));
    m.SetPreferredColor(ZColor());
    m.SetPreferredColor(ZColor());
    m.SetHasColorPreference(false);
    EXPECT_EQ(raised, 3);
}

// All three points lie above the limit of 1 and are delivered in one event.
TEST_F(MeasurementTest, DeliveryAndTheLimitWarning)
{
    TorvuMeasurement& m = Build(R"(<Measurement Name="A" WarningLimitMax="1"/>)");
    mRecorder.Watch(m, "A");
    ZPointEx<double> points[] = {{0, 2}, {1, 3}, {2, 4}};
    m.OnReceiveData(points, 3);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(A: 0:2 1:3 2:4)"})) << "no interface: no warning event";
    EXPECT_TRUE(m.HasReceivedData());

    // One condition is switched at a time and undone again, so disabled, not valid and internal
    // each have to stop the data alone.
    m.SetDisabled(true);
    m.OnReceiveData(points, 1);
    m.SetDisabled(false);
    m.mValid = false;
    m.OnReceiveData(points, 1);
    m.mValid = true;
    m.mInternal = true;
    m.OnReceiveData(points, 1);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
}

// The flag is read when sampling starts and kept for that run. Clearing it midway changes nothing;
// data flows again after the next start.
TEST_F(MeasurementTest, IgnoreFlagIsTakenAtSamplingStart)
{
    TorvuMeasurement& m = Build(R"(<Measurement Name="A"/>)");
    mRecorder.Watch(m, "A");
    ZPointEx<double> point(0, 1);
    TorvuHardware::Instance()->mIgnoreIncomingData = true;
    m.StartSampling();
    m.OnReceiveData(&point, 1);
    // Also puts the singleton back to normal, as the flag would otherwise reach later tests.
    TorvuHardware::Instance()->mIgnoreIncomingData = false;
    m.OnReceiveData(&point, 1);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
    m.StartSampling();
    m.OnReceiveData(&point, 1);
    EXPECT_EQ(mRecorder.Take().size(), 1);
}

// State 3 means enabled and visible, 2 enabled but internal, 1 disabled and not internal. Each has
// to survive opening and saving.
TEST_F(MeasurementTest, ISEStateRoundTrip)
{
    QDomDocument doc;
    const std::pair<int, std::pair<bool, bool>> cases[] = {{3, {true, false}}, {2, {true, true}}, {1, {false, false}}};
    for (const auto& c : cases) {
        // A fresh measurement for each state, so nothing carries over from the previous round.
        TorvuMeasurement& m = Build(R"(<Measurement ID="4" Name="pH" IsISE="1"/>)");
        QDomElement e = doc.createElement("Measurement");
        // The saved element carries the UID of the measurement just built, so that the two belong
        // together.
        e.setAttribute("EUID", m.GetExperimentUID().toString());
        e.setAttribute("ConfiguredISEState", c.first);
        m.Open(e);
        EXPECT_EQ(m.IsEnabled(), c.second.first) << c.first;
        EXPECT_EQ(m.IsInternal(), c.second.second) << c.first;
        QDomElement saved = doc.createElement("Measurement");
        m.Save(saved);
        EXPECT_EQ(saved.attribute("ConfiguredISEState").toInt(), c.first);
    }
}

// The sample period is set after the measurement was built, so 0.25 has to be read from the sensor
// on request. Smoothing takes the first value off the interval, and switching the regular interval
// off makes it 0 whatever the sensor says.
TEST_F(MeasurementTest, RegularIntervalFollowsTheMacroAndTheSensor)
{
    TorvuMeasurement& m = Build(R"(<Measurement Name="A" Type="LinearConv"/>)");
    mSensor.mSamplePeriod = 0.25;
    EXPECT_TRUE(m.HasRegularTimeInterval());
    EXPECT_DOUBLE_EQ(m.GetRegularTimeInterval(), 0.25);
    EXPECT_TRUE(m.IsFirstValueOnInterval());
    m.SetSmoothing(3);
    EXPECT_FALSE(m.IsFirstValueOnInterval());
    m.SetHasRegularTimeInterval(false);
    EXPECT_DOUBLE_EQ(m.GetRegularTimeInterval(), 0.0);
}

} // namespace
