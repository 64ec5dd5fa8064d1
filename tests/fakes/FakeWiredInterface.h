#pragma once

#include "Interfaces/TorvuInterface.h"

#include <QString>

namespace OstranaTest {

// A wired interface without a device: channels are added by the test and the
// device's answers (validity bits, colour, single readings) are set directly.
class FakeWiredInterface : public TorvuInterface
{
public:
    explicit FakeWiredInterface(ZData::InterfaceType::Enum type = ZData::InterfaceType::Enum(3));

    // A channel of the given id and id text; without plug detection it counts as connected.
    TorvuInterfaceChannel* AddChannel(int id, const QString& idString = QString(), bool plugDetect = false,
                                      Zelka::ChannelType::Enum type = Zelka::ChannelType::Trelis);

    int GetValidityBits(TorvuSensor*) override { return mValidityBits; }
    double ReadOneValue(TorvuMeasurement*) override
    {
        ++mReadOneValueCalls;
        return mOneValue;
    }
    bool GetPreferredMeasurementColor(ZColor& color) override
    {
        if (!mHasPreferredColor)
            return false;
        color = mPreferredColor;
        return true;
    }
    bool SupportsHardwareTrigger(const TorvuMeasurement*, bool* out) override
    {
        if (out)
            *out = mHardwareTrigger;
        return mHardwareTrigger;
    }
    void OnSensorAddedOrRemoved() override { ++mSensorAddedOrRemovedCalls; }

    int mValidityBits = -1;
    double mOneValue = 0.0;
    int mReadOneValueCalls = 0;
    bool mHasPreferredColor = false;
    ZColor mPreferredColor;
    bool mHardwareTrigger = false;
    int mSensorAddedOrRemovedCalls = 0;
};

} // namespace OstranaTest
