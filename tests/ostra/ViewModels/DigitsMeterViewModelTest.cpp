// The digits meter: connecting its main and auxiliary inputs, the current
// value with unit names and preview state, single statistics by page code or
// position, the "StatisticsChanged" event, and the "DataBundle" element.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/DigitsMeterViewModel.h"
#include "viewmodels/ViewModelHandler.h"

#include "Bundles/IDataBundle1D.h"
#include "Conditions/ZStartStopCondition.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <memory>

// Exercises the digits meter through the same JSON requests a page would send and checks replies,
// bundles and events. A test records sensor or column data, connects it to an input with a
// Function 1 or 5 request, and then reads values and statistics with further requests. Data,
// statistics and events can arrive after the reply to the connect request, so tests wait with
// Settle before reading what depends on them. Each test gets its own kind 5 meter, and tests that
// need another kind build one with Make.
class DigitsMeterTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up before the meter is made and goes down after it is destroyed,
        // so the meter never outlives what the base provides.
        DisplayTest::SetUp();
        mMeter = Make(ViewModelType::DigitsMeter5);
    }
    void TearDown() override
    {
        mMeter.reset();
        DisplayTest::TearDown();
    }
    // Each meter gets a new random id, so several meters in one test stay distinct.
    static std::unique_ptr<DigitsMeterViewModel> Make(ViewModelType::Enum type)
    {
        return std::make_unique<DigitsMeterViewModel>(ExperimentUID(QUuid::createUuid()), type);
    }
    // Only builds the request text; the caller sends it with Ask or AskResult. Function 1
    // addresses the main input and 5 the auxiliary one. Run and unit are written as bare JSON
    // numbers, because a quoted run number is answered with an error instead of a connection.
    static std::string Connect(int function, const ExperimentUID& id, int run, int unit = 0)
    {
        return "{\"Function\":" + std::to_string(function) + ",\"MeasurementEUID\":\"" + Braced(id)
               + "\",\"UnitType\":" + std::to_string(unit) + ",\"RunNumber\":" + std::to_string(run) + "}";
    }
    // A sensor recorded in run 1 with the values 1, 2 and 3.
    Sensor Recorded(const QString& name = QStringLiteral("Force"), int sensorID = 2001)
    {
        // The expected figures in the tests rest on these three values: minimum 1, maximum 3, mean
        // 2, count 3 and last value 3. Changing them means changing those expectations too.
        const Sensor sensor = AddSensor(name, sensorID);
        RecordRun(sensor, {{0.0, 1.0}, {0.1, 2.0}, {0.2, 3.0}});
        return sensor;
    }

    // Kind 5, which has no auxiliary input.
    std::unique_ptr<DigitsMeterViewModel> mMeter;
};

TEST_F(DigitsMeterTest, ConnectErrorsNameTheMissingParameter)
{
    struct Case
    {
        const char* params;
        const char* reply;
    };
    // A missing RunNumber answers 4 and a missing UnitType 3. The run number is looked at first:
    // {"Function":5} lacks both and answers 4. A member that is present with the wrong JSON type
    // gives -32602, the JSON-RPC code for invalid parameters, so "1" is not converted to 1, nor is
    // true taken as a unit or 1.5 as an integer.
    const Case cases[] = {
            {R"({"Function":1,"UnitType":0})", R"("result": {)" "\n" R"(        "ConnectError": 4)"},
            {R"({"Function":1,"RunNumber":1})", R"("ConnectError": 3)"},
            {R"({"Function":5})", R"("ConnectError": 4)"},
            {R"({"Function":5,"RunNumber":0})", R"("ConnectError": 3)"},
            {R"({"Function":1,"RunNumber":"1","UnitType":0})", R"("code": -32602)"},
            {R"({"Function":1,"RunNumber":1,"UnitType":true})", R"("code": -32602)"},
            {R"({"Function":"1"})", R"("code": -32602)"},
            {R"({"Function":2,"GetStatistics":1})", R"("code": -32602)"},
            {R"({"Function":6,"GenericIntValue":1.5})", R"("code": -32602)"},
    };
    for (const Case& c : cases) {
        const std::string reply = Ask(*mMeter, c.params);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << c.params << "\n" << reply;
    }
    // No result comes back when Function 6 lacks its value, when the function is unknown, or when
    // none is named. With a value, Function 6 echoes it, negative numbers included.
    EXPECT_FALSE(HasResult(Ask(*mMeter, R"({"Function":6})")));
    EXPECT_FALSE(HasResult(Ask(*mMeter, R"({"Function":99})")));
    EXPECT_FALSE(HasResult(Ask(*mMeter, R"({})")));
    EXPECT_EQ(AskResult(*mMeter, R"({"Function":6,"GenericIntValue":-7})")["GenericIntValue"].GetInt(), -7);
}

