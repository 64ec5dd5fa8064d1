/*
 * Checks how numbers become text in each output mode, with the exponent styles, range marks, zero
 * thresholds and native digits that can be laid over them. The non-const formatter call caches its
 * last text, so the order of values and setters within a test matters. The const calls have their
 * own exponent style and can also deliver mantissa, exponent and the mode really used. Static and
 * locale settings are shared, so the fixture installs the defaults around every test.
 */
#include "Formatting/EngineeringNotationConverter.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Numerics/ZDoubleHelper.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
class ZNumberConversionTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

// Superscript form of a signed exponent.
QString Sup(int n)
{
    // A table is needed because superscript 1, 2 and 3 lie apart from the other digits in Unicode.
    static const ushort digits[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    QString s;
    const QString plain = QString::number(n < 0 ? -n : n);
    if (n < 0)
        s.append(QChar(0x207B));
    for (const QChar c : plain)
        s.append(QChar(digits[c.unicode() - '0']));
    return s;
}

// The expected text in the default exponent style, a times sign written as x and a raised
// exponent.
QString X10(const QString& mantissa, int e)
{
    return mantissa + "x10" + Sup(e);
}

struct Case
{
    double value;
    QString text;
};

// Sends all values through one formatter in order, so a value equal to the one before it may be
// answered from the cache.
void ExpectTexts(ZNumberFormatter& f, const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(f.GetTextualRepresentation(c.value), c.text) << c.value;
}

const double kInf = std::numeric_limits<double>::infinity();
}

TEST_F(ZNumberConversionTest, FixedDecimals)
{
    ZNumberFormatter f;
    // Halves round away from zero, and a value that rounds to zero loses its minus: -0.005 gives
    // -0.01 but -0.004999 gives 0.00. Fixed output holds for 0.001 and 1234567.891, while 0.0001
    // and 12345678 switch to scientific.
    ExpectTexts(f, {
        {3.14159, "3.14"}, {2.996, "3.00"}, {-0.001, "0.00"}, {-0.004999, "0.00"}, {-0.005, "-0.01"},
        {0.001, "0.00"}, {0.0173, "0.02"}, {0.096, "0.10"}, {0.996, "1.00"}, {9.996, "10.00"},
        {99.995, "100.00"}, {-12.5, "-12.50"}, {0.0, "0.00"}, {-0.0, "0.00"}, {1234567.891, "1234567.89"},
        {12345678, X10("1.23", 7)}, {0.0001, X10("1.00", -4)}, {-0.00012, "-" + X10("1.20", -4)},
        // The switch looks at the exponent before rounding.
        {9999999.996, "10000000.00"}, {9999999.996e1, X10("1.00", 8)},
    });
    f.SetFixedPrecision(0);
    ExpectTexts(f, {{2.5, "3"}, {-5, "-5"}, {0.4, "0"}, {-0.4, "0"}, {999.5, "1000"}});
    // Requests above the limit are cut to 15 rather than refused.
    f.SetFixedPrecision(20);
    EXPECT_EQ(f.GetFixedPrecision(), 15);
}

TEST_F(ZNumberConversionTest, SignificantFigures)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(SignificantFigures);
    // Rounding comes before the decimals are chosen: 9.996 becomes 10.0, still three figures, not
    // 10.00. Whole numbers are filled with zeros, so 123456 gives 123000, and 999.6 needs four
    // digits as 1000.
    ExpectTexts(f, {
        {123456, "123000"}, {12.3456, "12.3"}, {0.0123456, "0.0123"}, {9.996, "10.0"}, {999.6, "1000"},
        {123.4, "123"}, {1.0, "1.00"}, {-0.5, "-0.500"}, {0.0, "0.00"}, {0.00123, "0.00123"},
        {0.0001, X10("1.00", -4)}, {12345678, X10("1.23", 7)},
    });
    f.SetSignificantFigures(1);
    ExpectTexts(f, {{0.96, "1"}, {0.94, "0.9"}, {45, "50"}});
}

