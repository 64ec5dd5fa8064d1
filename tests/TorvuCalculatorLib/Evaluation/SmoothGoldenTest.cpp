// Smoothed values of a fixed seeded sample against values recorded from the
// straightforward implementation, so that faster versions are held to the
// same results. The sample is the benchmarks' input.
#include "NumberBits.h"
#include "../Language/CalcTestSupport.h"
#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Evaluation/ZSmoothOperator.h"
#include "FakeBundle.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "SeededSample.h"
#include "Transforms/ZCalcHistoryTransforms.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Long enough to take in the empty value at kEmptyAt; the operator cases of 8 and 4 points stop
// well before it.
const size_t kSamples = 3000;
// Every smoothing window that covers this index gives an empty result, so the count of empty
// results shows the real window length. Moving it also moves the pick at kEmptyAt - 6 and makes
// the recorded values invalid.
const size_t kEmptyAt = 1234;

// The sample with a few attribute bits and one empty value.
std::vector<ZDataValue> SampleData(size_t n)
{
    // Row 0 gets both bits, rows 1 and 2 just 0x100, row 50 just 0x400. Over 3000 rows that is 60
    // rows with 0x400 and 129 with 0x100; 9 rows (the multiples of 350) have both, so 180 rows
    // carry attributes, the count found in most rows of kOperatorGolden.
    const std::vector<double> y = SeededSample::Values(n);
    std::vector<ZDataValue> values;
    for (size_t i = 0; i < n; ++i) {
        unsigned int attributes = 0;
        if (i % 50 == 0)
            attributes |= 0x400u;
        if (i % 70 < 3)
            attributes |= 0x100u;
        values.emplace_back(attributes, y[i]);
    }
    // Short samples have no such index, so they stay free of empty values.
    if (n > kEmptyAt)
        values[kEmptyAt].SetEmpty();
    return values;
}

// A few figures that stand for thousands of results: the counts and the OR of states catch changes
// in state, the sum catches a change in some number, and the picks help to tell where it happened.
struct Summary
{
    size_t emptyResults = 0;
    size_t withAttributes = 0;
    unsigned int states = 0; // OR of all result states
    double sum = 0.0;        // of the results' numbers, in order
    // Numbers at seven fixed positions, in the order Summarise lists them; a position past the end
    // holds 0.0, so the length is the same for results of any size.
    std::vector<double> picks;
};

Summary Summarise(const std::vector<ZDataValue>& results)
{
    Summary s;
    for (const ZDataValue& r : results) {
        s.emptyResults += r.IsEmpty() ? 1 : 0;
        s.withAttributes += r.GetAttributes() ? 1 : 0;
        s.states |= r.GetState();
        // Empty results are added too, by the number they hold. Floating-point addition depends on
        // its order, so summing in another order could miss the recorded sum by a last bit.
        s.sum += r.GetNumber();
    }
    // For 3000 results the picks are 0, 1, 5, 1228, 1500, 2997 and 2999. For 4 results they are 0,
    // 1, 5, 1228, 2, 1 and 3, of which 5 and 1228 are out of range and read as 0.0. With fewer
    // than three results n - 3 wraps round to a huge index, which the same range test turns into
    // 0.0.
    const size_t n = results.size();
    for (size_t i : {size_t(0), size_t(1), size_t(5), kEmptyAt - 6, n / 2, n - 3, n - 1})
        s.picks.push_back(i < n ? results[i].GetNumber() : 0.0);
    return s;
}

// One setting of the operator and the number of sample points to smooth with it.
struct OperatorCase
{
    ZSmoothOperator::SmoothingType type;
    unsigned int span;
    int order;
    size_t size;
};

// Row i belongs to row i of kOperatorGolden, so both tables must change together. The sizes 8 and
// 4 are shorter than the span of 11, and 4 points are also fewer than the five coefficients of an
// order 4 polynomial. The averages are taken with an odd and an even span.
const OperatorCase kOperatorCases[] = {
    {ZSmoothOperator::SavitzkyGolay, 5, 4, kSamples},
    {ZSmoothOperator::SavitzkyGolay, 11, 4, kSamples},
    {ZSmoothOperator::SavitzkyGolay, 25, 4, kSamples},
    {ZSmoothOperator::SavitzkyGolay, 9, 2, kSamples},
    {ZSmoothOperator::SavitzkyGolay, 11, 4, 8},
    {ZSmoothOperator::SavitzkyGolay, 11, 4, 4},
    {ZSmoothOperator::SimpleAverage, 5, 4, kSamples},
    {ZSmoothOperator::SimpleAverage, 6, 4, kSamples},
};

