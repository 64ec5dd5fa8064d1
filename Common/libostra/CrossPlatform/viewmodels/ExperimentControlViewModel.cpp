/*
 * Carries out JSON requests that control an experiment: recording, start and stop conditions,
 * sampling rates, runs and harvesting of logged data. HandleRequest reads a function number,
 * Dispatch passes the request to a Handle method, and that method checks and converts the
 * parameters before a typed method does the work. The experiment control, settings, repository and
 * hardware are looked up at the time of use and tested for null, so a request that arrives without
 * them does nothing. Conditions can be changed only while the control is idle, which is why
 * sampling options go in before a recording starts. StartRecording and StopRecording share the run
 * id and the refresh timer.
 */
#include "viewmodels/ExperimentControlViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "viewmodels/CurrentExperiment.h"

#include "Conditions/ICondition.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataParameter.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Namespaces/Namespace.h"
#include "Parameters/IDataParameterControl.h"
#include "Quantities/ZDuration.h"
#include "Repository/IRepository.h"
#include "Repository/IRepositoryRunControl.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataReplayControl.h"
#include "Sources/IDataSource.h"
#include "Sources/IDataTimer.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomElement>
#include <QVariant>
#include <QtDebug>

// The handlers wrap these keys in rapidjson::StringRef, which keeps the pointer and copies
// nothing. The text must therefore outlive each reply built with it, which string literals do. A
// key made at run time has to be copied with the allocator instead, as Utf8 does.
const char* const ExperimentControlViewModel::JSONKey_RunningCode = "RunningCode";
const char* const ExperimentControlViewModel::JSONKey_RemoteRecording = "RemoteRecording";
const char* const ExperimentControlViewModel::JSONKey_SampleRate = "SampleRate";
const char* const ExperimentControlViewModel::JSONKey_Value = "Value";
const char* const ExperimentControlViewModel::JSONKey_Units = "Units";
const char* const ExperimentControlViewModel::JSONKey_Type = "Type";
const char* const ExperimentControlViewModel::JSONKey_RecordingMode = "RecordingMode";
const char* const ExperimentControlViewModel::JSONKey_TargetRuns = "TargetRuns";
const char* const ExperimentControlViewModel::JSONKey_ConditionAction = "ConditionAction";
const char* const ExperimentControlViewModel::JSONKey_ConditionValueThreshold = "ConditionValueThreshold";
const char* const ExperimentControlViewModel::JSONKey_ConditionValueBehavior = "ConditionValueBehavior";
const char* const ExperimentControlViewModel::JSONKey_ConditionKeepPreStartData = "ConditionKeepPreStartData";
const char* const ExperimentControlViewModel::JSONKey_ConditionPreStartDataTimeSpan = "ConditionPreStartDataTimeSpan";
const char* const ExperimentControlViewModel::JSONKey_RunDeleted = "RunDeleted";
const char* const ExperimentControlViewModel::JSONKey_CanStartRecording = "CanStartRecording";
const char* const ExperimentControlViewModel::JSONKey_ActiveSensor = "ActiveSensor";
const char* const ExperimentControlViewModel::JSONKey_TargetSensor = "TargetSensor";
const char* const ExperimentControlViewModel::JSONKey_SamplingOptions = "SamplingOptions";
const char* const ExperimentControlViewModel::JSONKey_CommonSampleRate = "CommonSampleRate";
const char* const ExperimentControlViewModel::JSONKey_UseCommonSampleRate = "UseCommonSampleRate";
const char* const ExperimentControlViewModel::JSONKey_TriggerMode = "TriggerMode";
const char* const ExperimentControlViewModel::JSONKey_Threshold = "Threshold";
const char* const ExperimentControlViewModel::JSONKey_DefaultSampleRate = "DefaultSampleRate";
const char* const ExperimentControlViewModel::JSONKey_SampleRateRange = "SampleRateRange";
const char* const ExperimentControlViewModel::JSONKey_Slowest = "Slowest";
const char* const ExperimentControlViewModel::JSONKey_Fastest = "Fastest";
const char* const ExperimentControlViewModel::JSONKey_SensorsSamplingOptions = "SensorsSamplingOptions";
const char* const ExperimentControlViewModel::JSONKey_Action = "Action";
const char* const ExperimentControlViewModel::JSONKey_CurrentRate = "CurrentRate";
const char* const ExperimentControlViewModel::JSONKey_IsOnboard = "IsOnboard";
const char* const ExperimentControlViewModel::JSONKey_IsConnected = "IsConnected";
const char* const ExperimentControlViewModel::JSONKey_StartCondition = "StartCondition";
const char* const ExperimentControlViewModel::JSONKey_StopCondition = "StopCondition";
const char* const ExperimentControlViewModel::JSONKey_RunInfos = "RunInfos";
const char* const ExperimentControlViewModel::JSONKey_Time = "Time";
const char* const ExperimentControlViewModel::JSONKey_PreRecordTime = "PreRecordTime";
const char* const ExperimentControlViewModel::JSONKey_TriggerOnSensor = "TriggerOnSensor";
const char* const ExperimentControlViewModel::JSONKey_RecordingError = "RecordingError";
const char* const ExperimentControlViewModel::JSONKey_DeleteLoggedData = "DeleteLoggedData";

namespace {

using Self = ExperimentControlViewModel;
using TimerDelegate = ZTwoArgDelegate<Self, Self, ZTimer&, ZTimerElapsedEventArgs&>;
using State = ExperimentControls::State;

// The first two are event names for RaiseEvent; the third is a member name inside the result of
// RefreshAllRunInfo and is stored by pointer like the JSON keys.
const char* const kExperimentTimeChanged = "ExperimentTimeChanged";
const char* const kSensorAdded = "SensorAdded";
const char* const kAllRunInfo = "AllRunInfo";

using CurrentExperiment::Control;
using CurrentExperiment::Current;

// Guards the methods that change a condition. A missing control counts as not idle, so those
// methods refuse to act instead of changing a condition nobody runs.
bool IsIdle()
{
    ExperimentControls::IExperimentControl* control = Control();
    return control && control->GetState() == State::Idle;
}

// Gives the id that SetTimeCondition uses as the data source of a time condition. Without run
// control or timer the result is a default-constructed id, so the caller needs no null test of its
// own.
ExperimentUID DataTimerID()
{
    ZData::IRepositoryRunControl* runControl = ZData::RepositoryRunControl();
    ZData::IDataTimer* timer = runControl ? runControl->GetDataTimer() : nullptr;
    return timer ? timer->GetID() : ExperimentUID();
}

// Looks up a data source without passing a null id to the repository. Callers must expect null for
// a null id, for a missing repository and for whatever id the repository does not find.
ZData::IDataSource* SourceOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && !id.isNull() ? repository->GetDataSource(id) : nullptr;
}

// The reference the condition held on its data source goes.
void ReleaseSource(Conditions::ICondition& condition)
{
    // The source is found through the id the condition holds at this moment, so this has to run
    // before SetDataSource replaces that id. Afterwards the old source could no longer be reached
    // and its reference would stay counted.
    if (ZData::IDataSource* source = SourceOf(condition.GetDataSourceID()))
        source->RemoveMeasurementReference();
}

