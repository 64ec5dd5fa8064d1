// Pins the evaluator's exact results (value bits, state word, status and x)
// over a fixed set of x for a table of expressions, so that work on the
// evaluation path cannot change a single result unnoticed.
#include "../Language/CalcTestSupport.h"
#include "FakeBundle.h"

#include "CurveFits/CurveFitParams.h"
#include "Evaluation/ZCalcBlockProgram.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Evaluation/ZCalcWorkerState.h"
#include "Model/ZExpressionDataDependencyInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// FNV-1a over the fields of every result.
class Digest
{
public:
    // Each byte is xored in before the multiplication, which wraps modulo 2^64. The digest
    // therefore depends on the order of the bytes, and the same results added in another order
    // give another value.
    void Add(const void* data, size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            mHash ^= p[i];
            mHash *= 0x100000001b3ull;
        }
    }
    // Hashes the state word along with the number, so an empty, a text and a real value that share
    // the number 0 still give different digests.
    void Add(const ZDataValue& v)
    {
        const uint32_t state = v.GetState();
        double number = v.GetNumber();
        // Every NaN counts as one value, whatever its sign and payload.
        if (std::isnan(number))
            number = std::numeric_limits<double>::quiet_NaN();
        // The bit pattern is hashed because a comparison of doubles would miss some changes: 0.0
        // and -0.0 compare equal but differ in their sign bit.
        uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        Add(&state, sizeof state);
        Add(&bits, sizeof bits);
    }
    // Adds the fields one by one, so that padding bytes in the struct cannot reach the digest.
    // Their order, status, x, value, is part of what the recorded digests depend on.
    void Add(const ZCalcResultData& r)
    {
        const int32_t status = r.mStatus;
        Add(&status, sizeof status);
        Add(r.mX);
        Add(r.mValue);
    }
    uint64_t Value() const { return mHash; }

private:
    // The FNV-1a 64-bit offset basis. Each Digest starts from it, so two of them are equal when
    // the same results were added in the same order.
    uint64_t mHash = 0xcbf29ce484222325ull;
};

// Builds a double from its exact bits, for values whose last bit matters and must not depend on
// how a decimal literal is rounded. The memcpy avoids the undefined behaviour of a pointer cast.
double FromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Edge values first, then pseudo-random ones spread over many binades; built
// from raw generator bits so that every platform gets the same numbers.
std::vector<double> SampleX()
{
    const double inf = std::numeric_limits<double>::infinity();
    // Signed zeros, the largest finite double, the smallest subnormal and the smallest normal one
    // are here for rounding and overflow. Some large values sit near a limit for powers: 1e154
    // squared is about 1e308 and still finite, while 1e103 cubed would be 1e309 and overflows.
    // Every digest covers this list in its order, so adding, removing or moving an entry
    // invalidates the recorded table.
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 3.0, 10.0, -3.0, 90.0, 180.0,
                              3.141592653589793, 1.5707963267948966, 0.1, 1e-300, -1e-300, 1e300, -1e300,
                              1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308,
                              1e16, 9007199254740993.0, 170.5, 171.0, 4.5, 1e-8, 46340.95, 1e154, 1e103,
                              inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                              // x*x differs from pow(x, 2) in the last bit for these.
                              FromBits(0x3C52975B4331CD5Eull), FromBits(0xBF6D41A69313FD4Aull),
                              FromBits(0x417DD754EC578B7Aull)};
    // The standard fixes the output of this generator for a given seed, but not the results of the
    // library's distributions, which is why none is used. Both loops below draw from it in turn,
    // so their order and counts matter too.
    std::mt19937_64 rng(20261215);
    for (int i = 0; i < 40; ++i) {
        const uint64_t r = rng();
        // The remainder is 0 to 79, so the biased exponent runs from 983 to 1062 and the magnitude
        // from 2^-40 to just under 2^40. If r >> 52 is 85, the remainder is 5, the exponent 988
        // and the scale 2^-35. The mask below keeps the sign and the 52 mantissa bits of r, so the
        // result is always a normal finite number.
        const uint64_t exponent = uint64_t(1023 - 40 + int((r >> 52) % 80));
        xs.push_back(FromBits((r & 0x800FFFFFFFFFFFFFull) | (exponent << 52)));
    }
    // Eighths from -125 to 125, which binary represents exactly. The remainder is made signed
    // before 1000 is taken away, so that a draw of 0 gives -1000 / 8 = -125 and does not wrap.
    for (int i = 0; i < 10; ++i)
        xs.push_back(double(int64_t(rng() % 2001) - 1000) / 8.0);
    return xs;
}

