// The multi-meter: bars over one-input bundles, the connected bar whose runs
// the page follows, the value axis that widens to the bars' values and moves
// with their unit, statistics, and the "DataBundle" elements of the XML.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/MultiMeterViewModel.h"

#include "Bundles/IDataBundle1D.h"
#include "Units/ZUnitManager.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>
#include <vector>

namespace {

// Writes the ids as the text of a JSON array of braced, quoted strings. The comma goes in front of
// every element but the first, so an empty list gives [] and a single id gives no comma.
std::string Ids(const std::vector<ExperimentUID>& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? ",\"" : "\"") + ids[i].toString(QUuid::WithBraces).toStdString() + "\"";
    return text + "]";
}

// Builds request 6, which connects one measurement per bar. The units argument is spliced in as
// JSON text, so callers pass a whole array such as [0]. Anything in more lands just before the
// closing brace and therefore has to begin with its own comma.
std::string ConnectBars(const std::vector<ExperimentUID>& ids, const std::string& units, int run,
                        const std::string& more = "")
{
    return "{\"Function\":6,\"MeasurementIDList\":" + Ids(ids) + ",\"UnitTypeList\":" + units
           + ",\"RunNumber\":" + std::to_string(run) + more + "}";
}

} // namespace

class MultiMeterTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up before the meter is made, and TearDown goes the other way
        // round, so the meter is gone before the base class takes down what it was working with.
        DisplayTest::SetUp();
        mMeter = std::make_unique<MultiMeterViewModel>(ExperimentUID(QUuid::createUuid()));
        // A new meter has one bar before any request. The bar counts in the tests below build on
        // this, and a failure here keeps the test body from running.
        ASSERT_EQ(mMeter->GetBars().size(), 1);
    }
    void TearDown() override
    {
        mMeter.reset();
        DisplayTest::TearDown();
    }
    // Returns the reply as text, for the tests that look for an error or for a literal piece of
    // it; MeterResult gives the parsed result object instead.
    std::string Meter(const std::string& params) { return Ask(*mMeter, params); }
    rapidjson::Document MeterResult(const std::string& params) { return AskResult(*mMeter, params); }
    // Three sensors recorded in run 1, each at its own last value.
    void RecordThree()
    {
        mA = AddSensor("A", 2001);
        mB = AddSensor("B", 2002);
        mC = AddSensor("C", 2003);
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        // Sensor A gets two points so that its last value, 2.0, differs from its first, 1.0; a bar
        // that showed the first one would be noticed.
        mA.mHardware->SendPoints({{0.0, 1.0}, {0.1, 2.0}});
        mB.mHardware->SendPoints({{0.0, -4.0}});
        mC.mHardware->SendPoints({{0.0, 30.0}});
        mControl->StopActivity();
        // The stop is waited for, because the tests connect run 1 right after this helper and need
        // the recording to be over.
        ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    }
    // The order A, B, C is the bar order the tests count on: bar 0 is A, bar 1 is B and bar 2 is
    // C. Call it only after RecordThree, since the sensors hold null pointers until then.
    std::vector<ExperimentUID> Three() const
    {
        return {mA.mHardware->GetExperimentUID(), mB.mHardware->GetExperimentUID(), mC.mHardware->GetExperimentUID()};
    }

    std::unique_ptr<MultiMeterViewModel> mMeter;
    Sensor mA{};
    Sensor mB{};
    Sensor mC{};
};

