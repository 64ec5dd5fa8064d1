/*
 * Keeps the parser, its scope containers and the smoothing expressions alive as one unit behind a
 * single published instance. Start builds and publishes the manager, Reset tears everything down
 * and builds it again, and Stop destroys it. Edits can go through one sandbox container at a time,
 * which is opened, then applied or cancelled, while the parser's current scope is switched over
 * and put back. Smoothed measurements take another path: a syntax tree is assembled by hand,
 * validated and stored in a separate container that is created on first use. Trees refer to
 * symbols owned by the parser side, which dictates the order of teardown.
 */
#include "Model/ZCalcManager.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "Language/ZCalcParser.h"
#include "Locale/ZLocaleSettings.h"
#include "Model/ICalculationExpression.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Model/ZUserCurveFitExpression.h"
#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataSource.h"
#include "Repository/IRepository.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;

// Set by Start and cleared by the destructor or Stop. Initialize also reads it to tell a first
// start from a reset.
ZCalcManager* ZCalcManager::sInstance = nullptr;

ICalculationManager* ZCalcParserLib::CalculationManager() { return ZCalcManager::Instance(); }

void ZCalcParserLib::StartCalculationManager() { ZCalcManager::Start(); }

void ZCalcParserLib::StopCalculationManager() { ZCalcManager::Stop(); }

void ZCalcManager::Start()
{
    // A second Start keeps the running manager and its state.
    if (sInstance)
        return;
    // Published only after construction; the first parser's standard functions, which
    // expect a published manager, come right after.
    auto* manager = new ZCalcManager();
    sInstance = manager;
    if (manager->mParser)
        manager->AddFunctionSymbols();
}

void ZCalcManager::Stop()
{
    // The instance stays published while its destructor runs, until the destructor clears the
    // pointer after FreeResources. Deleting null is harmless, so Stop may be called without a
    // Start.
    delete sInstance;
    sInstance = nullptr;
}

ZCalcManager::ZCalcManager()
{
    // The parser and containers exist before the repository learns of this manager, so a service
    // call made during registration finds them ready.
    Initialize();
    if (ZData::IRepository* repository = ZData::Repository())
        repository->RegisterCalculationServices(this);
}

ZCalcManager::~ZCalcManager()
{
    // Unregister first, so that the repository no longer refers to a manager that is being taken
    // apart.
    if (ZData::IRepository* repository = ZData::Repository())
        repository->UnregisterCalculationServices();
    // Models still held go before the parser whose functions and constants their trees name.
    while (!mUserCurveFitExpressions.isEmpty())
        delete mUserCurveFitExpressions.takeFirst();
    FreeResources(true);
    if (sInstance == this)
        sInstance = nullptr;
}

// Overwrites the parser and container pointers without freeing them, so on a manager already in
// use FreeResources has to run first, as Reset does.
void ZCalcManager::Initialize()
{
    mAllowForeignFunctions = false;
    mParser = new ZCalcParser();
    mParser->SetFunctionInfo(&mFunctionInfo);
    ZCalcContainerManager* containers = mParser->PrepareContainerManager();
    mParser->SetUsesDegrees(false);
    // Null during the first construction, when Start adds the functions after publishing. On a
    // Reset the instance is already published and they are added here.
    if (sInstance)
        AddFunctionSymbols();
    if (containers) {
        // The global scope comes first and receives the constants; the calculation scope then
        // becomes the parser's current one.
        mGlobalContainer = containers->CreateCalculationContainer(ScopeGlobal, true);
        mCalculationContainer = containers->CreateCalculationContainer(ScopeCalculation, true);
        AddSpecialSymbols(ScopeGlobal);
    }
    mParser->SetCurrentScope(ScopeCalculation);
    mSmoothingContainer = nullptr;
    mSandboxContainer = nullptr;
    // ScopeType(-1) marks that no sandbox is open and no scope is saved.
    mSandboxTargetScope = ScopeType(-1);
    mSavedCurrentScope = ScopeType(-1);
    // Comes last, once the new parser, functions and containers are in place for the models to
    // attach to. It is the counterpart of the detach in FreeResources.
    AttachUserCurveFitExpressions();
}

// Needs a parser: Start checks for one and Initialize has just made it. FuncNeg is disabled right
// after loading, so it is off after a first start as well as after a reset.
void ZCalcManager::AddFunctionSymbols()
{
    mParser->AddStandardFunctions();
    mParser->SetFunctionDisabled(FuncNeg, true);
}