TEST_F(DigitsMeterTest, TheAuxiliaryInputExistsOnlyOnKindFourteen)
{
    const Sensor force = Recorded();
    // The whole result object as text, from its opening to its closing brace. The comparison
    // therefore pins the order of the members and also fails if an extra one, such as
    // ConnectError, is added.
    const std::string nullAnswer = R"("result": {)" "\n"
                                   R"(        "MeasurementEUID": "{00000000-0000-0000-0000-000000000000}",)" "\n"
                                   R"(        "UnitType": -1,)" "\n"
                                   R"(        "RunNumber": 0,)" "\n"
                                   R"(        "DataColor": "",)" "\n"
                                   R"(        "DataSymbol": -1)" "\n"
                                   R"(    })";
    // The request itself is valid and names a recorded sensor, so the null answer comes from the
    // kind of meter alone, and no auxiliary bundle is made as a side effect.
    for (ViewModelType::Enum type : {ViewModelType::DigitsMeter5, ViewModelType::DigitsMeter6}) {
        std::unique_ptr<DigitsMeterViewModel> meter = Make(type);
        const std::string reply = Ask(*meter, Connect(5, force.mHardware->GetExperimentUID(), 1));
        EXPECT_NE(reply.find(nullAnswer), std::string::npos) << reply;
        EXPECT_EQ(meter->GetAuxBundle(), nullptr);
    }
    std::unique_ptr<DigitsMeterViewModel> fourteen = Make(ViewModelType::DigitsMeter14);
    const rapidjson::Document aux = AskResult(*fourteen, Connect(5, force.mHardware->GetExperimentUID(), 1));
    ASSERT_NE(fourteen->GetAuxBundle(), nullptr);
    EXPECT_EQ(aux["MeasurementEUID"].GetString(), Braced(force.mHardware->GetExperimentUID()));
    EXPECT_EQ(aux["RunNumber"].GetInt(), 1);
    EXPECT_FALSE(aux.HasMember("MeasurementDeleted"));
    // Errors still make the auxiliary bundle first.
    std::unique_ptr<DigitsMeterViewModel> other = Make(ViewModelType::DigitsMeter14);
    Ask(*other, R"({"Function":5})");
    EXPECT_NE(other->GetAuxBundle(), nullptr);
}

