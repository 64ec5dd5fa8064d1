#pragma once

#include <atomic>

// What one calculation worker keeps for itself while it evaluates the points
// of its data set: the flag that tells it to stop.
class ZCalcWorkerState
{
public:
    // The run flag read after every point; once it reads false the run ends
    // early. Without one a run never stops early.
    void WatchRunFlag(const std::atomic<bool>* running) { mRunning = running; }
    bool StopRequested() const { return mRunning && !mRunning->load(std::memory_order_acquire); }

private:
    const std::atomic<bool>* mRunning = nullptr;
};
