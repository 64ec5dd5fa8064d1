#pragma once

#include "Storage/IDataStorage.h"
#include "System/ZFileIdentity.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

// The base of the buffer storages: the values live back to back in a temporary
// file of the staging folder's "data" sub-folder, mapped into memory, which
// grows on demand. The file outlives the storage unless its removal is asked
// for, so that saving the experiment keeps the values.
class ZStorageCacheBase : public IDataStorage
{
public:
    // Writes from this size on go through the file rather than through the mapping.
    static constexpr unsigned int kFileWriteBytes = 65536;
    // Writes through the file end on multiples of this many bytes where they
    // can: the page cache then takes whole aligned stretches in large pieces
    // of memory rather than a page at a time, which costs half as much to
    // write and to free again.
    static constexpr unsigned int kFileWritePiece = 1024 * 1024;

    static const QString sCacheTempPrefix;
    static const unsigned int sDefaultExpectedDataCount;
    static const unsigned int sMaxInitialExpectedDataCount;
    // Numbers the file names of this process; starts at 1.
    static unsigned int sCacheFileCounter;
    // Reserves the disk blocks of length bytes from offset of an open file, extending it as need be;
    // 0 or an errno as posix_fallocate answers (which it is, unless a test puts a file system in its place).
    using ReserveFileRoom = int (*)(int handle, qint64 offset, qint64 length);
    static ReserveFileRoom sReserveFileRoom;

    ZStorageCacheBase();
    explicit ZStorageCacheBase(bool keepTrailingEmptyValues);
    ~ZStorageCacheBase() override;

    static void InitTempFiles(const QString& folder);

    // ISavable
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // IDataStorage, the parts every buffer storage shares
    bool IsComputed() const override { return false; }
    bool IsTextStorage() const override { return false; }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsSortedAscending() override { return false; }
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    IDataStorage* Clone() override;
    void ClearCache() override;
    void SetDataSize(unsigned int) override {}
    unsigned int GetDataSize() const override { return mCount; }
    unsigned int GetNonPreviewDataSize() const override { return mCount; }
    double GetCurrentValueOffset() const override { return 0.0; }

    virtual bool Initialize(unsigned int expectedCount);
    virtual void SetReleaseStorageOnDestroy(bool release) { mReleaseOnDestroy = release; }
    virtual void SetRemoveFileOnDestroy(bool remove) { mRemoveFileOnDestroy = remove; }
    virtual bool GetRemoveFileOnDestroy() const { return mRemoveFileOnDestroy; }
    virtual bool HasFixedSizeValues() const { return true; }
    virtual unsigned int GetByteOffsetOfIndex(unsigned int index) const;
    virtual unsigned int GetIndexOfByteOffset(unsigned int bytes) const;
    virtual unsigned char* GetDataEnd() const;
    virtual unsigned int GetStoredValueCount() const;
    virtual unsigned int GetLastIndexForByteSize(unsigned int bytes) const;
    virtual bool IncreaseStorage(unsigned int index);
    virtual bool IncreaseStorageBytes(unsigned int requestedBytes, unsigned int minimumBytes);
    // Unmaps and closes the file; with deleteFile the file is deleted only
    // while its path still names the file this storage opened, so a file put
    // in its place (an opened workbook's data of the same name) stays.
    virtual int RemoveStorage(bool deleteFile);
    virtual bool EnsureCapacity(unsigned int index);
    // Writes the never-written bytes of the next count values behind the last one, as far as the file is
    // mapped, the way stores into them would first (zeros, which they hold already); nothing unless the
    // storage writes its fresh bytes ahead.
    void ReadyRoomAhead(unsigned int count);
    virtual ZStorageCacheBase* CreateLikeCache() const = 0;
    virtual void DeleteTrailingEmptyValues() = 0;

    // The full path of the file, naming it first when it has no name yet.
    QString GetCacheTempFileName();
    void OpenDataCacheSaveFileError(QFileDevice::FileError error);