TEST_F(MultiMeterTest, BarsGrowWithTheListAndStayWhenItShrinks)
{
    RecordThree();
    // One unit for three ids is accepted; three ids with two units are refused, as the table of
    // request errors shows.
    const rapidjson::Document three = MeterResult(ConnectBars(Three(), "[0]", 1));
    ASSERT_TRUE(three.IsObject());
    EXPECT_EQ(mMeter->GetBars().size(), 3);
    ASSERT_EQ(three["MultiMeterDataInfoValues"].Size(), 3u);
    const rapidjson::Value& first = three["MultiMeterDataInfoValues"][0];
    EXPECT_EQ(first["MeasurementEUID"].GetString(), Braced(mA.mHardware->GetExperimentUID()));
    EXPECT_DOUBLE_EQ(first["YDataValue"].GetDouble(), 2.0);
    EXPECT_TRUE(first.HasMember("MultiMeterDataColor") && first.HasMember("MultiMeterDataSymbol"));
    // The first bar already has a real measurement, so it becomes the connected one. The reply and
    // the view model have to agree on the index.
    EXPECT_EQ(three["ConnectedIndex"].GetInt(), 0);
    EXPECT_EQ(mMeter->GetConnectedIndex(), 0);
    EXPECT_EQ(three["RunNumber"].GetInt(), 1);

    const rapidjson::Document one = MeterResult(ConnectBars({mB.mHardware->GetExperimentUID()}, "[0]", 1));
    EXPECT_EQ(one["MultiMeterDataInfoValues"].Size(), 1u);
    // The list now names one measurement, but the three bar objects stay. GetBarCount gives the
    // bars in use, here 1, while GetBars keeps its size of 3.
    EXPECT_EQ(mMeter->GetBars().size(), 3) << "bars are never dropped";
    EXPECT_EQ(mMeter->GetBarCount(), 1);
    // The bars beyond the list lose their measurement, so a bar left over from the longer list
    // does not go on following sensor C or its former source.
    EXPECT_TRUE(mMeter->GetBars()[1]->GetDataTokenForInput(0).GetDataSourceID().isNull());
    EXPECT_TRUE(mMeter->GetBars()[2]->GetDataTokenForInput(0).GetDataSourceID().isNull());
    // Request 7 answers for the bars in use, hence one value, whereas the reset by request 17
    // below answers for all three existing bars.
    EXPECT_EQ(MeterResult(R"({"Function":7,"GetStatistics":false})")["MultiMeterDataValues"].Size(), 1u);
    const rapidjson::Document reset = MeterResult(R"({"Function":17})");
    EXPECT_EQ(reset["MultiMeterDataInfoValues"].Size(), 3u);
    // Nothing connected reads as -1 for the index and the unit, because 0 is a usable value for
    // both: bar 0, and the unit 0 requested above.
    EXPECT_EQ(reset["ConnectedIndex"].GetInt(), -1);
    EXPECT_EQ(reset["UnitType"].GetInt(), -1);
    EXPECT_EQ(reset["RunNumber"].GetInt(), 0);
    EXPECT_EQ(std::string(reset["GenericMeasName"].GetString()), "");
    EXPECT_EQ(mMeter->GetConnectedIndex(), -1);
}

TEST_F(MultiMeterTest, RunZeroAnswersTheFirstRunOfTheBars)
{
    RecordThree();
    // A fresh id that belongs to no measurement. It takes bar 0, so the search for the connected
    // bar has to go past it to sensor B in bar 1, whose first run is the answer to run 0.
    const ExperimentUID none(QUuid::createUuid());
    const rapidjson::Document result = MeterResult(ConnectBars({none, mB.mHardware->GetExperimentUID()}, "[0]", 0));
    EXPECT_EQ(result["RunNumber"].GetInt(), 1);
    EXPECT_EQ(result["ConnectedIndex"].GetInt(), 1) << "the first bar with a real measurement";
    EXPECT_EQ(mMeter->GetConnectedIndex(), 1);
}

TEST_F(MultiMeterTest, InitializationTellsThePageOfAConnectedBarPastTheFirst)
{
    RecordThree();
    // Events are counted from here, since earlier steps may have raised some of the same name.
    const int before = Events("DataInterfaceMeasurementChanged").size();
    MeterResult(ConnectBars(Three(), "[0]", 1, ",\"Initialization\":true"));
    const int atFirst = Events("DataInterfaceMeasurementChanged").size();
    EXPECT_EQ(atFirst, before + 1) << "only the connection's own event for bar 0";

    // A second meter starts with no connection of its own. The null id in front puts sensor B in
    // bar 1, which is the case where the Initialization flag adds an event.
    MultiMeterViewModel second{ExperimentUID(QUuid::createUuid())};
    const std::vector<ExperimentUID> ids{ExperimentUID(), mB.mHardware->GetExperimentUID()};
    AskResult(second, ConnectBars(ids, "[0]", 1, ",\"Initialization\":true"));
    EXPECT_EQ(second.GetConnectedIndex(), 1);
    // Two more events are awaited: the one from the connection itself and the one the flag adds
    // for a connected bar other than bar 0. The last of them names B's measurement.
    ASSERT_TRUE(Settle([&] { return Events("DataInterfaceMeasurementChanged").size() >= atFirst + 2; }));
    EXPECT_TRUE(Events("DataInterfaceMeasurementChanged").last().contains(Braced(mB.mHardware->GetExperimentUID()).c_str()));
}

