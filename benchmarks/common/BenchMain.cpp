// Shared main of the benchmark programs: runs the result checks, then the
// benchmarks, then prints the ratio of every "<case>/Ostrana" to its
// "<case>/Baseline".
#include "BenchCompare.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace OstranaBench {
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
            // A case timed by hand carries the timing's name after its own.
            for (const std::string& timing : {std::string("/manual_time"), std::string("/real_time")})
                if (EndsWith(name, timing))
                    name.erase(name.size() - timing.size());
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

namespace {
std::vector<std::function<void()>>& Releases()
{
    static std::vector<std::function<void()>> releases;
    return releases;
}
}

void ReleaseAtEnd(std::function<void()> fn)
{
    Releases().push_back(std::move(fn));
}

namespace {
void ReleaseFixtures()
{
    // Latest first, as static objects go.
    std::vector<std::function<void()>>& releases = Releases();
    while (!releases.empty()) {
        const std::function<void()> release = std::move(releases.back());
        releases.pop_back();
        release();
    }
}
}

} // namespace OstranaBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;
    for (const auto& check : OstranaBench::Checks()) {
        const bool passed = check.second();
        std::printf("check %-40s %s\n", check.first.c_str(), passed ? "ok" : "FAILED");
        ok = ok && passed;
    }
    if (!ok) {
        OstranaBench::ReleaseFixtures();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        OstranaBench::ReleaseFixtures();
        return 1;
    }
    OstranaBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    OstranaBench::ReleaseFixtures();
    return 0;
}
