// The page object "ViewModelHandler": creation, deletion and requests by id,
// the rejection of mistyped parameters, and the "ViewModels" section.
#include "PageText.h"
#include "LogCapture.h"
#include "NoEngineTest.h"
#include "OstraTestSupport.h"

#include "viewmodels/GraphViewModel.h"
#include "viewmodels/MultiMeterViewModel.h"
#include "viewmodels/ScopeViewModel.h"
#include "viewmodels/TableViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "request/JSONText.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

#include <algorithm>
#include <cfloat>

#include <string>
#include <vector>

namespace {

// The parameters are pasted in as they are, so they must already be valid JSON, while the method
// is wrapped in quotes without escaping. Requests whose method is not a string therefore have to
// be written out by hand.
std::string Request(const std::string& method, const std::string& params)
{
    return "{\"id\":\"v1\",\"object\":\"ViewModelHandler\",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// The bare reply, with neither "result" nor "error". Its id has to match the "v1" that Request
// puts in, and the comparison includes the four-space indentation.
const std::string kEnvelope = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"v1\"\n}";

// Returns the completions recorded by the time Send returns. An empty vector means that the
// request was not answered up to then.
std::vector<HandlerArgs> Handle(const std::string& request)
{
    OstraTest::CompletionRecord record;
    PageText::Send(&ViewModelHandler::handle, request, record.Completion());
    return record.Calls();
}

// Any number of replies other than one becomes a marker such as "<0 replies>" or "<2 replies>".
// The comparison in the test then fails with a readable text, and calls[0] is never read from an
// empty vector.
std::string Answer(const std::string& request)
{
    const std::vector<HandlerArgs> calls = Handle(request);
    return calls.size() == 1 ? calls[0].response : std::string("<" + std::to_string(calls.size()) + " replies>");
}

// Matches -32602, the JSON-RPC code for invalid params, as indented text, so a change in the
// reply's layout would make this return false. A reply that also carries a "result" does not count
// as a rejection.
bool IsInvalidParams(const std::string& reply)
{
    return reply.find("\"error\": {\n        \"code\": -32602\n    }") != std::string::npos
           && reply.find("\"result\"") == std::string::npos;
}

// The unnamed namespace gives this function internal linkage, so another test source can define
// its own Parse without a clash.
rapidjson::Document Parse(const std::string& text)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, text)) << text;
    return document;
}

// The "result" of a reply as its own text.
std::string ResultId(const std::string& reply)
{
    // The result pointer refers into this document, which must stay alive until the id has been
    // read.
    rapidjson::Document document = Parse(reply);
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    if (!result || !result->IsObject())
        return std::string();
    return JSONText::StringMember(*result, "ViewModelID");
}

// An entry that is not a string is kept as an empty text, so positions still line up with the
// requested types. A missing or non-array "result" gives an empty vector, which the callers catch
// with an ASSERT on the size before indexing.
std::vector<std::string> ResultIds(const std::string& reply)
{
    std::vector<std::string> ids;
    rapidjson::Document document = Parse(reply);
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    if (result && result->IsArray())
        for (const rapidjson::Value& id : result->GetArray())
            ids.emplace_back(id.IsString() ? id.GetString() : "");
    return ids;
}

ExperimentUID Id(const std::string& text)
{
    return ExperimentUID(QString::fromStdString(text));
}

} // namespace

// The registry is one static instance that outlives a single test, so each test has to leave it
// deleted for the next to start from zero.
class ViewModelRegistryTest : public NoEngineTest
{
protected:
    // The registry goes before the base teardown, so the view models are destroyed while what the
    // base fixture set up is still there.
    void TearDown() override
    {
        ViewModelHandler::DeleteInstance();
        EXPECT_EQ(ViewModelHandler::sInstance, nullptr);
        NoEngineTest::TearDown();
    }
    // Counts a missing registry as zero, so it can be called before a request has created the
    // instance.
    static int Count() { return ViewModelHandler::sInstance ? ViewModelHandler::sInstance->GetViewModelIDs().size() : 0; }
};

