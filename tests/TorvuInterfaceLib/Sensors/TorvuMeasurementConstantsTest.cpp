/*
 * Exercises constant measurements of a sensor: setting, clamping, reading back, restoring and
 * saving a value, and where that value ends up. A test builds a sensor from inline XML or from the
 * small catalogue, may attach a fake wired link, changes a constant, and then compares what is
 * read back with the calls the link recorded and the events the recorder collected. Depending on
 * the sensor, the value lives in the measurement's own macro, in another measurement's macro or in
 * the probe. The hardware singleton is shared between tests, so adapters put on it have to be
 * taken off again. Taking the recorder's events empties it, which is why tests do so just before
 * the step they check.
 */
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"
#include "Sensors/SensorFixture.h"

#include "Catalogue/DatasheetManager.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace OstranaTest;

namespace {

// Datasheets found by sensor ID. They are also the source of the default values, so 343 and 35
// come back in the default and restore tests even after the constant was changed.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="900" Name="Sonar">
  <Measurement ID="1" Name="Speed of sound" Type="Constant" ConstType="SpeedOfSound" Value="343" Minimum="300"
               Maximum="400"/>
  <Measurement ID="2" Name="Raw" Type="RawAnalog" DataSize="2"/>
</Sensor>
<Sensor ID="2049" Name="Oxygen">
  <Measurement ID="1" Name="Salinity" Type="Constant" ConstType="Salinity" Value="35"/>
</Sensor>
</Sensors></Datasheets>)";

// Display texts for the tags Low and High. The other tags used in value lists below have no entry
// here.
const char* kStrings = "[MeasurementStrings]\nLow=Low range\nHigh=High range\n";

// Records the digit counts a measurement announces.
class DigitsRecorder : public ZEventHandlerHost
{
public:
    // Subscribes on construction, so digit counts announced before this object exists are not
    // recorded.
    explicit DigitsRecorder(Zelka::IMeasurement& measurement)
    {
        measurement.MeasurementNumFmtDigitsCountChanged.Subscribe(
            ZTwoArgDelegate<DigitsRecorder, DigitsRecorder, Zelka::IMeasurement&,
                            Zelka::MeasurementNumFmtDigitsCountChangedEventArgs&>(this, &DigitsRecorder::On));
    }
    void On(Zelka::IMeasurement&, Zelka::MeasurementNumFmtDigitsCountChangedEventArgs& args)
    {
        mCounts << args.mDigitsCount;
    }
    QList<int> mCounts;
};

// Gives the bytes of a float with the lowest first. Shifting the bit pattern makes the result
// independent of the host's byte order: 1.5 is 0x3FC00000 and becomes 00 00 C0 3F.
QByteArray FloatBytes(float value)
{
    unsigned char bytes[4];
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return QByteArray(reinterpret_cast<const char*>(bytes), 4);
}

class MeasurementConstantsTest : public SensorFixture
{
protected:
    void SetUp() override { HardwareCatalogueFolder::Load(); }
    // Takes the sensors off the shared digital interface before they are destroyed, since it was
    // given plain pointers to them and outlives the test. The sensors then go before the links
    // they were attached to.
    void TearDown() override
    {
        if (TrelisDigitalInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface()) {
            for (auto& sensor : mSensors)
                digital->RemoveAdapter(sensor.get());
            digital->ClearAllInputs();
        }
        mSensors.clear();
        mInterfaces.clear();
    }

    // Relies on the catalogue loaded in SetUp; the element found there is built like inline XML.
    TorvuSensor& FromCatalogue(int id)
    {
        QDomElement element;
        DatasheetManager::instance()->GetDatasheet(id, element);
        return Build(element);
    }

    // Ties sensor and channel together in both directions, as the channel must know its sensor and
    // the sensor looks for its link through its channels. The links are held by pointer, so the
    // returned reference stays valid when a further link is added.
    FakeWiredInterface& Attach(TorvuSensor& sensor, int channelId = 3)
    {
        mInterfaces.push_back(std::make_unique<FakeWiredInterface>());
        FakeWiredInterface& link = *mInterfaces.back();
        TorvuInterfaceChannel* channel = link.AddChannel(channelId);
        channel->SetSensor(&sensor);
        sensor.mChannels.append(channel);
        return link;
    }

    // Members are constructed before SetUp runs, so the folder is in place when the catalogue is
    // loaded.
    HardwareCatalogueFolder mFolder{QString::fromUtf8(kCatalogue), {{"enu", QString::fromUtf8(kStrings)}}};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
};