TEST_F(ZNumberConversionTest, Scientific)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Scientific);
    f.SetExponentFormat(EToThe);
    f.SetSuperscriptExponent(false);
    // A mantissa that rounds up to 10 is brought back to one digit: 9.996 becomes 1.00E+1.
    // Positive exponents carry a plus, zero has no sign.
    ExpectTexts(f, {
        {12345, "1.23E+4"}, {0.00012, "1.20E-4"}, {5, "5.00E0"}, {9.996, "1.00E+1"}, {-123, "-1.23E+2"},
        {1e100, "1.00E+100"}, {1e-300, "1.00E-300"},
    });
    f.SetExponentFormat(X10ToThe);
    ExpectTexts(f, {{12345, "1.23x10^4"}, {0.00012, "1.20x10^-4"}});
    f.SetExponentFormat(Star10ToThe);
    ExpectTexts(f, {{12345, "1.23*10^4"}});
    f.SetSuperscriptExponent(true);
    // Not a marking setter: the cached text stays until the value changes.
    ExpectTexts(f, {{12345, "1.23*10^4"}, {12346, "1.23*10" + Sup(4)}, {0.00012, "1.20*10" + Sup(-4)}});
    // The power of ten is dropped and the mantissa is not scaled back, so 12345 reads 1.23.
    f.SetExponentFormat(NoExponent);
    ExpectTexts(f, {{12345, "1.23"}});
}

TEST_F(ZNumberConversionTest, Engineering)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Engineering);
    // The exponent is a multiple of three and is left out when it is zero. 999999.9999 would round
    // to 1000.000 at 10^3, so it moves on to 1.000 at 10^6.
    ExpectTexts(f, {
        {12345, X10("12.345", 3)}, {0.012345, X10("12.345", -3)}, {123, "123.000"}, {1.5, "1.500"},
        {0.1234, X10("123.400", -3)}, {0.001234, X10("1.234", -3)}, {0.0001234, X10("123.400", -6)},
        {999999.9999, X10("1.000", 6)}, {-4567, "-" + X10("4.567", 3)},
        // No switch to scientific notation in this mode.
        {1.5e10, X10("15.000", 9)},
    });
}

TEST_F(ZNumberConversionTest, SpecialValues)
{
    ZNumberFormatter f;
    // Finite values near the top of the double range, such as 1e308, are already shown as
    // infinity, and 1e-310 as plain zero without switching to scientific.
    ExpectTexts(f, {
        {ZDoubleHelper::Nan, "NAN"}, {-kInf, QString("-") + QChar(0x221E)}, {kInf, QString(QChar(0x221E))},
        {1.5e308, QString(QChar(0x221E))}, {-1e308, QString("-") + QChar(0x221E)}, {1e-310, "0.00"},
    });
    // NaN never matches the cached value, so it is always converted again.
    EXPECT_TRUE(f.IsConversionNeeded(ZDoubleHelper::Nan));
}

TEST_F(ZNumberConversionTest, ZeroThresholds)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(SignificantFigures);
    f.SetAllowZeroThresholdDetection(true);
    f.SetZeroLevelThresholds(-0.01, 0.01);
    // The limits themselves count as zero, so -0.01 gives 0.00. Zero is written with the decimals
    // of the current mode and never with an exponent, as the scientific and engineering cases
    // below show.
    ExpectTexts(f, {{0.004, "0.00"}, {-0.004, "0.00"}, {0.02, "0.0200"}, {-0.01, "0.00"}});
    f.SetNumericOutputFormatMode(FixedDecimals);
    f.SetFixedPrecision(0);
    ExpectTexts(f, {{-0.004, "0"}});
    f.SetNumericOutputFormatMode(Scientific);
    ExpectTexts(f, {{0.004, "0.00"}});
    f.SetNumericOutputFormatMode(Engineering);
    ExpectTexts(f, {{0.004, "0.000"}});
}

TEST_F(ZNumberConversionTest, RangeMarksAndAccuracy)
{
    ZNumberFormatter f;
    f.SetAllowedRanges(0, 10);
    f.SetPerformRangeValidation(true, ShowAsterisks);
    EXPECT_EQ(f.GetTextualRepresentation(12.0), "***");
    // The value stays 12.0, so the new text appears only because this setter marks the cached one
    // as outdated.
    f.SetRangeValidationAction(ShowRangeMarker);
    EXPECT_EQ(f.GetTextualRepresentation(12.0), "12.00 >");
    EXPECT_EQ(f.GetTextualRepresentation(-1.0), "-1.00 <");
    EXPECT_EQ(f.GetTextualRepresentation(5.0), "5.00");
    f.SetRangeValidationAction(ClampToRange);
    EXPECT_EQ(f.GetTextualRepresentation(12.0), "10.00");
    f.SetPerformRangeValidation(false);
    EXPECT_EQ(f.GetTextualRepresentation(12.0), "12.00");

    f.SetShowAccuracy(true);
    f.SetAccuracy(0.0123);
    // The accuracy has its own rounding, to 0.012, independent of the two decimals of the value.
    EXPECT_EQ(f.GetTextualRepresentation(5.0), QString("5.00 ") + QChar(0x00B1) + " 0.012");
}

