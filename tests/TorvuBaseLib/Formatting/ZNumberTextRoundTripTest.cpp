// Numbers written as text are read back as the numbers they show, by every
// setting of the formatter; long texts show the exact digits of the value.
#include "Formatting/ZExactDecimal.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

class ZNumberTextRoundTripTest : public ::testing::Test
{
protected:
    // Several settings and tests here write to shared statics such as
    // ZNumberFormatter::mDecimalPoint and ZLocaleSettings::sLocaleSettingsInstance. The defaults
    // are therefore installed before each test and again after it; a leftover comma or numeral set
    // would change the texts of whatever runs next.
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

// One way to set up a formatter. The name goes only into failure messages and may repeat. apply
// gets a fresh formatter but may also change shared statics, so the defaults must be installed
// before each setting is applied.
struct Setting
{
    const char* name;
    std::function<void(ZNumberFormatter&)> apply;
    // The const route follows the application's exponent style.
    bool constRoute = false;
};

// The returned function captures its arguments by value because it runs after this call has ended;
// references to the parameters would dangle by then.
std::function<void(ZNumberFormatter&)> Mode(NumericOutputFormatMode mode, int digits, bool autoTransition = true)
{
    return [=](ZNumberFormatter& f) {
        f.SetNumericOutputFormatMode(mode);
        f.SetDisplayDigitsCount(digits);
        f.SetAllowAutoTransitionToScientificNotation(autoTransition);
    };
}

std::vector<Setting> Settings()
{
    std::vector<Setting> settings = {
        {"fixed0", Mode(FixedDecimals, 0)},
        {"fixed2", Mode(FixedDecimals, 2)},
        {"fixed6", Mode(FixedDecimals, 6)},
        {"fixed15", Mode(FixedDecimals, 15)},
        {"fixed3-noswitch", Mode(FixedDecimals, 3, false)},
        {"fixed15-noswitch", Mode(FixedDecimals, 15, false)},
        {"significant1", Mode(SignificantFigures, 1)},
        {"significant4", Mode(SignificantFigures, 4)},
        {"significant15", Mode(SignificantFigures, 15)},
        {"significant6-noswitch", Mode(SignificantFigures, 6, false)},
        {"scientific1", Mode(Scientific, 1)},
        {"scientific5", Mode(Scientific, 5)},
        {"scientific15", Mode(Scientific, 15)},
        {"engineering0", Mode(Engineering, 0)},
        {"engineering4", Mode(Engineering, 4)},
        {"engineering15", Mode(Engineering, 15)},
        {"zero-level",
         [](ZNumberFormatter& f) {
             // Mode only builds a function; the second pair of parentheses runs it on f at once.
             Mode(SignificantFigures, 3)(f);
             f.SetAllowZeroThresholdDetection(true);
             f.SetZeroLevelThresholds(-0.01, 0.01);
         }},
        {"range-marker",
         [](ZNumberFormatter& f) {
             f.SetAllowedRanges(-100, 100);
             f.SetPerformRangeValidation(true, ShowRangeMarker);
         }},
        {"range-clamp",
         [](ZNumberFormatter& f) {
             // With these limits 123.456 has to read back as 100, since the test compares with the
             // number the formatter says it displayed.
             f.SetAllowedRanges(-100, 100);
             f.SetPerformRangeValidation(true, ClampToRange);
         }},
        {"accuracy",
         [](ZNumberFormatter& f) {
             f.SetShowAccuracy(true);
             f.SetAccuracy(0.05);
         }},
        {"decimal-comma", [](ZNumberFormatter&) { ZNumberFormatter::mDecimalPoint = QStringLiteral(","); }},
        {"native-digits",
         [](ZNumberFormatter& f) {
             // Taken by reference, because the numerals have to change in the shared settings and
             // not in a copy. The string holds ten characters, zero to nine, so a character's
             // index is the digit it stands for.
             ZAvailableLanguageResource& app = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
             app.mNonEuropeanNumerals =
                 QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
             f.SetSubstituteNationalizedDigits(true);
         }},
        {"const-e-notation", Mode(Scientific, 4), true},
        {"const-x10-locale",
         [](ZNumberFormatter& f) {
             ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode("arx", 1, 0);
             Mode(SignificantFigures, 5)(f);
         },
         true},
    };
    // Walks the layouts as plain integers, so it relies on the enumerators from Parentheses to
    // SignSpaceAfter having consecutive values. A layout added outside that range would not be
    // tested.
    for (int layout = Parentheses; layout <= SignSpaceAfter; ++layout)
        settings.push_back({"negative-layout", [layout](ZNumberFormatter& f) {
                                Mode(SignificantFigures, 4)(f);
                                f.SetNegativeNumberFormat(layout);
                            }});
    // Three exponent styles, each with and without superscript, make six settings under one name;
    // the text in a failure message tells them apart.
    for (const ScientificNotationExponentFormatMode format : {EToThe, Star10ToThe, X10ToThe})
        for (const bool superscript : {false, true})
            settings.push_back({"exponent-style", [=](ZNumberFormatter& f) {
                                    Mode(Scientific, 4)(f);
                                    f.SetExponentFormat(format);
                                    f.SetSuperscriptExponent(superscript);
                                }});
    return settings;
}

// Values on rounding edges, special values and a seeded spread of magnitudes.
std::vector<double> Values()
{
    std::vector<double> v = {0.0,    -0.0,   0.1,     -0.1,      0.100, 1.22e-16, -1.22e-16, 0.005, 0.045, 2.675,
                             99.995, 9.9995, 1e21,    123.456,   -42.0, 1e-300,   1e300,     kNan,  kInf,  -kInf,
                             1e308,  1e-320, 0.00123, 1234567.0, 9999999.0};
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937_64 random(50u);
    for (int i = 0; i < 400; ++i) {
        // The upper 53 bits times 2^-53 give a number from 0 up to 1 with as many bits as a
        // double's significand, so fraction runs from 1 to 2 and ldexp alone decides the
        // magnitude.
        const double fraction = 1.0 + double(random() >> 11) * 0x1.0p-53;
        // The exponent runs from -90 to 90, which gives magnitudes from about 8e-28 to 2.5e27.
        const double x = std::ldexp(fraction, int(random() % 181) - 90);
        v.push_back((random() & 1) ? -x : x);
    }
    for (int i = 0; i < 200; ++i) {
        // Whole numbers below 10^8 divided by 10^0 to 10^8: short decimals such as 1234.5678,
        // which random significands would hardly hit.
        const double n = double(random() % 100000000ull) / std::pow(10.0, double(random() % 9));
        v.push_back((random() & 1) ? -n : n);
    }
    return v;
}

// Zeros ending the digits of a text, before what the formatter writes after them.
int TrailingZeros(const QString& text)
{
    // Without a ± in the text, section returns the whole of it; with one, the accuracy's own
    // digits stay out of the count.
    QString number = text.section(QChar(0x00B1), 0, 0);
    // Marks, a closing parenthesis or a sign written after the digits.
    while (!number.isEmpty() && number.back().digitValue() < 0)
        number.chop(1);
    // digitValue knows the digits of other scripts too, so native numerals are counted like 0 to
    // 9. For "1200 >" the mark and the space are cut first and the result is 2.
    int zeros = 0;
    while (zeros < number.size() && number.at(number.size() - 1 - zeros).digitValue() == 0)
        ++zeros;
    return zeros;
}

QString Format(ZNumberFormatter& f, const Setting& s, double value)
{
    // The cast picks the const overload. Called on the non-const f, the same expression takes the
    // other overload, and only one of the two routes would be tested.
    if (s.constRoute)
        return static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation(value);
    return f.GetTextualRepresentation(value);
}

} // namespace

