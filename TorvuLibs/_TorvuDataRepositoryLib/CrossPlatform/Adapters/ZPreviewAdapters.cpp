#include "Adapters/ZPreviewAdapters.h"

ZPreviewAdapterBase::ZPreviewAdapterBase(ZData::DataAdapterType::Enum type, unsigned int rank, unsigned int count,
                                         QVariant second)
    : ZDataAdapter(rank), mType(type), mCount(count), mSecond(std::move(second))
{
}

ZAdapterToken ZPreviewAdapterBase::GetAdapterToken() const
{
    ZAdapterToken token(ZAdapterToken::AddOrModify, mType, int(GetRank()));
    token.mParameter1 = mCount;
    token.mParameter2 = mSecond;
    return token;
}

void ZPreviewAdapterBase::SetAdapterParameter1(const QVariant& value) { mCount = value.toUInt(); }

void ZPreviewAdapterBase::SetAdapterParameter2(const QVariant& value)
{
    mSecond = mType == ZData::DataAdapterType::PreviewFixedLength ? QVariant(value.toDouble())
                                                                   : QVariant(value.toUInt());
}

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter(unsigned int offset, unsigned int size,
                                                             const ZDataValue& value)
    : ZPreviewAdapterBase(ZData::DataAdapterType::PreviewFixedValue, 1, offset, QVariant(size)), mValue(value)
{
}

ZAdapterToken ZPreviewDataFixedValueAdapter::GetAdapterToken() const
{
    ZAdapterToken token = ZPreviewAdapterBase::GetAdapterToken();
    token.mParameter3 = mValue.GetValue();
    return token;
}

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter(unsigned int offset, unsigned int size,
                                                                         const ZStringValue& value)
    : ZPreviewAdapterBase(ZData::DataAdapterType::PreviewFixedStringValue, 4, offset, QVariant(size)), mValue(value)
{
}

ZAdapterToken ZPreviewDataFixedStringValueAdapter::GetAdapterToken() const
{
    ZAdapterToken token = ZPreviewAdapterBase::GetAdapterToken();
    token.mParameter3 = mValue.GetText();
    return token;
}

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter(unsigned int count, double length)
    : ZPreviewAdapterBase(ZData::DataAdapterType::PreviewFixedLength, 2, count, QVariant(length))
{
}

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter(unsigned int offset, unsigned int size)
    : ZPreviewAdapterBase(ZData::DataAdapterType::PreviewSlidingWindow, 3, offset, QVariant(size))
{
}
