// "2*sin(x)+x^2" over one million x: the calculator's evaluator beside
// muparser's per-point Eval() and its bulk Eval(results, n), and beside a
// hand-written loop.
#include "../../tests/fakes/repository/FakeBundle.h"
#include "BenchCompare.h"
#include "SinSquareBaselines.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/ZDataBlock.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Symbols/ZCalcContainerManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// The text is fixed here for the parser only. Identical writes the same sum out in C++ and the
// baselines are separate functions, so changing the formula means changing those as well.
const char* const kExpression = "2*sin(x)+x^2";
const int kPoints = 1000000;

const std::vector<double>& Inputs()
{
    static const std::vector<double> xs = [] {
        std::vector<double> v(kPoints);
        // The grid runs evenly from -10 up to, but not including, 10: i = 0 gives -10, i = 500000
        // gives 0 and i = 999999 gives 9.99998.
        for (int i = 0; i < kPoints; ++i)
            v[i] = -10.0 + 20.0 * double(i) / kPoints;
        return v;
    }();
    return xs;
}

// Matches by symbol address, not by name, so x must be the symbol the parse resolved to. A null
// node ends the walk, which lets the constructor pass a null root after a failed parse.
void MarkDataReferences(ASTNode* node, const symbol* x)
{
    if (!node)
        return;
    const NodeType type = NodeType(node->nodeType);
    // A reference has to be handled before any child is followed: its left holds a symbol, while
    // left.node may be read only where UsesLeftNode says so.
    if (type == NodeReference) {
        if (node->left.sym == x) {
            node->evalState = EvalDataDependent;
            node->inputIndex = 0;
        }
        return;
    }
    if (IsConstantOrRef(type))
        return;
    // x stands twice in the expression, once under sin and once under the power, so both sides are
    // searched. A reference left unmarked would not be tied to the input values.
    if (UsesLeftNode(type))
        MarkDataReferences(node->left.node, x);
    if (UsesRightNode(node))
        MarkDataReferences(node->right.node, x);
}

// The expression parsed the way the calculation manager prepares its parser,
// with x a measurement the expression depends on (read as the independent
// value of a model, or from the bundle for a data set).
struct OstranaExpression
{
    // The order counts: the scopes exist before anything is put into them, x is in the calculation
    // scope before the text is parsed, and the marking comes last because it needs the finished
    // tree.
    OstranaExpression()
    {
        parser.SetFunctionInfo(&functions);
        ZCalcContainerManager* manager = parser.PrepareContainerManager();
        manager->CreateCalculationContainer(ScopeGlobal, false);
        manager->CreateCalculationContainer(ScopeCalculation, true);
        parser.AddStandardFunctions();
        parser.SetFunctionDisabled(FuncNeg, true);
        parser.SetCurrentScope(ScopeCalculation);
        // The pointer is kept because MarkDataReferences compares the tree's symbols with it.
        symbol* x = manager->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
        x->type = SymbolSensorMeasurement;
        parser.ClearParseState();
        parser.ParseFromString(kExpression, false);
        ZCalcExpression* e = parser.GetStagedExpression();
        // Without a staged expression, or with an invalid one, root stays null. The "parses" check
        // reports exactly that.
        root = e && IsValidExpression(ExpressionValidity(e->GetResultInfo().validity)) ? e->GetRootNode() : nullptr;
        MarkDataReferences(root, x);
        ZExpressionDataDependencyInfo info;
        // The references carry inputIndex 0, the place of this single entry in dependencies; the
        // entry in turn names input 1, the column where ColumnBundle keeps x.
        info.mInputIndex = 1;
        dependencies.append(info);
    }

    // Declared before the parser and so destroyed after it, since the parser is handed this
    // object's address.
    ZCalcFunctionInfo functions;
    ZCalcParser parser;
    // Points into the expression obtained from the parser and is not freed here, so it is used
    // only while the parser lives.
    ASTNode* root = nullptr;
    ZCalcEvaluator evaluator{false};
    QList<ZExpressionDataDependencyInfo> dependencies;
};

// Parsed on the first call and then shared by the checks and the timed runs, so later calls
// measure evaluation without parsing.
OstranaExpression& Ostrana()
{
    static OstranaExpression e;
    return e;
}

// The doubles are wrapped once and kept, so that later calls of EvaluateOstrana do not pay for the
// conversion.
const std::vector<ZDataValue>& InputValues()
{
    static const std::vector<ZDataValue> values(Inputs().begin(), Inputs().end());
    return values;
}

// A model's values at many x in one call.
void EvaluateOstrana(std::vector<double>& out)
{
    OstranaExpression& e = Ostrana();
    // Kept between calls, so only the first one allocates. The copy into out below is repeated
    // each time and counts as part of the evaluator's run; out must already hold kPoints elements.
    static std::vector<ZDataValue> values(kPoints);
    e.evaluator.EvaluateValues(e.root, InputValues().data(), unsigned(kPoints), values.data());
    for (int i = 0; i < kPoints; ++i)
        out[i] = values[size_t(i)].GetNumber();
}

