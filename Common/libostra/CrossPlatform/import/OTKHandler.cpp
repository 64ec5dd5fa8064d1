/*
 * Answers the page's JSON requests by method name. The static handle checks the request, creates a
 * handler object with the session id and working folder, finds the method's row in kMethods and
 * runs it. The method reads call.params and fills call.reply, and the reply is sent once the
 * handler object is gone. File requests copy chosen members of the import's result into the reply;
 * the others mostly pass the work to application-wide objects such as the shim or the crash report
 * support.
 */
#include "import/OTKHandler.h"

#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "viewmodels/SensorToolViewModel.h"
#include "workbook/WorkbookSessions.h"
#include "support/CrashReportRequests.h"
#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "lifecycle/SystemShutdown.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

// Serves both as the enum value to look up and as the key in the "measStrings" object.
constexpr int kGenericMeasurementType = 5;
// Angle, angular velocity and angular acceleration, then 512; the order is
// the page's.
constexpr int kUnitTypes[] = {2560, 2561, 2562, 2816, 2817, 2819, 2818, 3072, 3073, 3075, 3074, 512};

// The text as the content of a JSON string.
QString Escaped(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer produces a complete JSON string with its quotes, which the last step strips: a"b
    // is written as "a\"b" and returned as a\"b. Entry adds its own quotes.
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
    const QString quoted = QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));
    return quoted.mid(1, quoted.size() - 2);
}

QString Entry(int key, const QString& name)
{
    // Key 5 with the name Force gives "5":"Force". The name goes in with the last arg call, so a
    // %1 inside it stays plain text.
    return QStringLiteral("\"%1\":\"%2\"").arg(key).arg(Escaped(name));
}

void AddText(JSONDocument& reply, const char* name, const std::string& text)
{
    rapidjson::Value key(name, reply.GetAllocator());
    // Key and value are both copied into the reply's allocator, so the caller may pass a
    // temporary, as ExchangeStrings does.
    rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), reply.GetAllocator());
    reply.AddMember(key, value, reply.GetAllocator());
}

} // namespace

std::string OTKHandler::MeasurementStrings()
{
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    const QString name = resources != nullptr
                             ? resources->GetLocalizedGenericMeasurementName(
                                   static_cast<ZData::GenericMeasurementType::Enum>(kGenericMeasurementType))
                             : QString();
    return (QStringLiteral("{") + Entry(kGenericMeasurementType, name) + QStringLiteral("}")).toUtf8().toStdString();
}

std::string OTKHandler::UnitStrings()
{
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    QStringList entries;
    for (const int unit : kUnitTypes) {
        const QString name =
            resources != nullptr ? resources->GetLocalizedUnitName(static_cast<ZData::UnitType::Enum>(unit)) : QString();
        // Without resources the name is empty but the entry stays, so the reply holds the same
        // keys in the same order.
        entries.append(Entry(unit, name));
    }
    return (QStringLiteral("{") + entries.join(QLatin1Char(',')) + QStringLiteral("}")).toUtf8().toStdString();
}

void OTKHandler::ExchangeStrings(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    const int id = params.RequiredInt("stringID");
    if (params.Refused())
        return;
    // Only this id carries a "stringValue". Any other id skips the format and just fetches the two
    // lists; a missing or wrong value here returns before the lists are added.
    if (id == kMeasNameWithPortStringID) {
        QString format;
        if (!params.RequireString("stringValue", format))
            return;
        QStringHelper::SetMeasNameWithPortFormat(format);
    }
    AddText(reply, "measStrings", MeasurementStrings());
    AddText(reply, "unitStrings", UnitStrings());
}

void OTKHandler::Open(MethodCall& call)
{
    const std::string path = call.params.RequiredString("filePath");
    const std::string version = call.params.RequiredString("appVersion");
    if (call.params.Refused())
        return;
    rapidjson::Document result;
    mImport.open(path, version, result);
    JSONDocument& reply = call.reply;
    auto& allocator = reply.GetAllocator();
    const rapidjson::Value* pages = JSONText::FindMember(result, "workbookPages");
    const rapidjson::Value* jsonPages = JSONText::FindMember(result, "workbookJsonPages");
    const rapidjson::Value* error = JSONText::FindMember(result, "error");
    // Both lists must be present; with just one, the error is looked for instead. When there is
    // neither a full pair nor an error, the reply gets no member from here.
    if (pages != nullptr && jsonPages != nullptr) {
        rapidjson::Value value(rapidjson::kObjectType);
        // The result document dies with this method, so its values are deep-copied with the
        // reply's allocator rather than moved.
        value.AddMember("workbookPages", rapidjson::Value(*pages, allocator), allocator);
        value.AddMember("workbookJsonPages", rapidjson::Value(*jsonPages, allocator), allocator);
        reply.AddMember("result", value, allocator);
    } else if (error != nullptr) {
        reply.AddMember("error", rapidjson::Value(*error, allocator), allocator);
    }
}

void OTKHandler::FirstPageImage(MethodCall& call)
{
    const std::string path = call.params.RequiredString("filePath");
    if (call.params.Refused())
        return;
    rapidjson::Document result;
    mImport.getFirstPageImage(path, result);
    JSONDocument& reply = call.reply;
    auto& allocator = reply.GetAllocator();
    // The image path itself becomes "result", with no object around it as in Open, and it takes
    // precedence over an error.
    if (const rapidjson::Value* image = JSONText::FindMember(result, "imagePath"))
        reply.AddMember("result", rapidjson::Value(*image, allocator), allocator);
    else if (const rapidjson::Value* error = JSONText::FindMember(result, "error"))
        reply.AddMember("error", rapidjson::Value(*error, allocator), allocator);
}

