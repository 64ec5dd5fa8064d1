/*
 * Keeps values as records in a temporary file mapped into memory: reads decode from the mapping,
 * writes go through it or through the file handle. The mapping runs from mStart to mMapEnd, mCount
 * and mWritePos mark how much of it holds values, and mFreshFrom marks where unwritten bytes
 * begin. Writers make room with EnsureCapacity, store, then update mCount and mWritePos; growth
 * may move the mapping, so older pointers into it are stale afterwards. A failed growth sets
 * mStorageFailed, which blocks further growth until the storage is cleared or removed. Released
 * files are closed on a background thread where possible.
 */
#include "Storage/ZStorageCacheBase.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Storage/ZStorageRecord.h"
#include "System/ZModuleInstance.h"
#include "Xml/DomUtils.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

const QString ZStorageCacheBase::sCacheTempPrefix = QStringLiteral("Z_");
const unsigned int ZStorageCacheBase::sDefaultExpectedDataCount = 1000;
// With 12-byte records this is a first file of 600,000,000 bytes at most; a storage that needs
// more gets there by growing.
const unsigned int ZStorageCacheBase::sMaxInitialExpectedDataCount = 50000000;
unsigned int ZStorageCacheBase::sCacheFileCounter = 1;
// Held in a variable, so the reservation can be replaced. Like posix_fallocate, a replacement must
// return the error number itself, because ReserveRoom looks at the result and not at errno.
ZStorageCacheBase::ReserveFileRoom ZStorageCacheBase::sReserveFileRoom = [](int handle, qint64 offset,
                                                                            qint64 length) {
    return ::posix_fallocate(handle, off_t(offset), off_t(length));
};

namespace {

const QString kFileName = QStringLiteral("FileName");
const QString kDataSize = QStringLiteral("DataCacheDataSize");
const QString kEpsilon = QStringLiteral("CacheEpsilon");
const QString kWarningPrefix = QStringLiteral("ZDataCache WARNING in increase storage bytes: ");
// Largest size an unsigned int can hold. Offsets and sizes are passed as unsigned int throughout,
// so products are formed in 64 bits and compared with this before they are narrowed.
const quint64 kMaxBytes = 0xFFFFFFFFull;
const unsigned int kNumericRecordSize = 12;
// What fresh room is written with where it is written at all, a piece at a time.
const unsigned char kZeros[ZStorageCacheBase::kFileWritePiece] = {};

// Closes the files of released storages on a thread of its own. The last
// close of a deleted file frees its blocks and drops its pages: while the
// disk's journal is busy with other writers, or the file is being written
// back, that waits on the disk for milliseconds. The storage is done with the
// file at once; its name is gone before it is handed over.
class StorageReleaser
{
public:
    // Never destroyed: storages may go after every static object.
    static StorageReleaser& Instance()
    {
        static StorageReleaser* releaser = new StorageReleaser;
        return *releaser;
    }

    // Closes handle, on the thread when it runs and is not too far behind, else here.
    void Release(int handle)
    {
        {
            // The lock ends with this block: a close done by the caller can wait on the disk, and
            // must not hold up the thread or other callers meanwhile.
            std::unique_lock<std::mutex> lock(mLock);
            // With 64 handles already waiting, the next one is closed by its caller. This bounds
            // the number of open files when storages are released faster than the disk can free
            // them.
            if (mHandles.size() < kMostWaiting && Started(lock)) {
                mHandles.push_back(handle);
                mWake.notify_one();
                return;
            }
        }
        ::close(handle);
    }

    // Returns once every file handed over so far is closed (its room free
    // again): the ones still waiting are closed here, the thread may be low
    // on time.
    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(mLock);
        std::vector<int> waiting;
        waiting.swap(mHandles);
        lock.unlock();
        for (const int handle : waiting)
            ::close(handle);
        lock.lock();
        // Handles the thread has already taken are no longer in mHandles. mBusy is set under the
        // same lock as that swap, so a batch is seen either as waiting or as busy and cannot be
        // missed.
        mIdle.wait(lock, [this] { return !mBusy; });
    }

private:
    // Starts the thread on first use; false when it cannot run (then the caller closes).
    bool Started(std::unique_lock<std::mutex>&)
    {
        // One attempt only: after a failed start mRunning stays false and later releases are
        // closed by their callers. The lock parameter is unused, but shows that mLock must be
        // held, since it guards both flags.
        if (!mTried) {
            mTried = true;
            try {
                // Can be detached because the instance is never destroyed, so the thread's this
                // pointer stays valid until the process ends.
                std::thread([this] { Run(); }).detach();
                mRunning = true;
            } catch (const std::system_error&) {
                qDebug() << "ZStorageCacheBase: no releasing thread, storage files are closed in place";
            }
        }
        return mRunning;
    }

