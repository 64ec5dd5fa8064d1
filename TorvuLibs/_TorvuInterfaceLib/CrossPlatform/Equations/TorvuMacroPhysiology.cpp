/*
 * Turns measured samples into physiology and weather values: cuff pressure analysis, heart rate,
 * breath volume, Geiger counts and formulas on temperature. DoCalc fetches the arguments, updates
 * what the operation remembers between samples and returns true only when it has set mValue. The
 * blood-pressure readers fetch no samples: they find the BPCalc of a linked operation and report
 * results from it. Remembered state runs on until Reset.
 */
#include "Equations/TorvuMacroPhysiology.h"

#include "Equations/TorvuMacroCalc.h"
#include "Equations/TorvuMacroOpInput.h"
#include "Macros/TorvuMeasurementMacro.h"

#include <QDebug>

#include <cmath>

namespace {

const int kTrendLength = 50;
const int kSmoothingLength = 20;
// Beats per minute. The limits accept beat intervals from 2.0 s (60 / 30) down to 0.25 s (60 /
// 240).
const double kLowestRate = 30.0;
const double kHighestRate = 240.0;

} // namespace

TorvuMacroOpBloodPressure::TorvuMacroOpBloodPressure()
{
    mCalc.Init(1, 1);
}

void TorvuMacroOpBloodPressure::Reset()
{
    mCalc.Init(kTrendLength, kSmoothingLength);
}

bool TorvuMacroOpBloodPressure::DoCalc()
{
    if (!CalcArguments(1))
        return false;
    mCalc.AddDataPoint(Argument(0));
    // No smoothed value exists yet, so this sample gives no result although the analysis has taken
    // it in.
    if (mCalc.mSmoothedOscillation.isEmpty())
        return false;
    mTime = ArgumentTime(0) - mCalc.mDelay;
    mValue = mCalc.mSmoothedOscillation.last();
    return true;
}

void TorvuMacroOpBPReader::Reset()
{
    mReported = false;
}

BPCalc* TorvuMacroOpBPReader::Analysis()
{
    // Follows the first input to its measurement's macro and casts the root of that macro's
    // equation. If a link is absent or the root is another operation, nothing is cached and the
    // next call tries again.
    if (!mBloodPressure && !mInputs.isEmpty()) {
        auto* input = dynamic_cast<TorvuMacroOpInput*>(mInputs.first());
        TorvuMeasurementMacro* macro = input ? input->mMacro : nullptr;
        if (macro && macro->mCalculation)
            mBloodPressure = dynamic_cast<TorvuMacroOpBloodPressure*>(macro->mCalculation->GetRoot());
    }
    return mBloodPressure ? &mBloodPressure->mCalc : nullptr;
}

bool TorvuMacroOpBPReader::DoCalc()
{
    const BPCalc* calc = Analysis();
    if (!calc || mReported)
        return false;
    double value = 0.0;
    double time = 0.0;
    Quantity(*calc, value, time);
    // mReported stays false here, so the next evaluation asks again. Once a value is reported,
    // later changes in the analysis are ignored until Reset.
    if (value == 0.0)
        return false;
    mValue = value;
    mTime = time;
    mReported = true;
    return true;
}

void TorvuMacroOpBPMAP::Quantity(const BPCalc& calc, double& value, double& time) const
{
    value = calc.mMAP;
    time = calc.mMAPTime;
}

void TorvuMacroOpSystolic::Quantity(const BPCalc& calc, double& value, double& time) const
{
    value = calc.mSystolic;
    time = calc.mSystolicTime;
}

void TorvuMacroOpDiastolic::Quantity(const BPCalc& calc, double& value, double& time) const
{
    value = calc.mDiastolic;
    time = calc.mDiastolicTime;
}

void TorvuMacroOpBPPulse::Quantity(const BPCalc& calc, double& value, double& time) const
{
    value = calc.mPulseRate;
    // The rate has no time of its own and borrows that of the MAP.
    time = calc.mMAPTime;
}

void TorvuMacroOpBPPeak::Reset()
{
    mPeaksReported = 0;
}

bool TorvuMacroOpBPPeak::DoCalc()
{
    const BPCalc* calc = Analysis();
    // mPeaks alternates time and value, so its size is halved to count peaks. With six entries and
    // one peak reported, indices 2 and 3 are read next.
    if (!calc || mPeaksReported >= calc->mPeaks.size() / 2)
        return false;
    mTime = calc->mPeaks[2 * mPeaksReported];
    mValue = calc->mPeaks[2 * mPeaksReported + 1];
    ++mPeaksReported;
    return true;
}

TorvuMacroOpEKGBeat::TorvuMacroOpEKGBeat()
{
    mFirstBeat = true;
}

void TorvuMacroOpEKGBeat::Reset()
{
    mPreviousBeat = 0.0;
    mFirstBeat = true;
    mWindow.clear();
}