struct ClampCase
{
    // Attribute text pasted as it stands into the Measurement element.
    const char* limits;
    double set;
    double stored;
};

class ClampTest : public MeasurementConstantsTest, public ::testing::WithParamInterface<ClampCase>
{
};

// With limits 0 and 100, 150 is stored as 100 and -5 as 0, while 42.5 passes unchanged. Equal
// limits such as 5 and 5 count as no range, so 150 stays 150.
TEST_P(ClampTest, ConstantIsClampedOnlyWithinARealRange)
{
    const ClampCase c = GetParam();
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\" Name=\"S\"><Measurement ID=\"1\" Name=\"K\" "
                                          "Type=\"Constant\" Value=\"1\" %1/></Sensor>")
                               .arg(c.limits));
    TorvuMeasurement* k = s.GetMeasurement(1);
    k->SetConstantValue(c.set);
    EXPECT_DOUBLE_EQ(k->GetConstantValue(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Limits, ClampTest,
                         ::testing::Values(ClampCase{"Minimum=\"0\" Maximum=\"100\"", 150, 100},
                                           ClampCase{"Minimum=\"0\" Maximum=\"100\"", -5, 0},
                                           ClampCase{"Minimum=\"0\" Maximum=\"100\"", 42.5, 42.5},
                                           ClampCase{"", 150, 150},
                                           ClampCase{"Minimum=\"5\" Maximum=\"5\"", 150, 150}));

// A value list alternates tags and numbers, and each tag is replaced by its localized text.
// Low:1:High:2 gives two names and two numbers; dropping the last part leaves two names but one
// number, so the two lists may differ in length.
TEST_F(MeasurementConstantsTest, ValuesAlternateLocalizedNamesAndNumbers)
{
    TorvuSensor& s = Build(R"(<Sensor ID="50" Name="S">
        <Measurement ID="1" Name="Four" Type="Constant" Values="Low:1:High:2" HasCustom="1"/>
        <Measurement ID="2" Name="Three" Type="Constant" Values="Low:1:High"/>
        <Measurement ID="3" Name="None" Type="Constant"/></Sensor>)");
    QStringList names;
    QVector<double> values;
    bool custom = false;
    EXPECT_TRUE(s.GetMeasurement(1)->GetConstantValues(names, values, custom));
    EXPECT_EQ(names, QStringList({"Low range", "High range"}));
    EXPECT_EQ(values, QVector<double>({1.0, 2.0}));
    EXPECT_TRUE(custom);
    // The same variables are passed again: two names rather than four show that the lists are
    // replaced, and the flag has to go back from true to false.
    EXPECT_TRUE(s.GetMeasurement(2)->GetConstantValues(names, values, custom));
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(values, QVector<double>({1.0}));
    EXPECT_FALSE(custom);
    // Without a value list the call reports false.
    EXPECT_FALSE(s.GetMeasurement(3)->GetConstantValues(names, values, custom));
}

// The lookup is case sensitive, and a text it does not know gives 0.
TEST_F(MeasurementConstantsTest, ConstantTypesAreReadByName)
{
    TorvuSensor& s = FromCatalogue(900);
    EXPECT_EQ(s.GetMeasurement(1)->GetConstantType(), 1);
    EXPECT_EQ(s.FindMeasurementByConstType(1), s.GetMeasurement(1));
    EXPECT_EQ(TorvuMeasurement::ConstantTypeFromText(QStringLiteral("Salinity")), 6);
    EXPECT_EQ(TorvuMeasurement::ConstantTypeFromText(QStringLiteral("salinity")), 0);
}

// The marker takes the ID of the measurement whose macro the divisor acts on: 2 is the scaled one,
// 9 exists nowhere in this sensor.
const char* kDivider = R"(<Sensor ID="50" Name="S">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Scaled" Type="UserCal" Inputs="1" Params="0,0,1,10"/>
  <Measurement ID="3" Name="Divisor" Type="Constant" Value="1" CalibrationID="%1"/>
</Sensor>)";

