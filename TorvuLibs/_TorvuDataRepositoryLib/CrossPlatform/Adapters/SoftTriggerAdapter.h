#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Events/ZEvent.h"

namespace Conditions {
class ICondition;
}

// The software trigger of frame mode. Once armed, it tests every changed
// sample against its condition; the first usable sample that meets it fires
// the condition with the sample's independent value. Until then no change is
// passed on to the adapters below.
class SoftTriggerAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kRank = 45;

    explicit SoftTriggerAdapter(Conditions::ICondition& condition);
    ~SoftTriggerAdapter() override;

    // Raised by the destructor with the adapter itself.
    ZEvent<SoftTriggerAdapter&, ZNullTypelist> AdapterDeletedEvent;

    Conditions::ICondition& GetCondition() const { return *mCondition; }
    // Set by the owner: armed, the next passing sample fires the trigger.
    void SetArmed(bool armed) { mArmed = armed; }
    // Read by the tests; the core never asks.
    bool IsArmed() const { return mArmed; }
    bool IsTriggered() const { return mTriggered; }

    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::SoftTrigger; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::SoftTrigger); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

    // Whether a sample may fire a condition: real or text, not NaN, not
    // excluded and without an invalid attribute.
    static bool IsTestable(const ZDataValue& value);

private:
    Conditions::ICondition* mCondition;
    bool mArmed = false;
    bool mTriggered = false;
};
