/*
 * Holds texts in a list in memory and lays them out as back-to-back records in the file mapped by
 * the base class, from mStart to mWritePos. Reads are answered from the list, and the records
 * become values again when a file is opened. Most changes copy the list, alter it and pass the
 * copy to Commit, which rewrites the records or brings the copy back; appends and same-length
 * changes have shorter ways. A single-value change may also be held in memory, so the other
 * changes begin with WriteHeld. Whatever alters the list must keep mCount, mRecordStarts and the
 * kept numbers in step with it.
 */
#include "Storage/ZStringCache.h"

#include "Formatting/ZNumberFormatter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

using ZData::DataError;

namespace {

const unsigned int kExcluded = 0x20000u;
// The fixed part in front of the characters. The text's length in bytes sits at offset 4 as a
// little-endian qint32.
const unsigned int kHeader = 8;

// Two bytes for each UTF-16 unit: "abc" takes 8 + 6 = 14 bytes. The sums made with this must agree
// with what StoreValueInBuffer advances by, as room and record positions are worked out from them.
quint64 RecordBytes(const ZStringValue& value)
{
    return kHeader + 2 * quint64(value.GetText().size());
}

} // namespace

// ---- the numbers of the texts ----

ZStringCache::Number ZStringCache::Parse(const ZStringValue& text)
{
    const ZDataValue value(text);
    Number number;
    number.isNumber = !value.IsEmpty();
    number.value = value.GetValue();
    return number;
}

// The first reader parses under the mutex; later ones see the flag and take no lock. The acquire
// load pairs with the release store below, so a reader that sees the flag set also sees the
// finished list and its decimal point.
const std::vector<ZStringCache::Number>* ZStringCache::Numbers() const
{
    if (!mNumbersKept.load(std::memory_order_acquire)) {
        ZMutexLocker lock(&mNumbersMutex);
        // Asked again under the lock: another reader may have filled the list while this one
        // waited.
        if (!mNumbersKept.load(std::memory_order_relaxed)) {
            mNumbers.clear();
            mNumbers.reserve(mValues.size());
            for (const ZStringValue& text : mValues)
                mNumbers.push_back(Parse(text));
            mNumbersPoint = ZNumberFormatter::GetDecimalPoint();
            // Must stay the last step, since readers without the lock use the list as soon as they
            // see this flag.
            mNumbersKept.store(true, std::memory_order_release);
        }
    }
    // A reader must not parse anew here: other threads may still be reading the list through the
    // pointer they were given.
    if (mNumbersPoint != ZNumberFormatter::GetDecimalPoint())
        return nullptr;
    return &mNumbers;
}

bool ZStringCache::NumbersKept()
{
    if (!mNumbersKept.load(std::memory_order_acquire))
        return false;
    if (mNumbersPoint == ZNumberFormatter::GetDecimalPoint())
        return true;
    // Dropping is possible here, unlike in Numbers(), because changes run alone and no reader
    // holds the list.
    DropNumbers();
    return false;
}

void ZStringCache::DropNumbers()
{
    mNumbersKept.store(false, std::memory_order_release);
    mNumbers.clear();
    // clear() alone keeps the capacity; this asks for the memory back as well.
    mNumbers.shrink_to_fit();
}

// Texts grow at the end of the file a record at a time, as numbers do: the
// fresh pages ahead of them are readied in one write rather than by a trap each.
ZStringCache::ZStringCache() : ZStorageCacheBase()
{
    mValueSize = 12;
    SetWriteFreshBytesAhead(true);
}

ZStringCache::ZStringCache(bool keepTrailingEmptyValues) : ZStorageCacheBase(keepTrailingEmptyValues)
{
    mValueSize = kHeader;
    SetWriteFreshBytesAhead(true);
}

ZStringCache::~ZStringCache()
{
    // Has to happen in this body: the values and the base class with its mapping are still whole
    // here.
    WriteHeld();
}

void ZStringCache::Save(QDomElement& element)
{
    // Held changes exist only in memory, so they go into the file before the base class saves.
    WriteHeld();
    ZStorageCacheBase::Save(element);
}

int ZStringCache::RemoveStorage(bool deleteFile)
{
    WriteHeld();
    return ZStorageCacheBase::RemoveStorage(deleteFile);
}

void ZStringCache::HoldRewrites(bool hold)
{
    mHoldRewrites = hold;
    // The flag outlives a WriteHeld forced by some other call, so later changes can be held again
    // until the hold is ended here.
    if (!hold)
        WriteHeld();
}