// Setting the divisor to 4 stores 10 / 4 = 2.5 in the other macro, and reading turns it round: 10
// / 2.5 = 4. A divisor of 0 leaves 2.5 in place, yet it is kept in the divisor's own point and
// still raises the event.
TEST_F(MeasurementConstantsTest, ACalibrationConstantDividesTheOtherMacrosNumerator)
{
    TorvuSensor& s = Build(QString::fromLatin1(kDivider).arg(2));
    TorvuMeasurement* divisor = s.GetMeasurement(3);
    // Points into the macro itself, so later changes show up here without fetching it again.
    double* params = s.GetMeasurement(2)->mMacro->mParams;
    mRecorder.Take();
    divisor->SetConstantValue(4.0);
    EXPECT_DOUBLE_EQ(params[2], 2.5);
    EXPECT_DOUBLE_EQ(divisor->GetConstantValue(), 4.0) << "read back from the other macro";
    divisor->SetConstantValue(0.0);
    EXPECT_DOUBLE_EQ(params[2], 2.5) << "no division by zero";
    EXPECT_DOUBLE_EQ(divisor->mMacro->mPoint.y, 0.0);
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorConstantChanged(S,Divisor)", "SensorConstantChanged(S,Divisor)"}));
    // Reading divides by this parameter, so a zero here has to give 0 as well.
    params[2] = 0.0;
    EXPECT_DOUBLE_EQ(divisor->GetConstantValue(), 0.0);
}

// With no measurement 9 to act on, the value 4 reaches the divisor's own point but reading gives
// 0, and no change event is raised.
TEST_F(MeasurementConstantsTest, ACalibrationConstantWithoutItsMeasurementStopsBeforeNotifying)
{
    TorvuSensor& s = Build(QString::fromLatin1(kDivider).arg(9));
    mRecorder.Take();
    s.GetMeasurement(3)->SetConstantValue(4.0);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(3)->mMacro->mPoint.y, 4.0);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(3)->GetConstantValue(), 0.0);
    EXPECT_TRUE(mRecorder.Take().isEmpty());
}

// In the digit counts, the number before the bar is the ID of the selecting measurement, and the
// rest are counts by range index. For 5|1:2:3, index 2 of measurement 5 means 3 digits.
// Measurement 5 offers four ranges but there are three counts, which leaves index 3 without one.
const char* kRanges = R"(<Sensor ID="50" Name="S">
  <Measurement ID="5" Name="Range" Type="Constant" IsRange="1" Values="Low:1:Mid:2:High:3:Top:4" Value="1"/>
  <Measurement ID="6" Name="Gain" Type="Constant" Values="A:1:B:2" Value="1"/>
  <Measurement ID="7" Name="Reading" Type="Rate" RangeSettingsDigitsCounts="5|1:2:3" Precision="4"/>
  <Measurement ID="8" Name="Other" Type="Rate" RangeSettingsDigitsCounts="6|7:8"/>
</Sensor>)";

// The value 3.0 is third in the list, so the index is 2. That index goes to the link with channel
// 3, picks the digit count 3 for the reading and raises the constant event before the range event.
TEST_F(MeasurementConstantsTest, RangeSelectionReachesTheInterfaceAndThePrecision)
{
    TorvuSensor& s = Build(QString::fromLatin1(kRanges));
    FakeWiredInterface& link = Attach(s, 3);
    TorvuMeasurement* range = s.GetMeasurement(5);
    TorvuMeasurement* reading = s.GetMeasurement(7);
    DigitsRecorder digits(*reading);
    mRecorder.Take();
    range->SetConstantValue(3.0);
    EXPECT_EQ(range->GetRangeSettingsIndex(), 2);
    EXPECT_EQ(reading->GetPrecision(), 3.0);
    EXPECT_EQ(digits.mCounts, QList<int>({3}));
    EXPECT_EQ(link.mRanges, (QList<QPair<int, int>>{{3, 2}}));
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorConstantChanged(S,Range)", "SensorRangeChanged(S,Range)"}));
    EXPECT_EQ(s.GetMeasurement(8)->GetPrecision(), 2.0) << "it follows another selector";

    range->SetConstantValue(4.0);
    EXPECT_EQ(reading->GetPrecision(), 3.0) << "no digit count for index 3";
    // 2.5 matches no listed value. The index becomes -1, and the link is still told so.
    range->SetConstantValue(2.5);
    EXPECT_EQ(link.mRanges.last(), qMakePair(3, -1)) << "a value outside the list";
    EXPECT_EQ(range->GetRangeSettingsIndex(), -1);
    // Measurement 8 names this one as its selector, but it is not marked as a range, so its change
    // leaves the precision at 2.
    s.GetMeasurement(6)->SetConstantValue(2.0);
    EXPECT_EQ(reading->GetPrecision(), 3.0) << "not its selector";
    EXPECT_EQ(s.GetMeasurement(8)->GetPrecision(), 2.0) << "only range measurements drive precisions";
    EXPECT_EQ(s.GetMeasurement(6)->GetRangeSettingsIndex(), -1) << "not a range";
}

