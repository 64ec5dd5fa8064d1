/*
 * Feeds TorvuSGSmoother windows whose right answer is known beforehand, mostly samples of
 * polynomials that the fit must reproduce. Smooth(left, right, window) gives the value at index
 * left with right more values after it, so the window holds left + right + 1 values. The span is
 * set before Smooth is called, unless the initial five is meant.
 */
#include "Equations/TorvuSGSmoother.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QVector<double> Samples(int n, const std::function<double(int)>& f)
{
    QVector<double> values;
    for (int i = 0; i < n; ++i)
        values << f(i);
    return values;
}

TEST(TorvuSGSmootherTest, StartsWithSpanFiveOrderFour)
{
    TorvuSGSmoother smoother;
    EXPECT_EQ(smoother.GetCurrentSpan(), 5);
    EXPECT_EQ(smoother.GetPolynomialOrder(), 4);
    // Order 4 through five points passes every point.
    const QVector<double> window = {3, -1, 4, 1, -5};
    EXPECT_NEAR(smoother.Smooth(2, 2, window), 4.0, 1e-9);
}

TEST(TorvuSGSmootherTest, WindowOfAnotherSizeGivesZero)
{
    TorvuSGSmoother smoother;
    // 2 + 2 + 1 asks for five values and gets three; the next call has a negative left count.
    EXPECT_EQ(smoother.Smooth(2, 2, {1, 2, 3}), 0.0);
    EXPECT_EQ(smoother.Smooth(-1, 1, {1}), 0.0);
}

TEST(TorvuSGSmootherTest, QuarticsPassThroughLongerWindows)
{
    TorvuSGSmoother smoother;
    ASSERT_TRUE(smoother.SetCurrentSmoothingSpan(9, true));
    const auto quartic = [](int i) { return 0.5 * i * i * i * i - 3.0 * i * i + i - 2.0; };
    const QVector<double> window = Samples(9, quartic);
    EXPECT_NEAR(smoother.Smooth(4, 4, window), quartic(4), 1e-6);
    // Off-centre positions take their own coefficients.
    EXPECT_NEAR(smoother.Smooth(1, 7, window), quartic(1), 1e-6);
    EXPECT_NEAR(smoother.Smooth(7, 1, window), quartic(7), 1e-6);
}

TEST(TorvuSGSmootherTest, NoiseIsSmoothed)
{
    TorvuSGSmoother smoother;
    smoother.SetCurrentSmoothingSpan(7, true);
    // Order 4 cannot follow seven alternating points, so the -1 at the centre must shrink in size.
    const QVector<double> window = {1, -1, 1, -1, 1, -1, 1};
    EXPECT_LT(std::abs(smoother.Smooth(3, 3, window)), 1.0);
}

// Windows shorter than the order allows are fitted with the highest order
// they determine, so they pass polynomials of that degree.
TEST(TorvuSGSmootherTest, ShortWindowsFitTheHighestOrderTheyAllow)
{
    TorvuSGSmoother smoother;
    for (int w = 1; w <= 4; ++w) {
        smoother.SetCurrentSmoothingSpan(w, true);
        // Has degree w - 1, which w points just determine: w = 3 gives i * i + i + 2.
        const auto poly = [w](int i) {
            double v = 1.0;
            for (int k = 1; k < w; ++k)
                v = v * i + k;
            return v;
        };
        const QVector<double> window = Samples(w, poly);
        // An even window has its extra value on the left: w = 4 gives 2 and 1, and poly(2) = 19.
        const int left = w / 2;
        const int right = w / 2 - (w % 2 == 0 ? 1 : 0);
        EXPECT_NEAR(smoother.Smooth(left, right, window), poly(left), 1e-9) << w;
    }
}

TEST(TorvuSGSmootherTest, SpanZeroIsAWindowOfOne)
{
    TorvuSGSmoother smoother;
    ASSERT_TRUE(smoother.SetCurrentSmoothingSpan(0, false));
    EXPECT_EQ(smoother.GetCurrentSpan(), 0);
    EXPECT_DOUBLE_EQ(smoother.Smooth(0, 0, {7.5}), 7.5);
}

} // namespace
