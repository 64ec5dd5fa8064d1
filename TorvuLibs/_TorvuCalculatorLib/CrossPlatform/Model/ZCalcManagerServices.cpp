/*
 * Creates, tracks and deletes the user curve-fit models, and lets them go from one parser and join
 * the next.
 */
#include "Model/ZCalcManager.h"

#include "Model/ZUserCurveFitExpression.h"

using namespace ZCalcParserLib;

ZCalculationSupport::IUserCurveFitExpression* ZCalcManager::CreateUserCurveFitExpression()
{
    auto* expression = new ZUserCurveFitExpression();
    mUserCurveFitExpressions.append(expression);
    return expression;
}

void ZCalcManager::ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression* expression)
{
    if (!expression)
        return;
    // Compared by address only: a pointer we never handed out is not ours to cast or delete.
    for (int i = 0; i < mUserCurveFitExpressions.size(); ++i) {
        ZUserCurveFitExpression* own = mUserCurveFitExpressions.at(i);
        // The cast to the interface comes first, because a base subobject may lie at another
        // address than the object itself.
        if (static_cast<ZCalculationSupport::IUserCurveFitExpression*>(own) == expression) {
            // Off the list before deletion, so a later detach or attach cannot reach a dead model.
            mUserCurveFitExpressions.removeAt(i);
            delete own;
            return;
        }
    }
}

IUserCurveFitExpressionAccess* ZCalcManager::GetUserCurveFitExpressionAccess(
    ZCalculationSupport::IUserCurveFitExpression* expression)
{
    return dynamic_cast<IUserCurveFitExpressionAccess*>(expression);
}

void ZCalcManager::DetachUserCurveFitExpressions()
{
    for (ZUserCurveFitExpression* expression : mUserCurveFitExpressions)
        expression->DetachFromParser();
}

void ZCalcManager::AttachUserCurveFitExpressions()
{
    // Uses whatever mParser holds now, so the new parser has to be set before this call.
    for (ZUserCurveFitExpression* expression : mUserCurveFitExpressions)
        expression->AttachToParser(mParser);
}

