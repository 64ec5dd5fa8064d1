/*
 * Carries a function to another thread by wrapping it in a QObject that is moved there and sent
 * one event. The event handler runs the function and deletes the object, and the destructor wakes
 * a blocked caller through the shared semaphore.
 */
#include "Threads/ZInvoke.h"

#include "Threads/ZSemaphore.h"
#include "Threads/ZThreadSanitizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <memory>
#include <utility>

namespace {

// The call, living on the context's thread until it has run there.
class InvokedCall : public QObject
{
public:
    InvokedCall(QObject* context, std::function<void()> function, std::shared_ptr<ZSemaphore> done)
        : mContext(context), mFunction(std::move(function)), mDone(std::move(done))
    {
    }
    ~InvokedCall() override
    {
        // Run or dropped, a waiting caller goes on.
        if (mDone)
            mDone->release();
    }

protected:
    bool event(QEvent* e) override
    {
        // What the caller wrote before posting, the event included.
        Z_TSAN_ACQUIRE(this);
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Checked on the target thread just before the call; the QPointer is null once the context
        // has been destroyed.
        if (mContext)
            mFunction();
        delete this;
        return true;
    }

private:
    QPointer<QObject> mContext;
    std::function<void()> mFunction;
    std::shared_ptr<ZSemaphore> mDone;
};

} // namespace

bool ZInvokeMethod(QObject* context, std::function<void()> function, Qt::ConnectionType type)
{
    if (!context
        || (type != Qt::QueuedConnection && type != Qt::BlockingQueuedConnection && type != Qt::AutoConnection))
        return false;
    QThread* target = context->thread();
    if (type == Qt::AutoConnection) {
        if (target == QThread::currentThread()) {
            function();
            return true;
        }
        // From another thread the automatic type does not wait, so true then means posted, not yet
        // run.
        type = Qt::QueuedConnection;
    }
    const bool wait = type == Qt::BlockingQueuedConnection;
    if (wait && target == QThread::currentThread()) {
        qWarning("ZInvokeMethod: a blocking call on the context's own thread would never end");
        return false;
    }
    // Shared ownership keeps the semaphore alive until release() has returned, even if the woken
    // caller has already left this function.
    std::shared_ptr<ZSemaphore> done = wait ? std::make_shared<ZSemaphore>() : nullptr;
    auto* call = new InvokedCall(context, std::move(function), done);
    call->moveToThread(target);
    auto* posted = new QEvent(QEvent::User);
    // Comes after the event is built and before it is posted, so the hand-over covers both
    // objects. It pairs with the acquire in event().
    Z_TSAN_RELEASE(call);
    QCoreApplication::postEvent(call, posted);
    if (done)
        done->acquire();
    return true;
}