TEST_F(DigitsMeterTest, TheMainInputShowsTheRunsLastValueAndItsStatistics)
{
    const Sensor force = Recorded();
    const rapidjson::Document connected = AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    EXPECT_EQ(connected["MeasurementEUID"].GetString(), Braced(force.mHardware->GetExperimentUID()));
    EXPECT_EQ(connected["RunNumber"].GetInt(), 1);
    EXPECT_EQ(std::string(connected["DataColor"].GetString()).size(), 7u) << "#RRGGBB";
    // Two separate waits: the current value needs the three points in the bundle, while the
    // statistics list needs the calculation to be complete.
    ASSERT_TRUE(Settle([&] { return mMeter->GetMainBundle()->GetDataSize() == 3; }));
    ASSERT_TRUE(Settle([&] { return mMeter->GetMainBundle()->GetStatistics(0).mComplete; }));

    const rapidjson::Document value = AskResult(*mMeter, R"({"Function":2,"IncludeUnitName":true})");
    EXPECT_DOUBLE_EQ(value["CurrentDataValue"].GetDouble(), 3.0);
    // Stricter than the line before, which tolerates a few rounding steps: the last value has to
    // come through the JSON text exactly.
    EXPECT_EQ(value["CurrentDataValue"].GetDouble(), 3.0);
    EXPECT_EQ(std::string(value["CurrentAuxStringDataValue"].GetString()), "");
    EXPECT_TRUE(value.HasMember("UnitName"));
    EXPECT_FALSE(value.HasMember("AuxUnitName"));
    EXPECT_FALSE(value.HasMember("IsPreviewData"));
    // The list always has nine places here, and the position gives the meaning: 0 is the minimum,
    // 1 the maximum, 2 the mean and 4 the count.
    ASSERT_EQ(value["Statistics"].Size(), 9u);
    EXPECT_DOUBLE_EQ(value["Statistics"][0].GetDouble(), 1.0);
    EXPECT_DOUBLE_EQ(value["Statistics"][1].GetDouble(), 3.0);
    EXPECT_DOUBLE_EQ(value["Statistics"][4].GetDouble(), 3.0);
    // Unit names are sent only when the request asks for them.
    EXPECT_FALSE(AskResult(*mMeter, R"({"Function":2})").HasMember("UnitName"));

    const rapidjson::Document all = AskResult(*mMeter, R"({"Function":3})");
    ASSERT_EQ(all["Statistics"].Size(), 9u);
    EXPECT_DOUBLE_EQ(all["Statistics"][2].GetDouble(), 2.0);
}

TEST_F(DigitsMeterTest, PageCodesAndPositionsNameOneStatistic)
{
    const Sensor force = Recorded();
    AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    ASSERT_TRUE(Settle([&] { return mMeter->GetMainBundle()->GetStatistics(0).mComplete; }));
    struct Case
    {
        const char* params;
        double value;
    };
    // Codes and positions are numbered differently: code 2 is the minimum, 1.0, while position 2
    // is the mean, 2.0. Code 3 is no sum of codes 1 and 2 but answers 3.0. In the last case the
    // code is the string "8", which is not accepted as a code; the mean would be 2.0, but position
    // 1 wins and gives the maximum, 3.0.
    const Case cases[] = {
            {R"("StatisticValue":1)", 3.0},  {R"("StatisticValue":2)", 1.0},  {R"("StatisticValue":4)", 3.0},
            {R"("StatisticValue":8)", 2.0},  {R"("StatisticValue":64)", 2.0}, {R"("StatisticValue":3)", 3.0},
            {R"("StatisticType":0)", 1.0},   {R"("StatisticType":2)", 2.0},
            {R"("StatisticValue":"8","StatisticType":1)", 3.0},
    };
    for (const Case& c : cases) {
        const rapidjson::Document result =
                AskResult(*mMeter, std::string(R"({"Function":2,"GetStatistics":true,)") + c.params + "}");
        ASSERT_TRUE(result.IsObject()) << c.params;
        EXPECT_DOUBLE_EQ(result["CurrentDataValue"].GetDouble(), c.value) << c.params;
        EXPECT_TRUE(result.HasMember("CurrentStringDataValue") && result.HasMember("UnitName")) << c.params;
        EXPECT_FALSE(result.HasMember("ConnectError")) << c.params;
    }
    const rapidjson::Document count = AskResult(*mMeter, R"({"Function":2,"GetStatistics":true,"StatisticValue":1})");
    EXPECT_EQ(std::string(count["CurrentStringDataValue"].GetString()), "3") << "counts have no decimals";

    // Outside the list: an empty statistic.
    for (const char* type : {"9", "-1", "1000"}) {
        const std::string reply =
                Ask(*mMeter, std::string(R"({"Function":2,"GetStatistics":true,"StatisticType":)") + type + "}");
        EXPECT_NE(reply.find("\"CurrentDataValue\": NaN,"), std::string::npos) << type << reply;
        EXPECT_NE(reply.find("\"Statistics\": ["), std::string::npos) << type << reply;
    }
    // Neither names one: the count beside ConnectError 12.
    const rapidjson::Document missing = AskResult(*mMeter, R"({"Function":2,"GetStatistics":true})");
    EXPECT_EQ(missing["ConnectError"].GetInt(), 12);
    EXPECT_DOUBLE_EQ(missing["CurrentDataValue"].GetDouble(), 3.0);
    EXPECT_TRUE(missing.HasMember("Statistics"));
}

