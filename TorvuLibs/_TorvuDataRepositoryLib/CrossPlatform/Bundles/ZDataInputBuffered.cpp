/*
 * Keeps the input's aligned rows in reference caches: appended rows gather in the write cache or
 * arrive in bulk, and both paths end in mWriteStorage. With single buffering mReadStorage and
 * mWriteStorage are the same object. With double buffering new rows are built in the second one
 * until SwapDataBuffers exchanges them. Each method here that changes the storages does so under
 * the write lock, and the underscore helpers expect their caller to hold it.
 */
#include "Bundles/ZDataInput.h"

#include "Repository/ZDataRepository.h"
#include "Storage/ZReferenceCache.h"
#include "Threads/ZRecursiveReadWriteLock.h"

#include <algorithm>

using ZData::DataError;

namespace {

QString ErrorName(DataError::Enum code)
{
    // A code outside the name table is shown as its number instead of indexing past the end.
    const int i = int(code);
    return i >= 0 && i < int(sizeof(DataError::names) / sizeof(DataError::names[0])) ? DataError::names[i]
                                                                                     : QString::number(i);
}

// A failed write is told once per input: the rows that follow fail alike.
void ReportWriteError(DataError::Enum code, bool& logged)
{
    if (code == DataError::NoError || logged)
        return;
    qDebug("%s", qPrintable(QStringLiteral("ZDataInput::_FlushWriteCache failed to write to storage buffer: "
                                           "error = %1(%2)")
                                .arg(ErrorName(code))
                                .arg(int(code))));
    logged = true;
}

} // namespace

void ZDataInput::CreateOrClearBufferedStorage(bool doubleBuffered)
{
    ZRecursiveWriteLocker locker(mLock);
    // Sizes a new storage, so that at least the rows already upstream fit even when the
    // repository's estimate is lower or there is no repository.
    const unsigned int upstreamSize = mUpstreamReader ? mUpstreamReader->GetDataSize() : 0;
    if (!mReadStorage) {
        const ZDataRepository* repository = ZDataRepository::Instance();
        const unsigned int estimate =
            repository ? repository->EstimateCountOfSamples(GetIndependentDataInterval(), doubleBuffered) : 0;
        mReadStorage = new ZReferenceCache(mUpstreamReader);
        mReadStorage->Initialize(std::max(estimate, upstreamSize));
        mWriteStorage = mReadStorage;
    }
    if (doubleBuffered != mDoubleBuffered) {
        if (!doubleBuffered) {
            // The two pointers may name one object, so it is deleted only when it is really a
            // second one.
            if (mWriteStorage != mReadStorage)
                delete mWriteStorage;
            mWriteStorage = mReadStorage;
        } else {
            mWriteStorage = new ZReferenceCache(mUpstreamReader);
            mWriteStorage->Initialize(upstreamSize);
        }
        mDoubleBuffered = doubleBuffered;
    }
    // With double buffering only the storage being written is emptied; the rows in mReadStorage
    // stay until the swap.
    mWriteStorage->ClearCache();
    mWriteErrorLogged = false;
    mLastAlignedIndex = kNone;
    _ClearReadCachBuffers();
}

void ZDataInput::AddBufferedNumbers(const double* numbers, unsigned int n)
{
    ZRecursiveWriteLocker locker(mLock);
    // Rows still in the write cache came earlier, so they must reach the storage before the bulk
    // rows or the row order breaks.
    _FlushWriteCache();
    if (mWriteStorage && n > 0)
        ReportWriteError(mWriteStorage->AppendNumbers(numbers, n), mWriteErrorLogged);
}

void ZDataInput::AddBufferedCodes(const quint32* codes, unsigned int n, const quint32* otherStates,
                                  const double* otherNumbers, unsigned int others)
{
    ZRecursiveWriteLocker locker(mLock);
    _FlushWriteCache();
    if (!mWriteStorage || n == 0)
        return;
    const DataError::Enum code = mWriteStorage->AppendCodes(codes, n, otherStates, otherNumbers, others);
    ReportWriteError(code, mWriteErrorLogged);
}

void ZDataInput::AddBufferedRun(const quint64* bits, unsigned int n, quint32 first, unsigned int codes)
{
    ZRecursiveWriteLocker locker(mLock);
    _FlushWriteCache();
    if (!mWriteStorage || n == 0)
        return;
    ReportWriteError(mWriteStorage->AppendRun(bits, n, first, codes), mWriteErrorLogged);
}

void ZDataInput::FlushCache()
{
    ZRecursiveWriteLocker locker(mLock);
    _FlushWriteCache();
}

