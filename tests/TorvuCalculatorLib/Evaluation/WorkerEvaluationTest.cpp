// Runs of points as a calculation worker evaluates them: the bundle read a
// block at a time, the tree and the process's random generator left alone.
#include "FakeBundle.h"

#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Checks that evaluating a run of points with a ZCalcWorkerState gives what single evaluations
// give, while the data is read in blocks. Small expression trees are built by hand from the node
// helpers, and RangeBundle serves their data from memory while counting the reads. The comparing
// tests first cache the constant subtrees, then call Evaluate point by point for reference values,
// and only then run EvaluatePoints over the same tree and bundle. Others check how a run stops,
// that the tree keeps its state and that the process's random generator is not advanced.
const unsigned int kNoIndependent = 0xFFFFFFFFu;

// Column 0 the independent values, column 1 the data; range reads give at
// most mRangeCap values and are counted apart from single reads.
class RangeBundle : public FakeBundle
{
public:
    // Data values lie between -4 and 8, so expressions meet both signs. Indices 7, 68, 129 and so
    // on hold a default ZDataValue, which puts points without a real number inside the runs.
    explicit RangeBundle(int n)
    {
        columns.resize(2);
        for (int i = 0; i < n; ++i) {
            columns[0].emplace_back(0.5 * i);
            columns[1].push_back(i % 61 == 7 ? ZDataValue() : ZDataValue(std::cos(0.03 * i) * 4.0 + i % 5));
        }
    }
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int index,
                                            ZDataValue& value) const override
    {
        ++singleReads;
        return FakeBundle::GetDataFromInput(input, index, value);
    }
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(ZData::ZInputIndex input, unsigned int first,
                                                        unsigned int count,
                                                        QVector<ZDataValue>& values) const override
    {
        ++rangeReads;
        // The hook runs before the bounds check and before values are handed over, so a test can
        // change something while a given block is being read.
        if (onRange)
            onRange(first);
        // Must come before the subtraction below: with first past the end, the unsigned difference
        // would wrap to a huge count.
        if (input >= columns.size() || first >= columns[input].size())
            return ZData::DataError::InvalidIndex;
        // The smallest of three limits wins: in a column of 700 values, a read of 100 from 650
        // gives 50, and with mRangeCap at 40 it gives 40.
        const unsigned int n = std::min({count, mRangeCap, unsigned(columns[input].size()) - first});
        for (unsigned int i = 0; i < n; ++i)
            values.append(columns[input][first + i]);
        // A read cut short still reports NoError, so the caller has to learn from the number of
        // values how far it got.
        return ZData::DataError::NoError;
    }
    // The largest unsigned value, so by default the cap does not shorten a read.
    unsigned int mRangeCap = 0xFFFFFFFFu;
    // The counters are mutable because the overridden read methods are const.
    mutable std::atomic<int> singleReads{0};
    mutable std::atomic<int> rangeReads{0};
    std::function<void(unsigned int)> onRange;
};

// A unary node leaves right null. The children belong to the new node and are freed with the tree,
// so a node must not be placed under two parents.
ASTNode* Node(NodeType type, ASTNode* left, ASTNode* right = nullptr)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(type, nullptr);
    n->left.node = left;
    n->right.node = right;
    return n;
}

ASTNode* Num(double v)
{
    // The number is kept in left itself, so code walking a tree must not take left of a NodeNumber
    // for a child.
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    n->left.number = v;
    return n;
}

ASTNode* Data(symbol* s)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    n->left.sym = s;
    n->evalState = EvalDataDependent;
    // This is a position in the dependencies list, not a bundle column: entry 0 there has
    // mInputIndex 1, so the value comes from column 1.
    n->inputIndex = 0;
    return n;
}

ASTNode* Call(symbol* function, ASTNode* argument)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    // The function's symbol sits in left and only right is a child node; argument is null for a
    // function without arguments, as with random().
    n->left.sym = function;
    n->right.node = argument;
    return n;
}

