/*
 * Chooses how many samples a transform takes, as a power of two between a minimum and a maximum.
 * The helpers work out a size from a bin count or a wanted resolution by doubling and halving, so
 * the limits they start from must be powers of two themselves. The result is kept in
 * mFFTIdealSampleRequired. Apart from SetBinCount, an operation that changes it recomputes the
 * spectrum at once unless the source is collecting; in that case the data handler picks the size
 * up at a later event.
 */
#include "Bundles/ZDataBundleFFT.h"

#include <cmath>
#include <cstdlib>

namespace {

// A count from a double as the unsigned 32-bit truncation; NaN and negative give 0, too large all ones.
unsigned int TruncatedCount(double value)
{
    // Written as a negated comparison so that NaN, which fails each comparison, lands here too.
    // Both range tests come before the cast because converting an out-of-range double to unsigned
    // is undefined.
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return unsigned(value);
}

// Subtracts the smaller from the larger, since an unsigned difference taken the wrong way round
// would wrap to a huge number.
unsigned int Distance(unsigned int a, unsigned int b) { return a > b ? a - b : b - a; }

} // namespace

// Rounds down: 1000 between 256 and 4096 gives 512, as 1024 would exceed it. The limits are
// returned as they are, so both must be powers of two, and low must not be 0 or the doubling would
// never end.
unsigned int ZDataBundleFFT::PowerOfTwoWithin(unsigned long long value, unsigned int low, unsigned int high)
{
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    unsigned int n = low;
    // The 64-bit product keeps the test right when n is already 2^31.
    while (2ull * n <= value)
        n *= 2;
    return n;
}

// Gives the largest doubling of min that is not above count, so 1000 with limits 256 and 4096
// gives 512. A count below min is raised to min; one above max returns false and leaves n
// untouched.
bool ZDataBundleFFT::SampleSizeForBinCount(unsigned int count, unsigned int min, unsigned int max, unsigned int& n)
{
    if (max < min)
        return false;
    if (count < min) {
        n = min;
        return true;
    }
    unsigned long long v = min;
    for (;;) {
        if (count == max) {
            n = max;
            return true;
        }
        if (2 * v > max)
            return false;
        if (2 * v > count) {
            n = unsigned(v);
            return true;
        }
        v *= 2;
    }
}

// Moves the size n0 towards the d samples asked for. The flag unchanged is set only when n0 equals
// d without force, so a caller may be handed the same size again with unchanged still false.
unsigned int ZDataBundleFFT::SampleSizeForRange(unsigned int n0, unsigned int d, unsigned int min, unsigned int max,
                                                bool force, bool& unchanged)
{
    unchanged = false;
    unsigned int n = n0;
    if (n0 < d || force) {
        if (n0 < d && n0 < max) {
            while (n < d && n < max)
                n *= 2;
            if (n >= max)
                return n;
        } else if (n0 >= max) {
            return n;
        }
        // Picks the nearer of n and its half, the border lying at three quarters of n. For d =
        // 1100 the doubling ends at 2048, the distance 948 exceeds 512, and 1024 is taken; d =
        // 1900 stays at 2048.
        const unsigned int h = n / 2;
        if (Distance(d, n) > (n - h) / 2 && h > min)
            n = h;
        return n;
    }
    if (n0 == d) {
        unchanged = true;
        return n;
    }
    if (n0 <= min)
        return n;
    unsigned int s = n;
    while (n / 2 > d && n / 2 > min) {
        s = n;
        n /= 2;
    }
    if (n > min && s / 4 > min && Distance(d, n) > (n - s / 4) / 2)
        n = s;
    return n;
}

// ---- sample-size operations ----

bool ZDataBundleFFT::SetBinCount(unsigned int count)
{
    // The member is passed by reference, so a refused count leaves the present size in force. No
    // recomputation is started here.
    return SampleSizeForBinCount(count, mFFTMinimumSampleSize, mFFTMaximumSampleSize, mFFTIdealSampleRequired);
}

