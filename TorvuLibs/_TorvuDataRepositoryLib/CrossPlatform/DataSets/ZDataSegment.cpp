/*
 * Holds two storages side by side, the dependent and the independent values of a data row sharing
 * one position, and maps outer indices onto positions by subtracting a start index. Indexed reads
 * and edits pass through Position first and then go to the storages. Paired edits change one
 * storage, then the other, and take the first change back when the second is refused, so that the
 * two stay in step. A segment owns its storages unless it is linked; then it borrows those of its
 * source and learns through the source's SegmentDeleted event when they go away.
 */
#include "DataSets/ZDataSegment.h"

#include "DataSets/ZDataSegmentOwner.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZIndexCache.h"
#include "Storage/ZIntervalCache.h"
#include "Storage/ZModelRangeCache.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Storage/ZStringCache.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>

using ZData::DataError;

namespace {

const QString kDependentElement = QStringLiteral("DependentStorageElement");
const QString kIndependentElement = QStringLiteral("IndependentStorageElement");
const QString kStorageType = QStringLiteral("StorageType");
// Read only when a storage is created from XML: the value -1 turns a plain data cache element into
// a string cache.
const QString kBufferType = QStringLiteral("DataCacheStorageType");

// Values of a storage read before a change, to put back when the change must be undone.
class SavedValues
{
public:
    // Succeeds only when all count values were read. A count of zero succeeds with nothing saved,
    // which makes both restoring methods do nothing.
    DataError::Enum Read(const IDataStorage& storage, unsigned int position, unsigned int count)
    {
        mText = storage.IsTextStorage();
        mNumbers.clear();
        mTexts.clear();
        if (count == 0)
            return DataError::NoError;
        // The storage may lower n to what it could deliver. A short read is treated as a failure,
        // because a partial copy could not restore the whole range.
        unsigned int n = count;
        const DataError::Enum result = mText ? storage.GetDataRangeAtIndex(position, n, mTexts)
                                             : storage.GetDataRangeAtIndex(position, n, mNumbers);
        if (result == DataError::NoError && n != count)
            return DataError::InvalidIndex;
        return result;
    }

    // After a deletion: the values go back in at their positions.
    void InsertBack(IDataStorage& storage, unsigned int position)
    {
        // The two branches leave out size zero: nothing was saved, so nothing goes back in.
        if (Size() == 1) {
            if (mText)
                storage.InsertDataAtIndex(position, mTexts.first());
            else
                storage.InsertDataAtIndex(position, mNumbers.first());
        } else if (Size() > 1) {
            if (mText)
                storage.InsertDataRangeAtIndex(position, mTexts);
            else
                storage.InsertDataRangeAtIndex(position, mNumbers);
        }
    }

    // After a modification: the values are written over their positions again.
    void WriteBack(IDataStorage& storage, unsigned int position)
    {
        // With nothing saved the change lay wholly behind the old end, and trimming the storage is
        // all the undoing there is.
        if (Size() == 0)
            return;
        // A cleared last value may have taken trailing empty values with it.
        while (storage.GetDataSize() < position)
            if (storage.AddData(ZDataValue()) != DataError::NoError)
                return;
        // The size test matters after the refill above. Say 5 values, position 4, and a change
        // that shrank the storage to 3: one empty value is added, the size is 4, and position 4
        // still does not exist. The single value then goes through the range call instead.
        if (Size() == 1 && position < storage.GetDataSize()) {
            if (mText)
                storage.ModifyDataAtIndex(position, mTexts.first());
            else
                storage.ModifyDataAtIndex(position, mNumbers.first());
        } else if (mText) {
            storage.ModifyDataRangeAtIndex(position, mTexts);
        } else {
            storage.ModifyDataRangeAtIndex(position, mNumbers);
        }
    }

    // Only the vector chosen by mText is filled, so it alone gives the count.
    int Size() const { return mText ? mTexts.size() : mNumbers.size(); }

private:
    bool mText = false;
    QVector<ZDataValue> mNumbers;
    QVector<ZStringValue> mTexts;
};

// Removes what a change appended behind the old end of a storage.
void TrimTo(IDataStorage& storage, unsigned int oldSize)
{
    // The deletion range includes its last position, hence size - 1: going back from 8 values to 5
    // deletes 5 to 7. A storage that did not grow, or even shrank, is left alone.
    const unsigned int size = storage.GetDataSize();
    if (size > oldSize)
        storage.DeleteDataRange(oldSize, size - 1);
}

} // namespace

