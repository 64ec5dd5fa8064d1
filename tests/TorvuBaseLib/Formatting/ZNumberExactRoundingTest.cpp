// Number texts against the exact decimal value of each double rounded half up
// (a half away from zero) at the last shown digit, in every mode and digit
// count, on every route: the cached text, its const twin, the const route,
// the route with separate parts and the cells of tables and exports. The
// expected texts come from the test's own exact expansion of the double.
#include "Formatting/ZNumberFormatter.h"

#include "ExactDecimalReference.h"
#include "FormatterDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ER = ExactReference;

// The tests write the static ZNumberFormatter::mDecimalPoint, which outlives them. Installing the
// defaults on both sides keeps a comma from reaching another test, even when an ASSERT leaves a
// test before its own reset.
class ZNumberExactRoundingTest : public ::testing::Test
{
protected:
    void SetUp() override { OstranaTest::InstallFormatterDefaults(); }
    void TearDown() override { OstranaTest::InstallFormatterDefaults(); }
};

const double kInf = std::numeric_limits<double>::infinity();

// What digits counts depends on the mode: decimals for FixedDecimals and Engineering, all shown
// digits for SignificantFigures and Scientific. With 2, the value 4.75 stays 4.75 in the first
// pair and rounds to 4.8 in the second.
struct Style
{
    NumericOutputFormatMode mode;
    int digits;
    // Leave to switch to scientific notation by magnitude; it changes the expected text for
    // FixedDecimals and SignificantFigures alone.
    bool transition;
};

// Gives 93 styles: 2 x (16 + 15) fixed and significant ones, 15 scientific and 16 engineering.
// Counts of shown digits start at 1, since a number needs at least one; counts of decimals start
// at 0.
std::vector<Style> AllStyles()
{
    std::vector<Style> styles;
    for (const bool transition : {true, false}) {
        for (int d = 0; d <= 15; ++d)
            styles.push_back({FixedDecimals, d, transition});
        for (int d = 1; d <= 15; ++d)
            styles.push_back({SignificantFigures, d, transition});
    }
    // One value of transition is enough from here on, because Expected gives the same text for
    // both in these two modes.
    for (int d = 1; d <= 15; ++d)
        styles.push_back({Scientific, d, true});
    for (int d = 0; d <= 15; ++d)
        styles.push_back({Engineering, d, true});
    return styles;
}

QString Superscript(int e)
{
    // Indexed by the digit's value. A table is needed because superscript 1, 2 and 3 sit in
    // Latin-1, apart from the others, so one offset would not reach all ten.
    static const char16_t digits[] = u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079";
    QString s;
    for (const char c : std::to_string(std::abs(e)))
        s += QChar(digits[c - '0']);
    return e < 0 ? QChar(0x207B) + s : s;
}

// Whether the tokens' steps by ten may put the leading digit one place off
// (a value within a few units of the 16th digit of a power of ten).
bool NextToPowerOfTen(const ER::Decimal& d)
{
    // Thirteen leading digits decide: 1.0000000000000002 is caught, 9.99 is not. A digit string
    // shorter than thirteen compares unequal, as compare stops at its end.
    const std::string& s = d.digits;
    return s.compare(0, 13, "9999999999999") == 0 || s.compare(0, 13, "1000000000000") == 0;
}

// The route's exponent style: the cached routes follow the formatter's
// (x10 with superscript digits), the others the application's (E, without).
enum class Exponents { X10Superscript, ENotation };

