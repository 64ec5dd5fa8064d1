#pragma once
// Pairs of benchmarks named "<case>/Baseline" and "<case>/Ostrana" are
// compared after the run: the program prints, per case, how the product's
// time stands to the baseline's, and the allocations per iteration of each
// side that counts them (AllocationCounter). The baseline is the peer at its
// best, as a skilled user of it would write it; where the way users know the
// peer is slower (its default options, a plainer loop), a third member
// "<case>/BaselineDefault" times that one, and the ratio to it is printed too. Checks registered with
// OSTRANA_BENCH_CHECK run before any timing; a failed check stops the
// program with exit code 1.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

class QCoreApplication;

namespace OstranaBench {

// Allocations the process made so far (the programs count every operator new).
long long Allocations();

// Counts the allocations of a case's timed loop: made before the loop, it
// gives the case's counter "allocs" (per iteration) when it goes.
class AllocationCounter
{
public:
    explicit AllocationCounter(benchmark::State& state) : mState(state), mBefore(Allocations()) {}
    ~AllocationCounter()
    {
        const double iterations = mState.iterations() > 0 ? double(mState.iterations()) : 1.0;
        mState.counters["allocs"] = double(Allocations() - mBefore) / iterations;
    }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

private:
    benchmark::State& mState;
    long long mBefore;
};

// Registers a result check; answer false (and say why on stderr) on a mismatch.
struct Check
{
    Check(const char* name, std::function<bool()> fn);
};

// The application object of the program: a core application unless a
// program registers its own maker (one, at namespace scope), for cases that
// need widgets or a web engine.
using ApplicationMaker = std::unique_ptr<QCoreApplication> (*)(int& argc, char** argv);
struct Application
{
    explicit Application(ApplicationMaker maker);
};

// Runs fn once the benchmarks are done, while the application object still
// exists: a fixture holding repository objects must go then, since their
// timers can no longer be started once the application is gone.
void ReleaseAtEnd(std::function<void()> fn);
// Run after every ReleaseAtEnd: for what the fixtures still need while they go (a started engine).
void ReleaseLastAtEnd(std::function<void()> fn);

} // namespace OstranaBench

#define OSTRANA_BENCH_CONCAT2(a, b) a##b
#define OSTRANA_BENCH_CONCAT(a, b) OSTRANA_BENCH_CONCAT2(a, b)
#define OSTRANA_BENCH_CHECK(name)                                                              \
    static bool OSTRANA_BENCH_CONCAT(ostranaBenchCheck_, __LINE__)();                            \
    static const OstranaBench::Check OSTRANA_BENCH_CONCAT(ostranaBenchCheckReg_, __LINE__)(     \
        name, &OSTRANA_BENCH_CONCAT(ostranaBenchCheck_, __LINE__));                              \
    static bool OSTRANA_BENCH_CONCAT(ostranaBenchCheck_, __LINE__)()