// The segment takes ownership of both storages and deletes them later unless it has been linked
// meanwhile. The owner is only kept for notification and is not deleted here.
ZDataSegment::ZDataSegment(IDataStorage* dependent, IDataStorage* independent, ZDataSegmentOwner* owner)
    : mDependent(dependent), mIndependent(independent), mOwner(owner)
{
}

// The order counts: linked segments are told first, while the storages still exist, so that they
// drop their borrowed pointers before the memory is freed.
ZDataSegment::~ZDataSegment()
{
    if (SegmentDeleted.GetDelegateCount() > 0)
        SegmentDeleted.Raise(*this);
    // A linked segment must only forget its storages, since the source still uses them and deletes
    // them itself.
    if (mLinked)
        UnlinkSegment(false);
    else
        DeleteStorages();
    mStartIndex = kNoIndex;
    mOwner = nullptr;
}

// Call this only while the segment is not linked. The pointers are cleared so that a later
// replacement or the destructor cannot delete the same storages again.
void ZDataSegment::DeleteStorages()
{
    delete mDependent;
    delete mIndependent;
    mDependent = mIndependent = nullptr;
}

// Gives the index of the last value, itself included: start 10 with 5 values ends at 14. Without a
// start index, a dependent storage or any values the answer is kNoIndex.
quint32 ZDataSegment::GetEndIndex() const
{
    if (!mDependent) {
        qDebug() << "ZDataSegment::GetEndIndex: No Dependent Cache Found";
        return kNoIndex;
    }
    const unsigned int size = mDependent->GetDataSize();
    // An empty storage must be caught here, because start + 0 - 1 would name the index before the
    // segment, or wrap around for start 0.
    if (mStartIndex == kNoIndex || size == 0)
        return kNoIndex;
    return mStartIndex + size - 1;
}

// Turns an outer index into a storage position. With start 10 and 5 values, index 12 becomes 2;
// index 15 is refused when mustExist is set and becomes 5 otherwise, which lets insertions and
// range changes reach behind the end. After a true answer both storages are known to exist, so
// callers use them without further null checks.
bool ZDataSegment::Position(unsigned int i, bool mustExist, unsigned int& position) const
{
    // Testing i against the start before subtracting keeps the unsigned position from wrapping
    // around.
    if (mStartIndex == kNoIndex || i < mStartIndex || !mDependent || !mIndependent)
        return false;
    if (mustExist) {
        const quint32 end = GetEndIndex();
        // An empty segment has no end index, so the upper limit is not tested and the storage
        // itself judges the position.
        if (end != kNoIndex && i > end)
            return false;
    }
    position = i - mStartIndex;
    return true;
}

// ---- reading ----

DataError::Enum ZDataSegment::GetDataAtIndex(unsigned int i, ZDataValue& value) const
{
    unsigned int p = 0;
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    return mDependent->GetDataAtIndex(p, value);
}

DataError::Enum ZDataSegment::GetDataAtIndex(unsigned int i, ZStringValue& value) const
{
    unsigned int p = 0;
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    return mDependent->GetDataAtIndex(p, value);
}

// The independent value lies at the same position as its dependent one, so the same translation
// serves; the end is still measured by the dependent storage.
DataError::Enum ZDataSegment::GetIndependentVarAtIndex(unsigned int i, ZDataValue& value) const
{
    unsigned int p = 0;
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    return mIndependent->GetDataAtIndex(p, value);
}

DataError::Enum ZDataSegment::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                  QVector<ZDataValue>& values) const
{
    unsigned int p = 0;
    if (!Position(first, true, p))
        return DataError::InvalidIndex;
    // count is handed on by reference, so whatever number the storage writes there reaches the
    // caller.
    return mDependent->GetDataRangeAtIndex(p, count, values);
}

DataError::Enum ZDataSegment::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                  QVector<ZStringValue>& values) const
{
    unsigned int p = 0;
    if (!Position(first, true, p))
        return DataError::InvalidIndex;
    return mDependent->GetDataRangeAtIndex(p, count, values);
}

