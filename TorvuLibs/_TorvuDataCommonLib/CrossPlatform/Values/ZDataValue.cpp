/*
 * Implements the heavier operations on a value made of a state word and a double: bulk powers,
 * functions, comparisons, logic, and the buffer and XML forms. Functions check for an empty
 * operand first, then for an imaginary one, and only then compute, carrying the attribute bits
 * into the result. Comparisons go through the operators, whose bool the EQ family wraps as a value
 * of 1 or 0. PowersOf stands apart: it works on plain doubles, squaring in bulk and calling pow
 * only where the square might differ from it.
 */
#include "Values/ZDataValue.h"
#include "System/ZCpuFeatures.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Values/ZStringValue.h"

#include <QDomElement>
#include <QtEndian>

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Stays 0 until InitializeEnvironment sets it to the 12-byte record length.
unsigned int ZDataValue::sByteLenOfMembers = 0;

namespace {

const double kNan = ZDoubleHelper::Nan;

// NaN counts as true, since it does not compare equal to zero; -0.0 counts as false.
bool IsTrue(double x)
{
    return !(x == 0.0);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Only decides whether the fast path is compiled. Whether it runs is decided at run time in
// PowersOf, as the processor may lack the instructions.
#define OSTRANA_SQUARES_FMA 1
#endif

#if OSTRANA_SQUARES_FMA
// The squares of in[0..n) four at a time, n rounded down to a multiple of
// four: each x*x into to, and the index of each whose test fails (as
// SquareIsExact decides it) after pending[m]. A fused multiply-subtract gives
// the residual x*x - h exactly, as the split products do in range, so every
// answer is the same; the split takes a dozen operations where this takes one.
__attribute__((target("avx2,fma"))) unsigned int SquaresWithFma(const double* in, unsigned int n, double* to,
                                                                 unsigned int* pending, unsigned int& m)
{
    // Clears the sign bit, giving absolute values without a branch.
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000ll));
    // Within these limits the square lies between 2^-900 and 2^900, so neither it nor its residual
    // overflows or becomes subnormal.
    const __m256d low = _mm256_set1_pd(0x1p-450);
    const __m256d high = _mm256_set1_pd(0x1p450);
    // 0.45 of a unit in the last place, relative to the power of two at or below h; it is
    // multiplied by that power below.
    const __m256d margin = _mm256_set1_pd(0.45 * 0x1p-52);
    // For n = 10 this is 8; the caller handles the last two numbers.
    const unsigned int whole = n & ~3u;
    unsigned int kept = m;
    for (unsigned int i = 0; i < whole; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        const __m256d h = _mm256_mul_pd(x, x);
        _mm256_storeu_pd(to + i, h);
        const __m256d residual = _mm256_and_pd(_mm256_fmsub_pd(x, x, h), signless);
        const __m256d ax = _mm256_and_pd(x, signless);
        const __m256d power = _mm256_and_pd(h, exponent);
        // The ordered comparisons are false for NaN, so a NaN input fails here and is left to pow.
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(ax, low, _CMP_GE_OQ), _mm256_cmp_pd(ax, high, _CMP_LE_OQ));
        // An exact power of two fails, because its lower neighbour is only half a unit away. For x
        // = 2, h and power are both 4, so pow computes it.
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(h, power, _CMP_NEQ_UQ));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(residual, _mm256_mul_pd(power, margin), _CMP_LT_OQ));
        // Every index is written and only the failed ones are kept: a branch
        // on the mask would guess wrong about as often as right.
        const unsigned int failed = ~unsigned(_mm256_movemask_pd(ok));
        // kept never exceeds i + k, so the unconditional write stays within the first n slots of
        // pending.
        for (unsigned int k = 0; k < 4; ++k) {
            pending[kept] = i + k;
            kept += (failed >> k) & 1u;
        }
    }
    m = kept;
    return whole;
}

#endif

} // namespace

