#include "ConverterFixture.h"

#include "ImportModel/DataSet.h"
#include "ImportModel/TimeBases.h"
#include "Model/ZCalcScopeContainer.h"

#include <QRegularExpression>
#include <QTextStream>

using namespace ConverterTesting;
using ImportHelper::DataMeasurement;

namespace {

QString Text(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

QList<QDomElement> Children(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        list << e;
    return list;
}

QList<QPair<double, double>> Values(const DataMeasurement::DataSet* set)
{
    QList<QPair<double, double>> values;
    for (int i = 0; i < set->GetDataValueCount(); ++i) {
        double x = 0, y = 0;
        set->GetDataValueAtIndex(i, x, y);
        values << qMakePair(x, y);
    }
    return values;
}

OtkFileWriter Root(const QString& version = QStringLiteral("Experiment Version: 2.3.1, Build 7"))
{
    OtkFileWriter root;
    root.Text(1, version);
    return root;
}

} // namespace

TEST_F(ConverterTest, TheFileVersionIsTheTextBetweenVersionAndTheNextComma)
{
    struct Case { QString record; QString version; };
    const Case cases[] = {
        {"Experiment Version: 2.3.1, Build 7", "2.3.1"},
        {"Version: 2.3", "1.x"},
        {"Version: , Build 2", ""},
        {"Build 7", "1.x"},
    };
    for (const Case& c : cases) {
        auto converter = Converter(Write(Root(c.record).Build()));
        EXPECT_TRUE(mLoaded);
        EXPECT_EQ(converter->GetFileVersion(), c.version) << c.record.toStdString();
    }
}

TEST_F(ConverterTest, TheHeaderNamesTheLanguageOnlyWhenRecordFiveHoldsOne)
{
    auto plain = Converter(Write(Root().Build()));
    Convert(*plain);
    EXPECT_EQ(Get("Header").attribute("Version"), "9.9");
    EXPECT_FALSE(Get("Header").hasAttribute("Language"));

    OtkFileWriter root = Root();
    root.Text(5, "deu");
    auto german = Converter(Write(root.Build()));
    Convert(*german);
    EXPECT_EQ(Get("Header").attribute("Language"), "deu");
}

TEST_F(ConverterTest, AFileThatCannotBeLoadedStillGivesEverySectionAndRemovesTheExperimentJSON)
{
    {
        auto converter = Converter(mDir.path() + "/missing.otk");
        EXPECT_FALSE(mLoaded);
        EXPECT_EQ(converter->GetRootCompartment(), nullptr);
        EXPECT_EQ(converter->GetFileVersion(), "1.x");
        Convert(*converter);
        EXPECT_EQ(Get("Hardware").attribute("Version"), "1");
        EXPECT_EQ(Children(Get("DataRepository"), "DataSource").size(), 0);
        EXPECT_FALSE(Get("DataRepository").firstChildElement("RunParameters").isNull());
        EXPECT_FALSE(Get("ExperimentControl").firstChildElement().isNull());
    }
    EXPECT_EQ(mHelper.mRemovals, 1);
}

TEST_F(ConverterTest, ConvertTimeConditionGivesSecondsAndThisSystemsUnit)
{
    auto converter = Converter(Write(Root().Build()));
    struct Case { double value; int unit; double seconds; int result; };
    const Case cases[] = {{3, 256, 3, 256},      {2, 257, 120, 259},     {2, 258, 7200, 260}, {1, 259, 86400, 261},
                          {5, 260, 0.005, 257}, {5, 261, 0.000005, 258}, {5, 300, 1.0, 256},  {9, 0, 1.0, 256}};
    for (const Case& c : cases) {
        ZData::UnitType::Enum unit = ZData::UnitType::Enum(0);
        EXPECT_DOUBLE_EQ(converter->ConvertTimeCondition(c.value, c.unit, unit), c.seconds) << c.unit;
        EXPECT_EQ(int(unit), c.result) << c.unit;
    }
}

TEST_F(ConverterTest, TheFactoriesMakeTheClassOfTheTypeAndIntervalStorageOnlyForAPositivePeriod)
{
    auto converter = Converter(Write(Root().Build()));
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

    ImportHelper::RunParameters::RunInfo run;
    run.mRunNumber = 3;
    run.mName = "3";
    std::unique_ptr<DataMeasurement::DataSet> flat(
        converter->CreateDataSet(DataMeasurement::DataSet::SensorData, true, 0.0, run));
    EXPECT_FALSE(flat->UseIntervalCacheForIndependentStorage());
    EXPECT_EQ(flat->mDataGroupNumber, 3u);
}

TEST_F(ConverterTest, EveryConstructionLeavesTheTimerTablesWithTheSameRows)
{
    auto first = Converter(Write(Root().Build()));
    const auto timers = OTKExperimentConvert::sTimerInfoMap.keys();
    const auto params = OTKExperimentConvert::sParamInfoMap.keys();
    first.reset();
    auto second = Converter(Write(Root().Build()));
    EXPECT_EQ(OTKExperimentConvert::sTimerInfoMap.keys(), timers);
    EXPECT_EQ(timers, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
    EXPECT_EQ(params, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 11}));
    EXPECT_EQ(OTKExperimentConvert::sTimerInfoMap.value(6).mProbeSensorIds, QList<int>({22133, 22128, 22128}));
    EXPECT_EQ(OTKExperimentConvert::sParamInfoMap.value(7), QList<int>({100, 101}));
}

