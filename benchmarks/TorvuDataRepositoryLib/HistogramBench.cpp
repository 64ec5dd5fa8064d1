// One binning of a histogram bundle over 1,000,000 recorded values into 100
// bins (all values read through its source bundle, counted, the bins written
// to its inputs and the statistics computed), against a hand loop over the
// same values of a plain vector doing the same work in one pass: 100 bins (a
// product with the inverse bin width, a cast, four sub-histograms summed at
// the end) and the smallest, largest, count, mean, standard deviation and
// root mean square from sums in four lanes (AVX2 registers where the
// processor has them). Beside it the landed baseline, the bins alone, and as
// the default the plain loop (truncate the quotient of a division), bins alone.
#include "BenchCompare.h"
#include "System/ZCpuFeatures.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"

#include "Bundles/ZDataBundleHistogram.h"
#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define HISTOGRAM_BENCH_AVX2 1
#endif

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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

// The bins and the statistics the histogram gives of the values.
struct Binned
{
    std::vector<int> counts;
    double minimum, maximum, count, mean, deviation, rms;
};

// The totals to the statistics, as the histogram derives them: sums of the
// values less the first one (k), and of the squares of the values.
Binned Summarise(std::vector<int> counts, double minimum, double maximum, double k, double n, double sum, double spread,
                 double squares)
{
    return {std::move(counts),     minimum, maximum, n, k + sum / n, std::sqrt((spread - sum * sum / n) / (n - 1.0)),
            std::sqrt(squares / n)};
}

void CountFour(int (&lanes)[4][kBins], const double* q)
{
    for (int lane = 0; lane < 4; ++lane) {
        if (q[lane] > -1.0 && q[lane] < double(kBins))
            ++lanes[lane][int(q[lane])];
    }
}

// The four lanes' totals of a one-pass binning.
struct Lanes
{
    int bins[4][kBins] = {};
    double low[4], high[4], sum[4] = {}, spread[4] = {}, squares[4] = {};
};

// The values from i on one at a time into the first lane, then the lanes
// joined into the histogram's answer.
Binned FinishLanes(Lanes& t, const double* v, size_t i, size_t n, double k)
{
    for (; i < n; ++i) {
        const double x = v[i];
        t.low[0] = std::min(t.low[0], x);
        t.high[0] = std::max(t.high[0], x);
        t.sum[0] += x - k;
        t.spread[0] += (x - k) * (x - k);
        t.squares[0] += x * x;
        const double q = x - kFirstEdge;
        if (q > -1.0 && q < double(kBins))
            ++t.bins[0][int(q)];
    }
    std::vector<int> counts(kBins);
    for (int b = 0; b < kBins; ++b)
        counts[size_t(b)] = t.bins[0][b] + t.bins[1][b] + t.bins[2][b] + t.bins[3][b];
    return Summarise(std::move(counts), std::min(std::min(t.low[0], t.low[1]), std::min(t.low[2], t.low[3])),
                     std::max(std::max(t.high[0], t.high[1]), std::max(t.high[2], t.high[3])), k, double(n),
                     (t.sum[0] + t.sum[1]) + (t.sum[2] + t.sum[3]),
                     (t.spread[0] + t.spread[1]) + (t.spread[2] + t.spread[3]),
                     (t.squares[0] + t.squares[1]) + (t.squares[2] + t.squares[3]));
}

// The fast binning and the statistics in one pass; the statistics' lanes in
// plain code.
Binned BinsAndStatisticsLoop(const std::vector<double>& values)
{
    Lanes t;
    const double* v = values.data();
    const size_t n = values.size();
    const double k = n ? v[0] : 0.0;
    std::fill(t.low, t.low + 4, std::numeric_limits<double>::max());
    std::fill(t.high, t.high + 4, -std::numeric_limits<double>::max());
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        double q[4];
        for (int l = 0; l < 4; ++l) {
            const double x = v[i + size_t(l)];
            t.low[l] = std::min(t.low[l], x);
            t.high[l] = std::max(t.high[l], x);
            const double d = x - k;
            t.sum[l] += d;
            t.spread[l] += d * d;
            t.squares[l] += x * x;
            q[l] = x - kFirstEdge;
        }
        CountFour(t.bins, q);
    }
    return FinishLanes(t, v, i, n, k);
}

