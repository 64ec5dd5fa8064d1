// A dependency of the slot's calculation changed its base unit.
#include "Model/ZCalcScopedExpression.h"

#include "Model/ZCalcExpression.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Model/ZCalcScopeContainer.h"

// Updates one dependency entry to the new unit, then has the expression's own measurement
// reevaluated. The notice is ignored unless the entry at the index still matches both the source
// ID and dependencyUnit, so a stale index cannot change another dependency.
void ZCalcScopedExpression::OnDataDependencyBaseUnitChanged(unsigned index, const ExperimentUID& dataSourceID,
                                                            ZData::UnitType::Enum oldUnit,
                                                            ZData::UnitType::Enum dependencyUnit,
                                                            ZData::UnitType::Enum newUnit)
{
    if (!mExpression)
        return;
    const QList<ZExpressionDataDependencyInfo>& dependencies = mExpression->GetDataDependencies();
    if (index >= unsigned(dependencies.size()))
        return;
    // A copy is changed because the list is const; UpdateDataDependency writes it back.
    ZExpressionDataDependencyInfo entry = dependencies.at(int(index));
    if (entry.mDataSourceID != dataSourceID || entry.mUnitType != dependencyUnit)
        return;
    entry.mUnitType = newUnit;
    if (mExpression->UpdateDataDependency(index, entry) && mScopeContainer) {
        ZCalcParserLib::ScopeType scope;
        const int slot = GetExpressionIndex(scope);
        if (slot >= 0)
            mScopeContainer->AddToDirtyList(slot, true);
    }
    // A dependency whose unit equalled the old base unit ends here, without reevaluation from this
    // method.
    if (dependencyUnit == oldUnit)
        return;
    const ExperimentUID id = GetDataSourceID();
    if (mScopeContainer && mScopeContainer->IsSuspendingDependentExpressionEvaluation(id, true))
        return;
    ZCalcExpressionHelper::ReevaluateMeasurementExpression(id, this);
}