DataError::Enum ZDataSegment::GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                             QVector<ZDataValue>& values) const
{
    unsigned int p = 0;
    if (!Position(first, true, p))
        return DataError::InvalidIndex;
    return mIndependent->GetDataRangeAtIndex(p, count, values);
}

DataError::Enum ZDataSegment::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const
{
    unsigned int p = 0;
    if (!Position(first, true, p))
        return DataError::InvalidIndex;
    // The sink receives blocks without an index: a caller that needs one has to count on from
    // first by the sizes of the blocks.
    return mDependent->ReadBlocks(p, count, sink);
}

DataError::Enum ZDataSegment::ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                    ZDataBlockSink& sink) const
{
    unsigned int p = 0;
    if (!Position(first, true, p))
        return DataError::InvalidIndex;
    return mIndependent->ReadBlocks(p, count, sink);
}

bool ZDataSegment::HasExcludedData() const
{
    return mDependent && mDependent->HasExcludedData();
}

bool ZDataSegment::HasExcludedDataInRange(unsigned int first, unsigned int last) const
{
    // A range that ends before the segment must leave here, as last - mStartIndex would wrap
    // around below.
    if (!mDependent || mStartIndex == kNoIndex || last < mStartIndex)
        return false;
    // The part before the segment is cut off: with start 10, the range 5 to 14 is asked as
    // positions 0 to 4.
    const unsigned int p = first < mStartIndex ? 0 : first - mStartIndex;
    // A last of kNoIndex is passed on unchanged; less the start index it would look like an
    // ordinary position.
    return mDependent->HasExcludedDataInRange(p, last == kNoIndex ? kNoIndex : last - mStartIndex);
}

// Not the opposite of HasExcludedDataInRange: for a range before the segment, or a segment without
// storage or start index, both answer false.
bool ZDataSegment::HasNonExcludedDataInRange(unsigned int first, unsigned int last) const
{
    if (!mDependent || mStartIndex == kNoIndex || last < mStartIndex)
        return false;
    const unsigned int p = first < mStartIndex ? 0 : first - mStartIndex;
    return mDependent->HasNonExcludedDataInRange(p, last == kNoIndex ? kNoIndex : last - mStartIndex);
}

// ---- appending: the dependent storage first; its new values go again when the independent one refuses ----

namespace {

// Runs both additions and compares by length: what lies behind the dependent storage's old size is
// what the addition brought. The callbacks must therefore add at the end only for the undo to be
// complete.
template <typename AddDep, typename AddInd>
DataError::Enum AppendBoth(IDataStorage* dep, IDataStorage* ind, AddDep addDep, AddInd addInd)
{
    // Appending does not go through Position, so missing storages are caught here; a start index
    // is not needed.
    if (!dep || !ind)
        return DataError::UnitializedStorage;
    // Has to be read before the first addition, since it marks where trimming starts.
    const unsigned int oldSize = dep->GetDataSize();
    const DataError::Enum first = addDep(*dep);
    if (first != DataError::NoError)
        return first;
    const DataError::Enum second = addInd(*ind);
    if (second != DataError::NoError)
        TrimTo(*dep, oldSize);
    return second;
}

} // namespace

DataError::Enum ZDataSegment::AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent)
{
    return AppendBoth(
        mDependent, mIndependent, [&](IDataStorage& s) { return s.AddData(dependent); },
        [&](IDataStorage& s) { return s.AddData(independent); });
}

DataError::Enum ZDataSegment::AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent)
{
    return AppendBoth(
        mDependent, mIndependent, [&](IDataStorage& s) { return s.AddData(dependent); },
        [&](IDataStorage& s) { return s.AddData(independent); });
}

DataError::Enum ZDataSegment::AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    return AppendBoth(
        mDependent, mIndependent, [&](IDataStorage& s) { return s.AddDataRange(dependent); },
        [&](IDataStorage& s) { return s.AddDataRange(independent); });
}

DataError::Enum ZDataSegment::AppendDataRange(int, QVector<ZStringValue>& dependent)
{
    // No independent values come with the texts, so the independent storage gets an empty range.
    // It is still called, and its refusal still takes the new texts back.
    return AppendBoth(
        mDependent, mIndependent, [&](IDataStorage& s) { return s.AddDataRange(dependent); },
        [](IDataStorage& s) {
            QVector<ZDataValue> none;
            return s.AddDataRange(none);
        });
}

