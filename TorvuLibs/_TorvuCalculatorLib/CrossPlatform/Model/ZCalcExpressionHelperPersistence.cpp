/*
 * Ties a calculation restored from storage back to the data source that shows its results, and
 * checks which source a parsed symbol's name belongs to. Both lookups go through the repository
 * and treat a missing repository, null id or unknown source as no match.
 */
#include "Model/ZCalcExpressionHelper.h"

#include "Repository/ICalculationMeasurement.h"
#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataSource.h"
#include "Repository/IRepository.h"

ZData::IDataSource* ZCalcExpressionHelper::ReconnectToDataSource(const ExperimentUID& id,
                                                                 ZCalculationSupport::ICalculationExpression* expression,
                                                                 bool reevaluate)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository && !id.isNull() ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return nullptr;
    const int type = int(source->GetDataSourceType());
    ZData::ICommonCalculationSource* part = CalculationPart(source);
    // The two type groups differ in the second argument passed to SetCalculationExpression, false
    // here and true below, and a re-evaluation can follow only here. The expression must be
    // attached first, because ReevaluateExpression runs on the source itself.
    if (type == 1007 || type == 1016 || type == 1017) {
        if (part)
            part->SetCalculationExpression(expression, false, true);
        if (reevaluate)
            if (auto* measurement = dynamic_cast<ZData::ICalculationMeasurement*>(source))
                measurement->ReevaluateExpression(true);
        return source;
    }
    if (type == 1005 || type == 101) {
        if (part)
            part->SetCalculationExpression(expression, true, true);
        return source;
    }
    return nullptr;
}

// Returns 1 if the source for id bears the symbol's name, 2 if the symbol's own id does, otherwise
// 0. With both matching, 1 wins. The symbol is not changed.
int ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(const ExperimentUID& id, symbol* sym)
{
    if (!sym || !sym->name)
        return 0;
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return 0;
    const QString name = QString::fromUtf8(sym->name);
    ZData::IDataSource* named = id.isNull() ? nullptr : repository->GetDataSource(id);
    if (named && named->GetLongName() == name)
        return 1;
    ZData::IDataSource* own = sym->dataSourceId.isNull() ? nullptr : repository->GetDataSource(sym->dataSourceId);
    if (own && own->GetLongName() == name)
        return 2;
    return 0;
}
