/*
 * Checks the settings side of ZNumberFormatter: the values a new object holds, how setters clamp,
 * reorder or refuse input, which calls mark the settings as modified, and what copying carries
 * over. The tests build local formatters, drive them through setters and read the result back
 * through getters. The date patterns work differently: they are static and derived from the shared
 * locale object, so a locale change has to be followed by a rebuild before the list is read. The
 * fixture reinstalls the defaults around each test because of that shared state.
 */
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Installing the defaults in TearDown as well keeps a locale changed inside a test from reaching
// tests that do not use this fixture.
class ZNumberFormatterSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

// About a tenth of the largest finite double, so infinities lie outside the default allowed range.
constexpr double kLimit = 1.7976931348623158e307;
}

TEST_F(ZNumberFormatterSettingsTest, NewFormatterHasTheDefaults)
{
    ZNumberFormatter f;
    EXPECT_EQ(f.GetNumericOutputFormatMode(), FixedDecimals);
    EXPECT_EQ(f.GetFixedPrecision(), 2);
    EXPECT_EQ(f.GetSignificantFigures(), 3);
    EXPECT_EQ(f.GetScientificNotationDigitsCount(), 3);
    EXPECT_EQ(f.GetEngineeringNotationDecimals(), 3);
    EXPECT_EQ(f.GetLowerScientificTransitionThresholdExponent(), -4);
    EXPECT_EQ(f.GetUpperScientificTransitionThresholdExponent(), 7);
    EXPECT_EQ(f.GetExponentFormat(), X10ToThe);
    EXPECT_TRUE(f.GetSuperscriptExponent());
    EXPECT_TRUE(f.GetAllowAutoTransitionToScientificNotation());
    EXPECT_FALSE(f.GetAllowZeroThresholdDetection());
    // Both variables start at values other than the expected ones, so a getter that wrote nothing
    // would fail the checks.
    bool on = true;
    RangeValidationActions action = NoRangeAction;
    f.GetRangeValidationSettings(on, action);
    EXPECT_FALSE(on);
    EXPECT_EQ(action, ShowRangeMarker);
    double lower = 0, upper = 0;
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -kLimit);
    EXPECT_EQ(upper, kLimit);
    f.GetZeroLevelThresholds(lower, upper);
    // The default lower threshold is negative zero. Since -0.0 == 0.0, an equality check could not
    // see the sign, hence signbit.
    EXPECT_TRUE(std::signbit(lower));
    EXPECT_EQ(upper, 0.0);
    EXPECT_EQ(f.GetNegativeNumberFormat(), SignBefore);
    EXPECT_EQ(f.GetDateTimeFormat(), DateTimeFormat::LocaleDateTime);
    EXPECT_FALSE(f.GetSettingsModified());
    EXPECT_TRUE(f.IsTextStale());
    EXPECT_FALSE(f.GetSubstituteNationalizedDigits());
    EXPECT_EQ(f.GetFixedExponent(), 0);
}

TEST_F(ZNumberFormatterSettingsTest, SingleCountSettersClampWithoutMarking)
{
    // Each row pairs a setter with its getter through member pointers. The ok column is both the
    // expected return value and the expected modified flag: passing 16 stores 15, returns false
    // and leaves the flag clear.
    struct Case { bool (ZNumberFormatter::*set)(int); int (ZNumberFormatter::*get)() const; int n; int stored; bool ok; };
    const Case cases[] = {
        {&ZNumberFormatter::SetFixedPrecision, &ZNumberFormatter::GetFixedPrecision, 16, 15, false},
        {&ZNumberFormatter::SetFixedPrecision, &ZNumberFormatter::GetFixedPrecision, -1, 0, false},
        {&ZNumberFormatter::SetFixedPrecision, &ZNumberFormatter::GetFixedPrecision, 0, 0, true},
        {&ZNumberFormatter::SetSignificantFigures, &ZNumberFormatter::GetSignificantFigures, 0, 1, false},
        {&ZNumberFormatter::SetSignificantFigures, &ZNumberFormatter::GetSignificantFigures, 15, 15, true},
        {&ZNumberFormatter::SetScientificNotationDigitsCount, &ZNumberFormatter::GetScientificNotationDigitsCount, 0, 1, false},
        {&ZNumberFormatter::SetEngineeringNotationDecimals, &ZNumberFormatter::GetEngineeringNotationDecimals, 100, 15, false},
        {&ZNumberFormatter::SetEngineeringNotationDecimals, &ZNumberFormatter::GetEngineeringNotationDecimals, 0, 0, true},
    };
    for (const Case& c : cases) {
        // A new formatter per row is needed because an accepted value sets the modified flag,
        // which would spoil the check for later rows.
        ZNumberFormatter f;
        EXPECT_EQ((f.*c.set)(c.n), c.ok) << c.n;
        EXPECT_EQ((f.*c.get)(), c.stored) << c.n;
        EXPECT_EQ(f.GetSettingsModified(), c.ok) << c.n;
    }
}

