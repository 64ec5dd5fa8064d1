#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

class FileManager;
class WorkbookManager;

namespace Zelka {
class IZelka;
}

// The page object "WorkbookHandler": opening, saving, converting and copying
// the workbook of the request's session, its pages and the data export,
// through the session's workbook manager. Runs on the data-engine thread, one
// request at a time, with a handler object of its own per request.
class WorkbookHandler
{
public:
    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

private:
    WorkbookHandler(WorkbookManager* manager, FileManager* files, Zelka::IZelka* hardware)
        : mManager(manager), mFiles(files), mHardware(hardware)
    {
    }

    // The methods the handler answers. A required member of "params" that is
    // missing or of another JSON type refuses the request (the invalid-params
    // error); each method reads its parameters first and acts only when they
    // are valid.
    static const MethodRow<WorkbookHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::EmptyText};
    void Open(MethodCall& call);
    void GetSenseAndControlEUID(MethodCall& call);
    void CompleteOTK2Conversion(MethodCall& call);
    // The open and the save progress are one: that of the session's zip work.
    void GetProgress(MethodCall& call);
    void BuildPage(MethodCall& call);
    void UpdateExperimentJson(MethodCall& call);
    void BuildPageJson(MethodCall& call);
    void ClearWorkingFolder(MethodCall& call);
    void CopyWorkingFolderToSession(MethodCall& call);
    void AddPage(MethodCall& call);
    void NotifyHotSpotsAdded(MethodCall& call);
    void DeletePage(MethodCall& call);
    void ReloadExperimentXml(MethodCall& call);
    void UpdateExperimentXml(MethodCall& call);
    void SaveExperiment(MethodCall& call);
    void GetFirstPageImage(MethodCall& call);
    void OnWorkbookInitialized(MethodCall& call);
    void CloseWorkbook(MethodCall& call);
    void ValidateExperimentForSharedSession(MethodCall& call);
    void TestFileVersion(MethodCall& call);
    void ExportToGoogleSheets(MethodCall& call);
    void NotifyHostConnected(MethodCall& call);
    void NotifyHostDisconnected(MethodCall& call);
    void ExportData(MethodCall& call);
    void ExportChromeData(MethodCall& call);

    WorkbookManager* mManager;
    FileManager* mFiles;
    Zelka::IZelka* mHardware;
    // The reply goes out as empty text.
    bool mEmptyReply = false;
    // The hardware's open-file flag is cleared once the reply is written.
    bool mClearOpenFileFlag = false;
};
