/*
 * Runs the calculator's edit session: equations sent by the page are parsed, stored in a sandbox
 * scope and, on request, applied to the calculation scope or dropped. The calculation manager owns
 * one parser, and Parse leaves its result there as the staged expression, so code that stores it
 * or reads its names must run before the next Parse. A session opens with EditCalculations or
 * SyncCalculations, changes rows through ParseCalculation and RemoveCalculation, and ends in
 * ApplyCalculations or CancelCalculations. SyncCalculations plays a whole list through the same
 * parse and apply steps. Replies describe rows through the PrepareCalculationInfoObject overloads,
 * singly or as a full list whenever one edit has altered other rows.
 */
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineSummaries.h"

#include "Language/ICalculationParser.h"
#include "Language/ICalculationParserConfiguration.h"
#include "Language/ZCalcParserLib.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ICalculationManager.h"
#include "Model/ICalculationScopeContainer.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Repository/ICalculationMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Transactions/ICalculationTransactionInfo.h"
#include "support/LocaleManager.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include <memory>

using namespace ZCalcParserLib;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// No origin index, in requests and in the origin maps.
const int kNoOrigin = -10000;
// The expression text as the page edits it.
const unsigned kEquationFormat = 56;
// A parse never adds more empty rows than this in one go.
const int kMaxNewRows = 1000;

using JSONText::Text;

// The "measurementEUID" of an item the list check has passed.
ExperimentUID ItemId(const rapidjson::Value& item)
{
    ExperimentUID id;
    ParamReader(item).RequireId("measurementEUID", id);
    return id;
}

// Looks the scope up afresh on each call and gives null when there is no manager, so callers test
// the result before using it.
ICalculationScopeContainer* Container(ScopeType scope)
{
    ICalculationManager* manager = CalculationManager();
    return manager ? manager->GetCalcContainer(scope) : nullptr;
}

struct TransactionDeleter
{
    void operator()(ICalculationTransactionInfo* transaction) const { delete transaction; }
};
using Transaction = std::unique_ptr<ICalculationTransactionInfo, TransactionDeleter>;

// The result is null without a manager. Callers test it before calling into it and otherwise pass
// the raw pointer on, keeping ownership themselves.
Transaction NewTransaction()
{
    ICalculationManager* manager = CalculationManager();
    return Transaction(manager ? manager->CreateTransaction(RemoveSource) : nullptr);
}

// Parses one equation into the staged expression, without the direction marks a paste may carry.
void Parse(QString equation, bool degrees)
{
    // Takes the equation by value, so stripping the marks leaves the caller's text alone. Nothing
    // is returned: the outcome stays in the parser until it is inserted or saved into a container,
    // or until the next call here clears it.
    ICalculationManager* manager = CalculationManager();
    if (!manager)
        return;
    // U+200E and U+200F are the left-to-right and right-to-left marks. They are invisible on
    // screen but would otherwise reach the parser as part of the equation.
    equation.remove(QChar(0x200E));
    equation.remove(QChar(0x200F));
    ICalculationParser* parser = manager->GetCalcParser();
    if (!parser)
        return;
    // State left by the previous equation goes first, and the angle mode is set before the parse,
    // so that this equation is read with its own setting.
    parser->ClearParseState();
    if (ICalculationParserConfiguration* configuration = manager->GetCalcParserConfiguration())
        configuration->SetUsesDegrees(degrees);
    parser->ParseFromString(equation, false);
}

// An item of the request's list, read on its own.
bool IsCalculationItem(const rapidjson::Value& item, bool nameNeeded)
{
    // Makes all the reads before asking for the verdict once at the end. The origin index is
    // looked up with Find rather than Require because an item may come without one.
    ParamReader read(item);
    read.Require("calcUsesDegrees", ParamType::Bool);
    read.Require("calcIndex", ParamType::Int);
    read.Require("calcEquation", ParamType::String);
    read.Require("measurementEUID", ParamType::String);
    read.Find("originIndex", ParamType::Int);
    if (nameNeeded)
        read.Require("calcName", ParamType::String);
    return !read.Refused();
}

} // namespace

