// Shared main of the benchmark programs: runs the result checks, then the
// benchmarks, then prints the ratio of every "<case>/Ostrana" to its
// "<case>/Baseline".
#include "BenchAllocations.h"
#include "BenchCompare.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {
std::atomic<long long> gAllocations{0};
}

// Counted allocations: the benchmarks report what their timed loops allocate.
void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace OstranaBench {

long long Allocations()
{
    return gAllocations.load(std::memory_order_relaxed);
}

namespace {

std::vector<std::pair<std::string, std::function<bool()>>>& Checks()
{
    static std::vector<std::pair<std::string, std::function<bool()>>> checks;
    return checks;
}

const std::string kBaseline = "/Baseline";
const std::string kProduct = "/Ostrana";

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Console output as usual, and the per-iteration times kept by case.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            // A case timed by hand or run a fixed number of times carries that after its own name.
            for (const std::string& timing : {std::string("/manual_time"), std::string("/real_time")})
                if (EndsWith(name, timing))
                    name.erase(name.size() - timing.size());
            const size_t iterations = name.rfind("/iterations:");
            if (iterations != std::string::npos)
                name.erase(iterations);
            const double t = run.GetAdjustedRealTime();
            if (EndsWith(name, kBaseline))
                mBaseline[name.substr(0, name.size() - kBaseline.size())] = t;
            else if (EndsWith(name, kProduct))
                mProduct[name.substr(0, name.size() - kProduct.size())] = t;
        }
    }

    void PrintRatios() const
    {
        std::printf("\n%-48s %12s %12s\n", "case", "time ratio", "speed ratio");
        std::printf("%-48s %12s %12s\n", "", "(ours/base)", "(base/ours)");
        for (const auto& p : mProduct) {
            const auto b = mBaseline.find(p.first);
            if (b == mBaseline.end() || p.second <= 0)
                continue;
            std::printf("%-48s %11.2fx %11.2fx\n", p.first.c_str(), p.second / b->second,
                        b->second / p.second);
        }
    }

private:
    std::map<std::string, double> mBaseline;
    std::map<std::string, double> mProduct;
};

} // namespace

Check::Check(const char* name, std::function<bool()> fn)
{
    Checks().emplace_back(name, std::move(fn));
}

} // namespace OstranaBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // "--no_checks" leaves the result checks out, for profiling the timed loops alone.
    bool checks = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no_checks") {
            checks = false;
            for (int k = i; k + 1 < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    }
    bool ok = true;
    for (const auto& check : OstranaBench::Checks()) {
        if (!checks)
            break;
        const bool passed = check.second();
        std::printf("check %-40s %s\n", check.first.c_str(), passed ? "ok" : "FAILED");
        ok = ok && passed;
    }
    if (!ok)
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    OstranaBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
