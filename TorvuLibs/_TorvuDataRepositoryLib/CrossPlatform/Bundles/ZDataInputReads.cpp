/*
 * Reads values, texts and blocks through the input. While mReadStorage exists, the indexed and
 * current reads are answered from that buffer; otherwise they go to the upstream reader. Text
 * reads first pass CheckTextRead, then either take the text column's own text or read a number and
 * format it with FormatNumber. The stream reads at the end can keep a matching pair of dependent
 * and independent blocks, loaded together by FetchDataBlock and dropped by ClearReadCacheBuffers.
 */
#include "Bundles/ZDataInput.h"

#include "DataSets/IDataInfo.h"
#include "Sources/IDataSource.h"
#include "Storage/ZReferenceCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"
#include "Values/ZStringValue.h"

#include <algorithm>

using ZData::DataError;

// Every read below holds the read lock until the upstream adapters have
// answered, so that no chain change can delete an adapter under a reader.

namespace {
// CheckTextRead compares these with the source's data type. Types 2 and 3 are read as text, type 1
// as numbers to be formatted, and other types are refused.
constexpr int kNumericData = 1;
constexpr int kTextData = 2;
constexpr int kTaggedTextData = 3;
} // namespace

ZData::DataType::Enum ZDataInput::SourceDataType() const
{
    return mDataSource ? mDataSource->GetDataType() : ZData::DataType::None;
}

bool ZDataInput::IsBuffered() const { return mReadStorage != nullptr; }

ZData::IDataInfo* ZDataInput::GetDataInfo()
{
    // Workers ask too, while the owner may connect the input elsewhere.
    ZRecursiveReadLocker locker(mLock);
    return mDataInfo;
}

unsigned int ZDataInput::GetDataSize()
{
    // The lock is recursive, so this can be called from a method that already holds it for
    // reading.
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return mReadStorage->GetDataSize();
    return ZDataAdapter::GetDataSize();
}

unsigned int ZDataInput::GetNonPreviewDataSize()
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return mReadStorage->GetNonPreviewDataSize();
    return ZDataAdapter::GetNonPreviewDataSize();
}

// The caller must hold the lock and have checked that mReadStorage is not null.
DataError::Enum ZDataInput::ReadRowLocked(unsigned int row, ZDataValue& value)
{
    return mReadStorage->GetDataAtIndex(row, value);
}

DataError::Enum ZDataInput::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return ReadRowLocked(index, value);
    return ZDataAdapter::GetDataAtIndex(index, value);
}

// The count is passed by reference down to the storage or the reader, so callers should use its
// value after the call, not the one they asked for.
DataError::Enum ZDataInput::GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values)
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return mReadStorage->GetDataRangeAtIndex(first, count, values);
    return ZDataAdapter::GetDataRangeAtIndex(first, count, values);
}

DataError::Enum ZDataInput::GetCurrentDataValue(ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage) {
        const unsigned int n = mReadStorage->GetDataSize();
        // Must come before n - 1, which for an unsigned zero would wrap round to 4294967295.
        if (n == 0) {
            value.SetEmpty();
            return DataError::InvalidIndex;
        }
        return ReadRowLocked(n - 1, value);
    }
    return ZDataAdapter::GetCurrentDataValue(value);
}

DataError::Enum ZDataInput::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    // Buffered rows cannot be searched by independent value.
    if (mReadStorage)
        return DataError::InvalidOperation;
    return ZDataAdapter::GetDataByIndependentVar(x, index, value);
}

DataError::Enum ZDataInput::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    // A buffer refuses evaluation just as it refuses the search by independent value.
    if (mReadStorage)
        return DataError::InvalidOperation;
    return ZDataAdapter::EvaluateAt(x, value);
}

DataError::Enum ZDataInput::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return mReadStorage->ReadBlocks(first, count, sink);
    return ReadUpstreamDataBlocks(first, count, sink);
}

// ---- text reads ----

DataError::Enum ZDataInput::FormatNumber(DataError::Enum code, const ZDataValue& number, ZStringValue& text)
{
    // Formatting writes the whole text and state over what the value held.
    if (number.IsEmpty())
        text.SetEmpty();
    else
        text.FormatDataValue(number, mNumberFormatter);
    // The read's own code is handed back untouched, so callers can format and return in one
    // statement and a failed read still reports its error.
    return code;
}