// 2*sin(A) + (-(3+4) * |A| + random())
struct WorkerTree
{
    WorkerTree()
    {
        data.type = SymbolSensorMeasurement;
        sine.type = SymbolFunction;
        sine.funcType = FuncSin;
        random.type = SymbolFunction;
        random.funcType = FuncRandom;
        // Also kept as a pointer so that a test can look at the cached 3+4 directly; the node is
        // owned by the tree under root.
        constant = Node(NodeParentheses, Node(NodeAdd, Num(3.0), Num(4.0)));
        // The random call is the right child of the right-hand sum, a place PlainTree relies on
        // when it replaces it.
        root = Node(NodeAdd, Node(NodeMultiply, Num(2.0), Call(&sine, Data(&data))),
                    Node(NodeAdd, Node(NodeMultiply, Node(NodeNegate, constant), Node(NodeAbsoluteValue, Data(&data))),
                         Call(&random, nullptr)));
        ZExpressionDataDependencyInfo info;
        info.mInputIndex = 1;
        dependencies.append(info);
    }
    // The nodes go while the symbols they point to still exist, since members are destroyed after
    // the destructor's body.
    ~WorkerTree() { ZCalcNodeHelper::RecFreeCalcNode(root); }
    // Every node's state and cached bits, in a fixed walk order.
    std::vector<unsigned long long> Snapshot() const
    {
        std::vector<unsigned long long> out;
        std::function<void(const ASTNode*)> walk = [&](const ASTNode* n) {
            if (!n)
                return;
            unsigned long long bits = 0;
            // Taking the bits instead of the double lets two equal NaNs compare equal and tells
            // 0.0 from -0.0.
            std::memcpy(&bits, &n->value, sizeof bits);
            out.push_back(n->evalState);
            out.push_back(bits);
            // References and numbers are leaves: their left holds a symbol or a number, and
            // following it as a node would read a wrong pointer.
            if (n->nodeType != NodeReference && n->nodeType != NodeNumber) {
                // For a function call left is the symbol, so only the argument on the right is
                // walked.
                if (n->nodeType != NodeFunctionCall)
                    walk(n->left.node);
                walk(n->right.node);
            }
        };
        walk(root);
        return out;
    }
    symbol data{};
    symbol sine{};
    symbol random{};
    ASTNode* constant = nullptr;
    ASTNode* root = nullptr;
    QList<ZExpressionDataDependencyInfo> dependencies;
};

// Without the random term: the value the same at every evaluation.
struct PlainTree : WorkerTree
{
    // Frees the random call and puts 0.5 in its place, giving 2*sin(A) - 7*|A| + 0.5. The base
    // destructor frees the new leaf along with the rest.
    PlainTree()
    {
        ASTNode* sum = root->right.node;
        ZCalcNodeHelper::RecFreeCalcNode(sum->right.node);
        sum->right.node = Num(0.5);
    }
};

struct RunCase
{
    unsigned int first;
    unsigned int count;
    unsigned int rangeCap;
};

class WorkerRunTest : public ::testing::TestWithParam<RunCase>
{
};

const unsigned int kBlock = ZCalcBlockProgram::kBlockPoints;