    void Run()
    {
        // Below the threads that record and compute: where they share a core with it, they go first.
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), kReleaseNice);
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            mWake.wait(lock, [this] { return !mHandles.empty(); });
            // Takes the whole batch at once and closes it without the lock, so that Release can
            // keep queueing while the disk is slow.
            std::vector<int> handles;
            handles.swap(mHandles);
            mBusy = true;
            lock.unlock();
            for (const int handle : handles)
                ::close(handle);
            lock.lock();
            mBusy = false;
            mIdle.notify_all();
        }
    }

    static constexpr int kReleaseNice = 19;
    // Open files the thread may fall behind by.
    static constexpr size_t kMostWaiting = 64;

    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::vector<int> mHandles;
    bool mTried = false;
    bool mRunning = false;
    bool mBusy = false;
};

// No room on the disk: released storages may still hold some, so they are let go of first.
bool NoRoomUntilReleased(int result)
{
    // True means that trying again may help, not that room was found. It is also true when nothing
    // was waiting to be closed, so callers must limit their retries themselves.
    if (result != ENOSPC)
        return false;
    StorageReleaser::Instance().WaitIdle();
    return true;
}

} // namespace

ZStorageCacheBase::ZStorageCacheBase() : mEpsilon(std::numeric_limits<double>::epsilon()) {}

ZStorageCacheBase::ZStorageCacheBase(bool keepTrailingEmptyValues)
    : mValueSize(kNumericRecordSize),
      mEpsilon(std::numeric_limits<double>::epsilon()),
      mKeepTrailingEmptyValues(keepTrailingEmptyValues)
{
}

ZStorageCacheBase::~ZStorageCacheBase()
{
    // Derived parts are already destroyed here, so this class's own RemoveStorage is named. The
    // file is deleted if the storage asked for that, or if the module requires a hard reset.
    if (mReleaseOnDestroy || mRemoveFileOnDestroy) {
        mCount = 0;
        mWritePos = mStart;
        mStorageFailed = false;
        ZStorageCacheBase::RemoveStorage(mRemoveFileOnDestroy || ZModuleInstance::GetModuleRequiresHardReset());
    } else {
        mFile.close();
    }
}

void ZStorageCacheBase::InitTempFiles(const QString&) {}

QString ZStorageCacheBase::GetCacheTempFileName()
{
    const QDir root = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingRoot);
    // The name is made once and then kept, so a reopened storage finds the same file; a path set
    // by Open is kept too. An object at 0x7f10a4c0 with counter 3 gets Z_7f10a4c0_3.tmp. The
    // counter keeps names apart when a later object gets the same address.
    if (mRelativePath.isEmpty()) {
        mFileName = sCacheTempPrefix
            + QStringLiteral("%1_%2.tmp")
                  .arg(quintptr(this), 8, 16, QLatin1Char('0'))
                  .arg(sCacheFileCounter++);
        mRelativePath = ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::StagingData, mFileName);
    }
    // Built anew on each call, so the stored relative path follows the current staging root.
    mFullPath = root.filePath(mRelativePath);
    return mFullPath;
}

unsigned int ZStorageCacheBase::GetByteOffsetOfIndex(unsigned int index) const
{
    return HasFixedSizeValues() ? index * mValueSize : 0;
}

unsigned int ZStorageCacheBase::GetIndexOfByteOffset(unsigned int bytes) const
{
    // Rounds down to whole records: with 12-byte records, byte 25 belongs to index 2. All bits set
    // stands for no index, when values have no fixed size.
    return HasFixedSizeValues() && mValueSize ? bytes / mValueSize : 0xFFFFFFFFu;
}

unsigned char* ZStorageCacheBase::GetDataEnd() const
{
    return mStart + GetByteOffsetOfIndex(mCount);
}

unsigned int ZStorageCacheBase::GetStoredValueCount() const
{
    // Counts from the write position and not from mCount, so it shows what the bytes say has been
    // stored.
    return mValueSize ? unsigned(mWritePos - mStart) / mValueSize : 0;
}

unsigned int ZStorageCacheBase::GetLastIndexForByteSize(unsigned int bytes) const
{
    if (!HasFixedSizeValues())
        return 0xFFFFFFFFu;
    // 12000 bytes of 12-byte records give 999. Less than one record wraps to 0xFFFFFFFF, which
    // callers turn into -1 when they store it in the signed mCapacityIndex, meaning no room at
    // all.
    return GetIndexOfByteOffset(bytes) - 1;
}

bool ZStorageCacheBase::Initialize(unsigned int expectedCount)
{
    // The expected count is only a hint, clamped to 1000 through 50,000,000 records: 10 still
    // reserves 1000.
    const quint64 records = std::max<quint64>(sDefaultExpectedDataCount,
                                              std::min<quint64>(expectedCount, sMaxInitialExpectedDataCount));
    const quint64 bytes = records * mValueSize;
    if (bytes > kMaxBytes)
        return false;
    // Requested and minimum size are equal, so a refused size is not retried with a smaller one.
    return IncreaseStorageBytes(unsigned(bytes), unsigned(bytes));
}

