#include "Evaluation/ZSmoothOperator.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// count + 2h values with attribute bits, and the places given turned into
// values that are not real, NaN or infinite.
std::vector<ZDataValue> RunValues(size_t n, const std::vector<std::pair<size_t, int>>& specials)
{
    std::vector<ZDataValue> v;
    for (size_t i = 0; i < n; ++i) {
        const double y = std::sin(0.37 * double(i)) + 0.01 * double(i % 13);
        v.emplace_back((i % 9 == 0 ? 0x400u : 0u) | (i % 11 < 2 ? 0x100u : 0u), y);
    }
    for (const auto& s : specials) {
        if (s.first >= n)
            continue;
        ZDataValue& x = v[s.first];
        switch (s.second) {
        case 0: x.SetEmpty(); break;
        case 1: x.SetState(ZDataValue::KindText | 0x400u); break;
        case 2: x.SetState(ZDataValue::KindImaginary); break;
        case 3: x.SetNumber(std::numeric_limits<double>::quiet_NaN()); break;
        case 4: x.SetNumber(std::numeric_limits<double>::infinity()); break;
        default: x.SetState(0x7Fu); break; // a kind the system does not know
        }
    }
    return v;
}

// A run of centred windows smooths every point as Smooth does one by one:
// every half width it takes, runs shorter and longer than its chunks, and
// values that are not plain numbers at the run's ends, the chunks' ends and
// inside. No window meets two different NaNs (an infinity times a zero
// weight gives one): which of them a sum keeps is the compiler's choice.
TEST(SmoothOperator, ARunEqualsPointByPoint)
{
    const size_t counts[] = {0, 1, 2, 3, 4, 7, 31, 511, 512, 513, 1024, 1030, 1537};
    for (int half = 1; half <= 8; ++half) {
        ZSmoothOperator op;
        ASSERT_TRUE(op.SetSmoothingSpan(unsigned(2 * half + 1)));
        const size_t window = size_t(2 * half + 1);
        for (size_t count : counts) {
            const size_t n = count + window - 1;
            const std::vector<std::vector<std::pair<size_t, int>>> layouts = {
                {},
                {{0, 0}},
                {{n - 1, 1}},
                {{511, 2}, {512, 0}, {512 + window - 1, 5}},
                {{3, 3}, {40, 4}, {80, 3}, {81, 3}, {700, 4}, {701, 4}},
                {{5, 0}, {6, 3}, {513, 1}, {1024, 3}, {1025, 0}},
            };
            for (size_t l = 0; l < layouts.size(); ++l) {
                const std::vector<ZDataValue> v = RunValues(n, layouts[l]);
                std::vector<ZDataValue> out(count + 1, ZDataValue(0x200u, -7.0));
                op.SmoothCentredRun(v.data(), count, out.data());
                for (size_t k = 0; k < count; ++k) {
                    const ZDataValue expected = op.Smooth(unsigned(k + size_t(half)), half, half, v.data() + k, window);
                    ASSERT_EQ(out[k].GetState(), expected.GetState()) << half << " " << count << " " << l << " " << k;
                    ASSERT_EQ(Bits(out[k].GetNumber()), Bits(expected.GetNumber()))
                        << half << " " << count << " " << l << " " << k;
                }
                // Nothing written past the run.
                EXPECT_EQ(out[count].GetState(), ZDataValue(0x200u, -7.0).GetState());
                EXPECT_EQ(out[count].GetNumber(), -7.0);
            }
        }
    }
}

} // namespace
