#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A read-write lock that a thread may take again while it holds it, in any
// mix: read inside read, write inside write, and read inside write. Many
// threads may hold it for reading at once; a writer excludes every other
// thread. Each lock call is matched by one unlock(), which releases the
// latest hold of the calling thread.
//
// Asking for write while holding only reads (an upgrade):
// - granted at once when the caller is the only thread holding the lock;
// - otherwise the caller waits, keeping its reads, until the other readers
//   have left. tryLockForWrite refuses at once when another thread is
//   already waiting to upgrade, since neither could ever proceed; the same
//   request through lockForWrite deadlocks, so code that may upgrade while
//   other threads read should use tryLockForWrite.
//
// Waiting writers are preferred: while a writer waits, threads that hold
// nothing wait before reading, so a steady stream of readers cannot starve
// it (threads already holding the lock still re-enter at once). A steady
// stream of writers can hold readers off.
//
// Timeouts are in milliseconds; a negative timeout waits without limit.
class ZRecursiveReadWriteLock
{
public:
    ZRecursiveReadWriteLock() = default;
    ZRecursiveReadWriteLock(const ZRecursiveReadWriteLock&) = delete;
    ZRecursiveReadWriteLock& operator=(const ZRecursiveReadWriteLock&) = delete;

    void lockForRead();
    bool tryLockForRead(int timeout = 0);
    void lockForWrite();
    bool tryLockForWrite(int timeout = 0);
    // Releases the calling thread's latest hold; a thread holding nothing
    // is told so by a warning and nothing changes.
    void unlock();

private:
    // One thread's holds. Reads taken before its first write are counted on
    // their own; everything from that write on is one run, since while it
    // lasts the thread is the writer whatever mix it takes on top.
    struct Holder
    {
        std::thread::id id;
        int readsBelowWrite = 0;
        int writeRun = 0;
    };

    bool _LockForRead(int timeout);
    bool _LockForWrite(int timeout, bool mayRefuse);
    Holder* _Find(std::thread::id id);
    Holder& _FindOrAdd(std::thread::id id);
    template <typename Ready>
    bool _Wait(std::unique_lock<std::mutex>& guard, int timeout, Ready ready);

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Holder> mHolders;
    std::thread::id mWriter;    // no thread while nobody writes
    std::thread::id mUpgrader;  // the reader waiting to write, if any
    int mWaitingWriters = 0;
};

// Holds the lock that Take takes for a scope.
template <void (ZRecursiveReadWriteLock::*Take)()>
class ZRecursiveLocker
{
public:
    explicit ZRecursiveLocker(ZRecursiveReadWriteLock* lock) : mLock(lock) { relock(); }
    ~ZRecursiveLocker() { unlock(); }
    ZRecursiveLocker(const ZRecursiveLocker&) = delete;
    ZRecursiveLocker& operator=(const ZRecursiveLocker&) = delete;

    void unlock()
    {
        if (mLock && mHeld) {
            mHeld = false;
            mLock->unlock();
        }
    }
    void relock()
    {
        if (mLock && !mHeld) {
            (mLock->*Take)();
            mHeld = true;
        }
    }

private:
    ZRecursiveReadWriteLock* mLock;
    bool mHeld = false;
};

using ZRecursiveReadLocker = ZRecursiveLocker<&ZRecursiveReadWriteLock::lockForRead>;
using ZRecursiveWriteLocker = ZRecursiveLocker<&ZRecursiveReadWriteLock::lockForWrite>;