void DataEngineHandler::AddCalculationInfoObjectKeyValuePair(const char* key, const char* text,
                                                             rapidjson::Value& object, rapidjson::Document& document)
{
    // Both strings are copied into the document's allocator. Callers pass the buffer of a
    // temporary toUtf8() result, which is gone after the call, so a plain reference would dangle.
    object.AddMember(rapidjson::Value(key, document.GetAllocator()), rapidjson::Value(text, document.GetAllocator()),
                     document.GetAllocator());
}

// Writes the row's JSON object from plain values. The other overload gathers those values from an
// expression and also uses this one for a row that has no expression.
void DataEngineHandler::PrepareCalculationInfoObject(int index, int origin, const QString& equation, int validity,
                                                     bool isMeasurement, double value, bool referenced,
                                                     int propertiesId, bool degrees, const QString& name,
                                                     const ExperimentUID& id, const QString& unitName,
                                                     const QString& badName, rapidjson::Value& object,
                                                     rapidjson::Document& document)
{
    Allocator& allocator = document.GetAllocator();
    object.SetObject();
    // StringRef stores only a pointer to the key, which is enough here because the key constants
    // outlive every reply. Run-time text has to be copied instead.
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationIndex), index, allocator);
    // The origin member is left out, not sent as -10000, when the caller has none. The properties
    // ID below is written in every case.
    if (origin != kNoOrigin)
        object.AddMember(rapidjson::StringRef(JSONKey_CalculationOriginIndex), origin, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationEquation), Text(equation, allocator), allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationValidity), validity, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationIsMeasurement), isMeasurement, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationValue), value, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationReferenced), referenced, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationPropertiesID), propertiesId, allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationUsesDegrees), degrees, allocator);
    // Only an equation with an equals sign gets a name member: "a=2" has one, "2+3" does not.
    if (equation.contains(QLatin1Char('=')))
        AddCalculationInfoObjectKeyValuePair(JSONKey_CalculationName, name.toUtf8().constData(), object, document);
    AddCalculationInfoObjectKeyValuePair(DataEngineHelper::JSONKey_MeasurementEUID,
                                         id.toString().toUtf8().constData(), object, document);
    if (!unitName.isEmpty())
        AddCalculationInfoObjectKeyValuePair(DataEngineHelper::JSONKey_MeasurementUnitName,
                                             unitName.toUtf8().constData(), object, document);
    const bool badNameShown = validity == 32 || validity == 6 || validity == 2 || validity == 20;
    // The test is for a null string, not an empty one. The caller's badName starts out null and
    // stays so if there is no name to report, which drops the member.
    if (badNameShown && !badName.isNull())
        AddCalculationInfoObjectKeyValuePair(JSONKey_CalculationBadString, badName.toUtf8().constData(), object,
                                             document);
}

void DataEngineHandler::PrepareCalculationInfoObject(int index, int origin, ICalculationExpressionAccess* access,
                                                     rapidjson::Value& object, rapidjson::Document& document)
{
    // A row without an expression still yields a full object: empty equation, validity 0, value 0
    // and a default ID. The list therefore keeps one entry per row and its positions stay equal to
    // the row numbers.
    if (!access) {
        PrepareCalculationInfoObject(index, origin, QString(), 0, false, 0.0, false, kNoOrigin, false, QString(),
                                     ExperimentUID(), QString(), QString(), object, document);
        return;
    }
    const QString equation = access->GetExpressionString(kEquationFormat);
    const int validity = static_cast<int>(access->GetExpressionValidity());
    symbol* assigned = access->GetExpressionAssignmentSymbol();
    ExperimentUID id = access->GetExpressionDataSourceID();
    // A row of kind 5 speaks for the applied row it came from.
    if (assigned && assigned->type == SymbolMultiValue) {
        ICalculationScopeContainer* applied = Container(ScopeCalculation);
        // This pointer hides the int parameter of the same name inside the block only. The call at
        // the end of the method passes the int again.
        ICalculationExpressionAccess* origin = applied ? applied->GetExpressionAccess(access->GetOriginIndex())
                                                       : nullptr;
        if (origin)
            id = origin->GetExpressionDataSourceID();
    }
    ZData::IRepository* repository = ZData::Repository();
    // The source is looked up by the row's own ID, even when the ID to be reported was just
    // replaced by that of the applied row. Unit and reference state thus come from the row's own
    // source, and a missing source gives no unit and "not referenced".
    ZData::IDataSource* source = repository ? repository->GetDataSource(access->GetExpressionDataSourceID()) : nullptr;
    QString badName;
    // The offending text has two origins: for 32 and 6 it is the string the parser did not
    // recognise, for 2 and 20 the name being assigned to.
    if (validity == 32 || validity == 6)
        badName = access->GetUnrecognizedString();
    else if ((validity == 2 || validity == 20) && assigned && assigned->name)
        badName = QString::fromUtf8(assigned->name);
    const ExpressionConfigurationInfo* configuration = access->GetExpressionConfigInfo();
    PrepareCalculationInfoObject(index, origin, equation, validity, IsMultiValueData(access->GetExpressionResultType()),
                                 access->GetExpressionValue(), source && source->GetMeasurementReferenceCount() > 0,
                                 access->GetOriginIndex(), configuration && configuration->usesDegrees,
                                 access->GetExpressionName(false), id,
                                 source ? source->GetDefaultUnitString() : QString(), badName, object, document);
}

