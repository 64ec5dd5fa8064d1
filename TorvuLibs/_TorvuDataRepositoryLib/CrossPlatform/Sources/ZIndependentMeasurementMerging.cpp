/*
 * Brings an axis's own data sets up to date with their source sets. UpdateDataSet re-derives a
 * target and picks one of four ways: copying a manual source, setting the ends of interval
 * storage, copying a lone source in blocks, or merging several sorted sources in MergeSources.
 * InsertDataIntoDataSet takes in a range that a source has gained, sending stored values through
 * the target's DataSetCache at the places FindInsertPoint reports. Both routes change the same
 * set, so UpdateDataSet flushes the cache before writing past it and initializes it again
 * afterwards.
 */
#include "Sources/ZIndependentMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sources/DataSetCache.h"

#include <QDebug>
#include <QVarLengthArray>

#include <cmath>
#include <limits>

using ZData::DataError;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr unsigned int kBlock = DataSetCache::kBlockLength;
// The merge reads its sources in blocks that stay in the processor's cache
// together; it writes in blocks of kBlock all the same.
constexpr unsigned int kMergeReadBlock = 8192;
constexpr unsigned int kNone = 0xFFFFFFFFu;
constexpr unsigned int kPreviewAttribute = 0x400;

bool IsPreview(const ZDataValue& value)
{
    return (value.GetAttributes() & kPreviewAttribute) != 0;
}

void Log(const char* text)
{
    qDebug().noquote() << QLatin1String(text);
}

void LogError(const char* text, DataError::Enum error)
{
    // A code outside 0 to 17 has no entry in the table, so the name stays empty and the number
    // alone identifies the error.
    const QString name = error >= 0 && error < 18 ? DataError::names[error] : QString();
    qDebug().noquote() << QString::fromLatin1(text).arg(name).arg(int(error));
}

// ZDoubleHelper::Compare, inline for the merge loops: the same sums and tests.
inline int CompareWithin(double a, double b, double tolerance)
{
    const double d = b - a;
    // The test is strict: with a tolerance of 0 even two equal numbers give 1 instead of 0. A NaN
    // on either side fails both tests and gives 1 as well.
    if (tolerance > std::fabs(d))
        return 0;
    return a < b ? -1 : 1;
}

// One source's values read a block at a time.
struct Cursor
{
    ZDataSet* mSource;
    unsigned int mSize;
    unsigned int mNextRead;
    QVector<ZDataValue> mBlock;
    const ZDataValue* mAt = nullptr;
    const ZDataValue* mEnd = nullptr;

    bool HasValue() const { return mAt != mEnd; }
    bool HasMore() const { return mNextRead < mSize; }
    double Current() const
    {
        // ZDataValue::GetValue without the branch: imaginary values compare as NaN.
        const bool imaginary = (mAt->GetState() & ZDataValue::kKindMask) == ZDataValue::KindImaginary;
        return imaginary ? std::numeric_limits<double>::quiet_NaN() : mAt->GetNumber();
    }

    DataError::Enum Load()
    {
        // The last block is cut to what is left: 20000 values are read as 8192, 8192 and 3616.
        unsigned int count = std::min(kMergeReadBlock, mSize - mNextRead);
        const DataError::Enum error = mSource->_GetIndependentDataRangeAtIndex(mNextRead, count, mBlock, true);
        if (error != DataError::NoError) {
            // A failed read leaves no old values to be taken for new ones. mNextRead does not
            // move, so HasMore stays true.
            mBlock.clear();
            mAt = mEnd = nullptr;
            return error;
        }
        mBlock.resize(int(count));
        mAt = mBlock.constData();
        mEnd = mAt + count;
        mNextRead += count;
        return DataError::NoError;
    }
};

} // namespace

