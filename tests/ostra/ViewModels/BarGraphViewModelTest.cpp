// The bar graph: the shared default label and value measurements, bars read
// as texts and numbers, labels typed and generated, the label of the preview
// bar dropped when a recording stops, the ghost bar's room on the x axis, the
// run a bar was made for before it existed, and the two ids it saves.
#include "ViewModels/DisplayFixture.h"

#include "FakeBundle.h"
#include "StubDataSource.h"
#include "viewmodels/BarGraphViewModel.h"
#include "viewmodels/ViewModelHandler.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IDataMeasurement.h"

#include <QDomDocument>
#include <QDomElement>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A bar graph that can show a hand-made bundle as one of its data interfaces.
class ShowingBars : public BarGraphViewModel
{
public:
    using BarGraphViewModel::BarGraphViewModel;
    // The map holds a bare pointer and the bundles shown here live on a test's stack, so a test
    // calls Hide with the same id before its bundle goes out of scope.
    void Show(const ExperimentUID& id, ZData::IDataBundle* bundle) { mBundles.insert(id, bundle); }
    void Hide(const ExperimentUID& id) { mBundles.remove(id); }
};

// A source that has nothing to tell but its type, which lets a test put a typed or a live source
// behind a bar without building a measurement.
class KindOfSource : public StubDataSource<ZData::IDataSource>
{
public:
    explicit KindOfSource(ZData::DataSourceType::Enum type) : mType(type) {}
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    ZData::DataSourceType::Enum mType;
};

// A bar whose input 1 answers every read with NoDataConnection, from the given source.
class UnconnectedBar : public FakeBundle
{
public:
    // Input and row are ignored, so input 0 fails the same way as input 1. The text and the number
    // overload both fail, so the answer does not depend on which of them the view model tries
    // first.
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex, unsigned int, ZStringValue&) const override
    {
        return ZData::DataError::NoDataConnection;
    }
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex, unsigned int, ZDataValue&) const override
    {
        return ZData::DataError::NoDataConnection;
    }
    // The test changes this pointer between reads to turn one bar into a bar without a source, a
    // typed bar or a live bar. It is borrowed, not owned.
    ZData::IDataSource* GetDataSourceAccess(ZData::ZInputIndex) const override { return source; }
    ZData::IDataSource* source = nullptr;
};

// The bar list as read before the cells came with their values: every read goes to the real
// bundle, the cells and the values in reads of their own (the interface's own two reads).
class TwoReadBar : public FakeBundle
{
public:
    // Keeps a reference, so the wrapped bundle has to outlive this object.
    // ReadCellsAndValuesFromInput is deliberately absent from the overrides below: a caller gets
    // the inherited version, and its separate reads are then forwarded to the real bundle.
    explicit TwoReadBar(ZData::IDataBundle& bundle) : real(bundle) {}
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int row,
                                            ZStringValue& text) const override
    {
        return real.GetDataFromInput(input, row, text);
    }
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int row,
                                            ZDataValue& value) const override
    {
        return real.GetDataFromInput(input, row, value);
    }
    void ReadCellsFromInput(ZData::ZInputIndex input, unsigned int row, unsigned int count,
                            QVector<ZData::DataError::Enum>& codes, QVector<ZStringValue>& texts) const override
    {
        real.ReadCellsFromInput(input, row, count, codes, texts);
    }
    // The number half of the pair. Together with ReadCellsFromInput it gives the reference answer
    // against which the bundle's combined read is checked.
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(ZData::ZInputIndex input, unsigned int row,
                                                        unsigned int count,
                                                        QVector<ZDataValue>& values) const override
    {
        return real.GetDataRangeAtIndexFromInput(input, row, count, values);
    }
    // The source decides whether an unconnected row is an error or a blank, so it must be the real
    // bundle's source for both bars to be treated alike.
    ZData::IDataSource* GetDataSourceAccess(ZData::ZInputIndex input) const override
    {
        return real.GetDataSourceAccess(input);
    }
    ZData::IDataBundle& real;
};

// The same bits: NaN and -0 included.
bool SameValue(const ZDataValue& a, const ZDataValue& b)
{
    const double x = a.GetNumber();
    const double y = b.GetNumber();
    // With == two NaNs would differ and 0.0 would equal -0.0. Comparing the bytes avoids both, and
    // the states are compared as well because two values can hold the same number in different
    // states.
    return a.GetState() == b.GetState() && std::memcmp(&x, &y, sizeof x) == 0;
}

} // namespace