bool ZStorageCacheBase::IncreaseStorage(unsigned int index)
{
    if (!HasFixedSizeValues())
        return false;
    // Asks for twice the bytes before index, which keeps repeated appends from growing the file
    // each time, and accepts the single amount if the disk refuses more. Index 1000 with 12-byte
    // records requests 24000 bytes and has a minimum of 12000.
    const quint64 bytes = quint64(index) * mValueSize;
    // The doubled size is what must fit, so with 12-byte records the last index that can still
    // trigger growth is 178,956,970, which requests 4,294,967,280 bytes.
    if (2 * bytes > kMaxBytes) {
        // A file of 4 GiB or more cannot be addressed; the mapping stays as it is.
        mStorageFailed = true;
        mSystemError = 0;
        LogMappingError(QStringLiteral("ZStorageCacheBase::IncreaseStorage: Requested size exceeds 32 bits."),
                        0xFFFFFFFFu, GetMappedBytes(), unsigned(std::min(bytes, kMaxBytes)));
        return false;
    }
    return IncreaseStorageBytes(unsigned(2 * bytes), unsigned(bytes));
}

void ZStorageCacheBase::LogMappingError(const QString& message, unsigned int requested, unsigned int attempt,
                                        unsigned int minimum)
{
    // The system's own reason where a call of the system refused (the file knows none of a refused
    // reservation or mapping), else the file's error code.
    const QString error = mSystemError != 0
        ? QStringLiteral("%1 (%2)")
              .arg(mSystemError)
              .arg(QString::fromStdString(std::generic_category().message(mSystemError)))
        : QString::number(int(mFile.error()));
    qDebug().noquote() << QStringLiteral("ZDataCache::IncreaseStorageBytes: Memory mapped file error occured, msg "
                                         "= %1, error = %2, requested size = %3, final retry size = %4, must have "
                                         "size = %5")
                              .arg(message)
                              .arg(error)
                              .arg(requested)
                              .arg(attempt)
                              .arg(minimum);
}

bool ZStorageCacheBase::SizeFile(unsigned int bytes)
{
    const int handle = mFile.isOpen() ? mFile.handle() : -1;
    struct stat status {};
    if (handle < 0)
        return false;
    if (::fstat(handle, &status) != 0) {
        mSystemError = errno;
        return false;
    }
    const qint64 had = qint64(status.st_size);
    // Room is reserved before the file gets longer: a store into a mapped page for which the disk
    // has no block left would raise a signal instead of returning an error.
    if (qint64(bytes) > had) {
        const int refused = ReserveRoom(handle, had, qint64(bytes));
        if (refused != 0) {
            mSystemError = refused;
            // Nothing of a growth that failed stays behind.
            while (::ftruncate(handle, off_t(had)) != 0 && errno == EINTR) {
            }
            return false;
        }
    }
    // resize only reports success or failure. Clearing errno first means a reason left by an
    // earlier call is not logged as the reason for this one.
    errno = 0;
    if (mFile.resize(qint64(bytes)))
        return true;
    mSystemError = errno;
    return false;
}

int ZStorageCacheBase::ReserveRoom(int handle, qint64 from, qint64 to)
{
    // From the start: a file written by others may have holes before its end.
    int result = sReserveFileRoom(handle, 0, to);
    if (NoRoomUntilReleased(result))
        result = sReserveFileRoom(handle, 0, to);
    if (result == 0)
        return 0;
    // Anything but a file system without reservations means no room (or no file).
    if (result != EOPNOTSUPP && result != ENOSYS && result != EINVAL)
        return result;
    // The wait for released storages is done once per call, so a disk that is really full ends the
    // loop with ENOSPC.
    bool waited = false;
    // Zeros go only from the old end of the file onwards; starting at 0, as the reservation does,
    // would overwrite stored values.
    for (qint64 at = from; at < to;) {
        // Each write stops at the next multiple of kFileWritePiece. An unaligned start gives one
        // short write and aligned ones after it, and n never exceeds the length of kZeros.
        const size_t n = size_t(std::min<qint64>(to, (at / kFileWritePiece + 1) * kFileWritePiece) - at);
        const ssize_t written = ::pwrite(handle, kZeros, n, off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && !waited && NoRoomUntilReleased(errno)) {
            waited = true;
            continue;
        }
        if (written < 0)
            return errno;
        // Nothing written and no error would repeat forever, so it is reported as an I/O error.
        if (written == 0)
            return EIO;
        at += written;
    }
    return 0;
}

