/*
 * Turns numbers into text values and moves text values to and from a byte buffer. Both conversions
 * keep the number's attributes and set the kind to text. StoreValueInBuffer and
 * RetrieveValueFromBuffer share one layout, an 8-byte header and then the code units, so they must
 * change together.
 */
#include "Values/ZStringValue.h"

#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Strings/QStringHelper.h"

#include <QtEndian>

#include <algorithm>

ZStringValue::ZStringValue(const ZDataValue& value)
{
    *this = value;
}

ZStringValue& ZStringValue::operator=(const ZDataValue& value)
{
    // Clearing first means an empty source leaves state 0, without its attributes.
    SetEmpty();
    if (value.IsEmpty())
        return *this;
    const double number = value.GetValue();
    ZNumberFormatter formatter;
    // Never below 8: 3 significant digits give 8, 12 give 12.
    formatter.SetFixedPrecision(std::max(8, ZDoubleHelper::GetNumberOfSignificantDigits(number)));
    mText = formatter.FormatString(number);
    mState = value.GetAttributes() | ZDataValue::KindText;
    return *this;
}

void ZStringValue::FormatDataValue(const ZDataValue& value, const ZNumberFormatter& formatter)
{
    // Written over the text held, so that a value used again needs no new memory.
    formatter.WriteTextualRepresentation(value.GetValue(), mText);
    mState = value.GetAttributes() | ZDataValue::KindText;
}

unsigned int ZStringValue::StoreValueInBuffer(unsigned char* buffer) const
{
    const qint32 length = QStringHelper::GetByteLength(mText);
    qToLittleEndian<quint32>(mState, buffer);
    qToLittleEndian<qint32>(length, buffer + 4);
    const ushort* units = mText.utf16();
    for (int i = 0; i < mText.length(); ++i)
        qToLittleEndian<quint16>(units[i], buffer + 8 + 2 * i);
    return unsigned(length) + 8;
}

unsigned int ZStringValue::RetrieveValueFromBuffer(unsigned char* buffer)
{
    SetEmpty();
    mState = qFromLittleEndian<quint32>(buffer);
    // A negative length counts as 0. An odd one is rounded down for the text only: 5 gives 2
    // units, yet 13 is returned.
    const qint32 length = std::max<qint32>(0, qFromLittleEndian<qint32>(buffer + 4));
    const int count = length / 2;
    mText.resize(count);
    QChar* out = mText.data();
    for (int i = 0; i < count; ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(buffer + 8 + 2 * i));
    return unsigned(length) + 8;
}
