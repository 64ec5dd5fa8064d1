/*
 * Parses page requests, picks the handler by the "object" text and posts the call to a worker
 * thread; the reply comes back through OnThreadCompleted to the request callback. Some handlers
 * share the data engine's thread, the others get an idle pool thread or a new one. A completed
 * request returns its pool thread to the idle list, and a timer ends surplus threads that stay
 * idle too long. mMutex guards the thread lists and the active requests. For shutdown, a pause
 * refuses new requests and polls until none is active, after which Stop can delete the dispatcher.
 */
#include "request/ThreadDispatcher.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "Callbacks/ZStaticCallback.h"
#include "Threads/ZInvoke.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Timers/_TimerQT.h"
#include "request/PageRequest.h"

#include <QMetaObject>
#include "Threads/ZMutex.h"
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <utility>

// One name too many does not compile, but one too few leaves an empty string at the end.
const QString HandlerID::names[HandlerID::kCount] = {
    QStringLiteral("CameraHandler"),
    QStringLiteral("DataEngineHandler"),
    QStringLiteral("FileHandler"),
    QStringLiteral("FileTransferHandler"),
    QStringLiteral("FirmwareUpdaterHandler"),
    QStringLiteral("LocaleHandler"),
    QStringLiteral("SensorHandler"),
    QStringLiteral("SensorSummaryHandler"),
    QStringLiteral("ServerHandler"),
    QStringLiteral("SignalGeneratorHandler"),
    QStringLiteral("BreezelHandler"),
    QStringLiteral("RoverlyAccessoryHandler"),
    QStringLiteral("OTKHandler"),
    QStringLiteral("UserHandler"),
    QStringLiteral("ViewModelHandler"),
    QStringLiteral("WorkbookHandler"),
    QStringLiteral("TestHandler"),
};

bool HandlerID::RunsOnDataEngineThread(int id)
{
    return id == DataEngineHandler || id == SensorHandler || id == ViewModelHandler || id == WorkbookHandler;
}

ThreadDispatcher* ThreadDispatcher::sInstance = nullptr;
ThreadDispatcher::WorkerStarter ThreadDispatcher::sStartWorkerThread = &ThreadDispatcher::StartWorkerThread;

bool ThreadDispatcher::StartWorkerThread(ThreadWithMessageQueue& thread)
{
    thread.start(QThread::InheritPriority);
    // Qt leaves a thread it could not create not running.
    QThread* started = thread->GetQThread();
    return started && started->isRunning();
}

namespace {

using TimerDelegate = ZTwoArgDelegate<ThreadDispatcher, ThreadDispatcher, ZTimer&, ZTimerElapsedEventArgs&>;
using CompletionTarget = ZCallbackWithOutput1<ThreadDispatcher, ThreadDispatcher, HandlerArgs>;
using HandlerCall = ZStaticCallback2<PageRequestPtr, HandlerCallbackFunction>;

} // namespace

// At least four idle threads are kept: an ideal count of 2 keeps 4, one of 12 keeps 12.
ThreadDispatcher::ThreadDispatcher()
    : mKeptIdleThreads(std::max(4, QThread::idealThreadCount())), mStopTimer(TimerRepeat::Repeating),
      mExpiryTimer(TimerRepeat::SingleShot)
{
    // Idle times are readings of this clock, so it runs before any thread can become idle.
    mClock.start();
    mExpiryTimer.Elapsed.Subscribe(TimerDelegate(this, &ThreadDispatcher::OnExpiryTimerElapsed));
    EnterHandlers();
}