DataError::Enum ZDataSegment::AppendRawDataRange(double* first, double* end, int count, int stride,
                                                 unsigned int attributes)
{
    // The raw numbers lie in pairs, the independent one at first and its dependent one right
    // behind it at first + 1. Both storages step through the same memory with the same stride and
    // count.
    return AppendBoth(
        mDependent, mIndependent,
        [&](IDataStorage& s) { return s.AddRawDataRange(first + 1, end, count, stride, attributes); },
        [&](IDataStorage& s) { return s.AddRawDataRange(first, end, count, stride, attributes); });
}

// Both storages receive the same end value and preview flag, which keeps their intervals alike.
DataError::Enum ZDataSegment::SetIntervalEndValue(const ZDataValue& end, bool preview)
{
    return AppendBoth(
        mDependent, mIndependent, [&](IDataStorage& s) { return s.SetIntervalEndValue(end, preview); },
        [&](IDataStorage& s) { return s.SetIntervalEndValue(end, preview); });
}

// ---- inserting ----

namespace {

// Inserts one pair at p, the dependent value first. How a refusal is undone depends on where p lay
// relative to the old end, so the size is taken before anything changes.
template <typename Dependent>
DataError::Enum InsertPair(IDataStorage& dep, IDataStorage& ind, unsigned int p, const ZDataValue& independent,
                           const Dependent& dependent)
{
    const unsigned int oldSize = dep.GetDataSize();
    const DataError::Enum first = dep.InsertDataAtIndex(p, dependent);
    if (first != DataError::NoError) {
        if (p >= oldSize)
            TrimTo(dep, oldSize); // fillers a failed insertion past the end left behind
        return first;
    }
    const DataError::Enum second = ind.InsertDataAtIndex(p, independent);
    if (second != DataError::NoError) {
        // Inside the old data exactly one value was added and is deleted again. At or behind the
        // end fillers may have come with it: with 5 old values and p = 7, positions 5 to 7 go,
        // where deleting position 7 alone would leave two fillers.
        if (p < oldSize)
            dep.DeleteDataAtIndex(p);
        else
            TrimTo(dep, oldSize);
    }
    return second;
}

} // namespace

DataError::Enum ZDataSegment::InsertDataAtIndex(unsigned int i, const ZDataValue& independent,
                                                const ZDataValue& dependent)
{
    unsigned int p = 0;
    // The index need not exist yet, as values may be inserted at the end or behind it; only
    // indices before the start are refused.
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    return InsertPair(*mDependent, *mIndependent, p, independent, dependent);
}

DataError::Enum ZDataSegment::InsertDataAtIndex(unsigned int i, const ZDataValue& independent,
                                                const ZStringValue& dependent)
{
    unsigned int p = 0;
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    return InsertPair(*mDependent, *mIndependent, p, independent, dependent);
}

DataError::Enum ZDataSegment::InsertDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                     QVector<ZDataValue>& dependent)
{
    unsigned int p = 0;
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    const unsigned int oldSize = mDependent->GetDataSize();
    const DataError::Enum first = mDependent->InsertDataRangeAtIndex(p, dependent);
    if (first != DataError::NoError) {
        if (p >= oldSize)
            TrimTo(*mDependent, oldSize);
        return first;
    }
    const DataError::Enum second = mIndependent->InsertDataRangeAtIndex(p, independent);
    if (second != DataError::NoError) {
        // Three values inserted at 2 are removed as 2 to 4. The test for an empty vector is needed
        // because its size less 1 would wrap around in unsigned arithmetic.
        if (p < oldSize && !dependent.isEmpty())
            mDependent->DeleteDataRange(p, p + unsigned(dependent.size()) - 1);
        else
            TrimTo(*mDependent, oldSize);
    }
    return second;
}

// ---- modifying: old values are read first so that a refused change can be undone ----

