/*
 * Builds tokens that describe a change to a data adapter, and derives the token that reverses such
 * a change. The factories share one pattern: they fix action, adapter type and rank in the
 * constructor, then fill the parameters that the type needs. The undo builder works from the
 * change and the adapter's earlier description.
 */
#include "Statistics/ZAdapterToken.h"

#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

const ZAdapterToken ZAdapterToken::EMPTY_TOKEN;

bool ZAdapterToken::operator==(const ZAdapterToken& other) const
{
    // Two fixed-value previews with equal count and size therefore compare equal even when their
    // values differ.
    return mAction == other.mAction && mAdapterType == other.mAdapterType && mParameter1 == other.mParameter1
        && mParameter2 == other.mParameter2;
}

// Offered with ZAdapterToken's interface; only the tests ask for it.
ZAdapterToken ZAdapterToken::CreateAdapterRemovalToken(ZData::DataAdapterType::Enum type)
{
    return ZAdapterToken(Remove, type, 0);
}

// Offered with ZAdapterToken's interface; only the tests ask for it.
ZAdapterToken ZAdapterToken::CreateEditSmoothSpanAdapterToken(int span)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::Smooth, 49);
    t.mParameter1 = span;
    return t;
}

// Offered with ZAdapterToken's interface; only the tests ask for it.
ZAdapterToken ZAdapterToken::CreateEditOffsetAdapterToken(double offset)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::Offset, 300);
    t.mParameter1 = offset;
    return t;
}

// The calculation type is stored as a plain int, so a reader of the token has to cast it back.
ZAdapterToken ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Enum type)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::QuickCalc, 75);
    t.mParameter1 = int(type);
    return t;
}

// Here the first parameter is an offset, while the other preview tokens put a count there.
ZAdapterToken ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(unsigned int offset, unsigned int size)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::PreviewSlidingWindow, 3);
    t.mParameter1 = offset;
    t.mParameter2 = size;
    return t;
}

ZAdapterToken ZAdapterToken::CreatePreviewFixedValueAdapterToken(unsigned int count, unsigned int size,
                                                                 const ZDataValue& value)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::PreviewFixedValue, 1);
    t.mParameter1 = count;
    t.mParameter2 = size;
    // Stores the bare number, not the ZDataValue object.
    t.mParameter3 = value.GetValue();
    return t;
}

ZAdapterToken ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(unsigned int count, unsigned int size,
                                                                       const ZStringValue& text)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::PreviewFixedStringValue, 4);
    t.mParameter1 = count;
    t.mParameter2 = size;
    // The third parameter holds text here, where the fixed-value token holds a number.
    t.mParameter3 = text.GetText();
    return t;
}

// The second parameter is a double length, not an unsigned size as in the other previews.
ZAdapterToken ZAdapterToken::CreatePreviewFixedLengthAdapterToken(unsigned int count, double length)
{
    ZAdapterToken t(AddOrModify, ZData::DataAdapterType::PreviewFixedLength, 2);
    t.mParameter1 = count;
    t.mParameter2 = length;
    return t;
}

// Offered with ZAdapterToken's interface; only the tests ask for it.
ZAdapterToken ZAdapterToken::CreateUndoAdapterToken(const ZAdapterToken& action, const ZAdapterToken& before)
{
    const bool existed = before.mAdapterType != 0;
    // Keeps the earlier rank and all three parameters, so the undo token can restore them; only
    // the action changes.
    const auto copyOfBefore = [&](qint32 newAction) {
        ZAdapterToken t(before);
        t.mAction = newAction;
        return t;
    };
    const ZAdapterToken removal(Remove, action.mAdapterType, 0);
    // Example: AddOrModify sets a smooth span of 9. If before held span 5, the result is Modify
    // with span 5; if before had type 0, it is Remove for that type.
    switch (action.mAction) {
    // Adding what already existed leaves nothing to reverse, so a default token with action
    // Describe and type 0 is returned.
    case Add: return existed ? ZAdapterToken() : removal;
    case Remove: return existed ? copyOfBefore(Add) : ZAdapterToken();
    case Modify: return existed ? copyOfBefore(Modify) : ZAdapterToken();
    case AddOrModify: return existed ? copyOfBefore(Modify) : removal;
    // Describe changes nothing and ends in the same default token.
    default: break;
    }
    return ZAdapterToken();
}
