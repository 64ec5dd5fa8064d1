// Request functions 0 to 45 of a graph through the view-model handler on the
// data-engine thread, the graph showing two runs of a column. The first byte
// picks the function; every further pair of bytes adds a parameter, one of
// the graph's keys with one of a table of values (the graph's own ids among
// them). Input that starts with "{" is the parameter object itself, "@Y",
// "@X", "@1", "@2" and "@P" standing for the y axis, the x axis, the two data
// interfaces and the plot area. Each request gets one reply or none, and a
// reply is JSON with not both "result" and "error". Every turn starts from a
// fresh handler and graph.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "viewmodels/ViewModelHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"

#include <QUuid>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using OstranaFuzz::RunOnEngine;

namespace {

// The graph is rebuilt before inputs 0, 64, 128 and so on, so what an input meets can depend on up
// to 63 earlier inputs of its turn.
const int kInputsPerTurn = 64;
int gInputs = 0;
// Counts up across rebuilds and is not reset: the first turn makes runs 1 and 2, the second 3 and
// 4, so no turn asks the repository for a number used before.
unsigned int gRun = 0;
// Ids as the replies gave them, empty where a reply held none. Rebuild sets them on the engine
// thread and Substitute reads them on the fuzzer's own; RunOnEngine waits for its work, so the two
// do not overlap.
std::string gGraph, gXAxis, gYAxis, gArea, gFirst, gSecond;

// Held by shared pointer by Handle and by each copy of the callback, so a reply is counted in one
// place whichever copy is invoked, and the counter outlives Handle if a copy does.
struct Replies
{
    std::atomic<int> count{0};
    std::string last;
};

class CountingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit CountingCompletion(std::shared_ptr<Replies> replies) : mReplies(std::move(replies)) {}
    void Invoke(HandlerArgs args) override
    {
        ++mReplies->count;
        mReplies->last = args.response;
    }
    // The copy shares mReplies; with a counter of its own, a reply through the copy would go
    // unseen in Handle.
    CountingCompletion* Clone() const override { return new CountingCompletion(mReplies); }

private:
    std::shared_ptr<Replies> mReplies;
};

// Sends one request and aborts if the reply breaks the rules. Only replies that arrive before Send
// returns are checked; with none, the result is an empty string.
std::string Handle(const std::string& request)
{
    auto replies = std::make_shared<Replies>();
    PageText::Send(&ViewModelHandler::handle, request, HandlerCallbackFunction(new CountingCompletion(replies)));
    if (replies->count > 1)
        std::abort();
    if (replies->count == 1) {
        rapidjson::Document written;
        if (!JSONText::Parse(written, replies->last))
            std::abort();
        if (JSONText::FindMember(written, "result") && JSONText::FindMember(written, "error"))
            std::abort();
    }
    return replies->last;
}

// Both arguments are pasted in unescaped, so params must already be JSON text and method must need
// no escaping.
std::string Request(const std::string& method, const std::string& params)
{
    return "{\"id\":\"f\",\"object\":\"ViewModelHandler\",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// Gives an empty string when the reply does not parse or has no "result", so a refused request in
// Rebuild yields an empty id and does not end the run.
std::string Member(const std::string& reply, const char* name)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply))
        return std::string();
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    return result ? JSONText::StringMember(*result, name) : std::string();
}

// Takes bare members without braces, and at least one, because a comma is written before them.
// gGraph must be set first.
std::string GraphRequest(const std::string& params)
{
    return Request("ViewModelRequest", "{\"ViewModelID\":\"" + gGraph + "\"," + params + "}");
}

std::string Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces).toStdString();
}

