// The table's bundle, its request table, its columns and their connections,
// and the page events about inputs and user-entered data types.
#include "viewmodels/TableViewModel.h"

#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSymbolChangedEventArgs.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Repository/IRepository.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <initializer_list>

// Serves the page's table: it checks each request, maps the table's columns onto the inputs of one
// data bundle and reports changes back as page events. A request goes through Dispatch to a Handle
// method, which checks the parameters' presence and kinds before it calls the method doing the
// work. mColumnInputs is the state they share: its keys are the columns, numbered from 0 without
// gaps, and its values are the bundle's input indexes, which need not be in the same order. Adding
// or removing a column must therefore change the map and the bundle together. Bundle and
// measurement events come back in through the On methods.
const char* const TableViewModel::JSONKey_RowIndex = "RowIndex";
const char* const TableViewModel::JSONKey_ColumnIndex = "ColumnIndex";
const char* const TableViewModel::JSONKey_DataIndex = "DataIndex";
const char* const TableViewModel::JSONKey_RunNumber = "RunNumber";
const char* const TableViewModel::JSONKey_NumberOfPoints = "NumPoints";
const char* const TableViewModel::JSONKey_NumberOfRows = "NumRows";
const char* const TableViewModel::JSONKey_NumberOfColumns = "NumColumns";
const char* const TableViewModel::JSONKey_StringValue = "StringValue";
const char* const TableViewModel::JSONKey_RecordingMode = "RecordingMode";
const char* const TableViewModel::JSONKey_GetStatisticsParam = "GetStatistics";
const char* const TableViewModel::JSONKey_DataExists = "DataExists";
const char* const TableViewModel::JSONKey_DataIsEmpty = "DataIsEmpty";
const char* const TableViewModel::JSONKey_TableDataInfo = "TableDataInfo";
const char* const TableViewModel::JSONKey_PreviewDataIndex = "PreviewDataIndex";
const char* const TableViewModel::JSONKey_OldPreviewDataIndex = "OldPreviewDataIndex";
const char* const TableViewModel::JSONKey_NumberOfKeptPoints = "NumKeptPoints";
const char* const TableViewModel::JSONKey_AlignedSize = "AlignedSize";
const char* const TableViewModel::JSONKey_MaximumSize = "MaximumSize";
const char* const TableViewModel::JSONKey_MaximumKept = "MaximumKept";
const char* const TableViewModel::JSONKey_ColumnCounts = "ColumnCounts";
const char* const TableViewModel::JSONKey_ColumnResults = "ColumnResults";
const char* const TableViewModel::JSONKey_TableData = "TableData";
const char* const TableViewModel::JSONKey_TableDataStatistics = "TableDataStats";
const char* const TableViewModel::JSONKey_ColumnDataStatistics = "ColumnDataStats";
const char* const TableViewModel::JSONKey_DataSourceType = "DataSourceType";
// Begins with a lower-case letter, unlike the keys above it. Both the connection profile and the
// UEDDataTypeChanged event send it, so a changed spelling would have to be matched by the page in
// both places.
const char* const TableViewModel::JSONKey_MeasurementDataType = "measurementDataType";

// The names RaiseEvent sends to the page; the page has to listen for exactly these strings.
const char* const TableViewModel::JSEvent_BundleDataChanged = "BundleDataChanged";
const char* const TableViewModel::JSEvent_InputDataSetChanged = "InputDataSetChanged";
const char* const TableViewModel::JSEvent_UEDDataTypeChanged = "UEDDataTypeChanged";
const char* const TableViewModel::JSEvent_StatisticsComplete = "StatisticsComplete";

