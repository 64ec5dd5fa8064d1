/*
 * Gives the view models their common ground: the key and event texts shared with the page, the
 * frame in which a request is read and answered, and the forwarding of repository, recording and
 * bundle events to the page. A request passes from its function code through a dispatch callback
 * into the "result" member of the reply. Events travel the other way: delegates bound to this
 * object call the handlers, which format an argument text and hand it to RaiseEvent. Which runs
 * are followed depends on two shared maps, one from a watched bundle to its input and one counting
 * how many watched inputs show a measurement. A bundle must be set up before its source changes
 * count, and cleared while it is still in the map.
 */
#include "viewmodels/ViewModelBase.h"

#include "request/EventManager.h"
#include "request/JSONRPCInterface.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundle.h"
#include "Bundles/IDataBundle1D.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSymbolChangedEventArgs.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "JSON/JSONHelper.h"
#include "Repository/IRepository.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataMeasurementEventArgs.h"

#include <QList>

// Static, so one flag is shared by all view models rather than kept for each.
bool ViewModelBase::mIsOpening = false;

// These texts are what the page sees, and JSON names are case-sensitive, so a change here must be
// matched there. They are handed to rapidjson through StringRef, which keeps the pointer without
// copying; literals live as long as the program and so outlast every reply.
const char* const ViewModelBase::JSONKey_result = "result";
const char* const ViewModelBase::JSONKey_CommandResult = "cmdResult";
const char* const ViewModelBase::JSONKey_Function = "Function";
const char* const ViewModelBase::JSONKey_ReturnValue = "ReturnValue";
const char* const ViewModelBase::JSONKey_DataInterfaceID = "DataInterfaceID";
const char* const ViewModelBase::JSONKey_MeasurementEUID = "MeasurementEUID";
const char* const ViewModelBase::JSONKey_MeasurementID = "MeasurementID";
const char* const ViewModelBase::JSONKey_MeasurementName = "MeasurementName";
const char* const ViewModelBase::JSONKey_MeasurementType = "MeasurementType";
const char* const ViewModelBase::JSONKey_MeasurementDataType = "MeasurementDataType";
const char* const ViewModelBase::JSONKey_DataSetEUID = "DataSetEUID";
const char* const ViewModelBase::JSONKey_DataSetName = "DataSetName";
const char* const ViewModelBase::JSONKey_DataSetList = "DataSetList";
const char* const ViewModelBase::JSONKey_SensorEUID = "SensorEUID";
const char* const ViewModelBase::JSONKey_SensorEUIDs = "SensorEUIDs";
const char* const ViewModelBase::JSONKey_SensorRates = "SensorRates";
const char* const ViewModelBase::JSONKey_SensorID = "SensorID";
// Same text as JSONKey_UnitType further down, just as the next constant shares "UnitName" with
// JSONKey_UnitName. Adding both of a pair to one object would give it two members of the same
// name.
const char* const ViewModelBase::JSONKey_MeasurementUnitType = "UnitType";
const char* const ViewModelBase::JSONKey_MeasurementUnitName = "UnitName";
const char* const ViewModelBase::JSONKey_AuxMeasurementUnitName = "AuxUnitName";
const char* const ViewModelBase::JSONKey_MeasurementIsPreferred = "IsPreferred";
const char* const ViewModelBase::JSONKey_MeasurementDeleted = "MeasurementDeleted";
const char* const ViewModelBase::JSONKey_ChannelID = "ChannelID";
const char* const ViewModelBase::JSONKey_RunNumber = "RunNumber";
const char* const ViewModelBase::JSONKey_RunName = "RunName";
const char* const ViewModelBase::JSONKey_RunList = "RunList";
const char* const ViewModelBase::JSONKey_DataSymbol = "DataSymbol";
const char* const ViewModelBase::JSONKey_DataColor = "DataColor";
const char* const ViewModelBase::JSONKey_Statistics = "Statistics";
const char* const ViewModelBase::JSONKey_DataError = "DataError";
const char* const ViewModelBase::JSONKey_Error = "Error";
const char* const ViewModelBase::JSONKey_Error_Reason = "ErrorReason";
const char* const ViewModelBase::JSONKey_HWConnectError = "HWConnectError";
const char* const ViewModelBase::JSONKey_ConnectError = "ConnectError";
const char* const ViewModelBase::JSONKey_ConnectErrorFunction = "ConnectErrorFunction";
const char* const ViewModelBase::JSONKey_FromMeasurementID = "FromMeasurementID";
const char* const ViewModelBase::JSONKey_ToMeasurementID = "ToMeasurementID";
const char* const ViewModelBase::JSONKey_Enabled = "Enabled";
const char* const ViewModelBase::JSONKey_States = "States";
const char* const ViewModelBase::JSONKey_Name = "Name";
const char* const ViewModelBase::JSONKey_Qualifier = "Qualifier";
const char* const ViewModelBase::JSONKey_InterfaceEUID = "InterfaceEUID";
const char* const ViewModelBase::JSONKey_Measurements = "Measurements";
const char* const ViewModelBase::JSONKey_MeasurementOptions = "MeasurementOptions";
const char* const ViewModelBase::JSONKey_ShortName = "ShortName";
const char* const ViewModelBase::JSONKey_DataUnit = "DataUnit";
const char* const ViewModelBase::JSONKey_DefaultUnit = "DefaultUnit";
const char* const ViewModelBase::JSONKey_UnitName = "UnitName";
const char* const ViewModelBase::JSONKey_DefaultUnitName = "DefaultUnitName";
const char* const ViewModelBase::JSONKey_UnitType = "UnitType";
const char* const ViewModelBase::JSONKey_UnitTypeList = "UnitTypeList";
const char* const ViewModelBase::JSONKey_MinValue = "MinValue";
const char* const ViewModelBase::JSONKey_MinValueFormatted = "MinValueFormatted";
const char* const ViewModelBase::JSONKey_MaxValue = "MaxValue";
const char* const ViewModelBase::JSONKey_MaxValueFormatted = "MaxValueFormatted";
const char* const ViewModelBase::JSONKey_SlowestSampleRate = "SlowestSampleRate";
const char* const ViewModelBase::JSONKey_FastestSampleRate = "FastestSampleRate";
const char* const ViewModelBase::JSONKey_ScopeSamplingOptions = "ScopeSamplingOptions";
const char* const ViewModelBase::JSONKey_FromDataSourceID = "FromDataSourceID";
const char* const ViewModelBase::JSONKey_ToDataSourceID = "ToDataSourceID";
const char* const ViewModelBase::JSONKey_ToMeasurementName = "ToMeasurementName";
const char* const ViewModelBase::JSONKey_FirstDataIndex = "FirstDataIndex";
const char* const ViewModelBase::JSONKey_LastDataIndex = "LastDataIndex";
const char* const ViewModelBase::JSONKey_InputIndex = "InputIndex";
const char* const ViewModelBase::JSONKey_CanCalibrateMeasurement = "CanCalibrateMeasurement";
const char* const ViewModelBase::JSONKey_IsEnabled = "IsEnabled";
const char* const ViewModelBase::JSONKey_IsISEMeasurement = "IsISEMeasurement";
// For the sensor abilities the text is not the constant's name without its prefix, so look the
// text up here instead of deriving it.
const char* const ViewModelBase::JSONKey_CanCalibrateSensor = "calibrateSensor";
const char* const ViewModelBase::JSONKey_CanConfigureSensor = "configureSensor";
const char* const ViewModelBase::JSONKey_CanConfigureSensorISE = "configureISE";
const char* const ViewModelBase::JSONKey_CanZeroSensor = "zeroSensor";
const char* const ViewModelBase::JSONKey_HasChangeSign = "hasChangeSign";
const char* const ViewModelBase::JSONKey_ChangeSign = "changeSign";
const char* const ViewModelBase::JSONKey_HasConfigureItems = "hasConfigureItems";
const char* const ViewModelBase::JSONKey_ConfigureID = "ConfigureID";
const char* const ViewModelBase::JSONKey_ConfigureItems = "ConfigureItems";
const char* const ViewModelBase::JSONKey_ConfigureValues = "ConfigureValues";
const char* const ViewModelBase::JSONKey_numeric = "numeric";
const char* const ViewModelBase::JSONKey_ModifiedData = "ModifiedData";
const char* const ViewModelBase::JSONKey_PreRecording = "PreRecording";
const char* const ViewModelBase::JSONKey_Count = "Count";
const char* const ViewModelBase::JSONKey_RecordingStateChanged = "RecordingStateChanged";
const char* const ViewModelBase::JSONKey_RecordingState = "RecordingState";
const char* const ViewModelBase::JSONKey_PreviousRecordingState = "PreviousRecordingState";

