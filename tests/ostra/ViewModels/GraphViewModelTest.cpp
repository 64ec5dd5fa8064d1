// The graph's structure: its records, plot areas and their geometry, y axes
// through the request table, persistence, and the events of its bounds.
#include "LogCapture.h"
#include "RecordingJavascriptSink.h"

#include "viewmodels/GraphViewModel.h"
#include "request/JSONText.h"

#include "NoEngineTest.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

#include <cfloat>
#include <string>

namespace {

// Fixed rather than generated, because the event scripts expected in the last test spell this ID
// out as literal text.
const ExperimentUID kGraphID(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// A graph whose protected parts the tests set up.
class TestGraph : public GraphViewModel
{
public:
    // Every TestGraph has the same fixed ID. The using-declarations make the two axis members
    // public, so a test can read an axis's ID or scale directly instead of digging it out of a
    // reply.
    TestGraph() : GraphViewModel(kGraphID) {}
    using GraphViewModel::mXAxisInfo;
    using GraphViewModel::mYAxisInfos;
};

// Hands one request straight to HandleRequest and returns the whole serialized reply. A parse
// failure is only an EXPECT, so the handler still runs afterwards. The reply ID "g" must match the
// one written into kBare and ConnectError.
std::string Call(GraphViewModel& graph, const std::string& params)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, params)) << params;
    JSONDocument reply("g");
    graph.HandleRequest(document, reply);
    return reply.GetString();
}

// Extracts the "result" member of a reply. Without one the returned document stays a JSON null, so
// callers check IsObject or HasMember before they index into it.
rapidjson::Document Result(const std::string& reply)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, reply));
    rapidjson::Document result;
    // The found value lives in the local document, which dies on return; hence the deep copy into
    // the returned document's own allocator.
    const rapidjson::Value* value = JSONText::FindMember(document, "result");
    if (value)
        result.CopyFrom(*value, result.GetAllocator());
    return result;
}

// A reply with no "result" member at all. This differs from the empty "result" object that a
// successful request without data gives, and the tests keep the two apart. Indentation counts, as
// whole strings are compared.
const std::string kBare = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\"\n}";

// Builds the complete reply text, so a match also proves that the result holds nothing besides the
// error code.
std::string ConnectError(int code)
{
    return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": "
           + std::to_string(code) + "\n    }\n}";
}

// Gives the braced text form that the requests carry, ready to splice between the quotes of a JSON
// value.
std::string Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces).toStdString();
}

} // namespace

class GraphViewModelTest : public NoEngineTest
{
};

TEST_F(GraphViewModelTest, ANewGraphIsEmpty)
{
    GraphViewModel graph(kGraphID);
    EXPECT_EQ(graph.GetViewModelType(), ViewModelType::Graph);
    EXPECT_EQ(graph.GetBundleOwnerDescription(), QStringLiteral("GraphViewModel"));
    EXPECT_EQ(graph.GetBundleOwnerContext(), nullptr);
    EXPECT_TRUE(graph.AcceptDataSourceReplacement(ExperimentUID(), ExperimentUID(), false));
    EXPECT_TRUE(graph.GetYAxisInfos().isEmpty());
    EXPECT_TRUE(graph.GetBundles().isEmpty());
    EXPECT_TRUE(graph.GetPlotAreas().isEmpty());
    const GraphViewModel::AxisInfo& x = graph.GetXAxisInfo();
    EXPECT_TRUE(x.mAxisID.isNull());
    // The empty range is inverted, minimum above maximum, so it can't be mistaken for real bounds.
    EXPECT_EQ(x.mMinimum, DBL_MAX);
    EXPECT_EQ(x.mMaximum, -DBL_MAX);
    EXPECT_EQ(x.mPixelsPerUnit, 1.0);
    // The x axis starts at -1, whereas a y axis added by request starts at 0, as a later test
    // checks.
    EXPECT_EQ(x.mQuickCalcType, -1);
    EXPECT_FALSE(graph.IsPersistent());
}

