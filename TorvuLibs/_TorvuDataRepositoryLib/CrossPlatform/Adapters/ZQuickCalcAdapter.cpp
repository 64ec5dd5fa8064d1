#include "Adapters/ZQuickCalcAdapter.h"

#include "Values/ZDataValue.h"

#include <QDomElement>

#include <cmath>

using ZData::DataError;
using ZData::QuickCalcType;

namespace {

const QString kQuickCalcType = QStringLiteral("QuickCalcType");

// A unit text that would read ambiguously next to the operator is put in parentheses.
QString Delimited(const QString& name)
{
    for (const QChar c : name)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('*') || c == QLatin1Char('^')
            || c == QLatin1Char('-') || c == QLatin1Char('+'))
            return QStringLiteral("(%1)").arg(name);
    return name;
}

} // namespace

ZQuickCalcAdapter::ZQuickCalcAdapter() : ZQuickCalcAdapter(kDefaultRank, QuickCalcType::NoQuickCalc) {}

ZQuickCalcAdapter::ZQuickCalcAdapter(unsigned int rank, QuickCalcType::Enum type) : ZDataAdapter(rank), mType(type)
{
}

QString ZQuickCalcAdapter::FormatQuickCalcName(QuickCalcType::Enum type, const QString& name, bool unitFlag)
{
    if (unitFlag && type == QuickCalcType::NaturalLog)
        return QString();
    if (name.isEmpty() || (unitFlag && type == QuickCalcType::Negate))
        return name;
    const QString n = unitFlag ? Delimited(name) : name;
    switch (type) {
    case QuickCalcType::Squared:
        return QStringLiteral("%1²").arg(n);
    case QuickCalcType::Cubed:
        return QStringLiteral("%1³").arg(n);
    case QuickCalcType::Sqrt:
        return QStringLiteral("√%1").arg(n);
    case QuickCalcType::Inverse:
        return QStringLiteral("1/%1").arg(n);
    case QuickCalcType::InverseSq:
        return QStringLiteral("1/%1²").arg(n);
    case QuickCalcType::Negate:
        return QStringLiteral("-%1").arg(n);
    case QuickCalcType::NaturalLog:
        return QStringLiteral("ln(%1)").arg(name);
    default:
        return name;
    }
}

void ZQuickCalcAdapter::Apply(ZDataValue& value) const
{
    if (value.IsEmpty() || value.IsImaginary())
        return;
    const double x = value.GetValue();
    double y = x;
    switch (mType) {
    case QuickCalcType::Squared:
        y = x * x;
        break;
    case QuickCalcType::Cubed:
        y = x * x * x;
        break;
    case QuickCalcType::Sqrt:
        y = std::sqrt(x);
        break;
    case QuickCalcType::Inverse:
        y = 1.0 / x;
        break;
    case QuickCalcType::InverseSq:
        y = 1.0 / (x * x);
        break;
    case QuickCalcType::Negate:
        y = -x;
        break;
    case QuickCalcType::NaturalLog:
        y = std::log(x);
        break;
    default:
        return;
    }
    value = y;
}

DataError::Enum ZQuickCalcAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
    if (result == DataError::NoError)
        Apply(value);
    return result;
}

DataError::Enum ZQuickCalcAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values)
{
    const DataError::Enum result = ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    if (result == DataError::NoError)
        for (ZDataValue& v : values)
            Apply(v);
    return result;
}

DataError::Enum ZQuickCalcAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::GetDataByIndependentVar(x, index, value);
    if (result == DataError::NoError)
        Apply(value);
    return result;
}

DataError::Enum ZQuickCalcAdapter::GetCurrentDataValue(ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::GetCurrentDataValue(value);
    if (result == DataError::NoError)
        Apply(value);
    return result;
}

ZAdapterToken ZQuickCalcAdapter::GetAdapterToken() const
{
    ZAdapterToken token = ZAdapterToken::CreateQuickCalcAdapterToken(mType);
    token.mRank = int(GetRank());
    return token;
}

void ZQuickCalcAdapter::SetAdapterParameter1(const QVariant& value) { mType = QuickCalcType::Enum(value.toInt()); }

void ZQuickCalcAdapter::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    element.setAttribute(kQuickCalcType, int(mType));
}

void ZQuickCalcAdapter::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    mType = QuickCalcType::Enum(element.attribute(kQuickCalcType).toInt());
}
