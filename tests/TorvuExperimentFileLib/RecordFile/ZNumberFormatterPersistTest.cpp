/*
 * Saves ZNumberFormatter objects through ZNumberFormatterPersist and reads them back, comparing
 * the whole state. A formatter goes into an owner compartment as a nested one under tag 23, or
 * straight into a ZNumberFormatterCompartment; tags 2 to 22 hold its 21 values. Of turns a
 * formatter into a Members snapshot, which the tests compare after Open. Two tests build the
 * nested records by hand to feed Open a wrong type or unknown numbers.
 */
#include "RecordFileSupport.h"

#include "Formatting/ZNumberFormatter.h"
#include "RecordFile/ZCompartment.h"
#include "RecordFile/ZNumberFormatterPersist.h"

#include <gtest/gtest.h>

namespace {

// The members in their record order, as the public getters show them.
struct Members
{
    // Counting from tag 2, a member's place gives its tag: mode is 3, significant 4,
    // exponentFormat 11 and action 17.
    bool modified;
    int mode, significant, fixed, scientific, engineering;
    bool transition;
    int lower, upper, exponentFormat, negative;
    bool zeroDetection;
    double zeroLower, zeroUpper;
    bool validation;
    int action;
    double rangeLower, rangeUpper, accuracy;
    unsigned rangeState;
    double displayed;

    bool operator==(const Members& o) const
    {
        return modified == o.modified && mode == o.mode && significant == o.significant && fixed == o.fixed &&
               scientific == o.scientific && engineering == o.engineering && transition == o.transition &&
               lower == o.lower && upper == o.upper && exponentFormat == o.exponentFormat && negative == o.negative &&
               zeroDetection == o.zeroDetection && zeroLower == o.zeroLower && zeroUpper == o.zeroUpper &&
               validation == o.validation && action == o.action && rangeLower == o.rangeLower &&
               rangeUpper == o.rangeUpper && accuracy == o.accuracy && rangeState == o.rangeState &&
               displayed == o.displayed;
    }
};

Members Of(const ZNumberFormatter& f)
{
    Members m{};
    m.modified = f.GetSettingsModified();
    m.mode = f.GetNumericOutputFormatMode();
    m.significant = f.GetSignificantFigures();
    m.fixed = f.GetFixedPrecision();
    m.scientific = f.GetScientificNotationDigitsCount();
    m.engineering = f.GetEngineeringNotationDecimals();
    m.transition = f.GetAllowAutoTransitionToScientificNotation();
    f.GetScientificNotationExponentTransitionThresholds(m.lower, m.upper);
    m.exponentFormat = f.GetExponentFormat();
    m.negative = f.GetNegativeNumberFormat();
    m.zeroDetection = f.GetAllowZeroThresholdDetection();
    f.GetZeroLevelThresholds(m.zeroLower, m.zeroUpper);
    RangeValidationActions action;
    f.GetRangeValidationSettings(m.validation, action);
    m.action = action;
    f.GetAllowedRanges(m.rangeLower, m.rangeUpper);
    m.accuracy = f.GetAccuracy();
    m.rangeState = f.GetRangeState();
    m.displayed = f.GetDisplayedNumericValue();
    return m;
}

TEST(ZNumberFormatterPersistTest, ADefaultFormatterRoundTripsThroughAnOwner)
{
    ZNumberFormatter saved;
    ZCompartment owner(true);
    ZNumberFormatterPersist out(saved);
    EXPECT_EQ(out.Save(owner.GetCompartment()), 0);
    // The reader starts with other settings than the saved formatter, so equality shows that Open
    // replaced them.
    ZNumberFormatter read(12.0, Scientific, 6);
    read.SetPerformRangeValidation(true, ClampToRange);
    ZNumberFormatterPersist in(read);
    EXPECT_EQ(in.Open(owner.GetCompartment()), 0);
    EXPECT_EQ(Of(read), Of(saved));
}

TEST(ZNumberFormatterPersistTest, ChangedSettingsRoundTripWithoutSetters)
{
    ZNumberFormatter saved;
    saved.SetNumericOutputFormatMode(SignificantFigures);
    saved.SetSignificantFigures(5);
    saved.SetZeroLevelThresholds(-0.001, 0.002);
    saved.SetAllowedRanges(-3, 4);
    saved.SetPerformRangeValidation(true, ClampToRange);
    // Set after the range and the clamping, so 10.0 is cut to the upper limit 4 and the range
    // state becomes 2. Both derived values are stored and must come back as they are, though no
    // value is set on the reader.
    saved.SetNumericValue(10.0);
    ZCompartment owner(true);
    ZNumberFormatterPersist(saved).Save(owner.GetCompartment());
    // A second Save adds another occurrence beside the first, which lets Open be asked for number
    // 2.
    ZNumberFormatterPersist(saved).Save(owner.GetCompartment());
    ZNumberFormatter read;
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(owner.GetCompartment(), 2), 0);
    EXPECT_EQ(Of(read), Of(saved));
    EXPECT_EQ(read.GetDisplayedNumericValue(), 4.0);
    EXPECT_EQ(read.GetRangeState(), 2u);
}

