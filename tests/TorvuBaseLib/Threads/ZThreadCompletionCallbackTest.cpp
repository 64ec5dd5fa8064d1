/*
 * Checks how a result produced on a worker thread reaches the thread that asked for it. The test
 * thread usually plays the requester: it builds the completion callback, a plain QThread invokes
 * it, and a recorder object notes values, threads and counts. Once the test thread has adopted a
 * message queue, a worker's result is queued and runs when WaitUntil spins this thread's loop;
 * without a queue it runs on the worker inside Invoke. The later tests follow the messenger behind
 * a callback, from cancelling through the manager's cleanup list to its deletion by a sweep.
 */
#include <gtest/gtest.h>

#include "Threads/ZMutex.h"
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "TestEnvironment.h"
#include "Callbacks/ZCallbackOut1.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

namespace {

struct Result
{
    int value = 0;
};

struct DoneArgs : ZThreadCompletionArgs
{
    int marker = 0;
};

// The requesting side: records what arrived and where.
class Requester
{
public:
    // Locked because without a queue this runs on the worker. The count goes up last, so a thread
    // that sees it change finds the value and the thread already stored.
    void OnResult(Result result)
    {
        ZMutexLocker lock(&mMutex);
        mValues.push_back(result.value);
        mThreads.push_back(QThread::currentThread());
        ++mCount;
    }
    // Keeps the address, not a copy, so a test can tell whether the very object passed to Invoke
    // arrived. It adds to mThreads but not to mValues, so those two line up by index only when
    // OnResult alone is used.
    void OnDone(ZThreadCompletionArgs& args)
    {
        ZMutexLocker lock(&mMutex);
        mDoneArgs = &args;
        mThreads.push_back(QThread::currentThread());
        ++mCount;
    }
    // Returns a copy made under the lock, so a caller can search it while another thread is still
    // adding results.
    std::vector<int> Values()
    {
        ZMutexLocker lock(&mMutex);
        return mValues;
    }

    // Allocates a new callback on each call; the tests hand it to a completion callback and never
    // delete it themselves. It points back to this object, so the requester is declared before the
    // completion and outlives it.
    ICallbackWithOutput<Result>* ResultCallback()
    {
        return new ZCallbackWithOutput1<Requester, Requester, Result>(this, &Requester::OnResult);
    }

    ZMutex mMutex;
    std::vector<int> mValues;
    std::vector<QThread*> mThreads;
    ZThreadCompletionArgs* mDoneArgs = nullptr;
    // Atomic so that wait predicates and workers can poll it without taking mMutex.
    std::atomic<int> mCount{0};
};

// Runs body on a fresh plain thread and waits for it.
template <typename F>
void RunOnWorker(F body, bool wait = true, QThread** out = nullptr)
{
    // The pointer is stored in out after the thread has started, so body must not read it through
    // that variable. With wait false the caller has to keep everything body captured alive, then
    // wait for the thread and delete it.
    QThread* worker = QThread::create(body);
    worker->start();
    if (out)
        *out = worker;
    // This wait does not run the calling thread's event loop. A waiting completion that delivers
    // through this thread's queue would deadlock here: the worker waits for the delivery, and this
    // thread for the worker. Such tests pass wait as false and spin the loop instead.
    if (wait) {
        worker->wait();
        delete worker;
    }
}

// The adopted queue is a fixture member, so it outlives the callbacks and requesters that are
// locals of a test body. Tests that don't call AdoptTestThread run with no queue on the requesting
// thread.
class ZThreadCompletionCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager's sweep timer must live on this thread, which spins.
        mManager = ZThreadMessengerManager::GetInstance();
    }
    // Calls the manager's timer handler directly, so a test can place a cleanup pass at an exact
    // point instead of waiting for the timer.
    void Sweep()
    {
        ZTimer timer;
        ZTimerElapsedEventArgs args(-1);
        mManager->OnCleanupTimerElapsed(timer, args);
    }
    // Gives the test thread a message queue, as the main window does.
    void AdoptTestThread()
    {
        mGuiQueue = std::make_unique<_ThreadWithMessageQueueQT>();
        mGuiQueue->AdoptThread(QThread::currentThread());
    }

    ZThreadMessengerManager* mManager = nullptr;
    std::unique_ptr<_ThreadWithMessageQueueQT> mGuiQueue;
};

