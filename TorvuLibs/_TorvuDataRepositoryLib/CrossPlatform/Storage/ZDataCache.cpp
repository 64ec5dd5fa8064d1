/*
 * Keeps numbers as fixed 12-byte records in a mapped file and reads, searches, appends, inserts,
 * overwrites and deletes them by index. mCount and mWritePos both describe the end of the stored
 * run and have to agree after a change, while mNonPreviewCount and mWordBits summarise the state
 * words and are adjusted on writes or recounted by CountNonPreview. Changes to numbers or
 * positions set mSortState back to SortUnknown, and CheckSort works it out again before the index
 * searches. StageAppend can write records ahead behind the last value, and WriteKeptCounted takes
 * them over when the matching append arrives.
 */
#include "Storage/ZDataCache.h"
#include "Storage/ZStorageReadAs.h"
#include "Storage/ZStorageRecord.h"

#include "Numerics/ZDoubleHelper.h"
#include "Xml/DomUtils.h"

#include <QDomElement>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

using ZData::DataError;

namespace {

// Save writes and Open reads the offset under this name, so changing it would lose the offset of
// projects already saved.
const QString kOffset = QStringLiteral("DataOffsetValue");
const unsigned int kRecord = ZStorageRecord::kSize;
// IsPreviewAt in the header spells the same bit as 0x400u; the two have to change together.
const unsigned int kPreview = 0x400u;
const unsigned int kExcluded = 0x20000u;

// The previews among n records from at on, one record after the other: the
// vector form of this loop gathers the words of the 12-byte records through
// the stack and stalls on every group of them.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
unsigned int CountPreviewRecords(const unsigned char* at, unsigned int n)
{
    unsigned int count = 0;
    for (unsigned int i = 0; i < n; ++i, at += kRecord)
        count += (ZStorageRecord::Word(at) & kPreview) ? 1u : 0u;
    return count;
}

} // namespace

// Numbers grow at the end of the file a few records at a time: the fresh pages
// ahead of them are readied in one write rather than by a trap each.
ZDataCache::ZDataCache() : ZStorageCacheBase()
{
    SetWriteFreshBytesAhead(true);
}

ZDataCache::ZDataCache(bool keepTrailingEmptyValues) : ZStorageCacheBase(keepTrailingEmptyValues)
{
    SetWriteFreshBytesAhead(true);
}

void ZDataCache::WriteRecord(unsigned char* at, unsigned int word, double number)
{
    ZStorageRecord::Write(at, word, number);
}

unsigned int ZDataCache::ReadWord(const unsigned char* at)
{
    return ZStorageRecord::Word(at);
}

double ZDataCache::ReadNumber(const unsigned char* at)
{
    return ZStorageRecord::Number(at);
}

double ZDataCache::StoredComparable(unsigned int index) const
{
    // The offset is left out here. CheckSort compares stored numbers with each other and does not
    // need it; BinarySearch adds it before comparing with a value from outside.
    const unsigned char* at = GetDataPtr(index);
    if ((ReadWord(at) & ZDataValue::kKindMask) == ZDataValue::KindImaginary)
        return ZDoubleHelper::Nan;
    return ReadNumber(at);
}

void ZDataCache::CountNonPreview()
{
    // Both summaries are built afresh over mCount records, so mCount has to be right before the
    // call. Afterwards mWordBits holds exactly the bits in use, without leftovers of overwritten
    // or deleted records.
    unsigned int n = 0;
    unsigned int words = 0;
    for (unsigned int i = 0; i < mCount; ++i) {
        const unsigned int word = ReadWord(GetDataPtr(i));
        n += (word & kPreview) ? 0u : 1u;
        words |= word;
    }
    mNonPreviewCount = n;
    mWordBits = words;
    mWordBitsKnown = true;
}

// ---- reading ----

DataError::Enum ZDataCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    if (index >= mCount) {
        // A caller that ignores the error finds an empty value rather than what the variable held
        // before.
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = ZStorageRecord::Read(GetDataPtr(index), mOffset);
    return DataError::NoError;
}

DataError::Enum ZDataCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    return ZStorageReadAs::Value<ZDataValue>(*this, index, value);
}