// Sets state word and number independently, to get pairs that the constructor from a double does
// not give, such as a text or an imaginary value that still carries a number. The constructor sets
// a state of its own, so SetState has to come after it.
ZDataValue WithState(unsigned int state, double number)
{
    ZDataValue v(number);
    v.SetState(state);
    return v;
}

// Data-set inputs: the x values as plain reals, then values of the other kinds
// and with attribute bits.
std::vector<ZDataValue> SampleData(const std::vector<double>& xs)
{
    std::vector<ZDataValue> data;
    for (double x : xs)
        data.emplace_back(x);
    // Seven entries for each number, 21 in all, follow the 88 plain reals, so a data set has 109
    // points. The bits or'ed into the state are hashed with the result, so an evaluator that drops
    // or adds one changes the digest.
    const double kinds[] = {-4.0, 2.0, 0.0};
    for (double x : kinds) {
        data.push_back(ZDataValue());
        data.push_back(WithState(ZDataValue::KindImaginary, x));
        data.push_back(WithState(ZDataValue::KindText, x));
        data.push_back(WithState(0x400u | ZDataValue::KindReal, x));
        data.push_back(WithState(0x800u | ZDataValue::KindReal, x));
        data.push_back(WithState(0x10000000u | ZDataValue::KindReal, x));
        data.push_back(WithState(0x400u | ZDataValue::KindImaginary, x));
    }
    return data;
}

// One expression with its two digests, each covering all the routes in DigestOf. Where the two are
// equal the angle unit has no influence, as for "x+1" or for "sin(90°)*x" with its explicit unit;
// "sin(x)" has two different ones.
struct GoldenCase
{
    const char* text;
    uint64_t radians; // digest with angles in radians
    uint64_t degrees; // digest with angles in degrees
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.text; }

// Sets how each reference to x in the tree gets its value. Marked as data dependent, it is looked
// up through entry 0 of the dependency list; marked as unevaluated, it is read from the symbol.
// References to other symbols stay as they are. Call it after Parse, which unevaluates the tree as
// its last step.
void MarkReferences(ASTNode* node, const symbol* x, bool dataDependent)
{
    if (!node)
        return;
    const NodeType type = NodeType(node->nodeType);
    // Handled before the test for constants and references below, which would return without
    // marking anything.
    if (type == NodeReference) {
        if (node->left.sym == x) {
            node->evalState = dataDependent ? uint32_t(EvalDataDependent) : uint32_t(EvalUnevaluated);
            if (dataDependent)
                node->inputIndex = 0;
        }
        return;
    }
    // These nodes hold numbers or symbols where others hold children, so following their sides as
    // pointers would go wrong.
    if (IsConstantOrRef(type))
        return;
    // The left side is not a child in every node that gets here: a function call keeps its symbol
    // there.
    if (UsesLeftNode(type))
        MarkReferences(node->left.node, x, dataDependent);
    if (UsesRightNode(node))
        MarkReferences(node->right.node, x, dataDependent);
}