bool ZStorageCacheBase::MapFile(unsigned int bytes)
{
    const unsigned int had = mStart ? unsigned(mMapEnd - mStart) : 0;
    // The file must have its new length before it is mapped, because touching mapped pages beyond
    // the end of a file raises a signal.
    if (bytes == 0 || !SizeFile(bytes))
        return false;
    // A growing mapping keeps its pages mapped: stored values do not trap into
    // the system again, and nothing is unmapped and mapped anew.
    void* start = mStart ? ::mremap(mStart, had, bytes, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mFile.handle(), 0);
    if (start == MAP_FAILED) {
        // Saved at once, because resizing the file back makes system calls of its own that can
        // change both errno and mSystemError.
        const int refused = errno;
        // The file goes back to what the mapping holds.
        if (mStart)
            SizeFile(had);
        mSystemError = refused;
        return false;
    }
    // Members change only after success, so a refused growth leaves the old mapping usable. The
    // address may be new: the caller has to set mWritePos again.
    mStart = static_cast<unsigned char*>(start);
    mMapEnd = mStart + bytes;
    return true;
}

void ZStorageCacheBase::Unmap()
{
    if (mStart)
        ::munmap(mStart, size_t(mMapEnd - mStart));
    // mCapacityIndex is not touched here. Whoever unmaps must set it to -1, or EnsureCapacity
    // would report room that no longer exists.
    mStart = mMapEnd = mWritePos = nullptr;
}

bool ZStorageCacheBase::IncreaseStorageBytes(unsigned int requestedBytes, unsigned int minimumBytes)
{
    // After one failure growth is refused at once, without asking the disk again for each further
    // value. ClearCache and RemoveStorage lift this.
    if (mStorageFailed)
        return false;
    const unsigned int existing = mStart ? unsigned(mMapEnd - mStart) : 0;
    if (requestedBytes == 0) {
        qDebug().noquote() << kWarningPrefix + QStringLiteral("requested new size was ZERO.");
        return true;
    }
    if (mStart && requestedBytes <= existing) {
        qDebug().noquote() << kWarningPrefix
                + QStringLiteral("requested new size is less than or equal to existing size: new=%1, existing=%2")
                      .arg(requestedBytes)
                      .arg(existing);
        return true;
    }
    // Kept as a distance from the start, since the mapping may move and the old mWritePos would
    // then point into released memory.
    const unsigned int used = (mStart && mWritePos > mStart) ? unsigned(mWritePos - mStart) : 0;
    unsigned int attempt = requestedBytes;
    mSystemError = 0;
    unsigned int rejected = attempt;
    if (!mStart) {
        if (mFile.isOpen())
            mFile.close();
        mFile.setFileName(GetCacheTempFileName());
        // Unbuffered, so that bytes written through mFile reach the file at once and show up in
        // the shared mapping that readers use.
        if (!mFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            LogMappingError(QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to open temp file, path=%1")
                                .arg(mFile.fileName()),
                            requestedBytes, attempt, minimumBytes);
            return false;
        }
        // Remembered so that RemoveStorage can tell whether the path still names this file before
        // it deletes anything.
        mFileIdentity = ZFileIdentity::OfOpenFile(mFile.handle());
        // A file left by an earlier mapping keeps what it holds.
        mFreshFrom = quint64(std::max<qint64>(mFile.size(), 0));
    }
    for (;;) {
        if (MapFile(attempt)) {
            mCapacityIndex = int(GetLastIndexForByteSize(attempt));
            mWritePos = mStart + used;
            return true;
        }
        // Each retry halves the growth asked for. With 12000 bytes mapped and 24000 requested, the
        // sizes tried are 24000, 18000, 15000 and 13500; the next, 12750, would add less than 1000
        // bytes and ends the search. Falling below minimumBytes ends it as well.
        const unsigned int next = attempt - (attempt - existing) / 2;
        if (next < minimumBytes || next - existing < 1000) {
            rejected = next;
            break;
        }
        attempt = next;
    }

    // Give up: the old mapping stays as it was, so that every value stays readable.
    mStorageFailed = true;
    LogMappingError(
        QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to resize file, size=%1").arg(existing),
        requestedBytes, rejected, minimumBytes);
    // Nothing was ever mapped, so the file is closed again and a later attempt starts by opening
    // it.
    if (existing == 0) {
        mFile.close();
        mCapacityIndex = -1;
    }
    return false;
}