// A result that counts its copies: a reply of many megabytes must travel by moves.
struct Counted
{
    // Shared by all instances because the value travels through several objects, and atomic
    // because the worker and the test thread both handle them.
    static std::atomic<int> sCopies;
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++sCopies; }
    // Has to be spelled out: the copy constructor above suppresses the implicit move, and moves
    // would then fall back to counted copies.
    Counted(Counted&&) = default;
    Counted& operator=(const Counted& other)
    {
        value = other.value;
        ++sCopies;
        return *this;
    }
    Counted& operator=(Counted&&) = default;
};
std::atomic<int> Counted::sCopies{0};

struct CountedRequester
{
    // Takes no lock, since its test adopts a queue first: deliveries and the predicate reading
    // mValues both run on the test thread.
    void OnResult(Counted result) { mValues.push_back(result.value); }
    std::vector<int> mValues;
};

TEST_F(ZThreadCompletionCallbackTest, ValueResultsReachTheRequesterWithoutACopy)
{
    AdoptTestThread();
    for (const bool wait : {true, false}) {
        CountedRequester requester;
        // Held as the dispatcher holds a handler's completion.
        ZCallbackOut1<Counted> holder(new ZThreadCompletionCallback<Counted>(
                new ZCallbackWithOutput1<CountedRequester, CountedRequester, Counted>(&requester,
                                                                                      &CountedRequester::OnResult),
                wait));
        // Reset after the callbacks are built and on each pass, so the count covers just the path
        // from Invoke to OnResult.
        Counted::sCopies = 0;
        QThread* worker = nullptr;
        RunOnWorker([&] { holder.Invoke(Counted(7)); }, false, &worker);
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return requester.mValues.size() == 1; })) << wait;
        // The result can arrive while the worker is still returning from Invoke. It must be
        // finished before holder and requester go out of scope at the end of this pass.
        worker->wait();
        delete worker;
        EXPECT_EQ(requester.mValues, (std::vector<int>{7}));
        EXPECT_EQ(Counted::sCopies, 0) << "wait " << wait;
    }
}

// Without a queue on the requesting thread (alive and running meanwhile), a
// worker's result is passed at once on the worker, waiting or not; the
// requesting thread's own result at once on itself.
TEST_F(ZThreadCompletionCallbackTest, WithoutAQueueAWorkersResultIsDeliveredAtOnceOnTheWorker)
{
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        Requester requester;
        ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), wait);
        EXPECT_EQ(completion.GetMessenger()->GetTarget(), nullptr);
        QThread* worker = nullptr;
        // Starts at -1 so that a body that never got past Invoke can't be mistaken for a count.
        // Reading the count on the worker right after Invoke shows that delivery was complete by
        // then, even in the mode that doesn't wait.
        int countAtReturn = -1;
        RunOnWorker([&] {
            worker = QThread::currentThread();
            completion.Invoke(Result{4});
            countAtReturn = requester.mCount;
        });
        ASSERT_NE(worker, QThread::currentThread());
        EXPECT_EQ(countAtReturn, 1);
        EXPECT_EQ(requester.Values(), (std::vector<int>{4}));
        // The worker object is already deleted here; its address is compared but never
        // dereferenced.
        EXPECT_EQ(requester.mThreads, (std::vector<QThread*>{worker}));

        completion.Invoke(Result{5});
        EXPECT_EQ(requester.Values(), (std::vector<int>{4, 5}));
        EXPECT_EQ(requester.mThreads.back(), QThread::currentThread());
    }
}

// A requester that notes whether another of its results was being handled
// when one arrived.
struct OverlapRequester
{
    // Detects overlap by counting the handlers inside. If a second call enters before the first
    // has left, its increment gives 2 and mOverlaps goes up; calls run one at a time see 1 each.
    void OnResult(Result)
    {
        if (++mInside > 1)
            ++mOverlaps;
        // Stretches the handler to at least 100 microseconds, so that calls not kept apart would
        // be likely to meet.
        QThread::usleep(100);
        --mInside;
        ++mRuns;
    }
    std::atomic<int> mInside{0};
    std::atomic<int> mOverlaps{0};
    std::atomic<int> mRuns{0};
};