// The text for a non-zero v; false where the transition may go either way.
bool Expected(const Style& style, double v, const ER::Decimal& d, int layout, const QString& point, Exponents exponents,
              QString& text)
{
    // The place is taken before any rounding: 0 for 4.75, -4 for 0.00098828125. 9999999.996 has 6
    // and so stays plain, although two decimals round it up to 10000000.00.
    const int lead = ER::LeadingPlace(d);
    const bool switches = style.mode == Scientific
                          || (style.transition && style.mode != Engineering && (lead >= 7 || lead <= -4));
    // The caller drops the value and text stays as it was. Scientific and Engineering styles are
    // still compared, since no threshold chooses their notation.
    if (style.transition && style.mode != Scientific && style.mode != Engineering && NextToPowerOfTen(d))
        return false;
    ER::Text t;
    // The mantissa has one digit before the point, so a count of shown digits leaves digits - 1
    // decimals, while a count of decimals is used as it is. Scientific with 2 makes 1.3 of 1.25;
    // FixedDecimals with 2 makes 1.00 of 10000000.
    if (switches)
        t = ER::Scientific(d, style.mode == FixedDecimals ? style.digits : style.digits - 1);
    else if (style.mode == FixedDecimals)
        t = ER::Fixed(d, style.digits);
    else if (style.mode == SignificantFigures)
        t = ER::Significant(d, style.digits);
    else
        t = ER::Engineering(d, style.digits);
    text = QString::fromStdString(t.digits);
    text.replace(QLatin1Char('.'), point);
    // A negative value whose shown digits are all zero gets no sign: without decimals,
    // -0.4999999999999999 is "0", while -0.5 rounds to 1 and keeps its sign.
    if (v < 0 && t.digits.find_first_of("123456789") != std::string::npos) {
        switch (layout) {
        case Parentheses: text = QLatin1Char('(') + text + QLatin1Char(')'); break;
        case SignSpaceBefore: text = QStringLiteral("- ") + text; break;
        case SignAfter: text += QLatin1Char('-'); break;
        case SignSpaceAfter: text += QStringLiteral(" -"); break;
        default: text = QLatin1Char('-') + text; break;
        }
    }
    // The exponent is added after the sign layout, so parentheses and trailing signs belong to the
    // mantissa: -2500 in Engineering without decimals becomes (3)x10³ or 3-x10³.
    if (t.showExponent) {
        // ENotation writes a plus sign above zero but none at zero: 1.3E0, 3E+3, 9.9E-4.
        if (exponents == Exponents::X10Superscript)
            text += QStringLiteral("x10") + Superscript(t.exponent);
        else
            text += QStringLiteral("E") + (t.exponent > 0 ? QStringLiteral("+") : QString())
                    + QString::number(t.exponent);
    }
    return true;
}

// One formatter per style and layout, each value set on it in turn.
class Routes
{
public:
    // The texts of v on every route, with the exponent style each follows.
    std::vector<std::tuple<const char*, Exponents, QString>> Texts(const Style& style, int layout, double v)
    {
        // Values of one style and layout share a formatter, so a text left over from an earlier
        // value would show up as a difference.
        ZNumberFormatter& f = For(style, layout);
        const ZNumberFormatter& constant = f;
        std::vector<std::tuple<const char*, Exponents, QString>> texts;
        // This call has to come first: it sets v on the formatter, and the two calls without an
        // argument read that value back.
        texts.emplace_back("cached value", Exponents::X10Superscript, f.GetTextualRepresentation(v));
        texts.emplace_back("cached", Exponents::X10Superscript, f.GetTextualRepresentation());
        texts.emplace_back("cached const", Exponents::X10Superscript,
                           static_cast<const ZNumberFormatter&>(f).GetTextualRepresentation());
        // The const reference selects the const overload; the same call through f would take the
        // caching one again.
        texts.emplace_back("const", Exponents::ENotation, constant.GetTextualRepresentation(v));
        // The parts and the used mode are passed to reach this overload; the comparison looks at
        // the returned text alone.
        QString mantissa, exponent;
        NumericOutputFormatMode used = style.mode;
        texts.emplace_back("parts", Exponents::ENotation, f.GetTextualRepresentation(v, mantissa, exponent, used));
        // The text already in the cell makes it visible if the route appends to it or leaves it
        // alone instead of replacing it.
        QString cell = QStringLiteral("an older text");
        f.WriteTextualRepresentation(v, cell);
        texts.emplace_back("cell", Exponents::ENotation, cell);
        return texts;
    }

private:
    // Builds a formatter on first use and returns a reference into the map. std::map does not move
    // its elements, so the reference stays valid while other styles are added.
    ZNumberFormatter& For(const Style& style, int layout)
    {
        // The key holds all four settings that are applied below; without one of them, a lookup
        // could return a formatter set up for another style.
        const auto key = std::make_tuple(int(style.mode), style.digits, style.transition, layout);
        auto it = mFormatters.find(key);
        if (it == mFormatters.end()) {
            ZNumberFormatter f;
            f.SetNumericOutputFormatMode(style.mode);
            f.SetDisplayDigitsCount(style.digits);
            f.SetAllowAutoTransitionToScientificNotation(style.transition);
            f.SetNegativeNumberFormat(layout);
            it = mFormatters.emplace(key, f).first;
            // The copy leaves the value behind; the settings are what matter.
            it->second.SetNumericOutputFormatMode(style.mode);
            it->second.SetDisplayDigitsCount(style.digits);
            it->second.SetAllowAutoTransitionToScientificNotation(style.transition);
            it->second.SetNegativeNumberFormat(layout);
        }
        return it->second;
    }