TEST_F(ZNumberTextRoundTripTest, EveryTextReadsBackAsTheNumberItShows)
{
    const std::vector<double> values = Values();
    for (const Setting& s : Settings()) {
        // Must come before apply: the previous setting may have left its decimal point, numerals
        // or language in the statics.
        OstranaTest::InstallFormatterDefaults();
        ZNumberFormatter f;
        s.apply(f);
        int failures = 0;
        for (const double value : values) {
            const QString text = Format(f, s, value);
            // Starts as true, so a reader that forgets to report success fails the assertion
            // below.
            bool error = true;
            int decimals = 0;
            int exponent = 0;
            // The reader is static and gets no formatter, so the text has to be read while the
            // setting's statics are still in place.
            const double read = ZNumberFormatter::StringToNumber(text, &error, &decimals, &exponent);
            ASSERT_FALSE(error) << s.name << ": " << text.toStdString() << " from " << value;
            // NaN is unequal to itself and would fail the distance check further down, so it is
            // tested here and skipped.
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(read)) << s.name << ": " << text.toStdString();
                continue;
            }
            // Clamping shows the bound instead of the value.
            const double shown = s.constRoute ? value : f.GetDisplayedNumericValue();
            // Infinities, and magnitudes of 1e308 and more, show as infinite.
            if (std::isinf(shown) || std::fabs(shown) >= 1e308) {
                EXPECT_EQ(read, shown < 0 ? -kInf : kInf) << s.name << ": " << text.toStdString();
                continue;
            }
            // The number read is the number shown: the value rounded to the
            // text's last digit. An integer's trailing zeros may be rounded ones.
            int place = exponent - decimals;
            // A value of 1234567 shown with six figures is 1234570. One trailing zero makes the
            // place 1 and the unit 10, which allows for the difference of 3; with a unit of 1 the
            // check would fail.
            if (decimals == 0 && exponent == 0)
                place += TrailingZeros(text);
            const double unit = std::pow(10.0, place);
            // The factor 1 + 1e-9 covers the rounding of pow and of the subtraction. The relative
            // term matters for long texts: near 100, doubles lie about 1.4e-14 apart, more than
            // the unit of 1e-15 that fifteen decimals give.
            const bool close = std::fabs(read - shown) <= unit * (1 + 1e-9) + std::fabs(shown) * 1e-15;
            // At most five failures are printed for each setting, so one broken setting does not
            // bury the others.
            if (!close && ++failures <= 5)
                ADD_FAILURE() << s.name << ": " << shown << " gives " << text.toStdString() << ", read as " << read;
        }
    }
}

