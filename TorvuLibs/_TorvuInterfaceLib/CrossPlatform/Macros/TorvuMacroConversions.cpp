/*
 * Turns the points of other macros into calibrated or physical values. A CalcProc usually takes
 * its new-value flag from the inputs and stops when it is false; macros that need more samples
 * then clear the flag themselves. Rate, echo, rotary and period macros carry state from call to
 * call, so ResetMacro has to run before a new series or old samples mix with new ones. The sample
 * period, and the time of delayed points, come from the shared computation record, which must be
 * set before the call.
 */
#include "Macros/TorvuMacroConversions.h"

#include "Macros/TorvuMacroComputation.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncation toward zero that stays defined for any double.
qint64 Truncate(double value)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these are settled
    // first. The bound 9.2e18 lies just inside 2^63, about 9.223e18.
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

struct ThermistorCoefficients
{
    double a, b, c, d;
};

// Ordered by reading: set 0 serves readings below mT3, set 3 those from mT1 up.
const ThermistorCoefficients kThermistorSets[4] = {
    {0.003336862, 0.00024057263, -2.6687093e-6, -4.0719355e-7},
    {0.0033539264, 0.00025609446, 1.9621987e-6, 4.604593e-8},
    {0.0033540154, 0.00025627725, 2.082921e-6, 7.3003206e-8},
    {0.0033538646, 0.0002565409, 1.9243889e-6, 1.0960244e-7},
};

} // namespace

// A missing input counts as no new value, so after true the caller may use Input(0) without a null
// check.
bool TorvuMacroConversion::TakeFirstInput()
{
    TorvuMeasurementMacro* input = Input(0);
    mNewValue = input && input->mNewValue;
    return mNewValue;
}

// Demanding new values from all n inputs in the same pass keeps a fresh reading from being
// combined with an old one. After true, the first n inputs are known to be non-null.
bool TorvuMacroConversion::InputsHaveNewValues(int n) const
{
    for (int i = 0; i < n; ++i) {
        const TorvuMeasurementMacro* input = Input(i);
        if (!input || !input->mNewValue)
            return false;
    }
    return true;
}

TorvuMacroSimpleCal::TorvuMacroSimpleCal(TorvuMeasurement* measurement, bool factory)
    : TorvuMacroConversion(measurement), mFactory(factory)
{
}

// With any other number of parts the flags keep their values. A part that doesn't parse as a
// number reads as 0 and clears its flag.
void TorvuMacroSimpleCal::SetCalibrationFlags(const QString& flags)
{
    const QStringList parts = flags.split(QLatin1Char(','));
    if (parts.size() != 4)
        return;
    for (int i = 0; i < 4; ++i)
        mCalFlags[i] = parts[i].trimmed().toDouble() != 0.0;
}

void TorvuMacroSimpleCal::ResetMacro()
{
    mHavePrevious = false;
    TorvuMacroConversion::ResetMacro();
}

void TorvuMacroSimpleCal::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const TorvuMeasurementMacro* input = Input(0);
    double x = input->mPoint.y;
    double t = input->mPoint.x;
    // With the delay, the first sample is only stored; each later call uses the stored value and
    // then replaces it. A one-shot reading skips this, since it would otherwise end with no value.
    if (mDelay && !mOneShotMode) {
        if (!mHavePrevious) {
            mPrevious = input->mPoint;
            mHavePrevious = true;
            mNewValue = false;
            return;
        }
        x = mPrevious.y;
        t = TorvuMacroComputation::Current().mTime;
        mPrevious = input->mPoint;
    }
    // The line through both pairs, with the offset averaged over the two ends. Pairs (1, 10) and
    // (3, 20) give slope 5 and offset (30 - 4 × 5) / 2 = 5, so 2 becomes 15. P0 and P2 must
    // differ.
    const double s = (mParams[3] - mParams[1]) / (mParams[2] - mParams[0]);
    mPoint.x = t;
    mPoint.y = s * x + ((mParams[3] + mParams[1]) - (mParams[2] + mParams[0]) * s) * 0.5;
}

