/*
 * Checks the calculator's data transforms on three levels: fed directly with rows, through the
 * helper built from a function call node, and through the evaluator over a bundle. Small builders
 * make the trees by hand; a tree owns its nodes, while the symbols belong to the test and must
 * outlive it. Transforms keep state from row to row, so rows go in rising from index 0, and a
 * separate data set identifier gives separate state. The last tests rely on this: they compute the
 * same points singly under one identifier and in runs under another, then compare the two.
 */
#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "FakeBundle.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Transforms/ZCalcHistoryTransforms.h"
#include "Transforms/ZCalcPointTransforms.h"
#include "Transforms/ZCalcRunningTransforms.h"
#include "Transforms/ZCalcTransformHelper.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Feeds rows (x, y), independent value = x, and writes the output stream as
// "x:y" items, "-" for a row without output.
std::string Stream(ZCalcFunctionBaseTransform& t, const std::vector<double>& xs, const std::vector<double>& ys,
                std::vector<int>* statuses = nullptr)
{
    // Turning the stream into text lets one string comparison check x, y and the dropped rows
    // together. The rows are fed with indexes from 0, which also restarts a transform that was
    // used before.
    std::string out;
    for (size_t i = 0; i < ys.size(); ++i) {
        // Without x values the row number serves as x.
        const double x = xs.empty() ? double(i) : xs[i];
        ZDataPoint2D in(ZDataValue(x), std::isnan(ys[i]) ? ZDataValue(ys[i]) : ZDataValue(ys[i]));
        ZDataPoint2D o;
        // Transforms that work with an independent value, such as the integral, refuse the shorter
        // call, so the transform itself is asked which one to use.
        const int s = t.TransformAlsoRequiresIndependentData() ? t.EvaluateTransform(unsigned(i), in.x, in, o)
                                                                : t.EvaluateTransform(unsigned(i), in, o);
        // Recorded for dropped rows too, so there is one status per row.
        if (statuses)
            statuses->push_back(s);
        if (!out.empty())
            out += ' ';
        // Statuses 0 and 2 both come with an output point; with any other the point is not read.
        if (s == 0 || s == 2) {
            char buf[64];
            // Six significant digits for y hide rounding noise, so 1/sqrt(2) reads 0.707107. An
            // empty value gets a word of its own, because its number would look like a real
            // result.
            if (o.y.IsEmpty())
                snprintf(buf, sizeof buf, "%g:empty", o.x.GetValue());
            else
                snprintf(buf, sizeof buf, "%g:%.6g", o.x.GetValue(), o.y.GetValue());
            out += buf;
        } else {
            out += "-";
        }
    }
    return out;
}

// An empty x means that the row numbers are used. The function returns a new transform which the
// caller must delete.
struct StreamCase
{
    const char* name;
    std::function<ZCalcFunctionBaseTransform*()> make;
    std::vector<double> x;
    std::vector<double> y;
    const char* expected;
};

// Marks a row whose y is not a number.
const double N = std::nan("");

