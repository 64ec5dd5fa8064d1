/*
 * Compares the exact text ZNumberFormatter produces for coordinates, time spans, calendar dates
 * and plain numbers. The mode picks the kind of output, and further settings such as the allowed
 * range, the delta flag or the date format then refine it. Locale defaults are installed before
 * each test because the expected strings depend on separators and date order.
 */
#include "Formatting/ZDateTime.h"
#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

namespace {
class ZNumberOutputsTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

const QString kDegree(QChar(0x00B0));
}

TEST_F(ZNumberOutputsTest, Coordinates)
{
    // The allowed range selects the letters: -90 to 90 gives N and S, -180 to 180 gives E and W.
    // The fraction of a degree becomes minutes, so 45.9 yields 0.9 * 60 = 54.00.
    ZNumberFormatter latitude;
    latitude.SetNumericOutputFormatMode(LatitudeLongitude);
    latitude.SetAllowedRanges(-90, 90);
    EXPECT_EQ(latitude.GetTextualRepresentation(45.5), "N 45" + kDegree + "30.00");
    EXPECT_EQ(latitude.GetTextualRepresentation(-45.9), "S 45" + kDegree + "54.00");

    ZNumberFormatter longitude;
    longitude.SetNumericOutputFormatMode(LatitudeLongitude);
    longitude.SetAllowedRanges(-180, 180);
    EXPECT_EQ(longitude.GetTextualRepresentation(-120.25), "W 120" + kDegree + "15.00");
    // Minutes are padded to two whole digits: 0.05 * 60 = 3 is written as 03.00.
    EXPECT_EQ(longitude.GetTextualRepresentation(0.05), "E 0" + kDegree + "03.00");

    // With neither of those ranges set, a sign and a space replace the letter. The fixed precision
    // controls the decimals of the minutes.
    ZNumberFormatter other;
    other.SetNumericOutputFormatMode(LatitudeLongitude);
    other.SetFixedPrecision(1);
    EXPECT_EQ(other.GetTextualRepresentation(-200.5), "- 200" + kDegree + "30.0");
}

TEST_F(ZNumberOutputsTest, DateTimeDeltas)
{
    ZNumberFormatter seconds;
    seconds.SetNumericOutputFormatMode(DateTime);
    seconds.SetPerformDateTimeDeltaFormatting(true);
    // Spans are in seconds and leftover seconds are dropped: 3725 is 1 h 2 min 5 s. 90061 is 86400
    // + 3600 + 60 + 1, hence one day and 01:01. The minus sign survives even when the rest is
    // zero.
    EXPECT_EQ(seconds.GetTextualRepresentation(3725), "01:02");
    EXPECT_EQ(seconds.GetTextualRepresentation(90061), "1d 01:01");
    EXPECT_EQ(seconds.GetTextualRepresentation(-59), "-00:00");

    // In DateTimeAlt mode a span is read as milliseconds.
    ZNumberFormatter milliseconds;
    milliseconds.SetNumericOutputFormatMode(DateTimeAlt);
    milliseconds.SetPerformDateTimeDeltaFormatting(true);
    EXPECT_EQ(milliseconds.GetTextualRepresentation(3725000), "01:02");

    // Outside the two date modes the conversion gives empty text.
    ZNumberFormatter fixed;
    EXPECT_EQ(fixed.ConvertToDateTimeDelta(3725), "");
}

TEST_F(ZNumberOutputsTest, CalendarDateTimes)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(DateTime);
    // 2021-03-05 13:05:07 UTC
    const double when = 1614949507.9;
    // The fraction .9 is cut off, not rounded up, so the seconds stay at 07.
    EXPECT_EQ(f.GetTextualRepresentation(when), "3/5/2021 01:05:07 pm");
    f.SetDateTimeFormat(DateTimeFormat::LocaleTime);
    EXPECT_EQ(f.GetTextualRepresentation(when), "01:05:07 pm");
    f.SetDateTimeFormat(DateTimeFormat::DayNameDate);
    EXPECT_EQ(f.GetTextualRepresentation(when), "Fri 3/5/2021");
    f.SetDateTimeFormat(DateTimeFormat::MonthYear);
    EXPECT_EQ(f.GetTextualRepresentation(when), "Mar 2021");
    f.SetDateTimeFormat(DateTimeFormat::LocaleDate);
    // Calendar output reads seconds in this mode too, unlike spans; the same number gives the same
    // day.
    f.SetNumericOutputFormatMode(DateTimeAlt);
    EXPECT_EQ(f.GetTextualRepresentation(when), "3/5/2021");
    f.SetDateTimeFormat(DateTimeFormat::Empty);
    EXPECT_EQ(f.GetTextualRepresentation(when), "");
    // A format number outside the known list gives empty text, as does a time too large for the
    // calendar below.
    f.SetDateTimeFormat(42);
    EXPECT_EQ(f.GetTextualRepresentation(when), "");
    f.SetDateTimeFormat(DateTimeFormat::Year);
    EXPECT_EQ(f.GetTextualRepresentation(1e300), "");
    EXPECT_EQ(f.GetTextualRepresentation(-1e300), "");
    // The offset is in seconds and is added to UTC, moving 13:05:07 to 12:05:07.
    ZDateTime::SetTimeZoneOffset(-3600);
    f.SetDateTimeFormat(DateTimeFormat::LocaleTime);
    EXPECT_EQ(f.GetTextualRepresentation(when), "12:05:07 pm");
}

TEST_F(ZNumberOutputsTest, PlainNumberWriter)
{
    ZNumberFormatter f;
    struct Case { double v; int decimals; bool exponent; QString text; };
    // The flag does not decide alone: 12345 stays plain with it set, while 1234567890 gets an
    // exponent without it. A negative number that rounds to zero loses its sign, and 9.96 carries
    // over to 10.0.
    const Case cases[] = {
        {1234.5678, 2, false, "1234.57"}, {-0.001, 2, false, "0.00"}, {0.0000123456, 0, true, "1.2346e-5"},
        {-2.5, 1, false, "-2.5"}, {9.96, 1, false, "10.0"}, {0.0, 0, false, "0"}, {123456789.0, 0, true, "1.2345e8"},
        {1234567890.0, 2, false, "1.2345e9"}, {12345.0, 0, true, "12345"}, {1e-320, 2, true, "0.00"},
        {ZDoubleHelper::Nan, 2, false, "NAN"}, {-ZDoubleHelper::Infinity, 2, false, QString("-") + QChar(0x221E)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.NumberToString(c.v, c.decimals, c.exponent), c.text) << c.v;
    // The 80 decimals asked for are cut to 50: one digit, the point and 50 decimals make 52
    // characters.
    EXPECT_EQ(f.NumberToString(1.0, 80, false).length(), 52);
}
