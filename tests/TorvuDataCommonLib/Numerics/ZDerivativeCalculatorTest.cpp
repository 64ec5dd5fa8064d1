/*
 * Feeds known functions sample by sample into a streaming derivative calculator and compares the
 * reported position and slope with values worked out by hand. The calculator keeps a sliding
 * window between calls, so a test can feed it, then flush the tail with Finalize or change a
 * setting and look at what is still buffered. Without prefill an answer first appears when the
 * window is full, and one sample fewer than the span then stays behind for the next call. The last
 * test runs the helper that differentiates two series over a shared x.
 */
#include "NumberRange.h"
#include "Numerics/ZDerivativeCalculator.h"
#include "Numerics/ZSimpleDerivativeHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Absolute tolerance for results that are exact on paper, leaving room for rounding and nothing
// else.
const double kTight = 1e-12;

// Pairs the return value of one call with its output point. The point carries an answer only when
// produced is true, which is why the tests assert that flag before reading the coordinates.
struct Result
{
    bool produced;
    ZPointEx<double> point;
};

// Sets the algorithm before the span because the span is forced into the range of the algorithm in
// force: Savitsky-Golay with a requested 6 ends up at 7.
ZDerivativeCalculator Make(ZDerivativeAlgorithm::Enum algorithm, int span, bool prefill = false)
{
    ZDerivativeCalculator calculator;
    calculator.SetDerivativeAlgorithm(algorithm);
    calculator.SetDerivativeSpan(span);
    calculator.SetEnablePrefill(prefill);
    return calculator;
}

// Takes the calculator by reference, so the samples left in its window are still there for a later
// Finalize or setter. The results line up with xs by index, with an entry even for samples that
// gave no answer.
std::vector<Result> Feed(ZDerivativeCalculator& calculator, const std::vector<double>& xs,
                         const std::function<double(double)>& f)
{
    std::vector<Result> results;
    for (double x : xs) {
        Result r{false, {}};
        r.produced = calculator.CalculateDerivative(ZPointEx<double>(x, f(x)), r.point);
        results.push_back(r);
    }
    return results;
}

} // namespace

// The first two samples only fill the window. With y = 0, 1, 4 the slope across it is (4 - 0) / 2
// = 2, reported at the middle x of 1 and not at the newest sample.
TEST(ZDerivativeCalculator, AveragingFillsThenAnswers)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::Averaging, 3);
    const auto r = Feed(calculator, {0, 1, 2}, [](double x) { return x * x; });
    EXPECT_FALSE(r[0].produced);
    EXPECT_FALSE(r[1].produced);
    ASSERT_TRUE(r[2].produced);
    EXPECT_NEAR(r[2].point.x, 1.0, kTight);
    EXPECT_NEAR(r[2].point.y, 2.0, kTight);
}

// With prefill, shorter windows answer too, but only those that are odd or even like the span.
// Span 4 answers at 2 and 4 samples and span 5 at 3 and 5; the sizes in between give nothing.
TEST(ZDerivativeCalculator, PrefillAnswersOnWindowsOfTheSpansParity)
{
    ZDerivativeCalculator even = Make(ZDerivativeAlgorithm::Averaging, 4, true);
    auto r = Feed(even, {0, 1, 2, 3}, [](double x) { return x * x; });
    EXPECT_FALSE(r[0].produced);
    ASSERT_TRUE(r[1].produced);
    EXPECT_NEAR(r[1].point.x, 0.5, kTight);
    EXPECT_NEAR(r[1].point.y, 1.0, kTight);
    EXPECT_FALSE(r[2].produced);
    ASSERT_TRUE(r[3].produced);
    // Window of 4: upper (4 + 9) / 2, lower (0 + 1) / 2, h = 2.
    EXPECT_NEAR(r[3].point.y, (6.5 - 0.5) / 2.0, kTight);
    // Answering on a full window drops its oldest sample, so 3 of the 4 remain and the next sample
    // completes the span again.
    EXPECT_EQ(even.GetBufferedPointCount(), 3);

    ZDerivativeCalculator odd = Make(ZDerivativeAlgorithm::Averaging, 5, true);
    r = Feed(odd, {0, 1, 2, 3, 4}, [](double x) { return x; });
    const bool expected[] = {false, false, true, false, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r[i].produced, expected[i]) << i;
    EXPECT_NEAR(r[2].point.y, 1.0, kTight);
    EXPECT_EQ(odd.GetBufferedPointCount(), 4);
}