TEST(CalcTransforms, PointStreams)
{
    // Some traced: the integral of a constant 2 gives its first area, 2, at the midpoint 0.5.
    // avgfilter(2) answers on each second row, (1 + 3) / 2 at x 0.5 and (5 + 9) / 2 at 2.5.
    // chgfilter(1) compares with the last value it let through: 1.5 is too near to 1, 2.5 is 1.5
    // away and passes, 3 is too near to 2.5. count counts the NaN row and singleCount does not.
    const StreamCase cases[] = {
        {"integral", [] { return new ZCalcIntegralTransform(); }, {0, 1, 2, 3}, {2, 2, 2, 2}, "- 0.5:2 1.5:4 2.5:6"},
        {"previous(2)", [] { return new ZCalcPreviousTransform(2, false); }, {}, {5, 6, 7, 8}, "- - 2:5 3:6"},
        {"diff(1)", [] { return new ZCalcPreviousTransform(1, true); }, {}, {1, 4, 9}, "- 1:3 2:5"},
        {"avgfilter(2)", [] { return new ZCalcAverageFilterTransform(2); }, {}, {1, 3, 5, 9}, "- 0.5:2 - 2.5:7"},
        {"count", [] { return new ZCalcCountTransform(false); }, {}, {1, N, 3}, "0:1 1:2 2:3"},
        {"singleCount", [] { return new ZCalcCountTransform(true); }, {}, {1, N, 3}, "0:1 1:1 2:2"},
        {"stddev", [] { return new ZCalcStandardDeviationTransform(false); }, {}, {1, 2, 3}, "0:0 1:0.707107 2:1"},
        {"min", [] { return new ZCalcMinimumTransform(false); }, {}, {3, 1, 2}, "0:3 1:1 2:1"},
        {"max", [] { return new ZCalcMaximumTransform(false); }, {}, {3, 1, 4}, "0:3 1:3 2:4"},
        {"sum", [] { return new ZCalcSumTransform(false); }, {}, {3, 1, 4}, "0:3 1:4 2:8"},
        {"avg", [] { return new ZCalcAverageTransform(false); }, {}, {3, 1, 5}, "0:3 1:2 2:3"},
        {"first", [] { return new ZCalcFirstTransform(); }, {}, {7, 1, 2}, "0:7 1:7 2:7"},
        {"chgfilter(0)", [] { return new ZCalcChangeFilterTransform(0.0); }, {}, {1, 1, 2, 2, 1}, "0:1 - 2:2 - 4:1"},
        {"chgfilter(1)", [] { return new ZCalcChangeFilterTransform(1.0); }, {}, {1, 1.5, 2.5, 3}, "0:1 - 2:2.5 -"},
        {"timeAtValue(0)", [] { return new ZCalcTimeAtValueTransform(0.0); }, {}, {1, 0, 1e-9, 0}, "- 1:1 - 3:3"},
        {"valueAt(3)", [] { return new ZCalcIndexedTransform(true, 3); }, {}, {5, 6, 7, 8}, "- - 2:7 -"},
        {"timeAt(2)", [] { return new ZCalcIndexedTransform(false, 2); }, {10, 20, 30}, {5, 6, 7}, "- 20:20 -"},
        {"peakamp(1)", [] { return new ZCalcPeakAmpTransform(1.0); }, {0, 0.5, 1, 1.5, 2}, {1, 3, 2, 6, 4}, "- - 1:1 - 2:1"},
        {"limit(0,2)", [] { return new ZCalcFilterTransform(FuncLimit, 0, 2, false); }, {}, {-1, 1, 3, N}, "0:0 1:1 2:2 3:nan"},
        {"filter(0,2)", [] { return new ZCalcFilterTransform(FuncFilter, 0, 2, true); }, {}, {-1, 1, 3}, "- 1:1 -"},
        {"inrange(0,2)", [] { return new ZCalcInRangeTransform(0, 2); }, {}, {-1, 1, 3}, "0:0 1:1 2:0"},
        {"timefilter(1)", [] { return new ZCalcTimeFilterTransform(1.0); }, {}, {5, 6, 7}, "- 0:6 1:7"},
        {"timeof", [] { return new ZCalcTimeofTransform(); }, {4, 5}, {1, 2}, "4:4 5:5"},
        {"finalValue", [] { return new ZCalcFinalValueTransform(); }, {}, {1, 2, 3}, "0:1 1:2 2:3"},
    };
    for (const StreamCase& c : cases) {
        // One object is streamed, cloned after it has gathered state, and streamed again, so both
        // a state copied into the clone and one left over at index 0 would show up in the text.
        std::unique_ptr<ZCalcFunctionBaseTransform> t(c.make());
        EXPECT_EQ(Stream(*t, c.x, c.y), c.expected) << c.name;
        // A clone starts afresh and gives the same stream.
        std::unique_ptr<ZCalcFunctionBaseTransform> clone(t->Clone());
        EXPECT_EQ(Stream(*clone, c.x, c.y), c.expected) << c.name << " (clone)";
        // Index 0 restarts the transform.
        EXPECT_EQ(Stream(*t, c.x, c.y), c.expected) << c.name << " (again)";
    }
}

// stddev over values far from 0. K + 0.25, then K + 0.125 and K + 0.375
// taking turns: after 2 rows the spread is 0.125 / sqrt(2), after every odd
// count exactly 0.125, whatever K. NumAcc3 of the summary statistics reference
// sets: certified 0.1, which its doubles hold to 1e-9 (1000000.1 and 1000000.3
// are not binary fractions); their own spread follows from their exact
// differences from 1000000.2.
TEST(CalcTransforms, StandardDeviationKeepsTheDigitsOfValuesFarFromZero)
{
    // Feeds the whole series to a new transform and returns the output of the last row; the output
    // point is overwritten row by row.
    auto last = [](bool single, const std::vector<double>& ys) {
        ZCalcStandardDeviationTransform t(single);
        ZDataPoint2D o;
        for (size_t i = 0; i < ys.size(); ++i)
            t.EvaluateTransform(unsigned(i), ZDataPoint2D(double(i), ys[i]), o);
        return o.y;
    };
    // Both forms of the transform have to give the same spread.
    for (bool single : {false, true}) {
        // The values stay exact even for 1e12, where neighbouring doubles are 2^-13 apart and
        // eighths can still be represented. An error in the result therefore comes from the
        // transform's arithmetic and not from the input.
        for (double k : {0.0, 1e6, 1e9, 1e12}) {
            std::vector<double> ys{k + 0.25, k + 0.125};
            ZDataValue sd = last(single, ys);
            ASSERT_TRUE(sd.IsReal()) << k;
            // The mean is K + 0.1875 and both values lie 0.0625 from it, so the squares add up to
            // 0.0078125; divided by n - 1 = 1 this gives a root of 0.0883883, which is 0.125 /
            // sqrt(2).
            EXPECT_NEAR(sd.GetNumber(), 0.125 / std::sqrt(2.0), 1e-15) << k;
            ys.push_back(k + 0.375);
            // Brings the series to 1001 rows: the first at the mean, then 500 on each side at a
            // distance of 0.125. The squares sum to 1000 * 0.015625, and division by 1000 gives
            // exactly 0.125 squared.
            for (int i = 0; i < 499; ++i) {
                ys.push_back(k + 0.125);
                ys.push_back(k + 0.375);
            }
            sd = last(single, ys);
            ASSERT_TRUE(sd.IsReal()) << k;
            EXPECT_NEAR(sd.GetNumber(), 0.125, 0.125 * 1e-14) << k;
        }
        std::vector<double> numAcc3{1000000.2};
        for (int i = 0; i < 500; ++i) {
            numAcc3.push_back(1000000.1);
            numAcc3.push_back(1000000.3);
        }
        // The difference of two doubles this close to each other is exact, so a and b carry the
        // rounding of the decimal inputs but none of their own.
        const double a = 1000000.1 - 1000000.2;
        const double b = 1000000.3 - 1000000.2;
        // Sum of squares less the squared sum over n, with deviations taken from the first value:
        // 500 rows of a, 500 of b and one of 0, so n is 1001 and the divisor n - 1 is 1000.
        const double ofDoubles =
            std::sqrt((500 * (a * a + b * b) - 500.0 * 500.0 * (a + b) * (a + b) / 1001.0) / 1000.0);
        const ZDataValue sd = last(single, numAcc3);
        ASSERT_TRUE(sd.IsReal());
        // The narrow check is against what these doubles really spread; the wide one below is
        // against the nominal 0.1, which they meet only roughly.
        EXPECT_NEAR(sd.GetNumber(), ofDoubles, ofDoubles * 1e-13);
        EXPECT_NEAR(sd.GetNumber(), 0.1, 0.1 * 1e-9);
    }
    // A row that is no finite number leaves the sums to the values' own arithmetic, as before.
    ZCalcStandardDeviationTransform t(false);
    ZDataPoint2D o;
    t.EvaluateTransform(0u, ZDataPoint2D(ZDataValue(0.0), ZDataValue(1.0)), o);
    t.EvaluateTransform(1u, ZDataPoint2D(ZDataValue(1.0), ZDataValue()), o);
    t.EvaluateTransform(2u, ZDataPoint2D(ZDataValue(2.0), ZDataValue(3.0)), o);
    // The empty row in the middle makes the result empty, and the number that follows does not
    // bring it back.
    EXPECT_TRUE(o.y.IsEmpty());
}