// HoldModify refuses a change that would outgrow the mapped room, so the mirroring needs no growth
// here and its answer is not looked at.
void ZStringCache::WriteHeld()
{
    if (!mHeld)
        return;
    mHeld = false;
    // The records fit in the file's room as they are.
    MirrorMixedStorageToFixedStorage();
}

// Takes the change into the list and moves mWritePos to the new end, leaving the records before it
// stale until WriteHeld. On false the value is unchanged, and the caller writes what is already
// held and takes the ordinary way.
bool ZStringCache::HoldModify(unsigned int index, const ZStringValue& value)
{
    if (!mHoldRewrites || !mStart || index >= mValues.size())
        return false;
    if (!mHeld) {
        // Only a file that holds the values so far, record after record.
        quint64 total = 0;
        for (const ZStringValue& v : mValues)
            total += RecordBytes(v);
        // An end that differs from the sum of the records means that the file does not match the
        // list, so the change is not held. Once holding, mHeldBytes carries the sum on and the
        // list is not walked again.
        if (mWritePos != mStart + total)
            return false;
        mHeldBytes = total;
    }
    const quint64 before = mHeldBytes;
    const quint64 after = before - RecordBytes(mValues[index]) + RecordBytes(value);
    // Growing the file is left to the change itself, which may fail.
    if (after > quint64(mMapEnd - mStart))
        return false;
    BeforeMappedStores(after);
    // Example: records of 14, 16 and 12 bytes end at 42, and the second shrinks to 10, so the new
    // end is 36. The loop steps back one record to offset 30, that record is rebuilt in the
    // buffer, and its last 6 bytes go to offsets 36 to 41. The bytes are rebuilt from the list
    // because the file may already be stale, and this must come before the list takes the new
    // value.
    if (after < before) {
        // Rewriting the records would have left the last bytes of the ones
        // before the change behind their new end.
        quint64 from = before;
        size_t k = mValues.size();
        while (from > after)
            from -= RecordBytes(mValues[--k]);
        mTailBuffer.resize(size_t(before - from));
        unsigned char* at = mTailBuffer.data();
        for (size_t j = k; j < mValues.size(); ++j)
            at += mValues[j].StoreValueInBuffer(at);
        std::memcpy(mStart + after, mTailBuffer.data() + (after - from), size_t(before - after));
    }
    // A new length shifts every record behind this one, so the known starts no longer hold.
    mRecordStarts.clear();
    if (NumbersKept())
        mNumbers[index] = Parse(value);
    mValues[index] = value;
    mHeldBytes = after;
    mWritePos = mStart + after;
    mHeld = true;
    return true;
}

QVector<ZStringValue> ZStringCache::AsText(const QVector<ZDataValue>& values)
{
    QVector<ZStringValue> texts;
    texts.reserve(values.size());
    for (const ZDataValue& v : values)
        texts.append(ZStringValue(v));
    return texts;
}

bool ZStringCache::MirrorMixedStorageToFixedStorage()
{
    // Writing the whole list covers any held change, so the hold ends here.
    mHeld = false;
    mRecordStarts.clear();
    quint64 total = 0;
    for (const ZStringValue& v : mValues)
        total += RecordBytes(v);
    // Storage sizes are passed on as 32-bit numbers; a larger total would be cut short by the
    // cast.
    if (total > 0xFFFFFFFFull)
        return false;
    if (!mStart || mMapEnd < mStart + total) {
        if (!IncreaseStorageBytes(unsigned(total), unsigned(total)))
            return false;
        // An empty list needs no mapping: nothing is stored and the call succeeds.
        if (total && !mStart)
            return false;
    }
    BeforeMappedStores(total);
    unsigned char* at = mStart;
    for (const ZStringValue& v : mValues)
        at += v.StoreValueInBuffer(at);
    // Only the end moves; after a shorter list, old bytes stay in the file behind it.
    mWritePos = at;
    return true;
}

