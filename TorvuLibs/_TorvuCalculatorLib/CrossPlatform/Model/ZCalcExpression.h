/*
 * Keeps one statement as a syntax tree together with the records derived from it: result,
 * configuration, reference nodes, transform count and data dependencies. Analysis starts from the
 * reference nodes or from a fresh search of the tree, gives nested or mixed transform calls
 * internal expressions with data sources of their own, and ends in the list of data the statement
 * reads. The tree is shared state, because the analysis writes data source ids and input indexes
 * into it. Tree, internal expressions and dependency list therefore have to change together.
 */
#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Language/ZCalcParserLib.h"
#include "Model/ZCalcBaseExpression.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Transactions/ICalculationTransactionInfo.h"
#include "Trees/ZCalcNodeArray.h"
#include "Values/ZDataValue.h"

#include <QList>
#include <QVector>

class ZCalcInternalExpression;
class ZCalcSymbolArray;
class ZCalcValidator;

namespace ZCalculationSupport {
class ICalculationExpression;
}

// One parsed calculator statement with what validation learned about it.
class ZCalcExpression final : public ZCalcBaseExpression
{
public:
    ZCalcExpression();
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                    ZCalcParserLib::ExpressionValidity validity);
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, const ExpressionResultInfo& info);
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, const ExpressionResultInfo& info,
                    const ExperimentUID& dataSourceID);
    ~ZCalcExpression();
    // A memberwise copy would leave two objects holding the same internal expression pointers,
    // which DeleteInternalExpressions deletes.
    ZCalcExpression(const ZCalcExpression&) = delete;
    // Takes a copy of the other's tree and records; the data source stays the other's.
    ZCalcExpression& operator=(const ZCalcExpression& other);

    // Swaps the pointer and nothing else: the previous tree is not destroyed here, and
    // mReferenceNodes and mSingleTransformNode still refer to nodes of that tree.
    void SetRootNode(ASTNode* root) { mRootNode = root; }
    const ExpressionResultInfo& GetResultInfo() const { return mResultInfo; }
    // Writes made through this reference do not run HandleResultInfoChange by themselves.
    ExpressionResultInfo& ResultInfo() { return mResultInfo; }
    const ExpressionConfigurationInfo& GetConfiguration() const { return mConfigInfo; }
    ExpressionConfigurationInfo* GetConfigInfo() { return &mConfigInfo; }

    void DestroyRootNode();
    symbol* GetAssignmentSymbol() const;
    void SetExpressionFlags(unsigned long flags, unsigned long flags2);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, ZCalcSymbolArray* referenced,
                            bool prepare);

    // Symbol dependencies.
    ZCalcSymbolArray* GetDependencies() const { return mDependencies; }
    void ClearDependencies();
    bool DetermineDependencies();
    void RetrieveDependencies(ZCalcSymbolArray& out) const;
    bool OwnsDependencies() const;
    bool ReferencesSingleMeasurement(ExperimentUID& id) const;
    // Data dependencies.
    bool UpdateDataDependency(unsigned index, const ZExpressionDataDependencyInfo& info);
    // Gives every measurement node of the list the first input, the independent one.
    void PrepareMeasurementData(const ZCalcNodeArray& nodes);

    // Kind of calculation.
    ZCalcParserLib::ResultType GetExpressionType(bool fromDataSource) const;
    ZData::DataParameter::DataGroup::Enum DetermineDataGroup() const;
    bool IsAnImmediateCalculation(bool& valid) const;
    bool IsAModelRange() const;
    // True as soon as a tree is present, whether or not a data source has been created yet.
    bool UsesDataSource() const { return mRootNode != nullptr; }

    // Evaluation.
    using ZCalcBaseExpression::OnEvaluate;
    void CreateEvaluator();
    void OnEvaluate();
    void OnEvaluate(ZDataValue& value) override;
    ZCalcTransformHelper* GetTransformHelper() const override;
    // Read by the tests; the core never asks.
    ASTNode* GetSingleTransformNode() const { return mSingleTransformNode; }

    bool SetConfiguration(const ExpressionConfigurationInfo& config, bool isReversal, bool& reevaluate,
                          bool& valueChanged);
    void DeleteExpression(bool forgetDataSource);
    void ConvertToBadAssignmentExpression(bool keepParameterType);
    void InvalidateExpression(symbol* sym, bool keepState);

    // The calculation data source.
    bool ShouldCreateDataSource() const { return mRootNode != nullptr; }
    bool CreateCalcDataSource(bool commit);
    void AdoptCalcDataSource(const ExperimentUID& id, bool recover);
    bool CommitCalcDataSource();
    void DecoupleDataSource();
    void RemoveDataSource(bool recoverable);
    QString GetCalcName() const;
    void SetCalculationMeasurementExpression(ZCalculationSupport::ICalculationExpression* owner);
    void HandleResultInfoChange(const ExpressionResultInfo& previous);
    void RefreshExpression(ZCalculationSupport::ICalculationExpression* owner);
    bool RestoreExpressionEvaluationState();
    bool PrepareOpenedExpression(ZCalcValidator* validator, bool prepare,
                                 ZCalculationSupport::ICalculationExpression* owner);
    bool PrepareForMorphing(const ExperimentUID& newID);
    void NotifyDataSourceNameChanged();
    void NotifyMorphedDataSource(const ExperimentUID& oldID, ZCalcParserLib::PreferredSourceBehavior behavior,
                                 bool deleteOld, bool keepName);
    void DeleteMorphedDataSource(const ExperimentUID& oldID, ZCalcParserLib::PreferredSourceBehavior behavior);

    // Which data the expression reads, and the transforms split off into internal expressions.
    bool PrepareExpression(ZCalcNodeArray& nodes);
    // Returns true in one case, when the input is a lone transform at top level; false is the
    // normal outcome and no error.
    bool RecAnalyzeReferenceNodes(bool topLevel, const ZCalcNodeArray& in, ZCalcNodeArray& out);
    bool RecAnalyzeAlignedTransformNode(ASTNode* transformNode);
    // The result is a position in mInternalExpressions, or -1 if there is no transform node or it
    // has no inputs.
    int CreateInternalExpression(ASTNode* root, ASTNode* transformNode, const ZCalcNodeArray& refs);
    // Transform helpers in the tree still carry the ids of the deleted sources afterwards, so a
    // caller that keeps the tree has to reset them.
    void DeleteInternalExpressions();
    bool RedetermineBehaviorWithTransforms();
    // Read by the tests; the core never asks.
    const QList<ZCalcInternalExpression*>& GetInternalExpressions() const { return mInternalExpressions; }

private:
    void AnalyzeDataDependencies();

    ZCalcSymbolArray* mDependencies = nullptr;
    ExpressionResultInfo mResultInfo;
    ExpressionConfigurationInfo mConfigInfo;
    // Pointers into the tree, not owned. Without transforms, their order decides the order of the
    // data dependencies.
    ZCalcNodeArray mReferenceNodes;
    // Selects how PrepareExpression finds the inputs: 0 takes mReferenceNodes, 1 first looks for
    // references outside the transform, and more than 1 searches the tree.
    int mTransformCount = 0;
    // Points into the tree and is not owned; the transform it names gets no internal expression.
    ASTNode* mSingleTransformNode = nullptr;
    // Owned here. Inner transforms come before the outer ones that read them.
    QList<ZCalcInternalExpression*> mInternalExpressions;
};