void OTKHandler::NotifyPreferencesChanged(MethodCall& call)
{
    const rapidjson::Value* preferences = call.params.Require("Preferences", ParamType::Object);
    if (!preferences)
        return;
    // The flag is static, so it outlasts this request's handler object. When the preference is
    // absent, it keeps its earlier value.
    if (const rapidjson::Value* beeps = call.params.Optional(*preferences, "GMCounterBeepsEnabled", ParamType::Bool))
        SensorToolViewModel::sGMCounterBeepsEnabled = beeps->GetBool();
}

// Both handle and MethodNames read this table, so a new method needs its row here to be found and
// listed. The text is the name the page sends, so changing its spelling changes the protocol.
const MethodRow<OTKHandler> OTKHandler::kMethods[] = {
    {"open", &OTKHandler::Open},
    {"getFirstPageImage", &OTKHandler::FirstPageImage},
    {"exchangeStrings", &OTKHandler::ExchangeStrings},
    {"resetSubsystems", &OTKHandler::ResetSubsystems},
    {"initiateSystemShutdown", &OTKHandler::InitiateSystemShutdownRequest},
    {"cancelLoggedDataImport", &OTKHandler::CancelLoggedDataImport},
    {"cancelExportData", &OTKHandler::CancelExportData},
    {"getWinArchType", &OTKHandler::GetWinArchType},
    {"HasPendingCrashReport", &OTKHandler::HasPendingCrashReportRequest},
    {"SendPendingCrashPeport", &OTKHandler::SendPendingCrashPeportRequest},
    {"DeletePendingCrashReport", &OTKHandler::DeletePendingCrashReportRequest},
    {"NotifyPreferencesChanged", &OTKHandler::NotifyPreferencesChanged},
};

std::vector<std::string> OTKHandler::MethodNames()
{
    // The leading :: selects the free function; without it the lookup would stop at this member,
    // which takes no argument.
    return ::MethodNames(kMethods);
}

void OTKHandler::ResetSubsystems(MethodCall&)
{
    DataEngineController::Reset();
}

void OTKHandler::InitiateSystemShutdownRequest(MethodCall&)
{
    SystemShutdown::Initiate();
}

void OTKHandler::CancelLoggedDataImport(MethodCall&)
{
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->SetImportLoggedDataCancelled(true);
}

void OTKHandler::CancelExportData(MethodCall&)
{
    // The session id picks the manager; a request without a session is let through by handle and
    // asks with an empty id.
    WorkbookSessions::GetWorkbookManager(QString::fromUtf8(mSessionId.c_str()))->cancelExportData();
}

void OTKHandler::GetWinArchType(MethodCall&)
{
}

void OTKHandler::HasPendingCrashReportRequest(MethodCall& call)
{
    CrashReportRequests::HasPendingCrashReport(call.reply);
}

void OTKHandler::SendPendingCrashPeportRequest(MethodCall& call)
{
    CrashReportRequests::SendPendingCrashPeport(call.reply);
}

void OTKHandler::DeletePendingCrashReportRequest(MethodCall& call)
{
    CrashReportRequests::DeletePendingCrashReport(call.reply);
}

void OTKHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    if (!request->IsObject()) {
        std::printf("OTKHandler::DoWork: error parsing jsonRequest");
        std::fflush(stdout);
        return;
    }
    const std::string& id = request->Id();
    const rapidjson::Value* params = request->Params();
    const rapidjson::Value* session = request->SessionValue();
    JSONDocument reply(id);

    // The constructor is private, so std::make_unique could not call it. The object is on the heap
    // so that it can be destroyed before the answer is sent.
    std::unique_ptr<OTKHandler> handler(new OTKHandler);
    if (session != nullptr && session->IsString())
        handler->mSessionId.assign(session->GetString(), session->GetStringLength());
    // A session id that names no folder of its own is refused below; it never builds a path.
    if (WorkbookSessions::IsSafeSessionId(handler->mSessionId))
        handler->mImport.SetWorkingFolderPath(FileManager::getInstance()->getApplicationTempPath(handler->mSessionId)
                                              + "/torvu/workbook");
    std::printf(" otkHandler->workingFolderPath = %s\n", handler->mImport.WorkingFolderPath().c_str());
    std::fflush(stdout);

    // A missing session is accepted, but one that is present must be a string: a session of 7 is
    // refused here, although mSessionId merely stayed empty above.
    const bool valid = request->MethodIsString() && params != nullptr
                       && (session == nullptr
                           || (session->IsString() && WorkbookSessions::IsSafeSessionId(handler->mSessionId)));
    // A request without a method or parameters, or with a session id that
    // names no folder of its own, is refused; an unknown method is not.
    const MethodRow<OTKHandler>* row = request->MethodIsString() ? FindMethod(kMethods, request->Method()) : nullptr;
    // A method that is not a string counts as known, so it gets the invalid-params error and not
    // the answer for unknown names. Its row is null, but valid is false then, so the null row is
    // not dereferenced below.
    const bool known = row != nullptr || !request->MethodIsString();

    MethodCall call(*request, reply, completion);
    std::string text;
    if (known && valid) {
        RunMethod(*handler, *row, call);
        text = call.ReplyText(kReplies);
    } else if (known) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        text = reply.GetString();
    }
    // The request's handler object goes before the answer does.
    handler.reset();
    // An unknown name is answered as unknown even if its parameters or session id would have been
    // refused.
    if (known)
        call.Send(std::move(text));
    else
        call.AnswerUnknown(kReplies);
}