// Event names go to EventManager as the name argument of RaiseEvent, apart from the JSON keys,
// even where the text is the same as a key's, as with "RecordingStateChanged".
const char* const ViewModelBase::JSEvent_AxisBoundsChanged = "AxisBoundsChanged";
const char* const ViewModelBase::JSEvent_DataInterfacesDeleted = "DataInterfacesDeleted";
const char* const ViewModelBase::JSEvent_DataInterfaceDataChanged = "DataInterfaceDataChanged";
const char* const ViewModelBase::JSEvent_DataSetColorChanged = "DataSetColorChanged";
const char* const ViewModelBase::JSEvent_RecordingStateChanged = "RecordingStateChanged";

namespace {

using Base = ViewModelBase;
using ReplacedDelegate = ZTwoArgDelegate<Base, Base, ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs&>;
using StateDelegate = ZTwoArgDelegate<Base, Base, ExperimentControls::IExperimentControl&,
                                      ExperimentControls::ZExperimentControlEventArgs&>;
using SourceChangedDelegate =
        ZTwoArgDelegate<Base, Base, ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs&>;
using SourceReplacedDelegate =
        ZTwoArgDelegate<Base, Base, ZData::IDataBundle&, ZData::ZInputDataSourceReplacedEventArgs&>;
using FormatterDelegate =
        ZTwoArgDelegate<Base, Base, ZData::IDataBundle&, ZData::ZInputNumberFormatterChangedEventArgs&>;
using AddedDelegate = ZTwoArgDelegate<Base, Base, ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs&>;
using DeletedDelegate = ZTwoArgDelegate<Base, Base, ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs&>;
using SymbolDelegate = ZTwoArgDelegate<Base, Base, ZData::IDataInfo&, ZData::ZDataSymbolChangedEventArgs&>;

// Stored as a bundle's watched input, it makes HandleDataSourceChanged accept a change on
// whichever input it happens. An inputIndex of -1 turns into this value when cast to unsigned.
const unsigned int kEveryInput = 0xFFFFFFFF;

const char* const kMeasurementReplaced = "MeasurementReplaced";
const char* const kRunAdded = "RunAdded";
const char* const kRunDeleted = "RunDeleted";
const char* const kInputNumberFormatterChanged = "InputNumberFormatterChanged";

// Ids are written with their braces, both as the address of an event and inside its arguments, so
// that both sides compare the same form of text.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// Null for a null source, for a type that is no data measurement and for a failed cast, so callers
// can test the result alone and skip sources that have no runs to follow.
ZData::IDataMeasurement* AsDataMeasurement(ZData::IDataSource* source)
{
    if (!source || !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZData::IDataMeasurement*>(source);
}

// Subscribing and unsubscribing share one call so that both directions always name the same event
// and the same delegate; a handler added to a Subscribe helper is then also taken off again.
template <class Event, class Delegate>
void Connect(bool subscribe, Event& event, const Delegate& delegate)
{
    if (subscribe)
        event.Subscribe(delegate);
    else
        event.Unsubscribe(delegate);
}

} // namespace

// Repository and experiment control may each be absent, and then that subscription is simply left
// out. What is subscribed here has its counterpart in the destructor; keep the two in step.
ViewModelBase::ViewModelBase(ExperimentUID id, ViewModelType::Enum type) : mViewModelID(id), mViewModelType(type)
{
    if (ZData::IRepository* repository = ZData::Repository())
        repository->DataSourceReplaced.Subscribe(ReplacedDelegate(this, &Base::OnMeasurementReplaced));
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        control->StateChangedEvent.Subscribe(StateDelegate(this, &Base::OnRecordingStateChanged));
}

// The delegates are built anew from the same object and method as in the constructor, which is
// what identifies the subscription to take off. The globals are asked for again and tested, since
// either may be gone by now.
ViewModelBase::~ViewModelBase()
{
    if (ZData::IRepository* repository = ZData::Repository())
        repository->DataSourceReplaced.Unsubscribe(ReplacedDelegate(this, &Base::OnMeasurementReplaced));
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        control->StateChangedEvent.Unsubscribe(StateDelegate(this, &Base::OnRecordingStateChanged));
    mViewModelID = ExperimentUID();
    mViewModelType = ViewModelType::None;
    mWatchedBundles.clear();
    mWatchedMeasurements.clear();
    // The host part detaches every remaining subscription.
}

// The event is addressed to this view model by its braced id. The argument text is a bare list of
// name:value pairs without enclosing braces, which is how the handlers below build it.
void ViewModelBase::RaiseEvent(QString eventName, const QString& argumentText)
{
    EventManager::Raise(Braced(GetViewModelEUID()), eventName, argumentText);
}

void ViewModelBase::RaiseEvent(QString, const rapidjson::Value&) {}

// There are three outcomes: true with the code in function; false with the invalid-parameters
// error when the reader refused the value; false with the reply untouched when there was no code
// to read but nothing was refused. Use function only after true.
bool ViewModelBase::RequestFunction(const rapidjson::Value& params, JSONDocument& reply, int& function)
{
    ParamReader read(params);
    if (read.Int(JSONKey_Function, function))
        return true;
    if (read.Refused())
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
    return false;
}

// The dispatch callback runs only when a function code was read. Its false means that the
// parameters were refused and becomes the invalid-parameters error; a failure of another kind has
// to be written into the reply or the result by the callback itself, which then returns true.
void ViewModelBase::AnswerRequest(const rapidjson::Value& params, JSONDocument& reply,
                                  const std::function<bool(int function)>& dispatch)
{
    int function = 0;
    if (!RequestFunction(params, reply, function))
        return;
    if (!dispatch(function))
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
}

// A value that is not given is no error: act is not called and the answer is still true. False
// comes only from a refused value, so the result can be returned straight from a dispatch
// callback.
bool ViewModelBase::WithOptionalInt(const rapidjson::Value& params, const char* key,
                                    const std::function<void(int value)>& act)
{
    ParamReader read(params);
    int value = 0;
    if (read.Int(key, value))
        act(value);
    return !read.Refused();
}

void ViewModelBase::AnswerInResult(const rapidjson::Value& params, JSONDocument& reply,
                                   const std::function<bool(int function, rapidjson::Value& result)>& dispatch)
{
    // The result is built outside the reply and joins it only after a successful dispatch, so a
    // refused request carries an error code and no half-filled "result". While dispatch runs, the
    // reply therefore does not yet hold this object. Members added to it must use the reply's
    // allocator, since its memory passes to the reply.
    rapidjson::Value result(rapidjson::kObjectType);
    bool answered = false;
    AnswerRequest(params, reply, [&](int function) { return answered = dispatch(function, result); });
    // AddMember moves the value: result is null afterwards and must not be filled any further.
    if (answered)
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

// The error goes into the reply's "result", whatever state that is in: an object keeps its members
// and gains the code and the function, while a missing one is created with the code alone. The
// search comes first because rapidjson's AddMember does not look for an existing name and would
// add a second "result".
void ViewModelBase::SetConnectError(JSONDocument& reply, int function, ViewModelErrorCode::Enum code)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value* result = JSONHelper::FindMember(reply, JSONKey_result);
    if (result && result->IsObject()) {
        result->AddMember(rapidjson::StringRef(JSONKey_ConnectError), int(code), allocator);
        result->AddMember(rapidjson::StringRef(JSONKey_ConnectErrorFunction), function, allocator);
        return;
    }
    if (result) {
        // A "result" that is no object gives way to the error object.
        result->SetObject();
        result->AddMember(rapidjson::StringRef(JSONKey_ConnectError), int(code), allocator);
        return;
    }
    rapidjson::Value error(rapidjson::kObjectType);
    error.AddMember(rapidjson::StringRef(JSONKey_ConnectError), int(code), allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), error, allocator);
}