int ZStorageCacheBase::RemoveStorage(bool deleteFile)
{
    // The mapping goes here: unmapped on another thread, it would stop this
    // one's stores into other mappings while the pages go. The last close of
    // the file goes to the releaser, whatever its size: for a small file it is
    // mostly a wait on the disk's journal, for a large one mostly the freeing
    // of its pages and blocks, and neither belongs on this thread. The file's
    // name (when it goes) goes here, before this returns: with the file still
    // open that only takes the name away.
    Unmap();
    int kept = -1;
    if (mFile.isOpen()) {
        mFileIdentity = ZFileIdentity::OfOpenFile(mFile.handle());
        // A second handle to the same open file. It makes the close of mFile below not the last
        // one, so that the slow part is left to the releaser. If duplicating fails, kept is
        // negative and mFile's own close is the last.
        kept = ::fcntl(mFile.handle(), F_DUPFD_CLOEXEC, 0);
    }
    mFile.close();
    // The name is removed only if it still leads to the file this storage had open; another file
    // that has taken the path is left alone.
    if (deleteFile && !mFile.fileName().isEmpty()
        && ZFileIdentity::OfPath(mFile.fileName()) == mFileIdentity)
        mFile.remove();
    if (kept >= 0)
        StorageReleaser::Instance().Release(kept);
    mCapacityIndex = -1;
    mStorageFailed = false;
    mFreshFrom = 0;
    return 0;
}

bool ZStorageCacheBase::EnsureCapacity(unsigned int index)
{
    // Compared as signed 64-bit numbers: mCapacityIndex is -1 while nothing is mapped, and as an
    // unsigned number that would be larger than any index and make every request look satisfied.
    if (qint64(index) <= qint64(mCapacityIndex))
        return true;
    const bool grown = IncreaseStorage(index);
    // Growing for index 0 requests zero bytes, which succeeds without mapping anything, so the
    // mapping is checked as well.
    return grown && mStart != nullptr;
}

IDataStorage* ZStorageCacheBase::Clone()
{
    ZStorageCacheBase* clone = CreateLikeCache();
    // One tenth more than needed, so that the copy can take some values before it grows: 5000
    // values ask for room for 5500.
    const unsigned int room = unsigned(std::lround(double(mCount) * 1.1));
    bool mapped = clone->Initialize(room);
    // Initialize stops at 50,000,000 records, so a larger storage needs a second step. For
    // 60,000,000 values this asks for room up to index 59,999,999.
    if (mapped && mCount > sMaxInitialExpectedDataCount)
        mapped = clone->EnsureCapacity(mCount - 1);
    if (!mapped || !clone->mStart) {
        qDebug() << "ZStorageCacheBase::Clone: no room for the copied values";
        delete clone;
        return nullptr;
    }
    const unsigned int bytes = GetUsedBytes();
    if (bytes && !clone->WriteBytes(0, mStart, bytes)) {
        qDebug() << "ZStorageCacheBase::Clone: the copied values could not be written";
        delete clone;
        return nullptr;
    }
    // Set only once the bytes are in place. The caller owns the returned clone; on each failure
    // above it is deleted and null is returned.
    clone->mCount = mCount;
    clone->mWritePos = clone->GetDataEnd();
    return clone;
}

void ZStorageCacheBase::ClearCache()
{
    // Only the counters go back. File and mapping stay, so refilling up to the old size needs no
    // new room, and growth that had failed may be tried again.
    mCount = 0;
    mWritePos = mStart;
    mStorageFailed = false;
}

void ZStorageCacheBase::Save(QDomElement& element)
{
    // The path is stored relative to the staging root. The count has to be saved too, because the
    // file is usually longer than its values and its size does not tell how many there are.
    element.setAttribute(kFileName, mRelativePath);
    DomUtils::WriteInt(element, kDataSize, mCount);
    DomUtils::WriteDouble(element, kEpsilon, mEpsilon);
}

bool ZStorageCacheBase::IsStagingDataPath(const QString& relativePath)
{
    // An empty path is accepted: GetCacheTempFileName then makes up a new name.
    if (relativePath.isEmpty())
        return true;
    const QString folder = ZModuleInstance::GetStagingSubDirectoryName(ZModuleInstance::StagingData) + '/';
    if (!relativePath.startsWith(folder))
        return false;
    const QString name = relativePath.mid(folder.size());
    // Exactly one file name may follow the folder, so deeper folders and steps upwards are
    // refused.
    return !name.isEmpty() && !name.contains('/') && name != QLatin1String(".") && name != QLatin1String("..");
}

void ZStorageCacheBase::OpenDataCacheSaveFileError(QFileDevice::FileError error)
{
    qDebug().noquote()
        << QStringLiteral("ZDataCache::IncreaseStorageBytes: Memory mapped file error occurred, QT error = %1")
               .arg(int(error));
    // Leaves an empty, unmapped storage whose file stays on disk. If mRelativePath is still set,
    // the next growth opens that same file again.
    ClearCache();
    RemoveStorage(false);
}

