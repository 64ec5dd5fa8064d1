#pragma once

class TorvuMeasurement;

// The one set of trigger settings of the hardware and the bookkeeping of a
// triggered run, shared by the sample queues, the interfaces and the manager.
class TorvuTriggerState
{
public:
    // The modes the sample queues detect in software.
    static constexpr int kPositiveEdge = 2;
    static constexpr int kNegativeEdge = 3;

    TorvuTriggerState() = default;

    // A new run: the trigger has neither fired nor been handled.
    void Reset()
    {
        mTriggerFired = false;
        mTriggerHandled = false;
    }

    // Settings and bookkeeping back to nothing; the trigger time stays.
    void HardReset()
    {
        const double time = mTriggerTime;
        *this = TorvuTriggerState();
        mTriggerTime = time;
    }

    TorvuMeasurement* mSource = nullptr;
    int mMode = 0;
    double mLevel = 0.0;
    double mPreTriggerSize = 0.0;
    double mPostTriggerSize = 0.0;
    bool mOneShot = false;
    bool mBurstSamplingAllowed = false;
    bool mHardwareConditionTriggering = false;
    double mTriggerTime = 0.0;
    bool mTriggerFired = false;
    bool mTriggerHandled = false;
    bool mUsingHardwareTrigger = false;
    bool mRestarting = false;
};