TEST(CalcTransforms, SingleValueFormsAnswerStatus2)
{
    // In the single-value form the NaN row leaves the sum at 1 and still answers with the running
    // value; each row reports 2, which Stream treats as output.
    ZCalcSumTransform sum(true);
    std::vector<int> statuses;
    EXPECT_EQ(Stream(sum, {}, {1, N, 2}, &statuses), "0:1 1:1 2:3");
    EXPECT_EQ(statuses, (std::vector<int>{2, 2, 2}));
}

TEST(CalcTransforms, RowsOutOfOrderAreRefused)
{
    // Takes rows 0 to 3, so row 4 is the next one expected.
    ZCalcSumTransform sum(false);
    ZDataPoint2D o;
    for (unsigned i = 0; i < 4; ++i)
        sum.EvaluateTransform(i, ZDataPoint2D(double(i), 1.0), o);
    // Leaving out row 4 is refused with status 7. The refusal must not change the state: row 4 is
    // then still accepted, and its sum is 5, without the refused row's 1.
    EXPECT_EQ(sum.EvaluateTransform(5, ZDataPoint2D(5.0, 1.0), o), 7);
    EXPECT_EQ(sum.EvaluateTransform(4, ZDataPoint2D(4.0, 1.0), o), 0);
    EXPECT_EQ(o.y.GetNumber(), 5.0);
    // A start value that the call has to overwrite, so that the 0 expected below cannot be there
    // by chance.
    unsigned from = 99;
    // Row 2 was already taken in, and a running sum cannot go back to it, so the calculation has
    // to start again from 0. Row 5 below is simply the next row and needs no recalculation.
    EXPECT_TRUE(sum.TransformRequiresRecalculationFromIndex(2, from));
    EXPECT_EQ(from, 0u);
    EXPECT_FALSE(sum.TransformRequiresRecalculationFromIndex(5, from));

    ZCalcPreviousTransform previous(1, false);
    previous.EvaluateTransform(0, ZDataPoint2D(0.0, 1.0), o);
    // Transforms that look back at earlier rows refuse a gap with the same status.
    EXPECT_EQ(previous.EvaluateTransform(3, ZDataPoint2D(3.0, 1.0), o), 7);
    ZCalcIntegralTransform integral;
    // The integral needs an independent value, which this call does not supply.
    EXPECT_EQ(integral.EvaluateTransform(0, ZDataPoint2D(0.0, 1.0), o), 5);
}

TEST(CalcTransforms, DerivativeOfALine)
{
    // Three points give one slope, reported at the middle one: the output of row 2 belongs to x =
    // 1. So the first two rows stay without output and the last x reported is 3, not 4.
    ZCalcDerivativeTransform d(3);
    const std::string s = Stream(d, {0, 1, 2, 3, 4}, {1, 3, 5, 7, 9});
    EXPECT_EQ(s, "- - 1:2 2:2 3:2");
}

TEST(CalcTransforms, PeriodAndAmplitudeOfASquareWave)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i);
        // Five rows of 10 followed by five rows of 0, so a new cycle starts at x = 10.
        ys.push_back((i / 5) % 2 ? 0.0 : 10.0); // period 10
    }
    ZCalcWaveTransform period(FuncPeriod, 10, 10, 1);
    const std::string p = Stream(period, xs, ys);
    // Looks for the first full cycle within the stream and leaves the remaining rows unchecked.
    EXPECT_NE(p.find("10:10"), std::string::npos) << p;
    // Rows 0 to 10 hold six tens and five zeros, a mean of 60/11 = 5.45455, which leaves 4.54545.
    ZCalcWaveTransform amplitude(FuncAmplitude, 10, 10, 1);
    const std::string a = Stream(amplitude, xs, ys);
    // The peak less the mean from the cycle's start through its peak: 10 - 60/11.
    EXPECT_NE(a.find("10:4.54545"), std::string::npos) << a;
}

// --- Helper over hand-built call nodes -----------------------------------

