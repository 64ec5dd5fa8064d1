#pragma once

#include <QVector>

// Oscillometric blood-pressure analysis of a deflating cuff's pressure,
// sampled 100 times per second: a trend (moving average over N1 samples), the
// oscillation about it smoothed over N2 values, its pulse peaks, and from
// them the mean arterial, systolic and diastolic pressures and the pulse rate.
class BPCalc
{
public:
    BPCalc() { Init(1, 1); }

    void Init(int trendLength, int smoothingLength);
    void AddDataPoint(double sample);

    int mSmoothingLength = 1; // N2
    int mTrendLength = 1;     // N1
    QVector<double> mSampleRing;
    QVector<double> mOscillationRing;
    QVector<double> mSamples;
    QVector<double> mTrend;
    QVector<double> mOscillation;
    QVector<double> mSmoothedOscillation;
    // Accepted pulse peaks as consecutive (time, amplitude) pairs.
    QVector<double> mPeaks;
    // Time shift of the two moving averages, seconds.
    double mDelay = 0.0;
    double mPeakAmplitude = 0.0;
    double mPeakTime = 0.0;
    bool mInPulse = false;
    bool mDeflating = false;
    // Index in mPeaks of the time of the largest accepted peak.
    int mMaximumPeak = 0;
    double mFallingCount = 0.0;
    double mLastDrop = 0.0;
    double mMAP = 0.0;
    double mMAPTime = 0.0;
    double mSystolic = 0.0;
    double mSystolicTime = 0.0;
    double mDiastolic = 0.0;
    double mDiastolicTime = 0.0;
    double mPulseRate = 0.0;

private:
    void TrackPulse();
    void Evaluate();
    // The trend value at the sample time of a peak, when the trend holds one.
    bool TrendAt(double peakTime, double& value) const;
};
