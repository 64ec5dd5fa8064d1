/*
 * Edits a data set made of segments that follow one another, each with an independent and a
 * dependent column: it clears, deletes, excludes, includes and offsets values, and undoes
 * deletions and exclusions. An edit takes the write lock, finds the segments for its index range,
 * changes them and gives up its hold on the lock before listeners are told. Deletions within one
 * segment, exclusion changes and offsets can leave a record on mUndoStack, and an undo accepts
 * only the record on top, because its indexes fit only the state right after that edit. The whole
 * stack can also move through a ZDataSetTransactionRecord to another set, where the edits are
 * replayed from the oldest to the newest.
 */
#include "DataSets/ZDataSet.h"

#include "DataSets/ZDataSegment.h"
#include "Enumerations/ZDataNotifications.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Sources/IDataSetContainer.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZIntervalCache.h"
#include "Storage/ZStringCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <QDebug>

#include <algorithm>
#include <memory>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;
using StorageType = ZData::DataStorageType;
using Record = ZDataSet::ModifiedDataTransactionRecord;

// ---- the records ----

ZDataSet::TransactionStorage::~TransactionStorage()
{
    // These are the types for which a deletion keeps a storage of its own. When RestoreColumn
    // hands a kept interval column to the segment, it sets mType to -1 and the pointer to null, so
    // the column is not deleted here as well.
    if (mType == ZData::DataStorageType::DataCache || mType == ZData::DataStorageType::IntervalCache
        || mType == ZData::DataStorageType::StringCache)
        delete mStorage;
}

ZDataSet::DeletedDataTransactionRecord::~DeletedDataTransactionRecord()
{
    // Each entry in turn frees the column copy it still owns.
    delete mIndependent;
    delete mDependent;
}

namespace {
// The constructors without an ID draw one here. Callers get it back through mID and later use it
// to name the record they want undone.
ExperimentUID FreshID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
} // namespace

// Takes ownership of the record, which the destructor deletes. The overload chosen sets mType, and
// that tag is the only thing that tells which type mRecord points to.
ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(DeletedDataTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(IncludeExcludeTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(OffsetDataTransactionRecord* record)
    : ModifiedDataTransactionRecord(FreshID(), record)
{
}

// This form keeps the ID it is given instead of drawing a new one; the forms without an ID end up
// here too.
ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       DeletedDataTransactionRecord* record)
    : mType(Deletion), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       IncludeExcludeTransactionRecord* record)
    : mType(IncludeExclude), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::ModifiedDataTransactionRecord(const ExperimentUID& id,
                                                                       OffsetDataTransactionRecord* record)
    : mType(Offset), mID(id), mRecord(record)
{
}

ZDataSet::ModifiedDataTransactionRecord::~ModifiedDataTransactionRecord()
{
    // Each getter returns null unless mType matches, and deleting null does nothing, so only the
    // record really held is deleted, and through its own type.
    delete GetDeletedRecord();
    delete GetIncludeExcludeRecord();
    delete GetOffsetRecord();
}

ZDataSet::DeletedDataTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetDeletedRecord() const
{
    // The cast is valid only for a matching tag. Because the other kinds give null, callers can
    // try the getters one after another to find out what a record holds.
    return mType == Deletion ? static_cast<DeletedDataTransactionRecord*>(mRecord) : nullptr;
}

ZDataSet::IncludeExcludeTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetIncludeExcludeRecord() const
{
    return mType == IncludeExclude ? static_cast<IncludeExcludeTransactionRecord*>(mRecord) : nullptr;
}

ZDataSet::OffsetDataTransactionRecord* ZDataSet::ModifiedDataTransactionRecord::GetOffsetRecord() const
{
    return mType == Offset ? static_cast<OffsetDataTransactionRecord*>(mRecord) : nullptr;
}

ZDataSetTransactionRecord::ZDataSetTransactionRecord() = default;

ZDataSetTransactionRecord::~ZDataSetTransactionRecord()
{
    // Records still here were not handed over by a clearing GetTransactionRecord, so they belong
    // to this object.
    while (!mRecords.isEmpty())
        delete mRecords.pop();
}

// Takes over the pointers without deleting the records held before. A caller must take those out
// first, as AcquireDataSetTransactionRecord does.
void ZDataSetTransactionRecord::SetTransactionRecord(const QStack<ZDataSet::ModifiedDataTransactionRecord*>& records)
{
    mRecords = records;
    mRequiredDataCount = 0; // belongs to the records it was computed from
}

void ZDataSetTransactionRecord::GetTransactionRecord(bool clear,
                                                     QStack<ZDataSet::ModifiedDataTransactionRecord*>& out)
{
    // With clear set, ownership passes to the caller. Without it both stacks point at the same
    // records and this object still deletes them, so the caller must not.
    out = mRecords;
    if (clear)
        mRecords.clear();
}

unsigned int ZDataSetTransactionRecord::GetRequiredDataSizeToProcess()
{
    // Zero stands for "not computed yet". A computed count has 1 added at the end, so even an
    // empty stack gives 1 and is not computed again.
    if (mRequiredDataCount == 0)
        DetermineRequiredDataCountToProcess();
    return mRequiredDataCount;
}

