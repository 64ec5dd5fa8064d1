// What a case's timed loop asks of the kernel, per iteration, all threads: page faults
// (minor and major), milliseconds spent in the kernel, and the times the
// thread waited (voluntary switches: a sleep on the disk, a lock or the
// write-back throttle) or was put aside for another program.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace OstranaBench {

class KernelCounters
{
public:
    explicit KernelCounters(benchmark::State& state) : mState(state) { ::getrusage(RUSAGE_SELF, &mBefore); }
    ~KernelCounters()
    {
        rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const double n = mState.iterations() > 0 ? double(mState.iterations()) : 1.0;
        const double sys = double(after.ru_stime.tv_sec - mBefore.ru_stime.tv_sec) * 1e3
            + double(after.ru_stime.tv_usec - mBefore.ru_stime.tv_usec) / 1e3;
        mState.counters["minflt"] = double(after.ru_minflt - mBefore.ru_minflt) / n;
        mState.counters["majflt"] = double(after.ru_majflt - mBefore.ru_majflt) / n;
        mState.counters["sys_ms"] = sys / n;
        mState.counters["waits"] = double(after.ru_nvcsw - mBefore.ru_nvcsw) / n;
        mState.counters["preempt"] = double(after.ru_nivcsw - mBefore.ru_nivcsw) / n;
    }
    KernelCounters(const KernelCounters&) = delete;
    KernelCounters& operator=(const KernelCounters&) = delete;

private:
    benchmark::State& mState;
    rusage mBefore {};
};

} // namespace OstranaBench
