// Number texts over a fixed, seeded sample of values and a spread of settings,
// compared with texts recorded from a known-good build: one hash per setting
// for the sample, and the explicit edge cases written out.
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include "FormatterDefaults.h"
#include "TextHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Some settings change state shared by all formatters, such as the static decimal point and the
// application's locale settings. Installing the defaults before and after keeps a test independent
// of what ran earlier.
class ZNumberFormatterReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Values whose digits sit on and around the rounding edges, then a seeded
// spread: short decimals, exact halves, binary fractions over a wide range
// of magnitudes and arbitrary bit patterns (NaNs, subnormals, huge values).
std::vector<double> SampleValues()
{
    // A hash takes in the texts in the order of this list, so adding, dropping or moving a value
    // can change all recorded hashes, also through the neighbours appended below.
    std::vector<double> v = {
        0.0, -0.0, 0.005, -0.005, 0.015, 0.025, 0.045, 1.005, 2.675, -2.675, 1.115, 9.9995, -9.9995, 9.99995,
        99.995, 999.9995, 0.5, 1.5, 2.5, -2.5, 0.05, 0.0005, 0.00005, 0.1, 0.2, 0.3, 0.7, 1.0 / 3, 2.0 / 3,
        -1.0 / 7, 999999.5, 9999999.0, 9999999.996, 1e7 - 0.005, 1e7, 123456.789, 1e15, 1e15 + 0.3, -1e15,
        123456789012345.67, 999999999999999.9, 1e16, 4503599627370497.0, 9007199254740993.0, 1e21, 1e22, 1e23,
        1e100, -1e100, 1e300, 1e307, 1e308, -1e308, 1.7976931348623157e308, 1e-4, 1e-5, 1.5e-5, 1e-7, 9.5e-7,
        1e-15, 1e-100, 1e-300, 1e-305, 1e-307, 2.2250738585072014e-308, 1e-310, 4.9e-324, -4.9e-324, kNan,
        -kNan, kInf, -kInf, 12345.0, 0.012345, 0.0098765, 19.5, 1234567.0, 45.5, -120.25, 0.96, 0.94, 45.0,
    };
    // Taken before the loop, because the loop appends to v; with v.size() as the bound it would go
    // on to make neighbours of neighbours.
    const size_t explicitCount = v.size();
    for (size_t i = 0; i < explicitCount; ++i) {
        // Zeros, infinities and NaNs get no neighbours. At the ends of the range, the largest
        // finite double steps up to infinity and 4.9e-324 steps down to zero.
        if (std::isfinite(v[i]) && v[i] != 0.0) {
            v.push_back(std::nextafter(v[i], kInf));
            v.push_back(std::nextafter(v[i], -kInf));
        }
    }

    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    // The C++ standard fixes the sequence of this generator, while the results of the library's
    // distributions may differ between implementations. Plain remainders and shifts therefore keep
    // the sample the same wherever the hashes are compared.
    std::mt19937_64 random(20201215u);
    // Uses one draw of its own, after those in its argument. A changed number or order of draws
    // shifts all later values and with them the hashes.
    auto sign = [&](double x) { return (random() & 1) ? -x : x; };
    for (int i = 0; i < 700; ++i) {
        // Up to nine digits over a power of ten up to 1e12. Both are exact, so one division gives
        // the double nearest to the decimal: 123456789 / 1e4 is 12345.6789.
        const double n = double(random() % 1000000000ull);
        v.push_back(sign(n / tens[random() % 13]));
    }
    for (int i = 0; i < 500; ++i) {
        // An odd number over 2 x 10^k is a half at the k-th decimal, for k from 1 to 8: 535 / 200
        // = 2.675 at k = 2. The stored double may lie on either side of it.
        const double n = double(2 * (random() % 100000000ull) + 1);
        const double half = n / (2 * tens[1 + random() % 8]);
        // -1, 0 or 1: the double below the quotient, the quotient itself or the double above.
        const int step = int(random() % 3) - 1;
        // Step 0 needs its own branch: 0 times infinity is NaN, and nextafter towards NaN returns
        // NaN instead of half.
        v.push_back(sign(step == 0 ? half : std::nextafter(half, step * kInf)));
    }
    for (int i = 0; i < 700; ++i) {
        // The shift leaves 53 random bits, a full double's precision, for a fraction between 1 and
        // 2.
        const double fraction = 1.0 + double(random() >> 11) * 0x1.0p-53;
        // Powers from -70 to 70 give magnitudes from about 8.5e-22 to 2.4e21, well past both ends
        // of the range that is written without an exponent.
        v.push_back(sign(std::ldexp(fraction, int(random() % 141) - 70)));
    }
    for (int i = 0; i < 400; ++i)
        v.push_back(FromBits(random()));
    return v;
}

