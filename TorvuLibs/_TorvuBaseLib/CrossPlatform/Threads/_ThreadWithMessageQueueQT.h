#pragma once

#include <QEvent>
#include <QMap>
#include "Threads/ZMutex.h"
#include <QObject>
#include <QThread>
#include <atomic>
#include <climits>
#include <utility>

#include "Callbacks/ZCallback.h"

// Runs the callback it carries on the receiving thread.
class CallbackEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1); // 1001

    explicit CallbackEvent(const ZCallback& callback) : QEvent(kType), mCallback(callback) {}
    // Takes over the holder's callback: a temporary is not cloned.
    explicit CallbackEvent(ZCallback&& callback) : QEvent(kType), mCallback(std::move(callback)) {}
    ZCallback& Callback() { return mCallback; }

protected:
    CallbackEvent(QEvent::Type type, const ZCallback& callback) : QEvent(type), mCallback(callback) {}

private:
    ZCallback mCallback;
};

// Runs its callback, then ends the receiving thread's event loop.
class QuitCallbackEvent : public CallbackEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 2); // 1002

    explicit QuitCallbackEvent(const ZCallback& callback) : CallbackEvent(kType, callback) {}
};

// A thread with an event loop to which any thread posts callbacks; they run
// there one after another in posting order. A static registry maps each bound
// thread to its object, so code can find the queue of the thread it runs on.
class _ThreadWithMessageQueueQT : public QObject
{
public:
    _ThreadWithMessageQueueQT();
    // Stops and waits for an own thread; an adopted thread is left alone.
    // Never call it on the object's own thread.
    ~_ThreadWithMessageQueueQT() override;

    // Creates, binds and starts a new thread. Call on the creating thread.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // Binds to an existing thread (the GUI thread), which it will not own.
    void AdoptThread(QThread* thread);

    // Queues the callback (a clone of it) to run on the thread.
    void PostWork(const ZCallback& callback);
    // The same, taking over the holder's callback instead of a clone.
    void PostWork(ZCallback&& callback);
    // Queues the callback to run after the work posted so far and then end
    // the event loop; work posted later is dropped.
    void PostQuit(const ZCallback& callback);

    // Drops later posts and asks the event loop to end, without a callback.
    void Quit();
    // Waits until the thread has ended; false on timeout.
    bool Wait(unsigned long milliseconds = ULONG_MAX);

    QThread* GetQThread() const { return mThread; }
    bool IsQuitting() const { return mQuitting; }
    // The tests see whether the thread was adopted; the queue itself never asks.
    bool IsAdopted() const { return mAdopted; }

    // The object bound to the calling thread, or null.
    static _ThreadWithMessageQueueQT* GetCurrentThread();
    // The object bound to thread, or null.
    static _ThreadWithMessageQueueQT* FindThread(QThread* thread);
    // Posts to the object bound to thread while it is bound (the object cannot
    // go meanwhile); false, and nothing posted, when it has none or it quits.
    static bool PostWorkToThread(QThread* thread, ZCallback&& callback);

protected:
    bool event(QEvent* e) override;

private:
    void Register();
    // Hands the event to the thread's queue.
    void Post(CallbackEvent* event);
    // Started and not quitting; writes the debug line when not started.
    bool TakesWork() const;

    std::atomic<bool> mQuitting{false};
    std::atomic<QThread*> mThread{nullptr};
    bool mAdopted = false;

    static QMap<QThread*, _ThreadWithMessageQueueQT*> sThreadList;
    static ZMutex sThreadListMutex;
};

// The handle through which owners hold a message-queue thread: creating it
// creates an object without a thread, destroying it destroys the object.
class ThreadWithMessageQueue
{
public:
    ThreadWithMessageQueue() : mThread(new _ThreadWithMessageQueueQT) {}
    ~ThreadWithMessageQueue() { delete mThread; }
    ThreadWithMessageQueue(const ThreadWithMessageQueue&) = delete;
    ThreadWithMessageQueue& operator=(const ThreadWithMessageQueue&) = delete;

    void start(QThread::Priority priority = QThread::InheritPriority) { mThread->start(priority); }
    void AdoptThread(QThread* thread) { mThread->AdoptThread(thread); }
    void PostWork(const ZCallback& callback) { mThread->PostWork(callback); }
    void PostWork(ZCallback&& callback) { mThread->PostWork(std::move(callback)); }
    void PostQuit(const ZCallback& callback) { mThread->PostQuit(callback); }
    void Quit() { mThread->Quit(); }
    bool Wait(unsigned long milliseconds = ULONG_MAX) { return mThread->Wait(milliseconds); }

    _ThreadWithMessageQueueQT* Get() const { return mThread; }
    _ThreadWithMessageQueueQT* operator->() const { return mThread; }

private:
    _ThreadWithMessageQueueQT* mThread;
};
