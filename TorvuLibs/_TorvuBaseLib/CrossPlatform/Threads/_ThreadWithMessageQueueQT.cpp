#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include "Threads/ZMutex.h"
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

void _ThreadWithMessageQueueQT::PostWork(const ZCallback& callback)
{
    if (TakesWork())
        QCoreApplication::postEvent(this, new CallbackEvent(callback), Qt::NormalEventPriority);
}

void _ThreadWithMessageQueueQT::PostWork(ZCallback&& callback)
{
    if (TakesWork())
        QCoreApplication::postEvent(this, new CallbackEvent(std::move(callback)), Qt::NormalEventPriority);
}

void _ThreadWithMessageQueueQT::PostQuit(const ZCallback& callback)
{
    if (!mThread) {
        qDebug("WinThreadWithMessageQueue::PostWork: Error, thread not started");
        return;
    }
    auto* e = new QuitCallbackEvent(callback);
    mQuitting = true;
    QCoreApplication::postEvent(this, e, Qt::NormalEventPriority);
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
    QThread* current = QThread::currentThread();
    ZMutexLocker lock(&sThreadListMutex);
    return sThreadList.value(current, nullptr);
}

bool _ThreadWithMessageQueueQT::event(QEvent* e)
{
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
