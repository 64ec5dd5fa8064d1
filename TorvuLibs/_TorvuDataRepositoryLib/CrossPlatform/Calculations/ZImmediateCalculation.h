#pragma once

#include "Repository/IImmediateCalculation.h"
#include "Sources/ZSingleValueDataSource.h"

namespace ZCalculationSupport {
class ZImmediateCalculationValueChangedEventArgs;
}

// A calculation that yields one value: a constant of type 101 whose value its bound expression pushes.
class ZImmediateCalculation
    : public ZSingleValueDataSourceInterfaceOf<ZSingleValueDataSource, ZData::IImmediateCalculation>
{
public:
    explicit ZImmediateCalculation(const ExperimentUID& id);
    ~ZImmediateCalculation() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ImmediateCalculation; }
    int GetSourceFamily() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    // Read by the tests; the core never asks.
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::ImmediateCalculation;
    }
    bool IsUserDefined() const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return true; }

    void ResetDefaults() override { ZSingleValueDataSource::ResetDefaults(); }

    // ---- ICommonCalculationSource ----
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool recompute,
                                  bool keepDataSetEvents) override;
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mCalculationExpression; }
    void NotifyCalculationMorphing(const ExperimentUID& id, bool flag) override;
    void NotifyExpressionTextChanged() override;
    // Used by the tests; nothing in the core calls it.
    void SetCalculationSourceFlag(bool flag) override { mCommonCalculationFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mCommonCalculationFlag; }

    // ---- IImmediateCalculation ----
    // Part of the operations this class offers; only the tests call it today.
    void NotifyDepenciesChanged() override {}

    void OnImmedValueChanged(ZCalculationSupport::ICalculationExpression& expression,
                             ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs& args);

private:
    // The expression's value: a number as the single-value source takes it; NaN or imaginary turn the value
    // into NaN (announced), so a stale number never passes for the current one; an empty value changes nothing.
    void TakeExpressionValue(const ZDataValue& value);

    bool mCommonCalculationFlag = false;
    ZCalculationSupport::ICalculationExpression* mCalculationExpression = nullptr;
};
