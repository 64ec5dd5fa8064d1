/*
 * Brings an opened expression back into working state: validate, rebuild dependencies, then
 * reattach the stored data source.
 */
#include "Model/ZCalcExpression.h"

#include "Model/ZCalcExpressionHelper.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;

bool ZCalcExpression::PrepareOpenedExpression(ZCalcValidator* validator, bool prepare,
                                              ZCalculationSupport::ICalculationExpression* owner)
{
    if (validator)
        ValidateExpression(*validator, nullptr, nullptr, prepare);
    // Without a tree or a stored id there is nothing to reconnect, so the result depends on
    // whether mCalcDataSource was already set.
    if (!mRootNode || mCalcDataSourceID.isNull()) {
        ZCalcNodeArray nodes;
        PrepareExpression(nodes);
        DetermineDependencies();
    } else {
        AnalyzeDataDependencies();
        DetermineDependencies();
        mCalcDataSource = ZCalcExpressionHelper::ReconnectToDataSource(mCalcDataSourceID, owner, prepare);
    }
    return mCalcDataSource != nullptr;
}
