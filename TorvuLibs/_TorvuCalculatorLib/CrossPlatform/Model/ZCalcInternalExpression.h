/*
 * Declares the expression object that stands behind a hidden transform source. Its answers have
 * three origins: flag words cached by DetermineExpressionFlags, the parent expression's result
 * info, and constants for questions that do not apply to a transform fragment. Evaluation and
 * dependency calls are forwarded to ZCalcBaseExpression. The constructor fills the cached flags,
 * and CreateCalcDataSource has to follow before the object has a source id to report.
 */
#pragma once

#include "Model/ICalculationExpression.h"
#include "Model/ICalculationExpressionAccess.h"
#include "Model/ZCalcBaseExpression.h"

#include <cstdint>

// Forward declarations are enough, since the class uses these types only through pointers and
// references.
class ZCalcExpression;
class ZCalcNodeArray;

// A transform call split off from a larger calculation: it feeds an invisible, internal calculated
// source of its own, which the transform in the parent's tree then reads as data. The tree is the
// parent's; the evaluator, the dependency list and the data source are this object's.
class ZCalcInternalExpression final : public ZCalcBaseExpression,
                                      public ZCalculationSupport::ICalculationExpression,
                                      public ZCalcParserLib::ICalculationExpressionAccess
{
public:
    // Neither argument is taken over: the destructor deletes neither the parent nor the tree, so
    // both have to outlive this object's use of them.
    ZCalcInternalExpression(ZCalcExpression* parent, ASTNode* transformNode);
    ~ZCalcInternalExpression() override;

    // The cached words describe the tree as it was at the last call. After a change to the subtree
    // this has to run again, or the queries below answer for the old tree.
    void DetermineExpressionFlags();
    // The stem and result type go into the new source, and refs become its data dependencies. A
    // null stem counts as empty.
    void CreateCalcDataSource(const char* stem, ZCalcParserLib::ResultType resultType, const ZCalcNodeArray& refs);
    // Takes over just the angle unit from config and then raises ExpressionChanged; nothing else
    // of config is stored here.
    void SetConfiguration(const ExpressionConfigurationInfo& config, bool reevaluate, bool isReversal);
    // Read by the tests; the core never asks.
    ZCalcExpression* GetParentExpression() const { return mParentExpression; }
    ZCalcTransformHelper* GetTransformHelper() const override;

    // ICalculationExpression
    bool IsExpressionValid(bool) override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsExpressionReferenceOnly() override { return mFlags & 0x4; }
    // The two out-parameters keep the caller's values, so they must not be read after this false.
    bool IsImmediateCalculation(bool&, ZDataValue&) override { return false; }
    bool IsModelRange(bool&, bool&) override { return false; }
    bool IsModel(bool&, bool&) override { return false; }
    bool IsClassifiedAsAnEquation() override { return false; }
    bool PrefersToBeVisible() override { return false; }
    bool UsesSpanOfData(unsigned long& span) override;
    // The 64-bit word converts straight to bool, where a nonzero masked value is true, so high
    // bits are not lost by narrowing.
    bool SomeDependenciesHaveSpecifiedRuns() override { return mFlags & 0x200000; }
    bool AllDependenciesHaveSpecifiedRuns() override { return mFlags & 0x400000; }
    // Reads mMeasurementFlags, not mFlags. The same bit 0x20000 has another role in mFlags, where
    // IsLossyCalculation tests it, so the two words must not be mixed up.
    bool HasSensorMeasurementDependencies() override { return mMeasurementFlags & 0x20000; }
    bool IsLossyCalculation(bool& lossy, unsigned long& history, unsigned long& lookAhead) override;
    // The same bit is among those that make IsLossyCalculation report a lossless calculation,
    // unless 0x40000 is set as well.
    bool IsSingleValuePerDataSetCalculation() override { return mFlags & 0x80000; }
    bool MayHaveIrregularInterval(bool& first, bool& second) override;
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned index,
                                                           unsigned& fromIndex) override;
    bool GetExpressionTimerMode() override;
    // As with the other fixed refusals, the out-parameters are not filled in.
    bool GetExpressionModelRangeInfo(bool&, double&, double&, double&, int&) override { return false; }
    bool GetNumberFormatterHint(ZNumberFormatter&) override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    ExperimentUID QueryExpressionDataSourceID() override { return GetExpressionDataSourceID(); }
    // Goes through the access interface's method, so both interfaces give the same answer.
    ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() override { return GetExpressionDataGroup(); }
    // A function inherited from one base does not override a virtual declared in another, so the
    // forwards here spell out the link between the interface and ZCalcBaseExpression. The
    // qualified name matters: an unqualified call would find this same override and recurse
    // without end.
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) override
    {
        ZCalcBaseExpression::GetExpressionDataDependencies(list);
    }
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID,
                                             unsigned inputIndex) override
    {
        ZCalcBaseExpression::IndependentDataDependencyIdentified(index, dataSourceID, inputIndex);
    }
    void ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID, unsigned inputIndex) override
    {
        ZCalcBaseExpression::ClearIndependentDataDependency(index, dataSourceID, inputIndex);
    }
    void DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID, const ExperimentUID& oldSetID,
                                      const ExperimentUID& newSetID) override
    {
        ZCalcBaseExpression::DataDependencyDataSetChanged(index, dataSourceID, oldSetID, newSetID);
    }
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list) override
    {
        ZCalcBaseExpression::DataDependencyInputIndicesReady(list);
    }
    // Deliberately inert in this class: the request changes no state, and neither does a base unit
    // change below.
    void SuspendDependentExpressionEvaluation(const ExperimentUID&, bool) override {}
    void OnDataDependencyBaseUnitChanged(unsigned, const ExperimentUID&, ZData::UnitType::Enum, ZData::UnitType::Enum,
                                         ZData::UnitType::Enum) override
    {
    }
    // No work is done for any reason passed in; the cached flags change only through
    // DetermineExpressionFlags.
    bool RevalidateExpression(ZCalculationSupport::ValidationReason) override { return false; }
    using ZCalcBaseExpression::OnEvaluate;
    // Declaring overloads here would by itself hide the remaining OnEvaluate functions of
    // ZCalcBaseExpression; the using-declaration above keeps them reachable.
    int OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                   QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point) override
    {
        return ZCalcBaseExpression::OnEvaluate(dataSetID, index, bundle, values, noIndependent, point);
    }
    int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result) override
    {
        return ZCalcBaseExpression::OnEvaluate(x, params, result);
    }
    int OnEvaluate(ZDataValue x, ZDataValue& result) override { return ZCalcBaseExpression::OnEvaluate(x, result); }
    // Evaluates a run of points with state handed in by the caller. The worker object is passed
    // through unchanged, as it is in PrepareEvaluationForWorkers.
    unsigned OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                              ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values, bool noIndependent,
                              ZCalcWorkerState& worker, const ZCalcPointsOutput& out) override
    {
        return ZCalcBaseExpression::OnEvaluatePoints(dataSetID, first, count, bundle, values, noIndependent, worker,
                                                     out);
    }
    void PrepareEvaluationForWorkers(ZCalcWorkerState& worker) override
    {
        ZCalcBaseExpression::PrepareEvaluationForWorkers(worker);
    }

    // ICalculationExpressionAccess
    int GetExpressionIndex(ZCalcParserLib::ScopeType& scope) override;
    // The fragment has no name or text of its own, so the name and string queries return an empty
    // QString.
    QString GetExpressionName(bool) override { return QString(); }
    QString GetExpressionString(bool, bool, bool, bool) override { return QString(); }
    QString GetExpressionMMLString(bool, bool, bool) override { return QString(); }
    QString GetExpressionString(unsigned) override { return QString(); }
    QString GetExpressionMMLString(unsigned) override { return QString(); }
    symbol* GetExpressionAssignmentSymbol() override { return nullptr; }
    // Callers have to expect null. The settings live in the parent, and changes arrive through
    // SetConfiguration.
    ExpressionConfigurationInfo* GetExpressionConfigInfo() override { return nullptr; }
    // Holds the id returned by the commit in CreateCalcDataSource.
    ExperimentUID GetExpressionDataSourceID() override { return mCalcDataSourceID; }
    ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() override;
    ZCalcParserLib::ResultType GetExpressionResultType() override;
    ZCalcParserLib::ExpressionValidity GetExpressionValidity() override;
    double GetExpressionValue() override;
    QChar GetUnrecognizedCharacter() override;
    QString GetUnrecognizedString() override;
    bool GetFunctionTypeHint(ZCalcParserLib::FuncType& type) override;
    // Part of the operations this class offers; only the tests call it today.
    void IncrementExpressionReferenceCount() override { ++mReferenceCount; }
    // Part of the expression interface; nothing releases a reference by count today.
    void DecrementExpressionReferenceCount() override { --mReferenceCount; }
    // Part of the operations this class offers; only the tests call it today.
    int GetExpressionReferenceCount() override { return mReferenceCount; }
    bool FixSmoothingSpanArgument() override { return false; }
    bool FixDerivativeOrIntegralMissingArgs(QStringList&, QStringList&) override { return false; }
    void SetOriginIndex(int index) override { mOriginIndex = index; }
    int GetOriginIndex() const override { return mOriginIndex; }
    // Lets code that holds only the access interface reach the calculation interface of the same
    // object without a cast.
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return this; }

private:
    // Not owned, and may be null. Queries that depend on it then report a syntax error, no result
    // type, 0.0 or an empty text.
    ZCalcExpression* mParentExpression;
    // A plain counter: falling back to zero destroys nothing, and the count is not checked against
    // going negative.
    int mReferenceCount = 0;
    // Stays -1 until SetOriginIndex is called; nothing else in this class reads it.
    int mOriginIndex = -1;
    // Bits from the last validation. Several methods test overlapping masks, so a bit with a new
    // meaning has to be checked against each of them.
    uint64_t mFlags = 0;
    uint64_t mMeasurementFlags = 0;
    // Zero stands for no smoothing and makes UsesSpanOfData return false.
    uint64_t mSmoothingSpan = 0;
    uint64_t mHistorySpan = 0;
    uint64_t mLookAheadSpan = 0;
};