namespace {

using Table = TableViewModel;
using Delegates = BundleDelegates<Table>;
using StateDelegate = ZTwoArgDelegate<ViewModelBase, ViewModelBase, ExperimentControls::IExperimentControl&,
                                      ExperimentControls::ZExperimentControlEventArgs&>;
using SymbolDelegate = ZTwoArgDelegate<ViewModelBase, ViewModelBase, ZData::IDataInfo&,
                                       ZData::ZDataSymbolChangedEventArgs&>;
using DataTypeDelegate = ZTwoArgDelegate<Table, Table, ZData::IUserEnteredDataMeasurement&,
                                         ZData::ZDataTypeChangedEventArgs&>;

const char* const kSuccess = "success";
// Not the same key as JSONKey_ColumnIndex, which begins with a capital. The answer to a removal of
// columns uses this spelling, the answer to an added column the other one.
const char* const kColumnIndex = "columnIndex";
const char* const kConnectionInfoList = "ConnectionInfoList";

// The JSON kinds of the request table.
using Kind = ParamType;

// One line of a handler's parameter list: the member's name and the JSON kind it must have.
struct Required
{
    const char* name;
    Kind kind;
};

// The three outcomes are kept apart because WhenComplete treats them differently: a mistyped
// member refuses the request, while a missing one lets it pass with nothing done.
enum class Presence { Complete, Missing, Mistyped };

// Mistyped when a present member has another kind; else Missing when one is absent.
Presence Check(const rapidjson::Value& object, std::initializer_list<Required> members)
{
    ParamReader read(object);
    // The whole list goes through the reader before its verdict is read, so a mistyped member
    // counts even when an absent one comes before it.
    for (const Required& member : members)
        read.Require(member.name, member.kind);
    if (!read.Refused())
        return Presence::Complete;
    return read.MissingOnly() ? Presence::Missing : Presence::Mistyped;
}

// A member that Check has found.
const rapidjson::Value& At(const rapidjson::Value& object, const char* name)
{
    // The pointer is followed without a test, so the name must have been in a list for which Check
    // answered Complete.
    return *ParamReader::Optional(object, name, ParamType::Any);
}

// The member must have been checked as Kind::UInt, since rapidjson's GetUint requires a value that
// fits an unsigned int.
unsigned int UintAt(const rapidjson::Value& object, const char* name)
{
    return At(object, name).GetUint();
}

QString TextAt(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value& value = At(object, name);
    // The length is passed along, so a text with a zero character inside is not cut off there.
    return QString::fromUtf8(value.GetString(), int(value.GetStringLength()));
}

// Takes the ID in its text form; the member must have been checked as a string.
ExperimentUID IdAt(const rapidjson::Value& object, const char* name)
{
    return ExperimentUID(TextAt(object, name));
}

// The form in which IDs go out to the page, in replies and events alike: with the surrounding
// braces.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

void AddText(rapidjson::Value& object, const char* name, const QString& text, JSONDocument& reply)
{
    // StringRef keeps only a pointer to the name, so the name has to outlive the reply; the
    // constants of this class do. The text itself is built with the reply's allocator.
    object.AddMember(rapidjson::StringRef(name), JSONText::Text(text, reply.GetAllocator()), reply.GetAllocator());
}

// Both kinds count as user-entered for the data type sent to the page and for watching its
// changes. GetDataToken's choice of the latest run is narrower and takes only
// UserEnteredDataMeasurement.
bool IsUserEnteredKind(ZData::DataSourceType::Enum type)
{
    return type == ZData::DataSourceType::UserEnteredDataMeasurement
           || type == ZData::DataSourceType::SenseAndControlMeasurement;
}

// The user-entered measurement a token of kind 1001 or 1013 names, or null.
ZData::IUserEnteredDataMeasurement* UserEnteredOf(const ZDataToken& token)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository || !IsUserEnteredKind(token.GetDataSourceType()))
        return nullptr;
    // The cast also gives null when the repository's object for this ID does not offer the
    // user-entered interface, so callers need only the one test.
    return dynamic_cast<ZData::IUserEnteredDataMeasurement*>(
            repository->GetDataMeasurement(token.GetDataSourceID()));
}

// The run a column shows, as the page receives it: the preview and automatic numbers read as 0.
int PageRunNumber(unsigned int number)
{
    // The two highest unsigned values are the special numbers. Run 3 goes out as 3, 0xFFFFFFFE and
    // 0xFFFFFFFF as 0; without the test the cast would turn them into -2 and -1.
    return number == 0xFFFFFFFEu || number == 0xFFFFFFFFu ? 0 : int(number);
}

} // namespace

// Without a repository there is no bundle, and the table still comes into being: requests that add
// columns are then refused. The bundle's three events are subscribed here for the object's whole
// life, except that OnRecordingStateChanged switches the data-changed one off and on.
TableViewModel::TableViewModel(ExperimentUID id) : BundleOwnerViewModel(id, ViewModelType::Table, "TableViewModel")
{
    mDataBundle = CreateDataBundle();
    if (mDataBundle) {
        mDataBundle->StatisticsChangedEvent.Subscribe(Delegates::Stats(this, &Table::OnDataStatsChanged));
        mDataBundle->BundleDataChangedEvent.Subscribe(Delegates::DataChanged(this, &Table::OnBundleDataChanged));
        mDataBundle->InputDataSetChangedEvent.Subscribe(Delegates::DataSet(this, &Table::OnInputDataSetChanged));
    }
    // The base subscribed the same handler: the event keeps one delegate for it.
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        control->StateChangedEvent.Subscribe(StateDelegate(this, &ViewModelBase::OnRecordingStateChanged));
}

// Undoes the constructor in an order that matters: the handlers are taken off the bundle's events
// while the pointer is still good, and only then does the repository get the bundle back. Each
// delegate is built anew from the same object and handler as at subscription, so the two lists
// must stay in step.
TableViewModel::~TableViewModel()
{
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl())
        control->StateChangedEvent.Unsubscribe(StateDelegate(this, &ViewModelBase::OnRecordingStateChanged));
    if (mDataBundle) {
        mDataBundle->StatisticsChangedEvent.Unsubscribe(Delegates::Stats(this, &Table::OnDataStatsChanged));
        mDataBundle->BundleDataChangedEvent.Unsubscribe(Delegates::DataChanged(this, &Table::OnBundleDataChanged));
        mDataBundle->InputDataSetChangedEvent.Unsubscribe(Delegates::DataSet(this, &Table::OnInputDataSetChanged));
        if (ZData::IRepository* repository = ZData::Repository())
            repository->ReleaseBundleInterface(mDataBundle);
        mDataBundle = nullptr;
    }
    mColumnInputs.clear();
}

