/*
 * Checks the value type used in calculations: a number together with a state word. The low bits of
 * the state give the kind (0 empty, 1 real, 3 imaginary) and the bits from 0x100 up are
 * attributes, which operations merge from both operands. The cases cover comparison, arithmetic,
 * functions and logic for mixed kinds, then the packed buffer and XML forms. The last two hold the
 * fast power routines to bit-exact results, first PowOf against the C library and then PowersOf
 * against PowOf.
 */
#include "Values/ZDataValue.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();

// Goes through the setters because constructing or assigning from a number makes the value real.
ZDataValue Imaginary(double n)
{
    ZDataValue v;
    v.SetState(ZDataValue::KindImaginary);
    v.SetNumber(n);
    return v;
}

// Keeps the kind bits as given, where the constructor taking a state would replace them with real.
ZDataValue WithState(unsigned int state, double n)
{
    ZDataValue v;
    v.SetState(state);
    v.SetNumber(n);
    return v;
}

// A fixed stream of pseudo-random 64-bit words.
struct XorShift
{
    // The seed must not be zero, since shifts and XORs of zero stay zero for good.
    uint64_t state;
    uint64_t operator()()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Numbers whose squares lie next to a rounding midpoint, where x*x and pow part.
std::vector<double> SquaresNextToAMidpoint()
{
    // Given as bit patterns, since these cases depend on the very last bit of the number.
    const uint64_t parting[] = {0x3C52975B4331CD5Eull, 0xBF6D41A69313FD4Aull, 0x3E7B4E39FC3EFB14ull,
                                0xC18DD754EC578B7Aull, 0x421CD6ABEB865FC9ull};
    std::vector<double> xs;
    for (uint64_t bits : parting) {
        double x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    return xs;
}

} // namespace

TEST(ZDataValueTest, Construction)
{
    ZDataValue e;
    EXPECT_EQ(e.GetState(), 0u);
    EXPECT_EQ(e.GetNumber(), 0.0);
    EXPECT_EQ(ZDataValue(2.5).GetState(), 1u);
    // The kind 3 in the argument is replaced by real and the attributes stay: 0x10403 becomes
    // 0x10401.
    EXPECT_EQ(ZDataValue(0x10403u, 2.5).GetState(), 0x10401u);
    ZDataValue a = WithState(0x10003u, 7.0);
    a = 4.0;
    EXPECT_EQ(a.GetState(), 0x10001u);
    EXPECT_EQ(a.GetNumber(), 4.0);
    EXPECT_EQ(ZDataValue::CompositeAttributes(ZDataValue(0x100u, 1), ZDataValue(0x10000u, 1)), 0x10100u);
    // A raw state word may be passed too. Its kind bits 0x3 are dropped, leaving 0x100 | 0x800 =
    // 0x900.
    EXPECT_EQ(ZDataValue::CompositeAttributes(ZDataValue(0x100u, 1), 0x3u | 0x800u), 0x900u);
    // GetNumber would still give 2 here; GetValue gives NaN for a kind that is not real.
    EXPECT_TRUE(std::isnan(Imaginary(2).GetValue()));
    EXPECT_FALSE(Imaginary(2).IsValid());
    // Bit 28 alone makes a real value invalid, while setting the whole of bits 8 to 27, as below,
    // does not.
    EXPECT_FALSE(WithState(0x10000001u, 3).IsValid());
    EXPECT_FALSE(ZDataValue(kNan).IsValid());
    EXPECT_TRUE(WithState(0x0FFFFF01u, 3).IsValid());
}

TEST(ZDataValueTest, ComparisonsOfEmptyImaginaryAndInvalid)
{
    const ZDataValue e, five(5.0), i = Imaginary(2.0);
    EXPECT_TRUE(e == e);
    EXPECT_TRUE(e >= e);
    EXPECT_TRUE(e <= e);
    EXPECT_FALSE(e > e);
    EXPECT_FALSE(e != e);

    EXPECT_FALSE(e == five);
    EXPECT_TRUE(e != five);
    EXPECT_FALSE(e >= five);
    EXPECT_FALSE(e < five);

    // Beside an empty or a real value, an imaginary one makes != false, yet beside itself it makes
    // != true. So != does not reveal that an operand is imaginary.
    EXPECT_FALSE(e != i);
    EXPECT_FALSE(five != i);
    EXPECT_FALSE(i == i);
    EXPECT_TRUE(i != i);

    // The invalid bit makes a value behave like NaN: it is unequal to itself although its number
    // is an ordinary 3.0.
    const ZDataValue bad = WithState(0x10000001u, 3.0);
    EXPECT_FALSE(bad == bad);
    EXPECT_TRUE(bad != bad);
    EXPECT_FALSE(bad >= bad);
    const ZDataValue nan(kNan);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != five);
}

