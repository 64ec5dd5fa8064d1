/*
 * Computes a first or second derivative by feeding input points to a calculator that keeps the
 * history. The constructor sets a default span and algorithm and fixes the order; ResetMacro
 * replaces the first two from the hardware settings, so it must run for changed settings or a new
 * sample rate to take effect. Once input stops, calls made while finalizing ask the calculator for
 * its remaining values.
 */
#include "Macros/TorvuMacroDerivative.h"

#include "Hardware/TorvuHardware.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

#include <cmath>

namespace {

const double kRateTolerance = 2.220446049250313e-16; // 2^-52

// The tolerance lets a rate computed as 1 / period reach a limit it misses only by rounding.
bool AtLeast(double rate, double limit)
{
    return ZDoubleHelper::Compare(rate, limit, kRateTolerance) >= 0;
}

} // namespace

TorvuMacroDerivative::TorvuMacroDerivative(TorvuMeasurement* measurement, bool secondOrder)
    : TorvuMeasurementMacro(measurement)
{
    mCalculator.SetDerivativeSpan(3);
    mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::TorvuLegacy);
    mCalculator.SetEnablePrefill(true);
    if (secondOrder)
        mCalculator.SetDerivativeOrder(ZDerivativeOrder::Second);
}

void TorvuMacroDerivative::ResetMacro()
{
    const IDerivativeSettings& settings = TorvuHardware::Instance()->GetDerivativeSettings();
    const ZDerivativeAlgorithm::Enum algorithm =
        GetZDAlgorithm(DerivativeAlgorithm::Enum(int(settings.GetAlgorithm())));
    const double rate = GetSensorSampleRate();
    // An adaptive span depends on the sample rate: 100 gives 9 points, 50 gives 5. Otherwise the
    // configured span is used as it is.
    const int span = settings.GetIsAdaptive() ? GetDynamicSpan(rate, true) : settings.GetSpan();
    mCalculator.SetDerivativeSpan(span);
    mCalculator.SetDerivativeAlgorithm(algorithm);
    qDebug().noquote() << QStringLiteral("Derivative %1, span=%2, sampleRate=%3")
                              .arg(ZDerivativeCalculator::GetDerivativeString(mCalculator.GetDerivativeAlgorithm()))
                              .arg(span)
                              .arg(rate, 5, 'f', 1);
}

void TorvuMacroDerivative::CalcProc()
{
    TorvuMeasurementMacro* input = mInputs.isEmpty() ? nullptr : mInputs.first();
    const bool inputNew = input && input->mNewValue;
    mNewValue = inputNew || mFinalizing;
    // The calculator has the last word on the flag, since a new input doesn't have to yield a
    // derivative. New input goes before finalizing.
    if (inputNew)
        mNewValue = mCalculator.CalculateDerivative(input->mPoint, mPoint);
    else if (mFinalizing)
        mNewValue = mCalculator.Finalize(mPoint);
}

bool TorvuMacroDerivative::IsFirstValueOnInterval()
{
    const double p0 = mParams[0];
    // The range is checked before the cast, so NaN and magnitudes from 2^31 up count as not odd.
    // The fraction is dropped: 3.7 counts as odd, 4 doesn't.
    const bool odd = std::isfinite(p0) && std::fabs(p0) < 2147483648.0 && (qint64(p0) % 2 != 0);
    return odd && AllInputsHaveFirstValueOnTimeInterval();
}

double TorvuMacroDerivative::GetSensorSampleRate() const
{
    const TorvuSensor* sensor = mMeasurement ? mMeasurement->mSensor : nullptr;
    const double period = sensor ? sensor->GetSamplePeriod(true) : 0.0;
    // Without a sensor or a period, 50 samples per second is assumed, which also avoids dividing
    // by zero.
    if (period == 0.0)
        return 50.0;
    return 1.0 / period;
}

// Limits are tested from the highest down, so the first match is the right band. The spans are all
// odd.
int TorvuMacroDerivative::GetDynamicSpan(double sampleRate, bool wide)
{
    if (AtLeast(sampleRate, 500.0))
        return wide ? 13 : 9;
    if (AtLeast(sampleRate, 250.0))
        return wide ? 11 : 9;
    if (AtLeast(sampleRate, 100.0))
        return wide ? 9 : 5;
    return wide ? 5 : 3;
}

ZDerivativeAlgorithm::Enum TorvuMacroDerivative::GetZDAlgorithm(DerivativeAlgorithm::Enum algorithm)
{
    // Switching on the integer lets a number outside the known settings fall through to averaging.
    switch (int(algorithm)) {
    case 1: return ZDerivativeAlgorithm::SavitskyGolay;
    case 2: return ZDerivativeAlgorithm::Vernier;
    case 3: return ZDerivativeAlgorithm::TorvuLegacy;
    case 4: return ZDerivativeAlgorithm::TorvuCalculatorLegacy;
    default: return ZDerivativeAlgorithm::Averaging;
    }
}
