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
    void SetActive(bool active) { mActive = active; }

    bool Test(const ZDataValue& value) override
    {
        mTested << value.GetValue();
        return value.GetValue() > mThreshold;
    }

    void Trigger(double value) override
    {
        mTriggers << value;
        Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
        TriggeredEvent.Raise(*this, args);
    }

    double mThreshold;
    bool mActive;
    // Every value given to Test and to Trigger, in order.
    QVector<double> mTested;
    QVector<double> mTriggers;
};
