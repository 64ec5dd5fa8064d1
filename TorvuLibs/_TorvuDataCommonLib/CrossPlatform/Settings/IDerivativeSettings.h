#pragma once

#include "Numerics/ZDerivativeCalculator.h"

// How derivative measurements are computed: algorithm, span, and whether the
// span follows the sample rate of the measured data instead.
class IDerivativeSettings
{
public:
    virtual ZDerivativeAlgorithm::Enum GetAlgorithm() const = 0;
    virtual void SetAlgorithm(ZDerivativeAlgorithm::Enum algorithm) = 0;
    virtual int GetSpan() const = 0;
    virtual void SetSpan(int span) = 0;
    virtual bool GetIsAdaptive() const = 0;
    virtual void SetIsAdaptive(bool adaptive) = 0;
    virtual ~IDerivativeSettings() = default;
};
