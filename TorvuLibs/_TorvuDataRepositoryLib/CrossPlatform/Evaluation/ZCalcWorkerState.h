#pragma once

#include <atomic>

// What one calculation worker keeps for itself while it evaluates the points
// of its data set: its random sequence and the flag that tells it to stop.
// Evaluating with a worker state writes nothing into the shared tree or
// symbols, so several workers may evaluate one expression at once.
class ZCalcWorkerState
{
public:
    // The run flag read after every point; once it reads false the run ends
    // early. Without one a run never stops early.
    void WatchRunFlag(const std::atomic<bool>* running) { mRunning = running; }
    bool StopRequested() const { return mRunning && !mRunning->load(std::memory_order_acquire); }

    // The next value of this worker's random sequence, in [0, 1]; the point
    // with index 0 starts the sequence again from the current time.
    double NextRandom(unsigned int index);

private:
    const std::atomic<bool>* mRunning = nullptr;
    unsigned int mRandomSeed = 1;
};