// Gate for unbuffered text reads. After NoError both the upstream reader and the source are known
// to exist, and isText tells whether to ask for text or for a number. On an error the caller
// should ignore isText. The caller holds the lock.
DataError::Enum ZDataInput::CheckTextRead(bool& isText) const
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    if (!mDataSource)
        return DataError::InvalidIndex;
    const int type = SourceDataType();
    isText = type == kTextData || type == kTaggedTextData;
    if (!isText && type != kNumericData)
        return DataError::InvalidIndex;
    return DataError::NoError;
}

DataError::Enum ZDataInput::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    ZDataValue number;
    // Buffered rows are read as numbers, whatever the source's type, so the gate is not consulted
    // for them.
    if (mReadStorage)
        return FormatNumber(ReadRowLocked(index, number), number, value);
    bool isText = false;
    const DataError::Enum gate = CheckTextRead(isText);
    if (gate != DataError::NoError)
        return gate;
    if (isText)
        return mUpstreamReader->GetDataAtIndex(index, value);
    return FormatNumber(mUpstreamReader->GetDataAtIndex(index, number), number, value);
}

// Fills one code and one text for each row asked for, so that a bad row does not hide the good
// ones.
void ZDataInput::ReadCells(unsigned int first, unsigned int count, QVector<DataError::Enum>& codes,
                           QVector<ZStringValue>& texts)
{
    ZRecursiveReadLocker locker(mLock);
    QVector<ZDataValue> numbers;
    DataError::Enum range = DataError::NoError;
    ReadCellsLocked(first, count, codes, texts, numbers, range);
}

DataError::Enum ZDataInput::ReadCells(unsigned int first, unsigned int count, QVector<DataError::Enum>& codes,
                                      QVector<ZStringValue>& texts, QVector<ZDataValue>& values)
{
    ZRecursiveReadLocker locker(mLock);
    values.clear();
    DataError::Enum range = DataError::NoError;
    // True means that the one range read made for the texts is also the read the caller wants for
    // the values, so its numbers and code are reused.
    if (ReadCellsLocked(first, count, codes, texts, values, range))
        return range;
    // The numbers gathered so far may cover only part of the rows, or none for a text column. They
    // are dropped and the range is read afresh, still under the same lock, so texts and values
    // come from the same connection.
    values.clear();
    return GetDataRangeAtIndex(first, count, values);
}

// Reads the rows in one range where possible and singly where not. With 100 rows, first 95 and
// count 10, the range read covers 95 to 99, and rows 100 to 104 are asked for one by one so that
// each gets its own code. Returns true only if the range read covered all the rows asked for;
// range then holds its code, which may be an error. The caller holds the lock.
bool ZDataInput::ReadCellsLocked(unsigned int first, unsigned int count, QVector<DataError::Enum>& codes,
                                 QVector<ZStringValue>& texts, QVector<ZDataValue>& numbers, DataError::Enum& range)
{
    codes.resize(int(count));
    texts.resize(int(count));
    if (count == 0)
        return false;
    DataError::Enum* code = codes.data();
    ZStringValue* text = texts.data();
    bool isText = false;
    if (!mReadStorage) {
        const DataError::Enum gate = CheckTextRead(isText);
        if (gate != DataError::NoError) {
            for (unsigned int k = 0; k < count; ++k) {
                code[k] = gate;
                // Resizing keeps the elements of a reused vector, so old texts must be emptied
                // here.
                text[k].SetEmpty();
            }
            return false;
        }
    }
    if (isText) {
        for (unsigned int k = 0; k < count; ++k)
            code[k] = mUpstreamReader->GetDataAtIndex(first + k, text[k]);
        return false;
    }
    // The range covers only rows a single read reaches too.
    const unsigned int size = mReadStorage ? mReadStorage->GetDataSize() : mUpstreamReader->GetDataSize();
    // Testing first against size before subtracting keeps the unsigned difference from wrapping. A
    // start at or past the end gives 0.
    unsigned int read = first < size ? std::min(count, size - first) : 0u;
    // All rows asked for: the very read GetDataRangeAtIndex(first, count) makes.
    const bool whole = read == count;
    // Stays in force when no range read is made, which sends all the rows to the single reads
    // below.
    range = DataError::InvalidIndex;
    if (read > 0)
        range = mReadStorage ? mReadStorage->GetDataRangeAtIndex(first, read, numbers)
                             : mUpstreamReader->GetDataRangeAtIndex(first, read, numbers);
    unsigned int k = 0;
    if (range == DataError::NoError) {
        // The reader may deliver fewer numbers than asked for; k then stops early and the loop
        // below picks up the remaining rows.
        const unsigned int n = std::min(read, unsigned(numbers.size()));
        for (; k < n && k < count; ++k)
            code[k] = FormatNumber(DataError::NoError, numbers[int(k)], text[k]);
    }
    // Continues from where the range left off, or from row 0 if the range read failed. One failing
    // row thus costs single reads but does not spoil its neighbours.
    for (; k < count; ++k) {
        ZDataValue number;
        const DataError::Enum one = mReadStorage ? ReadRowLocked(first + k, number)
                                                 : mUpstreamReader->GetDataAtIndex(first + k, number);
        code[k] = FormatNumber(one, number, text[k]);
    }
    return whole;
}

