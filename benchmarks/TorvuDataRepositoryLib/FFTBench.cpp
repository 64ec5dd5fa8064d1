// The spectrum the spectrum bundle computes: FastFourierTransform over 16,384
// samples against FFTW's real-input transform at its best (a measured plan,
// made before timing, and a vectorised amplitude pass) and as most users call
// it (FFTW_ESTIMATE, a plain amplitude loop), the magnitudes scaled alike; and the spectrum bundle's whole recompute at
// N = 8192 (reading the source's window, transforming, publishing the points
// and raising the events) against the kernel alone at 8192.
#include "BenchCompare.h"
#include "BenchTimedSource.h"
#include "FftwSpectrum.h"
#include "SeededSample.h"

#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZDataBundleFFT.h"
#include "Numerics/FastFourierTransform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kSpectrumSamples = 16384;

// Built on the first call and shared afterwards, so the kernel and both FFTW variants work on
// identical input.
const std::vector<double>& Samples()
{
    static const std::vector<double> samples = SeededSample::Values(kSpectrumSamples);
    return samples;
}

// The kernel counts from 1: samples go to data[1] up to data[n], so the buffer needs n + 1 doubles
// and slot 0 is not written here. Constructing the FastFourierTransform object does the whole job
// and leaves the spectrum in the same buffer. The samples are therefore copied in again before
// each transform.
void KernelSpectrum(const std::vector<double>& samples, double* data)
{
    std::memcpy(data + 1, samples.data(), samples.size() * sizeof(double));
    FastFourierTransform transform(data, samples.size());
}

// ---- the spectrum bundle ----

constexpr unsigned kBundleSamples = 8192;
// Must be at least kBundleSamples for a full window; 8200 leaves 8 rows to spare.
constexpr unsigned kSourceRows = 8200;
constexpr unsigned kRunNumber = 78;

class BenchOwner : public ZData::IDataBundleOwner
{
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("FFTBench"); }
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return true; }
};

// A measurement of 8200 samples at 1 ms and a spectrum bundle over it at N = 8192.
struct SpectrumFixture
{
    // The steps build on each other: the values are filled before the source takes them, the
    // source joins the repository before its token is connected, and the bin count and input are
    // set before the alignment is completed.
    SpectrumFixture()
    {
        ZDataRepository& repository = StagedRepository();
        std::vector<double> times(kSourceRows);
        for (unsigned i = 0; i < kSourceRows; ++i)
            times[i] = 0.001 * i;
        values = SeededSample::Values(kSourceRows);
        auto* source = new BenchTimedSource(times, kRunNumber, values);
        repository.AddDataSource(source);
        bundle = repository.CreateDataBundleFFT(&owner);
        bundle->SetBinCount(kBundleSamples);
        bundle->ConnectInputToData(1, source->GetDataToken());
        bundle->GetSourceBundle()->CompleteAlignment(0xFFFFFFFFu, false);
    }
    // The window the bundle transforms: the N rows before its last index.
    std::vector<double> Window() const
    {
        // The last index is one past the window. With last = 8200 the window is values[8] to
        // values[8199]. It must be at least kBundleSamples, since the unsigned subtraction would
        // otherwise wrap round.
        const unsigned last = bundle->GetFFTLastBuffPos();
        return std::vector<double>(values.begin() + (last - kBundleSamples), values.begin() + last);
    }

    BenchOwner owner;
    std::vector<double> values;
    ZData::IDataBundleFFT* bundle = nullptr;
};

SpectrumFixture& Spectrum()
{
    static SpectrumFixture* fixture = new SpectrumFixture;  // kept to the end, like the bench's other fixtures
    return *fixture;
}

} // namespace

// Recomputes through the bundle, then runs the kernel directly on the same window and compares
// point by point. The bin count and last index are tested before Window() is called, because
// Window() relies on them.
OSTRANA_BENCH_CHECK("the spectrum bundle publishes the kernel's spectrum of its window")
{
    SpectrumFixture& f = Spectrum();
    f.bundle->CalculateFFTWithExistingData();
    if (f.bundle->GetFFTIdealSampleRequired() != kBundleSamples || f.bundle->GetFFTLastBuffPos() < kBundleSamples) {
        std::fprintf(stderr, "spectrum bundle at N %u, last index %u\n", f.bundle->GetFFTIdealSampleRequired(),
                     f.bundle->GetFFTLastBuffPos());
        return false;
    }
    std::vector<double> reference(kBundleSamples + 1);
    KernelSpectrum(f.Window(), reference.data());
    // For N = 8192 the bundle publishes 4094 points. Point i stands against reference[i + 2], so
    // the comparison runs over slots 2 to 4095; the magnitude in slot 1 and those in slots 4096
    // and 4097 have no published point.
    if (f.bundle->GetAlignedDataSize() != kBundleSamples / 2 - 2)
        return false;
    for (unsigned i = 0; i < kBundleSamples / 2 - 2; ++i) {
        ZDataValue x, y;
        f.bundle->GetDataPoint(i, x, y);
        // No tolerance: the same kernel on the same samples must give the same bits, so any
        // difference means another window, another offset or a changed value.
        if (y.GetValue() != reference[i + 2]) {
            std::fprintf(stderr, "point %u: %.17g against %.17g\n", i, y.GetValue(), reference[i + 2]);
            return false;
        }
    }
    return true;
}

