/*
 * Implements adapters that shape the preview part of a data chain. Two show a fixed number or text
 * behind the kept values, one cuts the upstream to a length and adds an offset, and one shows just
 * the newest preview values. Reads go upstream through mUpstreamReader or the ZDataAdapter base
 * with indexes and counts adjusted, and change events come back down with a range to match. The
 * fixed-value sizes and the window bounds are cached, so code that alters a count has to recompute
 * them before the next read or event.
 */
#include "Adapters/ZPreviewAdapters.h"

#include "Enumerations/ZDataNotifications.h"

#include <QLocale>

#include <algorithm>
#include <limits>

using ZData::DataError;

namespace {

// Doubles as the "no index" mark and as the ceiling of SaturatedSum, so the range reads reject it
// as a first index even when a size has reached the limit.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
// A single bit of the value state. It is set with OR and tested with AND, so the other state bits
// survive.
constexpr unsigned int kPreview = 0x400u;

// Counts near the 32-bit limit (a bundle keeps "all" values for a moment) stay at the limit.
unsigned int SaturatedSum(unsigned int a, unsigned int b)
{
    // Adding in 64 bits avoids the wrap: 0xFFFFFFFF + 10 stays 0xFFFFFFFF, where a 32-bit sum
    // would give 9 and shrink the data set to almost nothing.
    return unsigned(std::min<quint64>(quint64(a) + b, kNoIndex));
}

// FloatingPointShortest gives the fewest digits that still read back as the same double, so 0.1 is
// shown as 0.1.
QString Shortest(double number) { return QString::number(number, 'g', QLocale::FloatingPointShortest); }

template <typename Value> bool IsPreview(const Value& value) { return (value.GetState() & kPreview) != 0; }

// The kept part [first, end) of a range read from upstream: values the
// upstream did not deliver and upstream preview values come out empty.
template <typename Value>
void AppendKept(ZData::IDataRead* upstream, unsigned int first, unsigned int end, QVector<Value>& values)
{
    // Also covers a range that starts behind the kept values, where the caller's cut end lies at
    // or before first. Without it, end - first would wrap to a huge count.
    if (first >= end)
        return;
    QVector<Value> read;
    unsigned int count = end - first;
    // A failed read is treated like an empty one, so the positions are still filled and the
    // caller's indexes stay aligned.
    if (!upstream || upstream->GetDataRangeAtIndex(first, count, read) != DataError::NoError)
        read.clear();
    // Appends exactly end - first values, however many were delivered. For the range [2, 5) with
    // two values read, positions 2 and 3 take them unless they are preview values, and position 4
    // becomes an empty value.
    for (unsigned int p = first; p < end; ++p) {
        const int k = int(p - first);
        values.append(k < read.size() && !IsPreview(read[k]) ? read[k] : Value());
    }
}

// A range of a fixed-value adapter: kept values from upstream, then the fixed value.
template <typename Value>
DataError::Enum FixedValueRange(ZData::IDataRead* upstream, unsigned int kept, unsigned int dataSize,
                                const Value& fixed, unsigned int first, unsigned int& count, QVector<Value>& values)
{
    // On this result count and values are left as the caller passed them. Past the check, dataSize
    // - first is at least 1 and cannot wrap.
    if (first == kNoIndex || first >= dataSize)
        return DataError::InvalidIndex;
    // Comparing count with the remaining length before adding keeps the sum inside dataSize, even
    // for a count of 0xFFFFFFFF. With kept 3, size 8, first 1 and count 4, end is 5: positions 1
    // and 2 come from upstream, 3 and 4 get the fixed value.
    const unsigned int end = first + std::min(count, dataSize - first);
    values.clear();
    AppendKept(upstream, first, std::min(end, kept), values);
    for (unsigned int p = std::max(first, kept); p < end; ++p)
        values.append(fixed);
    // Reports the delivered number, which is smaller than the request when the range was cut at
    // the data size.
    count = unsigned(values.size());
    return DataError::NoError;
}

// The kept count changed: tells from the old kept count to the end of the
// new data. A smaller count is told from the new count to the old end, so
// that the range is never inverted.
void TellKeptChange(ZData::IDataRead& reader, unsigned int oldKept, unsigned int newKept, unsigned int oldSize,
                    unsigned int newSize)
{
    // Without listeners there is nobody to tell, so the event arguments are not built.
    if (!reader.DataValuesChanged.HasDelegates())
        return;
    // Going from 10 kept values to 4 with a preview size of 5 changes the size from 15 to 9; the
    // range told is 4 to 14, which also covers the positions that vanished.
    ZData::ZDataChangedEventArgs args(std::min(oldKept, newKept), std::max(oldSize, newSize) - 1,
                                      ZData::DataValueChangeAction::Modified);
    reader.DataValuesChanged.Raise(reader, args);
}

// The fixed value changed: tells from the kept count to the end of the larger
// size, no further than the upstream's last index.
void TellFixedValueChange(ZData::IDataRead& reader, ZData::IDataRead* upstream, unsigned int kept,
                          unsigned int oldSize, unsigned int newSize)
{
    if (!reader.DataValuesChanged.HasDelegates())
        return;
    // With 5 kept values, a size growing from 5 to 15 and an upstream of 12 values, last is first
    // 14 and then cut to 11, so 5 to 11 is told.
    unsigned int last = std::max(oldSize, newSize) - 1;
    if (upstream)
        last = std::min(last, upstream->GetDataSize() - 1);
    ZData::ZDataChangedEventArgs args(kept, last, ZData::DataValueChangeAction::Modified);
    reader.DataValuesChanged.Raise(reader, args);
}

// An upstream change seen through a fixed-value adapter; false when it lies
// only among the upstream preview values the adapter hides.
bool FixedValueChange(ZData::ZDataChangedEventArgs& args, unsigned int kept, unsigned int oldSize,
                      unsigned int newSize)
{
    // A change that starts at or behind the kept count touches no upstream value shown here. An
    // owner switch is passed on wherever it starts.
    if (args.mFirstIndex >= kept && !args.mOwnerSwitching)
        return false;
    // When the size moved, or the owner switches, the range is stretched to the new end because
    // the fixed positions are affected too. Otherwise the upstream's last index is passed on as it
    // is.
    if (newSize != oldSize || args.mOwnerSwitching)
        args.mLastIndex = newSize - 1;
    return true;
}

} // namespace