// A fresh handler with a graph showing two runs of a column against time, six values each.
void Rebuild()
{
    // Only the handler is deleted; the column and runs below are added to whatever the repository
    // already holds.
    ViewModelHandler::DeleteInstance();
    auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
    // The order matters from here on: each request names ids taken from earlier replies, the graph
    // first, then its plot area, then the axes, then the data interfaces on the y axis.
    gGraph = Member(Handle(Request("CreateViewModel", "{\"Type\":10}")), "ViewModelID");
    gArea = Member(Handle(GraphRequest("\"Function\":39,\"PlotAreaID\":null")), "PlotAreaID");
    Handle(GraphRequest("\"Function\":41,\"PlotAreaID\":\"" + gArea
                        + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,\"PixelWidth\":1000"));
    if (!repository)
        return;
    gXAxis = Member(Handle(GraphRequest("\"Function\":1,\"MeasurementEUID\":\""
                                        + Braced(repository->GetTimeDataToken().GetDataSourceID())
                                        + "\",\"UnitType\":256")),
                    "AxisID");
    const ZDataToken column = repository->AddUserEnteredData(QStringLiteral("Column"), ZData::DataType::Numeric, true);
    std::vector<unsigned int> runs;
    for (int i = 0; i < 2; ++i) {
        ++gRun;
        runs.push_back(gRun);
        // Started and stopped at once, the run exists but is given no values here; they are
        // written by hand below. It must exist before function 4 asks for it by number.
        repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, gRun, QStringLiteral("Run"),
                                           ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
        repository->StopCollectingRunData();
    }
    gYAxis = Member(Handle(GraphRequest("\"Function\":2,\"UnitType\":" + std::to_string(int(column.GetUnitOfMeasure()))
                                        + ",\"PlotAreaID\":\"" + gArea + "\",\"MeasurementEUID\":\""
                                        + Braced(column.GetDataSourceID()) + "\"")),
                    "AxisID");
    gFirst = Member(Handle(GraphRequest("\"Function\":4,\"RunNumber\":" + std::to_string(runs[0]) + ",\"AxisID\":\""
                                        + gYAxis + "\"")),
                    "DataInterfaceID");
    gSecond = Member(Handle(GraphRequest("\"Function\":4,\"RunNumber\":" + std::to_string(runs[1]) + ",\"AxisID\":\""
                                         + gYAxis + "\"")),
                     "DataInterfaceID");
    // The values go in after the data interfaces were made. A missing measurement, set or edit
    // skips the writing for that run and leaves the rest of the graph as it is.
    ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(column.GetDataSourceID());
    for (unsigned int run : runs) {
        ZData::IDataInfo* set = measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, run) : nullptr;
        ZData::IDataEdit* edit = set ? measurement->GetDataEdit(set->GetSetID()) : nullptr;
        // For run 1 the values are -2.5, -1.5, -0.5, 0.5, 1.5, 2.5; for run 2 they are -2.5, -0.5,
        // 1.5, 3.5, -1.5, 0.5. The remainder keeps them between -2.5 and 3.5 however large the run
        // number grows, inside the y bounds set below.
        for (unsigned int row = 0; edit && row < 6; ++row)
            edit->SetDataAtIndex(row, ZDataValue(double(row)), ZDataValue(double(row * run % 7) - 2.5));
    }
    Handle(GraphRequest("\"Function\":5,\"AxisID\":\"" + gXAxis + "\",\"AxisBoundsMinimum\":0,\"AxisBoundsMaximum\":10"));
    Handle(GraphRequest("\"Function\":5,\"AxisID\":\"" + gYAxis + "\",\"AxisBoundsMinimum\":-5,\"AxisBoundsMaximum\":5"));
}

// Replaces marks anywhere in the text, quoted or not. The search goes on one character after the
// start of the last replacement, so it moves forward even if an id held the mark itself.
std::string Substitute(std::string text)
{
    const std::pair<const char*, const std::string*> marks[] = {
            {"@Y", &gYAxis}, {"@X", &gXAxis}, {"@1", &gFirst}, {"@2", &gSecond}, {"@P", &gArea}};
    for (const auto& mark : marks)
        for (size_t at = text.find(mark.first); at != std::string::npos; at = text.find(mark.first, at + 1))
            text.replace(at, 2, *mark.second);
    return text;
}