// Holds what both tests share: Parse supplies a fresh tree, and DigestOf evaluates it in four ways
// and folds all the results into one number.
class EvaluatorValuesTest : public ::testing::TestWithParam<GoldenCase>
{
protected:
    // Parses the text afresh (so that no node is cached yet) with x a
    // symbol of the calculation scope.
    ASTNode* Parse(CalcParserFixture& f, symbol*& x, bool degrees)
    {
        f.parser.SetUsesDegrees(degrees);
        ZCalcScopeContainer* scope = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation);
        // The symbol belongs to the scope inside the fixture f, so x and the returned tree are
        // valid only while f lives. Callers make a new fixture for each route and get a new x with
        // it.
        x = scope->LookupSymbol("x");
        if (!x)
            x = scope->AddNewSymbol("x");
        // Set before the text is parsed, so that x is already a known measurement when the parser
        // and the validation meet it.
        x->type = SymbolSensorMeasurement;
        ZCalcExpression* e = f.Parse(GetParam().text);
        if (!e || !IsValidExpression(ExpressionValidity(e->GetResultInfo().validity)))
            return nullptr;
        // Validation leaves the tree evaluated; the table was taken on fresh trees.
        ZCalcEvaluator(degrees).Unevaluate(e->GetRootNode());
        return e->GetRootNode();
    }

    // Runs the four routes in a fixed order into one digest. Each block parses again, because
    // evaluation leaves results in the nodes and one route must not start from the cache of
    // another. The evaluator itself is shared, as the cache is not kept in it.
    uint64_t DigestOf(bool degrees)
    {
        const std::vector<double> xs = SampleX();
        const std::vector<ZDataValue> data = SampleData(xs);
        Digest digest;
        ZCalcEvaluator evaluator(degrees);
        symbol* x = nullptr;

        // Without context: the unresolved reference reads the symbol's value.
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            EXPECT_NE(root, nullptr) << GetParam().text;
            if (!root)
                return 0;
            MarkReferences(root, x, true);
            x->value = 0.75;
            // Evaluated twice on purpose: the second call meets the nodes as the first one left
            // them, and both results go into the digest.
            digest.Add(evaluator.Evaluate(root, false));
            digest.Add(evaluator.Evaluate(root, false));
        }
        // One independent value, as models are evaluated.
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            MarkReferences(root, x, true);
            for (double v : xs)
                digest.Add(evaluator.Evaluate(root, ZDataValue(v)));
        }
        // The points of a data set read through a bundle; the independent
        // column is shorter, so the last points cannot be evaluated.
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            MarkReferences(root, x, true);
            FakeBundle bundle;
            bundle.columns.resize(2);
            // Written as i + 2 < size so that the unsigned subtraction cannot wrap. With 109 data
            // points the x column gets 107 entries, and points 107 and 108 have no x. Every
            // seventh x, starting with i = 3 and its 1.5, carries an extra state bit, to show what
            // the evaluator does with bits on the independent value.
            for (size_t i = 0; i + 2 < data.size(); ++i)
                bundle.columns[0].push_back(i % 7 == 3 ? WithState(0x400u | ZDataValue::KindReal, 0.5 * double(i))
                                                       : ZDataValue(0.5 * double(i)));
            bundle.columns[1] = data;
            QList<ZExpressionDataDependencyInfo> dependencies;
            ZExpressionDataDependencyInfo info;
            // References carry index 0, which selects this entry, and the entry selects bundle
            // column 1, the data. Column 0 is passed separately as the independent input.
            info.mInputIndex = 1;
            dependencies.append(info);
            const ExperimentUID set = QUuid("{6b1d1f52-52a4-4bd4-9c1c-52e1f1f0a001}");
            for (unsigned i = 0; i < unsigned(data.size()); ++i)
                digest.Add(evaluator.Evaluate(root, set, i, 0, &dependencies, &bundle, nullptr));
        }
        // A curve-fit model: x is the independent variable symbol.
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            // Changed after parsing, which still saw a measurement. The references are then marked
            // as not data dependent, so that they read the symbol and not a bundle.
            x->type = SymbolIndependentVariable;
            MarkReferences(root, x, false);
            const QVector<ZData::CurveFit::Params> parameters;
            for (double v : xs) {
                // The reference takes its value from the symbol, so the symbol has to be set
                // before each call; passing v as the argument alone would not move it.
                x->value = v;
                digest.Add(evaluator.Evaluate(root, ZDataValue(v), parameters));
            }
        }
        return digest.Value();
    }
};