// Every point smoothed as the smooth transform and the smoothing adapter do it.
std::vector<ZDataValue> SmoothAll(const OperatorCase& c)
{
    // A single operator serves all points, so whatever it keeps from one point to the next is part
    // of what is tested.
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(c.span, c.type);
    op.SetSmoothingPolynomialOrder(c.order);
    const std::vector<ZDataValue> data = SampleData(c.size);
    std::vector<ZDataValue> results;
    for (unsigned int i = 0; i < c.size; ++i) {
        // The operator is told the data size before it is asked for a window, for each point anew.
        op.NotifyDataSize(unsigned(c.size));
        int left = 0, right = 0;
        // A refusal means that there is no window for this point; its value then passes through
        // unchanged, attributes included.
        if (!op.GetNumLeftRightSuggestion(i, unsigned(c.size), left, right)) {
            results.push_back(data[i]);
            continue;
        }
        // The end is exclusive, hence the + 1: left = right = 5 at i = 100 copies the 11 values 95
        // to 105. This relies on the suggestion staying inside the data, with left at most i and i
        // + right below the size.
        const std::vector<ZDataValue> window(data.begin() + (i - left), data.begin() + (i + right + 1));
        results.push_back(op.Smooth(i, left, right, window));
    }
    return results;
}

// smooth(span, y) over the sample through the evaluator, as a data set is
// calculated.
std::vector<ZDataValue> SmoothTransformAll(int span, size_t n)
{
    // The symbol lives on the stack and the node just points to it, so the node must be freed
    // before this function returns.
    symbol data{};
    data.type = SymbolSensorMeasurement;
    ASTNode* y = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    y->left.sym = &data;
    y->evalState = EvalDataDependent;
    // A position in the dependency list, not a bundle column: entry 0 of the list has mInputIndex
    // 1, which leads to column 1, the y values. Column 0 holds x.
    y->inputIndex = 0;

    FakeBundle bundle;
    bundle.columns.resize(2);
    bundle.columns[1] = SampleData(n);
    for (size_t i = 0; i < n; ++i)
        bundle.columns[0].emplace_back(double(i));
    QList<ZExpressionDataDependencyInfo> dependencies;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    dependencies.append(info);

    ZCalcEvaluator evaluator(false);
    // One transform sees all points in rising order, so state it keeps between neighbouring points
    // is exercised.
    ZCalcSmoothTransform transform(span);
    std::vector<ZDataValue> results;
    for (unsigned int i = 0; i < n; ++i) {
        // The context is new for each point, so nothing can be carried over in it; the transform
        // and the evaluator are what persists.
        ZCalcEvaluationData context;
        context.mIndex = i;
        context.mBundle = &bundle;
        context.mDependencies = &dependencies;
        ZDataPoint2D out;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_EQ(transform.EvaluateTransform(&evaluator, y, &context, ZDataPoint2D(double(i), bundle.columns[1][i]), out),
                  0);
        results.push_back(out.y);
    }
    ZCalcNodeHelper::RecFreeCalcNode(y);
    return results;
}

