#include "Threads/ZRecursiveReadWriteLock.h"

#include <QtGlobal>
#include <chrono>
#include <vector>

namespace {

// One thread's holds of one lock. Reads taken before its first write are
// counted on their own; everything from that write on is one run, since
// while it lasts the thread is the writer whatever mix it takes on top.
struct Holds
{
    const ZRecursiveReadWriteLock* lock;
    int readsBelowWrite;
    int writeRun;
};

// The calling thread's holds of the locks it holds: the first few in place
// (plain data, so that reaching them costs no check of a first use), any
// more in a list.
constexpr int kHoldsInPlace = 8;
struct ThreadHolds
{
    Holds inPlace[kHoldsInPlace];
    int inPlaceCount;
    int moreCount;
};
thread_local ThreadHolds tHolds;
thread_local std::vector<Holds> tMoreHolds;

Holds* FindHolds(const ZRecursiveReadWriteLock* lock)
{
    ThreadHolds& holds = tHolds;
    // The latest hold is the likeliest.
    for (int i = holds.inPlaceCount - 1; i >= 0; --i)
        if (holds.inPlace[i].lock == lock)
            return &holds.inPlace[i];
    if (holds.moreCount > 0)
        for (Holds& more : tMoreHolds)
            if (more.lock == lock)
                return &more;
    return nullptr;
}

void AddHolds(const ZRecursiveReadWriteLock* lock, int reads, int writes)
{
    ThreadHolds& holds = tHolds;
    if (holds.inPlaceCount < kHoldsInPlace) {
        holds.inPlace[holds.inPlaceCount++] = Holds{lock, reads, writes};
        return;
    }
    tMoreHolds.push_back(Holds{lock, reads, writes});
    ++holds.moreCount;
}

void RemoveHolds(Holds* gone)
{
    ThreadHolds& holds = tHolds;
    // The last one is mostly the one that goes: it is not copied onto itself,
    // which would read the counts right after their store.
    if (gone >= holds.inPlace && gone < holds.inPlace + kHoldsInPlace) {
        Holds* last = &holds.inPlace[--holds.inPlaceCount];
        if (gone != last)
            *gone = *last;
        return;
    }
    std::vector<Holds>& more = tMoreHolds;
    if (gone != &more.back())
        *gone = more.back();
    more.pop_back();
    --holds.moreCount;
}

} // namespace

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
    Holds* holds = FindHolds(this);
    if (!holds) {
        qWarning("ZRecursiveReadWriteLock::unlock: the calling thread holds no lock");
        return;
    }
    // The counts in registers: read back right after a store, the pair would wait for it.
    int reads = holds->readsBelowWrite;
    int writes = holds->writeRun;
    std::uint64_t released = 0;
    if (writes > 0) {
        holds->writeRun = --writes;
        if (writes == 0)
            released += kWriter;
    } else {
        holds->readsBelowWrite = --reads;
    }
    if (writes == 0 && reads == 0) {
        RemoveHolds(holds);
        released += kHolder;
    }
    if (released == 0)
        return;
    const std::uint64_t before = mState.fetch_sub(released, std::memory_order_acq_rel);
    if (before & kSleepers)
        _Wake();
}

bool ZRecursiveReadWriteLock::_LockForRead(int timeout)
{
    if (Holds* holds = FindHolds(this)) {
        if (holds->writeRun > 0)
            ++holds->writeRun;
        else
            ++holds->readsBelowWrite;
        return true;
    }
    // Fresh readers give way to waiting writers.
    std::uint64_t state = mState.load(std::memory_order_relaxed);
    while ((state & (kWriter | kWaitingWriters)) == 0) {
        if (mState.compare_exchange_weak(state, state + kHolder, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            AddHolds(this, 1, 0);
            return true;
        }
    }
    if (!_WaitToRead(timeout))
        return false;
    AddHolds(this, 1, 0);
    return true;
}

bool ZRecursiveReadWriteLock::_LockForWrite(int timeout, bool mayRefuse)
{
    Holds* holds = FindHolds(this);
    if (holds && holds->writeRun > 0) {
        ++holds->writeRun;
        return true;
    }
    std::uint64_t state = mState.load(std::memory_order_relaxed);
    if (holds) {
        // Upgrade: at once when the caller is the only holder (then nobody writes).
        while ((state & kHolders) == kHolder) {
            if (mState.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                holds->writeRun = 1;
                return true;
            }
        }
        if (!_WaitToWrite(timeout, mayRefuse, true))
            return false;
        // The wait changed only the shared word: the thread's holds are where they were.
        holds->writeRun = 1;
        return true;
    }
    while ((state & (kHolders | kWriter)) == 0) {
        if (mState.compare_exchange_weak(state, state + kHolder + kWriter, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            AddHolds(this, 0, 1);
            return true;
        }
    }
    if (!_WaitToWrite(timeout, mayRefuse, false))
        return false;
    AddHolds(this, 0, 1);
    return true;
}

bool ZRecursiveReadWriteLock::_WaitToRead(int timeout)
{
    std::unique_lock<std::mutex> guard(mMutex);
    // Counted before the first look: whoever changes the word from now on wakes this thread.
    mState.fetch_add(kSleeper, std::memory_order_acq_rel);
    const bool ready = _Wait(guard, timeout, [this] {
        std::uint64_t state = mState.load(std::memory_order_acquire);
        while ((state & (kWriter | kWaitingWriters)) == 0)
            if (mState.compare_exchange_weak(state, state + kHolder - kSleeper, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return true;
        return false;
    });
    if (!ready)
        mState.fetch_sub(kSleeper, std::memory_order_acq_rel);
    return ready;
}

bool ZRecursiveReadWriteLock::_WaitToWrite(int timeout, bool mayRefuse, bool upgrade)
{
    std::unique_lock<std::mutex> guard(mMutex);
    bool claimed = false;
    if (upgrade) {
        // The caller keeps its reads while the other readers leave. Two
        // readers both waiting to write would wait for each other forever.
        std::uint64_t state = mState.load(std::memory_order_relaxed);
        for (;;) {
            if (state & kUpgrader) {
                if (mayRefuse)
                    return false;
                break;
            }
            if (mState.compare_exchange_weak(state, state | kUpgrader, std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
                claimed = true;
                break;
            }
        }
    }
    const std::uint64_t waiting = kWaitingWriter + kSleeper + (claimed ? kUpgrader : 0);
    mState.fetch_add(kWaitingWriter + kSleeper, std::memory_order_acq_rel);
    // Upgrading, the caller is the one holder left; else nobody holds it.
    const std::uint64_t holders = upgrade ? kHolder : 0;
    const std::uint64_t taken = (upgrade ? 0 : kHolder) + kWriter;
    const bool ready = _Wait(guard, timeout, [&] {
        std::uint64_t state = mState.load(std::memory_order_acquire);
        while ((state & (kHolders | kWriter)) == holders)
            if (mState.compare_exchange_weak(state, state + taken - waiting, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return true;
        return false;
    });
    if (ready)
        return true;
    mState.fetch_sub(waiting, std::memory_order_acq_rel);
    // Readers held back for this writer may go on.
    guard.unlock();
    mChanged.notify_all();
    return false;
}

void ZRecursiveReadWriteLock::_Wake()
{
    // A waiter looks at the word and goes to sleep under the mutex: once the
    // mutex has been had here, it is either asleep or sees the change.
    {
        std::lock_guard<std::mutex> guard(mMutex);
    }
    mChanged.notify_all();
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