bool TorvuMacroOpEKGBeat::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const double beat = Argument(0);
    const double average = Argument(1);
    const double rate = 60.0 / (beat - mPreviousBeat);
    // Updated before the range check, so a rejected beat still becomes the reference for the next
    // interval. The first beat has no predecessor and is dropped through mFirstBeat.
    mPreviousBeat = beat;
    if (rate < kLowestRate || rate > kHighestRate || mFirstBeat) {
        mFirstBeat = false;
        return false;
    }
    if (average == 0.0) {
        mTime = beat;
        mValue = rate;
        return true;
    }
    // A negative averaging time would empty the window: no mean to give.
    if (average < 0.0)
        return false;
    mWindow.append(qMakePair(rate, beat));
    // An entry exactly as old as the averaging time stays in the window.
    while (!mWindow.isEmpty() && beat - mWindow.first().second > average)
        mWindow.removeFirst();
    if (mWindow.isEmpty())
        return false;
    int sum = 0;
    for (const auto& pair : mWindow)
        sum = TruncateToInt(double(sum) + pair.first);
    mTime = beat;
    mValue = double(sum / mWindow.size());
    return true;
}

void TorvuMacroOpPerBreathVolume::Reset()
{
    // mFlowAtChange and mPositivePhase need no reset: they are read only while mCounter is not 0,
    // and both are set together with it.
    mPreviousFlow = 0.0;
    mCounter = 0;
    mBreaths = 0;
    mVolumes.clear();
}

bool TorvuMacroOpPerBreathVolume::DoCalc()
{
    if (mInputs.size() < 3)
        return false;
    CalcInputs(3);
    if (mBreaths == 0)
        mBreaths = TruncateToInt(Argument(2));
    const double d = Argument(0);
    bool result = false;
    // A flow of 0 counts as positive. A further sign change before confirmation replaces the
    // pending one.
    const bool changed = (d >= 0 && mPreviousFlow < 0) || (d < 0 && mPreviousFlow >= 0);
    if (changed) {
        mFlowAtChange = d;
        mPositivePhase = d >= 0;
        mCounter = 1;
    } else if (mCounter != 0) {
        ++mCounter;
    }
    // A phase counts only once the flow has moved more than 0.2 from its value at the sign change,
    // which keeps noise around zero from being taken for a breath.
    if (mCounter != 0 && std::fabs(mFlowAtChange - d) > 0.2) {
        if (!mVolumes.isEmpty() && mVolumes.size() >= 2 * qint64(mBreaths))
            mVolumes.removeLast();
        mVolumes.prepend(Argument(1));
        if (!mPositivePhase && mVolumes.size() >= 2) {
            const int pairs = mVolumes.size() / 2;
            double sum = 0.0;
            for (int j = 0; j < pairs; ++j)
                sum += mVolumes[2 * j] - mVolumes[2 * j + 1];
            // Pairs run from the newest volume back. Volumes 2.5, 0.5, 2.4, 0.6 give (2.0 + 1.8) /
            // 2 = 1.9; an odd oldest volume is left out.
            mValue = sum / pairs;
            result = true;
        }
        mCounter = 0;
    }
    mPreviousFlow = d;
    mTime = ArgumentTime(1);
    return result;
}

void TorvuMacroOpGMIntervalCount::Reset()
{
    mCount = 0.0;
    mSampleCounter = 0;
    mSamplesPerInterval = 0;
}

bool TorvuMacroOpGMIntervalCount::DoCalc()
{
    if (mSamplesPerInterval == 0)
        mSamplesPerInterval = TruncateToInt(mInterval / sCurSamplePeriod);
    if (!CalcArguments(1))
        return false;
    if (mSamplesPerInterval == 1) {
        mTime = ArgumentTime(0);
        mValue = Argument(0);
        return true;
    }
    // The total is cleared on the first sample of the next interval, not on the last of this one,
    // so the full count is still reported. With three samples per interval, counts 4, 5, 6, 7 give
    // 4, 9, 15, 7.
    if (mSampleCounter == 0)
        mCount = 0.0;
    ++mSampleCounter;
    if (mSampleCounter == mSamplesPerInterval) {
        mSampleCounter = 0;
        qDebug(" ==> mCounter reset to 0, return true");
    }
    mCount += Argument(0);
    mTime = ArgumentTime(0);
    mValue = mCount;
    return true;
}

bool TorvuMacroOpDewPoint::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const double t = Argument(0);
    // The power term is the saturation vapour pressure in hPa, 6.11 at 0 degrees; the humidity
    // percentage scales it to the actual pressure before the logarithm.
    const double g = std::log(6.11 * std::pow(10.0, 7.5 * t / (t + 237.7)) * Argument(1) / 100.0);
    mValue = (237.7 * g - 443.22) / (19.08 - g);
    return true;
}

bool TorvuMacroOpWindChill::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    double f = Argument(0) * 9.0 / 5.0 + 32.0;
    const double w = Argument(1) * 2.237;
    // The formula works in Fahrenheit and miles per hour and holds only for cold, moving air;
    // otherwise the temperature comes back unchanged. At 0 degrees and 10 m/s, f is 32 and w
    // 22.37, giving about 19.3 F or -7.0 C.
    if (f <= 50.0 && w >= 3.0) {
        const double p = std::pow(w, 0.16);
        f = 35.74 + 0.6215 * f - 35.75 * p + 0.4275 * f * p;
    }
    mValue = (f - 32.0) * 5.0 / 9.0;
    return true;
}

bool TorvuMacroOpHeatIndex::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const double t = Argument(0);
    // Vapour pressure above 10 hPa raises the result, below it lowers it. At 30 degrees and 50
    // percent the pressure is about 21.2 hPa, giving about 36.2.
    mValue = t + 0.55555 * (6.11 * std::pow(10.0, 7.5 * t / (237.7 + t)) * Argument(1) / 100.0 - 10.0);
    return true;
}