struct Call
{
    // Builds the tree shape the helper expects for a call: arguments hang on the right in a chain
    // of list nodes, so a, b, c becomes list(a, list(b, c)). The last argument sits in the chain
    // without a list node, and a single argument hangs directly below the call. The argument nodes
    // belong to the call from here on.
    Call(FuncType type, std::vector<ASTNode*> args)
    {
        function.type = SymbolFunction;
        function.funcType = type;
        // The cast is needed because the field is not const; the name is a string literal and must
        // not be written to or freed.
        function.name = const_cast<char*>("fn");
        node = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
        node->left.sym = &function;
        // Points to the place where the next argument goes: first the call's right child, then the
        // right child of the newest list node.
        ASTNode** slot = &node->right.node;
        for (size_t i = 0; i < args.size(); ++i) {
            if (i + 1 < args.size()) {
                ASTNode* list = ZCalcNodeHelper::NewCalcNode(NodeArgumentList, nullptr);
                list->left.node = args[i];
                *slot = list;
                slot = &list->right.node;
            } else {
                *slot = args[i];
            }
        }
    }
    // Frees the call with the arguments below it. The symbols are not part of the tree: this one
    // is a member, the others belong to the tests.
    ~Call() { ZCalcNodeHelper::RecFreeCalcNode(node); }
    // The node holds its address, so a Call has to stay where it was constructed.
    symbol function{};
    ASTNode* node;
};

// The caller owns the node until it is hung into a tree, whose release then covers it.
ASTNode* Num(double v)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    n->left.number = v;
    return n;
}

// With a dependency of 0 or more the reference is marked as data dependent, and the number is a
// position in the dependency list given to the evaluator. Without one the node stays as created,
// which is enough for tests that never evaluate it.
ASTNode* Ref(symbol* s, int dependency = -1)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    n->left.sym = s;
    if (dependency >= 0) {
        n->evalState = EvalDataDependent;
        n->inputIndex = dependency;
    }
    return n;
}

TEST(CalcTransformHelper, PrototypesFromLiteralArguments)
{
    // A symbol with one fixed value is accepted where a literal could stand, here as a span of 7.
    symbol span{};
    span.type = SymbolSingleValue;
    span.value = 7.0;
    symbol data{};
    data.type = SymbolSensorMeasurement;
    Call smooth(FuncSmooth, {Ref(&span), Ref(&data)});
    ZCalcTransformHelper h(ResultMultiValue, smooth.node);
    ASSERT_TRUE(h.IsComplete());
    EXPECT_TRUE(h.TransformRequiresDataSpan());
    EXPECT_EQ(h.GetYArgumentNode()->left.sym, &data);

    // 2 * 3 could be worked out, but the helper takes the point count from a plain number, so the
    // prototype stays incomplete while the arguments can still be looked up.
    ASTNode* product = ZCalcNodeHelper::NewCalcNode(NodeMultiply, nullptr);
    product->left.node = Num(2.0);
    product->right.node = Num(3.0);
    Call derivative(FuncDerivative, {product, Ref(&data), Num(1.0)});
    ZCalcTransformHelper d(ResultMultiValue, derivative.node);
    EXPECT_FALSE(d.IsComplete()); // the point count is not a plain number
    ASSERT_NE(d.GetXArgumentNode(), nullptr);
    EXPECT_EQ(d.GetXArgumentNode()->left.number, 1.0);

    // Spans no data could fill are refused rather than allocated; huge counts stay defined.
    Call huge(FuncSmooth, {Num(3e9), Ref(&data)});
    EXPECT_FALSE(ZCalcTransformHelper(ResultMultiValue, huge.node).IsComplete());
    Call far(FuncValueAt, {Num(-1e12), Ref(&data)});
    ZCalcTransformHelper farHelper(ResultMultiValue, far.node);
    ASSERT_TRUE(farHelper.IsComplete());
    ZDataPoint2D point;
    // The index is far below any row, so row 0 is just dropped with status 1 instead of being
    // refused.
    EXPECT_EQ(farHelper.EvaluateTransform(QUuid::createUuid(), 0, ZDataPoint2D(0.0, 1.0), point), 1);
    Call back(FuncPrevious, {Num(3e9), Ref(&data)});
    EXPECT_TRUE(ZCalcTransformHelper(ResultMultiValue, back.node).IsComplete());

    // A call node whose symbol is a plain value and not a function. The helper can still be built;
    // it reports type -2 and an empty name, and evaluation ends in status 8. No Call owns this
    // node, so it is freed by hand below.
    ASTNode* bare = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    bare->left.sym = &span;
    ZCalcTransformHelper none(ResultMultiValue, bare);
    EXPECT_EQ(none.GetFunctionType(), -2);
    EXPECT_TRUE(none.GetFunctionName().isEmpty());
    ZDataPoint2D out;
    EXPECT_EQ(none.EvaluateTransform(ExperimentUID(), 0, ZDataPoint2D(), out), 8);
    ZCalcNodeHelper::RecFreeCalcNode(bare);
}

