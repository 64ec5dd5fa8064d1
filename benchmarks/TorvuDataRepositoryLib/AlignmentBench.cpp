// Time alignment of a bundle against std::merge of plain vectors: two and
// three measurements of 1,000,000 regular 0.1 s times each, offset so that no
// two share a time, aligned at once by CompleteAlignment interleaved (mode 2,
// rows on the bundle's time axis) and interpolated (mode 3, rows on the first
// input). The baseline merges the inputs' sorted times into a reused vector
// (a third merged into that result).
#include "BenchCompare.h"
#include "BenchKernelCounters.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"
#include "BenchTimedSource.h"

#include "../../tests/fakes/repository/FakeDataBundle.h"

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kValues = 1000000;
constexpr double kInterval = 0.1;
constexpr unsigned kRunNumber = 77;
const double kOffsets[3] = {0.0, 0.03, 0.07};

std::vector<double> Times(unsigned input)
{
    std::vector<double> times(kValues);
    for (unsigned i = 0; i < kValues; ++i)
        times[i] = kInterval * double(i) + kOffsets[input];
    return times;
}

// The inputs' times and a bundle over their measurements in one mode.
struct AlignFixture
{
    AlignFixture(unsigned inputs, ZData::ZAlignmentMode::Enum mode)
    {
        ZDataRepository& repository = StagedRepository();
        for (unsigned k = 0; k < inputs; ++k) {
            mTimes.push_back(Times(k));
            auto* source = new BenchTimedSource(mTimes.back(), kRunNumber);
            repository.AddDataSource(source);
            mSources.push_back(source);
        }
        mBundle = std::make_unique<FakeDataBundle>();
        ZDataBundle& bundle = mBundle->Base();
        bundle.SetAlignmentMode(mode);
        // Interleaved rows cover every input's times.
        bundle.SetAlignedLengthMode(mode == ZData::ZAlignmentMode::Time_Interleaved ? 2 : 1);
        for (BenchTimedSource* source : mSources)
            bundle.AddDataInput(source->GetDataToken());
        bundle.ClearAligningTasks();
        mMerged.reserve(inputs * kValues);
        mScratch.reserve(inputs * kValues);
    }
    // A fresh alignment of every row; the number of aligned values.
    unsigned long long Align()
    {
        ZDataBundle& bundle = mBundle->Base();
        bundle.ClearAligningTasks();
        bundle.ResetAlignment(ZData::BundleDataChangeAction::Undefined, ZData::DataValueChangeAction::Undefined, false);
        bundle.CompleteAlignment(0xFFFFFFFFu, false);
        unsigned long long values = 0;
        for (unsigned k = 0; k < bundle.GetNumberOfInputs(); ++k)
            values += bundle.GetInput(k)->GetDataSize();
        return values;
    }
    size_t Merge()
    {
        mMerged.resize(mTimes[0].size() + mTimes[1].size());
        std::merge(mTimes[0].begin(), mTimes[0].end(), mTimes[1].begin(), mTimes[1].end(), mMerged.begin());
        if (mTimes.size() == 3) {
            mScratch.resize(mMerged.size() + mTimes[2].size());
            std::merge(mMerged.begin(), mMerged.end(), mTimes[2].begin(), mTimes[2].end(), mScratch.begin());
            return mScratch.size();
        }
        return mMerged.size();
    }

    std::vector<std::vector<double>> mTimes;
    std::vector<BenchTimedSource*> mSources;
    std::unique_ptr<FakeDataBundle> mBundle;
    std::vector<double> mMerged;
    std::vector<double> mScratch;
};

AlignFixture& Fixture(unsigned inputs, ZData::ZAlignmentMode::Enum mode)
{
    static std::unique_ptr<AlignFixture> fixtures[4][4];
    std::unique_ptr<AlignFixture>& slot = fixtures[inputs][mode];
    if (!slot) {
        slot = std::make_unique<AlignFixture>(inputs, mode);
        // Its bundle's release starts the repository's timers.
        OstranaBench::ReleaseAtEnd([&slot] { slot.reset(); });
    }
    return *slot;
}

