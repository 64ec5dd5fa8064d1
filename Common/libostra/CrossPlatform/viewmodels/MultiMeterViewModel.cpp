/*
 * Serves a page that shows the current values of several data bundles as bars on one shared axis.
 * Requests go through Dispatch to a handler that checks parameters and then changes state or
 * writes the reply, while bundle events travel the other way as page events. The bars live in
 * mBars, which ConnectToDataList extends but does not shrink, with mBarCount telling how many the
 * last list asked for. At most one bar, at mConnectedIndex, has its runs and data sets followed.
 * Connecting comes before reading, because ReadData covers mBarCount bars and widens the axis
 * bounds that connecting may have converted to another unit.
 */
#include "viewmodels/MultiMeterViewModel.h"

#include "viewmodels/GraphViewModel.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/IDataBundle1D.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSymbolChangedEventArgs.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtDebug>

const char* const MultiMeterViewModel::JSONKey_MeasurementEUIDList = "MeasurementIDList";
const char* const MultiMeterViewModel::JSONKey_Initialization = "Initialization";
const char* const MultiMeterViewModel::JSONKey_YDataString = "YDataString";
const char* const MultiMeterViewModel::JSONKey_YDataValue = "YDataValue";
const char* const MultiMeterViewModel::JSONKey_YStatString = "YStatString";
const char* const MultiMeterViewModel::JSONKey_BarIndex = "BarIndex";
const char* const MultiMeterViewModel::JSONKey_MultiMeterDataColor = "MultiMeterDataColor";
const char* const MultiMeterViewModel::JSONKey_MultiMeterDataSymbol = "MultiMeterDataSymbol";
const char* const MultiMeterViewModel::JSONKey_MultiMeterDataValues = "MultiMeterDataValues";
const char* const MultiMeterViewModel::JSONKey_MultiMeterDataInfoValues = "MultiMeterDataInfoValues";
const char* const MultiMeterViewModel::JSONKey_ConnectedIndex = "ConnectedIndex";
const char* const MultiMeterViewModel::JSONKey_GenericMeasName = "GenericMeasName";
const char* const MultiMeterViewModel::JSONKey_Horizontal = "Horizontal";

// Both events carry the same body from RaiseDataChangedEvent; they differ in whether the
// measurement or only the data set of the followed bar changed.
const char* const MultiMeterViewModel::JSEvent_DataInterfaceMeasurementChanged = "DataInterfaceMeasurementChanged";
const char* const MultiMeterViewModel::JSEvent_DataInterfaceDataSetChanged = "DataInterfaceDataSetChanged";

namespace {

using Meter = MultiMeterViewModel;
using Delegates = BundleDelegates<Meter>;
using SymbolDelegate = ZTwoArgDelegate<ViewModelBase, ViewModelBase, ZData::IDataInfo&,
                                       ZData::ZDataSymbolChangedEventArgs&>;

// The digits meter's keys, which the multi-meter shares.
const char* const kGetStatistics = "GetStatistics";
const char* const kStatisticType = "StatisticType";
const char* const kGenericIntValue = "GenericIntValue";
const char* const kStatisticsChanged = "StatisticsChanged";
const char* const kAxisLocked = "AxisLocked";
const char* const kDataBundle = "DataBundle";

const int kPreviewPoints = 25;
// OnStatsDataChanged sends exactly this many texts, however many statistics arrive, so an index
// into the list keeps its meaning.
const int kStatisticTexts = 7;
// The data group whose latest set a user-entered bar shows.
const ZData::DataParameter::DataGroup::Enum kUserEnteredGroup = ZData::DataParameter::DataGroup::UserEnteredData;

// Ids go out in this one form in replies and in page events, so the two can be compared as plain
// text.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The value must already be known to be a string, since the string getters of rapidjson require
// it. The handlers get that from the type they pass to ParamReader. The stored length is used, so
// the text need not be measured again.
ExperimentUID IdOf(const rapidjson::Value& value)
{
    return ExperimentUID(QString::fromUtf8(value.GetString(), int(value.GetStringLength())));
}

// An empty value reads as 0, an imaginary one as NaN.
double ValueOf(const ZDataValue& value)
{
    return value.IsEmpty() ? 0.0 : value.GetValue();
}

// Bits 8 to 15 of a unit code are its group. For example 0x0203 and 0x0207 both give 2 and can be
// converted into each other, while 0x0303 gives 3 and belongs elsewhere.
int UnitGroup(int unit)
{
    return (unit >> 8) & 0xFF;
}

// Both units are set before the conversion parameters are set up, and the value is then converted
// in place. No check is made here that the units belong together; ConnectToDataList compares their
// groups before it lets this run.
double Convert(double value, ZData::UnitType::Enum from, ZData::UnitType::Enum to)
{
    ZUnitConverter converter;
    converter.SetInUnit(from);
    converter.SetOutUnit(to);
    converter.SetupConversionParameters();
    ZDataValue converted(value);
    converter.ConvertDataValueOut(converted);
    return converted.GetValue();
}

// A missing or null "AxisID" names a new axis; false for one of another kind.
bool OptionalAxis(const rapidjson::Value& params, ExperimentUID& id)
{
    ParamReader read(params);
    if (!read.Present(GraphViewModel::JSONKey_AxisID)) {
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        return true;
    }
    return read.Id(GraphViewModel::JSONKey_AxisID, id);
}

void LogError(const char* text, int code)
{
    qDebug().noquote() << QLatin1String(text) + QString::number(code);
}

// A text as the tree's WriteQString takes it: up to its first NUL.
void WriteUpToNul(JSONDocument::ValueWriter& writer, const QString& text)
{
    // A text holding "ab", a NUL and "c" is written as "ab"; one without a NUL is written whole.
    // This keeps the directly written values equal to those that go through the tree.
    const int nul = text.indexOf(QChar(0));
    writer.Text(nul < 0 ? text : text.left(nul));
}

} // namespace