TEST(CalcTransformHelper, EachDataSetGetsItsOwnState)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    Call integral(FuncIntegral, {Ref(&data), Ref(&data)});
    ZCalcTransformHelper h(ResultMultiValue, integral.node);
    ASSERT_TRUE(h.IsComplete());
    const ExperimentUID a = QUuid::createUuid(), b = QUuid::createUuid();
    // The null identifier stands for no data set and gets the prototype itself; a real one gets
    // its own transform, the same one at each request.
    EXPECT_EQ(h.GetOrCreateTransform(ExperimentUID()), h.GetPrototype());
    EXPECT_NE(h.GetOrCreateTransform(a), h.GetOrCreateTransform(b));
    EXPECT_EQ(h.GetOrCreateTransform(a), h.GetOrCreateTransform(a));
    ZDataPoint2D o;
    // The rows of both data sets are interleaved on purpose. With shared state the second data set
    // would arrive at a row already taken. Kept apart, b reaches 2 intervals of 10 = 20 after
    // three rows, and a reaches 3 intervals of 1 = 3 after its fourth.
    for (unsigned i = 0; i < 3; ++i) {
        h.EvaluateTransform(a, i, ZDataValue(double(i)), ZDataPoint2D(double(i), 1.0), o);
        h.EvaluateTransform(b, i, ZDataValue(double(i)), ZDataPoint2D(double(i), 10.0), o);
    }
    EXPECT_EQ(o.y.GetNumber(), 20.0);
    h.EvaluateTransform(a, 3, ZDataValue(3.0), ZDataPoint2D(3.0, 1.0), o);
    EXPECT_EQ(o.y.GetNumber(), 3.0);

    // Stateful plain transforms are per data set as well.
    Call finalValue(FuncFinalValue, {Ref(&data)});
    ZCalcTransformHelper f(ResultMultiValue, finalValue.node);
    EXPECT_NE(f.GetOrCreateTransform(a), f.GetOrCreateTransform(b));
    Call valueAt(FuncValueAt, {Num(2.0), Ref(&data)});
    ZCalcTransformHelper v(ResultMultiValue, valueAt.node);
    EXPECT_NE(v.GetOrCreateTransform(a), v.GetOrCreateTransform(b));
    // Stateless ones share the prototype.
    Call inrange(FuncInRange, {Num(0.0), Num(1.0), Ref(&data)});
    ZCalcTransformHelper r(ResultMultiValue, inrange.node);
    // Nothing is remembered between rows here, so no separate object per data set is needed.
    EXPECT_EQ(r.GetOrCreateTransform(a), r.GetPrototype());
}

// A transform node evaluated by the evaluator over a fake bundle.
struct TransformTree
{
    TransformTree(FuncType type, std::vector<ASTNode*> args) : call(type, args)
    {
        // The helper has to be built first, while the node is still a function call: it reads the
        // function from the symbol pointer that the last line of this constructor replaces by the
        // helper.
        helper = new ZCalcTransformHelper(ResultMultiValue, call.node);
        call.node->nodeType = NodeTransform;
        call.node->left.transform = helper;
    }
    // Turns the node back into the call it was before the helper is deleted. Members are destroyed
    // after this body, so when Call frees the tree it finds a plain function call and no pointer
    // to the deleted helper.
    ~TransformTree()
    {
        call.node->nodeType = NodeFunctionCall;
        call.node->left.sym = &call.function;
        delete helper;
    }
    Call call;
    // Owned by this struct, although the node points to it as well.
    ZCalcTransformHelper* helper;
};

TEST(CalcTransformHelper, SmoothThroughTheEvaluator)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    FakeBundle bundle;
    // The y values jump between 1 and -1, so a raw value has size 1 and anything well below that
    // shows that neighbours were taken in.
    bundle.columns = {{0, 1, 2, 3, 4, 5, 6, 7}, {1, -1, 1, -1, 1, -1, 1, -1}};
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    deps.append(info);
    TransformTree t(FuncSmooth, {Num(7.0), Ref(&data, 0)});
    ASSERT_TRUE(t.helper->IsComplete());
    ZCalcEvaluator evaluator(false);
    const ExperimentUID set = QUuid::createUuid();
    double smoothed = 0.0;
    for (unsigned i = 0; i < 8; ++i) {
        const ZCalcResultData r = evaluator.Evaluate(t.call.node, set, i, 0, &deps, &bundle, nullptr);
        ASSERT_EQ(r.mStatus, 0) << i;
        EXPECT_EQ(r.mX.GetNumber(), double(i));
        // At row 3 a window of 7 centred on the point covers rows 0 to 6 and fits into the data;
        // rows nearer to the ends are checked just for status and x.
        if (i == 3)
            smoothed = r.mValue.GetNumber();
    }
    EXPECT_LT(std::fabs(smoothed), 0.5);
}

TEST(CalcTransformHelper, ADroppedRowStopsTheTree)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    FakeBundle bundle;
    bundle.columns = {{0, 1, 2}, {-1, 1, 3}};
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    deps.append(info);
    TransformTree t(FuncFilter, {Num(0.0), Num(2.0), Ref(&data, 0)});
    ZCalcEvaluator evaluator(false);
    const ExperimentUID set = QUuid::createUuid();
    // The value -1 lies outside 0 to 2, so the row is dropped, and the status 1 of the transform
    // comes out of the evaluator unchanged. Row 1 is then evaluated normally.
    EXPECT_EQ(evaluator.Evaluate(t.call.node, set, 0, 0, &deps, &bundle, nullptr).mStatus, 1);
    const ZCalcResultData r = evaluator.Evaluate(t.call.node, set, 1, 0, &deps, &bundle, nullptr);
    EXPECT_EQ(r.mStatus, 0);
    EXPECT_EQ(r.mValue.GetNumber(), 1.0);
}

