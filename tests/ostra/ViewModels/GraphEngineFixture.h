/*
 * Drives a graph view model over the real data repository by sending JSON requests and reading the
 * replies. SetUp starts the engine and puts a recording script sink in place; Build then creates
 * the graph, and the ids it stores are pasted into the later requests. Graph sends a request to
 * that view model, while Model finds the same one as an object for direct checks. Both depend on
 * mGraph, so Build comes first, and the tests do all this work inside RunOnEngine. Events are
 * checked by remembering the sink's count and looking at the scripts added since.
 */
#pragma once

// A graph over the real repository on the data-engine thread: requests
// through the handler, runs written through the run collection.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "RecordingJavascriptSink.h"

#include "viewmodels/GraphViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "request/JSONText.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Units/ZUnitManager.h"

#include <memory>
#include <string>
#include <vector>

using EngineTest::RunOnEngine;

namespace GraphTest {

using Group = ZData::DataParameter::DataGroup;

inline std::string Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces).toStdString();
}

// Reads the recorded calls as soon as Send returns and accepts exactly one. With no reply, or with
// two, it returns a text that is not JSON, so Result reports the failure together with that text.
inline std::string Answer(const std::string& method, const std::string& params)
{
    OstraTest::CompletionRecord record;
    PageText::Send(&ViewModelHandler::handle, "{\"id\":\"g\",\"object\":\"ViewModelHandler\",\"method\":\"" + method
                   + "\",\"params\":" + params + "}",
                   record.Completion());
    const std::vector<HandlerArgs> calls = record.Calls();
    return calls.size() == 1 ? calls[0].response : std::string("<no reply>");
}

// A reply without a result member gives a null document, so a caller that is unsure must check
// IsObject before it looks for members.
inline rapidjson::Document Result(const std::string& reply)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, reply)) << reply;
    rapidjson::Document result;
    // The value is copied with the allocator of the returned document, because the parsed one and
    // its memory are gone when the function returns.
    if (const rapidjson::Value* value = JSONText::FindMember(document, "result"))
        result.CopyFrom(*value, result.GetAllocator());
    return result;
}

inline std::string Text(const rapidjson::Value& object, const char* name)
{
    return JSONText::StringMember(object, name);
}

} // namespace GraphTest

using namespace GraphTest;

class GraphDataTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal assertion inside StartEngine only leaves StartEngine. The wrapper makes SetUp
        // stop as well instead of going on without an engine.
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        ASSERT_TRUE(RunOnEngine([this] {
            mSink = std::make_unique<RecordingJavascriptSink>();
            mRepository = static_cast<ZDataRepository*>(ZData::Repository());
        }));
        ASSERT_NE(mRepository, nullptr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(RunOnEngine([this] {
            // The handler and its view models go before the sink, so scripts raised during their
            // destruction still have a receiver.
            ViewModelHandler::DeleteInstance();
            mSink.reset();
        }));
        EngineFixture::TearDown();
    }

    // Records run number through the run collection.
    void Record(unsigned int number)
    {
        // The run is started and stopped at once, so it exists in the repository without values
        // being collected in between.
        mRepository->StartCollectingRunData(Group::Run, number, QStringLiteral("Run"), ZData::RecordingMode::Continuous,
                                            0.0, false, ZData::MaxTimeValue);
        mRepository->StopCollectingRunData();
    }
    // The params are bare JSON members without outer braces, at least one of them, since they are
    // pasted behind a comma after the view model's id.
    std::string Graph(const std::string& params)
    {
        return Answer("ViewModelRequest", "{\"ViewModelID\":\"" + mGraph + "\"," + params + "}");
    }
    // A graph with a plot area, time on x and the column on a y axis.
    void Build()
    {
        const rapidjson::Document created = Result(Answer("CreateViewModel", R"({"Type":10})"));
        mGraph = Text(created, "ViewModelID");
        ASSERT_FALSE(mGraph.empty());
        // The plot area comes before the y axis, whose request has to name it.
        mArea = Text(Result(Graph(R"("Function":39,"PlotAreaID":null)")), "PlotAreaID");
        ASSERT_FALSE(mArea.empty());
        const ZDataToken time = mRepository->GetTimeDataToken();
        const rapidjson::Document x = Result(Graph("\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID())
                                                   + "\",\"UnitType\":256,\"AxisID\":null"));
        mXAxis = Text(x, "AxisID");
        ASSERT_TRUE(x.HasMember("MeasurementChanged"));
        EXPECT_TRUE(x["MeasurementChanged"].GetBool());
        mColumn = mRepository->AddUserEnteredData(QStringLiteral("Height"), ZData::DataType::Numeric, true);
        const rapidjson::Document y = Result(Graph("\"Function\":2,\"UnitType\":"
                                                   + std::to_string(int(mColumn.GetUnitOfMeasure()))
                                                   + ",\"PlotAreaID\":\"" + mArea + "\",\"MeasurementEUID\":\""
                                                   + Braced(mColumn.GetDataSourceID()) + "\""));
        mYAxis = Text(y, "AxisID");
        ASSERT_FALSE(mYAxis.empty());
        // The request names no quick calculation, and the reply reports that as -1.
        EXPECT_EQ(y["AppliedQC"].GetInt(), -1);
    }
    GraphViewModel* Model() const
    {
        // Gives null when no view model has the id or when it is not a graph. It is looked up on
        // each call, so it does not keep a deleted graph.
        return dynamic_cast<GraphViewModel*>(
                ViewModelHandler::sInstance->Find(ExperimentUID(QString::fromStdString(mGraph))));
    }

    std::unique_ptr<RecordingJavascriptSink> mSink;
    ZDataRepository* mRepository = nullptr;
    ZDataToken mColumn;
    std::string mGraph, mArea, mXAxis, mYAxis;
};