// When the reply already has a "result" object, the code is added there and value is left alone.
// Otherwise value carries it, and SetObject first drops whatever value held. The second case is
// the one met inside an AnswerInResult callback, where the result has not joined the reply:
// members gathered before the error are lost, members added after it stay.
void ViewModelBase::SetDataError(JSONDocument& reply, rapidjson::Value& value, int code)
{
    auto& allocator = reply.GetAllocator();
    if (rapidjson::Value* result = JSONHelper::FindObject(reply, JSONKey_result)) {
        result->AddMember(rapidjson::StringRef(JSONKey_DataError), code, allocator);
        return;
    }
    value.SetObject();
    value.AddMember(rapidjson::StringRef(JSONKey_DataError), code, allocator);
}

void ViewModelBase::OnMeasurementReplaced(ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs& args)
{
    // The name is free text placed between quotes, so it is escaped first. All six parts go into a
    // single arg call, which replaces the markers in one pass; with chained calls, a "%1" inside a
    // measurement name would itself be taken for a marker.
    RaiseEvent(QLatin1String(kMeasurementReplaced),
               QStringLiteral("%1:'%2', %3:'%4', %5:'%6'")
                       .arg(QLatin1String(JSONKey_FromMeasurementID), Braced(args.mOldID),
                            QLatin1String(JSONKey_ToMeasurementID), Braced(args.mNewID),
                            QLatin1String(JSONKey_ToMeasurementName),
                            EventManager::EscapeJavascriptString(args.mName)));
}

