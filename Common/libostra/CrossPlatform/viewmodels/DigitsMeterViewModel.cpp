/*
 * Answers the page's requests for a number display and turns the events of its bundles into page
 * events. A request runs through HandleRequest and Dispatch to a handler that checks its members,
 * then to an operation that writes a result object into the reply. Connecting points input 0 of a
 * bundle at a measurement's run; the value, unit and statistics are then read from that input.
 * Statistics can be read at once, or requested and delivered later by an event, with
 * mPendingStatistics counting the answers still due. The destructor removes the handlers before it
 * gives the bundles back.
 */
#include "viewmodels/DigitsMeterViewModel.h"

#include "engine/EngineThread.h"
#include "engine/DataEngineHelper.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "Bundles/IDataBundle1D.h"
#include "Colors/ZColor.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QtDebug>

#include <cmath>
#include <limits>

// Member names of the requests and replies, so a changed string must change in the page too.
// CurrentDataValue and CurrentStringDataValue carry the live value or a single statistic,
// depending on what the request asked for.
const char* const DigitsMeterViewModel::JSONKey_CurrentDataValue = "CurrentDataValue";
const char* const DigitsMeterViewModel::JSONKey_CurrentStringDataValue = "CurrentStringDataValue";
const char* const DigitsMeterViewModel::JSONKey_CurrentAuxStringDataValue = "CurrentAuxStringDataValue";
const char* const DigitsMeterViewModel::JSONKey_StatisticValue = "StatisticValue";
const char* const DigitsMeterViewModel::JSONKey_StatisticType = "StatisticType";
const char* const DigitsMeterViewModel::JSONKey_GetStatisticsParam = "GetStatistics";
const char* const DigitsMeterViewModel::JSONKey_IncludeUnitName = "IncludeUnitName";
const char* const DigitsMeterViewModel::JSONKey_GenericIntValue = "GenericIntValue";
const char* const DigitsMeterViewModel::JSONKey_IsPreviewData = "IsPreviewData";

const char* const DigitsMeterViewModel::JSEvent_StatisticsChanged = "StatisticsChanged";
const char* const DigitsMeterViewModel::JSEvent_DataInterfaceDataSetChanged = "DataInterfaceDataSetChanged";
const char* const DigitsMeterViewModel::JSEvent_DataInterfaceMeasurementChanged = "DataInterfaceMeasurementChanged";

namespace {

using Meter = DigitsMeterViewModel;
using Delegates = BundleDelegates<Meter>;

// Save and Open must use the same element name, or a saved bundle is not found again and Open
// leaves the bundle as it is.
const char* const kDataBundle = "DataBundle";
const int kPreviewPoints = 25;
// Used both for a StatisticValue code that ConvertStatisticValueToEnum does not list and for a
// statistics request that names no statistic at all.
const int kDefaultPosition = ZData::StatisticType::Count;
// For this unit GetBundleUnitName takes the text the bundle supplies instead of a localized name.
const int kCustomUnit = 0x8000;
const ZData::DataParameter::DataGroup::Enum kUserEnteredGroup = ZData::DataParameter::DataGroup::UserEnteredData;

// Replies and events both write ids through here, so the page can compare them as plain text.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// Counts are formatted with the count formatter in OnStatisticsChanged; the other positions take
// the measurement's own formatter.
bool IsCountPosition(int position)
{
    return position == ZData::StatisticType::Count || position == ZData::StatisticType::ScannedCount;
}

// An empty value becomes NaN, which keeps "no value" apart from a measured 0.
double NumberOf(const ZDataValue& value)
{
    return value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
}

void LogError(const char* text, int code)
{
    // Without noquote, Qt would print the joined string inside quotation marks.
    qDebug().noquote() << QLatin1String(text) + QString::number(code);
}

} // namespace

DigitsMeterViewModel::DigitsMeterViewModel(ExperimentUID id, ViewModelType::Enum type)
        : BundleOwnerViewModel(id, type, "DigitsMeterViewModel")
{
    // The main bundle lasts as long as the view model, while the auxiliary one waits for Connect.
    // The handlers are attached here, before a request or Open can change the bundle.
    mMainBundle = CreateDataBundle();
    Subscribe(mMainBundle, true);
}

