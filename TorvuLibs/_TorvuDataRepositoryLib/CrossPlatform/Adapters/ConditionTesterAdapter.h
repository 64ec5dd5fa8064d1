#pragma once

#include "Adapters/ZDataAdapter.h"

namespace Conditions {
class ICondition;
}

// Watches the samples of a start or stop condition's own bundle input: while
// the condition is active, the first usable changed sample that meets it fires
// the condition with the sample's independent value. Nothing below it hears
// of data changes.
class ConditionTesterAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kRank = 45;

    explicit ConditionTesterAdapter(Conditions::ICondition& condition);


    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::ConditionTester; }
    ZAdapterToken GetAdapterToken() const override
    {
        return PlainAdapterToken(ZData::DataAdapterType::ConditionTester);
    }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

private:
    Conditions::ICondition* mCondition;
};
