#pragma once

#include "Numerics/ZPointEx.h"

class TorvuMeasurement;
class TorvuTriggerState;

// The last station of a sample: collects a macro's points and hands them to
// its measurement in batches; with a trigger source it keeps a ring of the
// latest points until the trigger has been handled.
class TorvuDataQueue
{
public:
    TorvuDataQueue() = default;
    ~TorvuDataQueue();
    TorvuDataQueue(const TorvuDataQueue&) = delete;
    TorvuDataQueue& operator=(const TorvuDataQueue&) = delete;

    // Capacity in points; empties the queue. The array only grows.
    void SetSize(int n);
    void SetFastQueueMode(bool fast) { mFastQueueMode = fast; }
    void ClearQueue();
    void AddData(ZPointEx<double>& point);
    // The points in order, as AddData takes them one by one.
    void AddDataBlock(ZPointEx<double>* points, int count);
    void CheckQueue(bool force);
    // Rebases the queued points on the trigger time, trims them to the window and delivers them.
    void OnTrigger();

    // The tests read the state through these; the product keeps it to itself.
    int GetSize() const { return mCapacity; }
    int GetCount() const { return mCount; }

    TorvuMeasurement* mMeasurement = nullptr;
    TorvuTriggerState* mTriggerState = nullptr;

private:
    void Deliver(ZPointEx<double>* points, int count);
    void MarkTriggerDataComplete();
    ZPointEx<double>* Oldest() const;

    bool mFastQueueMode = false;
    ZPointEx<double>* mBufferStart = nullptr;
    ZPointEx<double>* mBufferEnd = nullptr;
    ZPointEx<double>* mWrite = nullptr;
    int mCapacity = 0;
    int mAllocated = 0;
    int mCount = 0;
};
