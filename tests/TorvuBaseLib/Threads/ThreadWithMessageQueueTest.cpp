/*
 * Checks a thread that runs posted callbacks one after another, both when it starts its own thread
 * and when it adopts a running one. Tests post numbered items from a Recorder, which notes the
 * number, thread and queue of each run under a mutex, then wait for the items or for the thread's
 * end before comparing. LogCapture collects log lines, Blocker holds a queue thread busy, and
 * CloneCounter shows whether a posted callback was copied. Objects that callbacks point to must
 * outlive the queue's use of them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include "Threads/ZMutex.h"
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <vector>

#include "Callbacks/ZCallback.h"
#include "Threads/ZThreadMessenger.h"
#include "TestEnvironment.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

namespace {

// Captures the log while alive.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, since a message may arrive from another thread at
        // once and Handle goes through sCurrent. The destructor undoes the two in reverse.
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(mPrevious);
        sCurrent = nullptr;
    }
    QStringList Lines()
    {
        ZMutexLocker lock(&mMutex);
        return mLines;
    }

private:
    // Static because Qt takes a plain function pointer. It may run on whichever thread logs, hence
    // the mutex around the list.
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        ZMutexLocker lock(&sCurrent->mMutex);
        sCurrent->mLines << text;
    }
    static LogCapture* sCurrent;
    QtMessageHandler mPrevious;
    ZMutex mMutex;
    QStringList mLines;
};
LogCapture* LogCapture::sCurrent = nullptr;

// Records which items ran, in order, and on which thread and queue.
class Recorder
{
public:
    // Runs on the queue's thread. The three lists grow together under one lock, so index i
    // describes the same call in each.
    void Record(int item)
    {
        ZMutexLocker lock(&mMutex);
        mItems.push_back(item);
        mThreads.push_back(QThread::currentThread());
        mQueues.push_back(_ThreadWithMessageQueueQT::GetCurrentThread());
    }
    // Binds this recorder by pointer and the number as the argument; the recorder must live until
    // the callback has run or been dropped.
    ZCallback Item(int item) { return ZCallback(new ZCallback1V<Recorder, Recorder, int>(this, &Recorder::Record, item)); }
    std::vector<int> Items()
    {
        ZMutexLocker lock(&mMutex);
        return mItems;
    }

    // The thread and queue lists are read directly, without the lock, only once the awaited work
    // has finished.
    ZMutex mMutex;
    std::vector<int> mItems;
    std::vector<QThread*> mThreads;
    std::vector<_ThreadWithMessageQueueQT*> mQueues;
};

const QString kNotStarted = QStringLiteral("WinThreadWithMessageQueue::PostWork: Error, thread not started");

TEST(ThreadWithMessageQueueTest, PostingToAnUnstartedThreadLogsAndRunsNothing)
{
    Recorder recorder;
    LogCapture log;
    {
        _ThreadWithMessageQueueQT queue;
        queue.PostWork(recorder.Item(1));
        queue.PostQuit(recorder.Item(2));
        EXPECT_EQ(queue.GetQThread(), nullptr);
    }
    // Would deliver anything wrongly posted to the test thread instead, so the empty list means
    // the work was really dropped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.Items().empty());
    // One line for PostWork and one for PostQuit: both report under the same text.
    EXPECT_EQ(log.Lines(), (QStringList{kNotStarted, kNotStarted}));
}

TEST(ThreadWithMessageQueueTest, WorkRunsOnTheThreadInPostingOrderAndStopsAtQuit)
{
    Recorder recorder;
    ThreadWithMessageQueue queue;
    queue.start(QThread::InheritPriority);
    for (int i = 0; i < 100; ++i)
        queue.PostWork(recorder.Item(i));
    // The quit callback is itself run, as the last item, which is why 1000 closes the expected
    // list.
    queue.PostQuit(recorder.Item(1000));
    queue.PostWork(recorder.Item(2000)); // after the quit: dropped
    EXPECT_TRUE(queue.Wait(5000));
    EXPECT_TRUE(queue->IsQuitting());

    std::vector<int> expected;
    for (int i = 0; i < 100; ++i)
        expected.push_back(i);
    expected.push_back(1000);
    EXPECT_EQ(recorder.Items(), expected);
    for (size_t i = 0; i < recorder.mThreads.size(); ++i) {
        EXPECT_EQ(recorder.mThreads[i], queue->GetQThread());
        EXPECT_EQ(recorder.mQueues[i], queue.Get());
    }
}

TEST(ThreadWithMessageQueueTest, EachPostersWorkKeepsItsOrder)
{
    Recorder recorder;
    ThreadWithMessageQueue queue;
    queue.start();
    // Poster p sends p * 200 + i, so item 405 is poster 2's number 5. Division gives the poster
    // back, the remainder its position.
    constexpr int kPosters = 4, kItems = 200;
    std::vector<QThread*> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.push_back(QThread::create([&queue, &recorder, p] {
            for (int i = 0; i < kItems; ++i)
                queue.PostWork(recorder.Item(p * kItems + i));
        }));
        posters.back()->start();
    }
    for (QThread* t : posters) {
        t->wait();
        delete t;
    }
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return recorder.Items().size() == kPosters * kItems; }));
    std::vector<int> last(kPosters, -1);
    for (int item : recorder.Items()) {
        // Items of different posters may interleave freely; only within one poster must the
        // position rise. Starting at -1 lets position 0 pass.
        EXPECT_GT(item % kItems, last[item / kItems]);
        last[item / kItems] = item % kItems;
    }
}

TEST(ThreadWithMessageQueueTest, QuitDropsLaterWorkAndEndsTheThread)
{
    Recorder recorder;
    ThreadWithMessageQueue queue;
    queue.start();
    queue.PostWork(recorder.Item(1));
    // Waiting for item 1 before Quit keeps the result independent of what Quit does with work
    // still queued.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return recorder.Items().size() == 1; }));
    queue.Quit();
    queue.PostWork(recorder.Item(2));
    EXPECT_TRUE(queue.Wait());
    EXPECT_TRUE(queue->GetQThread()->isFinished());
    EXPECT_EQ(recorder.Items(), (std::vector<int>{1}));
}

TEST(ThreadWithMessageQueueTest, GetCurrentThreadIsNullOnAPlainThread)
{
    // A non-null start value, never dereferenced, so that null afterwards proves the lambda stored
    // it.
    _ThreadWithMessageQueueQT* seen = reinterpret_cast<_ThreadWithMessageQueueQT*>(1);
    QThread* plain = QThread::create([&] { seen = _ThreadWithMessageQueueQT::GetCurrentThread(); });
    plain->start();
    plain->wait();
    delete plain;
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr); // the test thread has none
}

TEST(ThreadWithMessageQueueTest, AdoptingTheGuiThreadRunsWorkFromItsEventLoop)
{
    QThread* gui = QThread::currentThread();
    Recorder recorder;
    // Held by raw pointer because the test decides in which order the two objects are deleted.
    auto* first = new _ThreadWithMessageQueueQT;
    // A null thread leaves the object unbound, so the real adoption after it still works.
    first->AdoptThread(nullptr);
    EXPECT_EQ(first->GetQThread(), nullptr);
    first->AdoptThread(gui);
    EXPECT_TRUE(first->IsAdopted());
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), first);

    // Work posted from a worker comes back to the GUI thread.
    QThread* worker = QThread::create([&] { first->PostWork(recorder.Item(7)); });
    worker->start();
    worker->wait();
    delete worker;
    // The item has to run on this very thread, so the wait must let its event loop turn; a plain
    // sleep would never see it.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return recorder.Items().size() == 1; }));
    EXPECT_EQ(recorder.mThreads[0], gui);

    // A bound object ignores a second adoption.
    QThread other;
    // The other thread is never started; it only offers a different pointer that must not replace
    // gui.
    first->AdoptThread(&other);
    EXPECT_EQ(first->GetQThread(), gui);

    // A second object adopting the same thread takes its registry entry, and
    // keeps it when the first goes.
    auto* second = new _ThreadWithMessageQueueQT;
    second->AdoptThread(gui);
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), second);
    // Deleting the first must clear the registry entry only if it is still its own. Clearing it
    // blindly would make GetCurrentThread return null while second is alive.
    delete first;
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), second);
    delete second;
    EXPECT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    EXPECT_FALSE(gui->isFinished()); // an adopted thread is left running
}

// Keeps the queue's thread inside a callback until released. Both flags are atomic because the
// test and the queue's thread touch them at the same time.
class Blocker
{
public:
    void Block()
    {
        mStarted = true;
        while (!mRelease)
            QThread::usleep(100);
    }
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mRelease{false};
};

TEST(ThreadWithMessageQueueTest, DestroyingARunningObjectEndsAndDeletesItsThread)
{
    Recorder recorder;
    Blocker blocker;
    auto* queue = new _ThreadWithMessageQueueQT;
    queue->start();
    queue->PostWork(ZCallback(new ZCallback0<Blocker, Blocker>(&blocker, &Blocker::Block)));
    // The callback must be running before the delete below, or the destructor would not meet a
    // busy thread.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(blocker.mStarted); }));
    queue->PostWork(recorder.Item(1)); // still queued when the loop is told to quit
    // Becomes null when the QThread is destroyed, which lets the test see the deletion without
    // touching a dangling pointer.
    QPointer<QThread> thread = queue->GetQThread();
    // The release has to come from a third thread, as this one is stuck in the delete until Block
    // returns.
    QThread* releaser = QThread::create([&] {
        QThread::msleep(20);
        blocker.mRelease = true;
    });
    releaser->start();
    delete queue; // waits for the blocked callback, then for the thread's end
    // Had the destructor not waited for the callback, this flag would most likely still be false
    // here.
    EXPECT_TRUE(blocker.mRelease);
    EXPECT_TRUE(thread.isNull());
    releaser->wait();
    delete releaser;
}

// Counts the clones made of it and the calls of its clones and itself.
class CloneCounter : public ICallback
{
public:
    // The counters belong to the test and are passed on to clones, so one pair of totals covers
    // the whole family.
    CloneCounter(std::atomic<int>* clones, std::atomic<int>* runs) : mClones(clones), mRuns(runs) {}
    void Invoke() override { ++*mRuns; }
    ICallback* Clone() const override
    {
        ++*mClones;
        return new CloneCounter(mClones, mRuns);
    }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::atomic<int>* mClones;
    std::atomic<int>* mRuns;
};

// A temporary holder is taken over, not cloned: posted work of many megabytes
// (a page request, a reply) is not copied on the way; a kept holder is cloned.
TEST(ThreadWithMessageQueueTest, PostedTemporariesAreTakenOverAndKeptHoldersCloned)
{
    ThreadWithMessageQueue queue;
    queue.start();
    std::atomic<int> clones{0}, runs{0};
    queue.PostWork(ZCallback(new CloneCounter(&clones, &runs)));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return runs == 1; }));
    // No clone yet: the callback that ran is the very object made in the temporary.
    EXPECT_EQ(clones, 0);

    ZCallback kept(new CloneCounter(&clones, &runs));
    queue.PostWork(kept);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return runs == 2; }));
    // Exactly one copy for a named holder, which keeps its own callback and can be posted again
    // below.
    EXPECT_EQ(clones, 1);
    EXPECT_FALSE(kept.IsEmpty());

    ZThreadMessenger* messenger = new ZThreadMessenger(queue.Get());
    messenger->PostWork(ZCallback(new CloneCounter(&clones, &runs)));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return runs == 3; }));
    // The extra hop through the messenger must also move a temporary along, so the count stays at
    // 1.
    EXPECT_EQ(clones, 1) << "through a messenger";
    messenger->PostWork(kept);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return runs == 4; }));
    EXPECT_EQ(clones, 2);
    messenger->CancelWork();
    // An empty callback is accepted as a quit: there is nothing to run, yet the thread must still
    // end.
    queue.PostQuit(ZCallback());
    EXPECT_TRUE(queue.Wait(5000));
}

TEST(ThreadWithMessageQueueTest, CallbackEventsCarryTheirTypes)
{
    // Pins the event numbers, 1001 and 1002, above QEvent::User (1000), where Qt leaves room for
    // an application's own types. They must differ for a receiver to tell them apart.
    EXPECT_EQ(int(CallbackEvent::kType), 1001);
    EXPECT_EQ(int(QuitCallbackEvent::kType), 1002);
}

} // namespace
