/*
 * Builds small files in memory, converts them and checks the result in the converter's own tables,
 * in the imported measurements and in the written DOM sections. A test fills an Otk value and
 * passes it through Write and Converter. Tests of the file version, the load error, the factories
 * or the static tables can stop there, while the others need Convert before they read tables or
 * sections. Entries 0 and 1 of the measurement table and list are defaults, so the first
 * measurement of a file is entry 2.
 */
#include "ConverterFixture.h"

#include "DomChildren.h"

#include "ImportModel/DataSet.h"
#include "ImportModel/TimeBases.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ZCalcScopeContainer.h"

#include <QTextStream>

#include <algorithm>
#include <map>

using namespace ConverterTesting;
using ImportHelper::DataMeasurement;

namespace {

// An indent of -1 saves without added white space, so tests can search the text for an attribute
// such as Value="5". It also serves as the failure message of many checks.
QString Text(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

using Pairs = QList<QPair<double, double>>;

// Copies the pairs out so that a whole set can be compared at once. The set must not be null, so
// callers check the set count first or rely on a run that is known to give one. A set without
// values gives an empty list.
Pairs Values(const DataMeasurement::DataSet* set)
{
    Pairs values;
    for (int i = 0; i < set->GetDataValueCount(); ++i) {
        double x = 0, y = 0;
        set->GetDataValueAtIndex(i, x, y);
        values << qMakePair(x, y);
    }
    return values;
}

// A temperature sensor (compartment 40) and a timer of type 2 (compartment 41).
Otk WithSensors()
{
    // The sensor gets running index 0 and the timer index 1. A measurement with scope 40 or 41
    // therefore belongs to one of them, and other scopes find no sensor.
    Otk file;
    file.sensors = {Otk::MakeSensor(40, 7, 0.1)};
    file.timers = {Otk::MakeTimer(2, 41)};
    return file;
}

// Scope 3 makes it user-entered, and the "DMVAR" in its variable name makes it user-defined, which
// is what lets its own unit be read. Several of these in one file share the same variable name,
// and tests tell them apart by entry number.
Otk::Measurement Entered(const QString& name, const std::vector<Otk::Run>& runs = {})
{
    return Otk::MakeMeasurement(QStringLiteral("DMVAR#1"), 3, name, runs);
}

} // namespace

TEST_F(ConverterTest, TheFileVersionIsTheTextBetweenVersionAndTheNextComma)
{
    // Both ends of the version are needed. "Version: 2.3" has no comma after it and falls back to
    // "1.x", as does a record without the word or no record at all. In "Version: , Build 2" both
    // ends are there with nothing between them, so the result is empty and not the fallback.
    struct Case { QString record; QString version; };
    const Case cases[] = {
        {"Experiment Version: 2.3.1, Build 7", "2.3.1"},
        {"Version: 2.3", "1.x"},
        {"Version: , Build 2", ""},
        {"Build 7", "1.x"},
        {QString(), "1.x"},
    };
    for (const Case& c : cases) {
        Otk file;
        file.version = c.record;
        auto converter = Converter(Write(file));
        EXPECT_TRUE(mLoaded);
        EXPECT_EQ(converter->GetFileVersion(), c.version) << c.record.toStdString();
    }
}

TEST_F(ConverterTest, TheHeaderNamesTheLanguageOnlyWhenRecordFiveHoldsOne)
{
    auto plain = Converter(Write(Otk()));
    Convert(*plain);
    // The version written to the header is the one the fixture hands to the constructor, not the
    // version of the file, which has no say here.
    EXPECT_EQ(Get("Header").attribute("Version"), "9.9");
    EXPECT_FALSE(Get("Header").hasAttribute("Language"));

    Otk file;
    file.language = "deu";
    auto german = Converter(Write(file));
    Convert(*german);
    EXPECT_EQ(Get("Header").attribute("Language"), "deu");
}

TEST_F(ConverterTest, AFileThatCannotBeLoadedStillGivesEverySectionAndRemovesTheExperimentJSON)
{
    {
        // The path was never written, so the load fails with error 1. The converter must still be
        // usable: the version falls back to "1.x", the root is null, and Convert is run in full to
        // show that the sections are written from defaults.
        auto converter = Converter(mDir.path() + "/missing.otk");
        EXPECT_FALSE(mLoaded);
        EXPECT_EQ(converter->GetLoadError(), 1);
        EXPECT_EQ(converter->GetRootCompartment(), nullptr);
        EXPECT_EQ(converter->GetFileVersion(), "1.x");
        Convert(*converter);
        EXPECT_EQ(Get("Hardware").attribute("Version"), "1");
        EXPECT_EQ(ChildElements(Get("DataRepository"), "DataSource").size(), 0);
        // firstChildElement gives a null element for a missing tag, so these checks prove that the
        // parts are present although the file gave nothing to fill them.
        EXPECT_FALSE(Get("DataRepository").firstChildElement("RunParameters").isNull());
        EXPECT_FALSE(Get("ExperimentControl").firstChildElement().isNull());
    }
    // Read after the block has destroyed the first converter and before the next one is made, so
    // the count belongs to that one converter.
    EXPECT_EQ(mHelper.mRemovals, 1);
    // Three bytes are too few for a file, but the path exists, so the test asks only for some
    // error other than 0. The whole file then loads with 0 while this converter is still alive,
    // which shows that the error is kept per converter.
    auto cut = Converter(Write(Otk().Build().left(3)));
    EXPECT_FALSE(mLoaded);
    EXPECT_NE(cut->GetLoadError(), 0);
    auto whole = Converter(Write(Otk()));
    EXPECT_EQ(whole->GetLoadError(), 0);
}

TEST_F(ConverterTest, ConvertTimeConditionGivesSecondsAndThisSystemsUnit)
{
    auto converter = Converter(Write(Otk()));
    struct Case { double value; int unit; double seconds; int result; };
    // The unit numbers of the file and of the result differ: 257 is minutes going in, so 2 gives
    // 120 seconds, and comes back as 259, while 5 of unit 260 gives 0.005 seconds and comes back
    // as 257. An unknown unit such as 300 ignores the value and gives 1 second with unit 256.
    const Case cases[] = {{3, 256, 3, 256},      {2, 257, 120, 259},     {2, 258, 7200, 260}, {1, 259, 86400, 261},
                          {5, 260, 0.005, 257}, {5, 261, 0.000005, 258}, {5, 300, 1.0, 256},  {9, 0, 1.0, 256}};
    for (const Case& c : cases) {
        // Starts at 0, which is no expected result, so a call that leaves the unit unset fails the
        // check.
        ZData::UnitType::Enum unit = ZData::UnitType::Enum(0);
        EXPECT_DOUBLE_EQ(converter->ConvertTimeCondition(c.value, c.unit, unit), c.seconds) << c.unit;
        EXPECT_EQ(int(unit), c.result) << c.unit;
    }
}

TEST_F(ConverterTest, TheFactoriesMakeTheClassOfTheTypeAndIntervalStorageOnlyForAPositivePeriod)
{
    auto converter = Converter(Write(Otk()));
    // The factories hand over ownership, so each result goes straight into a unique_ptr. The type
    // number picks the class: 1001 gives a user-entered measurement, 1007 a calculation, and 100 a
    // constant from the data source factory.
    std::unique_ptr<DataMeasurement> entered(converter->CreateMeasurement(
        ZData::DataSourceType::Enum(1001), "x", ZData::GenericMeasurementType::None, ZData::UnitType::Enum(256), true,
        ExperimentUID()));
    auto* user = dynamic_cast<ImportHelper::UserEnteredMeasurement*>(entered.get());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->mUserDataType, 2);
    EXPECT_TRUE(user->mDataSetsTrackRuns);
    std::unique_ptr<DataMeasurement> calculated(converter->CreateMeasurement(
        ZData::DataSourceType::Enum(1007), "c", ZData::GenericMeasurementType::None, ZData::UnitType::Enum(0), false,
        ExperimentUID()));
    ASSERT_NE(dynamic_cast<ImportHelper::CalculationMeasurement*>(calculated.get()), nullptr);
    std::unique_ptr<ImportHelper::DataSource> constant(converter->CreateDataSource(
        ZData::DataSourceType::Enum(100), "k", ZData::GenericMeasurementType::None, ZData::UnitType::Enum(0x8000),
        ExperimentUID()));
    EXPECT_NE(dynamic_cast<ImportHelper::ExperimentalConstantDataSource*>(constant.get()), nullptr);
    EXPECT_EQ(constant->mBaseUnit, -1) << "a custom unit has no base unit";