// Same line as CalcProc, with slope and offset computed once. Both point arrays must already hold
// block.count entries, as nothing is resized here; CanCalcBlock has established that input 0
// exists.
void TorvuMacroSimpleCal::CalcBlockProc(const Block& block)
{
    const ZPointEx<double>* in = Input(0)->mBlockPoints.constData();
    ZPointEx<double>* out = mBlockPoints.data();
    const double s = (mParams[3] - mParams[1]) / (mParams[2] - mParams[0]);
    const double c = ((mParams[3] + mParams[1]) - (mParams[2] + mParams[0]) * s) * 0.5;
    for (int i = 0; i < block.count; ++i)
        out[i] = ZPointEx<double>(in[i].x, s * in[i].y + c);
}

void TorvuMacroLinearConv::CalcProc()
{
    if (!TakeFirstInput())
        return;
    mPoint.x = Input(0)->mPoint.x;
    mPoint.y = mParams[0] * Input(0)->mPoint.y + mParams[1];
}

void TorvuMacroRate::ResetMacro()
{
    mAccumulatedTime = 0.0;
    mAccumulatedInput = 0.0;
    mLow = false;
}

// Sums inputs until P0 seconds have passed, then gives P0 × P1 / (sum × period²). With period 0.5,
// P0 = 1 and P1 = 60, two inputs of 4 sum to 8 and give 60 / (8 × 0.25) = 30.
void TorvuMacroRate::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const double period = TorvuMacroComputation::Current().mPeriod;
    const double x = Input(0)->mPoint.y;
    mAccumulatedTime += period;
    mAccumulatedInput += x;
    // A single input below 3 makes the whole interval report 0. This also keeps an interval of
    // zero inputs away from the division.
    if (x < 3)
        mLow = true;
    if (mAccumulatedTime < mParams[0]) {
        mNewValue = false;
        return;
    }
    mPoint.x = Input(0)->mPoint.x;
    if (mLow) {
        mPoint.y = 0.0;
        mLow = false;
    } else {
        mPoint.y = 1.0 / (mAccumulatedInput * period * period / mParams[0] / mParams[1]);
    }
    mAccumulatedTime = 0.0;
    mAccumulatedInput = 0.0;
}

void TorvuMacroUSoundPos::ResetMacro()
{
    mHavePrevious = false;
}

// Unfiltered points can't be evenly spaced: half the echo time is added to each stamp, so the
// spacing changes with distance.
bool TorvuMacroUSoundPos::HasRegularTimeInterval()
{
    return mFilter && AllInputsHaveRegularTimeInterval();
}

bool TorvuMacroUSoundPos::IsFirstValueOnInterval()
{
    return mFilter && AllInputsHaveFirstValueOnTimeInterval();
}

void TorvuMacroUSoundPos::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const ZPointEx<double> input = Input(0)->mPoint;
    const double x = input.y;
    const double period = TorvuMacroComputation::Current().mPeriod;
    if (!mFilter || mOneShotMode) {
        // Dividing microseconds by 2000000 gives half the round trip in seconds. An echo of 10000
        // with P0 = 343 is stamped 0.005 s later and gives 1.715.
        mPoint.x = input.x + x / 2000000.0;
        mPoint.y = x * mParams[0] / 2000000.0;
        return;
    }
    if (period >= 0.5) {
        mPoint.x = input.x;
        mPoint.y = x * mParams[0] / 2000000.0;
        return;
    }
    // The filtered value needs two echoes, so the first one is only stored and the output runs one
    // sample behind.
    if (!mHavePrevious) {
        mPrevious = input;
        mHavePrevious = true;
        mNewValue = false;
        return;
    }
    const double h = x / 1000000.0;
    const double g = mPrevious.y / 1000000.0;
    mPoint.x = mPrevious.x;
    // The previous distance belongs to the moment its echo turned back, g / 2 after the stamp.
    // Assuming constant speed between the two echoes, this carries it back to the stamp. With
    // period 0.05, g = 0.010, h = 0.012 and P0 = 343, 1.715 is scaled by 0.1 / 0.102 to about
    // 1.681.
    mPoint.y = (1 - (h - g) / (2 * period + h - g)) * (0.5 * g * mParams[0]);
    mPrevious = input;
}

// Without mZeroOnStart the position survives the reset and counting goes on from it.
void TorvuMacroRotaryPos::ResetMacro()
{
    mSeen = false;
    if (mZeroOnStart)
        mPosition = 0.0;
}

void TorvuMacroRotaryPos::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const double x = Input(0)->mPoint.y;
    // The first count after a reset is reported even when it is 0, which gives the series a
    // starting point.
    if (mSparse && !mOneShotMode && mSeen && x == 0.0) {
        mNewValue = false;
        return;
    }
    mSeen = true;
    mPoint.x = Input(0)->mPoint.x;
    mPosition += x * mParams[0] / mParams[1];
    mPoint.y = mPosition;
}

