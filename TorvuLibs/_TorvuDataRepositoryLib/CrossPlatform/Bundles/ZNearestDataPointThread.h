#pragma once

#include "Callbacks/ICallbackWithOutput.h"
#include "Callbacks/ZThreadCompletionArgs.h"

#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"
#include <QThread>
#include "Threads/ZWaitCondition.h"

namespace ZData {
class IDataBundle2D;
}

// One result of a nearest-point pass.
class NearestDataPointFoundArgs : public ZThreadCompletionArgs
{
public:
    int mIndex = 0;
    double mX = 0.0;
    double mY = 0.0;
    double mExtra1 = 0.0;
    double mExtra2 = 0.0;
    bool mFound = false;
    bool mHoldSearch = false;
    // Excluded points count here.
    bool mHasSmallerIndependentValue = false;
    bool mHasLargerIndependentValue = false;
};

// The worker of a nearest-point search: it sleeps until a request arrives,
// then reads the bundle's points in blocks and reports the point nearest to
// the requested position through its completion callback.
//
// Threads: requests, stops and data-change marks come from the requesting
// thread; the passes run on this thread and read the bundle through its own
// read operations. Every member below is guarded by mLock, each access for
// itself, so a request that arrives during a pass is seen from the next
// point on; the pass then runs once more for it. A stop ends the running pass
// without a report and leaves the worker waiting for the next request. The
// destructor waits for the thread to end.
class ZNearestDataPointThread : public QThread
{
public:
    static constexpr unsigned int kBlockSize = 10000;
    static constexpr unsigned int kPauseMs = 10;

    ZNearestDataPointThread();
    ~ZNearestDataPointThread() override;
    ZNearestDataPointThread(const ZNearestDataPointThread&) = delete;
    ZNearestDataPointThread& operator=(const ZNearestDataPointThread&) = delete;

    virtual void SetBundle(ZData::IDataBundle2D* bundle);
    // Stores the request and wakes the worker; a pass then runs for it.
    virtual void DoFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold);
    virtual void StopNearestDataPointThread();

    // Takes the callback; null leaves none. Replace or clear it on the
    // thread that made it.
    void SetCompletionCallback(ICallbackWithOutput<NearestDataPointFoundArgs>* callback);

    virtual ZData::IDataBundle2D* GetBundle() const;
    double GetPointX() const;
    double GetPointY() const;
    double GetScaleX() const;
    double GetScaleY() const;
    unsigned int GetDataSize() const;
    bool GetHoldSearch() const;
    bool GetDataChanged() const;
    bool GetStop() const;
    bool GetRestartPending() const;

    void SetPointToFind(double x, double y, double scaleX, double scaleY);
    void SetDataSize(unsigned int size);
    void SetFoundPoint(int index, double x, double y);
    void SetHoldSearch(bool hold);
    virtual void SetDataChanged(bool changed);
    void SetStop(bool stop);
    void SetRestartPending(bool pending);

    // Ends the running pass; the worker then waits for the next request.
    void Stop();
    virtual void WakeThread();
    // A hook for searches that weigh points by index; the passes of both searches measure distances themselves.
    virtual double GetDataPointDistanceAtIndex(int index);

protected:
    void run() override;
    virtual void CalculateNearestDataPoint();
    // Hands a result to the completion callback, when one is installed.
    void Report(const NearestDataPointFoundArgs& result);
    // Ends the loop and waits for the thread. A derived worker calls it first
    // in its destructor, so that no pass runs in a half-destroyed object.
    void QuitAndWait();
    bool IsQuitting() const;
    // The stored best point with found false and no flags.
    NearestDataPointFoundArgs StoredResult(bool found) const;

private:
    void Initialize();
    // Whether the pass must end without a report.
    bool Abandoned() const;

    ZMutex mCompletionLock;
    ICallbackWithOutput<NearestDataPointFoundArgs>* mCompletionCallback = nullptr;
    ZMutex* mWaitMutex = nullptr;
    ZReadWriteLock* mLock = nullptr;
    ZWaitCondition mWakeCondition;
    // Under mWaitMutex: a request waits for its pass; the loop ends.
    bool mRequestPending = false;
    bool mQuit = false;

    bool mStop = false;
    bool mRestartPending = false;
    ZData::IDataBundle2D* mBundle = nullptr;
    double mPointX = 0.0;
    double mPointY = 0.0;
    double mScaleX = 1.0;
    double mScaleY = 1.0;
    unsigned int mDataSize = 0;
    int mFoundIndex = 0;
    double mFoundX = 0.0;
    double mFoundY = 0.0;
    double mExtra1 = 0.0;
    double mExtra2 = 0.0;
    bool mHoldSearch = false;
    bool mDataChanged = false;
};
