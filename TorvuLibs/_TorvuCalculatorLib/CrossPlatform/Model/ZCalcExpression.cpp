#include "Model/ZCalcExpression.h"

#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Validation/ZCalcValidator.h"

using namespace ZCalcParserLib;

ZCalcExpression::ZCalcExpression() { mResultInfo.validity = ValidityNoExpression; }

ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, ExpressionValidity validity)
    : mRootNode(root), mConfigInfo(config)
{
    InitializeExpressionResultInfo(mResultInfo);
    mResultInfo.validity = root ? validity : ValidityNoExpression;
}

ZCalcExpression::ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                                 const ExpressionResultInfo& info)
    : mRootNode(root), mResultInfo(info), mConfigInfo(config)
{
    if (!root)
        mResultInfo.validity = ValidityNoExpression;
}

ZCalcExpression::~ZCalcExpression() { DestroyRootNode(); }

void ZCalcExpression::DestroyRootNode()
{
    if (!mRootNode)
        return;
    // An assigned symbol must not keep pointing at the tree being freed.
    if (mRootNode->nodeType == NodeAssignment && mRootNode->left.sym
        && mRootNode->left.sym->definition == mRootNode)
        mRootNode->left.sym->definition = nullptr;
    ZCalcNodeHelper::DestroyCalcNode(mRootNode, true);
    mRootNode = nullptr;
}

symbol* ZCalcExpression::GetAssignmentSymbol() const
{
    if (mRootNode && (mRootNode->nodeType == NodeAssignment || mRootNode->nodeType == NodeBadAssignment))
        return mRootNode->left.sym;
    return nullptr;
}

void ZCalcExpression::SetExpressionFlags(unsigned long flags, unsigned long flags2)
{
    mResultInfo.flags |= flags;
    mResultInfo.flags2 |= flags2;
}

bool ZCalcExpression::ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare)
{
    if (!mRootNode)
        return false;
    mRootNode->evalState = EvalUnevaluated;
    ZCalcNodeArray measurementNodes;
    ZCalcNodeArray transformCalls;
    validator.Validate(mRootNode, &measurementNodes, &transformCalls, nullptr, symbols);
    validator.GetResultInfo(mResultInfo);
    if (!IsValidExpression(ExpressionValidity(mResultInfo.validity)) || !prepare)
        return false;
    return mResultInfo.validity == ValidExpression;
}