// Wraps a single row as the reply's result. AddMember moves the value it is given, so info and
// result are empty after their calls and must not be read again.
void DataEngineHandler::PrepareCalculationResponse(int index, ICalculationExpressionAccess* access,
                                                   rapidjson::Document& document)
{
    rapidjson::Value info;
    PrepareCalculationInfoObject(index, kNoOrigin, access, info, document);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_CalculationInfo), info, document.GetAllocator());
    document.AddMember("result", result, document.GetAllocator());
}

// Lists the calculation scope when complete is true and the sandbox otherwise. The list member is
// added even if there is no container, and EditCalculations relies on that when it takes the
// member out by key.
void DataEngineHandler::EnumerateCalculations(bool newVars, int index, bool, bool complete,
                                              const QMap<int, int>& originIndices, rapidjson::Value& object,
                                              JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    object.SetObject();
    rapidjson::Value list(rapidjson::kArrayType);
    if (ICalculationScopeContainer* container = Container(complete ? ScopeCalculation : ScopeSandbox)) {
        int last = container->NumExpressions() - 1;
        // Only empty rows at the end are dropped. With five rows of which 1, 3 and 4 are empty,
        // last moves from 4 to 2 and rows 0 to 2 are listed, the empty row 1 included, so later
        // rows keep their numbers. If all are empty, last ends at -1 and the list is empty.
        while (last >= 0 && container->IsExpressionEmpty(last))
            --last;
        for (int row = 0; row <= last; ++row) {
            rapidjson::Value info;
            PrepareCalculationInfoObject(row, originIndices.value(row, kNoOrigin), container->GetExpressionAccess(row),
                                         info, reply);
            list.PushBack(info, allocator);
        }
    }
    object.AddMember(rapidjson::StringRef(JSONKey_CalculationInfoList), list, allocator);
    // The index goes out only together with the flag. It tells the page where the parsed row now
    // stands.
    if (newVars) {
        object.AddMember(rapidjson::StringRef(JSONKey_CalculationHasNewVariables), true, allocator);
        object.AddMember(rapidjson::StringRef(JSONKey_CalculationIndex), index, allocator);
    }
}

// Passes an empty origin map, so each lookup falls back to kNoOrigin and no row in this reply
// carries an origin index.
void DataEngineHandler::EnumerateCalculations(bool newVars, int index, bool unused, bool complete,
                                              JSONDocument& reply)
{
    rapidjson::Value object;
    EnumerateCalculations(newVars, index, unused, complete, {}, object, reply);
    reply.AddMember("result", object, reply.GetAllocator());
}

void DataEngineHandler::EnumerateCalculations(bool complete, JSONDocument& reply)
{
    EnumerateCalculations(false, 0, false, complete, reply);
}