    std::map<std::tuple<int, int, bool, int>, ZNumberFormatter> mFormatters;
};

std::string StyleName(const Style& s)
{
    // The index is the numeric value of the mode, so this order must match the enumeration, and a
    // mode past the fourth has no name here.
    const char* names[] = {"scientific", "fixed", "significant", "engineering"};
    return std::string(names[int(s.mode)]) + " " + std::to_string(s.digits) + (s.transition ? "" : " no switch");
}

// Compares every route's text of v with the expected one; counts texts and differences.
struct Tally
{
    long long texts = 0;
    long long differ = 0;
    int shown = 0;

    void Check(Routes& routes, const Style& style, int layout, double v, const QString& point)
    {
        const ER::Decimal d = ER::Expand(v);
        QString expected[2];
        // A refusal depends on the style and the digits, not on the exponent style, so both calls
        // agree. A refused value counts neither as a text nor as a difference.
        if (!Expected(style, v, d, layout, point, Exponents::X10Superscript, expected[0])
            || !Expected(style, v, d, layout, point, Exponents::ENotation, expected[1]))
            return;
        for (const auto& route : routes.Texts(style, layout, v)) {
            const QString& want = expected[std::get<1>(route) == Exponents::X10Superscript ? 0 : 1];
            ++texts;
            if (std::get<2>(route) != want) {
                ++differ;
                // Messages stop after twelve per tally while differ counts on, so one systematic
                // error does not flood the log. The hexadecimal form gives the double exactly, for
                // use in a case of its own.
                if (shown++ < 12)
                    ADD_FAILURE() << StyleName(style) << " layout " << layout << " " << std::get<0>(route) << ": "
                                  << std::hexfloat << v << std::defaultfloat << " (" << v << ") gives "
                                  << std::get<2>(route).toStdString() << ", exactly " << want.toStdString();
            }
        }
    }
};

// The place of the last shown digit of a style for a leading digit at lead,
// or false where the style cannot show that place.
bool DigitsForPlace(NumericOutputFormatMode mode, int lead, int place, int& digits)
{
    // The inverse of rounding: from the wanted place to the setting. 65.5 has lead 1, so place 0
    // needs 1 - 0 + 1 = 2 significant figures; place 3 has no fixed setting, as -3 decimals do not
    // exist. digits is written even when the result is false.
    switch (mode) {
    case FixedDecimals: digits = -place; return digits >= 0 && digits <= 15;
    case SignificantFigures: digits = lead - place + 1; return digits >= 1 && digits <= 15;
    case Scientific: digits = lead - place + 1; return digits >= 1 && digits <= 15;
    // The engineering exponent is lead rounded down to a multiple of three. 2500 has lead 3 and
    // exponent 3, so place 3 needs 0 decimals; a lead of -1 has exponent -3.
    case Engineering: digits = 3 * ER::FloorDiv3(lead) - place; return digits >= 0 && digits <= 15;
    default: return false;
    }
}

} // namespace

