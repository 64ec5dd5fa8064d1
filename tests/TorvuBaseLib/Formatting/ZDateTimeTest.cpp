/*
 * Checks how date patterns are split into codes and literals and written as text, and how static
 * settings alter the result. Name lists, time zone offset and application numerals are shared by
 * all ZDateTime objects, so the fixture installs the defaults both before and after each test.
 */
#include "Formatting/ZDateTime.h"
#include "Locale/ZLocaleSettings.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

namespace {
class ZDateTimeTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }

    static ZDateTime At(int y, int mo, int d, int h, int mi, int s = 0)
    {
        // Built in UTC so that the expected texts do not depend on the zone of the machine.
        return ZDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
    }
};
}

TEST_F(ZDateTimeTest, PatternsWriteDatesAndTimes)
{
    struct Case { ZDateTime when; QString pattern; QString text; };
    // Lower-case h counts to 12 only if the pattern also has an a or A: 13:05 gives 1:05 pm but
    // plain hh gives 13. Midnight stays 0. A run too long for one field is split, so dddddd is
    // dddd plus dd, and a leftover single y is literal. Quotes protect nothing: the a in 'at'
    // still becomes am.
    const Case cases[] = {
        {At(2021, 3, 5, 0, 0), "d/M/yyyy", "5/3/2021"},
        {At(2021, 3, 5, 0, 0), "dd.MM.yy", "05.03.21"},
        {At(2021, 3, 5, 0, 5), "h:mm a", "0:05 am"},
        {At(2021, 3, 5, 13, 5), "h:mm a", "1:05 pm"},
        {At(2021, 3, 5, 12, 5), "hh:mm A", "12:05 PM"},
        {At(2021, 3, 5, 0, 5), "HH:mm", "00:05"},
        {At(2021, 3, 5, 13, 5), "hh:mm", "13:05"},
        {At(2021, 3, 5, 13, 5, 7), "H:m:s ss", "13:5:7 07"},
        {At(2021, 3, 5, 0, 0), "yyy", "21y"},
        {At(2021, 3, 5, 0, 0), "y", "y"},
        {At(2021, 3, 5, 0, 0), "ddd dddd MMM MMMM", "Fri Friday Mar March"},
        {At(2021, 3, 7, 0, 0), "dddddd", "Sunday07"},
        {At(2021, 3, 5, 0, 0), "'at' x", "'amt' x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.when.ToString(c.pattern), c.text) << c.pattern.toStdString();
    EXPECT_EQ(ZDateTime().ToString("yyyy"), "");
}

TEST_F(ZDateTimeTest, ParsedCodesAndLiterals)
{
    QList<int> codes;
    QMap<int, QString> literals;
    bool uses12Hour = true;
    ZDateTime().ParseFormatString("yyy-MM a", codes, literals, uses12Hour);
    // Zero marks a literal, whose text is stored under its position in the list. MM is the second
    // form of M, whose codes start at 5, hence 6.
    EXPECT_EQ(codes, (QList<int>{9, 0, 0, 6, 0, 20}));
    EXPECT_EQ(literals.value(1), "y");
    EXPECT_EQ(literals.value(2), "-");
    EXPECT_EQ(literals.value(4), " ");
    EXPECT_TRUE(uses12Hour);
    ZDateTime().ParseFormatString("", codes, literals, uses12Hour);
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_FALSE(uses12Hour);
}

TEST_F(ZDateTimeTest, NameListsNeedTheirFullLength)
{
    const ZDateTime sunday = At(2021, 3, 7, 0, 0);
    // Six names are one short, so the list is ignored as a whole. The full list below starts with
    // Sunday.
    ZDateTime::SetDOWShortNames({"a", "b", "c", "d", "e", "f"});
    EXPECT_EQ(sunday.ToString("ddd"), "Sun");
    ZDateTime::SetDOWShortNames({"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"});
    EXPECT_EQ(sunday.ToString("ddd"), "So");
    ZDateTime::SetMonthShortNames({"x"});
    EXPECT_EQ(sunday.ToString("MMM"), "Mar");
}

TEST_F(ZDateTimeTest, UntranslatedNamesAreMarked)
{
    // The tables run parallel to the character string: d starts at 1 and has four forms, so M
    // starts at 5.
    EXPECT_EQ(ZDateTime::sExpressionCharBase, (QList<int>{1, 5, 9, 11, 13, 15, 17, 19, 20}));
    EXPECT_EQ(ZDateTime::sExpressionCharMaxOccurance, (QList<int>{4, 4, 4, 2, 2, 2, 2, 1, 1}));
    EXPECT_EQ(ZDateTime::sValidExpressionChars, "dMyhHmsAa");
}

TEST_F(ZDateTimeTest, TimeZoneOffsetAppliesToEveryConversion)
{
    ZDateTime::SetTimeZoneOffset(3600);
    const ZDateTime epoch = ZDateTime::FromSecsSinceEpoch(0);
    EXPECT_EQ(epoch.ToString("HH:mm"), "01:00");
    EXPECT_EQ(epoch.OffsetFromUtc(), 3600);
    EXPECT_EQ(epoch.ToMSecsSinceEpoch(), 0);
    const ZDateTime utc(QDateTime(QDate(2020, 1, 1), QTime(23, 30), Qt::UTC));
    EXPECT_EQ(utc.Date(), QDate(2020, 1, 2));
    EXPECT_EQ(utc.Time(), QTime(0, 30));

    ZDateTime::ClearTimeZone();
    // The same object reads differently once the offset is cleared, so the offset is applied on
    // reading and not stored at construction.
    EXPECT_EQ(utc.Date(), QDate(2020, 1, 1));
    EXPECT_EQ(utc.Time(), QTime(23, 30));
    EXPECT_EQ(ZDateTime::FromMSecsSinceEpoch(1500).ToMSecsSinceEpoch(), 1500);
    EXPECT_NEAR(static_cast<double>(ZDateTime::CurrentSecsSinceEpoch()),
                static_cast<double>(QDateTime::currentSecsSinceEpoch()), 2.0);
    EXPECT_TRUE(ZDateTime::CurrentDateTime().Date().isValid());
}

TEST_F(ZDateTimeTest, DateFieldsUseNativeDigits)
{
    ZAvailableLanguageResource& app = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
    app.mUsesEuropeanNumerals = false;
    app.mNonEuropeanNumerals = QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    // Only the day takes native digits here; the hour keeps Western ones.
    EXPECT_EQ(At(2021, 3, 5, 13, 5).ToString("d HH"), QString::fromUtf16(u"\u0665 13"));
}