// ---- fixed value, both kinds ----

ZPreviewFixedValueAdapterBase::ZPreviewFixedValueAdapterBase(unsigned int rank, unsigned int kept,
                                                             unsigned int previewSize)
    : ZDataAdapter(rank), mKept(kept), mPreviewSize(previewSize)
{
}

// Sets the cached size that the reads check against. With 100 kept values and a preview size of 20
// it is 120, but just 100 while there is no fixed value to show. The base constructor does not
// call it; the derived constructors that take a value do so once that value is stored.
void ZPreviewFixedValueAdapterBase::RecomputeDataSize()
{
    const unsigned int kept = mKept;
    mDataSize = HasFixedValue() ? SaturatedSum(kept, mPreviewSize) : kept;
}

// Second half of a value change: call it after ReplaceFixedDataValue returned true, with the old
// size it handed out. By then mDataSize already holds the new size, and the event covers the
// larger of the two.
void ZPreviewFixedValueAdapterBase::TellFixedValueReplaced(unsigned int oldSize)
{
    TellFixedValueChange(*this, mUpstreamReader, mKept, oldSize, mDataSize);
}

// An unchanged count does nothing at all. With quiet set, the size is still updated but no event
// is raised, so telling the listeners is up to the caller.
void ZPreviewFixedValueAdapterBase::SetNumberOfKeptValues(unsigned int count, bool quiet)
{
    if (count == mKept)
        return;
    const unsigned int oldKept = mKept;
    const unsigned int oldSize = mDataSize;
    // The new count and size are in place before the event goes out, so a listener that reads back
    // from its handler sees the new state.
    mKept = count;
    RecomputeDataSize();
    if (!quiet)
        TellKeptChange(*this, oldKept, mKept, oldSize, mDataSize);
}

// Raises no event, although the size can change with it.
void ZPreviewFixedValueAdapterBase::SetAdapterWindowSize(unsigned int size)
{
    mPreviewSize = size;
    RecomputeDataSize();
}