void ZDataSetTransactionRecord::DetermineRequiredDataCountToProcess()
{
    // Indexes of later records count after the earlier deletions, so the
    // points deleted so far are added back.
    quint32 deleted = 0;
    quint32 needed = 0;
    // Runs from the oldest record to the newest. For example, a deletion of 5 points at index 10
    // followed by an exclusion up to index 20 gives deleted = 5 and needed = 20 + 5 = 25, so 26
    // points are required. Offset records match neither branch, as they name no index.
    for (const Record* record : mRecords) {
        if (const ZDataSet::DeletedDataTransactionRecord* deletion = record->GetDeletedRecord()) {
            deleted += deletion->mRestoreCount;
            needed = std::max(needed, deletion->mRestoreIndex + deleted);
        } else if (const ZDataSet::IncludeExcludeTransactionRecord* runs = record->GetIncludeExcludeRecord()) {
            for (const IncludeExcludeRecoveryRec& run : runs->mRecords)
                needed = std::max(needed, run.mLast + deleted);
        }
    }
    mRequiredDataCount = needed + 1;
}


namespace {

// Marks "no index". The range edits refuse it as an end, which also keeps a count such as end -
// first + 1 from wrapping to 0 for a range that starts at 0.
constexpr quint32 kNoIndex = 0xFFFFFFFFu;
// Undo copies and restores move at most this many values at a time.
constexpr unsigned int kUndoChunk = 1000000u;
// Clearing writes at most this many empty values at a time.
constexpr unsigned int kClearChunk = 100000u;

bool Failed(DataError::Enum result) { return result != DataError::NoError; }

QString ErrorText(DataError::Enum error)
{
    // The range check keeps an unknown code from reading past the name table. Such a code gets an
    // empty name but still shows its number, for example "(42)".
    const int code = int(error);
    const QString name = code >= 0 && code < 18 ? DataError::names[code] : QString();
    return QStringLiteral("%1(%2)").arg(name).arg(code);
}

// Choosing the column by a flag lets deletion and recovery run the same code for both columns.
IDataStorage* Column(const ZDataSegment& segment, bool independent)
{
    return independent ? segment.GetIndependentStorage() : segment.GetDependentStorage();
}

void ReplaceColumn(ZDataSegment& segment, bool independent, IDataStorage* storage)
{
    // The segment owns the storage from here on; callers must not delete it or keep it in a
    // record.
    if (independent)
        segment.ReplaceIndependentStorage(storage);
    else
        segment.ReplaceDependentStorage(storage);
}

// Appends count values of one storage from position on to another, in chunks.
template <typename Value>
DataError::Enum CopyValues(const IDataStorage& from, unsigned int position, unsigned int count, IDataStorage& to)
{
    QVector<Value> block;
    for (unsigned int done = 0; done < count;) {
        // With 2,500,000 values the rounds ask for 1,000,000, 1,000,000 and 500,000, which bounds
        // the memory used by the block.
        const unsigned int asked = std::min(count - done, kUndoChunk);
        // n goes in as the number wanted and comes back as the number read, so it is set anew in
        // each round and asked keeps the original figure.
        unsigned int n = asked;
        DataError::Enum result = from.GetDataRangeAtIndex(position + done, n, block);
        if (Failed(result))
            return result;
        // A short read means the source ended before the range did. Stopping here also keeps a
        // read of zero values from repeating the loop forever.
        if (n != asked)
            return DataError::InvalidIndex;
        result = to.AddDataRange(block);
        if (Failed(result))
            return result;
        done += n;
    }
    return DataError::NoError;
}

// The stored form of values read from a storage with that offset: the
// storage adds its offset to what it holds.
void RemoveOffset(QVector<ZDataValue>& values, double offset)
{
    // Without an offset the stored and the read form are the same, so the loop can be skipped.
    if (offset == 0.0)
        return;
    // With an offset of 2.5, a value read as 12.5 goes back as 10, and the storage then shows 12.5
    // again. Values that are not real are left as they are.
    for (ZDataValue& value : values)
        if (value.IsReal())
            value = value - offset;
}

// Text has no offset to take off. This overload lets InsertValues be written once for both kinds
// of value.
void RemoveOffset(QVector<ZStringValue>&, double) {}

// Inserts every value of a kept copy at position, in chunks. The copy holds
// the values as they were read, offset included; the offset is still the
// same, since a newer offset record would stand above the deletion's.
template <typename Value>
DataError::Enum InsertValues(const IDataStorage& kept, IDataStorage& to, unsigned int position)
{
    // Taken from the target, not from the kept copy, because it is the target that will add its
    // offset again when the values are read.
    const double offset = to.GetCurrentValueOffset();
    const unsigned int count = kept.GetDataSize();
    QVector<Value> block;
    for (unsigned int done = 0; done < count;) {
        const unsigned int asked = std::min(count - done, kUndoChunk);
        unsigned int n = asked;
        DataError::Enum result = kept.GetDataRangeAtIndex(done, n, block);
        if (Failed(result))
            return result;
        if (n != asked)
            return DataError::InvalidIndex;
        RemoveOffset(block, offset);
        // Adding done to the position places each chunk right behind the one before, so the values
        // keep their order.
        result = to.InsertDataRangeAtIndex(position + done, block);
        if (Failed(result))
            return result;
        done += n;
    }
    return DataError::NoError;
}

// Before a range deletion: keeps what undoing it needs in entry (when there
// is one) and turns a regular-interval column into stored values when the
// range lies inside it, since a regular sequence can lose only an end.
DataError::Enum PrepareColumnForDeletion(ZDataSegment& segment, bool independent, unsigned int position,
                                         unsigned int count, bool inner, bool keep,
                                         ZDataSet::TransactionStorage* entry)
{
    IDataStorage* storage = Column(segment, independent);
    if (!storage)
        return DataError::UnitializedStorage;
    // Read before anything is replaced, because the conversion at the end may give the segment a
    // column of another type.
    const StorageType::Enum type = storage->GetStorageType();
    // keep can be set without an entry, as when a record is replayed on another set. The refusal
    // of evaluation and reference columns still applies then, but nothing is copied.
    if (keep) {
        switch (type) {
        case StorageType::EvaluationCache:
        case StorageType::ReferenceCache: return DataError::InvalidOperation;
        case StorageType::DataCache:
        case StorageType::StringCache: {
            if (!entry)
                break;
            // The copy keeps cleared (empty) values at its end.
            ZStorageCacheBase* copy = type == StorageType::DataCache ? static_cast<ZStorageCacheBase*>(new ZDataCache(true))
                                                                     : new ZStringCache(true);
            // Type and pointer are set before the copy is initialized or filled. If a later step
            // fails, dropping the record therefore also frees the half-filled copy.
            entry->mType = type;
            entry->mStorage = copy;
            // Asks for room for ten more values than needed, so 100 values ask for 110. A count so
            // high that adding ten would overflow is used unchanged.
            if (!copy->Initialize(count > kNoIndex - 10 ? count : count + 10))
                return DataError::FileSystemError;
            copy->SetEpsilon(storage->GetEpsilon());
            const DataError::Enum result = type == StorageType::DataCache
                ? CopyValues<ZDataValue>(*storage, position, count, *copy)
                : CopyValues<ZStringValue>(*storage, position, count, *copy);
            if (Failed(result))
                return result;
            break;
        }
        case StorageType::IntervalCache:
            // The whole sequence is kept, not just the deleted part. Undoing puts this clone back
            // in place of the column, which also reverses a conversion to stored values made
            // below.
            if (entry) {
                entry->mType = type;
                entry->mStorage = storage->Clone();
                if (!entry->mStorage)
                    return DataError::StorageBufferError;
            }
            break;
        case StorageType::IndexCache:
            if (entry) {
                entry->mType = type;
                // No values need copying here. The length before the deletion is enough, because
                // undoing only sets the size back.
                entry->mCount = segment.GetSize();
            }
            break;
        default:
            // Only the type is noted. RestoredSize later accepts such an entry only if the column
            // in the segment is a computed one.
            if (entry)
                entry->mType = type;
            break;
        }
    }
    // From the sequence 0, 1, 2, 3, 4, removing the middle value leaves 0, 1, 3, 4, which no
    // single step describes. This applies with or without keep, as the deletion itself depends on
    // it.
    if (type == StorageType::IntervalCache && inner) {
        // The clone, if one was made, holds the same sequence as the live column, so either can be
        // the source for the stored values.
        const IDataStorage* model = entry && entry->mStorage ? entry->mStorage : storage;
        ZDataCache* stored = static_cast<const ZIntervalCache*>(model)->ToDataCache();
        if (!stored)
            return DataError::FileSystemError;
        // Done only once the stored values exist, so a failed conversion leaves the column in
        // place.
        ReplaceColumn(segment, independent, stored);
    }
    return DataError::NoError;
}

// The size a column of the segment would have after restoring its kept
// entry at position; false when the entry cannot be restored there.
bool RestoredSize(const ZDataSegment& segment, bool independent, const ZDataSet::TransactionStorage* entry,
                  unsigned int position, unsigned int count, unsigned int& size)
{
    const IDataStorage* target = Column(segment, independent);
    if (!target || !entry)
        return false;
    // The current length, after the deletion. The cases below work out from it what the length
    // would be after a restore, without changing anything, so that the caller can compare both
    // columns first.
    const unsigned int now = target->GetDataSize();
    switch (entry->mType) {
    case StorageType::DataCache:
    case StorageType::StringCache:
        // Kept values can go back only into the same type of storage, at a position inside it or
        // right at its end. The last test keeps now + count from overflowing: 90 values plus 10
        // kept ones give 100.
        if (!entry->mStorage || target->GetStorageType() != entry->mType || position > now
            || entry->mStorage->GetDataSize() != count || count > kNoIndex - now)
            return false;
        size = now + count;
        return true;
    case StorageType::IntervalCache:
        // The whole column as it was: only while nothing else has changed its length.
        if (!entry->mStorage || quint64(entry->mStorage->GetDataSize()) != quint64(now) + count)
            return false;
        size = now + count;
        return true;
    case StorageType::IndexCache:
        // The sum is made in 64 bits so that it cannot wrap and match by accident. An index column
        // that had 100 entries and lost 10 must hold exactly 90 now; any other length means
        // something else has changed it.
        if (target->GetStorageType() != StorageType::IndexCache || quint64(entry->mCount) != quint64(now) + count)
            return false;
        size = entry->mCount;
        return true;
    case -1:
        return false; // nothing was kept
    default:
        // Nothing kept: only a computed column, which a deletion leaves as it is, stays right.
        if (!target->IsComputed())
            return false;
        // The column kept its full length through the deletion, so its present size is what the
        // other column must come back to.
        size = now;
        return true;
    }
}

bool HasRecordOf(const QStack<Record*>& records, quint32 type)
{
    for (const Record* record : records)
        if (record->mType == type)
            return true;
    return false;
}

DataError::Enum RestoreColumn(ZDataSegment& segment, bool independent, ZDataSet::TransactionStorage& entry,
                              unsigned int position)
{
    // Call this only after RestoredSize has accepted the entry for this column and position; the
    // storages are used here without further checks.
    IDataStorage* target = Column(segment, independent);
    switch (entry.mType) {
    case StorageType::DataCache: return InsertValues<ZDataValue>(*entry.mStorage, *target, position);
    case StorageType::StringCache: return InsertValues<ZStringValue>(*entry.mStorage, *target, position);
    case StorageType::IntervalCache:
        // The segment takes over the kept column itself, not a copy. Clearing the pointer and the
        // type afterwards stops the record's destructor from deleting a column that is in use.
        ReplaceColumn(segment, independent, entry.mStorage);
        entry.mStorage = nullptr;
        entry.mType = -1;
        return DataError::NoError;
    case StorageType::IndexCache:
        // The index column ends again where it ended before the deletion.
        target->SetDataSize(entry.mCount);
        return DataError::NoError;
    // Computed columns were not changed by the deletion, so there is nothing to put back.
    default: return DataError::NoError;
    }
}

} // namespace

