/*
 * Checks the arithmetic and the attribute handling of ZInterpolationHelper, first with bare
 * ZDataValue operands and then through a ZDataInput. The method tests pass a position, two known
 * positions and their values, and look at the number and the attribute bits that come back. The
 * alignment tests ask a three-point series for the value at a time. They also follow
 * mInterpolationIndex, the search hint that a call leaves in the input for the next one, so the
 * order of calls on one input matters there.
 */
#include "Bundles/InterpolationFixture.h"

#include "Bundles/ZInterpolationHelper.h"

#include <cmath>
#include <cstring>

using ZData::DataError;
using H = ZInterpolationHelper;

namespace {

constexpr unsigned int kInterpolated = 0x100u;

TEST(InterpolationMethodsTest, LinearMarksTheResultAndKeepsOnlyTheCarriedAttributes)
{
    // Each value carries one bit that survives and one that does not, so the expected word shows
    // bits merged from both sides. Position 2 is halfway from 1 to 3: 10 + 0.5 * 20 = 20.
    const ZDataValue y0(0x20000u | 0x10000u, 10.0);
    const ZDataValue y1(0x400u | 0x40000u, 30.0);
    const ZDataValue r = H::DoLinearInterpolation(ZDataValue(2.0), ZDataValue(1.0), ZDataValue(3.0), y0, y1);
    EXPECT_DOUBLE_EQ(r.GetValue(), 20.0);
    EXPECT_TRUE(r.IsReal());
    // Excluded and preview survive; selected and any other bit do not.
    EXPECT_EQ(r.GetAttributes(), kInterpolated | 0x20000u | 0x400u);
}

TEST(InterpolationMethodsTest, LinearOfAnEmptyOperandIsEmptyAndOfEqualPositionsIsNotFinite)
{
    const ZDataValue r = H::DoLinearInterpolation(ZDataValue(2.0), ZDataValue(1.0), ZDataValue(3.0), ZDataValue(),
                                                  ZDataValue(30.0));
    EXPECT_TRUE(r.IsEmpty());
    // Both positions are 1, so the span is zero and the number comes out infinite or NaN; callers
    // have to reckon with that.
    const ZDataValue same = H::DoLinearInterpolation(ZDataValue(2.0), ZDataValue(1.0), ZDataValue(1.0),
                                                     ZDataValue(10.0), ZDataValue(30.0));
    EXPECT_FALSE(std::isfinite(same.GetNumber()));
}

TEST(InterpolationMethodsTest, LinearOfRealsIsTheLinearInterpolationBitForBit)
{
    // Real values of every sort of attribute word and of edge numbers.
    const unsigned int states[] = {0x1u, 0x101u, 0x201u, 0x601u, 0x801u, 0x20001u, 0x10001u, 0x40401u,
                                   0x10000001u, 0xFFFFFF01u};
    const double numbers[] = {0.0, -0.0, 1.0, -2.5, 1e-300, 3e300, 0.1, 1.0 / 3.0, INFINITY, -INFINITY, NAN};
    // Compares representations, since == would take 0.0 and -0.0 as equal and would fail for a NaN
    // against itself.
    auto bits = [](double x) {
        quint64 b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    auto value = [](double n, unsigned int s) {
        ZDataValue v;
        v.SetState(s);
        v.SetNumber(n);
        return v;
    };
    // The fixed seed repeats the sequence on the next run, so an i printed by a failure can be
    // looked at again.
    unsigned int seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 20000; ++i) {
        double n[5];
        unsigned int s[5];
        for (int k = 0; k < 5; ++k) {
            // About three draws in four give a fraction between -1000 and 1000, the rest an edge
            // number. The cast to int precedes the subtraction because next() is unsigned: a draw
            // of 0 would otherwise wrap instead of giving -1000.
            n[k] = next() % 4 ? double(int(next() % 2001) - 1000) / double(1 + next() % 7)
                              : numbers[next() % (sizeof numbers / sizeof numbers[0])];
            s[k] = states[next() % (sizeof states / sizeof states[0])];
        }
        const ZDataValue expected = H::DoLinearInterpolation(value(n[0], s[0]), value(n[1], s[1]), value(n[2], s[2]),
                                                             value(n[3], s[3]), value(n[4], s[4]));
        double number = 0.0;
        unsigned int state = 0;
        H::LinearInterpolationOfReals(n[0], s[0], n[1], s[1], n[2], s[2], n[3], s[3], n[4], s[4], number, state);
        ASSERT_EQ(state, expected.GetState()) << i;
        ASSERT_EQ(bits(number), bits(expected.GetNumber())) << i;
    }
}

TEST(InterpolationMethodsTest, NextPreviousAndNearestCopyAPointUnmarked)
{
    const ZDataValue x0(0.0), x1(10.0);
    const ZDataValue y0(0x10000u, 1.0), y1(2.0);
    const ZDataValue next = H::DoNextValueInterpolation(ZDataValue(3.0), x0, x1, y0, y1);
    const ZDataValue previous = H::DoPreviousValueInterpolation(ZDataValue(3.0), x0, x1, y0, y1);
    EXPECT_EQ(next.GetValue(), 2.0);
    EXPECT_EQ(previous.GetState(), y0.GetState());
    // At 5 both points are equally far and the first is taken; at 6 the distances are 6 and 4, so
    // the second wins.
    struct Case
    {
        double x;
        double expected;
    } cases[] = {{5.0, 1.0}, {6.0, 2.0}, {4.0, 1.0}, {0.0, 1.0}, {10.0, 2.0}};
    for (const Case& c : cases) {
        const ZDataValue r = H::DoNearestPointInterpolation(ZDataValue(c.x), x0, x1, y0, y1);
        EXPECT_EQ(r.GetValue(), c.expected) << c.x;
        EXPECT_EQ(r.GetAttributes() & kInterpolated, 0u);
    }
}

// The distances are 0.5 and 1.5 and have to be compared without their sign, because x0 lies above
// x1 here.
TEST(InterpolationMethodsTest, NearestPointOfAFallingPairTakesTheNearerPoint)
{
    // A position series that falls from 2 to 0 crosses 1.5 nearer to its first point.
    const ZDataValue r =
        H::DoNearestPointInterpolation(ZDataValue(1.5), ZDataValue(2.0), ZDataValue(0.0), ZDataValue(10.0),
                                       ZDataValue(20.0));
    EXPECT_EQ(r.GetValue(), 10.0);
}

TEST(InterpolationMethodsTest, UnknownMethodGivesAnEmptyValue)
{
    EXPECT_TRUE(H::Interpolate(ZData::InterpolationMethod::Enum(5), ZDataValue(1.0), ZDataValue(0.0),
                               ZDataValue(2.0), ZDataValue(0.0), ZDataValue(2.0))
                    .IsEmpty());
}

// Times 1, 2, 3 with the values 10, 20, 40.
class AlignmentInterpolationTest : public InterpolationTest
{
protected:
    ZDataInput* Series() { return Input({1.0, 2.0, 3.0}, {10.0, 20.0, 40.0}, {0x10000u, 0x400u, 0u}); }
};

// Time 2.5 lies between the second and third points: 20 + 0.5 * 20 = 30. The hint becomes 1, the
// index of the pair's left point, and is in place for the second call: 20 + 0.75 * 20 = 35.
TEST_F(AlignmentInterpolationTest, ATimeBetweenPointsIsInterpolatedAndMovesTheHint)
{
    ZDataInput* input = Series();
    ZDataValue r;
    ASSERT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(2.5)), DataError::NoError);
    EXPECT_DOUBLE_EQ(r.GetValue(), 30.0);
    EXPECT_EQ(r.GetAttributes(), kInterpolated | 0x400u);
    EXPECT_EQ(input->mInterpolationIndex, 1u);
    ASSERT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(2.75)), DataError::NoError);
    EXPECT_DOUBLE_EQ(r.GetValue(), 35.0);
}