ZDuration SecondsOf(double value)
{
    return ZDuration(value, ZData::UnitType::Seconds);
}

rapidjson::Value Utf8(const QString& text, rapidjson::Document::AllocatorType& allocator)
{
    const QByteArray bytes = text.toUtf8();
    // Passing the allocator makes rapidjson copy the bytes into the document's memory. The copy is
    // needed because the byte array is destroyed on return. The length is given explicitly, so the
    // text does not depend on a terminating zero.
    return rapidjson::Value(bytes.constData(), rapidjson::SizeType(bytes.size()), allocator);
}

} // namespace

ExperimentControlViewModel::ExperimentControlViewModel(ExperimentUID id)
    : ViewModelBase(id, ViewModelType::ExperimentControl)
    , mWorkbookPageID(Namespaces::ZNumberedObjectID::Create(QStringLiteral("WorkbookPage")))
{
    // The first argument tells whether to subscribe or unsubscribe. The second is true only in the
    // call from ResetEventHandlers, where some subscriptions may still be in place.
    ConnectExperimentControl(true, false);
    ConnectHardware(true);
    ConnectRunParameters(true);
    ConnectCameras(true);
    // Starting values for a new experiment: one common rate of 20 Hz, that is a sample every 0.05
    // s, in continuous mode. They last until a request changes them; ApplySamplingOptions
    // overwrites all three outside scope mode.
    if (ExperimentControls::IExperimentSettings* settings = Current()) {
        settings->SetCommonSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz));
        settings->_SetUseCommonSamplingRate(true);
        settings->SetRecordingMode(ZData::RecordingMode::Continuous);
    }
    // Only the handler is attached here. The timer starts to tick when StartRecording succeeds.
    mExperimentTimeRefreshTimer.Elapsed.Subscribe(TimerDelegate(this, &Self::OnExperimentTimeRefreshTimerElapsed));
}

ExperimentControlViewModel::~ExperimentControlViewModel()
{
    ConnectExperimentControl(false, false);
    ConnectHardware(false);
    ConnectRunParameters(false);
    ConnectCameras(false);
    // The delegate given to Subscribe was not kept, so an equal one is built from the same object
    // and method. Both arguments must match those in the constructor, or the timer would keep a
    // handler into a destroyed object.
    mExperimentTimeRefreshTimer.Elapsed.Unsubscribe(TimerDelegate(this, &Self::OnExperimentTimeRefreshTimerElapsed));
    // Comes after the handlers are detached, so that deleting the settings cannot call back into
    // an object that is being destroyed.
    if (ExperimentControls::IExperimentControl* control = Control())
        control->DeleteAllSettings(false);
}

void ExperimentControlViewModel::ResetEventHandlers()
{
    // The reset of experiment control dropped these; subscribing again skips those still there.
    ConnectExperimentControl(true, true);
    mLastRunNumber = 0;
}

void ExperimentControlViewModel::Save(QDomElement& element)
{
    if (ExperimentControls::IExperimentControl* control = Control())
        control->Save(element);
}

void ExperimentControlViewModel::Open(QDomElement&) {}

// Takes the same path as a normal stop and drops the result, so calling it when nothing is running
// has no effect.
void ExperimentControlViewModel::AbortRecording()
{
    StopRecording();
}