// A missing id and an id of the wrong type, here the number 7, get the same answer: ConnectError
// 14 inside a "result", not the invalid-params error that the other methods give for a mistyped
// parameter.
TEST_F(ViewModelRegistryTest, ARequestWithoutViewModelIdGetsConnectError14)
{
    EXPECT_EQ(Answer(Request("ViewModelRequest", "{}")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"v1\",\n    \"result\": {\n        \"ConnectError\": 14\n    }\n}");
    EXPECT_EQ(Answer(Request("ViewModelRequest", R"({"ViewModelID":7})")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"v1\",\n    \"result\": {\n        \"ConnectError\": 14\n    }\n}");
    // A well-formed id, an id that is no UUID: the bare reply.
    EXPECT_EQ(Answer(Request("ViewModelRequest", R"({"ViewModelID":"{6b1d3c4e-1111-4222-8333-444455556666}","Function":1})")),
              kEnvelope);
    EXPECT_EQ(Answer(Request("ViewModelRequest", R"({"ViewModelID":"abc","Function":1})")), kEnvelope);
}

TEST_F(ViewModelRegistryTest, MissingAndMistypedParameters)
{
    struct Case
    {
        std::string method;
        std::string params;
        bool invalid;
    };
    // A missing parameter is no error and gets the bare reply; a present one of the wrong type is
    // rejected. The value 2.5 is refused although JSONHasMember lets it pass as an Int, so a whole
    // number is required beyond that check. An unknown method also gets the bare reply.
    const Case cases[] = {
        {"CreateViewModel", "{}", false},
        {"CreateViewModel", R"({"Type":"10"})", true},
        {"CreateViewModel", R"({"Type":2.5})", true},
        {"CreateViewModel", R"({"Type":true})", true},
        {"CreateViewModels", "{}", false},
        {"CreateViewModels", R"({"Types":10})", true},
        {"CreateViewModels", R"({"Types":[10,"10"]})", true},
        {"CreateViewModels", R"({"Types":[10,1.5]})", true},
        {"DeleteViewModel", "{}", false},
        {"DeleteViewModel", R"({"ViewModelID":5})", true},
        {"NoSuchMethod", R"({"Type":10})", false},
    };
    for (const Case& c : cases) {
        const std::string reply = Answer(Request(c.method, c.params));
        if (c.invalid)
            EXPECT_TRUE(IsInvalidParams(reply)) << c.method << " " << c.params << "\n" << reply;
        else
            EXPECT_EQ(reply, kEnvelope) << c.method << " " << c.params;
        // Nothing may be created, not even in part: in [10,"10"] the first entry is valid, but the
        // second one makes the whole list fail.
        EXPECT_EQ(Count(), 0) << c.method << " " << c.params;
    }
    // The envelope itself.
    EXPECT_TRUE(IsInvalidParams(Answer(R"({"id":"v1","object":"ViewModelHandler","method":"CreateViewModel","params":[]})")));
    // Request would put the 3 in quotes, so this envelope is spelled out.
    EXPECT_TRUE(IsInvalidParams(Answer(R"({"id":"v1","object":"ViewModelHandler","method":3,"params":{}})")));
    EXPECT_EQ(Count(), 0);
}

TEST_F(ViewModelRegistryTest, AParseFailureIsLoggedAndNotAnswered)
{
    LogCapture log;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_EQ(PageRequest::Parse("{not json"), nullptr);
    // Uses Handle instead of Answer because the point is that no completion runs at all.
    EXPECT_TRUE(Handle("{not json").empty());
    // A count of zero shows that the handler's own parse-error branch was not reached.
    EXPECT_EQ(log.Count(QStringLiteral("\"ViewModelHandler::DoWork: error parsing jsonRequest\"")), 0);
}

TEST_F(ViewModelRegistryTest, TwoGraphsGetTwoWorkingIdsAndDeleteRemovesOne)
{
    // Type 10 is the graph. The reply lists one id for each requested type.
    const std::vector<std::string> ids = ResultIds(Answer(Request("CreateViewModels", R"({"Types":[10,10]})")));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    ASSERT_EQ(Count(), 2);
    for (const std::string& id : ids) {
        ViewModelBase* viewModel = ViewModelHandler::sInstance->Find(Id(id));
        // Fatal on purpose: Find returns null for an unknown id, and the next lines dereference
        // the pointer.
        ASSERT_NE(viewModel, nullptr);
        EXPECT_EQ(viewModel->GetViewModelType(), ViewModelType::Graph);
        // The reply writes the id in braces, the same form that toString gives, so the text can be
        // pasted unchanged into later requests.
        EXPECT_EQ(viewModel->GetViewModelEUID().toString(QUuid::WithBraces).toStdString(), id);
        // Function 39 answers through the registry.
        const std::string reply = Answer(Request(
                "ViewModelRequest", "{\"ViewModelID\":\"" + id + "\",\"Function\":39,\"PlotAreaID\":null}"));
        // The request sends a null PlotAreaID and the answer holds one in braces. Its value is not
        // known beforehand, so only the opening is matched.
        EXPECT_NE(reply.find("\"PlotAreaID\": \"{"), std::string::npos) << reply;
    }
    // Deletion is confirmed by the bare reply alone, so the registry itself is checked: the first
    // id is gone and the second is still found.
    EXPECT_EQ(Answer(Request("DeleteViewModel", "{\"ViewModelID\":\"" + ids[0] + "\"}")), kEnvelope);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ViewModelHandler::sInstance->Find(Id(ids[0])), nullptr);
    EXPECT_NE(ViewModelHandler::sInstance->Find(Id(ids[1])), nullptr);
}

TEST_F(ViewModelRegistryTest, KindsWithoutAClassCreateNothingButAnswerAFreshId)
{
    // The id in the reply is valid even though nothing was registered, so a caller cannot tell
    // from the reply that a view model exists. The types are strings here because they are pasted
    // into the JSON, where they become numbers.
    for (const char* type : {"3", "0", "1", "18", "-5"}) {
        const std::string id = ResultId(Answer(Request("CreateViewModel", std::string("{\"Type\":") + type + "}")));
        EXPECT_FALSE(Id(id).isNull()) << type;
        EXPECT_EQ(Count(), 0) << type;
    }
    // The instance exists after these requests although it holds no view model. The experiment
    // control id stays null because type 7 was not requested.
    EXPECT_TRUE(ViewModelHandler::sInstance->GetExperimentControlViewModelEUID().isNull());
}

// Without a started engine they have no bundles: their requests answer as displays without data.
TEST_F(ViewModelRegistryTest, TheDisplayKindsCreateTheirClasses)
{
    // The ids come back in request order: 2 is the scope, 4 the table and 12 the multimeter. The
    // indices below depend on that.
    const std::vector<std::string> ids = ResultIds(Answer(Request("CreateViewModels", R"({"Types":[2,4,12]})")));
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(Count(), 3);
    // A dynamic_cast of a null pointer gives null, so each check covers both that the id is
    // registered and that the object has the right class.
    EXPECT_NE(dynamic_cast<ScopeViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[0]))), nullptr);
    EXPECT_NE(dynamic_cast<TableViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[1]))), nullptr);
    EXPECT_NE(dynamic_cast<MultiMeterViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[2]))), nullptr);
    EXPECT_EQ(ViewModelHandler::sInstance->Find(Id(ids[0]))->GetViewModelType(), ViewModelType::Scope);
    EXPECT_EQ(ViewModelHandler::sInstance->Find(Id(ids[1]))->GetViewModelType(), ViewModelType::Table);
    EXPECT_EQ(ViewModelHandler::sInstance->Find(Id(ids[2]))->GetViewModelType(), ViewModelType::MultiMeter);

    // Takes the members without the surrounding braces, because the ViewModelID and a comma are
    // put in front of them.
    const auto ask = [](const std::string& id, const std::string& params) {
        return Answer(Request("ViewModelRequest", "{\"ViewModelID\":\"" + id + "\"," + params + "}"));
    };
    EXPECT_TRUE(IsInvalidParams(ask(ids[1], R"("Function":1,"ColumnIndex":0)"))) << "no bundle to add to";
    // With no data the lists are present but empty; the query is not answered as an error.
    EXPECT_NE(ask(ids[1], R"("Function":5,"DataIndex":0,"NumPoints":5,"RecordingMode":1,"GetStatistics":true)")
                      .find("\"TableDataStats\": []"),
              std::string::npos);
    EXPECT_NE(ask(ids[2], R"("Function":7,"GetStatistics":false)").find("\"MultiMeterDataValues\": []"),
              std::string::npos);
    EXPECT_NE(ask(ids[2], R"("Function":6,"MeasurementIDList":["x"],"UnitTypeList":[0],"RunNumber":1)")
                      .find("\"MultiMeterDataInfoValues\": []"),
              std::string::npos);
    // The adjacent raw literals join into one text, and the second continues the TriggerOptions
    // object opened in the first. The settings are accepted even though there is no data source to
    // trigger on.
    EXPECT_NE(ask(ids[0], R"("Function":19,"TriggerOptions":{"SwitchingDataSource":"","Threshold":{"Value":0,"UnitType":0},)"
                          R"("TriggerMode":1,"FrameMode":1,"DataLength":{"PreTrigger":0,"PostTrigger":0.1},"OneShot":false,)"
                          R"("SampleRate":{"Value":0.01,"UnitType":256}})")
                      .find("\"ReturnValue\": true"),
              std::string::npos);

    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("ViewModels"));
    ViewModelHandler::Save(section);
    // Deleting the registry between Save and Open means that the three view models counted
    // afterwards can only come from the section.
    ViewModelHandler::DeleteInstance();
    ViewModelHandler::Open(section);
    EXPECT_EQ(Count(), 3);
    EXPECT_NE(dynamic_cast<ScopeViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[0]))), nullptr);
    EXPECT_NE(dynamic_cast<MultiMeterViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[2]))), nullptr);
}