ThreadDispatcher::~ThreadDispatcher()
{
    ZMutexLocker lock(&mMutex);
    // Idle threads first, in their order, then any lost to a reused id; none
    // is active, or the dispatcher would not be deleted.
    QList<ThreadWithMessageQueue*> threads;
    for (const IdleThread& idle : qAsConst(mIdleThreads))
        threads.append(idle.thread);
    // An idle thread is in mPoolThreads too; the check keeps it from being deleted twice.
    for (ThreadWithMessageQueue* thread : qAsConst(mPoolThreads))
        if (!threads.contains(thread))
            threads.append(thread);
    // Those let go are ending already.
    threads.append(mEndingThreads);
    // The handler set in EndThread deletes only a thread it still finds in mEndingThreads, so the
    // emptied lists leave the deleting to the loop below.
    mIdleThreads.clear();
    mPoolThreads.clear();
    mEndingThreads.clear();
    for (ThreadWithMessageQueue* thread : qAsConst(threads)) {
        thread->Quit();
        thread->Wait(200);
        // Its destructor waits for a thread that is still running.
        delete thread;
    }
}

void ThreadDispatcher::Start()
{
    if (!sInstance)
        sInstance = new ThreadDispatcher;
}

ThreadDispatcherError::Enum ThreadDispatcher::DispatchRequest(std::string request)
{
    if (!sInstance)
        return ThreadDispatcherError::NotDispatched;
    return sInstance->_DispatchRequest(std::move(request));
}

// The checks run in order and the first that fails names the error: [1] gives NotAnObject, and
// {"id": 7} gives MissingID, since the number is no string, before the missing "object" is looked
// at.
ThreadDispatcherError::Enum ThreadDispatcher::_DispatchRequest(std::string request)
{
    if (mPaused)
        return ThreadDispatcherError::NotDispatched;

    PageRequestPtr parsed = PageRequest::Parse(request);
    if (!parsed) {
        qDebug() << QStringLiteral("ThreadDispatcher::DispatchRequest: error parsing jsonRequest");
        return ThreadDispatcherError::ParseError;
    }
    if (!parsed->IsObject())
        return ThreadDispatcherError::NotAnObject;
    // A member that is no string counts as missing.
    const rapidjson::Value* idValue = parsed->IdValue();
    if (!idValue || !idValue->IsString())
        return ThreadDispatcherError::MissingID;
    const rapidjson::Value* objectValue = parsed->ObjectValue();
    if (!objectValue || !objectValue->IsString())
        return ThreadDispatcherError::MissingObject;

    const QString id = QString::fromUtf8(idValue->GetString(), static_cast<int>(idValue->GetStringLength()));
    const QString object =
            QString::fromUtf8(objectValue->GetString(), static_cast<int>(objectValue->GetStringLength()));

    // Two lookups, from name to handler id and from id to function; a miss in either refuses the
    // request.
    const auto handler = mHandlerIDs.constFind(object);
    if (handler == mHandlerIDs.constEnd()) {
        qDebug() << QStringLiteral("ThreadDispatcher::DispatchRequest, unknown object name, %1").arg(object);
        return ThreadDispatcherError::NotDispatched;
    }
    const int handlerID = handler.value();
    const auto function = mHandleFunctions.constFind(handlerID);
    if (function == mHandleFunctions.constEnd()) {
        qDebug() << QStringLiteral(
                            "ThreadDispatcher::DispatchRequest: missing enumerated value for handle function "
                            "pointer list, value = %1")
                            .arg(handlerID);
        return ThreadDispatcherError::NotDispatched;
    }

    // Held until the work is posted, so a thread taken from the idle list is entered as active
    // before other code can look at the lists.
    ZMutexLocker lock(&mMutex);
    ThreadWithMessageQueue* thread = nullptr;
    if (HandlerID::RunsOnDataEngineThread(handlerID)) {
        thread = DataEngineThread();
    } else if (!mIdleThreads.isEmpty()) {
        // The front holds the thread that has been idle longest, as completed ones are appended at
        // the back.
        thread = mIdleThreads.takeFirst().thread;
    } else {
        thread = new ThreadWithMessageQueue;
        if (sStartWorkerThread(*thread)) {
            mPoolThreads.append(thread);
        } else {
            // Work posted to it would never run, and the pause never drain.
            delete thread;
            thread = nullptr;
        }
    }
    if (!thread) {
        qDebug() << QStringLiteral("ThreadDispatcher::DispatchRequest: no worker thread found");
        return ThreadDispatcherError::NotDispatched;
    }
    // The ids of requests active together must differ: a reused id takes the entry.
    mActiveRequests.insert(id, thread);

    // Delivered on this (the GUI) thread; the handler's thread waits for it.
    auto* target = new CompletionTarget(this, &ThreadDispatcher::OnThreadCompleted);
    HandlerCallbackFunction completion(new ZThreadCompletionCallback<HandlerArgs>(target, true));
    // The request is given away here. The id was copied out of it above; idValue and objectValue
    // must not be read after this.
    thread->PostWork(ZCallback(new HandlerCall(function.value(), std::move(parsed), completion)));
    return ThreadDispatcherError::None;
}

