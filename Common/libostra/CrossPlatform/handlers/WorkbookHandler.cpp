/*
 * Turns workbook requests in JSON into calls on the WorkbookManager that belongs to the request's
 * session. handle parses the text, checks the session id, finds or makes the manager and runs the
 * branch for the method, which reads its parameters through Params. Managers are kept in a map
 * shared between threads under sMutex, one for each session id. The branches only fill in the
 * reply; the end of handle adds the error code for refused parameters and invokes the completion.
 */
#include "handlers/WorkbookHandler.h"

#include "handlers/OTKHandler.h"
#include "managers/FileManager.h"
#include "managers/WorkbookManager.h"
#include "util/DataEngineController.h"
#include "util/HostedSessionHelper.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include "Zelka/IZelka.h"

#include <QMutexLocker>

#include <cstdio>

// The map is made on the heap and bound to a reference, so no destructor takes it down at exit
// while another thread may still look up a manager. sMutex guards its entries.
QMap<QString, WorkbookManager*>& WorkbookHandler::sWorkbookManagers = *new QMap<QString, WorkbookManager*>;
QMutex WorkbookHandler::sMutex;

namespace {

// The length is passed explicitly, so a zero byte inside the text doesn't cut it short.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The members of "params"; a required one that is missing or of another
// JSON type spoils the request.
class Params
{
public:
    explicit Params(const rapidjson::Value* params) : mParams(params) {}

    // On failure the empty text is a filler and the request stays spoiled; a later good read
    // doesn't restore it. Callers test Valid() after their last read.
    std::string Text(const char* name)
    {
        const rapidjson::Value* value = Find(name);
        if (!value || !value->IsString()) {
            mValid = false;
            return std::string();
        }
        return std::string(value->GetString(), value->GetStringLength());
    }
    // IsInt refuses fractions and numbers beyond int, so 2.5 spoils the request instead of being
    // rounded to a page number.
    int Int(const char* name)
    {
        const rapidjson::Value* value = Find(name);
        if (!value || !value->IsInt()) {
            mValid = false;
            return 0;
        }
        return value->GetInt();
    }
    bool Bool(const char* name)
    {
        const rapidjson::Value* value = Find(name);
        if (!value || !value->IsBool()) {
            mValid = false;
            return false;
        }
        return value->GetBool();
    }
    // Present with any value.
    void Any(const char* name)
    {
        if (!Find(name))
            mValid = false;
    }
    // The text when the member is one; empty otherwise.
    std::string TextIfAny(const char* name) const
    {
        return mParams ? JSONText::StringMember(*mParams, name) : std::string();
    }
    // Tells a missing or non-text member from empty text, which TextIfAny can't do, and leaves the
    // request valid either way.
    bool IsText(const char* name) const
    {
        const rapidjson::Value* value = mParams ? JSONText::FindMember(*mParams, name) : nullptr;
        return value && value->IsString();
    }
    // A missing member is empty text; one of another type spoils the request.
    std::string OptionalText(const char* name)
    {
        // Looks the member up without Find, which would spoil the request when "params" itself is
        // missing; here that counts as empty text too.
        const rapidjson::Value* value = mParams ? JSONText::FindMember(*mParams, name) : nullptr;
        if (!value)
            return std::string();
        if (!value->IsString()) {
            mValid = false;
            return std::string();
        }
        return std::string(value->GetString(), value->GetStringLength());
    }
    bool Valid() const { return mValid; }
    // For rules that go beyond the JSON type, such as the check on the target session in
    // copyWorkingFolderToSession.
    void Refuse() { mValid = false; }

private:
    // Spoils the request itself when "params" is missing or is no object. For a name that isn't
    // there it just returns null and leaves the decision to the reader that called it.
    const rapidjson::Value* Find(const char* name)
    {
        if (!mParams || !mParams->IsObject()) {
            mValid = false;
            return nullptr;
        }
        return JSONText::FindMember(*mParams, name);
    }