void ZDataValue::PowersOf(const double* x, double y, unsigned int count, double* out)
{
    // Only squares have a bulk path; other exponents go one by one through PowOf, which has its
    // own shortcut for cubes.
    if (y != 2.0) {
        for (unsigned int i = 0; i < count; ++i)
            out[i] = PowOf(x[i], y);
        return;
    }
    // Read back unknown to the compiler, which would turn pow(x, 2) into x*x.
    volatile double opaque = y;
    const double exponent = opaque;
    // Bounds the stack buffers and the indexes in pending. A count of 600 is handled as 256, 256
    // and 88.
    constexpr unsigned int kChunk = 256;
    double squares[kChunk];
    double failed[kChunk];
    unsigned int pending[kChunk];
#if OSTRANA_SQUARES_FMA
    const bool fma = ZCpuFeatures::HasAvx2Fma();
#endif
    // In place the squares wait until pow has read the numbers it needs.
    const bool apart = out != x;
    for (unsigned int from = 0; from < count; from += kChunk) {
        const unsigned int n = count - from < kChunk ? count - from : kChunk;
        const double* in = x + from;
        double* to = apart ? out + from : squares;
        unsigned int m = 0;
        unsigned int i = 0;
#if OSTRANA_SQUARES_FMA
        if (fma)
            i = SquaresWithFma(in, n, to, pending, m);
#endif
        // Two passes, so that the compiler can take the tests a vector at a time.
        for (unsigned int j = i; j < n; ++j) {
            const double h = in[j] * in[j];
            to[j] = h;
            // The verdict is stored as a double, the same width as the squares, so both can share
            // vector lanes.
            failed[j] = SquareIsExact(in[j], h) ? 0.0 : 1.0;
        }
        for (unsigned int j = i; j < n; ++j) {
            // The same write-then-keep step as in the vector path: a passing index is overwritten
            // by the next one.
            pending[m] = j;
            m += failed[j] != 0.0 ? 1u : 0u;
        }
        // Reads from in, which still holds the original numbers even when out is x, because the
        // squares then went to the local buffer.
        for (unsigned int k = 0; k < m; ++k)
            to[pending[k]] = std::pow(in[pending[k]], exponent);
        if (!apart)
            std::memcpy(out + from, squares, n * sizeof(double));
    }
}

ZDataValue::ZDataValue(const ZStringValue& text)
{
    *this = text;
}

ZDataValue& ZDataValue::operator=(const ZStringValue& text)
{
    // Clearing first drops the old attributes too, so a failed parse leaves a plain empty value
    // rather than the previous one.
    SetEmpty();
    if (text.IsEmpty())
        return *this;
    // Starts as true, so the value is set only if the parser explicitly clears it.
    bool error = true;
    const double number = ZNumberFormatter::StringToNumber(text.GetText(), &error);
    if (!error) {
        mState = text.GetAttributes() | KindReal;
        mValue = number;
    }
    return *this;
}

void ZDataValue::InitializeEnvironment()
{
    sByteLenOfMembers = kBufferLength;
}

// ---- functions ----

ZDataValue ZDataValue::Pow(const ZDataValue& a, double b)
{
    if (a.IsEmpty())
        return ZDataValue();
    // This result is empty by kind but holds NaN, so GetValue gives NaN where a plain empty value
    // gives 0. The attributes are dropped, and a further function sees just an empty operand.
    if (a.IsImaginary())
        return Raw(KindEmpty, kNan);
    // The result is real by kind even if pow yields NaN, as for a negative base with a fractional
    // exponent.
    return ZDataValue(a.GetAttributes(), std::pow(a.mValue, b));
}