// Opens the session and answers with all the page needs to start: the sandbox rows, the sensors
// and the other sources an equation can refer to. The sandbox must be set up by the manager before
// the rows are listed, since the listing reads the sandbox.
void DataEngineHandler::EditCalculations(JSONDocument& reply)
{
    ICalculationManager* manager = CalculationManager();
    if (manager)
        manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, true, false);
    // The counter and both name lists describe one session, so leftovers would give new rows
    // origins that continue the old count and let names from an earlier edit show up in the apply
    // reply.
    mNewCalculationCount = 0;
    mParsedCalculationNames.clear();
    mInsertedVariableNames.clear();

    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value rows;
    EnumerateCalculations(false, 0, false, false, {}, rows, reply);
    rapidjson::Value sensors(rapidjson::kArrayType);
    QList<ZData::GenericMeasurementType::Enum> none;
    GetSensorSummary(true, static_cast<ZData::GenericMeasurementType::Enum>(-1), none, sensors, reply);

    // User-entered, calculation (constants too) and sense-and-control sources, in group order.
    rapidjson::Value user(rapidjson::kArrayType);
    {
        ZDataSummaryDefinition definition;
        DataEngineSummaries::DefineGroups(definition, {ZDataSummaryType::UserEnteredDataCategory,
                                                       ZDataSummaryType::CalculationsCategory,
                                                       ZDataSummaryType::SenseAndControlCategory});
        ZDataSummary summary;
        DataEngineSummaries::Summarize(summary, definition);
        for (int i = 0; i < summary.GetChildCount(); ++i) {
            ZDataSummary* group = summary.GetChildAtIndex(i);
            for (int j = 0; group && j < group->GetChildCount(); ++j) {
                ZDataSummary* child = group->GetChildAtIndex(j);
                ZData::IDataSource* source = child ? child->GetDataSource() : nullptr;
                if (!source)
                    continue;
                // A constant in the calculations group counts as having runs without a look at its
                // data sets. Every other source must really have some.
                const bool hasRuns = (group->mType == ZDataSummaryType::CalculationsCategory
                                      && ZData::DataSourceType::IsConstant(source->GetDataSourceType()))
                                     || DataEngineSummaries::HasDataSets(source);
                rapidjson::Value profile(rapidjson::kObjectType);
                DataEngineHelper::ConstructDataSourceProfile(profile, source, true, hasRuns, allocator);
                user.PushBack(profile, allocator);
            }
        }
    }

    rapidjson::Value result(rapidjson::kObjectType);
    // Moves the list out of the temporary object, which leaves a null behind. Looking up a member
    // that does not exist is an assertion failure in rapidjson, so this depends on the list having
    // been added unconditionally.
    result.AddMember(rapidjson::StringRef(JSONKey_CalculationInfoList), rows[JSONKey_CalculationInfoList], allocator);
    result.AddMember("sensorDataList", sensors, allocator);
    result.AddMember("userDataList", user, allocator);
    reply.AddMember("result", result, allocator);
}

// Reads the name from the staged expression, so it must directly follow the Parse it belongs to. A
// name first seen in an inserted row stays out of the parsed list: after "b=a+1" adds a row "a=",
// a later "a=3" is not recorded, and "b" remains the latest parsed name.
void DataEngineHandler::ManageParsedCalculationName(bool inserted, int)
{
    ICalculationManager* manager = CalculationManager();
    ICalculationParser* parser = manager ? manager->GetCalcParser() : nullptr;
    symbol* assigned = parser ? parser->GetStagedExpressionAssignmentSymbol(false) : nullptr;
    if (!assigned || !assigned->name || !*assigned->name)
        return;
    const QString name = QString::fromUtf8(assigned->name);
    if (inserted)
        mInsertedVariableNames << name;
    else if (!mInsertedVariableNames.contains(name))
        mParsedCalculationNames << name;
}

// Asks the parser which names of the staged equation the sandbox does not define. The names are
// collected before the loop because each Parse in it replaces the staged expression they come
// from. A negative index, meaning the equation was not stored, inserts nothing.
bool DataEngineHandler::HandleNewCalculationVariables(bool degrees, int& index)
{
    ICalculationManager* manager = CalculationManager();
    ICalculationParser* parser = manager ? manager->GetCalcParser() : nullptr;
    QStringList names;
    if (index < 0 || !parser || !parser->GetUndefinedSymbols(names, ScopeSandbox) || names.isEmpty())
        return false;
    Transaction transaction = NewTransaction();
    bool inserted = false;
    for (const QString& name : names) {
        Parse(name + QLatin1Char('='), degrees);
        ManageParsedCalculationName(true, 0);
        // Each new row goes in at the parsed row's current place and pushes that row down by one.
        // With index 2 and two undefined names, the rows land at 2 and 3 and index ends at 4,
        // still on the user's equation.
        const int row = parser->InsertExpressionInContainer(ScopeSandbox, index, false, ExperimentUID(),
                                                            transaction.get());
        inserted = row >= 0;
        if (inserted)
            ++index;
    }
    return inserted;
}

