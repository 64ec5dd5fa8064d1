/*
 * Holds the ZData enumerations and fixed identifiers to literal numbers, texts and predicate
 * answers. The identifier tests convert in both directions between ExperimentUID and text, while
 * the predicate tests probe numbers at and beside the edges of each set, often by casting a raw
 * number to the enum so that unnamed values are tried too. The name tests index the static tables
 * directly by number. The two sensor tests complement each other: one checks which ids a predicate
 * takes in, the other that the named ids keep their values. The tests share no state and can run
 * in any order.
 */
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataNotifications.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZInterfaceType.h"
#include "Enumerations/ZSensorID.h"
#include "Units/ZUnitType.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace ZData;

TEST(ExperimentUIDTest, NullTextFormRoundTrips)
{
    // The null id has an ordinary text form, all zeros in braces, and not an empty text. Code that
    // writes ids can therefore write a null one and read the same value back.
    const QString text = ExperimentUID::Null.toString();
    EXPECT_EQ(text, QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(ExperimentUID(text), ExperimentUID::Null);
    // Text that cannot be parsed gives the null id and raises no error, so a caller cannot tell a
    // malformed id from a stored null one by the result alone.
    EXPECT_EQ(ExperimentUID(QStringLiteral("not a uuid")), ExperimentUID::Null);
    // The list holds addresses, so the loop compares the constants themselves. They are separate
    // names for one value: an id that equals NullSetID equals NullDataSourceID as well, and
    // comparing does not tell which kind was meant.
    for (const ExperimentUID* id : {&NullDataSourceID, &NullSetID, &NullUniqueID, &NullUniqueGroupID,
                                    &NullSelectionID, &NullSelectionScopeID})
        EXPECT_EQ(*id, ExperimentUID::Null);
}

TEST(ExperimentUIDTest, FixedIdentifiersHaveTheirTextForms)
{
    // The id member is a reference, so each row is bound to the library's own constant and not to
    // a copy. The text beside it is written out by hand, which means that a changed constant
    // cannot change its expected value along with it.
    const struct {
        const ExperimentUID& id;
        const char* text;
    } cases[] = {
        {MasterWavelengthMeasurementID, "{e84ffdb8-b59b-4345-a43f-f3e60defb16a}"},
        {MasterIndexSourceID, "{da3ad186-f6ed-4e83-bd4e-51e095f10e7a}"},
        {MasterFrequencySourceID, "{0810032a-ec91-4ebd-8695-4e2c85c1046f}"},
        {UseCurrentSourceID, "{5c6e25b5-d97c-4272-a606-6f0d90ed0b9e}"},
        {InvalidSetID, "{547fbaf3-2633-4e9b-a32b-6fb9d184daae}"},
        {LatestDataSet, "{7ccc2ef6-49bc-4761-8470-aa7c8aef7a14}"},
        {AutoSetID, "{dda94ba9-0a86-441f-bf48-b4db4dbf23e8}"},
        {IndexSetID, "{af301ef8-d96e-4f20-91b8-e0de8a42b7a4}"},
        {FrequencySetID, "{c5afb57e-0eaf-42a5-b765-80343c225c82}"},
        {ReplaySetID, "{5675216e-e59d-4550-a540-c7e8bc8f9a58}"},
        {RunParamReferenceDataSetID, "{f88ead6d-7984-4edf-9f34-67fcfb3dfd1f}"},
        {TrialParamReferenceDataSetID, "{00d9c033-7e90-47c6-b2e6-cd79881d2dc2}"},
        {DataParameter::RunNumber, "{220b6554-b900-48d4-af7c-c26c715b1d8a}"},
        {DataParameter::RunName, "{6146dbbd-4655-4ef2-8e97-41077f540fc8}"},
        {DataParameter::RunStartTime, "{41d3da07-5078-4629-9782-ff43029a85e3}"},
        {DataParameter::RunStopTime, "{ecbdf5bb-eb82-4582-8911-6c8a4dff66ad}"},
        {DataParameter::RecordingStartTime, "{149d498d-e8f6-4fb8-87d9-b758b638fc99}"},
        {DataParameter::SampleRates, "{fb92178f-ac57-4584-85f8-6811bc7dde57}"},
        {DataParameter::RecordingMode, "{d40562c1-14e5-4e12-a093-f0bc8de69b67}"},
        {DataParameter::TrialID, "{cd5d1d79-9546-4f6f-81a8-0e634c61d264}"},
        {DataParameter::RunComment, "{ed54804f-c3e7-4f21-877a-094d5778bdb4}"},
        {DataParameter::TrialNumber, "{975395ad-82cf-40e4-8854-6dfa4e36ce14}"},
        {DataParameter::TrialName, "{e3fb4bb1-dfd8-4788-af33-fb8721665f9c}"},
    };
    // Each row is tried three ways: id to text, text to id, and upper-case text to id. Writing
    // gives lower-case hex digits in braces, while reading takes either case. Code that compares
    // the texts instead of the ids would miss a match that differs only in case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(ExperimentUID(QString::fromLatin1(c.text)), c.id);
        EXPECT_EQ(ExperimentUID(QString::fromLatin1(c.text).toUpper()), c.id);
    }
}