void ZStorageCacheBase::Open(QDomElement& element)
{
    QString relative = element.attribute(kFileName);
    // Paths with backslashes are brought to the one form that the folder check and the search for
    // the last slash understand.
    relative.replace('\\', '/');
    unsigned int count = 0;
    DomUtils::ReadInt(element, kDataSize, count);
    double epsilon = ZData::MaxMeasurementResolution / 10.0;
    DomUtils::ReadDouble(element, kEpsilon, epsilon);
    mEpsilon = epsilon;
    if (mValueSize == 0)
        mValueSize = kNumericRecordSize;

    // The old mapping and handle go before the members describe another file; otherwise mStart and
    // mCapacityIndex would still refer to the previous one.
    Unmap();
    mFile.close();
    mCapacityIndex = -1;

    // The element comes from a document: it may only name a file of our own
    // sub-folder, and a size that a storage file can hold.
    if (!IsStagingDataPath(relative) || quint64(count) * mValueSize > kMaxBytes) {
        qDebug().noquote() << QStringLiteral("ZStorageCacheBase::Open: refused storage file \"%1\" of %2 values")
                                  .arg(relative)
                                  .arg(count);
        // Forgetting the refused path makes a later growth create a new file under a name of its
        // own.
        mRelativePath.clear();
        mFileName.clear();
        mFullPath.clear();
        mFile.setFileName(QString());
        OpenDataCacheSaveFileError(QFileDevice::OpenError);
        return;
    }
    mRelativePath = relative;
    mFileName = relative.mid(relative.lastIndexOf('/') + 1);
    mCount = count;

    mFile.setFileName(GetCacheTempFileName());
    if (!mFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        OpenDataCacheSaveFileError(mFile.error());
        return;
    }
    mFileIdentity = ZFileIdentity::OfOpenFile(mFile.handle());
    const qint64 fileSize = mFile.size();
    // Taken before MapFile may lengthen the file: whatever the file already held counts as
    // written, and only bytes added after it are fresh.
    mFreshFrom = quint64(std::max<qint64>(fileSize, 0));
    if (fileSize > qint64(kMaxBytes)) {
        OpenDataCacheSaveFileError(QFileDevice::ResizeError);
        return;
    }
    quint64 size = quint64(fileSize);
    // Zero bytes cannot be mapped, so an empty file gets the default room, 12000 bytes for 12-byte
    // records.
    if (size == 0)
        size = quint64(mValueSize) * sDefaultExpectedDataCount;
    // The mapping must cover every counted record, or reads below mCount would leave it. A count
    // of 2000 with a file of 6000 bytes gives 24000 bytes for 12-byte records.
    if (HasFixedSizeValues())
        size = std::max<quint64>(size, quint64(mCount) * mValueSize);
    if (size > kMaxBytes || !MapFile(unsigned(size))) {
        OpenDataCacheSaveFileError(mFile.error());
        return;
    }
    mCapacityIndex = int(GetLastIndexForByteSize(unsigned(size)));
    mWritePos = GetDataEnd();
}

// ---- block writes ----

void ZStorageCacheBase::ReadyRoomAhead(unsigned int count)
{
    // Readies the room for the next count values before they are stored. The end is cut to the
    // mapping, so this neither grows the storage nor changes mCount.
    if (!mStart || !mWriteFreshAhead || !mFile.isOpen() || count == 0 || mValueSize == 0)
        return;
    const quint64 mapped = quint64(mMapEnd - mStart);
    const quint64 end = std::min(mapped, (quint64(mCount) + count) * mValueSize);
    if (end > quint64(GetUsedBytes()))
        BeforeMappedStores(end);
}

void ZStorageCacheBase::PrepareFreshBytes(quint64 end)
{
    // Writes ahead by this much at a time: pages a write call readies in one go.
    constexpr quint64 kAhead = 1024 * 1024;
    constexpr quint64 kPage = 4096;
    const quint64 mapped = mStart ? quint64(mMapEnd - mStart) : 0;
    // Nothing this storage stored may be overwritten, whatever wrote it.
    const quint64 from = std::max(mFreshFrom, quint64(GetUsedBytes()));
    const int handle = mFile.isOpen() ? mFile.handle() : -1;
    if (mWriteFreshAhead && handle >= 0 && from < mapped && end > from) {
        // Rounded up to whole pages and cut to the mapping. From 12000 with end 12012, zeros go up
        // to 1,060,864, so the small stores that follow find their pages ready.
        const quint64 to = std::min(mapped, (std::max(end, from + kAhead) + kPage - 1) / kPage * kPage);
        quint64 at = from;
        while (at < to) {
            const size_t n = size_t(std::min<quint64>(to, (at / kFileWritePiece + 1) * kFileWritePiece) - at);
            const ssize_t written = ::pwrite(handle, kZeros, n, off_t(at));
            if (written < 0 && errno == EINTR)
                continue;
            // A failed write only ends the preparation. The stores go through the mapping and do
            // not depend on it, so no error is returned.
            if (written <= 0)
                break;
            at += quint64(written);
        }
        mFreshFrom = std::max(mFreshFrom, at);
    }
    // Moves on even if nothing was written ahead, because the caller is about to store up to end
    // and those bytes must not be zeroed later.
    mFreshFrom = std::max(mFreshFrom, end);
}