// Answers from the cache without asking the upstream, so the size can be larger than the number of
// values the upstream has.
unsigned int ZPreviewFixedValueAdapterBase::GetDataSize() { return mDataSize; }

DataError::Enum ZPreviewFixedValueAdapterBase::GetIndependentValueAtIndex(unsigned int, ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZPreviewFixedValueAdapterBase::GetIndependentDataRangeAtIndex(unsigned int, unsigned int&,
                                                                              QVector<ZDataValue>&)
{
    return DataError::InvalidOperation;
}

void ZPreviewFixedValueAdapterBase::InsertAdapter(ZDataAdapter* upstream)
{
    ZDataAdapter::InsertAdapter(upstream);
    RecomputeDataSize();
}

// Works on a copy because FixedValueChange may move the last index, and the upstream's own
// arguments should stay as they were raised. A change that lies only in the hidden preview part
// ends here.
void ZPreviewFixedValueAdapterBase::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    const unsigned int oldSize = mDataSize;
    RecomputeDataSize();
    ZData::ZDataChangedEventArgs told = args;
    if (FixedValueChange(told, mKept, oldSize, mDataSize))
        RaiseDataValuesChanged(told);
}

// Has the effect of a quiet SetNumberOfKeptValues. QVariant::toUInt gives 0 for something it
// cannot convert, which leaves no kept values.
void ZPreviewFixedValueAdapterBase::SetAdapterParameter1(const QVariant& value)
{
    const unsigned int kept = value.toUInt();
    if (kept == mKept)
        return;
    mKept = kept;
    RecomputeDataSize();
}

void ZPreviewFixedValueAdapterBase::SetAdapterParameter2(const QVariant& value)
{
    mPreviewSize = value.toUInt();
    RecomputeDataSize();
}

// ---- fixed value ----

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter() : ZPreviewFixedValueAdapterBase(kRank, 0, 0) {}

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter(unsigned int kept, unsigned int previewSize,
                                                             const ZDataValue& value)
    : ZPreviewFixedValueAdapterBase(kRank, kept, previewSize), mFixedValue(value)
{
    // An empty value gets no preview bit. A filled one is marked, so an adapter further down can
    // recognise it with the same bit test and does not take it for a kept value.
    if (!mFixedValue.IsEmpty())
        mFixedValue.SetState(mFixedValue.GetState() | kPreview);
    RecomputeDataSize();
}

void ZPreviewDataFixedValueAdapter::SetFixedDataValue(const ZDataValue& value)
{
    unsigned int oldSize = 0;
    if (ReplaceFixedDataValue(value, oldSize))
        TellFixedValueReplaced(oldSize);
}

// Changes value and size without raising an event, so a caller can do both steps apart. Returns
// false for an equal value and then leaves oldSize alone; on true, oldSize is the size from before
// the change, as TellFixedValueReplaced needs it.
bool ZPreviewDataFixedValueAdapter::ReplaceFixedDataValue(const ZDataValue& value, unsigned int& oldSize)
{
    if (!(value != mFixedValue))
        return false;
    mFixedValue = value;
    if (!mFixedValue.IsEmpty())
        mFixedValue.SetState(mFixedValue.GetState() | kPreview);
    oldSize = mDataSize;
    RecomputeDataSize();
    return true;
}

QString ZPreviewDataFixedValueAdapter::GetDiagramDescription() const
{
    return QStringLiteral("PreviewFixedValue\nValue=%1,size=%2")
        .arg(Shortest(mFixedValue.GetValue()), QString::number(mDataSize));
}

// With 3 kept values and a size of 8, index 2 is read through the base class, 3 to 7 give the
// fixed value and 8 is InvalidIndex. Without a fixed value the size equals the kept count, so the
// last branch is not reached.
DataError::Enum ZPreviewDataFixedValueAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mDataSize)
        return DataError::InvalidIndex;
    value = mFixedValue;
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedValueAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mDataSize)
        return DataError::InvalidIndex;
    value = ZStringValue(mFixedValue);
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedValueAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                   QVector<ZDataValue>& values)
{
    return FixedValueRange(mUpstreamReader, mKept, mDataSize, mFixedValue, first, count, values);
}

DataError::Enum ZPreviewDataFixedValueAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                   QVector<ZStringValue>& values)
{
    return FixedValueRange(mUpstreamReader, mKept, mDataSize, ZStringValue(mFixedValue), first, count, values);
}

// Reports NoError even when no fixed value is set; the caller then gets an empty value and has to
// check for that.
DataError::Enum ZPreviewDataFixedValueAdapter::GetCurrentPreviewDataValue(ZDataValue& value)
{
    value = mFixedValue;
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedValueAdapter::GetCurrentPreviewDataValue(ZStringValue& value)
{
    value = ZStringValue(mFixedValue);
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedValueAdapter::GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZDataValue&)
{
    return DataError::InvalidOperation;
}

// The copy gets the counts and the value but no upstream, so it has to be inserted into a chain
// before its kept values can be read. Ownership passes to the caller.
ZDataAdapter* ZPreviewDataFixedValueAdapter::CopyAdapter()
{
    return new ZPreviewDataFixedValueAdapter(mKept, mPreviewSize, mFixedValue);
}

// The parameters are in the order that SetAdapterParameter1 to 3 take them. The value is stored as
// a bare number, without its state bits.
ZAdapterToken ZPreviewDataFixedValueAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::PreviewFixedValue);
    token.mParameter1 = mKept.load();
    token.mParameter2 = mPreviewSize.load();
    token.mParameter3 = mFixedValue.GetValue();
    return token;
}

// Unlike the first two parameters, this one goes through SetFixedDataValue and so tells listeners.
// A variant that is not a number converts to 0.0 and becomes a fixed value of 0.
void ZPreviewDataFixedValueAdapter::SetAdapterParameter3(const QVariant& value)
{
    SetFixedDataValue(ZDataValue(value.toDouble()));
}

// ---- fixed text ----

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter()
    : ZPreviewFixedValueAdapterBase(kRank, 0, 0)
{
}

// The size is computed last because it depends on whether a fixed text is present.
ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter(unsigned int kept, unsigned int previewSize,
                                                                         const ZStringValue& value)
    : ZPreviewFixedValueAdapterBase(kRank, kept, previewSize), mFixedValue(value)
{
    if (!mFixedValue.IsEmpty())
        mFixedValue.SetState(mFixedValue.GetState() | kPreview);
    RecomputeDataSize();
}

void ZPreviewDataFixedStringValueAdapter::SetFixedDataValue(const ZStringValue& value)
{
    unsigned int oldSize = 0;
    if (ReplaceFixedDataValue(value, oldSize))
        TellFixedValueReplaced(oldSize);
}

bool ZPreviewDataFixedStringValueAdapter::ReplaceFixedDataValue(const ZStringValue& value, unsigned int& oldSize)
{
    // Compares emptiness and text but not the state. The stored text carries the preview bit while
    // a new one may not, and that difference alone must not count as a change.
    if (value.IsEmpty() == mFixedValue.IsEmpty() && value.GetText() == mFixedValue.GetText())
        return false;
    mFixedValue = value;
    if (!mFixedValue.IsEmpty())
        mFixedValue.SetState(mFixedValue.GetState() | kPreview);
    oldSize = mDataSize;
    RecomputeDataSize();
    return true;
}

QString ZPreviewDataFixedStringValueAdapter::GetDiagramDescription() const
{
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the fixed
    // text is printed as it is and not replaced by the size.
    return QStringLiteral("PreviewFixedStringValue\nValue=%1,size=%2")
        .arg(mFixedValue.GetText(), QString::number(mDataSize));
}

// Same split as for numbers: below mKept the base class reads, from there up to mDataSize the
// fixed text is returned.
DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mDataSize)
        return DataError::InvalidIndex;
    value = mFixedValue;
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                         QVector<ZStringValue>& values)
{
    return FixedValueRange(mUpstreamReader, mKept, mDataSize, mFixedValue, first, count, values);
}

DataError::Enum ZPreviewDataFixedStringValueAdapter::GetCurrentPreviewDataValue(ZStringValue& value)
{
    value = mFixedValue;
    return DataError::NoError;
}

DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataByIndependentVar(const ZDataValue&, unsigned int&,
                                                                             ZStringValue&)
{
    return DataError::InvalidOperation;
}

