// The texts WriteTextualRepresentation writes (the route of table cells and
// exports) for every mode and digit count, over values on and around the
// rounding edges: one hash per setting, recorded from a known-good build. And
// the digit check of ZExactDecimal against the test's own exact rounding.
#include "Formatting/ZExactDecimal.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"

#include "ExactDecimalReference.h"
#include "FormatterDefaults.h"
#include "TextHash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

class ZNumberWriteTextTest : public ::testing::Test
{
protected:
    // The comma and language styles below change shared statics, so each test starts from the
    // defaults and leaves them behind.
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Zero, signs, the largest and smallest magnitudes, NaN and infinities, the
// halves of every decimal place from 10^-16 to 10^16 with their neighbours,
// the sample times and values of a recording, and a seeded spread.
std::vector<double> Values()
{
    // The order and number of values are part of the recorded hashes: each hash runs over the
    // texts in this order, so a value added, removed or moved anywhere in this function changes
    // the hash of every style. The digit check also takes its first 300 values from the front.
    std::vector<double> v = {0.0,     -0.0,    kNan,   -kNan,  kInf,    -kInf,  1.7976931348623157e308,
                             -1.7976931348623157e308,  2.2250738585072014e-308, 4.9e-324, -4.9e-324, 1e-310,
                             1e308,   1e-307,  1e300,  1e-300, 1e22,    1e23,   9007199254740993.0,
                             0.5,     1.5,     2.5,    -2.5,   0.05,    0.005,  0.0005, 1.005,  2.675,
                             -2.675,  9.9995,  99.995, 999.9995, 9999999.996, 1.0 / 3, -2.0 / 3, 0.1, 0.2, 0.3};
    // Each place adds 46 values. At place -3, for example, 12.5 gives 0.0125, a half at three
    // decimals, and 9.5 or 99.5 give halves whose rounding carries into a new digit.
    for (int place = -16; place <= 16; ++place) {
        const double unit = std::pow(10.0, place);
        for (const double digits : {0.5, 1.5, 2.5, 4.5, 9.5, 99.5, 12.5, 999.5, 9999.5, 123456.5}) {
            // The product is itself rounded, so it may fall on either side of the true half. The
            // neighbours above and below make sure that both directions of rounding are met.
            const double half = digits * unit;
            for (const double x : {half, -half, std::nextafter(half, kInf), std::nextafter(half, -kInf)})
                v.push_back(x);
        }
        // Values at a power of ten, right beside it, and just below the next one, where rounding
        // to fewer digits carries into a new leading digit.
        for (const double x : {unit, -unit, std::nextafter(unit, kInf), std::nextafter(unit, 0.0),
                               10.0 * unit - unit / 1e6, 9.999999999 * unit})
            v.push_back(x);
    }
    // The values are computed as products and not written as literals, so they bring the small
    // errors that such arithmetic leaves. The first pass adds zeros of both signs.
    for (unsigned i = 0; i < 3000; i += 19) {
        const double t = 0.01 * i;
        v.push_back(t);
        v.push_back(2.0 * t);
        v.push_back(3.0 * t);
        v.push_back(-0.001 * i);
        v.push_back(0.001 * double(i) * 0.6180339887498949);
    }
    // The standard fixes the output of mt19937_64 for a given seed, but not that of the library's
    // distributions. That is why raw draws with remainders are used here: the hashes need the same
    // values everywhere.
    std::mt19937_64 random(20261217u);
    // One entry for each remainder of 14 used below. These powers are exact as doubles, so each
    // quotient is rounded only once. With up to ten digits in n, the results range from zero and
    // 1e-13 to just under 1e10.
    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
    for (int i = 0; i < 300; ++i) {
        const double n = double(random() % 10000000000ull);
        v.push_back(((random() & 1) ? -n : n) / tens[random() % 14]);
    }
    for (int i = 0; i < 300; ++i) {
        // A significand from 1 to 2 with 53 random bits, scaled by 2^-80 to 2^80, so magnitudes
        // lie between about 8e-25 and 2.4e24. Unlike the loop above, this one adds positive values
        // only.
        const double fraction = 1.0 + double(random() >> 11) * 0x1.0p-53;
        v.push_back(std::ldexp(fraction, int(random() % 161) - 80));
    }
    for (int i = 0; i < 150; ++i)
        v.push_back(FromBits(random()));
    return v;
}

// One formatter setup and the key of its hash. The name has to be unique and has to match an entry
// of kExpected. comma and x10 are not formatter options: the test applies them through the shared
// statics.
struct Style
{
    std::string name;
    NumericOutputFormatMode mode;
    int digits;
    bool autoTransition;
    int negative;
    bool comma;
    bool x10;
};

std::vector<Style> Styles()
{
    std::vector<Style> styles;
    // first is the smallest digit count tested: significant and scientific start at 1, while fixed
    // and engineering also run with 0.
    const struct
    {
        NumericOutputFormatMode mode;
        const char* name;
        int first;
    } modes[] = {{FixedDecimals, "fixed", 0}, {SignificantFigures, "significant", 1}, {Scientific, "scientific", 1},
                 {Engineering, "engineering", 0}};
    // Four modes with counts up to 15 give 62 styles, and the nine added below make 71, one for
    // each entry of kExpected. A new style needs a recorded hash as well.
    for (const auto& m : modes)
        for (int digits = m.first; digits <= 15; ++digits)
            styles.push_back({std::string(m.name) + std::to_string(digits), m.mode, digits, true, SignBefore, false,
                              false});
    styles.push_back({"fixed3-noswitch", FixedDecimals, 3, false, SignBefore, false, false});
    styles.push_back({"fixed12-noswitch", FixedDecimals, 12, false, SignBefore, false, false});
    styles.push_back({"significant4-noswitch", SignificantFigures, 4, false, SignBefore, false, false});
    styles.push_back({"fixed3-comma", FixedDecimals, 3, true, SignBefore, true, false});
    styles.push_back({"significant5-comma", SignificantFigures, 5, true, SignBefore, true, false});
    styles.push_back({"fixed3-parentheses", FixedDecimals, 3, true, Parentheses, false, false});
    styles.push_back({"fixed2-sign-space-after", FixedDecimals, 2, true, SignSpaceAfter, false, false});
    styles.push_back({"scientific4-x10", Scientific, 4, true, SignBefore, false, true});
    styles.push_back({"fixed3-x10", FixedDecimals, 3, true, SignBefore, false, true});
    return styles;
}

// Recorded from the known-good build.
const std::map<std::string, std::uint64_t> kExpected = {
    {"engineering0", 0x9c831ef45d13b9cdull},
    {"engineering1", 0x504d29256c0fff23ull},
    {"engineering10", 0xb644cfee9f09e5b4ull},
    {"engineering11", 0x7af936ee802d30f0ull},
    {"engineering12", 0xd1740cd5617b54ebull},
    {"engineering13", 0xa9d39e42825eec6aull},
    {"engineering14", 0x50eb20de0c630933ull},
    {"engineering15", 0xcf673dd02219a2d4ull},
    {"engineering2", 0x3d115af667b2972full},
    {"engineering3", 0xd56e8fa1b440b7c5ull},
    {"engineering4", 0x03b6fbd6334a1ef4ull},
    {"engineering5", 0x12d860cf59335304ull},
    {"engineering6", 0x8e55318e1b629484ull},
    {"engineering7", 0x6441c10208019334ull},
    {"engineering8", 0x86c659360385e8e0ull},
    {"engineering9", 0xeb3de2d9c2c6ced0ull},
    {"fixed0", 0xad81f1c5675764f0ull},
    {"fixed1", 0x3098a2a572cc7537ull},
    {"fixed10", 0xc8f3489ed4751cddull},
    {"fixed11", 0xbe3128af4dbcaa7dull},
    {"fixed12", 0xef15847199bf5e7full},
    {"fixed12-noswitch", 0x180cfa1779114428ull},
    {"fixed13", 0x285c2652b25b98e3ull},
    {"fixed14", 0xf598b0fa7b34ff1cull},
    {"fixed15", 0x7735d72d06f7e709ull},
    {"fixed2", 0x835b9da7b56c5119ull},
    {"fixed2-sign-space-after", 0x4d5d20f6d4a399f1ull},
    {"fixed3", 0xadd14e604a256039ull},
    {"fixed3-comma", 0xf499d4c43d69b15full},
    {"fixed3-noswitch", 0x744b8dee80204e0full},
    {"fixed3-parentheses", 0x74da5feb7cec4195ull},
    {"fixed3-x10", 0xe4791cf2e6c03685ull},
    {"fixed4", 0xf97fab16c839b53eull},
    {"fixed5", 0x44c0f44c53c770a3ull},
    {"fixed6", 0xe219ce8b38fcbaeaull},
    {"fixed7", 0x907e52c4ea0ce500ull},
    {"fixed8", 0x1f9717971a526393ull},
    {"fixed9", 0xeec25471a000e14full},
    {"scientific1", 0x46d4ef99dac28587ull},
    {"scientific10", 0xc0dcfa7a8a1ed2d4ull},
    {"scientific11", 0xeac4ead725571c6cull},
    {"scientific12", 0xa1cd3d3a99592df2ull},
    {"scientific13", 0x01fc3125e6bb58beull},
    {"scientific14", 0xc2f408c98ebdf26full},
    {"scientific15", 0xc105e32940a2559eull},
    {"scientific2", 0xe7c52d5364c3cbcbull},
    {"scientific3", 0x3baf31ef0ad530e7ull},
    {"scientific4", 0x8d8153e0e72c9d1eull},
    {"scientific4-x10", 0x8dda39d4371d8c63ull},
    {"scientific5", 0x3b6790a226f85b0dull},
    {"scientific6", 0x17757afbeb86056cull},
    {"scientific7", 0xe9f283fdcbbd28e7ull},
    {"scientific8", 0x86c119241d37309eull},
    {"scientific9", 0x1baf0a052fa5e267ull},
    {"significant1", 0x969f70f345d0d42eull},
    {"significant10", 0xf302eea5b96a81a4ull},
    {"significant11", 0x6b0b9f8e6b52c1bcull},
    {"significant12", 0x1e1a4533ae2189baull},
    {"significant13", 0xa4da7ddcad1fc246ull},
    {"significant14", 0x41dd634a1db17fa7ull},
    {"significant15", 0x29f85214bb18662eull},
    {"significant2", 0x667fb8acf2e9b49dull},
    {"significant3", 0x32b1b6dee70b5d7full},
    {"significant4", 0x100104c9ae331044ull},
    {"significant4-noswitch", 0x8b5a0cb3607885f8ull},
    {"significant5", 0xb9a4262d11e1fb5dull},
    {"significant5-comma", 0x3a64117bf289399full},
    {"significant6", 0xe560e661bec42ca8ull},
    {"significant7", 0x5fdc3a995a775124ull},
    {"significant8", 0xe7480adecb62206full},
    {"significant9", 0x414a45fe22450460ull},
};

} // namespace

