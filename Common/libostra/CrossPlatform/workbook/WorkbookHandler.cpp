/*
 * Turns page requests about a workbook into calls on the workbook manager of the request's session
 * and puts the outcomes into a JSON reply. The entry point checks the request and its session id,
 * builds a handler for that one request, finds the method's row and runs it; the method reads its
 * parameters and fills the reply through small helpers. The reply text is made after the method
 * returns and is sent last. Two flags on the handler carry instructions from the method back to
 * the entry point: one empties the reply, the other has the hardware's open-file flag cleared.
 */
#include "workbook/WorkbookHandler.h"

#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "workbook/WorkbookSessions.h"
#include "lifecycle/DataEngineController.h"
#include "engine/HostedSessionHelper.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include "Strings/Utf8Text.h"
#include "Zelka/IZelka.h"

#include <cstdio>

using Utf8Text::FromUtf8;

namespace {

// The overloads are chosen by the argument's type. An int fits bool and double equally well and
// does not compile, while a character pointer would silently become true here; text therefore goes
// through ResultText.
void Result(MethodCall& call, bool value)
{
    call.reply.AddMember("result", value, call.Allocator());
}

void Result(MethodCall& call, double value)
{
    call.reply.AddMember("result", value, call.Allocator());
}

// RapidJSON moves the value into the reply and leaves the caller's value null, so it must not be
// read afterwards. Build it with the call's own allocator, because the reply keeps pointing into
// that memory.
void Result(MethodCall& call, rapidjson::Value& value)
{
    call.reply.AddMember("result", value, call.Allocator());
}

void ResultText(MethodCall& call, const std::string& text)
{
    call.reply.AddMember("result", JSONText::Text(text, call.Allocator()), call.Allocator());
}

// The JSON-RPC server error an open that was refused for a reason answers with.
const int kOpenRefusedCode = -32000;

// "error": {"code": code, "message": text}, as JSON-RPC gives an error its text.
void Error(MethodCall& call, int code, const std::string& text)
{
    // Built with the reply's allocator and then moved into it, so the error lives as long as the
    // reply does.
    rapidjson::Value error(rapidjson::kObjectType);
    error.AddMember("code", code, call.Allocator());
    // Entry names in it are the archive's bytes, not always UTF-8.
    error.AddMember("message", JSONText::Text(FromUtf8(text), call.Allocator()), call.Allocator());
    call.reply.AddMember("error", error, call.Allocator());
}

} // namespace

void WorkbookHandler::Open(MethodCall& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const std::string appVersion = call.params.RequiredString("appVersion");
    // Nothing has been touched yet, so a refused open changes neither the hardware flag nor the
    // workbook.
    if (call.params.Refused())
        return;
    // The flag stays up for the whole of the open and while the reply text is made; handle takes
    // it down again. Without hardware both steps are skipped.
    if (mHardware)
        mHardware->SetOpenFileFlag(true);
    // Set even without hardware, because handle tests the pointer again before it clears anything.
    mClearOpenFileFlag = true;
    // Stays empty when the manager gives no reason, and the reply then holds only the false. With
    // a reason such as "disk full" the reply holds "result": false and also an "error" with code
    // -32000 and that text.
    std::string reason;
    const bool opened = mManager->openWorkbook(filePath, appVersion, &reason);
    Result(call, opened);
    // A workbook refused for want of room or as damaged: the page hears why beside the false.
    if (!opened && !reason.empty())
        Error(call, kOpenRefusedCode, reason);
}

void WorkbookHandler::GetSenseAndControlEUID(MethodCall& call)
{
    const ExperimentUID viewModel = mManager->getSenseAndControlEUID();
    // A null id adds no result member, so the page never gets the text of a null id as if it were
    // a real one.
    if (!viewModel.isNull())
        call.reply.AddMember("result", JSONText::Text(viewModel.toString(), call.Allocator()), call.Allocator());
}

void WorkbookHandler::CompleteOTK2Conversion(MethodCall& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const std::string appVersion = call.params.RequiredString("appVersion");
    if (!call.params.Refused())
        Result(call, mManager->openUnzippedWorkbook(filePath, appVersion));
}

void WorkbookHandler::GetProgress(MethodCall& call)
{
    Result(call, mFiles->getZipProgress(call.request.SessionId()));
}