ZDataAdapter* ZPreviewDataFixedStringValueAdapter::CopyAdapter()
{
    return new ZPreviewDataFixedStringValueAdapter(mKept, mPreviewSize, mFixedValue);
}

ZAdapterToken ZPreviewDataFixedStringValueAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::PreviewFixedStringValue);
    token.mParameter1 = mKept.load();
    token.mParameter2 = mPreviewSize.load();
    token.mParameter3 = mFixedValue.GetText();
    return token;
}

// Tells listeners when the text differs from the present one.
void ZPreviewDataFixedStringValueAdapter::SetAdapterParameter3(const QVariant& value)
{
    SetFixedDataValue(ZStringValue(value.toString()));
}

// ---- fixed length ----

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter() : ZDataAdapter(kRank) {}

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter(unsigned int size, double offset)
    : ZDataAdapter(kRank), mSize(size), mOffset(offset)
{
}

QString ZPreviewFixedLengthAdapter::GetDiagramDescription() const
{
    return QStringLiteral("PreviewFixedLength\nOffset=%1,size=%2").arg(Shortest(mOffset), QString::number(mSize));
}

// The upstream may be shorter than the set length: a length of 20 shows 20 of 50 values, but 8 of
// 8. Computed on each call, so there is no cached size to refresh.
unsigned int ZPreviewFixedLengthAdapter::GetDataSize()
{
    return mUpstreamReader ? std::min(mUpstreamReader->GetDataSize(), mSize) : 0;
}

DataError::Enum ZPreviewFixedLengthAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (index >= mSize)
        return DataError::InvalidIndex;
    const DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
    // An empty value stays empty; adding the offset to it would make a gap look like a measured
    // number.
    if (result == DataError::NoError && !value.IsEmpty())
        value += mOffset;
    return result;
}

// Goes through the number so that the text includes the offset. The output is overwritten on
// failure as well.
DataError::Enum ZPreviewFixedLengthAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    ZDataValue number;
    const DataError::Enum result = GetDataAtIndex(index, number);
    value = ZStringValue(number);
    return result;
}

DataError::Enum ZPreviewFixedLengthAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                QVector<ZDataValue>& values)
{
    if (first >= mSize)
        return DataError::InvalidIndex;
    // Cuts the request to the set length before the upstream sees it: with a length of 20, first
    // 15 and count 10 ask for 5 values.
    count = std::min(count, mSize - first);
    const DataError::Enum result = ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    if (result == DataError::NoError)
        for (ZDataValue& v : values)
            if (!v.IsEmpty())
                v += mOffset;
    return result;
}

// Limited to the same length as the data, but without the offset, which applies to dependent
// values only.
DataError::Enum ZPreviewFixedLengthAdapter::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    if (index >= mSize)
        return DataError::InvalidIndex;
    return ZDataAdapter::GetIndependentValueAtIndex(index, value);
}

DataError::Enum ZPreviewFixedLengthAdapter::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                           QVector<ZDataValue>& values)
{
    if (first >= mSize)
        return DataError::InvalidIndex;
    count = std::min(count, mSize - first);
    return ZDataAdapter::GetIndependentDataRangeAtIndex(first, count, values);
}

DataError::Enum ZPreviewFixedLengthAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                    ZDataValue& value)
{
    const DataError::Enum result = ZDataAdapter::GetDataByIndependentVar(x, index, value);
    if (result != DataError::NoError)
        return result;
    // The position is known only after the search, so the length is checked afterwards. A hit
    // beyond it is withdrawn by emptying the value; index still holds the upstream position.
    if (index >= mSize) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    if (!value.IsEmpty())
        value += mOffset;
    return DataError::NoError;
}

// Reads the last value inside the set length, not the newest one upstream: with a length of 20
// over 50 values that is index 19. With no data it returns NoError and leaves value untouched. A
// size above 0 also proves that mUpstreamReader is set.
DataError::Enum ZPreviewFixedLengthAdapter::LastValue(ZDataValue& value)
{
    const unsigned int size = GetDataSize();
    if (size == 0)
        return DataError::NoError;
    const DataError::Enum result = mUpstreamReader->GetDataAtIndex(size - 1, value);
    if (result == DataError::NoError && !value.IsEmpty())
        value += mOffset;
    return result;
}

DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentDataValue(ZDataValue& value) { return LastValue(value); }

DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentDataValue(ZStringValue& value)
{
    ZDataValue number;
    // Checked here as well because LastValue would leave the number empty and the conversion would
    // then overwrite the caller's text.
    if (GetDataSize() == 0)
        return DataError::NoError;
    const DataError::Enum result = LastValue(number);
    value = ZStringValue(number);
    return result;
}

DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentPreviewDataValue(ZDataValue& value) { return LastValue(value); }

DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentPreviewDataValue(ZStringValue& value)
{
    return GetCurrentDataValue(value);
}

void ZPreviewFixedLengthAdapter::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    // Changes beyond the set length are not visible here. The test also stops a length of 0, for
    // which mSize - 1 below would wrap.
    if (args.mFirstIndex >= mSize)
        return;
    ZData::ZDataChangedEventArgs told = args;
    told.mLastIndex = std::min(told.mLastIndex, mSize - 1);
    RaiseDataValuesChanged(told);
}

ZAdapterToken ZPreviewFixedLengthAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::PreviewFixedLength);
    token.mParameter1 = mSize;
    token.mParameter2 = mOffset;
    return token;
}

// ---- sliding window ----

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter() : ZDataAdapter(kRank) { RefreshWindow(); }

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter(unsigned int kept, unsigned int windowSize)
    : ZDataAdapter(kRank), mKept(kept), mWindowSize(windowSize)
{
    RefreshWindow();
}

// Works out the cached bounds from the upstream's counts. With 130 values upstream, 100 of them
// kept, and a window of 20, mWindowEnd is 120 and mHidden is 10, so the ten oldest preview values
// are skipped. Without an upstream nothing is hidden. Call it after any change of the window, the
// kept count or the upstream.
void ZPreviewDataSlidingWindowAdapter::RefreshWindow()
{
    unsigned int total = 0;
    unsigned int kept = 0;
    if (mUpstreamReader)
        mUpstreamReader->GetPreviewDataInfo(total, kept);
    mUpstreamKept = kept;
    mWindowEnd = SaturatedSum(kept, mWindowSize);
    mHidden = total > mWindowEnd ? total - mWindowEnd : 0;
}

// Refreshes the bounds but raises no event.
void ZPreviewDataSlidingWindowAdapter::SetNumberOfKeptValues(unsigned int count)
{
    if (count == mKept)
        return;
    mKept = count;
    RefreshWindow();
}

void ZPreviewDataSlidingWindowAdapter::SetAdapterWindowSize(unsigned int size)
{
    mWindowSize = size;
    RefreshWindow();
}

QString ZPreviewDataSlidingWindowAdapter::GetDiagramDescription() const
{
    return QStringLiteral("PreviewSlidingWindow\nOffset=%1,size=%2")
        .arg(QString::number(mHidden), QString::number(mWindowEnd));
}

// Asks the upstream for fresh counts but cuts at the cached window end. With 100 kept here and
// upstream and a window end of 120, a total of 105 gives 105 and a total of 130 gives 120.
unsigned int ZPreviewDataSlidingWindowAdapter::GetDataSize()
{
    if (!mUpstreamReader)
        return 0;
    unsigned int total = 0;
    unsigned int kept = 0;
    mUpstreamReader->GetPreviewDataInfo(total, kept);
    const quint64 shown = quint64(total) - std::min(kept, total) + mKept;
    return unsigned(std::min<quint64>(shown, mWindowEnd));
}

// Kept positions map to themselves and later ones skip the hidden values: with 100 kept and 10
// hidden, 99 stays 99 and 105 becomes 115. The 64-bit sum keeps a large index from wrapping round
// to a kept one; a sum that reaches kNoIndex is refused.
bool ZPreviewDataSlidingWindowAdapter::UpstreamIndex(unsigned int index, unsigned int& upstream) const
{
    if (index < mKept) {
        upstream = index;
        return true;
    }
    const quint64 shifted = quint64(index) + mHidden;
    if (shifted >= kNoIndex)
        return false;
    upstream = unsigned(shifted);
    return true;
}

