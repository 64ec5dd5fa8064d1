#include "Values/ZDataValue.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Values/ZStringValue.h"

#include <QDomElement>
#include <QtEndian>

#include <cmath>
#include <cstring>

unsigned int ZDataValue::sByteLenOfMembers = 0;

namespace {

const double kNan = ZDoubleHelper::Nan;

bool IsTrue(double x)
{
    return !(x == 0.0);
}

} // namespace

ZDataValue::ZDataValue(const ZStringValue& text)
{
    *this = text;
}

ZDataValue& ZDataValue::operator=(const ZStringValue& text)
{
    SetEmpty();
    if (text.IsEmpty())
        return *this;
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
    if (a.IsImaginary())
        return Raw(KindEmpty, kNan);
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
    return ZDataValue(x.GetAttributes(), x.IsImaginary() ? -sq : sq);
}

ZDataValue ZDataValue::Sqrt(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
    if (x.IsImaginary())
        return Raw(KindEmpty, kNan);
    double r = std::sqrt(std::fabs(x.mValue));
    if (x.mState & kNegativeRoot)
        r = -r;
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
    const double r = x.mValue >= 0.0 ? std::pow(x.mValue, third) : -std::pow(-x.mValue, third);
    return ZDataValue(x.GetAttributes(), r);
}

ZDataValue ZDataValue::Log(const ZDataValue& x)
{
    if (x.IsEmpty())
        return ZDataValue();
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

static int Compare(const ZDataValue& a, const ZDataValue& b)
{
    return ZDoubleHelper::Compare(a.GetNumber(), b.GetNumber(), ZData::MaxMeasurementEpsilon);
}

bool operator==(const ZDataValue& a, const ZDataValue& b)
{
    if (a.IsEmpty() && b.IsEmpty())
        return true;
    if (a.IsEmpty() || b.IsEmpty() || ExactlyOneImaginary(a, b) || !a.IsValid() || !b.IsValid())
        return false;
    return Compare(a, b) == 0;
}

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

static bool LogicOperands(const ZDataValue& a, const ZDataValue& b, ZDataValue& failed)
{
    if (a.IsEmpty() || b.IsEmpty()) {
        failed = ZDataValue();
        return false;
    }
    if (a.IsImaginary() || b.IsImaginary()) {
        failed = ZDataValue();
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
    return Truth(a, b, IsTrue(a.mValue) != IsTrue(b.mValue));
}

// ---- buffer form: u32 state, then the unaligned f64, little-endian ----

static void WriteRecord(unsigned char* buffer, quint32 state, double number)
{
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    qToLittleEndian<quint32>(state, buffer);
    qToLittleEndian<quint64>(bits, buffer + 4);
}

unsigned int ZDataValue::StoreValueInBuffer(unsigned char* buffer) const
{
    WriteRecord(buffer, mState, mValue);
    return kBufferLength;
}

unsigned int ZDataValue::StoreValueInBuffer(unsigned char* buffer, double number, unsigned int attributes)
{
    WriteRecord(buffer, (attributes & kAttributeMask) | KindReal, number);
    return kBufferLength;
}

unsigned int ZDataValue::RetrieveValueFromBuffer(unsigned char* buffer, double offset)
{
    mState = qFromLittleEndian<quint32>(buffer);
    const quint64 bits = qFromLittleEndian<quint64>(buffer + 4);
    std::memcpy(&mValue, &bits, sizeof mValue);
    mValue += offset;
    return kBufferLength;
}

// ---- XML form ----

void ZDataValue::Save(const ZDataValue& value, QDomElement& element)
{
    element.setAttribute(QStringLiteral("Value"), QString::number(value.mValue, 'g', 6));
    element.setAttribute(QStringLiteral("Attribute"), QString::number(value.mState));
}

void ZDataValue::Open(ZDataValue& value, QDomElement& element)
{
    value.mValue = element.attribute(QStringLiteral("Value")).toDouble();
    value.mState = element.attribute(QStringLiteral("Attribute")).toUInt(nullptr, 10);
}
