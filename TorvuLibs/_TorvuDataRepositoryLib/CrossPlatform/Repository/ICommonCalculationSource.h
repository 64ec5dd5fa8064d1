#pragma once

#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

namespace ZData {

// The part of a calculated data source that binds it to its calculation expression.
class ICommonCalculationSource
{
public:
    virtual ~ICommonCalculationSource() = default;
    virtual ZCalculationSupport::ICalculationExpression* GetCalculationExpression() = 0;
    virtual void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool recompute,
                                          bool keepDataSetEvents) = 0;
    virtual void NotifyCalculationMorphing(const ExperimentUID& newID, bool replaced) = 0;
    virtual void NotifyExpressionTextChanged() = 0;
    // A flag the source only keeps for the calculator.
    virtual void SetCalculationSourceFlag(bool flag) = 0;
    virtual bool GetCalculationSourceFlag() const = 0;

    ZEvent<ICommonCalculationSource&> SourceExpressionChangedEvent;
    ZEvent<ICommonCalculationSource&> SourceExpressionTextChangedEvent;
};

} // namespace ZData