    // Inspection
    bool IsMapped() const { return mStart != nullptr; }
    // Read by the tests; the core never asks.
    bool HasStorageFailed() const { return mStorageFailed; }
    int GetCapacityIndex() const { return mCapacityIndex; }
    unsigned int GetMappedBytes() const { return unsigned(mMapEnd - mStart); }
    unsigned int GetUsedBytes() const { return unsigned(mWritePos - mStart); }
    // Read by the tests; the core never asks.
    const QString& GetRelativePath() const { return mRelativePath; }
    bool GetKeepTrailingEmptyValues() const { return mKeepTrailingEmptyValues; }

protected:
    // Whether a value in first..last, cut at the last stored value, matches.
    template <typename Matches>
    bool AnyInRange(unsigned int first, unsigned int last, Matches matches) const
    {
        if (last < first || last == 0xFFFFFFFFu)
            return false;
        const unsigned int end = std::min(last, mCount - 1);
        for (unsigned int i = first; i <= end && i < mCount; ++i)
            if (matches(i))
                return true;
        return false;
    }

    // Sets or clears the exclusion bit of the values first..end-1 and records
    // the runs of values that changed; get(i) and set(i, word) reach the bits.
    template <typename Get, typename Set>
    static void ChangeExclusionBits(unsigned int first, unsigned int end, bool exclude, unsigned int bit, Get get,
                                    Set set, QVector<IncludeExcludeRecoveryRec>& records)
    {
        IncludeExcludeRecoveryRec run;
        bool open = false;
        for (unsigned int i = first; i < end; ++i) {
            const unsigned int word = get(i);
            const bool had = (word & bit) != 0;
            if (exclude ? !had : had) {
                if (!open) {
                    run.mAction = exclude ? 1 : 2;
                    run.mFirst = i;
                    open = true;
                }
                run.mLast = i;
            } else if (open) {
                records.append(run);
                open = false;
            }
            set(i, exclude ? (word | bit) : (word & ~bit));
        }
        if (open)
            records.append(run);
    }

    // 12-byte records written and read as they are (storages that keep references).
    ZDataValue RecordAt(unsigned int index) const;
    // The records first.. as they are; count is cut at the last one.
    ZData::DataError::Enum RecordsAt(unsigned int first, unsigned int& count, QVector<ZDataValue>& values) const;
    void WriteRecord(unsigned int index, const ZDataValue& value);
    // Room is asked for up to roomIndex before anything is written.
    ZData::DataError::Enum AppendRecords(const ZDataValue* values, unsigned int n, unsigned int roomIndex);
    ZData::DataError::Enum InsertRecords(unsigned int index, const ZDataValue* values, unsigned int n);
    ZData::DataError::Enum ModifyRecords(unsigned int first, const ZDataValue* values, unsigned int n);
    ZData::DataError::Enum DeleteRecords(unsigned int first, unsigned int last);

    // Writes bytes at a byte offset of the mapped file, which must hold them.
    // Spans of a few pages go through the file in one call: a store into a
    // page of a shared file mapping traps into the system once per page
    // (whenever the page is not dirty in the mapping yet), a write call does
    // not. False when the file refuses them.
    bool WriteBytes(unsigned int offset, const unsigned char* data, unsigned int bytes);
    // The same through the file whatever the size.
    bool WriteFileBytes(unsigned int offset, const unsigned char* data, unsigned int bytes);
    // n values as records from the record index on; the room must be there.
    bool WriteRecordsAt(unsigned int index, const ZDataValue* values, unsigned int n);

    // Stores through the mapping up to the byte offset end follow. A store into
    // a page of the file that was never written traps into the system, which
    // reads the page (zeros) and readies its block, one page at a time; a
    // write call readies many at once. So where a storage asks for it, the
    // stretch of never-written bytes ahead of the stores is written with zeros
    // (which those bytes hold already) in one call, and the stores then find
    // their pages in place. Only bytes at or after mFreshFrom are written so.
    void BeforeMappedStores(quint64 end)
    {
        if (end > mFreshFrom)
            PrepareFreshBytes(end);
    }
    // A write through the file up to end follows: the bytes before end are no longer fresh.
    void BeforeFileWrite(quint64 end) { mFreshFrom = std::max(mFreshFrom, end); }
    // Whether a long write of the bytes from..to-1 goes through the mapping: so it
    // does where they were written before and their pages are all in memory. A
    // store then traps at most once a page, and only into a page already there,
    // which costs less than a write call copying them; pages not in memory
    // would be read first, and fresh ones readied one at a time.
    bool StoresIntoMemory(quint64 from, quint64 to) const;
    // Bytes written into the mapping by others, up to end.
    void AfterOutsideStores(quint64 end) { mFreshFrom = std::max(mFreshFrom, end); }
    // Makes the storage's stores through the mapping write the fresh bytes ahead first.
    void SetWriteFreshBytesAhead(bool ahead) { mWriteFreshAhead = ahead; }
    // n records from the record index on, made by encode(at, first, count),
    // which writes the records first .. first + count - 1 of the n at at.
    template <typename Encode>
    bool WriteEncodedRecords(unsigned int index, unsigned int n, Encode encode);
    // Room for bytes records are encoded into on their way into a file: one
    // for each thread, shared by its storages, rather than a megabyte kept by each.
    static unsigned char* EncodeRoom(size_t bytes);