// Separates two kinds of failure. If the function number is missing or a handler returns false,
// the parameters were unusable and the reply carries an error code and no result. If the
// parameters were fine but the action was refused, the reply carries a normal result whose
// ReturnValue is false.
void ExperimentControlViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    const bool given = ParamReader(params).Int(JSONKey_Function, function);
    rapidjson::Value result(rapidjson::kObjectType);
    bool returnValue = true;
    // The request bundles references to these locals and is valid only during Dispatch.
    // ReturnValue starts as true, so a handler that does not set it reports success whatever its
    // typed method returned; HandleClearCondition is one such handler.
    Request request{params, result, returnValue, reply};
    if (!given || !Dispatch(function, request)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    auto& allocator = reply.GetAllocator();
    // Must come before the next AddMember. Rapidjson moves a value when it is added, so once
    // result is in the reply the local is null and can take no more members.
    result.AddMember(rapidjson::StringRef(JSONKey_ReturnValue), returnValue, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// The return value says whether the parameters could be read, not whether the action worked; the
// latter goes into request.returnValue. A new function needs a case here and a handler that keeps
// to this split.
bool ExperimentControlViewModel::Dispatch(int function, Request& request)
{
    using Function = ExperimentControlViewModelFunction;
    switch (Function(function)) {
    case Function::NoOperation: return true;
    case Function::CanStartRecording: return HandleCanStartRecording(request);
    case Function::StartRecording: return HandleStartRecording(request);
    case Function::StopRecording: return HandleStopRecording(request);
    case Function::DeleteRuns: return HandleDeleteRuns(request);
    case Function::ClearCondition: return HandleClearCondition(request);
    case Function::SetTimeCondition: return HandleSetTimeCondition(request);
    case Function::SetMeasurementCondition: return HandleSetMeasurementCondition(request);
    case Function::SetCommonSampleRate: return HandleSetCommonSampleRate(request);
    case Function::SetDataCollectionOptions: return HandleSetDataCollectionOptions(request);
    case Function::KeepSamples: return HandleKeepSamples();
    case Function::ResetHardware: return HandleResetHardware();
    case Function::RenameRun: return HandleRenameRun(request);
    case Function::RefreshAllRunInfo: return HandleRefreshAllRunInfo(request);
    case Function::CompleteHandshake: return HandleCompleteHandshake();
    case Function::SetSensorSampleRate: return HandleSetSensorSampleRate(request);
    case Function::SetTargetSensor: return HandleSetTargetSensor(request);
    case Function::SetUseCommonSampleRate: return HandleSetUseCommonSampleRate(request);
    case Function::ApplySamplingOptions: return HandleApplySamplingOptions(request);
    case Function::StartHarvestingData: return HandleStartHarvestingData(request);
    case Function::StartHarvestingRemoteData: return HandleStartHarvestingRemoteData(request);
    case Function::GetValidSamplingRates: return HandleGetValidSamplingRates(request);
    case Function::SetSensorsTurnedOn: return HandleSetSensorsTurnedOn(request);
    case Function::GetSamplingConditionsInfo: return HandleGetSamplingConditionsInfo(request);
    }
    // Reached by numbers without a case, since every case returns. Such a request is logged and
    // then answered like NoOperation, with ReturnValue true and no error code. With no default
    // label in the switch, a compiler can warn when an enumerator has no case.
    qDebug() << "HandleRequest" << " Undefined function " << function;
    return true;
}

bool ExperimentControlViewModel::HandleCanStartRecording(Request& request)
{
    request.returnValue = CanStartRecording();
    // The answer is sent twice, under its own key and, through HandleRequest, as ReturnValue.
    request.result.AddMember(rapidjson::StringRef(JSONKey_CanStartRecording), request.returnValue,
                             request.reply.GetAllocator());
    return true;
}

bool ExperimentControlViewModel::HandleStartRecording(Request& request)
{
    ParamReader keys(request.params);
    bool runningCode = false;
    bool remote = false;
    int runNumber = 0;
    // The results of the single calls are not tested here. The reader remembers a refusal, and one
    // look at Refused() further down covers all the keys.
    keys.RequireBool(JSONKey_RunningCode, runningCode);
    keys.RequireBool(JSONKey_RemoteRecording, remote);
    // Required with a remote recording; its value is not used.
    if (remote)
        keys.RequireInt(JSONKey_RunNumber, runNumber);
    // The sampling options are read from the same parameter object as the other keys. Nothing has
    // been changed up to this point, so a request with unreadable options leaves the experiment as
    // it was.
    const SamplingOptionsLite options(request.params);
    if (keys.Refused() || !options.IsRead())
        return false;
    // Drops the number taken from the request. StartRecording fills in the number of the new run,
    // and the reply contains it only if the start succeeded.
    runNumber = 0;
    request.returnValue = StartRecording(runningCode, remote, options, runNumber);
    if (request.returnValue)
        request.result.AddMember(rapidjson::StringRef(JSONKey_RunNumber), runNumber, request.reply.GetAllocator());
    return true;
}

bool ExperimentControlViewModel::HandleStopRecording(Request& request)
{
    request.returnValue = StopRecording();
    return true;
}

bool ExperimentControlViewModel::HandleDeleteRuns(Request& request)
{
    ParamReader keys(request.params);
    int target = 0;
    int runNumber = 0;
    if (!keys.RequireInt(JSONKey_TargetRuns, target) || !keys.RequireInt(JSONKey_RunNumber, runNumber))
        return false;
    // A negative number must not reach the cast: -1 would become 4294967295 with a 32-bit unsigned
    // int. Target -1 and run 0 are passed instead, even when the request asked for all runs or the
    // last run, where the number would not matter.
    request.returnValue = runNumber >= 0 ? DeleteRuns(TargetRuns::Enum(target), unsigned(runNumber))
                                         : DeleteRuns(TargetRuns::Enum(-1), 0);
    // Sent whether or not a run was deleted, because the experiment time may differ once runs are
    // gone.
    RefreshExperimentTime();
    return true;
}

bool ExperimentControlViewModel::HandleClearCondition(Request& request)
{
    ParamReader keys(request.params);
    int action = 0;
    if (!keys.RequireInt(JSONKey_ConditionAction, action))
        return false;
    ClearCondition(ConditionAction::Enum(action));
    return true;
}

bool ExperimentControlViewModel::HandleSetTimeCondition(Request& request)
{
    ParamReader keys(request.params);
    int action = 0;
    double threshold = 0.0;
    if (!keys.RequireInt(JSONKey_ConditionAction, action)
        || !keys.RequireNumber(JSONKey_ConditionValueThreshold, threshold))
        return false;
    // The request brings a bare number without a unit. SetTimeCondition does not convert a
    // Unitless threshold, so 5 stays 5.
    SetTimeCondition(ConditionAction::Enum(action), ZPhysicalQuantity(threshold, ZData::UnitType::Unitless));
    return true;
}

bool ExperimentControlViewModel::HandleSetMeasurementCondition(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID measurement;
    int action = 0;
    double threshold = 0.0;
    int behavior = 0;
    bool keep = false;
    double span = 0.0;
    keys.RequireId(JSONKey_MeasurementEUID, measurement);
    keys.RequireInt(JSONKey_ConditionAction, action);
    keys.RequireNumber(JSONKey_ConditionValueThreshold, threshold);
    keys.RequireInt(JSONKey_ConditionValueBehavior, behavior);
    keys.RequireBool(JSONKey_ConditionKeepPreStartData, keep);
    keys.RequireNumber(JSONKey_ConditionPreStartDataTimeSpan, span);
    if (keys.Refused())
        return false;
    // The integers are cast to enum types without a range check. An action without a case is
    // stopped later by ConditionOf, which gives null for it. The time span goes on as a plain
    // number that SetMeasurementCondition takes as seconds.
    SetMeasurementCondition(ConditionAction::Enum(action), measurement,
                            ZPhysicalQuantity(threshold, ZData::UnitType::Unitless),
                            ZData::TriggerMode::Enum(behavior), keep, ZDataValue(span));
    return true;
}

bool ExperimentControlViewModel::HandleSetCommonSampleRate(Request& request)
{
    ParamReader keys(request.params);
    double rate = 0.0;
    int unit = 0;
    if (!keys.RequireNumber(JSONKey_SampleRate, rate) || !keys.RequireInt(JSONKey_MeasurementUnitType, unit))
        return false;
    // The number has no meaning without the unit sent beside it, so both are required and travel
    // together in the SamplingRate.
    SetCommonSampleRate(SamplingRate(rate, ZData::UnitType::Enum(unit)));
    return true;
}

bool ExperimentControlViewModel::HandleSetDataCollectionOptions(Request& request)
{
    ParamReader keys(request.params);
    int mode = 0;
    int unit = 0;
    double rate = 0.0;
    if (!keys.RequireInt(JSONKey_RecordingMode, mode) || !keys.RequireInt(JSONKey_MeasurementUnitType, unit)
        || !keys.RequireNumber(JSONKey_SampleRate, rate))
        return false;
    SetDataCollectionOptions(ZData::RecordingMode::Enum(mode), SamplingRate(rate, ZData::UnitType::Enum(unit)));
    return true;
}

bool ExperimentControlViewModel::HandleKeepSamples()
{
    KeepSamples();
    return true;
}

// Without a shim there is nothing to reset, and the request still counts as successful.
bool ExperimentControlViewModel::HandleResetHardware()
{
    qDebug() << "ECVM:ResetHardware()";
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->ResetHardware();
    return true;
}

bool ExperimentControlViewModel::HandleRenameRun(Request& request)
{
    ParamReader keys(request.params);
    int runNumber = 0;
    QString name;
    if (!keys.RequireInt(JSONKey_RunNumber, runNumber) || !keys.RequireString(JSONKey_RunName, name))
        return false;
    // The test for a negative number stands first, so the cast to unsigned only sees valid values.
    // A refused number gives ReturnValue false, not a parameter error.
    request.returnValue = runNumber >= 0 && RenameRun(unsigned(runNumber), name);
    return true;
}

bool ExperimentControlViewModel::HandleRefreshAllRunInfo(Request& request)
{
    request.returnValue = RefreshAllRunInfo(request.result, request.reply);
    return true;
}

bool ExperimentControlViewModel::HandleCompleteHandshake()
{
    CompleteHandshake();
    return true;
}

bool ExperimentControlViewModel::HandleSetSensorSampleRate(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID sensor;
    double rate = 0.0;
    int unit = 0;
    keys.RequireId(JSONKey_SensorEUID, sensor);
    keys.RequireNumber(JSONKey_SampleRate, rate);
    keys.RequireInt(JSONKey_MeasurementUnitType, unit);
    if (keys.Refused())
        return false;
    request.returnValue = SetSensorSampleRate(sensor, SamplingRate(rate, ZData::UnitType::Enum(unit)));
    return true;
}

bool ExperimentControlViewModel::HandleSetTargetSensor(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID sensor;
    if (!keys.RequireId(JSONKey_TargetSensor, sensor))
        return false;
    request.returnValue = SetTargetSensor(sensor);
    return true;
}

bool ExperimentControlViewModel::HandleSetUseCommonSampleRate(Request& request)
{
    ParamReader keys(request.params);
    bool use = false;
    if (!keys.RequireBool(JSONKey_Value, use))
        return false;
    if (ExperimentControls::IExperimentSettings* settings = Current())
        settings->_SetUseCommonSamplingRate(use);
    return true;
}

bool ExperimentControlViewModel::HandleApplySamplingOptions(Request& request)
{
    const SamplingOptionsLite options(request.params);
    // The options are read completely before one of them is applied, so a malformed request cannot
    // leave the settings half changed.
    if (!options.IsRead())
        return false;
    ApplySamplingOptions(options);
    return true;
}

bool ExperimentControlViewModel::HandleStartHarvestingData(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID interfaceID;
    int runNumber = 0;
    bool deleteLogged = false;
    keys.RequireId(JSONKey_InterfaceEUID, interfaceID);
    keys.RequireInt(JSONKey_RunNumber, runNumber);
    keys.RequireBool(JSONKey_DeleteLoggedData, deleteLogged);
    if (keys.Refused())
        return false;
    // Parallel lists: entry i of periods belongs to entry i of sensors. They go out under the same
    // keys that HandleStartHarvestingRemoteData reads, so the order of both must be kept.
    QList<ExperimentUID> sensors;
    QVector<double> periods;
    request.returnValue = StartHarvestingData(interfaceID, runNumber, sensors, periods, deleteLogged);
    // A refusal, for instance because the control is not idle, is no parameter error. The handler
    // returns true, and the reply holds ReturnValue false without run number or lists.
    if (!request.returnValue)
        return true;
    auto& allocator = request.reply.GetAllocator();
    request.result.AddMember(rapidjson::StringRef(JSONKey_RunNumber), runNumber, allocator);
    rapidjson::Value ids(rapidjson::kArrayType);
    for (const ExperimentUID& id : qAsConst(sensors))
        ids.PushBack(Utf8(id.toString(QUuid::WithBraces), allocator), allocator);
    // Filled with the sample periods that GetSamplePeriod delivered, although the key speaks of
    // rates. The receiving side hands the numbers straight to SetSamplePeriod, so they must not be
    // turned into frequencies here.
    rapidjson::Value rates(rapidjson::kArrayType);
    for (double period : qAsConst(periods))
        rates.PushBack(period, allocator);
    request.result.AddMember(rapidjson::StringRef(JSONKey_SensorEUIDs), ids, allocator);
    request.result.AddMember(rapidjson::StringRef(JSONKey_SensorRates), rates, allocator);
    return true;
}

bool ExperimentControlViewModel::HandleStartHarvestingRemoteData(Request& request)
{
    ParamReader keys(request.params);
    const rapidjson::Value* ids = keys.Require(JSONKey_SensorEUIDs, ParamType::StringArray);
    const rapidjson::Value* rates = keys.Require(JSONKey_SensorRates, ParamType::NumberArray);
    int runNumber = 0;
    keys.RequireInt(JSONKey_RunNumber, runNumber);
    // The order of the tests matters. After a refusal the pointers may be null, and the short
    // circuit keeps ids and rates from being dereferenced. Arrays of unequal length are refused
    // because their entries are paired by index.
    if (keys.Refused() || ids->Size() != rates->Size())
        return false;
    StartHarvestingRemoteData(*ids, *rates, runNumber);
    request.result.AddMember(rapidjson::StringRef(JSONKey_RunNumber), runNumber, request.reply.GetAllocator());
    return true;
}

bool ExperimentControlViewModel::HandleGetValidSamplingRates(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID sensor;
    if (!keys.RequireId(JSONKey_SensorEUID, sensor))
        return false;
    ExperimentControls::IExperimentSettings* settings = Current();
    ExperimentControls::ISensorSettings* sensorSettings
            = settings ? settings->GetSensorSettings().value(sensor, nullptr) : nullptr;
    // Covers both a missing experiment and a sensor without settings. The request itself was well
    // formed, so the handler returns true and only ReturnValue tells of the failure; no list is
    // added.
    if (!sensorSettings) {
        request.returnValue = false;
        return true;
    }
    auto& allocator = request.reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    // The settings may describe something that is not a hardware sensor. The cast then gives null,
    // and the reply carries an empty list with ReturnValue still true.
    if (auto* hardwareSensor = dynamic_cast<Zelka::ISensor*>(sensorSettings->GetSensorinfo())) {
        ExperimentControls::IExperimentControl* control = Control();
        const QVector<SamplingRate> rates = control ? control->GetAllSamplingRates(hardwareSensor)
                                                    : QVector<SamplingRate>();
        for (const SamplingRate& rate : rates) {
            rapidjson::Value item(rapidjson::kObjectType);
            item.AddMember(rapidjson::StringRef(JSONKey_Value), rate.GetValue(), allocator);
            item.AddMember(rapidjson::StringRef(JSONKey_UnitType), int(rate.GetUnit()), allocator);
            list.PushBack(item, allocator);
        }
    }
    // The list is added under the same key that HandleRequest uses for the whole result, so the
    // page finds it nested, as result inside result.
    request.result.AddMember(rapidjson::StringRef(JSONKey_result), list, allocator);
    return true;
}

bool ExperimentControlViewModel::HandleSetSensorsTurnedOn(Request& request)
{
    ParamReader keys(request.params);
    const rapidjson::Value* ids = keys.Require(JSONKey_SensorEUIDs, ParamType::StringArray);
    const rapidjson::Value* states = keys.Require(JSONKey_States, ParamType::BoolArray);
    if (keys.Refused() || ids->Size() != states->Size())
        return false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    // Works sensor by sensor and undoes nothing. With three ids of which the second is unknown,
    // the first and third are still switched and ReturnValue is false, so false does not mean that
    // nothing changed.
    for (rapidjson::SizeType i = 0; i < ids->Size(); ++i) {
        const ExperimentUID id(QString::fromUtf8((*ids)[i].GetString(), int((*ids)[i].GetStringLength())));
        Zelka::ISensor* sensor = hardware && !id.isNull() ? hardware->GetSensor(id) : nullptr;
        if (!sensor) {
            request.returnValue = false;
            continue;
        }
        sensor->SetSensorTurnedOn((*states)[i].GetBool());
    }
    return true;
}

bool ExperimentControlViewModel::HandleGetSamplingConditionsInfo(Request& request)
{
    ParamReader keys(request.params);
    ExperimentUID interfaceID;
    if (!keys.RequireId(JSONKey_InterfaceEUID, interfaceID))
        return false;
    GetSamplingConditionsInfo(interfaceID, request.result, request.reply);
    return true;
}

bool ExperimentControlViewModel::StartRecording(bool runningCode, bool remote, const SamplingOptionsLite& options,
                                                int& runNumber)
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return false;
    // The flag is set only for the duration of this call. It is in place before the control is
    // asked whether it can start, and it is cleared at the end whether or not the start succeeded.
    // A new early return between the two calls would leave it set.
    control->SetRunningCode(runningCode);
    bool started = false;
    // A remote recording skips the question whether the control can start; for a local one the
    // answer must be yes. Refused starts leave the settings untouched, since the options are
    // applied inside this branch.
    if (remote || control->GetCanStartRecording()) {
        if (ExperimentControls::IExperimentSettings* settings = Current())
            settings->SetRemoteRecording(remote);
        // Has to come before the start. The condition methods act only while the control is idle,
        // so once recording runs the start and stop conditions from the options would be ignored.
        ApplySamplingOptions(options);
        started = control->StartRecording(mRecordingRunID);
        if (started) {
            // The control has filled mRecordingRunID at this point; the caller gets the plain
            // number for the reply. The id stays set until StopRecording replaces it with a
            // default one.
            runNumber = int(mRecordingRunID.GetValue());
            mExperimentTimeRefreshTimer.SetInterval(mExperimentTimeRefreshInterval);
            mExperimentTimeRefreshTimer.Start();
            // Counts only starts that succeeded while the scope count is above zero.
            if (mScopeCount > 0)
                ++mRecordingsInScopeMode;
        }
    }
    control->SetRunningCode(false);
    return started;
}

bool ExperimentControlViewModel::StopRecording()
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return false;
    // Only these three states have an activity to stop. In any other state, or without a control,
    // the method returns false and leaves the timer and the run id alone.
    const State::Enum state = control->GetState();
    if (state != State::Waiting && state != State::Recording && state != State::Monitoring)
        return false;
    control->StopActivity();
    mExperimentTimeRefreshTimer.Stop();
    mRecordingRunID = Namespaces::ZNumberedObjectID();
    return true;
}

