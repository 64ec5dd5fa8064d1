/*
 * Holds the scope containers of one parser, at most one per scope, and resolves names by searching
 * from a narrow scope outwards to the global one. Slot() turns a scope into the member that stores
 * its container, and mOwned runs beside it to tell which containers must be deleted here.
 * Invalidation, eradication and recovery of a symbol travel the opposite way, from the scope of
 * the symbol to the narrower scopes that can see it. Questions about measurements, constants and
 * units are passed on to the data-source manager, which is created first and deleted last because
 * scope containers refer to its symbols.
 */
#include "Symbols/ZCalcContainerManager.h"

#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcDataSourceManager.h"

using namespace ZCalcParserLib;

ZCalcContainerManager::ZCalcContainerManager(ZCalcParser* parser)
    : mParser(parser), mDataSourceManager(new ZCalcDataSourceManager(parser))
{
}

ZCalcContainerManager::~ZCalcContainerManager()
{
    // The scopes refer to the data-source symbols until they are gone. Each is
    // out of its slot before it goes, so that nothing it sets off finds it.
    for (int scope = 0; scope < 6; ++scope) {
        // The loop covers as many values as mOwned has entries. There are only five slots, so at
        // least one of the six values gives null here and is skipped.
        ZCalcScopeContainer** slot = Slot(ScopeType(scope));
        if (!slot)
            continue;
        ZCalcScopeContainer* container = *slot;
        *slot = nullptr;
        // An installed container is merely forgotten; its installer still has to delete it.
        if (mOwned[scope])
            delete container;
    }
    delete mDataSourceManager;
    mDataSourceManager = nullptr;
}

// Gives the address of the member, so that one switch serves reading, replacing and clearing. A
// scope without a container of its own, such as ScopeDataSource, gives null, and callers must test
// for that before they index mOwned.
ZCalcScopeContainer** ZCalcContainerManager::Slot(ScopeType scope)
{
    switch (scope) {
    case ScopeSmoothing: return &mSmoothingContainer;
    case ScopeCalculation: return &mCalculationContainer;
    case ScopeGlobal: return &mGlobalContainer;
    case ScopeCurveFit: return &mCurveFitContainer;
    case ScopeSandbox: return &mSandboxContainer;
    default: return nullptr;
    }
}

ZCalcScopeContainer* ZCalcContainerManager::GetCalculationContainer(ScopeType scope) const
{
    // Slot is not const because it hands out a writable address; here the address is only read, so
    // the cast changes nothing.
    ZCalcScopeContainer** slot = const_cast<ZCalcContainerManager*>(this)->Slot(scope);
    return slot ? *slot : nullptr;
}

void ZCalcContainerManager::SetCalculationContainer(ZCalcScopeContainer* container)
{
    if (!container)
        return;
    // The owner is set before the scope is examined, so a container whose scope has no slot still
    // gets its parser.
    container->SetOwner(mParser);
    const ScopeType scope = container->GetScopeType();
    if (ZCalcScopeContainer** slot = Slot(scope)) {
        // The comparison keeps a container alive when it is installed over itself. One made by
        // CreateCalculationContainer and then passed in here stays in its slot, but its flag turns
        // false and the caller owns it from then on.
        if (mOwned[scope] && *slot != container)
            delete *slot;
        *slot = container;
        mOwned[scope] = false;
    }
}

// Empties the slot without the NotifyContainersOfInvalidSymbols call that FreeCalculationContainer
// makes. An installed container stays alive for its installer.
void ZCalcContainerManager::UnassignCalculationContainer(ScopeType scope)
{
    if (ZCalcScopeContainer** slot = Slot(scope)) {
        // An unassigned container we made would be lost otherwise.
        if (mOwned[scope])
            delete *slot;
        *slot = nullptr;
        mOwned[scope] = false;
    }
}

ZCalcScopeContainer* ZCalcContainerManager::CreateCalculationContainer(ScopeType scope, bool createsDataSources)
{
    ZCalcScopeContainer** slot = Slot(scope);
    if (!slot)
        return nullptr;
    // An existing container is returned as it is: createsDataSources is ignored and its ownership
    // flag does not change.
    if (*slot)
        return *slot;
    *slot = new ZCalcScopeContainer(scope, createsDataSources);
    (*slot)->SetOwner(mParser);
    mOwned[scope] = true;
    return *slot;
}