TEST(DataGroupTest, NamesAndPredicates)
{
    EXPECT_EQ(DataParameter::DataGroup::GetDataGroupName(DataParameter::DataGroup::Trial), "Trial");
    // 4096 is named UserDefined while 4097, just above it, is already invalid, so the user-defined
    // name is not given to everything from 4096 up.
    EXPECT_EQ(DataParameter::DataGroup::GetDataGroupName(DataParameter::DataGroup::Enum(4096)), "UserDefined");
    for (int v : {0, 12, -1, 13, 4097})
        EXPECT_EQ(DataParameter::DataGroup::GetDataGroupName(DataParameter::DataGroup::Enum(v)),
                  "InvalidDataGroupEnum") << v;
    // The predicates do not depend on a group having a name: 12 gives InvalidDataGroupEnum above,
    // yet its sets are still deleted as a group. Each predicate has its own set of groups, so a
    // new group has to be considered for every one of them.
    EXPECT_TRUE(DataParameter::DataGroup::DeleteAllSetsInGroup(DataParameter::DataGroup::Enum(12)));
    EXPECT_TRUE(DataParameter::DataGroup::RenameAllSetsInGroup(DataParameter::DataGroup::Enum(11)));
    EXPECT_FALSE(DataParameter::DataGroup::IsSnapshotData(DataParameter::DataGroup::Enum(12)));
    EXPECT_TRUE(DataParameter::DataGroup::IsSnapshotData(DataParameter::DataGroup::Enum(8)));
}

TEST(DataSourceTypeTest, Predicates)
{
    using T = DataSourceType;
    // The types do not form one ladder, and neighbouring numbers can differ. 201 is media but does
    // not support IDataMeasurement, while 202 does; 1017 supports it, while 1018 is not a data
    // measurement. 1005 counts as derived from a calculation without being a calculation itself,
    // so a caller that wants both has to ask both questions.
    EXPECT_TRUE(T::IsCalculation(T::Enum(101)));
    EXPECT_FALSE(T::IsDataMeasurement(T::Enum(101)));
    EXPECT_FALSE(T::SupportsIDataMeasurement(T::Enum(201)));
    EXPECT_TRUE(T::SupportsIDataMeasurement(T::Enum(202)));
    EXPECT_TRUE(T::SupportsIDataMeasurement(T::Enum(1017)));
    EXPECT_FALSE(T::IsDataMeasurement(T::Enum(1018)));
    EXPECT_TRUE(T::IsCalculationDerived(T::Enum(1005)));
    EXPECT_FALSE(T::IsCalculation(T::Enum(1005)));
    EXPECT_TRUE(T::IsIndependentMeasurementType(T::Enum(1008)));
    EXPECT_FALSE(T::IsIndependentMeasurementType(T::Enum(1000)));
    EXPECT_TRUE(T::IsRunParameterDataSource(T::Enum(1016)));
    EXPECT_FALSE(T::IsRunParameterDataSource(T::Enum(1015)));
    EXPECT_TRUE(T::IsMedia(T::Enum(201)));
}

