#pragma once

#include "Conditions/ZCondition.h"

namespace ZData {
class IDataBundle1D;
}

// A start or stop condition of recording. While it tests, a bundle of its own
// carries its data source's latest data past a condition tester, which fires
// it at the first value that meets it.
class ZStartStopCondition : public ZCondition
{
public:
    explicit ZStartStopCondition(const ExperimentUID& source = ExperimentUID());
    ~ZStartStopCondition() override;
    ZStartStopCondition(const ZStartStopCondition&) = delete;
    ZStartStopCondition& operator=(const ZStartStopCondition&) = delete;

    // Nothing while inactive, already testing or without a repository.
    void StartTesting();
    // Releases the test bundle.
    void StopTesting();
    // Read by the tests; the core never asks.
    bool IsTesting() const { return mBundle != nullptr; }

private:
    ZData::IDataBundle1D* mBundle = nullptr;
};