// ---- queries ----

bool ZDataSet::HasData() const
{
    ZRecursiveReadLocker locker(mLock);
    return _GetDataSize(false) != 0;
}

bool ZDataSet::HasDeletedData() const { return HasRecordOf(mUndoStack, Record::Deletion); }

bool ZDataSet::HasExcludedData() const
{
    ZRecursiveReadLocker locker(mLock);
    for (const ZDataSegment* segment : mSegments)
        if (segment->HasExcludedData())
            return true;
    return false;
}

bool ZDataSet::HasExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnySegmentInRange(first, last, &ZDataSegment::HasExcludedDataInRange);
}

bool ZDataSet::HasNonExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnySegmentInRange(first, last, &ZDataSegment::HasNonExcludedDataInRange);
}

bool ZDataSet::AnySegmentInRange(unsigned int first, unsigned int last,
                                 bool (ZDataSegment::*holds)(unsigned int, unsigned int) const) const
{
    // The lock is held over the whole search, so the segments found cannot be changed by a writer
    // before they are asked.
    ZRecursiveReadLocker locker(mLock);
    QList<ZDataSegment*> segments;
    GetSegmentRange(first, last, segments);
    // Each segment gets the full range, not one cut to its own bounds, and the first one that says
    // yes ends the search.
    for (const ZDataSegment* segment : segments)
        if ((segment->*holds)(first, last))
            return true;
    return false;
}