static void FFTBundleRecompute_Baseline(benchmark::State& state)
{
    // The window is copied out before timing starts, so the loop measures only the kernel and its
    // copy into the work buffer.
    const std::vector<double> window = Spectrum().Window();
    std::vector<double> data(kBundleSamples + 1);
    for (auto _ : state) {
        KernelSpectrum(window, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FFTBundleRecompute_Baseline)->Name("FFTBundleRecompute/8192/Baseline")->Unit(benchmark::kMicrosecond);

static void FFTBundleRecompute_Ostrana(benchmark::State& state)
{
    ZData::IDataBundleFFT* bundle = Spectrum().bundle;
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        // No rows are added between iterations, so each pass recomputes the spectrum from the same
        // existing data.
        bundle->CalculateFFTWithExistingData();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FFTBundleRecompute_Ostrana)->Name("FFTBundleRecompute/8192/Ostrana")->Unit(benchmark::kMicrosecond);

// Compares the magnitudes in slots 1 to N/2 + 1, which is 1 to 8193 for 16,384 samples, and
// reports the first slot that differs too much.
bool SpectrumEqualsFftw(FftwSpectrum::Way way)
{
    const std::vector<double>& input = Samples();
    std::vector<double> ours(kSpectrumSamples + 1), theirs(kSpectrumSamples + 1);
    KernelSpectrum(input, ours.data());
    FftwSpectrum fftw(kSpectrumSamples, way);
    fftw.Run(input, theirs.data());
    // The tolerance is scaled by the largest magnitude, not by each slot's own, because a nearly
    // empty bin consists mostly of rounding error and would fail a relative test. With a peak of
    // 100, slots may differ by 1e-8. The end iterator is one past slot N/2 + 1.
    const double largest = *std::max_element(theirs.begin() + 1, theirs.begin() + long(kSpectrumSamples / 2 + 2));
    for (size_t j = 1; j <= kSpectrumSamples / 2 + 1; ++j) {
        if (std::fabs(ours[j] - theirs[j]) > 1e-10 * largest) {
            std::fprintf(stderr, "spectrum differs at %zu: %.17g against %.17g\n", j, ours[j], theirs[j]);
            return false;
        }
    }
    // Slot 0 lies outside the loop above and has to match exactly.
    return ours[0] == theirs[0];
}

OSTRANA_BENCH_CHECK("the spectrum of 16384 samples equals FFTW's (measured plan)")
{
    return SpectrumEqualsFftw(FftwSpectrum::Way::Best);
}

OSTRANA_BENCH_CHECK("the spectrum of 16384 samples equals FFTW's (estimated plan)")
{
    return SpectrumEqualsFftw(FftwSpectrum::Way::Default);
}

// Both FFTW benchmarks run through here and differ only in the way passed in. The transform object
// and the output buffer are made before the loop, so their setup is not timed.
static void RunFftw(benchmark::State& state, FftwSpectrum::Way way)
{
    const std::vector<double>& input = Samples();
    std::vector<double> spectrum(kSpectrumSamples + 1);
    FftwSpectrum fftw(kSpectrumSamples, way);
    for (auto _ : state) {
        fftw.Run(input, spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
        // Makes the compiler treat the written spectrum as read, so that the stores of one
        // iteration are not dropped because the next overwrites them.
        benchmark::ClobberMemory();
    }
}

static void FFTSpectrum_Baseline(benchmark::State& state) { RunFftw(state, FftwSpectrum::Way::Best); }
BENCHMARK(FFTSpectrum_Baseline)->Name("FFTSpectrum/16384/Baseline")->Unit(benchmark::kMicrosecond);

static void FFTSpectrum_BaselineDefault(benchmark::State& state) { RunFftw(state, FftwSpectrum::Way::Default); }
BENCHMARK(FFTSpectrum_BaselineDefault)->Name("FFTSpectrum/16384/BaselineDefault")->Unit(benchmark::kMicrosecond);

// The work buffer is allocated before the allocation counter is made, and every iteration reuses
// it. The copy of the samples into it is part of the measured time.
static void FFTSpectrum_Ostrana(benchmark::State& state)
{
    const std::vector<double>& input = Samples();
    std::vector<double> data(kSpectrumSamples + 1);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        KernelSpectrum(input, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FFTSpectrum_Ostrana)->Name("FFTSpectrum/16384/Ostrana")->Unit(benchmark::kMicrosecond);