DataError::Enum ZDataCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZDataValue>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    // count goes in as the number wanted and comes out as the number read: with 10 values, first 8
    // and count 5 it becomes 2. The check above keeps mCount - first from wrapping.
    count = std::min(count, mCount - first);
    values.resize(int(count));
    ZStorageRecord::Decode(GetDataPtr(first), count, mOffset, values.data());
    return DataError::NoError;
}

DataError::Enum ZDataCache::ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const
{
    const unsigned int wanted = count;
    // count is cleared first, so the error return reports nothing read. A request for no values
    // succeeds even when first lies behind the end.
    count = 0;
    if (wanted == 0)
        return DataError::NoError;
    if (first >= mCount)
        return DataError::InvalidIndex;
    // The records where they lie: the reader decodes them as it goes.
    count = std::min(wanted, mCount - first);
    // The block points into the mapping instead of holding a copy, so it is good only while those
    // records stay in place. While the union of the state bits is not known, kAnyWord is passed in
    // its stead.
    sink.Take(ZDataBlock::OfRecords(GetDataPtr(first), count, mOffset,
                                    mWordBitsKnown ? mWordBits : ZDataBlock::kAnyWord));
    return DataError::NoError;
}

DataError::Enum ZDataCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZStringValue>& values) const
{
    return ZStorageReadAs::Range<ZDataValue>(*this, first, count, values);
}

// ---- searching ----

quint32 ZDataCache::GetIndexOfData(const ZDataValue& value)
{
    for (unsigned int i = 0; i < mCount; ++i) {
        const ZDataValue stored = ZStorageRecord::Read(GetDataPtr(i), mOffset);
        // Empty values match nothing, not even an empty value sought. The scan needs no sorted
        // data and gives the lowest index that matches within mEpsilon.
        if (stored.IsEmpty() || value.IsEmpty())
            continue;
        if (ZDoubleHelper::Compare(stored.GetValue(), value.GetValue(), mEpsilon) == 0)
            return i;
    }
    return kNoIndex;
}

void ZDataCache::CheckSort()
{
    if (mSortState.load() != SortUnknown)
        return;
    // An empty cache stays at SortUnknown after the check; FindIndexForValue relies on this to
    // tell it from unsorted data.
    if (mCount == 0)
        return;
    if (mCount == 1) {
        mSortState.store(Ascending);
        return;
    }
    // The first pair sets the direction and each later pair has to keep it. 1, 2, 3 ends as
    // Ascending and 3, 2, 1 as Descending, while 1, 2, 2 is Unsorted because neighbours equal
    // within mEpsilon break the strict order. An empty value anywhere among two or more also makes
    // it Unsorted.
    int state = SortUnknown;
    if ((ReadWord(GetDataPtr(0)) & ZDataValue::kKindMask) == ZDataValue::KindEmpty) {
        mSortState.store(Unsorted);
        return;
    }
    double previous = StoredComparable(0);
    for (unsigned int i = 1; i < mCount && state != Unsorted; ++i) {
        if ((ReadWord(GetDataPtr(i)) & ZDataValue::kKindMask) == ZDataValue::KindEmpty) {
            state = Unsorted;
            break;
        }
        const double current = StoredComparable(i);
        const int c = ZDoubleHelper::Compare(previous, current, mEpsilon);
        if (c == 0)
            state = Unsorted;
        else if (state == SortUnknown)
            state = c < 0 ? Ascending : Descending;
        else if ((state == Ascending && c > 0) || (state == Descending && c < 0))
            state = Unsorted;
        previous = current;
    }
    mSortState.store(state);
}

bool ZDataCache::CheckSortedAscending()
{
    // Only a known negative answer is taken from the cache; a cached Ascending is checked again
    // over the records.
    const int state = mSortState.load();
    if (state == Unsorted || state == Descending)
        return false;
    // A failed scan leaves SortUnknown rather than Unsorted, since it shows only that the data
    // does not ascend. CheckSort can still find it Descending.
    mSortState.store(SortUnknown);
    if (mCount == 0)
        return false;
    for (unsigned int i = 1; i < mCount; ++i)
        if (ZDoubleHelper::Compare(ReadNumber(GetDataPtr(i - 1)), ReadNumber(GetDataPtr(i)), mEpsilon) >= 0)
            return false;
    mSortState.store(Ascending);
    return true;
}