bool ZDataSet::HasTransaction() const { return !mUndoStack.isEmpty(); }

bool ZDataSet::HasOffsetTransaction() const { return HasRecordOf(mUndoStack, Record::Offset); }

// This query and the three after it take the read lock around underscore forms that take none
// themselves. Code that already holds the lock can call those forms directly.
bool ZDataSet::CanOffsetIndependentValues() const
{
    ZRecursiveReadLocker locker(mLock);
    return _CanOffsetIndependentValues();
}

bool ZDataSet::CanOffsetDependentValues() const
{
    ZRecursiveReadLocker locker(mLock);
    return _CanOffsetDependentValues();
}

double ZDataSet::GetCurrentIndependentValueOffset() const
{
    ZRecursiveReadLocker locker(mLock);
    return _GetCurrentIndependentValueOffset();
}

double ZDataSet::GetCurrentDependentValueOffset() const
{
    ZRecursiveReadLocker locker(mLock);
    return _GetCurrentDependentValueOffset();
}

// ---- the IDataEdit forms: never forced ----

DataError::Enum ZDataSet::ClearDataAtIndex(ZData::ZDataIndex index) { return _ClearDataAtIndex(index, false); }

DataError::Enum ZDataSet::ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last)
{
    return _ClearDataRangeAtIndex(first, last, false);
}

DataError::Enum ZDataSet::DeleteDataAtIndex(ZData::ZDataIndex index) { return _DeleteDataAtIndex(index, false); }

// With keep set and a range inside one segment, id receives what RecoverDeletedDataBlock needs to
// bring the values back.
DataError::Enum ZDataSet::DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                          bool keep)
{
    return _DeleteDataRange(id, first, last, keep, false, false);
}

DataError::Enum ZDataSet::ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last)
{
    return _ExcludeDataRange(id, first, last, false);
}

DataError::Enum ZDataSet::IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last)
{
    return _IncludeDataRange(id, first, last, false);
}

// ---- exclusion and inclusion ----

DataError::Enum ZDataSet::_ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                            bool noRecord)
{
    return _ChangeExclusion(id, first, last, noRecord, true);
}

DataError::Enum ZDataSet::_IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                            bool noRecord)
{
    return _ChangeExclusion(id, first, last, noRecord, false);
}