// Stages the equation, notes its name, then stores it in one of three ways: into an empty row,
// over a filled row, or past the end after padding. The reply is a single row if nothing else
// moved or changed, and the whole sandbox otherwise.
void DataEngineHandler::ParseCalculation(int index, bool degrees, const QString& equation, JSONDocument& reply)
{
    Parse(equation, degrees);
    ManageParsedCalculationName(false, 0);
    ICalculationManager* manager = CalculationManager();
    ICalculationParser* parser = manager ? manager->GetCalcParser() : nullptr;
    ICalculationScopeContainer* sandbox = Container(ScopeSandbox);
    Allocator& allocator = reply.GetAllocator();
    if (!sandbox || !parser) {
        reply.AddMember("result", rapidjson::Value(rapidjson::kObjectType), allocator);
        return;
    }

    // Collects what storing the equation does to other rows. The rename behaviour has to be set
    // before the store, as that is when references to a renamed calculation are updated.
    Transaction transaction = NewTransaction();
    if (transaction)
        transaction->SetNameChangeBehavior(NameChangeUpdateReferences);
    const int rows = sandbox->NumExpressions();
    int origin = kNoOrigin;
    int used = -1;
    // Subtracting the row count first bounds the padding loop below, so a wild index cannot fill
    // the sandbox with empty rows.
    if (index < 0 || index - rows > kMaxNewRows) {
        // Not a row the page can reach: nothing is stored.
    } else if (index < rows && sandbox->IsExpressionEmpty(index)) {
        // Rows new in this session get origins counting down from -1: the first is -1, the next
        // -2. The counter moves even if the insert then fails.
        origin = -(++mNewCalculationCount);
        used = parser->InsertExpressionInContainer(ScopeSandbox, index, false, ExperimentUID(), transaction.get());
    } else if (index < rows) {
        // The origin is read before the save so that it can be set again afterwards. An edited row
        // thereby keeps its link to the row it came from.
        ICalculationExpressionAccess* row = sandbox->GetExpressionAccess(index);
        origin = row ? row->GetOriginIndex() : kNoOrigin;
        used = parser->SaveExpressionToContainer(ScopeSandbox, index, true, ExperimentUID(), transaction.get());
    } else {
        origin = -(++mNewCalculationCount);
        // Each empty row goes before the last one (an empty container gets its first row).
        for (int count = sandbox->NumExpressions(); count <= index; count = sandbox->NumExpressions()) {
            sandbox->InsertEmptyExpression(count - 1);
            if (sandbox->NumExpressions() <= count)
                break;
        }
        if (sandbox->NumExpressions() > index)
            used = parser->InsertExpressionInContainer(ScopeSandbox, index, false, ExperimentUID(),
                                                       transaction.get());
    }
    // The parser returns the row it really used, and that row gets the origin, not the requested
    // one. A negative value means nothing was stored.
    if (used >= 0)
        if (ICalculationExpressionAccess* row = sandbox->GetExpressionAccess(used))
            row->SetOriginIndex(origin);
    // The flag must be read before the reset destroys the transaction. The reset comes before the
    // new-variable step, which opens a transaction of its own.
    const bool changed = transaction && transaction->GetDependentExpressionChanged();
    transaction.reset();

    // Takes used by reference and moves it along with the parsed row, so the replies below point
    // at the row's final place.
    const bool inserted = HandleNewCalculationVariables(degrees, used);
    if (changed || inserted) {
        EnumerateCalculations(true, used, false, false, reply);
        return;
    }
    // With nothing stored and nothing else changed, the reply is left without a result member.
    if (used >= 0)
        if (ICalculationExpressionAccess* row = sandbox->GetExpressionAccess(used))
            PrepareCalculationResponse(used, row, reply);
}

// An index outside the sandbox removes nothing and reports false. If the removal changed rows that
// depended on the removed one, the full list is sent in place of the "removed" flag, since the
// page's copies of those rows are out of date.
void DataEngineHandler::RemoveCalculation(int index, JSONDocument& reply)
{
    Transaction transaction = NewTransaction();
    ICalculationScopeContainer* sandbox = Container(ScopeSandbox);
    bool removed = false;
    if (sandbox && index >= 0 && index < sandbox->NumExpressions())
        removed = sandbox->RemoveExpression(index, false, transaction.get());
    if (transaction && transaction->GetDependentExpressionChanged()) {
        EnumerateCalculations(false, 0, false, false, reply);
        return;
    }
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("removed", removed, allocator);
    reply.AddMember("result", result, allocator);
}