TEST_F(ZNumberWriteTextTest, TextsOfEveryDigitSettingAreUnchanged)
{
    const std::vector<double> values = Values();
    std::map<std::string, std::uint64_t> actual;
    for (const Style& s : Styles()) {
        // Undoes the comma or the forced language of the style before. It has to come before the
        // two conditions below, or it would wipe out what they set.
        OstranaTest::InstallFormatterDefaults();
        if (s.comma)
            ZNumberFormatter::mDecimalPoint = QStringLiteral(",");
        if (s.x10)
            ZLocaleSettings::sLocaleSettingsInstance.ForceLanguageCode("arx", 1, 0);
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(s.mode);
        f.SetDisplayDigitsCount(s.digits);
        f.SetAllowAutoTransitionToScientificNotation(s.autoTransition);
        f.SetNegativeNumberFormat(s.negative);
        Fnv hash;
        // One text written over again and again, as a table cell is.
        QString text;
        // The text from the previous value is still in the string when the next is written. A
        // character left over from a longer text would show both in the hash and in the comparison
        // with the const route.
        for (const double value : values) {
            f.WriteTextualRepresentation(value, text);
            hash.Add(text);
            // A hash tells only which style changed. This comparison names the value, though only
            // where the two routes differ; a change they share shows up in the hash alone.
            EXPECT_EQ(text, static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation(value)) << s.name << " " << value;
        }
        actual[s.name] = hash.h;
    }
    OstranaTest::InstallFormatterDefaults();
    ExpectHashes(actual, kExpected);
}