TEST(ZDataValueTest, ComparisonToleranceIsAbsolute)
{
    EXPECT_TRUE(ZDataValue(1.0) == ZDataValue(1.0 + 5e-10));
    EXPECT_FALSE(ZDataValue(1.0) == ZDataValue(1.0 + 2e-9));
    // The difference is tiny in proportion, but the tolerance does not grow with the numbers, so
    // 1e-3 still counts at 1e12.
    EXPECT_FALSE(ZDataValue(1e12) == ZDataValue(1e12 + 1e-3));
    // The ordering operators use the tolerance as well: the slightly smaller number passes >= and
    // fails <.
    EXPECT_TRUE(ZDataValue(1.0) >= ZDataValue(1.0 + 5e-10));
    EXPECT_FALSE(ZDataValue(1.0) < ZDataValue(1.0 + 5e-10));
    EXPECT_TRUE(ZDataValue(1.0) < ZDataValue(2.0));
    EXPECT_TRUE(ZDataValue(2.0) > ZDataValue(1.0));
    EXPECT_TRUE(ZDataValue(1.0) <= ZDataValue(2.0));
}

// Unlike the operators, these return a value: a real 1.0 or 0.0 that carries the attributes of
// both operands, even when the operands are empty or imaginary.
TEST(ZDataValueTest, CalculatorComparisonsAlwaysGiveRealTruth)
{
    ZDataValue r = ZDataValue::EQ(ZDataValue(), ZDataValue());
    EXPECT_EQ(r.GetState(), 1u);
    EXPECT_EQ(r.GetNumber(), 1.0);
    r = ZDataValue::EQ(ZDataValue(0x10000u, 3.0), ZDataValue(0x400u, 3.0));
    EXPECT_EQ(r.GetState(), 0x10401u);
    EXPECT_EQ(r.GetNumber(), 1.0);
    r = ZDataValue::LT(ZDataValue(0x10000u, 3.0), ZDataValue(0x400u, 3.0));
    EXPECT_EQ(r.GetState(), 0x10401u);
    EXPECT_EQ(r.GetNumber(), 0.0);
    r = ZDataValue::NEQ(Imaginary(1), Imaginary(1));
    EXPECT_EQ(r.GetState(), 1u);
    EXPECT_EQ(r.GetNumber(), 1.0);
}

TEST(ZDataValueTest, ImaginaryArithmetic)
{
    // The root of a negative number is stored as its magnitude with the imaginary kind, so -4
    // gives the number 2.0.
    const ZDataValue i2 = ZDataValue::Sqrt(ZDataValue(-4.0));
    const ZDataValue i3 = ZDataValue::Sqrt(ZDataValue(-9.0));
    EXPECT_EQ(i2.GetKind(), 3u);
    EXPECT_EQ(i2.GetNumber(), 2.0);

    // The product of 2i and 3i is the real number -6, and in their quotient i cancels out, leaving
    // 2/3.
    ZDataValue r = i2 * i3;
    EXPECT_EQ(r.GetKind(), 1u);
    EXPECT_EQ(r.GetNumber(), -6.0);
    r = i2 / i3;
    EXPECT_EQ(r.GetKind(), 1u);
    EXPECT_DOUBLE_EQ(r.GetNumber(), 2.0 / 3.0);
    // A sum of an imaginary and a real number has no single kind, so the result is empty with
    // number 0.0.
    r = i2 + ZDataValue(1.0);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.GetNumber(), 0.0);
    r = i2 + 1.0;
    EXPECT_TRUE(r.IsEmpty());
    r = i2 + i3;
    EXPECT_EQ(r.GetKind(), 3u);
    EXPECT_EQ(r.GetNumber(), 5.0);

    r = ZDataValue::Sq(i2);
    EXPECT_EQ(r.GetKind(), 1u);
    EXPECT_EQ(r.GetNumber(), -4.0);
    // Sq knows that (2i)^2 is -4, but Pow does not take imaginary operands and returns an empty
    // value holding NaN. The two are therefore not interchangeable.
    r = ZDataValue::Pow(i2, 2.0);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_TRUE(std::isnan(r.GetNumber()));
    EXPECT_TRUE(std::isnan(ZDataValue::Pow(ZDataValue(2.0), i2).GetNumber()));
    // An empty base comes first: the result is empty without NaN, so missing input can be told
    // from a calculation that has no result.
    EXPECT_TRUE(ZDataValue::Pow(ZDataValue(), i2).IsEmpty());
    EXPECT_FALSE(std::isnan(ZDataValue::Pow(ZDataValue(), i2).GetNumber()));
}