// Transfers a complete set of options to the settings, the conditions and the hardware. It returns
// true on each path, even without a current experiment, so the result says nothing about what was
// applied. Conditions change only if the control is idle, while modes and rates are set
// regardless.
bool ExperimentControlViewModel::ApplySamplingOptions(const SamplingOptionsLite& options)
{
    ExperimentControls::IExperimentSettings* settings = Current();
    if (!settings)
        return true;
    // In scope mode the options are not used at all: no recording mode, condition or sensor rate
    // is taken from them. The common rate is switched off first, and the rates then come from
    // AdjustSampleRatesForScope.
    if (mScopeCount > 0) {
        settings->_SetUseCommonSamplingRate(false);
        AdjustSampleRatesForScope();
        return true;
    }
    settings->SetRecordingMode(options.mRecordingMode);
    settings->SetCommonSamplingRate(options.mCommonSampleRate);
    settings->_SetUseCommonSamplingRate(options.mUseCommonSampleRate);
    // A target sensor is set only when sensors have rates of their own; with a common rate a
    // default id is stored instead. The active sensor on the next line gets the target in both
    // cases.
    settings->SetTargetSensor(options.mUseCommonSampleRate ? ExperimentUID() : options.mTargetSensor);
    settings->SetActiveSensor(options.mTargetSensor, false);

    // Type 0 is a time condition and type 1 a measurement condition; an enabled condition of any
    // other type leaves the existing one as it is. A pre-record time of 2 keeps earlier data and
    // gives buffers of 2 s, while 0 keeps none.
    const SamplingOptionsLite::StartStopCondition& start = options.mStartCondition;
    if (!start.mEnabled)
        ClearCondition(ConditionAction::StartCondition);
    else if (start.mType == 0)
        SetTimeCondition(ConditionAction::StartCondition, start.mThreshold);
    else if (start.mType == 1)
        SetMeasurementCondition(ConditionAction::StartCondition, start.mMeasurementEUID, start.mThreshold,
                                start.mTriggerMode, start.mPreRecordTime > 0.0, ZDataValue(start.mPreRecordTime));
    // Same choice as for the start, except that a stop condition keeps no earlier data: the flag
    // is false and the time span 0 whatever the options contain.
    const SamplingOptionsLite::StartStopCondition& stop = options.mStopCondition;
    if (!stop.mEnabled)
        ClearCondition(ConditionAction::StopCondition);
    else if (stop.mType == 0)
        SetTimeCondition(ConditionAction::StopCondition, stop.mThreshold);
    else if (stop.mType == 1)
        SetMeasurementCondition(ConditionAction::StopCondition, stop.mMeasurementEUID, stop.mThreshold,
                                stop.mTriggerMode, false, ZDataValue(0.0));

    Zelka::IZelka* hardware = Zelka::Hardware();
    for (auto it = options.mSensorsSamplingOptions.constBegin(); it != options.mSensorsSamplingOptions.constEnd();
         ++it) {
        // The settings may have changed while the rates were applied: looked up each time.
        ExperimentControls::ISensorSettings* sensorSettings = settings->GetSensorSettings().value(it.key(), nullptr);
        // Sensors named in the options but absent from the settings are skipped entirely, so their
        // hardware period is not touched either.
        if (!sensorSettings)
            continue;
        // The rate goes to two places that have to agree. The settings take it with its unit,
        // while the hardware sensor takes a period in seconds, so 20 Hz arrives there as 0.05. A
        // sensor that the hardware does not know gets only the settings part.
        const SamplingRate rate = it.value().mCurrentRate;
        sensorSettings->SetSamplingRate(rate, true);
        if (Zelka::ISensor* sensor = hardware ? hardware->GetSensor(it.key()) : nullptr)
            sensor->SetSamplePeriod(rate.toSeconds().GetValue());
    }
    return true;
}

