// One full statistics pass over 10 million recorded values, read by the
// statistics worker through a bundle input over a data-set adapter, from the
// request to the completion delivered on the requesting thread; against a hand
// loop over a plain vector computing minimum, maximum, mean, sample standard
// deviation and count from running sums.
#include "BenchCompare.h"
#include "BenchStaging.h"

#include "Adapters/ZDataSetAdapter.h"
#include "Bundles/ZDataInput.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "BenchSensorContainer.h"
#include "Statistics/ZDataStats.h"
#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kPoints = 10000000;
constexpr double kInterval = 0.001;

// A temperature-like signal: a slow swing with a little ripple.
double Sample(unsigned i) { return 21.0 + 4.0 * std::sin(i * 1e-4) + 0.05 * std::sin(i * 0.37); }

const std::vector<double>& Plain()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(kPoints);
        for (unsigned i = 0; i < kPoints; ++i)
            v[i] = Sample(i);
        return v;
    }();
    return values;
}

// The recorded set, its adapter and the bundle input reading it, made once.
struct Recorded
{
    Recorded()
    {
        UseStagingFolder();
        IDataStorage* values = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, kPoints,
                                                                        ZData::MaxMeasurementEpsilon, false, true);
        set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::Run, true,
                                         ZData::IndependentVariableType::Time,
                                         ZDataRepository::CreateIntervalDataStorage(kInterval), values, &container);
        QVector<ZDataValue> times(static_cast<int>(kPoints));
        QVector<ZDataValue> numbers(static_cast<int>(kPoints));
        for (unsigned i = 0; i < kPoints; ++i) {
            times[int(i)] = ZDataValue(kInterval * i);
            numbers[int(i)] = ZDataValue(Plain()[i]);
        }
        set->_ModifyDataRangeAtIndex(0, times, numbers, true, true);
        adapter = std::make_unique<ZDataSetAdapter>(set.get());
        input = std::make_unique<ZDataInput>(nullptr);
        input->AddUpstreamAdapter(adapter.get());
    }
    BenchSensorContainer container{kInterval};
    std::unique_ptr<ZDataSet> set;
    std::unique_ptr<ZDataSetAdapter> adapter;
    std::unique_ptr<ZDataInput> input;
};

// Kept to the end of the program: torn down among the exit handlers it would
// outlive the objects its storages use.
Recorded& Data()
{
    static Recorded* recorded = new Recorded;
    return *recorded;
}

// The requesting thread as the data-engine thread: it has a message queue (the
// main thread's, see BenchMain.cpp) and spins its loop until the result is
// delivered.
struct EngineThread
{
    EngineThread() { ZThreadMessengerManager::GetInstance(); }
};

EngineThread& Engine()
{
    static EngineThread engine;
    return engine;
}

void Pass(ZDataStats& stats)
{
    stats.CalculateStatistics(1, QString());
    while (!stats.IsComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Summary
{
    double min, max, mean, sd;
    unsigned count;
};

Summary HandLoop(const std::vector<double>& v)
{
    double min = std::numeric_limits<double>::max();
    double max = -min;
    double sum = 0;
    double sumSq = 0;
    unsigned count = 0;
    for (double x : v) {
        min = std::min(min, x);
        max = std::max(max, x);
        sum += x;
        sumSq += x * x;
        ++count;
    }
    const double mean = sum / count;
    const double sd = std::sqrt((sumSq - sum * sum / count) / (count - 1));
    return {min, max, mean, sd, count};
}

} // namespace

// The worker sums about its first value, the hand loop about 0: the mean and
// the deviation agree to the rounding of ten million sums.
OSTRANA_BENCH_CHECK("the worker's statistics equal the hand loop's")
{
    Engine();
    ZDataStats stats;
    stats.SetInputs(Data().input.get(), 0, nullptr);
    Pass(stats);
    const auto& s = stats.GetStatisticsList();
    const Summary h = HandLoop(Plain());
    using Stat = ZData::StatisticType;
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(b); };
    const bool ok = s[Stat::Count].GetNumber() == h.count && s[Stat::Min].GetNumber() == h.min
        && s[Stat::Max].GetNumber() == h.max && close(s[Stat::Mean].GetNumber(), h.mean)
        && close(s[Stat::StdDev].GetNumber(), h.sd) && s[Stat::StdDev].IsValid();
    if (!ok)
        std::fprintf(stderr, "count %.0f/%u min %g/%g max %g/%g mean %.17g/%.17g sd %.17g/%.17g\n",
                     s[Stat::Count].GetNumber(), h.count, s[Stat::Min].GetNumber(), h.min, s[Stat::Max].GetNumber(),
                     h.max, s[Stat::Mean].GetNumber(), h.mean, s[Stat::StdDev].GetNumber(), h.sd);
    return ok;
}

static void StatisticsPass_Baseline(benchmark::State& state)
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        Summary s = HandLoop(v);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(StatisticsPass_Baseline)->Name("StatisticsPass/Baseline")->Unit(benchmark::kMillisecond);

static void StatisticsPass_Ostrana(benchmark::State& state)
{
    Engine();
    ZDataStats stats;
    stats.SetInputs(Data().input.get(), 0, nullptr);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        Pass(stats);
        benchmark::DoNotOptimize(stats.GetStatisticsList().constFirst().GetNumber());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(StatisticsPass_Ostrana)->Name("StatisticsPass/Ostrana")->Unit(benchmark::kMillisecond);
