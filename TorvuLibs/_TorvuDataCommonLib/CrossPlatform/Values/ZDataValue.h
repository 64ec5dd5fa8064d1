#pragma once

#include <QtGlobal>

#include "Numerics/ZDoubleHelper.h"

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
    ~ZDataValue()
    {
        mState = 0;
        mValue = 0.0;
    }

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

    ZDataValue& operator+=(const ZDataValue& other);
    ZDataValue& operator-=(const ZDataValue& other);
    ZDataValue& operator*=(const ZDataValue& other);
    ZDataValue& operator/=(const ZDataValue& other);
    ZDataValue& operator+=(double other);
    ZDataValue& operator-=(double other);
    ZDataValue& operator*=(double other);
    ZDataValue& operator/=(double other);

    static ZDataValue Pow(const ZDataValue& a, const ZDataValue& b);
    static ZDataValue Pow(const ZDataValue& a, double b);
    static ZDataValue Pow(double a, const ZDataValue& b);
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

    static ZDataValue Raw(unsigned int state, double number)
    {
        ZDataValue v;
        v.mState = state;
        v.mValue = number;
        return v;
    }

    unsigned int mState = 0;
    double mValue = 0.0;
};

ZDataValue operator+(const ZDataValue& a, const ZDataValue& b);
ZDataValue operator-(const ZDataValue& a, const ZDataValue& b);
ZDataValue operator*(const ZDataValue& a, const ZDataValue& b);
ZDataValue operator/(const ZDataValue& a, const ZDataValue& b);
ZDataValue operator+(const ZDataValue& a, double b);
ZDataValue operator-(const ZDataValue& a, double b);
ZDataValue operator*(const ZDataValue& a, double b);
ZDataValue operator/(const ZDataValue& a, double b);
ZDataValue operator+(double a, const ZDataValue& b);
ZDataValue operator-(double a, const ZDataValue& b);
ZDataValue operator*(double a, const ZDataValue& b);
ZDataValue operator/(double a, const ZDataValue& b);
ZDataValue operator-(const ZDataValue& x);

bool operator==(const ZDataValue& a, const ZDataValue& b);
bool operator!=(const ZDataValue& a, const ZDataValue& b);
bool operator>=(const ZDataValue& a, const ZDataValue& b);
bool operator<=(const ZDataValue& a, const ZDataValue& b);
bool operator>(const ZDataValue& a, const ZDataValue& b);
bool operator<(const ZDataValue& a, const ZDataValue& b);