    // Maps the first bytes of the open file, or grows the mapping to them; false, with the mapping and the
    // file as they were, when the file cannot be sized or mapped.
    bool MapFile(unsigned int bytes);
    // Releases the mapping.
    void Unmap();
    // Sizes the open file, the room of a growth reserved on the disk first: a store into a mapped page
    // that the disk has no room for ends the program (SIGBUS), where a refused reservation is only a
    // growth that failed. False, with the file as it was, when the room cannot be had.
    bool SizeFile(unsigned int bytes);
    // Reserves the blocks of a file up to the byte offset to; where the file system cannot, writes the
    // bytes from the offset from on (its fresh end) with zeros. 0, or the errno of the refusal.
    static int ReserveRoom(int handle, qint64 from, qint64 to);
    // The write ahead of BeforeMappedStores.
    void PrepareFreshBytes(quint64 end);
    void LogMappingError(const QString& message, unsigned int requested, unsigned int attempt,
                         unsigned int minimum);
    // Whether a saved "FileName" names a bare file of the "data" sub-folder.
    static bool IsStagingDataPath(const QString& relativePath);

    unsigned char* mStart = nullptr;
    unsigned char* mMapEnd = nullptr;
    unsigned char* mWritePos = nullptr;
    int mCapacityIndex = -1;
    unsigned int mCount = 0;
    unsigned int mValueSize = 0;
    double mEpsilon;
    bool mReleaseOnDestroy = true;
    bool mRemoveFileOnDestroy = false;
    bool mStorageFailed = false;
    // The errno of the system call that refused the last growth; 0 when none did.
    int mSystemError = 0;
    bool mKeepTrailingEmptyValues = false;
    // From this byte offset to the end, the file holds bytes never written
    // (as grown, zeros): anything this storage writes lies before it.
    quint64 mFreshFrom = 0;
    bool mWriteFreshAhead = false;
    QString mFileName;
    QString mFullPath;
    QString mRelativePath;
    QFile mFile;
    // The file mFile opened last; what RemoveStorage may delete.
    ZFileIdentity mFileIdentity;
};

template <typename Encode>
bool ZStorageCacheBase::WriteEncodedRecords(unsigned int index, unsigned int n, Encode encode)
{
    constexpr unsigned int kRecord = 12;
    if (n == 0)
        return true;
    const quint64 offset = quint64(index) * kRecord;
    if (!mStart || offset + quint64(n) * kRecord > quint64(mMapEnd - mStart))
        return false;
    const quint64 end = offset + quint64(n) * kRecord;
    if (quint64(n) * kRecord < kFileWriteBytes || !mFile.isOpen()) {
        BeforeMappedStores(end);
        encode(mStart + offset, 0u, n);
        return true;
    }
    if (StoresIntoMemory(offset, end)) {
        encode(mStart + offset, 0u, n);
        return true;
    }
    BeforeFileWrite(end);
    // Each write ends on a boundary of the file's pieces (the last at the
    // end): the records are encoded up to past the boundary, and the bytes
    // of the record across it wait at the buffer's start for the next write.
    unsigned char* buffer = EncodeRoom(size_t(kFileWritePiece) + 2 * kRecord);
    quint64 at = offset;
    unsigned int carried = 0;
    for (unsigned int done = 0; at < end;) {
        const quint64 stop = std::min(end, (at / kFileWritePiece + 1) * kFileWritePiece);
        const quint64 wanted = stop - at;
        if (wanted > carried) {
            const unsigned int part = std::min<unsigned int>(n - done, unsigned((wanted - carried + kRecord - 1) / kRecord));
            encode(buffer + carried, done, part);
            done += part;
            carried += part * kRecord;
        }
        if (!WriteFileBytes(unsigned(at), buffer, unsigned(wanted)))
            return false;
        carried -= unsigned(wanted);
        std::memmove(buffer, buffer + wanted, carried);
        at = stop;
    }
    return true;
}