// The same one x at a time.
void EvaluateOstranaPointByPoint(std::vector<double>& out)
{
    OstranaExpression& e = Ostrana();
    const std::vector<double>& xs = Inputs();
    // Each x is wrapped and passed with the root in a call of its own, so the cost per call shows
    // up here a million times, where EvaluateOstrana has it once.
    for (int i = 0; i < kPoints; ++i)
        out[i] = e.evaluator.Evaluate(e.root, ZDataValue(xs[i])).mValue.GetNumber();
}

void EvaluateMuparser(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByMuparser(Inputs(), out);
}

void EvaluateMuparserBulk(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByMuparserBulk(Inputs(), out);
}

void EvaluateByHand(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByHand(Inputs(), out);
}

// A calculation bundle over two columns: the point times and the x values.
class ColumnBundle : public FakeBundle
{
public:
    // Fills both columns to the same length, so that row i pairs time 0.001 * i with Inputs()[i].
    // The last time is 999.999. The x values must stay in column 1 to agree with mInputIndex.
    ColumnBundle()
    {
        const std::vector<double>& xs = Inputs();
        columns.resize(2);
        for (int i = 0; i < kPoints; ++i) {
            columns[0].emplace_back(0.001 * i);
            columns[1].emplace_back(xs[i]);
        }
    }
    // Its values where they lie, as a storage of the repository hands over its records.
    ZData::DataError::Enum ReadDataBlocksFromInput(ZData::ZInputIndex input, unsigned int first, unsigned int& count,
                                                   ZDataBlockSink& sink) const override
    {
        // The input number is tested first because columns[input] may be indexed only after that.
        // A start at or past the column's end gets the same error as an unknown input, with count
        // set to 0.
        if (input >= columns.size() || first >= columns[input].size()) {
            count = 0;
            return ZData::DataError::InputIndexInvalid;
        }
        const std::vector<ZDataValue>& column = columns[input];
        // first is below the size here, so the subtraction cannot wrap. A request for 1000 rows
        // from row 999900 is cut to 100, and the caller learns that through count.
        count = std::min(count, unsigned(column.size()) - first);
        // The pointer leads into columns, which is filled in the constructor and not resized here
        // afterwards, so it stays valid as long as the bundle.
        sink.Take(ZDataBlock::OfValues(column.data() + first, count));
        return ZData::DataError::NoError;
    }
};

ColumnBundle& Bundle()
{
    static ColumnBundle bundle;
    return bundle;
}

const ExperimentUID kDataSet = QUuid("{0f6e4c1a-3b55-4a8e-9a51-6d2c1b7e0b11}");

// The points of a data set in one run, the way a calculation thread computes a range.
void EvaluateDataSetOstrana(std::vector<double>& out)
{
    OstranaExpression& e = Ostrana();
    // The worker state and the three buffers outlive the call, so a repeated run reuses their
    // memory and does not time its allocation.
    static ZCalcWorkerState worker;
    static std::vector<int> statuses(kPoints);
    static std::vector<ZDataValue> xs(kPoints);
    static std::vector<ZDataValue> values(kPoints);
    ZCalcPointsOutput points;
    // The output struct is given bare pointers to three parallel arrays; each needs room for all
    // kPoints rows requested below.
    points.mStatuses = statuses.data();
    points.mXs = xs.data();
    points.mValues = values.data();
    const unsigned int n = e.evaluator.EvaluatePoints(e.root, kDataSet, 0, unsigned(kPoints), 0, &e.dependencies,
                                                      &Bundle(), nullptr, points, &worker);
    // n can be smaller than the number asked for. The rest of out is then left as it was: zeros in
    // the check, which do not match the baseline near x = 10, where the sum is close to 99.
    for (unsigned int i = 0; i < unsigned(kPoints) && i < n; ++i)
        out[i] = values[i].GetNumber();
}

// The gap from |v| to the next larger double: 2^-46 for 100, and the smallest subnormal for 0.
// Taking the absolute value first makes the gap the same for both signs.
double Ulp(double v)
{
    v = std::fabs(v);
    return std::nextafter(v, HUGE_VAL) - v;
}

// The calculator keeps the C library's pow(x, 2), which is not always x*x:
// the two may part by one unit in the last place of x², and the sum then
// rounds once more.
bool Compare(const char* what, const std::vector<double>& ours, const std::vector<double>& base)
{
    const std::vector<double>& xs = Inputs();
    for (int i = 0; i < kPoints; ++i) {
        const double x = xs[i];
        // The two allowances are added. At x = -10, x² is 100 and the sum about 101.09; both have
        // a gap of 2^-46, so a difference of up to 2^-45, about 2.8e-14, passes.
        if (std::fabs(ours[i] - base[i]) > Ulp(x * x) + Ulp(base[i])) {
            std::fprintf(stderr, "%s: x=%.17g gives %.17g, baseline %.17g\n", what, x, ours[i], base[i]);
            return false;
        }
    }
    return true;
}