// The notice to the other containers goes out while this one is still alive and in its slot, since
// its symbols must exist for the others to let go of them. An empty slot is no error.
void ZCalcContainerManager::FreeCalculationContainer(ScopeType scope)
{
    ZCalcScopeContainer** slot = Slot(scope);
    if (!slot || !*slot)
        return;
    (*slot)->NotifyContainersOfInvalidSymbols(this);
    delete *slot;
    *slot = nullptr;
    mOwned[scope] = false;
}

// Returns the nearest match. With a name defined in both the calculation and the global scope, a
// search from ScopeSmoothing that finds nothing in smoothing falls through and returns the
// calculation symbol; the global one stays hidden.
symbol* ZCalcContainerManager::FindSymbol(const char* name, ScopeType scope) const
{
    if (!name)
        return nullptr;
    // A missing container counts as one without the name, so the smoothing and calculation steps
    // simply move on to the next scope.
    auto find = [name](ZCalcScopeContainer* c) { return c ? c->LookupSymbol(name) : nullptr; };
    symbol* s = nullptr;
    switch (scope) {
    case ScopeSmoothing:
        if ((s = find(mSmoothingContainer)))
            return s;
        [[fallthrough]];
    case ScopeCalculation:
        if ((s = find(mCalculationContainer)))
            return s;
        [[fallthrough]];
    case ScopeGlobal:
        return find(mGlobalContainer);
    case ScopeCurveFit:
        // Without a curve-fit container the search ends here and the global scope is not
        // consulted, unlike in the chain above. The sandbox case follows the same rule.
        if (!mCurveFitContainer)
            return nullptr;
        if ((s = find(mCurveFitContainer)))
            return s;
        return find(mGlobalContainer);
    case ScopeSandbox:
        if (!mSandboxContainer)
            return nullptr;
        if ((s = find(mSandboxContainer)))
            return s;
        return find(mGlobalContainer);
    default:
        return nullptr;
    }
}

// Adds to exactly the given scope, with no outward search; null means that the scope has no
// container.
symbol* ZCalcContainerManager::AddSymbol(const char* name, ScopeType scope)
{
    ZCalcScopeContainer* c = GetCalculationContainer(scope);
    return c ? c->AddNewSymbol(name) : nullptr;
}

symbol* ZCalcContainerManager::FindExperimentalConstant(const char* name) const
{
    return mDataSourceManager ? mDataSourceManager->FindExperimentalConstant(name) : nullptr;
}

symbol* ZCalcContainerManager::FindMeasurement(const char* name) const
{
    return mDataSourceManager ? mDataSourceManager->FindMeasurement(name) : nullptr;
}

// Measurement names are stored in brackets, so a plain name such as Speed is looked up as [Speed].
// FindMeasurement expects the brackets to be there already.
symbol* ZCalcContainerManager::FindAsMeasurement(const char* name) const
{
    if (!name || !mDataSourceManager)
        return nullptr;
    const QByteArray bracketed = QByteArray("[") + name + "]";
    return mDataSourceManager->FindMeasurement(bracketed.constData());
}

symbol* ZCalcContainerManager::FindDataSource(const ExperimentUID& id) const
{
    return mDataSourceManager ? mDataSourceManager->FindDataSource(id) : nullptr;
}

bool ZCalcContainerManager::AddDataMeasurement(const QByteArray& name, const ExperimentUID& id)
{
    if (!mDataSourceManager)
        return false;
    SymbolType type = SymbolMeasurement;
    ZData::DataSourceType::Enum sourceType = ZData::DataSourceType::Undefined;
    static const SymbolType kTypes[8] = {SymbolSensorMeasurement, SymbolUserEnteredMeasurement, SymbolTimeMeasurement,
                                         SymbolMeasurement,       SymbolMeasurement,            SymbolModelRange,
                                         SymbolMeasurement,       SymbolCalculatedMeasurement};
    // The range test guards the table index: type 1002 gives entry 2, SymbolTimeMeasurement. An ID
    // whose type cannot be found, or lies outside the range, keeps the plain SymbolMeasurement.
    if (ZCalcExpressionHelper::GetDataSourceType(id, sourceType) && sourceType >= 1000 && sourceType <= 1007)
        type = kTypes[sourceType - 1000];
    return AddDataMeasurement(name, id, type);
}