TEST_F(ZNumberFormatterSettingsTest, DisplayDigitsCountFollowsTheMode)
{
    ZNumberFormatter f;
    // The default mode is FixedDecimals, so the count lands in the fixed precision. 20 is clamped
    // to 15 and false is returned, yet unlike SetFixedPrecision this route marks the settings as
    // modified.
    EXPECT_FALSE(f.SetDisplayDigitsCount(20));
    EXPECT_EQ(f.GetFixedPrecision(), 15);
    EXPECT_TRUE(f.GetSettingsModified());
    f.SetNumericOutputFormatMode(SignificantFigures);
    // The lower bound depends on the mode: significant figures stop at 1, whereas fixed decimals
    // may go down to 0.
    EXPECT_FALSE(f.SetDisplayDigitsCount(0));
    EXPECT_EQ(f.GetSignificantFigures(), 1);
    EXPECT_TRUE(f.SetDisplayDigitsCount(5));
    EXPECT_EQ(f.GetDisplayDigitsCount(), 5);
    // Date modes have no digit count, so the setter refuses and the getter reports 0.
    f.SetNumericOutputFormatMode(DateTime);
    EXPECT_FALSE(f.SetDisplayDigitsCount(5));
    EXPECT_EQ(f.GetDisplayDigitsCount(), 0);

    // The third constructor argument goes to the count that belongs to the given mode, and
    // construction does not count as a modification.
    ZNumberFormatter g(1.0, Scientific, 4);
    EXPECT_EQ(g.GetScientificNotationDigitsCount(), 4);
    EXPECT_FALSE(g.GetSettingsModified());
}

TEST_F(ZNumberFormatterSettingsTest, IncrementAndDecrementStopAtTheLimits)
{
    ZNumberFormatter f;
    f.SetFixedPrecision(15);
    EXPECT_FALSE(f.IncrementCurrentDisplayDigitsCount());
    EXPECT_EQ(f.GetFixedPrecision(), 15);
    f.SetFixedPrecision(0);
    EXPECT_FALSE(f.DecrementCurrentDisplayDigitsCount());
    EXPECT_EQ(f.GetFixedPrecision(), 0);
    EXPECT_TRUE(f.IncrementCurrentDisplayDigitsCount());
    EXPECT_EQ(f.GetFixedPrecision(), 1);
    // The Specified variants act on the mode passed in, not the current one, which is still
    // FixedDecimals here.
    f.SetSignificantFigures(1);
    EXPECT_FALSE(f.DecrementSpecifiedDisplayDigitsCount(SignificantFigures));
    EXPECT_EQ(f.GetSignificantFigures(), 1);
    EXPECT_FALSE(f.IncrementSpecifiedDisplayDigitsCount(LatitudeLongitude));
    // Restores the counts of more than the current mode: fixed precision goes from 1 to 2 and
    // significant figures from 1 to 3.
    f.SetDefaultPrecision();
    EXPECT_EQ(f.GetFixedPrecision(), 2);
    EXPECT_EQ(f.GetSignificantFigures(), 3);
}

