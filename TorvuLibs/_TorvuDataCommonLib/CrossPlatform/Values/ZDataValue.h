#pragma once

#include <QtGlobal>

#include "Numerics/ZDoubleHelper.h"

#include <cmath>
#include <cstdint>
#include <cstring>

class QDomElement;
class ZStringValue;

// The numeric value of the system: a state word (low byte the kind, bits 8-31
// attribute bits carried through arithmetic) and a number.
class ZDataValue
{
public:
    enum Kind : unsigned int { KindEmpty = 0, KindReal = 1, KindText = 2, KindImaginary = 3 };

    static constexpr unsigned int kKindMask = 0xFFu;
    static constexpr unsigned int kAttributeMask = 0xFFFFFF00u;
    static constexpr unsigned int kNegativeRoot = 0x800u;
    static constexpr unsigned int kInvalidLimit = 0x10000000u;
    static constexpr unsigned int kBufferLength = 12;

    constexpr ZDataValue() noexcept {}
    constexpr ZDataValue(double value) noexcept : mState(KindReal), mValue(value) {}
    constexpr ZDataValue(unsigned int attributes, double value) noexcept : mState((attributes & kAttributeMask) | KindReal), mValue(value) {}
    constexpr ZDataValue(const ZDataValue& other) = default;
    // Parses the text; an empty or non-numeric text gives an empty value.
    ZDataValue(const ZStringValue& text);
    // Trivially destructible and copyable, so values travel in registers.

    ZDataValue& operator=(const ZDataValue& other) = default;
    ZDataValue& operator=(const ZStringValue& text);
    ZDataValue& operator=(double value)
    {
        mState = (mState & kAttributeMask) | KindReal;
        mValue = value;
        return *this;
    }

    static void InitializeEnvironment();
    static unsigned int sByteLenOfMembers;

    void SetEmpty()
    {
        mState = 0;
        mValue = 0.0;
    }

    unsigned int GetState() const { return mState; }
    void SetState(unsigned int state) { mState = state; }
    unsigned int GetKind() const { return mState & kKindMask; }
    unsigned int GetAttributes() const { return mState & kAttributeMask; }
    bool IsEmpty() const { return GetKind() == KindEmpty; }
    bool IsReal() const { return GetKind() == KindReal; }
    bool IsImaginary() const { return GetKind() == KindImaginary; }
    bool IsValid() const
    {
        const unsigned int kind = GetKind();
        return kind != KindEmpty && kind != KindImaginary && mState < kInvalidLimit && mValue == mValue;
    }
    // The number, or NaN for an imaginary value.
    double GetValue() const { return IsImaginary() ? ZDoubleHelper::Nan : mValue; }
    // The stored number whatever the kind.
    double GetNumber() const { return mValue; }
    void SetNumber(double number) { mValue = number; }

    static unsigned int CompositeAttributes(const ZDataValue& a, const ZDataValue& b)
    {
        return (a.mState | b.mState) & kAttributeMask;
    }
    static unsigned int CompositeAttributes(const ZDataValue& v, unsigned int bits)
    {
        return (v.mState | bits) & kAttributeMask;
    }

    ZDataValue& operator+=(const ZDataValue& other)
    {
        Assign(*this, other, Op::Add);
        return *this;
    }
    ZDataValue& operator-=(const ZDataValue& other)
    {
        Assign(*this, other, Op::Sub);
        return *this;
    }
    ZDataValue& operator*=(const ZDataValue& other)
    {
        Assign(*this, other, Op::Mul);
        return *this;
    }
    ZDataValue& operator/=(const ZDataValue& other)
    {
        Assign(*this, other, Op::Div);
        return *this;
    }
    ZDataValue& operator+=(double other)
    {
        if (IsReal())
            mValue += other;
        return *this;
    }
    ZDataValue& operator-=(double other)
    {
        if (IsReal())
            mValue -= other;
        return *this;
    }
    ZDataValue& operator*=(double other)
    {
        if (IsReal())
            mValue *= other;
        return *this;
    }
    ZDataValue& operator/=(double other)
    {
        if (IsReal())
            mValue /= other;
        return *this;
    }

