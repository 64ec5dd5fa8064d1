// Spectrum against FFTW's real-input transform (at its best: a measured plan
// and a vectorised amplitude pass; and with FFTW_ESTIMATE and a plain loop,
// as most users call it), and the streamed
// Savitzky-Golay derivative against a plain convolution with the same weights.
#include "BenchCompare.h"
#include "FftwSpectrum.h"
#include "../../tests/common/SeededSample.h"

#include "Numerics/FastFourierTransform.h"
#include "Numerics/ZDerivativeCalculator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// ---- spectrum ----

const std::vector<double>& SpectrumInput(size_t n)
{
    // One series per length, made on first request. References into a std::map survive later
    // insertions, so a series already handed out stays valid when another length is added.
    static std::map<size_t, std::vector<double>> inputs;
    auto it = inputs.find(n);
    if (it == inputs.end())
        it = inputs.emplace(n, SeededSample::Values(n)).first;
    return it->second;
}

void ProductSpectrum(const std::vector<double>& samples, double* data)
{
    // ComputeSpectrum works in place on samples counted from 1, so data needs n + 1 elements.
    // Afterwards data[0] holds the peak and the amplitudes begin at data[1]. The copy keeps the
    // shared input intact.
    std::memcpy(data + 1, samples.data(), samples.size() * sizeof(double));
    FastFourierTransform::ComputeSpectrum(data, samples.size());
}

bool SpectraAgree(size_t n, FftwSpectrum::Way way)
{
    const std::vector<double>& input = SpectrumInput(n);
    std::vector<double> ours(n + 1), theirs(n + 1);
    ProductSpectrum(input, ours.data());
    FftwSpectrum fftw(n, way);
    fftw.Run(input, theirs.data());
    // A real input of n samples has n / 2 + 1 amplitudes: 8193 for 16384, in elements 1 to 8193.
    // The end iterator is one past them, hence the 2.
    const double largest = *std::max_element(theirs.begin() + 1, theirs.begin() + long(n / 2 + 2));
    for (size_t j = 1; j <= n / 2 + 1; ++j) {
        // Measured against the largest amplitude and not each one's own: the rounding error of a
        // transform follows the size of the whole signal, so a tiny amplitude may be off by much
        // of its own value.
        if (std::fabs(ours[j] - theirs[j]) > 1e-10 * largest) {
            std::fprintf(stderr, "spectrum %zu differs at %zu: %.17g against %.17g\n", n, j, ours[j], theirs[j]);
            return false;
        }
    }
    // The peak in element 0 has to match exactly; the tolerance above does not apply to it.
    if (ours[0] != theirs[0]) {
        std::fprintf(stderr, "spectrum %zu peak at %g against %g\n", n, ours[0], theirs[0]);
        return false;
    }
    return true;
}

OSTRANA_BENCH_CHECK("spectrum 16384 = FFTW measured") { return SpectraAgree(16384, FftwSpectrum::Way::Best); }
OSTRANA_BENCH_CHECK("spectrum 16384 = FFTW estimated") { return SpectraAgree(16384, FftwSpectrum::Way::Default); }
OSTRANA_BENCH_CHECK("spectrum 1048576 = FFTW measured") { return SpectraAgree(1048576, FftwSpectrum::Way::Best); }
OSTRANA_BENCH_CHECK("spectrum 1048576 = FFTW estimated")
{
    return SpectraAgree(1048576, FftwSpectrum::Way::Default);
}