// Cached, Const and Parts are overloads of GetTextualRepresentation, which Format tells apart by
// constness and arguments; NumberToString takes its decimals with the call.
enum class Route { Cached, Const, Parts, NumberToString };

// The name ties a setting to its recorded hash and to the rows of EdgeTexts, so it must be unique:
// a second setting of the same name would overwrite the first one's hash.
struct Setting
{
    const char* name;
    Route route;
    // May change shared state besides the formatter it receives, so the defaults have to be
    // installed again before the next setting is applied.
    std::function<void(ZNumberFormatter&)> apply;
    // Format reads this and allowExponent on the NumberToString route alone; elsewhere the digits
    // come from apply.
    int decimals = 0;
    bool allowExponent = false;
};

std::function<void(ZNumberFormatter&)> Mode(NumericOutputFormatMode mode, int digits, bool autoTransition = true)
{
    // The arguments are captured by copy because the function runs long after Mode has returned.
    return [=](ZNumberFormatter& f) {
        f.SetNumericOutputFormatMode(mode);
        f.SetDisplayDigitsCount(digits);
        f.SetAllowAutoTransitionToScientificNotation(autoTransition);
    };
}

std::function<void(ZNumberFormatter&)> FixedExponent(NumericOutputFormatMode mode, int digits, int exponent)
{
    return [=](ZNumberFormatter& f) {
        // Mode sets the base, with the switch to scientific notation allowed, and the exponent is
        // added to it. The Parts settings use this with zero, positive and negative exponents.
        Mode(mode, digits)(f);
        f.SetFixedExponent(exponent);
    };
}

