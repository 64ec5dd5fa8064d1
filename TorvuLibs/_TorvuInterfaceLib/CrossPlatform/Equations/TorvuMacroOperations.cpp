/*
 * Computes the equation functions that remember something between samples or answer only for some
 * of them. An operation evaluates its arguments, combines them with the state left by earlier
 * samples, and sets its own time and value. An argument without a value usually ends the call, but
 * cache and diff carry on with what they hold. Samples must come in order, since differences, sums
 * and windows build on the calls before, and Reset takes that state back to the start of a run.
 */
#include "Equations/TorvuMacroOperations.h"

#include <cmath>

TorvuSGSmoother TorvuMacroOpSmooth::mSmoother;

void TorvuMacroOpDerivative::Reset()
{
    mHasPrevious = false;
}

bool TorvuMacroOpDerivative::DoCalc()
{
    if (!CalcArguments(1))
        return false;
    const double t = ArgumentTime(0);
    const double v = Argument(0);
    const bool ok = mHasPrevious;
    // The first sample only fills the history. After that, 10 at time 1 and 14 at time 3 give 2 at
    // time 2.
    if (ok) {
        mTime = (t + mPreviousTime) / 2;
        mValue = (v - mPreviousValue) / (t - mPreviousTime);
    }
    mHasPrevious = true;
    mPreviousTime = t;
    mPreviousValue = v;
    return ok;
}

bool TorvuMacroOpCombine::DoCalc()
{
    // Arguments after the first that yields are not evaluated for this sample, so their state does
    // not move.
    for (TorvuMacroOperation* input : mInputs) {
        if (input && input->DoCalc()) {
            mTime = input->mTime;
            mValue = input->mValue;
            return true;
        }
    }
    return false;
}

void TorvuMacroOpChgFilter::Reset()
{
    mHasPrevious = false;
}

bool TorvuMacroOpChgFilter::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const double x = Argument(1);
    // The comparison is with the last value passed, not the last seen, so slow drift adds up: with
    // threshold 2, the values 10, 11, 12, 13 let through 10 and 13.
    if (mHasPrevious && Argument(0) >= std::fabs(mLast - x))
        return false;
    mTime = ArgumentTime(1);
    mValue = x;
    mLast = x;
    mHasPrevious = true;
    return true;
}

bool TorvuMacroOpFilter::DoCalc()
{
    if (!CalcArguments(3))
        return false;
    const double x = Argument(0);
    // Both bounds count as inside.
    if (x < Argument(1) || x > Argument(2))
        return false;
    mTime = ArgumentTime(0);
    mValue = x;
    return true;
}

void TorvuMacroOpSum::Reset()
{
    mSum = 0.0;
}

bool TorvuMacroOpSum::DoCalc()
{
    if (!CalcArguments(1))
        return false;
    mSum += Argument(0);
    mTime = ArgumentTime(0);
    mValue = mSum;
    return true;
}

void TorvuMacroOpIntegral::Reset()
{
    mSum = 0.0;
}

bool TorvuMacroOpIntegral::DoCalc()
{
    if (!CalcArguments(1))
        return false;
    // Each value stands for one whole sample period: 3 and then 5 at a period of 0.5 give 1.5 and
    // then 4.
    mSum += Argument(0) * sCurSamplePeriod;
    mTime = ArgumentTime(0);
    mValue = mSum;
    return true;
}

void TorvuMacroOpMax::Reset()
{
    // Lies so low that the first ordinary value replaces it, negative ones included.
    mMaximum = -1e200;
}

bool TorvuMacroOpMax::DoCalc()
{
    if (!CalcArguments(1))
        return false;
    if (Argument(0) > mMaximum)
        mMaximum = Argument(0);
    mTime = ArgumentTime(0);
    mValue = mMaximum;
    return true;
}

void TorvuMacroOpCount::Reset()
{
    mAccumulator = 0.0;
    mLastEmission = 0.0;
}