TEST_F(GraphViewModelTest, RequestsThatSelectNothingGetTheBareReply)
{
    GraphViewModel graph(kGraphID);
    // The number must be a JSON integer: 39 itself adds a plot area, yet neither the string "39"
    // nor 39.5 is converted to it.
    for (const char* params : {"{}", R"({"Function":0})", R"({"Function":6})", R"({"Function":44})",
                               R"({"Function":100})", R"({"Function":"39"})", R"({"Function":39.5})"})
        EXPECT_EQ(Call(graph, params), kBare) << params;
}

TEST_F(GraphViewModelTest, PlotAreasAddRemoveAndTheirErrors)
{
    GraphViewModel graph(kGraphID);
    // An explicit null asks the graph to make up an ID. Leaving the member out is an error
    // instead, as checked below.
    const rapidjson::Document added = Result(Call(graph, R"({"Function":39,"PlotAreaID":null})"));
    ASSERT_TRUE(added.IsObject() && added.HasMember("PlotAreaID"));
    const ExperimentUID first(QString::fromUtf8(added["PlotAreaID"].GetString()));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(graph.GetXAxisInfo().mPlotAreaID, first) << "the first plot area takes the x axis";

    const std::string given = "{aaaaaaaa-0000-4000-8000-000000000001}";
    // The raw literal ends with the quote that opens the ID's value; the trailing "\"}" closes the
    // value and the object.
    const rapidjson::Document second = Result(Call(graph, R"({"Function":39,"PlotAreaID":")" + given + "\"}"));
    EXPECT_EQ(std::string(second["PlotAreaID"].GetString()), given);
    EXPECT_EQ(graph.GetXAxisInfo().mPlotAreaID, first);
    EXPECT_EQ(graph.GetPlotAreas().size(), 2);

    EXPECT_EQ(Call(graph, R"({"Function":39,"PlotAreaID":5})"),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {\n        \"ConnectError\": 35\n    }\n}");
    EXPECT_EQ(Call(graph, R"({"Function":39})"), ConnectError(35));

    // A y axis on the given area keeps it.
    const rapidjson::Document axis =
            Result(Call(graph, R"({"Function":2,"UnitType":256,"PlotAreaID":")" + given + "\"}"));
    ASSERT_TRUE(axis.HasMember("AxisID"));
    // The area can't go while a y axis refers to it. The same request succeeds further down, once
    // that axis has been removed.
    EXPECT_EQ(Call(graph, R"({"Function":40,"PlotAreaID":")" + given + "\"}"), ConnectError(36));
    EXPECT_EQ(Call(graph, R"({"Function":40,"PlotAreaID":"{00000000-0000-0000-0000-000000000000}"})"),
              ConnectError(35));
    const std::string empty = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {}\n}";
    EXPECT_EQ(Call(graph, R"({"Function":40,"PlotAreaID":"{bbbbbbbb-0000-4000-8000-000000000001}"})"), empty)
            << "an unknown plot area: nothing to remove";
    // Being the x axis's area doesn't block removal, unlike a y axis. The x axis is left with an
    // ID that GetPlotAreas no longer contains.
    EXPECT_EQ(Call(graph, R"({"Function":40,"PlotAreaID":")" + Braced(first) + "\"}"), empty);
    EXPECT_EQ(graph.GetXAxisInfo().mPlotAreaID, first) << "the x axis keeps its plot area";
    // Removing the y axis releases its plot area. The axis ID comes from the earlier reply, since
    // the graph generated it.
    EXPECT_EQ(Call(graph, R"({"Function":35,"AxisID":")" + std::string(axis["AxisID"].GetString()) + "\"}"), empty);
    EXPECT_EQ(Call(graph, R"({"Function":35})"), ConnectError(6));
    EXPECT_EQ(Call(graph, R"({"Function":40,"PlotAreaID":")" + given + "\"}"), empty);
    EXPECT_TRUE(graph.GetPlotAreas().isEmpty());
}