DigitsMeterViewModel::~DigitsMeterViewModel()
{
    // A count above zero means the statistics handler is still attached. It has to come off while
    // mMainBundle is set, because SubscribeStatistics does nothing without it.
    if (mPendingStatistics != 0) {
        mPendingStatistics = 0;
        SubscribeStatistics(false);
    }
    ZData::IRepository* repository = ZData::Repository();
    for (ZData::IDataBundle1D* bundle : {mMainBundle, mAuxBundle}) {
        if (!bundle)
            continue;
        // The handlers are removed before the release, so the bundle cannot call into an object
        // that is being destroyed. They are removed even when there is no repository left to
        // release to.
        Subscribe(bundle, false);
        if (repository)
            repository->ReleaseBundleInterface(bundle);
    }
    mMainBundle = nullptr;
    mAuxBundle = nullptr;
}

ZData::IDataBundle1D* DigitsMeterViewModel::CreateDataBundle()
{
    return CreateMeterBundle(this, kPreviewPoints);
}

// Attaches or detaches the handlers a bundle keeps for its whole life; the statistics handler is
// left to SubscribeStatistics. The two branches must stay mirror images: a handler added to one
// and not the other would outlive the view model or never be called. A null bundle is ignored.
void DigitsMeterViewModel::Subscribe(ZData::IDataBundle1D* bundle, bool subscribe)
{
    if (!bundle)
        return;
    const Delegates::DataChanged changed(this, &Meter::OnBundleDataChanged);
    const Delegates::DataSet dataSet(this, &Meter::OnBundleDataSetChanged);
    if (subscribe) {
        bundle->BundleDataChangedEvent.Subscribe(changed);
        SetupToHandleRunAndDataSetEvents(bundle, 0);
        bundle->InputDataSetChangedEvent.Subscribe(dataSet);
    } else {
        bundle->BundleDataChangedEvent.Unsubscribe(changed);
        ClearHandlingOfRunAndDataSetEvents(bundle);
        bundle->InputDataSetChangedEvent.Unsubscribe(dataSet);
    }
}

// Kept apart from Subscribe because statistics are listened to just between a request and its
// answer, and on the main bundle alone.
void DigitsMeterViewModel::SubscribeStatistics(bool subscribe)
{
    if (!mMainBundle)
        return;
    const Delegates::Stats stats(this, &Meter::OnStatisticsChanged);
    if (subscribe)
        mMainBundle->StatisticsChangedEvent.Subscribe(stats);
    else
        mMainBundle->StatisticsChangedEvent.Unsubscribe(stats);
}

// ---- persistence ----

void DigitsMeterViewModel::Save(QDomElement& element)
{
    // The auxiliary bundle is not written. After a reopened experiment it exists again once the
    // page sends ConnectToAuxiliaryData.
    if (!mMainBundle)
        return;
    QDomDocument document = element.ownerDocument();
    QDomElement saved = document.createElement(QLatin1String(kDataBundle));
    mMainBundle->Save(saved);
    element.appendChild(saved);
}

void DigitsMeterViewModel::Open(QDomElement& element)
{
    QDomElement saved = element.firstChildElement(QLatin1String(kDataBundle));
    // An element without the child leaves the bundle in its present state instead of clearing it.
    if (!saved.isNull() && mMainBundle)
        mMainBundle->Open(saved);
}

// ---- requests ----

void DigitsMeterViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // Connect and HandleGetCurrentDataValue return false before they write anything, so a refused
    // request reaches AnswerRequest with no half-built result in the reply.
    AnswerRequest(params, reply, [&](int function) { return Dispatch(function, params, reply); });
}

