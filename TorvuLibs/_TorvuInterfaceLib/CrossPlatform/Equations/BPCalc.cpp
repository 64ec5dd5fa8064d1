/*
 * Works out blood pressures from cuff samples fed one at a time. AddDataPoint extends the trend
 * and the smoothed oscillation, and once the trend has fallen for long enough TrackPulse turns the
 * oscillation into peaks. Evaluate then takes the largest peak and reads the trend there and at
 * weaker peaks on either side. Init sets the window lengths and drops the history.
 */
#include "Equations/BPCalc.h"

#include <algorithm>
#include <numeric>

namespace {

const double kSampleInterval = 0.01;
// Half a second of trend values between the compared pressures.
const int kDeflationLag = 50;
// Falling trend values needed in a row: 200 values at 0.01 s are two seconds.
const int kDeflationCount = 200;
const double kEvaluationPressure = 70.0;

// Needs a non-empty vector; Init ensures this by making both rings at least one long.
double Mean(const QVector<double>& values)
{
    return std::accumulate(values.cbegin(), values.cend(), 0.0) / values.size();
}

} // namespace

void BPCalc::Init(int trendLength, int smoothingLength)
{
    mTrendLength = std::max(1, trendLength);
    mSmoothingLength = std::max(1, smoothingLength);
    // Half of both windows: lengths of 100 and 50 give 150 * 0.01 * 0.5 = 0.75 s.
    mDelay = (mTrendLength + mSmoothingLength) * kSampleInterval * 0.5;
    mSampleRing = QVector<double>(mTrendLength, 0.0);
    mOscillationRing = QVector<double>(mSmoothingLength, 0.0);
    mSamples.clear();
    mTrend.clear();
    mOscillation.clear();
    mSmoothedOscillation.clear();
    mPeaks.clear();
    mInPulse = false;
    mDeflating = false;
    mPeakAmplitude = 0.0;
    mMAP = 0.0;
    mSystolic = 0.0;
    mDiastolic = 0.0;
    mPulseRate = 0.0;
    mMaximumPeak = 0;
    mFallingCount = 0.0;
    mLastDrop = 0.0;
}

void BPCalc::AddDataPoint(double sample)
{
    const int n1 = mTrendLength;
    const int n2 = mSmoothingLength;
    mSamples.append(sample);
    const int a = mSamples.size() - 1;
    mSampleRing[a % n1] = sample;
    // No trend until the ring is full. With a length of 4, the fourth sample gives trend value 0
    // over samples 0 to 3, compared with sample 2.
    if (a < n1 - 1)
        return;

    const double trend = Mean(mSampleRing);
    mTrend.append(trend);
    const int e = mTrend.size() - 1;
    // The sample at the centre of the averaged window, against its average.
    const double oscillation = mSampleRing[(e + n1 / 2) % n1] - trend;
    mOscillation.append(oscillation);
    mOscillationRing[e % n2] = oscillation;
    if (e < n2 - 1)
        return;

    mSmoothedOscillation.append(Mean(mOscillationRing));

    if (e >= kDeflationLag) {
        const double drop = mTrend[e] - mTrend[e - kDeflationLag];
        if (drop >= 0) {
            // One value that does not fall starts the count again, but mDeflating, once set, stays
            // set until Init.
            mFallingCount = 0;
        } else {
            mFallingCount += 1;
            if (mFallingCount == kDeflationCount) {
                mDeflating = true;
                mLastDrop = drop;
            }
        }
    }
    if (!mDeflating)
        return;

    TrackPulse();
    if (mSystolic != 0 && mDiastolic != 0)
        return;
    const int t = mSmoothedOscillation.size();
    // Tries once per 100 values, at 101, 201 and so on, until both pressures are found.
    if (t % 100 == 1 && mTrend.last() <= kEvaluationPressure)
        Evaluate();
}

// A pulse runs from the oscillation's rise above zero to its drop below zero, and its highest
// value is the peak.
void BPCalc::TrackPulse()
{
    const int t = mSmoothedOscillation.size();
    if (t < 3)
        return;
    const double w = mSmoothedOscillation[t - 1];
    const double p = mSmoothedOscillation[t - 2];
    const double now = (t - 1) * kSampleInterval;
    if (!mInPulse) {
        if (p <= 0 && w > 0) {
            mInPulse = true;
            mPeakAmplitude = w;
            mPeakTime = now + mDelay;
        }
    } else if (w < 0 && p >= 0) {
        mInPulse = false;
        // mPeaks[size - 2] is the time of the last accepted peak. Pulses that end too early or
        // have an amplitude outside 0.1 to 1 leave no entry.
        const double earliest = (mPeaks.isEmpty() ? 0.0 : mPeaks[mPeaks.size() - 2]) + 0.2;
        if (mPeakAmplitude > 0.1 && mPeakAmplitude < 1 && now > earliest) {
            mPeaks.append(mPeakTime);
            mPeaks.append(mPeakAmplitude);
        }
    } else if (w > mPeakAmplitude) {
        mPeakAmplitude = w;
        mPeakTime = now + mDelay;
    }
}

bool BPCalc::TrendAt(double peakTime, double& value) const
{
    // Takes off the delay that TrackPulse added: with a delay of 0.75 s, a peak at 3.75 s belongs
    // to trend value 300.
    const double index = (peakTime - mDelay) / kSampleInterval;
    // Checked as a double first: a far or undefined time has no index.
    if (!(index > -1.0 && index < double(mTrend.size())))
        return false;
    const int i = int(index);
    if (i < 0 || i >= mTrend.size())
        return false;
    value = mTrend[i];
    return true;
}

void BPCalc::Evaluate()
{
    mMAP = 0;
    mSystolic = 0;
    mDiastolic = 0;
    mPulseRate = 0;
    const int count = mPeaks.size();
    if (count < 2)
        return;
    mMaximumPeak = 0;
    for (int k = 2; k + 1 < count; k += 2)
        if (mPeaks[k + 1] > mPeaks[mMaximumPeak + 1])
            mMaximumPeak = k;
    const int j = mMaximumPeak;
    const double peakTime = mPeaks[j];
    const double amplitude = mPeaks[j + 1];

    // Needs a peak on both sides. The rate comes from the gap to the peak before: 0.8 s gives 75.
    if (j > 1 && j < count - 2) {
        mPulseRate = 60.0 / (peakTime - mPeaks[j - 2]);
        double map = 0;
        if (TrendAt(peakTime, map)) {
            mMAP = map;
            mMAPTime = peakTime;
        }
    }
    // Searches outwards from the largest peak and stops at the first weak enough one, even if the
    // trend has no value there. For an amplitude of 0.8 the limits are 0.52 before it and 0.48
    // after it.
    for (int k = j - 2; k >= 0; k -= 2) {
        if (mPeaks[k + 1] < 0.65 * amplitude) {
            double systolic = 0;
            if (TrendAt(mPeaks[k], systolic)) {
                mSystolic = systolic;
                mSystolicTime = mPeaks[k];
            }
            break;
        }
    }
    for (int k = j + 2; k + 1 < count; k += 2) {
        if (mPeaks[k + 1] < 0.6 * amplitude) {
            double diastolic = 0;
            if (TrendAt(mPeaks[k], diastolic)) {
                mDiastolic = diastolic;
                mDiastolicTime = mPeaks[k];
            }
            break;
        }
    }
    // Both or neither, so that the evaluation repeats until both are found.
    if (mSystolic == 0 || mDiastolic == 0) {
        mSystolic = 0;
        mDiastolic = 0;
    }
}