TEST(EnumerationPredicatesTest, InterfacesUnitsFiltersAdapters)
{
    using I = InterfaceType;
    // 1279 is the last number of the wireless range and 1280 the first beyond it. Being
    // non-configurable is a separate question: 24 is, while 1057, inside the range, is not.
    EXPECT_TRUE(I::IsWirelessSensorInterface(I::Enum(1279)));
    EXPECT_FALSE(I::IsWirelessSensorInterface(I::Enum(1280)));
    EXPECT_TRUE(I::IsNonConfigurableWirelessSensorInterface(I::Enum(24)));
    EXPECT_FALSE(I::IsNonConfigurableWirelessSensorInterface(I::Enum(1057)));
    EXPECT_FALSE(I::IsWirelessSensorInterface6(I::Enum(24)));
    EXPECT_TRUE(I::InterfaceDisdainsCommonSamplingRate(I::Enum(1064)));
    // This one takes a plain number and not an InterfaceType value. The same 2086 is the value of
    // SensorID::NoRemoteLogSensor further down.
    EXPECT_TRUE(I::InterfaceSensorPrefersNotToLogRemoteData(2086));

    // 0x80FF has bit 0x8000 set and 0x7FFF does not. -1 has that bit set too, since all its bits
    // are ones, but must still be refused; testing the bit alone would let it through.
    EXPECT_TRUE(UnitType::IsCustomUnitType(UnitType::Enum(0x80FF)));
    EXPECT_FALSE(UnitType::IsCustomUnitType(UnitType::Enum(0x7FFF)));
    EXPECT_FALSE(UnitType::IsCustomUnitType(UnitType::Enum(-1)));

    // Bits 0 to 3 pass as trial filter modes and bits 4 to 7 as run filter modes. The top four
    // bits disturb neither test, so 0xF0000000 passes both although no mode bit is set. A bit of
    // the other mode makes the answer false, as 0x10 does for trial and 0x01 for run, and so does
    // 0x100 for run.
    EXPECT_TRUE(DataReadFilter::IsTrialFilterModeOnly(0xF0000000u));
    EXPECT_TRUE(DataReadFilter::IsRunFilterModeOnly(0xF0000000u));
    EXPECT_TRUE(DataReadFilter::IsTrialFilterModeOnly(0x0000000Fu));
    EXPECT_FALSE(DataReadFilter::IsTrialFilterModeOnly(0x00000010u));
    EXPECT_TRUE(DataReadFilter::IsRunFilterModeOnly(0x000000F0u));
    EXPECT_FALSE(DataReadFilter::IsRunFilterModeOnly(0x00000001u));
    EXPECT_FALSE(DataReadFilter::IsRunFilterModeOnly(0x00000100u));

    EXPECT_TRUE(DataStorageType::IsActualStorageType(DataStorageType::Enum(8)));
    EXPECT_FALSE(DataStorageType::IsActualStorageType(DataStorageType::Enum(1)));
    // 1012 and 1016 lie close together and answer differently, so a plain lower bound at 1000
    // could not stand in for this predicate.
    EXPECT_TRUE(DataAdapterType::IsPreviewAdapter(DataAdapterType::Enum(1016)));
    EXPECT_FALSE(DataAdapterType::IsPreviewAdapter(DataAdapterType::Enum(1012)));
    EXPECT_TRUE(DataValueChangeAction::IsAttributeChange(DataValueChangeAction::Attribute_Preview));
    EXPECT_FALSE(DataValueChangeAction::IsAttributeChange(DataValueChangeAction::FrameComplete));
    EXPECT_TRUE(ZAlignmentMode::IsTimeBased(ZAlignmentMode::Time_Interleaved));
    EXPECT_FALSE(ZAlignmentMode::IsTimeBased(ZAlignmentMode::Index));
}

TEST(EnumerationNamesTest, TablesIndexedByValue)
{
    // The tables are read straight by enumerator value, so position is meaning. Slots without a
    // name, such as 18 here and 17 in DataError, have to stay in place as empty texts; taking one
    // out would shift the names after it onto the wrong values.
    EXPECT_EQ(CurveFit::funcNames[CurveFit::CosineSquared], "COSINE_SQUARED");
    EXPECT_TRUE(CurveFit::funcNames[18].isEmpty());
    EXPECT_EQ(DataError::names[DataError::TransactionIDNotFound], "TransactionIDNotFound");
    EXPECT_TRUE(DataError::names[17].isEmpty());
    EXPECT_EQ(BundleDataChangeAction::names[10], "CurveFitComplete");
    EXPECT_EQ(DataValueChangeAction::names[8], "FrameComplete");
    EXPECT_EQ(FrameMode::names[2], "AsDataIsAvailable");
    EXPECT_EQ(ZAlignmentMode::names[3], "Time_Interpolated");
    EXPECT_EQ(InterfaceSubType::names[2], "BlueRoverly");
}