    ImportHelper::RunParameters::RunInfo run;
    run.mRunNumber = 3;
    run.mName = "3";
    // Asks for interval storage with a period of 0. No times can be computed from such a period,
    // so the set must fall back to storing them. The group number is taken from the run's number,
    // here 3.
    std::unique_ptr<DataMeasurement::DataSet> flat(
        converter->CreateDataSet(DataMeasurement::DataSet::SensorData, true, 0.0, run));
    EXPECT_FALSE(flat->UseIntervalCacheForIndependentStorage());
    EXPECT_EQ(flat->mDataGroupNumber, 3u);
}

TEST_F(ConverterTest, EveryConstructionLeavesTheTimerTablesWithTheSameRows)
{
    auto first = Converter(Write(Otk()));
    // The key lists are copies, so they stay valid after the converter is gone. The maps are
    // static and shared by the converters, and the second construction must neither add rows twice
    // nor leave the maps empty.
    const auto timers = OTKExperimentConvert::sTimerInfoMap.keys();
    const auto params = OTKExperimentConvert::sParamInfoMap.keys();
    first.reset();
    auto second = Converter(Write(Otk()));
    EXPECT_EQ(OTKExperimentConvert::sTimerInfoMap.keys(), timers);
    // Type 9 has no row in either table, and type 10 has a timer row but no parameter row. The
    // keys come out sorted, so the lists can be written in order.
    EXPECT_EQ(timers, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
    EXPECT_EQ(params, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 11}));
    // The order of the probes matters, as they are laid out on the channels in this order. The
    // same probe id may appear twice, once per channel.
    EXPECT_EQ(OTKExperimentConvert::sTimerInfoMap.value(6).mProbeSensorIds, QList<int>({22133, 22128, 22128}));
    EXPECT_EQ(OTKExperimentConvert::sParamInfoMap.value(7), QList<int>({100, 101}));
}

TEST_F(ConverterTest, ATimerOfTypeSixGetsTwoAdapterInterfacesAndAFourChannelDigitalInterface)
{
    Otk file;
    // The one stored value, 0.25, is the first parameter of the timer and must come back as a
    // constant on its digital interface.
    file.timers = {Otk::MakeTimer(6, 11, {0.25})};
    auto converter = Converter(Write(file));
    Convert(*converter);

    const QList<QDomElement> interfaces = ChildElements(Get("Hardware"), "Interface");
    ASSERT_EQ(interfaces.size(), 3) << Text(Get("Hardware")).toStdString();
    QStringList adapterIds;
    // The adapters are written before the digital interface, so they are interfaces 0 and 1. Their
    // identifiers are collected here in order, because the digital interface must refer to the
    // same two in the same order.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(interfaces[i].attribute("Type"), "3");
        const QList<QDomElement> channels = ChildElements(interfaces[i], "Channel");
        ASSERT_EQ(channels.size(), 1);
        const QDomElement adapter = channels[0].firstChildElement("Sensor");
        EXPECT_EQ(adapter.attribute("ID"), "1129");
        adapterIds << adapter.attribute("EUID");
    }
    const QDomElement digital = interfaces[2];
    EXPECT_EQ(digital.attribute("Type"), "1");
    const QList<QDomElement> channels = ChildElements(digital, "Channel");
    // The timer sits on channel 0 together with the first probe. The three probes fill channels 0
    // to 2, which leaves channel 3 without a probe.
    ASSERT_EQ(channels.size(), 4) << Text(digital).toStdString();
    EXPECT_EQ(channels[0].firstChildElement("Sensor").attribute("ID"), "23006");
    EXPECT_EQ(channels[0].attribute("ProbeID"), "22133");
    EXPECT_EQ(channels[1].attribute("ProbeID"), "22128");
    EXPECT_EQ(channels[2].attribute("ProbeID"), "22128");
    EXPECT_FALSE(channels[3].hasAttribute("ProbeID"));
    const QList<QDomElement> adapters = ChildElements(digital, "Adapter");
    ASSERT_EQ(adapters.size(), 2);
    EXPECT_EQ(QStringList({adapters[0].attribute("EUID"), adapters[1].attribute("EUID")}), adapterIds);
    EXPECT_TRUE(Text(digital).contains("Value=\"0.25\"")) << "the parameter value is the constant of measurement 100";
    // The timer's only written copy is the one on its digital interface.
    EXPECT_EQ(Text(Get("Hardware")).count("ID=\"23006\""), 1);

    const auto& list = converter->GetSensorList();
    // Adapters are not part of the sensor list, so the timer is its single entry, on channel 0.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).mSensorId, 23006);
    EXPECT_EQ(list.at(0).mChannelIndex, 0);
}