TEST_F(ZNumberWriteTextTest, EdgeTextsOfFixedDecimals)
{
    struct Case
    {
        int decimals;
        double value;
        const char16_t* text;
    };
    // At three decimals 0.0005 and 1e7 switch to an exponent, while 0.0015 and 9999999.0 stay
    // plain; at one decimal 0.05 does not switch and rounds to 0.1. A value that rounds to zero
    // loses its minus sign, so -0.4 gives "0". 1.0005 rounds down and 2.0005 up, because their
    // stored values lie below and above the half.
    const Case cases[] = {
        {3, 0.0, u"0.000"},
        {3, -0.0, u"0.000"},
        {3, 0.0005, u"5.000E-4"},
        {3, 0.0015, u"0.002"},
        {3, -0.0005, u"-5.000E-4"},
        {3, 1.0005, u"1.000"},
        {3, 2.0005, u"2.001"},
        {3, 9999.9995, u"9999.999"},
        {3, 0.07, u"0.070"},
        {3, 29.97, u"29.970"},
        {3, 1e-4, u"1.000E-4"},
        {3, 1e7, u"1.000E+7"},
        {3, 9999999.0, u"9999999.000"},
        {0, 0.5, u"1"},
        {0, -0.4, u"0"},
        {0, 9.5, u"10"},
        {1, 0.05, u"0.1"},
        {1, 0.25, u"0.3"},
        {15, 0.1, u"0.100000000000000"},
        {3, kNan, u"NAN"},
        {3, kInf, u"∞"},
    };
    for (const Case& c : cases) {
        OstranaTest::InstallFormatterDefaults();
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(FixedDecimals);
        f.SetFixedPrecision(c.decimals);
        // The old content is longer than every expected text, so a write that fails to shorten the
        // string is noticed.
        QString text = QStringLiteral("an older, longer text");
        f.WriteTextualRepresentation(c.value, text);
        EXPECT_EQ(text, QString::fromUtf16(c.text)) << c.decimals << " " << c.value;
    }
}