TEST_F(GraphViewModelTest, GeometryBeforeBoundsGivesZeroPixelsPerUnit)
{
    TestGraph graph;
    // The x axis gets its ID here. The bounds calls below need it to address the axis.
    Call(graph, R"({"Function":1,"AxisID":null})");
    ASSERT_FALSE(graph.mXAxisInfo.mAxisID.isNull());
    const std::string area = "{aaaaaaaa-0000-4000-8000-000000000001}";
    // As the graph's first plot area it also becomes the x axis's, so one geometry request reaches
    // both the x axis and the y axis added next.
    Call(graph, R"({"Function":39,"PlotAreaID":")" + area + "\"}");
    Call(graph, R"({"Function":2,"UnitType":256,"PlotAreaID":")" + area + "\"}");
    const std::string geometry =
            R"({"Function":41,"PlotAreaID":")" + area + R"(","XPixelOffset":1,"YPixelOffset":2,"PixelHeight":300,"PixelWidth":500})";
    EXPECT_EQ(Call(graph, geometry), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"g\",\n    \"result\": {}\n}");
    // The bounds are still the inverted initial ones, so the scale is set to 0 and not to a
    // negative number. It was 1.0 before the request.
    EXPECT_EQ(graph.mXAxisInfo.mPixelsPerUnit, 0.0);
    ASSERT_EQ(graph.mYAxisInfos.size(), 1);
    EXPECT_EQ(graph.mYAxisInfos.first().mPixelsPerUnit, 0.0);
    const PlotAreaInfo info = graph.GetPlotAreas().value(ExperimentUID(QString::fromStdString(area)));
    EXPECT_EQ(info.mXPixelOffset, 1);
    EXPECT_EQ(info.mYPixelOffset, 2);
    EXPECT_EQ(info.mPixelHeight, 300);
    EXPECT_EQ(info.mPixelWidth, 500);
    // The bottom equals the height, 300, without the y offset; adding the offset would give 302.
    EXPECT_EQ(info.mPixelBottom, 300);

    // Bounds then give width / span; an empty span gives 0, not infinity.
    EXPECT_TRUE(graph._SetAxisBounds(graph.mXAxisInfo.mAxisID, 0.0, 10.0));
    // The width of 500 pixels over a span of 10 - 0 gives 50. The return value tells whether the
    // bounds changed, so repeating the same pair yields false.
    EXPECT_DOUBLE_EQ(graph.mXAxisInfo.mPixelsPerUnit, 50.0);
    EXPECT_FALSE(graph._SetAxisBounds(graph.mXAxisInfo.mAxisID, 0.0, 10.0));
    EXPECT_TRUE(graph._SetAxisBounds(graph.mXAxisInfo.mAxisID, 3.0, 3.0));
    EXPECT_EQ(graph.mXAxisInfo.mPixelsPerUnit, 0.0);
    EXPECT_EQ(GraphViewModel::PixelsPerUnit(100, 0.0, std::nan("")), 0.0);
    // This span overflows a double to infinity, and the scale must still come out as 0.
    EXPECT_EQ(GraphViewModel::PixelsPerUnit(100, -DBL_MAX, DBL_MAX), 0.0);

    // Geometry for an unknown plot area is an error, while removing an unknown one succeeds
    // quietly.
    EXPECT_EQ(Call(graph, R"({"Function":41,"PlotAreaID":"{bbbbbbbb-0000-4000-8000-000000000001}","XPixelOffset":1,"YPixelOffset":2,"PixelHeight":3,"PixelWidth":4})"),
              ConnectError(35));
    EXPECT_EQ(Call(graph, R"({"Function":41,"PlotAreaID":")" + area + R"(","XPixelOffset":1})"), ConnectError(37));
}

