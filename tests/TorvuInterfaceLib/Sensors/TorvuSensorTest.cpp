/*
 * Builds sensors from datasheet XML and checks what they derive from it: periods, default and
 * internal measurements, calibrations, time stamps, validity, limit warnings and events. A test
 * calls Build first; UseRawDecoders may then swap the macros for fakes that read plain numbers,
 * and Attach ties the sensor to the channels of a fake interface, both working on the sensor Build
 * left in mSensor. Blocks of bytes then go through ProcessData, and what the sensor announces is
 * read back from mRecorder. Take hands out the events gathered since the previous Take, so its
 * place in a test decides which step an expected list covers.
 */
#include "FakeRawMacro.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"

#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Strings/QStringHelper.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

// Measurement 2 has no DataSize and names measurement 1 as its input, so the raw record is 2 bytes
// long although the sensor has two measurements.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="50" Name="Force" DefaultRate="10Hz" MaxRate="1000Hz">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Force" Type="UserCal" Inputs="1" Visible="1"/>
</Sensor>
</Sensors></Datasheets>)";

// Owns the sensor and the interface of one test. Both start out null, so a test that needs neither
// can make its own TorvuSensor on the stack.
class SensorTest : public ::testing::Test
{
protected:
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    // The sensor lists the interface's channels by raw pointer in mChannels, so it goes first,
    // while those channels still exist.
    void TearDown() override
    {
        mSensor.reset();
        mInterface.reset();
    }

    // The returned reference is good until the next Build or TearDown, because assigning the new
    // unique_ptr destroys the sensor built before.
    TorvuSensor& Build(const QString& xml)
    {
        mDoc.setContent(xml);
        QDomElement e = mDoc.documentElement();
        mSensor = std::make_unique<TorvuSensor>();
        mSensor->BuildFromDatasheet(e);
        return *mSensor;
    }

    // Every measurement decodes a u16 of its own, in measurement order.
    void UseRawDecoders()
    {
        for (TorvuMeasurement* m : qAsConst(mSensor->mMeasurements)) {
            // The measurement's old macro is deleted here and replaced below, so the manager's
            // list must be rebuilt before anything is decoded.
            delete m->mMacro;
            auto* macro = new FakeRawMacro(m);
            macro->mQueue.mMeasurement = m;
            macro->SetDataQueueSize(16384, true);
            m->mMacro = macro;
        }
        // The list is rebuilt from the new macros first, and the record size is then read from it.
        // ProcessData cuts blocks by that size: two fakes of 2 bytes each give records of 4 bytes.
        mSensor->mMacroManager.BuildMacroList(mSensor->mMeasurements);
        mSensor->mRawSampleSize = mSensor->mMacroManager.GetRawSampleSize();
    }

    // Links both ways: the channel gets the sensor and the sensor's mChannels gets the channel.
    // Needs Build to have run, since it passes on mSensor as it is. Numbers start at 1, so the
    // first channel is "CH 1", the text the qualified name test expects.
    void Attach(int channels = 1)
    {
        mInterface = std::make_unique<FakeWiredInterface>();
        for (int i = 0; i < channels; ++i) {
            TorvuInterfaceChannel* channel = mInterface->AddChannel(i + 1, QStringLiteral("CH %1").arg(i + 1));
            channel->SetSensor(mSensor.get());
            mSensor->mChannels.append(channel);
        }
    }

    // Declaration order sets the lifetimes: the catalogue folder exists before the recorder asks
    // for the TorvuHardware instance, and it is destroyed after the sensor, the interface and the
    // recorder.
    HardwareCatalogueFolder mFolder{QString::fromUtf8(kCatalogue)};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
    QDomDocument mDoc;
    std::unique_ptr<FakeWiredInterface> mInterface;
    std::unique_ptr<TorvuSensor> mSensor;
};

// The %1 takes the rate text. A record is 4 bytes, A's two before B's, so the bytes 1 0 2 0 give A
// = 1 and B = 2.
const char* kTwoRaw = R"(<Sensor ID="7" Name="Two" DefaultRate="%1">
  <Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2" Visible="1"/>
  <Measurement ID="2" Name="B" Type="RawAnalog" DataSize="2" Visible="1"/>