void ThreadDispatcher::OnThreadCompleted(HandlerArgs args)
{
    const QString id = QString::fromUtf8(args.id.data(), static_cast<int>(args.id.size()));
    {
        ZMutexLocker lock(&mMutex);
        const auto active = mActiveRequests.find(id);
        if (active != mActiveRequests.end()) {
            ThreadWithMessageQueue* thread = active.value();
            mActiveRequests.erase(active);
            // The data engine's thread stays out of the idle list, where it would be handed to
            // other handlers and ended by the expiry.
            if (thread != DataEngineThread())
                mIdleThreads.append(IdleThread{thread, mClock.elapsed()});
        }
    }
    // Called after the lock is released, because ScheduleExpiry takes the mutex itself. The
    // callback below runs without it too.
    ScheduleExpiry();
    // Passed on also when the id was not (or no longer) active.
    mRequestCompletionCallback.Invoke(std::move(args.response));
}

void ThreadDispatcher::ScheduleExpiry()
{
    // A Qt timer can only be started from its own thread, so a call from another thread is queued
    // to that one.
    QObject* timer = mExpiryTimer.GetTimer();
    if (QThread::currentThread() != timer->thread()) {
        QMetaObject::invokeMethod(timer, [this] { ScheduleExpiry(); }, Qt::QueuedConnection);
        return;
    }
    // A running timer was set for a thread that became idle earlier, so it fires no later than a
    // newer one needs.
    if (mExpiryTimer.IsActive())
        return;
    qint64 wait = 0;
    {
        ZMutexLocker lock(&mMutex);
        if (mIdleThreads.size() <= mKeptIdleThreads)
            return;
        // With an expiry of 30000 ms, a first thread idle since 10000 and a clock at 25000, the
        // wait is 15000 ms.
        wait = mIdleThreads.first().idleSinceMs + mIdleExpiryMs - mClock.elapsed();
    }
    // An overdue thread gives a negative wait, which becomes 0; the upper bound keeps the cast
    // within int.
    mExpiryTimer.SetInterval(static_cast<int>(qBound<qint64>(0, wait, std::numeric_limits<int>::max())));
    mExpiryTimer.Start();
}

void ThreadDispatcher::OnExpiryTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    QList<ThreadWithMessageQueue*> ending;
    {
        ZMutexLocker lock(&mMutex);
        // The list is ordered by idle time, so the loop can stop at the first thread not yet due.
        // With 7 overdue threads and 4 to keep, it ends the 3 oldest.
        const qint64 now = mClock.elapsed();
        // Taken out under the lock that hands threads out: a thread taken here
        // can no longer be given a request, and one given a request is not here.
        while (mIdleThreads.size() > mKeptIdleThreads && now - mIdleThreads.first().idleSinceMs >= mIdleExpiryMs) {
            ThreadWithMessageQueue* thread = mIdleThreads.takeFirst().thread;
            // Moved from one list to the other under the same lock, so the destructor, which joins
            // both, meets the thread once.
            mPoolThreads.removeOne(thread);
            mEndingThreads.append(thread);
            ending.append(thread);
        }
    }
    for (ThreadWithMessageQueue* thread : qAsConst(ending))
        EndThread(thread);
    // Sets the wait for the thread now first. This also covers a run that ended none because the
    // oldest thread had been given a request meanwhile.
    ScheduleExpiry();
}