// Reads up to mCount records from the mapping and stops at the first one that does not fit into
// it.
void ZStringCache::ExtractMixedStorageFromFixedStorage()
{
    mRecordStarts.clear();
    DropNumbers();
    mValues.clear();
    unsigned char* at = mStart;
    unsigned int read = 0;
    while (at && read < mCount) {
        if (mMapEnd - at < qptrdiff(kHeader))
            break;
        // RetrieveValueFromBuffer is given no end of the buffer, so the length is checked against
        // the bytes left before it runs.
        const qint32 length = qFromLittleEndian<qint32>(at + 4);
        if (length < 0 || mMapEnd - at - qptrdiff(kHeader) < qptrdiff(length))
            break;
        ZStringValue value;
        at += value.RetrieveValueFromBuffer(at);
        mValues.push_back(value);
        ++read;
    }
    // The count follows what was really read: with mCount 5 but only 3 whole records, it becomes
    // 3. Reads index the list after checking against mCount alone.
    mCount = read;
    mWritePos = at;
}

// Expects the list already changed and its former content in before. mCount is set from the list
// here, so callers need not keep it up while they work.
DataError::Enum ZStringCache::Commit(const TextList& before)
{
    mRecordStarts.clear();
    mCount = unsigned(mValues.size());
    if (MirrorMixedStorageToFixedStorage())
        return DataError::NoError;
    // The file could not take the values: keep what it holds.
    DropNumbers();
    // The numbers had followed the change that is now undone, which is why they were dropped
    // rather than kept.
    mValues = before;
    mCount = unsigned(mValues.size());
    return DataError::FileSystemError;
}

void ZStringCache::Open(QDomElement& element)
{
    // Held changes belong to the file mapped so far, so they are written before the base class
    // opens another.
    WriteHeld();
    ZStorageCacheBase::Open(element);
    ExtractMixedStorageFromFixedStorage();
}

// ---- reading ----

DataError::Enum ZStringCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    if (index >= mCount) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = mValues[index];
    return DataError::NoError;
}

DataError::Enum ZStringCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    if (index >= mCount) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    const std::vector<Number>* numbers = Numbers();
    // The kept number supplies only the value; the attributes come from the text now. Without kept
    // numbers the text is parsed for this read.
    value = numbers && index < numbers->size() ? AsValue(mValues[index], (*numbers)[index])
                                               : ZDataValue(mValues[index]);
    return DataError::NoError;
}

DataError::Enum ZStringCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                  QVector<ZStringValue>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    // count is cut to what exists and handed back: with 10 values, first 8 and count 5 give 2. An
    // invalid first leaves count and values as they were.
    count = std::min(count, mCount - first);
    values.resize(int(count));
    for (unsigned int i = 0; i < count; ++i)
        values[int(i)] = mValues[first + i];
    return DataError::NoError;
}

// Numbers come from the kept ones.
DataError::Enum ZStringCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                  QVector<ZDataValue>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    count = std::min(count, mCount - first);
    values.resize(int(count));
    ZDataValue* out = values.data();
    const std::vector<Number>* numbers = Numbers();
    // The list is chunked, so an iterator walks it while the numbers, which lie in one block, are
    // indexed.
    auto text = mValues.cbegin() + qptrdiff(first);
    if (numbers && numbers->size() >= size_t(first) + count) {
        const Number* number = numbers->data() + first;
        for (unsigned int i = 0; i < count; ++i, ++text)
            out[i] = AsValue(*text, number[i]);
    } else {
        for (unsigned int i = 0; i < count; ++i, ++text)
            out[i] = ZDataValue(*text);
    }
    return DataError::NoError;
}

// Walks the list from the front and answers the first match. Only the characters are compared, so
// attributes and exclusion make no difference.
quint32 ZStringCache::GetIndexOfData(const ZStringValue& value)
{
    for (size_t i = 0; i < mValues.size(); ++i)
        if (mValues[size_t(i)].GetText() == value.GetText())
            return quint32(i);
    return kNoIndex;
}

// ---- writing ----

