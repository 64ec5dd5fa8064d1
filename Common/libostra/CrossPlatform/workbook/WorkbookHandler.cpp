#include "workbook/WorkbookHandler.h"

#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "workbook/WorkbookSessions.h"
#include "lifecycle/DataEngineController.h"
#include "engine/HostedSessionHelper.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include "Strings/Utf8Text.h"
#include "Zelka/IZelka.h"

#include <cstdio>

using Utf8Text::FromUtf8;

namespace {

// One request on its way through its method. A required member of "params"
// that is missing or of another JSON type spoils the request; each method
// reads its parameters first and acts only when they are valid.
struct Call
{
    ParamReader params;
    JSONDocument& reply;
    const std::string& sessionId;
    WorkbookManager* manager;
    FileManager* files;
    Zelka::IZelka* hardware;
    // The reply goes out as empty text.
    bool emptyReply = false;
    // The hardware's open-file flag is cleared once the reply is written.
    bool clearOpenFileFlag = false;

    rapidjson::Document::AllocatorType& Allocator() { return reply.GetAllocator(); }
    void Result(bool value) { reply.AddMember("result", value, Allocator()); }
    void Result(double value) { reply.AddMember("result", value, Allocator()); }
    void Result(rapidjson::Value& value) { reply.AddMember("result", value, Allocator()); }
    void ResultText(const std::string& text)
    {
        reply.AddMember("result", JSONText::Text(text, Allocator()), Allocator());
    }
};

void Open(Call& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const std::string appVersion = call.params.RequiredString("appVersion");
    if (call.params.Refused())
        return;
    if (call.hardware)
        call.hardware->SetOpenFileFlag(true);
    call.clearOpenFileFlag = true;
    call.Result(call.manager->openWorkbook(filePath, appVersion));
}

void GetSenseAndControlEUID(Call& call)
{
    const ExperimentUID viewModel = call.manager->getSenseAndControlEUID();
    if (!viewModel.isNull())
        call.reply.AddMember("result", JSONText::Text(viewModel.toString(), call.Allocator()), call.Allocator());
}

void CompleteOTK2Conversion(Call& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const std::string appVersion = call.params.RequiredString("appVersion");
    if (!call.params.Refused())
        call.Result(call.manager->openUnzippedWorkbook(filePath, appVersion));
}

// The open and the save progress are one: that of the session's zip work.
void GetProgress(Call& call)
{
    call.Result(call.files->getZipProgress(call.sessionId));
}

void BuildPage(Call& call)
{
    call.params.RequiredInt("pageIndex");
    call.params.RequiredString("html");
    if (!call.params.Refused())
        call.Result(call.manager->buildPage(call.params.Whole()));
}

void UpdateExperimentJson(Call& call)
{
    call.emptyReply = true;
}

void BuildPageJson(Call& call)
{
    const rapidjson::Value* settings = call.params.Require("pageConfigurationSettings", ParamType::Any);
    if (call.params.Refused())
        return;
    call.manager->buildPageJson(*settings);
    call.Result(true);
}

void ClearWorkingFolder(Call& call)
{
    call.Result(call.manager->clearWorkingFolder());
}

void CopyWorkingFolderToSession(Call& call)
{
    const std::string target = call.params.RequiredString("sessionId");
    const bool clear = call.params.RequiredBool("shouldClearAssessmentData");
    if (!WorkbookSessions::IsSafeSessionId(target))
        call.params.Refuse();
    if (!call.params.Refused())
        call.Result(call.manager->copyWorkingFolderToSession(target, clear));
}

void AddPage(Call& call)
{
    ParamReader& params = call.params;
    const std::string fileName = params.RequiredString("fileName");
    const std::string appVersion = params.RequiredString("appVersion");
    const int pageNumber = params.RequiredInt("pageNumber");
    const bool ownsDashboard = params.RequiredBool("ownsDashboard");
    const bool needsConversion = params.RequiredBool("needsConversion");
    const std::string json = params.RequiredString("json");
    const std::string html = params.RequiredString("html");
    if (!params.Refused())
        call.Result(call.manager->addWorkbookPage(pageNumber, fileName, json, html, ownsDashboard, needsConversion,
                                                  appVersion));
}

void NotifyHotSpotsAdded(Call& call)
{
    const int pageNumber = call.params.RequiredInt("pageNumber");
    const int hotSpots = call.params.RequiredInt("numHotSpots");
    const bool ownsDashboard = call.params.RequiredBool("ownsDashboard");
    if (!call.params.Refused())
        call.Result(call.manager->notifyHotSpotsAddedToPage(pageNumber, hotSpots, ownsDashboard));
}

void DeletePage(Call& call)
{
    const int pageNumber = call.params.RequiredInt("pageNumber");
    if (!call.params.Refused())
        call.Result(call.manager->deleteWorkbookPage(pageNumber));
}

void ReloadExperimentXml(Call& call)
{
    const bool persist = call.params.RequiredBool("persistDataFiles");
    if (!call.params.Refused())
        call.Result(call.manager->ReloadExperimentXML(persist));
}

void UpdateExperimentXml(Call& call)
{
    call.Result(call.manager->UpdateExperimentXML());
}

void SaveExperiment(Call& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const bool clear = call.params.RequiredBool("shouldClearAssessmentData");
    const std::string appVersion = call.params.RequiredString("appVersion");
    if (!call.params.Refused())
        call.Result(call.manager->saveWorkbook(filePath, clear, appVersion));
}

void GetFirstPageImage(Call& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    if (!call.params.Refused())
        call.ResultText(call.manager->getFirstPageImage(filePath));
}

void OnWorkbookInitialized(Call& call)
{
    call.manager->workbookInitialized();
    call.Result(true);
}

void CloseWorkbook(Call& call)
{
    call.manager->workbookClosed();
    call.Result(true);
}

void ValidateExperimentForSharedSession(Call& call)
{
    const std::string path = call.params.FoundString("experimentName");
    if (!call.params.Refused())
        call.Result(call.manager->ValidateExperimentForSharedSession(path));
}

void TestFileVersion(Call& call)
{
    std::string current;
    std::string version;
    const int comparison = call.manager->CompareFileVersions(call.params.OptionalString("filePath"), current, version);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("isFileNewer", comparison == -1, call.Allocator());
    result.AddMember("curVersion", JSONText::Text(current, call.Allocator()), call.Allocator());
    result.AddMember("fileVersion", JSONText::Text(version, call.Allocator()), call.Allocator());
    call.Result(result);
}

void ExportToGoogleSheets(Call& call)
{
    call.manager->exportToGoogleSheets();
    call.Result(true);
}

void NotifyHostConnected(Call& call)
{
    const std::string hostSession = call.params.RequiredString("sessionId");
    const std::string hostUser = call.params.RequiredString("hostUserId");
    if (call.params.Refused())
        return;
    HostedSessionHelper::GetInstance()->NotifyHostConnected(FromUtf8(hostSession), FromUtf8(hostUser));
    call.Result(true);
}

void NotifyHostDisconnected(Call& call)
{
    HostedSessionHelper::GetInstance()->NotifyHostDisconnected();
    call.Result(true);
}

void ExportData(Call& call)
{
    call.Result(call.manager->exportData(call.params.OptionalString("filePath")));
}

void ExportChromeData(Call& call)
{
    if (!call.params.Optional("filePath", ParamType::String)) {
        call.Result(false);
        return;
    }
    const std::string filePath = call.params.OptionalString("filePath");
    call.manager->exportData(filePath);
    rapidjson::Value result(rapidjson::kArrayType);
    result.PushBack(JSONText::Text(filePath, call.Allocator()), call.Allocator());
    result.PushBack(JSONText::Text(call.params.OptionalString("entryHandle"), call.Allocator()), call.Allocator());
    call.Result(result);
}

const struct
{
    const char* name;
    void (*run)(Call& call);
} kMethods[] = {
        {"open", &Open},
        {"getSenseAndControlEUID", &GetSenseAndControlEUID},
        {"completeOTK2Conversion", &CompleteOTK2Conversion},
        {"getOpenProgress", &GetProgress},
        {"getSaveProgress", &GetProgress},
        {"buildPage", &BuildPage},
        {"updateExperimentJson", &UpdateExperimentJson},
        {"buildPageJson", &BuildPageJson},
        {"clearWorkingFolder", &ClearWorkingFolder},
        {"copyWorkingFolderToSession", &CopyWorkingFolderToSession},
        {"addPage", &AddPage},
        {"notifyHotSpotsAdded", &NotifyHotSpotsAdded},
        {"deletePage", &DeletePage},
        {"reloadExperimentXml", &ReloadExperimentXml},
        {"updateExperimentXml", &UpdateExperimentXml},
        {"saveExperiment", &SaveExperiment},
        {"getFirstPageImage", &GetFirstPageImage},
        {"onWorkbookInitialized", &OnWorkbookInitialized},
        {"closeWorkbook", &CloseWorkbook},
        {"validateExperimentForSharedSession", &ValidateExperimentForSharedSession},
        {"testFileVersion", &TestFileVersion},
        {"exportToGoogleSheets", &ExportToGoogleSheets},
        {"notifyHostConnected", &NotifyHostConnected},
        {"notifyHostDisconnected", &NotifyHostDisconnected},
        {"exportData", &ExportData},
        {"exportChromeData", &ExportChromeData},
};

} // namespace

void WorkbookHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    static const char* const kParseError = "WorkbookHandler::DoWork: error parsing jsonRequest";
    if (!request->IsObject()) {
        std::printf("%s", kParseError);
        std::fflush(stdout);
        return;
    }

    const std::string& id = request->Id();
    const std::string& method = request->Method();
    const rapidjson::Value* session = request->SessionValue();
    JSONDocument reply(id);

    const std::string& sessionId = request->SessionId();
    // A session id names folders: one that could leave its own is refused
    // before it builds a path.
    if ((session && !session->IsString()) || !WorkbookSessions::IsSafeSessionId(sessionId)) {
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, id);
        return;
    }
    Call call{ParamReader(request->Params()), reply, sessionId,
              WorkbookSessions::GetWorkbookManager(FromUtf8(sessionId)), FileManager::getInstance(), Zelka::Hardware()};

    if (const auto* row = FindMethod(kMethods, method)) {
        row->run(call);
    } else {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request->Object().c_str(), method.c_str());
        std::fflush(stdout);
        call.emptyReply = true;
    }
    if (call.params.Refused())
        reply.SetErrorCode(kInvalidParams);

    const std::string text = call.emptyReply ? std::string() : std::string(reply.GetString());
    // The polls resume only once the reply is written.
    if (call.clearOpenFileFlag && call.hardware)
        call.hardware->SetOpenFileFlag(false);
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(text, id));
}