TEST_F(ConverterTest, TimerTypesChooseTheirProbesAdaptersAndParameters)
{
    struct Case { int type; int sensor; QStringList probes; int adapters; QList<double> constants; };
    // The file offers the same three values to each type, and the type decides how many are used.
    // Type 7 has two parameters and takes 1.5 and 2.5, type 4 shows none of them, and type 10
    // shows 0.05, which is not in the file. Types 9 and 0 have no timer row, so they give sensor
    // id 0 and no probes, yet still one adapter.
    const Case cases[] = {
        {4, 23004, {}, 1, {}},
        {7, 23007, {"22128", "22128"}, 1, {1.5, 2.5}},
        {10, 23010, {"22128"}, 1, {0.05}},
        {9, 0, {}, 1, {}},
        {0, 0, {}, 1, {}},
    };
    for (const Case& c : cases) {
        Otk file;
        file.timers = {Otk::MakeTimer(c.type, 3, {1.5, 2.5, 3.5})};
        auto converter = Converter(Write(file));
        Convert(*converter);
        const QList<QDomElement> interfaces = ChildElements(Get("Hardware"), "Interface");
        ASSERT_EQ(interfaces.size(), c.adapters + 1) << c.type;
        // The digital interface comes after the adapters, so it is the last one however many there
        // are.
        const QDomElement digital = interfaces.last();
        const QList<QDomElement> channels = ChildElements(digital, "Channel");
        // There is one channel more than there are probes. With the two probes of type 7 that
        // makes three channels, and a type without probes still has the one that carries the
        // timer.
        ASSERT_EQ(channels.size(), c.probes.size() + 1) << c.type;
        QStringList probes;
        for (const QDomElement& channel : channels)
            if (channel.hasAttribute("ProbeID"))
                probes << channel.attribute("ProbeID");
        EXPECT_EQ(probes, c.probes) << c.type;
        const QDomElement timer = channels[0].firstChildElement("Sensor");
        EXPECT_EQ(timer.attribute("ID").toInt(), c.sensor) << c.type;
        QList<double> constants;
        // Only parameters carry a Value attribute, so the measured quantities of the timer are
        // passed over.
        for (const QDomElement& m : ChildElements(timer, "Measurement"))
            if (m.hasAttribute("Value"))
                constants << m.attribute("Value").toDouble();
        EXPECT_EQ(constants, c.constants) << c.type;
        if (c.sensor == 0)
            EXPECT_TRUE(ChildElements(timer, "Measurement").isEmpty()) << c.type;
    }
}

TEST_F(ConverterTest, RunningIndexesSkipMissingSensorsAndALaterCompartmentIdWins)
{
    Otk file;
    // Three sensors announced, two stored; both carry compartment id 5.
    file.sensors = {Otk::MakeSensor(5, 7), Otk::MakeSensor(5, 7, 0.5), Otk::MakeSensor(6, 7)};
    file.sensors[2].stored = false;
    // The timer follows the two stored sensors and gets running index 2, not 3: the sensor that
    // was announced but not stored uses up no index.
    file.timers = {Otk::MakeTimer(4, 9)};
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(converter->GetSensorCompartmentInfos().keys(), QList<int>({0, 1, 2}));
    // Both sensors with compartment id 5 keep their own info, but the map from id to index holds
    // one entry per id, and the later sensor overwrites 0 with 1. A measurement with scope 5 would
    // therefore go to the second sensor.
    EXPECT_EQ(converter->GetCompartmentIdMap().value(5), 1);
    EXPECT_EQ(converter->GetCompartmentIdMap().value(9), 2);
    EXPECT_FALSE(converter->GetCompartmentIdMap().contains(6));
    EXPECT_DOUBLE_EQ(converter->GetSensorList().at(0).mSamplePeriod, 0.1);
    EXPECT_DOUBLE_EQ(converter->GetSensorList().at(1).mSamplePeriod, 0.5);
    EXPECT_EQ(converter->GetSensorList().at(2).mSensorId, 23004);
    EXPECT_EQ(converter->GetSensorList().at(0).mMeasurementUniqueIDs.size(), 2);
    const QDomElement unconnected = Get("Hardware").firstChildElement("UnconnectedSensor");
    // The timer is written on its digital interface, so just the two sensors appear here.
    EXPECT_EQ(ChildElements(unconnected, "Sensor").size(), 2);
    EXPECT_DOUBLE_EQ(ChildElements(unconnected, "Sensor").at(0).attribute("SamplePeriod").toDouble(), 0.1);
}

// Each missing occurrence is only a failed lookup: the largest count a file
// can announce costs no more than the sensors it stores.
TEST_F(ConverterTest, TheLargestAnnouncedSensorCountReadsTheStoredSensors)
{
    Otk file;
    file.sensors = {Otk::MakeSensor(40, 7, 0.1)};
    // Overrides the number of sensors in the header alone. One lookup succeeds and 65534 find
    // nothing, and the stored sensor must still get index 0.
    file.sensorCount = 65535;
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(converter->GetSensorList().size(), 1);
    EXPECT_EQ(converter->GetCompartmentIdMap().value(40), 0);
}

