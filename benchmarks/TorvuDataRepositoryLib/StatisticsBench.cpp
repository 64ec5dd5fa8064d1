// One full statistics pass over 10 million recorded values, read by the
// statistics worker through a bundle input over a data-set adapter, from the
// request to the completion delivered on the requesting thread; against a hand
// loop over a plain vector computing minimum, maximum, mean, sample standard
// deviation and count from running sums of the values less the first one (as
// the worker sums them): in four lanes held in AVX2 registers, as a skilled
// user writes it (where the processor has AVX2), in the same four lanes as
// plain code (the landed baseline, which the SSE2 build keeps scalar), and in
// one as the default.
#include "BenchCompare.h"
#include "System/ZCpuFeatures.h"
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define STATISTICS_BENCH_AVX2 1
#endif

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

// The totals to the summary; k the value the sums are taken about.
Summary Summarise(double min, double max, double k, double sum, double sumSq, unsigned count)
{
    const double mean = k + sum / count;
    const double sd = std::sqrt((sumSq - sum * sum / count) / (count - 1));
    return {min, max, mean, sd, count};
}

Summary HandLoop(const std::vector<double>& v)
{
    double min = std::numeric_limits<double>::max();
    double max = -min;
    const double k = v.empty() ? 0.0 : v.front();
    double sum = 0;
    double sumSq = 0;
    unsigned count = 0;
    for (double x : v) {
        min = std::min(min, x);
        max = std::max(max, x);
        const double d = x - k;
        sum += d;
        sumSq += d * d;
        ++count;
    }
    return Summarise(min, max, k, sum, sumSq, count);
}

// The same in four independent lanes, joined at the end.
Summary FourLaneLoop(const std::vector<double>& v)
{
    const double* x = v.data();
    const size_t n = v.size();
    const double k = n ? x[0] : 0.0;
    double min[4], max[4], sum[4] = {}, sumSq[4] = {};
    for (int l = 0; l < 4; ++l) {
        min[l] = std::numeric_limits<double>::max();
        max[l] = -min[l];
    }
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int l = 0; l < 4; ++l) {
            const double value = x[i + size_t(l)];
            min[l] = std::min(min[l], value);
            max[l] = std::max(max[l], value);
            const double d = value - k;
            sum[l] += d;
            sumSq[l] += d * d;
        }
    }
    for (; i < n; ++i) {
        min[0] = std::min(min[0], x[i]);
        max[0] = std::max(max[0], x[i]);
        const double d = x[i] - k;
        sum[0] += d;
        sumSq[0] += d * d;
    }
    return Summarise(std::min(std::min(min[0], min[1]), std::min(min[2], min[3])),
                     std::max(std::max(max[0], max[1]), std::max(max[2], max[3])), k,
                     (sum[0] + sum[1]) + (sum[2] + sum[3]), (sumSq[0] + sumSq[1]) + (sumSq[2] + sumSq[3]),
                     unsigned(n));
}

#if STATISTICS_BENCH_AVX2
// The four lanes in one AVX2 register each.
__attribute__((target("avx2"))) Summary FourLaneAvx2Loop(const std::vector<double>& v)
{
    const double* x = v.data();
    const size_t n = v.size();
    const double k = n ? x[0] : 0.0;
    const __m256d about = _mm256_set1_pd(k);
    __m256d min = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d max = _mm256_set1_pd(-std::numeric_limits<double>::max());
    __m256d sum = _mm256_setzero_pd();
    __m256d sumSq = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d value = _mm256_loadu_pd(x + i);
        min = _mm256_min_pd(min, value);
        max = _mm256_max_pd(max, value);
        const __m256d d = _mm256_sub_pd(value, about);
        sum = _mm256_add_pd(sum, d);
        sumSq = _mm256_add_pd(sumSq, _mm256_mul_pd(d, d));
    }
    double mins[4], maxs[4], sums[4], sumSqs[4];
    _mm256_storeu_pd(mins, min);
    _mm256_storeu_pd(maxs, max);
    _mm256_storeu_pd(sums, sum);
    _mm256_storeu_pd(sumSqs, sumSq);
    for (; i < n; ++i) {
        mins[0] = std::min(mins[0], x[i]);
        maxs[0] = std::max(maxs[0], x[i]);
        const double d = x[i] - k;
        sums[0] += d;
        sumSqs[0] += d * d;
    }
    return Summarise(std::min(std::min(mins[0], mins[1]), std::min(mins[2], mins[3])),
                     std::max(std::max(maxs[0], maxs[1]), std::max(maxs[2], maxs[3])), k,
                     (sums[0] + sums[1]) + (sums[2] + sums[3]), (sumSqs[0] + sumSqs[1]) + (sumSqs[2] + sumSqs[3]),
                     unsigned(n));
}
#endif