bool TorvuMacroOpCount::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    mAccumulator += Argument(0);
    // This is the end of the current sample. With period 1 and interval 3, samples at 0, 1 and 2
    // end at 1, 2 and 3, so the third emits the sum at time 3 and the next interval starts there.
    const double emission = ArgumentTime(0) + sCurSamplePeriod;
    if (Argument(1) + mLastEmission > emission)
        return false;
    mTime = emission;
    mValue = mAccumulator;
    mLastEmission = emission;
    mAccumulator = 0.0;
    return true;
}

void TorvuMacroOpLast::Reset()
{
    mHasPrevious = false;
}

bool TorvuMacroOpLast::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const bool ok = mHasPrevious;
    mTime = ArgumentTime(1);
    // The old value must be read before the new one overwrites it below; it goes out with the
    // current sample's time.
    mValue = mPreviousValue;
    mPreviousTime = ArgumentTime(1);
    mPreviousValue = Argument(1);
    mHasPrevious = true;
    return ok;
}

void TorvuMacroOpCache::Reset()
{
    mHasValue = false;
}

bool TorvuMacroOpCache::DoCalc()
{
    // A sample without a new value still answers, with the held value and its original time, once
    // there has been one.
    if (CalcInput(0)) {
        mCachedTime = ArgumentTime(0);
        mCachedValue = Argument(0);
        mHasValue = true;
    }
    mTime = mCachedTime;
    mValue = mCachedValue;
    return mHasValue;
}

void TorvuMacroOpDiff::Reset()
{
    mHaveA = false;
    mHaveB = false;
}

bool TorvuMacroOpDiff::DoCalc()
{
    // Each side is run separately and held, so neither is lost while the other is still to come.
    if (CalcInput(0)) {
        mTimeA = ArgumentTime(0);
        mValueA = Argument(0);
        mHaveA = true;
    }
    if (CalcInput(1)) {
        mTimeB = ArgumentTime(1);
        mValueB = Argument(1);
        mHaveB = true;
    }
    if (!mHaveA || !mHaveB)
        return false;
    // Without a third argument CalcInput is false, which makes the plain difference the default.
    const bool rate = CalcInput(2) && Argument(2) == 1.0;
    mTime = (mTimeA + mTimeB) / 2;
    mValue = rate ? (mValueA - mValueB) / (mTimeA - mTimeB) : mValueA - mValueB;
    // A pair is used once; the next result waits for a fresh value on both sides.
    Reset();
    return true;
}

void TorvuMacroOpTable::Reset()
{
    mTable.clear();
}

bool TorvuMacroOpTable::DoCalc()
{
    // The breakpoints are evaluated once and kept until Reset; later calls run only x.
    if (mTable.isEmpty()) {
        CalcInputs(0);
        for (int i = 1; i < mInputs.size(); ++i)
            mTable.append(mInputs[i] ? Argument(i) : 0.0);
    } else {
        CalcInput(0);
    }
    if (mInputs.isEmpty() || !mInputs[0] || mTable.size() < 4 || mTable.size() % 2 != 0)
        return false;
    const int pairs = mTable.size() / 2;
    const double x = Argument(0);
    auto tx = [this](int k) { return mTable[2 * k]; };
    auto ty = [this](int k) { return mTable[2 * k + 1]; };
    int k = 0;
    // Stops at the first segment whose right end is not below x, or at the last one. For the
    // points (0,0), (10,20), (20,30) and x = 15, k becomes 1, the slope 1 and the value 25.
    while (k < pairs - 2 && !(x <= tx(k + 1)))
        ++k;
    const double slope = (ty(k + 1) - ty(k)) / (tx(k + 1) - tx(k));
    mValue = x * slope + (ty(k + 1) + ty(k) - (tx(k + 1) + tx(k)) * slope) / 2;
    mTime = ArgumentTime(0);
    return true;
}

void TorvuMacroOpSmooth::Reset()
{
    mWindow.clear();
    mSmoother.SetCurrentSmoothingSpan(0, false);
}