// The sets of sensor ids the code treats apart, at their edges and with the ids just beside them.
TEST(SensorIDTest, SetsOfIds)
{
    using S = SensorID;
    // The test member is a plain function pointer from int to bool, so the predicates listed have
    // to be static and take the raw id. That also lets numbers without an enumerator be passed
    // without a cast.
    struct Case
    {
        const char* name;
        bool (*test)(int);
        std::vector<int> in;
        std::vector<int> out;
    };
    // Several sets touch or overlap, so moving one edge can affect another row. Analog with gain
    // ends at 20299, right before output voltage begins at 20300, and 20301 belongs to neither.
    // 2504, 2505 and 2082 share the Actuna sample rate without being motors. The rotary and
    // distance rows use each other's ids as counterexamples. 2017 is refused as a GPS sensor
    // although SensorID names it FallbackGPSSensor.
    const Case cases[] = {
        {"IsActunaMotor", S::IsActunaMotor, {2501, 2502}, {2500, 2503, 2504}},
        {"SharesActunaSampleRate", S::SharesActunaSampleRate, {2501, 2502, 2504, 2505, 2082}, {2503, 2506}},
        {"IsOutputVoltage", S::IsOutputVoltage, {20300, 20302, 20303, 20304}, {20299, 20301, 20305}},
        {"HasTwoGainChannels", S::HasTwoGainChannels, {235, 243}, {236, 242}},
        {"IsCountingSensor", S::IsCountingSensor, {207, 21013}, {206, 208, 21012}},
        {"IsCalibratable", S::IsCalibratable, {2041, 2042}, {2040, 2043}},
        {"IsGPSSensor", S::IsGPSSensor, {237, 2038}, {2017, 236}},
        {"IsWirelessSensor", S::IsWirelessSensor, {2018, 2999}, {2017, 3000}},
        {"IsAnalogWithGain", S::IsAnalogWithGain, {20000, 20299}, {19999, 20300}},
        {"DefaultsToSecondMeasurement",
         S::DefaultsToSecondMeasurement,
         {20000, 20299, 30000, 30099},
         {19999, 20300, 29999, 30100}},
        {"UsesFloatParams", S::UsesFloatParams, {20000, 20999, 30000, 30999}, {19999, 21000, 29999, 31000}},
        {"IsRotarySensor", S::IsRotarySensor, {1131, 2047, 21131, 23013}, {1130, 2048, 21130, 23012}},
        {"IsDistanceSensor", S::IsDistanceSensor, {1130, 2048, 21130, 23012}, {1131, 2047, 21131, 23013}},
        {"IsBlockOxygenProbe", S::IsBlockOxygenProbe, {236, 267}, {2049, 237}},
        {"InPhotogateFamily", S::InPhotogateFamily, {21001, 21006, 21010, 21030, 21035}, {21000, 21011, 21029, 21036}},
    };
    for (const Case& c : cases) {
        // The expectations do not stop the loop, so one run reports each wrong id, together with
        // the name of the predicate that failed.
        for (int id : c.in)
            EXPECT_TRUE(c.test(id)) << c.name << " " << id;
        for (int id : c.out)
            EXPECT_FALSE(c.test(id)) << c.name << " " << id;
    }
}

// The ids are written into experiment files and come from the devices.
TEST(SensorIDTest, NumbersStand)
{
    using S = SensorID;
    // The right-hand numbers are literals. Renumbering an enumerator would still compile wherever
    // it is used by name, so it is this comparison that shows the change.
    const std::pair<int, int> ids[] = {
        {S::OldZeroOnStartA, 131},
        {S::OldZeroOnStartB, 206},
        {S::OldZeroOnStartC, 208},
        {S::CountingSensor, 207},
        {S::CountingTimer, 21013},
        {S::TwoGainSensorA, 235},
        {S::TwoGainSensorB, 243},
        {S::BlockOxygenProbeA, 236},
        {S::BlockOxygenProbeB, 267},
        {S::GPSSensor, 237},
        {S::CalibrationBlockSensor, 263},
        {S::DistanceSensor, 1130},
        {S::RotarySensor, 1131},
        {S::SoundSensor, 2014},
        {S::FallbackGPSSensor, 2017},
        {S::CartAccelerationSensor, 2027},
        {S::TDSSensor, 2033},
        {S::CO2Probe, 2035},
        {S::WeatherPositionSensor, 2038},
        {S::Colorimeter, 2041},
        {S::TurbiditySensor, 2042},
        {S::MagneticFieldSensor, 2045},
        {S::WirelessRotarySensor, 2047},
        {S::WirelessDistanceSensor, 2048},
        {S::TextOxygenProbe, 2049},
        {S::SparseRotarySensor, 2050},
        {S::SpecialCalibrationSensor, 2057},
        {S::NoRangeConstantSensor, 2059},
        {S::AlwaysConfigurableSensor, 2075},
        {S::GMCounter, 2079},
        {S::LinkedRateSensor, 2082},
        {S::NoRemoteLogSensor, 2086},
        {S::ActunaStepper, 2501},
        {S::ActunaGearedStepper, 2502},
        {S::ActunaLinkedRateA, 2504},
        {S::ActunaLinkedRateB, 2505},
        {S::ActunaPowerOutput, 2506},
        {S::ActunaGrowLight, 2508},
        {S::PlaceholderA, 5151},
        {S::PlaceholderB, 5208},
        {S::PhotogateFamilyLoner, 21006},
        {S::PhotogateProbe, 21022},
        {S::PhotogateProbeB, 22016},
        {S::PhotogateProbeC, 22020},
        {S::Photogate, 22128},
        {S::PhotogateB, 22133},
        {S::CustomMeasurementSensor, 20165},
        {S::OutputVoltage2, 20302},
        {S::OutputVoltage3, 20303},
        {S::OutputVoltage4, 20304},
    };
    // A failure prints only the two numbers and not the enumerator's name. The expected numbers
    // are all different, so the row can be found by searching for the second one.
    for (const auto& id : ids)
        EXPECT_EQ(id.first, id.second);
}