TEST_F(ZNumberFormatterSettingsTest, AllowedRangesAreOrderedAndLimited)
{
    ZNumberFormatter f;
    double lower = 0, upper = 0;
    // Reversed bounds are swapped rather than refused.
    f.SetAllowedRanges(5, -5);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -5);
    EXPECT_EQ(upper, 5);
    // A single bound that would cross the other is ignored: 10 lies above the upper bound 5, so
    // the lower one stays -5.
    f.SetAllowedRangeLower(10);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -5);
    f.SetAllowedRangeUpper(-std::numeric_limits<double>::infinity());
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(upper, 5);
    // When both bounds are set together, non-finite input falls back to the limits, NaN included.
    f.SetAllowedRanges(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN());
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -kLimit);
    EXPECT_EQ(upper, kLimit);
    // The sign is dropped first, so -3 gives the range -3 to 3.
    f.SetSymmetricalValidRange(-3);
    f.GetAllowedRanges(lower, upper);
    EXPECT_EQ(lower, -3);
    EXPECT_EQ(upper, 3);
}

TEST_F(ZNumberFormatterSettingsTest, RangeStateAndClamping)
{
    ZNumberFormatter f;
    f.SetAllowedRanges(0, 10);
    f.SetNumericValue(12);
    // State 2 means above the range, 3 below it and 0 inside it. It is worked out even while
    // validation is off, and the shown value is then left alone.
    EXPECT_EQ(f.GetRangeState(), 2u);
    EXPECT_EQ(f.GetDisplayedNumericValue(), 12);
    f.SetPerformRangeValidation(true, ShowRangeMarker);
    EXPECT_EQ(f.GetDisplayedNumericValue(), 12);
    // Clamping affects the displayed value only: 12 is shown as 10 while the stored number remains
    // 12.
    f.SetRangeValidationAction(ClampToRange);
    EXPECT_EQ(f.GetDisplayedNumericValue(), 10);
    EXPECT_EQ(f.GetNumericValue(), 12);
    f.SetNumericValue(-1);
    EXPECT_EQ(f.GetRangeState(), 3u);
    EXPECT_EQ(f.GetDisplayedNumericValue(), 0);
    f.SetNumericValue(5);
    EXPECT_EQ(f.GetRangeState(), 0u);
}

TEST_F(ZNumberFormatterSettingsTest, CopyTakesSettingsButNotTheValue)
{
    ZNumberFormatter source(3.7);
    source.SetNumericOutputFormatMode(SignificantFigures);
    source.SetSignificantFigures(5);
    source.SetFixedExponent(3);
    source.setIgnoreGlobalValues(true);
    source.SetAllowedRanges(-1, 1);
    // Copy construction takes digit counts and the fixed exponent, but resets the value, the
    // ignore-global flag and the modified flag.
    ZNumberFormatter copy(source);
    EXPECT_EQ(copy.GetNumericValue(), 0.0);
    EXPECT_EQ(copy.GetSignificantFigures(), 5);
    EXPECT_EQ(copy.GetFixedExponent(), 3);
    EXPECT_FALSE(copy.GetIgnoreGlobalValues());
    EXPECT_FALSE(copy.GetSettingsModified());
    // The source still carries its modified flag, so they differ.
    EXPECT_NE(copy, source);

    ZNumberFormatter assigned;
    // Assignment, unlike copy construction, carries the modified flag over. The two then compare
    // equal although one holds 3.7 and the other 0, so the numeric value is not part of equality.
    assigned = source;
    EXPECT_TRUE(assigned.GetSettingsModified());
    EXPECT_EQ(assigned, source);
    EXPECT_EQ(assigned.GetNumericValue(), 0.0);
    // NaN is unequal even to itself, so once a threshold is NaN a freshly assigned object no
    // longer equals its source.
    assigned.SetZeroLevelThresholds(std::nan(""), 0);
    ZNumberFormatter again;
    again = assigned;
    EXPECT_NE(again, assigned);
}

