// The spectrum the spectrum bundle computes: FastFourierTransform over 16,384
// samples against FFTW's real-input transform (planned before timing, the
// magnitudes scaled alike).
#include "BenchCompare.h"
#include "FftwSpectrum.h"
#include "SeededSample.h"

#include "Numerics/FastFourierTransform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kSpectrumSamples = 16384;

const std::vector<double>& Samples()
{
    static const std::vector<double> samples = SeededSample::Values(kSpectrumSamples);
    return samples;
}

void KernelSpectrum(const std::vector<double>& samples, double* data)
{
    std::memcpy(data + 1, samples.data(), samples.size() * sizeof(double));
    FastFourierTransform transform(data, samples.size());
}

} // namespace

OSTRANA_BENCH_CHECK("the spectrum of 16384 samples equals FFTW's")
{
    const std::vector<double>& input = Samples();
    std::vector<double> ours(kSpectrumSamples + 1), theirs(kSpectrumSamples + 1);
    KernelSpectrum(input, ours.data());
    FftwSpectrum fftw(kSpectrumSamples);
    fftw.Run(input, theirs.data());
    const double largest = *std::max_element(theirs.begin() + 1, theirs.begin() + long(kSpectrumSamples / 2 + 2));
    for (size_t j = 1; j <= kSpectrumSamples / 2 + 1; ++j) {
        if (std::fabs(ours[j] - theirs[j]) > 1e-10 * largest) {
            std::fprintf(stderr, "spectrum differs at %zu: %.17g against %.17g\n", j, ours[j], theirs[j]);
            return false;
        }
    }
    return ours[0] == theirs[0];
}

static void FFTSpectrum_Baseline(benchmark::State& state)
{
    const std::vector<double>& input = Samples();
    std::vector<double> spectrum(kSpectrumSamples + 1);
    FftwSpectrum fftw(kSpectrumSamples);
    for (auto _ : state) {
        fftw.Run(input, spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FFTSpectrum_Baseline)->Name("FFTSpectrum/16384/Baseline")->Unit(benchmark::kMicrosecond);

static void FFTSpectrum_Ostrana(benchmark::State& state)
{
    const std::vector<double>& input = Samples();
    std::vector<double> data(kSpectrumSamples + 1);
    for (auto _ : state) {
        KernelSpectrum(input, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FFTSpectrum_Ostrana)->Name("FFTSpectrum/16384/Ostrana")->Unit(benchmark::kMicrosecond);