TEST(ZDerivativeCalculator, NumericExamples)
{
    // Every xs holds exactly span samples, so the last call is the one that fills the window and
    // r.back() is the result to compare.
    struct Case {
        ZDerivativeAlgorithm::Enum algorithm;
        int span;
        std::vector<double> xs;
        std::function<double(double)> f;
        double x;
        double y;
    };
    // Range takes start, step and count. The Vernier rows show a weighted mean of symmetric
    // differences in which nearer pairs count more. For x cubed around 0, a pair h away from the
    // centre has slope h squared, so span 5 gives (2 * 1 + 1 * 4) / 3 = 2 and span 7 gives 20 / 6.
    const Case cases[] = {
        {ZDerivativeAlgorithm::TorvuLegacy, 5, Range(0, 1, 5), [](double x) { return x * x; }, 2, 4},
        {ZDerivativeAlgorithm::SavitskyGolay, 5, Range(0, 1, 5), [](double x) { return 3 * x + 1; }, 2, 3},
        {ZDerivativeAlgorithm::Vernier, 5, Range(-2, 1, 5), [](double x) { return x * x * x; }, 0, 2},
        {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 4, Range(0, 1, 4), [](double x) { return x; }, 1.5, 1.0 / 3.0},
        {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 5, Range(0, 0.5, 5), [](double x) { return 7 * x - 2; }, 1, 7},
        {ZDerivativeAlgorithm::Vernier, 3, Range(0, 2, 3), [](double x) { return x * x; }, 2, 4},
        {ZDerivativeAlgorithm::Vernier, 7, Range(-3, 1, 7), [](double x) { return x * x * x; },
         0, (3 * 1.0 + 2 * 4.0 + 1 * 9.0) / 6.0},
        {ZDerivativeAlgorithm::SavitskyGolay, 7, Range(0, 0.1, 7), [](double x) { return -2 * x; }, 0.3, -2},
        {ZDerivativeAlgorithm::SavitskyGolay, 9, Range(0, 0.1, 9), [](double x) { return x * x; }, 0.4, 0.8},
    };
    for (const Case& c : cases) {
        ZDerivativeCalculator calculator = Make(c.algorithm, c.span);
        const auto r = Feed(calculator, c.xs, c.f);
        ASSERT_TRUE(r.back().produced) << c.algorithm << "/" << c.span;
        EXPECT_NEAR(r.back().point.x, c.x, kTight) << c.algorithm << "/" << c.span;
        EXPECT_NEAR(r.back().point.y, c.y, kTight) << c.algorithm << "/" << c.span;
    }
}

TEST(ZDerivativeCalculator, SineDerivativeIsCosine)
{
    // Against the exact derivative, within each method's truncation error.
    struct Case { ZDerivativeAlgorithm::Enum algorithm; int span; double tolerance; };
    const Case cases[] = {
        {ZDerivativeAlgorithm::TorvuLegacy, 5, 2e-4},
        {ZDerivativeAlgorithm::Averaging, 6, 5e-4},
        {ZDerivativeAlgorithm::SavitskyGolay, 5, 1e-8},
        {ZDerivativeAlgorithm::SavitskyGolay, 13, 1e-7}, // weights rounded to ten decimals
        {ZDerivativeAlgorithm::Vernier, 9, 5e-4},
        {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 7, 2e-4},
    };
    const double step = 0.01;
    for (const Case& c : cases) {
        ZDerivativeCalculator calculator = Make(c.algorithm, c.span);
        int produced = 0;
        for (int i = 0; i < 300; ++i) {
            const double x = 1.0 + i * step;
            ZPointEx<double> out;
            if (!calculator.CalculateDerivative(ZPointEx<double>(x, std::sin(x)), out))
                continue;
            ++produced;
            // The cosine is taken at out.x because the answer belongs to the middle of the window,
            // which trails the newest sample: with span 5 it lies two steps, or 0.02, behind x.
            EXPECT_NEAR(out.y, std::cos(out.x), c.tolerance) << c.algorithm << "/" << c.span << " at " << out.x;
        }
        // The first span - 1 samples yield nothing and each later one yields an answer, so span 5
        // gives 296 out of 300.
        EXPECT_EQ(produced, 300 - c.span + 1) << c.algorithm;
    }
}

