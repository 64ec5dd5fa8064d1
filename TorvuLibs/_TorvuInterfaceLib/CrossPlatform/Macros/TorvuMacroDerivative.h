#pragma once

#include "Macros/TorvuMeasurementMacro.h"
#include "Numerics/ZDerivativeCalculator.h"

// The rate of change of input 0, computed with the derivative settings of the
// hardware manager.
class TorvuMacroDerivative : public TorvuMeasurementMacro
{
public:
    // An algorithm as the derivative settings number it, 0 to 4.
    struct DerivativeAlgorithm
    {
        enum Enum : int { FirstSetting = 0, LastSetting = 4 };
    };

    // secondOrder for accelerations.
    TorvuMacroDerivative(TorvuMeasurement* measurement, bool secondOrder);

    void ResetMacro() override;
    void CalcProc() override;
    bool IsFirstValueOnInterval() override;
    Kind GetKind() const override { return Kind::Derivative; }
    void SetFinalizing(bool finalizing) override { mFinalizing = finalizing; }

    // Hz; 50 when the sensor has no period.
    double GetSensorSampleRate() const;
    static int GetDynamicSpan(double sampleRate, bool wide);
    static ZDerivativeAlgorithm::Enum GetZDAlgorithm(DerivativeAlgorithm::Enum algorithm);

    ZDerivativeCalculator mCalculator;
    bool mFinalizing = false;
};