TEST_F(ZNumberExactRoundingTest, ExactHalvesGoAwayFromZeroAndTheirNeighboursToTheNearest)
{
    // At every place 10^u from 10^-15 to 10^15, doubles that are exactly
    // (N + 1/2) 10^u: for u <= 0 an odd j times 2^(u - 1) (its expansion
    // ends in a 5 at 10^(u - 1)), for u >= 1 the integer (2N + 1) 5 10^(u - 1).
    std::mt19937_64 random(125u);
    Routes routes;
    Tally tally;
    int halves = 0;
    for (int u = -15; u <= 15; ++u) {
        for (int k = 0; k < 24; ++k) {
            double half = 0.0;
            if (u <= 0) {
                // At most 52 bits let j become a double without rounding, and the varying width
                // spreads the magnitudes. For u = -1, j = 19 gives 19 / 4 = 4.75.
                const int bits = 1 + int(random() % 52);
                const std::uint64_t j = ((random() & ((std::uint64_t(1) << bits) - 1)) | 1u);
                // 2^(u - 1) is 5^(1 - u) times 10^(u - 1), and an odd number times a power of five
                // ends in 5. An even j would lose that last 5.
                half = std::ldexp(double(j), u - 1);
            } else {
                const double unitHalf = 5.0 * std::pow(10.0, u - 1); // exact: below 2^53
                // Keeps the product below 9.0e15 and so exact. At u = 15 unitHalf is 5e14 and
                // limit 18, so n is at most 8 and the largest value is 17 x 5e14 = 8.5e15.
                const std::uint64_t limit = std::uint64_t(9.0e15 / unitHalf);
                const std::uint64_t n = limit < 2 ? 0 : random() % (limit / 2);
                half = double(2 * n + 1) * unitHalf;
            }
            if (!(half > 1e-13 && half < 1e16))
                continue;
            const ER::Decimal exact = ER::Expand(half);
            // Checks the premise before any text is compared: a value that is not an exact half
            // would not test the direction of rounding.
            ASSERT_TRUE(ER::IsHalfAt(exact, u)) << std::hexfloat << half << " at 10^" << u;
            ++halves;
            const int lead = ER::LeadingPlace(exact);
            // Every fourth draw uses a comma. The static point applies to all formatters at once,
            // so Check must receive the same string for its expected text.
            const QString point = k % 4 == 3 ? QStringLiteral(",") : QStringLiteral(".");
            ZNumberFormatter::mDecimalPoint = point;
            for (const NumericOutputFormatMode mode : {FixedDecimals, SignificantFigures, Scientific, Engineering}) {
                int digits = 0;
                if (!DigitsForPlace(mode, lead, u, digits))
                    continue;
                // When a fixed style switches to scientific notation, its digits count decimals of
                // the mantissa, so the text may round at another place than u. The expected text
                // follows the same switch.
                for (const bool transition : {true, false}) {
                    if (!transition && (mode == Scientific || mode == Engineering))
                        continue;
                    const Style style{mode, digits, transition};
                    // Two doubles on either side show whether the exact value decides: at one
                    // decimal, 4.75 and the doubles just above it give 4.8, those just below give
                    // 4.7.
                    double below = half;
                    double above = half;
                    std::vector<double> values = {half};
                    for (int step = 0; step < 2; ++step) {
                        below = std::nextafter(below, 0.0);
                        above = std::nextafter(above, kInf);
                        values.push_back(below);
                        values.push_back(above);
                    }
                    for (const double v : values) {
                        const int layout = int(random() % 5);
                        tally.Check(routes, style, layout, v, point);
                        tally.Check(routes, style, layout, -v, point);
                    }
                }
            }
        }
    }
    ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
    std::printf("%d exact halves: %lld of %lld texts differ from the exact rounding\n", halves, tally.differ,
                tally.texts);
    // 31 places with 24 draws each give at most 744 halves; the floor fails the test if the range
    // check above drops too many.
    EXPECT_GT(halves, 500);
    // One style of one half adds up to 5 values x 2 signs x 6 routes = 60 texts. The floor keeps
    // refused values from leaving the test with little to compare.
    EXPECT_GT(tally.texts, 100000);
    EXPECT_EQ(tally.differ, 0);
}

