#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Enumerations/ZDataParameter.h"
#include "Units/ZUnitType.h"
#include "Values/ZDataValue.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Evaluation/ZCalcWorkerState.h"

#include <QList>
#include <QVector>

class ZNumberFormatter;
struct ZDataPoint2D;
struct ZExpressionDataDependencyInfo;

namespace ZData {
class IDataBundlenD;
namespace CurveFit {
struct Params;
}
} // namespace ZData

namespace ZCalculationSupport {

// Why an expression is validated again; the expressions accept it and do not use it.
enum ValidationReason {
    ValidationReasonUnspecified = 0
};

class ICalculationExpression;

class ZExpressionChangedEventArgs : public ZEventArgs
{
public:
    ZExpressionChangedEventArgs(unsigned int changeType, bool reevaluate, bool isReversal)
        : mChangeType(changeType), mReevaluate(reevaluate), mIsReversal(isReversal)
    {
    }
    // 0 new expression, 1 assigned symbol changed, 2 invalidated, 3 validity restored, 4 configuration changed.
    unsigned int mChangeType;
    bool mReevaluate;
    bool mIsReversal;
};

class ZImmediateCalculationValueChangedEventArgs : public ZEventArgs
{
public:
    ZImmediateCalculationValueChangedEventArgs(const ZDataValue& oldValue, const ZDataValue& newValue)
        : mOldValue(oldValue), mNewValue(newValue)
    {
    }
    ZDataValue mOldValue;
    ZDataValue mNewValue;
};

// A calculation as its data source and the calculation thread see it.
class ICalculationExpression
{
public:
    virtual ~ICalculationExpression() = default;

    ZEvent<ICalculationExpression&, ZExpressionChangedEventArgs&> ExpressionChanged;
    ZEvent<ICalculationExpression&, ZImmediateCalculationValueChangedEventArgs&> ImmediateCalculationValueChanged;

    virtual bool IsExpressionValid(bool) = 0;
    virtual bool IsExpressionReferenceOnly() = 0;
    virtual bool IsImmediateCalculation(bool& valid, ZDataValue& value) = 0;
    virtual bool IsModelRange(bool& noStep, bool& infiniteEnd) = 0;
    virtual bool IsModel(bool& first, bool& second) = 0;
    virtual bool IsClassifiedAsAnEquation() = 0;
    virtual bool PrefersToBeVisible() = 0;
    virtual bool UsesSpanOfData(unsigned long& span) = 0;
    virtual bool SomeDependenciesHaveSpecifiedRuns() = 0;
    virtual bool AllDependenciesHaveSpecifiedRuns() = 0;
    virtual bool HasSensorMeasurementDependencies() = 0;
    virtual bool IsLossyCalculation(bool& lossy, unsigned long& history, unsigned long& lookAhead) = 0;
    virtual bool IsSingleValuePerDataSetCalculation() = 0;
    virtual bool MayHaveIrregularInterval(bool& first, bool& second) = 0;
    virtual bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned index,
                                                                   unsigned& fromIndex) = 0;
    virtual bool GetExpressionTimerMode() = 0;
    virtual bool GetExpressionModelRangeInfo(bool& usesIncrement, double& begin, double& end, double& increment,
                                             int& count) = 0;
    virtual bool GetNumberFormatterHint(ZNumberFormatter& formatter) = 0;
    virtual ExperimentUID QueryExpressionDataSourceID() = 0;
    virtual ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() = 0;
    virtual void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) = 0;
    virtual void IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID,
                                                     unsigned inputIndex) = 0;
    virtual void ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID, unsigned inputIndex) = 0;
    virtual void DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID,
                                              const ExperimentUID& oldSetID, const ExperimentUID& newSetID) = 0;
    virtual void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list) = 0;
    virtual void SuspendDependentExpressionEvaluation(const ExperimentUID& dataSourceID, bool suspend) = 0;
    virtual void OnDataDependencyBaseUnitChanged(unsigned index, const ExperimentUID& dataSourceID,
                                                 ZData::UnitType::Enum oldUnit, ZData::UnitType::Enum dependencyUnit,
                                                 ZData::UnitType::Enum newUnit) = 0;
    virtual bool RevalidateExpression(ValidationReason reason) = 0;
    virtual int OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                           QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point) = 0;
    virtual int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result) = 0;
    virtual int OnEvaluate(ZDataValue x, ZDataValue& result) = 0;

    // The points first .. first + count - 1 of a data set for a calculation
    // worker, in order, as OnEvaluate gives each: the status, x and value of
    // every point evaluated written into out (room for count points); answers
    // how many. Ends after the first point whose status is 3 or more, or,
    // once the worker is told to stop, after the next point it gives out.
    // Shared calculator state is only read; what evaluating changes stays in
    // the worker's state.
    virtual unsigned OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                                      ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values, bool noIndependent,
                                      ZCalcWorkerState& worker, const ZCalcPointsOutput& out)
    {
        for (unsigned i = 0; i < count; ++i) {
            ZDataPoint2D point;
            out.mStatuses[i] = OnEvaluate(dataSetID, first + i, bundle, values, noIndependent, point);
            out.mXs[i] = point.x;
            out.mValues[i] = point.y;
            if (out.mStatuses[i] >= 3 || worker.StopRequested())
                return i + 1;
        }
        return count;
    }
    // Readies the expression for a worker before it starts, on the thread that owns it: fills the caches
    // workers only read, and hands the worker what it reads of the expression (its state's prepared part).
    virtual void PrepareEvaluationForWorkers(ZCalcWorkerState& worker) { (void)worker; }
};

} // namespace ZCalculationSupport