void WorkbookHandler::BuildPage(MethodCall& call)
{
    // These two reads only check that the members are there with the right types; their values are
    // dropped. The manager gets the whole params object and takes what it needs from it.
    call.params.RequiredInt("pageIndex");
    call.params.RequiredString("html");
    if (!call.params.Refused())
        Result(call, mManager->buildPage(call.params.Whole()));
}

void WorkbookHandler::UpdateExperimentJson(MethodCall& call)
{
    // Neither the parameters nor the manager are touched. The flag makes handle throw away the
    // reply text, so the page gets an empty answer instead of a JSON one.
    mEmptyReply = true;
}

void WorkbookHandler::BuildPageJson(MethodCall& call)
{
    // Any JSON type is accepted here, so only a missing member refuses the call. The pointer may
    // be followed only after the check below, since there is nothing to point to when the member
    // is missing.
    const rapidjson::Value* settings = call.params.Require("pageConfigurationSettings", ParamType::Any);
    if (call.params.Refused())
        return;
    mManager->buildPageJson(*settings);
    Result(call, true);
}

void WorkbookHandler::ClearWorkingFolder(MethodCall& call)
{
    Result(call, mManager->clearWorkingFolder());
}

void WorkbookHandler::CopyWorkingFolderToSession(MethodCall& call)
{
    // This is the session copied to, not the one that sent the request; the manager already
    // belongs to the sender.
    const std::string target = call.params.RequiredString("sessionId");
    const bool clear = call.params.RequiredBool("shouldClearAssessmentData");
    // The check in handle covered only the sender's id. The target id also names a folder, so it
    // has to pass the same test before the copy; refusing here makes the check below skip the copy
    // and the page get the invalid-params error.
    if (!WorkbookSessions::IsSafeSessionId(target))
        call.params.Refuse();
    if (!call.params.Refused())
        Result(call, mManager->copyWorkingFolderToSession(target, clear));
}

void WorkbookHandler::AddPage(MethodCall& call)
{
    // All seven parameters are read first and tested once at the end, so a single bad one is
    // enough to keep the page from being added.
    ParamReader& params = call.params;
    const std::string fileName = params.RequiredString("fileName");
    const std::string appVersion = params.RequiredString("appVersion");
    const int pageNumber = params.RequiredInt("pageNumber");
    const bool ownsDashboard = params.RequiredBool("ownsDashboard");
    const bool needsConversion = params.RequiredBool("needsConversion");
    const std::string json = params.RequiredString("json");
    const std::string html = params.RequiredString("html");
    // The manager takes the values in another order than they are read: the page number comes
    // first and the app version last. Four of them are strings and two are bools, so a swapped
    // pair would still compile.
    if (!params.Refused())
        Result(call,
               mManager->addWorkbookPage(pageNumber, fileName, json, html, ownsDashboard, needsConversion, appVersion));
}

void WorkbookHandler::NotifyHotSpotsAdded(MethodCall& call)
{
    const int pageNumber = call.params.RequiredInt("pageNumber");
    const int hotSpots = call.params.RequiredInt("numHotSpots");
    const bool ownsDashboard = call.params.RequiredBool("ownsDashboard");
    // The page number and the hot-spot count are both ints; keep them in this order, as the
    // compiler would not notice a swap.
    if (!call.params.Refused())
        Result(call, mManager->notifyHotSpotsAddedToPage(pageNumber, hotSpots, ownsDashboard));
}

void WorkbookHandler::DeletePage(MethodCall& call)
{
    const int pageNumber = call.params.RequiredInt("pageNumber");
    if (!call.params.Refused())
        Result(call, mManager->deleteWorkbookPage(pageNumber));
}

void WorkbookHandler::ReloadExperimentXml(MethodCall& call)
{
    const bool persist = call.params.RequiredBool("persistDataFiles");
    if (!call.params.Refused())
        Result(call, mManager->ReloadExperimentXML(persist));
}

void WorkbookHandler::UpdateExperimentXml(MethodCall& call)
{
    // Takes no parameters, so there is nothing to refuse and the manager's answer goes straight
    // into the reply.
    Result(call, mManager->UpdateExperimentXML());
}