MultiMeterViewModel::MultiMeterViewModel(ExperimentUID id)
        : BundleOwnerViewModel(id, ViewModelType::MultiMeter, "MultiMeterViewModel")
{
    // The meter starts with one bar. If no bundle can be made the list stays empty, and
    // ConnectToDataList tries again when it needs bars.
    if (ZData::IDataBundle1D* bundle = CreateDataBundle()) {
        SubscribeBar(bundle, true);
        mBars.append(bundle);
    }
}

MultiMeterViewModel::~MultiMeterViewModel()
{
    // Following ends first, while the bundle is still held and ConnectedBar can find it.
    if (ZData::IDataBundle1D* connected = ConnectedBar())
        ClearHandlingOfRunAndDataSetEvents(connected);
    // Without a repository the bars are still unsubscribed, but there is nobody to release them
    // to.
    ZData::IRepository* repository = ZData::Repository();
    for (ZData::IDataBundle1D* bundle : qAsConst(mBars)) {
        // Unsubscribing comes before the release, since the delegates point at this object and
        // must not outlive it in a bundle that others may still use.
        SubscribeBar(bundle, false);
        if (repository)
            repository->ReleaseBundleInterface(bundle);
    }
    mBars.clear();
}

ZData::IDataBundle1D* MultiMeterViewModel::CreateDataBundle()
{
    // The result can be null, so callers check it before they subscribe or append.
    return CreateMeterBundle(this, kPreviewPoints);
}

// Adds or removes the three handlers that every bar has, followed or not. The delegates are built
// anew on each call, so removal depends on the same object and methods being named as when they
// were added. A handler added to one branch needs its match in the other.
void MultiMeterViewModel::SubscribeBar(ZData::IDataBundle1D* bundle, bool subscribe)
{
    if (!bundle)
        return;
    const Delegates::DataChanged changed(this, &Meter::OnBundleDataChanged);
    const Delegates::DataSet dataSet(this, &Meter::OnBundleDataSetChanged);
    const Delegates::Stats stats(this, &Meter::OnStatsDataChanged);
    if (subscribe) {
        bundle->BundleDataChangedEvent.Subscribe(changed);
        bundle->InputDataSetChangedEvent.Subscribe(dataSet);
        bundle->StatisticsChangedEvent.Subscribe(stats);
    } else {
        bundle->BundleDataChangedEvent.Unsubscribe(changed);
        bundle->InputDataSetChangedEvent.Unsubscribe(dataSet);
        bundle->StatisticsChangedEvent.Unsubscribe(stats);
    }
}

// An index of -1 means that no bar is followed. The range check turns that, or an index past the
// end, into null, so callers need only one test.
ZData::IDataBundle1D* MultiMeterViewModel::ConnectedBar() const
{
    return mConnectedIndex >= 0 && mConnectedIndex < mBars.size() ? mBars.at(mConnectedIndex) : nullptr;
}

// Compares addresses as the base interface, the type in which events deliver their bundle. The
// answer is -1 for a bundle that is not one of the bars.
int MultiMeterViewModel::GetColumnIndexOfBundle(ZData::IDataBundle* bundle) const
{
    for (int i = 0; i < mBars.size(); ++i)
        if (static_cast<ZData::IDataBundle*>(mBars.at(i)) == bundle)
            return i;
    return -1;
}

// ---- persistence ----

void MultiMeterViewModel::Save(QDomElement& element)
{
    // Writes one element per bar in list order, including bars beyond mBarCount. The position is
    // the only link between an element and its bar, and Open relies on it.
    QDomDocument document = element.ownerDocument();
    for (ZData::IDataBundle1D* bundle : qAsConst(mBars)) {
        QDomElement saved = document.createElement(QLatin1String(kDataBundle));
        bundle->Save(saved);
        element.appendChild(saved);
    }
}

void MultiMeterViewModel::Open(QDomElement& element)
{
    // Pairs saved elements with the bars that exist now, first with first. It creates no bars:
    // with one bar and three elements only the first element is read, and with too few elements
    // the remaining bars keep their state.
    QDomElement saved = element.firstChildElement(QLatin1String(kDataBundle));
    for (ZData::IDataBundle1D* bundle : qAsConst(mBars)) {
        if (saved.isNull())
            return;
        bundle->Open(saved);
        saved = saved.nextSiblingElement(QLatin1String(kDataBundle));
    }
}

// ---- requests ----

void MultiMeterViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // The function number is taken out by AnswerRequest, which then calls back into Dispatch with
    // it.
    AnswerRequest(params, reply, [&](int function) { return Dispatch(function, params, reply); });
}