void TorvuMacroAbsorbance::CalcProc()
{
    if (!TakeFirstInput())
        return;
    // The clamp keeps the logarithm finite and the result between 0 and 3: 100 percent gives 0, 10
    // gives 1, and 0.1 or less gives 3.
    const double x = std::min(100.0, std::max(0.1, Input(0)->mPoint.y));
    mPoint.x = Input(0)->mPoint.x;
    mPoint.y = 2.0 - std::log10(x);
}

// Has to run before CalcProc, which divides by a value derived from mV. A parameter of 5 gives mV
// = 5000 and thresholds mT1 = 3830, mT2 = 1324 and mT3 = 319, all truncated.
void TorvuMacroTemperature::SetFullScale(double firstParam)
{
    const qint64 v = Truncate(1000.0 * firstParam);
    mV = qint32(std::max<qint64>(std::numeric_limits<qint32>::min(),
                                 std::min<qint64>(std::numeric_limits<qint32>::max(), v)));
    // In 64 bits: the products outgrow 32 bits for a large V.
    mT1 = qint32(qint64(mV) * 32740 / 42740);
    mT2 = qint32(qint64(mV) * 3604 / 13604);
    mT3 = qint32(qint64(mV) * 683 / 10683);
}

void TorvuMacroTemperature::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const double x = Input(0)->mPoint.y;
    // The logarithm is finite only for a reading strictly between 0 and mV.
    const double l = std::log(x / (mV - x));
    const int set = x < mT3 ? 0 : x < mT2 ? 1 : x < mT1 ? 2 : 3;
    const ThermistorCoefficients& k = kThermistorSets[set];
    mPoint.x = Input(0)->mPoint.x;
    // The reciprocal of the polynomial is in kelvin. With mV = 5000 a reading of 2500 makes l = 0
    // and selects set 2, giving about 298.15 K, or 25 °C.
    mPoint.y = 1.0 / (k.a + k.b * l + k.c * l * l + k.d * l * l * l) - 273.15;
}

void TorvuMacroJXTemperature::CalcProc()
{
    if (!TakeFirstInput())
        return;
    const double x = Input(0)->mPoint.y;
    double r;
    bool setA = true;
    // P0 = 0 and negative readings use the same ratio, mirrored: 5 in the first case and -5 in the
    // second both give 1.3. Other readings are scaled directly and need the second coefficient
    // set.
    if (mParams[0] == 0.0) {
        r = 1.3 * x / (10.0 - x);
    } else if (x < 0) {
        r = -1.3 * x / (x + 10.0);
    } else {
        r = 36000.0 * x;
        setA = false;
    }
    // The clamp keeps the logarithm defined: a ratio of 0 becomes 0.0001, and the infinite ratio
    // from a reading of 10 becomes 360000.
    const double l = std::log(std::min(360000.0, std::max(0.0001, r)));
    mPoint.x = Input(0)->mPoint.x;
    if (setA)
        mPoint.y = 1.0 / (0.003354 + 0.0002564 * l + 2.388e-6 * l * l + 8.377e-8 * l * l * l) - 273.15;
    else
        mPoint.y = 1.0 / (0.0008253 + 0.0002045 * l + 1.144e-7 * l * l * l) - 273.15;
}

void TorvuMacro2InCombo::CalcProc()
{
    mNewValue = InputsHaveNewValues(2);
    if (!mNewValue)
        return;
    const double a = Input(0)->mPoint.y;
    const double b = Input(1)->mPoint.y;
    double value = mParams[0] * a * b + mParams[1] * a + mParams[2] * b;
    if (mParams[3] > 0)
        value = std::fabs(value);
    mPoint.x = Input(0)->mPoint.x;
    mPoint.y = value;
}

void TorvuMacro2InVector::CalcProc()
{
    mNewValue = InputsHaveNewValues(2);
    if (!mNewValue)
        return;
    const double a = Input(0)->mPoint.y;
    const double b = Input(1)->mPoint.y;
    mPoint.x = Input(0)->mPoint.x;
    mPoint.y = std::sqrt(a * a + b * b);
}

