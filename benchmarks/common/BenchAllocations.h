#pragma once
// Every benchmark program counts its heap allocations (operator new is
// replaced in the shared main); a case's timed loop reports its count per
// iteration as the counter "allocs".
#include <benchmark/benchmark.h>

namespace OstranaBench {

// Allocations through operator new since the program started.
long long Allocations();

// Counts from construction to destruction, around a case's timed loop.
class AllocationCounter
{
public:
    explicit AllocationCounter(benchmark::State& state) : mState(state), mStart(Allocations()) {}
    ~AllocationCounter()
    {
        const long long made = Allocations() - mStart;
        mState.counters["allocs"] = mState.iterations() > 0 ? double(made) / double(mState.iterations()) : 0.0;
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    benchmark::State& mState;
    long long mStart;
};

} // namespace OstranaBench
