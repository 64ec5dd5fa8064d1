#include "Evaluation/ZSmoothOperator.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

std::vector<ZDataValue> Window(const std::vector<double>& all, unsigned index, int left, int right)
{
    std::vector<ZDataValue> v;
    for (int k = int(index) - left; k <= int(index) + right; ++k)
        v.emplace_back(all[size_t(k)]);
    return v;
}

TEST(SmoothOperator, WindowsStayInsideTheData)
{
    ZSmoothOperator op;
    struct { unsigned index; int left, right; } cases[] = {{0, 0, 4}, {1, 1, 3}, {50, 2, 2}, {98, 3, 1}, {99, 4, 0}};
    for (const auto& c : cases) {
        int left = -1, right = -1;
        ASSERT_TRUE(op.GetNumLeftRightSuggestion(c.index, 100, left, right));
        EXPECT_EQ(left, c.left) << c.index;
        EXPECT_EQ(right, c.right) << c.index;
    }
}

TEST(SmoothOperator, ShortDataShrinkTheSpan)
{
    ZSmoothOperator op;
    EXPECT_TRUE(op.NotifyDataSize(4));
    EXPECT_EQ(op.GetCurrentSpan(), 3);
    EXPECT_FALSE(op.NotifyDataSize(2));
    EXPECT_EQ(op.GetCurrentSpan(), 3);
    int left, right;
    EXPECT_FALSE(op.GetNumLeftRightSuggestion(0, 2, left, right));
    EXPECT_TRUE(op.NotifyDataSize(5));
    EXPECT_EQ(op.GetCurrentSpan(), 5);
    EXPECT_FALSE(op.NotifyDataSize(100));
}

TEST(SmoothOperator, ThreePointsFallBackToAValidFit)
{
    // Three points cannot carry an order-4 fit; the fit of lower order
    // still reproduces a straight line instead of meaningless numbers.
    ZSmoothOperator op;
    op.NotifyDataSize(3);
    const std::vector<double> line{1.0, 3.0, 5.0};
    for (unsigned i = 0; i < 3; ++i) {
        int left, right;
        ASSERT_TRUE(op.GetNumLeftRightSuggestion(i, 3, left, right));
        EXPECT_NEAR(op.Smooth(i, left, right, Window(line, i, left, right)).GetNumber(), line[i], 1e-9);
    }
}

TEST(SmoothOperator, SimpleAverage)
{
    ZSmoothOperator op;
    ASSERT_TRUE(op.SetSmoothingSpanAlgorithm(5, ZSmoothOperator::SimpleAverage));
    const std::vector<ZDataValue> v{1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_DOUBLE_EQ(op.Smooth(2, 2, 2, v).GetNumber(), 3.0);
    EXPECT_EQ(op.Smooth(2, 1, 2, v).GetNumber(), 0.0); // count mismatch
}

TEST(SmoothOperator, SavitzkyGolayKeepsPolynomialsAndSmoothsNoise)
{
    ZSmoothOperator op;
    ASSERT_TRUE(op.SetSmoothingSpan(7));
    std::vector<double> cubic, noisy;
    for (int i = 0; i < 20; ++i) {
        cubic.push_back(0.01 * i * i * i - i + 2.0);
        noisy.push_back((i % 2) ? 1.0 : -1.0);
    }
    for (unsigned i : {0u, 1u, 10u, 18u, 19u}) {
        int left, right;
        ASSERT_TRUE(op.GetNumLeftRightSuggestion(i, 20, left, right));
        EXPECT_NEAR(op.Smooth(i, left, right, Window(cubic, i, left, right)).GetNumber(), cubic[i], 1e-9) << i;
    }
    int left, right;
    op.GetNumLeftRightSuggestion(10, 20, left, right);
    EXPECT_LT(std::fabs(op.Smooth(10, left, right, Window(noisy, 10, left, right)).GetNumber()), 0.5);

    // Span 5 with order 4 fits exactly: every point is returned.
    ZSmoothOperator five;
    op.GetNumLeftRightSuggestion(10, 20, left, right);
    EXPECT_NEAR(five.Smooth(10, 2, 2, Window(noisy, 10, 2, 2)).GetNumber(), noisy[10], 1e-9);
}

TEST(SmoothOperator, RefusesBadSettings)
{
    ZSmoothOperator op;
    EXPECT_FALSE(op.SetSmoothingPolynomialOrder(9));
    EXPECT_TRUE(op.SetSmoothingPolynomialOrder(4));
    EXPECT_FALSE(op.SetSmoothingSpan(1));
    EXPECT_TRUE(op.SetSmoothingSpan(9));
    EXPECT_EQ(op.GetCurrentOddSpan(), 9);
    EXPECT_EQ(op.GetHalfWidth(), 4);
}

TEST(SmoothOperator, AttributesSharedWithThePoint)
{
    ZSmoothOperator op;
    std::vector<ZDataValue> v{ZDataValue(0x500u, 1.0), ZDataValue(0x400u, 1.0), ZDataValue(0x400u, 1.0),
                              ZDataValue(0x400u, 1.0), ZDataValue(0x100u, 1.0)};
    const ZDataValue r = op.Smooth(2, 2, 2, v);
    EXPECT_EQ(r.GetAttributes(), 0x400u);
}

TEST(SmoothOperator, AnyValueNotRealEmptiesTheResult)
{
    // Centred windows of several widths and one off-centre window, with each
    // kind that is not a real number (attribute bits set too) at each place.
    const unsigned kinds[] = {ZDataValue::KindEmpty, ZDataValue::KindText, ZDataValue::KindImaginary};
    for (int half : {2, 3, 5}) {
        ZSmoothOperator op;
        ASSERT_TRUE(op.SetSmoothingSpan(unsigned(2 * half + 1)));
        struct { int left, right; } windows[] = {{half, half}, {0, 2 * half}};
        for (const auto& w : windows) {
            for (unsigned kind : kinds) {
                for (int at = 0; at <= w.left + w.right; ++at) {
                    std::vector<ZDataValue> v(size_t(w.left + w.right + 1), ZDataValue(0x400u, 2.0));
                    v[size_t(at)].SetState(0x400u | kind);
                    const ZDataValue r = op.Smooth(unsigned(w.left), w.left, w.right, v);
                    EXPECT_TRUE(r.IsEmpty()) << half << " " << w.left << " " << kind << " " << at;
                }
                const ZDataValue real =
                    op.Smooth(unsigned(w.left), w.left, w.right,
                              std::vector<ZDataValue>(size_t(w.left + w.right + 1), ZDataValue(0x400u, 2.0)));
                EXPECT_TRUE(real.IsReal());
                EXPECT_EQ(real.GetAttributes(), 0x400u);
            }
        }
    }
}

} // namespace