void WorkbookHandler::SaveExperiment(MethodCall& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    const bool clear = call.params.RequiredBool("shouldClearAssessmentData");
    const std::string appVersion = call.params.RequiredString("appVersion");
    if (!call.params.Refused())
        Result(call, mManager->saveWorkbook(filePath, clear, appVersion));
}

void WorkbookHandler::GetFirstPageImage(MethodCall& call)
{
    const std::string filePath = call.params.RequiredString("filePath");
    if (!call.params.Refused())
        ResultText(call, mManager->getFirstPageImage(filePath));
}

void WorkbookHandler::OnWorkbookInitialized(MethodCall& call)
{
    // No outcome is taken from the manager here, so the true only tells the page that the call was
    // made.
    mManager->workbookInitialized();
    Result(call, true);
}

void WorkbookHandler::CloseWorkbook(MethodCall& call)
{
    mManager->workbookClosed();
    Result(call, true);
}

void WorkbookHandler::ValidateExperimentForSharedSession(MethodCall& call)
{
    const std::string path = call.params.FoundString("experimentName");
    if (!call.params.Refused())
        Result(call, mManager->ValidateExperimentForSharedSession(path));
}

void WorkbookHandler::TestFileVersion(MethodCall& call)
{
    // Both texts are filled in by the comparison and sent back to the page beside its verdict.
    std::string current;
    std::string version;
    const int comparison = mManager->CompareFileVersions(call.params.OptionalString("filePath"), current, version);
    rapidjson::Value result(rapidjson::kObjectType);
    // Only -1 counts as a newer file; with 0 or 1 the page gets isFileNewer false. It can still
    // tell those cases apart by the two version texts.
    result.AddMember("isFileNewer", comparison == -1, call.Allocator());
    result.AddMember("curVersion", JSONText::Text(current, call.Allocator()), call.Allocator());
    result.AddMember("fileVersion", JSONText::Text(version, call.Allocator()), call.Allocator());
    Result(call, result);
}

void WorkbookHandler::ExportToGoogleSheets(MethodCall& call)
{
    mManager->exportToGoogleSheets();
    Result(call, true);
}

void WorkbookHandler::NotifyHostConnected(MethodCall& call)
{
    const std::string hostSession = call.params.RequiredString("sessionId");
    const std::string hostUser = call.params.RequiredString("hostUserId");
    // The helper is told of a host only when both ids are there, never with half of the pair.
    if (call.params.Refused())
        return;
    HostedSessionHelper::GetInstance()->NotifyHostConnected(FromUtf8(hostSession), FromUtf8(hostUser));
    Result(call, true);
}

void WorkbookHandler::NotifyHostDisconnected(MethodCall& call)
{
    HostedSessionHelper::GetInstance()->NotifyHostDisconnected();
    Result(call, true);
}

void WorkbookHandler::ExportData(MethodCall& call)
{
    // The path is optional, so the export is started without one too, and the manager's answer
    // decides the result.
    Result(call, mManager->exportData(call.params.OptionalString("filePath")));
}

void WorkbookHandler::ExportChromeData(MethodCall& call)
{
    // Without a usable filePath the answer is a plain false and no export is started, unlike
    // exportData, which goes ahead.
    if (!call.params.Optional("filePath", ParamType::String)) {
        Result(call, false);
        return;
    }
    const std::string filePath = call.params.OptionalString("filePath");
    mManager->exportData(filePath);
    // The result is an array whose order matters: first the path, then the entry handle. A
    // filePath of "/tmp/run.csv" with an entryHandle of "h1" gives ["/tmp/run.csv", "h1"]. The
    // page therefore has to expect either an array or the false from above.
    rapidjson::Value result(rapidjson::kArrayType);
    result.PushBack(JSONText::Text(filePath, call.Allocator()), call.Allocator());
    result.PushBack(JSONText::Text(call.params.OptionalString("entryHandle"), call.Allocator()), call.Allocator());
    Result(call, result);
}