TEST_F(MultiMeterTest, AValueOutsideTheAxisWidensItUnlessItIsLocked)
{
    RecordThree();
    // Request 1 with a null id answers with the axis's id. It is kept to check that the later
    // event names this axis and not the foreign id sent with request 5.
    const std::string axis = JSONText::StringMember(MeterResult(R"({"Function":1,"AxisID":null})"), "AxisID");
    ASSERT_FALSE(axis.empty());
    // Request 5 stores the bounds whatever id it names.
    const ExperimentUID other(QUuid::createUuid());
    EXPECT_EQ(JSONText::StringMember(MeterResult("{\"Function\":5,\"AxisID\":\"" + Braced(other)
                                                 + "\",\"AxisBoundsMinimum\":5,\"AxisBoundsMaximum\":1}"),
                                     "AxisID"),
              Braced(other));
    MeterResult(ConnectBars({mA.mHardware->GetExperimentUID()}, "[0]", 1));
    const int events = Events("AxisBoundsChanged").size();
    // Minimum 5 above the value 2 above maximum 1: both move.
    MeterResult(R"({"Function":7,"GetStatistics":false})");
    // With the bounds 5 and 1 and the value 2, the minimum comes down to 2 and the maximum rises
    // to 3, not just to 2, so the axis keeps a span.
    EXPECT_DOUBLE_EQ(mMeter->GetAxisMinimum(), 2.0);
    EXPECT_DOUBLE_EQ(mMeter->GetAxisMaximum(), 3.0);
    ASSERT_TRUE(Settle([&] { return Events("AxisBoundsChanged").size() == events + 1; }));
    // The arguments are compared as text because their keys are unquoted, which a JSON parser
    // would not accept.
    EXPECT_EQ(Events("AxisBoundsChanged").last(),
              QStringLiteral("\"AxisBoundsChangedInfoList\": [{AxisID:\"%1\",AxisBoundsMinimum:2,AxisBoundsMaximum:3}]")
                      .arg(QString::fromStdString(axis)));

    // Bounds 5 to 6 put the value 2 below the axis again, so the next request 7 has a reason to
    // widen it while it is locked.
    MeterResult("{\"Function\":5,\"AxisID\":\"" + axis + "\",\"AxisBoundsMinimum\":5,\"AxisBoundsMaximum\":6}");
    EXPECT_EQ(Meter("{\"Function\":18,\"AxisID\":\"" + axis + "\",\"AxisLocked\":true}").find("\"result\": {}")
                      != std::string::npos,
              true);
    MeterResult(R"({"Function":7,"GetStatistics":false})");
    EXPECT_DOUBLE_EQ(mMeter->GetAxisMinimum(), 2.0) << "widened all the same";
    EXPECT_EQ(Events("AxisBoundsChanged").size(), events + 1) << "but silently";
}