TEST(ZDataValueTest, SqrtNegativeRootBit)
{
    // Attribute 0x800 selects the negative root, and it stays in the result. For -4 the kind
    // becomes imaginary and the number is again -2.
    ZDataValue r = ZDataValue::Sqrt(ZDataValue(0x800u, 4.0));
    EXPECT_EQ(r.GetState(), 0x801u);
    EXPECT_EQ(r.GetNumber(), -2.0);
    r = ZDataValue::Sqrt(ZDataValue(0x800u, -4.0));
    EXPECT_EQ(r.GetState(), 0x803u);
    EXPECT_EQ(r.GetNumber(), -2.0);
}

TEST(ZDataValueTest, BinaryOperatorsCombineKindsAndAttributes)
{
    ZDataValue r = ZDataValue(0x100u, 2.0) + ZDataValue(0x10000u, 3.0);
    EXPECT_EQ(r.GetState(), 0x10101u);
    EXPECT_EQ(r.GetNumber(), 5.0);
    // Division by zero is not turned into an empty value; the result stays real and holds
    // infinity.
    r = ZDataValue(6.0) / ZDataValue(0.0);
    EXPECT_TRUE(std::isinf(r.GetNumber()));
    EXPECT_TRUE(r.IsReal());
    EXPECT_TRUE((ZDataValue() - ZDataValue(1.0)).IsEmpty());
    EXPECT_TRUE((ZDataValue(1.0) * ZDataValue()).IsEmpty());

    r = 10.0 - ZDataValue(0x400u, 4.0);
    EXPECT_EQ(r.GetState(), 0x401u);
    EXPECT_EQ(r.GetNumber(), 6.0);
    r = ZDataValue(0x400u, 4.0) / 0.0;
    EXPECT_TRUE(r.IsReal());
    EXPECT_TRUE(std::isinf(r.GetNumber()));
    EXPECT_TRUE((ZDataValue() * 2.0).IsEmpty());
    r = -ZDataValue(0x400u, 4.0);
    EXPECT_EQ(r.GetState(), 0x401u);
    EXPECT_EQ(r.GetNumber(), -4.0);
    // Negation covers real values; an imaginary one becomes empty instead of changing its sign.
    EXPECT_TRUE((-Imaginary(1.0)).IsEmpty());
}

TEST(ZDataValueTest, CompoundAssignment)
{
    ZDataValue x(3.0);
    x += ZDataValue();
    EXPECT_TRUE(x.IsEmpty());
    EXPECT_EQ(x.GetNumber(), 0.0);

    ZDataValue e;
    e += ZDataValue(5.0);
    EXPECT_TRUE(e.IsEmpty());

    // Here the compound form differs from the binary one: adding an imaginary value leaves y as it
    // was, where y + i would be empty.
    ZDataValue y(0x400u, 3.0);
    y += ZDataValue::Sqrt(ZDataValue(-1.0));
    EXPECT_EQ(y.GetState(), 0x401u);
    EXPECT_EQ(y.GetNumber(), 3.0);

    // Multiplication does change the kind in place: 2i times 3i leaves a real -6.
    ZDataValue i = Imaginary(2.0);
    i *= Imaginary(3.0);
    EXPECT_EQ(i.GetState(), 1u);
    EXPECT_EQ(i.GetNumber(), -6.0);

    ZDataValue z(0x400u, 3.0);
    z *= ZDataValue(0x10000u, 2.0);
    EXPECT_EQ(z.GetState(), 0x10401u);
    EXPECT_EQ(z.GetNumber(), 6.0);

    // The same holds the other way round. Adding a plain number to an imaginary value does
    // nothing, while the binary form above gave an empty result.
    ZDataValue w = Imaginary(2.0);
    w += 1.0;
    EXPECT_EQ(w.GetKind(), 3u);
    EXPECT_EQ(w.GetNumber(), 2.0);
    ZDataValue v(2.0);
    v -= 0.5;
    EXPECT_EQ(v.GetNumber(), 1.5);
}