// Answers null when there is no repository or it makes no bundle. This object is passed as the
// bundle's owner, and the alignment is set before an input is added.
ZData::IDataBundlenD* TableViewModel::CreateDataBundle()
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataBundlenD* bundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    if (bundle) {
        bundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
        // Rows run to the longest input.
        bundle->SetRealignmentMode(2);
    }
    return bundle;
}

// Writes nothing to the element, and Open reads nothing from it, so the columns and their
// connections are not kept through this pair.
void TableViewModel::Save(QDomElement&) {}

void TableViewModel::Open(QDomElement&) {}

// Looks up the bundle input behind a column. On false the output keeps its former value, so
// callers must test the answer before using it.
bool TableViewModel::InputOfColumn(unsigned int column, unsigned int& input) const
{
    const auto found = mColumnInputs.constFind(column);
    if (found == mColumnInputs.constEnd())
        return false;
    input = unsigned(found.value());
    return true;
}

// The reverse lookup, by a walk through the map. An input that no column has yet gives the number
// of columns, one past the last: with columns 0 to 2 the answer is 3. Callers must be ready for
// that index.
unsigned int TableViewModel::ColumnOfInput(unsigned int input) const
{
    for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it)
        if (unsigned(it.value()) == input)
            return it.key();
    return unsigned(mColumnInputs.size());
}

// ---- requests ----

void TableViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // The lambda holds references to the parameters and the reply, so it may run only during this
    // call.
    AnswerRequest(params, reply, [&](int function) { return Dispatch(function, params, reply); });
}

namespace {

// Runs the operation when the members are complete; false when one is mistyped.
template <typename Operation>
bool WhenComplete(const rapidjson::Value& params, std::initializer_list<Required> members, const Operation& operation)
{
    // A request with a missing member answers true without running the operation, so the reply
    // gets no result from it. A caller that needs an answer has to send the complete set.
    const Presence presence = Check(params, members);
    if (presence == Presence::Mistyped)
        return false;
    if (presence == Presence::Complete)
        return operation();
    return true;
}

// For use inside an operation that WhenComplete runs, where the column index is known to be there
// as an unsigned number.
unsigned int ColumnAt(const rapidjson::Value& params)
{
    return UintAt(params, TableViewModel::JSONKey_ColumnIndex);
}

} // namespace

// Chooses the handler by the page's function code. False means that the parameters are refused. A
// code without a case changes nothing and is answered with true, so a new function needs its case
// here or it goes by silently.
bool TableViewModel::Dispatch(int function, const rapidjson::Value& params, JSONDocument& reply)
{
    using Function = TableViewModelFunction;
    switch (Function(function)) {
    case Function::AddTableColumn: return HandleAddTableColumn(params, reply);
    case Function::RemoveTableColumns: return HandleRemoveTableColumns(params, reply);
    case Function::GetStatistics: return HandleGetStatistics(reply);
    case Function::ConnectColumnToData: return HandleConnectColumnToData(params, reply);
    case Function::ReadData: return HandleReadData(params, reply);
    case Function::ReadLastData: return HandleReadLastData(params, reply);
    case Function::SetUEDValue: return HandleSetUEDValue(params, reply);
    case Function::DeleteUEDValue: return HandleDeleteUEDValue(params, reply);
    case Function::SetSelection: return HandleSetSelection(params, reply);
    case Function::SetManualSamplingTarget: return HandleSetManualSamplingTarget(params, reply);
    case Function::ConnectColumnsToData: return HandleConnectColumnsToData(params, reply);
    case Function::AddAndConnectColumnsToData: return HandleAddAndConnectColumnsToData(params, reply);
    case Function::ConnectColumnToNewUED: return HandleConnectColumnToNewUED(params, reply);
    case Function::RenameUEDMeasurementName: return HandleRenameUEDMeasurementName(params, reply);
    case Function::RenameUEDMeasurementUnitName: return HandleRenameUEDMeasurementUnitName(params, reply);
    }
    return true;
}

// For handlers that need only the yes or no; the input found is thrown away.
bool TableViewModel::HasColumn(unsigned int column) const
{
    unsigned int input = 0;
    return InputOfColumn(column, input);
}

bool TableViewModel::HandleAddTableColumn(const rapidjson::Value& params, JSONDocument& reply)
{
    const unsigned int columns = unsigned(mColumnInputs.size());
    return WhenComplete(params, {{JSONKey_ColumnIndex, Kind::UInt}}, [&] {
        // An index equal to the number of columns is allowed and appends. With 3 columns, 0 to 3
        // pass and 4 is refused, which keeps the map's keys free of gaps. The bundle is tested
        // here because AddTableColumn uses it untested.
        if (!mDataBundle || ColumnAt(params) > columns)
            return false;
        AddTableColumn(ColumnAt(params), reply);
        return true;
    });
}