// Only the bundle's id is sent, not its data, so the page has to ask for the new values itself.
void ViewModelBase::RaiseBundleDataChangedEvent(ZData::IDataBundle& bundle)
{
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceDataChanged),
               QStringLiteral("%1:\"%2\"").arg(QLatin1String(JSONKey_DataInterfaceID), Braced(bundle.GetBundleID())));
}

// The page learns only which input changed, for example InputIndex:2; neither the bundle's id nor
// the new formatter is part of the event.
void ViewModelBase::RaiseBundleNumberFormatterChanged(ExperimentUID, unsigned int inputIndex, const ZNumberFormatter&)
{
    RaiseEvent(QLatin1String(kInputNumberFormatterChanged),
               QStringLiteral("%1:%2").arg(QLatin1String(JSONKey_InputIndex), QString::number(inputIndex)));
}

void ViewModelBase::OnRecordingStateChanged(ExperimentControls::IExperimentControl&,
                                            ExperimentControls::ZExperimentControlEventArgs&)
{
    // The state is read from the control itself, not from the event's arguments, so both flags
    // describe the moment of the call. Without a control they keep their last values.
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    if (!control)
        return;
    // Every state other than Idle counts as running.
    mIsExperimentRunning = control->GetState() != ExperimentControls::State::Idle;
    ExperimentControls::IExperimentSettings* settings = control->GetCurrentSettings();
    // Manual needs a running experiment, so it falls back to false as soon as the state is Idle,
    // and it is also false when there are no current settings.
    mIsManualRecording =
            mIsExperimentRunning && settings && settings->GetRecordingMode() == ZData::RecordingMode::Manual;
}