DataError::Enum ZDataInput::GetCurrentDataValue(ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    ZDataValue number;
    if (mReadStorage) {
        const unsigned int n = mReadStorage->GetDataSize();
        // An empty buffer clears the text as well, so that no earlier text remains beside the
        // error.
        if (n == 0) {
            value.SetEmpty();
            return DataError::InvalidIndex;
        }
        return FormatNumber(ReadRowLocked(n - 1, number), number, value);
    }
    bool isText = false;
    const DataError::Enum gate = CheckTextRead(isText);
    if (gate != DataError::NoError)
        return gate;
    if (isText)
        return mUpstreamReader->GetCurrentDataValue(value);
    return FormatNumber(mUpstreamReader->GetCurrentDataValue(number), number, value);
}

// Gives the value and its text under one lock. For numbers the text is formatted from the very
// value returned, so the two cannot disagree. The returned code is that of the value read, even
// when a text column's text is read separately.
DataError::Enum ZDataInput::GetCurrentDataValueAndText(ZDataValue& value, ZStringValue& text)
{
    ZRecursiveReadLocker locker(mLock);
    ZDataValue number;
    if (mReadStorage) {
        const unsigned int n = mReadStorage->GetDataSize();
        if (n == 0) {
            value.SetEmpty();
            text.SetEmpty();
            return DataError::InvalidIndex;
        }
        const DataError::Enum code = ReadRowLocked(n - 1, number);
        value = number;
        FormatNumber(code, number, text);
        return code;
    }
    bool isText = false;
    const DataError::Enum gate = CheckTextRead(isText);
    // The number is read even if the gate refuses text, because the value is wanted whatever
    // becomes of its text.
    const DataError::Enum code = ZDataAdapter::GetCurrentDataValue(number);
    value = number;
    // A text column's text is its own; a number's is the number formatted. Without a
    // readable source the text stays as it was, as the text read leaves it.
    if (gate == DataError::NoError) {
        if (isText)
            mUpstreamReader->GetCurrentDataValue(text);
        else
            FormatNumber(code, number, text);
    }
    return code;
}

DataError::Enum ZDataInput::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    if (mReadStorage)
        return DataError::InvalidOperation;
    bool isText = false;
    const DataError::Enum gate = CheckTextRead(isText);
    if (gate != DataError::NoError)
        return gate;
    if (isText)
        return mUpstreamReader->GetDataByIndependentVar(x, index, value);
    ZDataValue number;
    return FormatNumber(mUpstreamReader->GetDataByIndependentVar(x, index, number), number, value);
}