#if HISTOGRAM_BENCH_AVX2
// The same with the statistics' lanes and the quotients in AVX2 registers.
__attribute__((target("avx2"))) Binned BinsAndStatisticsAvx2(const std::vector<double>& values)
{
    Lanes t;
    auto& lanes = t.bins;
    const double* v = values.data();
    const size_t n = values.size();
    const double k = n ? v[0] : 0.0;
    const __m256d about = _mm256_set1_pd(k);
    const __m256d edge = _mm256_set1_pd(kFirstEdge);
    const __m256d belowFirst = _mm256_set1_pd(-1.0);
    const __m256d binCount = _mm256_set1_pd(double(kBins));
    __m256d low = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d high = _mm256_set1_pd(-std::numeric_limits<double>::max());
    __m256d sum = _mm256_setzero_pd();
    __m256d spread = _mm256_setzero_pd();
    __m256d squares = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        low = _mm256_min_pd(low, x);
        high = _mm256_max_pd(high, x);
        const __m256d d = _mm256_sub_pd(x, about);
        sum = _mm256_add_pd(sum, d);
        spread = _mm256_add_pd(spread, _mm256_mul_pd(d, d));
        squares = _mm256_add_pd(squares, _mm256_mul_pd(x, x));
        const __m256d q = _mm256_sub_pd(x, edge);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(q, belowFirst, _CMP_GT_OQ),
                                             _mm256_cmp_pd(q, binCount, _CMP_LT_OQ));
        alignas(16) int bin[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bin), _mm256_cvttpd_epi32(_mm256_and_pd(q, inside)));
        const int in = _mm256_movemask_pd(inside);
        lanes[0][bin[0]] += in & 1;
        lanes[1][bin[1]] += (in >> 1) & 1;
        lanes[2][bin[2]] += (in >> 2) & 1;
        lanes[3][bin[3]] += (in >> 3) & 1;
    }
    _mm256_storeu_pd(t.low, low);
    _mm256_storeu_pd(t.high, high);
    _mm256_storeu_pd(t.sum, sum);
    _mm256_storeu_pd(t.spread, spread);
    _mm256_storeu_pd(t.squares, squares);
    return FinishLanes(t, v, i, n, k);
}
#endif

Binned SkilledLoop(const std::vector<double>& values)
{
#if HISTOGRAM_BENCH_AVX2
    if (ZCpuFeatures::HasAvx2())
        return BinsAndStatisticsAvx2(values);
#endif
    return BinsAndStatisticsLoop(values);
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

// The bins exactly, the smallest, largest and count exactly, the mean, the
// deviation and the root mean square to the rounding of a million sums taken
// in other orders.
bool EqualsHistogram(const char* what, const Binned& b)
{
    ZDataBundleHistogram& histogram = Histogram();
    histogram.RequestBinData();
    const QVector<int>& counts = histogram.GetCounts();
    const auto& stats = histogram.GetStatistics(0).mStatistics;
    using Stat = ZData::StatisticType;
    auto close = [](double a, double e) { return std::fabs(a - e) <= 1e-12 * std::fabs(e); };
    const bool ok = histogram.GetMinimumBinValue() == kFirstEdge && counts.size() == kBins
                    && std::vector<int>(counts.begin(), counts.end()) == b.counts
                    && histogram.GetMinimumBinValue() == b.minimum && histogram.GetMaximumBinValue() == b.maximum
                    && stats[Stat::Count].GetValue() == b.count && close(stats[Stat::Mean].GetValue(), b.mean)
                    && close(stats[Stat::StdDev].GetValue(), b.deviation)
                    && close(stats[Stat::Spare].GetValue(), b.rms);
    if (!ok)
        std::fprintf(stderr,
                     "%s: bins %d, first edge %.17g/%.17g, last %.17g/%.17g, count %.17g/%.17g, mean %.17g/%.17g, "
                     "sd %.17g/%.17g, rms %.17g/%.17g\n",
                     what, counts.size(), histogram.GetMinimumBinValue(), b.minimum, histogram.GetMaximumBinValue(),
                     b.maximum, stats[Stat::Count].GetValue(), b.count, stats[Stat::Mean].GetValue(), b.mean,
                     stats[Stat::StdDev].GetValue(), b.deviation, stats[Stat::Spare].GetValue(), b.rms);
    return ok;
}

OSTRANA_BENCH_CHECK("the histogram's bins and statistics equal the one-pass loop's")
{
    return EqualsHistogram("one pass", SkilledLoop(Plain()));
}

OSTRANA_BENCH_CHECK("the histogram's bins and statistics equal the plain-lanes loop's")
{
    return EqualsHistogram("plain lanes", BinsAndStatisticsLoop(Plain()));
}

OSTRANA_BENCH_CHECK("the histogram's counts equal the hand loop's and the fast loop's")
{
    ZDataBundleHistogram& histogram = Histogram();
    histogram.RequestBinData();
    const QVector<int>& counts = histogram.GetCounts();
    const std::vector<int> ours(counts.begin(), counts.end());
    return ours == HandLoop(Plain()) && ours == FastLoop(Plain());
}

static void HistogramBinning_Baseline(benchmark::State& state)
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        Binned b = SkilledLoop(v);
        benchmark::DoNotOptimize(b.counts.data());
        benchmark::DoNotOptimize(b.rms);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(HistogramBinning_Baseline)->Name("HistogramBinning/Baseline")->Unit(benchmark::kMillisecond);

static void HistogramBinning_BaselineBinsOnly(benchmark::State& state)
{
    const std::vector<double>& v = Plain();
    for (auto _ : state) {
        std::vector<int> counts = FastLoop(v);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(HistogramBinning_BaselineBinsOnly)->Name("HistogramBinning/BaselineBinsOnly")->Unit(benchmark::kMillisecond);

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
