// The time axis against hand-written merges of plain vectors: a master time
// axis filled from four stored-value sources of 1,000,000 interleaved times
// each (a tenth of them shared), and three irregular sources taken in 100-point
// blocks up to 1,000,000 each as they would arrive while recording.
#include "BenchCompare.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZTimeMeasurement.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Times two ways of building a sorted time axis and checks their results against plain-vector
// versions. Generated times go into BenchSource run sets: the fill path registers them with the
// repository under one shared run and asks its master time to fill that run, while the insert path
// feeds blocks by index range into a set created for each pass. Values copies a finished axis into
// a plain vector, which Same compares with the results of HandMerge and HandInsert. Each fixture
// is a function-local static shared by its check and its benchmark, which fetches it before the
// timing loop.
constexpr unsigned kFillSources = 4;
constexpr unsigned kFillValues = 1000000;
constexpr unsigned kInsertSources = 3;
constexpr unsigned kInsertValues = 1000000;
constexpr unsigned kBlock = 100;
// In seconds, far below the smallest gap between distinct generated times (1 ms for the fill,
// about 0.6 ms for the inserts), so only times that are truly shared fall together.
constexpr double kTolerance = 1e-9;

// A measurement whose one run set holds the given times.
class BenchSource : public BenchRunSource
{
public:
    BenchSource(const ExperimentUID& run, const std::vector<double>& times)
    {
        QVector<ZDataValue> values(int(times.size()));
        for (size_t i = 0; i < times.size(); ++i)
            values[int(i)] = ZDataValue(times[i]);
        // The times serve as both the x and the y values of the run.
        mSet = AddRunSet(run, 1, values, values);
    }

    ZDataSet* mSet;
};

// Source s: times 4i + s milliseconds, except every tenth, which all sources share.
std::vector<std::vector<double>> FillTimes()
{
    // Each source stays strictly ascending, as the merge requires: for s = 3, i = 9 gives 0.039
    // and the shared i = 10 gives 0.040. The union holds 4 x 900,000 + 100,000 = 3,700,000 times.
    std::vector<std::vector<double>> sources(kFillSources);
    for (unsigned s = 0; s < kFillSources; ++s) {
        sources[s].resize(kFillValues);
        for (unsigned i = 0; i < kFillValues; ++i)
            sources[s][i] = (i % 10 == 0 ? 4.0 * i : 4.0 * i + s) * 1e-3;
    }
    return sources;
}

// Source s, block b: 100 irregular times in [0.3 b, 0.3 b + 0.3), offset by source.
std::vector<std::vector<double>> InsertTimes()
{
    std::vector<std::vector<double>> sources(kInsertSources);
    for (unsigned s = 0; s < kInsertSources; ++s) {
        sources[s].resize(kInsertValues);
        for (unsigned i = 0; i < kInsertValues; ++i) {
            const unsigned block = i / kBlock;
            const unsigned k = i % kBlock;
            // The unsigned product wraps, which is well defined, and the remainder keeps the
            // jitter below 0.0004. That is less than the 0.001 between sources, so no two times
            // coincide and each source ascends. For i = 250 and s = 2 the time is 0.6 + 0.15 +
            // 0.002 plus jitter.
            const double jitter = double((i * 2654435761u + s * 40503u) % 1000u) * 4e-7;
            sources[s][i] = 0.3 * block + 0.003 * k + 0.001 * s + jitter;
        }
    }
    return sources;
}

// The k-way merge of the axis, with values within the tolerance taken once.
std::vector<double> HandMerge(const std::vector<std::vector<double>>& sources)
{
    // One read position per source; the sources must each be sorted.
    std::vector<size_t> at(sources.size(), 0);
    std::vector<double> out;
    size_t total = 0;
    for (const auto& s : sources)
        total += s.size();
    out.reserve(total);
    for (;;) {
        // Stays -1 when every source is used up, which ends the merge. A later source takes over
        // only if its head is smaller by more than the tolerance, so among near-equal heads the
        // earlier source's value is kept.
        int minimum = -1;
        double value = 0.0;
        for (size_t i = 0; i < sources.size(); ++i)
            if (at[i] < sources[i].size() && (minimum < 0 || sources[i][at[i]] < value - kTolerance)) {
                minimum = int(i);
                value = sources[i][at[i]];
            }
        if (minimum < 0)
            break;
        out.push_back(value);
        // Steps past the value in every source that has it, the chosen one included, so each round
        // makes progress. With all four heads at 0.040 one value is written and all four positions
        // move.
        for (size_t i = 0; i < sources.size(); ++i)
            if (at[i] < sources[i].size() && std::fabs(sources[i][at[i]] - value) < kTolerance)
                ++at[i];
    }
    return out;
}

// The same blocks into a sorted vector, one binary search per value.
void HandInsert(const std::vector<std::vector<double>>& sources, std::vector<double>& sorted)
{
    for (unsigned first = 0; first < kInsertValues; first += kBlock)
        for (const auto& source : sources)
            for (unsigned i = first; i < first + kBlock; ++i) {
                const double x = source[i];
                // Searching from x less the tolerance finds a near-equal value on either side of
                // x. If the value found is not near-equal it lies above x, so inserting before it
                // keeps the order. Earlier blocks all lie below the current one, so an insertion
                // shifts only a short tail.
                auto at = std::lower_bound(sorted.begin(), sorted.end(), x - kTolerance);
                if (at != sorted.end() && std::fabs(*at - x) < kTolerance)
                    continue;
                sorted.insert(at, x);
            }
}

std::vector<double> Values(ZDataSet& set)
{
    // The set's size, not the length of the filled QVector, decides how many values are copied.
    unsigned int n = set.GetDataSizeFullAccess();
    QVector<ZDataValue> values;
    set._GetIndependentDataRangeAtIndex(0, n, values, true);
    std::vector<double> out;
    for (unsigned int i = 0; i < n; ++i)
        out.push_back(values[int(i)].GetValue());
    return out;
}