// The skilled user's loop: AVX2 lanes where the processor has them.
Summary SkilledLoop(const std::vector<double>& v)
{
#if STATISTICS_BENCH_AVX2
    if (ZCpuFeatures::HasAvx2())
        return FourLaneAvx2Loop(v);
#endif
    return FourLaneLoop(v);
}

} // namespace

// The worker and the loops sum about the first value, in lanes of their own:
// the mean and the deviation agree to the rounding of ten million sums.
bool StatisticsEqual(Summary (*loop)(const std::vector<double>&))
{
    Engine();
    ZDataStats stats;
    stats.SetInputs(Data().input.get(), 0, nullptr);
    Pass(stats);
    const auto& s = stats.GetStatisticsList();
    const Summary h = loop(Plain());
    using Stat = ZData::StatisticType;
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::fabs(b); };
    const bool ok = s[Stat::Count].GetNumber() == h.count && s[Stat::Min].GetNumber() == h.min
        && s[Stat::Max].GetNumber() == h.max && close(s[Stat::Mean].GetNumber(), h.mean)
        && close(s[Stat::StdDev].GetNumber(), h.sd) && s[Stat::StdDev].IsValid();
    if (!ok)
        std::fprintf(stderr, "count %.0f/%u min %g/%g max %g/%g mean %.17g/%.17g sd %.17g/%.17g\n",
                     s[Stat::Count].GetNumber(), h.count, s[Stat::Min].GetNumber(), h.min, s[Stat::Max].GetNumber(),
                     h.max, s[Stat::Mean].GetNumber(), h.mean, s[Stat::StdDev].GetNumber(), h.sd);
    return ok;
}

OSTRANA_BENCH_CHECK("the worker's statistics equal the AVX2 four-lane loop's")
{
    return StatisticsEqual(SkilledLoop);
}
OSTRANA_BENCH_CHECK("the worker's statistics equal the four-lane loop's") { return StatisticsEqual(FourLaneLoop); }
OSTRANA_BENCH_CHECK("the worker's statistics equal the hand loop's") { return StatisticsEqual(HandLoop); }

static void RunLoop(benchmark::State& state, Summary (*loop)(const std::vector<double>&))
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        Summary s = loop(v);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

static void StatisticsPass_Baseline(benchmark::State& state)
{
    RunLoop(state, SkilledLoop);
}
BENCHMARK(StatisticsPass_Baseline)->Name("StatisticsPass/Baseline")->Unit(benchmark::kMillisecond);

static void StatisticsPass_BaselineScalarLanes(benchmark::State& state)
{
    RunLoop(state, FourLaneLoop);
}
BENCHMARK(StatisticsPass_BaselineScalarLanes)->Name("StatisticsPass/BaselineScalarLanes")->Unit(benchmark::kMillisecond);

static void StatisticsPass_BaselineDefault(benchmark::State& state) { RunLoop(state, HandLoop); }
BENCHMARK(StatisticsPass_BaselineDefault)->Name("StatisticsPass/BaselineDefault")->Unit(benchmark::kMillisecond);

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