bool DigitsMeterViewModel::Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply)
{
    using Function = DigitsMeterViewModelFunction;
    switch (Function(function)) {
    // Both connect codes share one handler. The code is passed along because it selects the bundle
    // and is also given to SetConnectError.
    case Function::ConnectToData: return Connect(Function::ConnectToData, params, reply);
    case Function::GetCurrentDataValue: return HandleGetCurrentDataValue(params, reply);
    case Function::GetAllStatistics: GetAllStatistics(reply); return true;
    case Function::RequestStatistics: RequestStatistics(reply); return true;
    case Function::ConnectToAuxiliaryData: return Connect(Function::ConnectToAuxiliaryData, params, reply);
    case Function::TestFunction: return HandleTestFunction(params, reply);
    }
    // A code outside the list ends here: it counts as handled, and nothing is added to the reply.
    return true;
}

// Serves two kinds of request under one code: the live value or, with GetStatistics true, one
// statistic. A member of the wrong type makes it return false before an answer is built.
bool DigitsMeterViewModel::HandleGetCurrentDataValue(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    bool statistics = false;
    read.Bool(JSONKey_GetStatisticsParam, statistics);
    if (read.Refused())
        return false;
    if (!statistics) {
        // The unit name is optional, and a request without this member is answered as if it were
        // false.
        const rapidjson::Value* unitName = read.Optional(JSONKey_IncludeUnitName, ParamType::Bool);
        GetCurrentDataValue(reply, unitName && unitName->GetBool());
        return true;
    }
    const rapidjson::Value* value = read.Optional(JSONKey_StatisticValue, ParamType::Int);
    const rapidjson::Value* type = read.Optional(JSONKey_StatisticType, ParamType::Int);
    // StatisticValue wins when both members are present. It holds a page code that needs
    // converting, while StatisticType is already a position in the statistics list: StatisticValue
    // 2 becomes the position of Min, but StatisticType 2 is used as position 2.
    if (value) {
        GetSingleStatistic(ConvertStatisticValueToEnum(value->GetInt(), kDefaultPosition), reply);
    } else if (type) {
        GetSingleStatistic(type->GetInt(), reply);
    } else {
        LogError("DigitsMeterViewModelFunction::GetCurrentDataValue Error: ", ViewModelErrorCode::MissingStatisticType);
        GetSingleStatistic(kDefaultPosition, reply);
        SetConnectError(reply, DigitsMeterViewModelFunction::GetCurrentDataValue,
                        ViewModelErrorCode::MissingStatisticType);
    }
    return true;
}

bool DigitsMeterViewModel::HandleTestFunction(const rapidjson::Value& params, JSONDocument& reply)
{
    return WithOptionalInt(params, JSONKey_GenericIntValue, [&](int value) { TestFunction(value, reply); });
}

bool DigitsMeterViewModel::Connect(DigitsMeterViewModelFunction function, const rapidjson::Value& params,
                                   JSONDocument& reply)
{
    const bool auxiliary = function == DigitsMeterViewModelFunction::ConnectToAuxiliaryData;
    // The auxiliary bundle is made once, and for kind 14 alone. For other kinds mAuxBundle stays
    // null, and ConnectToData then answers with its defaults. This happens before the members are
    // checked, so the bundle stays even if the request is then refused.
    if (auxiliary && !mAuxBundle && mViewModelType == ViewModelType::DigitsMeter14) {
        mAuxBundle = CreateDataBundle();
        Subscribe(mAuxBundle, true);
    }
    ParamReader read(params);
    const rapidjson::Value* unit = read.Find(JSONKey_MeasurementUnitType, ParamType::Int);
    const rapidjson::Value* run = read.Find(JSONKey_RunNumber, ParamType::Int);
    if (read.Refused())
        return false;
    // A request lacking both members reports the missing run number, since that is tested first.
    // The handler still returns true because the error is itself the answer.
    if (!run || !unit) {
        const ViewModelErrorCode::Enum code = !run ? ViewModelErrorCode::MissingRunNumber
                                                   : ViewModelErrorCode::MissingUnitType;
        LogError("DigitsMeterViewModelFunction::ConnectToData Error: ", code);
        SetConnectError(reply, function, code);
        return true;
    }
    // An id of another type names no measurement.
    ExperimentUID measurementID;
    ParamReader::IdOf(read.Optional(JSONKey_MeasurementEUID, ParamType::String), measurementID);
    ZData::IDataParameterControl* runs = ZData::RunParameterControl();
    const ExperimentUID runGroup = runs ? runs->GetUniqueRunGroupID(unsigned(run->GetInt())) : ExperimentUID();
    // GetDataToken only ever sets this to true, so it has to start as false.
    bool deleted = false;
    const ZDataToken token = GetDataToken(measurementID, runGroup, unit->GetInt(), &deleted);
    ConnectToData(token, auxiliary, deleted, reply);
    return true;
}