DataError::Enum ZDataInput::GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZStringValue>& texts)
{
    ZRecursiveReadLocker locker(mLock);
    // The numbers are gathered apart because the caller's vector holds texts. A failed read
    // returns before texts is touched by the formatting.
    QVector<ZDataValue> numbers;
    DataError::Enum code;
    if (mReadStorage) {
        code = mReadStorage->GetDataRangeAtIndex(first, count, numbers);
    } else {
        bool isText = false;
        const DataError::Enum gate = CheckTextRead(isText);
        if (gate != DataError::NoError)
            return gate;
        if (isText)
            return mUpstreamReader->GetDataRangeAtIndex(first, count, texts);
        code = mUpstreamReader->GetDataRangeAtIndex(first, count, numbers);
    }
    if (code != DataError::NoError)
        return code;
    // Formatted in place, after the texts already there.
    const int formatted = int(std::min(count, unsigned(numbers.size())));
    const int start = texts.size();
    // With 3 texts present and 5 numbers read, the vector grows to 8 and positions 3 to 7 are
    // written. The data pointer must be taken after this, since resizing may move the elements.
    texts.resize(start + formatted);
    ZStringValue* text = texts.data() + start;
    for (int i = 0; i < formatted; ++i)
        FormatNumber(code, numbers[i], text[i]);
    return code;
}

DataError::Enum ZDataInput::GetCurrentPreviewDataValue(ZStringValue& value)
{
    ZRecursiveReadLocker locker(mLock);
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    ZDataValue number;
    const DataError::Enum code = mUpstreamReader->GetCurrentPreviewDataValue(number);
    // Unlike FormatNumber, this leaves the text as it was when there is no preview number.
    if (!number.IsEmpty())
        value.FormatDataValue(number, mNumberFormatter);
    return code;
}

// ---- stream reads and block caches ----

DataError::Enum ZDataInput::FetchDataBlock(unsigned int index)
{
    if (!mUpstreamReader) {
        ClearReadCacheBuffers();
        return DataError::NoDataConnection;
    }
    // Starts a little before the index so that steps backwards also find their rows in the block.
    // If the pre-fetch were 10, index 250 would start at 240; index 4 starts at 4, since
    // subtracting would wrap below zero.
    const unsigned int start = index < sPreDataFetchSize ? index : index - sPreDataFetchSize;
    // Passed by reference to both range reads, so the second asks for as many rows as the first
    // left in it.
    unsigned int count = sBlockReadSize;
    QVector<ZDataValue> dependent;
    DataError::Enum code = mUpstreamReader->GetDataRangeAtIndex(start, count, dependent);
    // An index past the data keeps the block there is.
    if (code == DataError::InvalidIndex)
        return code;
    if (code != DataError::NoError) {
        ClearReadCacheBuffers();
        return code;
    }
    QVector<ZDataValue> independent;
    code = mUpstreamReader->GetIndependentDataRangeAtIndex(start, count, independent);
    if (code != DataError::NoError) {
        ClearReadCacheBuffers();
        return code;
    }
    // The members change only after both reads have succeeded, so the two blocks share one start
    // and the same offset in each means the same row.
    mDependentBlock = dependent;
    mIndependentBlock = independent;
    mBlockStart = start;
    return DataError::NoError;
}

DataError::Enum ZDataInput::ReadBlockAtIndex(unsigned int index, const QVector<ZDataValue>& block, ZDataValue& value)
{
    // The kNone test covers a cache with nothing loaded. With a start of 100 and 50 rows, index
    // 149 is served from the block and index 150 loads a new one.
    if (mBlockStart == kNone || index < mBlockStart || index - mBlockStart >= unsigned(mDependentBlock.size())) {
        const DataError::Enum code = FetchDataBlock(index);
        if (code != DataError::NoError)
            return code;
    }
    const unsigned int offset = index - mBlockStart;
    // The parameter refers to one of the member blocks, so after a fetch it already shows the new
    // rows. The range is tested again because the block may have come back too short to hold the
    // index.
    if (index < mBlockStart || offset >= unsigned(block.size()))
        return DataError::InvalidIndex;
    value = block[int(offset)];
    return DataError::NoError;
}

DataError::Enum ZDataInput::GetDataAtIndexFromDataStream(unsigned int index, ZDataValue& value)
{
    if (!mUseBlockCache)
        return mUpstreamReader ? mUpstreamReader->GetDataAtIndex(index, value) : DataError::NoDataConnection;
    return ReadBlockAtIndex(index, mDependentBlock, value);
}

DataError::Enum ZDataInput::GetIndependentVarAtIndexFromDataStream(unsigned int index, ZDataValue& value)
{
    if (!mUseBlockCache)
        return mUpstreamReader ? mUpstreamReader->GetIndependentValueAtIndex(index, value)
                               : DataError::NoDataConnection;
    return ReadBlockAtIndex(index, mIndependentBlock, value);
}

