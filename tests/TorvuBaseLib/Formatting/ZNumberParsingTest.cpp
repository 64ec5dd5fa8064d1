/*
 * Exercises the static text conversions of ZNumberFormatter in both directions: parsing typed
 * numbers, writing integers and doubles, and swapping European for native digits. Parsing is
 * driven by a table that checks the outputs of StringToNumber together, and the last test feeds
 * formatted text back into the parser. Writing depends on the shared application locale, which
 * some tests switch to Arabic digits, so the fixture restores the defaults before and after each
 * test.
 */
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Strings/QStringHelper.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
class ZNumberParsingTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }

    // Writes straight into the shared application settings, so it affects every later conversion
    // until the defaults are installed again. Digits and decimal point have to change together for
    // the expected texts to match.
    static void UseArabicDigits()
    {
        ZAvailableLanguageResource& app = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
        app.mUsesEuropeanNumerals = false;
        app.mNonEuropeanNumerals = Arabic("0123456789");
        app.mDecimalPoint = QString(QChar(0x066B));
    }

public:
    static QString Arabic(const QString& text)
    {
        QString s;
        // Shifts ASCII digits into the block starting at U+0660, so '3' becomes U+0663. Signs and
        // points pass through unchanged, which lets callers write "42-".
        for (const QChar c : text)
            s.append(c.unicode() >= '0' && c.unicode() <= '9' ? QChar(0x0660 + (c.unicode() - '0')) : c);
        return s;
    }
};

// The text goes through an int, so only the digits are given here; a superscript minus has to be
// added separately.
QString Sup(const char* digits)
{
    return ZNumberFormatter::ConvertToSuperscript(QString::fromLatin1(digits).toInt());
}

// One input with its decimal point, followed by the expected outputs. decimals counts typed digits
// after the point, trailing zeros included, so 1.20 gives 2. mantissaDigits stays 0 unless an
// exponent was recognised.
struct ParseCase
{
    QString text;
    QString point;
    double value;
    bool error;
    bool incomplete;
    int decimals;
    int exponent;
    bool hasExponent;
    int mantissaDigits;
    ScientificNotationExponentFormatMode notation;
};
}

TEST_F(ZNumberParsingTest, ReadsEveryNotation)
{
    const QString minus(QChar(0x207B));
    // On an error the value read so far is still returned: "12a" gives 12. incomplete marks text
    // that merely stops too early, such as "1.5E", and comes with error set. A second decimal
    // point is skipped, an exponent of 999 is limited to 308 without an error, and an opening
    // bracket makes the number negative even if it is never closed.
    const ParseCase cases[] = {
        {"  1 234.5 ", ".", 1234.5, false, false, 1, 0, false, 0, NoExponent},
        {"-1.5E-3", ".", -0.0015, false, false, 1, -3, true, 2, EToThe},
        {"1.5e+3", ".", 1500, false, false, 1, 3, true, 2, EToThe},
        {"2.5x10^4", ".", 25000, false, false, 1, 4, true, 2, X10ToThe},
        {"2.5X10^4", ".", 25000, false, false, 1, 4, true, 2, X10ToThe},
        {"2.5*10^4", ".", 25000, false, false, 1, 4, true, 2, Star10ToThe},
        {"1.23x10" + Sup("7"), ".", 1.23e7, false, false, 2, 7, true, 3, X10ToThe},
        {"1.20x10" + minus + Sup("4"), ".", 1.2e-4, false, false, 2, -4, true, 3, X10ToThe},
        {"5.00E0", ".", 5, false, false, 2, 0, true, 3, EToThe},
        {"1,5", ",", 1.5, false, false, 1, 0, false, 0, NoExponent},
        {"1,5", ".", 1, true, false, 0, 0, false, 0, NoExponent},
        {"1.5E", ".", 1.5, true, true, 1, 0, true, 2, EToThe},
        {"1.5x10^", ".", 1.5, true, true, 1, 0, true, 2, X10ToThe},
        {"1E2E3", ".", 100, true, false, 0, 2, true, 1, EToThe},
        {"12a", ".", 12, true, false, 0, 0, false, 0, NoExponent},
        {"", ".", 0, false, false, 0, 0, false, 0, NoExponent},
        {"2x1", ".", 2, true, false, 0, 0, false, 0, X10ToThe},
        {"2x", ".", 2, true, false, 0, 0, false, 0, X10ToThe},
        {"1.2.3", ".", 1.23, false, false, 2, 0, false, 0, NoExponent},
        {"1E999", ".", 1e308, false, false, 0, 308, true, 1, EToThe},
        {"+7", ".", 7, false, false, 0, 0, false, 0, NoExponent},
        {ZNumberParsingTest::Arabic("12.5"), ".", 12.5, false, false, 1, 0, false, 0, NoExponent},
        // ASCII white space anywhere is dropped; other spaces stop the number.
        {"1\t2\n3\r", ".", 123, false, false, 0, 0, false, 0, NoExponent},
        {QStringLiteral("1") + QChar(0x00A0) + QStringLiteral("2"), ".", 1, true, false, 0, 0, false, 0, NoExponent},
        {"(4.5)", ".", -4.5, false, false, 1, 0, false, 0, NoExponent},
        {"(4.5", ".", -4.5, true, false, 1, 0, false, 0, NoExponent},
        // More digits than the usual conversion room.
        {QStringLiteral("1") + QString(120, QLatin1Char('0')) + QStringLiteral(".25"), ".", 1e120, false, false, 2, 0,
         false, 0, NoExponent},
    };
    for (const ParseCase& c : cases) {
        // Each output starts at a value its row does not expect, so one that is never written is
        // caught.
        bool error = !c.error, incomplete = !c.incomplete, hasExponent = !c.hasExponent;
        int decimals = -1, exponent = -1, mantissaDigits = -1;
        ScientificNotationExponentFormatMode notation = static_cast<ScientificNotationExponentFormatMode>(-1);
        const double value = ZNumberFormatter::StringToNumber(c.text, c.point, &error, &decimals, &exponent,
                                                              &hasExponent, &mantissaDigits, &incomplete, &notation);
        const std::string label = c.text.toStdString();
        // Allows a few units in the last place, since scaling by a power of ten may round.
        EXPECT_DOUBLE_EQ(value, c.value) << label;
        EXPECT_EQ(error, c.error) << label;
        EXPECT_EQ(incomplete, c.incomplete) << label;
        EXPECT_EQ(decimals, c.decimals) << label;
        EXPECT_EQ(exponent, c.exponent) << label;
        EXPECT_EQ(hasExponent, c.hasExponent) << label;
        EXPECT_EQ(mantissaDigits, c.mantissaDigits) << label;
        EXPECT_EQ(notation, c.notation) << label;
    }
}