DataError::Enum ZDataSet::_ChangeExclusion(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                           bool noRecord, bool exclude)
{
    // Reset first, so a call that fails or makes no record does not leave an older ID with the
    // caller.
    id = ExperimentUID();
    ZRecursiveWriteLocker locker(mLock);
    if (last < first || first == kNoIndex || last == kNoIndex)
        return DataError::InvalidIndex;
    QList<ZDataSegment*> segments;
    GetSegmentRange(first, last, segments);
    if (segments.isEmpty())
        return DataError::InvalidIndex;

    QVector<IncludeExcludeRecoveryRec> runs;
    quint32 end = first;
    DataError::Enum result = DataError::NoError;
    for (ZDataSegment* segment : segments) {
        // An empty segment has no valid end index to cut the range with.
        if (segment->GetSize() == 0)
            continue;
        const quint32 start = segment->GetStartIndex();
        // Cuts the range to this segment. For a range of 80 to 130 over segments 0 to 99 and 100
        // to 199, the calls cover 80 to 99 and then 100 to 130.
        const quint32 from = std::max(first, start);
        const quint32 to = std::min(last, segment->GetEndIndex());
        QVector<IncludeExcludeRecoveryRec> reported;
        result = exclude ? segment->ExcludeDataRange(from, to, reported)
                         : segment->IncludeDataRange(from, to, reported);
        if (Failed(result))
            break;
        // The storages report their own positions; the record keeps data-set indexes.
        for (IncludeExcludeRecoveryRec run : reported) {
            // In a segment that starts at 100, a reported run of 0 to 30 becomes 100 to 130. Undo
            // and replay pass these indexes straight back to the range methods, which expect
            // data-set indexes.
            run.mFirst += start;
            run.mLast += start;
            runs.append(run);
        }
        // Follows the last point really reached, so listeners are not told about indexes beyond
        // the data when last lies past the end.
        end = std::max(end, to);
    }
    if (Failed(result))
        return result;

    if (!noRecord) {
        auto* record = new IncludeExcludeTransactionRecord;
        record->mRecords = runs;
        auto* undo = new Record(record);
        mUndoStack.push(undo);
        id = undo->mID;
    }
    // Released before listeners run, so this call does not hold up another thread that a listener
    // may be waiting for.
    locker.unlock();
    NotifyDataChanged(first, end, Action::Attribute_Exclusion);
    return DataError::NoError;
}

DataError::Enum ZDataSet::ReverseIncludeExcludeTransaction(const ExperimentUID& id)
{
    // Only the newest record can be reversed. Indexes in an older one count in a set that later
    // edits may have changed.
    if (mUndoStack.isEmpty() || mUndoStack.top()->mID != id || mUndoStack.top()->mType != Record::IncludeExclude)
        return DataError::TransactionIDNotFound;
    // Off the stack before any listener can run; the pointer frees the record on every way out.
    std::unique_ptr<Record> undo(mUndoStack.pop());
    // A copy: the calls below tell listeners, who may edit the set.
    const QVector<IncludeExcludeRecoveryRec> runs =
        undo->GetIncludeExcludeRecord() ? undo->GetIncludeExcludeRecord()->mRecords
                                        : QVector<IncludeExcludeRecoveryRec>();
    if (runs.isEmpty())
        return DataError::TransactionIDNotFound;
    DataError::Enum result = DataError::NoError;
    for (const IncludeExcludeRecoveryRec& run : runs) {
        ExperimentUID scratch;
        // An action of 1 marks a run that was excluded and 2 one that was included, so each gets
        // the opposite call here. The final true keeps the undo from leaving a record of its own.
        if (run.mAction == 2)
            result = _ExcludeDataRange(scratch, run.mFirst, run.mLast, true);
        else if (run.mAction == 1)
            result = _IncludeDataRange(scratch, run.mFirst, run.mLast, true);
        else
            result = DataError::NoError;
    }
    return result;
}

// ---- clearing ----

DataError::Enum ZDataSet::_ClearDataAtIndex(ZData::ZDataIndex index, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    ZDataSegment* segment = FindSegment(index);
    if (!segment)
        return DataError::InvalidIndex;
    // The kind of dependent column decides which overloads are used to read the old value and to
    // write the empty one.
    const bool text = segment->GetDependentStorage()->IsTextStorage();
    bool wasEmpty = false;
    DataError::Enum result = DataError::NoError;
    if (text) {
        ZStringValue old;
        // The old value is read only to learn whether the point was empty already, in which case
        // listeners are not told of a change.
        result = segment->GetDataAtIndex(index, old);
        wasEmpty = old.IsEmpty();
    } else {
        ZDataValue old;
        result = segment->GetDataAtIndex(index, old);
        wasEmpty = old.IsEmpty();
    }
    if (Failed(result))
        return result;
    const unsigned int before = segment->GetSize();
    result = text ? segment->ModifyDataAtIndex(index, ZDataValue(), ZStringValue())
                  : segment->ModifyDataAtIndex(index, ZDataValue(), ZDataValue());
    if (Failed(result))
        return result;
    // Take a segment that starts at 100 with 10 points, where the two before the last are already
    // empty. Clearing the last one can shrink it to 7, and 107 to 109 are then reported as
    // deleted.
    const unsigned int after = segment->GetSize();
    // Kept in a local because the notification is sent after the lock is released, when the
    // segment may change.
    const quint32 start = segment->GetStartIndex();
    AdjustSegmentIndexes();
    locker.unlock();
    ReevaluateReplayDataSize();
    if (!wasEmpty) {
        // A storage that drops empty values from its end may have taken more than this point.
        if (after < before)
            NotifyDataChanged(start + after, start + before - 1, Action::Deleted);
        else
            NotifyDataChanged(index, index, Action::Modified);
    }
    return DataError::NoError;
}