TEST_F(ZNumberTextRoundTripTest, TheFormattersOwnMarksAndLayoutsRead)
{
    struct Case
    {
        const char16_t* text;
        double value;
    };
    // Parentheses around the mantissa alone make the whole number negative, range marks and the
    // accuracy part do not change the value, and NaN reads in either case. The values are compared
    // for equality, so a reading one unit in the last place off 0.1 or 0.3 fails.
    const Case cases[] = {
        {u"(5)", -5.0},
        {u"(1.25)x10³", -1250.0},
        {u"5-", -5.0},
        {u"2.5 -", -2.5},
        {u"- 7", -7.0},
        {u"12.5 >", 12.5},
        {u"-3 <", -3.0},
        {u"1.00 ± 0.05", 1.0},
        {u"12.5 > ± 0.1", 12.5},
        {u"1.22x10⁻¹⁶", 1.22e-16},
        {u"4.56*10^-7", 4.56e-7},
        {u"NAN", kNan},
        {u"nan", kNan},
        {u"∞", kInf},
        {u"+∞", kInf},
        {u"-∞", -kInf},
        {u"0.1", 0.1},
        {u"0.3", 0.3},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0},
        {u"2.2250738585072014E-308", 2.2250738585072014e-308},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        bool error = true;
        const double value = ZNumberFormatter::StringToNumber(text, &error);
        EXPECT_FALSE(error) << text.toStdString();
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << text.toStdString();
        else
            EXPECT_EQ(value, c.value) << text.toStdString();
    }

    // What stands for no number, or half of one, stays an error.
    for (const char16_t* text : {u"***", u"(5", u"5)", u"12>", u"± 3", u"∞∞", u"NaNx"}) {
        // Starts as false here, the opposite of the loop above, so the reader itself has to raise
        // it.
        bool error = false;
        ZNumberFormatter::StringToNumber(QString::fromUtf16(text), &error);
        EXPECT_TRUE(error) << QString::fromUtf16(text).toStdString();
    }
}