DataError::Enum ZStringCache::Append(const ZStringValue* values, int n)
{
    if (n <= 0)
        return DataError::NoError;
    // The new records go behind mWritePos, so the records before it must be current first.
    WriteHeld();
    mRecordStarts.clear();
    // Asked once before the list grows; each value added below then adds its number too, keeping
    // the indexes equal.
    const bool keep = NumbersKept();
    // A file that does not hold the values so far is written whole.
    if (!mStart && !mValues.empty()) {
        const TextList before = mValues;
        for (int i = 0; i < n; ++i) {
            mValues.push_back(values[i]);
            if (keep)
                mNumbers.push_back(Parse(values[i]));
        }
        return Commit(before);
    }
    quint64 bytes = 0;
    for (int i = 0; i < n; ++i)
        bytes += RecordBytes(values[i]);
    // Kept as an offset and not as an address, because growing the storage can set a new mStart.
    const quint64 used = mStart ? quint64(mWritePos - mStart) : 0;
    const quint64 needed = used + bytes;
    if (needed > 0xFFFFFFFFull)
        return DataError::FileSystemError;
    if (!mStart || quint64(mMapEnd - mStart) < needed) {
        // Room for as much again, so that appending one by one stays linear.
        const quint64 room = std::min<quint64>(std::max<quint64>(2 * needed, 1024), 0xFFFFFFFFull);
        // A failure up to here needs no undoing, as neither the list nor mWritePos has been
        // touched.
        if (!IncreaseStorageBytes(unsigned(room), unsigned(needed)) || !mStart)
            return DataError::FileSystemError;
    }
    // Only the new records are written; the ones before stay where they are.
    BeforeMappedStores(needed);
    unsigned char* at = mStart + used;
    for (int i = 0; i < n; ++i) {
        at += values[i].StoreValueInBuffer(at);
        mValues.push_back(values[i]);
        if (keep)
            mNumbers.push_back(Parse(values[i]));
    }
    mWritePos = at;
    mCount = unsigned(mValues.size());
    return DataError::NoError;
}

DataError::Enum ZStringCache::AddData(const ZStringValue& value)
{
    return Append(&value, 1);
}

DataError::Enum ZStringCache::AddDataRange(QVector<ZStringValue>& values)
{
    return Append(values.constData(), values.size());
}

DataError::Enum ZStringCache::AddDataRange(QVector<ZDataValue>& values)
{
    QVector<ZStringValue> texts = AsText(values);
    return AddDataRange(texts);
}

// Takes every stride-th double from begin, at most count of them, and appends them as texts. A
// stride or count of zero or less takes none.
DataError::Enum ZStringCache::AddRawDataRange(double* begin, double* end, int count, int stride,
                                              unsigned int attributes)
{
    QVector<ZStringValue> texts;
    if (stride > 0 && count > 0) {
        int added = 0;
        for (double* p = begin; p < end && added < count; ++added) {
            ZStringValue text{ZDataValue(*p)};
            // Only the attribute bits of the caller's word are merged; other state bits in it are
            // ignored.
            text.SetState(text.GetState() | (attributes & ZDataValue::kAttributeMask));
            texts.append(text);
            // Checked before the step so that p never moves beyond end. With 7 doubles and stride
            // 3, items 0, 3 and 6 are taken; at 6 only 1 is left, so the loop stops.
            if (end - p <= stride)
                break;
            p += stride;
        }
    }
    WriteHeld();
    // With nothing to add the present values are still mirrored, so a file that cannot take them
    // is reported.
    if (texts.isEmpty())
        return Commit(mValues);
    return Append(texts.constData(), texts.size());
}

DataError::Enum ZStringCache::InsertDataAtIndex(unsigned int index, const ZStringValue& value)
{
    WriteHeld();
    const TextList before = mValues;
    const bool keep = NumbersKept();
    // Fills a gap with empty texts: inserting at 5 into 3 values adds empties at 3 and 4 first.
    while (unsigned(mValues.size()) < index)
        mValues.push_back(ZStringValue());
    mValues.insert(mValues.begin() + qptrdiff(index), value);
    if (keep) {
        // One less than the list, which already has the new value. The resize covers the filled
        // gap, where a default Number is right for an empty text: not a number.
        mNumbers.resize(mValues.size() - 1);
        mNumbers.insert(mNumbers.begin() + qptrdiff(index), Parse(value));
    }
    return Commit(before);
}

DataError::Enum ZStringCache::InsertDataRangeAtIndex(unsigned int index, QVector<ZStringValue>& values)
{
    if (values.isEmpty())
        return DataError::NoError;
    WriteHeld();
    const TextList before = mValues;
    const bool keep = NumbersKept();
    while (unsigned(mValues.size()) < index)
        mValues.push_back(ZStringValue());
    // Here the list has only been filled up, so the sizes match without the one less of
    // InsertDataAtIndex.
    if (keep)
        mNumbers.resize(mValues.size());
    for (int k = 0; k < values.size(); ++k) {
        mValues.insert(mValues.begin() + qptrdiff(index) + k, values[k]);
        if (keep)
            mNumbers.insert(mNumbers.begin() + qptrdiff(index) + k, Parse(values[k]));
    }
    return Commit(before);
}

DataError::Enum ZStringCache::InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values)
{
    QVector<ZStringValue> texts = AsText(values);
    return InsertDataRangeAtIndex(index, texts);
}