// Shared by the single reads, which differ only in the base-class call passed as read; that call
// receives the upstream index.
template <typename Value, typename Read>
DataError::Enum ZPreviewDataSlidingWindowAdapter::ReadShifted(unsigned int index, Value& value, Read read)
{
    unsigned int upstream = 0;
    if (!UpstreamIndex(index, upstream))
        return DataError::InvalidIndex;
    const DataError::Enum result = read(upstream, value);
    // A preview value found at a kept position reads as empty, because the real value for it has
    // not arrived yet. From mKept on, preview values are what the window is there to show.
    if (result == DataError::NoError && index < mKept && IsPreview(value))
        value.SetEmpty();
    return result;
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return ReadShifted(index, value,
                       [this](unsigned int i, ZDataValue& v) { return ZDataAdapter::GetDataAtIndex(i, v); });
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    return ReadShifted(index, value,
                       [this](unsigned int i, ZStringValue& v) { return ZDataAdapter::GetDataAtIndex(i, v); });
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    return ReadShifted(index, value, [this](unsigned int i, ZDataValue& v) {
        return ZDataAdapter::GetIndependentValueAtIndex(i, v);
    });
}

namespace {

// A range of the sliding window: the kept part as the fixed-value adapters
// give it, then the shown preview values as the upstream delivers them.
template <typename Value, typename Read>
DataError::Enum WindowRange(bool linked, unsigned int kept, unsigned int windowEnd, unsigned int hidden,
                            unsigned int first, unsigned int& count, QVector<Value>& values, const Read& read)
{
    // The index is checked before the link, so a bad index gives InvalidIndex even without an
    // upstream. Neither result changes count or values.
    if (first == kNoIndex || first >= windowEnd)
        return DataError::InvalidIndex;
    if (!linked)
        return DataError::NoDataConnection;
    // With kept 100, window end 120, hidden 10, first 98 and count 5, end is 103: positions 98 and
    // 99 are read as they are, and 100 to 102 are read from upstream index 110.
    const unsigned int end = first + std::min(count, windowEnd - first);
    values.clear();
    const unsigned int keptEnd = std::min(end, kept);
    if (first < keptEnd) {
        QVector<Value> part;
        unsigned int n = keptEnd - first;
        if (read(first, n, part) != DataError::NoError)
            part.clear();
        // Each kept position yields one value, empty where nothing usable was delivered, so the
        // preview part that follows starts at the right place.
        for (unsigned int p = first; p < keptEnd; ++p) {
            const int k = int(p - first);
            values.append(k < part.size() && !IsPreview(part[k]) ? part[k] : Value());
        }
    }
    const unsigned int shownFirst = std::max(first, kept);
    // Tested in 64 bits before the 32-bit sum below, which would otherwise wrap and read from the
    // start of the data.
    if (shownFirst < end && quint64(shownFirst) + hidden < kNoIndex) {
        QVector<Value> part;
        unsigned int n = end - shownFirst;
        // The upstream may change n, so the wanted length is worked out again, and mid() drops
        // anything delivered beyond it. If this read fails, the result ends with the kept part and
        // count shows how much there is.
        if (read(shownFirst + hidden, n, part) == DataError::NoError)
            values += part.mid(0, int(end - shownFirst));
    }
    count = unsigned(values.size());
    return DataError::NoError;
}

} // namespace

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                      QVector<ZDataValue>& values)
{
    ZData::IDataRead* upstream = mUpstreamReader;
    // The lambda holds a possibly null pointer, but WindowRange returns before calling it when
    // there is no link.
    return WindowRange(upstream != nullptr, mKept, mWindowEnd, mHidden, first, count, values,
                       [upstream](unsigned int f, unsigned int& n, QVector<ZDataValue>& v) {
                           return upstream->GetDataRangeAtIndex(f, n, v);
                       });
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                      QVector<ZStringValue>& values)
{
    ZData::IDataRead* upstream = mUpstreamReader;
    return WindowRange(upstream != nullptr, mKept, mWindowEnd, mHidden, first, count, values,
                       [upstream](unsigned int f, unsigned int& n, QVector<ZStringValue>& v) {
                           return upstream->GetDataRangeAtIndex(f, n, v);
                       });
}