</Sensor>)";

// The rates turn into periods in seconds: 10Hz gives 0.1 and 1000Hz gives 0.001. No MaxBurstRate
// is given, so the burst period equals the fastest one. Measurements(false) leaves out the
// internal raw measurement and returns one entry, while Measurements(true) returns both.
TEST_F(SensorTest, BuildsFromTheCatalogueDatasheet)
{
    QDomElement element;
    ASSERT_TRUE(DatasheetManager::instance()->GetDatasheet(50, element));
    TorvuSensor sensor;
    ASSERT_TRUE(sensor.BuildFromDatasheet(element));
    EXPECT_EQ(sensor.GetName(), QStringLiteral("Force"));
    EXPECT_DOUBLE_EQ(sensor.mSamplePeriod, 0.1);
    EXPECT_DOUBLE_EQ(sensor.mFastestSamplePeriod, 0.001);
    EXPECT_DOUBLE_EQ(sensor.mFastestBurstSamplePeriod, 0.001);
    EXPECT_EQ(sensor.mRawSampleSize, 2);
    ASSERT_EQ(sensor.Measurements(false).size(), 1);
    EXPECT_EQ(sensor.Measurements(true).size(), 2);
    EXPECT_EQ(sensor.Measurements(false).first()->GetName(), QStringLiteral("Force"));
    EXPECT_TRUE(sensor.GetMeasurement(2)->IsDefaultMeasurement());
    EXPECT_TRUE(sensor.GetMeasurement(2)->IsPreferredMeasurement());
    EXPECT_FALSE(sensor.mZeroOnStart) << "a datasheet without ZeroOnStart turns it off";
    EXPECT_EQ(sensor.GetMeasurement(2)->GetInputMeasurement(), sensor.GetMeasurement(1));
    EXPECT_TRUE(sensor.SupportsCalibration()) << "a user calibration";
    EXPECT_FALSE(sensor.SupportsExtendedCalibration());
}

// Coefficients are dealt out four at a time to the FactoryCal macros in measurement order.
// Measurement 2 takes 1 to 4, so its last parameter is 4, and measurement 4 takes 5 to 8, so its
// first is 5. The UserCal between them is passed over and keeps its 0.
TEST_F(SensorTest, FactoryCalibrationsGoToTheFactoryMacrosInOrder)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7">
        <Measurement ID="1" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="2" Type="FactoryCal" Inputs="1" Params="0,0,1,1"/>
        <Measurement ID="3" Type="UserCal" Inputs="1" Params="0,0,1,1"/>
        <Measurement ID="4" Type="FactoryCal" Inputs="1" Params="0,0,1,1"/></Sensor>)");
    EXPECT_EQ(s.GetNumFactoryCalibrations(), 2);
    double c[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(s.ApplyFactoryCalibrations(2, c));
    EXPECT_DOUBLE_EQ(s.GetMeasurement(2)->mMacro->mParams[3], 4.0);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(4)->mMacro->mParams[0], 5.0);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(3)->mMacro->mParams[0], 0.0);
    // Three sets are more than the two factory calibrations present and are refused, while zero
    // sets count as success.
    EXPECT_FALSE(s.ApplyFactoryCalibrations(3, c));
    EXPECT_TRUE(s.ApplyFactoryCalibrations(0, c));
}

struct RateCase
{
    const char* text;
    double period;
};

class RateTextTest : public ::testing::TestWithParam<RateCase>
{
};

// A number with Hz is inverted, so 20Hz gives 1/20 = 0.05, and whole seconds are taken as they
// are. 0Hz gives 0 instead of a division by zero, and 0.5s also gives 0. Text without a number,
// even the empty one or a bare "s", falls back to 0.1.
TEST_P(RateTextTest, PeriodOfARateText)
{
    EXPECT_DOUBLE_EQ(TorvuSensor::PeriodFromRateText(QString::fromLatin1(GetParam().text)), GetParam().period)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, RateTextTest,
                         ::testing::Values(RateCase{"10Hz", 0.1}, RateCase{"20Hz", 0.05}, RateCase{"1s", 1.0},
                                           RateCase{"2s", 2.0}, RateCase{"0.5s", 0.0}, RateCase{"0Hz", 0.0},
                                           RateCase{"", 0.1}, RateCase{"abc", 0.1}, RateCase{"s", 0.1}));