double Value(ZDataInput* input, unsigned row)
{
    ZDataValue v;
    return input->GetDataAtIndex(row, v) == ZData::DataError::NoError && !v.IsEmpty() ? v.GetValue() : NAN;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// count rows of an input from first on, empty values as NaN.
std::vector<double> Rows(ZDataInput* input, unsigned first, unsigned count)
{
    std::vector<double> out(count, NAN);
    QVector<ZDataValue> values;
    unsigned n = count;
    if (!input || input->GetDataRangeAtIndex(first, n, values) != ZData::DataError::NoError)
        return out;
    for (unsigned i = 0; i < n && i < unsigned(values.size()); ++i)
        out[i] = values[int(i)].IsEmpty() ? NAN : values[int(i)].GetValue();
    return out;
}

// Every aligned row against the baseline's: interleaved, the bundle's time
// axis is the merged times exactly and each row holds the value (2 t) of the
// one input whose time it is, the others empty; interpolated, the rows are
// the first input's times (its own values 2 t exactly) and the others'
// values lie on their straight lines, empty only outside their times.
bool RowsEqualTheBaseline(unsigned inputs, ZData::ZAlignmentMode::Enum mode)
{
    AlignFixture& fixture = Fixture(inputs, mode);
    fixture.Align();
    const size_t merged = fixture.Merge();
    const bool interleaved = mode == ZData::ZAlignmentMode::Time_Interleaved;
    const std::vector<double>& times = !interleaved  ? fixture.mTimes[0]
                                       : inputs == 3 ? fixture.mScratch
                                                     : fixture.mMerged;
    ZDataBundle& bundle = fixture.mBundle->Base();
    const unsigned rows = bundle.GetAlignedDataSize();
    const size_t expected = interleaved ? merged - (inputs - 1) : kValues;
    if (rows < expected - 1 || rows > times.size()) {
        std::fprintf(stderr, "%u inputs: rows %u, baseline %zu\n", inputs, rows, times.size());
        return false;
    }
    constexpr unsigned kChunk = 65536;
    for (unsigned first = 0; first < rows; first += kChunk) {
        const unsigned n = std::min(kChunk, rows - first);
        const std::vector<double> axis = interleaved ? Rows(bundle.GetIndependentInput(), first, n)
                                                     : std::vector<double>(n, NAN);
        std::vector<std::vector<double>> columns;
        for (unsigned k = 0; k < inputs; ++k)
            columns.push_back(Rows(bundle.GetInput(k), first, n));
        for (unsigned i = 0; i < n; ++i) {
            const unsigned row = first + i;
            const double t = times[row];
            bool ok = !interleaved || axis[i] == t;
            unsigned owners = 0;
            for (unsigned k = 0; ok && k < inputs; ++k) {
                const double v = columns[k][i];
                const std::vector<double>& own = fixture.mTimes[k];
                if (interleaved) {
                    owners += std::isnan(v) ? 0u : 1u;
                    ok = std::isnan(v) || v == 2.0 * t;
                } else if (k == 0) {
                    ok = v == 2.0 * t;
                } else if (std::isnan(v)) {
                    ok = t < own.front() || t > own.back();
                } else {
                    ok = std::fabs(v - 2.0 * t) <= 1e-9 * std::max(1.0, 2.0 * t);
                }
            }
            if (!ok || (interleaved && owners != 1)) {
                std::fprintf(stderr, "%u inputs, row %u: time %.17g, baseline %.17g;", inputs, row, axis[i], t);
                for (unsigned k = 0; k < inputs; ++k)
                    std::fprintf(stderr, " %.17g", columns[k][i]);
                std::fprintf(stderr, "\n");
                return false;
            }
        }
    }
    return true;
}

} // namespace

OSTRANA_BENCH_CHECK("every interleaved row equals the merged times' row")
{
    return RowsEqualTheBaseline(2, ZData::ZAlignmentMode::Time_Interleaved)
           && RowsEqualTheBaseline(3, ZData::ZAlignmentMode::Time_Interleaved);
}

OSTRANA_BENCH_CHECK("every interpolated row equals the first input's row and the others' lines")
{
    return RowsEqualTheBaseline(2, ZData::ZAlignmentMode::Time_Interpolated)
           && RowsEqualTheBaseline(3, ZData::ZAlignmentMode::Time_Interpolated);
}

