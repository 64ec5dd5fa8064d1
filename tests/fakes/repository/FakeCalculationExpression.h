/*
 * Plays the part of a parsed calculation, so that calculator code can be driven without evaluating
 * anything. One flag, mEquation, decides whether the object hands out an immediate value or reads
 * as an equation, and a separate set of fields describes a model range. Queries read these public
 * fields at the moment of the call, so a test may alter them between calls, but altering a field
 * directly raises no event. Listeners hear of something only through PushValue and Change.
 */
#pragma once

#include "Model/ICalculationExpression.h"

namespace OstranaTest {

// A calculation expression with neutral answers; a test chooses whether it reads as an equation.
class FakeCalculationExpression : public ZCalculationSupport::ICalculationExpression
{
public:
    explicit FakeCalculationExpression(bool equation = false) : mEquation(equation) {}

    bool IsExpressionValid(bool) override { return true; }
    bool IsExpressionReferenceOnly() override { return false; }
    // An equation also reports valid as true, but returns false and leaves the caller's value
    // untouched. With mEquation false the method returns true and value receives mValue.
    bool IsImmediateCalculation(bool& valid, ZDataValue& value) override
    {
        valid = true;
        if (!mEquation)
            value = mValue;
        return !mEquation;
    }
    // Raises ImmediateCalculationValueChanged as the calculator does after re-evaluating.
    void PushValue(const ZDataValue& value)
    {
        // The arguments need the old value, so they are built before mValue is overwritten.
        ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs args(mValue, value);
        // Stored before the event is raised, so a handler that calls IsImmediateCalculation
        // already gets the new value.
        mValue = value;
        ImmediateCalculationValueChanged.Raise(*this, args);
    }
    // boundsOnly is written even when the answer is false; the second flag is left as the caller
    // had it.
    bool IsModelRange(bool& boundsOnly, bool&) override
    {
        boundsOnly = mBoundsOnly;
        return mModelRange;
    }
    bool IsModel(bool&, bool&) override { return false; }
    bool IsClassifiedAsAnEquation() override { return mEquation; }
    bool PrefersToBeVisible() override { return true; }
    bool UsesSpanOfData(unsigned long&) override { return false; }
    bool SomeDependenciesHaveSpecifiedRuns() override { return false; }
    bool AllDependenciesHaveSpecifiedRuns() override { return false; }
    bool HasSensorMeasurementDependencies() override { return false; }
    bool IsLossyCalculation(bool&, unsigned long&, unsigned long&) override { return false; }
    bool IsSingleValuePerDataSetCalculation() override { return false; }
    bool MayHaveIrregularInterval(bool&, bool&) override { return false; }
    bool LosslessCalculationRequiresRecalculationFromIndex(const ExperimentUID&, unsigned, unsigned&) override
    {
        return false;
    }
    bool GetExpressionTimerMode() override { return false; }
    // Without a model range the five outputs keep the caller's values. With one they receive the
    // fields exactly as set: nothing derives mCount from start, end and step, so a test must
    // choose figures that agree.
    bool GetExpressionModelRangeInfo(bool& byStep, double& start, double& end, double& step, int& count) override
    {
        if (!mModelRange)
            return false;
        byStep = mByStep;
        start = mStart;
        end = mEnd;
        step = mStep;
        count = mCount;
        return true;
    }
    // Raises ExpressionChanged with that change kind.
    void Change(unsigned int kind)
    {
        // Only the kind varies; both flags are passed as false, and no field of this object
        // changes.
        ZCalculationSupport::ZExpressionChangedEventArgs args(kind, false, false);
        ExpressionChanged.Raise(*this, args);
    }
    bool GetNumberFormatterHint(ZNumberFormatter&) override { return false; }
    ExperimentUID QueryExpressionDataSourceID() override { return ExperimentUID(); }
    ZData::DataParameter::DataGroup::Enum QueryExpressionDataGroup() override
    {
        return ZData::DataParameter::DataGroup::None;
    }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>&) override {}
    void IndependentDataDependencyIdentified(int, const ExperimentUID&, unsigned) override {}
    void ClearIndependentDataDependency(int, const ExperimentUID&, unsigned) override {}
    void DataDependencyDataSetChanged(int, const ExperimentUID&, const ExperimentUID&, const ExperimentUID&) override {}
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>&) override {}
    void SuspendDependentExpressionEvaluation(const ExperimentUID&, bool) override {}
    void OnDataDependencyBaseUnitChanged(unsigned, const ExperimentUID&, ZData::UnitType::Enum, ZData::UnitType::Enum,
                                         ZData::UnitType::Enum) override
    {
    }
    bool RevalidateExpression(ZCalculationSupport::ValidationReason) override { return true; }
    // The three OnEvaluate overloads return 0 and write to none of their outputs.
    int OnEvaluate(const ExperimentUID&, unsigned, ZData::IDataBundlenD*, QVector<ZDataValue>*, bool,
                   ZDataPoint2D&) override
    {
        return 0;
    }
    int OnEvaluate(ZDataValue, const QVector<ZData::CurveFit::Params>&, ZDataValue&) override { return 0; }
    int OnEvaluate(ZDataValue, ZDataValue&) override { return 0; }

    // Public, so a test can turn a value into an equation after construction; the next query sees
    // it.
    bool mEquation;
    // The single value a non-equation gives.
    ZDataValue mValue;
    // A model range as the calculator describes it; none unless mModelRange.
    bool mModelRange = false;
    bool mBoundsOnly = false;
    bool mByStep = false;
    double mStart = 0.0;
    double mEnd = 0.0;
    double mStep = 0.0;
    int mCount = 0;
};

} // namespace OstranaTest