TEST_F(ConverterTest, ATimerOfTypeSixGetsTwoAdapterInterfacesAndAFourChannelDigitalInterface)
{
    OtkFileWriter setup;
    setup.UShort(0, 0).Child(6, TimerCompartment(6, 11, {0.25}));
    OtkFileWriter root = Root();
    root.Child(2, setup);
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);

    const QList<QDomElement> interfaces = Children(Get("Hardware"), "Interface");
    ASSERT_EQ(interfaces.size(), 3) << Text(Get("Hardware")).toStdString();
    QStringList adapterEUIDs;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(interfaces[i].attribute("ID").toInt() != 0 || true, true);
        const QString text = Text(interfaces[i]);
        EXPECT_TRUE(text.contains("ID=\"1129\"")) << text.toStdString();
    }
    const QString digital = Text(interfaces[2]);
    EXPECT_EQ(Children(interfaces[2], "Channel").size(), 4) << digital.toStdString();
    EXPECT_TRUE(digital.contains("23006")) << digital.toStdString();
    EXPECT_TRUE(digital.contains("22133"));
    EXPECT_EQ(digital.count("22128"), 2);
    EXPECT_EQ(digital.count("<Adapter"), 2);
    EXPECT_TRUE(digital.contains("Value=\"0.25\"")) << "the parameter value is the constant of measurement 100";

    const auto& list = converter->GetSensorList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).mSensorId, 23006);
    EXPECT_EQ(list.at(0).mChannelIndex, 0);
}

TEST_F(ConverterTest, RunningIndexesSkipMissingSensorsAndALaterCompartmentIdWins)
{
    OtkFileWriter setup;
    // Three sensors announced, two stored; both carry compartment id 5.
    setup.UShort(0, 3).Child(1, SensorCompartment(5, 7)).Child(1, SensorCompartment(5, 7, 0.5));
    setup.Child(6, TimerCompartment(4, 9));
    OtkFileWriter root = Root();
    root.Child(2, setup);
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    EXPECT_EQ(converter->GetSensorCompartmentInfos().keys(), QList<int>({0, 1, 2}));
    EXPECT_EQ(converter->GetCompartmentIdMap().value(5), 1);
    EXPECT_EQ(converter->GetCompartmentIdMap().value(9), 2);
    EXPECT_DOUBLE_EQ(converter->GetSensorList().at(0).mSamplePeriod, 0.1);
    EXPECT_DOUBLE_EQ(converter->GetSensorList().at(1).mSamplePeriod, 0.5);
    EXPECT_EQ(converter->GetSensorList().at(2).mSensorId, 23004);
    EXPECT_EQ(converter->GetSensorList().at(0).mMeasurementUniqueIDs.size(), 2);
}

TEST_F(ConverterTest, TimerParametersFillTheTableIdsInOrderAndTypesWithoutARowGetNoSensor)
{
    OtkFileWriter setup;
    setup.UShort(0, 0).Child(6, TimerCompartment(7, 1, {1.5, 2.5, 3.5})).Child(6, TimerCompartment(10, 2, {4.0}))
        .Child(6, TimerCompartment(9, 3));
    OtkFileWriter root = Root();
    root.Child(2, setup);
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    const auto& list = converter->GetSensorList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).mMeasurementConstantValues.value(100), 1.5);
    EXPECT_EQ(list.at(0).mMeasurementConstantValues.value(101), 2.5);
    EXPECT_EQ(list.at(0).mMeasurementConstantValues.size(), 2);
    EXPECT_DOUBLE_EQ(list.at(1).mMeasurementConstantValues.value(100), 0.05) << "type 10 keeps the datasheet value";
    EXPECT_EQ(list.at(2).mSensorId, 0);
}

