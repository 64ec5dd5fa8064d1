// What the user does in a table beyond reading it: typing values into
// user-entered columns, making such a column, renaming it and its unit,
// selecting cells, and the statistics of every column.
#include "viewmodels/TableViewModel.h"

#include "support/LocaleManager.h"
#include "request/EventManager.h"
#include "request/JSONText.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "Repository/IRepository.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

namespace {

// These names are handed to rapidjson through StringRef, which keeps the pointer and copies
// nothing, so they have to outlive the reply; as constants they do.
const char* const kSuccess = "success";
const char* const kDataError = "dataError";
const char* const kDataIndex = "dataIndex";
// The member names of the five statistics a column shows.
const char* const kStatisticNames[] = {"0", "1", "2", "3", "4"};
// Bounds the loops over the shown statistics and the index into kStatisticNames, so it must not
// exceed the number of names listed there.
const int kShownStatistics = 5;

const int kColumnNamePatternKey = 32005;
const int kColumnUnitKey = 11100;
const int kDataSetNamePatternKey = 20202;
// What the repository takes for a new column: numbers or texts as typed.
const ZData::DataType::Enum kNewColumnDataType = ZData::DataType::Mixed;
const ZData::GenericMeasurementType::Enum kCustomGenericType = ZData::GenericMeasurementType::Enum(1000);

QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The text is built with the reply's own allocator, because a rapidjson value must not outlive the
// allocator that holds its memory. The name is referenced and not copied, so it must be a constant
// or otherwise live as long as the reply.
void AddText(rapidjson::Value& object, const char* name, const QString& text, JSONDocument& reply)
{
    object.AddMember(rapidjson::StringRef(name), JSONText::Text(text, reply.GetAllocator()), reply.GetAllocator());
}

// AddMember moves the value into the reply and leaves the caller's result null, so this has to be
// the last step, after the result has all its members.
void AddResult(rapidjson::Value& result, JSONDocument& reply)
{
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

// Without a locale manager the text is empty, so callers must cope with an empty pattern or unit.
QString LocalText(int key)
{
    LocaleManager* locale = LocaleManager::getInstance();
    return locale ? locale->getQStringForKey(key) : QString();
}

// One statistic as text: an imaginary value reads as NaN; a statistic the list lacks is empty.
QString StatisticText(const ZStatisticsInfo& info, int type, const ZNumberFormatter& formatter)
{
    // The list may hold fewer entries than the page shows, so the index is tested before at() is
    // called, which requires a valid one.
    if (type < 0 || type >= info.mStatistics.size())
        return QString();
    // The formatter arrives as a const reference; formatting works on a local copy and leaves the
    // caller's formatter as it was.
    ZNumberFormatter copy = formatter;
    return copy.FormatString(info.mStatistics.at(type).GetValue());
}

} // namespace

// Stores a typed text in one cell and answers with the bundle's error code. The text and the
// cell's profile are added only on NoError, so the page must read the code before it looks for
// them.
void TableViewModel::SetUEDValue(unsigned int column, unsigned int row, const QString& text, JSONDocument& reply)
{
    unsigned int input = 0;
    // The code starts as InvalidIndex, so a missing bundle, a column without an input and an input
    // without data all answer the same way, without a call to the bundle's setter.
    int code = ZData::DataError::InvalidIndex;
    if (mDataBundle && InputOfColumn(column, input) && mDataBundle->IsInputConnectedToData(input))
        code = mDataBundle->SetDataAtIndexForInput(input, row, ZDataValue(double(row)), ZStringValue(text));
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(kDataError), code, reply.GetAllocator());
    if (code == ZData::DataError::NoError) {
        AddText(result, JSONKey_StringValue, text, reply);
        ConstructUEDDataIndexProfile(result, column, row, reply);
    }
    AddResult(result, reply);
}

// Follows the same guards and reply form as SetUEDValue, but clears the range from row to row,
// which is a single cell, and sends no text back.
void TableViewModel::DeleteUEDValue(unsigned int column, unsigned int row, JSONDocument& reply)
{
    unsigned int input = 0;
    int code = ZData::DataError::InvalidIndex;
    if (mDataBundle && InputOfColumn(column, input) && mDataBundle->IsInputConnectedToData(input))
        code = mDataBundle->ClearDataRangeAtIndexForInput(input, row, row);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(kDataError), code, reply.GetAllocator());
    if (code == ZData::DataError::NoError)
        ConstructUEDDataIndexProfile(result, column, row, reply);
    AddResult(result, reply);
}