namespace {

// Changes a pair: dependent first and undone with its saved values; when those
// cannot be read, the independent storage goes first and is undone instead.
template <typename ChangeDep, typename ChangeInd>
DataError::Enum ChangeBoth(IDataStorage& dep, IDataStorage& ind, unsigned int p, unsigned int n,
                           ChangeDep changeDep, ChangeInd changeInd)
{
    const unsigned int depSize = dep.GetDataSize();
    // Only positions that exist can be saved. With 10 values, p = 8 and n = 5, the old values 8
    // and 9 are saved; 10 to 12 are new and are trimmed on undo. A p behind the end saves nothing,
    // and depSize - p is not computed.
    const unsigned int inside = p < depSize ? std::min(n, depSize - p) : 0;
    SavedValues saved;
    if (saved.Read(dep, p, inside) == DataError::NoError) {
        // A refusal by the first storage is returned without restoring anything, so this relies on
        // a refused change leaving that storage as it was.
        const DataError::Enum first = changeDep();
        if (first != DataError::NoError)
            return first;
        const DataError::Enum second = changeInd();
        if (second != DataError::NoError) {
            // Trimming comes first so that only old positions remain, then the saved values
            // overwrite them. The reverse case, a storage that became shorter, is refilled by
            // WriteBack.
            TrimTo(dep, depSize);
            saved.WriteBack(dep, p);
        }
        return second;
    }
    // Nothing has been changed up to here, so the order can still be turned round. The independent
    // storage has its own size, and the range to save is worked out from that.
    const unsigned int indSize = ind.GetDataSize();
    const unsigned int indInside = p < indSize ? std::min(n, indSize - p) : 0;
    SavedValues savedInd;
    const DataError::Enum read = savedInd.Read(ind, p, indInside);
    // Neither storage can be saved, so the change is given up before it starts.
    if (read != DataError::NoError)
        return read;
    const DataError::Enum first = changeInd();
    if (first != DataError::NoError)
        return first;
    const DataError::Enum second = changeDep();
    if (second != DataError::NoError) {
        TrimTo(ind, indSize);
        savedInd.WriteBack(ind, p);
    }
    return second;
}

} // namespace

namespace {

// Changes one pair and then settles the common length.
template <typename Dependent>
DataError::Enum ModifyPair(IDataStorage& dep, IDataStorage& ind, unsigned int p, const ZDataValue& independent,
                           const Dependent& dependent)
{
    const DataError::Enum result = ChangeBoth(
        dep, ind, p, 1, [&] { return dep.ModifyDataAtIndex(p, dependent); },
        [&] { return ind.ModifyDataAtIndex(p, independent); });
    // The dependent storage decides the length: clearing its last value may drop trailing empty
    // values, and the independent storage has to follow. This runs after a refused change as well.
    ind.SetDataSize(dep.GetDataSize());
    return result;
}

template <typename Dependent>
DataError::Enum ModifyRangePair(IDataStorage& dep, IDataStorage& ind, unsigned int p,
                                QVector<ZDataValue>& independent, QVector<Dependent>& dependent)
{
    // The number of dependent values sets how many old values are saved, in whichever storage goes
    // first.
    const DataError::Enum result = ChangeBoth(
        dep, ind, p, unsigned(dependent.size()), [&] { return dep.ModifyDataRangeAtIndex(p, dependent); },
        [&] { return ind.ModifyDataRangeAtIndex(p, independent); });
    // A range may lengthen the dependent storage or shorten it; either way the independent storage
    // is brought to the same size.
    ind.SetDataSize(dep.GetDataSize());
    return result;
}

} // namespace

DataError::Enum ZDataSegment::ModifyDataAtIndex(unsigned int i, const ZDataValue& independent,
                                                const ZDataValue& dependent)
{
    unsigned int p = 0;
    // A single change needs an existing index, unlike the range versions below, which may start at
    // or behind the end and extend the data.
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    return ModifyPair(*mDependent, *mIndependent, p, independent, dependent);
}

DataError::Enum ZDataSegment::ModifyDataAtIndex(unsigned int i, const ZDataValue& independent,
                                                const ZStringValue& dependent)
{
    unsigned int p = 0;
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    return ModifyPair(*mDependent, *mIndependent, p, independent, dependent);
}

DataError::Enum ZDataSegment::ModifyDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                     QVector<ZDataValue>& dependent)
{
    unsigned int p = 0;
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    return ModifyRangePair(*mDependent, *mIndependent, p, independent, dependent);
}