// The thread must already be in mEndingThreads, or the handler returns without deleting it. The
// timer as context brings the handler to the timer's thread and drops the connection when the
// timer is destroyed.
void ThreadDispatcher::EndThread(ThreadWithMessageQueue* thread)
{
    // Deleted here once it has ended, so that its end does not hold up this thread.
    QObject::connect(thread->Get()->GetQThread(), &QThread::finished, mExpiryTimer.GetTimer(), [this, thread] {
        {
            ZMutexLocker lock(&mMutex);
            if (!mEndingThreads.removeOne(thread))
                return;
        }
        // Outside the lock, since the destructor may wait for the thread.
        delete thread;
    });
    // Quit comes after the connect, so that the finished signal cannot be missed.
    thread->Quit();
}

void ThreadDispatcher::PauseDispatcher()
{
    if (sInstance)
        sInstance->_PauseDispatcher();
}

void ThreadDispatcher::_PauseDispatcher()
{
    // The poll timer belongs to the dispatcher's thread: a pause asked for on
    // another thread (the shutdown sequence) is carried out there.
    QObject* timer = mStopTimer.GetTimer();
    if (QThread::currentThread() != timer->thread()) {
        ZInvokeMethod(timer, [this] { _PauseDispatcher(); }, Qt::QueuedConnection);
        return;
    }
    // Refuses new requests from here on; those already posted run to their end.
    mPaused = true;
    mStopTimer.Elapsed.Subscribe(TimerDelegate(this, &ThreadDispatcher::OnStopTimerElapsed));
    // Polls every 5 ms without blocking, as the completions being waited for are delivered on this
    // same thread.
    mStopTimer.SetInterval(5);
    mStopTimer.Start();
}

void ThreadDispatcher::OnStopTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    {
        ZMutexLocker lock(&mMutex);
        // The timer repeats, so the next tick looks again.
        if (!mActiveRequests.isEmpty())
            return;
        // Stopped and unsubscribed before the callback, so that no further tick reports the same
        // pause.
        mStopTimer.Stop();
        mStopTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ThreadDispatcher::OnStopTimerElapsed));
    }
    // Invoked without the lock, so the callback can call methods that take it.
    mPausedCallback.Invoke();
}

// Deletes the dispatcher only when no request is active. Otherwise it stays, paused, and a later
// call can delete it.
void ThreadDispatcher::Stop()
{
    if (!sInstance)
        return;
    sInstance->mPaused = true;
    int active;
    {
        // The lock must end before the delete: the destructor takes the same mutex and then
        // destroys it.
        ZMutexLocker lock(&sInstance->mMutex);
        active = sInstance->mActiveRequests.size();
    }
    if (active != 0)
        return;
    delete sInstance;
    sInstance = nullptr;
}

// A snapshot; the threads stay the dispatcher's and may be ended after the lock is released.
QList<_ThreadWithMessageQueueQT*> ThreadDispatcher::GetIdleThreads() const
{
    ZMutexLocker lock(&mMutex);
    QList<_ThreadWithMessageQueueQT*> threads;
    for (const IdleThread& idle : mIdleThreads)
        threads.append(idle.thread->Get());
    return threads;
}

// Null when no request with the id is active. For a data engine handler this is the shared thread.
_ThreadWithMessageQueueQT* ThreadDispatcher::GetActiveThread(const QString& requestId) const
{
    ZMutexLocker lock(&mMutex);
    ThreadWithMessageQueue* thread = mActiveRequests.value(requestId, nullptr);
    return thread ? thread->Get() : nullptr;
}

int ThreadDispatcher::GetActiveRequestCount() const
{
    ZMutexLocker lock(&mMutex);
    return mActiveRequests.size();
}

// Counts threads told to quit whose finished handler has not yet taken them out.
int ThreadDispatcher::GetEndingThreadCount() const
{
    ZMutexLocker lock(&mMutex);
    return mEndingThreads.size();
}