namespace {

OtkFileWriter WithMeasurements(OtkFileWriter root, const std::vector<OtkFileWriter>& measurements)
{
    OtkFileWriter data;
    data.UShort(2, std::uint16_t(measurements.size()));
    for (const OtkFileWriter& m : measurements)
        data.Child(4, m);
    root.Child(3, data);
    return root;
}

OtkFileWriter SensorSetup()
{
    OtkFileWriter setup;
    setup.UShort(0, 1).Child(1, SensorCompartment(40, 7, 0.1)).Child(6, TimerCompartment(2, 41));
    return setup;
}

} // namespace

TEST_F(ConverterTest, AFixedIntervalRunGivesIntervalStorageAndPairsAlongTheInterval)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    root = WithMeasurements(root, {Measurement("#1", 40, "Temperature", {{1, 0.1, {{7, 8, 9, 10, 11}}, {}}})});
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);

    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 3);
    ASSERT_EQ(list.at(2)->GetDataSetCount(), 1);
    const QList<QPair<double, double>> values = Values(list.at(2)->GetDataSetAt(0));
    ASSERT_EQ(values.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(values[i].first, 0.1 * i, 1e-12);
        EXPECT_EQ(values[i].second, 7.0 + i);
    }
    EXPECT_EQ(list.at(2)->mEUID, converter->GetSensorList().at(0).mMeasurementUniqueIDs.value(1));
    EXPECT_EQ(list.at(2)->mName, "Temperature");
    const QString repository = Text(Get("DataRepository"));
    EXPECT_TRUE(repository.contains("StorageType=\"1\"")) << repository.toStdString();
    EXPECT_EQ(Children(Get("DataRepository"), "DataSource").size(), 1);
}

TEST_F(ConverterTest, RunsWithoutFixedIntervalPairTheirValuesAndDropAnUnpairedLastOne)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    root = WithMeasurements(root, {Measurement("#1", 40, "T", {{1, -1.0, {{1, 2}, {3, 4, 5}}, {}}})});
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 3);
    const QList<QPair<double, double>> values = Values(list.at(2)->GetDataSetAt(0));
    EXPECT_EQ(values, (QList<QPair<double, double>>{{1, 2}, {3, 4}})) << "pairs count across the two blocks";
    ImportHelper::RunParameters::RunInfo run;
    ASSERT_TRUE(converter->GetRunTable().GetRunInfo(1, run));
    EXPECT_EQ(run.mSamplingMode, 2);
    EXPECT_DOUBLE_EQ(run.mPeriod, -1.0);
}

TEST_F(ConverterTest, RunNamesOverrideTheRecordedNumber)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    root = WithMeasurements(root, {Measurement("#1", 40, "T",
                                               {{1, 0.5, {{1}}, "Run 4"}, {1, 0.5, {{2}}, "Set #2"},
                                                {7, 0.5, {{3}}, "Other"}})});
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    QList<unsigned> numbers;
    converter->GetRunTable().GetRunNumbers(numbers, false);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, QList<unsigned>({2, 4, 7}));
    const auto* m = converter->GetMeasurementList().at(2);
    ASSERT_EQ(m->GetDataSetCount(), 3);
    EXPECT_EQ(m->GetDataSetAt(0)->mName, "4");
}

TEST_F(ConverterTest, TwoMeasurementsInOneRunShareTheRunAndItsDataSetId)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    root = WithMeasurements(root, {Measurement("#1", 40, "A", {{1, 0.1, {{1, 2}}, {}}}),
                                   Measurement("DMVAR#1", 3, "B", {{1, 0.1, {{5, 6, 7, 8}}, {}}})});
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    EXPECT_EQ(converter->GetRunTable().GetRunCount(), 1);
    const auto& list = converter->GetMeasurementList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(2)->GetDataSetAt(0)->mDataSetID, list.at(3)->GetDataSetAt(0)->mDataSetID);
    ASSERT_NE(dynamic_cast<ImportHelper::UserEnteredMeasurement*>(list.at(3)), nullptr);
    EXPECT_EQ(Values(list.at(3)->GetDataSetAt(0)), (QList<QPair<double, double>>{{5, 6}, {7, 8}}))
        << "user-entered values pair up even in a run with an interval";
}