void ZCalcManager::AddSpecialSymbols(ScopeType scope)
{
    // Constants exist only in the global scope; a call for another scope does nothing.
    if (scope != ScopeGlobal || !mGlobalContainer)
        return;
    struct Constant
    {
        const char* name;
        double value;
    };
    const Constant constants[] = {{"π", 3.141592653589793}, {"e", 2.718281828459045}};
    for (const Constant& c : constants) {
        // A name the container refuses is skipped, and the remaining constant is still tried.
        symbol* s = mGlobalContainer->AddNewSymbol(c.name);
        if (!s)
            continue;
        s->type = SymbolSingleValue;
        s->value = c.value;
        // Each constant draws a fresh id whenever the containers are built, so an id kept from
        // before a Reset does not identify it afterwards.
        s->dataSourceId = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    }
}

// The argument is ignored. Safe to run when the parser is already gone, since each use of it is
// guarded and the pointers are cleared at the end.
void ZCalcManager::FreeResources(bool)
{
    // A curve fit may still hold its model; it survives the parser as text.
    DetachUserCurveFitExpressions();
    ZCalcContainerManager* containers = mParser ? mParser->GetContainerManager() : nullptr;
    // A staged tree refers to the symbols of the containers about to go.
    if (mParser)
        mParser->ClearParseState();
    // An open sandbox goes with the parser's containers.
    if (containers) {
        // The order runs from the innermost scope to the global one, which holds the constants
        // that other scopes' expressions may name.
        containers->FreeCalculationContainer(ScopeSandbox);
        containers->FreeCalculationContainer(ScopeCalculation);
        containers->FreeCalculationContainer(ScopeGlobal);
    }
    // The containers were freed through their manager, so these pointers would dangle if they were
    // kept.
    mSandboxContainer = nullptr;
    mGlobalContainer = nullptr;
    mCalculationContainer = nullptr;
    // Smoothing trees hold function symbols looked up in the parser, so this container has to go
    // before the parser does.
    delete mSmoothingContainer;
    mSmoothingContainer = nullptr;
    delete mParser;
    mParser = nullptr;
    mEnteredFunctionAliases.clear();
}

// Pointers to containers, symbols or expressions obtained before this call are invalid afterwards.
void ZCalcManager::Reset()
{
    FreeResources(true);
    Initialize();
}

ICalculationScopeContainer* ZCalcManager::GetCalcContainer(ScopeType scope)
{
    return mParser ? mParser->GetCalculationScopeContainer(scope) : nullptr;
}

// Finds the source, checks that its type is calculation-derived, and asks its calculation part for
// the expression. Any missing link gives null.
ICalculationExpressionAccess* ZCalcManager::GetCalcExpression(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    if (!source || !ZData::DataSourceType::IsCalculationDerived(source->GetDataSourceType()))
        return nullptr;
    // The type check alone does not give access to the expression; the cast finds the calculation
    // interface on the same object, or null if it has none.
    auto* part = dynamic_cast<ZData::ICommonCalculationSource*>(source);
    return part ? GetCalculationExpressionAccess(part->GetCalculationExpression()) : nullptr;
}

ICalculationExpressionAccess* ZCalcManager::GetCalcExpression(symbol* sym)
{
    // The symbol's scope is read only after the null test, and it selects the container to search.
    // The isDefinition result below is required by the call but not used.
    ZCalcScopeContainer* container = sym && mParser ? mParser->GetCalculationScopeContainer(ScopeType(sym->scope))
                                                    : nullptr;
    if (!container)
        return nullptr;
    bool isDefinition = false;
    const int index = container->GetAssignmentExpressionIndex(sym, false, isDefinition);
    return index < 0 ? nullptr : container->GetExpressionAccess(index);
}

