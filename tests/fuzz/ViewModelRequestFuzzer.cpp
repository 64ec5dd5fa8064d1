// Request text through the view-model handler on the data-engine thread,
// onto a graph that shows a run of a column; input that starts with "<" is a
// "ViewModels" section for the handler's open instead. "@G", "@X", "@Y" and
// "@P" in the text stand for the graph's, the x axis's, the y axis's and the
// plot area's ids. Every turn starts from a fresh handler and graph.
#include "PageText.h"
#include "Callbacks/ICallbackWithOutput.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "viewmodels/ViewModelHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include "Threads/ZSemaphore.h"
#include <QThread>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using OstranaFuzz::RunOnEngine;

namespace {

// Feeds inputs to ViewModelHandler in turns of 128. The first input of a turn has Rebuild replace
// the handler and its graph and put the new ids into the g strings; the other inputs of that turn
// run against the same graph, so one can meet what an earlier one changed. Plain text goes through
// Substitute, which writes those ids in, and then through Handle, while XML goes straight to Open
// and Save. Rebuild and the input itself both run inside RunOnEngine, which keeps the handler on
// one thread.
const int kInputsPerTurn = 128;
int gInputs = 0;
// Rebuild replaces the handler but not the repository, so this number goes on rising and each turn
// records its run under a new one.
unsigned int gRun = 0;
std::string gGraph, gXAxis, gYAxis, gArea;

// Clones share one string through the shared pointer, so the reply reaches Handle whichever copy
// is invoked, and the string outlives them.
class KeepingCompletion : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit KeepingCompletion(std::shared_ptr<std::string> reply) : mReply(std::move(reply)) {}
    void Invoke(HandlerArgs args) override { *mReply = args.response; }
    KeepingCompletion* Clone() const override { return new KeepingCompletion(mReply); }

private:
    std::shared_ptr<std::string> mReply;
};

// Reads the reply as soon as Send returns; a request that got no answer by then gives an empty
// string.
std::string Handle(const std::string& request)
{
    auto reply = std::make_shared<std::string>();
    PageText::Send(&ViewModelHandler::handle, request, HandlerCallbackFunction(new KeepingCompletion(reply)));
    return *reply;
}

std::string Request(const std::string& method, const std::string& params)
{
    return "{\"id\":\"f\",\"object\":\"ViewModelHandler\",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// An unreadable reply or one without "result" gives an empty string, so a failed step in Rebuild
// leaves an empty id and does not stop the turn.
std::string Member(const std::string& reply, const char* name)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply))
        return std::string();
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    return result ? JSONText::StringMember(*result, name) : std::string();
}

// Takes bare members without braces, since the graph's id is put in front of them. There must be
// at least one, or the comma would end the object, and gGraph must already be set.
std::string GraphRequest(const std::string& params)
{
    return Request("ViewModelRequest", "{\"ViewModelID\":\"" + gGraph + "\"," + params + "}");
}

// A fresh handler with a graph showing run data of a column against time.
void Rebuild()
{
    ViewModelHandler::DeleteInstance();
    auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
    // The order of the requests matters: gGraph goes into each GraphRequest below, the y axis
    // names gArea and the column, and the run data at the end names gYAxis.
    gGraph = Member(Handle(Request("CreateViewModel", "{\"Type\":10}")), "ViewModelID");
    gArea = Member(Handle(GraphRequest("\"Function\":39,\"PlotAreaID\":null")), "PlotAreaID");
    if (!repository)
        return;
    const std::string time = repository->GetTimeDataToken().GetDataSourceID().toString(QUuid::WithBraces).toStdString();
    gXAxis = Member(Handle(GraphRequest("\"Function\":1,\"MeasurementEUID\":\"" + time + "\",\"UnitType\":256")),
                    "AxisID");
    const ZDataToken column =
            repository->AddUserEnteredData(QStringLiteral("Column"), ZData::DataType::Numeric, true);
    // Raised before use, so the first run is number 1. The run is started and stopped at once,
    // with no data added here in between.
    ++gRun;
    repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, gRun, QStringLiteral("Run"),
                                       ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
    repository->StopCollectingRunData();
    gYAxis = Member(Handle(GraphRequest("\"Function\":2,\"UnitType\":" + std::to_string(int(column.GetUnitOfMeasure()))
                                        + ",\"PlotAreaID\":\"" + gArea + "\",\"MeasurementEUID\":\""
                                        + column.GetDataSourceID().toString(QUuid::WithBraces).toStdString() + "\"")),
                    "AxisID");
    Handle(GraphRequest("\"Function\":4,\"RunNumber\":" + std::to_string(gRun) + ",\"AxisID\":\"" + gYAxis + "\""));
}

// Works on its own copy, one mark after the other. With gGraph "{7}", "a@Gb" becomes "a{7}b"; the
// 2 is the length of a mark, and the search goes on one character after the place of the
// replacement.
std::string Substitute(std::string text)
{
    const std::pair<const char*, const std::string*> marks[] = {{"@G", &gGraph}, {"@X", &gXAxis}, {"@Y", &gYAxis},
                                                                {"@P", &gArea}};
    for (const auto& mark : marks)
        for (size_t at = text.find(mark.first); at != std::string::npos; at = text.find(mark.first, at + 1))
            text.replace(at, 2, *mark.second);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Tested before the increment, so inputs 0, 128, 256 and so on rebuild.
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The text is captured by reference, so it has to stay alive until the engine thread has run
    // the lambda.
    RunOnEngine([&text] {
        if (!text.empty() && text[0] == '<') {
            QDomDocument document;
            if (!document.setContent(QByteArray::fromStdString(text)))
                return;
            QDomElement section = document.documentElement();
            ViewModelHandler::Open(section);
            // Saving right after the open also takes whatever was read through the writing code;
            // the result is dropped.
            QDomDocument saved;
            QDomElement out = saved.createElement(QStringLiteral("ViewModels"));
            ViewModelHandler::Save(out);
        } else {
            Handle(Substitute(text));
        }
    });
    return 0;
}