// The same sum with the C library's pow: the evaluator must give it bit for bit.
bool Identical(const char* what, const std::vector<double>& ours)
{
    // Read through a volatile, the exponent is unknown to the compiler, which therefore cannot
    // turn pow(x, 2) into x * x. That replacement would defeat the comparison bit for bit.
    volatile double two = 2.0;
    const double exponent = two;
    const std::vector<double>& xs = Inputs();
    for (int i = 0; i < kPoints; ++i) {
        const double x = xs[i];
        const double expected = 2.0 * std::sin(x) + std::pow(x, exponent);
        // Comparing bytes is stricter than ==: it also tells 0.0 from -0.0.
        if (std::memcmp(&expected, &ours[i], sizeof expected) != 0) {
            std::fprintf(stderr, "%s: x=%.17g gives %.17g, expected %.17g\n", what, x, ours[i], expected);
            return false;
        }
    }
    return true;
}

} // namespace

OSTRANA_BENCH_CHECK("Eval2SinXPlusX2 parses")
{
    return Ostrana().root != nullptr;
}

OSTRANA_BENCH_CHECK("Eval2SinXPlusX2 equals muparser")
{
    std::vector<double> ours(kPoints), base(kPoints);
    EvaluateOstrana(ours);
    EvaluateMuparser(base);
    return Compare("muparser", ours, base);
}

OSTRANA_BENCH_CHECK("Eval2SinXPlusX2 equals muparser's bulk mode")
{
    std::vector<double> ours(kPoints), base(kPoints);
    EvaluateOstrana(ours);
    EvaluateMuparserBulk(base);
    return Compare("muparser bulk", ours, base);
}

OSTRANA_BENCH_CHECK("Eval2SinXPlusX2 equals the hand loop")
{
    std::vector<double> ours(kPoints), base(kPoints);
    EvaluateOstrana(ours);
    EvaluateByHand(base);
    // Compare allows for the difference between x * x and pow; Identical then allows none, against
    // the sum that uses pow.
    return Compare("hand loop", ours, base) && Identical("hand loop with pow", ours);
}

OSTRANA_BENCH_CHECK("Eval2SinXPlusX2 one x at a time equals the block")
{
    std::vector<double> ours(kPoints), single(kPoints);
    EvaluateOstrana(ours);
    EvaluateOstranaPointByPoint(single);
    // The first test ties the single calls to the C library's result, the second ties them to the
    // block's result over all kPoints doubles.
    return Identical("point by point", single) && std::memcmp(ours.data(), single.data(), kPoints * sizeof(double)) == 0;
}

// Takes the route through the bundle and the dependency list, so a wrong column or input number
// would show here and not in the checks on EvaluateValues.
OSTRANA_BENCH_CHECK("EvalDataSet2SinXPlusX2 equals the hand loop")
{
    std::vector<double> ours(kPoints), base(kPoints);
    EvaluateDataSetOstrana(ours);
    EvaluateByHand(base);
    return Compare("data set", ours, base) && Identical("data set with pow", ours);
}

namespace {

// RegisterBenchmark hands evaluate on to TimeVectorFill as an extra argument, so one timing
// function serves all the variants.
void Register(const char* name, void (*evaluate)(std::vector<double>&))
{
    benchmark::RegisterBenchmark(name, OstranaBench::TimeVectorFill<kPoints>, evaluate)->Unit(benchmark::kMillisecond);
}

// The value itself is not used: initialising it runs the registrations before main.
// EvaluateOstrana is registered under three prefixes so that each baseline has a partner of the
// same name to be compared with.
const bool kRegistered = [] {
    Register("Eval2SinXPlusX2_vsMuparser/Baseline", EvaluateMuparser);
    Register("Eval2SinXPlusX2_vsMuparser/Ostrana", EvaluateOstrana);
    Register("Eval2SinXPlusX2_vsMuparserBulk/Baseline", EvaluateMuparserBulk);
    Register("Eval2SinXPlusX2_vsMuparserBulk/Ostrana", EvaluateOstrana);
    Register("Eval2SinXPlusX2_vsHandLoop/Baseline", EvaluateByHand);
    Register("Eval2SinXPlusX2_vsHandLoop/Ostrana", EvaluateOstrana);
    Register("Eval2SinXPlusX2PointByPoint_vsMuparser/Baseline", EvaluateMuparser);
    Register("Eval2SinXPlusX2PointByPoint_vsMuparser/Ostrana", EvaluateOstranaPointByPoint);
    Register("EvalDataSet2SinXPlusX2_vsHandLoop/Baseline", EvaluateByHand);
    Register("EvalDataSet2SinXPlusX2_vsHandLoop/Ostrana", EvaluateDataSetOstrana);
    return true;
}();

} // namespace