// Many workers finish at once for one requesting thread without a queue,
// each through a completion callback of its own made on that thread: their
// results run on the workers one at a time, as that thread's queue would run
// them.
TEST_F(ZThreadCompletionCallbackTest, WithoutAQueueResultsForOneThreadRunOneAtATime)
{
    constexpr int kWorkers = 8;
    constexpr int kEach = 25;
    OverlapRequester requester;
    std::vector<std::unique_ptr<ZThreadCompletionCallback<Result>>> completions;
    // Each worker gets its own completion, so a lock held per callback would not pass this test;
    // the ordering has to come from the requesting thread they share.
    for (int w = 0; w < kWorkers; ++w)
        completions.push_back(std::make_unique<ZThreadCompletionCallback<Result>>(
            new ZCallbackWithOutput1<OverlapRequester, OverlapRequester, Result>(&requester,
                                                                                 &OverlapRequester::OnResult),
            false));
    std::atomic<bool> go{false};
    std::atomic<int> onThisThread{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        ZThreadCompletionCallback<Result>* completion = completions[w].get();
        workers.emplace_back(QThread::create([&, completion] {
            // Holds the workers at a common start so their results compete instead of trickling in
            // as the threads come up.
            while (!go)
                QThread::yieldCurrentThread();
            for (int i = 0; i < kEach; ++i)
                completion->Invoke(Result{i});
        }));
        workers.back()->start();
    }
    go = true;
    // This thread keeps delivering results of its own meanwhile.
    for (int i = 0; i < kEach; ++i) {
        completions[0]->Invoke(Result{i});
        ++onThisThread;
    }
    // The workers use the completions through raw pointers and the requester by reference, so they
    // must end before the totals are read and the locals destroyed.
    for (auto& worker : workers)
        worker->wait();
    // 8 workers with 25 results each give 200, and this thread's own 25 make 225.
    EXPECT_EQ(requester.mRuns, kWorkers * kEach + onThisThread);
    EXPECT_EQ(requester.mOverlaps, 0);
}

// Bound to the requesting thread, not to the queue it had when the callback
// was made: a queue the thread gets later receives the results, and before
// it and once it is gone they are passed on the worker.
TEST_F(ZThreadCompletionCallbackTest, ResultsGoThroughTheQueueTheRequestingThreadHasWhenTheyArePosted)
{
    Requester requester;
    ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), false);
    QThread* first = nullptr;
    RunOnWorker([&] {
        first = QThread::currentThread();
        completion.Invoke(Result{1});
    });
    EXPECT_EQ(requester.Values(), (std::vector<int>{1}));
    AdoptTestThread();
    EXPECT_EQ(completion.GetMessenger()->GetTarget(), mGuiQueue.get());
    RunOnWorker([&] { completion.Invoke(Result{2}); });
    // The second result is posted but this thread's loop has not run since, so the list still
    // holds just the first one.
    EXPECT_EQ(requester.Values(), (std::vector<int>{1}));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return requester.mCount == 2; }));
    EXPECT_EQ(requester.Values(), (std::vector<int>{1, 2}));
    // With the queue gone the same callback goes back to delivering on the worker, which is why
    // the third recorded thread is last and not the test thread.
    mGuiQueue.reset();
    QThread* last = nullptr;
    RunOnWorker([&] {
        last = QThread::currentThread();
        completion.Invoke(Result{3});
    });
    EXPECT_EQ(requester.Values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(requester.mThreads, (std::vector<QThread*>{first, QThread::currentThread(), last}));
}

TEST_F(ZThreadCompletionCallbackTest, ResultsArriveOnTheRequestingThreadInPostingOrder)
{
    AdoptTestThread();
    Requester requester;
    ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), false);
    // Waits for the worker without spinning, so all 50 results are queued before the first one can
    // run. That is possible because this completion does not wait.
    RunOnWorker([&] {
        for (int i = 0; i < 50; ++i)
            completion.Invoke(Result{i});
    });
    EXPECT_EQ(requester.mCount, 0); // nothing runs before the requester's loop does
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return requester.mCount == 50; }));
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(requester.Values(), expected);
    for (QThread* t : requester.mThreads)
        EXPECT_EQ(t, QThread::currentThread());
}

TEST_F(ZThreadCompletionCallbackTest, WaitingInvokeReturnsOnlyAfterTheDeliveryRan)
{
    AdoptTestThread();
    Requester requester;
    ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), true);
    std::atomic<bool> returned{false};
    // Filled by the worker and read here after worker->wait(), so it needs no lock.
    std::vector<int> countAtReturn;
    QThread* worker = nullptr;
    RunOnWorker(
        [&] {
            for (int i = 0; i < 3; ++i) {
                completion.Invoke(Result{i});
                countAtReturn.push_back(requester.mCount);
            }
            returned = true;
        },
        false, &worker);
    // Sleeps without running the event loop, which leaves the worker stuck in its first Invoke.
    QThread::msleep(20);
    EXPECT_FALSE(returned); // blocked until this thread's loop delivers
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(returned); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(countAtReturn, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(requester.Values(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ZThreadCompletionCallbackTest, WorkersSharingAWaitingCompletionEachReturnAfterTheirOwnDelivery)
{
    AdoptTestThread();
    Requester requester;
    ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), true);
    const int perWorker = 200;
    std::atomic<int> early{0};
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back(QThread::create([&, w] {
            for (int i = 0; i < perWorker; ++i) {
                // Gives each worker its own range, 0 to 199 and 1000 to 1199, so a value found in
                // the list can only be that worker's own delivery. A total count would not do, as
                // it also rises with the other worker's results.
                const int value = w * 1000 + i;
                completion.Invoke(Result{value});
                const std::vector<int> delivered = requester.Values();
                if (std::find(delivered.begin(), delivered.end(), value) == delivered.end())
                    ++early;
            }
            ++finished;
        }));
        workers.back()->start();
    }
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return finished == 2; }, 20000));
    for (auto& worker : workers)
        worker->wait();
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(requester.mCount, 2 * perWorker);
}