bool ZDataCache::BinarySearch(const ZDataValue& value, unsigned int& index) const
{
    // The data has to be strictly ascending, which callers establish through CheckSort. On a miss
    // index is the place where the value would be inserted, here 0 for an empty cache.
    if (mCount == 0) {
        index = 0;
        return false;
    }
    // The stored values carry the offset when they are compared.
    const double sought = value.GetValue();
    unsigned int low = 0;
    unsigned int high = mCount - 1;
    for (;;) {
        // Adding half the distance to low avoids the overflow that low + high could have.
        const unsigned int middle = low + (high - low) / 2;
        const int c = ZDoubleHelper::Compare(StoredComparable(middle) + mOffset, sought, mEpsilon);
        if (c == 0) {
            index = middle;
            return true;
        }
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
        // With 10, 20, 30 stored, 25 moves low to 2 and then high to 1, and the miss reports 2.
        // For 5, high goes to 0 and then wraps to 0xFFFFFFFF; high < low would not notice that,
        // hence the separate test.
        if (high == 0xFFFFFFFFu || high < low) {
            index = low;
            return false;
        }
    }
}

quint32 ZDataCache::FindIndexForValue(const ZDataValue& value, bool& found)
{
    CheckSort();
    const int state = mSortState.load();
    // After CheckSort only an empty cache is still unknown, so the answer is a miss with insertion
    // at 0.
    if (state == SortUnknown) {
        found = false;
        return 0;
    }
    // Data that does not ascend is reported by kNoIndex alone; found keeps the value the caller
    // gave it.
    if (state != Ascending)
        return kNoIndex;
    unsigned int index = 0;
    found = BinarySearch(value, index);
    return index;
}

quint32 ZDataCache::GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist)
{
    CheckSort();
    quint32 index = kNoIndex;
    if (mCount > 0 && mSortState.load() == Ascending) {
        unsigned int at = 0;
        const bool found = BinarySearch(value, at);
        // A miss gives the insertion place, which is the next larger value; one less is the next
        // smaller. With 10, 20, 30 stored, 25 gives 2 with next and 1 without. Below the first
        // value, at - 1 wraps to 0xFFFFFFFF.
        index = at;
        if (!found && !next)
            index = at - 1;
    }
    // Above the last value the insertion place equals mCount, where nothing is stored: 35 in 10,
    // 20, 30 gives 3, which mustExist turns into kNoIndex. The wrapped index from below the first
    // value is caught here too.
    if (mustExist && index != kNoIndex && index >= mCount)
        return kNoIndex;
    return index;
}

// ---- appending ----

bool ZDataCache::StageAppend(const ZDataValue* values, unsigned int from, unsigned int n)
{
    // A staging goes on only from the same memory, behind the same last value and exactly where
    // the previous one stopped. Anything else starts over, and then from has to be 0 to pass the
    // next test.
    if (mStaged.count == 0 || mStaged.source != values || mStaged.at != mCount || mStaged.count != from)
        mStaged = Staged();
    if (n == 0 || from != mStaged.count || !EnsureCapacity(mCount + from + n)) {
        mStaged = Staged();
        return false;
    }
    unsigned int kept = 0;
    // takeStaged is false because the default would end the staging that this call is extending.
    if (!WriteKeptCounted(mCount + from, values + from, n, kept, false)) {
        mStaged = Staged();
        return false;
    }
    // mCount and mWritePos stay as they are, so the new records lie behind the end and no read by
    // index reaches them. Staging 0 to 99 and then 100 to 149 leaves count at 150 for the append
    // to take over.
    mStaged.source = values;
    mStaged.at = mCount;
    mStaged.count += n;
    mStaged.kept += kept;
    return true;
}

