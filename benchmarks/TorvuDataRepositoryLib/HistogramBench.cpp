// One binning of a histogram bundle over 1,000,000 recorded values into 100
// bins (all values read through its source bundle, counted, the bins written
// to its inputs and the statistics computed), against a hand loop counting the
// same values of a plain vector into 100 bins: the fast one (a product with
// the inverse bin width, a cast, four sub-histograms summed at the end) and,
// as the default, the plain one (truncate the quotient of a division).
#include "BenchCompare.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"

#include "Bundles/ZDataBundleHistogram.h"
#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned kValues = 1000000;
constexpr int kBins = 100;
// With a width of 1 the first edge is 0.5: the values fill the bins 0.5 to 100.5.
constexpr double kFirstEdge = 0.5;
// A run of its own, apart from the other benchmarks' runs on the shared time axis.
constexpr unsigned kRunNumber = 91;

double Sample(unsigned i)
{
    const double fraction = std::fmod(double(i) * 0.6180339887498949, 1.0);
    return kFirstEdge + 99.999 * fraction;
}

const std::vector<double>& Plain()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(kValues);
        for (unsigned i = 0; i < kValues; ++i)
            v[i] = Sample(i);
        return v;
    }();
    return values;
}

// A measurement whose one run holds the values.
class HistogramSource : public BenchRunSource
{
public:
    HistogramSource()
    {
        QVector<ZDataValue> x(static_cast<int>(kValues));
        QVector<ZDataValue> y(static_cast<int>(kValues));
        for (unsigned i = 0; i < kValues; ++i) {
            x[int(i)] = ZDataValue(0.001 * double(i));
            y[int(i)] = ZDataValue(Plain()[i]);
        }
        AddRunSet(QUuid::createUuid(), kRunNumber, x, y);
    }
};

// The histogram over the recorded values, made once and kept to the end.
ZDataBundleHistogram& Histogram()
{
    static ZDataBundleHistogram* histogram = [] {
        ZDataRepository& repository = StagedRepository();
        auto* source = new HistogramSource;
        repository.AddDataSource(source);
        auto* made = dynamic_cast<ZDataBundleHistogram*>(repository.CreateDataBundleHistogram(nullptr));
        made->ConnectInputToData(0, source->GetDataToken());
        return made;
    }();
    return *histogram;
}

// A quotient q counts in bin int(q) while -1 < q < bins: int() truncates as
// trunc() does, so this is the plain loop's rule, NaN counted nowhere.
std::vector<int> FastLoop(const std::vector<double>& values)
{
    constexpr double kInverseWidth = 1.0 / 1.0;
    constexpr double kBinCount = double(kBins);
    // Four sub-histograms, so that neighbouring values landing in one bin do
    // not wait for each other's increments.
    int lanes[4][kBins] = {};
    const double* v = values.data();
    const size_t n = values.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            const double q = (v[i + size_t(lane)] - kFirstEdge) * kInverseWidth;
            if (q > -1.0 && q < kBinCount)
                ++lanes[lane][int(q)];
        }
    }
    for (; i < n; ++i) {
        const double q = (v[i] - kFirstEdge) * kInverseWidth;
        if (q > -1.0 && q < kBinCount)
            ++lanes[0][int(q)];
    }
    std::vector<int> counts(kBins);
    for (int b = 0; b < kBins; ++b)
        counts[size_t(b)] = lanes[0][b] + lanes[1][b] + lanes[2][b] + lanes[3][b];
    return counts;
}

std::vector<int> HandLoop(const std::vector<double>& values)
{
    std::vector<int> counts(kBins, 0);
    for (double v : values) {
        const double k = std::trunc((v - kFirstEdge) / 1.0);
        if (k >= 0.0 && k < double(kBins))
            ++counts[size_t(k)];
    }
    return counts;
}

} // namespace

OSTRANA_BENCH_CHECK("the histogram's counts equal the hand loop's")
{
    ZDataBundleHistogram& histogram = Histogram();
    histogram.RequestBinData();
    const std::vector<int> expected = HandLoop(Plain());
    const QVector<int>& counts = histogram.GetCounts();
    const bool ok = histogram.GetMinimumBinValue() == kFirstEdge && counts.size() == kBins
        && std::vector<int>(counts.begin(), counts.end()) == expected;
    if (!ok)
        std::fprintf(stderr, "bins %d, first edge %g\n", counts.size(), histogram.GetMinimumBinValue());
    return ok;
}

OSTRANA_BENCH_CHECK("the fast loop's counts equal the histogram's")
{
    ZDataBundleHistogram& histogram = Histogram();
    histogram.RequestBinData();
    const QVector<int>& counts = histogram.GetCounts();
    return std::vector<int>(counts.begin(), counts.end()) == FastLoop(Plain());
}

static void HistogramBinning_Baseline(benchmark::State& state)
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        std::vector<int> counts = FastLoop(v);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(HistogramBinning_Baseline)->Name("HistogramBinning/Baseline")->Unit(benchmark::kMillisecond);

static void HistogramBinning_BaselineDefault(benchmark::State& state)
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        std::vector<int> counts = HandLoop(v);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(HistogramBinning_BaselineDefault)->Name("HistogramBinning/BaselineDefault")->Unit(benchmark::kMillisecond);

static void HistogramBinning_Ostrana(benchmark::State& state)
{
    ZDataBundleHistogram& histogram = Histogram();
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        histogram.RequestBinData();
        benchmark::DoNotOptimize(histogram.GetAlignedDataSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(HistogramBinning_Ostrana)->Name("HistogramBinning/Ostrana")->Unit(benchmark::kMillisecond);