TEST_F(ConverterTest, SensorRecordsFillTheInfoAndAStoredDatasheetIsNotRead)
{
    Otk file;
    Otk::Sensor sensor = Otk::MakeSensor(12, 7, 0.25);
    // Set to a value other than false, so that the check of mZeroOnStart proves the record was
    // read. The adapter mode of 3 serves the same purpose.
    sensor.zeroOnStart = true;
    sensor.adapterMode = 3;
    // The image names another sensor: the catalogue's datasheet is the one used.
    sensor.datasheet = Otk::DatasheetImage(9, "Other", {{1, {"Volt", "V"}}});
    file.sensors = {sensor};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto info = converter->GetSensorCompartmentInfos().value(0);
    EXPECT_EQ(info.mCompartmentId, 12);
    EXPECT_EQ(info.mSensorId, 7);
    EXPECT_DOUBLE_EQ(info.mSamplePeriod, 0.25);
    EXPECT_TRUE(info.mZeroOnStart);
    EXPECT_EQ(info.mAdapterMode, 3);
    const QDomElement written = Get("Hardware").firstChildElement("UnconnectedSensor").firstChildElement("Sensor");
    // The image would give id 9 and a single measurement. Id 7 with two measurements shows that
    // the catalogue was used.
    EXPECT_EQ(written.attribute("ID"), "7") << Text(Get("Hardware")).toStdString();
    EXPECT_EQ(written.attribute("SamplePeriod"), "0.25");
    EXPECT_EQ(ChildElements(written, "Measurement").size(), 2) << "the catalogue's two measurements";
}

TEST_F(ConverterTest, AFixedIntervalRunGivesIntervalStorageAndPairsAlongTheInterval)
{
    Otk file = WithSensors();
    // With a fixed interval the file stores only the measured values, and the time of value i is i
    // times the interval. The five values 7 to 11 therefore belong to the times 0 to 0.4.
    file.measurements = {Otk::MakeMeasurement("#1", 40, "Temperature", {Otk::MakeRun(1, 0.1, {{7, 8, 9, 10, 11}})})};
    auto converter = Converter(Write(file));
    Convert(*converter);

    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 3);
    ASSERT_EQ(list.at(2)->GetDataSetCount(), 1);
    const Pairs values = Values(list.at(2)->GetDataSetAt(0));
    ASSERT_EQ(values.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // Compared with a tolerance, because 0.1 has no exact binary form and the times may carry
        // rounding errors. The measured values are small whole numbers and compare exactly.
        EXPECT_NEAR(values[i].first, 0.1 * i, 1e-12);
        EXPECT_EQ(values[i].second, 7.0 + i);
    }
    // On a sensor "#1" means its measurement 1, and the measurement takes over the identifier the
    // sensor already has. This ties the data to the written sensor.
    EXPECT_EQ(list.at(2)->mEUID, converter->GetSensorList().at(0).mMeasurementUniqueIDs.value(1));
    EXPECT_EQ(list.at(2)->mName, "Temperature");
    const QDomElement source = Get("DataRepository").firstChildElement("DataSource");
    const QDomElement independent = source.firstChildElement("DataSet")
                                        .firstChildElement("DataSegmentElement")
                                        .firstChildElement("IndependentStorageElement");
    EXPECT_EQ(independent.attribute("StorageType"), "1") << Text(source).toStdString();
    // The two defaults are in the measurement list but are not written as DataSource elements, so
    // the one measurement of the file is the only one here.
    EXPECT_EQ(ChildElements(Get("DataRepository"), "DataSource").size(), 1);
    // The sensor's datasheet gives the unit.
    EXPECT_EQ(converter->GetMeasurementTable().value(2).mUnitType, 0x0F00);
}