void ZIndependentMeasurement::UpdateDataSet(ZDataSet* target, ZDataValue& from)
{
    if (!target)
        return;
    const ExperimentUID targetID = target->GetSetID();
    // Values still waiting in the cache have to reach the set before its size and its last value
    // are read below.
    if (DataSetCache* cache = GetDataSetCache(targetID))
        cache->FlushCache();
    const bool special = targetID == mSpecialDataSetID;
    // On a master the special set is not derived from sources, so apart from the flush it is left
    // untouched.
    if (IsMaster() && special)
        return;
    // Matched by the call near the end. The code between has no return, and MergeSources gives up
    // by returning here, so a failed update takes the flag back too.
    if (!mReplaying)
        target->SetDataSetUpdating(true);

    QList<ZDataSet*> sources;
    for (const ZDataAssociation* association : mAssociations) {
        // The special set gathers the sets its associations are bound to and checks their variable
        // type. An ordinary set takes the source sets that share its identifier.
        if (special) {
            if (association->mSpecificDataSetID == ZData::NullSetID)
                continue;
            ZDataSet* set = association->GetDataSet(association->mSpecificDataSetID);
            if (set && set->GetIndependentVariableType() == GetIndependentVariableType())
                sources.append(set);
        } else if (ZDataSet* set = association->GetDataSet(targetID)) {
            sources.append(set);
        }
    }
    const double tolerance = mResolution;

    // Such sets are copied index by index, not merged: equal or unsorted values survive, which a
    // merge would collapse or misplace.
    const bool manualCopy = target->GetRecordingMode() == ZData::RecordingMode::Manual
        || (special && sources.size() == 1 && sources.first()->GetRecordingMode() == ZData::RecordingMode::Manual)
        || target->GetDataGroup() == ZData::DataParameter::DataGroup::SnapshotOther;
    if (manualCopy) {
        ZDataSet* source = nullptr;
        for (const ZDataAssociation* association : mAssociations)
            if (association->mPassCollectionChanges) {
                source = association->GetDataSet(special ? association->mSpecificDataSetID : targetID);
                break;
            }
        if (source) {
            unsigned int n = source->GetDataSizeFullAccess();
            if (n == 0) {
                target->ClearAllData();
            } else {
                QVector<ZDataValue> values;
                if (source->_GetIndependentDataRangeAtIndex(0, n, values, true) == DataError::NoError) {
                    values.resize(int(n));
                    // The same values go into both columns. The truncating write also removes what
                    // the target held beyond the new end.
                    target->_ModifyDataRangeAtIndex(0, values, values, true, true);
                }
            }
        }
    } else if (target->DependentDataHasRegularInterval()) {
        // Interval storage is given only its two ends. Sources covering 0 to 4 and 1 to 6.5 give 0
        // to 6.5. The inverted start values let the first real value replace them.
        ZDataValue low(kLargest);
        ZDataValue high(-kLargest);
        for (ZDataSet* source : sources) {
            ZDataValue first;
            if (source->_GetIndependentValueAtIndex(0, first, true) == DataError::NoError
                && ZDoubleHelper::Compare(first.GetValue(), low.GetValue(), tolerance) < 0)
                low = first;
            const unsigned int size = source->GetDataSizeFullAccess();
            ZDataValue last;
            if (size > 0 && source->_GetIndependentValueAtIndex(size - 1, last, true) == DataError::NoError
                && ZDoubleHelper::Compare(last.GetValue(), high.GetValue(), tolerance) > 0)
                high = last;
        }
        // Untouched start values mean that no source had a usable value. The last test is negated
        // so that a NaN end, which an imaginary last value leaves in high, also clears the target.
        if (low.GetValue() == kLargest || high.GetValue() == -kLargest || !(low.GetValue() <= high.GetValue())) {
            target->ClearAllData();
        } else {
            ZDataValue first;
            // If the beginning is unchanged, moving the end is enough. A new beginning, or a
            // switch from pre-start, sets both ends afresh.
            if (target->_GetIndependentValueAtIndex(0, first, true) == DataError::NoError && !first.IsEmpty()
                && ZDoubleHelper::Compare(first.GetValue(), low.GetValue(), tolerance) == 0 && !mSwitchingFromPreStart)
                target->_SetReceiverIntervalStorageEndValue(high, IsPreview(high), true);
            else
                target->_SetReceiverIntervalStorageEndValue(low, high, IsPreview(high), true);
        }
    } else if (sources.size() == 1) {
        // The values held so far are dropped, so the copy does not mix with them.
        if (mSwitchingFromPreStart)
            target->ClearAllData();
        ZDataSet* source = sources.first();
        const unsigned int n = source->GetDataSizeFullAccess();
        if (n == 0) {
            target->ClearAllData();
        } else {
            unsigned int start = 0;
            if (!from.IsEmpty()) {
                // With a single source the target mirrors it index for index, so the place found
                // in the source is also the place to write in the target. A start value that is
                // not found means copying from index 0.
                const unsigned int found = source->_GetIndexOfIndependentData(from, true);
                if (found != kNone)
                    start = found;
            }
            QVector<ZDataValue> block;
            for (unsigned int index = start; index < n;) {
                unsigned int count = std::min(kBlock, n - index);
                DataError::Enum error = source->_GetIndependentDataRangeAtIndex(index, count, block, true);
                if (error != DataError::NoError) {
                    LogError("ZIndependentMeasurement::UpdateDataSet: Error reading data set from one and only "
                             "association's set, error = %1(%2)",
                             error);
                    break;
                }
                block.resize(int(count));
                // Each write cuts off what follows it. The next block appends there again, and
                // after the last block the target ends where the source does.
                error = target->_ModifyDataRangeAtIndex(index, block, block, true, true);
                if (error != DataError::NoError) {
                    LogError("ZIndependentMeasurement::FillDataSet: Error modifying data in my data set, error = "
                             "%1(%2)",
                             error);
                    break;
                }
                index += count;
            }
        }
    } else {
        MergeSources(*target, sources, from);
    }

    if (!mReplaying)
        target->SetDataSetUpdating(false);
    // The writes above went straight to the set, so what the cache knew of it no longer holds.
    if (DataSetCache* cache = GetDataSetCache(targetID))
        cache->Initialize();
}