bool TorvuMacroOpSmooth::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    // The small addition lets a span that comes out just under a whole number, such as 4.9999,
    // count as 5.
    const int span = TruncateToInt(Argument(1) + 0.001);
    // A huge span grows the window as values come; span + 1 must not overflow.
    if (span < (1 << 16) && mWindow.capacity() < span + 1)
        mWindow.reserve(span + 1);
    mWindow.prepend(Argument(0));
    if (mWindow.size() > span)
        mWindow.removeLast();
    // Values start at half the span, while the window is still filling: with span 7, the third
    // sample is the first to give one.
    const int w = mWindow.size();
    // A span below one keeps no window to smooth.
    if (w == 0 || w < span / 2)
        return false;
    // Another smoothing node may have left the shared smoother at a different span.
    if (w != mSmoother.GetCurrentSpan())
        mSmoother.SetCurrentSmoothingSpan(w, true);
    // The two counts and the middle value add up to w: 3 and 3 for 7, but 3 and 2 for 6.
    mValue = mSmoother.Smooth(w / 2, w / 2 - (w % 2 == 0 ? 1 : 0), mWindow);
    mTime = ArgumentTime(0);
    return true;
}

void TorvuMacroOpTimestamp::Reset()
{
    mHighPart = 0;
}

bool TorvuMacroOpTimestamp::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const quint32 word = quint32(TruncateToInt(Argument(0)));
    // The high part stays for the low words that follow: 0x8002 stores 2 and gives no value, then
    // 5 makes 5 + 2 * 32768 = 65541 ticks.
    if (word & 0x8000u) {
        mHighPart = int(word & 0x7FFFu);
        return false;
    }
    // Summed in double: a word beyond 16 bits must not overflow.
    mValue = (double(qint32(word)) + double(mHighPart) * 32768.0) * Argument(1);
    mTime = mValue;
    return true;
}

void TorvuMacroOpUSound::Reset()
{
    mHasPrevious = false;
}

bool TorvuMacroOpUSound::DoCalc()
{
    if (!CalcArguments(2))
        return false;
    const double echo = Argument(0) / 1000000.0;
    const double t = ArgumentTime(0);
    const double speed = Argument(1);
    // At slow rates each echo stands alone, and the 0.5 halves the path out and back.
    if (sCurSamplePeriod >= 0.5) {
        mTime = t;
        mValue = speed * echo * 0.5;
        return true;
    }
    if (!mHasPrevious) {
        mPreviousTime = t;
        mPreviousEcho = echo;
        mHasPrevious = true;
        return false;
    }
    const double d = echo - mPreviousEcho;
    mTime = mPreviousTime;
    // An unchanged echo makes d zero and leaves the plain formula; a longer one scales the
    // distance down. The result carries the previous echo's time.
    mValue = (1 - d / (2 * sCurSamplePeriod + d)) * echo * 0.5 * speed;
    mPreviousTime = t;
    mPreviousEcho = echo;
    return true;
}

void TorvuMacroOpPrognaPos::Reset()
{
    mTimeAccumulator = 0.0;
    mPositionAccumulator = 0.0;
    mPendingTicks = 0;
    mPendingSteps = 0;
}

bool TorvuMacroOpPrognaPos::DoCalc()
{
    if (!CalcArguments(3))
        return false;
    const quint32 word = quint32(TruncateToInt(Argument(0)));
    // Tested before bit 15, which this word also has set and which would make it a first word.
    if (word == 0xFFFFu)
        return false;
    if (word & 0x8000u) {
        // The low 12 bits become tick bits 11 to 22, and bits 12 to 14 become step bits 3 to 5.
        mPendingTicks = (word << 11) & 0x7FF800u;
        mPendingSteps = int(((word >> 12) & 7u) << 3);
        return false;
    }
    mPendingTicks |= word & 0x7FFu;
    // Bit 11 is the sign of the steps. The words 0x9001 and 0x1805 give 2048 + 5 = 2053 ticks and
    // -(8 + 1) = -9 steps.
    int steps = int((word >> 12) & 7u) | mPendingSteps;
    if (word & 0x800u)
        steps = -steps;
    mTimeAccumulator += Argument(1) * double(mPendingTicks);
    mPositionAccumulator += steps * Argument(2);
    mTime = mTimeAccumulator;
    mValue = mPositionAccumulator;
    // Cleared so that a second word arriving alone counts with a high part of zero.
    mPendingTicks = 0;
    mPendingSteps = 0;
    return true;
}