TEST_F(ZNumberTextRoundTripTest, NativeDigitsReadInTheExponentToo)
{
    ZAvailableLanguageResource& app = ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings;
    app.mNonEuropeanNumerals = QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(Scientific);
    f.SetExponentFormat(X10ToThe);
    f.SetSuperscriptExponent(false);
    f.SetSubstituteNationalizedDigits(true);
    // No digit count is set, so the defaults decide that three digits appear.
    const QString text = f.GetTextualRepresentation(-1234.5);
    EXPECT_EQ(text, QString::fromUtf16(u"-\u0661.\u0662\u0663x\u0661\u0660^\u0663"));
    bool error = true;
    // The text shows 1.23 times 10^3, so -1230 is the right reading; the 4.5 was lost when the
    // text was written.
    EXPECT_EQ(ZNumberFormatter::StringToNumber(text, &error), -1230.0);
    EXPECT_FALSE(error);
}

// Texts longer than a double's precision show the value's own digits; the
// arithmetic digits they had drifted from it.
TEST_F(ZNumberTextRoundTripTest, LongTextsShowTheExactDigits)
{
    struct Case
    {
        NumericOutputFormatMode mode;
        int digits;
        bool autoTransition;
        double value;
        const char16_t* text;
    };
    // 1e15 + 0.3 is stored as 1e15 + 0.25 because doubles are 0.125 apart there, and 1e23 is
    // stored slightly below its name, while 1e22 is held exactly. FixedDecimals keeps fifteen
    // decimals even with an exponent, where Scientific counts fifteen digits in total.
    const Case cases[] = {
        {FixedDecimals, 15, true, 99.995, u"99.995000000000005"},
        {FixedDecimals, 15, true, 999999.5, u"999999.500000000000000"},
        {FixedDecimals, 10, true, 9999999.0, u"9999999.0000000000"},
        {FixedDecimals, 15, true, 1e-300, u"1.000000000000000x10⁻³⁰⁰"},
        {FixedDecimals, 15, true, 1.0 / 3, u"0.333333333333333"},
        {FixedDecimals, 2, false, 1e21, u"1000000000000000000000.00"},
        {FixedDecimals, 2, false, 1e15 + 0.3, u"1000000000000000.25"},
        {FixedDecimals, 6, false, 1e22, u"10000000000000000000000.000000"},
        {FixedDecimals, 2, false, 1e23, u"99999999999999991611392.00"},
        {Scientific, 15, true, 1e-300, u"1.00000000000000x10⁻³⁰⁰"},
        {SignificantFigures, 15, true, 1e-300, u"1.00000000000000x10⁻³⁰⁰"},
        // Ordinary texts round the binary value: 0.045 and 0.015 lie below their halves.
        {FixedDecimals, 2, true, 0.045, u"0.04"},
        {FixedDecimals, 2, true, 2.675, u"2.67"},
        {FixedDecimals, 2, true, 0.015, u"0.01"},
        {SignificantFigures, 3, true, 9.996, u"10.0"},
    };
    for (const Case& c : cases) {
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(c.mode);
        f.SetDisplayDigitsCount(c.digits);
        f.SetAllowAutoTransitionToScientificNotation(c.autoTransition);
        EXPECT_EQ(f.GetTextualRepresentation(c.value), QString::fromUtf16(c.text)) << c.value;
    }

    ZNumberFormatter parts;
    parts.SetNumericOutputFormatMode(Engineering);
    parts.SetDisplayDigitsCount(3);
    parts.SetFixedExponent(3);
    QString mantissa, exponent;
    NumericOutputFormatMode used = DateTime;
    // The fixed exponent only moves the decimal point: the sixteen digits of 2^53 - 1 must come
    // through unchanged, three of them as decimals.
    parts.GetTextualRepresentation(9007199254740991.0, mantissa, exponent, used);
    EXPECT_EQ(mantissa, QStringLiteral("9007199254740.991"));

    ZNumberFormatter plain;
    EXPECT_EQ(plain.NumberToString(0.1, 30, false), QStringLiteral("0.100000000000000005551115123126"));
    // The double nearest to 0.025 lies just above the half, so it goes up, unlike 0.015 above.
    EXPECT_EQ(plain.NumberToString(0.025, 2, false), QStringLiteral("0.03"));
}