void ZIndependentMeasurement::MergeSources(ZDataSet& target, const QList<ZDataSet*>& sources, ZDataValue& from)
{
    const double tolerance = mResolution;
    // Comes before the size is read, so that a cleared target counts as empty and the start value
    // is the given one.
    if (mSwitchingFromPreStart)
        target.ClearAllData();
    const unsigned int targetSize = target.GetDataSizeFullAccess();
    const bool targetWasEmpty = targetSize == 0;
    ZDataValue start = from;
    if (!targetWasEmpty) {
        ZDataValue mine;
        if (target._GetIndependentValueAtIndex(targetSize - 1, mine, true) != DataError::NoError) {
            Log("ZIndependentMeasurement::UpdateDataSet: Error getting my last independent value.");
            return;
        }
        if (!start.IsEmpty()) {
            // A start beyond the target's end would leave a gap: with the target ending at 5 and a
            // start of 8, the merge begins at 5.
            if (mine.GetValue() < start.GetValue())
                start = mine;
        } else {
            // Without a start value the merge goes back to the earliest end among the target and
            // its sources. A target ending at 10 with sources ending at 12 and 7 starts at 7, and
            // what follows is derived again from the sources.
            start = mine;
            for (ZDataSet* source : sources) {
                const unsigned int size = source->GetDataSizeFullAccess();
                if (size == 0)
                    continue;
                ZDataValue last;
                if (source->_GetIndependentValueAtIndex(size - 1, last, true) != DataError::NoError) {
                    Log("ZIndependentMeasurement::UpdateDataSet: Error getting work set last independent value.");
                    return;
                }
                if (last.GetValue() < start.GetValue())
                    start = last;
            }
        }
    }

    std::vector<Cursor> cursors;
    cursors.reserve(size_t(sources.size()));
    for (ZDataSet* source : sources) {
        const unsigned int size = source->GetDataSizeFullAccess();
        if (size == 0)
            continue;
        unsigned int first = 0;
        if (!start.IsEmpty()) {
            const unsigned int found = source->_GetIndexOfNearestIndependentValue(start, false, false, true);
            // A source that cannot place the start value is read from its beginning.
            first = found == kNone ? 0 : found;
        }
        Cursor cursor{source, size, first, {}};
        const DataError::Enum error = cursor.Load();
        if (error != DataError::NoError) {
            LogError("ZIndependentMeasurement::FillDataSet: Error loading first block of data into work buffer, "
                     "error = %1(%2)",
                     error);
            // A source whose first block cannot be read is left out and the others are still
            // merged.
            continue;
        }
        cursors.push_back(std::move(cursor));
    }

    // The output block is filled in place; it keeps its full length between writes and is cut only
    // for a last, shorter write.
    QVector<ZDataValue> output(static_cast<int>(kBlock));
    ZDataValue* out = output.data();
    int filled = 0;
    auto openBlock = [&]() {
        // data() parts the block from any copy a write may still hold.
        out = output.data();
        filled = 0;
    };
    bool firstWrite = true;
    unsigned int writeAt = 0;
    auto write = [&](bool truncate) {
        if (filled != output.size()) {
            output.resize(filled);
            out = output.data();
        }
        // The first write looks up its place in the target by its first value, and later writes
        // continue behind it. A block of n values written at 500 puts the next one at 500 + n. An
        // empty target, or a value without a place, starts at 0.
        if (firstWrite) {
            firstWrite = false;
            if (!targetWasEmpty) {
                const unsigned int found =
                    target._GetIndexOfNearestIndependentValue(output.first(), true, false, true);
                writeAt = found == kNone ? 0 : found;
            }
        }
        const DataError::Enum error = target._ModifyDataRangeAtIndex(writeAt, output, output, truncate, true);
        if (error != DataError::NoError) {
            LogError("ZIndependentMeasurement::FillDataSet: Error modifying data in my data set, error = %1(%2)",
                     error);
            return false;
        }
        writeAt += unsigned(output.size());
        return true;
    };

    auto emit = [&](const Cursor& cursor) {
        // A full block waits until another value arrives. A merge that ends exactly on a full
        // block therefore still has it at hand for the last write, the only one that truncates.
        if (filled >= int(kBlock)) {
            if (!write(false))
                return false;
            openBlock();
        }
        out[filled++] = *cursor.mAt;
        return true;
    };

    // Each step's loads are made at the end of the step before, in the order
    // of the sources, just as the step's own scan would make them.
    Cursor* const lanes = cursors.data();
    const int count = int(cursors.size());
    auto refill = [&](Cursor& cursor) {
        if (cursor.HasValue() || !cursor.HasMore())
            return true;
        const DataError::Enum error = cursor.Load();
        if (error != DataError::NoError) {
            LogError("ZIndependentMeasurement::UpdateDataSet: Error loading subsequent block of data into "
                     "work buffer, error = %1(%2)",
                     error);
            // Unlike a failed first block, this ends the whole merge: going on without the source
            // would leave its later values out of the union.
            return false;
        }
        return true;
    };
    auto refillAll = [&]() {
        for (int i = 0; i < count; ++i)
            if (!refill(lanes[i]))
                return false;
        return true;
    };

    // The sources holding values, by ascending current value. While the least
    // lies beyond the tolerance of all others, the scan of every source would
    // pick it and move no other on, so the step is taken from the order alone.
    // Sources still waiting for values or a NaN leave it to the full scan.
    // The order keeps each source's current value beside it, so that the
    // steps compare values without going through the sources.
    QVarLengthArray<int, 16> order(count);
    QVarLengthArray<double, 16> orderValue(count);
    int active = 0;
    bool ordered = false;
    // Without a positive tolerance CompareWithin does not report two values as equal, so the steps
    // are left to the full scan.
    const bool fastAllowed = tolerance > 0.0;
    auto rebuild = [&]() {
        active = 0;
        ordered = fastAllowed;
        for (int i = 0; i < count; ++i) {
            const Cursor& cursor = lanes[i];
            if (!cursor.HasValue()) {
                if (cursor.HasMore())
                    ordered = false;
                continue;
            }
            const double current = cursor.Current();
            if (current != current)
                ordered = false;
            int at = active++;
            // An insertion sort over a few sources. The strict comparison keeps equal values in
            // the order of the sources.
            while (at > 0 && current < orderValue[at - 1]) {
                order[at] = order[at - 1];
                orderValue[at] = orderValue[at - 1];
                --at;
            }
            order[at] = i;
            orderValue[at] = current;
        }
    };

    if (!refillAll())
        return;
    rebuild();
    int* const orderLane = order.data();
    double* const orderAt = orderValue.data();
    // Steps are taken from the order as long as it decides them. In a doubtful case the inner loop
    // ends, one full scan takes the step, and the order is built anew.
    for (;;) {
        while (ordered && active > 0) {
            // The order is ascending, so if the second value is beyond the tolerance the rest are
            // too, and comparing the first two is enough.
            if (active > 1 && !(CompareWithin(orderAt[0], orderAt[1], tolerance) < 0))
                break;
            const int least = orderLane[0];
            Cursor& cursor = lanes[least];
            if (filled >= int(kBlock)) {
                if (!write(false))
                    return;
                openBlock();
            }
            out[filled++] = *cursor.mAt;
            // Only this source moves, because no other holds the value within the tolerance.
            ++cursor.mAt;
            if (!cursor.HasValue()) {
                if (!refill(cursor))
                    return;
                if (!cursor.HasValue()) {
                    if (cursor.HasMore()) {
                        ordered = false;
                        break;
                    }
                    // The source is used up, so its entry at the front is closed over and the
                    // others keep their order.
                    for (int i = 1; i < active; ++i) {
                        orderLane[i - 1] = orderLane[i];
                        orderAt[i - 1] = orderAt[i];
                    }
                    --active;
                    continue;
                }
            }
            const double current = cursor.Current();
            // Only a NaN differs from itself. It cannot be placed in an ascending order, so the
            // scan deals with it.
            if (current != current) {
                ordered = false;
                break;
            }
            // Only the front entry has changed, so it is passed back to its place instead of
            // sorting again. With 1.0, 1.2, 1.5 and the first source moving on to 1.3, the order
            // becomes 1.2, 1.3, 1.5.
            int at = 0;
            while (at + 1 < active && orderAt[at + 1] < current) {
                orderLane[at] = orderLane[at + 1];
                orderAt[at] = orderAt[at + 1];
                ++at;
            }
            orderLane[at] = least;
            orderAt[at] = current;
        }
        // The full scan: the first source whose value is not above the least
        // by the tolerance gives the value; every source within it moves on.
        Cursor* minimum = nullptr;
        double value = 0.0;
        for (int i = 0; i < count; ++i) {
            Cursor& cursor = lanes[i];
            if (!cursor.HasValue())
                continue;
            const double current = cursor.Current();
            // The value written can lie slightly above the true least. If an earlier source holds
            // 1.004 and a later one 1.0, a tolerance of 0.01 keeps 1.004, and both sources move
            // on.
            if (!minimum || CompareWithin(current, value, tolerance) < 0) {
                minimum = &cursor;
                value = current;
            }
        }
        if (!minimum)
            break;
        if (!emit(*minimum))
            return;
        bool moved = false;
        for (int i = 0; i < count; ++i) {
            Cursor& cursor = lanes[i];
            // A source moves on by one value per step, so two close values within a single source
            // are not folded into each other.
            if (cursor.HasValue() && CompareWithin(cursor.Current(), value, tolerance) == 0) {
                ++cursor.mAt;
                moved = true;
            }
        }
        // A NaN (an imaginary time) is within the tolerance of nothing, not
        // even itself: its source moves on all the same.
        if (!moved)
            ++minimum->mAt;
        if (!refillAll())
            return;
        rebuild();
    }
    // Nothing is pending only when the sources gave no value at all, and the target is then left
    // as it stands. Otherwise this write cuts off the old values beyond the merged ones.
    if (filled > 0)
        write(true);
}