void ViewModelBase::OnBundleDataSourceChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSourceChangedEventArgs& args)
{
    HandleDataSourceChanged(bundle.GetBundleID(), args.mInputIndex, args.mPreviousDataSource, args.mDataSource);
}

// A replaced source is treated just like a changed one: the runs of the old source are let go and
// those of the new one followed.
void ViewModelBase::OnBundleDataSourceReplaced(ZData::IDataBundle& bundle,
                                               ZData::ZInputDataSourceReplacedEventArgs& args)
{
    HandleDataSourceChanged(bundle.GetBundleID(), args.mInputIndex, args.mPreviousDataSource, args.mDataSource);
}

// Moves the run subscriptions from the previous source to the current one; either may be null,
// which is how setup and clearing use it. Changes of an unwatched bundle or of another input are
// ignored. The count for each measurement tells how many watched inputs show it. With two inputs
// on one measurement the count is 2: the first to leave makes it 1 and the runs stay followed, the
// second makes it 0, and the entry and the subscriptions go.
void ViewModelBase::HandleDataSourceChanged(ExperimentUID bundleID, unsigned int inputIndex,
                                            ZData::IDataSource* previous, ZData::IDataSource* current)
{
    const auto watched = mWatchedBundles.constFind(bundleID);
    if (watched == mWatchedBundles.constEnd())
        return;
    if (watched.value() != kEveryInput && watched.value() != inputIndex)
        return;
    if (ZData::IDataMeasurement* measurement = AsDataMeasurement(previous)) {
        // Its runs stay followed while another watched input still shows it.
        const auto shown = mWatchedMeasurements.find(measurement->GetID());
        // The count is lowered within this test, and only when an entry exists, as the end
        // iterator must not be dereferenced. Without an entry the measurement counts as no longer
        // shown and its events are cleared all the same.
        const bool stillShown = shown != mWatchedMeasurements.end() && --shown.value() > 0;
        if (!stillShown) {
            if (shown != mWatchedMeasurements.end())
                mWatchedMeasurements.erase(shown);
            ClearDataSetEvents(measurement);
        }
    }
    // Runs after the previous source was let go. If both are the same measurement with a count of
    // 1, it is erased and unsubscribed above, then comes back here with a count of 1 and fresh
    // subscriptions.
    if (ZData::IDataMeasurement* measurement = AsDataMeasurement(current)) {
        ++mWatchedMeasurements[measurement->GetID()];
        HandleDataSetEvents(measurement);
    }
}

