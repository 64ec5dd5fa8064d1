#include "Model/ZCalcExpression.h"

#include "Model/ZCalcExpressionHelper.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;

bool ZCalcExpression::PrepareOpenedExpression(ZCalcValidator* validator, bool prepare,
                                              ZCalculationSupport::ICalculationExpression* owner)
{
    if (validator)
        ValidateExpression(*validator, nullptr, nullptr, prepare);
    DetermineDependencies();
    if (mRootNode && !mCalcDataSourceID.isNull())
        mCalcDataSource = ZCalcExpressionHelper::ReconnectToDataSource(mCalcDataSourceID, owner, prepare);
    return mCalcDataSource != nullptr;
}
