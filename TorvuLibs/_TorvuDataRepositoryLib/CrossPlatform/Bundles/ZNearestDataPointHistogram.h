#pragma once

#include "Bundles/ZNearestDataPoint.h"
#include "Bundles/ZNearestDataPointThread.h"

// One result of a nearest-bar pass; bars are never reported as found.
class HistogramNearestDataPointFoundArgs : public NearestDataPointFoundArgs
{
public:
    // In stacked mode: the middle of a bar's layer won, not the top of its stack.
    bool mLayerHit = false;
};

// The worker of the nearest-bar search: the loop of the point worker with a
// pass over the bars of a histogram bundle. The histogram guards its bins
// while this thread reads them.
class ZNearestDataPointHistogramThread : public ZNearestDataPointThread
{
public:
    ZNearestDataPointHistogramThread() = default;
    ~ZNearestDataPointHistogramThread() override;

    // Takes the callback; null leaves none.
    void SetHistogramCompletionCallback(ICallbackWithOutput<HistogramNearestDataPointFoundArgs>* callback);
    // Offered with the search's interface; nothing here asks for it yet.
    double GetDataPointDistanceAtIndex(int index) override;

protected:
    void CalculateNearestDataPoint() override;

private:
    void ReportHistogram(const NearestDataPointFoundArgs& stored, bool layerHit);
    bool Abandoned() const { return GetStop() || GetRestartPending(); }

    ZMutex mHistogramCompletionLock;
    ICallbackWithOutput<HistogramNearestDataPointFoundArgs>* mHistogramCompletionCallback = nullptr;
};

// The nearest-bar search of a histogram bundle, on its own worker.
class ZNearestDataPointHistogram : public ZNearestDataPoint
{
public:
    ZNearestDataPointHistogram() = default;
    ~ZNearestDataPointHistogram() override;

    void StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold) override;
    void StopFindNearestDatapoint() override;
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args) override;
    void SendBundleDataToThread() override;
    void StartThread() override;

    void OnHistogramNearestDataPointFound(HistogramNearestDataPointFoundArgs args);
    void DoHistogramNearestDataPointFound(int index, double x, double y, double extra1, double extra2, bool found,
                                          bool hold, bool layerHit);

private:
    ZNearestDataPointHistogramThread* mHistogramThread = nullptr;
};