// The interface is set directly and no channel is added, so the index 1 for the value 2.0 is sent
// with channel number 0.
TEST_F(MeasurementConstantsTest, RangeOnASensorWithoutChannelsGoesToChannelZero)
{
    TorvuSensor& s = Build(QString::fromLatin1(kRanges));
    FakeWiredInterface link;
    s.SetInterface(&link);
    s.GetMeasurement(5)->SetConstantValue(2.0);
    EXPECT_EQ(link.mRanges, (QList<QPair<int, int>>{{0, 1}}));
    // The link is a local variable and the sensor lives until TearDown, so the pointer has to be
    // dropped before the link goes out of scope.
    s.SetInterface(nullptr);
}

// Once a link is attached, setting sends the command byte 0x33 and then the four float bytes, both
// on channel 6. Reading sends 0x36 and takes four bytes as the reply.
TEST_F(MeasurementConstantsTest, SerialLinkSensorsKeepTheConstantAsAFloat)
{
    TorvuSensor& s = Build(R"(<Sensor ID="236" Name="S"><Measurement ID="1" Name="K" Type="Constant" Value="1"/>
        </Sensor>)");
    TorvuMeasurement* k = s.GetMeasurement(1);
    k->SetConstantValue(2.0);
    EXPECT_DOUBLE_EQ(k->GetConstantValue(), 2.0) << "without an interface the value stays here";
    FakeWiredInterface& link = Attach(s, 6);
    k->SetConstantValue(1.5);
    ASSERT_EQ(link.mSpiWrites.size(), 2);
    EXPECT_EQ(link.mSpiWrites[0], qMakePair(6, QByteArray("\x33", 1)));
    EXPECT_EQ(link.mSpiWrites[1], qMakePair(6, FloatBytes(1.5f)));
    // Cleared so that the comparison below sees just what the read sends.
    link.mSpiWrites.clear();
    link.mSpiReplies.push_back(FloatBytes(0.1f));
    // The probe holds a float, and 0.1f widened to double is not the double 0.1; the expected
    // value has to take the same path.
    EXPECT_DOUBLE_EQ(k->GetConstantValue(), double(0.1f));
    EXPECT_EQ(link.mSpiWrites, (QList<QPair<int, QByteArray>>{{6, QByteArray("\x36", 1)}}));
    // The single scripted reply is used up. The result is 0 and not the value last set or read.
    EXPECT_DOUBLE_EQ(k->GetConstantValue(), 0.0) << "a failed read gives 0";
}

// While the probe holds no constant the reading is 0, even though the datasheet says 35. The
// default still comes from the datasheet, and restoring removes the probe's constant and puts 35
// into the local point.
TEST_F(MeasurementConstantsTest, SalinityLivesInTheProbe)
{
    TorvuSensor& s = FromCatalogue(2049);
    TorvuMeasurement* salinity = s.GetMeasurement(1);
    FakeWiredInterface& link = Attach(s);
    EXPECT_DOUBLE_EQ(salinity->GetConstantValue(), 0.0) << "the probe holds none yet";
    salinity->SetConstantValue(30.0);
    EXPECT_EQ(link.mConstantWrites, QList<double>({30.0}));
    // Changed directly on the link, so a reading of 31 must have come from there and not from the
    // 30 set before.
    link.mConstant = 31.0;
    EXPECT_DOUBLE_EQ(salinity->GetConstantValue(), 31.0);
    EXPECT_DOUBLE_EQ(salinity->GetDefaultConstantValue(), 35.0);
    salinity->RestoreConstantValue();
    EXPECT_EQ(link.mConstantRemovals, 1);
    EXPECT_DOUBLE_EQ(salinity->mMacro->mPoint.y, 35.0);
}

// Both constants are set, but a single write arrives: the one of type TDSConst.
TEST_F(MeasurementConstantsTest, TdsConstantIsWrittenButReadHere)
{
    TorvuSensor& s = Build(R"(<Sensor ID="2033" Name="S">
        <Measurement ID="1" Name="TDS" Type="Constant" ConstType="TDSConst" Value="0.5"/>
        <Measurement ID="2" Name="Other" Type="Constant" Value="1"/></Sensor>)");
    FakeWiredInterface& link = Attach(s);
    link.mHasConstant = true;
    link.mConstant = 9.0;
    s.GetMeasurement(1)->SetConstantValue(0.65);
    s.GetMeasurement(2)->SetConstantValue(2.0);
    EXPECT_EQ(link.mConstantWrites, QList<double>({0.65}));
    EXPECT_DOUBLE_EQ(s.GetMeasurement(1)->GetConstantValue(), 0.65);
}