TEST_F(ZNumberConversionTest, NegativeLayouts)
{
    struct Layout { int layout; QString text; };
    const Layout layouts[] = {{Parentheses, "(5)"}, {SignBefore, "-5"}, {SignSpaceBefore, "- 5"},
                              {SignAfter, "5-"}, {SignSpaceAfter, "5 -"}};
    for (const Layout& l : layouts) {
        // A new formatter for each layout, so no text cached under the previous layout can answer
        // for the same -5.
        ZNumberFormatter f;
        f.SetFixedPrecision(0);
        f.SetNegativeNumberFormat(l.layout);
        EXPECT_EQ(f.GetTextualRepresentation(-5.0), l.text) << l.layout;
    }
}

TEST_F(ZNumberConversionTest, CachedTextIsReusedUntilSomethingChanges)
{
    ZNumberFormatter f;
    EXPECT_EQ(f.GetTextualRepresentation(1.5), "1.50");
    EXPECT_FALSE(f.IsConversionNeeded(1.5));
    ZNumberFormatter::mDecimalPoint = ",";
    // The static changed but nothing marked the text: the cache answers.
    EXPECT_EQ(f.GetTextualRepresentation(1.5), "1.50");
    f.SetFixedPrecision(1);
    EXPECT_EQ(f.GetTextualRepresentation(1.5), "1,5");
    EXPECT_EQ(f.FormatString(2.26), "2,3");
}

TEST_F(ZNumberConversionTest, ConstRouteFollowsTheApplicationExponentStyle)
{
    ZNumberFormatter f;
    // The const reference selects the const overload, which writes E+7 where the non-const call
    // would write x10 and a raised 7.
    const ZNumberFormatter& constant = f;
    EXPECT_EQ(constant.GetTextualRepresentation(12345678.0), "1.23E+7");
    EXPECT_EQ(constant.GetTextualRepresentation(1.5), "1.50");
    ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode("arx", 1, 0);
    EXPECT_EQ(constant.GetTextualRepresentation(12345678.0), X10("1.23", 7));
}

TEST_F(ZNumberConversionTest, ConstRouteDeliversParts)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Scientific);
    // The placeholder texts reveal which outputs a call writes. A number shown without an exponent
    // leaves the exponent string alone, so its old content must not be taken for a result.
    QString mantissa = "m", exponent = "e";
    NumericOutputFormatMode used = FixedDecimals;
    EXPECT_EQ(f.GetTextualRepresentation(12345.0, mantissa, exponent, used), "1.23E+4");
    EXPECT_EQ(mantissa, "1.23");
    EXPECT_EQ(exponent, "10" + Sup(4));
    EXPECT_EQ(used, Scientific);

    ZNumberFormatter g;
    mantissa = "m";
    exponent = "e";
    // The formatter is in its default fixed mode, but 0.00012 is small enough to switch, and the
    // caller learns of it through the reported mode.
    EXPECT_EQ(g.GetTextualRepresentation(0.00012, mantissa, exponent, used), "1.20E-4");
    EXPECT_EQ(mantissa, "1.20");
    EXPECT_EQ(exponent, "10" + Sup(-4));
    EXPECT_EQ(used, Scientific);

    mantissa = "m";
    exponent = "e";
    EXPECT_EQ(g.GetTextualRepresentation(2.5, mantissa, exponent, used), "2.50");
    EXPECT_EQ(mantissa, "2.50");
    EXPECT_EQ(exponent, "e");
    EXPECT_EQ(used, FixedDecimals);
}

TEST_F(ZNumberConversionTest, PartsCarryRangeMarksAtTheirEnds)
{
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Scientific);
    f.SetAllowedRanges(0, 100);
    f.SetPerformRangeValidation(true, ShowRangeMarker);
    f.SetNumericValue(12345.0);
    QString mantissa, exponent;
    NumericOutputFormatMode used = DateTime;
    EXPECT_EQ(f.GetTextualRepresentation(12345.0, mantissa, exponent, used), "1.23E+4 >");
    EXPECT_EQ(mantissa, "1.23 >");
    // The mark goes on each part as well as on the whole text, so a caller that draws the parts
    // separately shows it twice. Asterisks replace all three strings.
    EXPECT_EQ(exponent, "10" + Sup(4) + " >");
    f.SetRangeValidationAction(ShowAsterisks);
    EXPECT_EQ(f.GetTextualRepresentation(12345.0, mantissa, exponent, used), "***");
    EXPECT_EQ(mantissa, "***");
    EXPECT_EQ(exponent, "***");
}