TEST(ZDataValueTest, Functions)
{
    // Zero gives a real minus infinity, but a negative argument gives an empty value holding NaN.
    ZDataValue r = ZDataValue::Log(ZDataValue(0.0));
    EXPECT_TRUE(r.IsReal());
    EXPECT_TRUE(std::isinf(r.GetNumber()) && r.GetNumber() < 0);
    r = ZDataValue::Log(ZDataValue(-1.0));
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_TRUE(std::isnan(r.GetNumber()));
    // The real cube root is taken, so negative input works; pow with exponent 1/3 would give NaN.
    EXPECT_DOUBLE_EQ(ZDataValue::Cubert(ZDataValue(-8.0)).GetNumber(), -2.0);
    EXPECT_DOUBLE_EQ(ZDataValue::Cube(ZDataValue(0x400u, 2.0)).GetNumber(), 8.0);
    EXPECT_EQ(ZDataValue::Cube(ZDataValue(0x400u, 2.0)).GetState(), 0x401u);
    EXPECT_DOUBLE_EQ(ZDataValue::Exp(ZDataValue(1.0)).GetNumber(), std::exp(1.0));
    EXPECT_DOUBLE_EQ(ZDataValue::FMod(ZDataValue(7.0), 3.0).GetNumber(), 1.0);
    EXPECT_EQ(ZDataValue::FMod(ZDataValue(0x400u, 7.0), ZDataValue(0x10000u, 3.0)).GetState(), 0x10401u);
    EXPECT_TRUE(ZDataValue::Sqrt(ZDataValue()).IsEmpty());
    EXPECT_TRUE(std::isnan(ZDataValue::Sqrt(Imaginary(1)).GetNumber()));
}

TEST(ZDataValueTest, LogicalOperators)
{
    // NaN counts as true because it is not zero, which is also why NOT of it gives 0.
    EXPECT_EQ(ZDataValue::AND(ZDataValue(2.0), ZDataValue(kNan)).GetNumber(), 1.0);
    EXPECT_EQ(ZDataValue::XOR(ZDataValue(kNan), ZDataValue(0.0)).GetNumber(), 1.0);
    EXPECT_EQ(ZDataValue::NOT(ZDataValue(kNan)).GetNumber(), 0.0);
    EXPECT_EQ(ZDataValue::NOT(ZDataValue(0.0)).GetNumber(), 1.0);
    EXPECT_EQ(ZDataValue::OR(ZDataValue(0.0), ZDataValue(0.0)).GetNumber(), 0.0);
    ZDataValue r = ZDataValue::AND(ZDataValue(0x400u, 1.0), ZDataValue(0x10000u, 0.0));
    EXPECT_EQ(r.GetState(), 0x10401u);
    EXPECT_EQ(r.GetNumber(), 0.0);
    // An empty operand outranks an imaginary one, so no NaN appears here.
    EXPECT_TRUE(ZDataValue::AND(ZDataValue(), Imaginary(1)).IsEmpty());
    EXPECT_FALSE(std::isnan(ZDataValue::AND(ZDataValue(), Imaginary(1)).GetNumber()));
    // There is no shortcut for a true first operand: the imaginary second one still makes the
    // result NaN.
    EXPECT_TRUE(std::isnan(ZDataValue::OR(ZDataValue(1.0), Imaginary(1)).GetNumber()));
}

