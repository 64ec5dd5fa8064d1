#pragma once

#include "Bundles/ZFindNearestPointEventArgs.h"
#include "Bundles/ZNearestDataPointThread.h"
#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"

namespace ZData {
class IDataBundle;
class IDataBundle2D;
class ZBundleDataChangedEventArgs;
} // namespace ZData

// Finds the point of an x/y bundle nearest to a position on a worker thread
// of its own, made by the first request and kept for the object's life. Each
// result arrives on the requesting thread as NearestDataPointFound, with the
// searched bundle as sender. A bundle deleting rows or completing a frame
// during a pass ends it with a not-found result.
//
// Threads: every operation belongs to the thread that makes the requests,
// which needs a message queue for the results to arrive there (without one
// they are raised on the worker). Deleting the object waits for the worker.
// Other kinds of search derive from it and put their own worker in place of
// mThread through the virtual operations.
class ZNearestDataPoint : public ZEventHandlerHost
{
public:
    ZNearestDataPoint() = default;
    ~ZNearestDataPoint() override;
    ZNearestDataPoint(const ZNearestDataPoint&) = delete;
    ZNearestDataPoint& operator=(const ZNearestDataPoint&) = delete;

    ZEvent<ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs&> NearestDataPointFound;

    // Not owned; the bundle passes itself before every request.
    virtual void SetDataBundle(ZData::IDataBundle2D* bundle);
    // Returns at once; a later request supersedes this one. With hold set
    // the pass reports nothing.
    virtual void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold);
    // Ends the running pass without a report; a later request is served.
    virtual void StopFindNearestDatapoint();
    virtual void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    virtual void SendBundleDataToThread();
    virtual void StartThread();

    void OnNearestDataPointFound(NearestDataPointFoundArgs args);
    void DoNearestDataPointFound(int index, double x, double y, double extra1, double extra2, bool found, bool hold,
                                 bool hasSmaller, bool hasLarger);

    // Read by the tests; the core never asks.
    ZData::IDataBundle2D* GetDataBundle() const { return mBundle; }
    // Read by the tests; the core never asks.
    bool HasThread() const { return mThread != nullptr; }

protected:
    // Follows the bundle's data changes, once.
    void SubscribeToBundle();
    void UnsubscribeFromBundle();

    ZNearestDataPointThread* mThread = nullptr;
    ZData::IDataBundle2D* mBundle = nullptr;
};