// The names are what the page sends, so changing one breaks its callers, while the member
// functions may be renamed freely. Two names lead to GetProgress; each of the others has a method
// of its own.
const MethodRow<WorkbookHandler> WorkbookHandler::kMethods[] = {
    {"open", &WorkbookHandler::Open},
    {"getSenseAndControlEUID", &WorkbookHandler::GetSenseAndControlEUID},
    {"completeOTK2Conversion", &WorkbookHandler::CompleteOTK2Conversion},
    {"getOpenProgress", &WorkbookHandler::GetProgress},
    {"getSaveProgress", &WorkbookHandler::GetProgress},
    {"buildPage", &WorkbookHandler::BuildPage},
    {"updateExperimentJson", &WorkbookHandler::UpdateExperimentJson},
    {"buildPageJson", &WorkbookHandler::BuildPageJson},
    {"clearWorkingFolder", &WorkbookHandler::ClearWorkingFolder},
    {"copyWorkingFolderToSession", &WorkbookHandler::CopyWorkingFolderToSession},
    {"addPage", &WorkbookHandler::AddPage},
    {"notifyHotSpotsAdded", &WorkbookHandler::NotifyHotSpotsAdded},
    {"deletePage", &WorkbookHandler::DeletePage},
    {"reloadExperimentXml", &WorkbookHandler::ReloadExperimentXml},
    {"updateExperimentXml", &WorkbookHandler::UpdateExperimentXml},
    {"saveExperiment", &WorkbookHandler::SaveExperiment},
    {"getFirstPageImage", &WorkbookHandler::GetFirstPageImage},
    {"onWorkbookInitialized", &WorkbookHandler::OnWorkbookInitialized},
    {"closeWorkbook", &WorkbookHandler::CloseWorkbook},
    {"validateExperimentForSharedSession", &WorkbookHandler::ValidateExperimentForSharedSession},
    {"testFileVersion", &WorkbookHandler::TestFileVersion},
    {"exportToGoogleSheets", &WorkbookHandler::ExportToGoogleSheets},
    {"notifyHostConnected", &WorkbookHandler::NotifyHostConnected},
    {"notifyHostDisconnected", &WorkbookHandler::NotifyHostDisconnected},
    {"exportData", &WorkbookHandler::ExportData},
    {"exportChromeData", &WorkbookHandler::ExportChromeData},
};

std::vector<std::string> WorkbookHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void WorkbookHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    static const char* const kParseError = "WorkbookHandler::DoWork: error parsing jsonRequest";
    if (!request->IsObject()) {
        std::printf("%s", kParseError);
        std::fflush(stdout);
        return;
    }

    const std::string& method = request->Method();
    // The raw member is kept beside the id's text to tell a session that is present but no string
    // from one that is absent. A session of 7 is refused below whatever its text; an absent one is
    // judged by the id text alone.
    const rapidjson::Value* session = request->SessionValue();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);

    const std::string& sessionId = request->SessionId();
    // A session id names folders: one that could leave its own is refused
    // before it builds a path.
    if ((session && !session->IsString()) || !WorkbookSessions::IsSafeSessionId(sessionId)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        call.Send(reply.GetString());
        return;
    }
    // Built only after the checks, because finding the manager already uses the session id. The
    // handler is a local object, so both of its flags start false for each request and nothing
    // carries over to the next one.
    WorkbookHandler handler(WorkbookSessions::GetWorkbookManager(FromUtf8(sessionId)), FileManager::getInstance(),
                            Zelka::Hardware());

    const MethodRow<WorkbookHandler>* row = FindMethod(kMethods, method);
    if (!row) {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request->Object().c_str(), method.c_str());
        std::fflush(stdout);
        // No method has run, so neither flag can be set and the steps below are not needed.
        call.AnswerUnknown(kReplies);
        return;
    }
    // The method only fills the reply. Making the text and sending it stay in this function,
    // because the two flags have to be acted on in between.
    RunMethod(handler, *row, call);
    // A call that was refused while its parameters were read gets its error here, which is why the
    // methods can simply return.
    std::string text = call.ReplyText(kReplies);
    if (handler.mEmptyReply)
        text.clear();
    // The polls resume only once the reply is written.
    if (handler.mClearOpenFileFlag && handler.mHardware)
        handler.mHardware->SetOpenFileFlag(false);
    // Sent after the flag is down, so a page that reacts to the answer of an open at once no
    // longer meets a raised flag. The text is moved out and must not be used after this.
    call.Send(std::move(text));
}