bool ZDataCache::WriteKeptCounted(unsigned int index, const ZDataValue* values, unsigned int n, unsigned int& kept,
                                  bool takeStaged)
{
    // The staged records of these very values are in place already.
    unsigned int skipped = 0;
    unsigned int skippedKept = 0;
    if (takeStaged) {
        // Staged records are taken only if they begin this very range at the present end and all
        // of them belong to it. A range shorter than the staging is written in full.
        if (mStaged.count > 0 && mStaged.source == values && mStaged.at == index && index == mCount
            && n >= mStaged.count) {
            skipped = mStaged.count;
            skippedKept = mStaged.kept;
        }
        // The staging ends whether it matched or not, since the records written now may lie over
        // it.
        mStaged = Staged();
    }
    // With 150 of 200 values staged, writing starts 150 records further on with 50 values left,
    // and the count starts from the kept values among those 150.
    index += skipped;
    values += skipped;
    n -= skipped;
    unsigned int counted = skippedKept;
    unsigned int noted = 0;
    const bool written = WriteEncodedRecords(
        index, n, [values, &counted, &noted](unsigned char* at, unsigned int first, unsigned int count) {
            // first counts from the values still to be written, not from the start of the storage.
            // counted and noted are shared by reference, so they add up if the range is written in
            // several pieces.
            ZStorageRecord::EncodeCounted(at, values + first, count, kPreview, counted, noted);
        });
    // Staged records count too: the storage may hold them soon.
    NoteWords(noted);
    kept = counted;
    return written;
}

void ZDataCache::PutAtEnd(const ZDataValue& value)
{
    // The argument is the byte length the storage will have after the store: with 3 records it is
    // 36 + 12 = 48. The announcement has to come before the bytes are touched.
    BeforeMappedStores(quint64(mWritePos - mStart) + kRecord);
    WriteRecord(mWritePos, value.GetState(), value.GetNumber());
    NoteWords(value.GetState());
    mWritePos += kRecord;
    ++mCount;
    if (!(value.GetState() & kPreview))
        ++mNonPreviewCount;
}

unsigned int ZDataCache::Overwrite(unsigned int index, const ZDataValue& value)
{
    unsigned char* at = GetDataPtr(index);
    // The old word has to be read before the record is written over, both for the kept count and
    // for the caller. Resetting the sort state is left to the caller.
    const unsigned int oldWord = ReadWord(at);
    WriteRecord(at, value.GetState(), value.GetNumber());
    NoteWords(value.GetState());
    const bool oldPreview = (oldWord & kPreview) != 0;
    const bool newPreview = (value.GetState() & kPreview) != 0;
    if (oldPreview && !newPreview)
        ++mNonPreviewCount;
    else if (!oldPreview && newPreview)
        --mNonPreviewCount;
    return oldWord;
}

DataError::Enum ZDataCache::AddData(const ZDataValue& value)
{
    mStaged = Staged();
    // The room has to be there before PutAtEnd, which stores without a check. On failure the count
    // and the stored values are unchanged.
    if (!EnsureCapacity(mCount))
        return DataError::FileSystemError;
    PutAtEnd(value);
    mSortState.store(SortUnknown);
    return DataError::NoError;
}

DataError::Enum ZDataCache::AddDataRange(QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return DataError::NoError;
    const unsigned int n = unsigned(values.size());
    if (!EnsureCapacity(mCount + n))
        return DataError::FileSystemError;
    unsigned int kept = 0;
    // The staging is not dropped beforehand as in AddData, because this is the call that uses it
    // up. Count and write position move only after the write succeeded, so a failed one leaves the
    // stored run at its old length.
    if (!WriteKeptCounted(mCount, values.constData(), n, kept))
        return DataError::FileSystemError;
    mCount += n;
    mNonPreviewCount += kept;
    mWritePos = GetDataPtr(mCount);
    mSortState.store(SortUnknown);
    return DataError::NoError;
}