bool ExperimentControlViewModel::SetDataCollectionOptions(ZData::RecordingMode::Enum mode, const SamplingRate& rate)
{
    ExperimentControls::IExperimentSettings* settings = Current();
    if (!settings)
        return true;
    settings->SetRecordingMode(mode);
    // Iterates over its own copy of the collection, so a change to the settings' collection while
    // rates are being set does not disturb the loop. The entries are pointers, so the rates still
    // reach the real sensor settings.
    const ExperimentControls::SensorSettingsCollection sensors = settings->GetSensorSettings();
    for (ExperimentControls::ISensorSettings* sensorSettings : sensors)
        if (sensorSettings)
            sensorSettings->SetSamplingRate(rate, false);
    return true;
}

bool ExperimentControlViewModel::SetCommonSampleRate(const SamplingRate& rate)
{
    if (ExperimentControls::IExperimentSettings* settings = Current())
        settings->SetCommonSamplingRate(rate);
    return true;
}

bool ExperimentControlViewModel::SetSensorSampleRate(const ExperimentUID& sensor, const SamplingRate& rate)
{
    ExperimentControls::IExperimentSettings* settings = Current();
    ExperimentControls::ISensorSettings* sensorSettings
            = settings ? settings->GetSensorSettings().value(sensor, nullptr) : nullptr;
    // A missing experiment and an unknown sensor end here alike; the false becomes ReturnValue in
    // the reply.
    if (!sensorSettings) {
        qDebug() << "SetSensorSampleRate" << ": No sensor EUID = " << sensor.toString();
        return false;
    }
    sensorSettings->SetSamplingRate(rate, false);
    return true;
}