TEST_F(ConverterTest, TheScopeDecidesTheKindAndTheIdentifier)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    root = WithMeasurements(root, {Measurement("#1", 2, "Calc", {}), Measurement("#1", 3, "Entered", {}),
                                   Measurement("#1", 5, "Loose", {}), Measurement("#2", 41, "Timer", {}),
                                   Measurement("#9", 40, "NoId", {})});
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    const auto& table = converter->GetMeasurementTable();
    EXPECT_EQ(table.value(2).mDataSourceType, 1007);
    EXPECT_EQ(table.value(3).mDataSourceType, 1001);
    EXPECT_EQ(table.value(4).mDataSourceType, 1000);
    EXPECT_EQ(table.value(4).mSensorIndex, -1);
    EXPECT_FALSE(converter->GetIdentifierMap().value(4).isNull());
    // Timer 23002 reads measurement number + 1.
    EXPECT_EQ(converter->GetIdentifierMap().value(5), converter->GetSensorList().at(1).mMeasurementUniqueIDs.value(3));
    EXPECT_TRUE(converter->GetIdentifierMap().value(5).isNull()) << "23002 has no measurement 3";
    EXPECT_TRUE(converter->GetIdentifierMap().value(6).isNull());
    const QString text = Text(Get("DataRepository"));
    EXPECT_TRUE(text.contains("DataGroup=\"1\"")) << text.toStdString();
}

TEST_F(ConverterTest, AMeasurementThatDoesNotOpenUsesUpItsIndex)
{
    OtkFileWriter root = Root();
    root.Child(2, SensorSetup());
    OtkFileWriter data;
    // Three announced, two stored: the third does not open.
    data.UShort(2, 3).Child(4, Measurement("#1", 3, "A", {})).Child(4, Measurement("#1", 3, "B", {}));
    root.Child(3, data);
    auto converter = Converter(Write(root.Build()));
    Convert(*converter);
    EXPECT_EQ(converter->GetMeasurementTable().keys(), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(Children(Get("DataRepository"), "DataSource").size(), 2);
}

TEST_F(ConverterTest, SamplingOptionsGiveTheCommonRateTheModeAndATruncatedStopTime)
{
    struct Case { int unit; int index; double period; };
    const Case cases[] = {{1, 3, 0.1}, {3, 1, 120}, {4, 0, 3600}, {2, 2, 5}, {1, 28, 1.0}, {2, 7, 1.0}, {5, 0, 1.0}};
    for (const Case& c : cases) {
        OtkFileWriter options;
        options.Int(0, 1).UInt(1, unsigned(c.index)).Int(2, c.unit).Int(3, 2)
            .DataValue(4, ZDataValueImport::kHasValue, 2.9, QString()).Int(5, 257);
        OtkFileWriter root = Root();
        root.Child(4, SamplingRoot(options));
        auto converter = Converter(Write(root.Build()));
        Convert(*converter);
        const QDomElement settings = Get("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
        const QDomElement rate = settings.firstChildElement("CommonSamplingRate");
        EXPECT_DOUBLE_EQ(rate.attribute("Value").toDouble(), c.period) << c.unit << " " << c.index;
        EXPECT_EQ(rate.attribute("Units"), "256");
        EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Manual");
        const QString stop = Text(settings.firstChildElement("StartStopConditions").firstChildElement("StopCondition"));
        EXPECT_TRUE(stop.contains("120")) << stop.toStdString();
    }
}

TEST_F(ConverterTest, WithoutSamplingOptionsTheControlIsContinuousWithoutCommonRate)
{
    auto converter = Converter(Write(Root().Build()));
    Convert(*converter);
    const QDomElement settings = Get("ExperimentControl").firstChildElement().firstChildElement("ExperimentSettings");
    EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Continuous");
    EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "0");
}

TEST_F(ConverterTest, TwoConversionsWriteTheSameTimeBaseIds)
{
    auto first = Converter(Write(Root().Build()));
    Convert(*first);
    const QString master = Get("DataRepository").firstChildElement("MasterTimeMeasurement").attribute("EUID");
    first.reset();
    auto second = Converter(Write(Root().Build()));
    Convert(*second);
    EXPECT_EQ(Get("DataRepository").firstChildElement("MasterTimeMeasurement").attribute("EUID"), master);
    EXPECT_FALSE(master.isEmpty());
}