TEST_F(ZNumberFormatterSettingsTest, MarkingAndNonMarkingSetters)
{
    ZNumberFormatter f;
    f.SetSuperscriptExponent(false);
    f.SetExponentFormat(EToThe);
    f.SetFixedExponent(2);
    f.SetSubstituteNationalizedDigits(true);
    f.setIgnoreGlobalValues(true);
    EXPECT_FALSE(f.GetSettingsModified());
    // With true as second argument the magnitude is scaled by 100: -0.5 becomes 0.5, then
    // thresholds of -50 and 50.
    f.SetSymmetricalZeroLevelThresholds(-0.5, true);
    EXPECT_TRUE(f.GetSettingsModified());
    double lower = 0, upper = 0;
    f.GetZeroLevelThresholds(lower, upper);
    EXPECT_DOUBLE_EQ(upper, 50.0);
    EXPECT_DOUBLE_EQ(lower, -50.0);
    f.SetSymmetricalScientificNotationExponentTransitionThresholds(-3);
    int lo = 0, hi = 0;
    f.GetScientificNotationExponentTransitionThresholds(lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 3);
}

TEST_F(ZNumberFormatterSettingsTest, DateTimePatternsFollowTheLocaleOrder)
{
    ZLocaleSettings& locale = ZLocaleSettings::sLocaleSettingsInstance;
    locale.SetApplicationDateComponentOrder("d_m_yyyy");
    locale.SetApplicationNumericDateSeparator(".");
    locale.SetApplication24HourClock(true);
    ZNumberFormatter::UpdateDateTimeFormatsAndSeparators();
    // A reference to the static list, so the later rebuilds show through p without fetching it
    // again.
    const QStringList& p = ZNumberFormatter::sDateTimeFormatStrings;
    // ASSERT rather than EXPECT, because the lines below index up to 8 and must not run on a
    // shorter list.
    ASSERT_EQ(p.size(), 9);
    EXPECT_EQ(p[0], "");
    EXPECT_EQ(p[1], "d.M.yyyy HH:mm:ss");
    EXPECT_EQ(p[2], "yyyy");
    EXPECT_EQ(p[5], "HH:mm:ss");
    EXPECT_EQ(p[6], "MMM yyyy");
    EXPECT_EQ(p[7], "ddd d.M.yyyy");
    EXPECT_EQ(p[8], "d.M.yyyy");

    // An order without a day part is not usable, so the date falls back to a fixed pattern, and
    // the combined entry takes a 12-hour time with it.
    locale.SetApplicationDateComponentOrder("mm_yyyy");
    ZNumberFormatter::UpdateDateTimeFormatsAndSeparators();
    EXPECT_EQ(p[8], "!MM/dd/yy");
    EXPECT_EQ(p[1], "!MM/dd/yy hh:mm:ss a");
    locale.SetApplicationDateComponentOrder("ddd_mm_yy");
    // This builds the date pattern straight from the locale, so no update call is needed first.
    EXPECT_EQ(ZNumberFormatter::ConstructDateLocaleDefaultFormatString(), "!MM/dd/yy");

    // Reinstalling the defaults also rebuilds the pattern list, as p[1] shows.
    OstranaTest::InstallFormatterDefaults();
    EXPECT_EQ(p[1], "M/d/yyyy hh:mm:ss a");
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), ".");
    EXPECT_EQ(ZNumberFormatter::GetThousandsSeparator(), ",");
    EXPECT_EQ(ZNumberFormatter::mGroupingFormat, "3;0");
}
TEST_F(ZNumberFormatterSettingsTest, CopyDiffersFromSourceWhoseTextIsFresh)
{
    ZNumberFormatter source(3.7);
    // Formatting the value the object already holds makes its text fresh. No setter has run, so
    // the modified flag cannot explain the inequality below; the stale state of the copy's text
    // does.
    source.GetTextualRepresentation(3.7);
    ASSERT_FALSE(source.IsTextStale());
    ZNumberFormatter copy(source);
    EXPECT_EQ(copy.GetNumericValue(), 0.0);
    EXPECT_NE(copy, source);
}