TEST(ZDerivativeCalculator, SpanRanges)
{
    struct Case { ZDerivativeAlgorithm::Enum algorithm; int requested; int forced; };
    // Where an algorithm needs an odd span, an even request moves up to the next odd number, as 6
    // to 7, or down when that would pass the maximum, as 14 to 13. For TorvuLegacy an odd request
    // is only clamped to the limits, so 1 becomes 2 and 201 becomes 128. Averaging accepts even
    // spans, and an algorithm value of 9 gets the limits 3 and 128.
    const Case cases[] = {
        {ZDerivativeAlgorithm::SavitskyGolay, 6, 7},
        {ZDerivativeAlgorithm::SavitskyGolay, 4, 5},
        {ZDerivativeAlgorithm::SavitskyGolay, 20, 13},
        {ZDerivativeAlgorithm::SavitskyGolay, 9, 9},
        {ZDerivativeAlgorithm::TorvuLegacy, 200, 127}, // stays within the maximum of 128
        {ZDerivativeAlgorithm::TorvuLegacy, 128, 127},
        {ZDerivativeAlgorithm::TorvuLegacy, 201, 128},
        {ZDerivativeAlgorithm::TorvuLegacy, 1, 2},
        {ZDerivativeAlgorithm::TorvuLegacy, 4, 5},
        {ZDerivativeAlgorithm::Averaging, 200, 128},
        {ZDerivativeAlgorithm::Averaging, 4, 4},
        {ZDerivativeAlgorithm::Vernier, 2, 3},
        {ZDerivativeAlgorithm::Vernier, 14, 13},
        {ZDerivativeAlgorithm::TorvuCalculatorLegacy, 2, 3},
        {ZDerivativeAlgorithm::Enum(9), 2, 3},
        {ZDerivativeAlgorithm::Enum(9), 500, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForceSpanRange(c.algorithm, c.requested), c.forced) << c.algorithm << "/" << c.requested;

    // The setter applies the same forcing as the free function, so callers must read the span back
    // and not assume they got what they asked for.
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::SavitskyGolay, 6);
    EXPECT_EQ(calculator.GetDerivativeSpan(), 7);
}

TEST(ZDerivativeCalculator, FinalizeShrinksTheWindow)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::Averaging, 5);
    Feed(calculator, Range(0, 1, 7), [](double x) { return 2 * x; });
    EXPECT_EQ(calculator.GetBufferedPointCount(), 4); // samples 3 ... 6
    ZPointEx<double> out;
    // Four buffered samples would make an even window, so the flush drops the oldest one and
    // answers from the remaining three.
    ASSERT_TRUE(calculator.Finalize(out));
    EXPECT_NEAR(out.x, 5.0, kTight); // window 4, 5, 6
    EXPECT_NEAR(out.y, 2.0, kTight);
    // The shrinking affects the flush alone; the configured span is left as it was.
    EXPECT_EQ(calculator.GetDerivativeSpan(), 5);
    EXPECT_FALSE(calculator.Finalize(out));

    ZDerivativeCalculator savgol = Make(ZDerivativeAlgorithm::SavitskyGolay, 5);
    Feed(savgol, Range(0, 1, 6), [](double x) { return x; });
    EXPECT_FALSE(savgol.Finalize(out)); // three samples are below its range
}