DataError::Enum ZDataSet::_ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    if (last == kNoIndex || last < first)
        return DataError::InvalidIndex;
    ZRecursiveWriteLocker locker(mLock);
    const unsigned int size = _GetDataSize(true);
    // Zero is tested first, because size - 1 would wrap to the largest index and let any first
    // through.
    if (size == 0 || first > size - 1)
        return DataError::InvalidIndex;
    QList<ZDataSegment*> segments;
    GetSegmentRange(first, last, segments);
    if (segments.isEmpty())
        return DataError::InvalidIndex;
    const unsigned int before = _GetDataSize(true);
    // One answer serves the whole range, so its segments are taken to have the same kind of
    // dependent column.
    const bool text = segments.first()->GetDependentStorage()->IsTextStorage();

    DataError::Enum result = DataError::NoError;
    quint32 current = first;
    for (ZDataSegment* segment : segments) {
        const quint32 segmentEnd = segment->GetEndIndex();
        if (segmentEnd == kNoIndex)
            continue;
        current = std::max(current, segment->GetStartIndex());
        const quint32 upTo = std::min(last, segmentEnd);
        while (current <= upTo) {
            // Clearing 250,000 points in one segment writes 100,000, 100,000 and 50,000. The limit
            // also keeps n small enough for the int sizes below.
            const unsigned int n = std::min(upTo - current + 1, kClearChunk);
            QVector<ZDataValue> independent(static_cast<int>(n));
            if (text) {
                QVector<ZStringValue> dependent(static_cast<int>(n));
                result = segment->ModifyDataRangeAtIndex(current, independent, dependent);
            } else {
                QVector<ZDataValue> dependent(static_cast<int>(n));
                result = segment->ModifyDataRangeAtIndex(current, independent, dependent);
            }
            if (Failed(result))
                break;
            current += n;
        }
        if (Failed(result) || current > last)
            break;
    }
    // Also run after a failure, because chunks written before it may already have changed a
    // segment's length.
    CheckSegmentList();
    const unsigned int after = _GetDataSize(true);
    locker.unlock();
    if (Failed(result))
        return result;
    ReevaluateReplayDataSize();
    // The set is shorter only if storages dropped empty values from their end. The event then says
    // deleted instead of modified, so listeners know that indexes have gone.
    ZData::ZDataChangedEventArgs args(first, last, after == before ? Action::Modified : Action::Deleted);
    RaiseDataChanged(args);
    return DataError::NoError;
}

// ---- deleting ----

DataError::Enum ZDataSet::_DeleteDataAtIndex(ZData::ZDataIndex index, bool force)
{
    if (mReadOnly && !force)
        return DataError::DataIsReadOnly;
    ZRecursiveWriteLocker locker(mLock);
    ZDataSegment* segment = FindSegment(index);
    if (!segment)
        return DataError::InvalidIndex;
    // Only a point away from both ends would leave a gap in a regular sequence. The first or last
    // one can be taken off by shortening it.
    const bool inner = index != segment->GetStartIndex() && index != segment->GetEndIndex();
    // Nothing is kept for undoing a single point, so the position 0 and count 1 passed here go
    // unused. The call is made for its other effect, turning a regular-interval column into stored
    // values.
    for (bool independent : {true, false}) {
        const DataError::Enum result =
            PrepareColumnForDeletion(*segment, independent, 0, 1, inner, false, nullptr);
        if (Failed(result))
            return result;
    }
    const DataError::Enum result = segment->DeleteDataAtIndex(index);
    if (Failed(result))
        return result;
    // Must run while the lock is still held, since the segment has become shorter and readers must
    // not see the old indexes.
    AdjustSegmentIndexes();
    locker.unlock();
    ReevaluateReplayDataSize();
    NotifyDataChanged(index, index, Action::Deleted);
    return DataError::NoError;
}

// Range deletion does not consult the read-only flag: points are deleted
// from read-only sensor runs too, and stopping a run early relies on it.
DataError::Enum ZDataSet::_DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                           bool keep, bool /*force*/, bool noRecord)
{
    ZRecursiveWriteLocker locker(mLock);
    if (last < first || first == kNoIndex || last == kNoIndex)
        return DataError::InvalidIndex;
    QList<ZDataSegment*> segments;
    GetSegmentRange(first, last, segments);
    if (segments.isEmpty())
        return DataError::InvalidIndex;

    DataError::Enum result = DataError::NoError;
    quint32 end = first;
    if (segments.size() > 1) {
        // Across segments nothing is kept for undoing.
        for (ZDataSegment* segment : segments) {
            if (segment->GetSize() == 0)
                continue;
            // CheckSegmentList runs only after the loop, so the range is cut against the indexes
            // the caller meant, not against ones moved by the deletions so far.
            const quint32 from = std::max(first, segment->GetStartIndex());
            const quint32 to = std::min(last, segment->GetEndIndex());
            result = segment->DeleteDataRange(from, to);
            if (Failed(result))
                break;
            end = std::max(end, to);
        }
    } else {
        ZDataSegment* segment = segments.first();
        // A segment with such a column is left alone, and the call counts as a success without
        // telling listeners.
        const IDataStorage* dependent = segment->GetDependentStorage();
        if (dependent
            && (dependent->GetStorageType() == StorageType::ModelRangeCache
                || dependent->GetStorageType() == StorageType::EvaluationCache))
            return DataError::NoError; // computed values are never deleted
        end = std::min(last, segment->GetEndIndex());
        // For 40 to 49 in a segment that starts at 30, count is 10 and position is 10. The kept
        // copies use position, since storages count from their own start, while the segment's
        // deletion takes data-set indexes.
        const quint32 count = end - first + 1;
        const quint32 position = first - segment->GetStartIndex();
        const bool inner = first > segment->GetStartIndex() && end < segment->GetEndIndex();

        // Owns the record until the deletion has worked. A failure in preparing or deleting frees
        // it together with the copies already made.
        std::unique_ptr<Record> undo;
        DeletedDataTransactionRecord* record = nullptr;
        // Replay sets both keep and noRecord: the column types are then still checked, but no
        // copies are made, as the record being replayed is already on the stack.
        if (keep && !noRecord) {
            record = new DeletedDataTransactionRecord(first);
            record->mRestoreCount = count;
            record->mIndependent = new TransactionStorage;
            record->mDependent = new TransactionStorage;
            undo.reset(new Record(record));
        }
        result = PrepareColumnForDeletion(*segment, true, position, count, inner, keep,
                                          record ? record->mIndependent : nullptr);
        // The dependent column is prepared only if the independent one was, and both come before
        // any value is deleted, since the copies must be read from the full columns.
        if (!Failed(result))
            result = PrepareColumnForDeletion(*segment, false, position, count, inner, keep,
                                              record ? record->mDependent : nullptr);
        if (Failed(result)) {
            qWarning().noquote() << QStringLiteral("ZDataSet: Error deleting data block, error = %1.")
                                        .arg(ErrorText(result));
        } else {
            result = segment->DeleteDataRange(first, end);
            // A record goes on the stack only for values that are really gone.
            if (!Failed(result) && keep) {
                if (undo) {
                    id = undo->mID;
                    // From here on the stack owns the record. The ID was read just before, because
                    // undo is empty after the release.
                    mUndoStack.push(undo.release());
                } else {
                    id = ExperimentUID();
                }
            }
        }
    }
    if (!Failed(result))
        mDataHasBeenDeleted = true;
    // Run on failure too, because segments or columns may have been changed before the error.
    CheckSegmentList();
    locker.unlock();
    ReevaluateReplayDataSize();
    if (Failed(result))
        return result;
    NotifyDataChanged(first, end, Action::Deleted);
    return DataError::NoError;
}