// Tells the page which measurement, run and row a cell belongs to. A column without an input
// yields a default token, whose source ID is still written, so the measurement member is present
// in either case.
void TableViewModel::ConstructUEDDataIndexProfile(rapidjson::Value& value, unsigned int column, unsigned int row,
                                                  JSONDocument& reply)
{
    unsigned int input = 0;
    const ZDataToken token = mDataBundle && InputOfColumn(column, input) ? mDataBundle->GetDataTokenForInput(input)
                                                                         : ZDataToken();
    AddText(value, JSONKey_MeasurementEUID, Braced(token.GetDataSourceID()), reply);
    ZData::IRepository* repository = ZData::Repository();
    // The && binds before the ?:, so the repository is asked only when it exists and the token
    // names a data set. If no info is found, the run number is left out, and readers must not
    // count on it.
    if (ZData::IDataInfo* info = repository && token.GetDataSetID() != ZData::NullSetID
                                         ? repository->GetDataMeasurementDataSetInfo(token.GetDataSourceID(),
                                                                                     token.GetDataSetID())
                                         : nullptr)
        value.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_RunNumber), int(info->GetDataGroupNumber()),
                        reply.GetAllocator());
    value.AddMember(rapidjson::StringRef(kDataIndex), row, reply.GetAllocator());
}

// Makes a user-entered measurement under a free name, gives it a unit and formatting, makes sure
// it has a data set where possible, and then connects the column to that set. Without a repository
// the steps on the measurement are skipped, and the reply is still built, with run 0.
void TableViewModel::ConnectColumnToNewUED(unsigned int column, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    QString pattern = LocalText(kColumnNamePatternKey);
    // A pattern without a place for the number would never give a free name.
    if (!pattern.contains(QLatin1String("%1")))
        pattern += QStringLiteral(" %1");
    // Counts upwards until the repository knows no source of that long name: if the names for 1
    // and 2 are taken, the loop stops at 3. With an empty locale text the pattern is " %1", so the
    // first candidate is " 1".
    int number = 1;
    QString name = pattern.arg(number);
    while (repository && repository->FindDataSource(name, ZData::NamingConventionID::LongName))
        name = pattern.arg(++number);
    const QString unit = LocalText(kColumnUnitKey);

    // This token is the fallback for connecting the column. It is replaced further down once a
    // data set of the new measurement is found.
    ZDataToken token = repository ? repository->AddUserEnteredData(name, kNewColumnDataType, true, ExperimentUID())
                                  : ZDataToken::EMPTY_TOKEN;
    ZData::IDataMeasurement* measurement =
            repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
    unsigned int run = 0;
    if (measurement) {
        // The formatter is a local copy, so a change counts only once it is set back. Fixed
        // decimals with precision 0 become 2, so that a typed 1.25 is not shown as a whole number;
        // other formats and precisions stay untouched.
        ZNumberFormatter formatter = measurement->GetNumberFormatter();
        if (formatter.GetNumericOutputFormatMode() == FixedDecimals && formatter.GetFixedPrecision() == 0) {
            formatter.SetFixedPrecision(2);
            measurement->SetNumberFormatter(formatter);
        }
        ZData::IDataRead* latest = measurement->GetLatestData(ZData::DataParameter::DataGroup::Run);
        measurement->SetCustomUnit(unit, false);
        // If the measurement lacks this interface, the whole block is skipped and the column is
        // connected with the token from AddUserEnteredData and run 0. The three run rules are set
        // before a first data set may be created below.
        if (auto* userEntered = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(measurement)) {
            userEntered->SetDataSetCreationFollowsRuns(true);
            userEntered->SetDataSetDeletionFollowsRuns(false);
            userEntered->SetNewDataSetCopiesPriorDataSet(true);
            // The locale text marks the number with "%d", which QString::arg does not replace. It
            // is turned into "%1" first, so a text such as "Set %d" becomes "Set %1" and then "Set
            // 1".
            const QString setName = LocalText(kDataSetNamePatternKey).replace(QLatin1String("%d"), QLatin1String("%1")).arg(1);
            ZData::IDataInfo* set = latest ? latest->GetDataInfo() : nullptr;
            // A set is created only when the latest data offers none. The same id goes into the
            // creation and then into the lookup; if the lookup finds nothing, set stays null and
            // the earlier token is kept.
            if (!set) {
                ExperimentUID id;
                userEntered->CreateUEDDataSet(id, setName);
                set = userEntered->GetDataInfo(id);
            }
            if (set) {
                // Token and run are taken from the same set, so the run number in the reply
                // matches the data the column is connected to.
                token = set->GetDataToken();
                run = set->GetDataGroupNumber();
            }
        }
    }

    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // Has to run before the run number is handled: it may already have put one into result, and
    // rapidjson's AddMember appends without checking for an equal name, which would leave two
    // members.
    ConnectColumnToData(column, token, result, reply);
    AddText(result, JSONKey_MeasurementName, name, reply);
    AddText(result, JSONKey_MeasurementUnitName, unit, reply);
    // One "RunNumber": the profile's gives way to the new column's.
    if (rapidjson::Value* written = JSONHelper::FindMember(result, JSONKey_RunNumber))
        written->SetUint(run);
    else
        result.AddMember(rapidjson::StringRef(JSONKey_RunNumber), run, allocator);
    AddResult(result, reply);
}

