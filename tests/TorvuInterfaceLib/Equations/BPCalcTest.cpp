/*
 * Feeds the blood-pressure calculation a made-up cuff signal one sample at a time and reads its
 * internal series and results. Init sets the two window lengths and clears old data, so it comes
 * before the samples. AddDataPoint then averages the pressure into a trend, takes the oscillation
 * around it, smooths that, and looks for pulse peaks once the cuff has been falling long enough.
 * The last tests cover the two ends: results that stay fixed once found, and a cuff that yields
 * none.
 */
#include "Equations/BPCalc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A cuff held at 160 mmHg for two seconds, then let down at 4 mmHg/s to 40,
// with pulses at 72 per minute whose size peaks at 100 mmHg.
double CuffPressure(int sample)
{
    const double t = sample * 0.01;
    // The fall passes 100 mmHg at 17 s and reaches 40 at 32 s, which is sample 3200.
    const double pressure = t < 2.0 ? 160.0 : std::max(40.0, 160.0 - 4.0 * (t - 2.0));
    // Pulses shrink quickly away from the peak: 1.2 at 100 mmHg, about 0.73 at 85 or 115, and
    // almost nothing at 160.
    const double envelope = 1.2 * std::exp(-(pressure - 100.0) * (pressure - 100.0) / (2.0 * 15.0 * 15.0));
    return pressure + envelope * std::sin(2.0 * M_PI * 1.2 * t);
}

TEST(BPCalcTest, InitSizesTheAveragesAndClears)
{
    BPCalc calc;
    EXPECT_EQ(calc.mTrendLength, 1);
    EXPECT_EQ(calc.mSmoothingLength, 1);
    calc.AddDataPoint(5);
    calc.Init(50, 20);
    // Half of each window is 25 and 10 samples, and 35 samples of 0.01 s make 0.35 s.
    EXPECT_DOUBLE_EQ(calc.mDelay, 0.35);
    EXPECT_EQ(calc.mSampleRing, QVector<double>(50, 0.0));
    EXPECT_EQ(calc.mOscillationRing, QVector<double>(20, 0.0));
    EXPECT_TRUE(calc.mSamples.isEmpty());
    EXPECT_TRUE(calc.mTrend.isEmpty());
}

TEST(BPCalcTest, TrendAndOscillationFollowTheWindows)
{
    BPCalc calc;
    calc.Init(4, 2);
    for (double s : {1.0, 2.0, 3.0})
        calc.AddDataPoint(s);
    EXPECT_TRUE(calc.mTrend.isEmpty());
    calc.AddDataPoint(6.0);
    ASSERT_EQ(calc.mTrend.size(), 1);
    // (1 + 2 + 3 + 6) / 4. No trend value exists until the window of four is full.
    EXPECT_DOUBLE_EQ(calc.mTrend[0], 3.0);
    // Centre of the window 1, 2, 3, 6 is the third sample.
    EXPECT_DOUBLE_EQ(calc.mOscillation[0], 0.0);
    EXPECT_TRUE(calc.mSmoothedOscillation.isEmpty());
    calc.AddDataPoint(8.0); // window 2, 3, 6, 8: mean 4.75, centre 6
    EXPECT_DOUBLE_EQ(calc.mOscillation[1], 1.25);
    ASSERT_EQ(calc.mSmoothedOscillation.size(), 1);
    // The mean of the two oscillations so far, 0 and 1.25.
    EXPECT_DOUBLE_EQ(calc.mSmoothedOscillation[0], 0.625);
}

TEST(BPCalcTest, DeflatingCuffGivesPressuresAndRate)
{
    BPCalc calc;
    calc.Init(50, 20);
    for (int i = 0; i < 3200; ++i)
        calc.AddDataPoint(CuffPressure(i));
    EXPECT_TRUE(calc.mDeflating);
    ASSERT_GE(calc.mPeaks.size(), 10);
    // The mean pressure is taken where the pulses are largest, which the signal puts at 100.
    EXPECT_NEAR(calc.mMAP, 100.0, 4.0);
    EXPECT_GT(calc.mSystolic, 105.0);
    EXPECT_LT(calc.mSystolic, 125.0);
    EXPECT_GT(calc.mDiastolic, 75.0);
    EXPECT_LT(calc.mDiastolic, 92.0);
    EXPECT_NEAR(calc.mPulseRate, 72.0, 3.0);
    // Pressure only falls here, so the highest of the three pressures is met first and the lowest
    // last.
    EXPECT_LT(calc.mSystolicTime, calc.mMAPTime);
    EXPECT_LT(calc.mMAPTime, calc.mDiastolicTime);
    // Peaks are at least 0.2 s apart and of accepted size.
    for (int k = 0; k + 1 < calc.mPeaks.size(); k += 2) {
        // Entries come in pairs, the time at even places and the size at odd ones.
        EXPECT_GT(calc.mPeaks[k + 1], 0.1);
        EXPECT_LT(calc.mPeaks[k + 1], 1.0);
        if (k > 0) {
            EXPECT_GT(calc.mPeaks[k] - calc.mPeaks[k - 2], 0.2);
        }
    }
}

TEST(BPCalcTest, ResultIsFrozenOnceFound)
{
    BPCalc calc;
    calc.Init(50, 20);
    for (int i = 0; i < 3200; ++i)
        calc.AddDataPoint(CuffPressure(i));
    ASSERT_NE(calc.mSystolic, 0.0);
    const double systolic = calc.mSystolic;
    const double diastolic = calc.mDiastolic;
    // Pulses go on at about 67 per minute around 40 mmHg, so there is fresh input that could
    // disturb the result.
    for (int i = 3200; i < 4000; ++i)
        calc.AddDataPoint(40.0 + 0.5 * std::sin(i * 0.07));
    EXPECT_EQ(calc.mSystolic, systolic);
    EXPECT_EQ(calc.mDiastolic, diastolic);
}

TEST(BPCalcTest, CuffThatNeverFallsLongEnoughGivesNothing)
{
    // Falls for a second, rises for a second, over and over: never 200
    // falling comparisons in a row.
    BPCalc calc;
    calc.Init(50, 20);
    double pressure = 100;
    for (int i = 0; i < 6000; ++i) {
        // Each half cycle moves 4 mmHg in a second, the same rate as the deflating cuff above;
        // only the length of the fall differs.
        pressure += i % 200 < 100 ? -0.04 : 0.04;
        calc.AddDataPoint(pressure + 0.8 * std::sin(2.0 * M_PI * 1.2 * i * 0.01));
    }
    EXPECT_FALSE(calc.mDeflating);
    EXPECT_TRUE(calc.mPeaks.isEmpty());
    // Zero stands for no result.
    EXPECT_EQ(calc.mSystolic, 0.0);
    EXPECT_EQ(calc.mMAP, 0.0);
}

} // namespace