// Uses the same index mapping as the data ranges, so independent and dependent values read with
// the same first index belong together.
DataError::Enum ZPreviewDataSlidingWindowAdapter::GetIndependentDataRangeAtIndex(unsigned int first,
                                                                                 unsigned int& count,
                                                                                 QVector<ZDataValue>& values)
{
    ZData::IDataRead* upstream = mUpstreamReader;
    return WindowRange(upstream != nullptr, mKept, mWindowEnd, mHidden, first, count, values,
                       [upstream](unsigned int f, unsigned int& n, QVector<ZDataValue>& v) {
                           return upstream->GetIndependentDataRangeAtIndex(f, n, v);
                       });
}

// Turns an upstream search hit into a window index. With 100 kept and 10 hidden, a hit at 99
// stays, 105 is hidden and becomes ValueNotFound with kNoIndex, and 110 becomes 100. Errors and a
// missing index pass unchanged. The hidden flag tells the caller to clear the value it has already
// received.
DataError::Enum ZPreviewDataSlidingWindowAdapter::MapFoundIndex(DataError::Enum result, unsigned int& index,
                                                                bool& hidden) const
{
    hidden = false;
    if (result != DataError::NoError || index == kNoIndex)
        return result;
    // Kept values keep their index; the hidden preview values right after
    // them are not shown; the shown ones move down by the hidden count.
    if (index < mKept)
        return result;
    if (quint64(index) < quint64(mKept) + mHidden) {
        hidden = true;
        index = kNoIndex;
        return DataError::ValueNotFound;
    }
    index -= mHidden;
    return result;
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                          ZDataValue& value)
{
    bool hidden = false;
    // The search runs while the arguments are evaluated. That works because index is taken by
    // reference, so MapFoundIndex looks at it only after the search has filled it.
    const DataError::Enum result = MapFoundIndex(ZDataAdapter::GetDataByIndependentVar(x, index, value), index, hidden);
    if (hidden)
        value.SetEmpty();
    return result;
}

DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                          ZStringValue& value)
{
    bool hidden = false;
    const DataError::Enum result = MapFoundIndex(ZDataAdapter::GetDataByIndependentVar(x, index, value), index, hidden);
    // The search has already written the hidden value here; it must not leave together with
    // ValueNotFound.
    if (hidden)
        value.SetEmpty();
    return result;
}

void ZPreviewDataSlidingWindowAdapter::InsertAdapter(ZDataAdapter* upstream)
{
    // The base class has to link the upstream first, since RefreshWindow asks mUpstreamReader for
    // its counts.
    ZDataAdapter::InsertAdapter(upstream);
    // The window follows the new upstream's preview counts at once.
    RefreshWindow();
}

void ZPreviewDataSlidingWindowAdapter::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    // The bounds come first because the range below is shifted by the new mHidden.
    RefreshWindow();
    ZData::ZDataChangedEventArgs told = args;
    if (!args.mOwnerSwitching) {
        // A value appended upstream moves the whole window, so listeners see changed values and
        // not an added one. With 100 kept, 10 now hidden and a window end of 120, an append at
        // upstream index 129 is told as Modified from 100 to 119. A change inside the kept values
        // keeps its indexes, and an owner switch is passed on as it came.
        told.mAction = ZData::DataValueChangeAction::Modified;
        told.mFirstIndex = std::min(args.mFirstIndex, mKept);
        if (args.mLastIndex >= mKept)
            told.mLastIndex = std::min(args.mLastIndex - mHidden, mWindowEnd - 1);
    }
    RaiseDataValuesChanged(told);
}

// Holds the two settings in the order the parameter setters take them. The bounds are left out, as
// they follow from the upstream.
ZAdapterToken ZPreviewDataSlidingWindowAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::PreviewSlidingWindow);
    token.mParameter1 = mKept;
    token.mParameter2 = mWindowSize;
    return token;
}

// Goes through the setter, so the cached bounds are refreshed too; a variant that does not convert
// counts as 0.
void ZPreviewDataSlidingWindowAdapter::SetAdapterParameter1(const QVariant& value)
{
    SetNumberOfKeptValues(value.toUInt());
}

void ZPreviewDataSlidingWindowAdapter::SetAdapterParameter2(const QVariant& value)
{
    SetAdapterWindowSize(value.toUInt());
}
