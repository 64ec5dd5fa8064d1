/*
 * Adds a constant to the values read through an adapter chain. Each read asks the upstream reader
 * first and shifts only a successful result; without an upstream reader it fails with
 * NoDataConnection, or with kNoIndex where an index is returned. EvaluateAt and the index searches
 * also take the offset off the x they are given before asking upstream. Copies, tokens and the
 * saved element carry the offset, so it survives duplication and reopening.
 */
#include "Adapters/ZAdapterOffset.h"

#include <QDomElement>

using ZData::DataError;

namespace {

constexpr unsigned int kRank = 300;
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
const QString kOffset = QStringLiteral("Offset");

} // namespace

ZAdapterOffset::ZAdapterOffset() : ZAdapterOffset(ZData::DataAdapterType::Offset, 0.0) {}

ZAdapterOffset::ZAdapterOffset(ZData::DataAdapterType::Enum type, double offset)
    : ZDataAdapter(kRank), mAdapterType(type), mOffset(offset)
{
}

void ZAdapterOffset::ConvertDataValueOut(ZDataValue& value) const
{
    // An empty value has no number to shift, so it is left as it is in both directions.
    if (!value.IsEmpty())
        value += mOffset;
}

void ZAdapterOffset::ConvertDataValueIn(ZDataValue& value) const
{
    if (!value.IsEmpty())
        value -= mOffset;
}

// A variant that can't be converted to a number sets the offset to 0.0.
void ZAdapterOffset::SetAdapterParameter1(const QVariant& value) { mOffset = value.toDouble(); }

DataError::Enum ZAdapterOffset::Shifted(DataError::Enum result, ZDataValue& value) const
{
    // After a failed read the value is left as upstream left it, and the error code goes back
    // unchanged.
    if (result == DataError::NoError)
        ConvertDataValueOut(value);
    return result;
}

ZDataValue ZAdapterOffset::Unshifted(const ZDataValue& x) const
{
    // Works on a copy because the caller's x is const and must keep its own scale.
    ZDataValue copy = x;
    ConvertDataValueIn(copy);
    return copy;
}

// ---- reads ----

DataError::Enum ZAdapterOffset::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    return Shifted(mUpstreamReader->GetDataAtIndex(index, value), value);
}

DataError::Enum ZAdapterOffset::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                    QVector<ZDataValue>& values)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetDataRangeAtIndex(first, count, values);
    if (result == DataError::NoError) {
        // Shifts whatever upstream put in the vector, which may differ in size from the count
        // asked for; count itself is upstream's to set.
        for (ZDataValue& v : values)
            ConvertDataValueOut(v);
    }
    return result;
}

DataError::Enum ZAdapterOffset::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    return Shifted(mUpstreamReader->GetDataByIndependentVar(x, index, value), value);
}

DataError::Enum ZAdapterOffset::GetCurrentDataValue(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    return Shifted(mUpstreamReader->GetCurrentDataValue(value), value);
}

DataError::Enum ZAdapterOffset::GetCurrentPreviewDataValue(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    return Shifted(mUpstreamReader->GetCurrentPreviewDataValue(value), value);
}

DataError::Enum ZAdapterOffset::GetCurrentPreviewDataValue(ZStringValue& value)
{
    ZDataValue number;
    // Reads through the numeric overload, which has already added the offset, so it must not be
    // added again here. The text is made from the shifted number, and on failure the caller's text
    // is untouched.
    const DataError::Enum result = GetCurrentPreviewDataValue(number);
    if (result == DataError::NoError)
        value = number;
    return result;
}

DataError::Enum ZAdapterOffset::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    // Shifts both ways: with an offset of 10 and x = 25, upstream is evaluated at 15, and its
    // result of 3 comes back as 13.
    return Shifted(mUpstreamReader->EvaluateAt(Unshifted(x), value), value);
}

// Read by the tests; the core never asks.
unsigned int ZAdapterOffset::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting)
{
    if (!mUpstreamReader)
        return kNoIndex;
    // Only x is shifted; the result is a sample index, which the offset doesn't affect.
    return mUpstreamReader->GetIndexOfNearestIndependentValue(Unshifted(x), atOrAfter, onlyExisting);
}

// Read by the tests; the core never asks.
unsigned int ZAdapterOffset::GetIndexOfIndependentData(const ZDataValue& x)
{
    return mUpstreamReader ? mUpstreamReader->GetIndexOfIndependentData(Unshifted(x)) : kNoIndex;
}

void ZAdapterOffset::TransformAttributeValueOut(ZDataValue& value)
{
    // The base transformation runs first, so the offset is added to its result.
    ZDataAdapter::TransformAttributeValueOut(value);
    ConvertDataValueOut(value);
}

// ---- kind, token, persistence ----

ZDataAdapter* ZAdapterOffset::CopyAdapter()
{
    auto* copy = new ZAdapterOffset(ZData::DataAdapterType::Offset, mOffset);
    // The constructor always starts at rank 300, so a rank changed since then has to be carried
    // over separately.
    copy->SetRank(mRank);
    return copy;
}

ZAdapterToken ZAdapterOffset::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::Offset);
    token.mParameter1 = mOffset;
    return token;
}

void ZAdapterOffset::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    element.setAttribute(kOffset, mOffset);
}

void ZAdapterOffset::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    // A missing offset reads as 0.0.
    mOffset = element.attribute(kOffset).toDouble();
}