namespace {

// The n digits from the place top of |value| rounded half up at roundPlace,
// from the test's own exact expansion; false where the rounded value reaches
// above top or has digits below the last written one.
bool RoundedDigits(double value, int n, int top, int roundPlace, std::string& digits)
{
    // r counts units of 10^roundPlace, so its last character stands at roundPlace and its first at
    // size - 1 + roundPlace. For 9.96 rounded at place -1, r is "100", a hundred tenths, and its
    // first digit is at place 1. With top 0 that does not fit and the answer is false; with top 1
    // it does.
    const std::string r = ExactReference::RoundedAt(ExactReference::Expand(value), roundPlace);
    // Zero is let through first. Its single character would otherwise count as a digit at
    // roundPlace and be refused wherever roundPlace lies above top, although zero fits any row of
    // digits.
    if (r != "0" && int(r.size()) - 1 + roundPlace > top)
        return false;
    // Places below the last written digit (a rounding that carried) hold zeros only.
    for (int place = roundPlace; place < top - n + 1; ++place) {
        // For 4.75 with one digit from place 0, rounded at -1, r is "48" and the 8 cannot be
        // written, so the answer is false. For 9.96 with two digits from place 1, r is "100"; the
        // part below the last digit is 0 and "10" is right.
        const int fromRight = place - roundPlace;
        if (fromRight < int(r.size()) && r[r.size() - 1 - size_t(fromRight)] != '0')
            return false;
    }
    // Places outside r keep this zero: those above its first digit, and those below roundPlace
    // when the rounding is coarser than the last written digit.
    digits.assign(size_t(n), '0');
    for (int i = 0; i < n; ++i) {
        const int fromRight = top - i - roundPlace; // index from the last digit of r
        if (fromRight >= 0 && fromRight < int(r.size()))
            digits[size_t(i)] = r[r.size() - 1 - size_t(fromRight)];
    }
    return true;
}

// The digits one unit of the last digit up or down, wrapping around.
std::string Step(std::string digits, int by)
{
    for (int i = int(digits.size()) - 1; i >= 0; --i) {
        char& c = digits[size_t(i)];
        const bool wraps = by > 0 ? c == '9' : c == '0';
        c = wraps ? (by > 0 ? '0' : '9') : char(c + by);
        if (!wraps)
            break;
    }
    return digits;
}

} // namespace