bool ExperimentControlViewModel::SetTargetSensor(const ExperimentUID& sensor)
{
    ExperimentControls::IExperimentSettings* settings = Current();
    // The sensor must already have settings, otherwise neither the target nor the active sensor is
    // changed.
    if (!settings || !settings->GetSensorSettings().contains(sensor)) {
        qDebug() << "SetTargetSensor" << ": No sensor EUID = " << sensor.toString();
        return false;
    }
    settings->SetTargetSensor(sensor);
    // The second argument is true here, whereas ApplySamplingOptions passes false when it sets the
    // active sensor.
    settings->SetActiveSensor(sensor, true);
    return true;
}

bool ExperimentControlViewModel::DeleteRuns(TargetRuns::Enum target, unsigned int runNumber)
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return false;
    // With no runs the method returns false for each target, including the one for all runs. The
    // list also serves to check a single run number below.
    const QList<unsigned int> runs = control->GetRunIDs();
    if (runs.isEmpty())
        return false;
    switch (target) {
    case TargetRuns::AllRuns:
        control->DeleteAllRuns(false, ZData::DeleteRunReason::UserDeletedAllRuns);
        return true;
    case TargetRuns::LastRun:
        control->DeleteLastRun(false, ZData::DeleteRunReason::UserDeletedRun);
        return true;
    // The only target that uses runNumber. A number that is not in the control's list is refused
    // before an id is built from it.
    case TargetRuns::RunNumber:
        if (!runs.contains(runNumber))
            return false;
        control->DeleteRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, runNumber), false,
                           ZData::DeleteRunReason::UserDeletedRun);
        return true;
    }
    // Reached when the target matches no case, which can happen because the value comes from a
    // cast integer.
    return false;
}

bool ExperimentControlViewModel::RenameRun(unsigned int runNumber, const QString& name)
{
    ZData::IDataParameterControl* parameters = ZData::RunParameterControl();
    // An empty name is refused, so a run cannot lose its name this way. The parameter set must
    // exist beforehand, since renaming is not meant to create one for an unknown run.
    if (name.isEmpty() || !parameters || !parameters->RunParameterSetExists(runNumber))
        return false;
    QVariant value(name);
    parameters->SetRunParameterValue(runNumber, ZData::DataParameter::RunName, value);
    return true;
}

// Builds one entry for each run known both to the control and to the parameter store, for example
// "3": {"runNumber": 3, "runName": "Run 3"}. It returns false if a collaborator is missing or the
// store lists no runs. If runs are listed but each one is skipped, it returns true with an empty
// object.
bool ExperimentControlViewModel::RefreshAllRunInfo(rapidjson::Value& result, JSONDocument& reply)
{
    ExperimentControls::IExperimentControl* control = Control();
    ZData::IDataParameterControl* parameters = ZData::RunParameterControl();
    if (!control || !parameters)
        return false;
    const QList<unsigned int> runs = control->GetRunIDs();
    const QVector<unsigned int> numbers = parameters->GetListOfRunParameterIDs();
    if (numbers.isEmpty())
        return false;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value all(rapidjson::kObjectType);
    for (unsigned int number : numbers) {
        QVariant name;
        // A run is left out if the control no longer lists it or its name cannot be read.
        // GetRunParameterValue signals success with 0, so a nonzero result means that name was not
        // filled in.
        if (!runs.contains(number)
            || parameters->GetRunParameterValue(name, number, ZData::DataParameter::RunName) != 0)
            continue;
        rapidjson::Value info(rapidjson::kObjectType);
        info.AddMember("runNumber", number, allocator);
        info.AddMember("runName", Utf8(name.toString(), allocator), allocator);
        // The key is made from the number at run time, so it is copied into the document by Utf8.
        // The plain literals above need no copy.
        all.AddMember(Utf8(QString::number(number), allocator), info, allocator);
    }
    result.AddMember(rapidjson::StringRef(kAllRunInfo), all, allocator);
    return true;
}

bool ExperimentControlViewModel::RefreshExperimentTime()
{
    ExperimentControls::IExperimentControl* control = Control();
    // Without a control the event still goes out, with time 0.
    const double time = control ? control->GetExperimentTime().GetValue() : 0.0;
    RaiseEvent(QLatin1String(kExperimentTimeChanged),
               QStringLiteral("Time: %1").arg(SamplingOptionsText::Number(time)));
    return true;
}

// Gives null without a current experiment and for an action that has no case. Requests cast plain
// integers to this enum, so this is where an unknown action is caught; callers have to test the
// result.
Conditions::ICondition* ExperimentControlViewModel::ConditionOf(ConditionAction::Enum action) const
{
    ExperimentControls::IExperimentSettings* settings = Current();
    if (!settings)
        return nullptr;
    switch (action) {
    case ConditionAction::StartCondition:
        return settings->GetStartCondition();
    case ConditionAction::StopCondition:
        return settings->GetStopCondition();
    }
    return nullptr;
}

bool ExperimentControlViewModel::ClearCondition(ConditionAction::Enum action)
{
    // The idle test comes first, so while a recording runs or waits the condition is not even
    // fetched and the method returns false.
    Conditions::ICondition* condition = IsIdle() ? ConditionOf(action) : nullptr;
    if (!condition)
        return false;
    condition->SetActive(false);
    // Must stay ahead of SetDataSource. The release finds the source by the id that the next line
    // overwrites.
    ReleaseSource(*condition);
    condition->SetDataSource(ZData::NullDataSourceID);
    return true;
}