// A handler returns false when it refuses the parameters, before it has changed anything or
// written a reply. It returns true when the request is dealt with, and that includes the cases
// where it has put an error code into the reply.
bool MultiMeterViewModel::Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply)
{
    using Function = MultiMeterViewModelFunction;
    switch (Function(function)) {
    // The meter has a single axis, so these three requests do the same thing.
    case Function::SetIndependentAxis:
    case Function::AddDependentAxis:
    case Function::SetDependentAxis: return HandleSetAxis(params, reply);
    case Function::SetAxisBounds: return HandleSetAxisBounds(params, reply);
    case Function::ConnectBarToData: return HandleConnectBarToData(params, reply);
    case Function::ReadData: return HandleReadData(params, reply);
    case Function::SetHorizontalAxis: return HandleSetHorizontalAxis(params, reply);
    case Function::TestFunction: return HandleTestFunction(params, reply);
    case Function::ResetBars: ResetBars(reply); return true;
    case Function::SetLockAxis: return HandleSetLockAxis(params, reply);
    }
    return true;
}

bool MultiMeterViewModel::HandleSetAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ExperimentUID axis;
    if (!OptionalAxis(params, axis))
        return false;
    // The id is kept as well as echoed, because bounds events name it and a lock request must
    // match it. A request without an id gives the meter a newly generated one.
    mAxisID = axis;
    SetAxis(mAxisID, false, reply);
    return true;
}

bool MultiMeterViewModel::HandleSetAxisBounds(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Find(GraphViewModel::JSONKey_AxisID, ParamType::String);
    const rapidjson::Value* minimum = read.Find(GraphViewModel::JSONKey_AxisBoundsMinimum, ParamType::Number);
    const rapidjson::Value* maximum = read.Find(GraphViewModel::JSONKey_AxisBoundsMaximum, ParamType::Number);
    if (read.Refused())
        return false;
    // The first missing parameter decides the code, in the order axis, minimum, maximum. A request
    // with an axis but neither bound reports MissingAxisBoundsMinimum. The last choice only
    // completes the expression, since the code is used just when something is missing.
    const ViewModelErrorCode::Enum code = !axis      ? ViewModelErrorCode::MissingAxisID
                                          : !minimum ? ViewModelErrorCode::MissingAxisBoundsMinimum
                                          : !maximum ? ViewModelErrorCode::MissingAxisBoundsMaximum
                                                     : ViewModelErrorCode::WrongParameterType;
    if (!axis || !minimum || !maximum) {
        SetConnectError(reply, MultiMeterViewModelFunction::SetAxisBounds, code);
        LogError("GraphViewModelFunction::SetAxisBounds Error: ", code);
        return true;
    }
    SetAxisBounds(IdOf(*axis), minimum->GetDouble(), maximum->GetDouble(), reply);
    return true;
}

bool MultiMeterViewModel::HandleConnectBarToData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* ids = read.Find(JSONKey_MeasurementEUIDList, ParamType::StringArray);
    const rapidjson::Value* units = read.Find(JSONKey_UnitTypeList, ParamType::IntArray);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::Int);
    const rapidjson::Value* initialization = read.Find(JSONKey_Initialization, ParamType::Bool);
    if (read.Refused())
        return false;
    if (!ids || !units || !run) {
        // A missing run number is reported ahead of anything else. Otherwise the code depends on
        // whether the request carries the key for a single unit instead of the list.
        const ViewModelErrorCode::Enum code = !run ? ViewModelErrorCode::MissingRunNumber
                                              : read.Optional(JSONKey_MeasurementUnitType, ParamType::Any)
                                                  ? ViewModelErrorCode::WrongJSONType
                                                  : ViewModelErrorCode::MissingUnitType;
        SetConnectError(reply, MultiMeterViewModelFunction::ConnectBarToData, code);
        LogError("MultiMeterViewModelFunction::ConnectBarToData Error: ", code);
        return true;
    }
    // One unit type for every bar, or one per bar.
    const rapidjson::SizeType unitCount = units->Size();
    // With three ids, one unit or three units pass, while none or two are refused.
    // ConnectToDataList reads the first unit unconditionally and indexes the rest by bar, so it
    // depends on this check.
    if (unitCount == 0 || (unitCount > 1 && unitCount < ids->Size()))
        return false;
    // A request without the initialization flag counts as false.
    ConnectToDataList(*ids, *units, run->GetInt(), initialization && initialization->GetBool(), reply);
    return true;
}

bool MultiMeterViewModel::HandleReadData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* statistics = read.Find(kGetStatistics, ParamType::Bool);
    if (read.Refused())
        return false;
    if (!statistics) {
        SetConnectError(reply, MultiMeterViewModelFunction::ReadData, ViewModelErrorCode::MissingGetStatistics);
        return true;
    }
    // The type is optional even when statistics are asked for. Without it the bars are read as if
    // the flag were false, and their statistic texts stay empty.
    const rapidjson::Value* type = read.Optional(kStatisticType, ParamType::Int);
    if (statistics->GetBool() && type)
        ReadData(true, type->GetInt(), reply);
    else
        ReadData(false, 0, reply);
    return true;
}

bool MultiMeterViewModel::HandleSetHorizontalAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    bool horizontal = false;
    ExperimentUID axis;
    // The flag is checked first, so a request refused because of it does not use up a new axis id.
    if (!ParamReader(params).RequireBool(JSONKey_Horizontal, horizontal) || !OptionalAxis(params, axis))
        return false;
    SetAxis(axis, horizontal, reply);
    return true;
}