// A MaxBurstRate of 0s counts as no limit of its own, so the burst period takes that of MaxRate,
// 1/50 = 0.02. The missing DefaultRate falls back to 0.1, and the slowest period stays 0.
TEST_F(SensorTest, BurstRateZeroCopiesTheFastestPeriod)
{
    TorvuSensor& s = Build(R"(<Sensor ID="9" MaxRate="50Hz" MaxBurstRate="0s"/>)");
    EXPECT_DOUBLE_EQ(s.mFastestBurstSamplePeriod, 0.02);
    EXPECT_DOUBLE_EQ(s.mSamplePeriod, 0.1) << "no DefaultRate";
    EXPECT_DOUBLE_EQ(s.mSlowestSamplePeriod, 0.0);
}

// One sensor to build: extra is pasted into the Sensor tag as attributes, and defaultIndex counts
// from 0.
struct DefaultCase
{
    int sensorId;
    int measurements;
    const char* extra;
    int defaultIndex; // -1 none
};

// Uses WithParamInterface beside SensorTest because TestWithParam would bring in a second
// ::testing::Test base.
class DefaultMeasurementTest : public SensorTest, public ::testing::WithParamInterface<DefaultCase>
{
};

TEST_P(DefaultMeasurementTest, PicksTheDefault)
{
    const DefaultCase c = GetParam();
    QString xml = QStringLiteral("<Sensor ID=\"%1\" %2>").arg(c.sensorId).arg(QString::fromLatin1(c.extra));
    for (int i = 0; i < c.measurements; ++i)
        xml += QStringLiteral("<Measurement ID=\"%1\" Type=\"Rate\"/>").arg(i + 1);
    xml += QStringLiteral("</Sensor>");
    TorvuSensor& s = Build(xml);
    // Checks each measurement, not just the expected one, so a second default would fail too. With
    // -1 no index matches and none may be the default.
    for (int i = 0; i < c.measurements; ++i)
        EXPECT_EQ(s.mMeasurements[i]->IsDefaultMeasurement(), i == c.defaultIndex) << i;
}

// Sensors 20010 and 30050 take their second measurement, but 20010 with a single one falls back to
// index 0. Sensor 5 takes its first, unless NoDefaultMeas is set.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultMeasurementTest,
                         ::testing::Values(DefaultCase{20010, 2, "", 1}, DefaultCase{20010, 1, "", 0},
                                           DefaultCase{30050, 3, "", 1}, DefaultCase{5, 2, "", 0},
                                           DefaultCase{5, 2, "NoDefaultMeas=\"1\"", -1}));

// The XML differs in nothing but the ID, and no Internal attribute is given, so the sensor ID
// alone decides the outcome.
TEST_F(SensorTest, AdapterMeasurementsOf1128AreInternal)
{
    const char* xml = R"(<Sensor ID="%1"><Measurement ID="1" Type="Rate"/></Sensor>)";
    EXPECT_TRUE(Build(QString::fromLatin1(xml).arg(1128)).mMeasurements[0]->IsInternal());
    EXPECT_TRUE(Build(QString::fromLatin1(xml).arg(1129)).mMeasurements[0]->IsInternal());
    EXPECT_FALSE(Build(QString::fromLatin1(xml).arg(266)).mMeasurements[0]->IsInternal());
    EXPECT_FALSE(Build(QString::fromLatin1(xml).arg(2055)).mMeasurements[0]->IsInternal());
}

TEST_F(SensorTest, RecordKIsStampedKTimesPeriodPlusOffset)
{
    TorvuSensor& s = Build(QString::fromLatin1(kTwoRaw).arg("4Hz"));
    UseRawDecoders();
    mRecorder.Watch(*s.mMeasurements[0], "A");
    s.StartSampling();
    s.mStartTimeOffset = 0.125;
    unsigned char block[] = {1, 0, 2, 0, 3, 0, 4, 0, 9}; // two records and a stray byte
    ASSERT_TRUE(s.ProcessData(block, sizeof block, false));
    // Counts whole records, not values or bytes. The next block goes on from this count, which is
    // why its record is stamped 0.625.
    EXPECT_EQ(s.mSampleCount, 2);
    ASSERT_TRUE(s.ProcessData(block, 4, false));
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(A: 0.125:1 0.375:3)", "NewData(A: 0.625:1)"}));
}

