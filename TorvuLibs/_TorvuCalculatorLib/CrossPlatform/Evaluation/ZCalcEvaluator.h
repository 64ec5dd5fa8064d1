#pragma once

#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QList>
#include <QVector>

#include <cmath>
#include <memory>

class ZCalcWorkerState;

// Computes the value of a validated expression tree.
class ZCalcEvaluator
{
public:
    explicit ZCalcEvaluator(bool anglesInDegrees) : mAnglesInDegrees(anglesInDegrees) {}
    ZCalcEvaluator(const ZCalcEvaluator& other) : mAnglesInDegrees(other.mAnglesInDegrees) {}
    ~ZCalcEvaluator();
    ZCalcEvaluator& operator=(const ZCalcEvaluator& other)
    {
        mAnglesInDegrees = other.mAnglesInDegrees;
        return *this;
    }
    void SetAnglesInDegrees(bool on) { mAnglesInDegrees = on; }
    bool AnglesInDegrees() const { return mAnglesInDegrees; }
    // On the thread that owns the tree, before the worker starts: the worker's block program compiled from
    // the tree as it is now; false when the tree has to be evaluated point by point.
    bool CompileForWorker(const ASTNode* tree, ZCalcWorkerState& worker) const;

    ZCalcResultData Evaluate(ASTNode* tree, bool flag);
    ZCalcResultData Evaluate(ASTNode* tree, ZDataValue x);
    ZCalcResultData Evaluate(ASTNode* tree, ZDataValue x, const QVector<ZData::CurveFit::Params>& parameters);
    ZCalcResultData Evaluate(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int index,
                             unsigned int independentInput, const QList<ZExpressionDataDependencyInfo>* dependencies,
                             ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues);
    // The points first .. first + count - 1 of a data set in order, each as the
    // one-point Evaluate gives it, reading the bundle's inputs a block of points
    // at a time. Writes the status, x and value of every point evaluated into
    // out and answers how many; ends after the first point whose status is 3
    // or more (the evaluation failed there). With a worker state the tree is
    // only read, it is computed a block of points at a time by a program
    // compiled from it wherever it can be, and once the worker is told to
    // stop the run ends after the next point it gives out (a stop is looked
    // at before each point, or, for a program, before each block).
    unsigned int EvaluatePoints(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int first, unsigned int count,
                                unsigned int independentInput, const QList<ZExpressionDataDependencyInfo>* dependencies,
                                ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                                const ZCalcPointsOutput& out, ZCalcWorkerState* worker = nullptr);
    // The same, appending one result per point evaluated.
    void EvaluatePoints(ASTNode* tree, const ExperimentUID& dataSetID, unsigned int first, unsigned int count,
                        unsigned int independentInput, const QList<ZExpressionDataDependencyInfo>* dependencies,
                        ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                        QVector<ZCalcResultData>& results, ZCalcWorkerState* worker = nullptr);
    // The value and status at each of the count x, in order, as the one-x
    // Evaluate gives them; a tree that allows it is computed a block of points
    // at a time. statuses may be null.
    // Used by the tests; nothing in the core calls it.
    void EvaluateValues(ASTNode* tree, const ZDataValue* xs, unsigned int count, ZDataValue* values,
                        int* statuses = nullptr);
    // Caches every subtree whose value cannot change between points, so that
    // workers, which only read the tree, find them computed. Call it on the
    // thread that owns the tree before workers start.
    void CacheConstantSubtrees(ASTNode* tree);
    ZDataValue ResumeEvaluation(ASTNode* node, ZCalcEvaluationData& data);
    void Unevaluate(ASTNode* tree);

    static bool EvaluatesToZero(const ZDataValue& value);
    bool EvaluatesToZero(ASTNode* node, ZCalcEvaluationData& data);
    static ZDataValue CalculateFactorial(const ZDataValue& value);
    // Offered with the evaluator's interface; the validator counts arguments for it today.
    static int RecNumArguments(const ASTNode* node);
    static bool IsUsable(const ZDataValue& value)
    {
        return value.IsReal() && !std::isnan(value.GetNumber()) && (value.GetAttributes() & 0xF0000000u) == 0;
    }

private:
    class Context;

    ZDataValue RecEvaluate(ASTNode* node, ZCalcEvaluationData& data, bool topLevel);
    ZDataValue EvaluateOtherNode(ASTNode* node, ZCalcEvaluationData& data, bool topLevel);
    ZDataValue Operand(ASTNode* node, ZCalcEvaluationData& data);
    template <typename Operation>
    ZDataValue EvaluateOperator(ASTNode* node, ZCalcEvaluationData& data, Operation operation);
    template <typename Operation>
    ZDataValue EvaluateUsableOperator(ASTNode* node, ZCalcEvaluationData& data, Operation operation);
    void EvaluatePoint(ASTNode* tree, ZCalcEvaluationData& data, unsigned int independentInput,
                       ZCalcResultData& result);
    ZDataValue RecEvaluateFunction(ZCalcParserLib::FuncType type, ASTNode* node, ZCalcEvaluationData& data);
    ZDataValue RecEvaluateFunction(symbol* function, ASTNode* arguments, ZCalcEvaluationData& data);
    ZDataValue EvaluateTransformNode(ASTNode* node, ZCalcEvaluationData& data, bool topLevel);
    ZDataValue EvaluateReference(ASTNode* node, ZCalcEvaluationData& data);
    static void RecUnevaluate(ASTNode* node);
    unsigned int EvaluateProgram(ZCalcWorkerState& worker, const ExperimentUID& dataSetID, unsigned int first,
                                 unsigned int count, unsigned int independentInput,
                                 const QList<ZExpressionDataDependencyInfo>* dependencies,
                                 ZData::IDataBundlenD* bundle, QVector<ZDataValue>* dependencyValues,
                                 const ZCalcPointsOutput& out);

    bool mAnglesInDegrees;
    // One context serves every evaluation in turn instead of a fresh one each.
    ZCalcEvaluationData mContext;
    ZDataValue mContextX; // the caller's x while mContext serves
    bool mContextInUse = false;
    // The program of EvaluateValues, kept for its buffers.
    std::unique_ptr<ZCalcBlockProgram> mProgram;
};

// Marks a two-operand node evaluated when both its operands are.
void SetNodeToEvaluatedOnEvaluatedDescendants(ASTNode* node, const ZDataValue& value);