// Takes in source indices first to last, both included, without deriving the target again. Manual
// and snapshot targets append, interval storage only widens its ends, and the others insert
// through the cache. The insertion relies on ascending source values, because the search for each
// value starts behind the previous one.
void ZIndependentMeasurement::InsertDataIntoDataSet(ZDataSet& target, ZDataSet& source, unsigned int first,
                                                    unsigned int last)
{
    const bool manual = target.GetRecordingMode() == ZData::RecordingMode::Manual
        || target.GetDataGroup() == ZData::DataParameter::DataGroup::SnapshotOther;
    auto appendAll = [&](DataSetCache& cache) {
        // The 64-bit index cannot wrap when last is near the top of the unsigned range. If last is
        // below first the loop does not run, which counts as success.
        for (qint64 index = first; index <= qint64(last);) {
            unsigned int count = unsigned(std::min<qint64>(kBlock, qint64(last) - index + 1));
            QVector<ZDataValue> block;
            if (source._GetIndependentDataRangeAtIndex(unsigned(index), count, block, true) != DataError::NoError)
                return false;
            block.resize(int(count));
            cache.AppendDataRange(block, block);
            index += count;
        }
        return true;
    };
    // These sets keep the order of arrival, so the values go to the end without a search.
    if (manual) {
        DataSetCache* cache = CacheFor(target);
        if (appendAll(*cache))
            cache->FlushCache();
        return;
    }
    if (target.DependentDataHasRegularInterval()) {
        if (last < first)
            return;
        ZDataValue a;
        ZDataValue b;
        if (source._GetIndependentValueAtIndex(first, a, true) != DataError::NoError
            || source._GetIndependentValueAtIndex(last, b, true) != DataError::NoError)
            return;
        // An empty target has no ends to compare with and takes both from the new range.
        if (target.GetDataSizeFullAccess() == 0) {
            target._SetReceiverIntervalStorageEndValue(a, b, IsPreview(b), true);
            return;
        }
        ZDataValue low;
        ZDataValue high;
        if (target._GetIndependentValueAtIndex(0, low, true) != DataError::NoError
            || target._GetCurrentDataValue(high, true) != DataError::NoError)
            return;
        const bool newLow = ZDoubleHelper::Compare(a.GetValue(), low.GetValue(), ZData::MaxMeasurementEpsilon) < 0;
        const bool newHigh = ZDoubleHelper::Compare(b.GetValue(), high.GetValue(), ZData::MaxMeasurementEpsilon) > 0;
        // The range only grows. With the target at 0 to 5, new values from 4 to 6 move the end to
        // 6, while values from -1 to 3 give -1 to 5. Values inside the range change nothing.
        if (newLow) {
            const ZDataValue& end = newHigh ? b : high;
            target._SetReceiverIntervalStorageEndValue(a, end, IsPreview(end), true);
        } else if (newHigh) {
            target._SetReceiverIntervalStorageEndValue(b, IsPreview(b), true);
        }
        return;
    }

    DataSetCache* cache = CacheFor(target);
    // An empty cache has no values to search among, and FindInsertPoint would answer nowhere, so
    // the range is appended as it is.
    if (cache->GetSize() == 0) {
        if (appendAll(*cache))
            cache->FlushCache();
        return;
    }
    for (qint64 blockStart = first; blockStart <= qint64(last);) {
        unsigned int count = unsigned(std::min<qint64>(kBlock, qint64(last) - blockStart + 1));
        QVector<ZDataValue> block;
        if (source._GetIndependentDataRangeAtIndex(unsigned(blockStart), count, block, true) != DataError::NoError)
            return;
        block.resize(int(count));
        blockStart += count;
        // A negative advance permits the linear scan, so the first search of a block may begin at
        // index 0 if the window is there.
        cache->SetLastAdvance(-1);
        unsigned int hint = 0;
        for (int i = 0; i < block.size(); ++i) {
            // Runs of values whose places the window alone decides go in at once.
            i = cache->InsertOrderedValues(block.constData(), i, block.size(), hint);
            if (i >= block.size())
                break;
            bool exists = false;
            bool append = false;
            const unsigned int index = FindInsertPoint(cache, block[i], hint, exists, append);
            // The block ascends, so once one value belongs past the end, those after it do too and
            // go in together.
            if (append) {
                QVector<ZDataValue> rest = block.mid(i);
                cache->AppendDataRange(rest, rest);
                break;
            }
            // A value that is already there is not inserted again; the next search begins behind
            // it. A value with no place is skipped and leaves the hint where it was.
            if (exists) {
                hint = index + 1;
            } else if (index != kNone) {
                if (cache->InsertDataAtIndex(index, block[i], block[i]) != DataError::NoError)
                    break;
                hint = index + 1;
            }
        }
    }
    // The inserted values are gathered in the cache and are handed on to the set here, once for
    // the whole range.
    cache->FlushCache();
}

