#pragma once

#include "Events/ZEventArgs.h"

// The record of one expiry: the Qt id of the inner timer when it was built
// (-1 for a single-shot timer, which has been stopped by then).
class ZTimerElapsedEventArgs : public ZEventArgs
{
public:
    explicit ZTimerElapsedEventArgs(int timerId) : mTimerId(timerId) {}
    // The tests see which timer fired; each handler owns a single timer.
    int GetTimerId() const { return mTimerId; }

private:
    int mTimerId;
};