// With FirstSampleAtT1 the first record is stamped one period late, at 1/2Hz = 0.5 instead of 0.
TEST_F(SensorTest, FirstSampleAtT1StartsAtOnePeriod)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7" DefaultRate="2Hz" FirstSampleAtT1="1">
        <Measurement ID="1" Type="RawAnalog" DataSize="2"/></Sensor>)");
    UseRawDecoders();
    mRecorder.Watch(*s.mMeasurements[0], "A");
    s.StartSampling();
    unsigned char block[] = {5, 0};
    s.ProcessData(block, 2, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(A: 0.5:5)"}));
}

// With a factor of 3, the records 1 to 10 spread over three blocks must leave 1, 4, 7 and 10. The
// skip count therefore has to survive the end of a block: 4 closes the first block, 5 and 6 are
// skipped in the second, and 7 is kept.
TEST_F(SensorTest, SubSamplingContinuesAcrossBlocks)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7" DefaultRate="1s">
        <Measurement ID="1" Type="RawAnalog" DataSize="2"/></Sensor>)");
    UseRawDecoders();
    mRecorder.Watch(*s.mMeasurements[0], "A");
    s.StartSampling();
    s.mSubSampleFactor = 3;
    unsigned char block1[] = {1, 0, 2, 0, 3, 0, 4, 0, 7};
    unsigned char block2[] = {5, 0, 6, 0, 7, 0, 8, 0};
    unsigned char block3[] = {9, 0, 10, 0};
    s.ProcessData(block1, sizeof block1, false);
    s.ProcessData(block2, sizeof block2, false);
    s.ProcessData(block3, sizeof block3, false);
    EXPECT_EQ(mRecorder.Take(), QStringList({"NewData(A: 0:1)", "NewData(A: 1:4)", "NewData(A: 2:7)",
                                             "NewData(A: 3:10)"}));
    // Skipped records are not counted, so the kept ones are stamped 0, 1, 2 and 3 at a period of 1
    // s.
    EXPECT_EQ(s.mSampleCount, 4);
}

// A Rate measurement brings no bytes of its own, so there is no record length to cut the block by,
// and ProcessData has to return false.
TEST_F(SensorTest, NoRawBytesMeansNoRawData)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7"><Measurement ID="1" Type="Rate"/></Sensor>)");
    unsigned char block[] = {1, 2};
    EXPECT_FALSE(s.ProcessData(block, 2, false));
}

// Bit 0 of the validity bits belongs to A and bit 1 to B. C is calculated from B, so it loses and
// regains validity with B although it has no bit set here.
TEST_F(SensorTest, LostValidityBitsInvalidateDependents)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7" Name="V">
        <Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="2" Name="B" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="3" Name="C" Type="UserCal" Inputs="2"/>
        <SupportedCmd ID="64" Size="1"/></Sensor>)");
    // Comes from the Size of the supported command 64. A sensor with such a command starts with
    // its measurements invalid until the bits are first read.
    EXPECT_EQ(s.mValidMeasurementsSize, 1);
    EXPECT_FALSE(s.mMeasurements[0]->IsValid());
    for (TorvuMeasurement* m : qAsConst(s.mMeasurements)) {
        delete m->mMacro;
        // The cast gives both branches of the conditional one pointer type, since the two fakes
        // are different classes.
        m->mMacro = m->mID == 3 ? static_cast<TorvuMeasurementMacro*>(new FakeFollowMacro(m))
                                : new FakeRawMacro(m);
        // Holds measurement IDs, not indexes. It has to be filled before BuildMacroList, as it is
        // what ties C to B.
        m->mMacro->mInputIDs = m->mID == 3 ? QVector<int>{2} : QVector<int>{};
    }
    s.mMacroManager.BuildMacroList(s.mMeasurements);
    Attach();
    mInterface->mValidityBits = 0b11;
    s.InitMeasurementValidity();
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementValid(A)", "MeasurementValid(C)"}));

    // Clears B's bit. B changes silently because it is internal, and the one event comes from C,
    // which is also hidden while invalid.
    mInterface->mValidityBits = 0b01;
    s.PollForConnections();
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementInvalid(C)"})) << "B is internal";
    EXPECT_FALSE(s.mMeasurements[1]->IsValid());
    EXPECT_FALSE(s.mMeasurements[2]->IsVisible());
    EXPECT_TRUE(s.mMeasurements[0]->IsValid());
    s.PollForConnections();
    EXPECT_TRUE(mRecorder.Take().isEmpty()) << "nothing changed";

    mInterface->mValidityBits = 0b11;
    s.PollForConnections();
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementValid(C)"}));
    EXPECT_TRUE(s.mMeasurements[2]->IsValid());
    EXPECT_TRUE(s.mMeasurements[2]->IsVisible());
}