TEST_F(ZThreadCompletionCallbackTest, ReferenceResultIsTheWorkersObject)
{
    AdoptTestThread();
    Requester requester;
    ZThreadCompletionCallback<ZThreadCompletionArgs&> completion(
        new ZCallbackWithOutput1<Requester, Requester, ZThreadCompletionArgs&>(&requester, &Requester::OnDone), true);
    // Passed as a reference to its base type: a copy along the way would have another address and
    // lose the derived part.
    DoneArgs args;
    QThread* worker = nullptr;
    RunOnWorker([&] { completion.Invoke(args); }, false, &worker);
    // A finished worker implies a finished delivery only because this completion waits. The loop
    // must spin here, or the worker would never get out of Invoke.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(requester.mDoneArgs, &args);
    EXPECT_EQ(requester.mThreads, (std::vector<QThread*>{QThread::currentThread()}));
}

TEST_F(ZThreadCompletionCallbackTest, ConstReferenceResultIsPassedThrough)
{
    AdoptTestThread();
    struct Receiver
    {
        const Result* seen = nullptr;
        void OnResult(const Result& r) { seen = &r; }
    } receiver;
    ZThreadCompletionCallback<const Result&> completion(
        new ZCallbackWithOutput1<Receiver, Receiver, const Result&>(&receiver, &Receiver::OnResult), true);
    const Result result{3};
    QThread* worker = nullptr;
    RunOnWorker([&] { completion.Invoke(result); }, false, &worker);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_EQ(receiver.seen, &result);
}

TEST_F(ZThreadCompletionCallbackTest, WaitingInvokeOnTheRequestingThreadDeliversAtOnce)
{
    AdoptTestThread();
    Requester requester;
    ZThreadCompletionCallback<Result> completion(requester.ResultCallback(), true);
    // The loop is not spun before the check, so the delivery must happen inside Invoke. Queueing
    // it and then waiting would block the one thread able to run it.
    completion.Invoke(Result{8});
    EXPECT_EQ(requester.Values(), (std::vector<int>{8}));
}

class Blocker
{
public:
    // Occupies the queue's thread until released, so work posted behind it stays queued. Seeing
    // mStarted also tells the test that work posted earlier has run.
    void Block()
    {
        mStarted = true;
        while (!mRelease)
            QThread::usleep(100);
    }
    void Mark() { mMarked = true; }
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mRelease{false};
    std::atomic<bool> mMarked{false};
};

// The requester lives on a message-queue thread.
class QueueRequester : public Requester
{
public:
    // Has to run on the queue's thread, because the completion binds to the thread that constructs
    // it.
    void Create() { mCompletion = new ZThreadCompletionCallback<Result>(ResultCallback(), false); }
    void Destroy()
    {
        delete mCompletion;
        mCompletion = nullptr;
    }
    // Written on the queue's thread and read by the test thread after it has seen mStarted, which
    // is set later on that same queue thread.
    ZThreadCompletionCallback<Result>* mCompletion = nullptr;
};