TEST_F(ZNumberExactRoundingTest, TheTextsOfKnownHalvesAndNearHalves)
{
    // 4.75, 3.25, 42.5, 85.5 and 65.5 are exact binary fractions: halves.
    const std::pair<double, int> halves[] = {{4.75, -1}, {3.25, -1},  {42.5, 0},   {85.5, 0},
                                             {65.5, 0},  {0.125, -2}, {2500.0, 3}, {999.875, -2}};
    for (const auto& h : halves)
        ASSERT_TRUE(ER::IsHalfAt(ER::Expand(h.first), h.second)) << h.first;
    // 386028.23686149996 lies just below the half at 10^-6; 1.4999999999999995e-16 below 1.5e-16.
    EXPECT_EQ(ER::Expand(386028.23686149996).digits.compare(0, 15, "386028236861499"), 0);
    EXPECT_EQ(ER::Expand(1.4999999999999995e-16).digits.compare(0, 5, "14999"), 0);
    struct Case
    {
        NumericOutputFormatMode mode;
        int digits;
        bool transition;
        int layout;
        const char* point;
        double value;
        // cached is for the routes that write x10 and superscripts, other for those that write E.
        // The two differ just where an exponent is shown.
        const char16_t* cached;
        const char16_t* other;
    };
    // Among the rows are carries: 9.96 becomes 10.0, and 999.95 in Engineering reaches 1000.0, so
    // the mantissa returns to 1.0 and the exponent rises by three. 0.015 and 0.045 are stored
    // slightly below their decimal halves and round down, 0.005 slightly above and rounds up.
    const Case cases[] = {
        {FixedDecimals, 1, true, SignBefore, ".", 4.75, u"4.8", u"4.8"},
        {FixedDecimals, 1, true, SignBefore, ".", -4.75, u"-4.8", u"-4.8"},
        {FixedDecimals, 1, true, SignBefore, ",", 4.75, u"4,8", u"4,8"},
        {FixedDecimals, 1, true, SignBefore, ".", 3.25, u"3.3", u"3.3"},
        {FixedDecimals, 1, true, SignBefore, ".", 9.96, u"10.0", u"10.0"},
        {FixedDecimals, 0, true, SignBefore, ".", 42.5, u"43", u"43"},
        {FixedDecimals, 0, true, Parentheses, ".", -85.5, u"(86)", u"(86)"},
        {FixedDecimals, 0, true, SignSpaceAfter, ".", -0.5, u"1 -", u"1 -"},
        {FixedDecimals, 0, true, SignAfter, ".", -0.4999999999999999, u"0", u"0"},
        {SignificantFigures, 2, true, SignBefore, ".", 65.5, u"66", u"66"},
        {SignificantFigures, 2, true, SignBefore, ".", 9.96, u"10", u"10"},
        {FixedDecimals, 6, true, SignBefore, ".", 386028.23686149996, u"386028.236861", u"386028.236861"},
        {SignificantFigures, 1, false, SignBefore, ".", 1.4999999999999995e-16, u"0.0000000000000001",
         u"0.0000000000000001"},
        {Scientific, 2, true, SignBefore, ".", 1.25, u"1.3x10\u2070", u"1.3E0"},
        {Scientific, 2, true, SignBefore, ".", 0.00098828125, u"9.9x10\u207B\u2074", u"9.9E-4"},
        {Engineering, 0, true, SignBefore, ".", 2500.0, u"3x10\u00B3", u"3E+3"},
        {Engineering, 1, true, SignBefore, ".", 999.95, u"1.0x10\u00B3", u"1.0E+3"},
        {Engineering, 2, true, SignBefore, ".", 999.875, u"999.88", u"999.88"},
        {Engineering, 3, true, SignBefore, ".", 999999.5, u"1.000x10\u2076", u"1.000E+6"},
        {FixedDecimals, 2, true, SignBefore, ".", 0.015, u"0.01", u"0.01"},
        {FixedDecimals, 2, true, SignBefore, ".", 0.045, u"0.04", u"0.04"},
        {FixedDecimals, 2, true, SignBefore, ".", 0.125, u"0.13", u"0.13"},
        {FixedDecimals, 2, true, SignBefore, ".", 0.005, u"0.01", u"0.01"},
        {FixedDecimals, 15, true, SignBefore, ".", 99.995, u"99.995000000000005", u"99.995000000000005"},
    };
    Routes routes;
    for (const Case& c : cases) {
        ZNumberFormatter::mDecimalPoint = QString::fromLatin1(c.point);
        const Style style{c.mode, c.digits, c.transition};
        // These texts are literals and do not pass through Expected, so they also check the routes
        // where the reference and the formatter might share a mistake.
        for (const auto& route : routes.Texts(style, c.layout, c.value)) {
            const char16_t* want = std::get<1>(route) == Exponents::X10Superscript ? c.cached : c.other;
            EXPECT_EQ(std::get<2>(route), QString::fromUtf16(want))
                << StyleName(style) << " " << std::get<0>(route) << " " << c.value;
        }
    }
    ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
}