// Walks the parsed names from the newest back and describes the first one that has a source in the
// calculation scope, so at most one profile is added. Names are looked up among applied
// calculations, which is why this has to run after the sandbox was applied. On false the object is
// untouched.
bool DataEngineHandler::PrepareParsedCalculationInfo(rapidjson::Value& object, JSONDocument& reply)
{
    ICalculationScopeContainer* applied = Container(ScopeCalculation);
    ZData::IRepository* repository = ZData::Repository();
    if (!applied || !repository)
        return false;
    for (int i = mParsedCalculationNames.size() - 1; i >= 0; --i) {
        symbol* found = applied->LookupSymbol(mParsedCalculationNames.at(i).toUtf8().constData());
        ZData::IDataSource* source = found ? repository->GetDataSource(found->dataSourceId) : nullptr;
        if (!source)
            continue;
        const bool hasRuns = ZData::DataSourceType::IsConstant(source->GetDataSourceType())
                               || DataEngineSummaries::HasDataSets(source);
        rapidjson::Value profile(rapidjson::kObjectType);
        DataEngineHelper::ConstructDataSourceProfile(profile, source, true, hasRuns, reply.GetAllocator());
        object.AddMember("calcMeasurementInfo", profile, reply.GetAllocator());
        return true;
    }
    return false;
}

// Tidies the sandbox, applies it, then gives each resulting source its unit and properties. The
// reply always holds "success"; the two flags add the applied rows and the profile of the latest
// parsed calculation.
void DataEngineHandler::ApplyCalculations(const QList<ExperimentUID>& ids, const rapidjson::Value& propertiesMap,
                                          bool prepForSync, bool returnCalcInfo, JSONDocument& reply)
{
    QMap<int, int> origins;
    if (ICalculationScopeContainer* sandbox = Container(ScopeSandbox)) {
        int row = 0;
        // Drops empty rows, except one in last place, and filled rows that assign to no name. From
        // "a=1", empty, "2+3", empty, the rows "a=1" and the final empty one remain. After a
        // removal the next row has moved into this position, so row stays put; if a removal fails,
        // row still advances and the loop ends.
        while (row < sandbox->NumExpressions()) {
            const bool last = row == sandbox->NumExpressions() - 1;
            ICalculationExpressionAccess* access = sandbox->GetExpressionAccess(row);
            const bool empty = sandbox->IsExpressionEmpty(row);
            if ((empty && !last) || (!empty && (!access || !access->GetExpressionAssignmentSymbol()))) {
                if (sandbox->RemoveExpression(row, false, nullptr))
                    continue;
            }
            // Recorded under the row number left after the removals, and before applying, because
            // the list built for the reply looks origins up by row.
            if (prepForSync && access)
                origins.insert(row, access->GetOriginIndex());
            ++row;
        }
    }

    ICalculationManager* manager = CalculationManager();
    QMap<int, ExperimentUID> applied;
    const bool success = manager && manager->ApplySandboxModifications(ids, applied);

    ZData::IRepository* repository = ZData::Repository();
    Allocator& allocator = reply.GetAllocator();
    for (auto entry = applied.constBegin(); entry != applied.constEnd(); ++entry) {
        ZData::IDataSource* source = repository ? repository->GetDataSource(entry.value()) : nullptr;
        if (!source)
            continue;
        // Stands before the property checks so that a source without a base unit gets this default
        // even when the request brings no properties for it.
        if (source->GetBaseUnit() == ZData::UnitType::None)
            source->SetGenericTypeAndCustomUnit(static_cast<ZData::GenericMeasurementType::Enum>(1000),
                                                LocaleManager::getInstance()->getQStringForKey(11100), false);
        if (!propertiesMap.IsObject())
            continue;
        // JSON member names are strings, so the integer key 3 is looked up as "3".
        const QByteArray key = QByteArray::number(entry.key());
        const rapidjson::Value* properties = ParamReader(propertiesMap).Optional(key.constData(), ParamType::Any);
        if (!properties)
            continue;
        // Properties that do not check out leave that measurement as it is.
        rapidjson::Value profile;
        ApplyMeasurementProperties(source, *properties, profile, allocator);
    }

    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("success", success, allocator);
    // Lists the calculation scope, not the sandbox, with the origins saved above. The members are
    // moved one by one into result, next to "success", instead of being nested.
    if (prepForSync) {
        rapidjson::Value rows;
        EnumerateCalculations(false, 0, false, true, origins, rows, reply);
        for (auto& member : rows.GetObject())
            result.AddMember(member.name, member.value, allocator);
    }
    if (returnCalcInfo)
        PrepareParsedCalculationInfo(result, reply);
    reply.AddMember("result", result, allocator);
}