TEST_F(ZNumberWriteTextTest, DigitCheckAcceptsExactlyTheRoundedDigits)
{
    std::mt19937_64 random(917u);
    const std::vector<double> all = Values();
    // The front of the list, with the special values and the halves of the lowest places, is used
    // whole. Of the rest each fifth value is enough, since the loops below multiply the work for
    // every value.
    std::vector<double> values(all.begin(), all.begin() + 300);
    for (size_t i = 300; i < all.size(); i += 5)
        values.push_back(all[i]);
    long long checked = 0;
    long long matched = 0;
    for (const double value : values) {
        ZExactDecimal exact(value);
        // Zero has no leading digit, so place 0 stands in for it and the positions below still
        // make sense.
        const int lead = exact.IsZero() ? 0 : exact.LeadingPlace();
        // n goes from 0 to 20 in single steps and then to 24, beyond the 17 digits that are enough
        // to identify a double and down to the case of no digits at all.
        for (int n = 0; n <= 24; n += (n < 20 ? 1 : 4)) {
            // The first digit is put at the value's leading place, then above it, where leading
            // zeros are needed, and below it, where a nonzero rounded value may not fit. The fixed
            // places are independent of the value.
            for (const int top : {lead, lead + 1, lead - 1, lead + 5, lead - 3, 0, -1, 18, -20}) {
                // The place of the last written digit. With n = 0 it lies one above top, so the
                // row is empty.
                const int last = top - n + 1;
                // At the last digit, one place above it (a carry) and below it.
                for (const int roundPlace : {last, last + 1, last - 1, last - 3, last + 2}) {
                    std::string rounded;
                    const bool fits = RoundedDigits(value, n, top, roundPlace, rounded);
                    // The rounded digits, those one and two units off, the
                    // truncated digits and a random set.
                    std::string truncated(size_t(n), '0');
                    // The value's digits simply cut off. Rounding at the last digit leaves them
                    // right when the remainder is under a half; otherwise the step up is the right
                    // one, unless it wraps past the top.
                    for (int i = 0; i < n; ++i)
                        truncated[size_t(i)] = char('0' + exact.DigitAt(top - i));
                    std::vector<std::string> candidates = {truncated, Step(truncated, 1), Step(truncated, -1)};
                    // Without a fit there is no right answer to step away from. The other
                    // candidates are still tried, and each of them must be refused.
                    if (fits) {
                        candidates.push_back(rounded);
                        candidates.push_back(Step(rounded, 1));
                        candidates.push_back(Step(rounded, -1));
                    }
                    std::string any(size_t(n), '0');
                    for (char& c : any)
                        c = char('0' + random() % 10);
                    candidates.push_back(any);
                    for (const std::string& c : candidates) {
                        // Candidates may coincide, for instance when cutting off and rounding
                        // agree, or when n is 0 and all are empty. The expected answer therefore
                        // comes from comparing the strings and not from how a candidate was made.
                        const bool expected = fits && c == rounded;
                        // An assertion and not an expectation: one error in the check would
                        // otherwise be reported for a great many combinations.
                        ASSERT_EQ(ZExactDecimal::DigitsAreRounded(c.data(), n, value, top, roundPlace), expected)
                            << value << " n " << n << " top " << top << " round at " << roundPlace << " digits " << c;
                        ++checked;
                        matched += expected;
                    }
                }
            }
        }
    }
    // Both answers occur often.
    EXPECT_GT(matched, checked / 20);
    // These two bounds test the test. Should the candidates ever become nearly all right or nearly
    // all wrong, the loop would pass while checking little.
    EXPECT_LT(matched, checked * 9 / 10);
    // With no digits written, the value has to round to zero. At hundredths 0.004 does, while
    // 0.005 becomes 0.01 and has no place to stand.
    EXPECT_TRUE(ZExactDecimal::DigitsAreRounded("", 0, 0.004, -3, -2));
    EXPECT_FALSE(ZExactDecimal::DigitsAreRounded("", 0, 0.005, -3, -2));
    // The half goes up: 4.75 at one decimal is 4.8, not 4.7.
    EXPECT_TRUE(ZExactDecimal::DigitsAreRounded("48", 2, 4.75, 0, -1));
    EXPECT_FALSE(ZExactDecimal::DigitsAreRounded("47", 2, 4.75, 0, -1));
}