// The y values of a data set given to the transform a run at a time, as a
// calculation worker gives them (their values already computed), runs of
// the given length one after another.
std::vector<ZDataValue> SmoothTransformRuns(int span, size_t n, unsigned int runLength)
{
    // The same tree and bundle as in SmoothTransformAll, but the transform gets whole runs of y
    // values by pointer, so it needs the evaluator less.
    symbol data{};
    data.type = SymbolSensorMeasurement;
    ASTNode* y = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    y->left.sym = &data;
    y->evalState = EvalDataDependent;
    y->inputIndex = 0;
    FakeBundle bundle;
    bundle.columns.resize(2);
    bundle.columns[1] = SampleData(n);
    for (size_t i = 0; i < n; ++i)
        bundle.columns[0].emplace_back(double(i));
    QList<ZExpressionDataDependencyInfo> dependencies;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    dependencies.append(info);

    ZCalcEvaluator evaluator(false);
    ZCalcSmoothTransform transform(span);
    ZCalcEvaluationData context;
    context.mBundle = &bundle;
    context.mDependencies = &dependencies;
    // The values as the evaluator gives the transform its y argument: only the preview bit kept.
    std::vector<ZDataValue> ys = bundle.columns[1];
    // Row 0 goes from 0x500 to 0x400 and row 1 from 0x100 to none, which leaves attributes on 60
    // of the 3000 values, the count in kTransformGolden.
    for (ZDataValue& v : ys)
        v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
    const unsigned int size = unsigned(n);
    std::vector<ZDataValue> results;
    for (unsigned int first = 0; first < size;) {
        // The last run may be shorter: with runs of 97, thirty of them cover 2910 points and the
        // last one takes the remaining 90.
        const unsigned int count = std::min(runLength, size - first);
        std::vector<ZDataValue> xs, out(count);
        // Started at -1 so that a status the transform fails to write does not pass for success.
        std::vector<int> statuses(count, -1);
        for (unsigned int k = 0; k < count; ++k)
            xs.emplace_back(double(first + k));
        // The values of the run and of the points its windows reach past it.
        const unsigned int held = std::min(count + transform.GetSpanLookahead(), size - first);
        // The pointers start at the run's first point, not at the data's. The return value is the
        // number of points handled, which must be the whole run, as the loop then moves on by
        // count.
        EXPECT_EQ(transform.EvaluateSpanRun(&evaluator, y, &context, first, count, size, xs.data(), ys.data() + first,
                                            held, out.data(), statuses.data()),
                  count);
        for (unsigned int k = 0; k < count; ++k) {
            EXPECT_EQ(statuses[k], 0) << first + k;
            results.push_back(out[k]);
        }
        first += count;
    }
    ZCalcNodeHelper::RecFreeCalcNode(y);
    return results;
}

// smooth(span, x) parsed, and the points of a data set through the evaluator:
// one by one, or as a worker computes runs of the given length (0: one by one).
std::vector<ZDataValue> SmoothThroughTheEvaluator(int span, size_t n, unsigned int runLength)
{
    // The three ways into the evaluator share this set-up, so they differ in nothing but how the
    // points are asked for. In the text below, span | 1 turns 24 into 25 and leaves 5 and 11 as
    // they are.
    CalcParserFixture f;
    symbol* x = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
    x->type = SymbolSensorMeasurement;
    // The calculator takes odd spans only; the transform rounds an even one up.
    const std::string text = "smooth(" + std::to_string(span | 1) + ",x)";
    ZCalcExpression* e = f.Parse(text.c_str());
    EXPECT_TRUE(e && IsValidExpression(ExpressionValidity(e->GetResultInfo().validity))) << text;
    // An empty result lets the caller go on without touching a missing tree; its summary then
    // differs from the recorded one, so the test still fails.
    if (!e || !e->GetRootNode() || e->GetRootNode()->nodeType != NodeTransform)
        return {};
    ASTNode* root = e->GetRootNode();
    EXPECT_EQ(root->nodeType, unsigned(NodeTransform)) << text;
    // The transform pointer may be read here because the root was found to be a NodeTransform; for
    // other node types the same field holds something else.
    ASTNode* reference = root->left.transform->GetYArgumentNode();
    EXPECT_EQ(reference->nodeType, unsigned(NodeReference));
    // The parsed reference is tied to the data by hand: its inputIndex 0 selects the one
    // dependency added below, which names column 1.
    reference->evalState = EvalDataDependent;
    reference->inputIndex = 0;

    FakeBundle bundle;
    bundle.columns.resize(2);
    bundle.columns[1] = SampleData(n);
    for (size_t i = 0; i < n; ++i)
        bundle.columns[0].emplace_back(double(i));
    QList<ZExpressionDataDependencyInfo> dependencies;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    dependencies.append(info);
    // A new identifier for each call keeps these points apart from the transform state of other
    // data sets.
    const ExperimentUID set = QUuid::createUuid();
    ZCalcEvaluator evaluator(false);
    evaluator.CacheConstantSubtrees(root);
    std::vector<ZDataValue> results;
    if (runLength == 0) {
        for (unsigned int i = 0; i < n; ++i) {
            const ZCalcResultData r = evaluator.Evaluate(root, set, i, 0, &dependencies, &bundle, nullptr);
            EXPECT_EQ(r.mStatus, 0) << i;
            EXPECT_EQ(r.mX.GetNumber(), double(i)) << i;
            results.push_back(r.mValue);
        }
        return results;
    }
    // Kept across all runs, as a worker would do, so a later run can build on what an earlier one
    // left behind.
    ZCalcWorkerState worker;
    // There is no step in the loop head: first moves on by one for each result received, so a run
    // that comes back shorter than asked for is continued from where it ended.
    for (unsigned int first = 0; first < n;) {
        QVector<ZCalcResultData> run;
        evaluator.EvaluatePoints(root, set, first, std::min(runLength, unsigned(n) - first), 0, &dependencies, &bundle,
                                 nullptr, run, &worker);
        EXPECT_GT(run.size(), 0);
        // Without results first would not move and the loop would never end.
        if (run.isEmpty())
            break;
        for (const ZCalcResultData& r : run) {
            EXPECT_EQ(r.mStatus, 0) << first;
            EXPECT_EQ(r.mX.GetNumber(), double(first)) << first;
            results.push_back(r.mValue);
            ++first;
        }
    }
    // Equal values alone would not show which way they were computed; this makes sure that the
    // worker holds a compiled block program.
    EXPECT_TRUE(ZCalcBlockProgram::Of(worker).IsCompiled());
    return results;
}