    static ZDataValue Pow(const ZDataValue& a, const ZDataValue& b)
    {
        if (a.IsEmpty() || b.IsEmpty())
            return ZDataValue();
        if (a.IsImaginary() || b.IsImaginary())
            return Raw(KindEmpty, ZDoubleHelper::Nan);
        return ZDataValue(CompositeAttributes(a, b), PowOf(a.mValue, b.mValue));
    }
    static ZDataValue Pow(const ZDataValue& a, double b);
    static ZDataValue Pow(double a, const ZDataValue& b);
    // std::pow(x, y); the squares and cubes by multiplication wherever that
    // gives the very same double.
    static double PowOf(double x, double y)
    {
        double r;
        if (y == 2.0 && SquareIfExact(x, r))
            return r;
        if (y == 3.0 && CubeIfExact(x, r))
            return r;
        return std::pow(x, y);
    }
    // PowOf(x[i], y) for count numbers into out, which is x or lies apart from
    // it. The squares take their test for many numbers at once, and pow only
    // where it fails.
    static void PowersOf(const double* x, double y, unsigned int count, double* out);
    static ZDataValue FMod(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue FMod(const ZDataValue& a, double b);
    static ZDataValue FMod(double a, const ZDataValue& b);
    static ZDataValue Sq(const ZDataValue& x);
    static ZDataValue Sqrt(const ZDataValue& x);
    static ZDataValue Cube(const ZDataValue& x);
    static ZDataValue Cubert(const ZDataValue& x);
    static ZDataValue Log(const ZDataValue& x);
    static ZDataValue Exp(const ZDataValue& x);

    static ZDataValue EQ(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue NEQ(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue GTE(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue LTE(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue GT(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue LT(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue NOT(const ZDataValue& x);
    static ZDataValue AND(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue OR(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue XOR(const ZDataValue& a, const ZDataValue& b);

    unsigned int StoreValueInBuffer(unsigned char* buffer) const;
    static unsigned int StoreValueInBuffer(unsigned char* buffer, double number, unsigned int attributes);
    unsigned int RetrieveValueFromBuffer(unsigned char* buffer, double offset);

    static void Save(const ZDataValue& value, QDomElement& element);
    static void Open(ZDataValue& value, QDomElement& element);

private:
    friend ZDataValue operator+(const ZDataValue&, const ZDataValue&);
    friend ZDataValue operator-(const ZDataValue&, const ZDataValue&);
    friend ZDataValue operator*(const ZDataValue&, const ZDataValue&);
    friend ZDataValue operator/(const ZDataValue&, const ZDataValue&);

    enum class Op { Add, Sub, Mul, Div };
    // The four operations on two values: empty when either is empty or only
    // one is imaginary; a product or quotient of two imaginary values is real.
    static ZDataValue Combine(const ZDataValue& a, const ZDataValue& b, Op op, bool& ok)
    {
        ok = false;
        if (a.IsEmpty() || b.IsEmpty() || a.IsImaginary() != b.IsImaginary())
            return ZDataValue();
        ok = true;
        const bool imaginary = a.IsImaginary();
        unsigned int kind = a.GetKind();
        double x = a.mValue;
        const double y = b.mValue;
        switch (op) {
        case Op::Add: x = x + y; break;
        case Op::Sub: x = x - y; break;
        case Op::Mul:
            x = imaginary ? -(x * y) : x * y;
            if (imaginary)
                kind = KindReal;
            break;
        case Op::Div:
            x = x / y;
            if (imaginary)
                kind = KindReal;
            break;
        }
        return Raw(CompositeAttributes(a, b) | kind, x);
    }

    static void Assign(ZDataValue& target, const ZDataValue& other, Op op)
    {
        bool ok;
        const ZDataValue r = Combine(target, other, op, ok);
        if (ok)
            target = r;
        else if (other.IsEmpty())
            target.SetEmpty();
    }

    static ZDataValue Raw(unsigned int state, double number)
    {
        ZDataValue v;
        v.mState = state;
        v.mValue = number;
        return v;
    }

    // The C library's pow is within 0.54 ulp of the exact power. When the
    // exact power lies within 0.45 ulp of the rounded product r (r not a power
    // of two, so both neighbours are a full ulp away), every other double is
    // at least 0.55 ulp off: pow answers r. (Measured, pow(x, 2) parts from
    // x*x only beyond 0.49 ulp.) The residuals come from exact products
    // (Dekker's splitting), which need the range limits below.
    static bool ClearOfMidpoint(double r, double residual)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        if ((bits & 0x000FFFFFFFFFFFFFull) == 0)
            return false;
        const std::uint64_t ulpBits = (bits & 0x7FF0000000000000ull) - (std::uint64_t(52) << 52);
        double ulp;
        std::memcpy(&ulp, &ulpBits, sizeof ulp);
        return std::fabs(residual) < 0.45 * ulp;
    }
    static void Split(double x, double& hi, double& lo)
    {
        const double c = 134217729.0 * x; // 2^27 + 1
        hi = c - (c - x);
        lo = x - hi;
    }
    static bool SquareIfExact(double x, double& r)
    {
        const double ax = std::fabs(x);
        if (!(ax >= 0x1p-450 && ax <= 0x1p450))
            return false;
        double hi, lo;
        Split(x, hi, lo);
        const double h = x * x;
        const double residual = ((hi * hi - h) + 2.0 * hi * lo) + lo * lo; // x*x - h exactly
        if (!ClearOfMidpoint(h, residual))
            return false;
        r = h;
        return true;
    }
    // SquareIfExact's answer for h = x*x, with every part computed so that a
    // loop takes it for many numbers at once. In range h is a normal number:
    // its mantissa is zero where it equals the power of two below it, and its
    // unit in the last place is that power times 2^-52.
    static bool SquareIsExact(double x, double h)
    {
        const double ax = std::fabs(x);
        double hi, lo;
        Split(x, hi, lo);
        const double residual = ((hi * hi - h) + 2.0 * hi * lo) + lo * lo;
        std::uint64_t bits;
        std::memcpy(&bits, &h, sizeof bits);
        bits &= 0x7FF0000000000000ull;
        double power;
        std::memcpy(&power, &bits, sizeof power);
        return (int(ax >= 0x1p-450) & int(ax <= 0x1p450) & int(h != power)
                & int(std::fabs(residual) < 0.45 * (power * 0x1p-52)))
            != 0;
    }
    static bool CubeIfExact(double x, double& r)
    {
        const double ax = std::fabs(x);
        if (!(ax >= 0x1p-300 && ax <= 0x1p300))
            return false;
        double xh, xl;
        Split(x, xh, xl);
        // x*x = h + l exactly.
        const double h = x * x;
        const double l = ((xh * xh - h) + 2.0 * xh * xl) + xl * xl;
        // h*x = p + e exactly.
        double hh, hl;
        Split(h, hh, hl);
        const double p = h * x;
        const double e = ((hh * xh - p) + hh * xl + hl * xh) + hl * xl;
        // x^3 = p + e + l*x; the rounding of l*x and of the sum below stay
        // under 2^-100 ulp, far inside the margin.
        const double s = e + l * x;
        const double sum = p + s;
        const double bb = sum - p;
        const double residual = (p - (sum - bb)) + (s - bb);
        if (!ClearOfMidpoint(sum, residual))
            return false;
        r = sum;
        return true;
    }

    unsigned int mState = 0;
    double mValue = 0.0;
};

inline ZDataValue operator+(const ZDataValue& a, const ZDataValue& b)
{
    bool ok;
    return ZDataValue::Combine(a, b, ZDataValue::Op::Add, ok);
}
inline ZDataValue operator-(const ZDataValue& a, const ZDataValue& b)
{
    bool ok;
    return ZDataValue::Combine(a, b, ZDataValue::Op::Sub, ok);
}
inline ZDataValue operator*(const ZDataValue& a, const ZDataValue& b)
{
    bool ok;
    return ZDataValue::Combine(a, b, ZDataValue::Op::Mul, ok);
}
inline ZDataValue operator/(const ZDataValue& a, const ZDataValue& b)
{
    bool ok;
    return ZDataValue::Combine(a, b, ZDataValue::Op::Div, ok);
}

// With a plain double: empty unless the value is real.
inline ZDataValue operator+(const ZDataValue& a, double b)
{
    return a.IsReal() ? ZDataValue(a.GetAttributes(), a.GetNumber() + b) : ZDataValue();
}
inline ZDataValue operator-(const ZDataValue& a, double b)
{
    return a.IsReal() ? ZDataValue(a.GetAttributes(), a.GetNumber() - b) : ZDataValue();
}
inline ZDataValue operator*(const ZDataValue& a, double b)
{
    return a.IsReal() ? ZDataValue(a.GetAttributes(), a.GetNumber() * b) : ZDataValue();
}
inline ZDataValue operator/(const ZDataValue& a, double b)
{
    return a.IsReal() ? ZDataValue(a.GetAttributes(), a.GetNumber() / b) : ZDataValue();
}
inline ZDataValue operator+(double a, const ZDataValue& b)
{
    return b.IsReal() ? ZDataValue(b.GetAttributes(), a + b.GetNumber()) : ZDataValue();
}
inline ZDataValue operator-(double a, const ZDataValue& b)
{
    return b.IsReal() ? ZDataValue(b.GetAttributes(), a - b.GetNumber()) : ZDataValue();
}
inline ZDataValue operator*(double a, const ZDataValue& b)
{
    return b.IsReal() ? ZDataValue(b.GetAttributes(), a * b.GetNumber()) : ZDataValue();
}
inline ZDataValue operator/(double a, const ZDataValue& b)
{
    return b.IsReal() ? ZDataValue(b.GetAttributes(), a / b.GetNumber()) : ZDataValue();
}
inline ZDataValue operator-(const ZDataValue& x)
{
    return x.IsReal() ? ZDataValue(x.GetAttributes(), -x.GetNumber()) : ZDataValue();
}

bool operator==(const ZDataValue& a, const ZDataValue& b);
bool operator!=(const ZDataValue& a, const ZDataValue& b);
bool operator>=(const ZDataValue& a, const ZDataValue& b);
bool operator<=(const ZDataValue& a, const ZDataValue& b);
bool operator>(const ZDataValue& a, const ZDataValue& b);
bool operator<(const ZDataValue& a, const ZDataValue& b);