// Refuses an empty name and one that the repository reports as a duplicate. The source's own ID
// goes into that check along with the name. Without a repository the name is set unchecked.
void TableViewModel::RenameUEDMeasurementName(unsigned int column, const QString& name, JSONDocument& reply)
{
    unsigned int input = 0;
    ZData::IDataSource* source = mDataBundle && InputOfColumn(column, input) ? mDataBundle->GetDataSourceAccess(input)
                                                                             : nullptr;
    ZData::IRepository* repository = ZData::Repository();
    bool success = false;
    if (source && !name.isEmpty()) {
        // Renaming to the present name counts as success and returns before the duplicate check,
        // with nothing written to the source.
        if (name == source->GetLongName()) {
            success = true;
        } else if (!repository
                   || !repository->CheckDuplicateMeasurementNameWithID(name, ZData::NamingConventionID::LongName,
                                                                       source->GetID())) {
            source->SetLongName(name);
            success = true;
        }
    }
    rapidjson::Value result(rapidjson::kObjectType);
    // The error member appears only on failure, while the success member is written in both cases.
    if (!success)
        result.AddMember(rapidjson::StringRef(JSONKey_Error), true, reply.GetAllocator());
    result.AddMember(rapidjson::StringRef(kSuccess), success, reply.GetAllocator());
    AddResult(result, reply);
}

// Success means only that the column has a source. Unlike the measurement's name, an empty unit is
// passed on, and the unit is set together with the custom generic type in one call.
void TableViewModel::RenameUEDMeasurementUnitName(unsigned int column, const QString& unitName, JSONDocument& reply)
{
    unsigned int input = 0;
    ZData::IDataSource* source = mDataBundle && InputOfColumn(column, input) ? mDataBundle->GetDataSourceAccess(input)
                                                                             : nullptr;
    if (source)
        source->SetGenericTypeAndCustomUnit(kCustomGenericType, unitName, false);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(kSuccess), source != nullptr, reply.GetAllocator());
    AddResult(result, reply);
}

// Selects the same range of rows in a block of columns, or clears the selections when either count
// is 0.
void TableViewModel::SetSelection(unsigned int column, unsigned int row, unsigned int columnCount,
                                  unsigned int rowCount, bool statistics, JSONDocument& reply)
{
    // The scope ID is made at the first call that has a bundle and is reused afterwards, because
    // the member is no longer null then. It is given to the bundle before any selection is added.
    if (mDataBundle && mSelectionScopeID.isNull()) {
        mSelectionScopeID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        mDataBundle->SetSelectionScopeID(mSelectionScopeID);
    }
    if (mDataBundle && columnCount > 0 && rowCount > 0) {
        // The last row is inclusive: row 3 with 4 rows ends at 6. The sum is formed in 64 bits and
        // capped, so row 4294967290 with 10 rows ends at 4294967295 and does not wrap round to a
        // small index.
        const unsigned int last = unsigned(qMin(quint64(row) + rowCount - 1, quint64(0xFFFFFFFFu)));
        // The counter is 64 bits wide, so column + columnCount cannot wrap and end the loop early.
        // Columns without an input are passed over.
        for (quint64 c = column; c < quint64(column) + columnCount; ++c) {
            unsigned int input = 0;
            if (!InputOfColumn(unsigned(c), input))
                continue;
            const ZSelectionList list = mDataBundle->GetSelectionList(input);
            // An existing first selection is moved to the new range, so repeated calls do not pile
            // up selections on an input. The new range is set on the local copy and takes effect
            // through UpdateSelection.
            ZSelection selection = list.isEmpty() ? mDataBundle->AddSelection(input, row, last) : list.first();
            selection.SetActive(true);
            selection.SetIndexRange(row, last);
            // Written back in both cases: a selection the bundle just made is not active yet.
            mDataBundle->UpdateSelection(input, selection, true);
        }
    } else if (mDataBundle) {
        // Clearing: the first selection of every column goes.
        const unsigned int inputs = mDataBundle->GetNumberOfInputs();
        for (unsigned int c = 0; c < inputs; ++c) {
            unsigned int input = 0;
            if (!InputOfColumn(c, input))
                continue;
            const ZSelectionList list = mDataBundle->GetSelectionList(input);
            if (!list.isEmpty())
                mDataBundle->DeleteSelection(input, list.first().GetID());
        }
    }
    rapidjson::Value result(rapidjson::kObjectType);
    // The reply holds either the statistics or the success member, not both, so a caller that asks
    // for statistics must not wait for "success".
    if (statistics)
        ConstructStatisticsProfileArray(result, reply);
    else
        result.AddMember(rapidjson::StringRef(kSuccess), true, reply.GetAllocator());
    AddResult(result, reply);
}