TEST_F(ZThreadCompletionCallbackTest, DestroyedRequesterGetsNoResultAndItsMessengerGoesAfterTheQueuedCall)
{
    QueueRequester requester;
    Blocker blocker;
    ThreadWithMessageQueue queue;
    queue.start();
    queue.PostWork(ZCallback(new ZCallback0<QueueRequester, QueueRequester>(&requester, &QueueRequester::Create)));
    queue.PostWork(ZCallback(new ZCallback0<Blocker, Blocker>(&blocker, &Blocker::Block)));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(blocker.mStarted); }));
    ZThreadMessenger* messenger = requester.mCompletion->GetMessenger();
    EXPECT_EQ(messenger->GetTarget(), queue.Get());

    RunOnWorker([&] { requester.mCompletion->Invoke(Result{1}); }); // queued behind the blocker
    requester.Destroy(); // the requester's thread is blocked, so no delivery runs meanwhile
    EXPECT_TRUE(messenger->IsCancelled());
    EXPECT_TRUE(mManager->IsInCleanupList(messenger));
    Sweep();
    EXPECT_TRUE(mManager->IsInCleanupList(messenger)); // its call is still queued

    // Posted behind the cancelled result, so once Mark has run the queue has gone past that
    // result.
    queue.PostWork(ZCallback(new ZCallback0<Blocker, Blocker>(&blocker, &Blocker::Mark)));
    blocker.mRelease = true;
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(blocker.mMarked); }));
    // On a slow machine the manager's own sweep may delete it while we wait.
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return !mManager->IsInCleanupList(messenger) || !messenger->HasQueuedWork(); }));
    // The wait above asks the list before the messenger, since one no longer listed may be
    // deleted. The sweep timer runs on this thread, so it can't delete the messenger between the
    // two checks.
    Sweep();
    EXPECT_FALSE(mManager->IsInCleanupList(messenger));
    EXPECT_EQ(requester.mCount, 0);
    queue.Quit();
    queue.Wait();
}

TEST_F(ZThreadCompletionCallbackTest, CloneDeliversToTheSameQueueOnItsOwn)
{
    AdoptTestThread();
    Requester requester;
    auto* original = new ZThreadCompletionCallback<Result>(requester.ResultCallback(), false);
    ICallbackWithOutput<Result>* clone = original->Clone();
    auto* typed = static_cast<ZThreadCompletionCallback<Result>*>(clone);
    // Separate messengers let the original be cancelled without taking the clone's queued result
    // with it.
    EXPECT_NE(typed->GetMessenger(), original->GetMessenger());
    EXPECT_EQ(typed->GetMessenger()->GetTarget(), mGuiQueue.get());
    RunOnWorker([&] {
        original->Invoke(Result{1});
        clone->Invoke(Result{2});
    });
    delete original; // its queued result is dropped, the clone's is not
    // The original posted first, so if its result had survived, the first value recorded would be
    // 1 and not 2.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return requester.mCount == 1; }));
    EXPECT_EQ(requester.Values(), (std::vector<int>{2}));
    delete clone;
}

class Poster
{
public:
    void Run() { ++mRuns; }
    std::atomic<int> mRuns{0};
};

TEST_F(ZThreadCompletionCallbackTest, MessengerSkipsCallsAfterCancelAndIsListedOnce)
{
    AdoptTestThread();
    Poster poster;
    // Never deleted by the test: CancelWork puts it on the manager's cleanup list and a sweep
    // deletes it, after which the pointer serves only as a key for IsInCleanupList.
    auto* messenger = new ZThreadMessenger;
    EXPECT_EQ(messenger->GetTarget(), mGuiQueue.get());
    messenger->PostWork(ZCallback(new ZCallback0<Poster, Poster>(&poster, &Poster::Run)));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return poster.mRuns == 1; }));

    // Queued and then cancelled before this thread's loop runs again, so the count must stay at 1.
    messenger->PostWork(ZCallback(new ZCallback0<Poster, Poster>(&poster, &Poster::Run)));
    messenger->CancelWork();
    messenger->CancelWork();
    // On a slow machine the manager's own sweep may delete it while we wait.
    ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { return !mManager->IsInCleanupList(messenger) || !messenger->HasQueuedWork(); }));
    EXPECT_EQ(poster.mRuns, 1);
    Sweep(); // deletes it once; a second listing would be a double delete
    EXPECT_FALSE(mManager->IsInCleanupList(messenger));
}

TEST_F(ZThreadCompletionCallbackTest, MessengerWithoutTargetPostsNothing)
{
    Poster poster;
    auto* messenger = new ZThreadMessenger; // the test thread has no queue here
    EXPECT_EQ(messenger->GetTarget(), nullptr);
    messenger->PostWork(ZCallback(new ZCallback0<Poster, Poster>(&poster, &Poster::Run)));
    EXPECT_FALSE(messenger->HasQueuedWork());
    // Still needed although nothing was posted, because cancelling is what hands the messenger
    // over for deletion.
    messenger->CancelWork();
    Sweep();
    EXPECT_EQ(poster.mRuns, 0);
}

TEST_F(ZThreadCompletionCallbackTest, ManagerSweepsOnItsOwnTimer)
{
    auto* messenger = new ZThreadMessenger;
    messenger->CancelWork();
    // No Sweep call here: the wait only spins the loop, and the manager's timer has to clear the
    // entry within the limit.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mManager->IsInCleanupList(messenger); }, 3000));
}

} // namespace