// The block program: the values at many x in one call against the one-x
// route, and a worker's run over the data set against the same points
// evaluated one by one on the same tree (its constant parts cached first, as
// for workers). Every case compiles into a program.
TEST_P(EvaluatorValuesTest, TheBlockProgramGivesEveryPointsResult)
{
    const std::vector<double> xs = SampleX();
    const std::vector<ZDataValue> data = SampleData(xs);
    for (const bool degrees : {false, true}) {
        SCOPED_TRACE(degrees ? "degrees" : "radians");
        symbol* x = nullptr;
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            ASSERT_NE(root, nullptr) << GetParam().text;
            MarkReferences(root, x, true);
            // The comparisons further down look at results only and could not tell whether a
            // program was used, so compilation is checked by itself, on a tree that serves no
            // other purpose.
            ZCalcBlockProgram program;
            EXPECT_TRUE(program.Compile(root, degrees, true)) << GetParam().text;
        }
        // Many x at once, from a fresh tree as the one-x route takes it.
        Digest single, many;
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            MarkReferences(root, x, true);
            ZCalcEvaluator evaluator(degrees);
            for (double v : xs)
                single.Add(evaluator.Evaluate(root, ZDataValue(v)));
        }
        {
            CalcParserFixture f;
            ASTNode* root = Parse(f, x, degrees);
            MarkReferences(root, x, true);
            ZCalcEvaluator evaluator(degrees);
            std::vector<ZDataValue> in(xs.begin(), xs.end());
            // Both outputs are written through raw pointers, so they need their full size
            // beforehand. Entry i of the inputs, values and statuses belongs to the same point.
            std::vector<ZDataValue> values(xs.size());
            std::vector<int> statuses(xs.size());
            evaluator.EvaluateValues(root, in.data(), unsigned(in.size()), values.data(), statuses.data());
            for (size_t i = 0; i < xs.size(); ++i) {
                // The batch call returns no x, so a full result is put together with the input as
                // its x. This gives the digest the same fields, in the same order, as the one-x
                // route.
                ZCalcResultData r;
                r.mStatus = statuses[i];
                r.mX = in[i];
                r.mValue = values[i];
                many.Add(r);
            }
        }
        // One comparison covers status, x and value at all sample points; a mismatch shows that
        // some point differs, but not which one.
        EXPECT_EQ(many.Value(), single.Value()) << GetParam().text;

        // A worker's run over the data set; its x column runs out two points early.
        CalcParserFixture f;
        // This one tree serves both loops below, so neither may leave anything in it that the
        // other could pick up.
        ASTNode* root = Parse(f, x, degrees);
        MarkReferences(root, x, true);
        FakeBundle bundle;
        bundle.columns.resize(2);
        for (size_t i = 0; i + 2 < data.size(); ++i)
            bundle.columns[0].push_back(i % 7 == 3 ? WithState(0x400u | ZDataValue::KindReal, 0.5 * double(i))
                                                   : ZDataValue(0.5 * double(i)));
        bundle.columns[1] = data;
        QList<ZExpressionDataDependencyInfo> dependencies;
        ZExpressionDataDependencyInfo info;
        info.mInputIndex = 1;
        dependencies.append(info);
        const ExperimentUID set = QUuid("{6b1d1f52-52a4-4bd4-9c1c-52e1f1f0a002}");
        ZCalcEvaluator evaluator(degrees);
        // Has to come before the first EvaluatePoints call: the runs only read the tree and cannot
        // fill in its constant parts themselves.
        evaluator.CacheConstantSubtrees(root);
        // Lives outside the loop so that successive runs use the same state. The point-by-point
        // loop passes a null pointer instead.
        ZCalcWorkerState worker;
        Digest pointwise, blocks;
        for (unsigned i = 0; i < unsigned(data.size()); ++i) {
            // One point with a worker's context: the tree is only read.
            QVector<ZCalcResultData> one;
            evaluator.EvaluatePoints(root, set, i, 1, 0, &dependencies, &bundle, nullptr, one, nullptr);
            // Asserted, not merely expected, because the next line reads the first element.
            ASSERT_EQ(one.size(), 1);
            pointwise.Add(one[0]);
        }
        // A run may give fewer points than it was asked for, so the loop advances by the number it
        // got. If the first run returned 64 of 109 points, the next would start at 64 and ask for
        // the remaining 45.
        for (unsigned from = 0; from < unsigned(data.size());) {
            QVector<ZCalcResultData> run;
            evaluator.EvaluatePoints(root, set, from, unsigned(data.size()) - from, 0, &dependencies, &bundle, nullptr,
                                     run, &worker);
            // An empty run would leave the position where it is and the loop would never end, so
            // the test stops here.
            ASSERT_GT(run.size(), 0);
            for (const ZCalcResultData& r : run)
                blocks.Add(r);
            from += unsigned(run.size());
        }
        EXPECT_EQ(blocks.Value(), pointwise.Value()) << GetParam().text;
    }
}

