/*
 * Changes the values of a data set whose values lie in a list of segments, each with a dependent
 * and an independent storage, under one continuous index. The public edit forms pass force as
 * false to the underscore forms, which refuse the write when mReadOnly is set. A write takes
 * mLock, picks a segment, lets it store the values, brings the segment list up to date where sizes
 * before the end may have changed, and gives the lock up before it reports an error or raises an
 * event. mReceivingSegment and mCompletedSegment point to segments, so code that deletes a segment
 * must also move these pointers.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sources/IDataSetContainer.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZIntervalCache.h"
#include "Storage/ZStorageCacheBase.h"
#include "Storage/ZStringCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <algorithm>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;

namespace {

// Marks the absence of an index in start indexes, end indexes and search results. It is the
// largest quint32, so adding 1 to it wraps to 0; test for it before doing arithmetic that must not
// wrap.
constexpr quint32 kNoIndex = 0xFFFFFFFFu;

bool Failed(DataError::Enum result) { return result != DataError::NoError; }

// True when v reaches the stop time; a later v becomes the stop time.
bool CutAtStopTime(ZDataValue& v, double stopTime)
{
    // The comparison has a tolerance of MaxMeasurementEpsilon. With a stop time of 10, a value of
    // 12 becomes 10 and gives true, a value equal to 10 within the tolerance stays as it is and
    // gives true, and 9 gives false.
    const int c = ZDoubleHelper::Compare(v.GetValue(), stopTime, ZData::MaxMeasurementEpsilon);
    if (c > 0)
        v = stopTime;
    return c >= 0;
}

} // namespace

// ---- the IDataEdit forms: never forced ----

DataError::Enum ZDataSet::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                         const ZDataValue& dependent)
{
    return _SetDataAtIndex(index, independent, dependent, false);
}

DataError::Enum ZDataSet::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                         const ZStringValue& dependent)
{
    return _SetDataAtIndex(index, independent, dependent, false);
}

DataError::Enum ZDataSet::SetDataByOrderedIndependentValue(const ZDataValue& independent, const ZDataValue& dependent)
{
    return _SetDataByOrderedIndependentValue(independent, dependent, false);
}

DataError::Enum ZDataSet::AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent)
{
    return _AppendDataValue(independent, dependent, false);
}

DataError::Enum ZDataSet::AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent)
{
    return _AppendDataValue(independent, dependent, false);
}

DataError::Enum ZDataSet::AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    return _AppendDataRange(independent, dependent, false);
}

DataError::Enum ZDataSet::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                            const ZDataValue& dependent)
{
    return _InsertDataAtIndex(index, independent, dependent, false);
}

DataError::Enum ZDataSet::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                            const ZStringValue& dependent)
{
    return _InsertDataAtIndex(index, independent, dependent, false);
}

DataError::Enum ZDataSet::InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                 QVector<ZDataValue>& dependent)
{
    return _InsertDataRangeAtIndex(index, independent, dependent, false);
}

void ZDataSet::HoldTextRewrites(bool hold)
{
    // The write lock covers the whole walk, so the hold is switched for the text storages of all
    // segments in one step. Storages of other types fail the cast and are passed over.
    ZRecursiveWriteLocker locker(mLock);
    for (ZDataSegment* segment : mSegments)
        for (IDataStorage* storage : {segment->GetDependentStorage(), segment->GetIndependentStorage()})
            if (auto* texts = dynamic_cast<ZStringCache*>(storage))
                texts->HoldRewrites(hold);
}

DataError::Enum ZDataSet::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                            const ZDataValue& dependent)
{
    return _ModifyDataAtIndex(index, independent, dependent, false);
}

DataError::Enum ZDataSet::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                            const ZStringValue& dependent)
{
    return _ModifyDataAtIndex(index, independent, dependent, false);
}

// Writes dependent values only: the empty vector tells _ModifyDataRangeAtIndex to leave the
// independent values alone. An empty independent vector given to the overload below has the same
// effect.
DataError::Enum ZDataSet::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent)
{
    QVector<ZDataValue> none;
    return _ModifyDataRangeAtIndex(index, none, dependent, false, false);
}

DataError::Enum ZDataSet::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                 QVector<ZDataValue>& dependent)
{
    return _ModifyDataRangeAtIndex(index, independent, dependent, false, false);
}

// ---- appending ----

// Appends through append(segment) to the last segment and tells the new indexes.
template <typename Append>
DataError::Enum ZDataSet::AppendToReceiver(bool force, Append append)
{
    // Tested before the lock is taken, so a refused write does not wait for other users of the
    // data.
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return DataError::UnitializedStorage;
    ZDataSegment* segment = mSegments.last();
    // The size before the append is also the index of the first new value. With 10 values held and
    // 3 appended, before is 10, the end index becomes 12, and the event covers 10 to 12.
    const quint32 before = _GetDataSize(true);
    // Only the last segment grows here, so no start index of another segment moves and
    // AdjustSegmentIndexes is not needed.
    const DataError::Enum result = append(*segment);
    const quint32 last = segment->GetEndIndex();
    // The end index is read while the lock is still held. Reporting and notifying come after the
    // unlock, so the code they call does not run under this method's hold on mLock.
    locker.unlock();
    if (Failed(result))
        return ReportStorageError(result);
    // If the append succeeded but added nothing, the end index lies below before, or there is none
    // at all, and no event is raised.
    if (last != kNoIndex && before <= last)
        NotifyDataChanged(before, last, Action::Appended);
    return DataError::NoError;
}

DataError::Enum ZDataSet::_AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent, bool force)
{
    ZDataValue shifted = independent;
    // The offset is added to a copy of the independent value; the dependent value is stored as
    // given. The insert and modify paths do not add it, so their callers pass independent values
    // that already contain the offset.
    shifted += mTimeZeroOffset;
    return AppendToReceiver(force, [&](ZDataSegment& s) { return s.AppendDataValue(shifted, dependent); });
}

DataError::Enum ZDataSet::_AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent, bool force)
{
    ZDataValue shifted = independent;
    shifted += mTimeZeroOffset;
    return AppendToReceiver(force, [&](ZDataSegment& s) { return s.AppendDataValue(shifted, dependent); });
}

DataError::Enum ZDataSet::_AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent,
                                           bool force)
{
    // The caller's values stay as they are.
    QVector<ZDataValue> shifted = independent;
    // QVector shares its buffer until it is written to, so skipping the loop for a zero offset
    // also saves copying the values here.
    if (mTimeZeroOffset != 0.0)
        for (ZDataValue& value : shifted)
            value += mTimeZeroOffset;
    return AppendToReceiver(force, [&](ZDataSegment& s) { return s.AppendDataRange(shifted, dependent); });
}

DataError::Enum ZDataSet::_AppendIndexedDataRange(int unused, QVector<ZStringValue>& dependent, bool force)
{
    // Hands only texts to the segment, together with the integer as received. As there are no
    // independent values, mTimeZeroOffset plays no part.
    return AppendToReceiver(force, [&](ZDataSegment& s) { return s.AppendDataRange(unused, dependent); });
}

// ---- inserting ----

template <typename Dependent>
DataError::Enum ZDataSet::InsertOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                    bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    // An index that no segment covers, such as the one just past the end, goes to the last
    // segment. That segment then decides whether it accepts the index, and its error is passed on.
    // Only a data set without segments gives UnitializedStorage.
    ZDataSegment* segment = FindSegment(index);
    if (!segment && !mSegments.isEmpty())
        segment = mSegments.last();
    if (!segment)
        return DataError::UnitializedStorage;
    const quint32 before = _GetDataSize(true);
    const DataError::Enum result = segment->InsertDataAtIndex(index, independent, dependent);
    if (Failed(result)) {
        locker.unlock();
        return ReportStorageError(result);
    }
    // An insert into an earlier segment moves all later ones up. With segments starting at 0 and
    // 10, inserting at 3 makes the second start at 11.
    AdjustSegmentIndexes();
    const quint32 after = _GetDataSize(true);
    locker.unlock();
    ReevaluateReplayDataSize();
    // Raised only if the data set really grew, which also keeps after - 1 from wrapping. With 10
    // values, inserting at 10 gives a size of 11 and is told as Appended, while inserting at 3 is
    // told as Inserted.
    if (after > before)
        NotifyDataChanged(index, index, index == after - 1 ? Action::Appended : Action::Inserted);
    return DataError::NoError;
}

DataError::Enum ZDataSet::_InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent, bool force)
{
    return InsertOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent, bool force)
{
    return InsertOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    // An empty range counts as success. Leaving here also keeps index + k - 1 further down from
    // being worked out with k at 0.
    if (dependent.isEmpty())
        return DataError::NoError;
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return DataError::UnitializedStorage;
    const unsigned int k = unsigned(dependent.size());
    const unsigned int n = _GetDataSize(true);
    ZDataSegment* segment = mSegments.last();
    quint32 action = Action::Appended;
    // The test for n > 0 must come first, because n - 1 wraps to the largest value when there is
    // no data. An index at or past the end keeps the last segment and the Appended action.
    if (n > 0 && index <= n - 1) {
        // The last segment that starts at or before the index wins. For sizes 100, 0 and 50 the
        // starts are 0, 100 and 100, so index 120 ends up at the third segment and not at the
        // empty one.
        for (ZDataSegment* candidate : mSegments)
            if (candidate->GetStartIndex() <= index)
                segment = candidate;
        action = Action::Modified;
    }
    const DataError::Enum result = segment->InsertDataRangeAtIndex(index, independent, dependent);
    // Runs before the result is looked at, so the list is tidied and renumbered after a failed
    // insert too. It may delete segments, so the segment pointer must not be used after this call.
    CheckSegmentList();
    locker.unlock();
    if (Failed(result))
        return ReportStorageError(result);
    ReevaluateReplayDataSize();
    // Covers just the inserted values: 3 values at index 5 are told as 5 to 7, with action
    // Modified if 5 lay inside the old data. Values pushed further back are not part of the range.
    NotifyDataChanged(index, index + k - 1, action);
    return DataError::NoError;
}

// ---- modifying ----

namespace {

bool Differs(const ZDataValue& a, const ZDataValue& b) { return a != b; }
// Texts are compared by GetText alone, so a difference in anything else the value carries does not
// count as a change.
bool Differs(const ZStringValue& a, const ZStringValue& b) { return a.GetText() != b.GetText(); }

// The old dependent value as the form being written: texts read as texts from a text storage.
DataError::Enum ReadOld(const ZDataSegment& segment, unsigned int index, ZDataValue& value)
{
    // Going through the text gives the old value the same form as a ZDataValue made from a text,
    // so that Differs in ModifyOne compares like with like. The value is assigned even on failure;
    // callers must check the result first.
    if (segment.GetDependentStorage()->IsTextStorage()) {
        ZStringValue text;
        const DataError::Enum result = segment.GetDataAtIndex(index, text);
        value = ZDataValue(text);
        return result;
    }
    return segment.GetDataAtIndex(index, value);
}

DataError::Enum ReadOld(const ZDataSegment& segment, unsigned int index, ZStringValue& value)
{
    return segment.GetDataAtIndex(index, value);
}

} // namespace

// Replaces the pair at an existing index, for numbers and texts alike. Unlike InsertOne it has no
// fallback to the last segment: an index outside the data gives InvalidIndex.
template <typename Dependent>
DataError::Enum ZDataSet::ModifyOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                    bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    ZDataSegment* segment = FindSegment(index);
    if (!segment)
        return DataError::InvalidIndex;
    Dependent oldDependent;
    ZDataValue oldIndependent;
    // The old pair has to be read before the write, as it decides afterwards whether there is a
    // change to tell. If either read fails, nothing is written and that error is returned.
    DataError::Enum result = ReadOld(*segment, index, oldDependent);
    if (result == DataError::NoError)
        result = segment->GetIndependentVarAtIndex(index, oldIndependent);
    if (result == DataError::NoError)
        result = segment->ModifyDataAtIndex(index, independent, dependent);
    if (Failed(result)) {
        locker.unlock();
        return ReportStorageError(result);
    }
    AdjustSegmentIndexes();
    locker.unlock();
    ReevaluateReplayDataSize();
    // Writing the same pair again succeeds without an event. A change in either half is enough to
    // raise one.
    if (Differs(oldDependent, dependent) || oldIndependent != independent)
        NotifyDataChanged(index, index, Action::Modified);
    return DataError::NoError;
}

DataError::Enum ZDataSet::_ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent, bool force)
{
    return ModifyOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent, bool force)
{
    return ModifyOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent, bool truncate, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    if (dependent.isEmpty())
        return DataError::NoError;
    const bool withIndependent = !independent.isEmpty();
    // Cutting off the tail is allowed only when independent values are written as well; a write of
    // dependent values alone must keep the length of the data.
    if (!withIndependent && truncate)
        return DataError::InvalidOperation;

    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return DataError::UnitializedStorage;
    const unsigned int k = unsigned(dependent.size());
    const unsigned int n = _GetDataSize(true);
    // This is the index of the last value to write and may lie past the current end. An empty
    // dependent range has already returned, so k is at least 1.
    quint32 last = index + k - 1;
    QList<ZDataSegment*> segments;
    quint32 action = Action::Appended;
    // Inside the data the write may span several segments. At or past the end, or with no data,
    // the last segment takes the whole range and the action stays Appended.
    if (n > 0 && index <= n - 1) {
        GetSegmentRange(index, last, segments);
        action = Action::Modified;
    } else {
        segments.append(mSegments.last());
    }

    DataError::Enum result = segments.isEmpty() ? DataError::InvalidIndex : DataError::NoError;
    unsigned int c = index;
    int o = 0;
    // Splits the values along segment borders, with c as the next index to write and o as the next
    // value to take. With segments 0 to 9 and 10 to 19, writing 5 values at 8 gives 2 to the
    // first, then c is 10, o is 2, and the second takes the other 3. The last segment gets all
    // that remain, even past its end. An error stops the loop, but parts already written stay.
    for (int i = 0; i < segments.size() && result == DataError::NoError; ++i) {
        ZDataSegment* segment = segments.at(i);
        const bool lastTaken = i == segments.size() - 1;
        // A segment without values takes none of them.
        const int length = lastTaken ? dependent.size() - o
                                     : (segment->GetSize() == 0 ? 0 : int(segment->GetEndIndex() - c + 1));
        if (length == 0 && !lastTaken)
            continue;
        QVector<ZDataValue> dependentPart = dependent.mid(o, length);
        // Both vectors are cut at the same positions, so independent must be as long as dependent
        // for the pairs to stay together.
        if (withIndependent) {
            QVector<ZDataValue> independentPart = independent.mid(o, length);
            result = segment->ModifyDataRangeAtIndex(c, independentPart, dependentPart);
        } else {
            result = segment->ModifyDependentDataRangeAtIndex(c, dependentPart);
        }
        if (!lastTaken) {
            c = segment->GetEndIndex() + 1;
            o += length;
        }
    }

    quint32 reportedLast = last;
    // Removes what lies behind the written range. With 20 values and last at 12, indexes 13 to 19
    // are deleted. The check on n keeps n - 1 from wrapping for an empty data set.
    if (result == DataError::NoError && truncate && n > 0 && last < n - 1) {
        QList<ZDataSegment*> tail;
        GetSegmentRange(last + 1, n - 1, tail);
        quint32 from = last + 1;
        for (ZDataSegment* segment : tail) {
            // Read before deleting, since the end index moves once the segment shrinks. Start
            // indexes are not renumbered until CheckSegmentList, so the next segment still answers
            // to its old indexes in this loop.
            const quint32 to = segment->GetEndIndex();
            result = segment->DeleteDataRange(from, to);
            if (Failed(result))
                break;
            // The segment has shrunk; the next one starts after its old last index.
            from = to + 1;
        }
        // The event has to cover the removed values too, so it reaches to the old last index: 19
        // in the case of 20 values, not 12.
        reportedLast = n - 1;
    }
    // Must wait until both loops are done, because it deletes emptied segments and renumbers the
    // others. It also runs after an error, when some segments may already have been changed.
    CheckSegmentList();
    locker.unlock();
    if (Failed(result))
        return ReportStorageError(result);
    ReevaluateReplayDataSize();
    // The last argument is true when only dependent values were written. Unlike ModifyOne, this
    // path does not compare old and new values, so writing equal values raises the event as well.
    ZData::ZDataChangedEventArgs args(index, reportedLast, action, false, OwnerSwitching(), !withIndependent);
    RaiseDataChanged(args);
    return DataError::NoError;
}

void ZDataSet::ReadyRoomForAppending(unsigned int count)
{
    if (count == 0)
        return;
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return;
    ZDataSegment* segment = mSegments.last();
    // Each storage is asked on its own; one that does not derive from ZStorageCacheBase is
    // skipped, which leaves the request without effect for it.
    if (auto* dependent = dynamic_cast<ZStorageCacheBase*>(segment->GetDependentStorage()))
        dependent->ReadyRoomAhead(count);
    if (auto* independent = dynamic_cast<ZStorageCacheBase*>(segment->GetIndependentStorage()))
        independent->ReadyRoomAhead(count);
}

bool ZDataSet::StageAppendedRange(unsigned int index, const ZDataValue* xs, const ZDataValue* ys, unsigned int from,
                                  unsigned int n)
{
    // Accepts a range only if it would continue the data exactly at its end. A false result means
    // nothing is left staged by this call, and the caller has to add the values another way. No
    // event is raised here.
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty() || n == 0 || index != _GetDataSize(true))
        return false;
    ZDataSegment* segment = mSegments.last();
    auto* dependent = dynamic_cast<ZDataCache*>(segment->GetDependentStorage());
    auto* independent = dynamic_cast<ZDataCache*>(segment->GetIndependentStorage());
    // The index must be the next free place in both storages. For a segment starting at 100 with
    // 50 values in each storage, only 150 passes. The start is tested first so that the unsigned
    // subtraction cannot wrap.
    if (!dependent || !independent || index < segment->GetStartIndex()
        || index - segment->GetStartIndex() != dependent->GetDataSize()
        || dependent->GetDataSize() != independent->GetDataSize())
        return false;
    if (dependent->StageAppend(ys, from, n) && independent->StageAppend(xs, from, n))
        return true;
    // Staging is all or nothing. If the second storage refuses after the first accepted, or the
    // first refuses at once, both are dropped so that the two cannot get out of step.
    dependent->DropStagedAppend();
    independent->DropStagedAppend();
    return false;
}

void ZDataSet::DropStagedRange()
{
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return;
    ZDataSegment* segment = mSegments.last();
    if (auto* dependent = dynamic_cast<ZDataCache*>(segment->GetDependentStorage()))
        dependent->DropStagedAppend();
    if (auto* independent = dynamic_cast<ZDataCache*>(segment->GetIndependentStorage()))
        independent->DropStagedAppend();
}

// ---- setting ----

template <typename Dependent>
DataError::Enum ZDataSet::SetOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                 bool force)
{
    ZRecursiveReadLocker locker(mLock);
    // Only chooses between modifying and inserting. The segment pointer is not kept, since
    // ModifyOne and InsertOne look the segment up again under their own write lock.
    const bool held = FindSegment(index) != nullptr;
    // Released before writing: two readers that both wait to write would wait for each other.
    locker.unlock();
    return held ? ModifyOne(index, independent, dependent, force) : InsertOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent, bool force)
{
    return SetOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent, bool force)
{
    return SetOne(index, independent, dependent, force);
}

DataError::Enum ZDataSet::_SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                            const ZDataValue& dependent, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveReadLocker locker(mLock);
    // Searches the first segment only. Its start index is 0 after renumbering, so a position in
    // its storage is also an index of the data set.
    IDataStorage* storage = mSegments.isEmpty() ? nullptr : mSegments.first()->GetIndependentStorage();
    bool exists = false;
    const quint32 position = storage ? storage->FindIndexForValue(independent, exists) : kNoIndex;
    locker.unlock();
    // Reached both when there is no storage to search and when the search itself gives no index.
    if (position == kNoIndex)
        return DataError::StorageBufferError;
    // A value already present is overwritten at its place; otherwise the position found is where
    // the new pair goes in, which keeps the independent values in order.
    return exists ? _ModifyDataAtIndex(position, independent, dependent, force)
                  : _InsertDataAtIndex(position, independent, dependent, force);
}

// ---- regular-interval end values ----

DataError::Enum ZDataSet::_SetReceiverIntervalStorageEndValue(const ZDataValue& end, bool flag, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return DataError::UnitializedStorage;
    ZDataSegment* segment = mSegments.last();
    const quint32 oldLast = segment->GetEndIndex();
    ZDataValue current;
    // The dependent value at the last index stands for the current end. If it cannot be read, for
    // instance because the segment is empty, the end is not moved.
    DataError::Enum result = segment->GetDataAtIndex(oldLast, current);
    if (Failed(result)) {
        locker.unlock();
        return ReportStorageError(result);
    }
    ZDataValue v = end;
    // Done before comparing, so an end past the stop time is measured, and stored, as the stop
    // time itself.
    const bool stopReached = CutAtStopTime(v, mStopTime);
    quint32 action = Action::Undefined;
    quint32 first = 0;
    quint32 last = 0;
    const int c = ZDoubleHelper::Compare(v.GetValue(), current.GetValue(), ZData::MaxMeasurementEpsilon);
    // An end equal to the current one within the tolerance changes nothing. Otherwise the old and
    // new last index give the range: from 9 to 14 is told as Appended 10 to 14, from 9 to 6 as
    // Deleted 7 to 9.
    if (c != 0) {
        result = segment->SetIntervalEndValue(v, flag);
        const quint32 newLast = segment->GetEndIndex();
        if (c > 0) {
            action = Action::Appended;
            first = oldLast + 1;
            last = newLast;
        } else {
            action = Action::Deleted;
            first = newLast + 1;
            last = oldLast;
        }
    }
    locker.unlock();
    // The end can move by less than one interval without adding an index. Then first is one more
    // than last, for example 10 and 9, and there is nothing to tell.
    if (result == DataError::NoError && action != Action::Undefined && first <= last)
        NotifyDataChanged(first, last, action);
    if (stopReached)
        NotifyStopTimeReached();
    return result;
}

DataError::Enum ZDataSet::_SetReceiverIntervalStorageEndValue(const ZDataValue& start, const ZDataValue& end,
                                                              bool flag, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    if (ZDoubleHelper::Compare(end.GetValue(), start.GetValue(), ZData::MaxMeasurementEpsilon) < 0)
        return DataError::InvalidOperation;
    ZRecursiveWriteLocker locker(mLock);
    if (mSegments.isEmpty())
        return DataError::UnitializedStorage;
    quint32 action = Action::Appended;
    // Starting over on existing data is told as Modified, on an empty data set as Appended.
    // _ClearAllData leaves the first segment as the only one, so last() below returns that one.
    if (_GetDataSize(true) > 0) {
        _ClearAllData();
        action = Action::Modified;
    }
    ZDataValue v = end;
    const bool stopReached = CutAtStopTime(v, mStopTime);
    ZDataSegment* segment = mSegments.last();
    // The start serves as both halves of the first pair and must be there before an end value can
    // be set. The segment is called directly, so mTimeZeroOffset is not added and no separate
    // event is raised for this value.
    DataError::Enum result = segment->AppendDataValue(start, start);
    if (Failed(result)) {
        locker.unlock();
        return ReportStorageError(result);
    }
    result = segment->SetIntervalEndValue(v, flag);
    const quint32 last = segment->GetEndIndex();
    locker.unlock();
    if (Failed(result))
        return result;
    // The data change is told before the stop, so listeners know the final values by the time they
    // hear that the stop time is reached.
    NotifyDataChanged(0, last, action);
    if (stopReached)
        NotifyStopTimeReached();
    return DataError::NoError;
}

// ---- clearing and replacing ----

DataError::Enum ZDataSet::ClearAllData()
{
    ZRecursiveWriteLocker locker(mLock);
    // The size must be taken before clearing, as it gives the range of the event. Clearing an
    // empty data set raises nothing.
    const unsigned int n = _GetDataSize(true);
    _ClearAllData();
    locker.unlock();
    if (n > 0 && DataSetCleared.HasDelegates()) {
        ZData::ZDataChangedEventArgs args(0, n - 1, Action::Deleted);
        DataSetCleared.Raise(*this, args);
    }
    return DataError::NoError;
}

// Expects the caller to hold the write lock and raises no event. The first segment is kept and
// emptied, so a data set that had segments can take new values right away.
void ZDataSet::_ClearAllData()
{
    while (mSegments.size() > 1)
        delete mSegments.takeLast();
    if (mCompletedSegment && mCompletedSegment != mReceivingSegment && !mSegments.contains(mCompletedSegment))
        delete mCompletedSegment;
    ZDataSegment* first = mSegments.isEmpty() ? nullptr : mSegments.first();
    if (first) {
        first->ClearAllData();
        first->SetStartIndex(0);
    }
    mReceivingSegment = first;
    mCompletedSegment = first;
    mDataHasBeenDeleted = false;
}

void ZDataSet::ReplaceStorage(IDataStorage* dependent, IDataStorage* independent)
{
    if (!dependent || !independent)
        return;
    ZRecursiveWriteLocker locker(mLock);
    // Noted before any pointer changes: if both pointers meant the same segment, both must move to
    // the new one. A separate completed segment is kept, unless it is the one being deleted.
    const bool sameCompleted = mCompletedSegment == mReceivingSegment;
    quint32 oldStart = kNoIndex;
    quint32 oldLast = kNoIndex;
    unsigned int oldSize = 0;
    if (!mSegments.isEmpty()) {
        // Only the last segment is replaced. Its indexes and size are saved first, because the
        // event further down needs them after the segment is deleted.
        ZDataSegment* old = mSegments.takeLast();
        oldStart = old->GetStartIndex();
        oldLast = old->GetEndIndex();
        oldSize = old->GetSize();
        if (mCompletedSegment == old)
            mCompletedSegment = nullptr;
        delete old;
    }
    ZDataSegment* segment = CreateSegment(dependent, independent);
    mSegments.append(segment);
    mReceivingSegment = segment;
    if (sameCompleted || !mCompletedSegment)
        mCompletedSegment = segment;

    const quint32 newStart = segment->GetStartIndex();
    const quint32 newLast = segment->GetEndIndex();
    const unsigned int newSize = segment->GetSize();
    auto present = [](quint32 a, quint32 b) { return a != kNoIndex && b != kNoIndex; };
    if (!present(oldStart, newStart))
        return;
    // The event spans the old and the new extent. Replacing 0 to 9 by 0 to 14 is told as Modified
    // 0 to 14; if one side is empty, the end of the other is used.
    const quint32 first = std::min(oldStart, newStart);
    quint32 last = kNoIndex;
    if (oldLast != kNoIndex && newLast != kNoIndex)
        last = std::max(oldLast, newLast);
    else
        last = oldLast != kNoIndex ? oldLast : newLast;
    quint32 action = Action::Undefined;
    if (oldSize > 0 && newSize > 0)
        action = Action::Modified;
    else if (newSize > 0)
        action = Action::Appended;
    else if (oldSize > 0)
        action = Action::Deleted;
    // Nothing is told when both the old and the new segment are empty. The locker gives the lock
    // up by itself on this return.
    if (action == Action::Undefined || last == kNoIndex)
        return;
    locker.unlock();
    ZData::ZDataChangedEventArgs args(first, last, action, GetRecordingMode() != ZData::RecordingMode::None,
                                      OwnerSwitching());
    RaiseDataChanged(args);
}

void ZDataSet::ConvertAllIntervalStorageToBufferedStorage()
{
    for (ZDataSegment* segment : mSegments) {
        // The cast alone is not enough: the storage must also report the type IntervalCache. Other
        // storages stay as they are.
        if (auto* interval = dynamic_cast<ZIntervalCache*>(segment->GetIndependentStorage()))
            if (interval->GetStorageType() == ZData::DataStorageType::IntervalCache)
                segment->ReplaceIndependentStorage(interval->ToDataCache());
        if (auto* interval = dynamic_cast<ZIntervalCache*>(segment->GetDependentStorage()))
            if (interval->GetStorageType() == ZData::DataStorageType::IntervalCache)
                segment->ReplaceDependentStorage(interval->ToDataCache());
    }
}

// ---- segment list upkeep ----

void ZDataSet::AddNewSegment(IDataStorage* dependent, IDataStorage* independent)
{
    // Both pointers move to the new segment, so the one that received values before is no longer
    // the completed one either.
    ZDataSegment* segment = CreateSegment(dependent, independent);
    mSegments.append(segment);
    mReceivingSegment = segment;
    mCompletedSegment = segment;
}

void ZDataSet::DeleteTrailingEmptySegments()
{
    ZRecursiveWriteLocker locker(mLock);
    _DeleteTrailingEmptySegments();
}

// Expects the write lock to be held. One segment always remains, even an empty one: sizes 5, 0, 0
// leave the first, and sizes 0, 0 leave one empty segment.
void ZDataSet::_DeleteTrailingEmptySegments()
{
    const bool same = mCompletedSegment == mReceivingSegment;
    while (mSegments.size() > 1 && mSegments.last()->GetSize() == 0) {
        ZDataSegment* segment = mSegments.takeLast();
        if (mCompletedSegment == segment)
            mCompletedSegment = nullptr;
        delete segment;
    }
    mReceivingSegment = mSegments.isEmpty() ? nullptr : mSegments.last();
    // If the two pointers were equal they stay equal. A separate completed segment is replaced
    // only if it was among those deleted.
    if (same || !mCompletedSegment)
        mCompletedSegment = mReceivingSegment;
}

void ZDataSet::CheckSegmentList()
{
    const bool same = mCompletedSegment == mReceivingSegment;
    bool receivingRemoved = false;
    // Drops empty segments anywhere in the list but leaves at least one. The position advances
    // only past a kept segment, since removeAt moves the next one into the same place. Sizes 0, 4,
    // 0 leave just the segment with 4 values.
    for (int i = 0; i < mSegments.size() && mSegments.size() > 1;) {
        ZDataSegment* segment = mSegments.at(i);
        if (segment->GetSize() != 0) {
            ++i;
            continue;
        }
        mSegments.removeAt(i);
        if (segment == mReceivingSegment)
            receivingRemoved = true;
        if (segment == mCompletedSegment)
            mCompletedSegment = nullptr;
        delete segment;
    }
    // The completed segment follows only if it was the same as the removed receiving one;
    // otherwise it keeps its place, or is replaced below if it was removed itself.
    if (receivingRemoved) {
        mReceivingSegment = mSegments.isEmpty() ? nullptr : mSegments.last();
        if (same)
            mCompletedSegment = mReceivingSegment;
    }
    if (!mCompletedSegment)
        mCompletedSegment = mReceivingSegment;
    AdjustSegmentIndexes();
}

void ZDataSet::AdjustSegmentIndexes()
{
    // An empty segment covers no index: the one after it starts where it starts.
    quint32 next = 0;
    // Each start is the sum of the sizes before it: sizes 10, 0 and 5 give starts 0, 10 and 10.
    // This must run after a size change in any segment but the last, or later indexes would lead
    // to the wrong values.
    for (ZDataSegment* segment : mSegments) {
        segment->SetStartIndex(next);
        next += segment->GetSize();
    }
}