// Holds one bar graph with one plot area, and wraps the numbered JSON requests in helpers. The
// axis ids stay empty until Defaults() has run, or until a test sets mYAxis itself, and Write and
// Read fall back on mYAxis, so a test has to do one of the two before it uses them without an
// axis.
class BarGraphTest : public DisplayTest
{
protected:
    // The base fixture goes first because the strings file is written below its resource path. The
    // bar graph comes last, when the strings are in place and the shared ids are null.
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The tests compare against these texts. The bare percent sign after the placeholder in
        // the bar text is there on purpose: it must come through untouched, so the second bar
        // reads "Bar 2 (100%)".
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Strings/Ostra_enu.json"),
                                         "{\"3\":\"enu\",\"20202\":\"Run %d\",\"20659\":\"Label\","
                                         "\"20660\":\"Value\",\"11100\":\"units\",\"20663\":\"Bar %s (100%)\"}"));
        // The locale instance is dropped after the file is written, so that one made later in the
        // test can take its texts from this file and not keep those of an earlier test.
        LocaleManager::destroyInstance();
        // These ids are static and would otherwise carry over from the test before, where they
        // named measurements of another repository.
        BarGraphViewModel::sDefaultUEDMeasurementX = ExperimentUID();
        BarGraphViewModel::sDefaultUEDMeasurementY = ExperimentUID();
        mBars = Make();
        mArea = AreaOf(*mBars);
    }
    void TearDown() override
    {
        // The bar graph is destroyed while the base fixture is still up, and the shared ids are
        // cleared so that they do not outlive the measurements they name.
        mBars.reset();
        BarGraphViewModel::sDefaultUEDMeasurementX = ExperimentUID();
        BarGraphViewModel::sDefaultUEDMeasurementY = ExperimentUID();
        DisplayTest::TearDown();
    }

    // Builds the derived ShowingBars although it returns the base type. The static_cast to
    // ShowingBars in several tests is valid because of this.
    static std::unique_ptr<BarGraphViewModel> Make()
    {
        return std::make_unique<ShowingBars>(ExperimentUID(QUuid::createUuid()));
    }
    static std::string AreaOf(BarGraphViewModel& bars)
    {
        // Asking with a null id makes the graph answer with the id of a plot area, which later
        // requests have to name.
        return JSONText::StringMember(AskResult(bars, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
    }
    // Code 32 with null axis ids: the x and y axis ids it answers.
    std::pair<std::string, std::string> Defaults(BarGraphViewModel& bars, const std::string& area)
    {
        // Null asks the graph to choose the axes itself. The members must still be present, since
        // leaving one out is answered with an error.
        const rapidjson::Document result = AskResult(
                bars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,\"PlotAreaID\":\"" + area + "\"}");
        return {JSONText::StringMember(result, "XAxisID"), JSONText::StringMember(result, "YAxisID")};
    }
    // Fills the two axis members for the fixture's own graph. It returns void because a fatal
    // assertion needs that, and such an assertion leaves this helper and not the calling test.
    void Defaults()
    {
        std::tie(mXAxis, mYAxis) = Defaults(*mBars, mArea);
        ASSERT_FALSE(mYAxis.empty());
    }
    // Joins one run to an axis and answers the id of the resulting bar. Asking again for the same
    // axis and run gives the same id, also when the run was recorded in between.
    std::string Connect(const std::string& axis, int run)
    {
        return JSONText::StringMember(
                AskResult(*mBars, "{\"Function\":4,\"RunNumber\":" + std::to_string(run) + ",\"AxisID\":\"" + axis
                                          + "\"}"),
                "DataInterfaceID");
    }
    // Puts a y axis for the sensor's measurement in the plot area. The unit type is taken from the
    // sensor's hardware and sent along with the measurement's id.
    std::string Axis(const Sensor& sensor)
    {
        return JSONText::StringMember(
                AskResult(*mBars, "{\"Function\":2,\"UnitType\":" + std::to_string(int(sensor.mHardware->GetUnitType()))
                                          + ",\"PlotAreaID\":\"" + mArea + "\",\"MeasurementEUID\":\""
                                          + Braced(sensor.mHardware->GetExperimentUID()) + "\"}"),
                "AxisID");
    }
    // Label and value are pasted into the JSON as they stand, so a caller escapes quotes itself.
    // The label passed as Apple \"red\" with its backslashes arrives in the graph as Apple "red".
    std::string Write(const std::string& dataInterface, unsigned int row, const std::string& label,
                      const std::string& value, const std::string& axis = std::string())
    {
        return Ask(*mBars, "{\"Function\":21,\"AxisID\":\"" + (axis.empty() ? mYAxis : axis)
                                   + "\",\"DataIndex\":" + std::to_string(row) + ",\"UEDStringValueX\":\"" + label
                                   + "\",\"UEDStringValueY\":\"" + value + "\",\"DataInterfaceID\":\""
                                   + dataInterface + "\"}");
    }
    // Returns the whole reply as text, which lets a test compare two replies character by
    // character or look for an error code. The start row is unsigned here, so a test of a negative
    // start builds its request by hand.
    std::string Read(const std::string& dataInterface, unsigned int begin, const std::string& axis = std::string())
    {
        return Ask(*mBars, "{\"Function\":7,\"AxisID\":\"" + (axis.empty() ? mYAxis : axis)
                                   + "\",\"DataInterfaceID\":\"" + dataInterface
                                   + "\",\"BeginDataIndex\":" + std::to_string(begin) + "}");
    }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        const rapidjson::Document result = AskResult(*mBars, R"({"Function":31})");
        // An error answer has no XDataStrings and gives an empty list, the same as a graph without
        // labels. That makes this usable as a condition to wait on, but a test that cares about
        // the difference has to look at the answer itself.
        if (!result.IsObject() || !result.HasMember("XDataStrings"))
            return labels;
        for (const rapidjson::Value& label : result["XDataStrings"].GetArray())
            labels.push_back(label.GetString());
        return labels;
    }
    // A y axis on a user-entered column that holds no data set yet.
    std::string EmptyColumnAxis()
    {
        // Adding the column through the repository leaves it without values, which is what the
        // tests of rows beyond the data need.
        const ZDataToken column =
                mRepository->AddUserEnteredData(QStringLiteral("Empty"), ZData::DataType::Numeric, true);
        return JSONText::StringMember(AskResult(*mBars, "{\"Function\":2,\"UnitType\":0,\"PlotAreaID\":\"" + mArea
                                                                + "\",\"MeasurementEUID\":\""
                                                                + Braced(column.GetDataSourceID()) + "\"}"),
                                      "AxisID");
    }
    ZData::IDataMeasurement* Measurement(const ExperimentUID& id) const
    {
        return mRepository->GetDataMeasurement(id);
    }
    // Values typed straight into run 1 of the default value measurement.
    void TypeValues(const std::vector<double>& values)
    {
        // The shared id is null until code 32 has been answered, so Defaults() must run first.
        // Writing through the edit interface goes past code 21 and leaves the labels alone, so
        // there can be more values than labels.
        auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(
                mRepository->FindDataSource(BarGraphViewModel::sDefaultUEDMeasurementY));
        ASSERT_NE(column, nullptr);
        ZData::IDataInfo* run = column->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1u);
        // Run 1 is looked up and not made here, so it has to exist in the measurement already.
        ASSERT_NE(run, nullptr);
        ZData::IDataEdit* edit = column->GetDataEdit(run->GetSetID());
        ASSERT_NE(edit, nullptr);
        // The first value is the row number itself and the second the bar's height: for {1.5, 2.0,
        // 3.0} the rows are (0, 1.5), (1, 2.0) and (2, 3.0).
        for (size_t i = 0; i < values.size(); ++i)
            edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i)), ZDataValue(values[i]));
    }
    ZData::IDataBundlenD* Bundle(const std::string& id) const
    {
        // An id the graph does not know gives null: the map's value() answers a null pointer for a
        // missing key, and the cast passes null on.
        return dynamic_cast<ZData::IDataBundlenD*>(mBars->GetBundles().value(ExperimentUID(QString::fromStdString(id))));
    }

    std::unique_ptr<BarGraphViewModel> mBars;
    // Braced id text as the graph answered it, ready to be pasted into a request.
    std::string mArea;
    std::string mXAxis;
    std::string mYAxis;
};

TEST_F(BarGraphTest, TheDefaultMeasurementsAreMadeOnceAndShared)
{
    const rapidjson::Document first = AskResult(
            *mBars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,\"PlotAreaID\":\"" + mArea + "\"}");
    ASSERT_TRUE(first.HasMember("XMeasurementItem")) << Ask(*mBars, "{}");
    // Copies, not references: the statics are changed further down and compared with these first
    // values.
    const ExperimentUID x = BarGraphViewModel::sDefaultUEDMeasurementX;
    const ExperimentUID y = BarGraphViewModel::sDefaultUEDMeasurementY;
    ASSERT_FALSE(x.isNull());
    ASSERT_FALSE(y.isNull());
    EXPECT_NE(x, y);
    EXPECT_EQ(JSONText::StringMember(first["XMeasurementItem"], "measurementEUID"), Braced(x));
    EXPECT_EQ(JSONText::StringMember(first["YMeasurementItem"], "measurementEUID"), Braced(y));
    EXPECT_EQ(Measurement(x)->GetDataSourceType(), ZData::DataSourceType::UserEnteredDataMeasurement);
    EXPECT_EQ(Measurement(x)->GetLongName(), QStringLiteral("Label"));
    EXPECT_EQ(Measurement(y)->GetLongName(), QStringLiteral("Value"));
    EXPECT_EQ(Measurement(y)->GetDefaultUnitString(), QStringLiteral("units"));
    EXPECT_EQ(Braced(mBars->GetXAxisInfo().mAxisID), JSONText::StringMember(first, "XAxisID"));
    EXPECT_EQ(mBars->GetXAxisInfo().mDataToken.GetDataSourceID(), x);
    // One request makes one y axis. The count is checked again after the second request, which
    // must not add another.
    ASSERT_EQ(mBars->GetYAxisInfos().size(), 1);
    EXPECT_EQ(Braced(mBars->GetYAxisInfos().firstKey()), JSONText::StringMember(first, "YAxisID"));
    EXPECT_NE(mBars->GetLabelBundle(), nullptr);

    // The same graph again, naming its y axis: nothing new.
    const rapidjson::Document again =
            AskResult(*mBars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":\"" + JSONText::StringMember(first, "YAxisID")
                                      + "\",\"PlotAreaID\":\"" + mArea + "\"}");
    EXPECT_EQ(JSONText::StringMember(again, "XAxisID"), JSONText::StringMember(first, "XAxisID"));
    EXPECT_EQ(JSONText::StringMember(again, "YAxisID"), JSONText::StringMember(first, "YAxisID"));
    EXPECT_EQ(mBars->GetYAxisInfos().size(), 1);

    // A second bar graph shares both, and its x axis takes the id asked for.
    std::unique_ptr<BarGraphViewModel> second = Make();
    // A plot area belongs to its graph, so the second graph has to be asked for its own.
    const std::string area = AreaOf(*second);
    const std::string xAxis = Braced(ExperimentUID(QUuid::createUuid()));
    // A YAxisID that is a number is not refused but treated like no id, so this graph gets a new y
    // axis. A PlotAreaID that is a number is an error instead.
    const rapidjson::Document other = AskResult(
            *second, "{\"Function\":32,\"XAxisID\":\"" + xAxis + "\",\"YAxisID\":7,\"PlotAreaID\":\"" + area + "\"}");
    EXPECT_EQ(JSONText::StringMember(other["XMeasurementItem"], "measurementEUID"), Braced(x));
    EXPECT_EQ(JSONText::StringMember(other["YMeasurementItem"], "measurementEUID"), Braced(y));
    EXPECT_EQ(JSONText::StringMember(other, "XAxisID"), xAxis);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementX, x);
    // Two graphs and still two user-entered measurements, one for labels and one for values. A
    // third would mean that the second graph had made its own.
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::UserEnteredDataMeasurement), 2);

    // A shared id whose measurement is gone is made again.
    second.reset();
    std::unique_ptr<BarGraphViewModel> third = Make();
    // A fresh id matches no measurement and so stands for one that is gone. The label id is left
    // as it is, to show that the two are checked apart from each other.
    BarGraphViewModel::sDefaultUEDMeasurementY = ExperimentUID(QUuid::createUuid());
    const rapidjson::Document remade = AskResult(
            *third, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,\"PlotAreaID\":\"" + AreaOf(*third) + "\"}");
    EXPECT_NE(BarGraphViewModel::sDefaultUEDMeasurementY, y);
    // The inequality above would also hold for the made-up id. That a measurement is found under
    // the new id is what shows that it was replaced.
    EXPECT_NE(Measurement(BarGraphViewModel::sDefaultUEDMeasurementY), nullptr);
    EXPECT_EQ(JSONText::StringMember(remade["YMeasurementItem"], "measurementEUID"),
              Braced(BarGraphViewModel::sDefaultUEDMeasurementY));
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementX, x);
}