void RunFftw(benchmark::State& state, size_t n, FftwSpectrum::Way way)
{
    const std::vector<double>& input = SpectrumInput(n);
    std::vector<double> spectrum(n + 1);
    // Built before the loop, so the work of its constructor is not timed, only Run.
    FftwSpectrum fftw(n, way);
    for (auto _ : state) {
        fftw.Run(input, spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
        benchmark::ClobberMemory();
    }
}

// The length is a template argument, which gives each size a function of its own for
// BENCHMARK_TEMPLATE to register.
template <size_t n>
void Spectrum_Baseline(benchmark::State& state)
{
    RunFftw(state, n, FftwSpectrum::Way::Best);
}

template <size_t n>
void Spectrum_BaselineDefault(benchmark::State& state)
{
    RunFftw(state, n, FftwSpectrum::Way::Default);
}

template <size_t n>
void Spectrum_Ostrana(benchmark::State& state)
{
    const std::vector<double>& input = SpectrumInput(n);
    std::vector<double> data(n + 1);
    for (auto _ : state) {
        // The samples are copied in again on every pass, because the previous one left its
        // spectrum in data. That copy is part of the measured time.
        ProductSpectrum(input, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(Spectrum_Baseline, 16384)->Name("Spectrum/16384/Baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Spectrum_BaselineDefault, 16384)
    ->Name("Spectrum/16384/BaselineDefault")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Spectrum_Ostrana, 16384)->Name("Spectrum/16384/Ostrana")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Spectrum_Baseline, 1048576)->Name("Spectrum/1048576/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Spectrum_BaselineDefault, 1048576)
    ->Name("Spectrum/1048576/BaselineDefault")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Spectrum_Ostrana, 1048576)->Name("Spectrum/1048576/Ostrana")->Unit(benchmark::kMillisecond);

// ---- first derivative, Savitzky-Golay over 7 points ----

const size_t kDerivativePoints = 1000000;
// Tied to the 7-point weight table that HandDerivative reads; another span would need another
// table there.
const int kDerivativeSpan = 7;

// Two parallel arrays: x[i] and y[i] are one sample, so both must have the same length.
struct Series
{
    std::vector<double> x;
    std::vector<double> y;
};

const Series& DerivativeInput()
{
    static const Series series{SeededSample::Times(kDerivativePoints), SeededSample::Values(kDerivativePoints)};
    return series;
}

// The convolution written out: weights over the window, divided by the mean
// step, reported at the window's mid-point.
size_t HandDerivative(const Series& in, double* outX, double* outY)
{
    const double* c = ZDerivativeCalculator::SavitskyGolay1st7;
    const int w = kDerivativeSpan;
    // One result per full window: a million samples give 999994. The sizes are unsigned, so a
    // series shorter than the span would wrap round; the input must hold at least 7 samples.
    const size_t count = in.x.size() - size_t(w) + 1;
    const double* x = in.x.data();
    const double* y = in.y.data();
    for (size_t i = 0; i < count; ++i) {
        // Seven points enclose six gaps, hence w - 1. For x from 3.0 to 4.2 the mean step is 0.2.
        const double meanStep = (x[i + w - 1] - x[i]) / (w - 1);
        double sum = 0.0;
        for (int k = 0; k < w; ++k)
            sum += c[k] * y[i + size_t(k)];
        // The weights give the slope per step, and dividing by the mean step turns it into the
        // slope per unit of x.
        outY[i] = sum / meanStep;
        // The middle between the window's two ends. This is the fourth sample's x only if the
        // spacing is even.
        outX[i] = (x[i] + x[i + w - 1]) / 2.0;
    }
    return count;
}

// The stream given to the calculator in one go.
size_t ProductDerivative(const Series& in, double* outX, double* outY)
{
    // Kept between calls, so what the calculator allocates once can be reused by the timed passes.
    static ZDerivativeCalculator calculator;
    calculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::SavitskyGolay);
    calculator.SetDerivativeSpan(kDerivativeSpan);
    // The calculator still holds the end of the previous series. Without the reset those samples
    // could form windows with the first ones of this pass and change the number of results.
    calculator.Reset();
    return calculator.CalculateDerivatives(in.x.data(), in.y.data(), in.x.size(), outX, outY);
}

// The same, one sample per call.
size_t ProductDerivativePerSample(const Series& in, double* outX, double* outY)
{
    // A new calculator for each call starts with no earlier samples, so no reset is needed.
    ZDerivativeCalculator calculator;
    calculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::SavitskyGolay);
    calculator.SetDerivativeSpan(kDerivativeSpan);
    size_t count = 0;
    ZPointEx<double> out;
    const size_t n = in.x.size();
    for (size_t i = 0; i < n; ++i) {
        // A call yields a point only once the window is full, so the outputs are packed by count
        // and not by i. The check expects nothing for the first six samples.
        if (calculator.CalculateDerivative(ZPointEx<double>(in.x[i], in.y[i]), out)) {
            outX[count] = out.x;
            outY[count] = out.y;
            ++count;
        }
    }
    return count;
}

// Takes the product's function as a pointer, so the stream in one go and the stream sample by
// sample are held to the same reference.
bool DerivativesAgree(size_t (*product)(const Series&, double*, double*))
{
    const Series& in = DerivativeInput();
    std::vector<double> ax(in.x.size()), ay(in.x.size()), bx(in.x.size()), by(in.x.size());
    const size_t a = product(in, ax.data(), ay.data());
    const size_t b = HandDerivative(in, bx.data(), by.data());
    // The counts are compared first, so the loop below reads only elements that both sides have
    // written.
    if (a != b) {
        std::fprintf(stderr, "derivative: %zu points against %zu\n", a, b);
        return false;
    }
    for (size_t i = 0; i < a; ++i) {
        // No tolerance: both sides must do the same operations in the same order, so rearranging
        // the sum in HandDerivative could make this fail.
        if (ax[i] != bx[i] || ay[i] != by[i]) {
            std::fprintf(stderr, "derivative differs at %zu: (%.17g, %.17g) against (%.17g, %.17g)\n", i, ax[i],
                         ay[i], bx[i], by[i]);
            return false;
        }
    }
    return true;
}

OSTRANA_BENCH_CHECK("derivative 1e6 = convolution") { return DerivativesAgree(ProductDerivative); }
OSTRANA_BENCH_CHECK("derivative 1e6 per sample = convolution") { return DerivativesAgree(ProductDerivativePerSample); }

void Derivative_Baseline(benchmark::State& state)
{
    const Series& in = DerivativeInput();
    std::vector<double> x(in.x.size()), y(in.x.size());
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HandDerivative(in, x.data(), y.data()));
        benchmark::ClobberMemory();
    }
}

void Derivative_Ostrana(benchmark::State& state)
{
    const Series& in = DerivativeInput();
    std::vector<double> x(in.x.size()), y(in.x.size());
    // A pass before the counter starts, so that the input and the static calculator are already
    // set up when allocations are counted.
    ProductDerivative(in, x.data(), y.data());
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProductDerivative(in, x.data(), y.data()));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Derivative_Baseline)->Name("Derivative7/1000000/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(Derivative_Ostrana)->Name("Derivative7/1000000/Ostrana")->Unit(benchmark::kMillisecond);

} // namespace