TEST(ZExactDecimalTest, DigitsAndRoundingOfTheBinaryValue)
{
    struct Case
    {
        double value;
        int leadingPlace;
        const char* digits; // from the leading place down
    };
    // The leading place is the power of ten of the first nonzero digit. It is 22 for 1e23, because
    // the stored value is below 10^23. Places below the last nonzero digit read as 0, as the end
    // of 12345000 shows.
    const Case cases[] = {
        {0.1, -1, "1000000000000000055511151231257827"},
        {1e23, 22, "99999999999999991611392"},
        {2.675, 0, "267499999999999982236431605997495353221893310546875"},
        {4.9e-324, -324, "494065645841246544176568792868221372365059802614324764425585682500675507270208751865"},
        {1.7976931348623157e308, 308, "17976931348623157081452742373170435679807056752584"},
        {12345.0, 4, "12345000"},
    };
    for (const Case& c : cases) {
        ZExactDecimal exact(c.value);
        ASSERT_FALSE(exact.IsZero());
        EXPECT_EQ(exact.LeadingPlace(), c.leadingPlace) << c.value;
        std::string digits;
        for (size_t i = 0; i < std::string(c.digits).size(); ++i)
            digits += char('0' + exact.DigitAt(c.leadingPlace - int(i)));
        EXPECT_EQ(digits, c.digits) << c.value;
    }

    ZExactDecimal nines(9.9996);
    // Rounding at the third decimal carries through every nine, so 9.9996 becomes 10.000 and the
    // leading place moves from 0 to 1. The dropped digit 6 at place -4 must read as 0 afterwards.
    nines.RoundAt(-3);
    EXPECT_EQ(nines.LeadingPlace(), 1);
    EXPECT_EQ(nines.DigitAt(1), 1);
    EXPECT_EQ(nines.DigitAt(0), 0);
    EXPECT_EQ(nines.DigitAt(-3), 0);
    EXPECT_EQ(nines.DigitAt(-4), 0);

    ZExactDecimal below(0.00049);
    // 0.00049 is under half a thousandth, so nothing is left, and the result has to count as zero
    // rather than keep an old leading place.
    below.RoundAt(-3);
    EXPECT_TRUE(below.IsZero());
    ZExactDecimal zero(0.0);
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.DigitAt(3), 0);
}

// The texts a process has before anything installs the language's forms:
// each is checked, read back and written again; the process exits with the
// number of failures.
void CheckPlainTexts()
{
    struct Case
    {
        NumericOutputFormatMode mode;
        double value;
        const char16_t* text;
    };
    // NaN and the infinities are spelled differently here than after the defaults are installed,
    // where they read NAN and ∞.
    const Case cases[] = {
        {FixedDecimals, -2.5, u"-2.50"},
        {FixedDecimals, 0.1, u"0.10"},
        {Scientific, 1.22464680e-16, u"1.22x10⁻¹⁶"},
        {FixedDecimals, kNan, u"NaN"},
        {FixedDecimals, kInf, u"Infinity"},
        {FixedDecimals, -kInf, u"-Infinity"},
    };
    int failures = 0;
    for (const Case& c : cases) {
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(c.mode);
        const QString text = f.GetTextualRepresentation(c.value);
        bool error = true;
        const double read = ZNumberFormatter::StringToNumber(text, &error);
        ZNumberFormatter again;
        again.SetNumericOutputFormatMode(c.mode);
        // Texts are compared and not numbers: 1.22464680e-16 reads back as 1.22e-16, which differs
        // from the value but has to give the same text again. This also works for NaN.
        if (text != QString::fromUtf16(c.text) || error || again.GetTextualRepresentation(read) != text) {
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
            ++failures;
        }
    }
    // The exit code is the only result the parent test looks at, and EXPECT_EXIT needs the
    // statement to end the process; returning from here would fail the test.
    std::exit(failures);
}

// A plain TEST, because the fixture's SetUp would install the very forms that must be absent.
TEST(ZNumberFormatterPlainTextsTest, NumbersSurviveTextBeforeTheLanguageIsInstalled)
{
    // A fresh process: the statics as they are before anything installs them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program anew for this statement instead of forking a
    // process in which earlier tests have already changed the statics.
    EXPECT_EXIT(CheckPlainTexts(), ::testing::ExitedWithCode(0), "");
}