TEST_F(MultiMeterTest, AUnitOfTheSameGroupConvertsAndWidensTheAxis)
{
    // A measurement in seconds from its announcement on.
    OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Timer"), 2001);
    OstranaTest::FakeMeasurement* hardware = sensor->AddMeasurement(NewHardwareID(), QStringLiteral("Timer value"));
    // The unit is set before the measurement is announced by the SensorAdded event below. That is
    // why the sensor is put together by hand here instead of with AddSensor.
    hardware->mUnit = hardware->mDefaultUnit = ZData::UnitType::Seconds;
    hardware->mChannelIDString = QStringLiteral("1");
    hardware->mGenericType = ZData::GenericMeasurementType::Enum(2);
    mHardware->AddMeasurement(hardware, false);
    Zelka::SensorEventArgs added(sensor);
    mHardware->SensorAdded.Raise(*mHardware, added);
    const Sensor timer{sensor, hardware};
    QDomDocument units;
    // Group 1 holds seconds and milliseconds, with 1000 as the scale of the latter. The requests
    // name them as 256 and 257, that is 1 * 256 + 0 and 1 * 256 + 1.
    ASSERT_TRUE(units.setContent(QStringLiteral("<Units><UnitGroup ID=\"1\"><Unit ID=\"0\" Tag=\"s\" Scale=\"1\" "
                                                "Offset=\"0\"/><Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\" "
                                                "Offset=\"0\"/></UnitGroup></Units>")));
    ZUnitManager::LoadUnitDefinitions(units.documentElement());
    RecordRun(timer, {{0.0, 1.5}, {0.1, 2.5}});
    MeterResult(R"({"Function":1})");
    MeterResult(ConnectBars({timer.mHardware->GetExperimentUID()}, "[256]", 1));
    MeterResult("{\"Function\":5,\"AxisID\":\"" + Braced(mMeter->GetAxisID())
                + "\",\"AxisBoundsMinimum\":0,\"AxisBoundsMaximum\":1}");
    const int events = Events("AxisBoundsChanged").size();
    // The same measurement in milliseconds: the bounds 0 to 1 become 0 to 1000 and the last value
    // 2.5 becomes 2500. Only the side that is widened gets the padding, so the minimum stays 0.
    MeterResult(ConnectBars({timer.mHardware->GetExperimentUID()}, "[257]", 1));
    EXPECT_DOUBLE_EQ(mMeter->GetAxisMinimum(), 0.0);
    // 0 to 1000 ms widened to the bar's 2500 ms, padded by 5 % of the span.
    EXPECT_NEAR(mMeter->GetAxisMaximum(), 2500.0 + 125.0, 1e-6);
    EXPECT_TRUE(Settle([&] { return Events("AxisBoundsChanged").size() == events + 1; }));

    // Another group converts nothing.
    MeterResult(ConnectBars({timer.mHardware->GetExperimentUID()}, "[7936]", 1));
    // The unit 7936 is 31 * 256, outside group 1, so the bounds keep their numbers.
    EXPECT_NEAR(mMeter->GetAxisMaximum(), 2625.0, 1e-6);
}

TEST_F(MultiMeterTest, RequestErrorsAndTheSmallRequests)
{
    struct Case
    {
        std::string params;
        // A missing member is answered by a normal result with its own error number, while a
        // member of the wrong type, or lists whose lengths do not fit, get the error reply.
        // Request 18 is an exception: an AxisID that is a number counts as missing and gives 6.
        int connectError; // -1: the error reply
    } const cases[] = {
        {R"({"Function":5,"AxisBoundsMinimum":1,"AxisBoundsMaximum":2})", 6},
        {R"({"Function":5,"AxisID":"","AxisBoundsMaximum":2})", 19},
        {R"({"Function":5,"AxisID":"","AxisBoundsMinimum":1})", 20},
        {R"({"Function":6,"MeasurementIDList":[],"UnitTypeList":[0]})", 4},
        {R"({"Function":6,"RunNumber":1,"UnitTypeList":[0]})", 3},
        {R"({"Function":6,"RunNumber":1,"UnitType":0})", 2000},
        {R"({"Function":7})", 11},
        {R"({"Function":18,"AxisLocked":true})", 6},
        {R"({"Function":18,"AxisID":5,"AxisLocked":true})", 6},
        {R"({"Function":18,"AxisID":""})", 16},
        {R"({"Function":18,"AxisID":"{11111111-2222-4333-8444-555555555555}","AxisLocked":true})", 18},
        {R"({"Function":1,"AxisID":7})", -1},
        {R"({"Function":5,"AxisID":"","AxisBoundsMinimum":"1","AxisBoundsMaximum":2})", -1},
        {R"({"Function":6,"MeasurementIDList":[5],"UnitTypeList":[0],"RunNumber":1})", -1},
        {R"({"Function":6,"MeasurementIDList":[],"UnitTypeList":[],"RunNumber":1})", -1},
        {R"({"Function":6,"MeasurementIDList":["","",""],"UnitTypeList":[0,0],"RunNumber":1})", -1},
        {R"({"Function":6,"MeasurementIDList":[],"UnitTypeList":[0],"RunNumber":1,"Initialization":1})", -1},
        {R"({"Function":7,"GetStatistics":"yes"})", -1},
        {R"({"Function":9,"AxisID":""})", -1},
        {R"({"Function":13,"GenericIntValue":1.5})", -1},
        {R"({"Function":2.5})", -1},
    };
    for (const Case& c : cases) {
        const std::string reply = Meter(c.params);
        if (c.connectError < 0) {
            EXPECT_TRUE(IsInvalidParams(reply)) << c.params << "\n" << reply;
        } else {
            // The request goes out a second time to get the parsed result, so a row with an error
            // number must give the same answer when repeated.
            const rapidjson::Document result = AskResult(*mMeter, c.params);
            ASSERT_TRUE(result.IsObject()) << c.params << "\n" << reply;
            EXPECT_EQ(result["ConnectError"].GetInt(), c.connectError) << c.params;
        }
    }
    // Function numbers the meter does not answer, a missing Function and a request 13 without its
    // value give a reply without a result, which is not the same as the error reply.
    for (const char* nothing : {R"({})", R"({"Function":4})", R"({"Function":0})", R"({"Function":19})",
                                R"({"Function":13})"})
        EXPECT_FALSE(HasResult(Meter(nothing))) << nothing;
    EXPECT_EQ(MeterResult(R"({"Function":13,"GenericIntValue":-42})")["GenericIntValue"].GetInt(), -42);
    const std::string horizontal = JSONText::StringMember(MeterResult(R"({"Function":9,"Horizontal":false})"), "AxisID");
    EXPECT_FALSE(ExperimentUID(QString::fromStdString(horizontal)).isNull());
    // Still null at the end, so the refused request 1 in the table made no axis either.
    EXPECT_TRUE(mMeter->GetAxisID().isNull()) << "request 9 stores nothing";
    EXPECT_FALSE(mMeter->IsAxisLocked());
}