// Unlike graphs, where two requests of type 10 give two objects, a second request for type 7
// returns the id of the first and the count stays at 1.
TEST_F(ViewModelRegistryTest, TheExperimentControlKindIsCreatedOnceAndReused)
{
    const std::string first = ResultId(Answer(Request("CreateViewModel", R"({"Type":7})")));
    const std::string second = ResultId(Answer(Request("CreateViewModel", R"({"Type":7})")));
    EXPECT_EQ(first, second);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ViewModelHandler::sInstance->GetExperimentControlViewModelEUID(), Id(first));
    EXPECT_EQ(ViewModelHandler::sInstance->Find(Id(first))->GetViewModelType(), ViewModelType::ExperimentControl);
}

TEST_F(ViewModelRegistryTest, SaveWalksInIdOrderAndOpenRecreatesUnderTheSavedIds)
{
    // Four ids can be arranged in 24 ways, so creation order is unlikely to match id order by
    // chance.
    const std::vector<std::string> ids =
            ResultIds(Answer(Request("CreateViewModels", R"({"Types":[10,10,10,10]})")));
    ASSERT_EQ(ids.size(), 4u);
    // Two y axes on the first graph.
    auto* graph = dynamic_cast<GraphViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[0])));
    ASSERT_NE(graph, nullptr);
    const ExperimentUID b(QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000000}"));
    const ExperimentUID a(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000000}"));
    // The larger id is added first, so finding a before b in the saved list shows that the axes
    // are ordered by id and not by insertion.
    graph->_AddDependentAxisData(b);
    graph->_AddDependentAxisData(a);

    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("ViewModels"));
    ViewModelHandler::Save(section);
    std::vector<std::string> saved;
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        EXPECT_EQ(e.tagName(), QStringLiteral("ViewModel"));
        EXPECT_EQ(e.attribute(QStringLiteral("ViewModelType")), QStringLiteral("10"));
        saved.push_back(e.attribute(QStringLiteral("ViewModelID")).toStdString());
    }
    std::vector<std::string> sorted = ids;
    // Compares the parsed ids and not their texts, so the expected order follows the ordering of
    // ExperimentUID itself.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& l, const std::string& r) { return Id(l) < Id(r); });
    EXPECT_EQ(saved, sorted) << "id order, not creation order";

    // A QDomElement is a handle to a shared node, so the assignment below copies no subtree. If no
    // element matches, it stays null, its child lookup gives null too, and the ASSERT on the list
    // stops the test.
    QDomElement mine;
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.attribute(QStringLiteral("ViewModelID")).toStdString() == ids[0])
            mine = e;
    const QDomElement items = mine.firstChildElement(QStringLiteral("YAxisList"));
    ASSERT_FALSE(items.isNull());
    const QDomElement first = items.firstChildElement(QStringLiteral("YAxisItem"));
    EXPECT_EQ(first.attribute(QStringLiteral("AxisID")), a.toString(QUuid::WithBraces));
    EXPECT_EQ(first.nextSiblingElement().attribute(QStringLiteral("AxisID")), b.toString(QUuid::WithBraces));

    // The section belongs to the document, not to the registry, so it survives this call. Open
    // then builds a new instance from it.
    ViewModelHandler::DeleteInstance();
    ViewModelHandler::Open(section);
    ASSERT_NE(ViewModelHandler::sInstance, nullptr);
    EXPECT_EQ(Count(), 4);
    auto* reopened = dynamic_cast<GraphViewModel*>(ViewModelHandler::sInstance->Find(Id(ids[0])));
    ASSERT_NE(reopened, nullptr);
    // The list is in parentheses because the comma inside its braces would otherwise split the
    // macro's arguments.
    ASSERT_EQ(reopened->GetYAxisInfos().keys(), (QList<ExperimentUID>{a, b}));
    // The minimum, DBL_MAX, lies above the maximum, -DBL_MAX: an inverted range that contains no
    // value yet.
    for (const GraphViewModel::AxisInfo& axis : reopened->GetYAxisInfos()) {
        EXPECT_TRUE(axis.mDataToken.GetDataSourceID().isNull());
        EXPECT_EQ(axis.mMinimum, DBL_MAX);
        EXPECT_EQ(axis.mMaximum, -DBL_MAX);
        EXPECT_FALSE(axis.mLocked);
        EXPECT_EQ(axis.mQuickCalcType, -1) << "a bare record";
    }
    // The flag is shared by all view models, so Open has to clear it again before returning.
    EXPECT_FALSE(ViewModelBase::mIsOpening);
}