TEST_F(BarGraphTest, Code32ParameterAndLookupErrors)
{
    struct Case
    {
        std::string params;
        int code;
    };
    // Null is accepted for the axis ids, but leaving either out is an error, and so is a plot area
    // that is missing or not a string. All four share one code.
    const std::vector<Case> cases = {
            {"{\"Function\":32,\"YAxisID\":null,\"PlotAreaID\":\"" + mArea + "\"}", 2},
            {"{\"Function\":32,\"XAxisID\":null,\"PlotAreaID\":\"" + mArea + "\"}", 2},
            {R"({"Function":32,"XAxisID":null,"YAxisID":null})", 2},
            {R"({"Function":32,"XAxisID":null,"YAxisID":null,"PlotAreaID":5})", 2},
    };
    for (const Case& c : cases) {
        const rapidjson::Document result = AskResult(*mBars, c.params);
        ASSERT_TRUE(result.IsObject() && result.HasMember("ConnectError")) << c.params << " " << Ask(*mBars, c.params);
        EXPECT_EQ(result["ConnectError"].GetInt(), c.code) << c.params;
        EXPECT_EQ(result["ConnectErrorFunction"].GetInt(), 32) << c.params;
    }
    // A refused request leaves nothing behind: the shared measurements are not made and the graph
    // has no label bundle.
    EXPECT_TRUE(BarGraphViewModel::sDefaultUEDMeasurementX.isNull());
    EXPECT_EQ(mBars->GetLabelBundle(), nullptr);

    // An x axis whose measurement has gone.
    Defaults();
    // The graph keeps its x axis while the measurement under it is removed. With an axis already
    // in place the measurement is not made again, as it is for a new graph, but the request fails.
    ASSERT_TRUE(mRepository->RemoveDataSource(BarGraphViewModel::sDefaultUEDMeasurementX, false));
    const rapidjson::Document gone = AskResult(
            *mBars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,\"PlotAreaID\":\"" + mArea + "\"}");
    ASSERT_TRUE(gone.HasMember("ConnectError")) << Ask(*mBars, "{\"Function\":31}");
    EXPECT_EQ(gone["ConnectError"].GetInt(), 30);
    EXPECT_EQ(gone["ConnectErrorFunction"].GetInt(), 32);
}

// Reading bars: a missing member answers nothing, before one of another kind
// would refuse the request.
TEST_F(BarGraphTest, ReadingBarsWithAMemberMissingAnswersNothingBeforeOneOfAnotherKindIsRefused)
{
    // A well-formed id that names no axis. It passes the check of its kind, so the case that uses
    // it is refused for the negative index.
    const std::string axis = "\"" + Braced(ExperimentUID(QUuid::createUuid())) + "\"";
    // The first two cases hold a value of the wrong kind but also lack a member, and the missing
    // member wins. The last three are complete and refused. Null counts as the wrong kind for
    // AxisID here, unlike in code 32.
    const struct
    {
        std::string params;
        bool invalid;
    } cases[] = {
        {R"({"Function":7,"AxisID":5,"DataInterfaceID":"x"})", false},
        {R"({"Function":7,"DataInterfaceID":5,"BeginDataIndex":-1})", false},
        {R"({"Function":7,"AxisID":5,"DataInterfaceID":"x","BeginDataIndex":0})", true},
        {R"({"Function":7,"AxisID":)" + axis + R"(,"DataInterfaceID":"x","BeginDataIndex":-1})", true},
        {R"({"Function":7,"AxisID":null,"DataInterfaceID":"x","BeginDataIndex":0})", true},
    };
    for (const auto& c : cases) {
        const std::string reply = Ask(*mBars, c.params);
        // -32602 is the JSON-RPC code for invalid parameters. Neither kind of case has a result,
        // so this code is what tells a refusal from silence.
        EXPECT_EQ(reply.find("-32602") != std::string::npos, c.invalid) << c.params << "\n" << reply;
        EXPECT_FALSE(HasResult(reply)) << c.params;
    }
}

TEST_F(BarGraphTest, ThreeValuesOnOneLabelGetGeneratedLabels)
{
    Defaults();
    const std::string bars = Connect(mYAxis, 1);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(Ask(*mBars, "{}").find("result"), std::string::npos);
    ASSERT_NE(Write(bars, 0, "Apple \\\"red\\\"", "1.5").find("\"result\": {}"), std::string::npos);
    // Labels reach the graph after the write has been answered, so the test waits for the first
    // one before it adds values without labels.
    ASSERT_TRUE(Settle([&] { return Labels().size() == 1; })) << Ask(*mBars, R"({"Function":31})");
    // The old sink is destroyed before the new one is built; a plain assignment would build the
    // new one first. The fresh sink holds just the events that come after this point.
    mSink.reset();
    mSink = std::make_unique<RecordingJavascriptSink>();
    // Three values now stand against one label. The typed label stays on the first bar, and rows 1
    // and 2 get labels counted from one: "Bar 2 (100%)" and "Bar 3 (100%)".
    TypeValues({1.5, 2.0, 3.0});
    ASSERT_TRUE(Settle([&] { return Labels().size() == 3; })) << Ask(*mBars, R"({"Function":31})");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Apple \"red\"", "Bar 2 (100%)", "Bar 3 (100%)"}));
    EXPECT_TRUE(mBars->GetLabelsGenerated());
    // The event is waited for separately, since the labels can be readable before the page has
    // been told about them.
    ASSERT_TRUE(Settle([&] { return !Events(QStringLiteral("XAxisLabelsUpdated")).isEmpty(); }));
    for (const QString& arguments : Events(QStringLiteral("XAxisLabelsUpdated")))
        EXPECT_EQ(arguments, QString()) << "an empty object literal";
    // Looks through the raw scripts because the event must also carry the braced id of this graph,
    // which its arguments do not show. One matching script is enough.
    bool sourced = false;
    for (const QString& script : mSink->Scripts())
        sourced = sourced || (script.contains(QStringLiteral("'XAxisLabelsUpdated',{});"))
                              && script.contains(mBars->GetViewModelEUID().toString(QUuid::WithBraces)));
    EXPECT_TRUE(sourced);

    const rapidjson::Document read = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis
                                                               + "\",\"DataInterfaceID\":\"" + bars
                                                               + "\",\"BeginDataIndex\":0}");
    ASSERT_EQ(read["YDataValues"].Size(), 3u);
    EXPECT_DOUBLE_EQ(read["YDataValues"][0].GetDouble(), 1.5);
    EXPECT_DOUBLE_EQ(read["YDataValues"][2].GetDouble(), 3.0);
    ASSERT_EQ(read["YDataStrings"].Size(), 3u);
    // The next index stays 0 although three rows were answered, so it cannot be used as the start
    // of a following read.
    EXPECT_EQ(read["NextDataPointIndex"].GetInt(), 0);
    // Starting right after the last row, 3 of 3, is no error: both lists come back empty. The
    // expected text includes line breaks and indentation, so a change in how replies are laid out
    // shows up here too.
    EXPECT_NE(Read(bars, 3).find(R"("result": {)" "\n"
                                 R"(        "YDataStrings": [],)" "\n"
                                 R"(        "YDataValues": [],)" "\n"
                                 R"(        "NextDataPointIndex": 0)" "\n"
                                 R"(    })"),
              std::string::npos)
            << Read(bars, 3);
    // A read runs from the start row to the end: from row 2 of three rows that leaves one value.
    EXPECT_EQ(AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + bars
                                        + "\",\"BeginDataIndex\":2}")["YDataValues"]
                      .Size(),
              1u);
}