bool Same(const std::vector<double>& a, const std::vector<double>& b)
{
    // Comparing the sizes first keeps the indexing of b within bounds; only the first difference
    // is printed.
    if (a.size() != b.size()) {
        std::fprintf(stderr, "sizes %zu and %zu\n", a.size(), b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > kTolerance) {
            std::fprintf(stderr, "at %zu: %.12f and %.12f\n", i, a[i], b[i]);
            return false;
        }
    return true;
}

// The four sources registered with the repository, so that its master time follows them.
struct FillFixture
{
    FillFixture()
    {
        ZDataRepository& repository = StagedRepository();
        mTimes = FillTimes();
        for (const auto& times : mTimes)
            repository.AddDataSource(new BenchSource(mRun, times));
        // Only the master is kept; Target looks up the run's set anew on each call.
        mMaster = repository.GetMasterTimeMeasurement();
    }
    ZDataSet* Target() const { return mMaster->GetDataSet(mRun); }

    // One run shared by all the sources, initialised before the constructor body passes it to
    // them.
    const ExperimentUID mRun = QUuid::createUuid();
    std::vector<std::vector<double>> mTimes;
    ZTimeMeasurement* mMaster = nullptr;
};

FillFixture& Fill()
{
    static FillFixture fixture;
    return fixture;
}

// Three sources holding every block and an axis to take them into a fresh set.
struct InsertFixture
{
    InsertFixture() : mAxis(QUuid::createUuid(), false)
    {
        // Called for its effect alone, before any source is built.
        StagedRepository();
        mTimes = InsertTimes();
        for (const auto& times : mTimes)
            mSources.push_back(std::make_unique<BenchSource>(QUuid::createUuid(), times));
    }
    // Every block of every source in turn into a new set; the caller owns it.
    ZDataSet* Run()
    {
        auto* target = new ZDataSet(QUuid::createUuid(), 1, ZData::DataParameter::DataGroup::Run, true,
                                    ZData::IndependentVariableType::Time, BenchSource::Numbers(16),
                                    BenchSource::Numbers(16), nullptr);
        // Blocks alternate between sources, so the second and third interleave with times just
        // inserted. The last index is inclusive: the second block is 100 to 199.
        for (unsigned first = 0; first < kInsertValues; first += kBlock)
            for (const auto& source : mSources)
                mAxis.InsertDataIntoDataSet(*target, *source->mSet, first, first + kBlock - 1);
        // The axis outlives the set, which the caller deletes, so this is done while the set and
        // its ID still exist.
        mAxis.RemoveDataSetCacheFromList(target->GetSetID());
        return target;
    }

    ZTimeMeasurement mAxis;
    std::vector<std::vector<double>> mTimes;
    std::vector<std::unique_ptr<BenchSource>> mSources;
};

InsertFixture& Insert()
{
    static InsertFixture fixture;
    return fixture;
}

} // namespace

OSTRANA_BENCH_CHECK("the master time holds the merged times")
{
    FillFixture& fixture = Fill();
    fixture.mMaster->FillDataSet(fixture.mRun);
    // A missing target fails the check before it is dereferenced.
    return fixture.Target() && Same(Values(*fixture.Target()), HandMerge(fixture.mTimes));
}

OSTRANA_BENCH_CHECK("inserted blocks give the sorted union")
{
    InsertFixture& fixture = Insert();
    std::unique_ptr<ZDataSet> target(fixture.Run());
    std::vector<double> sorted;
    HandInsert(fixture.mTimes, sorted);
    // The second comparison tests the two hand-written loops against each other, so the reference
    // does not rest on one algorithm.
    return Same(Values(*target), sorted) && Same(sorted, HandMerge(fixture.mTimes));
}

static void FillDataSet_Baseline(benchmark::State& state)
{
    const std::vector<std::vector<double>> times = FillTimes();
    for (auto _ : state)
        benchmark::DoNotOptimize(HandMerge(times).size());
}
BENCHMARK(FillDataSet_Baseline)->Name("FillDataSet/Baseline")->Unit(benchmark::kMillisecond);

static void FillDataSet_Ostrana(benchmark::State& state)
{
    FillFixture& fixture = Fill();
    // Made after the fixture, so that building the sources comes before the counter exists.
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        fixture.mMaster->FillDataSet(fixture.mRun);
        benchmark::DoNotOptimize(fixture.Target()->GetDataSizeFullAccess());
    }
}
BENCHMARK(FillDataSet_Ostrana)->Name("FillDataSet/Ostrana")->Unit(benchmark::kMillisecond);

static void InsertBlocks_Baseline(benchmark::State& state)
{
    const std::vector<std::vector<double>> times = InsertTimes();
    for (auto _ : state) {
        // Starts empty without a reserve, so the vector's growth is part of the measured time.
        std::vector<double> sorted;
        HandInsert(times, sorted);
        benchmark::DoNotOptimize(sorted.size());
    }
}
BENCHMARK(InsertBlocks_Baseline)->Name("InsertBlocks/Baseline")->Unit(benchmark::kMillisecond);

static void InsertBlocks_Ostrana(benchmark::State& state)
{
    InsertFixture& fixture = Insert();
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        // Creating and deleting the set are timed too, as the vector's are in the baseline.
        std::unique_ptr<ZDataSet> target(fixture.Run());
        benchmark::DoNotOptimize(target->GetDataSizeFullAccess());
    }
}
BENCHMARK(InsertBlocks_Ostrana)->Name("InsertBlocks/Ostrana")->Unit(benchmark::kMillisecond);