// Mirrors Summary field by field. The numbers are written as hexadecimal floating-point literals,
// which name a double exactly and need no decimal rounding.
struct SmoothGoldenValues
{
    size_t emptyResults;
    size_t withAttributes;
    unsigned int states;
    double sum;
    std::vector<double> picks;
};

// A span of 11 gives 11 empty results, those at 1229 to 1239, whose windows reach 1234. The pick
// at 1228 looks no further than 1233 and is a number, while a span of 25 reaches 1240 there and
// the pick is 0. The average over 6 yields 7 empty results, as a window of 7 points does.
const SmoothGoldenValues kOperatorGolden[] = {
    {5, 180, 0x501u, 0x1.61873b98aaac1p+9,
     {-0x1.f3305f6b70ed1p-1, -0x1.ff7799324626bp-1, -0x1.dd968563571a3p-1, 0x1.18bf2a6a9a67cp-1, 0x1.e54bea4febbefp-2, 0x1.c076521ad4634p-1, 0x1.aea63640a826ap-1}},
    {11, 180, 0x501u, 0x1.5f831a3097e8dp+9,
     {-0x1.fa50f8ac3636fp-1, -0x1.eeae094cb4091p-1, -0x1.baa5da9d26d3p-1, 0x1.264f07a7701f3p-1, 0x1.d35a08536839p-2, 0x1.9b2d212dc61cp-1, 0x1.a6e7ac0361134p-1}},
    {25, 180, 0x501u, 0x1.5ab3d4f51a9acp+9,
     {-0x1.f3742086c9e02p-1, -0x1.ebc5df2b71bf9p-1, -0x1.c1ca4090b81aap-1, 0x0p+0, 0x1.aea579f214494p-2, 0x1.a415df84c2ae7p-1, 0x1.a21ba353716e1p-1}},
    {9, 180, 0x501u, 0x1.60345750462c7p+9,
     {-0x1.ff70e0a6a177dp-1, -0x1.eb184e5502336p-1, -0x1.bbd53b1a400d7p-1, 0x1.22a3a2b1a12fdp-1, 0x1.c5be44b3c6ae4p-2, 0x1.aa23030b819e4p-1, 0x1.96696c8d73f98p-1}},
    {0, 3, 0x501u, -0x1.ccd1d595df793p+2,
     {-0x1.f1a3ceebbcb96p-1, -0x1.03390748efa04p+0, -0x1.cb99ab8e86eeep-1, 0x0p+0, -0x1.c090d1db65e14p-1, -0x1.cb99ab8e86eeep-1, -0x1.8de47805d52b3p-1}},
    {0, 3, 0x501u, -0x1.e0f0f57d43363p+1,
     {-0x1.f3305f6b70ec5p-1, -0x1.ff7799324626p-1, 0x0p+0, 0x0p+0, -0x1.e2d392d930238p-1, -0x1.ff7799324626p-1, -0x1.ae484a7e25a31p-1}},
    {5, 180, 0x501u, 0x1.619703a67f2fap+9,
     {-0x1.da5618055a7cp-1, -0x1.da5618055a7cp-1, -0x1.b7a19bf150d5bp-1, 0x1.20604567592e5p-1, 0x1.b79d967f6fdc9p-2, 0x1.9e993f8d22a23p-1, 0x1.9e993f8d22a23p-1}},
    {7, 177, 0x501u, 0x1.60ebd2bbffd1fp+9,
     {-0x1.d6064844f5c93p-1, -0x1.d6064844f5c93p-1, -0x1.bd3a6462f30c1p-1, 0x1.1d36b2dd2775p-1, 0x1.b74f2c544e108p-2, 0x1.a19025f3b2358p-1, 0x1.a19025f3b2358p-1}},
};

