// The sample-size rules of the spectrum bundle: bin counts, the visible range
// and the limits.
#include "Bundles/ZDataBundleFFT.h"

#include <gtest/gtest.h>

namespace {

struct BinCountCase
{
    unsigned int count;
    unsigned int min;
    unsigned int max;
    bool accepted;
    unsigned int n;
};

class BinCountTest : public ::testing::TestWithParam<BinCountCase>
{
};

TEST_P(BinCountTest, ChoosesTheLargestPowerNotAboveTheCountOrTheLimit)
{
    const BinCountCase c = GetParam();
    unsigned int n = 512;
    EXPECT_EQ(ZDataBundleFFT::SampleSizeForBinCount(c.count, c.min, c.max, n), c.accepted);
    EXPECT_EQ(n, c.n);
}

INSTANTIATE_TEST_SUITE_P(FFT, BinCountTest,
                         ::testing::Values(BinCountCase{220, 16, 8192, true, 128},
                                           BinCountCase{8192, 16, 8192, true, 8192},
                                           BinCountCase{9000, 16, 8192, false, 512},
                                           BinCountCase{5, 16, 8192, true, 16},
                                           BinCountCase{16, 16, 8192, true, 16},
                                           BinCountCase{8191, 16, 8192, true, 4096},
                                           BinCountCase{2048, 16, 2048, true, 2048},
                                           BinCountCase{100, 32, 16, false, 512}));

struct RangeCase
{
    unsigned int n0;
    unsigned int d;
    bool force;
    unsigned int n;
    bool unchanged;
};

class RangeTest : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(RangeTest, FollowsTheRisingAndFallingSteps)
{
    const RangeCase c = GetParam();
    bool unchanged = !c.unchanged;
    EXPECT_EQ(ZDataBundleFFT::SampleSizeForRange(c.n0, c.d, 16, 8192, c.force, unchanged), c.n);
    EXPECT_EQ(unchanged, c.unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    FFT, RangeTest,
    ::testing::Values(
        // Rising: 512 doubles to 4096 for 2200, which lies more than a quarter below it: 2048.
        RangeCase{512, 2200, false, 2048, false},
        // Rising to within a quarter: 4096 kept for 3500.
        RangeCase{512, 3500, false, 4096, false},
        // Rising to the limit stops there.
        RangeCase{512, 100000, false, 8192, false},
        // Already at the limit.
        RangeCase{8192, 100000, false, 8192, false},
        // Equal without force: only the range is stored.
        RangeCase{512, 512, false, 512, true},
        // Equal with force: one step down is not taken (exactly at the candidate).
        RangeCase{512, 512, true, 512, false},
        // Forced above the wanted size: halved once when more than a quarter away.
        RangeCase{512, 100, true, 256, false},
        // Falling: halves while the half is above the wanted size (to 512), then takes the
        // value before the last halving when the wanted size is more than a quarter away.
        RangeCase{4096, 300, false, 1024, false},
        RangeCase{4096, 400, false, 512, false},
        // Falling with the wanted size in the upper half: the steps keep N.
        RangeCase{512, 300, false, 512, false},
        // Falling stops above the minimum.
        RangeCase{512, 1, false, 32, false},
        RangeCase{16, 1, false, 16, false}));

TEST(PowerOfTwoWithinTest, LowersToAPowerOfTwoInsideTheLimits)
{
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(0, 16, 8192), 16u);
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(16, 16, 8192), 16u);
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(3000, 16, 8192), 2048u);
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(2048, 16, 8192), 2048u);
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(100000, 16, 8192), 8192u);
    EXPECT_EQ(ZDataBundleFFT::PowerOfTwoWithin(0xFFFFFFFFull, 16, 8192), 8192u);
}

} // namespace