// On a mismatch the message prints the new digest in hex with its suffix, in the form the table
// uses. Copy it there only when the change in results is intended; to add a row, take both digests
// from such a message.
TEST_P(EvaluatorValuesTest, GivesTheRecordedResults)
{
    const uint64_t radians = DigestOf(false);
    EXPECT_EQ(radians, GetParam().radians) << GetParam().text << " radians: 0x" << std::hex << radians << "ull";
    const uint64_t degrees = DigestOf(true);
    EXPECT_EQ(degrees, GetParam().degrees) << GetParam().text << " degrees: 0x" << std::hex << degrees << "ull";
}

// Equal digests in different rows show spellings that give identical results: "x^2", "x²" and
// "pow(x, 2)" share one, as do "not(x)", "xor(x, 1)" and "nor(x, 0)". "x*x" differs from "x^2",
// because the product and the power can disagree in the last bit, so neither may be replaced by
// the other in the evaluator.
const GoldenCase kGoldenCases[] = {
    // arithmetic
    {"x+1", 0x674ce154dd6dc764ull, 0x674ce154dd6dc764ull},
    {"x-2.5", 0xc5da517291005626ull, 0xc5da517291005626ull},
    {"3*x", 0xae23a0e25fc637c7ull, 0xae23a0e25fc637c7ull},
    {"x/3", 0x459bd0d8b93ee9b1ull, 0x459bd0d8b93ee9b1ull},
    {"1/x", 0x5128e47c6feffe31ull, 0x5128e47c6feffe31ull},
    {"x/0", 0x2ff4c0b18177194cull, 0x2ff4c0b18177194cull},
    {"0/x", 0x88d2112d451dbfe2ull, 0x88d2112d451dbfe2ull},
    {"x*x", 0x16ffb6e11cca33cull, 0x16ffb6e11cca33cull},
    {"x-x", 0xa81fe598d14a973bull, 0xa81fe598d14a973bull},
    {"x/x", 0xd6989f89a3aee904ull, 0xd6989f89a3aee904ull},
    {"-x", 0xd25b6b1c767abccbull, 0xd25b6b1c767abccbull},
    {"(x)", 0xd2bbf8d7476c46caull, 0xd2bbf8d7476c46caull},
    {"2x+1", 0x597493e6553c930aull, 0x597493e6553c930aull},
    {"(x+1)*(x-1)", 0xf6cee89d9ea5d68bull, 0xf6cee89d9ea5d68bull},
    {"x*2*3", 0x61b6ac4a827eb93ull, 0x61b6ac4a827eb93ull},
    {"1-x/7+x*0.1", 0xe929b039fb94c542ull, 0xe929b039fb94c542ull},
    // powers
    {"x^2", 0x2b4851aee017935dull, 0x2b4851aee017935dull},
    {"x^3", 0x51c54cdccc111d01ull, 0x51c54cdccc111d01ull},
    {"x^4", 0xfbb410057fff0efdull, 0xfbb410057fff0efdull},
    {"x^5", 0xaea7746745a8ded1ull, 0xaea7746745a8ded1ull},
    {"x^0", 0x3cd21c86eaa13e2full, 0x3cd21c86eaa13e2full},
    {"x^1", 0x3e802b7c71a07f3bull, 0x3e802b7c71a07f3bull},
    {"x^-1", 0x26e021b27e6c8bbdull, 0x26e021b27e6c8bbdull},
    {"x^-2", 0xc961d164d3195156ull, 0xc961d164d3195156ull},
    {"x^-3", 0xf664e61c5522ab22ull, 0xf664e61c5522ab22ull},
    {"x^0.5", 0x17b5799f6c36c7fdull, 0x17b5799f6c36c7fdull},
    {"x^1.5", 0xdbfc049dd4e611e4ull, 0xdbfc049dd4e611e4ull},
    {"x^(1/3)", 0xc453194013a5c8abull, 0xc453194013a5c8abull},
    {"x^(-0.5)", 0x18736aadb2ab7ab4ull, 0x18736aadb2ab7ab4ull},
    {"x^10", 0xdd912524e3eb3df5ull, 0xdd912524e3eb3df5ull},
    {"x^31", 0xbeb126ecb7d48deeull, 0xbeb126ecb7d48deeull},
    {"x^32", 0xf5bbf367e8de2ceull, 0xf5bbf367e8de2ceull},
    {"x^100", 0xcb10e4ce08f73bc5ull, 0xcb10e4ce08f73bc5ull},
    {"x^1e10", 0x4ca21cab2c865c1eull, 0x4ca21cab2c865c1eull},
    {"x^1e300", 0x4ca21cab2c865c1eull, 0x4ca21cab2c865c1eull},
    {"x^2.0000001", 0xcf9b40811d8bfe52ull, 0xcf9b40811d8bfe52ull},
    {"x²", 0x2b4851aee017935dull, 0x2b4851aee017935dull},
    {"x³", 0x51c54cdccc111d01ull, 0x51c54cdccc111d01ull},
    {"x⁻²", 0xc961d164d3195156ull, 0xc961d164d3195156ull},
    {"-x^2", 0x968957308dd96dddull, 0x968957308dd96dddull},
    {"(-x)^3", 0x3d7261f665b07181ull, 0x3d7261f665b07181ull},
    {"x^2+x^3", 0x3b918b2d3ce2be64ull, 0x3b918b2d3ce2be64ull},
    {"(x^2)^2", 0x2c8de9999af9ec1eull, 0x2c8de9999af9ec1eull},
    {"2^x", 0xa7484c52777abfe9ull, 0xa7484c52777abfe9ull},
    {"(-2)^x", 0xb680fda3bf59d2d5ull, 0xb680fda3bf59d2d5ull},
    {"0^x", 0x1c1c8b01b043402bull, 0x1c1c8b01b043402bull},
    {"x^x", 0xe1ab68f677386250ull, 0xe1ab68f677386250ull},
    {"pow(x, 2)", 0x2b4851aee017935dull, 0x2b4851aee017935dull},
    {"pow(x, 3)", 0x51c54cdccc111d01ull, 0x51c54cdccc111d01ull},
    {"pow(x, -2)", 0xc961d164d3195156ull, 0xc961d164d3195156ull},
    {"pow(2, x)", 0xa7484c52777abfe9ull, 0xa7484c52777abfe9ull},
    // functions
    {"sin(x)", 0x5c7d1868f6735ce6ull, 0x2d4a8e94ce20a789ull},
    {"cos(x)", 0x780219f74a6d32dfull, 0x4d2da7e76a9bdabfull},
    {"tan(x)", 0x6ee656daf2c6f8d6ull, 0xd13af386c06f5c40ull},
    {"arcsin(x)", 0x8fbfddaaab0eb5a9ull, 0x39737a94d6b4595dull},
    {"arccos(x)", 0xe9219c40e8d5481aull, 0x8ef6ad8a83627f51ull},
    {"arctan(x)", 0x815b0f44fa27b760ull, 0x4e42d4ec9f22563eull},
    {"exp(x)", 0xe6bf242ef55f5aebull, 0xe6bf242ef55f5aebull},
    {"ln(x)", 0x5c28999e62ce665cull, 0x5c28999e62ce665cull},
    {"log(x)", 0x68548b47dc3284b9ull, 0x68548b47dc3284b9ull},
    {"sqrt(x)", 0x882d78b9f048e7b4ull, 0x882d78b9f048e7b4ull},
    {"sqrt(x)*sqrt(x)", 0xc84233031d409f57ull, 0xc84233031d409f57ull},
    {"abs(x)", 0xb5983d742e37db3bull, 0xb5983d742e37db3bull},
    {"factorial(x)", 0x53e7f1f183c08570ull, 0x53e7f1f183c08570ull},
    {"mod(x, 3)", 0x8f220c2dd171f2bcull, 0x8f220c2dd171f2bcull},
    {"mod(7, x)", 0xea133b2ebea40512ull, 0xea133b2ebea40512ull},
    {"not(x)", 0x933e0e019e5d7522ull, 0x933e0e019e5d7522ull},
    {"and(x, 1)", 0x1908141a5bafd783ull, 0x1908141a5bafd783ull},
    {"or(x, 0)", 0x1908141a5bafd783ull, 0x1908141a5bafd783ull},
    {"xor(x, 1)", 0x933e0e019e5d7522ull, 0x933e0e019e5d7522ull},
    {"nand(x, x)", 0x933e0e019e5d7522ull, 0x933e0e019e5d7522ull},
    {"nor(x, 0)", 0x933e0e019e5d7522ull, 0x933e0e019e5d7522ull},
    {"sin(90°)*x", 0xfdeb6746700319aaull, 0xfdeb6746700319aaull},
    {"cos(30°)+x", 0xed4c7aef8a7efa62ull, 0xed4c7aef8a7efa62ull},
    {"π*x", 0x5d0fbd7ccb629366ull, 0x5d0fbd7ccb629366ull},
    {"2*sin(x)+x^2", 0xac042a7d21a63284ull, 0x5b6a76e9bafa4cb2ull},
    {"2*sin(x)+x³", 0x653e9d52fc78c85ull, 0xf8b7ba63be459211ull},
    {"exp(-x^2/2)", 0x8cdc992ce009874cull, 0x8cdc992ce009874cull},
    // comparisons
    {"x > 1", 0xa1b97cd4bc2e8ef3ull, 0xa1b97cd4bc2e8ef3ull},
    {"x < 1", 0x564367423963d223ull, 0x564367423963d223ull},
    {"x ≥ 0", 0x2d57e65579af4e43ull, 0x2d57e65579af4e43ull},
    {"x ≤ 0", 0x17d9944809677ae2ull, 0x17d9944809677ae2ull},
    {"x == 1", 0xd4a638d2dead647ull, 0xd4a638d2dead647ull},
    {"x <> 1", 0xa74f40cec81bd336ull, 0xa74f40cec81bd336ull},
    {"x == x", 0x941b70d2a73e41bfull, 0x941b70d2a73e41bfull},
    {"(x > 0) + (x < 0)", 0x69050a26d583d24full, 0x69050a26d583d24full},
    // errors and values that are not usable
    {"1/0 + x", 0x42fbfe4b52b13f1bull, 0x42fbfe4b52b13f1bull},
    {"0/0*x", 0xa2806b3f23e62b33ull, 0xa2806b3f23e62b33ull},
    {"ln(0)+x", 0x974730ab1653e48bull, 0x974730ab1653e48bull},
    {"ln(-1)*x", 0x38849aeab22df586ull, 0x38849aeab22df586ull},
    {"sqrt(-4)+x", 0x38849aeab22df586ull, 0x38849aeab22df586ull},
    {"x*sqrt(-1)", 0xd028a97a03023b3dull, 0xd028a97a03023b3dull},
    {"sqrt(-x)^2", 0x16b0b00c1cbc2a92ull, 0x16b0b00c1cbc2a92ull},
    {"sqrt(x)^2", 0x95bba40102302762ull, 0x95bba40102302762ull},
    {"sin(sqrt(-x))", 0xecc09494e5d0e136ull, 0xd5c56bcb4cbd37adull},
    {"sqrt(-x) > 0", 0xf9776d20a72f8b1eull, 0xf9776d20a72f8b1eull},
    {"factorial(sqrt(-x))", 0xef4156ac033953e4ull, 0xef4156ac033953e4ull},
    {"abs(sqrt(-x))", 0xd2a9cd62a364b6b4ull, 0xd2a9cd62a364b6b4ull},
    {"-sqrt(-x)", 0xbf959eee5753c534ull, 0xbf959eee5753c534ull},
};

// Each row runs both tests above, the comparison of the routes with each other and the comparison
// with the recorded digests.
INSTANTIATE_TEST_SUITE_P(Table, EvaluatorValuesTest, ::testing::ValuesIn(kGoldenCases));

} // namespace