DataError::Enum ZDataSegment::ModifyDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                     QVector<ZStringValue>& dependent)
{
    unsigned int p = 0;
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    return ModifyRangePair(*mDependent, *mIndependent, p, independent, dependent);
}

// Changes the dependent values alone, so it may only succeed while both storages have equal length
// afterwards. Callers that want to add values have to supply the independent ones too, through
// ModifyDataRangeAtIndex.
DataError::Enum ZDataSegment::ModifyDependentDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& dependent)
{
    unsigned int p = 0;
    if (!Position(i, false, p))
        return DataError::InvalidIndex;
    const unsigned int depSize = mDependent->GetDataSize();
    const unsigned int inside = p < depSize ? std::min(unsigned(dependent.size()), depSize - p) : 0;
    SavedValues saved;
    // A failed read does not stop the change; it only means that there is nothing to restore from.
    const bool canUndo = saved.Read(*mDependent, p, inside) == DataError::NoError;
    const DataError::Enum result = mDependent->ModifyDataRangeAtIndex(p, dependent);
    if (result != DataError::NoError)
        return result;
    // The length is tested after the change because the storage may grow or shrink by it. With 10
    // pairs, three values written at position 8 make 11 dependent values against 10: position 10
    // is trimmed, 8 and 9 get their old values back, and the caller receives InvalidOperation.
    if (mDependent->GetDataSize() != mIndependent->GetDataSize()) {
        // The independent values were not extended: the storages would differ in length.
        if (canUndo) {
            TrimTo(*mDependent, depSize);
            saved.WriteBack(*mDependent, p);
        }
        return DataError::InvalidOperation;
    }
    return result;
}

void ZDataSegment::OffsetIndependentValues(double offset)
{
    if (mIndependent)
        mIndependent->OffsetValues(offset);
}

void ZDataSegment::OffsetDependentValues(double offset)
{
    if (mDependent)
        mDependent->OffsetValues(offset);
}

// ---- deleting: old values are read first and inserted again when needed ----

namespace {

// Works like ChangeBoth, but the undo inserts values instead of overwriting them, and no trimming
// is needed because a deletion adds nothing. The callback is run on each storage in turn and must
// remove the n positions from p on.
template <typename Delete>
DataError::Enum DeleteBoth(IDataStorage& dep, IDataStorage& ind, unsigned int p, unsigned int n, Delete remove)
{
    SavedValues saved;
    // All n values must be readable, since a deletion that could not be reversed would leave the
    // pairs shifted. Otherwise the independent storage is tried as the one to save.
    if (saved.Read(dep, p, n) == DataError::NoError) {
        const DataError::Enum first = remove(dep);
        if (first != DataError::NoError)
            return first;
        const DataError::Enum second = remove(ind);
        if (second != DataError::NoError)
            saved.InsertBack(dep, p);
        return second;
    }
    SavedValues savedInd;
    const DataError::Enum read = savedInd.Read(ind, p, n);
    if (read != DataError::NoError)
        return read;
    const DataError::Enum first = remove(ind);
    if (first != DataError::NoError)
        return first;
    const DataError::Enum second = remove(dep);
    // Here the independent values are already gone and the dependent ones remain, so the former go
    // back in.
    if (second != DataError::NoError)
        savedInd.InsertBack(ind, p);
    return second;
}

} // namespace

DataError::Enum ZDataSegment::DeleteDataAtIndex(unsigned int i)
{
    unsigned int p = 0;
    if (!Position(i, true, p))
        return DataError::InvalidIndex;
    const DataError::Enum result =
        DeleteBoth(*mDependent, *mIndependent, p, 1, [p](IDataStorage& s) { return s.DeleteDataAtIndex(p); });
    // Brings the independent storage to the length the dependent one has after the deletion,
    // whether or not it succeeded.
    mIndependent->SetDataSize(mDependent->GetDataSize());
    return result;
}