// A sensor without channels is not connected, and one lost channel out of two is enough to
// disconnect it. Sensor 21000 counts as connected with no channel at all, until it is marked as
// disconnected.
TEST_F(SensorTest, ConnectionNeedsEveryHoldingChannel)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7"/>)");
    EXPECT_FALSE(s.IsSensorConnected());
    Attach(2);
    EXPECT_TRUE(s.IsSensorConnected());
    mInterface->mChannels[1]->mConnected = false;
    EXPECT_FALSE(s.IsSensorConnected());
    TorvuSensor timer;
    timer.mSensorID = 21000;
    EXPECT_TRUE(timer.IsSensorConnected());
    timer.mMarkedAsDisconnected = true;
    EXPECT_FALSE(timer.IsSensorConnected());
}

// An extra RemoveReference must leave the count at 0, or the AddReference after it would return 0
// instead of 1.
TEST_F(SensorTest, ReferenceCountNeverGoesNegative)
{
    TorvuSensor s;
    EXPECT_EQ(s.RemoveReference(), 0);
    EXPECT_EQ(s.AddReference(), 1);
    EXPECT_EQ(s.RemoveReference(), 0);
    EXPECT_EQ(s.GetReferenceCount(), 0);
}

// All six values of the two blocks exceed the limit of 5, yet one error is announced.
// StartSampling arms the warning again, and because Named leaves the recorded events in place, the
// final count of 2 includes the first error.
TEST_F(SensorTest, LimitWarningOncePerRun)
{
    TorvuSensor& s = Build(R"(<Sensor ID="7">
        <Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2" WarningLimitMax="5"/></Sensor>)");
    UseRawDecoders();
    Attach();
    s.StartSampling();
    unsigned char block[] = {9, 0, 8, 0, 7, 0};
    s.ProcessData(block, sizeof block, false);
    s.ProcessData(block, sizeof block, false);
    EXPECT_EQ(mRecorder.Named("Error"), QStringList({"Error(1,3,false)"}));
    s.StartSampling();
    s.ProcessData(block, sizeof block, false);
    EXPECT_EQ(mRecorder.Named("Error").size(), 2);
}

// B is made internal after the build, so adding announces A alone, while removal announces both.
TEST_F(SensorTest, AddedEventsAndRemoval)
{
    TorvuSensor& s = Build(QString::fromLatin1(kTwoRaw).arg("1s"));
    s.mMeasurements[1]->mInternal = true;
    s.SendSensorAndMeasurementAddedEvents();
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorAdded(Two)", "BeginAddingMeasurements(Two)", "MeasurementAdded(A)",
                                             "EndAddingMeasurements(Two)"}));
    // Setting the name it already has announces nothing; the single event comes from the second
    // call.
    s.SetName("Two");
    s.SetName("Renamed");
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorNameChanged(Renamed)"}));
    // With true, the removal is announced as "kept" and the list stays at two. The destructor then
    // announces both measurements again, which is why four events follow.
    s.RemoveAllMeasurements(true);
    EXPECT_EQ(s.mMeasurements.size(), 2);
    mSensor.reset();
    EXPECT_EQ(mRecorder.Take(), QStringList({"MeasurementRemoved(A,kept)", "MeasurementRemoved(B,kept)",
                                             "MeasurementRemoved(A)", "MeasurementRemoved(B)"}));
}