TEST_F(ZNumberParsingTest, NullOutputsAndTheStaticDecimalPoint)
{
    // With no decimal point passed, the static one set by the fixture is used, and the output
    // pointers may be left out.
    EXPECT_DOUBLE_EQ(ZNumberFormatter::StringToNumber("3.25"), 3.25);
    EXPECT_TRUE(ZNumberFormatter::CanConvertStringToNumber("3.25E2"));
    // An unfinished exponent counts as not convertible, whereas empty text is accepted, matching
    // its table row of 0 without an error.
    EXPECT_FALSE(ZNumberFormatter::CanConvertStringToNumber("3.25E"));
    EXPECT_FALSE(ZNumberFormatter::CanConvertStringToNumber("abc"));
    EXPECT_TRUE(ZNumberFormatter::CanConvertStringToNumber(""));
}

TEST_F(ZNumberParsingTest, IntegerTextPlacesTheSign)
{
    EXPECT_EQ(ZNumberFormatter::IntegerToString(-42, false, false), "-42");
    EXPECT_EQ(ZNumberFormatter::IntegerToString(42, false, true), "+42");
    // The flag asking for a plus sign has no effect on zero.
    EXPECT_EQ(ZNumberFormatter::IntegerToString(0, false, true), "0");
    // The smallest int has no positive counterpart in int, so simply negating it to get the digits
    // would overflow.
    EXPECT_EQ(ZNumberFormatter::IntegerToString(std::numeric_limits<int>::min(), false, false), "-2147483648");

    // In a right-to-left layout with European digits a direction mark goes first, so that the
    // minus is displayed on the left.
    ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mRightToLeftLayout = true;
    EXPECT_EQ(ZNumberFormatter::IntegerToString(-42, false, false), QString(QStringHelper::mLeftToRightMarker) + "-42");

    // Native digits put the sign after the number and drop the direction mark, although the layout
    // flag is still on. A true second argument keeps the sign of -42 in front.
    UseArabicDigits();
    EXPECT_EQ(ZNumberFormatter::IntegerToString(-42, false, false), Arabic("42-"));
    EXPECT_EQ(ZNumberFormatter::IntegerToString(-42, true, false), Arabic("-42"));
    EXPECT_EQ(ZNumberFormatter::IntegerToString(42, false, true), Arabic("42+"));
    EXPECT_EQ(ZNumberFormatter::IntegerToString(std::numeric_limits<int>::min(), true, false),
              Arabic("2147483648-"));
}

