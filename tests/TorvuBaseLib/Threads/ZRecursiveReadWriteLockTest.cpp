/*
 * Checks a read/write lock that a thread may take again while holding it, including a read inside
 * a write and an upgrade from read to write. As the holder may re-enter, the state is judged from
 * outside: ProbeFromOtherThread starts a thread without holds, tries both modes without waiting
 * and reports what it got. The same probe tells when a writer is waiting, since waiting writers
 * hold fresh readers back. Later tests add many locks on one thread, memory reuse, and random load
 * checked by counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "SeededSample.h"
#include "Threads/ZRecursiveReadWriteLock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The probe's two answers: both true means the lock is free, only canRead means it is read, both
// false means it is written or a writer waits.
struct Seen
{
    bool canRead = false;
    bool canWrite = false;
};

// What a thread holding nothing can take at this moment.
Seen ProbeFromOtherThread(ZRecursiveReadWriteLock& lock)
{
    Seen seen;
    std::thread probe([&] {
        // A timeout of 0 means try once without waiting, so a probe never hangs on a held lock.
        seen.canRead = lock.tryLockForRead(0);
        if (seen.canRead)
            lock.unlock();
        // The read has been given back by now; otherwise this would be an upgrade of the probe's
        // own read and not a fresh write.
        seen.canWrite = lock.tryLockForWrite(0);
        if (seen.canWrite)
            lock.unlock();
    });
    // The join also makes the plain bools safe to read here.
    probe.join();
    return seen;
}

// Polls every millisecond and reports failure instead of hanging. The predicate runs on the
// calling thread, so it sees that thread's holds.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 2000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A writer waits once a thread holding nothing is refused a read although
// nobody writes.
bool WaitUntilWriterWaits(ZRecursiveReadWriteLock& lock)
{
    // Only meaningful while the caller or another thread holds a read: with a writer inside, the
    // probe is refused as well and this would be true too early.
    return WaitFor([&] { return !ProbeFromOtherThread(lock).canRead; });
}

// A sequence of holds on one thread ('R' read, 'W' write), then unlocked in
// reverse; after every step other threads see what the held mix allows.
class NestedHolds : public ::testing::TestWithParam<std::string>
{};

// For "RW" the probe can read after the R and not after the W; the first unlock brings reading
// back, and the second frees the lock for writing.
TEST_P(NestedHolds, OtherThreadsSeeTheStrongestHoldUntilEveryUnlock)
{
    ZRecursiveReadWriteLock lock;
    const std::string holds = GetParam();
    auto expectFor = [](const std::string& held, const Seen& seen, const std::string& step) {
        // One W anywhere in the held sequence shuts out other readers, even if later holds are
        // reads. Writing needs no hold at all.
        const bool writing = held.find('W') != std::string::npos;
        EXPECT_EQ(seen.canRead, !writing) << step;
        EXPECT_EQ(seen.canWrite, held.empty()) << step;
    };

    std::string held;
    for (char hold : holds) {
        // Every step must succeed at once: no other thread holds the lock here, so a refusal would
        // mean that the thread blocks itself.
        if (hold == 'R')
            ASSERT_TRUE(lock.tryLockForRead(0)) << "read after " << held;
        else
            ASSERT_TRUE(lock.tryLockForWrite(0)) << "write after " << held;
        held += hold;
        expectFor(held, ProbeFromOtherThread(lock), "holding " + held);
    }
    while (!held.empty()) {
        lock.unlock();
        held.pop_back();
        expectFor(held, ProbeFromOtherThread(lock), "unlocked down to '" + held + "'");
    }
}

// Covers plain nesting of one kind, reads inside writes, upgrades from one or two reads, and
// alternating mixes.
INSTANTIATE_TEST_SUITE_P(ZRecursiveReadWriteLock, NestedHolds,
                         ::testing::Values("RRR", "WWW", "WR", "WRWR", "RW", "RRWR", "RWRW",
                                           "WRRWWR"));

// A guarded value whose writer reports through its own readers.
class Guarded
{
public:
    int Size()
    {
        ZRecursiveReadLocker read(&mLock);
        return int(mValues.size());
    }
    // Add(1) stores 1 and sees size 1, calls Add(2), which sees 2 and calls Add(3), which sees 3
    // and stops. Each level still holds its write while Size takes a read on top.
    int Add(int value)
    {
        ZRecursiveWriteLocker write(&mLock);
        mValues.push_back(value);
        if (Size() < 3)
            Add(value + 1);
        return Size();
    }
    // Public so that the test can probe it once the call is over.
    ZRecursiveReadWriteLock mLock;

private:
    std::vector<int> mValues;
};

TEST(ZRecursiveReadWriteLock, WriterCallsItsReadersAndItselfWithoutDeadlock)
{
    Guarded guarded;
    // Runs on another thread so that this one can put a limit of five seconds on it.
    auto done = std::async(std::launch::async, [&] { return guarded.Add(1); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(done.get(), 3);
    // Every nested hold must have been given back; one missed unlock would leave the lock closed
    // to the probe.
    const Seen seen = ProbeFromOtherThread(guarded.mLock);
    EXPECT_TRUE(seen.canRead);
    EXPECT_TRUE(seen.canWrite);
}

TEST(ZRecursiveReadWriteLock, ManyThreadsReadAtOnce)
{
    ZRecursiveReadWriteLock lock;
    constexpr int kReaders = 4;
    std::atomic<int> inside{0};
    std::atomic<int> sawAll{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
            ZRecursiveReadLocker read(&lock);
            ++inside;
            // Each reader stays inside until it has counted all four. If the lock let in one at a
            // time, the first would time out having seen only 1, and sawAll would stay below 4.
            if (WaitFor([&] { return inside.load() == kReaders; }))
                ++sawAll;
        });
    }
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(sawAll.load(), kReaders);
}

TEST(ZRecursiveReadWriteLock, WriterExcludesReadersAndWritersOnOtherThreads)
{
    ZRecursiveReadWriteLock lock;
    int value = 0;
    lock.lockForWrite();

    // Taken before the reader starts, so the measured time cannot come out shorter than its real
    // wait.
    const auto start = Clock::now();
    auto timedRead = std::async(std::launch::async, [&] { return lock.tryLockForRead(50); });
    EXPECT_FALSE(timedRead.get());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    auto timedWrite = std::async(std::launch::async, [&] { return lock.tryLockForWrite(20); });
    EXPECT_FALSE(timedWrite.get());

    std::atomic<bool> readerIn{false};
    // An ordinary int, written by the reader and read here only after the join.
    int valueRead = -1;
    std::thread reader([&] {
        lock.lockForRead();
        readerIn = true;
        valueRead = value;
        lock.unlock();
    });
    // Gives the reader time to reach the lock, so the check after it tests a blocked reader and
    // not one that has yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(readerIn.load());
    // Changed while the write is still held: the reader must see 42, which shows that the unlock
    // hands the data over along with the lock.
    value = 42;
    lock.unlock();
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(valueRead, 42);
}

TEST(ZRecursiveReadWriteLock, ReaderReentersWhileAWriterWaits)
{
    ZRecursiveReadWriteLock lock;
    lock.lockForRead();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.lockForWrite();
        writerIn = true;
        lock.unlock();
    });
    // Without this wait the second read could be taken before the writer queues up, and the test
    // would prove nothing.
    EXPECT_TRUE(WaitUntilWriterWaits(lock));

    // A fresh reader gives way to the writer; the holder does not.
    EXPECT_TRUE(lock.tryLockForRead(0));
    EXPECT_FALSE(writerIn.load());
    lock.unlock();
    // Two reads were taken, so the writer gets in only after the second unlock. Refusing the
    // nested read in the meantime would deadlock: the writer waits for this thread, and this
    // thread for the writer.
    lock.unlock();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(ZRecursiveReadWriteLock, WriterThatGivesUpLetsHeldBackReadersIn)
{
    ZRecursiveReadWriteLock lock;
    lock.lockForRead();
    std::promise<void> writerStarted;
    auto writer = std::async(std::launch::async, [&] {
        writerStarted.set_value();
        // Must give up in the end, because the test thread keeps its read until after the result
        // has been fetched.
        return lock.tryLockForWrite(300);
    });
    writerStarted.get_future().wait();
    EXPECT_TRUE(WaitUntilWriterWaits(lock));

    // Normally held back by the waiting writer. When that one gives up, it has to wake the readers
    // it was blocking, or this call would sleep on although only a read is held.
    auto reader = std::async(std::launch::async, [&] {
        lock.lockForRead();
        lock.unlock();
    });
    EXPECT_FALSE(writer.get());
    // Checked before the test's own unlock, so it is the writer's giving up, and not a release,
    // that lets the reader in.
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    lock.unlock();
}

TEST(ZRecursiveReadWriteLock, SoleReaderUpgradesAndReturnsToReading)
{
    ZRecursiveReadWriteLock lock;
    lock.lockForRead();
    // Succeeds without waiting because the only read in the way is the thread's own.
    ASSERT_TRUE(lock.tryLockForWrite(0));
    Seen seen = ProbeFromOtherThread(lock);
    EXPECT_FALSE(seen.canRead);
    // Takes back just the write: the read from before the upgrade is still counted, so others may
    // read but not write.
    lock.unlock();
    seen = ProbeFromOtherThread(lock);
    EXPECT_TRUE(seen.canRead);
    EXPECT_FALSE(seen.canWrite);
    lock.unlock();
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

TEST(ZRecursiveReadWriteLock, UpgradeWaitsForTheOtherReadersAndKeepsItsRead)
{
    ZRecursiveReadWriteLock lock;
    // The two promises fix the order: the other thread is known to hold its read before the
    // upgrade is tried, and keeps it until told to let go.
    std::promise<void> otherReads;
    std::promise<void> releaseOther;
    std::thread other([&] {
        lock.lockForRead();
        otherReads.set_value();
        releaseOther.get_future().wait();
        lock.unlock();
    });
    otherReads.get_future().wait();

    lock.lockForRead();
    // The other thread's read is in the way and no waiting is allowed.
    EXPECT_FALSE(lock.tryLockForWrite(0));
    // Refused without a change: still a reader among readers.
    Seen seen = ProbeFromOtherThread(lock);
    EXPECT_TRUE(seen.canRead);
    EXPECT_FALSE(seen.canWrite);

    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        releaseOther.set_value();
    });
    // The other read ends after about 20 ms, well within the limit. This thread's own read must
    // not count as an obstacle, or the wait would run out.
    EXPECT_TRUE(lock.tryLockForWrite(2000));
    release.get();
    other.join();
    EXPECT_FALSE(ProbeFromOtherThread(lock).canRead);
    lock.unlock();
    // The upgrade added a hold and did not replace the read, so one unlock leads back to reading.
    seen = ProbeFromOtherThread(lock);
    EXPECT_TRUE(seen.canRead);
    EXPECT_FALSE(seen.canWrite);
    lock.unlock();
}

TEST(ZRecursiveReadWriteLock, SecondUpgradeIsRefusedAtOnce)
{
    ZRecursiveReadWriteLock lock;
    std::promise<void> firstReads;
    std::promise<void> bothRead;
    std::atomic<bool> firstWrote{false};
    std::thread first([&] {
        lock.lockForRead();
        firstReads.set_value();
        bothRead.get_future().wait();
        // No time limit: the first thread waits, still holding its read, until the other reader
        // has left.
        if (lock.tryLockForWrite(-1)) {
            firstWrote = true;
            lock.unlock();
        }
        lock.unlock();
    });
    firstReads.get_future().wait();

    lock.lockForRead();
    bothRead.set_value();
    // The upgrade of the first thread shows up to the probe like any waiting writer.
    EXPECT_TRUE(WaitUntilWriterWaits(lock));
    const auto start = Clock::now();
    // Both threads hold a read, and each upgrade would wait for the other's read to end, which
    // never happens. The later one must therefore be refused even though it asked to wait without
    // limit.
    EXPECT_FALSE(lock.tryLockForWrite(-1));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // Giving up the read is the way out for the refused thread; it lets the first upgrade finish.
    lock.unlock();
    first.join();
    EXPECT_TRUE(firstWrote.load());
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

TEST(ZRecursiveReadWriteLock, UnmatchedUnlockChangesNothing)
{
    ZRecursiveReadWriteLock lock;
    // Nothing is held, so the counts must not go below zero; the probe then still finds the lock
    // free.
    lock.unlock();
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);

    // Another thread's stray unlock does not release this thread's write.
    lock.lockForWrite();
    std::thread stray([&] { lock.unlock(); });
    stray.join();
    EXPECT_FALSE(ProbeFromOtherThread(lock).canRead);
    lock.unlock();
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

TEST(ZRecursiveReadWriteLock, LockersReleaseEarlyAndRelock)
{
    ZRecursiveReadWriteLock lock;
    {
        ZRecursiveWriteLocker write(&lock);
        EXPECT_FALSE(ProbeFromOtherThread(lock).canRead);
        // After an early unlock the locker must not release again on its own, but relock makes it
        // responsible once more.
        write.unlock();
        EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
        write.relock();
        ZRecursiveReadLocker read(&lock);
        EXPECT_FALSE(ProbeFromOtherThread(lock).canRead);
    }
    // The lockers go in reverse order, the read first and then the write, leaving no hold behind.
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

TEST(ZRecursiveReadWriteLock, SteadyReadersDoNotStarveAWriter)
{
    ZRecursiveReadWriteLock lock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&, i] {
            // Starts the readers 0, 1 and 2 ms apart while each holds for 3 ms, so that their
            // reads overlap and there is hardly a moment without a reader.
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
            while (!stop) {
                ZRecursiveReadLocker read(&lock);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    // Gets in only if its waiting keeps new readers out; otherwise the overlapping reads could use
    // up the whole 500 ms.
    const bool wrote = lock.tryLockForWrite(500);
    const auto waited = Clock::now() - start;
    if (wrote)
        lock.unlock();
    // The readers are stopped and joined before the checks, and the write has been given back by
    // then, so none of them stays blocked.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(wrote);
    EXPECT_LT(waited, std::chrono::milliseconds(500));
}

// Threads mixing nested reads, writes, reads inside writes and upgrades for
// a short time; plain data guarded only by the lock stays consistent.
TEST(ZRecursiveReadWriteLock, MixedNestedUseStaysExclusiveUnderLoad)
{
    ZRecursiveReadWriteLock lock;
    // Both are plain longs that are equal outside a write and differ by one in the middle of it. A
    // thread that gets in at the wrong moment sees them apart.
    long first = 0;
    long second = 0;
    std::atomic<int> readersIn{0};
    std::atomic<int> writersIn{0};
    // Faults are counted and checked once at the end, so that the threads lose little time on
    // reporting.
    std::atomic<int> faults{0};
    std::atomic<long> writes{0};
    const auto until = Clock::now() + std::chrono::milliseconds(300);

    // Called with a read held: no writer may be counted then, and the pair must be equal.
    auto checkRead = [&] {
        if (first != second || writersIn.load() != 0)
            ++faults;
    };
    // Called with the write held and the caller already counted in writersIn, so exactly 1 is
    // right. An upgrading caller must first have taken itself out of readersIn.
    auto write = [&](bool nestedRead) {
        if (writersIn.load() != 1 || readersIn.load() != 0)
            ++faults;
        ++first;
        if (nestedRead) {
            // Read inside the half-done write: the thread sees its own change, first being one
            // ahead, for example 5 against 4.
            ZRecursiveReadLocker read(&lock);
            if (first != second + 1)
                ++faults;
        }
        ++second;
        ++writes;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed for each thread gives it the same sequence of picks in every run; only
            // the interleaving changes.
            SeededSample::Generator random(1000 + t);
            while (Clock::now() < until) {
                const double pick = random.Next();
                // About 30 percent nested writes, 10 percent upgrades and 60 percent nested reads.
                if (pick < 0.3) {
                    ZRecursiveWriteLocker outer(&lock);
                    // Counters go up after the lock is taken and down before it is released. The
                    // other way round, a correct lock could look broken for a moment.
                    ++writersIn;
                    write(true);
                    {
                        // The inner write leaves writersIn at 1, as it is the same writer. Its
                        // release must not open the lock before outer goes.
                        ZRecursiveWriteLocker inner(&lock);
                        write(false);
                    }
                    --writersIn;
                } else if (pick < 0.4) {
                    lock.lockForRead();
                    ++readersIn;
                    checkRead();
                    // An upgrade may be refused or time out; the read is kept.
                    if (lock.tryLockForWrite(1)) {
                        // The thread changes from reader to writer in the counts; the read it
                        // still holds must not be taken for a foreign reader.
                        --readersIn;
                        ++writersIn;
                        write(random.Next() < 0.5);
                        --writersIn;
                        lock.unlock();
                        // Counted again only after the write is gone. No other writer can get in
                        // between, since the earlier read is still held.
                        ++readersIn;
                    }
                    // Runs after a refused upgrade as well, which shows that the read really
                    // survived it.
                    checkRead();
                    --readersIn;
                    lock.unlock();
                } else {
                    ZRecursiveReadLocker outer(&lock);
                    ++readersIn;
                    checkRead();
                    {
                        ZRecursiveReadLocker inner(&lock);
                        checkRead();
                    }
                    --readersIn;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

// A thread holding many locks at once, more than it keeps in place: each
// keeps its own holds, whatever order they are taken and given back in.
class ManyLocksOnOneThread : public ::testing::TestWithParam<int>
{
};

TEST_P(ManyLocksOnOneThread, EachLockKeepsItsOwnHolds)
{
    constexpr int kLocks = 20;
    // 0 unlocks in the order of taking, 1 in reverse, 2 from the middle outwards.
    const int order = GetParam();
    std::vector<std::unique_ptr<ZRecursiveReadWriteLock>> locks;
    for (int i = 0; i < kLocks; ++i)
        locks.push_back(std::make_unique<ZRecursiveReadWriteLock>());
    // Even locks are written (a read on top), odd ones read twice.
    for (int i = 0; i < kLocks; ++i) {
        if (i % 2 == 0) {
            ASSERT_TRUE(locks[i]->tryLockForWrite(0));
            ASSERT_TRUE(locks[i]->tryLockForRead(0));
        } else {
            ASSERT_TRUE(locks[i]->tryLockForRead(0));
            ASSERT_TRUE(locks[i]->tryLockForRead(0));
        }
    }
    // Probed only after all the locks are taken, so a hold booked on the wrong lock would show up
    // here.
    for (int i = 0; i < kLocks; ++i) {
        const Seen seen = ProbeFromOtherThread(*locks[i]);
        EXPECT_EQ(seen.canRead, i % 2 == 1) << "lock " << i;
        EXPECT_FALSE(seen.canWrite) << "lock " << i;
    }
    // Given back in order, in reverse, or from the middle outwards.
    std::vector<int> sequence;
    // For order 2 and 20 locks, i = 0, 1, 2, 3 gives 10, 9, 11, 8, and the last two are 19 and 0,
    // so each index occurs once.
    for (int i = 0; i < kLocks; ++i)
        sequence.push_back(order == 0   ? i
                           : order == 1 ? kLocks - 1 - i
                                        : (i % 2 == 0 ? kLocks / 2 + i / 2 : kLocks / 2 - 1 - i / 2));
    // First round: removes the upper hold of each lock while the lower ones stay, so what the
    // probe sees must not change.
    for (int i : sequence) {
        locks[i]->unlock();
        const Seen seen = ProbeFromOtherThread(*locks[i]);
        // One hold left: the write of an even lock, a read of an odd one.
        EXPECT_EQ(seen.canRead, i % 2 == 1) << "lock " << i;
        EXPECT_FALSE(seen.canWrite) << "lock " << i;
    }
    // Second round: removes the last hold, after which each lock must be free at once, whatever is
    // still held on the others.
    for (int i : sequence) {
        locks[i]->unlock();
        EXPECT_TRUE(ProbeFromOtherThread(*locks[i]).canWrite) << "lock " << i;
    }
    // Nothing is held any more: another unlock only warns.
    locks[3]->unlock();
    EXPECT_TRUE(ProbeFromOtherThread(*locks[3]).canWrite);
}

INSTANTIATE_TEST_SUITE_P(ZRecursiveReadWriteLock, ManyLocksOnOneThread, ::testing::Values(0, 1, 2));

// A lock made where another one lay holds nothing of the old one's holds.
TEST(ZRecursiveReadWriteLock, ALockInTheRoomOfAnEarlierOneStartsFree)
{
    // Raw memory with the lock's size and alignment, so that both locks are certain to have the
    // same address. Holds remembered by address alone would be confused here.
    alignas(ZRecursiveReadWriteLock) unsigned char room[sizeof(ZRecursiveReadWriteLock)];
    auto* first = new (room) ZRecursiveReadWriteLock;
    first->lockForWrite();
    first->lockForRead();
    first->unlock();
    first->unlock();
    // Placement new has no matching delete, so the destructor is called by hand, once all holds
    // are given back.
    first->~ZRecursiveReadWriteLock();
    auto* second = new (room) ZRecursiveReadWriteLock;
    // A stray unlock finds no hold of the thread, and the lock is free for everyone.
    second->unlock();
    EXPECT_TRUE(ProbeFromOtherThread(*second).canWrite);
    // A normal read must count from zero: one lock here and one unlock below have to leave it free
    // again.
    ASSERT_TRUE(second->tryLockForRead(0));
    EXPECT_FALSE(ProbeFromOtherThread(*second).canWrite);
    second->unlock();
    EXPECT_TRUE(ProbeFromOtherThread(*second).canWrite);
    second->~ZRecursiveReadWriteLock();
}

// Many readers leaving at once while a writer waits: the last one out lets it in.
TEST(ZRecursiveReadWriteLock, AWriterGetsInOnceManyReadersLeaveTogether)
{
    ZRecursiveReadWriteLock lock;
    constexpr int kReaders = 12;
    std::atomic<int> reading{0};
    std::promise<void> leave;
    // A shared future, because all the readers wait for the same signal and a plain one has a
    // single owner.
    std::shared_future<void> leaveNow = leave.get_future().share();
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            lock.lockForRead();
            // Two reads each, so a reader only counts as gone after its second unlock.
            lock.lockForRead();
            ++reading;
            leaveNow.wait();
            lock.unlock();
            lock.unlock();
        });
    // All 12 must be inside before the writer comes, as a waiting writer would hold back those
    // still on their way.
    ASSERT_TRUE(WaitFor([&] { return reading.load() == kReaders; }));
    auto writer = std::async(std::launch::async, [&] {
        const bool wrote = lock.tryLockForWrite(5000);
        if (wrote)
            lock.unlock();
        return wrote;
    });
    // Makes sure the writer is waiting before the readers leave, so that it depends on being woken
    // by the last of them.
    EXPECT_TRUE(WaitUntilWriterWaits(lock));
    // Releases all the readers at the same moment, so that their unlocks race to be the last one.
    leave.set_value();
    for (auto& t : readers)
        t.join();
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

// Threads taking and giving back the lock as fast as they can, mostly
// without waiting, now and then as writers, upgrades and timed attempts
// among them: every change reaches the threads that wait for it (the run
// ends), and the writers exclude everyone.
TEST(ZRecursiveReadWriteLock, ShortHoldsOnManyThreadsNeverLoseAWakeUp)
{
    ZRecursiveReadWriteLock lock;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Protected by the lock alone, while the atomic counters only watch who is inside.
    long guarded = 0;
    std::atomic<int> writersIn{0};
    std::atomic<int> readersIn{0};
    std::atomic<int> faults{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SeededSample::Generator random(77 + t);
            for (int i = 0; i < kRounds; ++i) {
                const double pick = random.Next();
                // About 5 percent blocking writes, 2 percent writes without waiting, 2 percent
                // upgrades and 91 percent nested reads.
                if (pick < 0.05) {
                    ZRecursiveWriteLocker write(&lock);
                    if (++writersIn != 1 || readersIn.load() != 0)
                        ++faults;
                    ++guarded;
                    --writersIn;
                } else if (pick < 0.07) {
                    if (lock.tryLockForWrite(0)) {
                        if (++writersIn != 1 || readersIn.load() != 0)
                            ++faults;
                        ++guarded;
                        --writersIn;
                        lock.unlock();
                    }
                } else if (pick < 0.09) {
                    ZRecursiveReadLocker read(&lock);
                    // Up and down again before the upgrade: the read is still held but no longer
                    // counted, so the check for readersIn being 0 holds once the write is granted.
                    ++readersIn;
                    --readersIn;
                    // Waits 1 ms at most and may be refused when another reader is upgrading; the
                    // round then just ends with its read.
                    if (lock.tryLockForWrite(1)) {
                        if (++writersIn != 1 || readersIn.load() != 0)
                            ++faults;
                        ++guarded;
                        --writersIn;
                        lock.unlock();
                    }
                } else {
                    ZRecursiveReadLocker read(&lock);
                    ++readersIn;
                    if (writersIn.load() != 0)
                        ++faults;
                    // Taken while a writer may already be waiting, so it also tests under load
                    // that a holder is let in again.
                    ZRecursiveReadLocker again(&lock);
                    --readersIn;
                }
            }
            ++finished;
        });
    }
    // A lost wake-up would leave a thread asleep and this count below 8. The minute is only an
    // upper limit for slow machines.
    const bool ended = WaitFor([&] { return finished.load() == kThreads; }, 60000);
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(faults.load(), 0);
    // Guards against an empty success: at least one write must have taken place for the fault
    // count to mean something.
    EXPECT_GT(guarded, 0);
    EXPECT_TRUE(ProbeFromOtherThread(lock).canWrite);
}

} // namespace