// One bundle has one entry, so a second call for the same bundle does nothing, even with another
// input index; clear it first to watch a different input.
void ViewModelBase::SetupToHandleRunAndDataSetEvents(ZData::IDataBundle* bundle, int inputIndex)
{
    if (!bundle || mWatchedBundles.contains(bundle->GetBundleID()))
        return;
    SubscribeBundle(bundle, true);
    const unsigned int index = static_cast<unsigned int>(inputIndex);
    // The entry has to be in the map before the next call, which drops changes of bundles it does
    // not find there. That call, with no previous source, starts following the runs of the source
    // already connected, for which no change event would come.
    mWatchedBundles.insert(bundle->GetBundleID(), index);
    HandleDataSourceChanged(bundle->GetBundleID(), index, nullptr, bundle->GetDataSourceAccess(index));
}

// Undoes the setup in its own order: bundle events first, then the runs of the source now
// connected, then the entry. The bundle must still have its source at this point, since that is
// where the measurement to let go is read from.
void ViewModelBase::ClearHandlingOfRunAndDataSetEvents(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    SubscribeBundle(bundle, false);
    const auto watched = mWatchedBundles.constFind(bundle->GetBundleID());
    if (watched == mWatchedBundles.constEnd())
        return;
    const unsigned int index = watched.value();
    // Must come before the entry is removed; otherwise the bundle would not be found and the
    // measurement would keep its count and its subscriptions.
    HandleDataSourceChanged(bundle->GetBundleID(), index, bundle->GetDataSourceAccess(index), nullptr);
    mWatchedBundles.remove(bundle->GetBundleID());
}

void ViewModelBase::HandleDataSetEvents(ZData::IDataMeasurement* measurement)
{
    SubscribeDataSets(measurement, true);
}

void ViewModelBase::ClearDataSetEvents(ZData::IDataMeasurement* measurement)
{
    SubscribeDataSets(measurement, false);
}

// Covers a measurement's added and removed runs and the symbol of each run it has at this moment.
// Runs that come or go later are handled one by one in OnDataSetAdded and OnDataSetDeleted.
void ViewModelBase::SubscribeDataSets(ZData::IDataMeasurement* measurement, bool subscribe)
{
    if (!measurement)
        return;
    // A pointer to a virtual method calls the override, so a derived class that overrides
    // OnDataSetDeleted or OnDataSetAdded receives these events without subscribing itself.
    Connect(subscribe, measurement->DataSetRemovedEvent, DeletedDelegate(this, &Base::OnDataSetDeleted));
    Connect(subscribe, measurement->DataSetAddedEvent, AddedDelegate(this, &Base::OnDataSetAdded));
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
    for (ZData::IDataInfo* set : sets)
        if (set)
            Connect(subscribe, set->DataSymbolChanged, SymbolDelegate(this, &Base::OnDataSetSymbolChanged));
}

// Expects a bundle that is not null; both callers test it first.
void ViewModelBase::SubscribeBundle(ZData::IDataBundle* bundle, bool subscribe)
{
    Connect(subscribe, bundle->InputDataSourceChangedEvent,
            SourceChangedDelegate(this, &Base::OnBundleDataSourceChanged));
    Connect(subscribe, bundle->InputDataSourceReplacedEvent,
            SourceReplacedDelegate(this, &Base::OnBundleDataSourceReplaced));
}

