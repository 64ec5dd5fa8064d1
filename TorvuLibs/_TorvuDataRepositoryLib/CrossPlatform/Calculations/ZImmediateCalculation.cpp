/*
 * Keeps a single value in step with a bound expression. Binding reads the expression's current
 * value once and then subscribes to its changes; both paths end in TakeExpressionValue, which
 * decides what is stored and announced. The expression is held by plain pointer and not deleted
 * here, so it must stay alive until another one (or null) is set or this object is destroyed, as
 * both unsubscribe from it.
 */
#include "Calculations/ZImmediateCalculation.h"

#include "Model/ICalculationExpression.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"

namespace {
using ValueDelegate = ZTwoArgDelegate<ZImmediateCalculation, ZImmediateCalculation,
                                      ZCalculationSupport::ICalculationExpression&,
                                      ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs&>;
} // namespace

ZImmediateCalculation::ZImmediateCalculation(const ExperimentUID& id) : ZSingleValueDataSourceInterfaceOf(id) {}

ZImmediateCalculation::~ZImmediateCalculation()
{
    // The expression may outlive this object, and a delegate left behind would call into freed
    // memory.
    if (mCalculationExpression)
        mCalculationExpression->ImmediateCalculationValueChanged.Unsubscribe(
            ValueDelegate(this, &ZImmediateCalculation::OnImmedValueChanged));
    mCalculationExpression = nullptr;
}

void ZImmediateCalculation::SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool,
                                                     bool)
{
    // Without this the old expression could still overwrite the new one's value, and setting the
    // same expression twice would subscribe twice.
    if (mCalculationExpression)
        mCalculationExpression->ImmediateCalculationValueChanged.Unsubscribe(
            ValueDelegate(this, &ZImmediateCalculation::OnImmedValueChanged));
    mCalculationExpression = expression;
    if (mCalculationExpression) {
        // Starts out empty, so an expression that fills in nothing leaves the present value alone.
        ZDataValue value;
        bool valid = false;
        mCalculationExpression->IsImmediateCalculation(valid, value);
        TakeExpressionValue(value);
        // The expression adjusts the formatter in place; nobody is told.
        mCalculationExpression->GetNumberFormatterHint(mNumberFormatter);
        mCalculationExpression->ImmediateCalculationValueChanged.Subscribe(
            ValueDelegate(this, &ZImmediateCalculation::OnImmedValueChanged));
    }
    // Raised for a null expression too, and only after the pointer is set, so a handler that asks
    // for the expression gets the new one.
    if (SourceExpressionChangedEvent.HasDelegates())
        SourceExpressionChangedEvent.Raise(*this);
    if (ImmediateCalculationExpressionSet.HasDelegates())
        ImmediateCalculationExpressionSet.Raise(*this);
}

void ZImmediateCalculation::NotifyCalculationMorphing(const ExperimentUID& id, bool flag)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return;
    const ZDataToken token = source->GetDataToken();
    ZData::ZDataSourceTypeChangingArgs args(GetDataSourceType(), token.GetDataSourceType(), token, flag);
    RaiseDataSourceTypeChangingEvent(args);
}

void ZImmediateCalculation::NotifyExpressionTextChanged()
{
    if (SourceExpressionTextChangedEvent.HasDelegates())
        SourceExpressionTextChangedEvent.Raise(*this);
}

void ZImmediateCalculation::OnImmedValueChanged(ZCalculationSupport::ICalculationExpression&,
                                                ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs& args)
{
    TakeExpressionValue(args.mNewValue);
}

void ZImmediateCalculation::TakeExpressionValue(const ZDataValue& value)
{
    if (value.IsEmpty())
        return;
    if (!value.IsImaginary() && !ZDoubleHelper::IsNan(value.GetNumber())) {
        SetDataValue(value);
        return;
    }
    // Already NaN, so a run of invalid results is announced once.
    if (mValue.IsReal() && ZDoubleHelper::IsNan(mValue.GetNumber()))
        return;
    // Built while mValue still holds the old value; the event goes out last, when the source
    // already holds NaN.
    ZData::ZSingleValueChangedEventArgs args(mValue, ZDataValue(ZDoubleHelper::Nan));
    mValue = ZDataValue(ZDoubleHelper::Nan);
    ResetDefaults();
    RaiseDataValueChangedEvent(args);
}
