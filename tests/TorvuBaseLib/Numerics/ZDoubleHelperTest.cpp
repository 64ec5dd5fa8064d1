/*
 * Pins down the edge cases of the floating-point helpers: the special constants, comparison within
 * a tolerance, validity, the whole-number test and the count of decimal places. The helpers are
 * static and keep nothing between calls, so the tests are independent.
 */
#include "Numerics/ZDoubleHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {
constexpr double kNan = ZDoubleHelper::Nan;
}

TEST(ZDoubleHelper, ConstantsHaveTheirBitPatternsAndLimits)
{
    std::uint64_t bits = 0;
    // NaN is not equal even to itself, so the constant can only be checked through its bits.
    std::memcpy(&bits, &ZDoubleHelper::Nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000ULL);
    EXPECT_EQ(ZDoubleHelper::Max, 1.7976931348623157e308);
    EXPECT_EQ(ZDoubleHelper::Min, 2.2250738585072014e-308);
    EXPECT_TRUE(ZDoubleHelper::IsInfinite(ZDoubleHelper::Infinity));
}

TEST(ZDoubleHelper, CompareUsesStrictToleranceAndTreatsNanAsGreater)
{
    EXPECT_EQ(ZDoubleHelper::Compare(1.0, 1.0 + 1e-10, 1e-9), 0);
    EXPECT_EQ(ZDoubleHelper::Compare(1.0, 2.0, 1e-9), -1);
    EXPECT_EQ(ZDoubleHelper::Compare(2.0, 1.0, 1e-9), 1);
    // NaN gives 1 on either side, so swapping the arguments does not flip the sign.
    EXPECT_EQ(ZDoubleHelper::Compare(kNan, 1.0, 1e-9), 1);
    EXPECT_EQ(ZDoubleHelper::Compare(1.0, kNan, 1e-9), 1);
    // The difference is exactly the tolerance, which already counts as unequal.
    EXPECT_FALSE(ZDoubleHelper::Equals(1.0, 1.5, 0.5));
    EXPECT_TRUE(ZDoubleHelper::Equals(1.0, 1.4, 0.5));
    EXPECT_FALSE(ZDoubleHelper::IsZero(0.5, 0.5));
    EXPECT_TRUE(ZDoubleHelper::IsZero(-0.4, 0.5));
}

TEST(ZDoubleHelper, ValidityRejectsSpecialsAndUnsetMarkers)
{
    // Plus and minus Max mark an unset value, so they are invalid although finite; 1e308 is still
    // accepted.
    EXPECT_FALSE(ZDoubleHelper::IsValid(ZDoubleHelper::Max));
    EXPECT_FALSE(ZDoubleHelper::IsValid(-ZDoubleHelper::Max));
    EXPECT_FALSE(ZDoubleHelper::IsValid(kNan));
    EXPECT_FALSE(ZDoubleHelper::IsValid(-ZDoubleHelper::Infinity));
    EXPECT_TRUE(ZDoubleHelper::IsValid(1e308));
    // NaN also counts as infinite here; use IsNan to tell them apart.
    EXPECT_TRUE(ZDoubleHelper::IsInfinite(kNan));
    EXPECT_TRUE(ZDoubleHelper::IsNan(kNan));
    EXPECT_FALSE(ZDoubleHelper::IsInfinite(1e308));
}

TEST(ZDoubleHelper, IntegerTestLooksAtFloorAndCeilingWithin32Bits)
{
    EXPECT_TRUE(ZDoubleHelper::IsInteger(2.9999999, 1e-6));
    EXPECT_TRUE(ZDoubleHelper::IsInteger(-4.0000001, 1e-6));
    EXPECT_FALSE(ZDoubleHelper::IsInteger(2.5, 1e-6));
    // A whole number, but above the signed 32-bit limit of 2147483647.
    EXPECT_FALSE(ZDoubleHelper::IsInteger(3e9, 1e-6));
    EXPECT_FALSE(ZDoubleHelper::IsInteger(kNan, 1e-6));
}

TEST(ZDoubleHelper, SignificantDecimalPlaces)
{
    struct Case { double x; int places; };
    // The count covers digits after the point, so 123.456 gives 3. With sixteen digits before the
    // point, no precision is left for the .5.
    const Case cases[] = {
        {0.5, 1}, {2.25, 2}, {3.0, 0}, {0.1, 1}, {123.456, 3}, {-123.456, 3}, {0.0, 0},
        {1234567890123456.5, 0}, {1e20, 0}, {0.000123, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZDoubleHelper::GetNumberOfSignificantDigits(c.x), c.places) << c.x;
}