bool MultiMeterViewModel::HandleTestFunction(const rapidjson::Value& params, JSONDocument& reply)
{
    return WithOptionalInt(params, kGenericIntValue, [&](int value) { TestFunction(value, reply); });
}

bool MultiMeterViewModel::HandleSetLockAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(GraphViewModel::JSONKey_AxisID, ParamType::String);
    const rapidjson::Value* locked = read.Optional(kAxisLocked, ParamType::Bool);
    if (!axis) {
        SetConnectError(reply, MultiMeterViewModelFunction::SetLockAxis, ViewModelErrorCode::MissingAxisID);
        return true;
    }
    if (!locked) {
        SetConnectError(reply, MultiMeterViewModelFunction::SetLockAxis, ViewModelErrorCode::MissingAxisLocked);
        return true;
    }
    // Only the meter's own axis can be locked. Any other id is answered with an error and leaves
    // the lock as it was.
    if (IdOf(*axis) != mAxisID) {
        SetConnectError(reply, MultiMeterViewModelFunction::SetLockAxis, ViewModelErrorCode::UnknownAxisID);
        return true;
    }
    // The lock does not freeze the bounds. It stops ReadData from announcing widened bounds and
    // stops a change of unit from fitting the axis to the bars.
    mAxisLocked = locked->GetBool();
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
    return true;
}