TEST_F(BarGraphTest, ReadingBarsOfLiveUserEnteredAndMissingRows)
{
    Defaults();
    const std::string typed = Connect(mYAxis, 1);
    ASSERT_NE(Write(typed, 0, "A", "4").find("\"result\": {}"), std::string::npos);
    // The empty value still makes a row, because the label is written with it. The graph now has
    // two labels, which sets the length of the reads below.
    ASSERT_NE(Write(typed, 1, "B", "").find("\"result\": {}"), std::string::npos);
    ASSERT_TRUE(Settle([&] { return Labels().size() == 2; }));

    // A live bar whose sensor has no run yet: empty texts and zeros.
    const Sensor force = AddSensor("Force", 2001);
    const std::string forceAxis = Axis(force);
    const std::string live = Connect(forceAxis, 1);
    ASSERT_FALSE(live.empty());
    const rapidjson::Document liveRead = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + forceAxis
                                                                   + "\",\"DataInterfaceID\":\"" + live
                                                                   + "\",\"BeginDataIndex\":0}");
    ASSERT_TRUE(liveRead.HasMember("YDataStrings")) << Read(live, 0, forceAxis);
    // Two entries although this bar has no data at all. The number of rows answered follows the
    // labels on the x axis and not the bar's own size.
    ASSERT_EQ(liveRead["YDataStrings"].Size(), 2u);
    EXPECT_STREQ(liveRead["YDataStrings"][1].GetString(), "");
    EXPECT_EQ(liveRead["YDataValues"][1].GetDouble(), 0.0);

    // A typed bar of a column without values: rows beyond its data are empty texts and zeros.
    const std::string emptyAxis = EmptyColumnAxis();
    const std::string later = Connect(emptyAxis, 1);
    ASSERT_FALSE(later.empty());
    // The same run number on another axis is another bar, so this read cannot be answered from the
    // values typed above.
    EXPECT_NE(later, typed);
    const rapidjson::Document beyond = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + emptyAxis
                                                                 + "\",\"DataInterfaceID\":\"" + later
                                                                 + "\",\"BeginDataIndex\":0}");
    ASSERT_TRUE(beyond.HasMember("YDataStrings")) << Read(later, 0, emptyAxis);
    ASSERT_EQ(beyond["YDataStrings"].Size(), 2u);
    EXPECT_STREQ(beyond["YDataStrings"][0].GetString(), "");
    EXPECT_EQ(beyond["YDataValues"][0].GetDouble(), 0.0);

    // The typed bar reads its texts, an empty cell as its stored number.
    const rapidjson::Document read = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis
                                                               + "\",\"DataInterfaceID\":\"" + typed
                                                               + "\",\"BeginDataIndex\":0}");
    ASSERT_TRUE(read.HasMember("YDataStrings")) << Read(typed, 0);
    ASSERT_EQ(read["YDataStrings"].Size(), 2u) << Read(typed, 0);
    // The text is the formatted number, not what was typed: "4" comes back as "4.00", while the
    // value list holds the plain 4.0.
    EXPECT_STREQ(read["YDataStrings"][0].GetString(), "4.00");
    EXPECT_DOUBLE_EQ(read["YDataValues"][0].GetDouble(), 4.0);

    // What names no axis answers nothing; what names no bar, or no label bundle yet, its code.
    EXPECT_FALSE(HasResult(Read(typed, 0, Braced(ExperimentUID(QUuid::createUuid())))));
    // A valid id, but that of an axis and not of a bar. It gets past the parameter checks and
    // fails at the lookup, with an error that names function 7.
    const rapidjson::Document unknown = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis
                                                                  + "\",\"DataInterfaceID\":\"" + mYAxis
                                                                  + "\",\"BeginDataIndex\":0}");
    EXPECT_EQ(unknown["ConnectError"].GetInt(), 25);
    EXPECT_EQ(unknown["ConnectErrorFunction"].GetInt(), 7);
    for (const std::string& params : {"{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"BeginDataIndex\":0}",
                                     "{\"Function\":7,\"DataInterfaceID\":\"" + typed + "\",\"BeginDataIndex\":0}",
                                     "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + typed
                                             + "\"}"})
        EXPECT_FALSE(HasResult(Ask(*mBars, params))) << params;
    // All three members are there, so the negative start is refused as an invalid parameter and
    // not passed over in silence.
    const std::string wrong = Ask(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\""
                                                  + typed + "\",\"BeginDataIndex\":-1}");
    EXPECT_NE(wrong.find("-32602"), std::string::npos) << wrong;
}

TEST_F(BarGraphTest, ARowWithoutDataConnectionFailsUnlessTheBarIsLive)
{
    Defaults();
    const std::string typed = Connect(mYAxis, 1);
    // The two labels are needed for the live case below: they make the read cover two rows, which
    // the unconnected bar then fails to fill.
    ASSERT_NE(Write(typed, 0, "A", "4").find("\"result\": {}"), std::string::npos);
    ASSERT_NE(Write(typed, 1, "B", "5").find("\"result\": {}"), std::string::npos);
    ASSERT_TRUE(Settle([&] { return Labels().size() == 2; }));

    auto& bars = static_cast<ShowingBars&>(*mBars);
    const ExperimentUID id(QUuid::createUuid());
    UnconnectedBar bar;
    // The bar carries the same id under which it is shown, so the graph's key and the bundle's own
    // id agree.
    bar.bundleID = id;
    KindOfSource typedSource(ZData::DataSourceType::UserEnteredDataMeasurement);
    KindOfSource liveSource(ZData::DataSourceType::SensorMeasurement);
    bars.Show(id, &bar);
    const std::string read = "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\""
                             + Braced(id) + "\",\"BeginDataIndex\":0}";
    struct Case
    {
        ZData::IDataSource* source;
        bool fails;
    };
    // The failure is the same in all three cases and the source alone decides what comes of it. No
    // source and a typed source give an error, and a live source gives blanks, as a sensor may
    // have no data yet.
    for (const Case& c : {Case{nullptr, true}, Case{&typedSource, true}, Case{&liveSource, false}}) {
        bar.source = c.source;
        const rapidjson::Document result = AskResult(*mBars, read);
        if (c.fails) {
            ASSERT_TRUE(result.HasMember("DataError")) << Ask(*mBars, read);
            EXPECT_EQ(result["DataError"].GetInt(), 8);
            // The first failing row ends the whole read. No list with part of the rows is answered
            // beside the error.
            EXPECT_FALSE(result.HasMember("YDataStrings"));
            continue;
        }
        ASSERT_TRUE(result.HasMember("YDataStrings")) << Ask(*mBars, read);
        ASSERT_EQ(result["YDataStrings"].Size(), 2u);
        EXPECT_STREQ(result["YDataStrings"][0].GetString(), "");
        EXPECT_EQ(result["YDataValues"][1].GetDouble(), 0.0);
    }
    // The bar is a local of this test, so it has to leave the map before the fixture destroys the
    // graph.
    bars.Hide(id);
}