DataError::Enum ZDataInput::GetDataByIndependentVarFromDataStream(const ZDataValue& x, unsigned int& index,
                                                                  ZDataValue& value)
{
    if (!mUseBlockCache)
        return mUpstreamReader ? mUpstreamReader->GetDataByIndependentVar(x, index, value)
                               : DataError::NoDataConnection;
    // Written with negated comparisons so that both end values count as inside. This and the
    // search below rely on independent values in ascending order.
    const bool inBlock = !mIndependentBlock.isEmpty() && !(x < mIndependentBlock.first())
        && !(x > mIndependentBlock.last());
    if (!inBlock) {
        if (!mUpstreamReader)
            return DataError::NoDataConnection;
        DataError::Enum code = mUpstreamReader->GetDataByIndependentVar(x, index, value);
        if (code != DataError::NoError)
            return code;
        // The reader's index only says where to load; the value and index returned in the end come
        // from the search in the loaded block.
        code = FetchDataBlock(index);
        if (code != DataError::NoError)
            return code;
    }
    // The first block position whose independent value is not less than x.
    int low = 0;
    int high = mIndependentBlock.size();
    // With values 1, 2, 3 and x = 2: the middle position 1 is not less, so high becomes 1;
    // position 0 is less, so low becomes 1 and the loop ends. A block start of 100 then gives
    // index 101.
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (mIndependentBlock[mid] < x)
            low = mid + 1;
        else
            high = mid;
    }
    // An x that falls between two samples ends here: 2.5 among 1, 2, 3 stops at 3 and is not
    // found, with no interpolation.
    if (low >= mIndependentBlock.size() || low >= mDependentBlock.size() || x < mIndependentBlock[low])
        return DataError::ValueNotFound;
    // Not less and not greater within the tolerance: equal.
    if (!(x == mIndependentBlock[low]))
        return DataError::ValueNotFound;
    value = mDependentBlock[low];
    index = mBlockStart + unsigned(low);
    return DataError::NoError;
}

DataError::Enum ZDataInput::GetFirstIndependentValueFromDataStream(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    if (!mUseBlockCache)
        return mUpstreamReader->GetIndependentValueAtIndex(0, value);
    // An empty value marks the first value as not yet read. It is stored only after a successful
    // read, so a failure is tried again next time.
    if (mFirstIndependentValue.IsEmpty()) {
        ZDataValue first;
        const DataError::Enum code = mUpstreamReader->GetIndependentValueAtIndex(0, first);
        if (code != DataError::NoError)
            return code;
        mFirstIndependentValue = first;
    }
    value = mFirstIndependentValue;
    return DataError::NoError;
}

DataError::Enum ZDataInput::GetLastIndependentValueFromDataStream(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    // The stored last value is served until the buffers are cleared, without asking the reader for
    // its size.
    if (mUseBlockCache && !mLastIndependentValue.IsEmpty()) {
        value = mLastIndependentValue;
        return DataError::NoError;
    }
    const unsigned int n = mUpstreamReader->GetDataSize();
    ZDataValue last;
    // With no data this asks for index 4294967295 and returns the reader's answer.
    const DataError::Enum code = mUpstreamReader->GetIndependentValueAtIndex(n - 1, last);
    if (code != DataError::NoError)
        return code;
    if (mUseBlockCache)
        mLastIndependentValue = last;
    value = last;
    return DataError::NoError;
}

// For callers that do not hold the lock. Those that already hold the write lock, such as
// SetDataAccessMode, call the variant below.
void ZDataInput::ClearReadCacheBuffers()
{
    ZRecursiveWriteLocker locker(mLock);
    _ClearReadCachBuffers();
}

// Drops everything cached in one go, as the blocks, their start and the two end values must
// describe the same data. The caller holds the write lock.
void ZDataInput::_ClearReadCachBuffers()
{
    mWriteCache.clear();
    mDependentBlock.clear();
    mIndependentBlock.clear();
    mFirstIndependentValue.SetEmpty();
    mLastIndependentValue.SetEmpty();
    mBlockStart = kNone;
}