// Looks up the token for a measurement's run and, for user-entered data, looks again with a set
// that exists. Without a repository the token keeps the ids it was given, with an undefined source
// type.
ZDataToken DigitsMeterViewModel::GetDataToken(const ExperimentUID& measurementID, const ExperimentUID& runGroupID,
                                              int unitType, bool* deleted)
{
    const ZData::UnitType::Enum unit = ZData::UnitType::Enum(unitType);
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return ZDataToken(measurementID, runGroupID, ZData::DataSourceType::Undefined, unit);
    ZDataToken token = repository->GetDataToken(measurementID, runGroupID, unit);
    // Three things must agree before a measurement counts as deleted: the page named one, the
    // repository no longer finds it, and the engine thread remembers deleting it. A null id just
    // means that nothing is chosen, so it is not reported as deleted.
    if (deleted && !measurementID.isNull() && token.GetDataSourceID().isNull() && EngineThread::GetInstance()
        && EngineThread::GetInstance()->DataSourceWasDeleted(measurementID))
        *deleted = true;
    if (token.GetDataSourceType() == ZData::DataSourceType::UserEnteredDataMeasurement)
        if (ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(token.GetDataSourceID())) {
            // The run's own group is kept if it has a set. If a measurement has user-entered sets
            // for runs 1 and 2 and the page asks for run 3, the first token has a null set id, and
            // the second lookup uses the latest user-entered set instead.
            ExperimentUID group = runGroupID;
            // A run without a set of it shows the latest user-entered set.
            if (token.GetDataSetID().isNull())
                group = measurement->GetLatestDataSetID(kUserEnteredGroup);
            token = repository->GetDataToken(measurementID, group, unit);
        }
    return token;
}