// The line through the first two points is carried on to the left: 10 - 0.5 * 10 = 5. No pair
// encloses the time, so the hint stays unset.
TEST_F(AlignmentInterpolationTest, ATimeBeforeTheDataExtrapolatesWithoutMovingTheHint)
{
    ZDataInput* input = Series();
    ZDataValue r;
    ASSERT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(0.5)), DataError::NoError);
    EXPECT_DOUBLE_EQ(r.GetValue(), 5.0);
    EXPECT_EQ(input->mInterpolationIndex, ZDataInput::kNone);
}

TEST_F(AlignmentInterpolationTest, ATimeAfterTheDataReturnsTheReadErrorAndAnEmptyResult)
{
    ZDataInput* input = Series();
    // Starts with a number so that the check below shows the old content being cleared on failure.
    ZDataValue r(7.0);
    EXPECT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(3.5)), DataError::InvalidIndex);
    EXPECT_TRUE(r.IsEmpty());
}

// The comparison with 10 is exact on purpose: interpolating at 1 + 1e-10 would give about
// 10.000000001.
TEST_F(AlignmentInterpolationTest, AStoredTimeWithinToleranceGivesItsValueMarked)
{
    ZDataInput* input = Series();
    ZDataValue r;
    ASSERT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(1.0 + 1e-10)), DataError::NoError);
    EXPECT_EQ(r.GetValue(), 10.0);
    // The selected bit of the stored value is dropped, the mark added.
    EXPECT_EQ(r.GetAttributes(), kInterpolated);
    EXPECT_EQ(input->mInterpolationIndex, 0u);
}

// Hint 2 lies to the right of time 1.5, so a search going forward from it would miss the pair. The
// result is 10 + 0.5 * 10 = 15, and the hint moves back to 0.
TEST_F(AlignmentInterpolationTest, AHintBeyondTheTimeStillUsesTheTwoPointsAroundIt)
{
    ZDataInput* input = Series();
    input->mInterpolationIndex = 2u;
    ZDataValue r;
    ASSERT_EQ(H::CalculateInterpolatedValueForAlignment(r, input, ZDataValue(1.5)), DataError::NoError);
    EXPECT_DOUBLE_EQ(r.GetValue(), 15.0);
    EXPECT_EQ(input->mInterpolationIndex, 0u);
}

TEST_F(AlignmentInterpolationTest, AnUnconnectedInputReportsNoConnection)
{
    ZDataInput input(nullptr);
    ZDataValue r;
    EXPECT_EQ(H::CalculateInterpolatedValueForAlignment(r, &input, ZDataValue(1.0)), DataError::NoDataConnection);
    EXPECT_EQ(H::CalculateInterpolatedValueForAlignment(r, nullptr, ZDataValue(1.0)), DataError::NoDataConnection);
}

} // namespace