DataError::Enum ZDataCache::AddRawDataRange(double* begin, double* end, int count, int stride,
                                            unsigned int attributes)
{
    mStaged = Staged();
    if (count <= 0 || stride <= 0 || begin >= end)
        return DataError::NoError;
    // Room is made for the full count, although fewer values may follow from the distance between
    // begin and end.
    if (!EnsureCapacity(mCount + unsigned(count)))
        return DataError::FileSystemError;
    // The kind bits of the caller's attributes are masked out and replaced by KindReal. One word
    // serves the whole range, so the values are either all previews or all kept.
    const unsigned int word = (attributes & ZDataValue::kAttributeMask) | ZDataValue::KindReal;
    const bool preview = (word & kPreview) != 0;
    NoteWords(word);
    // Every stride-th double from begin while it lies before end, never more than count of them.
    const quint64 span = quint64(end - begin);
    // Rounded up, so that a last step shorter than the stride still yields its first double: 10
    // doubles with stride 3 give (10 + 2) / 3 = 4, at offsets 0, 3, 6 and 9.
    const quint64 available = (span + quint64(stride) - 1) / quint64(stride);
    const unsigned int n = unsigned(std::min<quint64>(available, quint64(count)));
    const double* from = begin;
    const bool written = WriteEncodedRecords(
        mCount, n, [from, stride, word](unsigned char* at, unsigned int first, unsigned int k) {
            // Each piece finds its own start from first; the product is taken in the signed
            // pointer width, so it does not wrap at 32 bits.
            const double* p = from + qptrdiff(first) * stride;
            for (unsigned int i = 0; i < k; ++i, p += stride, at += kRecord)
                ZStorageRecord::Write(at, word, *p);
        });
    if (!written)
        return DataError::FileSystemError;
    mCount += n;
    mWritePos = GetDataPtr(mCount);
    if (!preview)
        mNonPreviewCount += n;
    mSortState.store(SortUnknown);
    return DataError::NoError;
}

// ---- inserting ----

DataError::Enum ZDataCache::InsertDataAtIndex(unsigned int index, const ZDataValue& value)
{
    mStaged = Staged();
    // The larger of the two is the index of the last record afterwards: mCount when the tail moves
    // up by one, index when a gap is filled first.
    if (!EnsureCapacity(std::max(mCount, index)))
        return DataError::FileSystemError;
    if (index < mCount) {
        unsigned char* at = GetDataPtr(index);
        BeforeMappedStores(quint64(mWritePos - mStart) + kRecord);
        // Source and target overlap, which memmove allows. The tail has to move before the new
        // record is written over its old place.
        std::memmove(at + kRecord, at, size_t(mWritePos - at));
        WriteRecord(at, value.GetState(), value.GetNumber());
        NoteWords(value.GetState());
        mWritePos += kRecord;
        mCount = GetStoredValueCount();
        if (!(value.GetState() & kPreview))
            ++mNonPreviewCount;
        mSortState.store(SortUnknown);
        return DataError::NoError;
    }
    // Inserting behind the end fills the gap with default values: with 3 stored and index 5, two
    // go to 3 and 4 and the value lands at 5. If an append fails, the fillers already added stay.
    while (mCount < index) {
        const DataError::Enum result = AddData(ZDataValue());
        if (result != DataError::NoError)
            return result;
    }
    return AddData(value);
}

DataError::Enum ZDataCache::InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values)
{
    mStaged = Staged();
    if (values.isEmpty())
        return DataError::NoError;
    const unsigned int n = unsigned(values.size());
    // This is the index of the last record afterwards: 5 stored, 3 inserted at 2 gives 3 + 5 - 1 =
    // 7.
    if (!EnsureCapacity(n + std::max(mCount, index) - 1))
        return DataError::FileSystemError;
    mSortState.store(SortUnknown);
    unsigned int added = 0;
    if (index < mCount) {
        unsigned char* at = GetDataPtr(index);
        BeforeMappedStores(quint64(mWritePos - mStart) + quint64(n) * kRecord);
        // The tail moves up by n records, overlapping itself if it is longer than that, and the
        // freed room is then filled from values.
        std::memmove(at + n * kRecord, at, size_t(mWritePos - at));
        ZStorageRecord::Encode(at, values.constData(), n);
        mWritePos += n * kRecord;
    } else {
        BeforeMappedStores(quint64(index) * kRecord);
        // The gap up to index is filled with records of word 0. They lack the preview bit, so each
        // is counted in added as a kept value; at index equal to mCount the loop does nothing.
        while (unsigned(mWritePos - mStart) < index * kRecord) {
            WriteRecord(mWritePos, 0, 0.0);
            mWritePos += kRecord;
            ++added;
        }
        if (!WriteRecordsAt(unsigned(mWritePos - mStart) / kRecord, values.constData(), n)) {
            // The fillers are already behind the old end, so count and kept count take them in
            // although the values themselves were not written.
            mCount = GetStoredValueCount();
            mNonPreviewCount += added;
            return DataError::FileSystemError;
        }
        mWritePos += n * kRecord;
    }
    unsigned int words = 0;
    // added may already hold the fillers of the gap; the kept values of the range are counted on
    // top. qAsConst keeps the loop from detaching a shared vector.
    for (const ZDataValue& value : qAsConst(values)) {
        if (!(value.GetState() & kPreview))
            ++added;
        words |= value.GetState();
    }
    NoteWords(words);
    mCount = GetStoredValueCount();
    mNonPreviewCount += added;
    return DataError::NoError;
}