TEST_F(BarGraphTest, CellsReadWithTheirValuesAnswerAsTheTwoReadsDid)
{
    Defaults();
    const std::string typed = Connect(mYAxis, 1);
    ZData::IDataBundlenD* bundle = Bundle(typed);
    ASSERT_NE(bundle, nullptr);
    auto& bars = static_cast<ShowingBars&>(*mBars);
    const ExperimentUID twoReadsID(QUuid::createUuid());
    // Wraps the very bundle it is compared with, so both bars read the same cells and differ just
    // in the way they are read.
    TwoReadBar twoReads(*bundle);
    twoReads.bundleID = twoReadsID;
    bars.Show(twoReadsID, &twoReads);

    // Has to match the length of each column below, since the loop takes one text per row.
    const unsigned int rows = 6;
    // Each column of typed values in turn: numbers first, then what makes the column text.
    const std::vector<std::vector<std::string>> columns = {
            {"4", "-2.5", "+3", "1e3", "-1.25E-2", "0"},
            {"123456789012345678", "0.000001", "-0", "1.", ".5", "7"},
            {"1e999", "-1e999", "1e-999", "2.5e+2", "3", "4"},
            {"", "", "5", "", "6", ""},
            {"NaN", "nan", "inf", "-Infinity", "1", "2"},
            {"apple", "12abc", "", "3", "Bar", "x1"},
            {"1,5", " 7 ", "0x10", "1.2.3", "-", "+"},
    };
    for (const std::vector<std::string>& column : columns) {
        std::string shown;
        for (unsigned int row = 0; row < rows; ++row) {
            // Each column is written over the one before, in the same six rows and with the same
            // labels, so a cell's earlier content must not show through in the next comparison.
            ASSERT_NE(Write(typed, row, "L" + std::to_string(row), column[row]).find("\"result\": {}"),
                      std::string::npos);
            // Collects the column for the failure messages, as a failing row means little without
            // the texts around it.
            shown += "\"" + column[row] + "\" ";
        }
        ASSERT_TRUE(Settle([&] { return Labels().size() == rows; })) << shown;
        // From the first row, from the middle, the last row alone, and one past the end, which has
        // to give empty lists.
        for (unsigned int begin : {0u, 2u, rows - 1, rows}) {
            const std::string ours = Read(typed, begin);
            // Compares the full text of the replies, so a difference in number format or in how
            // NaN is written counts as well, which a comparison of parsed numbers would miss.
            EXPECT_EQ(ours, Read(Braced(twoReadsID), begin)) << shown << "from " << begin;
            // Values that do not parse are written as NaN.
            rapidjson::Document reply;
            // Plain JSON has no NaN, and without this flag the parser would reject the reply for a
            // column such as "apple".
            reply.Parse<rapidjson::kParseNanAndInfFlag>(ours.c_str());
            ASSERT_FALSE(reply.HasParseError()) << ours;
            ASSERT_TRUE(reply.HasMember("result") && reply["result"].HasMember("YDataStrings")) << ours;
            // Shows that the two equal replies are also the right length: six rows read from row 2
            // give 4 texts. Two equal error replies would not get this far.
            EXPECT_EQ(reply["result"]["YDataStrings"].Size(), rows - begin) << ours;
        }
        // The bundle's answers themselves, for counts short of, up to and beyond the last row.
        for (unsigned int begin : {0u, 3u, rows, rows + 2}) {
            // Counts of 1, 3 and 9 against six rows. Row 3 with 3 ends exactly at the last row,
            // row 0 with 9 runs over the end, and row 8 with 1 lies wholly beyond it.
            for (unsigned int count : {1u, rows - 3, rows + 3}) {
                QVector<ZData::DataError::Enum> codes, oldCodes;
                QVector<ZStringValue> texts, oldTexts;
                QVector<ZDataValue> values, oldValues;
                // The plain call goes to the bundle's own version.
                const ZData::DataError::Enum code =
                        bundle->ReadCellsAndValuesFromInput(1, begin, count, codes, texts, values);
                // The qualified name switches virtual dispatch off, so this runs the version of
                // the interface on the same object. That version is the reference.
                const ZData::DataError::Enum oldCode = bundle->ZData::IDataBundle::ReadCellsAndValuesFromInput(
                        1, begin, count, oldCodes, oldTexts, oldValues);
                const std::string where = shown + "rows " + std::to_string(begin) + "+" + std::to_string(count);
                EXPECT_EQ(code, oldCode) << where;
                EXPECT_EQ(codes, oldCodes) << where;
                // Fatal, because the loop below indexes both lists by the size of the first and
                // would run past the end of a shorter second one.
                ASSERT_EQ(texts.size(), oldTexts.size()) << where;
                for (int k = 0; k < texts.size(); ++k) {
                    EXPECT_EQ(texts[k].GetText(), oldTexts[k].GetText()) << where << " text " << k;
                    EXPECT_EQ(texts[k].GetState(), oldTexts[k].GetState()) << where << " text " << k;
                }
                ASSERT_EQ(values.size(), oldValues.size()) << where;
                for (int k = 0; k < values.size(); ++k)
                    EXPECT_TRUE(SameValue(values[k], oldValues[k])) << where << " value " << k;
            }
        }
    }

    // A bar of a column without values: every row is beyond its data.
    const std::string emptyAxis = EmptyColumnAxis();
    const std::string later = Connect(emptyAxis, 1);
    ASSERT_NE(Bundle(later), nullptr);
    // Has to be declared after the null check above, since it binds a reference to what Bundle
    // returned.
    TwoReadBar laterTwoReads(*Bundle(later));
    const ExperimentUID laterID(QUuid::createUuid());
    laterTwoReads.bundleID = laterID;
    bars.Show(laterID, &laterTwoReads);
    EXPECT_EQ(Read(later, 0, emptyAxis), Read(Braced(laterID), 0, emptyAxis));
    // Without this the comparison above would also pass if both bars answered the same error.
    EXPECT_NE(Read(later, 0, emptyAxis).find("\"YDataStrings\""), std::string::npos) << Read(later, 0, emptyAxis);
    // Both wrappers are locals of this test and leave the map before they are destroyed.
    bars.Hide(laterID);
    bars.Hide(twoReadsID);
}

TEST_F(BarGraphTest, WithoutAnXAxisThereAreNoLabels)
{
    const rapidjson::Document labels = AskResult(*mBars, R"({"Function":31})");
    EXPECT_EQ(labels["ConnectError"].GetInt(), 26);
    EXPECT_EQ(labels["ConnectErrorFunction"].GetInt(), 31);
    // Between this request and the one that ends it, asking for labels without an x axis gives an
    // empty list instead of an error.
    ASSERT_TRUE(AskResult(*mBars, R"({"Function":37,"Initializing":true})").IsObject());
    EXPECT_NE(Ask(*mBars, R"({"Function":31})").find(R"("XDataStrings": [])"), std::string::npos);
    // Back to normal before the reads below, which expect the missing axis to be reported.
    ASSERT_TRUE(AskResult(*mBars, R"({"Function":37,"Initializing":false})").IsObject());

    // A bar on a y axis alone: its read names the missing x axis.
    ZUserEnteredDataMeasurement* column = Column(QStringLiteral("Mass"), {1.0, 2.0});
    Namespaces::ZNumberedObjectID run;
    // Defaults() is not called here because it would make the x axis too. The y axis is added by
    // hand on a column that has values, so the missing labels are the one thing the bar lacks.
    mYAxis = JSONText::StringMember(AskResult(*mBars, "{\"Function\":2,\"UnitType\":0,\"PlotAreaID\":\"" + mArea
                                                              + "\",\"MeasurementEUID\":\"" + Braced(column->GetID())
                                                              + "\"}"),
                                    "AxisID");
    const std::string bars = Connect(mYAxis, 1);
    ASSERT_FALSE(bars.empty());
    const rapidjson::Document read = AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis
                                                               + "\",\"DataInterfaceID\":\"" + bars
                                                               + "\",\"BeginDataIndex\":0}");
    // The bar and its data exist, yet the read fails: how many rows to answer comes from the
    // labels. The code is the one that asking for labels gave, with the number of the reading
    // function.
    EXPECT_EQ(read["ConnectError"].GetInt(), 26);
    EXPECT_EQ(read["ConnectErrorFunction"].GetInt(), 7);
    // A write without a label axis fails as a data error and not as a connect error, so it is
    // found under another member.
    EXPECT_EQ(AskResult(*mBars, "{\"Function\":21,\"AxisID\":\"" + mYAxis
                                        + "\",\"DataIndex\":0,\"UEDStringValueX\":\"a\",\"UEDStringValueY\":\"1\","
                                          "\"DataInterfaceID\":\""
                                        + bars + "\"}")["DataError"]
                      .GetInt(),
              2);
}

TEST_F(BarGraphTest, CodesZeroAndTwentyTwoChangeNothing)
{
    Defaults();
    const std::string bars = Connect(mYAxis, 1);
    for (const char* params : {R"({"Function":0})", R"({"Function":22})", R"({"Function":22,"AxisID":1})", "{}"})
        EXPECT_FALSE(HasResult(Ask(*mBars, params))) << params;
    // A function number given as text is refused, whereas an unanswered code or a request without
    // a number gets no result.
    EXPECT_NE(Ask(*mBars, R"({"Function":"7"})").find("-32602"), std::string::npos);
    // The one bundle is the bar connected above, and there are still no labels, so the requests
    // before left the graph as it was.
    EXPECT_EQ(mBars->GetBundles().size(), 1);
    EXPECT_TRUE(Labels().empty());
    // Codes it does not answer itself are the graph's.
    EXPECT_NE(Ask(*mBars, "{\"Function\":30,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"}").find(bars),
              std::string::npos);
}

