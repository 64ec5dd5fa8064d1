#pragma once

#include "Language/ZCalcParserLib.h"

class ZCalcSymbolArray;
class ZCalcValidator;

// One parsed calculator statement with what validation learned about it.
class ZCalcExpression
{
public:
    ZCalcExpression();
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                    ZCalcParserLib::ExpressionValidity validity);
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, const ExpressionResultInfo& info);
    ~ZCalcExpression();
    ZCalcExpression(const ZCalcExpression&) = delete;
    ZCalcExpression& operator=(const ZCalcExpression&) = delete;

    ASTNode* GetRootNode() const { return mRootNode; }
    void SetRootNode(ASTNode* root) { mRootNode = root; }
    const ExpressionResultInfo& GetResultInfo() const { return mResultInfo; }
    ExpressionResultInfo& ResultInfo() { return mResultInfo; }
    const ExpressionConfigurationInfo& GetConfiguration() const { return mConfigInfo; }

    void DestroyRootNode();
    symbol* GetAssignmentSymbol() const;
    void SetExpressionFlags(unsigned long flags, unsigned long flags2);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare);

private:
    ASTNode* mRootNode = nullptr;
    ExpressionResultInfo mResultInfo;
    ExpressionConfigurationInfo mConfigInfo;
};