bool ExperimentControlViewModel::SetTimeCondition(ConditionAction::Enum action, const ZPhysicalQuantity& threshold)
{
    Conditions::ICondition* condition = IsIdle() ? ConditionOf(action) : nullptr;
    if (!condition)
        return false;
    // Gives back the reference on the former source while the condition still holds its id. The
    // timer's id then takes its place.
    ReleaseSource(*condition);
    condition->SetDataSource(DataTimerID());
    condition->SetActive(true);
    // A time unit becomes seconds; any other unit (0 from the page's request) keeps its value.
    ZDuration seconds(threshold, threshold.GetUnit());
    // Seconds need no conversion, and CanConvertTo keeps ConvertTo from being called on a unit
    // that is no time, such as Unitless. A threshold of 2 minutes ends as 120, while a bare 5 is
    // left as 5.
    if (seconds.GetUnit() != ZData::UnitType::Seconds && seconds.CanConvertTo(ZData::UnitType::Seconds))
        seconds.ConvertTo(ZData::UnitType::Seconds);
    condition->SetValueThreshold(seconds);
    // Takes the threshold as it was passed in, not the converted one. With a threshold of 5, a
    // start condition gets offset 5 and a stop condition offset 0, in the unit of the threshold.
    condition->SetValueOffset(action == ConditionAction::StartCondition
                                      ? threshold
                                      : ZPhysicalQuantity(0.0, threshold.GetUnit()));
    condition->SetKeepPreTriggeredData(false);
    // Elapsed time only grows, so the threshold is met by crossing it from below. This call and
    // its neighbours also replace values that an earlier measurement condition may have left, such
    // as a falling edge or a buffer of 2 s.
    condition->SetBehavior(ZData::TriggerMode::PositiveEdge);
    condition->SetDataLength(Conditions::ConditionBuffers(SecondsOf(0.0), SecondsOf(0.0)));
    return true;
}

bool ExperimentControlViewModel::SetMeasurementCondition(ConditionAction::Enum action,
                                                         const ExperimentUID& measurement,
                                                         const ZPhysicalQuantity& threshold,
                                                         ZData::TriggerMode::Enum mode, bool keepPreStartData,
                                                         const ZDataValue& preStartTimeSpan)
{
    Conditions::ICondition* condition = IsIdle() ? ConditionOf(action) : nullptr;
    if (!condition)
        return false;
    // The former source is released before the new one is counted. If both are the same source,
    // its count drops by one and rises by one and so ends unchanged.
    ReleaseSource(*condition);
    condition->SetDataSource(measurement);
    ZData::IDataSource* source = SourceOf(measurement);
    if (!source)
        return false;
    // Pairs with ReleaseSource, which gives the reference back when the condition is cleared or
    // set again. Each path that attaches a measurement here must add exactly one.
    source->AddMeasurementReference();
    condition->SetActive(!measurement.isNull());
    condition->SetValueThreshold(threshold);
    // A measurement is compared with the threshold itself, so the offset is 0. Setting it also
    // removes the offset that a time condition for the start may have left.
    condition->SetValueOffset(ZPhysicalQuantity(0.0, ZData::UnitType::Unitless));
    condition->SetKeepPreTriggeredData(keepPreStartData);
    condition->SetBehavior(mode);
    const double span = preStartTimeSpan.GetValue();
    // Both buffer lengths get the same span, taken as seconds: 2.0 gives 2 s for each.
    condition->SetDataLength(Conditions::ConditionBuffers(SecondsOf(span), SecondsOf(span)));
    return true;
}

// Starts a run from the data logged on one interface. Only a missing or busy control gives false.
// The sensors, periods and new run number are filled in once the control has accepted the start;
// before that the caller's values stay as they were.
bool ExperimentControlViewModel::StartHarvestingData(const ExperimentUID& interfaceID, int& runNumber,
                                                     QList<ExperimentUID>& sensors, QVector<double>& periods,
                                                     bool deleteLoggedData)
{
    ExperimentControls::IExperimentControl* control = Control();
    if (!control || control->GetState() != State::Idle)
        return false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IInterface* found = nullptr;
    if (hardware)
        for (Zelka::IInterface* candidate : hardware->GetInterfaces())
            if (candidate && candidate->GetInterfaceEUID() == interfaceID) {
                found = candidate;
                break;
            }
    // An interface that is not found is not reported as a failure: the lists stay empty and
    // runNumber keeps the number from the request.
    if (!found)
        return true;
    Zelka::SensorCollection harvested = found->GetSensors();
    Namespaces::ZNumberedObjectID run;
    if (!control->StartHarvestingData(harvested, run, false))
        return true;
    // Both lists are appended to in the same step and null sensors are skipped before either
    // grows, which keeps the indexes of the lists in line.
    for (Zelka::ISensor* sensor : qAsConst(harvested)) {
        if (!sensor)
            continue;
        sensors.append(sensor->GetUniqueID());
        periods.append(sensor->GetSamplePeriod(true));
    }
    runNumber = int(run.GetValue());
    // There are three outcomes. If deletion is asked for and works, the zero is cleared with true;
    // if deletion fails, it is not touched; if the data is kept, it is cleared with false. This
    // runs only after the control has accepted the harvest, so logged data is not deleted for a
    // refused one.
    if (deleteLoggedData) {
        if (found->DeleteLoggedData())
            found->ClearLoggingZero(true);
    } else {
        found->ClearLoggingZero(false);
    }
    return true;
}

bool ExperimentControlViewModel::StartHarvestingRemoteData(const rapidjson::Value& sensorIds,
                                                           const rapidjson::Value& periods, int& runNumber)
{
    ExperimentControls::IExperimentControl* control = Control();
    Zelka::IZelka* hardware = Zelka::Hardware();
    // The types are checked again although the request handler has done so, because this method
    // takes plain JSON values and can be called on its own. It returns true here too, leaving
    // runNumber as it was.
    if (!control || !sensorIds.IsArray() || !periods.IsArray())
        return true;
    Zelka::SensorCollection collection;
    for (rapidjson::SizeType i = 0; i < sensorIds.Size(); ++i) {
        // Sensors and periods are paired by index. A pair with a wrong type or without a period is
        // skipped and the rest still count.
        if (!sensorIds[i].IsString() || i >= periods.Size() || !periods[i].IsNumber())
            continue;
        const ExperimentUID id(QString::fromUtf8(sensorIds[i].GetString(), int(sensorIds[i].GetStringLength())));
        Zelka::ISensor* sensor = hardware && !id.isNull() ? hardware->GetSensor(id) : nullptr;
        if (!sensor)
            continue;
        // An id given twice enters the collection once, but its period is set each time, so the
        // last one wins. With periods 0.1 and 0.5 for the same sensor, 0.5 remains.
        if (!collection.contains(sensor))
            collection.append(sensor);
        sensor->SetSamplePeriod(periods[i].GetDouble());
    }
    Namespaces::ZNumberedObjectID run;
    // The periods are already set on the sensors at this point. The true marks this call apart
    // from the one in StartHarvestingData, which passes false. If the start is refused, the number
    // from the request stays in place.
    if (control->StartHarvestingData(collection, run, true))
        runNumber = int(run.GetValue());
    return true;
}