// Looks in order of cost: first against the last value, then a short scan from the hint, then a
// binary search. Values within 1e-09 count as the same, and exists then goes with the index of the
// stored one. Otherwise the index is that of the first greater value, or the size together with
// append.
unsigned int ZIndependentMeasurement::FindInsertPoint(DataSetCache* cache, ZDataValue& value, unsigned int hint,
                                                      bool& exists, bool& append)
{
    exists = false;
    append = false;
    if (!cache || cache->GetSize() == 0)
        return kNone;
    const unsigned int size = cache->GetSize();
    const double x = value.GetValue();
    ZDataValue last;
    cache->GetCurrentDataValue(last);
    const int c = ZDoubleHelper::Compare(x, last.GetValue(), 1e-09);
    unsigned int result = kNone;
    bool found = false;
    if (c > 0) {
        append = true;
        result = size;
        found = true;
    } else if (c == 0) {
        exists = true;
        result = size - 1;
        found = true;
    } else {
        // The scan serves values that follow the previous one; it looks only
        // where the window already is, since a binary search gives the same
        // place without loading the window far away.
        if (cache->GetLastAdvance() < qint32(DataSetCache::kLinearSearchLength)
            && hint <= kNone - DataSetCache::kLinearSearchLength && cache->WindowHolds(hint)) {
            for (unsigned int index = hint; index < hint + DataSetCache::kLinearSearchLength; ++index) {
                ZDataValue stored;
                // Leaving the window or the set decides nothing, so the binary search takes over.
                if (index >= size || !cache->WindowHolds(index))
                    break;
                if (cache->GetDataAtIndex(index, stored) != DataError::NoError) {
                    // A failed read counts as found with no index, which skips the binary search
                    // and reports nowhere.
                    found = true;
                    break;
                }
                const int d = ZDoubleHelper::Compare(stored.GetValue(), x, 1e-09);
                if (d == 0) {
                    exists = true;
                    result = index;
                    found = true;
                    break;
                }
                // The first greater value marks the place only if the values before the hint are
                // smaller, which holds while values arrive in ascending order.
                if (d > 0) {
                    result = index;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            unsigned int low = kNone;
            unsigned int high = kNone;
            cache->CacheDataAroundDataValue(value, low, high);
            if (low != kNone && high != kNone) {
                // The window's last index is a candidate too: search up to one past it.
                unsigned int hi = high + 1;
                unsigned int lo = low;
                bool failed = false;
                // With 1, 2, 4, 5 stored and 3 sought, the middle 4 lowers hi to 2, then 2 raises
                // lo to 2, and index 2 is the place before the 4.
                while (lo < hi) {
                    const unsigned int mid = lo + (hi - lo) / 2;
                    ZDataValue stored;
                    if (cache->GetDataAtIndex(mid, stored) != DataError::NoError) {
                        failed = true;
                        break;
                    }
                    const int d = ZDoubleHelper::Compare(stored.GetValue(), x, 1e-09);
                    if (d == 0) {
                        exists = true;
                        lo = mid;
                        break;
                    }
                    if (d > 0)
                        hi = mid;
                    else
                        lo = mid + 1;
                }
                result = failed ? kNone : lo;
            }
        }
    }
    // A preview value that meets a stored one without the mark replaces it, so the mark is carried
    // over. In the other combinations the stored value stays.
    if (exists && result != kNone && IsPreview(value)) {
        ZDataValue stored;
        if (cache->GetDataAtIndex(result, stored) == DataError::NoError && !IsPreview(stored))
            cache->ModifyDataAtIndex(result, value, value);
    }
    // Records how far the place was from the hint: 40 from a hint of 10 gives 30, and a direct
    // successor gives 0. The next call compares this with the scan length to choose its search.
    // The difference is taken in 64 bits, so an index below the hint comes out negative.
    cache->SetLastAdvance(qint32(qint64(result == kNone ? -1 : qint64(result)) - qint64(hint)));
    return result;
}