DataError::Enum ZDataSegment::DeleteDataRange(unsigned int first, unsigned int last)
{
    unsigned int p = 0;
    // Both ends count as part of the range, so first equal to last deletes one value. The start
    // must exist, while the end may lie behind the data.
    if (last < first || !Position(first, true, p))
        return DataError::InvalidIndex;
    const unsigned int size = mDependent->GetDataSize();
    // Position lets a start behind the data through only when the segment is empty; the storage
    // then gives the answer. It also keeps size - 1 below from wrapping around.
    if (p >= size)
        return mDependent->DeleteDataRange(p, last - mStartIndex);
    // Cuts the range at the last value. With start 10 and 5 values, deleting 12 to 20 gives p = 2
    // and q = min(10, 4) = 4, so three values go.
    const unsigned int q = std::min(last - mStartIndex, size - 1);
    return DeleteBoth(*mDependent, *mIndependent, p, q - p + 1,
                      [p, q](IDataStorage& s) { return s.DeleteDataRange(p, q); });
}

// ---- attributes, preview data, whole storages ----

DataError::Enum ZDataSegment::ExcludeDataRange(unsigned int first, unsigned int last,
                                               QVector<IncludeExcludeRecoveryRec>& records)
{
    unsigned int p = 0;
    if (last < first || !Position(first, false, p))
        return DataError::InvalidIndex;
    // The storage wants a position and a count, not two ends: with start 10, the range 12 to 14
    // becomes position 2 and count 3. Only the dependent storage is told, which is also the one
    // asked by HasExcludedData.
    return mDependent->ExcludeDataRange(p, last - first + 1, records);
}

DataError::Enum ZDataSegment::IncludeDataRange(unsigned int first, unsigned int last,
                                               QVector<IncludeExcludeRecoveryRec>& records)
{
    unsigned int p = 0;
    if (last < first || !Position(first, false, p))
        return DataError::InvalidIndex;
    // Takes the same position and count as the exclusion, so the same first and last address the
    // same values.
    return mDependent->IncludeDataRange(p, last - first + 1, records);
}

// Empties the storages but keeps the objects and the start index, so the segment can be filled
// again. Either storage may be missing.
void ZDataSegment::ClearAllData()
{
    if (mDependent)
        mDependent->ClearCache();
    if (mIndependent)
        mIndependent->ClearCache();
}

void ZDataSegment::ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last)
{
    if (!mDependent || !mIndependent)
        return;
    mIndependent->ConvertAllPreviewDataToKeptData(first, last);
    // Both calls write to the same two references. The dependent storage comes last, so what it
    // puts there is what the caller sees.
    mDependent->ConvertAllPreviewDataToKeptData(first, last);
}

void ZDataSegment::DeleteAllPreviewData(unsigned int& first, unsigned int& last)
{
    // Both storages have to be present; with only one, its preview data stays and first and last
    // are not touched.
    if (!mDependent || !mIndependent)
        return;
    mIndependent->DeleteAllPreviewData(first, last);
    mDependent->DeleteAllPreviewData(first, last);
}

void ZDataSegment::ReplaceDependentStorage(IDataStorage* storage)
{
    // Without this test, setting the current storage again would delete it and keep a dangling
    // pointer.
    if (storage == mDependent)
        return;
    if (!mLinked)
        delete mDependent; // storages shown from a linked segment belong to it
    // An unlinked segment owns the new storage from here on, so the caller must not delete it.
    mDependent = storage;
}

void ZDataSegment::ReplaceIndependentStorage(IDataStorage* storage)
{
    if (storage == mIndependent)
        return;
    if (!mLinked)
        delete mIndependent;
    mIndependent = storage;
}

// ---- linking ----

void ZDataSegment::LinkSegment(ZDataSegment* source)
{
    // Linking to itself would delete the very storages it is about to borrow.
    if (!source || source == this)
        return;
    // Whatever the segment showed before is dropped: a former link is only released, while
    // storages of its own are deleted.
    if (mLinked)
        UnlinkSegment(false);
    else
        DeleteStorages();
    mLinked = source;
    // Without this subscription the borrowed pointers would dangle once the source is destroyed.
    source->SegmentDeleted.Subscribe(
        ZOneArgDelegate<ZDataSegment, ZDataSegment, ZDataSegment&>(this, &ZDataSegment::OnDataSegmentDeleted));
    // The pointers are copied, not the data: both segments work on the same storages, and a value
    // changed through one is changed for the other.
    mDependent = source->mDependent;
    mIndependent = source->mIndependent;
}