TEST_F(DigitsMeterTest, AnEmptyMainInputAnswersZeroEvenWithAuxiliaryData)
{
    const Sensor force = Recorded();
    std::unique_ptr<DigitsMeterViewModel> meter = Make(ViewModelType::DigitsMeter14);
    // Only the auxiliary input is connected. Its three points are waited for, so the zero and the
    // empty auxiliary text below are not merely a matter of data still being on its way.
    AskResult(*meter, Connect(5, force.mHardware->GetExperimentUID(), 1));
    ASSERT_TRUE(Settle([&] { return meter->GetAuxBundle()->GetDataSize() == 3; }));
    const rapidjson::Document value = AskResult(*meter, R"({"Function":2,"IncludeUnitName":true})");
    EXPECT_EQ(value["CurrentDataValue"].GetDouble(), 0.0);
    EXPECT_EQ(std::string(value["CurrentStringDataValue"].GetString()), "0");
    EXPECT_EQ(std::string(value["CurrentAuxStringDataValue"].GetString()), "");
    // Kind 14 sends the auxiliary unit name even while the main input is empty; the kind 5 meter
    // leaves the member out.
    EXPECT_TRUE(value.HasMember("AuxUnitName"));

    // Once the main input has data as well, the auxiliary text is filled in.
    AskResult(*meter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    ASSERT_TRUE(Settle([&] { return meter->GetMainBundle()->GetDataSize() == 3; }));
    const rapidjson::Document both = AskResult(*meter, R"({"Function":2})");
    EXPECT_FALSE(std::string(both["CurrentAuxStringDataValue"].GetString()).empty());
}

TEST_F(DigitsMeterTest, WaitingForTheStartConditionMarksPreviewData)
{
    const Sensor force = AddSensor("Force", 2001);
    AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 0));
    // The condition has to be active before recording starts. No value above 100 is ever fed in,
    // so the control stays in Waiting for the request below.
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(force.mHardware->GetExperimentUID());
    start->SetBehavior(ZData::TriggerMode::IsAbove);
    start->SetValueThreshold(ZPhysicalQuantity(100.0, ZData::UnitType::Unitless));
    start->SetActive(true);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Waiting);
    const rapidjson::Document value = AskResult(*mMeter, R"({"Function":2})");
    EXPECT_TRUE(value["IsPreviewData"].GetBool());
    // Ends the waiting state before the fixture is torn down.
    mControl->StopActivity();
}

TEST_F(DigitsMeterTest, AUserEnteredRunWithoutASetShowsTheLatestSet)
{
    ZUserEnteredDataMeasurement* column = Column(QStringLiteral("Mass"), {4.0, 5.0});
    // The column has no set for run 7, yet connecting succeeds and the input gets a set at once,
    // without waiting. Only its two points are waited for, and the last of them, 5.0, is the
    // current value.
    const rapidjson::Document connected = AskResult(*mMeter, Connect(1, column->GetID(), 7));
    EXPECT_EQ(connected["MeasurementEUID"].GetString(), Braced(column->GetID()));
    ASSERT_NE(mMeter->GetMainBundle()->GetInputDataInfo(0), nullptr) << "the latest user-entered set";
    ASSERT_TRUE(Settle([&] { return mMeter->GetMainBundle()->GetDataSize() == 2; }));
    EXPECT_DOUBLE_EQ(AskResult(*mMeter, R"({"Function":2})")["CurrentDataValue"].GetDouble(), 5.0);
}