bool ZCalcManager::EditContainerExpressionsViaSandboxScope(ScopeType scope, bool clone, bool createsDataSources)
{
    ZCalcContainerManager* containers = mParser ? mParser->GetContainerManager() : nullptr;
    // One sandbox at a time: with one open, or with no container for the target scope, nothing is
    // changed and false is returned.
    if (mSandboxContainer || !containers || !mParser->GetCalculationScopeContainer(scope))
        return false;
    ZCalcScopeContainer* sandbox = containers->CreateCalculationContainer(ScopeSandbox, createsDataSources);
    if (!sandbox)
        return false;
    mSandboxContainer = sandbox;
    // Has to be read before the next line switches the parser to the sandbox; otherwise the
    // sandbox scope itself would be restored later.
    mSavedCurrentScope = mParser->GetCurrentScope();
    mParser->SetCurrentScope(ScopeSandbox);
    mSandboxTargetScope = scope;
    // Without clone the sandbox starts empty, and the edits are made without the target's
    // expressions in view.
    if (clone)
        sandbox->CloneFrom(mParser->GetCalculationScopeContainer(scope));
    return true;
}

// Ends the sandbox session whatever the outcome. If ApplyChangesTo fails or the target is gone,
// false is returned, but the sandbox has been discarded and a retry has to open a new one.
bool ZCalcManager::ApplySandboxModifications(const QList<ExperimentUID>& ids, QMap<int, ExperimentUID>& newIDs)
{
    if (!mSandboxContainer)
        return false;
    mParser->SetCurrentScope(mSavedCurrentScope);
    bool result = false;
    if (mParser->GetContainerManager()) {
        ZCalcScopeContainer* target = mParser->GetCalculationScopeContainer(mSandboxTargetScope);
        // Must run before the sandbox is freed, since the changes are read from it.
        result = target && mSandboxContainer->ApplyChangesTo(target, ids, newIDs);
        FreeSandboxContainer();
    }
    mSandboxContainer = nullptr;
    mSandboxTargetScope = ScopeType(-1);
    mSavedCurrentScope = ScopeType(-1);
    return result;
}

// Leaves mSandboxContainer pointing at freed memory, so both callers set it to null right after
// the call.
void ZCalcManager::FreeSandboxContainer()
{
    ZCalcContainerManager* containers = mParser->GetContainerManager();
    if (!containers)
        return;
    // A calculation parsed in the sandbox and not stored there stays staged
    // with the sandbox's symbols: it goes while they live.
    mParser->ClearParseState();
    containers->FreeCalculationContainer(ScopeSandbox);
}

// Drops the edits and puts the parser back into the scope it had when the sandbox was opened.
// False means there was nothing to cancel.
bool ZCalcManager::CancelSandboxModifications()
{
    if (!mSandboxContainer)
        return false;
    FreeSandboxContainer();
    mSandboxContainer = nullptr;
    mSandboxTargetScope = ScopeType(-1);
    mParser->SetCurrentScope(mSavedCurrentScope);
    mSavedCurrentScope = ScopeType(-1);
    return true;
}

bool ZCalcManager::RemoveCalcExpression(ICalculationExpressionAccess* access, bool keepDataSource)
{
    if (!access || !mParser)
        return false;
    ScopeType scope = ScopeType(-1);
    // The expression reports its own position and scope. One that is not stored in a container,
    // such as an internal expression, reports -1 and is refused.
    const int index = access->GetExpressionIndex(scope);
    ZCalcScopeContainer* container = index >= 0 ? mParser->GetCalculationScopeContainer(scope) : nullptr;
    return container && container->RemoveExpression(index, keepDataSource, nullptr);
}

ICalculationTransactionInfo* ZCalcManager::CreateTransaction(PreferredSourceBehavior behavior)
{
    // No pointer is kept here, so the manager will not delete the transaction.
    return new ZCalcTransactionInfo(behavior);
}

// Returns 1 for a measurement, 4 for a function and 0 for neither. Only the out-parameter that
// belongs to the result is written, and a measurement wins over a function of the same name.
int ZCalcManager::ClassifyExpressionToken(const QString& text, ExperimentUID& id, FuncType& func)
{
    if (!mParser)
        return 0;
    // Kept in a named variable because constData points into it for both lookups.
    const QByteArray utf8 = text.toUtf8();
    if (ZCalcContainerManager* containers = mParser->GetContainerManager())
        if (symbol* s = containers->FindMeasurement(utf8.constData())) {
            id = s->dataSourceId;
            return 1;
        }
    if (symbol* f = mParser->LookupFunction(utf8.constData())) {
        func = FuncType(f->funcType);
        return 4;
    }
    return 0;
}

void ZCalcManager::GetSeparatorPreferences(bool& decimalComma, bool& argumentComma)
{
    const ZLocaleSettings& locale = ZLocaleSettings::sLocaleSettingsInstance;
    // Only an exact comma counts. A decimal point of "," with an argument separator of ";" gives
    // true and false.
    decimalComma = locale.GetApplicationDecimalPoint() == QLatin1String(",");
    argumentComma = locale.GetApplicationArgumentSeparator() == QLatin1String(",");
}