// After 12 samples the buffer holds x = 4 to 11. The flush then uses windows of 7, 5 and 3 samples
// that all end at 11, with centres at 8, 9 and 10, and stops because one sample has no slope.
TEST(ZDerivativeCalculator, FinalizeOfLongWindowsStepsByTwo)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::Vernier, 9);
    Feed(calculator, Range(0, 1, 12), [](double x) { return x * x; });
    std::vector<double> xs;
    ZPointEx<double> out;
    while (calculator.Finalize(out)) {
        xs.push_back(out.x);
        EXPECT_NEAR(out.y, 2 * out.x, 1e-9);
    }
    EXPECT_EQ(xs, (std::vector<double>{8, 9, 10}));
}

TEST(ZDerivativeCalculator, SavitzkyGolayFlushUsesTheShrunkWindowsWeights)
{
    // Every flush step fits a window of its own length, so a straight line
    // keeps its slope down to the last 5-point window.
    const double step = 0.25;
    // Span 5 is included as the empty case: its next smaller window would have 3 samples, so no
    // flush step is expected at all.
    for (int span : {5, 7, 9, 11, 13}) {
        ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::SavitskyGolay, span);
        const std::vector<double> xs = Range(0.5, step, 20);
        Feed(calculator, xs, [](double x) { return 3 * x + 1; });
        std::vector<double> centres;
        ZPointEx<double> out;
        while (calculator.Finalize(out)) {
            centres.push_back(out.x);
            EXPECT_NEAR(out.y, 3.0, 1e-7) << "span " << span << " at " << out.x;
        }
        std::vector<double> expected;
        // Lists the window sizes from span - 2 down to 5. The last x is 0.5 + 19 * 0.25 = 5.25, so
        // for span 7 the single window of 5 is centred at 5.25 - 0.25 * 4 / 2 = 4.75.
        for (int w = span - 2; w >= 5; w -= 2)
            expected.push_back(xs.back() - step * (w - 1) / 2);
        // Exact comparison of doubles works here because multiples of a quarter and their halves
        // have exact binary forms.
        EXPECT_EQ(centres, expected) << "span " << span;
        EXPECT_EQ(calculator.GetDerivativeSpan(), span);
    }
}

TEST(ZDerivativeCalculator, SecondOrderFlushNeedsFiveSamples)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::Averaging, 5);
    calculator.SetDerivativeOrder(ZDerivativeOrder::Second);
    Feed(calculator, Range(0, 1, 8), [](double x) { return x; });
    ASSERT_EQ(calculator.GetBufferedPointCount(), 4);
    ZPointEx<double> out;
    // The same four samples are enough for a first-order flush, which needs only three of them.
    // The refusal must also leave the buffer untouched, as the next check shows.
    EXPECT_FALSE(calculator.Finalize(out));
    EXPECT_EQ(calculator.GetBufferedPointCount(), 4);
}

TEST(ZDerivativeCalculator, SettersEmptyTheBuffer)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::Averaging, 5);
    Feed(calculator, Range(0, 1, 3), [](double x) { return x; });
    // A span of 1 is not taken over and 5 stays in force, yet the call still empties the buffer.
    calculator.SetDerivativeSpan(1);
    EXPECT_EQ(calculator.GetDerivativeSpan(), 5);
    EXPECT_EQ(calculator.GetBufferedPointCount(), 0);

    Feed(calculator, Range(0, 1, 3), [](double x) { return x; });
    // Setting the algorithm already in use is a no-op that keeps the samples; only a real change
    // discards them.
    calculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Averaging); // unchanged
    EXPECT_EQ(calculator.GetBufferedPointCount(), 3);
    calculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Vernier);
    EXPECT_EQ(calculator.GetBufferedPointCount(), 0);
}