bool TableViewModel::HandleRemoveTableColumns(const rapidjson::Value& params, JSONDocument& reply)
{
    const unsigned int columns = unsigned(mColumnInputs.size());
    return WhenComplete(params, {{JSONKey_ColumnIndex, Kind::UInt}, {JSONKey_NumberOfColumns, Kind::UInt}}, [&] {
        const unsigned int count = UintAt(params, JSONKey_NumberOfColumns);
        // The whole range is checked before anything goes.
        if (count > 0 && quint64(ColumnAt(params)) + count > columns)
            return false;
        RemoveTableColumns(ColumnAt(params), count, reply);
        return true;
    });
}

// Takes no parameters, so there is nothing to check and it does not refuse.
bool TableViewModel::HandleGetStatistics(JSONDocument& reply)
{
    GetStatistics(reply);
    return true;
}

bool TableViewModel::HandleConnectColumnToData(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params,
                        {{JSONKey_ColumnIndex, Kind::UInt},
                         {JSONKey_MeasurementEUID, Kind::String},
                         {JSONKey_MeasurementUnitType, Kind::Int},
                         {JSONKey_RunNumber, Kind::Int}},
                        [&] {
                            // The column must exist already; this request does not create one.
                            if (!HasColumn(ColumnAt(params)))
                                return false;
                            const ZDataToken token = GetDataToken(IdAt(params, JSONKey_MeasurementEUID),
                                                                  At(params, JSONKey_MeasurementUnitType).GetInt(),
                                                                  At(params, JSONKey_RunNumber).GetInt());
                            rapidjson::Value profile(rapidjson::kObjectType);
                            ConnectColumnToData(ColumnAt(params), token, profile, reply);
                            // AddMember moves the value and leaves the local one null, so the
                            // profile must be filled before this line.
                            reply.AddMember(rapidjson::StringRef(JSONKey_result), profile, reply.GetAllocator());
                            return true;
                        });
}

bool TableViewModel::HandleReadData(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params,
                        {{JSONKey_DataIndex, Kind::UInt},
                         {JSONKey_NumberOfPoints, Kind::UInt},
                         {JSONKey_RecordingMode, Kind::Int},
                         {JSONKey_GetStatisticsParam, Kind::Bool}},
                        [&] {
                            const unsigned int first = UintAt(params, JSONKey_DataIndex);
                            const unsigned int count = UintAt(params, JSONKey_NumberOfPoints);
                            const bool statistics = At(params, JSONKey_GetStatisticsParam).GetBool();
                            // Manual sampling has its own reader; every other mode number, known
                            // or not, goes to ReadData.
                            if (At(params, JSONKey_RecordingMode).GetInt() == ZData::RecordingMode::Manual)
                                ReadManuallySampledData(first, count, statistics, reply);
                            else
                                ReadData(first, count, statistics, reply);
                            return true;
                        });
}

bool TableViewModel::HandleReadLastData(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params,
                        {{JSONKey_NumberOfPoints, Kind::UInt},
                         {JSONKey_RecordingMode, Kind::Int},
                         {JSONKey_GetStatisticsParam, Kind::Bool}},
                        [&] {
                            // The mode is cast and passed on as it came; unlike HandleReadData,
                            // this handler does not choose by it.
                            ReadLastData(UintAt(params, JSONKey_NumberOfPoints),
                                         ZData::RecordingMode::Enum(At(params, JSONKey_RecordingMode).GetInt()),
                                         At(params, JSONKey_GetStatisticsParam).GetBool(), reply);
                            return true;
                        });
}

bool TableViewModel::HandleSetUEDValue(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params,
                        {{JSONKey_ColumnIndex, Kind::UInt},
                         {JSONKey_DataIndex, Kind::UInt},
                         {JSONKey_StringValue, Kind::String}},
                        [&] {
                            // Only the column is checked here. The data index goes on to
                            // SetUEDValue as the page sent it.
                            if (!HasColumn(ColumnAt(params)))
                                return false;
                            SetUEDValue(ColumnAt(params), UintAt(params, JSONKey_DataIndex),
                                        TextAt(params, JSONKey_StringValue), reply);
                            return true;
                        });
}

bool TableViewModel::HandleDeleteUEDValue(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params, {{JSONKey_ColumnIndex, Kind::UInt}, {JSONKey_DataIndex, Kind::UInt}}, [&] {
        // As when setting a value, the column is checked and the data index is left to the method
        // called.
        if (!HasColumn(ColumnAt(params)))
            return false;
        DeleteUEDValue(ColumnAt(params), UintAt(params, JSONKey_DataIndex), reply);
        return true;
    });
}