// A byte picks a key by its remainder by the table's length, 45: byte 1 and byte 46 both give
// "DataInterfaceID". Adding or moving a key changes what existing inputs mean.
const char* const kKeys[] = {"AxisID", "DataInterfaceID", "BeginDataIndex", "LastPixelPoint", "PixelPointCount",
                             "PointX", "PointY", "GetSlope", "StartPointX", "StartPointY", "EndPointX", "EndPointY",
                             "StatisticsFlags", "CurveFitType", "GetMidPoint", "AxisLocked", "OriginLocked",
                             "ScaleToFitData", "ActiveRunInterfaceID", "PredictionBounds", "RescaleIfOutOfBounds",
                             "SearchForNext", "XAxisLocked", "YAxisLocked", "AxisBoundsMinimum", "AxisBoundsMaximum",
                             "RunNumber", "DeltaValueX", "DeltaValueY", "Initializing", "DisableInitialScaleToFit",
                             "StepDirection", "DataInterfaceList", "CurrentXValue", "PlotAreaID", "EnableStatistics",
                             "MeasurementEUID", "UnitType", "AppliedQC", "XPixelOffset", "YPixelOffset", "PixelHeight",
                             "PixelWidth", "TriggerOptions", "NormalizeData"};

// Each value is a finished piece of JSON, with its own quotes where it is a string. The marks are
// still in place and are replaced only once the parameters are complete.
std::vector<std::string> Values()
{
    return {"0", "-1", "1", "2", "7", "19", "255", "4294967295", "2147483647", "-2147483648", "1e308", "-1e308", "0.5",
            "true", "false", "null", "\"\"", "\"x\"", "[]", "{}", "\"@Y\"", "\"@X\"", "\"@1\"", "\"@2\"", "\"@P\"",
            "[\"@1\",\"@2\"]", "[\"@1\",5]", "{\"PointX\":1,\"PointY\":2}", "{\"PointX\":2147483647,\"PointY\":2147483647}",
            "[{\"AxisID\":\"@Y\",\"DataInterfaceList\":[\"@1\",\"@2\"]}]",
            "{\"AxisID\":\"@Y\",\"xMin\":-1,\"xMax\":11,\"yMin\":-9,\"yMax\":9}", "\"{00000000-0000-0000-0000-000000000001}\""};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The second string holds an apostrophe, double quotes and a backslash, so a reply that
    // carried it unescaped would fail the parse in Handle.
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\", \"20193\": \"N'o \\\"x\\\" \\\\\"}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The counter is tested before it is raised, so the very first input builds the graph. Empty
    // inputs have returned already and do not count.
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    // The graph, its curve fits and the bundles it leaves to the repository's
    // collection go on the engine thread before the process takes the rest
    // down; registered after the first graph, so that it runs before the
    // statics that graph made are destroyed.
    static const bool cleanUp = std::atexit([] {
        RunOnEngine([] {
            ViewModelHandler::DeleteInstance();
            if (auto* repository = static_cast<ZDataRepository*>(ZData::Repository()))
                repository->DoGarbageCollection();
        });
    }) == 0;
    (void)cleanUp;
    std::string params;
    if (data[0] == '{') {
        const std::string text(reinterpret_cast<const char*>(data), size);
        // The first and last characters are dropped, whatever the last one is, because
        // GraphRequest adds the braces itself: {"Function":3} becomes "Function":3.
        params = text.size() > 2 ? text.substr(1, text.size() - 2) : std::string("\"Function\":0");
        if (params.empty())
            params = "\"Function\":0";
    } else {
        static const std::vector<std::string> values = Values();
        // Bytes 5, 0, 20 give "Function":5,"AxisID":"@Y". The byte for "{" is 123 and never gets
        // here, but its function, 31, is still reached by byte 31 or 77.
        params = "\"Function\":" + std::to_string(data[0] % 46);
        // A last byte without a partner is ignored. The same key may be drawn twice, and both
        // members are then written.
        for (size_t i = 1; i + 1 < size; i += 2)
            params += ",\"" + std::string(kKeys[data[i] % (sizeof(kKeys) / sizeof(kKeys[0]))]) + "\":"
                      + values[data[i + 1] % values.size()];
    }
    params = Substitute(params);
    // Capturing params by reference is sound because RunOnEngine returns only after the work is
    // done, or aborts.
    RunOnEngine([&params] { Handle(GraphRequest(params)); });
    return 0;
}
