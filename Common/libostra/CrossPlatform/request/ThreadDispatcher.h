#pragma once

#include "Callbacks/ZCallback.h"
#include "Callbacks/ZCallbackOut1.h"
#include "Events/ZEventHandlerHost.h"
#include "Timers/ZTimer.h"
#include "request/HandlerArgs.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QString>

#include <string>

class ThreadWithMessageQueue;
class _ThreadWithMessageQueueQT;

// The result of a dispatch. 5 and 6 are not produced.
struct ThreadDispatcherError
{
    enum Enum
    {
        None = 0,          // accepted and posted to a thread
        ParseError = 1,    // not JSON
        NotAnObject = 2,   // the root is no object
        MissingID = 3,     // no "id" string
        MissingObject = 4, // no "object" string
        NotDispatched = 7  // no dispatcher, paused, unknown object, no handler or no thread
    };
};

// The page's handler objects, numbered as the dispatcher knows them. The
// objects of the data engine (2, 7, 15, 16) run on the data-engine thread,
// every other on a pooled thread.
struct HandlerID
{
    enum Enum
    {
        CameraHandler = 1,
        DataEngineHandler = 2,
        FileHandler = 3,
        FileTransferHandler = 4,
        FirmwareUpdaterHandler = 5,
        LocaleHandler = 6,
        SensorHandler = 7,
        SensorSummaryHandler = 8,
        ServerHandler = 9,
        SignalGeneratorHandler = 10,
        BreezelHandler = 11,
        RoverlyAccessoryHandler = 12,
        OTKHandler = 13,
        UserHandler = 14,
        ViewModelHandler = 15,
        WorkbookHandler = 16,
        TestHandler = 17
    };
    static const int kCount = 17;
    // The page's "object" name of each id, names[id - 1].
    static const QString names[kCount];

    static QString NameOf(Enum id) { return names[id - 1]; }
    static bool RunsOnDataEngineThread(int id);
};

// The router between the page and the request handlers. The GUI thread hands
// it one request text; it checks the envelope, picks the handler by "object"
// and posts the call to the data-engine thread or to an idle pooled thread
// (a new one when none is idle; the pool has no upper bound). The handler's
// completion comes back to the GUI thread, blocking the handler's thread
// until it is delivered there: the thread returns to the pool and the reply
// text goes to mRequestCompletionCallback. Idle threads beyond
// mKeptIdleThreads end once they have been idle for mIdleExpiryMs, as in
// Qt's own thread pool, so that a burst does not keep its threads; the
// dispatcher itself takes them out of the pool on its own thread, so a
// thread it ends is never one it hands work.
//
// Paused (PauseDispatcher, Stop) it refuses every new request for good; the
// poll timer calls mPausedCallback once nothing is active any more.
class ThreadDispatcher : public ZEventHandlerHost
{
public:
    ~ThreadDispatcher() override;

    // Creates the dispatcher unless there is one; GUI thread, after the GUI
    // thread has adopted its message queue.
    static void Start();
    // GUI thread only. NotDispatched when there is no dispatcher. The text
    // moves on to the handler: pass it with std::move where it is not needed
    // afterwards (a page message may be many megabytes).
    static ThreadDispatcherError::Enum DispatchRequest(std::string request);
    ThreadDispatcherError::Enum _DispatchRequest(std::string request);
    static void PauseDispatcher();
    // Pauses, and deletes the dispatcher when no request is active.
    static void Stop();

    // The completion target; GUI thread.
    void OnThreadCompleted(HandlerArgs args);
    // The pause poll, every 5 ms while a pause drains.
    void OnStopTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // Ends the threads idle for longer than mIdleExpiryMs beyond the kept few.
    void OnExpiryTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // Read by the tests; the core never asks.
    bool IsPaused() const { return mPaused; }
    // The pooled threads that are free, first to be reused first.
    // Read by the tests; the core never asks.
    QList<_ThreadWithMessageQueueQT*> GetIdleThreads() const;
    // The thread running the request with this id, or null.
    // Read by the tests; the core never asks.
    _ThreadWithMessageQueueQT* GetActiveThread(const QString& requestId) const;
    int GetActiveRequestCount() const;
    // Pooled threads that were let go and have not ended yet.
    // Read by the tests; the core never asks.
    int GetEndingThreadCount() const;

    // How long an idle pooled thread beyond the kept ones lives (30 s, as
    // QThreadPool's expiry), and how many idle ones stay however long they
    // wait (the usable cores, at least 4). Tests shorten them.
    int mIdleExpiryMs = 30000;
    int mKeptIdleThreads;

    // The reply listener (the main window); runs on the GUI thread.
    ZCallbackOut1<std::string> mRequestCompletionCallback;
    // Called once when a pause has drained; set by whoever pauses.
    ZCallback mPausedCallback;

    static ThreadDispatcher* sInstance;

    // Starts a new pooled thread; false when it does not run. Tests put in
    // one that fails.
    using WorkerStarter = bool (*)(ThreadWithMessageQueue& thread);
    static bool StartWorkerThread(ThreadWithMessageQueue& thread);
    static WorkerStarter sStartWorkerThread;

private:
    ThreadDispatcher();
    void _PauseDispatcher();
    // Starts the expiry timer for the longest idle thread when more than the
    // kept ones are idle and it does not run yet; on the dispatcher's thread.
    void ScheduleExpiry();
    // Quits a thread taken out of the pool; it is deleted once it has ended.
    void EndThread(ThreadWithMessageQueue* thread);
    // The handler of every page object, by name; in the request router, the
    // one file of the application that includes the handlers.
    void EnterHandlers();
    // The data engine's thread; null before the engine starts.
    static ThreadWithMessageQueue* DataEngineThread();

    struct IdleThread
    {
        ThreadWithMessageQueue* thread;
        qint64 idleSinceMs; // on mClock
    };

    ZTimer mStopTimer;
    ZTimer mExpiryTimer;
    QElapsedTimer mClock;
    bool mPaused = false;
    QMap<QString, int> mHandlerIDs;
    QMap<int, HandlerEntryFunction> mHandleFunctions;
    // Pooled threads that are started and free, the longest idle first.
    QList<IdleThread> mIdleThreads;
    // Every pooled thread created, for the destructor: a thread whose request
    // id was reused while active never returns to the idle list.
    QList<ThreadWithMessageQueue*> mPoolThreads;
    // Threads let go that have not ended yet.
    QList<ThreadWithMessageQueue*> mEndingThreads;
    // Request id to the thread that runs it (the data-engine thread included).
    QMap<QString, ThreadWithMessageQueue*> mActiveRequests;
    mutable ZMutex mMutex;
};