// Ends the link. With cloneStorages the segment keeps the data as copies of its own; without it
// the segment is left with no storages.
void ZDataSegment::UnlinkSegment(bool cloneStorages)
{
    if (!mLinked)
        return;
    // The delegate is built from the same object and method as in LinkSegment, so that it matches
    // the one subscribed there.
    mLinked->SegmentDeleted.Unsubscribe(
        ZOneArgDelegate<ZDataSegment, ZDataSegment, ZDataSegment&>(this, &ZDataSegment::OnDataSegmentDeleted));
    mLinked = nullptr;
    if (cloneStorages) {
        // The clones belong to this segment; with mLinked already null, the destructor will delete
        // them.
        mDependent = mDependent ? mDependent->Clone() : nullptr;
        mIndependent = mIndependent ? mIndependent->Clone() : nullptr;
    } else {
        // The storages are only forgotten here, since the source owns them.
        mDependent = mIndependent = nullptr;
    }
}

void ZDataSegment::OnDataSegmentDeleted(ZDataSegment&)
{
    // Runs while the source is being destroyed. Storages and link are cleared before the owner is
    // told, so if the owner deletes this segment, its destructor finds neither a link to release
    // nor borrowed storages to delete. No member may be used after the notification.
    mDependent = mIndependent = nullptr;
    mLinked = nullptr;
    if (mOwner)
        mOwner->NotifyLinkedSegmentDeleted(*this); // may delete this segment
}

// ---- XML ----

IDataStorage* ZDataSegment::CreateStorageForType(int type, bool dependent, const QDomElement& element)
{
    // The caller owns the new storage. A type that is not listed gives null, and callers must
    // allow for that.
    switch (type) {
    case ZData::DataStorageType::DataCache:
        if (element.hasAttribute(kBufferType) && element.attribute(kBufferType).toInt() == -1)
            return new ZStringCache();
        return new ZDataCache();
    case ZData::DataStorageType::IntervalCache: return new ZIntervalCache();
    case ZData::DataStorageType::ModelRangeCache: return new ZModelRangeCache();
    case ZData::DataStorageType::IndexCache: return new ZIndexCache();
    case ZData::DataStorageType::StringCache: return new ZStringCache();
    case ZData::DataStorageType::RunParameterReferenceCache:
        // Parameter references exist on the dependent side only; asked for the independent side,
        // this gives no storage.
        return dependent ? new ZParameterReferenceCache() : nullptr;
    default: return nullptr;
    }
}

// Writes one child element for each storage present. A missing storage leaves no element, and Open
// then does not touch that side.
void ZDataSegment::Save(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    const std::pair<const QString*, IDataStorage*> parts[] = {{&kDependentElement, mDependent},
                                                              {&kIndependentElement, mIndependent}};
    for (const auto& part : parts) {
        if (!part.second)
            continue;
        QDomElement child = document.createElement(*part.first);
        // The type number goes on the element itself because Open must know which class to create
        // before the storage can read its own content.
        child.setAttribute(kStorageType, int(part.second->GetStorageType()));
        part.second->Save(child);
        element.appendChild(child);
    }
}

void ZDataSegment::Open(QDomElement& element)
{
    // Must come before the deletions below: while linked, the pointers name the source's storages.
    // Unlinking without clones sets them to null.
    if (mLinked)
        UnlinkSegment(false);
    QDomElement dependent = element.firstChildElement(kDependentElement);
    if (!dependent.isNull()) {
        delete mDependent;
        // A missing type attribute counts as type 0. When the type gives no storage, the old one
        // is gone all the same and this side stays null.
        mDependent = CreateStorageForType(dependent.attribute(kStorageType, QStringLiteral("0")).toInt(), true,
                                          dependent);
        if (mDependent)
            mDependent->Open(dependent);
    }
    QDomElement independent = element.firstChildElement(kIndependentElement);
    // Each side is replaced on its own, so an element holding only one of the two children leaves
    // the other storage as it was.
    if (!independent.isNull()) {
        delete mIndependent;
        mIndependent = CreateStorageForType(independent.attribute(kStorageType, QStringLiteral("0")).toInt(),
                                            false, independent);
        if (mIndependent)
            mIndependent->Open(independent);
    }
}