// Gives an address only after checking the file against the list; on any doubt it answers null and
// the caller rewrites everything.
unsigned char* ZStringCache::RecordInFile(unsigned int index)
{
    if (!mStart || mWritePos < mStart || index >= mValues.size())
        return nullptr;
    const quint64 used = quint64(mWritePos - mStart);
    // There is one start per value plus the end of the last. "abc" and "d" give 0, 14 and 24, so
    // any other size means the starts are not known.
    if (mRecordStarts.size() != mValues.size() + 1) {
        mRecordStarts.clear();
        mRecordStarts.reserve(mValues.size() + 1);
        quint64 at = 0;
        for (const ZStringValue& v : mValues) {
            mRecordStarts.push_back(at);
            at += RecordBytes(v);
        }
        mRecordStarts.push_back(at);
        // A sum that differs from the bytes in use shows that the file does not follow the list,
        // so the starts would point into the wrong records.
        if (at != used) {
            mRecordStarts.clear();
            return nullptr;
        }
    }
    const quint64 start = mRecordStarts[index];
    // The byte length the file holds there must be the value's own.
    if (start + kHeader > used || mRecordStarts[index + 1] > used
        || qFromLittleEndian<qint32>(mStart + start + 4) != qint32(2 * mValues[index].GetText().size())) {
        mRecordStarts.clear();
        return nullptr;
    }
    return mStart + start;
}

// Tries the cheapest way first: hold the change, then overwrite the one record, then rewrite the
// whole file.
DataError::Enum ZStringCache::ModifyDataAtIndex(unsigned int index, const ZStringValue& value)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    // Emptying a value can shorten the list by trimming its end, which neither holding nor
    // overwriting in place provides for.
    const bool cleared = !mValues[index].IsEmpty() && value.IsEmpty();
    if (!cleared && HoldModify(index, value))
        return DataError::NoError;
    WriteHeld();
    const bool keep = NumbersKept();
    // Equal sizes, such as "abc" and "xyz" at 14 bytes each, leave the other records where they
    // are, so mRecordStarts stays valid too.
    if (!cleared && RecordBytes(value) == RecordBytes(mValues[index])) {
        if (unsigned char* at = RecordInFile(index)) {
            value.StoreValueInBuffer(at);
            mValues[index] = value;
            if (keep)
                mNumbers[index] = Parse(value);
            return DataError::NoError;
        }
    }
    const TextList before = mValues;
    mValues[index] = value;
    if (keep)
        mNumbers[index] = Parse(value);
    // Comes after the value is set, so that it can be trimmed itself, and before Commit, so that
    // the file gets the shorter list.
    if (cleared)
        DeleteTrailingEmptyValues();
    return Commit(before);
}

DataError::Enum ZStringCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZStringValue>& values)
{
    WriteHeld();
    const TextList before = mValues;
    const bool keep = NumbersKept();
    for (int k = 0; k < values.size(); ++k) {
        // Summed in 64 bits, so a large first cannot wrap round to the front of the list.
        const quint64 at = quint64(first) + unsigned(k);
        if (at < quint64(mValues.size())) {
            mValues[size_t(at)] = values[k];
            if (keep)
                mNumbers[size_t(at)] = Parse(values[k]);
        } else {
            mValues.push_back(values[k]); // no filling: past the end the values land at the end
            if (keep)
                mNumbers.push_back(Parse(values[k]));
        }
    }
    DeleteTrailingEmptyValues();
    return Commit(before);
}

DataError::Enum ZStringCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values)
{
    QVector<ZStringValue> texts = AsText(values);
    return ModifyDataRangeAtIndex(first, texts);
}

DataError::Enum ZStringCache::DeleteDataAtIndex(unsigned int index)
{
    WriteHeld();
    const TextList before = mValues;
    // An index past the end removes nothing and is no error, but trimming and mirroring still take
    // place.
    if (index < unsigned(mValues.size())) {
        mValues.erase(mValues.begin() + qptrdiff(index));
        // Can be asked after the erase: NumbersKept looks at the flag and the decimal point, not
        // at the sizes.
        if (NumbersKept())
            mNumbers.erase(mNumbers.begin() + qptrdiff(index));
    }
    DeleteTrailingEmptyValues();
    return Commit(before);
}