void ZDataInput::_FlushWriteCache()
{
    if (!mWriteStorage || mWriteCache.isEmpty())
        return;
    const DataError::Enum code = mWriteStorage->AddDataRange(mWriteCache);
    ReportWriteError(code, mWriteErrorLogged);
    // The rows of a failed flush are dropped; the room stays.
    mWriteCache.resize(0);
}

// Keeps rows 0 to index and drops the rest; kNone drops all. With 10 stored rows and index 4, rows
// 5 to 9 go and mLastAlignedIndex becomes 4. An index at or past the last stored row drops
// nothing, yet mAlignPosition is reset all the same.
DataError::Enum ZDataInput::ResetBufferedDataTo(unsigned int index)
{
    ZRecursiveWriteLocker locker(mLock);
    if (!mWriteStorage)
        return DataError::NoError;
    mAlignPosition = kNone;
    const unsigned int n = mWriteStorage->GetDataSize();
    unsigned int firstDropped;
    if (index == kNone)
        firstDropped = 0;
    else if (n > 0 && index < n - 1)
        firstDropped = index + 1;
    else
        return DataError::NoError;
    if (firstDropped >= n)
        return DataError::NoError;
    _FlushWriteCache();
    // Counted again because the flush may have added rows, which are to be dropped too.
    const unsigned int count = mWriteStorage->GetDataSize();
    const DataError::Enum code = mWriteStorage->DeleteDataRange(firstDropped, count - 1);
    // When no row is left, 0 - 1 wraps to 0xFFFFFFFF, which is kNone.
    mLastAlignedIndex = mWriteStorage->GetDataSize() - 1;
    return code;
}

void ZDataInput::SwapDataBuffers()
{
    ZRecursiveWriteLocker locker(mLock);
    if (!mReadStorage || !mWriteStorage || mReadStorage == mWriteStorage)
        return;
    // Flushed before the exchange; afterwards the cached rows would land in the other storage,
    // away from the rows they follow.
    _FlushWriteCache();
    std::swap(mReadStorage, mWriteStorage);
    mWriteStorage->ClearCache();
    mWriteErrorLogged = false;
    mLastAlignedIndex = kNone;
    _ClearReadCachBuffers();
}

// Readers keep mReadStorage; rows written to the second storage since the last swap are lost with
// it.
void ZDataInput::EndDoubleBuffering()
{
    ZRecursiveWriteLocker locker(mLock);
    if (mWriteStorage != mReadStorage)
        delete mWriteStorage;
    mWriteStorage = mReadStorage;
    mDoubleBuffered = false;
}

void ZDataInput::ClearBufferedData()
{
    ZRecursiveWriteLocker locker(mLock);
    _ClearBufferedData();
}

void ZDataInput::_ClearBufferedData()
{
    if (mWriteStorage)
        mWriteStorage->ClearCache();
    mWriteErrorLogged = false;
    mLastAlignedIndex = kNone;
    _ClearReadCachBuffers();
}

void ZDataInput::DeleteBufferedStorage()
{
    ZRecursiveWriteLocker locker(mLock);
    _ClearBufferedData();
    if (mWriteStorage != mReadStorage)
        delete mWriteStorage;
    delete mReadStorage;
    mWriteStorage = nullptr;
    mReadStorage = nullptr;
    mDoubleBuffered = false;
}

// Counts the storage being written, so during double buffering the result can differ from the rows
// in mReadStorage. Without a storage the input's own size stands in.
unsigned int ZDataInput::GetAlignedDataSize()
{
    ZRecursiveReadLocker locker(mLock);
    if (mWriteStorage)
        return mWriteStorage->GetDataSize();
    return GetDataSize();
}

unsigned int ZDataInput::GetStoredRowCount()
{
    ZRecursiveReadLocker locker(mLock);
    return mWriteStorage ? mWriteStorage->GetDataSize() : 0;
}

unsigned int ZDataInput::GetReferenceIndex(unsigned int row, bool forward)
{
    ZRecursiveReadLocker locker(mLock);
    // Without aligned rows, row and data index are the same.
    if (!mWriteStorage)
        return row;
    return mWriteStorage->GetReferenceIndexAtIndex(row, forward);
}

unsigned int ZDataInput::GetAlignedIndex(unsigned int dataIndex)
{
    ZRecursiveReadLocker locker(mLock);
    if (!mWriteStorage)
        return dataIndex;
    // An empty storage has no row to offer, unlike a missing one, where the index maps to itself.
    if (mWriteStorage->GetDataSize() == 0)
        return kNone;
    return mWriteStorage->GetIndexOfValidReference(ZDataValue(double(dataIndex)));
}