// The 24 is rounded up to 25, which is why its recorded row counts 25 empty results.
const int kTransformSpans[] = {5, 11, 24};

// Sums and picks are the same as in the first three rows of kOperatorGolden, since the smoothing
// is the same. Just the attributes differ: 60 instead of 180 and 0x401 instead of 0x501, because
// 0x100 does not get through the transform. A new span needs a new row here.
const SmoothGoldenValues kTransformGolden[] = {
    {5, 60, 0x401u, 0x1.61873b98aaac1p+9,
     {-0x1.f3305f6b70ed1p-1, -0x1.ff7799324626bp-1, -0x1.dd968563571a3p-1, 0x1.18bf2a6a9a67cp-1, 0x1.e54bea4febbefp-2, 0x1.c076521ad4634p-1, 0x1.aea63640a826ap-1}},
    {11, 60, 0x401u, 0x1.5f831a3097e8dp+9,
     {-0x1.fa50f8ac3636fp-1, -0x1.eeae094cb4091p-1, -0x1.baa5da9d26d3p-1, 0x1.264f07a7701f3p-1, 0x1.d35a08536839p-2, 0x1.9b2d212dc61cp-1, 0x1.a6e7ac0361134p-1}},
    {25, 60, 0x401u, 0x1.5ab3d4f51a9acp+9,
     {-0x1.f3742086c9e02p-1, -0x1.ebc5df2b71bf9p-1, -0x1.c1ca4090b81aap-1, 0x0p+0, 0x1.aea579f214494p-2, 0x1.a415df84c2ae7p-1, 0x1.a21ba353716e1p-1}},
};

// The label and number go into each failure message, as many runs share one table of recorded
// values.
void ExpectSummary(const Summary& s, const SmoothGoldenValues& g, const char* what, size_t i)
{
    // The arithmetic is done in the same order, so the values are exact.
    EXPECT_EQ(s.emptyResults, g.emptyResults) << what << " " << i;
    EXPECT_EQ(s.withAttributes, g.withAttributes) << what << " " << i;
    EXPECT_EQ(s.states, g.states) << what << " " << i;
    // Exact equality on purpose, without a tolerance. A NaN among the results would make the sum
    // NaN, which equals nothing and so fails here.
    EXPECT_EQ(s.sum, g.sum) << what << " " << i;
    EXPECT_EQ(s.picks, g.picks) << what << " " << i;
}

} // namespace

TEST(SmoothGolden, OperatorOverTheSample)
{
    // The loop indexes both tables with one counter, so a missing row must stop the test before it
    // reads past the end.
    ASSERT_EQ(std::size(kOperatorCases), std::size(kOperatorGolden));
    for (size_t i = 0; i < std::size(kOperatorCases); ++i)
        ExpectSummary(Summarise(SmoothAll(kOperatorCases[i])), kOperatorGolden[i], "case", i);
}

TEST(SmoothGolden, TransformOverTheSample)
{
    for (size_t i = 0; i < std::size(kTransformSpans); ++i)
        ExpectSummary(Summarise(SmoothTransformAll(kTransformSpans[i], kSamples)), kTransformGolden[i], "span",
                      size_t(kTransformSpans[i]));
}

// Runs of one point, of a prime length, of several blocks and of all points at once.
const unsigned int kRunLengths[] = {1, 7, 97, 1000, 3000};

TEST(SmoothGolden, TransformRunsOverTheSample)
{
    for (size_t i = 0; i < std::size(kTransformSpans); ++i) {
        // The recorded values do not depend on the run length, so one row serves all lengths. The
        // label's temporary string lives until the whole call has ended, which makes c_str()
        // usable here.
        for (unsigned int length : kRunLengths)
            ExpectSummary(Summarise(SmoothTransformRuns(kTransformSpans[i], kSamples, length)), kTransformGolden[i],
                          ("runs of " + std::to_string(length) + ", span").c_str(), size_t(kTransformSpans[i]));
    }
}