TEST_F(ZNumberExactRoundingTest, RandomValuesInEveryStyleAreTheExactRounding)
{
    // OSTRANA_ROUNDING_SAMPLE sets the count of values for a longer run.
    int count = 600;
    // Text that is not a number makes atoi return 0, which the lower bound turns into 1.
    if (const char* n = std::getenv("OSTRANA_ROUNDING_SAMPLE"))
        count = std::max(1, std::atoi(n));
    std::mt19937_64 random(128u);
    std::vector<double> values;
    // The size chooses the kind of value, so the four kinds take turns and 600 values hold 150 of
    // each.
    while (int(values.size()) < count) {
        switch (values.size() % 4) {
        case 0: // any bits, magnitudes 1e-18 to 1e21
            values.push_back(std::ldexp(1.0 + double(random() >> 11) * 0x1p-53, int(random() % 130) - 60));
            break;
        case 1: { // short decimals, as typed
            static const double tens[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
            // Both operands are exact doubles, so the single division gives the double nearest to
            // the decimal: 12345678 / 1e4 is 1234.5678.
            values.push_back(double(random() % 100000000u) / tens[random() % 9]);
            break;
        }
        case 2: // raw counts of a sensor times 20 / 65536
            values.push_back(double(random() % 65536u) * 20.0 / 65536.0 * std::pow(2.0, int(random() % 21) - 10));
            break;
        default: { // the doubles nearest decimal halves
            static const double tens[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
            // 267.5 / 100 gives 2.675, whose double lies below the half and rounds to 2.67; a
            // divisor of 1 leaves an exact half.
            values.push_back((double(random() % 10000000u) + 0.5) / tens[random() % 11]);
            break;
        }
        }
        // Expected needs a non-zero value. Removing a zero keeps the size, so the next pass draws
        // the same kind again.
        if (values.back() == 0.0)
            values.pop_back();
    }
    const std::vector<Style> styles = AllStyles();
    Routes routes;
    Tally tally;
    for (size_t i = 0; i < values.size(); ++i) {
        // Every fifth value uses a comma. As the kinds repeat every four, each kind meets both
        // decimal points.
        const QString point = i % 5 == 4 ? QStringLiteral(",") : QStringLiteral(".");
        ZNumberFormatter::mDecimalPoint = point;
        const double v = (random() & 1) ? -values[i] : values[i];
        for (const Style& style : styles)
            tally.Check(routes, style, int(random() % 5), v, point);
    }
    ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
    std::printf("%zu values: %lld of %lld texts differ from the exact rounding\n", values.size(), tally.differ,
                tally.texts);
    EXPECT_EQ(tally.differ, 0);
}

TEST_F(ZNumberExactRoundingTest, ThePlainWriterOfCoordinatesRoundsTheExactValue)
{
    // Halves go away from zero; 2.675, 1.005 and 0.00012345 lie below theirs, 0.000098765625 above.
    struct Case
    {
        double value;
        // With allowExponent the two small values keep four decimals in the mantissa although this
        // is 0, and the exponent follows a lowercase e.
        int decimals;
        bool allowExponent;
        const char* text;
    };
    const Case cases[] = {
        {4.75, 1, false, "4.8"},
        {-85.5, 0, false, "-86"},
        {0.125, 2, false, "0.13"},
        {2.675, 2, false, "2.67"},
        {1.005, 2, false, "1.00"},
        {9.96, 1, false, "10.0"},
        {-0.04, 1, false, "0.0"},
        {386028.23686149996, 6, false, "386028.236861"},
        {0.00012345, 0, true, "1.2345e-4"},
        {0.000098765625, 0, true, "9.8766e-5"},
    };
    // Confirms that these three rows are true halves, so their results show the direction of
    // rounding and not a stored error.
    const std::pair<double, int> halves[] = {{4.75, -1}, {85.5, 0}, {0.125, -2}};
    for (const auto& h : halves)
        ASSERT_TRUE(ER::IsHalfAt(ER::Expand(h.first), h.second)) << h.first;
    const ZNumberFormatter f;
    for (const Case& c : cases) {
        EXPECT_EQ(f.NumberToString(c.value, c.decimals, c.allowExponent), QString::fromLatin1(c.text)) << c.value;
    }
}