bool ZStorageCacheBase::WriteBytes(unsigned int offset, const unsigned char* data, unsigned int bytes)
{
    if (bytes == 0)
        return true;
    // Added in 64 bits, as a 32-bit sum could wrap and pass the test. This method never grows the
    // storage, so room must have been made before.
    if (!mStart || quint64(offset) + bytes > quint64(mMapEnd - mStart))
        return false;
    // Short runs are copied into the mapping, where a system call would cost more than the copy.
    // Long runs are copied only if their pages are already in memory, and otherwise written
    // through the file.
    if (bytes < kFileWriteBytes || !mFile.isOpen()) {
        BeforeMappedStores(quint64(offset) + bytes);
        std::memcpy(mStart + offset, data, bytes);
        return true;
    }
    if (StoresIntoMemory(offset, quint64(offset) + bytes)) {
        std::memcpy(mStart + offset, data, bytes);
        return true;
    }
    return WriteFileBytes(offset, data, bytes);
}

bool ZStorageCacheBase::StoresIntoMemory(quint64 from, quint64 to) const
{
    // Bytes from mFreshFrom on have not been written yet, so a range reaching into them is not
    // treated as present.
    if (!mStart || to > mFreshFrom || to <= from || to > quint64(mMapEnd - mStart))
        return false;
    static const quintptr kPage = quintptr(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    // Asked a stretch at a time, so the answer fits on the stack.
    constexpr quintptr kPagesAtOnce = 256;
    unsigned char resident[kPagesAtOnce];
    // mincore needs an address on a page boundary, so the start is rounded down. With 4096-byte
    // pages, the range 5000 to 9000 is checked from 4096 on and covers two pages.
    quintptr at = (quintptr(mStart) + quintptr(from)) & ~(kPage - 1);
    const quintptr end = quintptr(mStart) + quintptr(to);
    while (at < end) {
        const quintptr pages = std::min<quintptr>(kPagesAtOnce, (end - at + kPage - 1) / kPage);
        // If the system gives no answer, the caller takes the way through the file, which stores
        // the same bytes.
        if (::mincore(reinterpret_cast<void*>(at), size_t(pages * kPage), resident) != 0)
            return false;
        // The lowest bit says whether the page is in memory. One absent page is enough to decide
        // against copying.
        for (quintptr i = 0; i < pages; ++i)
            if (!(resident[i] & 1))
                return false;
        at += pages * kPage;
    }
    return true;
}

unsigned char* ZStorageCacheBase::EncodeRoom(size_t bytes)
{
    // One buffer per thread, which grows but does not shrink. The next call on the same thread
    // hands out the same bytes and may move them, so the pointer must not be kept.
    static thread_local std::vector<unsigned char> room;
    if (room.size() < bytes)
        room.resize(bytes);
    return room.data();
}

bool ZStorageCacheBase::WriteFileBytes(unsigned int offset, const unsigned char* data, unsigned int bytes)
{
    if (!mStart || quint64(offset) + bytes > quint64(mMapEnd - mStart))
        return false;
    if (!mFile.isOpen()) {
        BeforeMappedStores(quint64(offset) + bytes);
        std::memcpy(mStart + offset, data, bytes);
        return true;
    }
    // Called before the first byte changes in the file, with the end of the range about to be
    // written.
    BeforeFileWrite(quint64(offset) + bytes);
    if (!mFile.seek(qint64(offset)))
        return false;
    const quint64 end = quint64(offset) + bytes;
    quint64 at = offset;
    while (at < end) {
        // Writes end at multiples of kFileWritePiece. A short write only moves at forward, and the
        // next round finishes the same piece.
        const quint64 stop = std::min(end, (at / kFileWritePiece + 1) * kFileWritePiece);
        const qint64 n = mFile.write(reinterpret_cast<const char*>(data) + (at - offset), qint64(stop - at));
        // Earlier pieces may already be in the file. When appending, they lie beyond mCount and so
        // do not count as values.
        if (n <= 0)
            return false;
        at += quint64(n);
    }
    return true;
}

bool ZStorageCacheBase::WriteRecordsAt(unsigned int index, const ZDataValue* values, unsigned int n)
{
    return WriteEncodedRecords(index, n, [values](unsigned char* at, unsigned int first, unsigned int count) {
        ZStorageRecord::Encode(at, values + first, count);
    });
}

// ---- plain records ----

ZDataValue ZStorageCacheBase::RecordAt(unsigned int index) const
{
    // There is no range check: the storage must be mapped and index below mCount.
    return ZStorageRecord::Read(mStart + quint64(index) * kNumericRecordSize, 0.0);
}

ZData::DataError::Enum ZStorageCacheBase::RecordsAt(unsigned int first, unsigned int& count,
                                                   QVector<ZDataValue>& values) const
{
    if (first >= mCount)
        return ZData::DataError::InvalidIndex;
    // count is both request and answer. With 10 values stored, first 8 and count 5, it comes back
    // as 2. The subtraction cannot wrap, since first is below mCount here.
    count = std::min(count, mCount - first);
    values.resize(int(count));
    ZStorageRecord::Decode(mStart + quint64(first) * kNumericRecordSize, count, 0.0, values.data());
    return ZData::DataError::NoError;
}

void ZStorageCacheBase::WriteRecord(unsigned int index, const ZDataValue& value)
{
    // Takes the end of the record, not its start: index 4 announces 60 bytes. Room must already
    // exist, and the caller raises mCount.
    BeforeMappedStores((quint64(index) + 1) * kNumericRecordSize);
    ZStorageRecord::Write(mStart + quint64(index) * kNumericRecordSize, value);
}

ZData::DataError::Enum ZStorageCacheBase::AppendRecords(const ZDataValue* values, unsigned int n,
                                                        unsigned int roomIndex)
{
    if (n == 0)
        return ZData::DataError::NoError;
    // roomIndex is the caller's choice and may lie beyond the values appended now. mCount changes
    // only after the write succeeds, so after a failure the stored values stand as before.
    if (!EnsureCapacity(roomIndex))
        return ZData::DataError::FileSystemError;
    if (!WriteRecordsAt(mCount, values, n))
        return ZData::DataError::FileSystemError;
    mCount += n;
    mWritePos = GetDataEnd();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZStorageCacheBase::InsertRecords(unsigned int index, const ZDataValue* values,
                                                        unsigned int n)
{
    if (n == 0)
        return ZData::DataError::NoError;
    // The first values go through AppendRecords with n as room index. The general way below would
    // ask for index 0 when a single value is inserted, and that maps nothing.
    if (index == 0 && mCount == 0)
        return AppendRecords(values, n, n);
    if (!EnsureCapacity(n + std::max(mCount, index) - 1))
        return ZData::DataError::FileSystemError;
    if (index < mCount) {
        // Computed after EnsureCapacity, because growing may have moved the mapping.
        unsigned char* at = mStart + quint64(index) * kNumericRecordSize;
        BeforeMappedStores((quint64(mCount) + n) * kNumericRecordSize);
        // The tail moves up before the new values take its place; memmove, as the two ranges can
        // overlap. Inserting 3 values at index 2 of 5 moves 36 bytes from offset 24 to 60.
        std::memmove(at + n * kNumericRecordSize, at, size_t(GetDataEnd() - at));
        ZStorageRecord::Encode(at, values, n);
        mCount += n;
    } else {
        // Inserting past the end fills the gap with default values: with 3 stored and index 6,
        // records 3, 4 and 5 are filled, and mCount then equals index.
        while (mCount < index)
            WriteRecord(mCount++, ZDataValue());
        if (!WriteRecordsAt(mCount, values, n))
            return ZData::DataError::FileSystemError;
        mCount += n;
    }
    mWritePos = GetDataEnd();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZStorageCacheBase::ModifyRecords(unsigned int first, const ZDataValue* values,
                                                        unsigned int n)
{
    if (n == 0)
        return ZData::DataError::NoError;
    if (quint64(first) + n > mCount && !EnsureCapacity(first + n))
        return ZData::DataError::FileSystemError;
    // Splits the run at the end of the stored values. With 10 stored, first 8 and n 5, two values
    // overwrite and three are appended, giving 13. With first 12, none overwrite and records 10
    // and 11 are filled before all five are appended.
    const unsigned int inside = first < mCount ? std::min(n, mCount - first) : 0u;
    if (!WriteRecordsAt(first, values, inside))
        return ZData::DataError::FileSystemError;
    while (mCount < first)
        WriteRecord(mCount++, ZDataValue());
    if (!WriteRecordsAt(mCount, values + inside, n - inside))
        return ZData::DataError::FileSystemError;
    mCount += n - inside;
    mWritePos = GetDataEnd();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZStorageCacheBase::DeleteRecords(unsigned int first, unsigned int last)
{
    if (last < first || first >= mCount)
        return ZData::DataError::InvalidIndex;
    // Both ends are inclusive, and last may lie past the end. With 10 stored, 3 to 20 becomes 3 to
    // 9, no bytes move and 3 values remain.
    last = std::min(last, mCount - 1);
    unsigned char* to = mStart + quint64(first) * kNumericRecordSize;
    unsigned char* from = mStart + (quint64(last) + 1) * kNumericRecordSize;
    // Must come before mCount changes, since GetDataEnd is derived from it. Deleting 3 to 5 of 10
    // moves the 48 bytes of records 6 to 9 down; the file keeps its size.
    std::memmove(to, from, size_t(GetDataEnd() - from));
    mCount -= last - first + 1;
    mWritePos = GetDataEnd();
    return ZData::DataError::NoError;
}