TEST_F(GraphViewModelTest, DependentAxisRequestsAndTheirErrors)
{
    GraphViewModel graph(kGraphID);
    // No plot area was added first; the axis is created all the same.
    const std::string reply = Call(graph, R"({"Function":2,"UnitType":256,"PlotAreaID":"{aaaaaaaa-0000-4000-8000-000000000001}"})");
    const rapidjson::Document result = Result(reply);
    ASSERT_TRUE(result.IsObject()) << reply;
    const char* keys[] = {"AxisID", "MeasurementChanged", "UnitChanged", "QCChanged", "AppliedQC", "RunList"};
    // Must be an ASSERT: the loop below indexes keys with the member count, and a seventh member
    // would read past the array. The loop also fixes the order of the members.
    ASSERT_EQ(result.MemberCount(), 6u) << reply;
    int i = 0;
    for (auto it = result.MemberBegin(); it != result.MemberEnd(); ++it, ++i)
        EXPECT_STREQ(it->name.GetString(), keys[i]);
    // The reply reports -1 although the stored axis holds 0, checked a few lines down.
    EXPECT_EQ(result["AppliedQC"].GetInt(), -1);
    EXPECT_TRUE(result["RunList"].IsArray());
    const ExperimentUID axis(QString::fromUtf8(result["AxisID"].GetString()));
    ASSERT_TRUE(graph.GetYAxisInfos().contains(axis));
    EXPECT_EQ(graph.GetYAxisInfos().value(axis).mQuickCalcType, 0) << "a new axis has no quick calculation";

    LogCapture log;
    EXPECT_EQ(Call(graph, R"({"Function":2,"PlotAreaID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"), ConnectError(3));
    EXPECT_EQ(Call(graph, R"({"Function":2,"UnitType":"s","PlotAreaID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"),
              ConnectError(2000));
    EXPECT_EQ(log.Count(QStringLiteral("\"GraphViewModelFunction::AddDependentAxis Error: 3\"")), 1);

    // Each request supplies more members than the one before, and the code moves on to the next
    // one missing. The malformed ID "x" draws no complaint while members are still absent.
    EXPECT_EQ(Call(graph, R"({"Function":3})"), ConnectError(6));
    EXPECT_EQ(Call(graph, R"({"Function":3,"AxisID":"x"})"), ConnectError(2));
    EXPECT_EQ(Call(graph, R"({"Function":3,"AxisID":"x","MeasurementEUID":null})"), ConnectError(3));
    EXPECT_EQ(Call(graph, R"({"Function":3,"AxisID":"x","MeasurementEUID":null,"UnitType":1,"PlotAreaID":"p","AppliedQC":"1"})"),
              ConnectError(0));

    // Quick calculation -1 keeps the axis's; a new one counts as a change.
    const std::string same = R"({"Function":3,"AxisID":")" + Braced(axis)
                             + R"(","MeasurementEUID":null,"UnitType":256,"PlotAreaID":"p","AppliedQC":-1})";
    const rapidjson::Document kept = Result(Call(graph, same));
    EXPECT_FALSE(kept["QCChanged"].GetBool());
    EXPECT_EQ(kept["AppliedQC"].GetInt(), -1);
    // Only AppliedQC differs from the request before, so the reported change comes from the stored
    // value going from 0 to 1.
    const std::string squared = R"({"Function":3,"AxisID":")" + Braced(axis)
                                + R"(","MeasurementEUID":null,"UnitType":256,"PlotAreaID":"p","AppliedQC":1})";
    EXPECT_TRUE(Result(Call(graph, squared))["QCChanged"].GetBool());
    EXPECT_EQ(graph.GetYAxisInfos().value(axis).mQuickCalcType, 1);
}