bool ExperimentControlViewModel::GetSamplingConditionsInfo(const ExperimentUID& interfaceID,
                                                           rapidjson::Value& result, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    Zelka::IZelka* hardware = Zelka::Hardware();
    const Zelka::SensorCollection hardwareSensors = hardware ? hardware->GetSensors() : Zelka::SensorCollection();
    ExperimentControls::IExperimentSettings* settings = Current();
    const ExperimentControls::SensorSettingsCollection sensorSettings
            = settings ? settings->GetSensorSettings() : ExperimentControls::SensorSettingsCollection();

    // The hardware manager's order first, then the remaining ids in id order.
    QList<ExperimentUID> ids;
    // Only sensors that also have settings are taken, each id once. If the hardware lists B, A and
    // D and the settings hold A, B and C, this loop gives B, A and the next one adds C; D is left
    // out.
    for (Zelka::ISensor* sensor : hardwareSensors)
        if (sensor && sensorSettings.contains(sensor->GetUniqueID()) && !ids.contains(sensor->GetUniqueID()))
            ids.append(sensor->GetUniqueID());
    for (auto it = sensorSettings.constBegin(); it != sensorSettings.constEnd(); ++it)
        if (!ids.contains(it.key()))
            ids.append(it.key());

    // The null id stands for all interfaces. It also decides how much is listed: for all
    // interfaces each measurement with its trigger flag, for a single interface only those that
    // support a hardware trigger.
    const bool allInterfaces = interfaceID == ZData::NullUniqueID;
    rapidjson::Value list(rapidjson::kArrayType);
    for (const ExperimentUID& id : qAsConst(ids)) {
        if (!allInterfaces) {
            // A sensor can be matched to an interface only through the hardware. One that is
            // unknown there, or has no interface, is dropped when a single interface is asked for.
            Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr;
            Zelka::IInterface* owner = sensor ? sensor->GetInterface() : nullptr;
            if (!owner || owner->GetInterfaceEUID() != interfaceID)
                continue;
        }
        ExperimentControls::ISensorSettings* entry = sensorSettings.value(id, nullptr);
        // The settings may describe something that is not a hardware sensor, in which case the
        // cast gives null and the entry is skipped, as is a sensor that is disabled or off.
        auto* sensor = entry ? dynamic_cast<Zelka::ISensor*>(entry->GetSensorinfo()) : nullptr;
        if (sensor && sensor->IsSensorEnabledAndOn())
            AddMeasurementInfoFromSensor(sensor, !allInterfaces, list, reply);
    }
    // These come straight from the hardware list, so neither settings nor the enabled state is
    // looked at. They are added only when all interfaces are listed.
    if (allInterfaces)
        for (Zelka::ISensor* sensor : hardwareSensors)
            if (sensor && sensor->IsPhotogateTimer())
                AddMeasurementInfoFromSensor(sensor, false, list, reply);

    rapidjson::Value associated(rapidjson::kArrayType);
    // Without a shim the array stays empty but is still sent, so the page can rely on the member
    // being there.
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->GetAssociatedSensorList(associated, reply);
    rapidjson::Value info(rapidjson::kObjectType);
    info.AddMember("associatedSensorList", associated, allocator);
    info.AddMember("MeasurementList", list, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_result), info, allocator);
    return true;
}

bool ExperimentControlViewModel::AddMeasurementInfoFromSensor(Zelka::ISensor* sensor, bool onlyTriggerable,
                                                              rapidjson::Value& list, JSONDocument& reply)
{
    if (!sensor)
        return false;
    auto& allocator = reply.GetAllocator();
    for (Zelka::IMeasurement* measurement : sensor->MeasurementsInfo()) {
        if (!measurement)
            continue;
        // Each listed measurement carries this flag, and it also acts as the filter when
        // onlyTriggerable is set.
        const bool supports = measurement->GetSupportsHardwareTrigger(nullptr);
        if (!supports && onlyTriggerable)
            continue;
        rapidjson::Value item(rapidjson::kObjectType);
        const ExperimentUID id = measurement->GetExperimentUID();
        item.AddMember("MeasurementEUID", Utf8(id.toString(QUuid::WithBraces), allocator), allocator);
        item.AddMember("MeasurementName", Utf8(measurement->GetName(), allocator), allocator);
        item.AddMember("SupportsTrigger", supports, allocator);
        // The unit comes from the repository, not from the sensor. If there is no data source for
        // the measurement, the member is left out, so a reader of the list must cope without it.
        if (ZData::IDataSource* source = SourceOf(id))
            item.AddMember("MeasurementUnit", Utf8(source->GetDefaultUnitString(), allocator), allocator);
        list.PushBack(item, allocator);
    }
    return true;
}

bool ExperimentControlViewModel::CompleteHandshake()
{
    // Set before the hardware is looked up, so the handshake counts as complete even when there is
    // none.
    mHandshakeComplete = true;
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return true;
    // Raises a sensor-added event for each sensor the hardware already knows, so the page gets
    // their options without waiting for a new connection.
    for (Zelka::ISensor* sensor : hardware->GetSensors()) {
        if (!sensor)
            continue;
        const int id = sensor->GetSensorID();
        // The three texts go into one arg call on purpose. Qt then replaces all markers in a
        // single pass, so a %2 or %3 that happens to occur inside the JSON text is not taken for a
        // marker, as it would be with chained calls.
        RaiseEvent(QLatin1String(kSensorAdded),
                   QStringLiteral(" SamplingOptions: %1, SensorSamplingOptions: %2, IsBLESensor: %3")
                       .arg(SamplingOptionsToJSON(), SensorSamplingOptionsToJSON(sensor),
                            ZData::SensorID::IsWirelessSensor(id) ? QStringLiteral("1") : QStringLiteral("0")));
    }
    return true;
}

bool ExperimentControlViewModel::CanStartRecording() const
{
    ExperimentControls::IExperimentControl* control = Control();
    return control && control->GetCanStartRecording();
}

bool ExperimentControlViewModel::KeepSamples()
{
    if (ExperimentControls::IExperimentControl* control = Control())
        control->KeepSample();
    return true;
}

bool ExperimentControlViewModel::SetUseCommonSampleRate(bool use)
{
    if (ExperimentControls::IExperimentSettings* settings = Current())
        settings->_SetUseCommonSamplingRate(use);
    return true;
}

bool ExperimentControlViewModel::SetRecordingMode(ZData::RecordingMode::Enum mode)
{
    if (ExperimentControls::IExperimentSettings* settings = Current())
        settings->SetRecordingMode(mode);
    return true;
}

// Reads the clock from the replay control. If that is missing, it returns false and leaves seconds
// untouched, so the caller must not use the value without testing the result.
bool ExperimentControlViewModel::GetExperimentClock(double& seconds) const
{
    ZData::IRepositoryRunControl* runControl = ZData::RepositoryRunControl();
    ZData::IDataReplayControl* replay = runControl ? runControl->GetDataReplayControl() : nullptr;
    if (!replay)
        return false;
    seconds = replay->GetCurrentReplayTime();
    return true;
}

bool ExperimentControlViewModel::GetRunIDs(QList<unsigned int>& runs) const
{
    ExperimentControls::IExperimentControl* control = Control();
    // The list is replaced, not added to. Without a control it becomes empty and the result is
    // still true, so an empty list does not tell a missing control from an experiment without
    // runs.
    runs = control ? control->GetRunIDs() : QList<unsigned int>();
    return true;
}

// Runs at each tick between a successful StartRecording and StopRecording. It needs nothing from
// the event arguments, since the time is read from the control.
void ExperimentControlViewModel::OnExperimentTimeRefreshTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    RefreshExperimentTime();
}