// Connects input 0 and reports what the bundle shows afterwards, which can differ from the token
// passed in. With no bundle the reply still has its usual members: a null id, unit and symbol -1,
// run 0 and an empty color.
void DigitsMeterViewModel::ConnectToData(const ZDataToken& token, bool auxiliary, bool deleted, JSONDocument& reply)
{
    ZData::IDataBundle1D* bundle = auxiliary ? mAuxBundle : mMainBundle;
    ExperimentUID measurementID;
    int unitType = -1;
    int runNumber = 0;
    int symbol = -1;
    QString color;
    if (bundle) {
        // Read before ConnectInputToData, which replaces the input's token; afterwards the set
        // shown so far could no longer be learned from it.
        const ExperimentUID shownSet = bundle->GetDataTokenForInput(0).GetDataSetID();
        ZDataToken working = token;
        if (token.GetDataSetID().isNull()) {
            // The input keeps showing the set it showed, now for the new measurement.
            if (ZData::IRepository* repository = ZData::Repository())
                working = repository->GetDataToken(token.GetDataSourceID(), shownSet, token.GetUnitOfMeasure());
        }
        bundle->ConnectInputToData(0, working);
        measurementID = working.GetDataSourceID();
        unitType = int(working.GetUnitOfMeasure());
        // A default color stands in until the input turns out to have a data set. Run and symbol
        // likewise keep 0 and -1 without one.
        color = ZColor().GetRGBHexString();
        if (ZData::IDataInfo* set = bundle->GetInputDataInfo(0)) {
            runNumber = int(set->GetDataGroupNumber());
            color = set->GetDataSetColor().GetRGBHexString();
            const ZDataSymbol* shape = set->GetDataSetSymbol();
            symbol = shape ? int(shape->GetShape()) : -1;
        }
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteQString(result, JSONKey_MeasurementEUID, Braced(measurementID), allocator);
    JSONHelper::WriteInt(result, JSONKey_MeasurementUnitType, unitType, allocator);
    JSONHelper::WriteInt(result, JSONKey_RunNumber, runNumber, allocator);
    JSONHelper::WriteQString(result, JSONKey_DataColor, color, allocator);
    JSONHelper::WriteInt(result, JSONKey_DataSymbol, symbol, allocator);
    // Written only when true, so the page must read a missing member as "not deleted".
    if (deleted)
        JSONHelper::WriteBool(result, JSONKey_MeasurementDeleted, true, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Reads the value texts from the bundles and replies with the number, its text, the unit names on
// request, and the statistics. A bundle without data is not an error: the main value then reads
// "0" and the auxiliary text stays empty.
void DigitsMeterViewModel::GetCurrentDataValue(JSONDocument& reply, bool includeUnitName)
{
    auto& allocator = reply.GetAllocator();
    ZStringValue value(QStringLiteral("0"));
    ZStringValue auxiliary{QString()};
    int error = ZData::DataError::NoError;
    int auxiliaryError = ZData::DataError::NoError;
    // The auxiliary value is read only when the main bundle has data too, so it never appears
    // beside an empty main value.
    if (mMainBundle && mMainBundle->GetDataSize() != 0) {
        error = mMainBundle->GetCurrentDataValue(value);
        if (mAuxBundle && mAuxBundle->GetDataSize() != 0)
            auxiliaryError = mAuxBundle->GetCurrentDataValue(auxiliary);
    }
    if (error != ZData::DataError::NoError || auxiliaryError != ZData::DataError::NoError) {
        rapidjson::Value result(rapidjson::kObjectType);
        // One error is reported, and the main bundle's goes before the auxiliary one's.
        SetDataError(reply, result, error != ZData::DataError::NoError ? error : auxiliaryError);
        // rapidjson leaves a value null once it has been moved into another, so the result is
        // added only while it is still an object.
        if (result.IsObject())
            reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    rapidjson::Value result(rapidjson::kObjectType);
    // The number is parsed back from the displayed text, so both carry the same rounding: a text
    // of "2.50" gives 2.5, whatever further digits were measured.
    JSONHelper::WriteDouble(result, JSONKey_CurrentDataValue, ZNumberFormatter::StringToNumber(value.GetText()),
                            allocator);
    JSONHelper::WriteQString(result, JSONKey_CurrentStringDataValue, value.GetText(), allocator);
    JSONHelper::WriteQString(result, JSONKey_CurrentAuxStringDataValue, auxiliary.GetText(), allocator);
    if (includeUnitName) {
        JSONHelper::WriteQString(result, JSONKey_MeasurementUnitName, GetBundleUnitName(mMainBundle), allocator);
        if (mAuxBundle)
            JSONHelper::WriteQString(result, JSONKey_AuxMeasurementUnitName, GetBundleUnitName(mAuxBundle),
                                     allocator);
    }
    // The preview mark is written only in the Waiting state; in other states the member is absent
    // rather than false.
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        if (control->GetState() == ExperimentControls::State::Waiting)
            JSONHelper::WriteBool(result, JSONKey_IsPreviewData, true, allocator);
    rapidjson::Value statistics(rapidjson::kArrayType);
    GetStatisticArray(statistics, reply);
    JSONHelper::WriteJSONValue(result, JSONKey_Statistics, statistics, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Maps each page code by exact match, not as bit flags: 16 gives StdDev, while 3 is not read as 1
// plus 2 but returns the fallback.
int DigitsMeterViewModel::ConvertStatisticValueToEnum(int value, int fallback)
{
    switch (value) {
    case 1:
        return ZData::StatisticType::Count;
    case 2:
        return ZData::StatisticType::Min;
    case 4:
        return ZData::StatisticType::Max;
    // Two different page codes lead to the mean, so the code cannot be recovered from the
    // position.
    case 8:
    case 64:
        return ZData::StatisticType::Mean;
    case 16:
        return ZData::StatisticType::StdDev;
    case 32:
        return ZData::StatisticType::Mode;
    default:
        return fallback;
    }
}

// Answers with one statistic under the keys of the live value, plus the whole list. The position
// comes straight from the page when StatisticType was sent, so it is range-checked here: with 6
// entries, -1 and 6 both leave the statistic empty and the number NaN.
void DigitsMeterViewModel::GetSingleStatistic(int position, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    ZDataValue statistic;
    if (mMainBundle) {
        const ZStatisticsInfo info = mMainBundle->GetStatistics(0);
        // A position past the list reads as an empty list.
        if (position >= 0 && position < info.mStatistics.size())
            statistic = info.mStatistics.at(position);
    }
    // These stay in the reply when input 0 has no data source: the text for zero and an empty
    // unit.
    QString text = ZStringValue(ZDataValue(0.0)).GetText();
    QString unit;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository && mMainBundle
                                         ? repository->GetDataSource(mMainBundle->GetDataTokenForInput(0).GetDataSourceID())
                                         : nullptr;
    if (source) {
        // A count is a plain number of points, so the measurement's decimals would not suit it.
        const ZNumberFormatter formatter = position == ZData::StatisticType::Count
                                                   ? ZDataStats::GetDefaultNumberFormatterForCount()
                                                   : source->GetNumberFormatter();
        text = formatter.GetTextualRepresentation(NumberOf(statistic));
        unit = source->GetDefaultUnitString();
    }
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteDouble(result, JSONKey_CurrentDataValue, NumberOf(statistic), allocator);
    JSONHelper::WriteQString(result, JSONKey_CurrentStringDataValue, text, allocator);
    JSONHelper::WriteQString(result, JSONKey_MeasurementUnitName, unit, allocator);
    rapidjson::Value statistics(rapidjson::kArrayType);
    GetStatisticArray(statistics, reply);
    JSONHelper::WriteJSONValue(result, JSONKey_Statistics, statistics, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Fills the array in list order, so an entry's index is its statistic's position, the same index
// GetSingleStatistic uses. Empty statistics are kept as NaN because leaving them out would shift
// the later ones. Without a bundle the array is empty.
void DigitsMeterViewModel::GetStatisticArray(rapidjson::Value& array, JSONDocument& reply)
{
    array.SetArray();
    if (!mMainBundle)
        return;
    const ZStatisticsInfo info = mMainBundle->GetStatistics(0);
    for (const ZPhysicalQuantity& statistic : info.mStatistics)
        array.PushBack(NumberOf(statistic), reply.GetAllocator());
}

void DigitsMeterViewModel::GetAllStatistics(JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value statistics(rapidjson::kArrayType);
    GetStatisticArray(statistics, reply);
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteJSONValue(result, JSONKey_Statistics, statistics, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

void DigitsMeterViewModel::RequestStatistics(JSONDocument& reply)
{
    // The count and the handler are in place before the bundle is asked, so an answer raised
    // during that very call is neither missed nor miscounted.
    ++mPendingStatistics;
    SubscribeStatistics(true);
    if (mMainBundle)
        mMainBundle->RequestStatisticsEvent(0);
    // The empty result only confirms the request; the figures follow in the StatisticsChanged
    // event.
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

void DigitsMeterViewModel::TestFunction(int value, JSONDocument& reply)
{
    // The number goes back under the key it came in with, which lets the page check the round
    // trip.
    rapidjson::Value result(rapidjson::kObjectType);
    JSONHelper::WriteInt(result, JSONKey_GenericIntValue, value, reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

// Gives the unit name of input 0, or an empty string without a bundle. Text supplied by the bundle
// is returned unchanged; other units go through the localized name and then GetOldOstranaUnitName.
// If the resources are not there, that last step gets an empty localized name.
QString DigitsMeterViewModel::GetBundleUnitName(ZData::IDataBundle1D* bundle) const
{
    if (!bundle)
        return QString();
    QString text;
    const ZData::UnitType::Enum unit = bundle->GetCurrentUnitForInput(0, text);
    if (int(unit) == kCustomUnit)
        return text;
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    const QString localized = resources ? resources->GetLocalizedUnitName(unit) : QString();
    return DataEngineHelper::GetOldOstranaUnitName(unit, localized);
}

// ---- page events ----

void DigitsMeterViewModel::OnStatisticsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args)
{
    // One event answers one request. After two requests the count is 2: the first event brings it
    // to 1 and keeps the handler, the second brings it to 0 and detaches it. Resetting to 0 keeps
    // an extra event from driving the count negative.
    if (--mPendingStatistics <= 0) {
        mPendingStatistics = 0;
        SubscribeStatistics(false);
    }
    const ZNumberFormatter formatter = bundle.GetCurrentNumberFormatterForInput(0);
    const ZNumberFormatter countFormatter = ZDataStats::GetDefaultNumberFormatterForCount();
    QStringList items;
    const QList<ZPhysicalQuantity>& statistics = args.mInfo.mStatistics;
    for (int k = 0; k < statistics.size(); ++k) {
        // An invalid statistic becomes an empty string instead of being skipped, so the page can
        // still find the others by position.
        ZStringValue text{QString()};
        if (statistics.at(k).IsValid())
            text.FormatDataValue(statistics.at(k), IsCountPosition(k) ? countFormatter : formatter);
        // The texts go between quotes, so they are escaped first to keep a quote inside a text
        // from ending its string early.
        items << QLatin1Char('"') + EventManager::EscapeJavascriptString(text.GetText()) + QLatin1Char('"');
    }
    RaiseEvent(QLatin1String(JSEvent_StatisticsChanged),
               QStringLiteral("%1:[").arg(QLatin1String(JSONKey_Statistics)) + items.join(QLatin1Char(','))
                       + QLatin1Char(']'));
}

void DigitsMeterViewModel::OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs&)
{
    // The event's arguments are not used; the page event is built from the bundle alone.
    RaiseBundleDataChangedEvent(bundle);
}

// Builds the members shared by the two data interface events: quoted bundle and measurement ids,
// then the run as a bare number, 0 when the input has no set. The measurement is a parameter
// because the two callers take it from different places.
QString DigitsMeterViewModel::DataSetText(ZData::IDataBundle& bundle, const ExperimentUID& measurementID) const
{
    ZData::IDataInfo* set = bundle.GetInputDataInfo(0);
    // The six-argument arg fills all places in one pass, so text already inserted is not searched
    // for markers again.
    return QStringLiteral("%1:\"%2\",%3:\"%4\",%5:%6")
            .arg(QLatin1String(JSONKey_DataInterfaceID), Braced(bundle.GetBundleID()),
                 QLatin1String(JSONKey_MeasurementEUID), Braced(measurementID), QLatin1String(JSONKey_RunNumber),
                 QString::number(set ? set->GetDataGroupNumber() : 0));
}

void DigitsMeterViewModel::OnBundleDataSetChanged(ZData::IDataBundle& bundle, ZData::ZInputDataSetChangedEventArgs&)
{
    // This event's arguments are not read; the measurement comes from the bundle's input, and a
    // missing source is sent as a null id.
    ZData::IDataSource* source = bundle.GetDataSourceAccess(0);
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceDataSetChanged),
               DataSetText(bundle, source ? source->GetID() : ExperimentUID()));
}

void DigitsMeterViewModel::OnBundleDataSourceChanged(ZData::IDataBundle& bundle,
                                                     ZData::ZInputDataSourceChangedEventArgs& args)
{
    // The base class handles the change first, so its part is done by the time the page hears of
    // the new measurement.
    ViewModelBase::OnBundleDataSourceChanged(bundle, args);
    RaiseEvent(QLatin1String(JSEvent_DataInterfaceMeasurementChanged),
               DataSetText(bundle, args.mDataSource ? args.mDataSource->GetID() : ExperimentUID()));
}