OSTRANA_BENCH_CHECK("interleaved rows hold each input's value at its own times only")
{
    AlignFixture& fixture = Fixture(3, ZData::ZAlignmentMode::Time_Interleaved);
    fixture.Align();
    ZDataBundle& bundle = fixture.mBundle->Base();
    // Every time of the axis is a row; the first input ends two rows early, so the
    // rows where all have a value end there.
    if (bundle.GetAlignedDataSize() != 3 * kValues - 2 || bundle.GetInput(2)->GetDataSize() != 3 * kValues) {
        std::fprintf(stderr, "rows %u, last input %u\n", bundle.GetAlignedDataSize(),
                     bundle.GetInput(2)->GetDataSize());
        return false;
    }
    // Rows 3i, 3i + 1, 3i + 2 are the times of inputs 0, 1, 2.
    for (unsigned row : {0u, 1u, 2u, 300000u, 300001u, 2999999u}) {
        const unsigned owner = row % 3;
        const double t = kInterval * double(row / 3) + kOffsets[owner];
        for (unsigned k = 0; k < 3; ++k) {
            const double v = Value(bundle.GetInput(k), row);
            if (k == owner ? !Near(v, 2.0 * t) : !std::isnan(v)) {
                std::fprintf(stderr, "row %u input %u: %f\n", row, k, v);
                return false;
            }
        }
    }
    return true;
}

OSTRANA_BENCH_CHECK("interpolated rows follow the first input and interpolate the others")
{
    AlignFixture& fixture = Fixture(3, ZData::ZAlignmentMode::Time_Interpolated);
    fixture.Align();
    ZDataBundle& bundle = fixture.mBundle->Base();
    // The others' first times lie after the first row's: their rows start where every input has a value.
    if (bundle.GetAlignedDataSize() < kValues - 1) {
        std::fprintf(stderr, "rows %u\n", bundle.GetAlignedDataSize());
        return false;
    }
    for (unsigned row : {1u, 500000u, kValues - 2}) {
        const double t = kInterval * double(row);
        for (unsigned k = 0; k < 3; ++k)
            if (!Near(Value(bundle.GetInput(k), row), 2.0 * t)) {
                std::fprintf(stderr, "row %u input %u: %f\n", row, k, Value(bundle.GetInput(k), row));
                return false;
            }
    }
    return true;
}

namespace {

void Baseline(benchmark::State& state, unsigned inputs, ZData::ZAlignmentMode::Enum mode)
{
    AlignFixture& fixture = Fixture(inputs, mode);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Merge());
}

void Ostrana(benchmark::State& state, unsigned inputs, ZData::ZAlignmentMode::Enum mode)
{
    AlignFixture& fixture = Fixture(inputs, mode);
    unsigned long long values = 0;
    OstranaBench::AllocationCounter allocations(state);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        values = fixture.Align();
    state.counters["per_value"] = benchmark::Counter(double(values), benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
}

} // namespace

#define ALIGN_CASE(NAME, INPUTS, MODE)                                                                     \
    static void NAME##_Baseline(benchmark::State& state) { Baseline(state, INPUTS, MODE); }                 \
    BENCHMARK(NAME##_Baseline)->Name(#NAME "/Baseline")->Unit(benchmark::kMillisecond);                   \
    static void NAME##_Ostrana(benchmark::State& state) { Ostrana(state, INPUTS, MODE); }                   \
    BENCHMARK(NAME##_Ostrana)->Name(#NAME "/Ostrana")->Unit(benchmark::kMillisecond)->Iterations(5)

ALIGN_CASE(AlignInterleaved2, 2, ZData::ZAlignmentMode::Time_Interleaved);
ALIGN_CASE(AlignInterleaved3, 3, ZData::ZAlignmentMode::Time_Interleaved);
ALIGN_CASE(AlignInterpolated2, 2, ZData::ZAlignmentMode::Time_Interpolated);
ALIGN_CASE(AlignInterpolated3, 3, ZData::ZAlignmentMode::Time_Interpolated);
