#include "engine/EngineThread.h"

#include "Callbacks/ICallback.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

#include <memory>

EngineThread* EngineThread::sCurrent = nullptr;

namespace {

// What the waiting thread and the data-engine thread share about one piece of work.
struct SharedWork
{
    explicit SharedWork(const std::function<void()>& work) : mWork(work) {}

    std::function<void()> mWork;
    ZMutex mMutex;
    ZWaitCondition mCondition;
    bool mBegun = false;
    bool mDone = false;
    bool mDropped = false;
};

// The posted form of the work. Its copies share the record: when the last
// copy is gone the queue can no longer run it.
class SharedWorkCallback : public ICallback
{
public:
    explicit SharedWorkCallback(std::shared_ptr<SharedWork> work) : mWork(std::move(work)) {}

    void Invoke() override
    {
        {
            ZMutexLocker lock(&mWork->mMutex);
            if (mWork->mDropped || mWork->mBegun)
                return;
            mWork->mBegun = true;
        }
        mWork->mWork();
        ZMutexLocker lock(&mWork->mMutex);
        mWork->mDone = true;
        mWork->mCondition.wakeAll();
    }
    ICallback* Clone() const override { return new SharedWorkCallback(mWork); }
    // Used by the tests; nothing in the core calls it.
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<SharedWork> mWork;
};

// How often a waiting thread looks at its cancel flag.
constexpr unsigned long kCancelPollMs = 2;

} // namespace

EngineThread::EngineThread()
{
    sCurrent = this;
}

EngineThread::~EngineThread()
{
    sCurrent = nullptr;
}

EngineThread* EngineThread::GetInstance()
{
    return sCurrent;
}

void EngineThread::PostWorkToDataEngineThread(ZCallback callback)
{
    if (sCurrent && sCurrent->mDataEngineThread)
        sCurrent->mDataEngineThread->PostWork(callback);
}

bool EngineThread::RunWorkOnDataEngineThread(const std::function<void()>& work, const std::atomic<bool>* cancel)
{
    EngineThread* engine = sCurrent;
    if (!engine || !engine->mDataEngineThread)
        return false;
    _ThreadWithMessageQueueQT* thread = engine->mDataEngineThread->Get();
    if (thread == _ThreadWithMessageQueueQT::GetCurrentThread()) {
        work();
        return true;
    }
    if (thread->IsQuitting())
        return false;

    auto shared = std::make_shared<SharedWork>(work);
    thread->PostWork(ZCallback(new SharedWorkCallback(shared)));
    ZMutexLocker lock(&shared->mMutex);
    while (!shared->mDone) {
        if (!shared->mBegun) {
            // Only this thread's reference is left: the queue dropped the work.
            const bool gone = shared.use_count() == 1;
            if (gone || (cancel && cancel->load())) {
                shared->mDropped = true;
                return false;
            }
            shared->mCondition.wait(&shared->mMutex, kCancelPollMs);
        } else {
            shared->mCondition.wait(&shared->mMutex);
        }
    }
    return true;
}

bool EngineThread::DataSourceWasDeleted(const ExperimentUID& id) const
{
    return mDeletedDataSourceIDs.contains(id);
}
