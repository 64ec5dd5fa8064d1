#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The thread a fake device sends its events from, as a transport does: work posted to it runs in order.
// The owner calls Stop() first in its destructor so no queued work outlives the state it touches.
class FakeWorkThread
{
public:
    FakeWorkThread()
        : mThread([this] { Run(); })
    {
    }
    ~FakeWorkThread() { Stop(); }
    FakeWorkThread(const FakeWorkThread&) = delete;
    FakeWorkThread& operator=(const FakeWorkThread&) = delete;

    void Post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.push_back(std::move(work));
        }
        mWake.notify_one();
    }

    // Waits until everything queued so far has run.
    void Flush()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mIdle.wait(lock, [this] { return mQueue.empty() && !mBusy; });
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mStop)
                return;
            std::function<void()> work = std::move(mQueue.front());
            mQueue.pop_front();
            mBusy = true;
            lock.unlock();
            work();
            lock.lock();
            mBusy = false;
            if (mQueue.empty())
                mIdle.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<std::function<void()>> mQueue;
    bool mBusy = false;
    bool mStop = false;
    std::thread mThread;
};