TEST_F(BarGraphTest, Code21WritesTheLabelThenTheValueOfATypedBar)
{
    Defaults();
    const std::string bars = Connect(mYAxis, 1);
    // The pieces of a full request. Each case joins all but one of them, or swaps one for a bad
    // value, so that a single thing is wrong at a time.
    const std::string head = "{\"Function\":21";
    const std::string axis = ",\"AxisID\":\"" + mYAxis + "\"";
    const std::string index = ",\"DataIndex\":0";
    const std::string texts = ",\"UEDStringValueX\":\"a\",\"UEDStringValueY\":\"1\"";
    const std::string id = ",\"DataInterfaceID\":\"" + bars + "\"";
    struct Case
    {
        std::string params;
        int code;
    };
    // A missing member has a code of its own: 6 for the axis, 27 for the index, 29 for either text
    // and 1 for the bar. An axis or bar id of the wrong kind counts as missing, while an index or
    // a text of the wrong kind gives 0.
    const std::vector<Case> cases = {
            {head + index + texts + id + "}", 6},
            {head + ",\"AxisID\":3" + index + texts + id + "}", 6},
            {head + axis + texts + id + "}", 27},
            {head + axis + index + ",\"UEDStringValueX\":\"a\"" + id + "}", 29},
            {head + axis + index + ",\"UEDStringValueY\":\"1\"" + id + "}", 29},
            {head + axis + index + texts + "}", 1},
            {head + axis + index + texts + ",\"DataInterfaceID\":true}", 1},
            {head + axis + ",\"DataIndex\":-1" + texts + id + "}", 0},
            {head + axis + index + ",\"UEDStringValueX\":1,\"UEDStringValueY\":\"1\"" + id + "}", 0},
    };
    for (const Case& c : cases) {
        const rapidjson::Document result = AskResult(*mBars, c.params);
        ASSERT_TRUE(result.IsObject() && result.HasMember("ConnectError")) << c.params << " " << Ask(*mBars, c.params);
        EXPECT_EQ(result["ConnectError"].GetInt(), c.code) << c.params;
        EXPECT_EQ(result["ConnectErrorFunction"].GetInt(), 21) << c.params;
    }
    // The request is well formed but names an axis where a bar belongs. That is found while
    // writing, so the answer is a data error.
    EXPECT_EQ(AskResult(*mBars, head + axis + index + texts + ",\"DataInterfaceID\":\"" + mYAxis + "\"}")["DataError"]
                      .GetInt(),
              2);
    EXPECT_TRUE(Labels().empty()) << "no failed request wrote anything";

    ASSERT_NE(Write(bars, 0, "Pear", "7").find("\"result\": {}"), std::string::npos);
    ASSERT_TRUE(Settle([&] { return Labels().size() == 1; }));
    EXPECT_EQ(Labels().front(), "Pear");
    EXPECT_DOUBLE_EQ(AskResult(*mBars, "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + bars
                                               + "\",\"BeginDataIndex\":0}")["YDataValues"][0]
                             .GetDouble(),
                     7.0);

    // A typed bar whose value write fails: the label is written all the same.
    auto& shown = static_cast<ShowingBars&>(*mBars);
    const ExperimentUID failing(QUuid::createUuid());
    UnconnectedBar bar;
    bar.bundleID = failing;
    KindOfSource typedSource(ZData::DataSourceType::UserEnteredDataMeasurement);
    // With a typed source the value write is attempted at all. A live source would have it
    // skipped, as the end of this test shows.
    bar.source = &typedSource;
    shown.Show(failing, &bar);
    // Row 1 follows "Pear" in row 0, so a written label shows up as a second entry and cannot be
    // mistaken for the old one.
    const rapidjson::Document failed =
            AskResult(*mBars, head + axis + ",\"DataIndex\":1,\"UEDStringValueX\":\"Plum\",\"UEDStringValueY\":\"2\","
                                            "\"DataInterfaceID\":\""
                                      + Braced(failing) + "\"}");
    // Hidden before the assertions, because a fatal one would leave the test and destroy the bar
    // while the graph still points to it.
    shown.Hide(failing);
    ASSERT_TRUE(failed.HasMember("DataError"));
    EXPECT_EQ(failed["DataError"].GetInt(), int(ZData::DataError::InvalidOperation));
    // The label goes first and is not taken back when the value fails, so a request that answers
    // an error has still changed the graph.
    ASSERT_TRUE(Settle([&] { return Labels().size() == 2; }));
    EXPECT_EQ(Labels().back(), "Plum");

    // A live bar keeps its value; only the label changes.
    const Sensor force = AddSensor("Force", 2001);
    const std::string forceAxis = Axis(force);
    const std::string live = Connect(forceAxis, 1);
    // The answer is a success although the value 99 goes nowhere. Labels belong to the x axis and
    // are shared by its bars, so "Peach" replaces the "Pear" that was written through the typed
    // bar.
    EXPECT_NE(Write(live, 0, "Peach", "99", forceAxis).find("\"result\": {}"), std::string::npos);
    ASSERT_TRUE(Settle([&] { return Labels().front() == "Peach"; }));
    // Still no data behind the live bar, so the value was not stored anywhere in it.
    EXPECT_EQ(Bundle(live)->GetDataSizeForInput(1), 0u);
}

TEST_F(BarGraphTest, Code33MakesTheNextRunOfTheFirstValueAxis)
{
    // Without a y axis there is nothing to make a run for.
    const rapidjson::Document none = AskResult(*mBars, R"({"Function":33})");
    EXPECT_EQ(none["ConnectError"].GetInt(), 21);
    EXPECT_EQ(none["ConnectErrorFunction"].GetInt(), 33);

    const Sensor force = AddSensor("Force", 2001);
    // Called for its effect and not for its answer: the sensor's axis becomes the first value
    // axis, which is the one that code 33 uses.
    Axis(force);
    const rapidjson::Document live = AskResult(*mBars, R"({"Function":33})");
    EXPECT_EQ(live["ConnectError"].GetInt(), 4) << "a sensor makes no run this way";

    // A graph of its own, because in mBars the sensor's axis would still come first and the
    // request would fail again.
    std::unique_ptr<BarGraphViewModel> typed = Make();
    Defaults(*typed, AreaOf(*typed));
    // The default value measurement starts with run 1, so the first request answers 2 and the next
    // one 3. A repeated request is not idempotent.
    EXPECT_EQ(AskResult(*typed, R"({"Function":33})")["RunNumber"].GetUint(), 2u);
    EXPECT_EQ(AskResult(*typed, R"({"Function":33})")["RunNumber"].GetUint(), 3u);
    // Looks in the measurement itself, to show that the number answered belongs to a run that was
    // really made.
    EXPECT_NE(Measurement(BarGraphViewModel::sDefaultUEDMeasurementY)
                      ->GetDataInfo(ZData::DataParameter::DataGroup::Run, 3u),
              nullptr);
}