TEST(ZNumberFormatterPersistTest, AMissingOccurrenceLeavesTheFormatterUnchanged)
{
    ZNumberFormatter saved;
    ZCompartment owner(true);
    ZNumberFormatterPersist(saved).Save(owner.GetCompartment());
    ZNumberFormatter read(1.0, Engineering, 2);
    const Members before = Of(read);
    // Occurrences count from 1, so after one Save number 2 is missing; Open returns 102 and
    // changes nothing.
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(owner.GetCompartment(), 2), 102);
    EXPECT_EQ(Of(read), before);
}

TEST(ZNumberFormatterPersistTest, AMistypedRecordBlocksTheRestOfTheFormatter)
{
    OtkFileWriter format;
    // Tag 2 is read, then tag 3 has the wrong type, a double where the mode needs an integer. From
    // there on nothing is taken, so tags 4 and 5 leave the reader's values alone, yet Open still
    // returns 0.
    format.Bool(2, 1).Double(3, 1.0).Int(4, 9).Int(5, 8);
    OtkFileWriter owner;
    owner.Child(23, format);
    auto c = RecordFileTest::Open(owner.Build());
    ZNumberFormatter read;
    const Members before = Of(read);
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(c.get()), 0);
    Members expected = before;
    expected.modified = true;
    EXPECT_EQ(Of(read), expected);
}

TEST(ZNumberFormatterPersistTest, AnUnknownModeIsNotTaken)
{
    OtkFileWriter format;
    // Unlike a wrong type, an unknown number is skipped on its own: 77 for the mode, -1 for the
    // exponent format and 9 for the action are dropped, while the 6 for tag 4 is still taken.
    format.Int(3, 77).Int(4, 6).Int(11, -1).Int(17, 9);
    OtkFileWriter owner;
    owner.Child(23, format);
    auto c = RecordFileTest::Open(owner.Build());
    ZNumberFormatter read;
    const Members before = Of(read);
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(c.get()), 0);
    Members expected = before;
    expected.significant = 6;
    EXPECT_EQ(Of(read), expected);
}

TEST(ZNumberFormatterPersistTest, SavingIntoAClassObjectWritesAll21Records)
{
    ZNumberFormatter saved;
    ZNumberFormatterCompartment target(true);
    EXPECT_EQ(ZNumberFormatterPersist(saved).Save(target), 0);
    Compartment& c = *target.GetCompartment();
    int count = 0;
    for (short tag = 2; tag <= 22; ++tag)
        count += c.GetOccurrenceCount(tag);
    // The sum over tags 2 to 22 matches the index size below, so no record lies outside that
    // range.
    EXPECT_EQ(count, 21);
    EXPECT_EQ(c.GetIndex().size(), 21u);
    ZNumberFormatter read(3.0, Scientific, 1);
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(target), 0);
    EXPECT_EQ(Of(read), Of(saved));
    ZNumberFormatterCompartment none(nullptr);
    EXPECT_EQ(ZNumberFormatterPersist(read).Open(none), -1);
}

} // namespace