bool TableViewModel::HandleSetSelection(const rapidjson::Value& params, JSONDocument& reply)
{
    const unsigned int columns = unsigned(mColumnInputs.size());
    return WhenComplete(params,
                        {{JSONKey_ColumnIndex, Kind::UInt},
                         {JSONKey_RowIndex, Kind::UInt},
                         {JSONKey_NumberOfColumns, Kind::UInt},
                         {JSONKey_NumberOfRows, Kind::UInt},
                         {JSONKey_GetStatisticsParam, Kind::Bool}},
                        [&] {
                            const unsigned int column = ColumnAt(params);
                            const unsigned int columnCount = UintAt(params, JSONKey_NumberOfColumns);
                            const unsigned int rowCount = UintAt(params, JSONKey_NumberOfRows);
                            // A selection names its columns; a clearing names none.
                            if (columnCount > 0 && rowCount > 0 && quint64(column) + columnCount > columns)
                                return false;
                            SetSelection(column, UintAt(params, JSONKey_RowIndex), columnCount, rowCount,
                                         At(params, JSONKey_GetStatisticsParam).GetBool(), reply);
                            return true;
                        });
}

bool TableViewModel::HandleSetManualSamplingTarget(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params, {{JSONKey_DataIndex, Kind::UInt}}, [&] {
        // The target is a data index shared by the whole table, so no column is asked for.
        SetManualSamplingTarget(UintAt(params, JSONKey_DataIndex), reply);
        return true;
    });
}

bool TableViewModel::HandleConnectColumnsToData(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params, {{kConnectionInfoList, Kind::Array}}, [&] {
        const rapidjson::Value& list = At(params, kConnectionInfoList);
        // The list is checked as a whole before a column is touched, so one bad element refuses
        // the request with no connection changed.
        if (!IsWellFormedConnectionList(list, true))
            return false;
        ConnectColumnsToData(list, reply);
        return true;
    });
}

bool TableViewModel::HandleAddAndConnectColumnsToData(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params, {{kConnectionInfoList, Kind::Array}}, [&] {
        const rapidjson::Value& list = At(params, kConnectionInfoList);
        // Columns need not exist yet, since this request appends them. The bundle is tested
        // because AddAndConnectColumnsToData calls it directly.
        if (!mDataBundle || !IsWellFormedConnectionList(list, false))
            return false;
        AddAndConnectColumnsToData(list, reply);
        return true;
    });
}

bool TableViewModel::HandleConnectColumnToNewUED(const rapidjson::Value& params, JSONDocument& reply)
{
    return WhenComplete(params, {{JSONKey_ColumnIndex, Kind::UInt}}, [&] {
        if (!HasColumn(ColumnAt(params)))
            return false;
        // The page sends only the column; the new measurement is the business of the method
        // called.
        ConnectColumnToNewUED(ColumnAt(params), reply);
        return true;
    });
}

bool TableViewModel::HandleRenameUEDMeasurementName(const rapidjson::Value& params, JSONDocument& reply)
{
    // The measurement's ID must be there as a string for the request to count as complete, but the
    // rename itself goes by the column.
    return WhenComplete(params,
                        {{JSONKey_ColumnIndex, Kind::UInt},
                         {JSONKey_MeasurementEUID, Kind::String},
                         {JSONKey_MeasurementName, Kind::String}},
                        [&] {
                            if (!HasColumn(ColumnAt(params)))
                                return false;
                            RenameUEDMeasurementName(ColumnAt(params), TextAt(params, JSONKey_MeasurementName),
                                                     reply);
                            return true;
                        });
}

bool TableViewModel::HandleRenameUEDMeasurementUnitName(const rapidjson::Value& params, JSONDocument& reply)
{
    // Follows the same pattern as the rename of the measurement: three members are required, and
    // the column and the new text are passed on.
    return WhenComplete(params,
                        {{JSONKey_ColumnIndex, Kind::UInt},
                         {JSONKey_MeasurementEUID, Kind::String},
                         {JSONKey_MeasurementUnitName, Kind::String}},
                        [&] {
                            if (!HasColumn(ColumnAt(params)))
                                return false;
                            RenameUEDMeasurementUnitName(ColumnAt(params),
                                                         TextAt(params, JSONKey_MeasurementUnitName), reply);
                            return true;
                        });
}

// Refuses a list for an element that is no object, a member of the wrong kind or, if asked, a
// column that does not exist. An element with members missing is not a reason to refuse:
// ConnectColumnsToData passes over it later.
bool TableViewModel::IsWellFormedConnectionList(const rapidjson::Value& list, bool columnsMustExist) const
{
    unsigned int input = 0;
    for (const rapidjson::Value& element : list.GetArray()) {
        if (!element.IsObject())
            return false;
        const Presence presence = Check(element, {{JSONKey_ColumnIndex, Kind::UInt},
                                                  {JSONKey_MeasurementEUID, Kind::String},
                                                  {JSONKey_MeasurementUnitType, Kind::Int},
                                                  {JSONKey_RunNumber, Kind::Int}});
        if (presence == Presence::Mistyped)
            return false;
        if (columnsMustExist && presence == Presence::Complete
            && !InputOfColumn(UintAt(element, JSONKey_ColumnIndex), input))
            return false;
    }
    return true;
}

// ---- columns ----