TEST(ZDataValueTest, BufferFormIsTwelvePackedLittleEndianBytes)
{
    ZDataValue::InitializeEnvironment();
    // Four bytes of state and eight of number, without the padding that a struct with a double may
    // have.
    EXPECT_EQ(ZDataValue::sByteLenOfMembers, 12u);

    unsigned char buf[24];
    // The filler makes a write beyond the twelfth byte visible.
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(WithState(0x12345603u, 1.0).StoreValueInBuffer(buf), 12u);
    // State 0x12345603 is stored lowest byte first, and 1.0 is 0x3FF0000000000000, so its two
    // non-zero bytes come last.
    const unsigned char expected[12] = {0x03, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(buf, expected, 12), 0);
    EXPECT_EQ(buf[12], 0xAA);

    // This static form changes the kind to real, so 0x10403 is stored as 0x10401, whereas the
    // member form above kept kind 3.
    EXPECT_EQ(ZDataValue::StoreValueInBuffer(buf + 12, -2.0, 0x10403u), 12u);
    const unsigned char second[12] = {0x01, 0x04, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    EXPECT_EQ(std::memcmp(buf + 12, second, 12), 0);

    ZDataValue a, b;
    EXPECT_EQ(a.RetrieveValueFromBuffer(buf, 0.0), 12u);
    EXPECT_EQ(a.GetState(), 0x12345603u);
    EXPECT_EQ(a.GetNumber(), 1.0);
    // The second argument is added to the stored number: -2.0 + 0.5 = -1.5.
    EXPECT_EQ(b.RetrieveValueFromBuffer(buf + 12, 0.5), 12u);
    EXPECT_EQ(b.GetState(), 0x10401u);
    EXPECT_EQ(b.GetNumber(), -1.5);

    ZDataValue().StoreValueInBuffer(buf);
    ZDataValue c;
    c.RetrieveValueFromBuffer(buf, 10.0);
    EXPECT_TRUE(c.IsEmpty());
    // The addition ignores the kind, so an empty value comes back still empty but with the number
    // 10.0.
    EXPECT_EQ(c.GetNumber(), 10.0);
}

TEST(ZDataValueTest, XmlForm)
{
    QDomDocument doc;
    QDomElement el = doc.createElement(QStringLiteral("V"));
    ZDataValue::Save(ZDataValue(0x400u, 1.23456789), el);
    // The text has six significant digits, so saving loses precision and the value read back is
    // 1.23457. The state is written in decimal: 0x401 is 1025.
    EXPECT_EQ(el.attribute(QStringLiteral("Value")), QStringLiteral("1.23457"));
    EXPECT_EQ(el.attribute(QStringLiteral("Attribute")), QStringLiteral("1025"));
    ZDataValue v;
    ZDataValue::Open(v, el);
    EXPECT_EQ(v.GetState(), 0x401u);
    EXPECT_EQ(v.GetNumber(), 1.23457);

    QDomElement bare = doc.createElement(QStringLiteral("B"));
    ZDataValue w(3.0);
    ZDataValue::Open(w, bare);
    // Missing attributes clear the value rather than leaving the earlier 3.0.
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_EQ(w.GetNumber(), 0.0);
}

// Squares and cubes are multiplied out only where that gives the C library's
// pow bit for bit: over values spread across the whole range, and values
// whose square lies next to a rounding midpoint, where x*x and pow part.
TEST(ZDataValueTest, SmallIntegerPowersEqualTheLibraryPow)
{
    // Reading the exponents from volatile variables keeps the compiler from working out pow
    // beforehand or replacing it with a multiplication, so the reference is the library call
    // itself.
    volatile double two = 2.0, three = 3.0;
    const double exponents[] = {two, three};
    XorShift next{0x9E3779B97F4A7C15ull};
    // Among the fixed values, 1e154 has a square just within range, 1e103 a cube that overflows,
    // and 5e-324 is the smallest subnormal, whose square is 0.
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 3.0, 1e-300, 1e300, 1e154, 1e103, 5e-324,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              kNan, std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    for (double x : SquaresNextToAMidpoint())
        xs.push_back(x);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t r = next();
        // Half anywhere, half where the multiplication is taken.
        const uint64_t exponent = (i & 1) ? (r >> 52) % 2047 : 1023 - 300 + (r >> 52) % 600;
        // The mask keeps the sign and the 52 fraction bits and clears the exponent field. Odd
        // rounds draw a field from 0 to 2046, so no infinity or NaN arises; even rounds draw 723
        // to 1322, which is 2^-300 to 2^299.
        const uint64_t bits = (r & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    for (double x : xs) {
        for (double y : exponents) {
            const double expected = std::pow(x, y);
            const double got = ZDataValue::PowOf(x, y);
            // NaN is checked by kind, because its sign and payload bits need not agree between two
            // ways of calculating it.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got)) << x;
            } else {
                // Comparing bytes also separates 0.0 from -0.0, which == would accept as equal;
                // the cube of -0.0 must keep its sign.
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << std::hexfloat << x << "^" << y;
            }
        }
    }
    // The values keep their attribute bits and kinds as before.
    EXPECT_EQ(ZDataValue::Pow(WithState(0x401u, 3.0), ZDataValue(2.0)).GetState(), 0x401u);
    EXPECT_TRUE(ZDataValue::Pow(ZDataValue(), ZDataValue(2.0)).IsEmpty());
    const ZDataValue imaginary = ZDataValue::Pow(Imaginary(3.0), ZDataValue(2.0));
    EXPECT_TRUE(imaginary.IsEmpty());
    EXPECT_TRUE(std::isnan(imaginary.GetNumber()));
}

// The block form gives PowOf's number for each, bit for bit: in place or not,
// over runs that end anywhere in its chunks, the squares next to a rounding
// midpoint (where pow and x*x part) and the numbers outside the range of the
// multiplication among them.
TEST(ZDataValueTest, PowersOfGivesPowOfForEachNumber)
{
    volatile double two = 2.0, three = 3.0, half = 0.5, minusTwo = -2.0;
    XorShift next{0x2545F4914F6CDD1Dull};
    const double inf = std::numeric_limits<double>::infinity();
    // The hexadecimal values lie on 2^-450 and 2^450 and one representable step beyond each.
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 3.0, 1e-300, 1e300, 1e154, 1e103, 5e-324, inf, -inf,
                              kNan, -kNan, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                              0x1p-450, -0x1p-450, 0x1p450, 0x1.0000000000001p450, 0x1.fffffffffffffp-451};
    for (double x : SquaresNextToAMidpoint())
        xs.push_back(x);
    for (int i = 0; i < 40000; ++i) {
        const uint64_t r = next();
        // One number in four comes from the whole range; the others lie between 2^-20 and 2^20.
        const uint64_t exponent = (i % 4 == 0) ? (r >> 52) % 2047 : 1023 - 20 + (r >> 52) % 40;
        const uint64_t bits = (r & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    // Evenly spaced numbers, as a sweep gives them.
    for (int i = 0; i < 5000; ++i)
        xs.push_back(-10.0 + 20.0 * double(i) / 5000);
    int parted = 0;
    for (double x : xs)
        parted += std::pow(x, double(two)) != x * x ? 1 : 0;
    // Makes sure the data can expose a plain x*x. The two NaN entries count as parted because NaN
    // is unequal to itself, so passing 5 takes at least four real differences.
    ASSERT_GT(parted, 5);

    // The lengths fall just below, on and just above 256, and on and just above 1024. The zero
    // entry checks an empty run; k still advances there, so the loop moves on.
    const unsigned int runs[] = {0, 1, 2, 3, 7, 255, 256, 257, 511, 1024, 1025, 4096};
    for (double y : {double(two), double(three), double(half), double(minusTwo)}) {
        std::vector<double> expected(xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
            expected[i] = ZDataValue::PowOf(xs[i], y);
        // The filler 42.0 shows up in the comparison if a slot is skipped.
        std::vector<double> apart(xs.size(), 42.0);
        std::vector<double> inPlace = xs;
        size_t at = 0;
        for (size_t k = 0; at < xs.size(); ++k) {
            // One pass through the lengths covers 7437 numbers. The 45028 numbers take six passes
            // and part of a seventh, and the minimum cuts the last run from 256 to the 138 that
            // remain.
            const unsigned int n = unsigned(std::min<size_t>(runs[k % (sizeof runs / sizeof runs[0])], xs.size() - at));
            ZDataValue::PowersOf(xs.data() + at, y, n, apart.data() + at);
            // Source and target are the same memory, so an input must be read before its result is
            // written over it.
            ZDataValue::PowersOf(inPlace.data() + at, y, n, inPlace.data() + at);
            at += n;
        }
        for (size_t i = 0; i < xs.size(); ++i) {
            // NaN gets no exception here: the block form must match PowOf down to the NaN bits.
            ASSERT_EQ(std::memcmp(&apart[i], &expected[i], sizeof(double)), 0)
                << std::hexfloat << xs[i] << "^" << y << ": " << apart[i] << " vs " << expected[i];
            ASSERT_EQ(std::memcmp(&inPlace[i], &expected[i], sizeof(double)), 0)
                << std::hexfloat << xs[i] << "^" << y << " in place";
        }
    }
}