TEST_F(MultiMeterTest, StatisticsReachThePageAsTextsOfTheBar)
{
    RecordThree();
    MeterResult(ConnectBars(Three(), "[0]", 1));
    // Two of the statistics are set and the others stay as constructed, which the page gets as
    // empty texts.
    ZStatisticsInfo info;
    info.mStatistics[0] = ZPhysicalQuantity(1.5, ZData::UnitType::Unitless);
    info.mStatistics[1] = ZPhysicalQuantity(4.0, ZData::UnitType::Unitless);
    ZData::ZDataStatsEventArgs args(info);
    ZData::IDataBundle1D* bar = mMeter->GetBars()[2];
    // The event is raised by hand with bar 2 as its sender; the meter has to find the index from
    // that, and the text ends with it.
    bar->StatisticsChangedEvent.Raise(*bar, args);
    ASSERT_TRUE(Settle([&] { return !Events("StatisticsChanged").isEmpty(); }));
    const QString text = Events("StatisticsChanged").last();
    EXPECT_TRUE(text.startsWith("Statistics:[\"")) << text.toStdString();
    EXPECT_FALSE(text.startsWith("Statistics:[\"\"")) << "the two valid ones have texts: " << text.toStdString();
    EXPECT_TRUE(text.endsWith("\",\"\",\"\",\"\",\"\",\"\"], BarIndex: 2")) << text.toStdString();
    // Seven statistics with two quotation marks each make 14, so neither a missing entry nor a
    // stray quotation mark inside a text gets through.
    EXPECT_EQ(text.count(QLatin1Char('"')), 14) << text.toStdString();

    // A statistic index the list lacks, or an invalid one, reads as empty text.
    EXPECT_TRUE(mMeter->GetSingleStatistic(0, 99).isEmpty());
    EXPECT_TRUE(mMeter->GetSingleStatistic(7, 0).isEmpty());
}

TEST_F(MultiMeterTest, EveryBarIsSavedAndOnlyExistingBarsReopen)
{
    RecordThree();
    MeterResult(ConnectBars(Three(), "[0]", 1));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mMeter->Save(element);
    EXPECT_EQ(element.elementsByTagName(QStringLiteral("DataBundle")).size(), 3);

    MultiMeterViewModel reopened{ExperimentUID(QUuid::createUuid())};
    reopened.Open(element);
    // Three elements were saved, but a new meter has one bar. The first element is read into it
    // and the other two find no bar to go to.
    ASSERT_EQ(reopened.GetBars().size(), 1) << "no bar is made";
    EXPECT_EQ(reopened.GetBars()[0]->GetDataTokenForInput(0).GetDataSourceID(), mA.mHardware->GetExperimentUID());
}