TEST_F(BarGraphTest, TheGhostBarGivesTheXAxisRoomForThePreview)
{
    Defaults();
    // Gives the plot area a size in pixels, 400 by 200, before any bounds are set.
    ASSERT_TRUE(AskResult(*mBars, "{\"Function\":41,\"PlotAreaID\":\"" + mArea
                                          + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,"
                                            "\"PixelWidth\":400}")
                        .IsObject());
    // A range of 0 to 1 is too narrow for three bars, so showing the ghost bar further down has to
    // move the upper bound and announce it.
    ASSERT_TRUE(AskResult(*mBars, "{\"Function\":5,\"AxisID\":\"" + mXAxis
                                          + "\",\"AxisBoundsMinimum\":0,\"AxisBoundsMaximum\":1}")
                        .IsObject());
    const std::string bars = Connect(mYAxis, 1);
    for (unsigned int row = 0; row < 3; ++row)
        ASSERT_NE(Write(bars, row, "L" + std::to_string(row), std::to_string(row + 1)).find("\"result\": {}"),
                  std::string::npos);
    ASSERT_TRUE(Settle([&] { return Labels().size() == 3; }));
    ZData::IDataBundle* bundle = mBars->GetBundles().first();

    // Text labels reach the label count with the ghost bar, one less without it.
    const auto xRange = [&] {
        ZDataValue xMin;
        ZDataValue xMax;
        ZDataValue yMin;
        ZDataValue yMax;
        // Rows 0 to 2 hold the values 1, 2 and 3, which gives y from 1 to 3. On x the range starts
        // at 0 and ends at 3 with the ghost bar and at 2 without it.
        mBars->GetXAndYMinAndMaxValues(bundle, 0, 2, xMin, xMax, yMin, yMax);
        EXPECT_DOUBLE_EQ(yMin.GetValue(), 1.0);
        EXPECT_DOUBLE_EQ(yMax.GetValue(), 3.0);
        EXPECT_DOUBLE_EQ(xMin.GetValue(), 0.0);
        return xMax.GetValue();
    };
    EXPECT_TRUE(mBars->IsGhostBarVisible());
    EXPECT_DOUBLE_EQ(xRange(), 3.0);
    EXPECT_NE(Ask(*mBars, R"({"Function":36,"GhostBarVisible":false})").find("\"result\": {}"), std::string::npos);
    EXPECT_DOUBLE_EQ(xRange(), 2.0);

    // Switching the ghost bar off may have sent events of its own. A new sink, built after the old
    // one is gone, leaves just those of switching it on.
    mSink.reset();
    mSink = std::make_unique<RecordingJavascriptSink>();
    EXPECT_NE(Ask(*mBars, R"({"Function":36,"GhostBarVisible":true})").find("\"result\": {}"), std::string::npos);
    const QStringList bounds = Events(QStringLiteral("AxisBoundsChanged"));
    ASSERT_EQ(bounds.size(), 1);
    // The bound depends on whether the x axis holds independent data by now. Either way it lies
    // past the three labels, so the preview bar has room.
    const double upper = mBars->GetXAxisInfo().mIndependentData ? 4.0 : 3.05;
    EXPECT_DOUBLE_EQ(mBars->GetXAxisInfo().mMaximum, upper);
    // The event carries the bound with six decimals, so 4.0 is looked for as 4.000000.
    EXPECT_TRUE(bounds.front().contains(QStringLiteral("AxisBoundsMaximum:%1").arg(upper, 0, 'f', 6)))
            << bounds.front().toStdString();
    // Showing a ghost bar that is already shown must not send the bounds again, so the events are
    // counted from zero once more.
    mSink.reset();
    mSink = std::make_unique<RecordingJavascriptSink>();
    EXPECT_NE(Ask(*mBars, R"({"Function":36,"GhostBarVisible":true})").find("\"result\": {}"), std::string::npos);
    EXPECT_TRUE(Events(QStringLiteral("AxisBoundsChanged")).isEmpty()) << "nothing moved";

    // A missing flag and a number in its place are the same error. The number 1 is not taken for
    // true.
    for (const char* params : {R"({"Function":36})", R"({"Function":36,"GhostBarVisible":1})"}) {
        const rapidjson::Document result = AskResult(*mBars, params);
        EXPECT_EQ(result["ConnectError"].GetInt(), 33) << params;
        EXPECT_EQ(result["ConnectErrorFunction"].GetInt(), 36) << params;
    }
    // The refused requests have not touched the flag that was set before them.
    EXPECT_TRUE(mBars->IsGhostBarVisible());
}

TEST_F(BarGraphTest, ScaleToFitKeepsZeroAndAddsOneBarAboveTheLastLabel)
{
    Defaults();
    ASSERT_TRUE(AskResult(*mBars, "{\"Function\":41,\"PlotAreaID\":\"" + mArea
                                          + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,"
                                            "\"PixelWidth\":400}")
                        .IsObject());
    const std::string bars = Connect(mYAxis, 1);
    // The values are 2, 4 and 6, so zero lies outside the data and its place in the fitted range
    // has to come from the bar graph.
    for (unsigned int row = 0; row < 3; ++row)
        ASSERT_NE(Write(bars, row, "L" + std::to_string(row), std::to_string(2 * row + 2)).find("\"result\": {}"),
                  std::string::npos);
    ZData::IDataBundle* bundle = mBars->GetBundles().first();
    // The statistics are worked out in the background and the fit needs the final maximum. The
    // size is checked before at(), since the list may still be too short to hold an entry for the
    // maximum.
    ASSERT_TRUE(Settle([&] {
        const ZStatisticsInfo info = bundle->GetStatistics(1);
        return Labels().size() == 3 && info.mComplete && info.mStatistics.size() > ZData::StatisticType::Max
               && info.mStatistics.at(ZData::StatisticType::Max).GetValue() == 6.0;
    }));
    // Prediction bounds are the graph's business, not the bar graph's.
    const rapidjson::Document fit = AskResult(
            *mBars, "{\"Function\":13,\"ActiveRunInterfaceID\":\"" + bars + "\",\"ScaleToFitData\":[{\"AxisID\":\""
                            + mYAxis + "\",\"DataInterfaceList\":[\"" + bars + "\"]}],\"PredictionBounds\":{\"AxisID\":\""
                            + mYAxis + "\",\"xMin\":-50,\"xMax\":50,\"yMin\":-100,\"yMax\":100}}");
    ASSERT_TRUE(fit.IsObject());
    const GraphViewModel::AxisInfo& y = mBars->GetYAxisInfos().first();
    // The data runs from 2 to 6 and is widened to 0 to 6. Five percent of 6 is 0.3, which gives
    // -0.3 and 6.3.
    EXPECT_NEAR(y.mMinimum, -0.3, 1e-9) << "zero kept inside, 5 % margins";
    EXPECT_NEAR(y.mMaximum, 6.3, 1e-9);
    // The x axis gets no margin below: it starts at 0 and ends at 3 + 1 = 4.
    EXPECT_NEAR(mBars->GetXAxisInfo().mMinimum, 0.0, 1e-9);
    EXPECT_NEAR(mBars->GetXAxisInfo().mMaximum, 4.0, 1e-9) << "three labels and one bar width";
}

TEST_F(BarGraphTest, ABarMadeBeforeItsRunTakesTheRunWhenItComes)
{
    Defaults();
    const Sensor force = AddSensor("Force", 2001);
    const std::string axis = Axis(force);
    const rapidjson::Document runs = AskResult(*mBars, "{\"Function\":28,\"AxisID\":\"" + axis + "\"}");
    // The sensor has recorded nothing, yet the list offers run 1, so that a bar can be made for it
    // ahead of time.
    ASSERT_EQ(runs["RunList"].Size(), 1u) << "the coming first run";
    EXPECT_EQ(runs["RunList"][0].GetInt(), 1);

    const std::string early = Connect(axis, 1);
    ASSERT_FALSE(early.empty());
    // The bar exists without data: its value input has no run behind it until one is recorded.
    EXPECT_EQ(Bundle(early)->GetInputDataInfo(1), nullptr);
    EXPECT_EQ(Bundle(early)->GetDataTokenForInput(0).GetDataSourceID(), BarGraphViewModel::sDefaultUEDMeasurementX)
            << "bars stand on their labels";
    RecordRun(force, {{0.0, 1.0}, {0.1, 2.0}});
    // Asking again after the recording finds the early bar and does not make a second one. The
    // checks below show that it now stands on the recorded run.
    EXPECT_EQ(Connect(axis, 1), early);
    ASSERT_NE(Bundle(early)->GetInputDataInfo(1), nullptr);
    EXPECT_EQ(Bundle(early)->GetInputDataInfo(1)->GetDataGroupNumber(), 1u);
    EXPECT_EQ(mBars->GetBundles().size(), 1);
    const rapidjson::Document recorded = AskResult(*mBars, "{\"Function\":28,\"AxisID\":\"" + axis + "\"}");
    // The recorded run takes the place of the announced one, so the list does not grow to two.
    ASSERT_EQ(recorded["RunList"].Size(), 1u);
    EXPECT_EQ(mBars->GetBundleOwnerDescription(), QStringLiteral("BarGraphViewModel"));
    EXPECT_EQ(Bundle(early)->GetBundleType(), 2);
}

