#pragma once

#include "Evaluation/ZCalcEvaluationData.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QList>
#include <QVector>

// Computes the value of a validated expression tree.
class ZCalcEvaluator
{
public:
    explicit ZCalcEvaluator(bool anglesInDegrees) : mAnglesInDegrees(anglesInDegrees) {}
    void SetAnglesInDegrees(bool on) { mAnglesInDegrees = on; }

    ZCalcResultData Evaluate(ASTNode* tree, bool flag);
    ZCalcResultData Evaluate(ASTNode* tree, ZDataValue x);
    ZCalcResultData Evaluate(ASTNode* tree, ZDataValue x, const QVector<ZData::CurveFit::Params>& parameters);
    ZCalcResultData Evaluate(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int index,
                             unsigned int independentInput, const QList<ZExpressionDataDependencyInfo>* dependencies,
                             ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues);
    ZDataValue ResumeEvaluation(ASTNode* node, ZCalcEvaluationData& data);
    void Unevaluate(ASTNode* tree);

    static bool EvaluatesToZero(const ZDataValue& value);
    bool EvaluatesToZero(ASTNode* node, ZCalcEvaluationData& data);
    static ZDataValue CalculateFactorial(const ZDataValue& value);
    static int RecNumArguments(const ASTNode* node);
    static bool IsUsable(const ZDataValue& value);

private:
    ZDataValue RecEvaluate(ASTNode* node, ZCalcEvaluationData& data, bool topLevel);
    ZDataValue RecEvaluateFunction(ZCalcParserLib::FuncType type, ASTNode* node, ZCalcEvaluationData& data);
    ZDataValue RecEvaluateFunction(symbol* function, ASTNode* arguments, ZCalcEvaluationData& data);
    ZDataValue EvaluateTransformNode(ASTNode* node, ZCalcEvaluationData& data, bool topLevel);
    ZDataValue EvaluateReference(ASTNode* node, ZCalcEvaluationData& data);
    static void RecUnevaluate(ASTNode* node);

    bool mAnglesInDegrees;
};

// Marks a two-operand node evaluated when both its operands are.
void SetNodeToEvaluatedOnEvaluatedDescendants(ASTNode* node, const ZDataValue& value);