// Restoring puts 343 back in place of 350 without raising the change event that setting a value
// raises.
TEST_F(MeasurementConstantsTest, DefaultAndRestoreComeFromTheDatasheet)
{
    TorvuSensor& s = FromCatalogue(900);
    TorvuMeasurement* speed = s.GetMeasurement(1);
    speed->SetConstantValue(350.0);
    EXPECT_DOUBLE_EQ(speed->GetDefaultConstantValue(), 343.0);
    mRecorder.Take();
    speed->RestoreConstantValue();
    EXPECT_DOUBLE_EQ(speed->GetConstantValue(), 343.0);
    EXPECT_TRUE(mRecorder.Take().isEmpty()) << "a restore notifies nobody";
    speed->mMacro->mPoint.y = 7.0;
    EXPECT_DOUBLE_EQ(s.GetMeasurement(2)->GetDefaultConstantValue(), 0.0) << "not a constant: its point value";
    // Sensor 51 is not in the catalogue, so its default falls back to the 4 it was built with.
    TorvuSensor& unknown = Build(R"(<Sensor ID="51"><Measurement ID="1" Type="Constant" Value="4"/></Sensor>)");
    EXPECT_DOUBLE_EQ(unknown.GetMeasurement(1)->GetDefaultConstantValue(), 4.0) << "no datasheet";
}

// A photogate spacing is editable until its probe sits in an adapter with ID 266 or 2055; adapter
// 1128 leaves it editable. Other constants stay editable behind all three.
TEST_F(MeasurementConstantsTest, AdapterFixedSpacingIsNotEditable)
{
    const char* gate = R"(<Sensor ID="60" Name="Gate"><Measurement ID="1" Name="Spacing" Type="Constant"
        IsPhotogateSpacing="1"/><Measurement ID="2" Name="Flag" Type="Constant"/></Sensor>)";
    TrelisDigitalInterface* digital = TorvuHardware::Instance()->GetTrelisDigitalInterface(false);
    for (int adapterId : {266, 2055, 1128}) {
        TorvuSensor& adapter = Build(QStringLiteral("<Sensor ID=\"%1\"/>").arg(adapterId));
        TorvuSensor& probe = Build(QString::fromLatin1(gate));
        EXPECT_TRUE(probe.GetMeasurement(1)->IsConstantEditable()) << "no channel";
        // The adapter is registered first, because its input channel is then looked up on the
        // digital interface by that adapter.
        digital->AddAdapter(&adapter, -1);
        TorvuInterfaceChannel* input = digital->GetInputChannel(&adapter, 0);
        input->SetSensor(&probe);
        probe.mChannels.append(input);
        EXPECT_EQ(probe.GetMeasurement(1)->IsConstantEditable(), adapterId == 1128) << adapterId;
        EXPECT_TRUE(probe.GetMeasurement(2)->IsConstantEditable()) << "not a spacing";
    }
}

// Saving writes 2.5 into the Value attribute, but leaves the attribute out for a constant marked
// as stored on the sensor.
TEST_F(MeasurementConstantsTest, DocumentKeepsTheValueUnlessTheSensorDoes)
{
    TorvuSensor& s = Build(R"(<Sensor ID="50" Name="S">
        <Measurement ID="1" Name="K" Type="Constant" Value="1" Minimum="0" Maximum="10"/>
        <Measurement ID="2" Name="Kept" Type="Constant" Value="1" StoreValueOnSensor="1"/></Sensor>)");
    s.GetMeasurement(1)->SetConstantValue(2.5);
    QDomDocument doc;
    QDomElement saved = doc.createElement(QStringLiteral("Measurement"));
    QDomElement kept = doc.createElement(QStringLiteral("Measurement"));
    s.GetMeasurement(1)->Save(saved);
    s.GetMeasurement(2)->Save(kept);
    EXPECT_EQ(saved.attribute(QStringLiteral("Value")), QStringLiteral("2.5"));
    EXPECT_FALSE(kept.hasAttribute(QStringLiteral("Value")));
    // 50 lies above the maximum of 10. Opening applies the same limits as setting does, so 10 is
    // stored, and the change event is raised too.
    saved.setAttribute(QStringLiteral("Value"), 50);
    mRecorder.Take();
    s.GetMeasurement(1)->Open(saved);
    EXPECT_DOUBLE_EQ(s.GetMeasurement(1)->GetConstantValue(), 10.0) << "opened through the clamp";
    EXPECT_EQ(mRecorder.Take(), QStringList({"SensorConstantChanged(S,K)"}));
}

} // namespace