std::vector<Setting> Settings()
{
    // The band reaches from -0.01 to 0.01, so the sample has values inside it, such as 0.005 and
    // -0.005, and values just outside, such as 0.015.
    auto zeroLevel = [](NumericOutputFormatMode mode, int digits) {
        return [=](ZNumberFormatter& f) {
            Mode(mode, digits)(f);
            f.SetAllowZeroThresholdDetection(true);
            f.SetZeroLevelThresholds(-0.01, 0.01);
        };
    };
    // With limits of -100 and 100 the sample has values on both sides, such as 45.5 and -120.25.
    // The three settings built here differ in the action alone.
    auto range = [](RangeValidationActions action) {
        return [=](ZNumberFormatter& f) {
            f.SetAllowedRanges(-100, 100);
            f.SetPerformRangeValidation(true, action);
        };
    };
    // Scientific mode is the base because it shows an exponent even where the power is zero, as in
    // 0.00x10⁰, so the style is visible in the finite values.
    auto exponentStyle = [](ScientificNotationExponentFormatMode format, bool superscript) {
        return [=](ZNumberFormatter& f) {
            Mode(Scientific, 3)(f);
            f.SetExponentFormat(format);
            f.SetSuperscriptExponent(superscript);
        };
    };
    // Sets the layout alone; mode and digits stay as a new formatter has them.
    auto negative = [](int layout) {
        return [=](ZNumberFormatter& f) { f.SetNegativeNumberFormat(layout); };
    };
    // The limit is the one difference between the latitude and longitude settings: 90 or 180 on
    // both sides of zero.
    auto coordinates = [](double limit) {
        return [=](ZNumberFormatter& f) {
            f.SetNumericOutputFormatMode(LatitudeLongitude);
            f.SetAllowedRanges(-limit, limit);
        };
    };
    return {
        {"fixed0", Route::Cached, Mode(FixedDecimals, 0)},
        {"fixed1", Route::Cached, Mode(FixedDecimals, 1)},
        {"fixed2", Route::Cached, Mode(FixedDecimals, 2)},
        {"fixed3", Route::Cached, Mode(FixedDecimals, 3)},
        {"fixed6", Route::Cached, Mode(FixedDecimals, 6)},
        {"fixed10", Route::Cached, Mode(FixedDecimals, 10)},
        {"fixed15", Route::Cached, Mode(FixedDecimals, 15)},
        {"fixed2-noswitch", Route::Cached, Mode(FixedDecimals, 2, false)},
        {"fixed6-noswitch", Route::Cached, Mode(FixedDecimals, 6, false)},
        {"significant1", Route::Cached, Mode(SignificantFigures, 1)},
        {"significant2", Route::Cached, Mode(SignificantFigures, 2)},
        {"significant3", Route::Cached, Mode(SignificantFigures, 3)},
        {"significant6", Route::Cached, Mode(SignificantFigures, 6)},
        {"significant10", Route::Cached, Mode(SignificantFigures, 10)},
        {"significant15", Route::Cached, Mode(SignificantFigures, 15)},
        {"significant6-noswitch", Route::Cached, Mode(SignificantFigures, 6, false)},
        {"scientific1", Route::Cached, Mode(Scientific, 1)},
        {"scientific3", Route::Cached, Mode(Scientific, 3)},
        {"scientific6", Route::Cached, Mode(Scientific, 6)},
        {"scientific15", Route::Cached, Mode(Scientific, 15)},
        {"engineering0", Route::Cached, Mode(Engineering, 0)},
        {"engineering3", Route::Cached, Mode(Engineering, 3)},
        {"engineering6", Route::Cached, Mode(Engineering, 6)},
        {"thresholds",
         Route::Cached,
         [](ZNumberFormatter& f) { f.SetScientificNotationExponentTransitionThresholds(-2, 3); }},
        {"parentheses", Route::Cached, negative(Parentheses)},
        {"sign-space-before", Route::Cached, negative(SignSpaceBefore)},
        {"sign-after", Route::Cached, negative(SignAfter)},
        {"sign-space-after", Route::Cached, negative(SignSpaceAfter)},
        {"e-notation", Route::Cached, exponentStyle(EToThe, false)},
        {"x10-caret", Route::Cached, exponentStyle(X10ToThe, false)},
        {"star10-caret", Route::Cached, exponentStyle(Star10ToThe, false)},
        {"star10-superscript", Route::Cached, exponentStyle(Star10ToThe, true)},
        {"zero-fixed2", Route::Cached, zeroLevel(FixedDecimals, 2)},
        {"zero-significant3", Route::Cached, zeroLevel(SignificantFigures, 3)},
        {"zero-scientific3", Route::Cached, zeroLevel(Scientific, 3)},
        {"zero-engineering3", Route::Cached, zeroLevel(Engineering, 3)},
        {"range-marker", Route::Cached, range(ShowRangeMarker)},
        {"range-asterisks", Route::Cached, range(ShowAsterisks)},
        {"range-clamp", Route::Cached, range(ClampToRange)},
        {"accuracy",
         Route::Cached,
         [](ZNumberFormatter& f) {
             f.SetShowAccuracy(true);
             f.SetAccuracy(0.0123);
         }},
        {"decimal-comma", Route::Cached, [](ZNumberFormatter&) { ZNumberFormatter::mDecimalPoint = ","; }},
        {"native-digits",
         Route::Cached,
         [](ZNumberFormatter& f) {
             // The ten characters run from zero to nine in order of value. They go into the shared
             // application settings, while the switch that turns substitution on belongs to the
             // formatter, so this setting needs both.
             ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mNonEuropeanNumerals =
                 QString::fromUtf16(u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669");
             f.SetSubstituteNationalizedDigits(true);
         }},
        {"latitude", Route::Cached, coordinates(90)},
        {"longitude", Route::Cached, coordinates(180)},
        {"const-fixed2", Route::Const, Mode(FixedDecimals, 2)},
        {"const-significant6", Route::Const, Mode(SignificantFigures, 6)},
        {"const-x10-locale",
         Route::Const,
         [](ZNumberFormatter& f) {
             // This changes the shared locale settings, not the formatter. The recorded hash
             // equals that of scientific3, so the const route is expected to write the same texts
             // here as the cached route does with its x10 exponents.
             ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode("arx", 1, 0);
             Mode(Scientific, 3)(f);
         }},
        {"parts-scientific", Route::Parts, FixedExponent(Scientific, 3, 0)},
        {"parts-fixed2", Route::Parts, FixedExponent(FixedDecimals, 2, 0)},
        {"parts-scientific+3", Route::Parts, FixedExponent(Scientific, 3, 3)},
        {"parts-scientific-3", Route::Parts, FixedExponent(Scientific, 3, -3)},
        {"parts-fixed2+3", Route::Parts, FixedExponent(FixedDecimals, 2, 3)},
        {"parts-fixed2-3", Route::Parts, FixedExponent(FixedDecimals, 2, -3)},
        {"parts-significant3+6", Route::Parts, FixedExponent(SignificantFigures, 3, 6)},
        {"parts-significant3-3", Route::Parts, FixedExponent(SignificantFigures, 3, -3)},
        {"parts-engineering3+3", Route::Parts, FixedExponent(Engineering, 3, 3)},
        {"parts-engineering3-6", Route::Parts, FixedExponent(Engineering, 3, -6)},
        {"parts-zero-fixed2+3",
         Route::Parts,
         [](ZNumberFormatter& f) {
             // Starts from the same base as parts-fixed2+3, so a difference between the two comes
             // from the zero band set next.
             FixedExponent(FixedDecimals, 2, 3)(f);
             f.SetAllowZeroThresholdDetection(true);
             f.SetZeroLevelThresholds(-0.01, 0.01);
         }},
        {"plain0", Route::NumberToString, [](ZNumberFormatter&) {}, 0, false},
        {"plain2", Route::NumberToString, [](ZNumberFormatter&) {}, 2, false},
        {"plain6-exponent", Route::NumberToString, [](ZNumberFormatter&) {}, 6, true},
        {"plain2-exponent", Route::NumberToString, [](ZNumberFormatter&) {}, 2, true},
    };
}

// Gives one string per value whatever the route, so hashes and edge cases can treat all settings
// alike. The formatter is not const, because the cached route stores the value in it.
QString Format(ZNumberFormatter& f, const Setting& s, double value)
{
    switch (s.route) {
    case Route::Cached: return f.GetTextualRepresentation(value);
    // Without the cast, overload resolution would pick the caching version for a non-const f and
    // this route would repeat the first one.
    case Route::Const: return static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation(value);
    case Route::Parts: {
        // Marker texts instead of empty strings: if the call leaves a part untouched, "m" or "e"
        // appears in the result and changes the hash.
        QString mantissa = QStringLiteral("m"), exponent = QStringLiteral("e");
        // Starts as a mode that no Parts setting selects, so an output that was not written can be
        // told from a real one.
        NumericOutputFormatMode used = DateTime;
        const QString text = f.GetTextualRepresentation(value, mantissa, exponent, used);
        // Joins the returned text, both parts and the mode reported back, so a change in any of
        // the four outputs reaches the hash. The bars keep the parts apart: "1" and "23" differ
        // from "12" and "3".
        return text + QLatin1Char('|') + mantissa + QLatin1Char('|') + exponent + QLatin1Char('|')
            + QString::number(int(used));
    }
    case Route::NumberToString: return f.NumberToString(value, s.decimals, s.allowExponent);
    }
    return QString();
}

// Recorded from the known-good build; a changed text changes its setting's hash.
// The settings whose texts run longer than a double's precision (15 decimals,
// no switch to scientific notation, fixed exponents) were recorded again when
// their digits became the value's exact digits instead of drifting.
const std::map<std::string, std::uint64_t> kExpectedHashes = {
    {"accuracy", 0x770e5da80b1c8669ull},
    {"const-fixed2", 0xf294db127894badcull},
    {"const-significant6", 0x2c7a2f0f54ca2c39ull},
    {"const-x10-locale", 0x05c573847c09f430ull},
    {"decimal-comma", 0x343e05521028f547ull},
    {"e-notation", 0x9763146605dd2966ull},
    {"engineering0", 0x7e493ac7cdcc22b8ull},
    {"engineering3", 0x0336aa67f2a9bc0full},
    {"engineering6", 0xe04f968e5cb85d87ull},
    {"fixed0", 0x5c2d83527fb03cbaull},
    {"fixed1", 0x2eb6959810860f6eull},
    {"fixed10", 0xd6c4772cd6d16455ull},
    {"fixed15", 0xfe27dbc9bcfcb86dull},
    {"fixed2", 0xd3545f9fbb0f19e5ull},
    {"fixed2-noswitch", 0x49e8a08f8992b81full},
    {"fixed3", 0x59606f7f9d4e4534ull},
    {"fixed6", 0xc887c39492fee073ull},
    {"fixed6-noswitch", 0x2f2e7c0f3ae74493ull},
    {"latitude", 0xbbde14720c7b74b8ull},
    {"longitude", 0xd5b6411f2abfa430ull},
    {"native-digits", 0x867078467000c2a9ull},
    {"parentheses", 0x59986b878b5edb1dull},
    {"parts-engineering3+3", 0xdc20138c9166977bull},
    {"parts-engineering3-6", 0xe0e708cd1030f0e2ull},
    {"parts-fixed2", 0xc202a2391859e94aull},
    {"parts-fixed2+3", 0x5ec5c4ab301e73e4ull},
    {"parts-fixed2-3", 0x9b3a16fbcb490e35ull},
    {"parts-scientific", 0xf455d1377fec0bf1ull},
    {"parts-scientific+3", 0x2de0d4bc48114b3cull},
    {"parts-scientific-3", 0x063860d0e5fca805ull},
    {"parts-significant3+6", 0x0a21c9599cdf1174ull},
    {"parts-significant3-3", 0x063860d0e5fca805ull},
    {"parts-zero-fixed2+3", 0x8f5f0eaa364658fcull},
    {"plain0", 0x870552671f5c75f7ull},
    {"plain2", 0xbbf5d4a94d61dae6ull},
    {"plain2-exponent", 0x3b6ce0d8de99d194ull},
    {"plain6-exponent", 0x65392291661e4a37ull},
    {"range-asterisks", 0x8a90a45266c13845ull},
    {"range-clamp", 0xdc40f26a1632dddaull},
    {"range-marker", 0xd1324b6fcf648949ull},
    {"scientific1", 0xccaa69995f9f26e1ull},
    {"scientific15", 0x58b718fb1fa6a71full},
    {"scientific3", 0x05c573847c09f430ull},
    {"scientific6", 0x7de190cbde15732aull},
    {"sign-after", 0xd23fe2c21c59f245ull},
    {"sign-space-after", 0xe07e33709a7e336dull},
    {"sign-space-before", 0xaf820ed887fb7bedull},
    {"significant1", 0xb7eb1aba164b793dull},
    {"significant10", 0x71dc40729008ec45ull},
    {"significant15", 0x22bce6c4e894efb2ull},
    {"significant2", 0x31ecb87d111f6a60ull},
    {"significant3", 0x68c5169ce58faa58ull},
    {"significant6", 0xd59b06002a65b700ull},
    {"significant6-noswitch", 0x0a86fd2b8353b4c9ull},
    {"star10-caret", 0x169e6e4023917812ull},
    {"star10-superscript", 0xb9965989289e82daull},
    {"thresholds", 0x502da6b24c0c304full},
    {"x10-caret", 0x76ad0f1126820598ull},
    {"zero-engineering3", 0xcb22ea82ac911339ull},
    {"zero-fixed2", 0x89e0b4e2693bd29aull},
    {"zero-scientific3", 0xcb55ba3d93b9e46full},
    {"zero-significant3", 0x22cba1081baf6b46ull},
};

} // namespace