DataError::Enum ZDataSet::RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& id)
{
    ZRecursiveWriteLocker locker(mLock);
    // A kept position is right only for the state just after its deletion, so newer records must
    // be undone first.
    if (mUndoStack.isEmpty() || mUndoStack.top()->mID != id || mUndoStack.top()->mType != Record::Deletion)
        return DataError::TransactionIDNotFound;
    // The record is used up whatever the outcome: a recovery that is turned down cannot be tried
    // again with the same ID.
    std::unique_ptr<Record> undo(mUndoStack.pop());
    DeletedDataTransactionRecord* record = undo->GetDeletedRecord();
    const quint32 index = record ? record->mRestoreIndex : kNoIndex;
    const quint32 count = record ? record->mRestoreCount : 0;

    // The segment holding the restore index, or the one ending just before
    // it, and only where both columns come back to the same length; else
    // nothing is touched.
    ZDataSegment* target = nullptr;
    if (record && count > 0 && index != kNoIndex) {
        QList<ZDataSegment*> candidates;
        if (ZDataSegment* holding = FindSegment(index))
            candidates.append(holding);
        // If 90 to 99 were deleted from the end of a segment 0 to 99, index 90 now lies outside
        // it, but its start plus size, 0 + 90, still matches. The segment holding the index comes
        // first in the list and so wins if both fit.
        for (ZDataSegment* segment : mSegments)
            if (quint64(segment->GetStartIndex()) + segment->GetSize() == index && !candidates.contains(segment))
                candidates.append(segment);
        for (ZDataSegment* segment : candidates) {
            // For a segment that ends just before the index this equals its size, so the values
            // are appended.
            const unsigned int position = index - segment->GetStartIndex();
            unsigned int independentSize = 0;
            unsigned int dependentSize = 0;
            // Both columns are tested before either is changed, because restoring only one would
            // leave them with different lengths.
            if (RestoredSize(*segment, true, record->mIndependent, position, count, independentSize)
                && RestoredSize(*segment, false, record->mDependent, position, count, dependentSize)
                && independentSize == dependentSize) {
                target = segment;
                break;
            }
        }
    }
    // Stays in place as the result when no segment fits.
    DataError::Enum result = DataError::InvalidOperation;
    if (target) {
        const unsigned int position = index - target->GetStartIndex();
        result = RestoreColumn(*target, true, *record->mIndependent, position);
        if (!Failed(result))
            result = RestoreColumn(*target, false, *record->mDependent, position);
        AdjustSegmentIndexes();
    }
    if (Failed(result)) {
        qWarning().noquote() << QStringLiteral("ZDataSet: Error recovering deleted data block, error = %1")
                                    .arg(ErrorText(result));
        return result;
    }
    locker.unlock();
    ReevaluateReplayDataSize();
    // Ten values brought back at index 90 are reported as 90 to 99 inserted.
    NotifyDataChanged(index, index + count - 1, Action::Inserted);
    return DataError::NoError;
}

// ---- offsets ----

DataError::Enum ZDataSet::_OffsetIndependentValues(double offset, bool noRecord)
{
    // The first argument tells whether the dependent column is meant, so false stands for the
    // independent one.
    return _OffsetValues(false, offset, noRecord);
}

DataError::Enum ZDataSet::_OffsetDependentValues(double offset, bool noRecord)
{
    return _OffsetValues(true, offset, noRecord);
}

