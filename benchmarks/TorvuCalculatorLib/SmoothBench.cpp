// Savitzky-Golay smoothing over 11 points through the smooth transform, the
// values already calculated, against a plain convolution with the same weights.
#include "BenchCompare.h"
#include "../../tests/common/SeededSample.h"

#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZSmoothOperator.h"
#include "Transforms/ZCalcHistoryTransforms.h"
#include "Trees/ZCalcNodeHelper.h"
#include "Numerics/ZSavitskyGolayHelper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const unsigned int kSmoothPoints = 1000000;
// Odd, so that a centred window has as many rows before the point as after it: 5 + 1 + 5.
const int kSmoothSpan = 11;
// Only the hand-written weights take this number. The transform is built from the span alone, so
// the results agree only while its own order is the same.
const int kSmoothOrder = 4; // the operator's default

const std::vector<double>& SmoothInput()
{
    static const std::vector<double> values = SeededSample::Values(kSmoothPoints);
    return values;
}

// Converted once and kept, so that wrapping the doubles is not part of the timed smoothing.
const std::vector<ZDataValue>& SmoothInputValues()
{
    static const std::vector<ZDataValue> values(SmoothInput().begin(), SmoothInput().end());
    return values;
}

// Weights for the window [i - left, i + right], wrap-around order from 1.
std::vector<double> Weights(int left, int right)
{
    // One element more than the weights need, because they are counted from 1: a window of 5 + 1 +
    // 5 points fills c[1] to c[11] and leaves c[0] unused.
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
    // The inner rows share one set of weights, worked out on the first call only.
    static const std::vector<double> centre = Weights(h, h);
    const double* c = centre.data();
    for (size_t i = size_t(h); i + size_t(h) < n; ++i) {
        const double* v = y.data() + i;
        // c[1] belongs to the point itself, c[2] to c[6] to the points 1 to 5 before it, and c[11]
        // down to c[7] to the points 1 to 5 after it. The order of the additions matters: the
        // check wants equal doubles, and regrouping the sum could change its last bits.
        double sum = v[0] * c[1];
        for (int k = 1; k <= h; ++k) {
            sum = sum + v[-k] * c[k + 1];
            sum = sum + v[k] * c[w - k + 1];
        }
        out[i] = sum;
    }
    for (int e = 0; e < h; ++e) {
        // Each e handles one row from either end, ten rows in all. The input needs at least 11
        // rows for the full-width windows to fit.
        for (const size_t i : {size_t(e), n - 1 - size_t(e)}) {
            // The window is shifted inwards, not cut. Row 2 gets left = 2 and right = 8, covering
            // rows 0 to 10; row n - 2 gets left = 9 and right = 1, covering the last 11.
            const int left = i < size_t(h) ? int(i) : 2 * h - int(n - 1 - i);
            const int right = 2 * h - left;
            const std::vector<double> edge = Weights(left, right);
            const double* v = y.data() + i;
            double sum = v[0] * edge[1];
            for (int k = 1; k <= left; ++k)
                sum = sum + v[-k] * edge[size_t(k + 1)];
            // With left = 2 the loop above used edge[2] and edge[3]; this one goes from edge[11]
            // down to edge[4], so each weight is used once.
            for (int k = 1; k <= right; ++k)
                sum = sum + v[k] * edge[size_t(w - k + 1)];
            out[i] = sum;
        }
    }
}

// What the smooth transform does for the rows of a data set, less evaluating
// them: block after block, as a calculation worker gives it the rows with their
// values already computed.
void ProductSmooth(const std::vector<ZDataValue>& values, ZDataValue* out)
{
    static ZCalcSmoothTransform transform(kSmoothSpan);
    static ZCalcEvaluator evaluator(false);
    static symbol data{};
    static ASTNode* y = [] {
        ASTNode* node = ZCalcNodeHelper::NewCalcNode(ZCalcParserLib::NodeReference, nullptr);
        node->left.sym = &data;
        return node;
    }();
    // Room for one block only: every block writes from the start again, and the statuses are not
    // read here.
    static std::vector<int> statuses(ZCalcBlockProgram::kBlockPoints);
    // The rows' x values, as the data set holds them.
    static const std::vector<ZDataValue> xs = [&values] {
        // Built from the first call's row count and then kept, so later calls must not bring more
        // rows than the first.
        std::vector<ZDataValue> x;
        for (size_t i = 0; i < values.size(); ++i)
            x.emplace_back(double(i));
        return x;
    }();
    ZCalcEvaluationData context;
    const unsigned int size = unsigned(values.size());
    const unsigned int ahead = transform.GetSpanLookahead();
    // The transform is static and survives the call, so each pass starts by initialising it again
    // before its first block.
    transform.InitializeTransform();
    for (unsigned int first = 0; first < size;) {
        const unsigned int count = std::min(ZCalcBlockProgram::kBlockPoints, size - first);
        // Besides its own rows a block is shown the following ones that its last windows reach
        // into. In the final block count is already size - first, so held equals count and nothing
        // past the end is offered.
        const unsigned int held = std::min(count + ahead, size - first);
        // The x values, inputs and outputs move on with first, while size remains the length of
        // the whole series.
        transform.EvaluateSpanRun(&evaluator, y, &context, first, count, size, xs.data() + first,
                                  values.data() + first, held, out + first, statuses.data());
        first += count;
    }
}

OSTRANA_BENCH_CHECK("smooth 11 over 1e6 = convolution")
{
    std::vector<double> theirs(kSmoothPoints);
    std::vector<ZDataValue> ours(kSmoothPoints);
    HandSmooth(SmoothInput(), theirs.data());
    ProductSmooth(SmoothInputValues(), ours.data());
    for (size_t i = 0; i < kSmoothPoints; ++i) {
        // Exact equality, without a tolerance; a result that is not a real number fails before its
        // value is compared.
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
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        HandSmooth(in, out.data());
        // Together with ClobberMemory this makes the compiler treat the output as read, so the
        // smoothing cannot be dropped as unused work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void Smooth_Ostrana(benchmark::State& state)
{
    const std::vector<ZDataValue>& in = SmoothInputValues();
    std::vector<ZDataValue> out(in.size());
    // One untimed pass builds the statics in ProductSmooth, so their allocations fall before the
    // counter starts.
    ProductSmooth(in, out.data());
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        ProductSmooth(in, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Smooth_Baseline)->Name("Smooth11/1000000/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(Smooth_Ostrana)->Name("Smooth11/1000000/Ostrana")->Unit(benchmark::kMillisecond);

} // namespace