TEST_F(ZNumberFormatterReferenceTest, SampleTextsAreUnchanged)
{
    const std::vector<double> values = SampleValues();
    std::map<std::string, std::uint64_t> actual;
    for (const Setting& s : Settings()) {
        // Must come before the formatter is made and the setting applied: decimal-comma,
        // native-digits and const-x10-locale leave shared state changed, which would alter the
        // texts of the settings after them.
        OstranaTest::InstallFormatterDefaults();
        // One formatter serves the whole sample of a setting, so the cached route must replace the
        // earlier value's text each time.
        ZNumberFormatter f;
        s.apply(f);
        // One running hash covers all texts of the setting. It tells that something changed but
        // not which value did; the written-out cases of EdgeTexts help to find that.
        Fnv hash;
        for (const double value : values)
            hash.Add(Format(f, s, value));
        actual[s.name] = hash.h;
    }
    // The last setting may have changed shared state, so the defaults are back in place before the
    // results are compared.
    OstranaTest::InstallFormatterDefaults();
    ExpectHashes(actual, kExpectedHashes);
}

TEST_F(ZNumberFormatterReferenceTest, EdgeTexts)
{
    struct Case
    {
        // Has to be a name from Settings(), which brings its route and options with it.
        const char* setting;
        double value;
        const char16_t* text;
    };
    // Some rows show the stored double and not the literal: 1e15 + 0.3 becomes
    // 1000000000000000.25, as doubles there lie 0.125 apart. Others show the sign following the
    // rounded digits: -0.004 is 0.00 with two decimals but -0.004000 with six.
    const Case cases[] = {
        {"fixed2", 0.005, u"0.01"},
        {"fixed2", 0.015, u"0.01"},
        {"fixed2", 2.675, u"2.67"},
        {"fixed2", -2.675, u"-2.67"},
        {"fixed2", 1.005, u"1.00"},
        {"fixed2", 9.9995, u"10.00"},
        {"fixed2", 99.995, u"100.00"},
        {"fixed2", 9999999.996, u"10000000.00"},
        {"fixed2", 1e15, u"1.00x10¹⁵"},
        {"fixed2", 1e-5, u"1.00x10⁻⁵"},
        {"fixed2", 1e-310, u"0.00"},
        {"fixed2", -0.0, u"0.00"},
        {"fixed2", -0.004, u"0.00"},
        {"fixed2", kNan, u"NAN"},
        {"fixed2", -kInf, u"-∞"},
        {"fixed0", 0.5, u"1"},
        {"fixed0", 2.5, u"3"},
        {"fixed6", 9.9995, u"9.999500"},
        {"fixed6", 123456789012345.67, u"1.234568x10¹⁴"},
        {"fixed6", -0.004, u"-0.004000"},
        {"fixed6", 1.0 / 3, u"0.333333"},
        {"fixed15", 99.995, u"99.995000000000005"},
        {"fixed15", 999999.5, u"999999.500000000000000"},
        {"fixed15", 1e-300, u"1.000000000000000x10⁻³⁰⁰"},
        {"fixed2-noswitch", 1e15 + 0.3, u"1000000000000000.25"},
        {"fixed2-noswitch", 123456789012345.67, u"123456789012345.67"},
        {"fixed2-noswitch", 1e21, u"1000000000000000000000.00"},
        {"significant6", 0.005, u"0.00500000"},
        {"significant6", 2.675, u"2.67500"},
        {"significant6", 999999.5, u"1000000"},
        {"significant6", 9999999.996, u"10000000"},
        {"significant6", 123456789012345.67, u"1.23457x10¹⁴"},
        {"significant6", -0.0, u"0.00000"},
        {"significant3", 9.9995, u"10.0"},
        {"significant3", 999999.5, u"1000000"},
        {"scientific3", 1e-310, u"0.00x10⁰"},
        {"scientific3", -0.004, u"-4.00x10⁻³"},
        {"engineering3", 999999.5, u"1.000x10⁶"},
        {"engineering3", 123456789012345.67, u"123.457x10¹²"},
        {"engineering3", 0.5, u"500.000x10⁻³"},
    };
    // Looks settings up by name, so the edge cases run with the very settings that are hashed and
    // need no second description of them.
    std::map<std::string, Setting> settings;
    for (const Setting& s : Settings())
        settings.emplace(s.name, s);
    for (const Case& c : cases) {
        // Rows change setting from one to the next, so shared state is reset for each, and a new
        // formatter keeps a case free of the value before it.
        OstranaTest::InstallFormatterDefaults();
        // at() throws for an unknown name, so a misspelt row fails the test instead of running
        // with an empty setting.
        const Setting& s = settings.at(c.setting);
        ZNumberFormatter f;
        s.apply(f);
        EXPECT_EQ(Format(f, s, c.value), QString::fromUtf16(c.text)) << c.setting << " " << c.value;
    }
}