TEST(SmoothGolden, TheEvaluatorOverTheSample)
{
    for (size_t i = 0; i < std::size(kTransformSpans); ++i) {
        // Length 0 selects evaluation point by point; the others go through EvaluatePoints with a
        // worker, and 3000 asks for all points at once.
        for (unsigned int length : {0u, 1u, 97u, 1000u, 3000u})
            ExpectSummary(Summarise(SmoothThroughTheEvaluator(kTransformSpans[i], kSamples, length)),
                          kTransformGolden[i], ("evaluator runs of " + std::to_string(length) + ", span").c_str(),
                          size_t(kTransformSpans[i]));
    }
}

// A reference to a bundle's one column, and its values as the evaluator gives
// the transform its y argument: only the preview bit kept.
namespace {

// The node, the context and the values point into this object, which therefore has to outlive
// every call that is given them.
struct OneColumnReference
{
    explicit OneColumnReference(const std::vector<ZDataValue>& data)
        : y(ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr)), ys(data)
    {
        y->left.sym = &sym;
        y->evalState = EvalDataDependent;
        y->inputIndex = 0;
        // There is no x column here, so the dependency names column 0. The bundle keeps the full
        // attributes while ys has them reduced, so a value reaches the transform in the same form
        // whether it is handed over or evaluated.
        bundle.columns.assign(1, data);
        ZExpressionDataDependencyInfo info;
        info.mInputIndex = 0;
        dependencies.append(info);
        context.mBundle = &bundle;
        context.mDependencies = &dependencies;
        for (ZDataValue& v : ys)
            v.SetState(v.GetKind() | (v.GetAttributes() & 0x400u));
    }
    // A copy would point into the original's members and free the node a second time.
    OneColumnReference(const OneColumnReference&) = delete;
    OneColumnReference& operator=(const OneColumnReference&) = delete;
    ~OneColumnReference() { ZCalcNodeHelper::RecFreeCalcNode(y); }

    symbol sym{};
    // Owned, and freed by the destructor; the symbol it points to is a member and is not freed
    // with it.
    ASTNode* y;
    FakeBundle bundle;
    QList<ZExpressionDataDependencyInfo> dependencies;
    ZCalcEvaluationData context;
    std::vector<ZDataValue> ys;
};

} // namespace

// The sweep hands over to point-by-point smoothing within a run: a data set
// shorter than the span at first, then long enough, and runs that start where
// the held window does not lead.
TEST(SmoothGolden, RunsThatDoNotFollowOnAreSmoothedPointByPoint)
{
    // 400 points end before kEmptyAt, so the differences looked for here come from the order of
    // runs and not from gaps.
    const std::vector<ZDataValue> data = SampleData(400);
    struct Step
    {
        unsigned int first;
        unsigned int count;
        unsigned int size;
    };
    // In turn: fewer points than the span of 11; a restart at 0 with enough points; a run that
    // follows on at 30 but in data grown to 200; a step back to 10; a jump from 110 to 150 in data
    // grown again; and one last point that had been smoothed already.
    const Step steps[] = {{0, 4, 4}, {0, 30, 30}, {30, 50, 200}, {10, 100, 200}, {150, 250, 400}, {399, 1, 400}};
    OneColumnReference c(data);
    ASTNode* y = c.y;
    FakeBundle& bundle = c.bundle;
    ZCalcEvaluationData& context = c.context;
    const std::vector<ZDataValue>& ys = c.ys;
    ZCalcEvaluator evaluator(false);
    // Both keep their state through all steps: one gets whole runs, the other the same points one
    // at a time.
    ZCalcSmoothTransform swept(11), single(11);
    for (const Step& step : steps) {
        // Cut to the size of this step, so that reading past the data's end fails in the bundle as
        // it would for a data set still growing.
        bundle.columns[0].assign(data.begin(), data.begin() + step.size);
        std::vector<ZDataValue> xs, out(step.count);
        std::vector<int> statuses(step.count);
        for (unsigned int k = 0; k < step.count; ++k)
            xs.emplace_back(double(step.first + k));
        // Only the run's own values are given: the others are evaluated.
        swept.EvaluateSpanRun(&evaluator, y, &context, step.first, step.count, step.size, xs.data(),
                              ys.data() + step.first, step.count, out.data(), statuses.data());
        for (unsigned int k = 0; k < step.count; ++k) {
            // The context is shared with the run above, and the single evaluation takes its row
            // from it, so it must be set for each point.
            context.mIndex = step.first + k;
            ZDataPoint2D expected;
            ASSERT_EQ(single.EvaluateTransform(&evaluator, y, &context, ZDataPoint2D(xs[k], ys[step.first + k]),
                                               expected),
                      0);
            EXPECT_EQ(statuses[k], 0);
            EXPECT_EQ(out[k].GetState(), expected.y.GetState()) << step.first + k;
            EXPECT_EQ(out[k].GetNumber(), expected.y.GetNumber()) << step.first + k;
            // The point keeps its x.
            EXPECT_EQ(expected.x.GetNumber(), xs[k].GetNumber()) << step.first + k;
        }
    }
}