void TableViewModel::AddTableColumn(unsigned int column, JSONDocument& reply)
{
    const unsigned int count = unsigned(mColumnInputs.size());
    // The new input starts out connected to nothing. Its index comes from the bundle and is
    // independent of the column's place in the table.
    const int input = int(mDataBundle->AddDataInput(ZDataToken::EMPTY_TOKEN));
    // Shifts the columns from the top down, so that no entry is overwritten before it is copied.
    // With inputs 0, 1, 2 under columns 0, 1, 2 and a new input 3 at column 1, column 3 takes
    // input 2, column 2 takes input 1 and column 1 gets input 3.
    for (unsigned int at = count; at > column; --at)
        mColumnInputs.insert(at, mColumnInputs.value(at - 1));
    mColumnInputs.insert(column, input);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_ColumnIndex), column, reply.GetAllocator());
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

void TableViewModel::RemoveTableColumns(unsigned int first, unsigned int count, JSONDocument& reply)
{
    // Goes from the last column to the first, because each removal moves the columns behind it
    // down by one. For first 1 and count 2 it removes column 2, then 1; the other way round, the
    // second step would hit the former column 3.
    for (unsigned int k = count; k > 0; --k)
        RemoveTableColumn(first + k - 1);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(kSuccess), true, allocator);
    result.AddMember(rapidjson::StringRef(kColumnIndex), first, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Removes one column together with its bundle input and renumbers the rest. A column that is not
// in the map is passed over. Both numberings have to close their gap, since columns and inputs may
// be in different orders.
bool TableViewModel::RemoveTableColumn(unsigned int column)
{
    const unsigned int count = unsigned(mColumnInputs.size());
    const auto found = mColumnInputs.find(column);
    if (found == mColumnInputs.end())
        return true;
    const int removed = found.value();
    mColumnInputs.erase(found);
    // Read before the input goes, because afterwards this index belongs to another input or to
    // none.
    const ZDataToken previous = mDataBundle ? mDataBundle->GetDataTokenForInput(unsigned(removed)) : ZDataToken();
    if (mDataBundle)
        mDataBundle->RemoveDataInput(unsigned(removed));
    // Comes after the removal so that the count of connected inputs no longer includes this one.
    // If it was the measurement's last input, the data-type handler is taken off.
    WatchDataType(previous, false);
    // The bundle numbers its inputs densely: every input above the removed one moved down.
    if (column == count - 1 && unsigned(removed) == column)
        return true;
    // Example: columns 0 to 3 have inputs 0, 3, 1, 2, and column 2 with input 1 goes. Column 1
    // keeps its place while its input 3 becomes 2; column 3 becomes 2 and its input 2 becomes 1.
    // The result is 0, 2, 1. A second map is filled so that the walk does not change the one it
    // reads.
    QMap<unsigned int, int> rebuilt;
    for (auto it = mColumnInputs.constBegin(); it != mColumnInputs.constEnd(); ++it)
        rebuilt.insert(it.key() > column ? it.key() - 1 : it.key(), it.value() > removed ? it.value() - 1 : it.value());
    mColumnInputs = rebuilt;
    return true;
}

// Turns the page's measurement, unit and run number into a token. Run numbers above 0 name a run;
// 0 or less leaves the null set, which ConnectColumnToData later replaces with the run the column
// showed. Without a repository the token carries the ID and unit but an undefined source kind.
ZDataToken TableViewModel::GetDataToken(const ExperimentUID& measurementID, int unitType, int runNumber)
{
    const ZData::UnitType::Enum unit = ZData::UnitType::Enum(unitType);
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return ZDataToken(measurementID, ZData::NullSetID, ZData::DataSourceType::Undefined, unit);
    ExperimentUID dataSet = ZData::NullSetID;
    // Time is tested first, so its token gets the automatic set whatever run number the page sent.
    // That set is also what makes ConnectColumnToData lock the input's tracking.
    if (measurementID == repository->GetTimeDataToken().GetDataSourceID())
        dataSet = ZData::AutoSetID;
    else if (runNumber > 0)
        dataSet = repository->GetDataSetIDFromDataGroupID(measurementID, ZData::DataParameter::DataGroup::Run,
                                                          unsigned(runNumber));
    ZDataToken token = repository->GetDataToken(measurementID, dataSet, unit);
    // For a user-entered measurement, run 0 means its latest run. The kind is known only from the
    // first token, which is why the token may be asked for twice.
    if (runNumber == 0 && token.GetDataSourceType() == ZData::DataSourceType::UserEnteredDataMeasurement)
        if (ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(measurementID))
            token = repository->GetDataToken(measurementID,
                                             measurement->GetLatestDataSetID(ZData::DataParameter::DataGroup::Run),
                                             unit);
    return token;
}

// Connects a column's input to the token's data and fills the profile that tells the page what the
// column now shows. Without a bundle or for an unknown column it returns with the profile
// untouched. The old token has to be fetched before the connection is made: it supplies the run to
// keep and names the measurement that may no longer need watching.
void TableViewModel::ConnectColumnToData(unsigned int column, const ZDataToken& token, rapidjson::Value& profile,
                                         JSONDocument& reply)
{
    unsigned int input = 0;
    if (!mDataBundle || !InputOfColumn(column, input))
        return;
    auto& allocator = reply.GetAllocator();
    const ZDataToken previous = mDataBundle->GetDataTokenForInput(input);
    ZDataToken connection = token;
    ZData::IRepository* repository = ZData::Repository();
    // A new measurement keeps the run the column showed.
    if (token.GetDataSetID() == ZData::NullSetID && repository)
        connection = repository->GetDataToken(token.GetDataSourceID(), previous.GetDataSetID(),
                                              token.GetUnitOfMeasure());
    mDataBundle->ConnectInputToData(input, connection);
    // The test reads the token as requested, not the connection made from it, so a set taken over
    // from the column's earlier data does not lock the tracking.
    if (token.GetDataSetID() == ZData::AutoSetID)
        mDataBundle->LockInputDataSetTracking(input);
    else
        mDataBundle->UnlockInputDataSetTracking(input);

    // Fetched after the connection is made, so that the run number and the symbol subscription
    // belong to the new data set. It may be null, and then the profile has no run number.
    ZData::IDataInfo* info = mDataBundle->GetInputDataInfo(input);
    AddText(profile, JSONKey_MeasurementEUID, Braced(connection.GetDataSourceID()), reply);
    profile.AddMember(rapidjson::StringRef(JSONKey_MeasurementUnitType), int(connection.GetUnitOfMeasure()),
                      allocator);
    profile.AddMember(rapidjson::StringRef(JSONKey_ColumnIndex), column, allocator);
    if (info)
        profile.AddMember(rapidjson::StringRef(JSONKey_RunNumber), PageRunNumber(info->GetDataGroupNumber()),
                          allocator);
    // The data type is sent only for user-entered measurements: 1 for numeric, 2 for everything
    // else. The page must expect both members to be absent for other sources.
    if (ZData::IUserEnteredDataMeasurement* measurement = UserEnteredOf(connection)) {
        profile.AddMember(rapidjson::StringRef(JSONKey_MeasurementDataType),
                          measurement->GetDataType() == ZData::DataType::Numeric ? 1 : 2, allocator);
        profile.AddMember(rapidjson::StringRef(JSONKey_DataSourceType), int(connection.GetDataSourceType()),
                          allocator);
    }
    if (info)
        info->DataSymbolChanged.Subscribe(SymbolDelegate(this, &ViewModelBase::OnDataSetSymbolChanged));
    // Both calls count inputs as they stand after the connection. If a column goes from one
    // measurement to another, the new one has a count of 1 and is subscribed, and the old one is
    // dropped only if its count is now 0. Reconnecting to the same measurement leaves a count of
    // at least 1, so its handler stays.
    WatchDataType(connection, true);
    WatchDataType(previous, false);
}

// Keeps one data-type handler for each user-entered measurement, however many inputs show it. It
// must be called after the bundle has changed, since it decides by the current count: 1 on
// connecting means the first input, 0 on disconnecting means the last has gone.
void TableViewModel::WatchDataType(const ZDataToken& token, bool connected)
{
    ZData::IUserEnteredDataMeasurement* measurement = UserEnteredOf(token);
    if (!measurement)
        return;
    const int shown = NumInputsConnectedToMeasurement(token.GetDataSourceID());
    if (connected && shown == 1)
        measurement->DataTypeChangedEvent.Subscribe(DataTypeDelegate(this, &Table::OnDataTypeChanged));
    else if (!connected && shown == 0)
        measurement->DataTypeChangedEvent.Unsubscribe(DataTypeDelegate(this, &Table::OnDataTypeChanged));
}

// Asks the bundle rather than mColumnInputs, so it is right even while the map is being changed.
// An input without a source is not counted.
int TableViewModel::NumInputsConnectedToMeasurement(const ExperimentUID& measurementID) const
{
    if (!mDataBundle)
        return 0;
    int count = 0;
    const unsigned int inputs = mDataBundle->GetNumberOfInputs();
    for (unsigned int input = 0; input < inputs; ++input) {
        ZData::IDataSource* source = mDataBundle->GetDataSourceAccess(input);
        if (source && source->GetID() == measurementID)
            ++count;
    }
    return count;
}

// Connects the listed columns within one batch of the bundle and answers with one profile for each
// complete element. Incomplete elements are left out, so the results can be fewer than the list
// and have to be matched by their column index, not by position.
void TableViewModel::ConnectColumnsToData(const rapidjson::Value& list, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value results(rapidjson::kArrayType);
    // The batch opened here must be closed below. The loop leaves an element with continue rather
    // than return, so EndBatchAdd is reached.
    if (mDataBundle)
        mDataBundle->BeginBatchAdd();
    for (const rapidjson::Value& element : list.GetArray()) {
        if (Check(element, {{JSONKey_ColumnIndex, Kind::UInt},
                            {JSONKey_MeasurementEUID, Kind::String},
                            {JSONKey_MeasurementUnitType, Kind::Int},
                            {JSONKey_RunNumber, Kind::Int}})
            != Presence::Complete)
            continue;
        const ZDataToken token = GetDataToken(IdAt(element, JSONKey_MeasurementEUID),
                                              At(element, JSONKey_MeasurementUnitType).GetInt(),
                                              At(element, JSONKey_RunNumber).GetInt());
        rapidjson::Value profile(rapidjson::kObjectType);
        ConnectColumnToData(UintAt(element, JSONKey_ColumnIndex), token, profile, reply);
        profile.AddMember(rapidjson::StringRef(kSuccess), true, allocator);
        results.PushBack(profile, allocator);
    }
    if (mDataBundle)
        mDataBundle->EndBatchAdd(false);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_ColumnResults), results, allocator);
    result.AddMember(rapidjson::StringRef(kSuccess), true, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Appends a column for each element that names one, then hands the same list to
// ConnectColumnsToData. An element with a column index but other members missing still adds its
// column, which then stays unconnected. The bundle must exist.
void TableViewModel::AddAndConnectColumnsToData(const rapidjson::Value& list, JSONDocument& reply)
{
    for (const rapidjson::Value& element : list.GetArray()) {
        const rapidjson::Value* column = ParamReader::Optional(element, JSONKey_ColumnIndex, ParamType::Any);
        if (!column)
            continue;
        // Each index must be the next free one at its turn. With 2 columns, a list of 2, 3, 4
        // passes; 2, 4 stops at 4, because 3 was due, and answers success false with nothing
        // connected. GetUint is allowed because the list check has refused indexes of another
        // kind.
        if (column->GetUint() != unsigned(mColumnInputs.size())) {
            // Columns appended for earlier elements stay, unconnected.
            rapidjson::Value result(rapidjson::kObjectType);
            result.AddMember(rapidjson::StringRef(kSuccess), false, reply.GetAllocator());
            reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
            return;
        }
        mColumnInputs.insert(column->GetUint(), int(mDataBundle->AddDataInput(ZDataToken::EMPTY_TOKEN)));
    }
    ConnectColumnsToData(list, reply);
}

// ---- events ----

void TableViewModel::OnInputDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs& args)
{
    // An input left without a data set is reported as run 0.
    const unsigned int run = args.mDataInfo ? args.mDataInfo->GetDataGroupNumber() : 0;
    const unsigned int column = ColumnOfInput(args.mInputIndex);
    // The symbol handler follows the input: it goes on the new data set and comes off the one
    // shown before, and either of them may be null.
    if (args.mDataInfo)
        args.mDataInfo->DataSymbolChanged.Subscribe(SymbolDelegate(this, &ViewModelBase::OnDataSetSymbolChanged));
    if (args.mPreviousDataInfo)
        args.mPreviousDataInfo->DataSymbolChanged.Unsubscribe(
                SymbolDelegate(this, &ViewModelBase::OnDataSetSymbolChanged));
    // For column 2 and run 3 the page receives ColumnIndex:2,RunNumber:3.
    RaiseEvent(QLatin1String(JSEvent_InputDataSetChanged),
               QStringLiteral("%1:%2,%3:%4")
                       .arg(QLatin1String(JSONKey_ColumnIndex), QString::number(column),
                            QLatin1String(JSONKey_RunNumber), QString::number(run)));
}

