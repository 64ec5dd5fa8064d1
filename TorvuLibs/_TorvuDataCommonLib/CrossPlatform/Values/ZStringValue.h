#pragma once

#include "Values/ZDataValue.h"

#include <QString>

class ZNumberFormatter;

// A text cell value: the state word of ZDataValue with kind 2, and its text.
class ZStringValue
{
public:
    ZStringValue() = default;
    ZStringValue(const QString& text) : mState(ZDataValue::KindText), mText(text) {}
    ZStringValue(const ZStringValue& other) = default;
    ZStringValue(const ZDataValue& value);
    ~ZStringValue() = default;

    ZStringValue& operator=(const ZStringValue& other) = default;
    ZStringValue& operator=(const QString& text)
    {
        mText = text;
        mState = (mState & ZDataValue::kAttributeMask) | ZDataValue::KindText;
        return *this;
    }
    ZStringValue& operator=(const ZDataValue& value);

    // Text of the number in the formatter's style, for every value (empty included).
    void FormatDataValue(const ZDataValue& value, const ZNumberFormatter& formatter);
    void SetEmpty()
    {
        mText.clear();
        mState = 0;
    }

    unsigned int GetState() const { return mState; }
    void SetState(unsigned int state) { mState = state; }
    unsigned int GetKind() const { return mState & ZDataValue::kKindMask; }
    unsigned int GetAttributes() const { return mState & ZDataValue::kAttributeMask; }
    bool IsEmpty() const { return GetKind() == ZDataValue::KindEmpty; }
    const QString& GetText() const { return mText; }

    // State word, 32-bit byte length L, then L bytes of UTF-16 code units,
    // little-endian; returns L + 8.
    unsigned int StoreValueInBuffer(unsigned char* buffer) const;
    unsigned int RetrieveValueFromBuffer(unsigned char* buffer);

private:
    unsigned int mState = 0;
    QString mText;
};

// A state word and a QString: containers may move it by its bytes.
Q_DECLARE_TYPEINFO(ZStringValue, Q_MOVABLE_TYPE);