// Only writes the reply that confirms an axis; storing the id or the bounds is up to the caller.
void MultiMeterViewModel::SetAxis(const ExperimentUID& axisID, bool, JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteQString(result, GraphViewModel::JSONKey_AxisID, Braced(axisID), reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

void MultiMeterViewModel::SetAxisBounds(const ExperimentUID& axisID, double minimum, double maximum,
                                        JSONDocument& reply)
{
    // The id is not compared with the meter's own.
    mAxisMinimum = minimum;
    mAxisMaximum = maximum;
    SetAxis(axisID, false, reply);
}

// The same rule as in the request handler, for callers that have no reply to fill: false means
// that the id is not the meter's and nothing changed.
bool MultiMeterViewModel::SetLockAxis(const ExperimentUID& axisID, bool locked)
{
    if (axisID != mAxisID)
        return false;
    mAxisLocked = locked;
    return true;
}

void MultiMeterViewModel::TestFunction(int value, JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteInt(result, kGenericIntValue, value, reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

// ---- bars ----

ZDataToken MultiMeterViewModel::GetDataToken(const ExperimentUID& measurementID, const ExperimentUID& dataSetID,
                                             int unitType)
{
    const ZData::UnitType::Enum unit = ZData::UnitType::Enum(unitType);
    ZData::IRepository* repository = ZData::Repository();
    // Without a repository the token still carries the ids and the unit, but its source type is
    // Undefined.
    if (!repository)
        return ZDataToken(measurementID, dataSetID, ZData::DataSourceType::Undefined, unit);
    ZDataToken token = repository->GetDataToken(measurementID, dataSetID, unit);
    // For a user-entered measurement the requested data set is replaced by the latest one of its
    // group, so such a bar does not depend on the run asked for. If the measurement cannot be
    // found, the first token stands.
    if (token.GetDataSourceType() == ZData::DataSourceType::UserEnteredDataMeasurement)
        if (ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(measurementID))
            token = repository->GetDataToken(measurementID, measurement->GetLatestDataSetID(kUserEnteredGroup), unit);
    return token;
}

bool MultiMeterViewModel::FillFromDataSet(ZData::IDataBundle1D* bundle, MultiMeterDataInfo& info) const
{
    // Returns false without touching info when the bundle has no data set at its input, so the
    // caller must reset info itself. The statistic text is not filled in here in either case.
    ZData::IDataInfo* set = bundle->GetInputDataInfo(0);
    if (!set)
        return false;
    ZData::IDataSource* source = set->GetContainingMeasurement();
    // A set without a containing measurement gives a null id, not a failure.
    info.mMeasurementEUID = source ? source->GetID() : ExperimentUID();
    info.mDataSetEUID = set->GetSetID();
    info.mRunNumber = int(set->GetDataGroupNumber());
    // The value and its text from one read.
    ZDataValue value;
    ZStringValue text;
    bundle->GetCurrentDataValue(value, text);
    info.mYDataValue = ValueOf(value);
    info.mYDataString = text.GetText();
    info.mColor = set->GetDataSetColor();
    const ZDataSymbol* symbol = set->GetDataSetSymbol();
    // The value -1 tells the page that the set has no symbol.
    info.mSymbol = symbol ? int(symbol->GetShape()) : -1;
    return true;
}

bool MultiMeterViewModel::ConnectToData(int barIndex, ZDataToken& token, MultiMeterDataInfo* info)
{
    // The index is not checked here; the caller must stay within the list.
    ZData::IDataBundle1D* bundle = mBars.at(barIndex);
    const ZDataToken current = bundle->GetDataTokenForInput(0);
    // This branch serves bars that are not to become the followed one, either because one is
    // followed already or because the token names no measurement. An input that already has this
    // token is left alone, which spares a needless reconnect.
    if (mConnectedIndex != -1 || token.GetDataSourceID().isNull()) {
        if (!(current == token))
            bundle->ConnectInputToData(0, token);
    } else {
        // The first bar with a measurement: its runs are followed.
        mConnectedIndex = barIndex;
        // The index and the handlers are in place before the input is connected.
        // OnBundleDataSourceChanged ignores bars other than the followed one, so connecting first
        // would lose the page event.
        SetupToHandleRunAndDataSetEvents(bundle, 0);
        // With an unchanged token no connection is made and so no source event would come, yet the
        // bar is newly followed. The page is therefore told directly, with run 0 if there is no
        // data set.
        if (current == token) {
            ZData::IDataInfo* set = bundle->GetInputDataInfo(0);
            RaiseDataChangedEvent(QLatin1String(JSEvent_DataInterfaceMeasurementChanged), *bundle,
                                  token.GetDataSourceID(), set ? int(set->GetDataGroupNumber()) : 0);
        } else {
            // Its input-data-source-changed event brings the same page event.
            bundle->ConnectInputToData(0, token);
        }
    }
    // With no data set to show, the reply still names the requested measurement, and the other
    // fields fall back to their defaults.
    if (info && !FillFromDataSet(bundle, *info)) {
        *info = MultiMeterDataInfo();
        info->mMeasurementEUID = token.GetDataSourceID();
        info->mColor = ZColor();
    }
    return true;
}

void MultiMeterViewModel::ConnectToDataList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes,
                                            int runNumber, bool initialization, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    const int count = int(ids.Size());
    // A single unit applies to all bars, and only then can the axis be converted as a whole.
    const bool sharedUnit = unitTypes.Size() == 1;
    const int unit0 = unitTypes[0].GetInt();
    ZData::IDataParameterControl* runs = ZData::RunParameterControl();
    // The group stays null without a run control. The loop below then takes the first data set it
    // can find.
    ExperimentUID runGroup = runs ? runs->GetUniqueRunGroupID(unsigned(runNumber)) : ExperimentUID();

    if (ZData::IDataBundle1D* connected = ConnectedBar()) {
        // The followed bar is given up when the new list no longer reaches it or has a null id in
        // its place. If bar 2 is followed and two ids arrive, it is dropped and the first of them
        // with a measurement takes over. Otherwise it stays followed, even if an earlier bar now
        // has a measurement.
        if (mConnectedIndex >= count || IdOf(ids[rapidjson::SizeType(mConnectedIndex)]).isNull()) {
            ClearHandlingOfRunAndDataSetEvents(connected);
            mConnectedIndex = -1;
        }
    }
    // This runs before any input changes, while the bundles still return their old data sets;
    // afterwards those sets could no longer be reached from here. The followed bar is left out and
    // keeps its subscription.
    for (int i = 0; i < mBars.size(); ++i)
        if (i != mConnectedIndex)
            if (ZData::IDataInfo* set = mBars.at(i)->GetInputDataInfo(0))
                set->DataSymbolChanged.Unsubscribe(SymbolDelegate(this, &ViewModelBase::OnDataSetSymbolChanged));
    // Bars are added but not removed when a shorter list comes, so later lists can use them again.
    while (mBars.size() < count) {
        ZData::IDataBundle1D* bundle = CreateDataBundle();
        if (!bundle)
            break;
        SubscribeBar(bundle, true);
        mBars.append(bundle);
    }
    // The count can be larger than the list if a bundle could not be made, which is why the loops
    // over bars test both limits.
    mBarCount = count;

    // Axis units move with a unit of the same group.
    bool convert = false;
    ZData::UnitType::Enum oldUnit = ZData::UnitType::Unitless;
    if (count > 0 && sharedUnit && !mAxisID.isNull() && !mBars.isEmpty()) {
        // The old unit has to be read now, since the loop below connects the first bar to its new
        // one.
        oldUnit = mBars.first()->GetDataTokenForInput(0).GetUnitOfMeasure();
        // Going from 0x0203 to 0x0207 converts the bounds, as both are in group 2. Going to 0x0303
        // leaves them as they are, because values of different groups cannot be carried over.
        convert = int(oldUnit) != unit0 && UnitGroup(int(oldUnit)) == UnitGroup(unit0);
    }

    int reportedIndex = -1;
    QString genericName;
    int reportedUnit = unit0;
    MultiMeterDataInfo info;
    ZDataToken token;
    rapidjson::Value values(rapidjson::kArrayType);
    for (int j = 0; j < count && j < mBars.size(); ++j) {
        ZData::IDataBundle1D* bundle = mBars.at(j);
        const ExperimentUID id = IdOf(ids[rapidjson::SizeType(j)]);
        const int unit = sharedUnit ? unit0 : unitTypes[rapidjson::SizeType(j)].GetInt();
        // A bar without a known run group offers its present data set. If that is null too, the
        // set found after connecting is used, and the bars that follow share whichever came first.
        if (runGroup.isNull())
            runGroup = bundle->GetDataTokenForInput(0).GetDataSetID();
        token = GetDataToken(id, runGroup, unit);
        ConnectToData(j, token, &info);
        rapidjson::Value object(rapidjson::kObjectType);
        WriteMultiMeterDataInfo(object, info, reply);
        // PushBack moves the object into the array and leaves it null, so each bar needs a new
        // one.
        values.PushBack(object, allocator);
        if (runGroup.isNull())
            runGroup = info.mDataSetEUID;
        // A request for run 0 is answered with the first run number other than 0 that a bar
        // reports. If bar 0 gives 0 and bar 1 gives 4, the reply says 4.
        if (runNumber == 0)
            runNumber = info.mRunNumber;
        // The reply names the first bar that has both a measurement id and a reachable source.
        // Until one is found, each bar with an id overwrites the unit. This index is worked out
        // separately from mConnectedIndex, which may point at a later bar that was followed
        // before.
        if (reportedIndex == -1 && !token.GetDataSourceID().isNull()) {
            if (ZData::IDataSource* source = bundle->GetDataSourceAccess(0)) {
                genericName = source->GetGenericName();
                reportedIndex = j;
            }
            reportedUnit = int(bundle->GetDataTokenForInput(0).GetUnitOfMeasure());
        }
    }
    // Bars past the end of the list are kept but disconnected, so they no longer hold on to old
    // data.
    for (int j = count; j < mBars.size(); ++j)
        mBars.at(j)->DisconnectInputFromData(0);

    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteJSONValue(result, JSONKey_MultiMeterDataInfoValues, values, allocator);
    JSONHelper::WriteInt(result, JSONKey_ConnectedIndex, reportedIndex, allocator);
    JSONHelper::WriteQString(result, JSONKey_GenericMeasName, genericName, allocator);
    JSONHelper::WriteInt(result, JSONKey_MeasurementUnitType, reportedUnit, allocator);
    JSONHelper::WriteInt(result, JSONKey_RunNumber, runNumber, allocator);
    // A connected first bar has told the page already.
    if (initialization && mConnectedIndex > 0)
        if (ZData::IDataBundle1D* connected = ConnectedBar()) {
            ZData::IDataInfo* set = connected->GetInputDataInfo(0);
            RaiseDataChangedEvent(QLatin1String(JSEvent_DataInterfaceMeasurementChanged), *connected,
                                  token.GetDataSourceID(), set ? int(set->GetDataGroupNumber()) : 0);
        }
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
    // This comes after the bars are connected, because fitting the axis compares its converted
    // bounds with values already in the new unit. A locked axis is converted but not fitted.
    if (convert)
        UpdateAxisUnits(oldUnit, ZData::UnitType::Enum(unit0), !mAxisLocked);
}

void MultiMeterViewModel::ReadData(bool withStatistic, int statisticIndex, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    MultiMeterDataInfo info;
    bool widened = false;
    // Written straight, as the tree would write it: "MultiMeterDataValues" is two objects deep.
    JSONDocument::ValueWriter& values = reply.WriteValue(2);
    values.StartArray();
    for (int bar = 0; bar < mBarCount && bar < mBars.size(); ++bar) {
        // The call stands on the left of the "or" so that it runs for every bar. The other way
        // round, the first widened bar would keep the remaining ones from being read.
        widened = ReadData(bar, withStatistic, statisticIndex, &info) || widened;
        values.StartObject();
        values.Key(JSONKey_MeasurementEUID);
        WriteUpToNul(values, Braced(info.mMeasurementEUID));
        values.Key(JSONKey_YDataString);
        WriteUpToNul(values, info.mYDataString);
        values.Key(JSONKey_YDataValue);
        values.Double(info.mYDataValue);
        values.Key(JSONKey_YStatString);
        WriteUpToNul(values, info.mYStatString);
        values.EndObject();
    }
    values.EndArray();
    // The mark is taken once the array is closed, and then goes into the tree like any other
    // value.
    rapidjson::Value mark = reply.Mark(values);
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteJSONValue(result, JSONKey_MultiMeterDataValues, mark, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
    // A locked axis widens silently.
    if (widened && !mAxisLocked)
        RaiseAxisBoundsChangedEvent();
}

// Reads one bar into info and returns whether the axis bounds had to move. False therefore also
// covers a bad index, a null info and a bar without data.
bool MultiMeterViewModel::ReadData(int barIndex, bool withStatistic, int statisticIndex, MultiMeterDataInfo* info)
{
    if (barIndex < 0 || barIndex >= mBars.size() || !info)
        return false;
    ZData::IDataBundle1D* bundle = mBars.at(barIndex);
    if (!FillFromDataSet(bundle, *info)) {
        // A bar can have a source but no data set yet; its measurement id is still reported. The
        // reset also clears what the previous bar left in the shared info.
        ZData::IDataSource* source = bundle->GetDataSourceAccess(0);
        *info = MultiMeterDataInfo();
        info->mMeasurementEUID = source ? source->GetID() : ZData::NullDataSourceID;
        info->mColor = ZColor();
        return false;
    }
    const double value = info->mYDataValue;
    bool widened = false;
    // With bounds 0 and 10, a value of -3 moves only the minimum. With reversed bounds such as 10
    // and 0, a value of 4 lies outside both, so the minimum becomes 4 and the maximum 5, which
    // gives a range that is not empty. NaN fails each comparison and moves nothing.
    if (mAxisMinimum > value) {
        mAxisMinimum = value;
        if (value > mAxisMaximum)
            mAxisMaximum = value + 1.0;
        widened = true;
    } else if (value > mAxisMaximum) {
        mAxisMaximum = value;
        widened = true;
    }
    if (withStatistic)
        info->mYStatString = GetSingleStatistic(barIndex, statisticIndex);
    return widened;
}

QString MultiMeterViewModel::GetSingleStatistic(int barIndex, int statisticIndex)
{
    if (barIndex < 0 || barIndex >= mBars.size())
        return QString();
    ZData::IDataBundle1D* bundle = mBars.at(barIndex);
    const ZStatisticsInfo info = bundle->GetStatistics(0);
    // An index out of range and a statistic that is not valid both give an empty text.
    if (statisticIndex < 0 || statisticIndex >= info.mStatistics.size()
        || !info.mStatistics.at(statisticIndex).IsValid())
        return QString();
    // A count is a plain number and keeps its own format. The other statistics take the format of
    // the measurement, or that of the count if the bar has no source.
    ZNumberFormatter formatter = ZDataStats::GetDefaultNumberFormatterForCount();
    if (statisticIndex != ZData::StatisticType::Count)
        if (ZData::IDataSource* source = bundle->GetDataSourceAccess(0))
            formatter = source->GetNumberFormatter();
    return formatter.GetTextualRepresentation(info.mStatistics.at(statisticIndex).GetValue());
}

void MultiMeterViewModel::UpdateAxisUnits(ZData::UnitType::Enum oldUnit, ZData::UnitType::Enum newUnit, bool rescale)
{
    // The bounds are converted first, so that the comparison with the bars is made in the new
    // unit.
    mAxisMinimum = Convert(mAxisMinimum, oldUnit, newUnit);
    mAxisMaximum = Convert(mAxisMaximum, oldUnit, newUnit);
    if (rescale) {
        bool grownMinimum = false;
        bool grownMaximum = false;
        // Every bar, also those beyond the ones in use.
        for (ZData::IDataBundle1D* bundle : qAsConst(mBars)) {
            ZDataValue current;
            // A bar whose value cannot be read has no say in the range.
            if (bundle->GetCurrentDataValue(current) != ZData::DataError::NoError)
                continue;
            const double value = ValueOf(current);
            if (value > mAxisMaximum) {
                mAxisMaximum = value;
                grownMaximum = true;
            } else if (value < mAxisMinimum) {
                mAxisMinimum = value;
                grownMinimum = true;
            }
        }
        // The margin is 5% of the range after growing and is added only on a side that grew. With
        // bounds 0 and 10 and a bar at 20, the maximum becomes 20, the margin is 1, and the axis
        // runs from 0 to 21. It is worked out once, so both sides get the same margin.
        const double pad = (mAxisMaximum - mAxisMinimum) * 0.05;
        if (grownMaximum)
            mAxisMaximum += pad;
        if (grownMinimum)
            mAxisMinimum -= pad;
    }
    // The page is told even when the axis is locked, since the numbers changed with the unit.
    RaiseAxisBoundsChangedEvent();
}

void MultiMeterViewModel::ResetBars(JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    // Following ends and the index is cleared before the inputs are disconnected. A source event
    // caused by disconnecting then finds no followed bar, and the page hears of the change once,
    // from here.
    if (ZData::IDataBundle1D* connected = ConnectedBar()) {
        ClearHandlingOfRunAndDataSetEvents(connected);
        mConnectedIndex = -1;
        RaiseDataChangedEvent(QLatin1String(JSEvent_DataInterfaceMeasurementChanged), *connected, ExperimentUID(), 0);
    }
    rapidjson::Value values(rapidjson::kArrayType);
    for (ZData::IDataBundle1D* bundle : qAsConst(mBars)) {
        // The bars stay in the list with empty inputs, ready for the next connection.
        bundle->DisconnectInputFromData(0);
        rapidjson::Value object(rapidjson::kObjectType);
        WriteMultiMeterDataInfo(object, MultiMeterDataInfo(), reply);
        values.PushBack(object, allocator);
    }
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteJSONValue(result, JSONKey_MultiMeterDataInfoValues, values, allocator);
    // The reply has the same fields as that of ConnectToDataList, so the page can treat both
    // alike. No bar and no unit are given as -1, and no run as 0.
    JSONHelper::WriteInt(result, JSONKey_ConnectedIndex, -1, allocator);
    JSONHelper::WriteQString(result, JSONKey_GenericMeasName, QString(), allocator);
    JSONHelper::WriteInt(result, JSONKey_MeasurementUnitType, -1, allocator);
    JSONHelper::WriteInt(result, JSONKey_RunNumber, 0, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// ReadData writes these same four keys directly for speed of output, in the same order, so a
// change here has to be made there as well.
void MultiMeterViewModel::WriteMultiMeterData(rapidjson::Value& object, const MultiMeterDataInfo& info,
                                              JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    JSONHelper::WriteQString(object, JSONKey_MeasurementEUID, Braced(info.mMeasurementEUID), allocator);
    JSONHelper::WriteQString(object, JSONKey_YDataString, info.mYDataString, allocator);
    JSONHelper::WriteDouble(object, JSONKey_YDataValue, info.mYDataValue, allocator);
    JSONHelper::WriteQString(object, JSONKey_YStatString, info.mYStatString, allocator);
}

// Connecting and resetting send colour and symbol in addition to the values; reading leaves them
// out.
void MultiMeterViewModel::WriteMultiMeterDataInfo(rapidjson::Value& object, const MultiMeterDataInfo& info,
                                                  JSONDocument& reply)
{
    WriteMultiMeterData(object, info, reply);
    JSONHelper::WriteQString(object, JSONKey_MultiMeterDataColor, info.mColor.GetRGBHexString(),
                             reply.GetAllocator());
    JSONHelper::WriteInt(object, JSONKey_MultiMeterDataSymbol, info.mSymbol, reply.GetAllocator());
}

// ---- page events ----

void MultiMeterViewModel::RaiseDataChangedEvent(const QString& eventName, ZData::IDataBundle& bundle,
                                                const ExperimentUID& measurementID, int runNumber)
{
    // The six texts are put in by one call. Chained calls would search the inserted texts again
    // for place markers. Ids are quoted, while the run number goes in bare.
    RaiseEvent(eventName, QStringLiteral("%1:\"%2\",%3:\"%4\",%5:%6")
                                  .arg(QLatin1String(JSONKey_DataInterfaceID), Braced(bundle.GetBundleID()),
                                       QLatin1String(JSONKey_MeasurementEUID), Braced(measurementID),
                                       QLatin1String(JSONKey_RunNumber), QString::number(runNumber)));
}

void MultiMeterViewModel::RaiseAxisBoundsChangedEvent()
{
    // The outer braces make this one complete object, unlike the bare list of fields in
    // RaiseDataChangedEvent. Bounds are formatted with six digits, so the page may get slightly
    // rounded values while the members keep full precision.
    const QString item = QStringLiteral("{%1:\"%2\",%3:%4,%5:%6}")
                                 .arg(QLatin1String(GraphViewModel::JSONKey_AxisID), Braced(mAxisID),
                                      QLatin1String(GraphViewModel::JSONKey_AxisBoundsMinimum),
                                      EventManager::FormatJavascriptNumber(mAxisMinimum, 'g', 6),
                                      QLatin1String(GraphViewModel::JSONKey_AxisBoundsMaximum),
                                      EventManager::FormatJavascriptNumber(mAxisMaximum, 'g', 6));
    // The event takes a list of axes, and the meter has just one to put in it.
    RaiseEvent(QLatin1String(JSEvent_AxisBoundsChanged),
               QStringLiteral("\"%1\": [%2]").arg(QLatin1String(GraphViewModel::JSONKey_AxisBoundsChangedInfoList), item));
}

void MultiMeterViewModel::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs&)
{
    // Every bar passes its data changes on, whether it is followed or not.
    RaiseBundleDataChangedEvent(bundle);
}

void MultiMeterViewModel::OnBundleDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs&)
{
    // Each bar is subscribed to this event, but only the followed one speaks for the meter, so the
    // others are dropped here.
    ZData::IDataBundle1D* connected = ConnectedBar();
    if (!connected || static_cast<ZData::IDataBundle*>(connected) != &bundle)
        return;
    ZData::IDataSource* source = bundle.GetDataSourceAccess(0);
    // The set is asked for only when there is a source; without one the event carries a null id
    // and run 0.
    ZData::IDataInfo* set = source ? bundle.GetInputDataInfo(0) : nullptr;
    RaiseDataChangedEvent(QLatin1String(JSEvent_DataInterfaceDataSetChanged), bundle,
                          source ? source->GetID() : ExperimentUID(), set ? int(set->GetDataGroupNumber()) : 0);
}

void MultiMeterViewModel::OnBundleDataSourceChanged(ZData::IDataBundle& bundle,
                                                    ZData::ZInputDataSourceChangedEventArgs& args)
{
    // The base class handles the change for any bar before the meter decides whether the page
    // needs its own event.
    ViewModelBase::OnBundleDataSourceChanged(bundle, args);
    // The test for a negative index is needed on its own. A bundle that is not in the list also
    // gives -1, which would otherwise equal the index that means no bar is followed.
    if (mConnectedIndex < 0 || GetColumnIndexOfBundle(&bundle) != mConnectedIndex)
        return;
    ZData::IDataInfo* set = args.mDataSource ? bundle.GetInputDataInfo(0) : nullptr;
    RaiseDataChangedEvent(QLatin1String(JSEvent_DataInterfaceMeasurementChanged), bundle,
                          args.mDataSource ? args.mDataSource->GetID() : ExperimentUID(),
                          set ? int(set->GetDataGroupNumber()) : 0);
}

void MultiMeterViewModel::OnStatsDataChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args)
{
    const ZNumberFormatter formatter = bundle.GetCurrentNumberFormatterForInput(0);
    const ZNumberFormatter countFormatter = ZDataStats::GetDefaultNumberFormatterForCount();
    const QList<ZPhysicalQuantity>& statistics = args.mInfo.mStatistics;
    QStringList items;
    // With five statistics the list still has seven texts. A missing or invalid one keeps its
    // place with the text of an unformatted value, so later entries do not shift.
    for (int k = 0; k < kStatisticTexts; ++k) {
        ZStringValue text;
        if (k < statistics.size() && statistics.at(k).IsValid())
            text.FormatDataValue(statistics.at(k), k == ZData::StatisticType::Count ? countFormatter : formatter);
        // The texts go between quotes in a script, so each is escaped before the quotes are added.
        items << QLatin1Char('"') + EventManager::EscapeJavascriptString(text.GetText()) + QLatin1Char('"');
    }
    // The bar index tells the page which bar the texts belong to, as this event comes from each of
    // them. It is -1 for a bundle that is not in the list.
    RaiseEvent(QLatin1String(kStatisticsChanged),
               QStringLiteral("%1:[%2], %3: %4")
                       .arg(QLatin1String(JSONKey_Statistics), items.join(QLatin1Char(',')),
                            QLatin1String(JSONKey_BarIndex), QString::number(GetColumnIndexOfBundle(&bundle))));
}