// Reports false without a manager or when the manager does not cancel. The name lists are kept
// here; the next EditCalculations clears them.
void DataEngineHandler::CancelCalculations(JSONDocument& reply)
{
    ICalculationManager* manager = CalculationManager();
    const bool cancelled = manager && manager->CancelSandboxModifications();
    mNewCalculationCount = 0;
    reply.AddMember("result", cancelled, reply.GetAllocator());
}

// Replaces the page's step-by-step editing with one list. A list that is not an array gives a
// false result, while a malformed item refuses the request with the invalid-params error; in both
// cases no calculation has been touched yet.
void DataEngineHandler::SyncCalculations(const rapidjson::Value& list, const rapidjson::Value& propertiesMap,
                                         JSONDocument& reply)
{
    if (!list.IsArray()) {
        reply.AddMember("result", false, reply.GetAllocator());
        return;
    }
    ZData::IRepository* repository = ZData::Repository();
    // Every item is checked before the sync starts.
    for (const rapidjson::Value& item : list.GetArray()) {
        if (!IsCalculationItem(item, false)) {
            reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
            return;
        }
        // The name is demanded only for a measurement the repository does not have, because only
        // then must one be created below. The ID can be read at this point since the first check
        // has established its type.
        const bool known = repository && repository->GetDataMeasurement(ItemId(item));
        if (!known && !IsCalculationItem(item, true)) {
            reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
            return;
        }
    }

    ICalculationManager* manager = CalculationManager();
    if (manager)
        manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, false, false);
    mNewCalculationCount = 0;
    QList<ExperimentUID> ids;
    int position = 0;
    for (const rapidjson::Value& item : list.GetArray()) {
        ParamReader read(item);
        const ExperimentUID id = ItemId(item);
        ids << id;
        // ParseCalculation writes a reply for each equation. It goes into a throwaway document, so
        // that the real reply receives only the one result from ApplyCalculations.
        JSONDocument scratch("");
        QString equation;
        read.RequireString("calcEquation", equation);
        // Equations are stored by their position in the list. The item's calcIndex serves only to
        // find the row that receives the origin index.
        ParseCalculation(position++, read.RequiredBool("calcUsesDegrees"), equation, scratch);
        int origin = kNoOrigin;
        // Overrides the origin that ParseCalculation has just given the row, such as -1 for a new
        // one, with the one sent by the caller. An item without a usable origin keeps the assigned
        // one.
        if (read.Int("originIndex", origin) && origin != kNoOrigin)
            if (ICalculationScopeContainer* sandbox = Container(ScopeSandbox))
                if (ICalculationExpressionAccess* row = sandbox->GetExpressionAccess(read.RequiredInt("calcIndex")))
                    row->SetOriginIndex(origin);
        // Creates the missing measurement under the ID from the list, before the apply step is
        // handed that same ID.
        if (repository && !repository->GetDataMeasurement(id)) {
            QString name;
            read.RequireString("calcName", name);
            if (ZData::ICalculationMeasurement* created =
                    repository->CreateCalculationMeasurement(name, ZData::DataSourceType::CalculationMeasurement, id))
                repository->AddDataSource(dynamic_cast<ZData::IDataSource*>(created));
        }
    }
    // Stands in for a properties map that is not an object. Both branches of the conditional are
    // const values of the same type, so it yields a reference and copies nothing.
    const rapidjson::Value empty(rapidjson::kObjectType);
    ApplyCalculations(ids, propertiesMap.IsObject() ? propertiesMap : empty, false, false, reply);
}
