// Shared main of the benchmark programs: runs the result checks, then the
// benchmarks, then prints the ratio of every "<case>/Ostrana" to its
// "<case>/Baseline" (and to its "<case>/BaselineDefault", where a case has
// one), whatever the timing options that follow the names (fixed iteration
// counts, manual or real time, repetitions), with the allocations per
// iteration of the sides that count them.
#include "BenchCompare.h"

#include <benchmark/benchmark.h>

#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <string>
#include <map>
#include <memory>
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
const std::string kDefault = "/BaselineDefault";
const std::string kProduct = "/Ostrana";

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The case's own name: the options the library appends ("/iterations:5",
// "/repeats:3", "/manual_time", "/real_time", "/process_time", ...) taken off.
std::string CaseName(std::string name)
{
    for (;;) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos)
            return name;
        const std::string last = name.substr(slash + 1);
        const bool option = last == "manual_time" || last == "real_time" || last == "process_time"
                            || last.find(':') != std::string::npos;
        if (!option)
            return name;
        name.erase(slash);
    }
}

struct Timing
{
    double time = 0.0;
    double allocations = -1.0; // per iteration; negative when not counted
    bool median = false;
};

// Console output as usual, and the per-iteration times kept by case; with
// repetitions the median stands for the case.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const std::string name = CaseName(run.run_name.str());
            Timing timing;
            timing.time = run.GetAdjustedRealTime();
            timing.median = median;
            const auto allocations = run.counters.find("allocs");
            if (allocations != run.counters.end())
                timing.allocations = allocations->second.value;
            std::map<std::string, Timing>* side = nullptr;
            std::string key;
            if (EndsWith(name, kBaseline)) {
                side = &mBaseline;
                key = name.substr(0, name.size() - kBaseline.size());
            } else if (EndsWith(name, kDefault)) {
                side = &mDefault;
                key = name.substr(0, name.size() - kDefault.size());
            } else if (EndsWith(name, kProduct)) {
                side = &mProduct;
                key = name.substr(0, name.size() - kProduct.size());
            }
            if (!side)
                continue;
            Timing& kept = (*side)[key];
            if (median || !kept.median)
                kept = timing;
        }
    }

    // The ratio to the baseline; where a case also has the peer's default
    // way ("/BaselineDefault"), the ratio to that one beside it.
    void PrintRatios() const
    {
        std::printf("\n%-48s %12s %12s %14s %14s %14s\n", "case", "time ratio", "speed ratio", "allocs/iter",
                    "allocs/iter", "time ratio");
        std::printf("%-48s %12s %12s %14s %14s %14s\n", "", "(ours/base)", "(base/ours)", "(ours)", "(base)",
                    "(ours/default)");
        for (const auto& p : mProduct) {
            const auto b = mBaseline.find(p.first);
            if (b == mBaseline.end() || p.second.time <= 0)
                continue;
            const auto d = mDefault.find(p.first);
            char toDefault[32] = "-";
            if (d != mDefault.end() && d->second.time > 0)
                std::snprintf(toDefault, sizeof toDefault, "%.2fx", p.second.time / d->second.time);
            std::printf("%-48s %11.2fx %11.2fx %14s %14s %14s\n", p.first.c_str(), p.second.time / b->second.time,
                        b->second.time / p.second.time, Count(p.second.allocations).c_str(),
                        Count(b->second.allocations).c_str(), toDefault);
        }
    }

private:
    static std::string Count(double allocations)
    {
        if (allocations < 0)
            return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", allocations);
        return text;
    }

    std::map<std::string, Timing> mBaseline;
    std::map<std::string, Timing> mDefault;
    std::map<std::string, Timing> mProduct;
};

} // namespace

Check::Check(const char* name, std::function<bool()> fn)
{
    Checks().emplace_back(name, std::move(fn));
}

namespace {
ApplicationMaker& Maker()
{
    static ApplicationMaker maker = nullptr;
    return maker;
}
}

Application::Application(ApplicationMaker maker)
{
    Maker() = maker;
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

void ReleaseLastAtEnd(std::function<void()> fn)
{
    Releases().insert(Releases().begin(), std::move(fn));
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
    const std::unique_ptr<QCoreApplication> app = OstranaBench::Maker()
                                                          ? OstranaBench::Maker()(argc, argv)
                                                          : std::make_unique<QCoreApplication>(argc, argv);
    // The main thread owns the fixtures' bundles, fits and calculations as the
    // data-engine thread does: it has a message queue for the whole run, made
    // before any fixture, and the workers' results come back through it.
    // Released after the fixtures.
    ZThreadMessengerManager::GetInstance();
    _ThreadWithMessageQueueQT mainQueue;
    mainQueue.AdoptThread(QThread::currentThread());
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