void TorvuMacro3InVector::CalcProc()
{
    mNewValue = InputsHaveNewValues(3);
    if (!mNewValue)
        return;
    const double a = Input(0)->mPoint.y;
    const double b = Input(1)->mPoint.y;
    const double c = Input(2)->mPoint.y;
    mPoint.x = Input(0)->mPoint.x;
    mPoint.y = std::sqrt(a * a + b * b + c * c);
}

// Clearing the count is enough, since CalcProc sets up the last peak and window size again when it
// finds 0.
void TorvuMacroPeriod::ResetMacro()
{
    mCount = 0;
}

void TorvuMacroPeriod::CalcProc()
{
    mNewValue = false;
    TorvuMeasurementMacro* input = Input(0);
    if (!input || !input->mNewValue)
        return;
    if (mCount == 0) {
        mLastPeak = 0;
        // The window holds P2 / period samples: 2 s at 0.01 s gives 200. A size outside 0 to
        // kMaxWindow - 1 leaves the old window. While the window is empty mCount stays 0, so
        // sizing is tried again with the next sample.
        const qint64 n = Truncate(mParams[2] / TorvuMacroComputation::Current().mPeriod);
        if (n >= 0 && n < kMaxWindow)
            mWindow.resize(int(n));
    }
    if (mWindow.isEmpty())
        return;
    const int n = mWindow.size();
    // The window is a ring: sample i sits at i % n and is still there while i >= mCount - n.
    mWindow[mCount % n] = input->mPoint;
    ++mCount;
    if (mCount < n)
        return;
    // A last peak that has been overwritten moves up to the oldest sample kept; with n = 200 and
    // mCount = 250 that is sample 50.
    mLastPeak = std::max(mLastPeak, mCount - n);

    const double x = input->mPoint.y;
    mMaximum = x;
    mMinimum = x;
    for (const ZPointEx<double>& entry : qAsConst(mWindow)) {
        if (entry.y > mMaximum)
            mMaximum = entry.y;
        else if (entry.y < mMinimum)
            mMinimum = entry.y;
    }
    if (mLastPeak >= mCount)
        return;
    const double range = mMaximum - mMinimum;
    // With values from 0 to 10, P0 = 20 and P1 = 30 put upper at 8 and lower at 3.
    const double upper = mMaximum - mParams[0] / 100.0 * range;
    const double lower = mParams[1] / 100.0 * range + mMinimum;

    // Each call scans again from the last peak. The signal must drop below lower, rise above upper
    // and fall back under upper before its highest sample counts as a peak, so small wobbles
    // around one threshold don't produce extra peaks.
    enum { WaitingForLow, Armed, Above } state = WaitingForLow;
    double peakValue = 0.0;
    int peakNumber = mLastPeak;
    for (int i = mLastPeak; i < mCount; ++i) {
        const double v = mWindow[i % n].y;
        switch (state) {
        case WaitingForLow:
            if (v < lower)
                state = Armed;
            break;
        case Armed:
            if (v > upper) {
                state = Above;
                peakValue = v;
                peakNumber = i;
            }
            break;
        case Above:
            if (v > peakValue) {
                peakValue = v;
                peakNumber = i;
            }
            if (v < upper) {
                // Read before mLastPeak moves, because the result needs the time between the two.
                const ZPointEx<double> previous = mWindow[mLastPeak % n];
                mLastPeak = peakNumber;
                const double t = mWindow[peakNumber % n].x;
                // A peak stamped at P2 or earlier only becomes the new starting point and gives no
                // value.
                if (t <= mParams[2])
                    return;
                mPoint.x = t;
                // With P3 = 60, peaks 0.5 s apart give 120.
                mPoint.y = mParams[3] / (t - previous.x);
                mNewValue = true;
                return;
            }
            break;
        }
    }
}

// CalcProc follows mSelected and not mIndex, so nothing is passed on until a valid index has been
// set here, even for index 0. An index out of range keeps the earlier choice.
void TorvuMacroSelect::SetIndex(int index)
{
    if (index < 0 || index >= mInputs.size())
        return;
    mIndex = index;
    mSelected = mInputs[index];
}

void TorvuMacroSelect::CalcProc()
{
    if (!mSelected) {
        mNewValue = false;
        return;
    }
    mNewValue = mSelected->mNewValue;
    if (mNewValue)
        mPoint = mSelected->mPoint;
}

// Leaves mPoint alone, so the stored value is reported as new at each call.
void TorvuMacroConstant::CalcProc()
{
    mNewValue = true;
}
