// What a scope container tells the other scopes and the data-source manager about its symbols and data sets.
#include "Model/ZCalcScopeContainer.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Symbols/ZCalcSymbolContainer.h"

void ZCalcScopeContainer::NotifyContainersOfInvalidSymbols(ZCalcContainerManager* manager)
{
    if (!manager || !mSymbols)
        return;
    for (symbol* s = mSymbols->NextSymbol(nullptr); s; s = mSymbols->NextSymbol(s))
        manager->OnSymbolToBeInvalidated(s, mScopeType);
}

void ZCalcScopeContainer::HandleChangedDataSetDependencies(const QList<ZExpressionDataDependencyInfo>& oldDependencies,
                                                           const QList<ZExpressionDataDependencyInfo>& newDependencies)
{
    ZCalcDataSourceManager* sources = mOwner ? mOwner->GetDataSourceManager() : nullptr;
    if (!sources)
        return;
    // New interests first, so that a data set kept across the edit never loses its subscription.
    for (const ZExpressionDataDependencyInfo& info : newDependencies)
        sources->IncrementDataSetNameChangeMonitor(info.mDataSourceID, info.mDataSetID);
    for (const ZExpressionDataDependencyInfo& info : oldDependencies)
        sources->DecrementDataSetNameChangeMonitor(info.mDataSourceID, info.mDataSetID);
}

QList<ZExpressionDataDependencyInfo> ZCalcScopeContainer::DataSetDependenciesOf(const ZCalcExpression* expression)
{
    QList<ZExpressionDataDependencyInfo> list;
    if (expression)
        expression->GetExpressionDataSetDependencies(list);
    return list;
}