bool ZCalcContainerManager::AddDataMeasurement(const QByteArray& name, const ExperimentUID& id, SymbolType type)
{
    if (!mDataSourceManager)
        return false;
    return mDataSourceManager->AddDataMeasurement(name, id, type, false);
}

int ZCalcContainerManager::FindMeasurementUnitID(const symbol* s, const char* unitName) const
{
    return mDataSourceManager ? mDataSourceManager->FindMeasurementUnitID(s, unitName) : -1;
}

int ZCalcContainerManager::FindMeasurementDefaultUnitID(const symbol* s) const
{
    return mDataSourceManager ? mDataSourceManager->FindMeasurementDefaultUnitID(s) : -1;
}

ExperimentUID ZCalcContainerManager::FindMeasurementRunID(const symbol* s, const char* runName) const
{
    return mDataSourceManager ? mDataSourceManager->FindMeasurementRunID(s, runName) : ExperimentUID();
}

void ZCalcContainerManager::OnSymbolToBeInvalidated(symbol* s, ScopeType scope)
{
    if (!s)
        return;
    // Only narrower scopes are told, as the given one is itself going away. ScopeGlobal fills both
    // places, ScopeCalculation the first, and ScopeSmoothing leaves both null, so the loop does
    // nothing.
    ZCalcScopeContainer* below[2] = {nullptr, nullptr};
    if (scope == ScopeCalculation) {
        below[0] = mSmoothingContainer;
    } else if (scope == ScopeGlobal) {
        below[0] = mCalculationContainer;
        below[1] = mSmoothingContainer;
    }
    for (ZCalcScopeContainer* container : below)
        if (container)
            container->InvalidateDataSymbol(s, false);
}

QList<ZCalcScopeContainer*> ZCalcContainerManager::OutwardContainers(const symbol* s) const
{
    // The scope comes from the linked local symbol, not from the data-source symbol itself. A
    // symbol without a link is treated like a global one, and the returned list may hold null
    // entries that callers must skip.
    const int scope = s && s->link ? s->link->scope : -1;
    switch (scope) {
    case -1:
    case ScopeGlobal: return {mGlobalContainer, mCalculationContainer, mSmoothingContainer};
    case ScopeCalculation: return {mCalculationContainer, mSmoothingContainer};
    case ScopeSmoothing: return {mSmoothingContainer};
    case ScopeCurveFit: return {mCurveFitContainer};
    case ScopeSandbox: return {mSandboxContainer};
    default: return {};
    }
}

void ZCalcContainerManager::OnDataSourceInvalidated(symbol* s, bool keep)
{
    if (!s)
        return;
    const uint32_t type = s->type;
    // Containers see the symbol under this type for as long as they handle the change. The earlier
    // type is put back afterwards, so the symbol has to survive all the calls.
    MarkSymbolType(s, SymbolBeingInvalidated);
    for (ZCalcScopeContainer* container : OutwardContainers(s))
        if (container)
            container->InvalidateDataSymbol(s, keep);
    MarkSymbolType(s, type);
}

void ZCalcContainerManager::OnSymbolToBeEradicated(symbol* s)
{
    if (!s)
        return;
    // The list is built once before the loop, so a container that cuts the symbol's link does not
    // change which containers are told.
    for (ZCalcScopeContainer* container : OutwardContainers(s))
        if (container)
            container->EradicateDataSymbol(s);
}

// Relies on the link being in place already, as it selects the containers; the data-source manager
// therefore links a recovered symbol before calling this.
void ZCalcContainerManager::OnDataSourceRecovered(symbol* s)
{
    if (!s)
        return;
    for (ZCalcScopeContainer* container : OutwardContainers(s))
        if (container)
            container->SymbolModified(s, ZCalcScopeContainer::ReasonDataSourceRecovered, nullptr);
}
