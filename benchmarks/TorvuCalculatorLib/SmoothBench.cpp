// Savitzky-Golay smoothing over 11 points, driven as the smooth transform
// drives it (data span and smoothing operator, the values already
// calculated), against a plain convolution with the same weights.
#include "BenchCompare.h"
#include "../../tests/common/SeededSample.h"

#include "Evaluation/ZCalcDataSpan.h"
#include "Evaluation/ZSmoothOperator.h"
#include "Numerics/ZSavitskyGolayHelper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const unsigned int kSmoothPoints = 1000000;
const int kSmoothSpan = 11;
const int kSmoothOrder = 4; // the operator's default

const std::vector<double>& SmoothInput()
{
    static const std::vector<double> values = SeededSample::Values(kSmoothPoints);
    return values;
}

const std::vector<ZDataValue>& SmoothInputValues()
{
    static const std::vector<ZDataValue> values(SmoothInput().begin(), SmoothInput().end());
    return values;
}

// Weights for the window [i - left, i + right], wrap-around order from 1.
std::vector<double> Weights(int left, int right)
{
    std::vector<double> c(size_t(left + right + 2), 0.0);
    ZSavitskyGolayHelper::savgol(c.data(), left + right + 1, left, right, 0, kSmoothOrder);
    return c;
}

// The convolution written out; the windows at both ends keep their width and
// take their own weights.
void HandSmooth(const std::vector<double>& y, double* out)
{
    const int h = kSmoothSpan / 2;
    const int w = kSmoothSpan;
    const size_t n = y.size();
    static const std::vector<double> centre = Weights(h, h);
    const double* c = centre.data();
    for (size_t i = size_t(h); i + size_t(h) < n; ++i) {
        const double* v = y.data() + i;
        double sum = v[0] * c[1];
        for (int k = 1; k <= h; ++k) {
            sum = sum + v[-k] * c[k + 1];
            sum = sum + v[k] * c[w - k + 1];
        }
        out[i] = sum;
    }
    for (int e = 0; e < h; ++e) {
        for (const size_t i : {size_t(e), n - 1 - size_t(e)}) {
            const int left = i < size_t(h) ? int(i) : 2 * h - int(n - 1 - i);
            const int right = 2 * h - left;
            const std::vector<double> edge = Weights(left, right);
            const double* v = y.data() + i;
            double sum = v[0] * edge[1];
            for (int k = 1; k <= left; ++k)
                sum = sum + v[-k] * edge[size_t(k + 1)];
            for (int k = 1; k <= right; ++k)
                sum = sum + v[k] * edge[size_t(w - k + 1)];
            out[i] = sum;
        }
    }
}

// What the smooth transform does for each row, less evaluating the row.
void ProductSmooth(const std::vector<ZDataValue>& values, ZDataValue* out)
{
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(unsigned(kSmoothSpan), ZSmoothOperator::SavitzkyGolay);
    ZCalcDataSpan span{uint64_t(kSmoothSpan)};
    const unsigned int size = unsigned(values.size());
    for (unsigned int index = 0; index < size; ++index) {
        if (op.NotifyDataSize(size))
            span.Clear();
        out[index] = values[index];
        int left = 0, right = 0;
        if (!op.GetNumLeftRightSuggestion(index, size, left, right) || unsigned(left) > index)
            continue;
        unsigned int from = index - unsigned(left);
        unsigned int to = index + unsigned(right);
        bool needed = false;
        if (!span.AdjustIndicesForAppend(from, to, needed))
            continue;
        if (needed) {
            for (unsigned int i = from; i <= to; ++i)
                span.AppendDataValue(i, values[i]);
        }
        unsigned int first = 0, end = 0;
        if (span.GetIndexRange(first, end) && first == index - unsigned(left) && end == index + unsigned(right) + 1)
            out[index] = op.Smooth(index, left, right, span.GetData(), span.GetCount());
    }
}

OSTRANA_BENCH_CHECK("smooth 11 over 1e6 = convolution")
{
    std::vector<double> theirs(kSmoothPoints);
    std::vector<ZDataValue> ours(kSmoothPoints);
    HandSmooth(SmoothInput(), theirs.data());
    ProductSmooth(SmoothInputValues(), ours.data());
    for (size_t i = 0; i < kSmoothPoints; ++i) {
        if (!ours[i].IsReal() || ours[i].GetNumber() != theirs[i]) {
            std::fprintf(stderr, "smooth differs at %zu: %.17g against %.17g\n", i, ours[i].GetNumber(), theirs[i]);
            return false;
        }
    }
    return true;
}

void Smooth_Baseline(benchmark::State& state)
{
    const std::vector<double>& in = SmoothInput();
    std::vector<double> out(in.size());
    for (auto _ : state) {
        HandSmooth(in, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Smooth_Ostrana(benchmark::State& state)
{
    const std::vector<ZDataValue>& in = SmoothInputValues();
    std::vector<ZDataValue> out(in.size());
    for (auto _ : state) {
        ProductSmooth(in, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Smooth_Baseline)->Name("Smooth11/1000000/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(Smooth_Ostrana)->Name("Smooth11/1000000/Ostrana")->Unit(benchmark::kMillisecond);

} // namespace