// Kept apart from the run and data set events: it makes no entry among the watched bundles, and
// ClearHandlingOfNumberFormattedEvents is its counterpart.
void ViewModelBase::SetupToHandleNumberFormattedEvents(ZData::IDataBundle* bundle)
{
    if (bundle)
        bundle->InputNumberFormatterChangedEvent.Subscribe(
                FormatterDelegate(this, &Base::OnBundleNumberFormatterChanged));
}

void ViewModelBase::ClearHandlingOfNumberFormattedEvents(ZData::IDataBundle* bundle)
{
    if (bundle)
        bundle->InputNumberFormatterChangedEvent.Unsubscribe(
                FormatterDelegate(this, &Base::OnBundleNumberFormatterChanged));
}

namespace {

// Added and deleted runs share this form, for example MeasurementEUID:"{...}",RunNumber:3, with
// the id quoted and the number bare.
QString RunArguments(const ZData::IDataMeasurement& measurement, unsigned int runNumber)
{
    return QStringLiteral("%1:\"%2\",%3:%4")
            .arg(QLatin1String(ViewModelBase::JSONKey_MeasurementEUID), Braced(measurement.GetID()),
                 QLatin1String(ViewModelBase::JSONKey_RunNumber), QString::number(runNumber));
}

} // namespace

// A new run was not in the list when SubscribeDataSets went through it, so its symbol changes are
// subscribed here. An override that does not call this version loses both that subscription and
// the "RunAdded" event.
void ViewModelBase::OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args)
{
    if (args.mDataSet)
        args.mDataSet->DataSymbolChanged.Subscribe(SymbolDelegate(this, &Base::OnDataSetSymbolChanged));
    RaiseEvent(QLatin1String(kRunAdded), RunArguments(measurement, args.mGroupNumber));
}

// The run number is taken from the data set itself, and an event without a data set reports run 0.
// The symbol subscription ends here because a removed run no longer appears in the list that a
// later unsubscribe goes through.
void ViewModelBase::OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args)
{
    unsigned int runNumber = 0;
    if (args.mDataSet) {
        args.mDataSet->DataSymbolChanged.Unsubscribe(SymbolDelegate(this, &Base::OnDataSetSymbolChanged));
        runNumber = args.mDataSet->GetDataGroupNumber();
    }
    RaiseEvent(QLatin1String(kRunDeleted), RunArguments(measurement, runNumber));
}

void ViewModelBase::OnDataSetSymbolChanged(ZData::IDataInfo& dataSet, ZData::ZDataSymbolChangedEventArgs& args)
{
    // The page identifies a run by measurement and number, so a data set that belongs to no
    // measurement raises nothing.
    ZData::IDataMeasurement* measurement = dataSet.GetContainingMeasurement();
    if (!measurement)
        return;
    RaiseEvent(QLatin1String(JSEvent_DataSetColorChanged),
               QStringLiteral("%1:\"%2\",%3:%4,%5:\"%6\"")
                       .arg(QLatin1String(JSONKey_MeasurementEUID), Braced(measurement->GetID()),
                            QLatin1String(JSONKey_RunNumber), QString::number(dataSet.GetDataGroupNumber()),
                            QLatin1String(JSONKey_DataColor),
                            EventManager::EscapeJavascriptString(args.mSymbol.GetColor().GetRGBHexString())));
}

void ViewModelBase::OnBundleNumberFormatterChanged(ZData::IDataBundle& bundle,
                                                   ZData::ZInputNumberFormatterChangedEventArgs& args)
{
    RaiseBundleNumberFormatterChanged(bundle.GetBundleID(), args.mInputIndex, args.mCurrent);
}

// Null when there is no repository or it creates no bundle, so callers must test the result. The
// bundle is returned with time-interleaved alignment and preview data switched on, its preview
// window set to previewPoints; no input is connected and no event subscribed here.
ZData::IDataBundle1D* ViewModelBase::CreateMeterBundle(ZData::IDataBundleOwner* owner, int previewPoints)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataBundle1D* bundle = repository ? repository->CreateDataBundle1D(owner) : nullptr;
    if (!bundle)
        return nullptr;
    bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    bundle->SetRealignmentMode(2);
    bundle->SetUsePreviewData(true);
    bundle->SetPreviewWindowSize(previewPoints);
    return bundle;
}