TEST_F(ZNumberWriteTextTest, FixedDecimalsFindTheExponentTheTokensFind)
{
    // Around every power of ten from 10^-22 to 10^24, where a number's
    // exponent may come out one off after its steps by ten round.
    std::vector<double> values;
    for (int p = -22; p <= 24; ++p) {
        const double unit = std::pow(10.0, p);
        // Four ways to arrive near the same power. The last two factors are the doubles next to 1
        // on either side, so the products land on or right beside unit.
        for (const double x : {unit, 10.0 * unit / 10.0, unit * 0.9999999999999999, unit * 1.0000000000000002}) {
            double up = x;
            double down = x;
            // The first pass adds x and -x themselves; each later one moves up a unit away from
            // zero and down a unit towards it. The downward values are stored negative, so both
            // signs are covered without doubling the list.
            for (int k = 0; k < 6; ++k) {
                values.push_back(up);
                values.push_back(-down);
                up = std::nextafter(up, kInf);
                down = std::nextafter(down, 0.0);
            }
        }
    }
    for (int digits = 0; digits <= 15; ++digits) {
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(FixedDecimals);
        f.SetFixedPrecision(digits);
        // Without the switch each value is written out in plain digits, even 10^24, so an exponent
        // that is one off moves the decimal point and shows in the text.
        f.SetAllowAutoTransitionToScientificNotation(false);
        QString text;
        for (const double value : values) {
            // The cached route tokenizes the value itself; without the switch to
            // scientific notation both routes lay out the same digits.
            f.WriteTextualRepresentation(value, text);
            ASSERT_EQ(text, f.GetTextualRepresentation(value)) << digits << " " << value;
        }
    }
}

TEST_F(ZNumberWriteTextTest, RoundedDigitsOfFixedDecimalsAndSignificantFigures)
{
    // Texts read off the values' exact decimal expansions (none lies near a
    // half of its last digit), rounded half up: carries into a new leading
    // digit, halves held exactly, zero, NaN, infinities and subnormals.
    struct Case
    {
        NumericOutputFormatMode mode;
        int digits;
        double value;
        const char16_t* text;
    };
    // Six figures stay six after a carry when there are decimals to give up: 9.9999996 becomes
    // 10.0000. A whole number cannot drop its zeros, so 999999.7 becomes 1000000 with seven
    // digits. Zero counts its leading 0 as a figure and gets five decimals. 0.125 is held exactly,
    // so it is a true half and goes up. The tiniest values show as plain zero and not with an
    // exponent.
    const Case cases[] = {
        {SignificantFigures, 6, 9.9999996, u"10.0000"},
        {SignificantFigures, 6, -9.9999996, u"-10.0000"},
        {SignificantFigures, 6, 999999.7, u"1000000"},
        {SignificantFigures, 6, 123456.7, u"123457"},
        {SignificantFigures, 6, 0.00123456789, u"0.00123457"},
        {SignificantFigures, 6, 0.99999996, u"1.00000"},
        {SignificantFigures, 6, 0.0099999996, u"0.0100000"},
        {SignificantFigures, 6, -1234.56789, u"-1234.57"},
        {SignificantFigures, 6, 1234.5, u"1234.50"},
        {SignificantFigures, 2, 0.125, u"0.13"},
        {SignificantFigures, 1, 9.5, u"10"},
        {SignificantFigures, 3, 1e6, u"1000000"},
        {SignificantFigures, 6, 0.0, u"0.00000"},
        {SignificantFigures, 6, -0.0, u"0.00000"},
        {SignificantFigures, 6, 4.9e-324, u"0.00000"},
        {SignificantFigures, 6, 2.2250738585072014e-308, u"0.00000"},
        {SignificantFigures, 6, kNan, u"NAN"},
        {SignificantFigures, 6, kInf, u"∞"},
        {SignificantFigures, 6, -kInf, u"-∞"},
        {FixedDecimals, 6, 9.9999996, u"10.000000"},
        {FixedDecimals, 6, 0.99999996, u"1.000000"},
        {FixedDecimals, 6, 1234.56789, u"1234.567890"},
        {FixedDecimals, 6, -0.1, u"-0.100000"},
        {FixedDecimals, 6, 99999.96, u"99999.960000"},
        {FixedDecimals, 6, 0.0012345675, u"0.001235"},
        {FixedDecimals, 6, 999999.9999996, u"1000000.000000"},
        {FixedDecimals, 2, 0.125, u"0.13"},
        {FixedDecimals, 0, 0.5, u"1"},
        {FixedDecimals, 0, 9.5, u"10"},
        {FixedDecimals, 6, -0.0, u"0.000000"},
        {FixedDecimals, 6, 4.9e-324, u"0.000000"},
        {FixedDecimals, 6, kNan, u"NAN"},
        {FixedDecimals, 6, -kInf, u"-∞"},
    };
    for (const Case& c : cases) {
        OstranaTest::InstallFormatterDefaults();
        ZNumberFormatter f;
        f.SetNumericOutputFormatMode(c.mode);
        f.SetDisplayDigitsCount(c.digits);
        const QString expected = QString::fromUtf16(c.text);
        // The same text is expected from the const overload, the non-const overload and
        // WriteTextualRepresentation. One expected text can serve for the three because no case
        // here shows an exponent, whose style may differ between them.
        EXPECT_EQ(static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation(c.value), expected)
            << c.mode << " " << c.digits << " " << c.value;
        EXPECT_EQ(f.GetTextualRepresentation(c.value), expected) << c.mode << " " << c.digits << " " << c.value;
        QString text = QStringLiteral("an older, longer text");
        f.WriteTextualRepresentation(c.value, text);
        EXPECT_EQ(text, expected) << c.mode << " " << c.digits << " " << c.value;
    }
}