DataError::Enum ZDataSet::_OffsetValues(bool dependent, double offset, bool noRecord)
{
    ZRecursiveWriteLocker locker(mLock);
    // The first segment's storage stands for the column as a whole; both the permission to offset
    // and the current offset are read from it.
    const IDataStorage* storage = _FirstStorage(dependent);
    if (!storage || !storage->CanOffsetValues())
        return DataError::InvalidOperation;
    // The offset is a new setting, not an amount added to the present one. Asking for the value
    // already set therefore changes nothing, makes no record and tells no one.
    if (storage->GetCurrentValueOffset() == offset)
        return DataError::NoError;
    for (ZDataSegment* segment : mSegments) {
        if (dependent)
            segment->OffsetDependentValues(offset);
        else
            segment->OffsetIndependentValues(offset);
    }
    // The record holds the new offset, not the one it replaced, which is what a replay on another
    // set needs.
    if (!noRecord) {
        auto* record = new OffsetDataTransactionRecord;
        record->mDependent = dependent;
        record->mOffset = offset;
        mUndoStack.push(new Record(record));
    }
    // Counted under the lock, as the event is built after its release. An empty set still takes
    // the offset and the record but raises no event, since n - 1 would wrap.
    const unsigned int n = _GetDataSize(true);
    locker.unlock();
    if (n > 0) {
        ZData::ZDataChangedEventArgs args(0, n - 1, Action::Modified,
                                          GetRecordingMode() != ZData::RecordingMode::None, false, dependent);
        RaiseDataChanged(args);
    }
    return DataError::NoError;
}

const IDataStorage* ZDataSet::_FirstStorage(bool dependent) const
{
    // A set without segments has no storage to ask. The callers turn the null into "cannot offset"
    // or an offset of 0.0. They must hold the lock, as none is taken here.
    if (mSegments.isEmpty())
        return nullptr;
    return dependent ? mSegments.first()->GetDependentStorage() : mSegments.first()->GetIndependentStorage();
}

bool ZDataSet::_CanOffsetIndependentValues() const
{
    const IDataStorage* storage = _FirstStorage(false);
    return storage && storage->CanOffsetValues();
}

bool ZDataSet::_CanOffsetDependentValues() const
{
    const IDataStorage* storage = _FirstStorage(true);
    return storage && storage->CanOffsetValues();
}

double ZDataSet::_GetCurrentIndependentValueOffset() const
{
    const IDataStorage* storage = _FirstStorage(false);
    return storage ? storage->GetCurrentValueOffset() : 0.0;
}

double ZDataSet::_GetCurrentDependentValueOffset() const
{
    const IDataStorage* storage = _FirstStorage(true);
    return storage ? storage->GetCurrentValueOffset() : 0.0;
}

// ---- whole sets and moving the records ----

DataError::Enum ZDataSet::ResetDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    // Everything old goes first, so the new values inserted at index 0 are the whole content. The
    // result reported is that of the insertion.
    ClearAllData();
    return _InsertDataRangeAtIndex(0, independent, dependent, false);
}

bool ZDataSet::AcquireDataSetTransactionRecord(ZDataSetTransactionRecord& record)
{
    QStack<Record*> previous;
    // Takes out what the object held and deletes it, because setting new records would only
    // overwrite the pointers.
    record.GetTransactionRecord(true, previous);
    qDeleteAll(previous);
    record.SetTransactionRecord(mUndoStack);
    // Drops the pointers without deleting the records, which now belong to the other object. Had
    // they stayed, both sides would delete them.
    mUndoStack.clear();
    return true;
}

bool ZDataSet::ApplyDataSetTransactionRecord(ZDataSetTransactionRecord& record)
{
    // The set's own records describe edits made before the replay and are given up for the
    // incoming ones.
    qDeleteAll(mUndoStack);
    mUndoStack.clear();
    // The records move in before the replay and become this set's undo stack. That is why each
    // edit below is told to make no record; otherwise every step would be on the stack twice.
    record.GetTransactionRecord(true, mUndoStack);
    // By position: a listener may take records off the stack meanwhile.
    for (int i = 0; i < mUndoStack.size(); ++i) {
        // Goes from the oldest record up, since the indexes in each one count after the edits
        // below it have been made.
        const Record* undo = mUndoStack.at(i);
        ExperimentUID scratch;
        if (const DeletedDataTransactionRecord* deletion = undo->GetDeletedRecord()) {
            // A record of 5 points at index 10 deletes 10 to 14. With a count of zero the computed
            // end would lie before the start.
            if (deletion->mRestoreCount > 0)
                _DeleteDataRange(scratch, deletion->mRestoreIndex,
                                 deletion->mRestoreIndex + deletion->mRestoreCount - 1, true, false, true);
        } else if (const IncludeExcludeTransactionRecord* runs = undo->GetIncludeExcludeRecord()) {
            // A copy, since listeners told by the calls below may remove this record while its
            // runs are still being worked through.
            const QVector<IncludeExcludeRecoveryRec> copy = runs->mRecords;
            for (const IncludeExcludeRecoveryRec& run : copy) {
                // Repeats the action as recorded, where ReverseIncludeExcludeTransaction does the
                // opposite.
                if (run.mAction == 1)
                    _ExcludeDataRange(scratch, run.mFirst, run.mLast, true);
                else if (run.mAction == 2)
                    _IncludeDataRange(scratch, run.mFirst, run.mLast, true);
            }
        } else if (const OffsetDataTransactionRecord* offset = undo->GetOffsetRecord()) {
            // The recorded offset is set, not added, so a set that already has it is left
            // unchanged.
            if (offset->mDependent)
                _OffsetDependentValues(offset->mOffset, true);
            else
                _OffsetIndependentValues(offset->mOffset, true);
        }
    }
    return true;
}