// Within 20300 to 20304, the ID 20301 is the exception, so a plain range test on the ID would be
// wrong.
TEST_F(SensorTest, OutputVoltageSensors)
{
    TorvuSensor s;
    const std::pair<int, bool> cases[] = {{20300, true}, {20301, false}, {20302, true}, {20303, true}, {20304, true}};
    for (const auto& c : cases) {
        s.mSensorID = c.first;
        EXPECT_EQ(s.IsOutputVoltageSensor(), c.second) << c.first;
    }
}

TEST_F(SensorTest, QualifiedNameJoinsTheChannelText)
{
    const QString saved = QStringHelper::mMeasNameWithChannelFormat;
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1 (%2)");
    // The format is static and shared with other tests, so a destructor puts it back however this
    // test ends.
    struct Restore
    {
        QString format;
        ~Restore() { QStringHelper::mMeasNameWithChannelFormat = format; }
    } restore{saved};
    TorvuSensor& s = Build(R"(<Sensor ID="7" Name="Temp"/>)");
    EXPECT_EQ(s.GetQualifiedName(), QStringLiteral("Temp"));
    Attach();
    EXPECT_EQ(s.GetQualifiedName(), QStringLiteral("Temp (CH 1)"));
}

} // namespace

// The rest of the system sees a sensor's settings only through Zelka::ISensor.
TEST_F(SensorTest, SettingsAreReadThroughTheSensorInterface)
{
    TorvuSensor& built = Build(R"(<Sensor ID="21131" Name="Rotary" DefaultRate="20Hz" Model="PS-1" Gain="100"
        SupportsZeroOnStart="1" ZeroOnStart="1" NumInputs="2">
      <Measurement ID="1" Name="Angle" Type="RawDigital" DataSize="2"/>
      <Measurement ID="2" Name="Position" Type="RawDigital" DataSize="2"/>
    </Sensor>)");
    // The resolution of 360 and the rotation distance of 0.15 expected below do not appear in the
    // XML.
    built.SetSpecialSettings();
    const Zelka::ISensor& sensor = built;
    EXPECT_EQ(sensor.GetModel(), QStringLiteral("PS-1"));
    EXPECT_DOUBLE_EQ(sensor.GetDefaultSamplePeriod(), 0.05);
    EXPECT_EQ(sensor.GetNumInputs(), 2);
    // The datasheet's Gain="100" is reported as index 2, not as the gain itself.
    EXPECT_EQ(sensor.GetGainIndex(), 2);
    EXPECT_TRUE(sensor.SupportsZeroOnStart());
    EXPECT_TRUE(sensor.GetZeroOnStart());
    EXPECT_TRUE(sensor.HasResolutionSettings());
    EXPECT_EQ(sensor.GetResolution(), 360);
    EXPECT_TRUE(sensor.HasLinearScaleSettings());
    EXPECT_DOUBLE_EQ(sensor.GetRotationDistance(), 0.15);
    // The setters act on the sensor and the checks read through the const interface, so it has to
    // show current values, not those of the build.
    built.SetResolution(720);
    built.SetRotationDistance(0.3);
    built.SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum(3),
                                   ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity);
    built.SetZeroOnStart(false);
    EXPECT_EQ(sensor.GetResolution(), 720);
    EXPECT_DOUBLE_EQ(sensor.GetRotationDistance(), 0.3);
    EXPECT_EQ(int(sensor.GetUKTimingConfigurationType()), 3);
    EXPECT_EQ(sensor.GetUKTimingConfigurationMask(), ZData::UKTimingConfigurationEnableMeasurementMask::SpeedOrVelocity);
    EXPECT_FALSE(sensor.GetZeroOnStart());
    EXPECT_FALSE(sensor.IsDigitalAdapter());
    EXPECT_TRUE(sensor.IsSensorEnabled());
    EXPECT_TRUE(sensor.IsSensorTurnedOn());
}