void TableViewModel::GetStatistics(JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    ConstructStatisticsProfileArray(result, reply);
    AddResult(result, reply);
}

// Adds one profile for each entry of mColumnInputs. The profiles carry no column number, so the
// page can match them to columns only by their order, which is that of the map's iteration.
void TableViewModel::ConstructStatisticsProfileArray(rapidjson::Value& value, JSONDocument& reply)
{
    rapidjson::Value profiles(rapidjson::kArrayType);
    for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it) {
        rapidjson::Value profile(rapidjson::kObjectType);
        ConstructStatisticsProfile(it.key(), profile, reply);
        profiles.PushBack(profile, reply.GetAllocator());
    }
    value.AddMember(rapidjson::StringRef(JSONKey_TableDataStatistics), profiles, reply.GetAllocator());
}

void TableViewModel::ConstructStatisticsProfile(unsigned int column, rapidjson::Value& value, JSONDocument& reply)
{
    unsigned int input = 0;
    const ZStatisticsInfo info =
            mDataBundle && InputOfColumn(column, input) ? mDataBundle->GetStatistics(input) : ZStatisticsInfo();
    // The bundle lists its statistics always, valid once the input has data.
    bool exists = false;
    // One valid statistic is enough for the column to count as having data; the length of the list
    // says nothing about it.
    for (const ZPhysicalQuantity& statistic : info.mStatistics)
        exists = exists || statistic.IsValid();
    // Written before the early return, so a column without data still gets a profile, one that
    // says false and holds no statistics.
    value.AddMember(rapidjson::StringRef(JSONKey_DataExists), exists, reply.GetAllocator());
    if (!exists)
        return;
    const ZNumberFormatter formatter = mDataBundle->GetCurrentNumberFormatterForInput(input);
    const ZNumberFormatter countFormatter = ZDataStats::GetDefaultNumberFormatterForCount();
    // The count is formatted with the default for counts, so the decimals chosen for the column's
    // values do not carry over to it.
    for (int type = 0; type < kShownStatistics; ++type)
        AddStatisticsProfileValue(value, info, ZData::StatisticType::Enum(type),
                                  type == ZData::StatisticType::Count ? countFormatter : formatter, reply);
}

void TableViewModel::AddStatisticsProfileValue(rapidjson::Value& value, const ZStatisticsInfo& info,
                                               ZData::StatisticType::Enum type, const ZNumberFormatter& formatter,
                                               JSONDocument& reply)
{
    // Guards the index into kStatisticNames. A type within range that the list lacks still gets
    // its member, with an empty text.
    if (int(type) < 0 || int(type) >= kShownStatistics)
        return;
    AddText(value, kStatisticNames[int(type)], StatisticText(info, int(type), formatter), reply);
}

// Pushes a column's finished statistics to the page as an event. The arguments are written by hand
// as JavaScript members, in the shape index, then an object with the existence flag and the texts
// 0 to 4.
void TableViewModel::OnDataStatsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args)
{
    const ZStatisticsInfo& info = args.mInfo;
    // Partial results are dropped, so the page is told once the calculation is complete.
    if (!info.mComplete)
        return;
    const unsigned int input = unsigned(info.mInputValue);
    const ZNumberFormatter formatter = bundle.GetCurrentNumberFormatterForInput(input);
    // The count too takes the column's formatter here, unlike the reply's profile.
    QString text = QStringLiteral("%1:%2,%3:{")
                           .arg(QLatin1String(JSONKey_ColumnIndex), QString::number(ColumnOfInput(input)),
                                QLatin1String(JSONKey_ColumnDataStatistics));
    text += QStringLiteral("%1:true,").arg(QLatin1String(JSONKey_DataExists));
    // The texts stand in single quotes, hence the escaping. The three arguments go into one arg
    // call, which replaces the places in a single pass, so a "%1" inside a text would not be taken
    // for a place. The comma is left out after the last one.
    for (int type = 0; type < kShownStatistics; ++type)
        text += QStringLiteral("%1:'%2'%3")
                        .arg(QString::number(type),
                             EventManager::EscapeJavascriptString(StatisticText(info, type, formatter)),
                             type + 1 < kShownStatistics ? QStringLiteral(",") : QString());
    text += QLatin1Char('}');
    RaiseEvent(QLatin1String(JSEvent_StatisticsComplete), text);
}