ZDataValue ZDataValue::Pow(double a, const ZDataValue& b)
{
    if (b.IsEmpty())
        return ZDataValue();
    if (b.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(b.GetAttributes(), std::pow(a, b.mValue));
}

ZDataValue ZDataValue::FMod(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return ZDataValue();
    if (a.IsImaginary() || b.IsImaginary())
        return Raw(KindEmpty, kNan);
    // The remainder takes the sign of the dividend: -7 and 3 give -1. A zero divisor gives NaN in
    // a value that is still real by kind.
    return ZDataValue(CompositeAttributes(a, b), std::fmod(a.mValue, b.mValue));
}

ZDataValue ZDataValue::FMod(const ZDataValue& a, double b)
{
    if (a.IsEmpty())
        return ZDataValue();
    if (a.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(a.GetAttributes(), std::fmod(a.mValue, b));
}

ZDataValue ZDataValue::FMod(double a, const ZDataValue& b)
{
    if (b.IsEmpty())
        return ZDataValue();
    if (b.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(b.GetAttributes(), std::fmod(a, b.mValue));
}

ZDataValue ZDataValue::Sq(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    const double sq = x.mValue * x.mValue;
    // The square of an imaginary value is real and negative: a stored 3 marked imaginary gives -9.
    // The constructor sets the real kind, whatever kind x had.
    return ZDataValue(x.GetAttributes(), x.IsImaginary() ? -sq : sq);
}

ZDataValue ZDataValue::Sqrt(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    // The root is taken of the magnitude and the sign of x goes into the kind: -9 gives 3 marked
    // imaginary, which Sq turns back into -9.
    double r = std::sqrt(std::fabs(x.mValue));
    // An attribute bit of the operand selects the negative root, so 9 gives -3. The bit stays in
    // the result's attributes and affects a later Sqrt as well.
    if (x.mState & kNegativeRoot)
        r = -r;
    // Raw is needed because the public constructors force the real kind.
    return Raw(x.GetAttributes() | (x.mValue < 0.0 ? KindImaginary : KindReal), r);
}

ZDataValue ZDataValue::Cube(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(x.GetAttributes(), std::pow(x.mValue, 3.0));
}

ZDataValue ZDataValue::Cubert(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    const double third = 1.0 / 3.0;
    // pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
    // magnitude and the sign put back: -8 gives about -2.
    const double r = x.mValue >= 0.0 ? std::pow(x.mValue, third) : -std::pow(-x.mValue, third);
    return ZDataValue(x.GetAttributes(), r);
}

ZDataValue ZDataValue::Log(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    // Zero is let through and gives minus infinity as a real value; only numbers below zero become
    // empty with NaN.
    if (x.IsImaginary() || x.mValue < 0.0)
        return Raw(KindEmpty, kNan);
    return ZDataValue(x.GetAttributes(), std::log(x.mValue));
}

ZDataValue ZDataValue::Exp(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(x.GetAttributes(), std::exp(x.mValue));
}

// ---- comparisons ----

static bool ExactlyOneImaginary(const ZDataValue& a, const ZDataValue& b)
{
    return a.IsImaginary() != b.IsImaginary();
}

// Callers have already ruled out empty, imaginary and NaN operands through IsValid, so only
// ordinary comparisons reach the tolerance.
static int Compare(const ZDataValue& a, const ZDataValue& b)
{
    return ZDoubleHelper::Compare(a.GetNumber(), b.GetNumber(), ZData::MaxMeasurementEpsilon);
}

bool operator==(const ZDataValue& a, const ZDataValue& b)
{
    // Two empty values are equal whatever number they hold, so the NaN of a failed function does
    // not matter here.
    if (a.IsEmpty() && b.IsEmpty())
        return true;
    // IsValid rejects imaginary values and states from kInvalidLimit up, so such a value is not
    // equal even to itself.
    if (a.IsEmpty() || b.IsEmpty() || ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) == 0;
}

// Not the negation of ==. When exactly one operand is imaginary both operators give false, which
// is why that test comes before the one for empty operands. Two imaginary values always differ.
bool operator!=(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() && b.IsEmpty())
        return false;
    if (ExactlyOneImaginary(a, b))
        return false;
    if (a.IsEmpty() || b.IsEmpty() || !a.IsValid() || !b.IsValid())
        return true;
    return Compare(a, b) != 0;
}

bool operator>=(const ZDataValue& a, const ZDataValue& b)
{
    // Two empty values satisfy >= and <=, in line with ==, but neither > nor <.
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    if (ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) >= 0;
}

bool operator<=(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    if (ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) <= 0;
}

bool operator>(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() || b.IsEmpty() || ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) > 0;
}

bool operator<(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() || b.IsEmpty() || ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) < 0;
}

// The result is a real 1 or 0 even for empty operands, so EQ of two empty values is 1, whereas AND
// of them is empty. Attributes are combined by OR: 0x100 and 0x800 give 0x900.
static ZDataValue Truth(const ZDataValue& a, const ZDataValue& b, bool result)
{
    return ZDataValue(ZDataValue::CompositeAttributes(a, b), result ? 1.0 : 0.0);
}

ZDataValue ZDataValue::EQ(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a == b); }
ZDataValue ZDataValue::NEQ(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a != b); }
ZDataValue ZDataValue::GTE(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a >= b); }
ZDataValue ZDataValue::LTE(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a <= b); }
ZDataValue ZDataValue::GT(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a > b); }
ZDataValue ZDataValue::LT(const ZDataValue& a, const ZDataValue& b) { return Truth(a, b, a < b); }

