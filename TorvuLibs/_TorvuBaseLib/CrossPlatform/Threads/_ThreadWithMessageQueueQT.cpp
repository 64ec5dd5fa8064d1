#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include "Threads/ZMutex.h"
#include "Threads/ZThreadSanitizer.h"
#include <QtDebug>

QMap<QThread*, _ThreadWithMessageQueueQT*> _ThreadWithMessageQueueQT::sThreadList;
ZMutex _ThreadWithMessageQueueQT::sThreadListMutex;

_ThreadWithMessageQueueQT::_ThreadWithMessageQueueQT() : QObject(nullptr) {}

_ThreadWithMessageQueueQT::~_ThreadWithMessageQueueQT()
{
    QThread* thread = mThread;
    if (!thread)
        return;
    {
        // Only our own entry: a later object may have adopted the same thread.
        ZMutexLocker lock(&sThreadListMutex);
        auto it = sThreadList.find(thread);
        if (it != sThreadList.end() && it.value() == this)
            sThreadList.erase(it);
    }
    if (!mAdopted) {
        if (thread->isRunning()) {
            thread->quit();
            thread->wait();
        }
        delete thread;
    }
}

void _ThreadWithMessageQueueQT::Register()
{
    ZMutexLocker lock(&sThreadListMutex);
    sThreadList.insert(mThread, this);
}

void _ThreadWithMessageQueueQT::start(QThread::Priority priority)
{
    if (mThread) {
        qWarning("_ThreadWithMessageQueueQT::start: thread already bound");
        return;
    }
    mQuitting = false;
    auto* thread = new QThread;
    mThread = thread;
    moveToThread(thread);
    // Registered before it runs, so work running there finds its queue.
    Register();
    thread->start(priority);
}

void _ThreadWithMessageQueueQT::AdoptThread(QThread* thread)
{
    if (!thread || mThread)
        return;
    mAdopted = true;
    mThread = thread;
    moveToThread(thread);
    Register();
}

bool _ThreadWithMessageQueueQT::TakesWork() const
{
    if (!mThread) {
        qDebug("WinThreadWithMessageQueue::PostWork: Error, thread not started");
        return false;
    }
    return !mQuitting;
}

void _ThreadWithMessageQueueQT::Post(CallbackEvent* event)
{
    // The event's address carries the poster's writes to the thread that runs it.
    Z_TSAN_RELEASE(event);
    QCoreApplication::postEvent(this, event, Qt::NormalEventPriority);
}

void _ThreadWithMessageQueueQT::PostWork(const ZCallback& callback)
{
    if (TakesWork())
        Post(new CallbackEvent(callback));
}

void _ThreadWithMessageQueueQT::PostWork(ZCallback&& callback)
{
    if (TakesWork())
        Post(new CallbackEvent(std::move(callback)));
}

void _ThreadWithMessageQueueQT::PostQuit(const ZCallback& callback)
{
    if (!mThread) {
        qDebug("WinThreadWithMessageQueue::PostWork: Error, thread not started");
        return;
    }
    auto* e = new QuitCallbackEvent(callback);
    mQuitting = true;
    Post(e);
}

void _ThreadWithMessageQueueQT::Quit()
{
    mQuitting = true;
    if (QThread* thread = mThread)
        thread->quit();
}

bool _ThreadWithMessageQueueQT::Wait(unsigned long milliseconds)
{
    QThread* thread = mThread;
    if (!thread)
        return true;
    return thread->wait(milliseconds);
}

_ThreadWithMessageQueueQT* _ThreadWithMessageQueueQT::GetCurrentThread()
{
    return FindThread(QThread::currentThread());
}

_ThreadWithMessageQueueQT* _ThreadWithMessageQueueQT::FindThread(QThread* thread)
{
    if (!thread)
        return nullptr;
    ZMutexLocker lock(&sThreadListMutex);
    return sThreadList.value(thread, nullptr);
}

bool _ThreadWithMessageQueueQT::PostWorkToThread(QThread* thread, ZCallback&& callback)
{
    if (!thread)
        return false;
    // Made and, when not posted, dropped outside the list's mutex: a callback
    // holder locks its own.
    auto* event = new CallbackEvent(std::move(callback));
    {
        // Under the list's mutex: the destructor takes the object off the
        // list first, so it is not destroyed while the event goes in.
        ZMutexLocker lock(&sThreadListMutex);
        _ThreadWithMessageQueueQT* queue = sThreadList.value(thread, nullptr);
        if (queue && queue->TakesWork()) {
            queue->Post(event);
            return true;
        }
    }
    delete event;
    return false;
}

bool _ThreadWithMessageQueueQT::event(QEvent* e)
{
    // What the poster wrote before handing the event over (Post).
    Z_TSAN_ACQUIRE(e);
    if (e->type() == QuitCallbackEvent::kType) {
        static_cast<QuitCallbackEvent*>(e)->Callback().Invoke();
        if (QThread* thread = mThread)
            thread->exit(0);
        return true;
    }
    if (e->type() == CallbackEvent::kType) {
        static_cast<CallbackEvent*>(e)->Callback().Invoke();
        return true;
    }
    return QObject::event(e);
}