TEST(ZDerivativeCalculator, ForcedAlignmentReportsTheSampleAtTheOffset)
{
    ZDerivativeCalculator calculator;
    calculator.SetForceAlignment(true);
    calculator.SetDerivativeSpan(7); // offset 3
    calculator.SetEnablePrefill(true);
    // Unevenly spaced x, so that the sample differs from the mid-point.
    const std::vector<double> xs{0, 1, 5, 6, 10, 11, 20, 21};
    const std::vector<Result> r = Feed(calculator, xs, [](double x) { return x; });
    ASSERT_TRUE(r[2].produced);
    EXPECT_NEAR(r[2].point.x, 2.5, kTight); // a window of 3 has no sample at offset 3
    // The window is 0, 1, 5, 6, 10. Alignment picks index 3, which is 6, although the window's own
    // middle sample is 5.
    ASSERT_TRUE(r[4].produced);
    EXPECT_NEAR(r[4].point.x, 6.0, kTight);
    ASSERT_TRUE(r[6].produced);
    EXPECT_NEAR(r[6].point.x, 6.0, kTight);
    // The window has moved on by one sample to 1, 5, 6, 10, 11, 20, 21, so index 3 is now 10.
    ASSERT_TRUE(r[7].produced);
    EXPECT_NEAR(r[7].point.x, 10.0, kTight);

    // Switching alignment off keeps the buffer, so a single further sample is enough for an
    // answer. It is reported at the mid-point 17.5, where the aligned sample would have been 11.
    calculator.SetForceAlignment(false);
    ZPointEx<double> out;
    ASSERT_TRUE(calculator.CalculateDerivative({30, 30}, out));
    EXPECT_NEAR(out.x, (5.0 + 30.0) / 2.0, kTight);
}

// The y values differ on purpose: a non-zero difference over a zero x distance gives infinity,
// while equal y values would give 0 / 0, which is NaN.
TEST(ZDerivativeCalculator, EqualXGivesInfinityWithoutTrapping)
{
    ZDerivativeCalculator calculator = Make(ZDerivativeAlgorithm::TorvuLegacy, 3);
    ZPointEx<double> out;
    calculator.CalculateDerivative({1, 0}, out);
    calculator.CalculateDerivative({1, 1}, out);
    ASSERT_TRUE(calculator.CalculateDerivative({1, 2}, out));
    EXPECT_TRUE(std::isinf(out.y));
}

TEST(ZDerivativeCalculator, Names)
{
    EXPECT_EQ(ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::TorvuLegacy), "Torvu Legacy");
    EXPECT_EQ(ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::SavitskyGolay), "Savitsky-Golay");
    EXPECT_EQ(ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::TorvuCalculatorLegacy),
              "Torvu Calculator Legacy");
    EXPECT_EQ(ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::Enum(7)), "unknown");
    // The value is -8 / 12, the weight of the sample just before the centre in the five-point
    // cubic fit.
    EXPECT_DOUBLE_EQ(ZDerivativeCalculator::SavitskyGolay1st5[1], -0.6666666666666666);
}

// One call carries x and a y for each series, and both outputs come from the same x window. The
// slopes are (4 - 0) / 2 = 2 and (-6 - 0) / 2 = -3.
TEST(ZSimpleDerivativeHelper, FeedsBothSeriesWithOneX)
{
    ZSimpleDerivativeHelper helper(3, false, false);
    ZPointEx<double> a, b;
    EXPECT_FALSE(helper.CalculateDerivative(0, 0, 0, a, b));
    EXPECT_FALSE(helper.CalculateDerivative(1, 1, -3, a, b));
    ASSERT_TRUE(helper.CalculateDerivative(2, 4, -6, a, b));
    EXPECT_NEAR(a.x, 1.0, kTight);
    EXPECT_NEAR(a.y, 2.0, kTight);
    EXPECT_NEAR(b.x, 1.0, kTight);
    EXPECT_NEAR(b.y, -3.0, kTight);

    const double inf = std::numeric_limits<double>::infinity();
    helper.Reset();
    helper.CalculateDerivative(0, inf, 0, a, b);
    helper.CalculateDerivative(1, 0, 0, a, b);
    // The infinite sample is still the oldest one in this window, so without clamping the slope
    // would be infinite as well.
    ASSERT_TRUE(helper.CalculateDerivative(2, 0, 0, a, b));
    EXPECT_TRUE(std::isfinite(a.y)); // the infinity was clamped
}