TEST(CalcTransformHelper, IntegralThroughTheEvaluatorMovesX)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    FakeBundle bundle;
    bundle.columns = {{0, 1, 2, 3}, {2, 2, 2, 2}};
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo y, x;
    y.mInputIndex = 1;
    x.mInputIndex = 0;
    // The order counts: y becomes dependency 0 and x dependency 1, the numbers given to Ref below,
    // although their bundle columns are the other way round.
    deps.append(y);
    deps.append(x);
    TransformTree t(FuncIntegral, {Ref(&data, 0), Ref(&data, 1)});
    ZCalcEvaluator evaluator(false);
    const ExperimentUID set = QUuid::createUuid();
    std::string stream;
    for (unsigned i = 0; i < 4; ++i) {
        const ZCalcResultData r = evaluator.Evaluate(t.call.node, set, i, 0, &deps, &bundle, nullptr);
        // Cutting to three characters makes 0.500000 read 0.5. The x comes from the result and not
        // from the bundle, as the integral places each area at the midpoint of its interval.
        stream += r.mStatus ? std::string("-") : std::to_string(r.mX.GetNumber()).substr(0, 3) + ":" +
                                                     std::to_string(int(r.mValue.GetNumber()));
        stream += ' ';
    }
    EXPECT_EQ(stream, "- 0.5:2 1.5:4 2.5:6 ");
}

} // namespace

#include <thread>

namespace {

TEST(CalcTransformHelper, TwoThreadsComputeTwoDataSetsOfOneExpression)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    const int n = 2000;
    // Constant values of 1 and 3 over x steps of 1, so the totals tell at once if one thread's
    // rows got into the other's sum.
    FakeBundle first, second;
    first.columns.resize(2);
    second.columns.resize(2);
    for (int i = 0; i < n; ++i) {
        first.columns[0].emplace_back(double(i));
        first.columns[1].emplace_back(1.0);
        second.columns[0].emplace_back(double(i));
        second.columns[1].emplace_back(3.0);
    }
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo y, x;
    y.mInputIndex = 1;
    x.mInputIndex = 0;
    deps.append(y);
    deps.append(x);
    TransformTree t(FuncIntegral, {Ref(&data, 0), Ref(&data, 1)});
    // The threads share the tree with its helper, where both ask for their transform at about the
    // same time. The evaluator, the data set identifier and the bundle are separate for each
    // thread.
    auto run = [&](FakeBundle* bundle, double* last) {
        ZCalcEvaluator evaluator(false);
        const ExperimentUID set = QUuid::createUuid();
        for (int i = 0; i < n; ++i) {
            const ZCalcResultData r = evaluator.Evaluate(t.call.node, set, unsigned(i), 0, &deps, bundle, nullptr);
            // The first row has no area yet and reports no output, so it must not overwrite the
            // value.
            if (r.mStatus == 0)
                *last = r.mValue.GetNumber();
        }
    };
    double a = 0.0, b = 0.0;
    std::thread ta(run, &first, &a);
    std::thread tb(run, &second, &b);
    // The results are read after both joins, so the threads' writes are complete by then.
    ta.join();
    tb.join();
    // 2000 rows enclose 1999 intervals, giving 1999 for the first data set and 5997 for the
    // second.
    EXPECT_DOUBLE_EQ(a, double(n - 1));
    EXPECT_DOUBLE_EQ(b, 3.0 * (n - 1));
}

} // namespace

namespace {

// A run over many points reads the bundle ahead, block by block, and gives
// every point exactly what evaluating it alone gives, also where the
// smoothing transform reads points beyond the current block, and where a
// plain tree lets the run keep its context from point to point.
void ExpectRunEqualsPointByPoint(ASTNode* tree, ZCalcEvaluator& evaluator)
{
    // Of 700 rows, 680 have an x value.
    const int n = 700;
    FakeBundle bundle;
    bundle.columns.resize(2);
    for (int i = 0; i < n; ++i) {
        // Gaps at rows 5, 102, 199 and so on, so that some of them fall within smoothing windows.
        bundle.columns[1].push_back(i % 97 == 5 ? ZDataValue() : ZDataValue(std::sin(0.1 * i) * 3.0 + i % 7));
        // The independent column ends early: the run stops at its end.
        if (i < n - 20)
            bundle.columns[0].emplace_back(0.25 * i);
    }
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    deps.append(info);
    // Two identifiers for the same data, so the run cannot profit from transform state which the
    // single evaluations left behind.
    const ExperimentUID one = QUuid::createUuid(), run = QUuid::createUuid();
    std::vector<ZCalcResultData> expected;
    for (int i = 0; i < n; ++i) {
        expected.push_back(evaluator.Evaluate(tree, one, unsigned(i), 0, &deps, &bundle, nullptr));
        // The row that ends the data is kept in the list: statuses below 3 mean that the
        // evaluation goes on, even where a row was dropped.
        if (expected.back().mStatus >= 3)
            break;
    }
    // Rows 0 to 679 and the ending row 680, 681 in all. If this count were off, the comparison
    // below could pass on too few rows.
    ASSERT_EQ(expected.size(), size_t(n - 19));
    QVector<ZCalcResultData> results;
    results.append(ZCalcResultData()); // a run appends to what is there
    evaluator.EvaluatePoints(tree, run, 0, unsigned(n), 0, &deps, &bundle, nullptr, results);
    ASSERT_EQ(size_t(results.size()), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Shifted by one because of the entry that was there before the run.
        const ZCalcResultData& r = results[int(i) + 1];
        EXPECT_EQ(r.mStatus, expected[i].mStatus) << i;
        EXPECT_EQ(r.mX.GetState(), expected[i].mX.GetState()) << i;
        EXPECT_EQ(r.mX.GetNumber(), expected[i].mX.GetNumber()) << i;
        EXPECT_EQ(r.mValue.GetState(), expected[i].mValue.GetState()) << i;
        EXPECT_EQ(r.mValue.GetNumber(), expected[i].mValue.GetNumber()) << i;
    }
    // The run reports the end of the x column as its last result instead of just stopping.
    EXPECT_EQ(results.last().mStatus, ZCalcEvalStatus::NotFound);
}

TEST(CalcTransformHelper, ARunOfPointsEqualsPointByPoint)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    // A window of 7 reaches three points past its centre, so points at the end of a block need
    // values from the next one.
    TransformTree t(FuncSmooth, {Num(7.0), Ref(&data, 0)});
    ZCalcEvaluator evaluator(false);
    ExpectRunEqualsPointByPoint(t.call.node, evaluator);
}