TEST_F(GraphViewModelTest, ConnectChecksItsParametersInOrder)
{
    GraphViewModel graph(kGraphID);
    LogCapture log;
    EXPECT_EQ(Call(graph, R"({"Function":4,"AxisID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"), ConnectError(4));
    EXPECT_EQ(Call(graph, R"({"Function":4,"RunNumber":"1","AxisID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"),
              ConnectError(2000));
    // Counted before the request with run number 0 below, which returns code 4 as well.
    EXPECT_EQ(log.Count(QStringLiteral("\"GraphViewModelFunction::ConnectToDataInterface Error: 4\"")), 1);
    EXPECT_EQ(Call(graph, R"({"Function":4,"RunNumber":1,"AxisID":"{00000000-0000-0000-0000-000000000000}"})"),
              ConnectError(6));
    // Run number 0 is treated like a missing one, so valid run numbers don't include 0.
    EXPECT_EQ(Call(graph, R"({"Function":4,"RunNumber":0,"AxisID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"),
              ConnectError(4));
    // Both parameters pass their checks here, and the failure comes from a later step; this graph
    // has no axes.
    EXPECT_EQ(Call(graph, R"({"Function":4,"RunNumber":1,"AxisID":"{aaaaaaaa-0000-4000-8000-000000000001}"})"),
              ConnectError(18));
}

TEST_F(GraphViewModelTest, SaveAndOpenTheYAxes)
{
    QDomDocument document;
    GraphViewModel empty(kGraphID);
    QDomElement bare = document.createElement(QStringLiteral("ViewModel"));
    empty.Save(bare);
    // A graph without y axes still writes the list element, only with no children.
    const QDomElement list = bare.firstChildElement(QStringLiteral("YAxisList"));
    ASSERT_FALSE(list.isNull());
    EXPECT_FALSE(list.hasChildNodes());

    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    QDomElement items = document.createElement(QStringLiteral("YAxisList"));
    // Takes a pointer so that null can stand for an item with no AxisID attribute, as opposed to
    // one whose attribute is blank.
    const auto add = [&](const QString* id) {
        QDomElement item = document.createElement(QStringLiteral("YAxisItem"));
        if (id)
            item.setAttribute(QStringLiteral("AxisID"), *id);
        items.appendChild(item);
    };
    const QString a = QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}");
    const QString blank = QStringLiteral("");
    add(&a);
    add(nullptr);
    add(&blank);
    add(&a);
    element.appendChild(items);
    GraphViewModel graph(kGraphID);
    graph.Open(element);
    // Four items leave one axis: those with a missing or blank ID are skipped, and the repeated ID
    // doesn't add a second entry.
    EXPECT_EQ(graph.GetYAxisInfos().keys(), QList<ExperimentUID>{ExperimentUID(a)});

    GraphViewModel untouched(kGraphID);
    QDomElement without = document.createElement(QStringLiteral("ViewModel"));
    untouched.Open(without);
    EXPECT_TRUE(untouched.GetYAxisInfos().isEmpty());
}

TEST_F(GraphViewModelTest, BoundsAndDeletedInterfacesEvents)
{
    RecordingJavascriptSink sink;
    GraphViewModel graph(kGraphID);
    GraphViewModel::AxisBoundsChanges changes;
    const ExperimentUID b(QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000001}"));
    const ExperimentUID a(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}"));
    // Inserted as b, then a, but the expected script lists a first: the container orders the
    // changes by axis ID, not by insertion.
    changes.insert(b, {b, std::nan(""), 1.5});
    changes.insert(a, {a, -0.25, 10.0});
    graph.RaiseAxisBoundsChangedEvent(changes);
    // Raising the event empties the caller's container, so the second call has nothing to report
    // and adds no script.
    EXPECT_TRUE(changes.isEmpty());
    graph.RaiseAxisBoundsChangedEvent(changes);
    GraphViewModel::AxisStateInfo state;
    state.mAxisID = a;
    // With no interface IDs in the state, no event is raised.
    graph.RaiseBundlesDeletedEvent(state);
    // This list keeps its given order, b before a, in the script, unlike the bounds changes above.
    state.mDataInterfaceIDs = {b, a};
    graph.RaiseBundlesDeletedEvent(state);
    // Four calls leave two scripts. Bounds are printed with six decimals, and a NaN becomes the
    // bare JavaScript word NaN.
    const QStringList expected = {
        QStringLiteral("(new EventManager()).Raise('{11111111-2222-4333-8444-555555555555}','AxisBoundsChanged',{"
                       "\"AxisBoundsChangedInfoList\": [{AxisID:\"{aaaaaaaa-0000-4000-8000-000000000001}\","
                       "AxisBoundsMinimum:-0.250000,AxisBoundsMaximum:10.000000},{AxisID:\"{bbbbbbbb-0000-4000-8000-"
                       "000000000001}\",AxisBoundsMinimum:NaN,AxisBoundsMaximum:1.500000}]});"),
        QStringLiteral("(new EventManager()).Raise('{11111111-2222-4333-8444-555555555555}','DataInterfacesDeleted',{"
                       "AxisID:\"{aaaaaaaa-0000-4000-8000-000000000001}\",DataInterfaces:[\"{bbbbbbbb-0000-4000-8000-"
                       "000000000001}\",\"{aaaaaaaa-0000-4000-8000-000000000001}\"]});"),
    };
    EXPECT_EQ(sink.Scripts(), expected);
}
