#include "import/OTKHandler.h"

#include "Callbacks/ZCallback.h"
#include "Callbacks/ZMemberCallback.h"
#include "Events/ZDelegate.h"
#include "RecordFile/Compartment.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Timers/ZTimer.h"
#include "Timers/ZTimerElapsedEventArgs.h"
#include "viewmodels/SensorToolViewModel.h"
#include "workbook/WorkbookSessions.h"
#include "support/FileManager.h"
#include "workbook/WorkbookManager.h"
#include "hardware/TorvuLibShim.h"
#include "support/CrashpadDatabase.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ThreadDispatcher.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>

_ThreadWithMessageQueueQT* OTKHandler::sShutdownThread = nullptr;

namespace {

using FinalizeDelegate = ZTwoArgDelegate<OTKHandler, OTKHandler, ZTimer&, ZTimerElapsedEventArgs&>;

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
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
    const QString quoted = QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));
    return quoted.mid(1, quoted.size() - 2);
}

QString Entry(int key, const QString& name)
{
    return QStringLiteral("\"%1\":\"%2\"").arg(key).arg(Escaped(name));
}

void AddText(JSONDocument& reply, const char* name, const std::string& text)
{
    rapidjson::Value key(name, reply.GetAllocator());
    rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), reply.GetAllocator());
    reply.AddMember(key, value, reply.GetAllocator());
}

} // namespace

OTKHandler::OTKHandler()
    : mExperimentDocument(rapidjson::kObjectType)
{
}

OTKHandler::~OTKHandler()
{
    mCompartment.reset();
    mExperimentDocument.SetObject();
    mSensorIndexTable.clear();
    mMeasurementTable.clear();
    mUserDataTable.clear();
    mDefaultUnitList.clear();
}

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
        entries.append(Entry(unit, name));
    }
    return (QStringLiteral("{") + entries.join(QLatin1Char(',')) + QStringLiteral("}")).toUtf8().toStdString();
}

bool OTKHandler::ExchangeStrings(const rapidjson::Value& params, JSONDocument& reply)
{
    const rapidjson::Value* id = JSONText::FindMember(params, "stringID");
    if (id == nullptr || !id->IsInt())
        return false;
    if (id->GetInt() == kMeasNameWithPortStringID) {
        const rapidjson::Value* value = JSONText::FindMember(params, "stringValue");
        if (value == nullptr || !value->IsString())
            return false;
        QStringHelper::SetMeasNameWithPortFormat(
            QString::fromUtf8(value->GetString(), static_cast<int>(value->GetStringLength())));
    }
    AddText(reply, "measStrings", MeasurementStrings());
    AddText(reply, "unitStrings", UnitStrings());
    return true;
}

bool OTKHandler::Open(const rapidjson::Value& params, JSONDocument& reply)
{
    const rapidjson::Value* path = JSONText::FindMember(params, "filePath");
    const rapidjson::Value* version = JSONText::FindMember(params, "appVersion");
    if (path == nullptr || !path->IsString() || version == nullptr || !version->IsString())
        return false;
    rapidjson::Document result;
    open(std::string(path->GetString(), path->GetStringLength()),
         std::string(version->GetString(), version->GetStringLength()), result);
    auto& allocator = reply.GetAllocator();
    const rapidjson::Value* pages = JSONText::FindMember(result, "workbookPages");
    const rapidjson::Value* jsonPages = JSONText::FindMember(result, "workbookJsonPages");
    const rapidjson::Value* error = JSONText::FindMember(result, "error");
    if (pages != nullptr && jsonPages != nullptr) {
        rapidjson::Value value(rapidjson::kObjectType);
        value.AddMember("workbookPages", rapidjson::Value(*pages, allocator), allocator);
        value.AddMember("workbookJsonPages", rapidjson::Value(*jsonPages, allocator), allocator);
        reply.AddMember("result", value, allocator);
    } else if (error != nullptr) {
        reply.AddMember("error", rapidjson::Value(*error, allocator), allocator);
    }
    return true;
}

bool OTKHandler::FirstPageImage(const rapidjson::Value& params, JSONDocument& reply)
{
    const rapidjson::Value* path = JSONText::FindMember(params, "filePath");
    if (path == nullptr || !path->IsString())
        return false;
    rapidjson::Document result;
    getFirstPageImage(std::string(path->GetString(), path->GetStringLength()), result);
    auto& allocator = reply.GetAllocator();
    if (const rapidjson::Value* image = JSONText::FindMember(result, "imagePath"))
        reply.AddMember("result", rapidjson::Value(*image, allocator), allocator);
    else if (const rapidjson::Value* error = JSONText::FindMember(result, "error"))
        reply.AddMember("error", rapidjson::Value(*error, allocator), allocator);
    return true;
}

bool OTKHandler::NotifyPreferencesChanged(const rapidjson::Value& params)
{
    const rapidjson::Value* preferences = JSONText::FindMember(params, "Preferences");
    if (preferences == nullptr || !preferences->IsObject())
        return false;
    const rapidjson::Value* beeps = JSONText::FindMember(*preferences, "GMCounterBeepsEnabled");
    if (beeps != nullptr && beeps->IsBool())
        SensorToolViewModel::sGMCounterBeepsEnabled = beeps->GetBool();
    return true;
}

// Without crash reporting started these do nothing and nothing is pending.
void OTKHandler::HasPendingCrashReport(JSONDocument& reply)
{
    reply.AddMember("result", CrashpadDatabase::HasPendnigCrashReport(), reply.GetAllocator());
}