TEST_F(ZNumberParsingTest, DoubleTextTrimsZeros)
{
    EXPECT_EQ(ZNumberFormatter::DoubleToString(2.500, true, 3, false, false), "2.5");
    // Trimming removes the decimal point too once no decimals remain: 2.000 becomes 2, not "2.".
    EXPECT_EQ(ZNumberFormatter::DoubleToString(2.000, true, 3, false, false), "2");
    EXPECT_EQ(ZNumberFormatter::DoubleToString(2.500, false, 3, false, false), "2.500");
    EXPECT_EQ(ZNumberFormatter::DoubleToString(-2.5, true, 3, true, false), "-2.5");
    EXPECT_EQ(ZNumberFormatter::DoubleToString(0.0, true, 3, false, false), "0");
    // Zeros before the point must survive trimming; with no decimals there is nothing to remove
    // from 100.
    EXPECT_EQ(ZNumberFormatter::DoubleToString(100.0, true, 0, false, false), "100");

    UseArabicDigits();
    const QString point(QChar(0x066B));
    // The fourth argument places the sign: false puts it behind the native digits, true in front.
    EXPECT_EQ(ZNumberFormatter::DoubleToString(-2.5, true, 3, false, false), Arabic("2") + point + Arabic("5-"));
    EXPECT_EQ(ZNumberFormatter::DoubleToString(-2.5, true, 3, true, false), Arabic("-2") + point + Arabic("5"));
    EXPECT_EQ(ZNumberFormatter::DoubleToString(0.0, true, 3, false, false), Arabic("0"));
}

TEST_F(ZNumberParsingTest, NativeDigitHelpers)
{
    UseArabicDigits();
    QString text = "1.5";
    ZNumberFormatter::SubstituteNativeDigits(text);
    EXPECT_EQ(text, Arabic("1") + QChar(0x066B) + Arabic("5"));

    // A non-null start value shows that failure really writes null. The pointer is never
    // dereferenced while it holds this value.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_FALSE(ZNumberFormatter::SubstituteNativeDigits("abc", &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(ZNumberFormatter::SubstituteNativeDigits(nullptr, &out));
    // Stops the test on failure, because the buffer is read next. On success the caller owns it
    // and must release it with delete[].
    ASSERT_TRUE(ZNumberFormatter::SubstituteNativeDigits("12", &out));
    EXPECT_EQ(QString::fromUtf8(out), Arabic("12"));
    delete[] out;

    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits("12"));
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits(Arabic("12").toUtf8().constData()));
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits(nullptr));

    // Back on European digits, "1,2" is still reported although its digits are native, so
    // separators are examined as well.
    OstranaTest::InstallFormatterDefaults();
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits("1.2"));
    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits("1,2"));
    QString unchanged = "12";
    // The checked variant leaves text alone while the locale uses European digits.
    ZNumberFormatter::CheckSubstituteNativeDigits(unchanged);
    EXPECT_EQ(unchanged, "12");

    QString indic = "3.25";
    // Converts to Arabic digits and the Arabic decimal point even though the defaults are active,
    // so it does not depend on the current locale.
    ZNumberFormatter::SubstituteArabicForIndicDigits(indic);
    EXPECT_EQ(indic, Arabic("3") + QChar(0x066B) + Arabic("25"));
}

TEST_F(ZNumberParsingTest, PrecisionOfText)
{
    // Trailing zeros are not counted, so 1.2300 has precision 2 and 10.0 has 0. The last case
    // shows that native zeros are trimmed in the same way.
    EXPECT_EQ(ZNumberFormatter::GetPrecisionOfString("1.2300"), 2);
    EXPECT_EQ(ZNumberFormatter::GetPrecisionOfString("10.0"), 0);
    EXPECT_EQ(ZNumberFormatter::GetPrecisionOfString("10"), 0);
    EXPECT_EQ(ZNumberFormatter::GetPrecisionOfString("1.05E3"), 4);
    EXPECT_EQ(ZNumberFormatter::GetPrecisionOfString("1.2" + Arabic("00")), 1);
}

TEST_F(ZNumberParsingTest, ReadsBackWhatTheFormatterWrites)
{
    struct Case { NumericOutputFormatMode mode; ScientificNotationExponentFormatMode format; bool superscript; double value; };
    // With two fixed decimals -0.00012 would print as zero, so that row passes only if the
    // formatter moves to scientific notation by itself.
    const Case cases[] = {
        {FixedDecimals, X10ToThe, true, -1234.5}, {FixedDecimals, X10ToThe, true, 12345678},
        {FixedDecimals, X10ToThe, true, -0.00012}, {Scientific, EToThe, false, 0.00012},
        {Scientific, EToThe, false, 12345}, {Scientific, Star10ToThe, false, -12345},
        {Scientific, X10ToThe, false, 12345}, {Engineering, X10ToThe, true, 0.012345},
        {SignificantFigures, X10ToThe, true, 123456},
    };
    for (const Case& c : cases) {
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(c.mode);
        f.SetExponentFormat(c.format);
        f.SetSuperscriptExponent(c.superscript);
        const QString text = f.GetTextualRepresentation(c.value);
        // Starts as true so that the parser has to clear it.
        bool error = true;
        const double back = ZNumberFormatter::StringToNumber(text, &error);
        EXPECT_FALSE(error) << text.toStdString();
        // The text holds only a few digits, so the comparison is relative, within 1 %. With three
        // significant figures 123456 comes back as 123000, off by 456 where 1234.56 is allowed.
        EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-2) << text.toStdString();
    }
}
