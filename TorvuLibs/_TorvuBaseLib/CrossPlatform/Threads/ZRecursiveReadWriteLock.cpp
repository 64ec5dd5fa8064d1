#include "Threads/ZRecursiveReadWriteLock.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>

void ZRecursiveReadWriteLock::lockForRead()
{
    _LockForRead(-1);
}

// Offered beside the blocking locks; the data sets only ever wait for the lock.
bool ZRecursiveReadWriteLock::tryLockForRead(int timeout)
{
    return _LockForRead(timeout);
}

void ZRecursiveReadWriteLock::lockForWrite()
{
    _LockForWrite(-1, false);
}

// Offered beside the blocking locks; the data sets only ever wait for the lock.
bool ZRecursiveReadWriteLock::tryLockForWrite(int timeout)
{
    return _LockForWrite(timeout, true);
}

void ZRecursiveReadWriteLock::unlock()
{
    const std::thread::id me = std::this_thread::get_id();
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        Holder* holder = _Find(me);
        if (!holder) {
            qWarning("ZRecursiveReadWriteLock::unlock: the calling thread holds no lock");
            return;
        }
        if (holder->writeRun > 0) {
            if (--holder->writeRun == 0) {
                mWriter = std::thread::id();
                changed = true;
            }
        } else {
            --holder->readsBelowWrite;
        }
        if (holder->writeRun == 0 && holder->readsBelowWrite == 0) {
            *holder = mHolders.back();
            mHolders.pop_back();
            changed = true;
        }
    }
    if (changed)
        mChanged.notify_all();
}

bool ZRecursiveReadWriteLock::_LockForRead(int timeout)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mMutex);
    if (Holder* holder = _Find(me)) {
        if (holder->writeRun > 0)
            ++holder->writeRun;
        else
            ++holder->readsBelowWrite;
        return true;
    }
    // Fresh readers give way to waiting writers.
    const bool ready = _Wait(guard, timeout, [this] {
        return mWriter == std::thread::id() && mWaitingWriters == 0;
    });
    if (!ready)
        return false;
    _FindOrAdd(me).readsBelowWrite = 1;
    return true;
}

bool ZRecursiveReadWriteLock::_LockForWrite(int timeout, bool mayRefuse)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mMutex);
    Holder* holder = _Find(me);
    if (holder && holder->writeRun > 0) {
        ++holder->writeRun;
        return true;
    }

    bool ready = false;
    if (holder) {
        // Upgrade: the caller keeps its reads while the other readers leave.
        // Two readers both waiting to write would wait for each other forever.
        if (mUpgrader != std::thread::id() && mayRefuse)
            return false;
        const bool claimed = mUpgrader == std::thread::id();
        if (claimed)
            mUpgrader = me;
        ++mWaitingWriters;
        ready = _Wait(guard, timeout, [this] { return mHolders.size() == 1; });
        --mWaitingWriters;
        if (claimed)
            mUpgrader = std::thread::id();
    } else {
        ++mWaitingWriters;
        ready = _Wait(guard, timeout, [this] { return mHolders.empty(); });
        --mWaitingWriters;
    }

    if (!ready) {
        // Readers held back for this writer may go on.
        guard.unlock();
        mChanged.notify_all();
        return false;
    }
    mWriter = me;
    _FindOrAdd(me).writeRun = 1;
    return true;
}

ZRecursiveReadWriteLock::Holder* ZRecursiveReadWriteLock::_Find(std::thread::id id)
{
    auto it = std::find_if(mHolders.begin(), mHolders.end(),
                           [id](const Holder& h) { return h.id == id; });
    return it == mHolders.end() ? nullptr : &*it;
}

ZRecursiveReadWriteLock::Holder& ZRecursiveReadWriteLock::_FindOrAdd(std::thread::id id)
{
    if (Holder* holder = _Find(id))
        return *holder;
    mHolders.push_back(Holder{id, 0, 0});
    return mHolders.back();
}

template <typename Ready>
bool ZRecursiveReadWriteLock::_Wait(std::unique_lock<std::mutex>& guard, int timeout, Ready ready)
{
    if (timeout < 0) {
        mChanged.wait(guard, ready);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    return mChanged.wait_until(guard, deadline, ready);
}