TEST_F(DigitsMeterTest, EachStatisticsEventCountsOnceAgainstThePendingRequests)
{
    const Sensor force = Recorded();
    AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    ASSERT_TRUE(Settle([&] { return mMeter->GetMainBundle()->GetStatistics(0).mComplete; }));
    // Counted after the first statistics are complete, so that the request below accounts for
    // exactly one more event.
    const int before = Events("StatisticsChanged").size();
    // Ready statistics arrive during the request.
    EXPECT_EQ(Ask(*mMeter, R"({"Function":4})").find("\"result\": {}") != std::string::npos, true);
    ASSERT_TRUE(Settle([&] { return Events("StatisticsChanged").size() == before + 1; }));
    EXPECT_EQ(mMeter->GetPendingStatisticsRequests(), 0);
    // Values have two decimals and the count none. Places without a result are empty strings, so
    // the later positions do not shift.
    EXPECT_EQ(Events("StatisticsChanged").last(),
              QStringLiteral("Statistics:[\"1.00\",\"3.00\",\"2.00\",\"1.00\",\"3\",\"\",\"\",\"\",\"3\"]"))
            << Events("StatisticsChanged").last().toStdString();

    // Two pending requests need two events; one subscription counts each once.
    ZData::IDataBundle1D* bundle = mMeter->GetMainBundle();
    ZStatisticsInfo info;
    info.mStatistics = {ZPhysicalQuantity(1.0, ZData::UnitType::Unitless)};
    ZData::ZDataStatsEventArgs args(info);
    // Calls the handler directly with an event nobody asked for. The pending count must not drop
    // to -1, or it would cancel out the next real request.
    mMeter->OnStatisticsChanged(*bundle, args); // no request pending: stays at 0
    EXPECT_EQ(mMeter->GetPendingStatisticsRequests(), 0);
}

TEST_F(DigitsMeterTest, DataSetAndMeasurementChangesTellThePage)
{
    const Sensor force = Recorded();
    // Taken before connecting, since connecting is what raises the event. The wait accepts more
    // than one new event, and only the last is compared.
    const int measurement = Events("DataInterfaceMeasurementChanged").size();
    AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    ASSERT_TRUE(Settle([&] { return Events("DataInterfaceMeasurementChanged").size() > measurement; }));
    // The interface id in the event is that of the main bundle, not of the meter, and both ids are
    // written with braces.
    const QString expected = QStringLiteral("DataInterfaceID:\"%1\",MeasurementEUID:\"%2\",RunNumber:1")
                                     .arg(mMeter->GetMainBundle()->GetBundleID().toString(QUuid::WithBraces),
                                          force.mHardware->GetExperimentUID().toString(QUuid::WithBraces));
    EXPECT_EQ(Events("DataInterfaceMeasurementChanged").last(), expected);
}

TEST_F(DigitsMeterTest, TheMainBundleIsSavedAndOpened)
{
    const Sensor force = Recorded();
    AskResult(*mMeter, Connect(1, force.mHardware->GetExperimentUID(), 1));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mMeter->Save(element);
    ASSERT_FALSE(element.firstChildElement(QStringLiteral("DataBundle")).isNull());

    // Saved by a kind 5 meter and opened by a kind 6 one, so the saved bundle is not tied to the
    // kind that wrote it.
    std::unique_ptr<DigitsMeterViewModel> opened = Make(ViewModelType::DigitsMeter6);
    opened->Open(element);
    EXPECT_EQ(opened->GetMainBundle()->GetDataTokenForInput(0).GetDataSourceID(), force.mHardware->GetExperimentUID());
    // An element without a DataBundle child leaves the current connection as it was instead of
    // clearing it.
    QDomElement empty = document.createElement(QStringLiteral("ViewModel"));
    opened->Open(empty);
    EXPECT_EQ(opened->GetMainBundle()->GetDataTokenForInput(0).GetDataSourceID(), force.mHardware->GetExperimentUID());
}

TEST_F(DigitsMeterTest, TheRegistryMakesAMeterOfEachKind)
{
    ViewModelHandler handler;
    for (ViewModelType::Enum type :
         {ViewModelType::DigitsMeter5, ViewModelType::DigitsMeter6, ViewModelType::DigitsMeter14}) {
        ExperimentUID id(QUuid::createUuid());
        ViewModelBase* created = handler.CreateViewModel(type, id);
        // All three kinds share one class, so the cast alone cannot tell them apart; the type
        // check after it does. A null pointer from the handler fails here as well.
        ASSERT_NE(dynamic_cast<DigitsMeterViewModel*>(created), nullptr) << type;
        EXPECT_EQ(created->GetViewModelType(), type);
    }
}