// Blocks as a worker gives them, and short runs, over data holding values that
// are not plain numbers next to the blocks' ends and inside: every result as
// point by point, for every half width the sweep takes and one past them.
TEST(SmoothGolden, BlocksOverValuesThatAreNotNumbersEqualPointByPoint)
{
    // Must stay above 2 * block + 3, the highest index derived from the block size that is written
    // below.
    const unsigned int size = 2600;
    const unsigned int block = ZCalcBlockProgram::kBlockPoints;
    std::vector<ZDataValue> data = SampleData(size);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    data[0].SetEmpty();
    // This and the next two lines put a NaN on the last point of the first block, a text on the
    // first point of the second, and an infinity a little further in, so windows on both sides of
    // the boundary meet them.
    data[block - 1].SetNumber(nan);
    data[block].SetState(ZDataValue::KindText);
    data[block + 6].SetNumber(std::numeric_limits<double>::infinity());
    // Two odd values side by side, at a fixed place, the first with the preview bit set as well.
    data[1500].SetState(ZDataValue::KindImaginary | 0x400u);
    data[1501].SetNumber(nan);
    data[2 * block - 2].SetEmpty();
    data[2 * block + 3].SetNumber(nan);
    data[size - 1].SetEmpty();
    OneColumnReference c(data);
    ASTNode* y = c.y;
    ZCalcEvaluationData& context = c.context;
    const std::vector<ZDataValue>& ys = c.ys;
    ZCalcEvaluator evaluator(false);
    // Half widths of 1, 2, 5, 7 and 8 points.
    for (int span : {3, 5, 11, 15, 17}) {
        ZCalcSmoothTransform single(span);
        // Worked out once per span and used as the measure for all run lengths.
        std::vector<ZDataValue> expected(size);
        for (unsigned int i = 0; i < size; ++i) {
            context.mIndex = i;
            ZDataPoint2D out;
            ASSERT_EQ(single.EvaluateTransform(&evaluator, y, &context, ZDataPoint2D(double(i), ys[i]), out), 0);
            expected[i] = out.y;
        }
        // span - 1 is the longest run that is still shorter than a full window; 600 does not
        // divide 2600, so its last run has 200 points.
        for (unsigned int run : {block, 1u, 3u, 7u, unsigned(span) - 1, 600u}) {
            // A new transform for each run length, so no state of the previous length can help or
            // disturb.
            ZCalcSmoothTransform swept(span);
            swept.InitializeTransform();
            const unsigned int ahead = swept.GetSpanLookahead();
            for (unsigned int first = 0; first < size;) {
                const unsigned int count = std::min(run, size - first);
                // The lookahead is cut at the data's end: for a run of 200 points from 2400, held
                // is 200 and no further values are promised.
                const unsigned int held = std::min(count + ahead, size - first);
                std::vector<ZDataValue> xs, out(count);
                std::vector<int> statuses(count, -1);
                for (unsigned int k = 0; k < count; ++k)
                    xs.emplace_back(double(first + k));
                ASSERT_EQ(swept.EvaluateSpanRun(&evaluator, y, &context, first, count, size, xs.data(),
                                                ys.data() + first, held, out.data(), statuses.data()),
                          count);
                for (unsigned int k = 0; k < count; ++k) {
                    const ZDataValue& e = expected[first + k];
                    EXPECT_EQ(statuses[k], 0);
                    ASSERT_EQ(out[k].GetState(), e.GetState()) << span << " " << run << " " << first + k;
                    // Compared as bits because a NaN is unequal to itself, and so that 0 and -0
                    // count as different.
                    ASSERT_EQ(BitsOf(out[k].GetNumber()), BitsOf(e.GetNumber())) << span << " " << run << " " << first + k;
                }
                first += count;
            }
        }
    }
}
