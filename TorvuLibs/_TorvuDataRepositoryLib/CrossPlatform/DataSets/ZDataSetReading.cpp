/*
 * Answers the read side of a data set: sizes, single values, ranges, block reads and lookups by
 * independent value. The values lie in a list of segments under one running index; a typical read
 * takes mLock, checks the index against the visible size, finds the segment or segments and hands
 * the work to them. While mReplaying is set the visible size is mReplayDataSize, and the
 * FullAccess variants look past it. The lock is recursive, so a method may hold it and call
 * another that takes it again. The CompletedBuffer variants read mCompletedSegment instead of the
 * list.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sources/IDataSetContainer.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <algorithm>

using ZData::DataError;

namespace {

constexpr quint32 kNoIndex = 0xFFFFFFFFu;
constexpr unsigned int kPreviewAttribute = 0x400u;

// Reads first.. from each segment in turn until count values are read, the
// values of all of them appended in order; count becomes the number read.
// Segments without values are passed over: a resumed stretch that has not
// received anything yet holds nothing to read.
template <typename Value, typename Read>
DataError::Enum ReadAcross(const QList<ZDataSegment*>& segments, unsigned int first, unsigned int& count,
                           QVector<Value>& values, Read read)
{
    values.clear();
    if (segments.isEmpty())
        return DataError::InvalidIndex;
    unsigned int remaining = count;
    count = 0;
    QVector<Value> part;
    for (ZDataSegment* segment : segments) {
        if (remaining == 0)
            break;
        if (segment->GetSize() == 0)
            continue;
        // n goes in as the whole rest and comes back as what this segment delivered. With segments
        // over 0..9 and 10..19, first 8 and count 5 yield n = 2, then first becomes 10 with 3
        // remaining, and the second segment delivers those.
        unsigned int n = remaining;
        const DataError::Enum result = read(*segment, first, n, part);
        if (result != DataError::NoError)
            return result;
        count += n;
        remaining -= n;
        values += part;
        first += n;
    }
    return DataError::NoError;
}

// first + count - 1, or the largest index when that does not fit.
quint32 LastOfRange(unsigned int first, unsigned int count)
{
    // Summed in 64 bits, as first + count can pass 32 bits: 0xFFFFFFF0 with count 0x20 gives
    // 0x10000000F and is cut to 0xFFFFFFFE, one below kNoIndex. count must not be 0; the callers
    // return before that.
    const quint64 last = quint64(first) + count - 1;
    return last > 0xFFFFFFFEull ? 0xFFFFFFFEu : quint32(last);
}

int CompareTimes(const ZDataValue& a, const ZDataValue& b)
{
    return ZDoubleHelper::Compare(a.GetValue(), b.GetValue(), ZData::MaxMeasurementEpsilon);
}

} // namespace

// ---- sizes ----

unsigned int ZDataSet::_GetDataSize(bool fullAccess) const
{
    // Takes no lock itself: the callers hold mLock. An empty list is answered before the replay
    // window, so a set without segments has size 0 even while replaying.
    if (mSegments.isEmpty())
        return 0;
    if (mReplaying && !fullAccess)
        return mReplayDataSize;
    unsigned int size = 0;
    for (ZDataSegment* segment : mSegments)
        size += segment->GetSize();
    return size;
}

unsigned int ZDataSet::_GetNonPreviewDataSize() const
{
    // In a replay the whole window counts as kept, without looking at the segments.
    if (mReplaying)
        return mReplayDataSize;
    unsigned int size = 0;
    for (ZDataSegment* segment : mSegments) {
        // Preview points lie at the end: nothing kept follows a segment without kept points.
        const unsigned int kept = segment->GetDependentStorage() ? segment->GetDependentStorage()->GetNonPreviewDataSize()
                                                                 : 0;
        // Segments with 10 kept of 10, then 4 of 6, then 0 of 3 give 14, and the walk ends at the
        // third.
        size += kept;
        if (kept == 0)
            break;
    }
    return size;
}

unsigned int ZDataSet::GetDataSize()
{
    ZRecursiveReadLocker locker(mLock);
    return _GetDataSize(false);
}

unsigned int ZDataSet::GetNonPreviewDataSize()
{
    ZRecursiveReadLocker locker(mLock);
    return _GetNonPreviewDataSize();
}

void ZDataSet::GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize)
{
    // Both sizes come from one hold of the lock, so no write can fall between them and the pair
    // fits together.
    ZRecursiveReadLocker locker(mLock);
    size = _GetDataSize(false);
    nonPreviewSize = _GetNonPreviewDataSize();
}

unsigned int ZDataSet::GetDataSizeFullAccess()
{
    ZRecursiveReadLocker locker(mLock);
    return _GetDataSize(true);
}

// ---- single values ----

DataError::Enum ZDataSet::_GetDataAtIndex(unsigned int index, ZDataValue& value, bool fullAccess)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    // The size test comes before the search so that a point behind the replay window is refused
    // although a segment holds it. The index stays the set-wide one; the segment takes it as it
    // is, not as a position of its own.
    ZDataSegment* segment = index < _GetDataSize(fullAccess) ? FindSegment(index) : nullptr;
    return segment ? segment->GetDataAtIndex(index, value) : DataError::InvalidIndex;
}

DataError::Enum ZDataSet::_GetIndependentValueAtIndex(unsigned int index, ZDataValue& value, bool fullAccess)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    ZDataSegment* segment = index < _GetDataSize(fullAccess) ? FindSegment(index) : nullptr;
    return segment ? segment->GetIndependentVarAtIndex(index, value) : DataError::InvalidIndex;
}

DataError::Enum ZDataSet::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return _GetDataAtIndex(index, value, false);
}

DataError::Enum ZDataSet::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    ZDataSegment* segment = index < _GetDataSize(false) ? FindSegment(index) : nullptr;
    if (!segment)
        return DataError::InvalidIndex;
    if (segment->GetDependentStorage()->IsTextStorage())
        return segment->GetDataAtIndex(index, value);
    ZDataValue number;
    const DataError::Enum result = segment->GetDataAtIndex(index, number);
    // Numbers read as text in the measurement's format; without one the text stays empty.
    if (result == DataError::NoError && mContainer)
        value = ZStringValue(mContainer->GetNumberFormatter().GetTextualRepresentation(number.GetValue()));
    return result;
}

DataError::Enum ZDataSet::GetIndependentValueAtIndex(unsigned int index, ZDataValue& value)
{
    return _GetIndependentValueAtIndex(index, value, false);
}

DataError::Enum ZDataSet::GetDataAtIndexFullAccess(unsigned int index, ZDataValue& value)
{
    return _GetDataAtIndex(index, value, true);
}

DataError::Enum ZDataSet::GetIndependentValueAtIndexFullAccess(unsigned int index, ZDataValue& value)
{
    return _GetIndependentValueAtIndex(index, value, true);
}

DataError::Enum ZDataSet::GetDefaultDataValue(ZDataValue& value)
{
    value = mDefaultDataValue;
    return DataError::NoError;
}

DataError::Enum ZDataSet::EvaluateAt(const ZDataValue&, ZDataValue&) { return DataError::InvalidOperation; }

void ZDataSet::TransformAttributeValueOut(ZDataValue&) {}

DataError::Enum ZDataSet::GetAbsoluteDataTime(unsigned int index, ZDataValue& value)
{
    if (mIndependentVariableType != ZData::IndependentVariableType::Time)
        return DataError::InvalidOperation;
    const DataError::Enum result = GetIndependentValueAtIndex(index, value);
    // Subtracts the offset from the stored time: 12 with an offset of 2 becomes 10. After a failed
    // read the offset is not applied.
    if (result == DataError::NoError)
        value -= mTimeZeroOffset;
    return result;
}

// ---- ranges ----

void ZDataSet::GetSegmentRange(ZData::ZDataIndex first, ZData::ZDataIndex last, QList<ZDataSegment*>& out) const
{
    // Replaces what out held. The pointers are borrowed from mSegments, so the caller has to hold
    // mLock for as long as it uses them.
    out.clear();
    int begin = 0;
    int end = 0;
    SegmentSpan(first, last, begin, end);
    for (int i = begin; i < end; ++i)
        out.append(mSegments.at(i));
}

template <typename Value>
DataError::Enum ZDataSet::ReadDependentRange(unsigned int first, unsigned int& count, QVector<Value>& values,
                                             bool fullAccess)
{
    // Asking for nothing succeeds before first is tested, so it does so even behind the end or on
    // an empty set.
    if (count == 0) {
        values.clear();
        return DataError::NoError;
    }
    ZRecursiveReadLocker locker(mLock);
    const unsigned int size = _GetDataSize(fullAccess);
    if (first >= size)
        return DataError::InvalidIndex;
    // Not cut to the visible size: the storages cut to what they hold.
    QList<ZDataSegment*> segments;
    // The end is size, not size - 1: it serves to pick segments, and count goes on uncut. With
    // size 10, first 8 and count 5 the end is 10; if no segment holds index 10, the span runs
    // through the last segment.
    GetSegmentRange(first, std::min(LastOfRange(first, count), size), segments);
    // One segment fills values directly, without the second vector that ReadAcross copies from. An
    // empty list goes to ReadAcross too and comes back as InvalidIndex.
    if (segments.size() == 1)
        return segments.first()->GetDataRangeAtIndex(first, count, values);
    return ReadAcross(segments, first, count, values,
                      [](ZDataSegment& s, unsigned int f, unsigned int& n, QVector<Value>& part) {
                          return s.GetDataRangeAtIndex(f, n, part);
                      });
}

DataError::Enum ZDataSet::_GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values,
                                               bool fullAccess)
{
    return ReadDependentRange(first, count, values, fullAccess);
}

DataError::Enum ZDataSet::_GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values, bool fullAccess)
{
    return ReadDependentRange(first, count, values, fullAccess);
}

DataError::Enum ZDataSet::_GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values, bool fullAccess)
{
    if (count == 0) {
        values.clear();
        return DataError::NoError;
    }
    ZRecursiveReadLocker locker(mLock);
    const unsigned int size = _GetDataSize(fullAccess);
    if (first >= size)
        return DataError::InvalidIndex;
    quint32 last = LastOfRange(first, count);
    // Unlike the dependent read, this one is cut to the replay window itself. With a window of
    // 100, first 95 and count 10, count becomes 5 and last 99; the subtraction cannot wrap because
    // first was tested against the same size above.
    if (mReplaying && !fullAccess && last >= mReplayDataSize) {
        count = mReplayDataSize - first;
        last = mReplayDataSize - 1;
    }
    QList<ZDataSegment*> segments;
    GetSegmentRange(first, last, segments);
    if (segments.size() == 1)
        return segments.first()->GetIndependentDataRangeAtIndex(first, count, values);
    return ReadAcross(segments, first, count, values,
                      [](ZDataSegment& s, unsigned int f, unsigned int& n, QVector<ZDataValue>& part) {
                          return s.GetIndependentDataRangeAtIndex(f, n, part);
                      });
}

DataError::Enum ZDataSet::GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values)
{
    return _GetDataRangeAtIndex(first, count, values, false);
}

DataError::Enum ZDataSet::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                              QVector<ZStringValue>& values)
{
    return _GetDataRangeAtIndex(first, count, values, false);
}

DataError::Enum ZDataSet::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                         QVector<ZDataValue>& values)
{
    return _GetIndependentDataRangeAtIndex(first, count, values, false);
}

DataError::Enum ZDataSet::GetDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                        QVector<ZDataValue>& values)
{
    return _GetDataRangeAtIndex(first, count, values, true);
}

DataError::Enum ZDataSet::GetIndependentDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                                   QVector<ZDataValue>& values)
{
    return _GetIndependentDataRangeAtIndex(first, count, values, true);
}

// ---- block reads ----

namespace {

// Passes the blocks on and notes whether the reader asked to stop.
class StopNotingSink : public ZDataBlockSink
{
public:
    // Keeps a reference, so the sink passed in must outlive this object. ReadBlocks asks Stopped()
    // between segments, so that a reader that has asked to stop is not handed blocks of the next
    // one.
    explicit StopNotingSink(ZDataBlockSink& sink) : mSink(sink) {}
    bool Take(const ZDataBlock& block) override
    {
        if (mSink.Take(block))
            return true;
        mStopped = true;
        return false;
    }
    bool Stopped() const { return mStopped; }

private:
    ZDataBlockSink& mSink;
    bool mStopped = false;
};

} // namespace

void ZDataSet::SegmentSpan(ZData::ZDataIndex first, ZData::ZDataIndex last, int& begin, int& end) const
{
    // Gives the segments for first..last as a half-open span of positions in mSegments. begin ==
    // end means that none was found, which is also the answer to a reversed range and to a last of
    // kNoIndex.
    begin = end = 0;
    if (last < first || last == kNoIndex)
        return;
    auto holds = [](const ZDataSegment* segment, quint32 index) {
        const quint32 start = segment->GetStartIndex();
        // start <= index has to come first, since the difference is unsigned and would wrap for a
        // smaller index. Testing the difference also avoids start + size, which could overflow. A
        // segment of size 0 holds no index.
        return start <= index && index - start < segment->GetSize();
    };
    int i = 0;
    while (i < mSegments.size() && !holds(mSegments.at(i), first))
        ++i;
    if (i == mSegments.size())
        return;
    begin = i;
    // The search goes on from the segment of first, so both ends may fall in the same one. Empty
    // segments in between stay inside the span; the readers have to pass over them.
    while (i < mSegments.size() && !holds(mSegments.at(i), last))
        ++i;
    // A last that no segment holds extends the span to the end of the list. With segments 0..9 and
    // 10..19, first 5 and last 12 give 0 and 2, and a last of 25 gives the same.
    end = i == mSegments.size() ? i : i + 1;
}

DataError::Enum ZDataSet::ReadBlocks(bool independent, bool fullAccess, unsigned int first, unsigned int& count,
                                     ZDataBlockSink& sink)
{
    // Shared by the four block reads of the segment list, which differ in the two flags. Values go
    // to the sink block by block instead of into a vector, and the sink is not called when first
    // lies behind the size.
    if (count == 0)
        return DataError::NoError;
    // The lock is held until the read returns, so a sink must not wait for a writer of this set.
    ZRecursiveReadLocker locker(mLock);
    const unsigned int size = _GetDataSize(fullAccess);
    if (first >= size)
        return DataError::InvalidIndex;
    quint32 last = LastOfRange(first, count);
    if (independent) {
        if (mReplaying && !fullAccess && last >= mReplayDataSize) {
            count = mReplayDataSize - first;
            last = mReplayDataSize - 1;
        }
    } else {
        // Not cut to the visible size, as the range read: the storages cut to what they hold.
        last = std::min(last, size);
    }
    int begin = 0;
    int end = 0;
    SegmentSpan(first, last, begin, end);
    auto read = [independent](const ZDataSegment& segment, unsigned int f, unsigned int& n, ZDataBlockSink& to) {
        return independent ? segment.ReadIndependentBlocks(f, n, to) : segment.ReadDataBlocks(f, n, to);
    };
    // One segment needs no note of a stop, as there is no next segment to hold back; sink and
    // count go straight to it.
    if (end - begin == 1)
        return read(*mSegments.at(begin), first, count, sink);
    if (begin == end)
        return DataError::InvalidIndex;
    // Across segments as the range read goes: those without values are passed over.
    StopNotingSink noting(sink);
    unsigned int remaining = count;
    count = 0;
    // Ends when the count is used up, the span is through or the reader has stopped. count sums up
    // what the segments reported, also after a stop.
    for (int i = begin; i < end && remaining != 0 && !noting.Stopped(); ++i) {
        const ZDataSegment& segment = *mSegments.at(i);
        if (segment.GetSize() == 0)
            continue;
        unsigned int n = remaining;
        const DataError::Enum result = read(segment, first, n, noting);
        if (result != DataError::NoError)
            return result;
        count += n;
        remaining -= n;
        first += n;
    }
    return DataError::NoError;
}

DataError::Enum ZDataSet::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return ReadBlocks(false, false, first, count, sink);
}

DataError::Enum ZDataSet::ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return ReadBlocks(true, false, first, count, sink);
}

DataError::Enum ZDataSet::ReadDataBlocksFullAccess(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return ReadBlocks(false, true, first, count, sink);
}

DataError::Enum ZDataSet::ReadIndependentBlocksFullAccess(unsigned int first, unsigned int& count,
                                                          ZDataBlockSink& sink)
{
    return ReadBlocks(true, true, first, count, sink);
}

DataError::Enum ZDataSet::ReadDataBlocksCompletedBuffer(unsigned int first, unsigned int& count,
                                                        ZDataBlockSink& sink)
{
    if (count == 0)
        return DataError::NoError;
    ZRecursiveReadLocker locker(mLock);
    // One segment holds the whole completed frame, so no span is looked up: first is tested
    // against its size, or against the replay window while replaying.
    if (!mCompletedSegment || first >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->ReadDataBlocks(first, count, sink);
}

DataError::Enum ZDataSet::ReadIndependentBlocksCompletedBuffer(unsigned int first, unsigned int& count,
                                                               ZDataBlockSink& sink)
{
    if (count == 0)
        return DataError::NoError;
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || first >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->ReadIndependentBlocks(first, count, sink);
}

// ---- lookups by independent value ----

DataError::Enum ZDataSet::_GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value,
                                                   bool fullAccess)
{
    index = kNoIndex;
    value.SetEmpty();
    ZRecursiveReadLocker locker(mLock);
    const unsigned int n = _GetDataSize(fullAccess);
    if (mSegments.isEmpty() || !mSegments.first()->GetIndependentStorage())
        return DataError::ValueNotFound;
    IDataStorage* firstIndependent = mSegments.first()->GetIndependentStorage();
    // With a regular interval the first segment's column answers for the whole set: the index it
    // gives is taken as set-wide, so it may lie in a later segment and FindSegment has to look it
    // up.
    if (firstIndependent->HasRegularInterval()) {
        const quint32 i = firstIndependent->GetIndexOfAnyData(x);
        if (i == kNoIndex || i >= n)
            return DataError::ValueNotFound;
        ZDataSegment* segment = FindSegment(i);
        if (!segment)
            return DataError::ValueNotFound;
        index = i;
        return segment->GetDataAtIndex(i, value);
    }
    for (ZDataSegment* segment : mSegments) {
        IDataStorage* independent = segment->GetIndependentStorage();
        const quint32 p = independent ? independent->GetIndexOfData(x) : kNoIndex;
        if (p == kNoIndex)
            continue;
        // GetIndexOfData gives a position inside the segment's column; position 7 in a segment
        // that starts at 100 is index 107.
        const quint32 i = p + segment->GetStartIndex();
        index = i;
        // A match behind the visible size is passed over and the search goes on with the next
        // segment.
        if (i < n)
            return segment->GetDataAtIndex(i, value);
    }
    return DataError::ValueNotFound;
}

DataError::Enum ZDataSet::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    return _GetDataByIndependentVar(x, index, value, false);
}

DataError::Enum ZDataSet::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    ZDataValue number;
    // The numeric lookup serves to find the index; the text is then read by it. The lock is held
    // over both steps so that the index still names the same point.
    const DataError::Enum result = _GetDataByIndependentVar(x, index, number, false);
    if (result != DataError::NoError)
        return result;
    return GetDataAtIndex(index, value);
}

DataError::Enum ZDataSet::GetDataByIndependentVarFullAccess(const ZDataValue& x, unsigned int& index,
                                                            ZDataValue& value)
{
    return _GetDataByIndependentVar(x, index, value, true);
}

unsigned int ZDataSet::_GetIndexOfIndependentData(const ZDataValue& x, bool fullAccess)
{
    ZRecursiveReadLocker locker(mLock);
    const unsigned int n = _GetDataSize(fullAccess);
    for (ZDataSegment* segment : mSegments) {
        IDataStorage* independent = segment->GetIndependentStorage();
        const quint32 p = independent ? independent->GetIndexOfData(x) : kNoIndex;
        if (p == kNoIndex)
            continue;
        const quint32 i = p + segment->GetStartIndex();
        if (i < n)
            return i;
    }
    return kNoIndex;
}

unsigned int ZDataSet::GetIndexOfIndependentData(const ZDataValue& x) { return _GetIndexOfIndependentData(x, false); }

unsigned int ZDataSet::GetIndexOfAnyIndependentData(const ZDataValue& x)
{
    ZRecursiveReadLocker locker(mLock);
    IDataStorage* independent = mSegments.isEmpty() ? nullptr : mSegments.first()->GetIndependentStorage();
    // A computed column is asked directly, through the first segment. Other columns are searched
    // segment by segment in GetIndexOfIndependentData, which takes the lock again by itself.
    if (independent && independent->IsComputed())
        return independent->GetIndexOfAnyData(x);
    locker.unlock();
    return GetIndexOfIndependentData(x);
}

unsigned int ZDataSet::_GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting,
                                                          bool fullAccess)
{
    ZRecursiveReadLocker locker(mLock);
    IDataStorage* independent = mSegments.isEmpty() ? nullptr : mSegments.first()->GetIndependentStorage();
    if (!independent || !independent->IsSortedAscending())
        return kNoIndex;
    const quint32 c = independent->GetNearestIndexOfAnyData(x, atOrAfter, onlyExisting);
    if (!mReplaying || c == kNoIndex || fullAccess)
        return c;
    if (c < mReplayDataSize)
        return c;
    // The nearest point lies behind the window. With a window of 50 and c = 70, a search at or
    // after x finds nothing visible, while the other direction falls back to 49. An empty window
    // gives 0 - 1, which is kNoIndex.
    return atOrAfter ? kNoIndex : mReplayDataSize - 1;
}

unsigned int ZDataSet::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting)
{
    return _GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting, false);
}

unsigned int ZDataSet::GetMaxIndexOfAnyTime(const ZDataValue& t)
{
    if (mIndependentVariableType != ZData::IndependentVariableType::Time)
        return kNoIndex;
    ZRecursiveReadLocker locker(mLock);
    IDataStorage* independent = mSegments.isEmpty() ? nullptr : mSegments.first()->GetIndependentStorage();
    if (!independent)
        return kNoIndex;
    const double interval = independent->GetRegularInterval();
    if (interval != 0.0) {
        ZDataValue firstTime;
        if (GetIndependentValueAtIndex(0, firstTime) != DataError::NoError)
            return kNoIndex;
        if (!(t >= firstTime))
            return kNoIndex;
        // Rounds to the nearest step, so 2.6 intervals after the first time give index 3. The
        // result is not limited to the stored points: a later time gives a larger index.
        const double steps = (t.GetValue() - firstTime.GetValue()) / interval;
        return quint32(steps < 0.0 ? steps - 0.5 : steps + 0.5);
    }
    const unsigned int size = _GetDataSize(false);
    if (size == 0)
        return kNoIndex;
    // The visible points only: a probe behind the replay window could not be read.
    const quint32 last = size - 1;
    // Each probe below takes the lock by itself, so it need not be held over the whole search.
    // last stays fixed: points appended meanwhile are left out, and a probe that fails because
    // points went away ends the search with kNoIndex.
    locker.unlock();
    quint32 lo = 0;
    quint32 hi = last;
    quint32 mid = 0;
    ZDataValue time;
    while (hi >= lo) {
        mid = lo + (hi - lo) / 2;
        if (GetIndependentValueAtIndex(mid, time) != DataError::NoError)
            return kNoIndex;
        const int c = CompareTimes(time, t);
        if (c == 0)
            return mid;
        if (c < 0) {
            // The last visible point is still before t, so it is the answer.
            if (mid == last)
                return last;
            lo = mid + 1;
        } else {
            // t lies before the first point. Returning here also keeps hi = mid - 1 from wrapping
            // below 0, which would keep the loop running.
            if (mid == 0)
                return kNoIndex;
            hi = mid - 1;
        }
    }
    // mid is the last point probed. Times 0, 10, 20, 30 and t = 15 probe 1, then 2; 20 is after
    // 15, so the answer is 1. mid is not 0 when the subtraction is made, as that case returned in
    // the loop.
    return CompareTimes(t, time) < 0 ? mid - 1 : mid;
}

// ---- current values ----

DataError::Enum ZDataSet::_GetCurrentDataValue(ZDataValue& value, bool fullAccess)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    const unsigned int n = _GetDataSize(fullAccess);
    // With no visible point n - 1 wraps to 0xFFFFFFFF, and InvalidIndex then depends on
    // FindSegment finding no segment for that index.
    ZDataSegment* segment = FindSegment(n - 1);
    return segment ? segment->GetDataAtIndex(n - 1, value) : DataError::InvalidIndex;
}

DataError::Enum ZDataSet::GetCurrentDataValue(ZDataValue& value) { return _GetCurrentDataValue(value, false); }

DataError::Enum ZDataSet::GetCurrentDataValue(ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    const unsigned int n = _GetDataSize(false);
    ZDataSegment* segment = FindSegment(n - 1);
    return segment ? segment->GetDataAtIndex(n - 1, value) : DataError::InvalidIndex;
}

DataError::Enum ZDataSet::GetCurrentPreviewDataValue(ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    ZDataSegment* newest = nullptr;
    // Looks from the back and skips segments without values, as a resumed stretch may be. The
    // replay window plays no part here.
    for (int i = mSegments.size() - 1; i >= 0 && !newest; --i)
        if (mSegments.at(i)->GetSize() != 0)
            newest = mSegments.at(i);
    if (!newest)
        return DataError::ValueNotFound;
    const DataError::Enum result = newest->GetDataAtIndex(newest->GetEndIndex(), value);
    if (result != DataError::NoError)
        return result;
    // Without the preview bit the newest stored value is not a preview, and the last kept value is
    // given in its place; if that one is empty there is nothing to report.
    if ((value.GetState() & kPreviewAttribute) == 0) {
        value = mLastKeptDependentValue;
        return value.IsEmpty() ? DataError::ValueNotFound : DataError::NoError;
    }
    return DataError::NoError;
}

DataError::Enum ZDataSet::GetCurrentPreviewDataValue(ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    value.SetEmpty();
    ZDataValue number;
    const DataError::Enum result = GetCurrentPreviewDataValue(number);
    if (result == DataError::NoError)
        value = ZStringValue(number);
    return result;
}

// ---- the completed frame ----

unsigned int ZDataSet::_GetDataSizeCompletedBuffer() const
{
    if (!mCompletedSegment)
        return 0;
    if (mReplaying)
        return mReplayDataSize;
    // An empty segment's last index is 0xFFFFFFFF: its size is 0.
    return mCompletedSegment->GetEndIndex() + 1u;
}

unsigned int ZDataSet::GetDataSizeCompletedBuffer()
{
    ZRecursiveReadLocker locker(mLock);
    return _GetDataSizeCompletedBuffer();
}

DataError::Enum ZDataSet::GetDataAtIndexCompletedBuffer(unsigned int index, ZDataValue& value)
{
    value.SetEmpty();
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || index >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->GetDataAtIndex(index, value);
}

DataError::Enum ZDataSet::GetIndependentValueAtIndexCompletedBuffer(unsigned int index, ZDataValue& value)
{
    value.SetEmpty();
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || index >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->GetIndependentVarAtIndex(index, value);
}

DataError::Enum ZDataSet::GetDataRangeAtIndexCompletedBuffer(unsigned int first, unsigned int& count,
                                                             QVector<ZDataValue>& values)
{
    if (count == 0) {
        values.clear();
        return DataError::NoError;
    }
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || first >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->GetDataRangeAtIndex(first, count, values);
}

DataError::Enum ZDataSet::GetIndependentDataRangeAtIndexCompletedBuffer(unsigned int first, unsigned int count,
                                                                        QVector<ZDataValue>& values)
{
    // count comes in by value here, so the caller learns the number of points read from the size
    // of values.
    if (count == 0) {
        values.clear();
        return DataError::NoError;
    }
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || first >= _GetDataSizeCompletedBuffer())
        return DataError::InvalidIndex;
    return mCompletedSegment->GetIndependentDataRangeAtIndex(first, count, values);
}

DataError::Enum ZDataSet::GetDataByIndependentVarCompletedBuffer(const ZDataValue& x, unsigned int& index,
                                                                 ZDataValue& value)
{
    index = kNoIndex;
    value.SetEmpty();
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment || !mCompletedSegment->GetIndependentStorage())
        return DataError::UnitializedStorage;
    // The position in the column serves as the index directly, without adding a start index as the
    // lookups in the segment list do.
    const quint32 i = mCompletedSegment->GetIndependentStorage()->GetIndexOfAnyData(x);
    if (i != kNoIndex && i < _GetDataSizeCompletedBuffer()) {
        const DataError::Enum result = mCompletedSegment->GetDataAtIndex(i, value);
        // An index without a dependent value is reported as ValueNotFound, with index still
        // kNoIndex. Any other result goes out as it is, together with the index.
        if (result != DataError::InvalidIndex) {
            index = i;
            return result;
        }
    }
    value.SetEmpty();
    return DataError::ValueNotFound;
}

DataError::Enum ZDataSet::GetCurrentDataValueCompletedBuffer(ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    if (!mCompletedSegment)
        return DataError::UnitializedStorage;
    value.SetEmpty();
    const unsigned int size = _GetDataSizeCompletedBuffer();
    // Tested before the subtraction, so size - 1 below cannot wrap.
    if (size == 0)
        return DataError::InvalidIndex;
    return mCompletedSegment->GetDataAtIndex(size - 1, value);
}

// ---- regularity and order ----

namespace {

template <typename StorageOf>
bool SegmentsHaveRegularInterval(const QList<ZDataSegment*>& segments, StorageOf storageOf)
{
    IDataStorage* first = segments.isEmpty() ? nullptr : storageOf(segments.first());
    if (!first || !first->HasRegularInterval())
        return false;
    const double interval = first->GetRegularInterval();
    // Each further interval is compared with the first. Whether a segment starts one interval
    // after the end of the previous one is not looked at.
    for (int i = 1; i < segments.size(); ++i) {
        IDataStorage* storage = storageOf(segments.at(i));
        // Exactly equal: a NaN differs from everything.
        if (!storage || !(storage->GetRegularInterval() == interval))
            return false;
    }
    return true;
}

IDataStorage* IndependentOf(const ZDataSegment* s) { return s->GetIndependentStorage(); }
IDataStorage* DependentOf(const ZDataSegment* s) { return s->GetDependentStorage(); }

} // namespace

bool ZDataSet::IndependentDataHasRegularInterval() const
{
    ZRecursiveReadLocker locker(mLock);
    return SegmentsHaveRegularInterval(mSegments, IndependentOf);
}

bool ZDataSet::DependentDataHasRegularInterval() const
{
    ZRecursiveReadLocker locker(mLock);
    return SegmentsHaveRegularInterval(mSegments, DependentOf);
}

double ZDataSet::GetIndependentDataInterval() const
{
    // The lock is held over the check and the fetch, so the first segment checked is the one
    // asked. 0.0 means that there is no common interval.
    ZRecursiveReadLocker locker(mLock);
    return SegmentsHaveRegularInterval(mSegments, IndependentOf)
        ? mSegments.first()->GetIndependentStorage()->GetRegularInterval()
        : 0.0;
}

double ZDataSet::GetDependentDataInterval() const
{
    ZRecursiveReadLocker locker(mLock);
    return SegmentsHaveRegularInterval(mSegments, DependentOf)
        ? mSegments.first()->GetDependentStorage()->GetRegularInterval()
        : 0.0;
}

bool ZDataSet::IsDependentDataSortedAscending() const
{
    ZRecursiveReadLocker locker(mLock);
    for (int i = 0; i < mSegments.size(); ++i) {
        ZDataSegment* segment = mSegments.at(i);
        IDataStorage* dependent = segment->GetDependentStorage();
        // An empty last segment does not spoil the order once the ones before it have passed. A
        // set whose only segment is empty gets the answer of its storage instead.
        if (i > 0 && i == mSegments.size() - 1 && dependent && dependent->GetDataSize() == 0)
            return true;
        if (!dependent || !dependent->IsSortedAscending())
            return false;
        if (i == 0)
            continue;
        ZDataSegment* previous = mSegments.at(i - 1);
        ZDataValue previousLast;
        ZDataValue first;
        // The border between two segments is checked on its own, as each storage knows just its
        // own order. A border value that cannot be read counts as unsorted.
        if (previous->GetDataAtIndex(previous->GetEndIndex(), previousLast) != DataError::NoError
            || segment->GetDataAtIndex(segment->GetStartIndex(), first) != DataError::NoError)
            return false;
        // 1 means greater by more than the epsilon, so equal values across a border fail: 5.0
        // after 5.0 is not ascending here.
        if (ZDoubleHelper::Compare(first.GetValue(), previousLast.GetValue(), ZData::MaxMeasurementEpsilon) != 1)
            return false;
    }
    return true;
}

bool ZDataSet::IndependentDataIsEverIncreasing() const
{
    return (mIndependentVariableType == ZData::IndependentVariableType::Time
            || mIndependentVariableType == ZData::IndependentVariableType::Index)
        && GetRecordingMode() != ZData::RecordingMode::Manual;
}

bool ZDataSet::IsStartValueOnInterval() const
{
    return IndependentDataHasRegularInterval() && mContainer && mContainer->IsStartValueOnInterval(mSetID);
}

ZData::BufferStorageType::Enum ZDataSet::GetDependentStorageType() const
{
    ZRecursiveReadLocker locker(mLock);
    // The first segment's column speaks for the set. Without one the answer is the enum's value 0.
    if (mSegments.isEmpty() || !mSegments.first()->GetDependentStorage())
        return ZData::BufferStorageType::Enum(0);
    return mSegments.first()->GetDependentStorage()->IsTextStorage() ? ZData::BufferStorageType::String
                                                                     : ZData::BufferStorageType::Numeric;
}
