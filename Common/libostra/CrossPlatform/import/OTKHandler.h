#pragma once

#include "import/OTKImport.h"
#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

// The page object "OTKHandler": oldest-format files (the import in
// OTKImport), and a few application-wide requests the page sends to this
// object (name strings, preferences, the engine's reset, the shutdown in
// lifecycle/SystemShutdown, the crash reports in support/CrashReportRequests).
// Each request runs on a pooled thread with a handler object of its own.
class OTKHandler
{
public:
    // The page's format for a measurement name followed by its port.
    static constexpr int kMeasNameWithPortStringID = 42201;

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

    // The name lists of "exchangeStrings", JSON object texts.
    static std::string MeasurementStrings();
    static std::string UnitStrings();

private:
    OTKHandler() = default;

    // The methods the handler answers.
    static const MethodRow<OTKHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::EmptyText};
    // "open" and "getFirstPageImage": the import's members into the reply.
    void Open(MethodCall& call);
    void FirstPageImage(MethodCall& call);
    void ExchangeStrings(MethodCall& call);
    void ResetSubsystems(MethodCall& call);
    void InitiateSystemShutdownRequest(MethodCall& call);
    void CancelLoggedDataImport(MethodCall& call);
    void CancelExportData(MethodCall& call);
    // Known, and answered with the bare reply.
    void GetWinArchType(MethodCall& call);
    void HasPendingCrashReportRequest(MethodCall& call);
    void SendPendingCrashPeportRequest(MethodCall& call);
    void DeletePendingCrashReportRequest(MethodCall& call);
    void NotifyPreferencesChanged(MethodCall& call);

    std::string mSessionId;
    // The request's import, in the session's working folder.
    OTKImport mImport;
};