TEST_F(ZNumberWriteTextTest, ShortRoutesWriteTheTextsOfTheWholeWay)
{
    // The routes of readings and table cells round in integers where the
    // value lies far enough from a half; at and near halves the arithmetic
    // decides. The texts with parts always go the whole way: every route
    // writes their text (the cached one where it shows no exponent). Values: the halves of every place and a few units
    // in the last place around them, values just below a carry into a new
    // leading digit, around powers of ten, and the spread of Values().
    std::vector<double> values = Values();
    for (int place = -12; place <= 12; ++place) {
        const double unit = std::pow(10.0, place);
        // Halves of one to eight digits: those made of nines carry into a new leading digit, and
        // 0.05 and 0.95 put the half one place further down.
        for (const double digits : {0.5, 1.5, 12.5, 99.5, 999.5, 99999.5, 123456.5, 9999999.5, 0.05, 0.95}) {
            double up = digits * unit;
            double down = up;
            // Six values on each side, the start included, so that a threshold for "far enough
            // from a half" is crossed and not just touched.
            for (int k = 0; k < 6; ++k) {
                values.push_back(up);
                values.push_back(-down);
                up = std::nextafter(up, kInf);
                down = std::nextafter(down, 0.0);
            }
        }
        // With seven digits, 9.9999995 lies at the half below ten, 9.99999949 just under it and
        // 9.9999996 above it. The neighbours of each are added too.
        for (const double x : {unit, 9.9999995 * unit, 9.99999949 * unit, 9.9999996 * unit, 0.99999995 * unit}) {
            values.push_back(x);
            values.push_back(std::nextafter(x, kInf));
            values.push_back(std::nextafter(x, 0.0));
        }
    }
    std::mt19937_64 random(20261228u);
    for (int i = 0; i < 500; ++i) {
        // A uniform power from -6 to 8 spreads the values evenly over the decades; drawing the
        // values themselves uniformly would put nearly all of them in the top one or two.
        const double decades = -6.0 + 14.0 * double(random() >> 11) * 0x1.0p-53;
        values.push_back(((random() & 1) ? -1.0 : 1.0) * std::pow(10.0, decades));
    }
    for (const NumericOutputFormatMode mode : {FixedDecimals, SignificantFigures}) {
        // Significant figures start at 1, while fixed decimals also run with 0.
        for (int digits = mode == FixedDecimals ? 0 : 1; digits <= 15; ++digits) {
            for (const bool autoTransition : {true, false}) {
                OstranaTest::InstallFormatterDefaults();
                ZNumberFormatter f;
                f.SetNumericOutputFormatMode(mode);
                f.SetDisplayDigitsCount(digits);
                f.SetAllowAutoTransitionToScientificNotation(autoTransition);
                QString cell;
                for (const double value : values) {
                    QString mantissa, exponent;
                    NumericOutputFormatMode used = DateTime;
                    // The overload that hands back its parts provides the reference text, so an
                    // error shared by the shorter routes cannot hide. It also reports through used
                    // whether the text went over to scientific notation.
                    const QString whole = f.GetTextualRepresentation(value, mantissa, exponent, used);
                    ASSERT_EQ(static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation(value), whole)
                        << mode << " " << digits << " " << value;
                    // The cached route writes its exponents in its own style.
                    if (used != Scientific)
                        ASSERT_EQ(f.GetTextualRepresentation(value), whole) << mode << " " << digits << " " << value;
                    // The cell keeps its text from value to value and is declared outside the loop
                    // for that reason: each write must replace a text of another length
                    // completely.
                    f.WriteTextualRepresentation(value, cell);
                    ASSERT_EQ(cell, whole) << mode << " " << digits << " " << value;
                }
            }
        }
    }
}