// ---- modifying ----

DataError::Enum ZDataCache::ModifyDataAtIndex(unsigned int index, const ZDataValue& value)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    mSortState.store(SortUnknown);
    const unsigned int oldWord = Overwrite(index, value);
    // Only a value that becomes empty here can start the trimming; writing an empty value over an
    // empty one leaves the end alone.
    if ((oldWord & ZDataValue::kKindMask) != ZDataValue::KindEmpty && value.IsEmpty())
        DeleteTrailingEmptyValues();
    return DataError::NoError;
}

DataError::Enum ZDataCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values)
{
    mSortState.store(SortUnknown);
    const unsigned int n = unsigned(values.size());
    if (n == 0)
        return DataError::NoError;
    // The sum is taken in 64 bits so that it cannot wrap and pass for a range inside the stored
    // values.
    if (quint64(mCount) < quint64(first) + n && !EnsureCapacity(first + n))
        return DataError::FileSystemError;
    // Read only: a vector shared with the caller would otherwise be copied whole first.
    const QVector<ZDataValue>& in = values;
    // The range splits at the end of the stored values: with 10 stored, first 8 and 5 values, 2
    // are overwritten and 3 appended.
    const unsigned int inside = first < mCount ? std::min(n, mCount - first) : 0u;
    // The kept count and the last clearing follow the values overwritten, as one at a time would.
    bool lastWasCleared = false;
    int keptChange = 0;
    if (inside > 0) {
        // The staging is dropped only when stored values are overwritten. A range starting exactly
        // at the end skips this block, and WriteKeptCounted below can still take over its staged
        // records.
        mStaged = Staged();
        // Per value the kept count gains one where a preview is overwritten
        // by a kept value and loses one the other way round: in all, the
        // previews overwritten less the previews written.
        const ZDataValue* value = in.constData();
        int written = 0;
        unsigned int words = 0;
        for (unsigned int k = 0; k < inside; ++k) {
            written += (value[k].GetState() & kPreview) ? 1 : 0;
            words |= value[k].GetState();
        }
        NoteWords(words);
        // The old records have to be read before WriteRecordsAt replaces them, and so does the
        // last old word below. Three previews overwritten by a range holding one preview give 3 -
        // 1 = 2 more kept values.
        keptChange = int(CountPreviewRecords(GetDataPtr(first), inside)) - written;
        const unsigned int lastOld = ZStorageRecord::Word(GetDataPtr(first + inside - 1));
        lastWasCleared =
            (lastOld & ZDataValue::kKindMask) != ZDataValue::KindEmpty && value[inside - 1].IsEmpty();
    }
    if (!WriteRecordsAt(first, in.constData(), inside))
        return DataError::FileSystemError;
    mNonPreviewCount = unsigned(int(mNonPreviewCount) + keptChange);
    if (inside == n) {
        if (lastWasCleared)
            DeleteTrailingEmptyValues();
        return DataError::NoError;
    }
    BeforeMappedStores(quint64(first) * kRecord);
    // Runs only if first lies behind the end; the filler records have word 0 and therefore count
    // as kept.
    while (mCount < first) {
        WriteRecord(mWritePos, 0, 0.0);
        mWritePos += kRecord;
        ++mCount;
        ++mNonPreviewCount;
    }
    const unsigned int rest = n - inside;
    unsigned int kept = 0;
    if (!WriteKeptCounted(mCount, in.constData() + inside, rest, kept))
        return DataError::FileSystemError;
    mNonPreviewCount += kept;
    mCount += rest;
    mWritePos = GetDataPtr(mCount);
    return DataError::NoError;
}

// ---- deleting ----