    const rapidjson::Value* mParams;
    bool mValid = true;
};

} // namespace

// Finds the session's manager or makes one, preferably on the data-engine thread. The map is
// searched first from the calling thread, so a known session costs one short lock and no thread
// change.
WorkbookManager* WorkbookHandler::GetWorkbookManager(const QString& sessionId)
{
    {
        QMutexLocker lock(&sMutex);
        const auto found = sWorkbookManagers.constFind(sessionId);
        if (found != sWorkbookManagers.constEnd())
            return found.value();
    }
    // Looks again under the lock, since two threads may both have missed the manager above. The
    // second one to get here finds the first one's manager and makes no other.
    const auto findOrMake = [&sessionId] {
        QMutexLocker lock(&sMutex);
        // operator[] adds a null entry for a new session; the reference lets the new manager be
        // stored in that same entry.
        WorkbookManager*& manager = sWorkbookManagers[sessionId];
        if (!manager)
            manager = new WorkbookManager(sessionId);
        return manager;
    };
    // Not waited for under the lock: the data-engine thread may be asking too.
    WorkbookManager* manager = nullptr;
    // When the data-engine thread doesn't take the work, the manager is made on the calling
    // thread. The lambda writes to a local variable, so this relies on the work being done when
    // the call returns true.
    if (!DataEngineController::RunWorkOnDataEngineThread([&] { manager = findOrMake(); }))
        manager = findOrMake();
    return manager;
}

void WorkbookHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    static const char* const kParseError = "WorkbookHandler::DoWork: error parsing jsonRequest";
    rapidjson::Document document;
    if (!JSONText::ParseRequest(document, request, kParseError))
        return;
    // Text such as [1] is valid JSON but has no members to read, so it is treated like a parse
    // error and gets no reply.
    if (!document.IsObject()) {
        std::printf("%s", kParseError);
        std::fflush(stdout);
        return;
    }

    const std::string id = JSONText::StringMember(document, "id");
    const std::string object = JSONText::StringMember(document, "object");
    const std::string method = JSONText::StringMember(document, "method");
    // Kept as a value so that a sessionId of another type can be told from a missing one; the
    // first is refused, the second goes on as empty text to the check below.
    const rapidjson::Value* session = JSONText::FindMember(document, "sessionId");
    JSONDocument reply(id);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();

    std::string sessionId;
    if (session && session->IsString())
        sessionId.assign(session->GetString(), session->GetStringLength());
    // A session id names folders: one that could leave its own is refused
    // before it builds a path.
    if ((session && !session->IsString()) || !OTKHandler::IsSafeSessionId(sessionId)) {
        // Returning here also keeps a refused id from getting a manager and an entry in the map.
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, id);
        return;
    }
    WorkbookManager* manager = GetWorkbookManager(FromUtf8(sessionId));
    Params params(JSONText::FindMember(document, "params"));
    FileManager* files = FileManager::getInstance();
    // May be null, so the uses below test it first.
    Zelka::IZelka* hardware = Zelka::Hardware();

    // Set by branches that answer with empty text; it overrides whatever the reply document holds.
    bool emptyReply = false;
    // Remembers that "open" raised the hardware's flag, so that it is lowered near the end and not
    // in the branch, where the reply text isn't written yet.
    bool clearOpenFileFlag = false;
    // Each branch reads its parameters first and acts only when they are valid.
    if (method == "open") {
        const std::string filePath = params.Text("filePath");
        const std::string appVersion = params.Text("appVersion");
        if (params.Valid()) {
            // The flag has to be up before openWorkbook starts, as it marks the time in which the
            // file is being opened.
            if (hardware)
                hardware->SetOpenFileFlag(true);
            clearOpenFileFlag = true;
            reply.AddMember("result", manager->openWorkbook(filePath, appVersion), allocator);
        }
    } else if (method == "getSenseAndControlEUID") {
        const ExperimentUID viewModel = manager->getSenseAndControlEUID();
        // With no such id the reply carries neither a result nor an error.
        if (!viewModel.isNull())
            reply.AddMember("result", JSONText::Text(viewModel.toString(), allocator), allocator);
    } else if (method == "completeOTK2Conversion") {
        const std::string filePath = params.Text("filePath");
        const std::string appVersion = params.Text("appVersion");
        if (params.Valid())
            reply.AddMember("result", manager->openUnzippedWorkbook(filePath, appVersion), allocator);
    } else if (method == "getOpenProgress" || method == "getSaveProgress") {
        // Opening and saving share one progress value, looked up by session id.
        reply.AddMember("result", files->getZipProgress(sessionId), allocator);
    } else if (method == "buildPage") {
        // These two reads just check that the members are there with the right type; buildPage
        // takes them from the whole "params" object. The dereference below relies on Valid(),
        // which is false when "params" is missing.
        params.Int("pageIndex");
        params.Text("html");
        if (params.Valid())
            reply.AddMember("result", manager->buildPage(*JSONText::FindMember(document, "params")), allocator);
    } else if (method == "updateExperimentJson") {
        emptyReply = true;
    } else if (method == "buildPageJson") {
        params.Any("pageConfigurationSettings");
        if (params.Valid()) {
            // Neither lookup can be null here: Any has already found the member through the same
            // path.
            manager->buildPageJson(*JSONText::FindMember(*JSONText::FindMember(document, "params"),
                                                         "pageConfigurationSettings"));
            reply.AddMember("result", true, allocator);
        }
    } else if (method == "clearWorkingFolder") {
        reply.AddMember("result", manager->clearWorkingFolder(), allocator);
    } else if (method == "copyWorkingFolderToSession") {
        const std::string target = params.Text("sessionId");
        const bool clear = params.Bool("shouldClearAssessmentData");
        // The target session names a folder as well, so it has to pass the same check as the
        // request's own session id before a copy goes there.
        if (!OTKHandler::IsSafeSessionId(target))
            params.Refuse();
        if (params.Valid())
            reply.AddMember("result", manager->copyWorkingFolderToSession(target, clear), allocator);
    } else if (method == "addPage") {
        const std::string fileName = params.Text("fileName");
        const std::string appVersion = params.Text("appVersion");
        const int pageNumber = params.Int("pageNumber");
        const bool ownsDashboard = params.Bool("ownsDashboard");
        const bool needsConversion = params.Bool("needsConversion");
        const std::string json = params.Text("json");
        const std::string html = params.Text("html");
        if (params.Valid())
            reply.AddMember("result",
                            manager->addWorkbookPage(pageNumber, fileName, json, html, ownsDashboard, needsConversion,
                                                     appVersion),
                            allocator);
    } else if (method == "notifyHotSpotsAdded") {
        const int pageNumber = params.Int("pageNumber");
        const int hotSpots = params.Int("numHotSpots");
        const bool ownsDashboard = params.Bool("ownsDashboard");
        if (params.Valid())
            reply.AddMember("result", manager->notifyHotSpotsAddedToPage(pageNumber, hotSpots, ownsDashboard),
                            allocator);
    } else if (method == "deletePage") {
        const int pageNumber = params.Int("pageNumber");
        if (params.Valid())
            reply.AddMember("result", manager->deleteWorkbookPage(pageNumber), allocator);
    } else if (method == "reloadExperimentXml") {
        const bool persist = params.Bool("persistDataFiles");
        if (params.Valid())
            reply.AddMember("result", manager->ReloadExperimentXML(persist), allocator);
    } else if (method == "updateExperimentXml") {
        reply.AddMember("result", manager->UpdateExperimentXML(), allocator);
    } else if (method == "saveExperiment") {
        const std::string filePath = params.Text("filePath");
        const bool clear = params.Bool("shouldClearAssessmentData");
        const std::string appVersion = params.Text("appVersion");
        if (params.Valid())
            reply.AddMember("result", manager->saveWorkbook(filePath, clear, appVersion), allocator);
    } else if (method == "getFirstPageImage") {
        const std::string filePath = params.Text("filePath");
        if (params.Valid())
            reply.AddMember("result", JSONText::Text(manager->getFirstPageImage(filePath), allocator), allocator);
    } else if (method == "onWorkbookInitialized") {
        manager->workbookInitialized();
        reply.AddMember("result", true, allocator);
    } else if (method == "closeWorkbook") {
        manager->workbookClosed();
        reply.AddMember("result", true, allocator);
    } else if (method == "validateExperimentForSharedSession") {
        // Left out, the name is passed on as empty text; a number in its place refuses the
        // request.
        const std::string path = params.OptionalText("experimentName");
        if (params.Valid())
            reply.AddMember("result", manager->ValidateExperimentForSharedSession(path), allocator);
    } else if (method == "testFileVersion") {
        std::string current;
        std::string version;
        // A missing filePath is passed as empty text and isn't an error. The call fills in both
        // version strings, and a comparison of -1 is reported as a newer file, while 0 or 1 gives
        // false.
        const int comparison = manager->CompareFileVersions(params.TextIfAny("filePath"), current, version);
        rapidjson::Value result(rapidjson::kObjectType);
        result.AddMember("isFileNewer", comparison == -1, allocator);
        result.AddMember("curVersion", JSONText::Text(current, allocator), allocator);
        result.AddMember("fileVersion", JSONText::Text(version, allocator), allocator);
        reply.AddMember("result", result, allocator);
    } else if (method == "exportToGoogleSheets") {
        manager->exportToGoogleSheets();
        reply.AddMember("result", true, allocator);
    } else if (method == "notifyHostConnected") {
        const std::string hostSession = params.Text("sessionId");
        const std::string hostUser = params.Text("hostUserId");
        if (params.Valid()) {
            HostedSessionHelper::GetInstance()->NotifyHostConnected(FromUtf8(hostSession), FromUtf8(hostUser));
            reply.AddMember("result", true, allocator);
        }
    } else if (method == "notifyHostDisconnected") {
        HostedSessionHelper::GetInstance()->NotifyHostDisconnected();
        reply.AddMember("result", true, allocator);
    } else if (method == "exportData") {
        reply.AddMember("result", manager->exportData(params.TextIfAny("filePath")), allocator);
    } else if (method == "exportChromeData") {
        // Asks with IsText so that a missing path gives a result of false and no error code.
        // Otherwise the reply is a pair of path and entry handle, such as ["a.csv", "h1"], with
        // empty text for a handle that wasn't sent.
        if (params.IsText("filePath")) {
            const std::string filePath = params.TextIfAny("filePath");
            manager->exportData(filePath);
            rapidjson::Value result(rapidjson::kArrayType);
            result.PushBack(JSONText::Text(filePath, allocator), allocator);
            result.PushBack(JSONText::Text(params.TextIfAny("entryHandle"), allocator), allocator);
            reply.AddMember("result", result, allocator);
        } else {
            reply.AddMember("result", false, allocator);
        }
    } else {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", object.c_str(), method.c_str());
        std::fflush(stdout);
        // An unknown method is answered with empty text and its id, so the caller still hears
        // back.
        emptyReply = true;
    }
    // The one place where bad parameters become an error. The branches skip their work when
    // Valid() is false and so have added no "result" by then.
    if (!params.Valid())
        reply.SetErrorCode(kInvalidParams);

    // The text is taken as a copy before the flag is lowered, which completes the reply first; the
    // completion gets it last.
    const std::string text = emptyReply ? std::string() : std::string(reply.GetString());
    // The polls resume only once the reply is written.
    if (clearOpenFileFlag && hardware)
        hardware->SetOpenFileFlag(false);
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(text, id));
}
