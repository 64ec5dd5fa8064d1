/*
 * Lets a test steer and observe code that works with trigger conditions. Test compares a value
 * with the threshold and only answers, while Trigger raises the event without any comparison, so a
 * test decides for itself when the condition fires. Both keep a list of the values they were
 * given, and the remaining settings are plain storage that influences neither of them.
 */
#pragma once

#include "Conditions/ICondition.h"

#include <QVector>

// A condition met by every usable value above a threshold. It records the
// values it was asked to test and raises its event on Trigger as a real one.
class FakeCondition : public Conditions::ICondition
{
public:
    explicit FakeCondition(double threshold = 0.0, bool active = true) : mThreshold(threshold), mActive(active) {}

    bool GetActive() const override { return mActive; }
    void SetActive(bool active) override { mActive = active; }

    // The comparison is strict: with a threshold of 0, the value 0 fails and 0.5 passes. NaN fails
    // as well, because comparing with it is false. mActive is not consulted, so an inactive
    // condition still answers and records.
    bool Test(const ZDataValue& value) override
    {
        mTested << value.GetValue();
        return value.GetValue() > mThreshold;
    }

    void Trigger(double value) override
    {
        // Recorded before the event, so a handler already finds the value in mTriggers.
        mTriggers << value;
        Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
        TriggeredEvent.Raise(*this, args);
    }

    // The rest is stored as set.
    ZPhysicalQuantity GetValueThreshold() const override
    {
        return ZPhysicalQuantity(mThreshold, ZData::UnitType::Unitless);
    }
    // Keeps only the number; the unit is dropped, and GetValueThreshold hands the number back as
    // unitless.
    void SetValueThreshold(const ZPhysicalQuantity& threshold) override { mThreshold = threshold.GetValue(); }
    ZPhysicalQuantity GetValueOffset() const override { return mOffset; }
    void SetValueOffset(const ZPhysicalQuantity& offset) override { mOffset = offset; }
    ZData::TriggerMode::Enum GetBehavior() const override { return ZData::TriggerMode::IsAbove; }
    // Ignored, so that GetBehavior keeps agreeing with the comparison in Test.
    void SetBehavior(ZData::TriggerMode::Enum) override {}
    ExperimentUID GetDataSourceID() const override { return mSource; }
    void SetDataSource(const ExperimentUID& id) override { mSource = id; }
    bool GetKeepPreTriggeredData() const override { return mKeepPreTriggered; }
    void SetKeepPreTriggeredData(bool keep) override { mKeepPreTriggered = keep; }
    Conditions::ConditionBuffers GetDataLength() const override { return mLengths; }
    void SetDataLength(const Conditions::ConditionBuffers& lengths) override { mLengths = lengths; }
    bool GetOneShot() const override { return mOneShot; }
    void SetOneShot(bool oneShot) override { mOneShot = oneShot; }
    bool GetFrameMode() const override { return mFrameMode; }
    SamplingRate GetSamplingRate() const override { return SamplingRate::Null; }
    bool GetUseHardwareConditionTriggering() const override { return false; }

    double mThreshold;
    bool mActive;
    ZPhysicalQuantity mOffset;
    ExperimentUID mSource;
    bool mKeepPreTriggered = false;
    Conditions::ConditionBuffers mLengths;
    bool mOneShot = false;
    // Has no setter in this class; a test assigns the field directly.
    bool mFrameMode = false;
    // Every value given to Test and to Trigger, in order.
    QVector<double> mTested;
    QVector<double> mTriggers;
};