// Prefers a symbol in the application's language and falls back to sym. With application language
// 7 and sym in language 9, a lookup that finds a language 7 symbol returns that one; if it finds
// another language 9 symbol, sym is kept. Without sym, whatever the lookup finds is returned, even
// in another language.
symbol* ZCalcManager::GetPreferredFunctionSymbol(FuncType func, symbol* sym)
{
    const auto language = uint16_t(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageID());
    if (sym && sym->languageId == language)
        return sym;
    const char* name = mFunctionInfo.GetFunctionName(func);
    if (!name || !mParser)
        return sym;
    // The name buffer of a localized name is reused by the next lookup; keep a copy.
    const QByteArray copy(name);
    symbol* found = mParser->LookupFunction(copy.constData());
    if (!found)
        return sym;
    if (found->languageId == language || !sym)
        return found;
    return sym;
}

// A later text for the same id replaces the earlier one.
void ZCalcManager::SetResourceString(CalcStringResourceID id, const QString& text) { mResourceStrings[id] = text; }

// An id that was never set gives an empty string and adds no entry.
QString ZCalcManager::GetResourceString(CalcStringResourceID id) { return mResourceStrings.value(id); }

// Part of the calculation manager's interface; the parser loads the standard functions when it is made.
void ZCalcManager::AddStandardFunctionsToParser()
{
    if (mParser)
        mParser->AddStandardFunctions();
}

// Part of the calculation manager's interface; no page offers switching functions off.
void ZCalcManager::SpecifyFunctionDisabled(FuncType func, bool disable)
{
    if (mParser)
        mParser->SetFunctionDisabled(func, disable);
}

ICalculationExpressionAccess* ZCalcManager::GetCalculationExpressionAccess(
    ZCalculationSupport::ICalculationExpression* expression)
{
    // A cast across two unrelated interfaces of one object. It gives null for a null expression
    // and for one that does not implement the access interface.
    return dynamic_cast<ICalculationExpressionAccess*>(expression);
}

void ZCalcManager::NotifyExpressionRestored(ICalculationExpressionAccess* access, ScopeType scope)
{
    // Without listeners the arguments are not built and the expression is not asked for its id.
    if (!access || !ExpressionRestored.GetDelegateCount())
        return;
    ZExpressionRestoredEventArgs args(access, access->GetExpressionDataSourceID(), scope);
    ExpressionRestored.Raise(*this, args);
}

// Builds the tree for a call such as smooth(7, data): the call node holds the function symbol and
// an argument list, whose left is the number 7.0 and whose right is the data reference. Below the
// reference hang the unit and, if one is given, the data set. The caller owns the result and has
// to validate it. The span is taken as given.
ZCalcExpression* ZCalcManager::ConstructSmoothExpression(int span, const ExperimentUID& dataSourceId,
                                                         ZData::UnitType::Enum unit, const ExperimentUID& dataSetId)
{
    ZCalcDataSourceManager* sources = mParser ? mParser->GetDataSourceManager() : nullptr;
    if (!sources || !mParser->GetContainerManager())
        return nullptr;
    const char* name = mFunctionInfo.GetFunctionName(FuncSmooth);
    // The temporary copy of the name lives until the end of the full expression, which covers the
    // lookup.
    symbol* function = name ? mParser->LookupFunction(QByteArray(name).constData()) : nullptr;
    symbol* data = sources->FindDataSource(dataSourceId);
    if (!function || !data)
        return nullptr;
    int group = 0;
    unsigned groupNumber = 0;
    // NullSetID asks for the measurement in general; any other id ties the reference to one data
    // set.
    const bool withDataSet = dataSetId != ZData::NullSetID;
    // An id that cannot be turned into a group and number ends the attempt. Like the checks above,
    // this comes before the first node is allocated, so an early return leaves nothing to free.
    if (withDataSet
        && !ZCalcDataSourceManager::GetDataSetGroupNumberFromID(false, dataSourceId, dataSetId, group, groupNumber))
        return nullptr;
    ASTNode* call = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    ASTNode* arguments = ZCalcNodeHelper::NewCalcNode(NodeArgumentList, nullptr);
    ASTNode* number = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    ASTNode* reference = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ASTNode* unitNode = ZCalcNodeHelper::NewCalcNode(NodeUnit, nullptr);
    ASTNode* dataSet = nullptr;
    if (withDataSet) {
        dataSet = ZCalcNodeHelper::NewCalcNode(NodeDataSet, nullptr);
        dataSet->left.dataGroup = group;
        dataSet->right.dataGroupNumber = groupNumber;
    }
    call->left.sym = function;
    call->right.node = arguments;
    arguments->left.node = number;
    arguments->right.node = reference;
    number->left.number = double(span);
    number->right.text = nullptr;
    reference->left.sym = data;
    reference->right.node = unitNode;
    unitNode->left.unitType = int32_t(unit);
    // Null when no data set was named, which ends the chain at the unit.
    unitNode->right.node = dataSet;
    // Starts out marked as a syntax error; both callers run ValidateExpression before they store
    // the expression.
    return new ZCalcExpression(ExpressionConfigurationInfo(), call, ValiditySyntaxError);
}