TEST(CalcEvaluator, ARunOfPointsOfAPlainTreeEqualsPointByPoint)
{
    symbol data{};
    data.type = SymbolSensorMeasurement;
    // 2*y + y^2
    ASTNode* product = ZCalcNodeHelper::NewCalcNode(NodeMultiply, nullptr);
    product->left.node = Num(2.0);
    product->right.node = Ref(&data, 0);
    ASTNode* power = ZCalcNodeHelper::NewCalcNode(NodePower, nullptr);
    // A second node for the same symbol and dependency; sharing one node between two parents would
    // free it twice.
    power->left.node = Ref(&data, 0);
    power->right.node = Num(2.0);
    ASTNode* sum = ZCalcNodeHelper::NewCalcNode(NodeAdd, nullptr);
    sum->left.node = product;
    sum->right.node = power;
    ZCalcEvaluator evaluator(false);
    ExpectRunEqualsPointByPoint(sum, evaluator);
    // A model's value evaluated afterwards reads no data of the run.
    data.value = 3.0;
    // This form gets a value in place of a data row. With 0.5 the result is 1 + 0.25 = 1.25, while
    // the symbol's own 3 would give 6 + 9 = 15, so the test shows which one the references take.
    const ZCalcResultData after = evaluator.Evaluate(sum, ZDataValue(0.5));
    EXPECT_EQ(after.mStatus, ZCalcEvalStatus::Value);
    EXPECT_EQ(after.mValue.GetNumber(), 2.0 * 0.5 + 0.5 * 0.5);
    ZCalcNodeHelper::RecFreeCalcNode(sum);
}

} // namespace

#include "Evaluation/ZCalcWorkerState.h"

#include <cstring>