DataError::Enum ZStringCache::DeleteDataRange(unsigned int first, unsigned int last)
{
    if (last < first || first >= mCount)
        return DataError::InvalidIndex;
    WriteHeld();
    const TextList before = mValues;
    // last is inclusive and is cut to the final value: of 10 values, first 7 and last 20 remove 7,
    // 8 and 9. The ends below therefore add 1.
    last = std::min(last, mCount - 1);
    mValues.erase(mValues.begin() + qptrdiff(first), mValues.begin() + qptrdiff(last) + 1);
    if (NumbersKept())
        mNumbers.erase(mNumbers.begin() + qptrdiff(first), mNumbers.begin() + qptrdiff(last) + 1);
    DeleteTrailingEmptyValues();
    return Commit(before);
}

// Shortens the list in memory only; the changes that call it go on to Commit, which writes the
// result. A call arriving during a trim returns at once.
void ZStringCache::DeleteTrailingEmptyValues()
{
    if (mKeepTrailingEmptyValues || mTrimming)
        return;
    // mHeldBytes and mWritePos describe the untrimmed list, so held changes are written before it
    // shrinks.
    WriteHeld();
    mTrimming = true;
    mRecordStarts.clear();
    while (!mValues.empty() && mValues.back().IsEmpty())
        mValues.pop_back();
    if (NumbersKept())
        mNumbers.resize(mValues.size());
    mCount = unsigned(mValues.size());
    mTrimming = false;
}

// ---- exclusion ----

DataError::Enum ZStringCache::ChangeExclusion(unsigned int first, unsigned int count, bool exclude,
                                              QVector<IncludeExcludeRecoveryRec>& records)
{
    WriteHeld();
    const TextList before = mValues;
    const int oldRecords = records.size();
    // Summed in 64 bits and cut to mCount: first 8 and count 5 of 10 values end at 10, and a huge
    // count cannot wrap.
    const unsigned int end = unsigned(std::min<quint64>(quint64(first) + count, mCount));
    // Only state words change here. The kept numbers need no update, as AsValue takes the
    // attributes from the text at each read.
    ChangeExclusionBits(
        first, end, exclude, kExcluded, [this](unsigned int i) { return mValues[i].GetState(); },
        [this](unsigned int i, unsigned int word) { mValues[i].SetState(word); }, records);
    const DataError::Enum result = Commit(before);
    // The values have gone back, so the records this call added must go too; those the caller had
    // before stay.
    if (result != DataError::NoError)
        records.resize(oldRecords);
    return result;
}

DataError::Enum ZStringCache::ExcludeDataRange(unsigned int first, unsigned int count,
                                               QVector<IncludeExcludeRecoveryRec>& records)
{
    // A range that starts past the end counts as success here, while IncludeDataRange answers
    // InvalidIndex for it.
    if (first >= mCount || count == 0)
        return DataError::NoError;
    return ChangeExclusion(first, count, true, records);
}

DataError::Enum ZStringCache::IncludeDataRange(unsigned int first, unsigned int count,
                                               QVector<IncludeExcludeRecoveryRec>& records)
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    return ChangeExclusion(first, count, false, records);
}

bool ZStringCache::HasExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnyInRange(first, last, [this](unsigned int i) { return (mValues[i].GetState() & kExcluded) != 0; });
}

bool ZStringCache::HasNonExcludedDataInRange(unsigned int first, unsigned int last) const
{
    return AnyInRange(first, last, [this](unsigned int i) { return (mValues[i].GetState() & kExcluded) == 0; });
}

// ---- whole storage ----

void ZStringCache::ClearCache()
{
    // Written while the base class still has its storage; afterwards no hold is left that could
    // refer to the emptied list.
    WriteHeld();
    ZStorageCacheBase::ClearCache();
    mRecordStarts.clear();
    DropNumbers();
    mValues.clear();
}

// The caller owns the copy, or gets null when its file cannot take the values. The kept numbers
// are not copied; the clone parses its own at its first read of numbers.
IDataStorage* ZStringCache::Clone()
{
    auto* clone = new ZStringCache(mKeepTrailingEmptyValues);
    // Asks for a tenth more than the present count: 100 values give 110.
    clone->Initialize(unsigned(std::lround(double(mCount) * 1.1)));
    if (!mValues.empty()) {
        // Copied from the list and not from the file, so changes still held here are included
        // without being written first.
        clone->mValues = mValues;
        clone->mCount = mCount;
        if (!clone->MirrorMixedStorageToFixedStorage()) {
            delete clone;
            return nullptr;
        }
    }
    return clone;
}