ICalculationExpressionAccess* ZCalcManager::CreateSmoothedMeasurementExpression(int span, const ZDataToken& token,
                                                                              const ExperimentUID& id)
{
    if (token.GetDataSourceID().isNull())
        return nullptr;
    // Created on the first smoothing request and kept until FreeResources, even if it becomes
    // empty.
    if (!mSmoothingContainer)
        mSmoothingContainer = new ZCalcScopeContainer(ScopeSmoothing, true);
    ZCalcExpression* expression =
        ConstructSmoothExpression(span, token.GetDataSourceID(), token.GetUnitOfMeasure(), token.GetDataSetID());
    if (!expression)
        return nullptr;
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    // The count is the next free position: with two expressions stored at 0 and 1, the new one
    // goes to 2.
    const int index = mSmoothingContainer->NumExpressions();
    int out = -1;
    // A result of 0 means that the container has taken the expression over; after that it must not
    // be deleted here.
    if (mSmoothingContainer->AssignExpression(index, expression, nullptr, false, id, nullptr, out) != 0) {
        // Refused: the expression is still ours and was never bound to a data source.
        expression->DecoupleDataSource();
        delete expression;
        return nullptr;
    }
    return mSmoothingContainer->GetExpressionAccess(index);
}

// The span sits inside the tree, so a new expression is built from the old one's measurement, unit
// and data set and assigned over it under the same source id. If any step fails, the old span
// simply stays in force.
void ZCalcManager::SetSmoothedMeasurementExpressionSpan(ICalculationExpressionAccess* access, int span)
{
    if (!access || !mSmoothingContainer)
        return;
    ZCalculationSupport::ICalculationExpression* current = access->GetCalculationExpression();
    if (!current)
        return;
    QList<ZExpressionDataDependencyInfo> dependencies;
    current->GetExpressionDataDependencies(dependencies);
    if (dependencies.isEmpty())
        return;
    // Copied by value, so it remains usable once the old expression has been replaced. Only the
    // first dependency is used, because a smoothing call refers to a single measurement.
    const ZExpressionDataDependencyInfo first = dependencies.first();
    ZCalcExpression* expression =
        ConstructSmoothExpression(span, first.mDataSourceID, first.mUnitType, first.mDataSetID);
    if (!expression)
        return;
    // Taken from the old expression before the assignment replaces it.
    const ExperimentUID id = access->GetExpressionDataSourceID();
    const int index = mSmoothingContainer->GetDataSourceExpressionIndex(id);
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    int out = -1;
    // A negative index means that the access object does not belong to the smoothing container. In
    // that case, as on a refusal, the new expression is still owned here and has to be deleted.
    if (index < 0 || mSmoothingContainer->AssignExpression(index, expression, nullptr, false, id, nullptr, out) != 0) {
        expression->DecoupleDataSource();
        delete expression;
    }
}

// Finds the expression by its source id. One that is not in the smoothing container is ignored, so
// an ordinary calculation cannot be removed this way.
void ZCalcManager::ReleaseSmoothedMeasurementExpression(ICalculationExpressionAccess* access)
{
    if (!access || !mSmoothingContainer)
        return;
    const int index = mSmoothingContainer->GetDataSourceExpressionIndex(access->GetExpressionDataSourceID());
    if (index >= 0)
        mSmoothingContainer->RemoveExpression(index, false, nullptr);
}