TEST_F(ZNumberConversionTest, FixedExponentKeepsTheTypedPowerOfTen)
{
    struct Case { NumericOutputFormatMode mode; int exponent; double value; QString mantissa; };
    // The value is divided by the fixed power first and then rounded by the mode's own rule. 98765
    // at 3 is 98.765, or 98.8 with three figures; 19.5 is 0.0195, or 0.02 with two decimals; 1.5
    // in engineering is 0.0015, or 0.002 with three.
    const Case cases[] = {
        {Scientific, 3, 12345, "12.3"}, {Scientific, 3, 98765, "98.8"}, {Scientific, -3, 0.012345, "12.3"},
        {SignificantFigures, -3, 0.0098765, "9.88"}, {FixedDecimals, 3, 1234567, "1234.57"},
        {FixedDecimals, 3, 19.5, "0.02"}, {Engineering, 3, 12345, "12.345"}, {Engineering, 3, 1234567, "1234.567"},
        {Engineering, 3, 12.345, "0.012"}, {Engineering, 3, 1.5, "0.002"}, {Engineering, -3, 0.012345, "12.345"},
    };
    for (const Case& c : cases) {
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(c.mode);
        f.SetFixedExponent(c.exponent);
        QString mantissa, exponent;
        NumericOutputFormatMode used = DateTime;
        const QString text = f.GetTextualRepresentation(c.value, mantissa, exponent, used);
        EXPECT_EQ(mantissa, c.mantissa) << c.value;
        EXPECT_EQ(exponent, "10" + Sup(c.exponent)) << c.value;
        // QString::number brings its own minus but no plus, so only the plus is added by hand.
        EXPECT_EQ(text, c.mantissa + "E" + (c.exponent > 0 ? "+" : "") + QString::number(c.exponent)) << c.value;
        EXPECT_EQ(used, c.mode == Engineering ? Engineering : Scientific) << c.value;
    }
}

TEST_F(ZNumberConversionTest, SuperscriptHelpers)
{
    EXPECT_EQ(ZNumberFormatter::ConvertToSuperscript(0), QString(QChar(0x2070)));
    EXPECT_EQ(ZNumberFormatter::ConvertToSuperscript(-12), Sup(-12));
    EXPECT_EQ(ZNumberFormatter::ConvertToSuperscript(307), Sup(307));
    QString target = "10";
    // Appends to the string and keeps what is there, so the caller supplies the 10.
    ZNumberFormatter::ConstructExponentString(target, -5);
    EXPECT_EQ(target, "10" + Sup(-5));
    EXPECT_EQ(ZNumberFormatter::ConvertSuperScript(QChar('3')), QChar(0x00B3));
    EXPECT_TRUE(ZNumberFormatter::ConvertSuperScript(QChar('x')).isNull());
}

TEST_F(ZNumberConversionTest, NativeDigitsReplaceTheWesternOnes)
{
    ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mNonEuropeanNumerals =
        QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    ZNumberFormatter f;
    f.SetSubstituteNationalizedDigits(true);
    // Only digits are exchanged, each by its position in the ten-character string; the decimal
    // point stays.
    EXPECT_EQ(f.GetTextualRepresentation(12.5), QString::fromUtf16(u"\u0661\u0662.\u0665\u0660"));
}

TEST_F(ZNumberConversionTest, EngineeringPrefixes)
{
    EngineeringNotationConverter c;
    // Exponents between two prefixes are mapped to one of them: 4 to 3 here and -5 to -6 below.
    // Those beyond the table stop at its end, as -30 does at yocto.
    EXPECT_EQ(c.GetAbbreviationName(4.0), "K");
    EXPECT_EQ(c.GetCurrentIndex(), 7);
    EXPECT_EQ(c.GetLongName(-30.0), "yocto");
    EXPECT_EQ(c.GetClosestExponent(-5.0), -6);
    // Without an argument the converter answers for its last lookup, here -6 from the line above,
    // so the order of these calls matters.
    EXPECT_EQ(c.GetAbbreviationName(), QString(QChar(0x00B5)));
    EXPECT_EQ(c.GetLongName(0.5), "");
    EXPECT_EQ(c.GetAbbreviationName(UnitPrefixesType::Deka), "da");
    // A value outside the enumeration yields -24, the same exponent as the lowest prefix.
    EXPECT_EQ(c.GetExponent(static_cast<UnitPrefixesType::Enum>(77)), -24);
    EXPECT_DOUBLE_EQ(c.Convert(5, UnitPrefixesType::Kilo, UnitPrefixesType::None), 5000);
    // The factor is ten to the difference of the exponents: -3 - 3 = -6.
    EXPECT_DOUBLE_EQ(c.Convert(5, UnitPrefixesType::Milli, UnitPrefixesType::Kilo), 5e-6);
    EXPECT_EQ(engineeringNotationConverter.GetAbbreviationName(UnitPrefixesType::Mega), "M");
}