TEST_F(ConverterTest, RunsWithoutFixedIntervalPairTheirValuesAcrossBlocksAndDropAnUnpairedLastOne)
{
    Otk file = WithSensors();
    // Without a fixed interval the values alternate between the two halves of a pair. The stream
    // is 1, 2, 3, 4, 5, which gives (1, 2) and (3, 4), and the 5 has no partner. Starting again at
    // each block would give the same two pairs here, as the first block has an even length.
    file.measurements = {Otk::MakeMeasurement("#1", 40, "T", {Otk::MakeRun(1, -1.0, {{1, 2}, {3, 4, 5}})})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(Values(list.at(2)->GetDataSetAt(0)), (Pairs{{1, 2}, {3, 4}})) << "pairs count across the two blocks";
    ImportHelper::RunParameters::RunInfo run;
    ASSERT_TRUE(converter->GetRunTable().GetRunInfo(1, run));
    // A run without a fixed interval is kept in the run table as sampling mode 2 with its period
    // of -1.
    EXPECT_EQ(run.mSamplingMode, 2);
    EXPECT_DOUBLE_EQ(run.mPeriod, -1.0);
}

TEST_F(ConverterTest, AFixedIntervalCountsItsItemsAcrossBlocks)
{
    Otk file = WithSensors();
    // The counter runs on from block to block: 3 is the third item and gets the time 2 * 0.5 = 1.
    // If it started again with the second block, 3 would land on time 0 and clash with the first
    // value.
    file.measurements = {Otk::MakeMeasurement("#1", 40, "T", {Otk::MakeRun(1, 0.5, {{1, 2}, {3}})})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(Values(converter->GetMeasurementList().at(2)->GetDataSetAt(0)), (Pairs{{0, 1}, {0.5, 2}, {1.0, 3}}));
}

TEST_F(ConverterTest, RunNamesOverrideTheRecordedNumber)
{
    Otk file = WithSensors();
    // A number in the name wins over the recorded one. "Run 4" turns recorded run 1 into 4 and
    // "Set #2" turns it into 2, so two runs recorded with the same number stay apart. "Other"
    // holds no number, so 7 stands.
    file.measurements = {Otk::MakeMeasurement(
        "#1", 40, "T",
        {Otk::MakeRun(1, 0.5, {{1}}, "Run 4"), Otk::MakeRun(1, 0.5, {{2}}, "Set #2"), Otk::MakeRun(7, 0.5, {{3}}, "Other")})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    QList<unsigned> numbers;
    converter->GetRunTable().GetRunNumbers(numbers, false);
    // Sorted here so that the check does not depend on the order in which the run table gives its
    // numbers.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, QList<unsigned>({2, 4, 7}));
    const auto* m = converter->GetMeasurementList().at(2);
    ASSERT_EQ(m->GetDataSetCount(), 3);
    // The set is named after the number found, not after the text of the file, so "Run 4" becomes
    // "4".
    EXPECT_EQ(m->GetDataSetAt(0)->mName, "4");
    EXPECT_EQ(m->GetDataSetAt(1)->mName, "2");
    // The run table keeps the runs unnamed.
    for (const QDomElement& name : ChildElements(Get("DataRepository").firstChildElement("RunParameters"), "Run"))
        EXPECT_TRUE(name.attribute("RunName").isEmpty()) << Text(name).toStdString();
    EXPECT_FALSE(Text(Get("DataRepository").firstChildElement("RunParameters")).contains("RunName=\"4\""));
}

TEST_F(ConverterTest, TwoMeasurementsInOneRunShareTheRunAndItsDataSetId)
{
    Otk file = WithSensors();
    file.measurements = {Otk::MakeMeasurement("#1", 40, "A", {Otk::MakeRun(1, 0.1, {{1, 2}})}),
                         Entered("B", {Otk::MakeRun(1, 0.1, {{5, 6, 7, 8}})})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(converter->GetRunTable().GetRunCount(), 1);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 4);
    // The id belongs to the run and not to the measurement. Two measurements with the same run
    // number must carry the same id, as that is what joins their columns.
    EXPECT_EQ(list.at(2)->GetDataSetAt(0)->mDataSetID, list.at(3)->GetDataSetAt(0)->mDataSetID);
    EXPECT_EQ(list.at(3)->GetDataSetAt(0)->mDataGroupNumber, 1u);
    ASSERT_NE(dynamic_cast<ImportHelper::UserEnteredMeasurement*>(list.at(3)), nullptr);
    EXPECT_EQ(Values(list.at(3)->GetDataSetAt(0)), (Pairs{{5, 6}, {7, 8}}))
        << "user-entered values pair up even in a run with an interval";
}

TEST_F(ConverterTest, ARunMadeEarlierKeepsItsPeriodForLaterMeasurements)
{
    Otk file = WithSensors();
    // The second measurement's run 1 has no fixed interval of its own, and its
    // second run description is missing: index 1 keeps the first one's.
    Otk::Run unsampled = Otk::MakeRun(1, -1.0, {{1, 2, 3}});
    Otk::Run undescribed = Otk::MakeRun(0, 0.0, {{4}});
    undescribed.described = false;
    // Run 1 is created by A with period 0.1, and B then only finds it. Had B's own -1 been used,
    // its values 1, 2, 3 would have paired up as (1, 2) with 3 dropped.
    file.measurements = {Otk::MakeMeasurement("#1", 40, "A", {Otk::MakeRun(1, 0.1, {{1, 2}}), Otk::MakeRun(2, 0.2, {{9}})}),
                         Otk::MakeMeasurement("#1", 40, "B", {unsampled, undescribed})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(converter->GetRunTable().GetRunCount(), 2);
    const auto* b = converter->GetMeasurementList().at(3);
    ASSERT_EQ(b->GetDataSetCount(), 2);
    EXPECT_EQ(Values(b->GetDataSetAt(0)), (Pairs{{0, 1}, {0.1, 2}, {0.2, 3}})) << "run 1 keeps period 0.1";
    // The set at position 1 has no description of its own, so it falls back to what A's second run
    // left at that index. Its recorded 0 is not used as a run number.
    EXPECT_EQ(b->GetDataSetAt(1)->mDataGroupNumber, 2u) << "index 1 keeps run number 2";
    EXPECT_EQ(Values(b->GetDataSetAt(1)), (Pairs{{0, 4}}));
}

TEST_F(ConverterTest, EmptyRunsGiveASetOnlyWithoutAFixedInterval)
{
    Otk file = WithSensors();
    // An empty run with a fixed interval adds no set, while one without an interval adds a set
    // with no values. Code that walks the sets must therefore cope with both no set and an empty
    // one.
    file.measurements = {Otk::MakeMeasurement("#1", 40, "Fixed", {Otk::MakeRun(1, 0.5, {})}),
                         Otk::MakeMeasurement("#1", 40, "Free", {Otk::MakeRun(2, -1.0, {})})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(2)->GetDataSetCount(), 0);
    ASSERT_EQ(list.at(3)->GetDataSetCount(), 1);
    EXPECT_EQ(list.at(3)->GetDataSetAt(0)->GetDataValueCount(), 0);
}

TEST_F(ConverterTest, TextMeasurementsGetTheirSetsWithoutValues)
{
    Otk file = WithSensors();
    Otk::Measurement notes = Entered("Notes");
    notes.data->general.textData = true;
    Otk::Run run = Otk::MakeRun(1, -1.0, {});
    // The blocks alternate between an entry with a number and an entry with a text, so 0 goes with
    // "red" and 1 with "blue". None of it may be read as a pair of numbers.
    run.values.blocks = {{{0.0, QString()}, {std::nullopt, QStringLiteral("red")}, {1.0, QString()},
                          {std::nullopt, QStringLiteral("blue")}}};
    notes.data->runs = {run};
    file.measurements = {notes};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 3);
    auto* user = dynamic_cast<ImportHelper::UserEnteredMeasurement*>(list.at(2));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->mUserDataType, 2);
    ASSERT_EQ(user->GetDataSetCount(), 1);
    // The set itself must exist, so that the run is known for this measurement, but the texts are
    // not carried over as values.
    EXPECT_EQ(user->GetDataSetAt(0)->GetDataValueCount(), 0);
    EXPECT_TRUE(user->GetDataSetAt(0)->mRunGroup);
}

TEST_F(ConverterTest, TheScopeDecidesTheKindAndTheIdentifier)
{
    Otk file = WithSensors();
    // The measurements become entries 2 to 7 in this order. Scope 2 gives a calculation and scope
    // 3 a user-entered one. Other scopes are looked up as compartment ids: 40 and 41 are found,
    // while 5 belongs to no sensor and gives type 1000 with sensor index -1.
    file.measurements = {Otk::MakeMeasurement("#1", 2, "Calc", {}), Otk::MakeMeasurement("#1", 3, "Entered", {}),
                         Otk::MakeMeasurement("#1", 5, "Loose", {}), Otk::MakeMeasurement("#2", 41, "Timer", {}),
                         Otk::MakeMeasurement("#9", 40, "NoId", {}), Otk::MakeMeasurement("#1", 41, "TimerOne", {})};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& table = converter->GetMeasurementTable();
    EXPECT_EQ(table.value(2).mDataSourceType, 1007);
    EXPECT_EQ(table.value(3).mDataSourceType, 1001);
    EXPECT_EQ(table.value(4).mDataSourceType, 1000);
    EXPECT_EQ(table.value(4).mSensorIndex, -1);
    EXPECT_EQ(table.value(4).mScope, 5);
    // A measurement without a sensor has nothing to take an identifier from, yet it must not end
    // up with a null one. A null identifier means that the sensor was found but lacks the
    // measurement, as with "#9" on compartment 40.
    EXPECT_FALSE(converter->GetIdentifierMap().value(4).isNull());
    // Timer 23002 reads measurement number + 1: "#2" looks for 3, which it lacks; "#1" takes 2.
    EXPECT_TRUE(converter->GetIdentifierMap().value(5).isNull()) << "23002 has no measurement 3";
    EXPECT_EQ(converter->GetIdentifierMap().value(7), converter->GetSensorList().at(1).mMeasurementUniqueIDs.value(2));
    EXPECT_FALSE(converter->GetIdentifierMap().value(7).isNull());
    EXPECT_TRUE(converter->GetIdentifierMap().value(6).isNull());
    const QString text = Text(Get("DataRepository"));
    EXPECT_TRUE(text.contains("DataGroup=\"1\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("EUID=\"{00000000-0000-0000-0000-000000000000}\"")) << "the null id is written";
    // Defaults and a measurement without scope record keep -1.
    EXPECT_EQ(table.value(0).mScope, -1);
    EXPECT_EQ(table.value(1).mName, "Index");
}

TEST_F(ConverterTest, DMVARAnywhereMarksAUserDefinedMeasurementAndTheNumberFollowsTheHash)
{
    struct Case { QString text; int number; bool userDefined; };
    // The number is what follows the hash, or the whole text if there is none, as with "17". A
    // hash with nothing behind it and a text without digits both give 0. The user-defined mark
    // needs no fixed position, so "xDMVAR#4" has it too.
    const Case cases[] = {{"DMVAR#3", 3, true}, {"17", 17, false}, {"xDMVAR#4", 4, true}, {"#", 0, false},
                          {"abc", 0, false}};
    Otk file;
    for (const Case& c : cases)
        file.measurements.push_back(Otk::MakeMeasurement(c.text, 9, "M", {}));
    auto converter = Converter(Write(file));
    Convert(*converter);
    int index = 2;
    for (const Case& c : cases) {
        // The entries follow the order of the cases, starting after the two defaults. The
        // post-increment moves on once per case.
        const auto entry = converter->GetMeasurementTable().value(index++);
        EXPECT_EQ(entry.mMeasurementNumber, c.number) << c.text.toStdString();
        EXPECT_EQ(entry.mUserDefined, c.userDefined) << c.text.toStdString();
        EXPECT_EQ(entry.mVariableName, c.text);
    }
}

TEST_F(ConverterTest, AMeasurementThatDoesNotOpenUsesUpItsIndex)
{
    Otk file = WithSensors();
    file.measurements = {Entered("A"), Entered("B"), Entered("C")};
    // B is still announced, but its part is left out of the file.
    file.measurements[1].stored = false;
    auto converter = Converter(Write(file));
    Convert(*converter);
    // The table has room for the two defaults and the three announced measurements. C moves up to
    // entry 3 behind A, and the last entry stays blank, without a name and without an identifier.
    // Code that walks the table must expect such an entry at the end.
    EXPECT_EQ(converter->GetMeasurementTable().keys(), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(converter->GetMeasurementTable().value(3).mName, "C") << "C is element 2 of the three announced";
    EXPECT_EQ(converter->GetMeasurementTable().value(4).mName, "");
    EXPECT_FALSE(converter->GetIdentifierMap().contains(4));
    EXPECT_EQ(ChildElements(Get("DataRepository"), "DataSource").size(), 2);
}

TEST_F(ConverterTest, AUserDefinedUnitBecomesACustomUnit)
{
    Otk file;
    Otk::Measurement height = Entered("Height");
    Otk::VariableProperties unit;
    // Its name is kept as text next to the unit type 0x8000, which is 32768 in the decimal form
    // that the XML shows.
    unit.unitName = "furlong";
    height.data->general.variable = unit;
    // The variable properties are read only for user-defined measurements.
    Otk::Measurement plain = Otk::MakeMeasurement("#1", 3, "Plain", {});
    plain.data->general.variable = unit;
    Otk::Measurement nameless = Entered("Nameless");
    // Variable properties without a unit name. The marker stays at -1, so they do not count as a
    // custom unit.
    nameless.data->general.variable = Otk::VariableProperties();
    file.measurements = {height, plain, nameless};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& table = converter->GetMeasurementTable();
    EXPECT_EQ(table.value(2).mUnitType, 0x8000);
    EXPECT_EQ(table.value(2).mCustomUnitText, "furlong");
    EXPECT_EQ(table.value(3).mUnitType, -1);
    EXPECT_EQ(table.value(3).mCustomUnitText, "");
    EXPECT_EQ(table.value(4).mUserUnitMarker, -1);
    // firstChildElement gives the first of the three sources, and they are written in file order,
    // so this is Height.
    const QDomElement source = Get("DataRepository").firstChildElement("DataSource");
    EXPECT_EQ(source.attribute("MeasurementName"), "Height");
    EXPECT_EQ(source.attribute("CustomUnitString"), "furlong") << Text(source).toStdString();
    const QString text = Text(source);
    EXPECT_TRUE(text.contains("32768")) << text.toStdString();
    EXPECT_EQ(converter->GetMeasurementList().at(2)->mBaseUnit, -1);
}

TEST_F(ConverterTest, TheFirstUnitOfTheListDecidesWhenNothingElseDid)
{
    // An empty count leaves the list's own count in place, and a given one is written whatever the
    // number of units. This lets a test announce fewer units than it stores.
    auto units = [](std::vector<int> ids, std::optional<int> count = std::nullopt) {
        Otk::UnitList list;
        for (int id : ids) {
            Otk::UnitProperties u;
            u.unitId = id;
            u.accuracy = 0.1;
            list.units.push_back(u);
        }
        list.count = count;
        return list;
    };
    Otk file = WithSensors();
    Otk::Measurement first = Entered("First");
    first.data->general.units = units({0x0501, 0x0502});
    Otk::Measurement negative = Entered("Negative");
    // With a count of -1 not even the first element is tried, so the stored 0x0501 is ignored and
    // the unit stays unknown.
    negative.data->general.units = units({0x0501}, -1);
    Otk::Measurement zero = Entered("Zero");
    zero.data->general.units = units({0x0503, 0x0504}, 0);
    Otk::Measurement skipped = Entered("Skipped");
    // Count 1: elements 1 and 2 are tried; the first has no unit id.
    skipped.data->general.units = units({0, 0x0601}, 1);
    skipped.data->general.units->units[0].unitId.reset();
    Otk::Measurement sensor = Otk::MakeMeasurement("#1", 40, "Sensor", {});
    // The file offers 0x0501, but the sensor's datasheet has already set 0x0F00 by the time the
    // list is looked at. The list only fills a unit that is still unknown.
    sensor.data->general.units = units({0x0501});
    file.measurements = {first, negative, zero, skipped, sensor};
    auto converter = Converter(Write(file));
    Convert(*converter);
    const auto& table = converter->GetMeasurementTable();
    EXPECT_EQ(table.value(2).mUnitType, 0x0501);
    EXPECT_EQ(table.value(3).mUnitType, -1);
    EXPECT_EQ(table.value(4).mUnitType, 0x0503) << "count 0 tries element 1";
    EXPECT_EQ(table.value(5).mUnitType, 0x0601);
    EXPECT_EQ(table.value(6).mUnitType, 0x0F00) << "the datasheet's unit comes first";
}

TEST_F(ConverterTest, AUnitListWithoutACountReadsNoUnits)
{
    Otk file;
    Otk::Measurement m = Entered("M");
    Otk::UnitList list;
    Otk::UnitProperties u;
    u.unitId = 0x0501;
    list.units = {u};
    m.data->general.units = list;
    file.measurements = {m};
    // First proves that this very list gives its unit when the count is there. The second
    // conversion differs in the count alone, so the -1 can have no other cause.
    auto counted = Converter(Write(file));
    Convert(*counted);
    EXPECT_EQ(counted->GetMeasurementTable().value(2).mUnitType, 0x0501);

    file.measurements[0].data->general.units->writeCount = false;
    auto converter = Converter(Write(file));
    Convert(*converter);
    // The name shows that the measurement itself was still read, and that only its units were
    // skipped.
    EXPECT_EQ(converter->GetMeasurementTable().value(2).mName, "M");
    EXPECT_EQ(converter->GetMeasurementTable().value(2).mUnitType, -1);
}

TEST_F(ConverterTest, StandardIdsGoThroughTheHelpersMeasurementTypeMap)
{
    Otk file;
    Otk::Measurement m = Entered("M");
    // With the test helper 42 comes back as 42, so the standard id and the generic type agree
    // here. Both the table entry and the measurement made from it must carry the type.
    m.data->general.standardMeasurementId = 42;
    file.measurements = {m};
    auto converter = Converter(Write(file));
    Convert(*converter);
    EXPECT_EQ(converter->GetMeasurementTable().value(2).mStandardMeasurementId, 42);
    EXPECT_EQ(converter->GetMeasurementTable().value(2).mGenericMeasurementType, 42);
    EXPECT_EQ(converter->GetMeasurementList().at(2)->mGenericMeasurementType, 42);
}

TEST_F(ConverterTest, APureCalculationTakesTheIdOfItsParsedExpression)
{
    Otk file = WithSensors();
    Otk::Measurement temperature = Otk::MakeMeasurement("#1", 40, "Temp", {Otk::MakeRun(1, 0.5, {{1, 2}})});
    Otk::Measurement doubled = Otk::MakeCalculation("Doubled", "2*Temp");
    doubled.calculation->angleMode = 1;
    doubled.calculation->alignmentMode = 2;
    // A broken statement is kept, as the calculator keeps it, with an id.
    Otk::Measurement broken = Otk::MakeCalculation("Broken", "2*(");
    // The timer's measurement 2 (23002 reads number + 1), with a calculation part too.
    Otk::Measurement both = Otk::MakeMeasurement("#1", 41, "Both", {});
    both.calculation = Otk::MakeCalculation("BothCalc", "Temp+1").calculation;
    // They become entries 2 to 5 in this order, and the expression of Doubled refers to Temp,
    // which comes before it.
    file.measurements = {temperature, doubled, broken, both};
    auto converter = Converter(Write(file));
    Convert(*converter);

    const auto& ids = converter->GetIdentifierMap();
    ZCalcScopeContainer* container = converter->GetCalculationContainer();
    ASSERT_NE(container, nullptr);
    // The container keeps the broken statement too, as the calculator does.
    std::map<QString, ExperimentUID> expressions;
    // Expressions are collected by name, so the checks do not depend on their order in the
    // container. An entry without access is skipped, and the size check that follows would reveal
    // it.
    for (int i = 0; i < container->NumExpressions(); ++i)
        if (auto* expression = container->GetExpressionAccess(i))
            expressions[expression->GetExpressionName(false)] = expression->GetExpressionDataSourceID();
    ASSERT_EQ(expressions.size(), 3u);
    // The identifier is made when the expression is parsed, and the table takes it over. If the
    // two differed, the written source could no longer be traced to its expression.
    EXPECT_EQ(ids.value(3), expressions["Doubled"]);
    EXPECT_FALSE(ids.value(3).isNull());
    EXPECT_EQ(ids.value(4), expressions["Broken"]);
    EXPECT_FALSE(ids.value(4).isNull());
    // The calculation part still gets its own expression with an identifier, but the entry does
    // not use it because the data part wins.
    EXPECT_FALSE(expressions["BothCalc"].isNull());
    EXPECT_EQ(ids.value(5), converter->GetSensorList().at(1).mMeasurementUniqueIDs.value(2))
        << "a measurement with a data part keeps its sensor id";
    const ExperimentUID doubledId = expressions["Doubled"];
    EXPECT_EQ(converter->GetMeasurementTable().value(3).mDataSourceType, 1007);

    const QList<QDomElement> sources = ChildElements(Get("DataRepository"), "DataSource");
    ASSERT_EQ(sources.size(), 4);
    // The sources come in file order, so Doubled is number 1 after Temp. Its name comes from the
    // calculation part, as it has no data part.
    EXPECT_EQ(sources[1].attribute("EUID"), doubledId.toString());
    EXPECT_EQ(sources[1].attribute("MeasurementName"), "Doubled");
    const QDomElement container0 = Get("CalculationManager").firstChildElement("Container");
    ASSERT_FALSE(container0.isNull());
    EXPECT_TRUE(Text(container0).contains("Doubled")) << Text(container0).toStdString();
}

TEST_F(ConverterTest, SamplingOptionsGiveTheCommonRateTheModeAndATruncatedStopTime)
{
    struct Case { std::optional<int> unit; std::optional<unsigned> index; double period; };
    // The unit selects a table of rates and the index a place in it, with the result in seconds:
    // unit 3 with index 1 is 120. An index past the end of its table, an unknown unit such as 5,
    // or a missing record gives 1 second. The common rate is marked as used even then.
    const Case cases[] = {{1, 3, 0.1},  {3, 1, 120},  {4, 0, 3600},       {2, 2, 5},          {1, 28, 1.0},
                          {2, 7, 1.0}, {3, 7, 1.0}, {5, 0, 1.0}, {1, std::nullopt, 1.0}, {std::nullopt, 0, 1.0}};
    for (const Case& c : cases) {
        Otk file;
        // The stop time is cut to whole units before it is converted: 2.9 minutes becomes 2, which
        // is 120 seconds. Converting first would give 174.
        file.sampling = Otk::MakeSampling(c.unit, c.index, 1, 2, 2.9, 257);
        auto converter = Converter(Write(file));
        Convert(*converter);
        const QDomElement settings = Get("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
        const QDomElement rate = settings.firstChildElement("CommonSamplingRate");
        EXPECT_DOUBLE_EQ(rate.attribute("Value").toDouble(), c.period) << c.unit.value_or(-1) << " " << c.index.value_or(-1);
        EXPECT_EQ(rate.attribute("Units"), "256");
        EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "1");
        EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Manual");
        const QString stop = Text(settings.firstChildElement("StartStopConditions").firstChildElement("StopCondition"));
        EXPECT_TRUE(stop.contains("120")) << stop.toStdString();
    }
}

TEST_F(ConverterTest, TheModeAndTheStopConditionFollowTheirRecords)
{
    struct Case { std::optional<int> mode; std::optional<int> condition; QString recording; bool stops; };
    // Mode 1 alone gives Manual. Mode 2, the unknown 7 and a missing record all give Continuous.
    // Of the conditions tried here only 2 writes a stop time, while 0, 1 and a missing record
    // write none, although the file holds a time of 5.5 in each case.
    const Case cases[] = {{2, 2, "Continuous", true},
                          {7, 0, "Continuous", false},
                          {std::nullopt, std::nullopt, "Continuous", false},
                          {1, 1, "Manual", false}};
    for (const Case& c : cases) {
        Otk file;
        file.sampling = Otk::MakeSampling(std::nullopt, std::nullopt, c.mode, c.condition, 5.5, std::nullopt);
        auto converter = Converter(Write(file));
        Convert(*converter);
        const QDomElement settings = Get("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
        EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), c.recording);
        const QString stop = Text(settings.firstChildElement("StartStopConditions").firstChildElement("StopCondition"));
        // Seconds are the default unit: 5.5 truncated.
        EXPECT_EQ(stop.contains("Value=\"5\""), c.stops) << stop.toStdString();
    }
}

TEST_F(ConverterTest, WithoutSamplingOptionsTheControlIsContinuousWithoutCommonRate)
{
    // A plain file has no sampling part at all, which is not the same as one with empty records.
    // Here the common rate is switched off, whereas a sampling part with unusable records switches
    // it on with 1 second.
    auto converter = Converter(Write(Otk()));
    Convert(*converter);
    const QDomElement settings = Get("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
    EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Continuous");
    EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "0");
}

TEST_F(ConverterTest, TwoConversionsWriteTheSameTimeBaseIds)
{
    auto first = Converter(Write(Otk()));
    Convert(*first);
    // Taken as strings before the second conversion, which replaces the document they are read
    // from.
    const QString master = Get("DataRepository").firstChildElement("MasterTimeMeasurement").attribute("EUID");
    const QString timer = Get("DataRepository").firstChildElement("DataTimerMeasurement").attribute("EUID");
    // The first converter is destroyed before the second is made, so equal ids can't come from
    // state it still holds.
    first.reset();
    auto second = Converter(Write(Otk()));
    Convert(*second);
    EXPECT_EQ(Get("DataRepository").firstChildElement("MasterTimeMeasurement").attribute("EUID"), master);
    EXPECT_EQ(Get("DataRepository").firstChildElement("DataTimerMeasurement").attribute("EUID"), timer);
    // A missing attribute reads as an empty string in both conversions and would pass the
    // comparisons above, so the ids must also be shown to exist.
    EXPECT_FALSE(master.isEmpty());
    EXPECT_FALSE(timer.isEmpty());
}