DataError::Enum ZDataCache::DeleteDataAtIndex(unsigned int index)
{
    mStaged = Staged();
    if (index >= mCount)
        return DataError::InvalidIndex;
    mSortState.store(SortUnknown);
    unsigned char* at = GetDataPtr(index);
    // Looked at before the move, which puts the next record in this place.
    if (!IsPreviewAt(index))
        --mNonPreviewCount;
    // Moves what lies behind the deleted record; for the last one the length is 0.
    std::memmove(at, at + kRecord, size_t(mWritePos - at - kRecord));
    --mCount;
    mWritePos = GetDataEnd();
    // The value now at the end may be empty. While DeleteTrailingEmptyValues is itself deleting,
    // mTrimming makes this call return at once.
    DeleteTrailingEmptyValues();
    return DataError::NoError;
}

DataError::Enum ZDataCache::DeleteDataRange(unsigned int first, unsigned int last)
{
    mStaged = Staged();
    if (last < first || first >= mCount)
        return DataError::InvalidIndex;
    mSortState.store(SortUnknown);
    // last is inclusive and is cut to the stored values: with 10 stored, 7 to 20 removes 7, 8 and
    // 9. The source then lies at the end and nothing is moved.
    last = std::min(last, mCount - 1);
    unsigned char* from = GetDataPtr(last + 1);
    std::memmove(GetDataPtr(first), from, size_t(mWritePos - from));
    mCount -= last - first + 1;
    mWritePos = GetDataEnd();
    DeleteTrailingEmptyValues();
    // The deleted records were not looked at one by one, so the kept count is stale until this
    // recount. It comes after the trimming, whose own decrements it replaces.
    CountNonPreview();
    return DataError::NoError;
}

void ZDataCache::DeleteTrailingEmptyValues()
{
    mStaged = Staged();
    if (mKeepTrailingEmptyValues || mTrimming)
        return;
    // DeleteDataAtIndex calls back into this method. Without the flag each removal would start a
    // nested trimming, as deep as there are empty values at the end.
    mTrimming = true;
    // Only the kind bits decide, so an empty value goes whether or not it is a preview or
    // excluded.
    while (mCount > 0 && (ReadWord(GetDataPtr(mCount - 1)) & ZDataValue::kKindMask) == ZDataValue::KindEmpty)
        DeleteDataAtIndex(mCount - 1);
    mTrimming = false;
}

// ---- exclusion ----

DataError::Enum ZDataCache::ChangeExclusion(unsigned int first, unsigned int count, bool exclude,
                                            QVector<IncludeExcludeRecoveryRec>& records)
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    // Added in 64 bits, so a very large count means up to the last value instead of wrapping
    // round.
    const unsigned int end = unsigned(std::min<quint64>(quint64(first) + count, mCount));
    // Including only clears bits, and the union may hold more than the records do, so only
    // excluding has to be noted.
    if (exclude)
        NoteWords(kExcluded);
    // The write callback replaces just the word of a record. The numbers and their order stay,
    // which is why the sort state is not reset.
    ChangeExclusionBits(
        first, end, exclude, kExcluded, [this](unsigned int i) { return ReadWord(GetDataPtr(i)); },
        [this](unsigned int i, unsigned int word) { qToLittleEndian<quint32>(word, GetDataPtr(i)); }, records);
    return DataError::NoError;
}

DataError::Enum ZDataCache::ExcludeDataRange(unsigned int first, unsigned int count,
                                             QVector<IncludeExcludeRecoveryRec>& records)
{
    return ChangeExclusion(first, count, true, records);
}

DataError::Enum ZDataCache::IncludeDataRange(unsigned int first, unsigned int count,
                                             QVector<IncludeExcludeRecoveryRec>& records)
{
    return ChangeExclusion(first, count, false, records);
}

bool ZDataCache::HasExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnyInRange(first, last, [this](unsigned int i) { return (ReadWord(GetDataPtr(i)) & kExcluded) != 0; });
}

bool ZDataCache::HasNonExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnyInRange(first, last, [this](unsigned int i) { return (ReadWord(GetDataPtr(i)) & kExcluded) == 0; });
}

// ---- preview data ----