// Block edges: a run just under, on and over one block, over two, and runs
// starting inside a block; a bundle whose range reads stop short is read
// value by value for the rest.
TEST_P(WorkerRunTest, EqualsPointByPointAndReadsEachInputOncePerBlock)
{
    const RunCase c = GetParam();
    PlainTree t;
    // Long enough for the run from 300: its 2*kBlock+1 points end at index 2*kBlock+300, so the
    // data does not run out there.
    RangeBundle bundle(int(3 * kBlock) + 400);
    bundle.mRangeCap = c.rangeCap;
    const ExperimentUID set = QUuid::createUuid();
    ZCalcEvaluator evaluator(false);
    evaluator.CacheConstantSubtrees(t.root);
    std::vector<ZCalcResultData> expected;
    for (unsigned int i = c.first; i < c.first + c.count; ++i)
        expected.push_back(evaluator.Evaluate(t.root, set, i, 0, &t.dependencies, &bundle, nullptr));

    // The reference loop above has read the bundle too; without the reset its reads would be
    // counted as the worker's.
    bundle.singleReads = 0;
    bundle.rangeReads = 0;
    ZCalcWorkerState worker;
    QVector<ZCalcResultData> results;
    evaluator.EvaluatePoints(t.root, set, c.first, c.count, 0, &t.dependencies, &bundle, nullptr, results, &worker);
    ASSERT_EQ(size_t(results.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(results[int(i)].mStatus, expected[i].mStatus) << c.first + i;
        EXPECT_EQ(results[int(i)].mX.GetNumber(), expected[i].mX.GetNumber()) << c.first + i;
        EXPECT_EQ(results[int(i)].mValue.GetState(), expected[i].mValue.GetState()) << c.first + i;
        EXPECT_EQ(results[int(i)].mValue.GetNumber(), expected[i].mValue.GetNumber()) << c.first + i;
    }
    // Rounds up: kBlock+1 points make 2 blocks. Blocks are counted from the run's first point, so
    // kBlock points starting at 100 are one block, not two.
    const int blocks = int((c.count + kBlock - 1) / kBlock);
    // One range read for the independent column and one for the data, although A stands twice in
    // the tree. A read that stops short is not repeated as a range, so the count holds for the
    // capped case too.
    EXPECT_EQ(bundle.rangeReads, 2 * blocks);
    if (c.rangeCap == 0xFFFFFFFFu)
        EXPECT_EQ(bundle.singleReads, 0);
    else
        EXPECT_GT(bundle.singleReads, 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WorkerRunTest,
                         ::testing::Values(RunCase{0, kBlock - 1, 0xFFFFFFFFu}, RunCase{0, kBlock, 0xFFFFFFFFu},
                                           RunCase{0, kBlock + 1, 0xFFFFFFFFu}, RunCase{0, 2 * kBlock + 1, 0xFFFFFFFFu},
                                           RunCase{100, kBlock, 0xFFFFFFFFu}, RunCase{300, 2 * kBlock + 1, 0xFFFFFFFFu},
                                           RunCase{10, 600, 100}));

TEST(WorkerEvaluation, AStopEndsTheRunAfterThePointBeingComputed)
{
    PlainTree t;
    RangeBundle bundle(int(2 * kBlock) + 200);
    std::atomic<bool> running{true};
    // Told to stop while the second block is read, before its first point.
    bundle.onRange = [&](unsigned int first) {
        if (first == kBlock)
            running = false;
    };
    ZCalcWorkerState worker;
    // The worker is given the flag's address, so running is declared before it and outlives it.
    worker.WatchRunFlag(&running);
    ZCalcEvaluator evaluator(false);
    QVector<ZCalcResultData> results;
    evaluator.EvaluatePoints(t.root, QUuid::createUuid(), 0, 2 * kBlock, 0, &t.dependencies, &bundle, nullptr,
                             results, &worker);
    // The first block is complete. The flag drops while the second is read, and its first point is
    // still finished before the run ends, hence one more result.
    EXPECT_EQ(results.size(), int(kBlock) + 1);
}

// Several workers may evaluate one tree at once: a worker writes nothing into
// it, whether or not the owner's thread cached its constant parts before.
class WorkerTreeTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(WorkerTreeTest, AWorkerLeavesTheTreeAsItFoundIt)
{
    const bool cachedByOwner = GetParam();
    WorkerTree t;
    RangeBundle bundle(700);
    if (cachedByOwner) {
        ZCalcEvaluator owner(false);
        owner.CacheConstantSubtrees(t.root);
        // Caching marks the parenthesised 3+4 as evaluated with value 7, while the root depends on
        // data and must stay unevaluated.
        EXPECT_EQ(t.constant->evalState, uint32_t(EvalEvaluated));
        EXPECT_EQ(t.constant->value, 7.0);
        EXPECT_NE(t.root->evalState, uint32_t(EvalEvaluated));
    }
    // Taken after the owner's caching, so a difference later can only come from the worker's run.
    // In the uncached case it also shows that the worker does not cache constants in the tree.
    const std::vector<unsigned long long> before = t.Snapshot();

    ZCalcWorkerState worker;
    ZCalcEvaluator evaluator(false);
    QVector<ZCalcResultData> results;
    evaluator.EvaluatePoints(t.root, QUuid::createUuid(), 0, 700, 0, &t.dependencies, &bundle, nullptr, results,
                             &worker);
    ASSERT_EQ(results.size(), 700);
    EXPECT_EQ(t.Snapshot(), before);
    for (int i = 0; i < results.size(); ++i) {
        const ZDataValue a = bundle.columns[1][size_t(i)];
        // Points such as 7 and 68 have no real input, so the formula below does not apply to them.
        if (!a.IsReal())
            continue;
        const double a0 = a.GetNumber();
        // Subtracting the part that can be computed here leaves the random term, which must lie
        // between 0 and 1; the 1e-9 allows for rounding.
        const double rest = results[i].mValue.GetNumber() - (2.0 * std::sin(a0) - 7.0 * std::fabs(a0));
        ASSERT_GE(rest, -1e-9) << i;
        ASSERT_LE(rest, 1.0 + 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(OwnerCache, WorkerTreeTest, ::testing::Bool());

TEST(WorkerEvaluation, AWorkersRandomValuesComeFromItsOwnSequence)
{
    WorkerTree t;
    RangeBundle bundle(300);
    srand(4711);
    // Seeding, drawing once and seeding again tells which value rand() must give at the end if
    // nothing else has drawn from it.
    const int next = rand();
    srand(4711);
    // Two workers started in the same second draw the same sequence, however they interleave.
    std::vector<double> first, second;
    // The two workers are only comparable if the clock's second did not change during the attempt.
    // An attempt that crossed a second is dropped, and if all three do, first stays empty and the
    // size check fails.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t began = time(nullptr);
        ZCalcWorkerState a, b;
        ZCalcEvaluator evaluator(false);
        QVector<ZCalcResultData> ra, rb;
        // Six calls of 50 points append to the same results, 300 in all. Both workers live across
        // the calls, so each carries on its own random sequence while the other draws in between.
        for (unsigned int from = 0; from < 300; from += 50) {
            evaluator.EvaluatePoints(t.root, QUuid::createUuid(), from, 50, kNoIndependent, &t.dependencies, &bundle,
                                     nullptr, ra, &a);
            evaluator.EvaluatePoints(t.root, QUuid::createUuid(), from, 50, kNoIndependent, &t.dependencies, &bundle,
                                     nullptr, rb, &b);
        }
        if (time(nullptr) != began)
            continue;
        first.clear();
        second.clear();
        for (const ZCalcResultData& r : ra)
            first.push_back(r.mValue.GetNumber());
        for (const ZCalcResultData& r : rb)
            second.push_back(r.mValue.GetNumber());
        break;
    }
    ASSERT_EQ(first.size(), 300u);
    EXPECT_EQ(first, second);
    // The process's generator was not drawn from.
    EXPECT_EQ(rand(), next);
}

// Trees built from the data symbol A (input 1), the symbol B whose input is
// missing (its reads fail and give its value) and the functions.
struct BlockTree
{
    BlockTree()
    {
        a.type = SymbolSensorMeasurement;
        b.type = SymbolSensorMeasurement;
        b.value = 1.25;
        y.type = SymbolCalculatedMeasurement;
        // A marker value: the case that assigns to y must leave it at -9, which the test checks
        // after the run.
        y.value = -9.0;
        ZExpressionDataDependencyInfo info;
        info.mInputIndex = 1;
        dependencies.append(info);
        // The bundle has two columns, so input 7 is out of range and a range read of it returns
        // InvalidIndex.
        info.mInputIndex = 7;
        dependencies.append(info);
    }
    ~BlockTree()
    {
        // Nodes are freed before the function symbols they point to.
        ZCalcNodeHelper::RecFreeCalcNode(root);
        for (symbol* f : functions)
            delete f;
    }
    // Gives a new leaf at each call, so an expression may use A several times without two parents
    // sharing a node.
    ASTNode* A() { return Data(&a); }
    ASTNode* B()
    {
        ASTNode* n = Data(&b);
        // Selects the second dependency, the one with the input that does not exist.
        n->inputIndex = 1;
        return n;
    }
    ASTNode* F(FuncType type, ASTNode* argument)
    {
        // Each call gets its own symbol, kept in functions because the tree's nodes only point to
        // it; the destructor deletes it.
        symbol* f = new symbol{};
        f->type = SymbolFunction;
        f->funcType = type;
        functions.push_back(f);
        return Call(f, argument);
    }
    symbol a{};
    symbol b{};
    symbol y{};
    std::vector<symbol*> functions;
    ASTNode* root = nullptr;
    QList<ZExpressionDataDependencyInfo> dependencies;
};

struct BlockCase
{
    const char* name;
    std::function<ASTNode*(BlockTree&)> build;
};

// Lets gtest print a failing case by its expression instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const BlockCase& c) { return os << c.name; }

ASTNode* Assign(symbol* target, ASTNode* value)
{
    // Like a function call, an assignment holds a symbol in left and its only child node in right.
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeAssignment, nullptr);
    n->left.sym = target;
    n->right.node = value;
    return n;
}

ASTNode* Degrees(double v)
{
    ASTNode* n = Num(v);
    n->nodeType = NodeDegreeNumber;
    return n;
}

const BlockCase kBlockCases[] = {
    {"y = 2*sin(A)+A^2", [](BlockTree& t) {
         return Assign(&t.y, Node(NodeAdd, Node(NodeMultiply, Num(2.0), t.F(FuncSin, t.A())),
                                  Node(NodeSuperscriptPower, t.A(), Num(2.0))));
     }},
    {"1/(A-A) - A/3", [](BlockTree& t) {
         // A-A is 0 wherever A is a number, so the division by zero is met all along the run.
         return Node(NodeSubtract, Node(NodeDivide, Num(1.0), Node(NodeParentheses, Node(NodeSubtract, t.A(), t.A()))),
                     Node(NodeDivide, t.A(), Num(3.0)));
     }},
    {"sqrt(A) + ln(A) (imaginary and empty values)", [](BlockTree& t) {
         return Node(NodeAdd, t.F(FuncSqrt, t.A()), t.F(FuncLn, t.A()));
     }},
    {"(-A)^0.5 * A^A", [](BlockTree& t) {
         return Node(NodeImplicitMultiply, Node(NodePower, Node(NodeParentheses, Node(NodeNegate, t.A())), Num(0.5)),
                     Node(NodePower, t.A(), t.A()));
     }},
    {"|A|*exp(-A) + log(A) + abs(A) + square(A)", [](BlockTree& t) {
         return Node(NodeAdd,
                     Node(NodeAdd, Node(NodeMultiply, Node(NodeAbsoluteValue, t.A()), t.F(FuncExp, Node(NodeNegate, t.A()))),
                          t.F(FuncLog, t.A())),
                     Node(NodeAdd, t.F(FuncAbs, t.A()), t.F(FuncSquare, t.A())));
     }},
    {"asin(A/8) + acos(A/8) + atan(A) - tan(A) + cos(+A)", [](BlockTree& t) {
         // A lies between -4 and 8, so A/8 lies between -0.5 and 1, inside the domain of both
         // inverse functions.
         ASTNode* inverse = Node(NodeAdd, t.F(FuncArcSin, Node(NodeDivide, t.A(), Num(8.0))),
                                 t.F(FuncArcCos, Node(NodeDivide, t.A(), Num(8.0))));
         return Node(NodeAdd, Node(NodeSubtract, Node(NodeAdd, inverse, t.F(FuncArcTan, t.A())), t.F(FuncTan, t.A())),
                     t.F(FuncCos, Node(NodeUnaryPlus, t.A())));
     }},
    {"A", [](BlockTree& t) { return t.A(); }},
    {"((A-A)/(A-A))^2 (NaN base)", [](BlockTree& t) {
         // Two separate subtrees for the same expression, since a node used as both operands would
         // be freed twice.
         ASTNode* zero = Node(NodeParentheses, Node(NodeSubtract, t.A(), t.A()));
         ASTNode* zero2 = Node(NodeParentheses, Node(NodeSubtract, t.A(), t.A()));
         return Node(NodePower, Node(NodeParentheses, Node(NodeDivide, zero, zero2)), Num(2.0));
     }},
    {"sin(30deg * A)", [](BlockTree& t) { return t.F(FuncSin, Node(NodeMultiply, Degrees(30.0), t.A())); }},
    {"B + A (B unreadable)", [](BlockTree& t) { return Node(NodeAdd, t.B(), t.A()); }},
    {"A * -(3+4) (constant part cached)", [](BlockTree& t) {
         return Node(NodeMultiply, t.A(), Node(NodeNegate, Node(NodeParentheses, Node(NodeAdd, Num(3.0), Num(4.0)))));
     }},
    {"7 (all constant)", [](BlockTree&) { return Node(NodeAdd, Num(3.0), Num(4.0)); }},
    // Kinds evaluated point by point, on their own and inside arithmetic.
    {"(A > 1) * A", [](BlockTree& t) { return Node(NodeMultiply, Node(NodeGreater, t.A(), Num(1.0)), t.A()); }},
    {"if A > 0 then sin(A)", [](BlockTree& t) {
         // There is no else part, so points where A is not above 0 give the addition an if without
         // a branch to evaluate.
         return Node(NodeAdd, Num(1.0), Node(NodeIfThen, Node(NodeGreater, t.A(), Num(0.0)), t.F(FuncSin, t.A())));
     }},
    {"pow(A, 3)", [](BlockTree& t) { return t.F(FuncPow, Node(NodeArgumentList, t.A(), Num(3.0))); }},
    // The same data read again, by the operand beside it and far from it.
    {"A*(B+A) - B*sin(A)^2", [](BlockTree& t) {
         return Node(NodeSubtract, Node(NodeMultiply, t.A(), Node(NodeParentheses, Node(NodeAdd, t.B(), t.A()))),
                     Node(NodeMultiply, t.B(), Node(NodePower, t.F(FuncSin, t.A()), Num(2.0))));
     }},
    {"pow(A, A) + A", [](BlockTree& t) {
         return Node(NodeAdd, t.F(FuncPow, Node(NodeArgumentList, t.A(), t.A())), t.A());
     }},
    {"if A > 1 then A^2 else -A", [](BlockTree& t) {
         // NodeBranches carries the then part on its left and the else part on its right.
         return Node(NodeIfThenElse, Node(NodeGreater, t.A(), Num(1.0)),
                     Node(NodeBranches, Node(NodePower, t.A(), Num(2.0)), Node(NodeNegate, t.A())));
     }},
    // The first read of A lies in a part whose value is dropped.
    {"A+B; A*2", [](BlockTree& t) {
         return Node(NodeStatementList, Node(NodeAdd, t.A(), t.B()), Node(NodeMultiply, t.A(), Num(2.0)));
     }},
};

// Stricter than == for zeros, as 0.0 and -0.0 differ, yet it accepts two NaNs with the same bits,
// which == would reject.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class BlockEvaluationTest : public ::testing::TestWithParam<std::tuple<BlockCase, bool>>
{
};

// A worker evaluating a run gives each point what evaluating it alone gives,
// to the bit, state and attribute bits included; x runs out at index 600 and
// ends the run there.
TEST_P(BlockEvaluationTest, EqualsPointByPoint)
{
    const BlockCase& c = std::get<0>(GetParam());
    const bool degrees = std::get<1>(GetParam());
    BlockTree t;
    t.root = c.build(t);
    RangeBundle bundle(700);
    bundle.columns[0].resize(600);
    for (size_t i = 0; i < bundle.columns[1].size(); ++i) {
        ZDataValue& v = bundle.columns[1][i];
        // Indices 3, 10, 17 and so on get extra state bits, so the run must carry them through as
        // single evaluation does. Index 129 also matches but is one of the values without a number
        // and stays as it is.
        if (i % 7 == 3 && v.IsReal())
            v = ZDataValue(0x400u | 0x100u, v.GetNumber());
    }
    const ExperimentUID set = QUuid::createUuid();
    ZCalcEvaluator evaluator(degrees);
    evaluator.CacheConstantSubtrees(t.root);
    std::vector<ZCalcResultData> expected;
    for (unsigned int i = 3; i < 650; ++i) {
        expected.push_back(evaluator.Evaluate(t.root, set, i, 0, &t.dependencies, &bundle, nullptr));
        // The point that ends the run is kept as the last expected result, because EvaluatePoints
        // also reports it.
        if (expected.back().mStatus >= 3)
            break;
    }
    // Indices 3 to 599 give 597 points, and index 600, where x is missing, adds the ending one.
    ASSERT_EQ(expected.size(), 598u);

    ZCalcWorkerState worker;
    QVector<ZCalcResultData> results;
    // Asks for 647 points, 3 to 649, so the run has to end by itself at index 600 rather than by
    // its count.
    evaluator.EvaluatePoints(t.root, set, 3, 647, 0, &t.dependencies, &bundle, nullptr, results, &worker);
    ASSERT_EQ(size_t(results.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ZCalcResultData& r = results[int(i)];
        const ZCalcResultData& e = expected[i];
        ASSERT_EQ(r.mStatus, e.mStatus) << 3 + i;
        ASSERT_EQ(r.mX.GetState(), e.mX.GetState()) << 3 + i;
        ASSERT_TRUE(SameBits(r.mX.GetNumber(), e.mX.GetNumber())) << 3 + i;
        ASSERT_EQ(r.mValue.GetState(), e.mValue.GetState()) << 3 + i;
        ASSERT_TRUE(SameBits(r.mValue.GetNumber(), e.mValue.GetNumber()))
            << 3 + i << ": " << r.mValue.GetNumber() << " vs " << e.mValue.GetNumber();
    }
    EXPECT_EQ(t.y.value, -9.0);
}

// Combines each expression with both values of the evaluator's degrees argument, so the
// trigonometric cases are compared in either mode.
INSTANTIATE_TEST_SUITE_P(Expressions, BlockEvaluationTest,
                         ::testing::Combine(::testing::ValuesIn(kBlockCases), ::testing::Bool()));

} // namespace