void OTKHandler::SendPendingCrashPeport(JSONDocument& reply)
{
    CrashpadDatabase::SendPendingCrashreport();
    reply.AddMember("result", true, reply.GetAllocator());
}

void OTKHandler::DeletePendingCrashReport(JSONDocument& reply)
{
    CrashpadDatabase::DeletePendingCrashreport();
    reply.AddMember("result", true, reply.GetAllocator());
}

void OTKHandler::InitiateSystemShutdown()
{
    // Only the first request starts the sequence, also when several arrive
    // at once.
    static std::once_flag once;
    // The shutdown instance and its thread live as long as the process.
    static OTKHandler* instance = nullptr;
    std::call_once(once, [] {
        instance = new OTKHandler;
        auto* thread = new _ThreadWithMessageQueueQT;
        sShutdownThread = thread;
        thread->start(QThread::InheritPriority);
        thread->PostWork(ZCallback(new ZCallback0<OTKHandler, OTKHandler>(instance, &OTKHandler::BeginClosingApp)));
    });
}

void OTKHandler::BeginClosingApp()
{
    ThreadDispatcher* dispatcher = ThreadDispatcher::sInstance;
    if (dispatcher == nullptr)
        return;
    dispatcher->mPausedCallback =
        ZCallback(new ZCallback0<OTKHandler, OTKHandler>(this, &OTKHandler::OnThreadDispatcherPaused));
    ThreadDispatcher::PauseDispatcher();
}

void OTKHandler::OnThreadDispatcherPaused()
{
    mFinalizeTimer = new ZTimer(TimerRepeat::Repeating);
    mFinalizeTimer->Elapsed.Subscribe(FinalizeDelegate(this, &OTKHandler::OnFinalizeClosing));
    mFinalizeTimer->SetInterval(1);
    mFinalizeTimer->Start();
}

void OTKHandler::OnFinalizeClosing(ZTimer& timer, ZTimerElapsedEventArgs&)
{
    timer.Stop();
    timer.Elapsed.Unsubscribe(FinalizeDelegate(this, &OTKHandler::OnFinalizeClosing));
    DataEngineController::Stop();
    ThreadDispatcher::Stop();
    if (sShutdownThread != nullptr)
        sShutdownThread->Quit();
}

const OTKHandler::Row OTKHandler::kMethods[] = {
        {"open", [](OTKHandler& handler, const rapidjson::Value& params,
                    JSONDocument& reply) { return handler.Open(params, reply); }},
        {"getFirstPageImage", [](OTKHandler& handler, const rapidjson::Value& params,
                                 JSONDocument& reply) { return handler.FirstPageImage(params, reply); }},
        {"exchangeStrings", [](OTKHandler&, const rapidjson::Value& params,
                               JSONDocument& reply) { return ExchangeStrings(params, reply); }},
        {"resetSubsystems",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument&) {
             DataEngineController::Reset();
             return true;
         }},
        {"initiateSystemShutdown",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument&) {
             InitiateSystemShutdown();
             return true;
         }},
        {"cancelLoggedDataImport",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument&) {
             if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
                 shim->SetImportLoggedDataCancelled(true);
             return true;
         }},
        {"cancelExportData",
         [](OTKHandler& handler, const rapidjson::Value&, JSONDocument&) {
             WorkbookSessions::GetWorkbookManager(QString::fromUtf8(handler.mSessionId.c_str()))->cancelExportData();
             return true;
         }},
        // Known, and answered with the bare reply.
        {"getWinArchType", [](OTKHandler&, const rapidjson::Value&, JSONDocument&) { return true; }},
        {"HasPendingCrashReport",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument& reply) {
             HasPendingCrashReport(reply);
             return true;
         }},
        {"SendPendingCrashPeport",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument& reply) {
             SendPendingCrashPeport(reply);
             return true;
         }},
        {"DeletePendingCrashReport",
         [](OTKHandler&, const rapidjson::Value&, JSONDocument& reply) {
             DeletePendingCrashReport(reply);
             return true;
         }},
        {"NotifyPreferencesChanged", [](OTKHandler&, const rapidjson::Value& params,
                                        JSONDocument&) { return NotifyPreferencesChanged(params); }},
};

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

    auto handler = std::make_unique<OTKHandler>();
    if (session != nullptr && session->IsString())
        handler->mSessionId.assign(session->GetString(), session->GetStringLength());
    // A session id that names no folder of its own is refused below; it never builds a path.
    if (WorkbookSessions::IsSafeSessionId(handler->mSessionId))
        handler->mWorkingFolderPath = FileManager::getInstance()->getApplicationTempPath(handler->mSessionId) + "/torvu/workbook";
    std::printf(" otkHandler->workingFolderPath = %s\n", handler->mWorkingFolderPath.c_str());
    std::fflush(stdout);

    bool valid = request->MethodIsString() && params != nullptr &&
                 (session == nullptr || (session->IsString() && WorkbookSessions::IsSafeSessionId(handler->mSessionId)));
    // A request without a method or parameters, or with a session id that
    // names no folder of its own, is refused; an unknown method is not.
    const Row* row = request->MethodIsString() ? FindMethod(kMethods, request->Method()) : nullptr;
    const bool known = row != nullptr || !request->MethodIsString();

    std::string text;
    if (known) {
        if (valid && row)
            valid = row->run(*handler, *params, reply);
        if (!valid)
            reply.SetErrorCode(kInvalidParams);
        text = reply.GetString();
    }
    handler.reset();
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(text, id));
}
