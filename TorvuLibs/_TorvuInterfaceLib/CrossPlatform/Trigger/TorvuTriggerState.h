#pragma once

#include "Zelka/IFrameMode.h"

class TorvuMeasurement;

// The one set of trigger settings of the hardware and the bookkeeping of a
// triggered run, shared by the sample queues, the interfaces and the manager.
// Used on the manager's thread only.
class TorvuTriggerState : public Zelka::IFrameMode
{
public:
    // The modes the sample queues detect in software.
    static constexpr int kPositiveEdge = 2;
    static constexpr int kNegativeEdge = 3;

    TorvuTriggerState() = default;
    TorvuTriggerState(const TorvuTriggerState&) = default;
    TorvuTriggerState& operator=(const TorvuTriggerState&) = default;
    virtual ~TorvuTriggerState() = default;

    // Zelka::IFrameMode
    bool SetMode(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot, double level,
                 double preTriggerSize, double postTriggerSize) override;
    bool SetMode(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot, double level,
                 double preTriggerSize, double postTriggerSize, Zelka::SensorCollection& sensors,
                 double samplePeriod) override;
    bool SetMode(ZData::TriggerMode::Enum mode) override;
    bool SetSource(Zelka::IMeasurement* source) override;
    bool SetOneShot(bool oneShot) override;
    bool SetLevel(double level) override;
    bool SetPreTriggerSize(double seconds) override;
    bool SetPostTriggerSize(double seconds) override;
    bool SetTriggerSize(double preTriggerSize, double postTriggerSize) override;
    bool SetSamplePeriod(Zelka::SensorCollection& sensors, double samplePeriod) override;
    bool IsBurstSamplingAllowed() const override { return mBurstSamplingAllowed; }
    // Offered with TorvuTriggerState's interface; only the tests ask for it.
    void SetBurstSamplingAllowed(bool allowed) override { mBurstSamplingAllowed = allowed; }
    void SetHardwareConditionTriggering(bool on) override { mHardwareConditionTriggering = on; }
    bool IsHardwareConditionTriggering() const override { return mHardwareConditionTriggering; }
    // Offered with TorvuTriggerState's interface; nothing here asks for it yet.
    bool IsUsingHardwareTrigger() const override { return mUsingHardwareTrigger; }
    bool GetFastMonitorMode() const override { return mFastMonitorMode; }
    void SetFastMonitorMode(bool on) override { mFastMonitorMode = on; }
    bool GetScopeMode() const override { return mScopeMode; }
    void SetScopeMode(bool on) override { mScopeMode = on; }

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

    // Stops and starts sampling when the manager (Zelka::Hardware) samples, so
    // a change takes effect; while idle the next start picks it up.
    void RestartSampling();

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
    bool mFastMonitorMode = false;
    bool mScopeMode = false;

private:
    void StoreAll(ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot, double level,
                  double preTriggerSize, double postTriggerSize);
    void ApplyPeriodStopped(Zelka::SensorCollection& sensors, double samplePeriod, bool storeSettings,
                            ZData::TriggerMode::Enum mode, Zelka::IMeasurement* source, bool oneShot, double level,
                            double preTriggerSize, double postTriggerSize);
};