TEST_F(ViewModelRegistryTest, OpenSkipsElementsThatNameNoKindOrNoNewId)
{
    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("ViewModels"));
    // A null id leaves the attribute out altogether, which separates an element without an id from
    // one whose id is present but unusable.
    const auto add = [&](const QString& type, const QString& id) {
        QDomElement e = document.createElement(QStringLiteral("ViewModel"));
        e.setAttribute(QStringLiteral("ViewModelType"), type);
        if (!id.isNull())
            e.setAttribute(QStringLiteral("ViewModelID"), id);
        section.appendChild(e);
    };
    const QString good = QStringLiteral("{12345678-1234-4234-8234-123456789abc}");
    // Seven elements go in and one view model comes out. Type 3 has no class, "abc" is not a
    // number, and three elements of type 10 have no usable id. An element that is skipped does not
    // stop those after it from being read.
    add(QStringLiteral("3"), QStringLiteral("{22345678-1234-4234-8234-123456789abc}"));
    add(QStringLiteral("abc"), QStringLiteral("{32345678-1234-4234-8234-123456789abc}"));
    add(QStringLiteral("10"), QString());
    add(QStringLiteral("10"), QStringLiteral(""));
    add(QStringLiteral("10"), QStringLiteral("not a uuid"));
    add(QStringLiteral("10"), good);
    // The same id a second time: the view model already registered stays the only one, so the list
    // below holds the id once.
    add(QStringLiteral("10"), good);
    ViewModelHandler::Open(section);
    EXPECT_EQ(ViewModelHandler::sInstance->GetViewModelIDs(), QList<ExperimentUID>{ExperimentUID(good)});
}

TEST_F(ViewModelRegistryTest, AResetDeletesEveryGraph)
{
    // The reply is dropped because only the registry's contents matter here.
    Answer(Request("CreateViewModels", R"({"Types":[10,10]})"));
    ASSERT_EQ(Count(), 2);
    ViewModelHandler::ResetEventHandlers();
    ViewModelHandler::Reset();
    EXPECT_EQ(Count(), 0);
    // Reset empties the registry but keeps the instance, whereas DeleteInstance leaves sInstance
    // null.
    ASSERT_NE(ViewModelHandler::sInstance, nullptr);
}