namespace {

// The arguments are made by a function because a tree owns its nodes: the table is used for many
// tests, and each one needs new nodes tied to its own symbols.
struct WorkerTransformCase
{
    const char* name;
    FuncType type;
    // The arguments, given the data symbol y (dependency 0) and the symbol x (dependency 1).
    std::function<std::vector<ASTNode*>(symbol*, symbol*)> arguments;
};

// Lets the test framework print the case by name when a test fails.
std::ostream& operator<<(std::ostream& os, const WorkerTransformCase& c) { return os << c.name; }

// Chosen for different kinds of state: windows reaching ahead, running totals, rows that are
// dropped, filters that answer once in several rows and looks back at earlier rows. The case
// smooth(12, y*2) also has an argument that must be calculated before it can be smoothed.
const WorkerTransformCase kWorkerTransforms[] = {
    {"smooth(7, y)", FuncSmooth, [](symbol* y, symbol*) { return std::vector<ASTNode*>{Num(7.0), Ref(y, 0)}; }},
    {"smooth(12, y*2)", FuncSmooth,
     [](symbol* y, symbol*) {
         ASTNode* product = ZCalcNodeHelper::NewCalcNode(NodeMultiply, nullptr);
         product->left.node = Ref(y, 0);
         product->right.node = Num(2.0);
         return std::vector<ASTNode*>{Num(12.0), product};
     }},
    {"derivative(5, y, x)", FuncDerivative,
     [](symbol* y, symbol* x) { return std::vector<ASTNode*>{Num(5.0), Ref(y, 0), Ref(x, 1)}; }},
    {"derivative(2, y, x)", FuncDerivative,
     [](symbol* y, symbol* x) { return std::vector<ASTNode*>{Num(2.0), Ref(y, 0), Ref(x, 1)}; }},
    // Wider than the derivative calculator's window: point by point.
    {"derivative(200, y, x)", FuncDerivative,
     [](symbol* y, symbol* x) { return std::vector<ASTNode*>{Num(200.0), Ref(y, 0), Ref(x, 1)}; }},
    {"integral(y, x)", FuncIntegral, [](symbol* y, symbol* x) { return std::vector<ASTNode*>{Ref(y, 0), Ref(x, 1)}; }},
    {"filter(0, 5, y)", FuncFilter,
     [](symbol* y, symbol*) { return std::vector<ASTNode*>{Num(0.0), Num(5.0), Ref(y, 0)}; }},
    {"singleSum(y)", FuncSingleSum, [](symbol* y, symbol*) { return std::vector<ASTNode*>{Ref(y, 0)}; }},
    {"stddev(y)", FuncStdDev, [](symbol* y, symbol*) { return std::vector<ASTNode*>{Ref(y, 0)}; }},
    {"avgfilter(3, y)", FuncAvgFilter, [](symbol* y, symbol*) { return std::vector<ASTNode*>{Num(3.0), Ref(y, 0)}; }},
    {"previous(2, y)", FuncPrevious, [](symbol* y, symbol*) { return std::vector<ASTNode*>{Num(2.0), Ref(y, 0)}; }},
};

// Compares bits, so equal NaN values count as the same and 0 differs from -0; the == operator
// would do the opposite in both cases.
bool SameValue(const ZDataValue& a, const ZDataValue& b)
{
    const double x = a.GetNumber(), y = b.GetNumber();
    return a.GetState() == b.GetState() && std::memcmp(&x, &y, sizeof x) == 0;
}

// Parameterised by the transform and by the number of points asked for in one run.
class WorkerTransformTest : public ::testing::TestWithParam<std::tuple<WorkerTransformCase, unsigned int>>
{
};

// A transform that ends the tree, computed by a worker run by run (the
// arguments by the block program, the points handed to the transform a block
// at a time), gives every point what evaluating it alone gives: status, x and
// value to the bit. The data hold gaps and preview values; the x column ends
// early, which ends the runs there.
TEST_P(WorkerTransformTest, EqualsPointByPoint)
{
    const WorkerTransformCase& c = std::get<0>(GetParam());
    const unsigned int runLength = std::get<1>(GetParam());
    symbol y{}, x{};
    y.type = SymbolSensorMeasurement;
    x.type = SymbolSensorMeasurement;
    TransformTree t(c.type, c.arguments(&y, &x));
    ASSERT_TRUE(t.helper->IsComplete());
    const unsigned int n = 1500;
    FakeBundle bundle;
    bundle.columns.resize(2);
    for (unsigned int i = 0; i < n; ++i) {
        // The gap is tested first and wins where both patterns meet: row 17 leaves 4 when divided
        // by 13, yet it is empty and has no attributes.
        ZDataValue v(std::sin(0.05 * i) * 3.0 + i % 7);
        if (i % 211 == 17)
            v = ZDataValue();
        else if (i % 13 == 4)
            v = ZDataValue(0x400u | 0x100u, v.GetNumber());
        bundle.columns[1].push_back(v);
        // The x steps are uneven, 0.26 or 0.23, so a slope or an area computed with a fixed step
        // would be wrong. They stay positive, and x ends after 1470 rows.
        if (i < n - 30)
            bundle.columns[0].emplace_back(0.25 * i + (i % 3) * 0.01);
    }
    // Appending copies the entry, so one variable can serve for both: first y from column 1, then
    // x from column 0.
    QList<ZExpressionDataDependencyInfo> deps;
    ZExpressionDataDependencyInfo info;
    info.mInputIndex = 1;
    deps.append(info);
    info.mInputIndex = 0;
    deps.append(info);
    ZCalcEvaluator evaluator(false);
    // Done once and before both kinds of evaluation, so they work on the same prepared tree.
    evaluator.CacheConstantSubtrees(t.call.node);
    // Separate identifiers give the single points and the runs a transform state of their own, so
    // neither continues the other's.
    const ExperimentUID one = QUuid::createUuid(), runs = QUuid::createUuid();
    std::vector<ZCalcResultData> expected;
    for (unsigned int i = 0; i < n; ++i) {
        expected.push_back(evaluator.Evaluate(t.call.node, one, i, 0, &deps, &bundle, nullptr));
        // Dropped rows (1) and single-value answers (2) do not stop the loop; the first status
        // from 3 up does and is itself kept for comparison.
        if (expected.back().mStatus >= 3)
            break;
    }
    // One worker for all runs, so state carried from run to run is tested along with the values.
    ZCalcWorkerState worker;
    std::vector<ZCalcResultData> got;
    for (unsigned int first = 0; first < n;) {
        QVector<ZCalcResultData> run;
        evaluator.EvaluatePoints(t.call.node, runs, first, std::min(runLength, n - first), 0, &deps, &bundle, nullptr,
                                 run, &worker);
        // An empty run would leave first where it is and repeat without end, so the test stops
        // here.
        ASSERT_FALSE(run.isEmpty());
        // Checked after each run: without a compiled program, equal results would say nothing
        // about the block by block calculation.
        EXPECT_TRUE(ZCalcBlockProgram::Of(worker).IsCompiled());
        got.insert(got.end(), run.begin(), run.end());
        // Moves on by what was delivered, which can be less than what was asked for once x ends.
        first += unsigned(run.size());
        if (run.last().mStatus >= 3)
            break;
    }
    // Both lists must end at the same row, and the indexing below depends on it.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(got[i].mStatus, expected[i].mStatus) << i;
        ASSERT_TRUE(SameValue(got[i].mX, expected[i].mX)) << i << ": " << got[i].mX.GetNumber() << " vs "
                                                          << expected[i].mX.GetNumber();
        ASSERT_TRUE(SameValue(got[i].mValue, expected[i].mValue))
            << i << ": " << got[i].mValue.GetNumber() << " vs " << expected[i].mValue.GetNumber();
    }
}

// 11 transforms times 5 run lengths, 55 tests. The lengths go from single points through short
// runs to one slightly longer than a block, which leaves a remainder of 7 points, and to all 1500
// points at once.
INSTANTIATE_TEST_SUITE_P(Transforms, WorkerTransformTest,
                         ::testing::Combine(::testing::ValuesIn(kWorkerTransforms),
                                            ::testing::Values(1u, 3u, 100u, ZCalcBlockProgram::kBlockPoints + 7, 1500u)));

} // namespace