// Call it after the new size is stored, with the old size as argument: the comparison tells growth
// from shrinking.
void ZDataBundleFFT::SampleSizeChanged(unsigned int before)
{
    mRefillPending = true;
    mSettingsChanged = true;
    if (mFFTUpdateMode == 0 && before < mFFTIdealSampleRequired)
        mFFTBuffPosSize = 0;
}

void ZDataBundleFFT::SetBinSizeBasedOnXAxis(double xMin, double xMax, ZDataValue samplingFrequency, bool force)
{
    const double fs = samplingFrequency.GetValue();
    SetStatValue(mFrequencyStats, ZData::StatisticType::Max, fs / 2.0);
    const double range = std::min(fs / 2.0, xMax - xMin);
    // A transform of n samples has bins fs / n wide, so the wanted bin width gives the sample
    // count. With fs 1000, a range of 100 and 500 target bins, the width is 0.2 and d is 5000. A
    // zero range with a positive rate gives infinity, which becomes the largest count.
    const unsigned int d = TruncatedCount(fs / (range / mTargetBinCount));
    const unsigned int before = mFFTIdealSampleRequired;
    bool unchanged = false;
    const unsigned int n =
        SampleSizeForRange(before, d, mFFTMinimumSampleSize, mFFTMaximumSampleSize, force, unchanged);
    if (!unchanged) {
        mFFTIdealSampleRequired = n;
        SampleSizeChanged(before);
        if (!SourceIsCollecting()) {
            if (mSelectionActive)
                UpdateFFTForSelection();
            else
                CalculateFFTWithExistingData();
        }
    }
    mVisibleFrequencyRange = range;
    mMinimumXAxis = xMin;
    mMaximumXAxis = xMax;
}

void ZDataBundleFFT::SetMaxPossibleNumberOfSamples(int maximum)
{
    // The transform needs a power of two, and the buffer holds at most the largest size.
    const unsigned int max =
        PowerOfTwoWithin(maximum > 0 ? unsigned(maximum) : 0u, kMinimumSampleSize, kLargestSampleSize);
    if (max == mFFTMaximumSampleSize)
        return;
    const unsigned int before = mFFTIdealSampleRequired;
    if (max > mFFTMaximumSampleSize) {
        const unsigned int d =
            TruncatedCount(mSamplingFrequency / ((mMaximumXAxis - mMinimumXAxis) / mTargetBinCount));
        // A higher maximum lets a size that was held back grow until it covers d: from 1024, with
        // d = 5000 and a new maximum of 8192, it goes through 2048 and 4096 to 8192.
        if (before < max && before < d) {
            while (mFFTIdealSampleRequired < max && mFFTIdealSampleRequired < d)
                mFFTIdealSampleRequired *= 2;
        }
    } else if (before > max) {
        mFFTIdealSampleRequired = max;
    }
    SampleSizeChanged(before);
    if (!SourceIsCollecting())
        CalculateFFTWithExistingData();
    mFFTMaximumSampleSize = max;
}

void ZDataBundleFFT::IncreaseSampleSize()
{
    if (mFFTIdealSampleRequired >= mFFTMaximumSampleSize)
        return;
    // Doubling a power of two that is below a power-of-two maximum cannot pass that maximum, so
    // the guard above is enough.
    mFFTIdealSampleRequired *= 2;
    if (!SourceIsCollecting())
        CalculateFFTWithExistingData();
}

void ZDataBundleFFT::DecreaseSampleSize()
{
    if (mFFTIdealSampleRequired <= mFFTMinimumSampleSize)
        return;
    mFFTIdealSampleRequired /= 2;
    if (!SourceIsCollecting())
        CalculateFFTWithExistingData();
}

quint32 ZDataBundleFFT::ResetBufferCounters()
{
    // Runs before the counters are reset because it reads the count of new rows to choose its
    // window.
    CalculateFFTWithExistingData();
    mFFTBuffPosSize = 0;
    mFFTCurrentSampleRequired = mFFTMinimumSampleSize;
    return mFFTCurrentSampleRequired;
}