ZDataValue ZDataValue::NOT(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    return ZDataValue(x.GetAttributes(), IsTrue(x.mValue) ? 0.0 : 1.0);
}

// Shared operand check of AND, OR and XOR. On false, failed holds the result to return; there is
// no short cut, so OR with one empty operand is empty even if the other is true.
static bool LogicOperands(const ZDataValue& a, const ZDataValue& b, ZDataValue& failed)
{
    if (a.IsEmpty() || b.IsEmpty()) {
        failed = ZDataValue();
        return false;
    }
    if (a.IsImaginary() || b.IsImaginary()) {
        failed = ZDataValue();
        // Builds the same empty-with-NaN value as Raw, which is private and out of reach for this
        // free function.
        failed.SetNumber(ZDoubleHelper::Nan);
        return false;
    }
    return true;
}

ZDataValue ZDataValue::AND(const ZDataValue& a, const ZDataValue& b)
{
    ZDataValue failed;
    if (!LogicOperands(a, b, failed))
        return failed;
    return Truth(a, b, IsTrue(a.mValue) && IsTrue(b.mValue));
}

ZDataValue ZDataValue::OR(const ZDataValue& a, const ZDataValue& b)
{
    ZDataValue failed;
    if (!LogicOperands(a, b, failed))
        return failed;
    return Truth(a, b, IsTrue(a.mValue) || IsTrue(b.mValue));
}

ZDataValue ZDataValue::XOR(const ZDataValue& a, const ZDataValue& b)
{
    ZDataValue failed;
    if (!LogicOperands(a, b, failed))
        return failed;
    // Compares truth, not numbers: 2 and 5 are both true, so the result is 0.
    return Truth(a, b, IsTrue(a.mValue) != IsTrue(b.mValue));
}

// ---- buffer form: u32 state, then the unaligned f64, little-endian ----

static void WriteRecord(unsigned char* buffer, quint32 state, double number)
{
    // The bits are copied into an integer so that the byte order can be fixed independently of the
    // machine. The buffer must have room for 12 bytes: state in 0 to 3, number in 4 to 11.
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    qToLittleEndian<quint32>(state, buffer);
    qToLittleEndian<quint64>(bits, buffer + 4);
}

// Offered with ZDataValue's interface; only the tests ask for it.
unsigned int ZDataValue::StoreValueInBuffer(unsigned char* buffer) const
{
    WriteRecord(buffer, mState, mValue);
    return kBufferLength;
}

// Offered with ZDataValue's interface; only the tests ask for it.
unsigned int ZDataValue::StoreValueInBuffer(unsigned char* buffer, double number, unsigned int attributes)
{
    // The low byte of attributes is discarded and the kind forced to real: 0x1FF is stored as
    // 0x101.
    WriteRecord(buffer, (attributes & kAttributeMask) | KindReal, number);
    return kBufferLength;
}

// Offered with ZDataValue's interface; only the tests ask for it.
unsigned int ZDataValue::RetrieveValueFromBuffer(unsigned char* buffer, double offset)
{
    // The state is taken over unchecked, kind included, so the buffer must hold a full record
    // written in this layout.
    mState = qFromLittleEndian<quint32>(buffer);
    const quint64 bits = qFromLittleEndian<quint64>(buffer + 4);
    std::memcpy(&mValue, &bits, sizeof mValue);
    // Added whatever the kind, so an empty record stays empty but then holds the offset as its
    // number.
    mValue += offset;
    return kBufferLength;
}

// ---- XML form ----

void ZDataValue::Save(const ZDataValue& value, QDomElement& element)
{
    // Six significant digits are kept, so the XML form is coarser than the buffer form: 1234567 is
    // written as 1.23457e+06 and read back as 1234570.
    element.setAttribute(QStringLiteral("Value"), QString::number(value.mValue, 'g', 6));
    // The whole state word is written in decimal, kind and attributes together: a real value with
    // attribute 0x100 gives 257.
    element.setAttribute(QStringLiteral("Attribute"), QString::number(value.mState));
}

void ZDataValue::Open(ZDataValue& value, QDomElement& element)
{
    // Missing or unreadable attributes convert to 0, and a state of 0 makes the value empty.
    value.mValue = element.attribute(QStringLiteral("Value")).toDouble();
    value.mState = element.attribute(QStringLiteral("Attribute")).toUInt(nullptr, 10);
}