void ZDataCache::ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last)
{
    // Both stay at 0xFFFFFFFF when there is no preview. Otherwise they span the first to the last
    // one converted, and kept values may lie between them.
    first = last = 0xFFFFFFFFu;
    mSortState.store(SortUnknown);
    if (mCount == 0)
        return;
    unsigned int words = 0;
    for (unsigned int i = 0; i < mCount; ++i) {
        unsigned char* at = GetDataPtr(i);
        const unsigned int word = ReadWord(at);
        // Every record is visited, so the union is collected anew without the preview bit and is
        // exact afterwards.
        words |= word & ~kPreview;
        if (word & kPreview) {
            if (first == 0xFFFFFFFFu)
                first = i;
            last = i;
            qToLittleEndian<quint32>(word & ~kPreview, at);
        }
    }
    mNonPreviewCount = mCount;
    mWordBits = words;
    mWordBitsKnown = true;
}

void ZDataCache::DeleteAllPreviewData(unsigned int& first, unsigned int& last)
{
    mStaged = Staged();
    first = last = 0xFFFFFFFFu;
    mSortState.store(SortUnknown);
    if (mCount == 0)
        return;
    unsigned int i = 0;
    while (i < mCount && !IsPreviewAt(i))
        ++i;
    if (i == mCount)
        return;
    // first and last report the run of previews found, both inclusive, as the indices were before
    // the deletion.
    first = i;
    while (i + 1 < mCount && IsPreviewAt(i + 1))
        ++i;
    last = i;
    unsigned char* from = GetDataPtr(last + 1);
    std::memmove(GetDataPtr(first), from, size_t(mWritePos - from));
    mWritePos -= (last - first + 1) * kRecord;
    // The count follows from the moved write position, and it has to be right before the trimming
    // and the recount, which both go by mCount.
    mCount = GetIndexOfByteOffset(unsigned(mWritePos - mStart));
    DeleteTrailingEmptyValues();
    CountNonPreview();
}

// ---- raw writes of the data transport ----

void ZDataCache::ReviewExistingRawDataBytesAfterWrite(unsigned int count)
{
    AfterOutsideStores(quint64(count) * kRecord);
    // Set before CountNonPreview, which goes over mCount records.
    mCount = count;
    CountNonPreview();
    mSortState.store(SortUnknown);
}

void ZDataCache::ReviewNewRawDataBytesAfterWrite(unsigned char* from, unsigned char* to)
{
    mStaged = Staged();
    if (mStart && to > mStart)
        AfterOutsideStores(quint64(to - mStart));
    unsigned char* at = from;
    // Only whole records are taken: 30 bytes give 2 records, and mWritePos ends 24 bytes behind
    // from. The records are added to the present count, so from has to be the old end of the data.
    for (; at + kRecord <= to; at += kRecord) {
        const unsigned int word = ReadWord(at);
        ++mCount;
        if (!(word & kPreview))
            ++mNonPreviewCount;
        NoteWords(word);
    }
    mWritePos = at;
    mSortState.store(SortUnknown);
}

// ---- whole storage ----

IDataStorage* ZDataCache::Clone()
{
    auto* clone = static_cast<ZDataCache*>(ZStorageCacheBase::Clone());
    // The kept count and the state bits of the clone are worked out from its own records.
    if (clone)
        clone->CountNonPreview();
    return clone;
}

void ZDataCache::ClearCache()
{
    mStaged = Staged();
    ZStorageCacheBase::ClearCache();
    mSortState.store(SortUnknown);
    mNonPreviewCount = 0;
    // Without records the union is 0 and known, even if it was unknown after Open.
    mWordBits = 0;
    mWordBitsKnown = true;
}

int ZDataCache::RemoveStorage(bool deleteFile)
{
    mStaged = Staged();
    const int result = ZStorageCacheBase::RemoveStorage(deleteFile);
    mSortState.store(SortUnknown);
    mNonPreviewCount = 0;
    mWordBits = 0;
    mWordBitsKnown = true;
    return result;
}

void ZDataCache::Save(QDomElement& element)
{
    ZStorageCacheBase::Save(element);
    DomUtils::WriteDouble(element, kOffset, mOffset);
}

void ZDataCache::Open(QDomElement& element)
{
    mStaged = Staged();
    ZStorageCacheBase::Open(element);
    DomUtils::ReadDouble(element, kOffset, mOffset);
    // Every opened record is taken as kept without being read. The state bits stay unknown, so
    // ReadBlocks passes kAnyWord until CountNonPreview or ConvertAllPreviewDataToKeptData has gone
    // over the records.
    mNonPreviewCount = mCount;
    mWordBitsKnown = false;
    mSortState.store(SortUnknown);
}