// Tells the page by measurement, not by column, so one event serves all the columns that show it.
// The ID goes between single quotes and is escaped for that; the type goes out as the number of
// the new enumeration value.
void TableViewModel::OnDataTypeChanged(ZData::IUserEnteredDataMeasurement& measurement,
                                       ZData::ZDataTypeChangedEventArgs& args)
{
    RaiseEvent(QLatin1String(JSEvent_UEDDataTypeChanged),
               QStringLiteral("%1:'%2',%3:%4")
                       .arg(QLatin1String(JSONKey_MeasurementEUID),
                            EventManager::EscapeJavascriptString(Braced(measurement.GetID())),
                            QLatin1String(JSONKey_MeasurementDataType), QString::number(int(args.mNewType))));
}

void TableViewModel::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
{
    // Sends no details: the page learns that the bundle's data changed, not which input or rows.
    RaiseEvent(QLatin1String(JSEvent_BundleDataChanged), QString());
}

void TableViewModel::OnRecordingStateChanged(ExperimentControls::IExperimentControl&,
                                             ExperimentControls::ZExperimentControlEventArgs& args)
{
    // Only in the Idle state does the bundle's data-changed event reach the page. A change to
    // another state takes the handler off, so the page gets no such event for data arriving until
    // Idle returns.
    SubscribeBundleData(args.mNewState == ExperimentControls::State::Idle);
}

// May be called again with the same value, as on the first return to Idle after the constructor's
// own subscription. The delegate must name the same object and handler as in the constructor and
// destructor, or the one subscribed there would not be found.
void TableViewModel::SubscribeBundleData(bool subscribe)
{
    if (!mDataBundle)
        return;
    const Delegates::DataChanged delegate(this, &Table::OnBundleDataChanged);
    if (subscribe)
        mDataBundle->BundleDataChangedEvent.Subscribe(delegate);
    else
        mDataBundle->BundleDataChangedEvent.Unsubscribe(delegate);
}