class ManualBarGraphTest : public BarGraphTest
{
protected:
    // A live bar kept twice in manual sampling, with a preview value after the kept ones.
    void Record(bool generate)
    {
        Defaults();
        mForce = AddSensor("Force", 2001);
        mForceAxis = Axis(mForce);
        // Connected before the recording starts, so this bar too is made ahead of its run.
        mLive = Connect(mForceAxis, 1);
        mTyped = Connect(mYAxis, 1);
        // Without typed labels the bars outnumber the labels and the graph has to generate some.
        // With four typed ones, T0 to T3, three bars are covered and none is needed.
        if (!generate) {
            for (unsigned int row = 0; row < 4; ++row)
                ASSERT_NE(Write(mTyped, row, "T" + std::to_string(row), "1").find("\"result\": {}"),
                          std::string::npos);
            ASSERT_TRUE(Settle([&] { return Labels().size() == 4; }));
        }
        // The mode has to be set before the recording starts, because KeepSample below belongs to
        // manual sampling.
        Settings()->SetRecordingMode(ZData::RecordingMode::Manual);
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        // The bar keeps its id once the run exists, so mLive stays usable for the rest of the
        // test.
        ASSERT_EQ(Connect(mForceAxis, 1), mLive);
        for (int i = 1; i <= 2; ++i) {
            // Each point is kept before the next is sent: (0.1, 1) and (0.2, 2) become the two
            // kept bars.
            mForce.mHardware->SendPoints({{0.1 * i, double(i)}});
            mControl->KeepSample();
        }
        // Sent but not kept, so this third point is the preview that goes away when the recording
        // stops.
        mForce.mHardware->SendPoints({{0.3, 3.0}});
    }

    Sensor mForce{};
    std::string mForceAxis;
    std::string mLive;
    std::string mTyped;
};

TEST_F(ManualBarGraphTest, StoppingDropsTheLabelMadeForThePreviewBar)
{
    Record(true);
    // Three is two kept values and the preview. Stopping any earlier would leave no label of a
    // preview to drop.
    ASSERT_TRUE(Settle([&] { return Bundle(mLive)->GetDataSizeForInput(1) == 3; }))
            << Bundle(mLive)->GetDataSizeForInput(1);
    ASSERT_TRUE(Settle([&] { return Labels().size() == 3; })) << Labels().size();
    EXPECT_TRUE(mBars->GetLabelsGenerated());
    // The preview bar has a label like the others, and it is the last one, so it is the one that
    // must go.
    EXPECT_EQ(Labels().back(), "Bar 3 (100%)");
    mControl->StopActivity();
    // The stop is not finished when the call returns. The state is waited for first and the labels
    // after it, as they may change later still.
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    ASSERT_TRUE(Settle([&] { return Labels().size() == 2; })) << Labels().size();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Bar 1 (100%)", "Bar 2 (100%)"}));
    // The flag is cleared with the preview's label even though the two labels left were generated
    // as well.
    EXPECT_FALSE(mBars->GetLabelsGenerated());
}

TEST_F(ManualBarGraphTest, StoppingWithoutGeneratedLabelsKeepsThemAll)
{
    Record(false);
    // The preview has to be in place before the stop, or the test would show nothing about the
    // labels being kept.
    ASSERT_TRUE(Settle([&] { return Bundle(mLive)->GetDataSizeForInput(1) == 3; }));
    EXPECT_FALSE(mBars->GetLabelsGenerated()) << "four typed labels cover three bars";
    mControl->StopActivity();
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    // The last label, T3, has no live bar under it and stays too. Dropping one is tied to
    // generated labels, not to the number of bars.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"T0", "T1", "T2", "T3"}));
}

TEST_F(BarGraphTest, OnlyTheTwoSharedIdsAreSavedAndOpened)
{
    Defaults();
    // Gives the graph a bar beside its axes, so that the count of two saved children shows that
    // neither is written.
    Connect(mYAxis, 1);
    const ExperimentUID x = BarGraphViewModel::sDefaultUEDMeasurementX;
    const ExperimentUID y = BarGraphViewModel::sDefaultUEDMeasurementY;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mBars->Save(element);
    EXPECT_EQ(element.childNodes().size(), 2);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("DefaultMeasurementEUIDX")).attribute(QStringLiteral("MeasEUIDX")),
              x.toString(QUuid::WithBraces));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("DefaultMeasurementEUIDY")).attribute(QStringLiteral("MeasEUIDY")),
              y.toString(QUuid::WithBraces));

    // A fresh program: the ids come back from the element.
    mBars->ResetSharedDataMeasurementIDs();
    EXPECT_TRUE(BarGraphViewModel::sDefaultUEDMeasurementX.isNull());
    EXPECT_TRUE(BarGraphViewModel::sDefaultUEDMeasurementY.isNull());
    std::unique_ptr<BarGraphViewModel> opened = Make();
    opened->Open(element);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementX, x);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementY, y);
    // Opening brings back the shared ids and nothing else, so the graph has no axis at this point.
    EXPECT_TRUE(opened->GetYAxisInfos().isEmpty()) << "the page rebuilds the axes";

    // Without the children, or with empty attributes, the ids stay.
    QDomElement bare = document.createElement(QStringLiteral("ViewModel"));
    // An element without the two children is accepted and must not reset the ids to null.
    opened->Open(bare);
    QDomElement empty = document.createElement(QStringLiteral("ViewModel"));
    QDomElement child = document.createElement(QStringLiteral("DefaultMeasurementEUIDX"));
    // The child is there but its attribute is empty, and the child for y is left out altogether,
    // so both ways of lacking an id are covered in one element.
    child.setAttribute(QStringLiteral("MeasEUIDX"), QString());
    empty.appendChild(child);
    opened->Open(empty);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementX, x);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementY, y);

    // Nulls saved as the null id text.
    mBars->ResetSharedDataMeasurementIDs();
    QDomElement nulls = document.createElement(QStringLiteral("ViewModel"));
    // Null ids are written out and not left off, so the saved element has its children even when
    // no measurement was made.
    mBars->Save(nulls);
    EXPECT_EQ(nulls.firstChildElement(QStringLiteral("DefaultMeasurementEUIDX")).attribute(QStringLiteral("MeasEUIDX")),
              QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

TEST_F(BarGraphTest, TheRegistryMakesKindElevenAndAResetClearsTheSharedIds)
{
    // Starts from an empty registry, whatever an earlier test has left in it.
    ViewModelHandler::DeleteInstance();
    ViewModelHandler::sInstance = new ViewModelHandler;
    ExperimentUID id(QUuid::createUuid());
    auto* bars = dynamic_cast<BarGraphViewModel*>(
            ViewModelHandler::sInstance->CreateViewModel(ViewModelType::BarGraph, id));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->GetViewModelType(), ViewModelType::BarGraph);
    // Makes the shared measurements through the registry's own graph, so there are ids to save and
    // to clear.
    Defaults(*bars, AreaOf(*bars));
    const ExperimentUID x = BarGraphViewModel::sDefaultUEDMeasurementX;
    ASSERT_FALSE(x.isNull());
    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("ViewModels"));
    ViewModelHandler::Save(section);
    // The graph of the fixture was not made through the registry and is not saved with it, which
    // leaves one element.
    ASSERT_EQ(section.elementsByTagName(QStringLiteral("ViewModel")).size(), 1);
    EXPECT_EQ(section.firstChildElement().attribute(QStringLiteral("ViewModelType")), QStringLiteral("11"));

    // The data-engine reset drops the bar graph and its shared ids with the experiment.
    ViewModelHandler::Reset();
    // From here on the graph is looked up by id, because the pointer in bars was taken before the
    // reset.
    EXPECT_EQ(ViewModelHandler::sInstance->Find(id), nullptr);
    EXPECT_TRUE(BarGraphViewModel::sDefaultUEDMeasurementX.isNull());
    EXPECT_TRUE(BarGraphViewModel::sDefaultUEDMeasurementY.isNull());

    ViewModelHandler::Open(section);
    // The graph comes back under its old id and as a bar graph, so the saved type is enough to
    // choose the class.
    EXPECT_NE(dynamic_cast<BarGraphViewModel*>(ViewModelHandler::sInstance->Find(id)), nullptr);
    EXPECT_EQ(BarGraphViewModel::sDefaultUEDMeasurementX, x);
    // The registry is shared by the whole program, so it is taken down before the next test.
    ViewModelHandler::DeleteInstance();
}
