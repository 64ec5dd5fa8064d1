/*
 * Exercises the tree helpers of ZCalcNodeHelper, together with the parser's free text functions
 * and parsing on two threads at once. Several tests detach a parsed tree from its expression and
 * then free it themselves with DestroyCalcNode; others build nodes by hand to reach one exact
 * state. Shape turns a tree into a short string, which lets a test compare structure without
 * walking the nodes. Copies are read after their source is freed, so an operand shared by mistake
 * would show up as a use of freed memory.
 */
#include "../Language/CalcTestSupport.h"

#include "Symbols/ZCalcSymbolArray.h"
#include "Trees/ZCalcNodeArray.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace ZCalcParserLib;

namespace {

// Takes the staged tree over so that the test owns it.
ASTNode* TakeTree(CalcParserFixture& f, const char* text)
{
    f.Parse(text);
    ZCalcExpression* e = f.parser.TakeStagedExpression();
    ASTNode* root = e->GetRootNode();
    // The expression frees the tree it holds, so the root has to be detached before the delete.
    e->SetRootNode(nullptr);
    delete e;
    return root;
}

} // namespace

TEST(NodeHelper, CopyGivesTheCopyItsOwnOperands)
{
    CalcParserFixture f;
    ASTNode* source = TakeTree(f, "-(a+2)");
    ASSERT_EQ(source->nodeType, unsigned(NodeNegate));
    // The target starts as an empty node, and CopyNode fills in its type and operands.
    ASTNode* target = ZCalcNodeHelper::NewCalcNode(NodeNone, nullptr);
    ZCalcNodeHelper::CopyNode(target, source);
    EXPECT_EQ(Shape(target), Shape(source));
    EXPECT_NE(target->left.node, source->left.node);
    // The source goes first and the copy is read afterwards, which works only if the operands were
    // copied too. The extra brackets in the expected shape stand for the typed parentheses.
    ZCalcNodeHelper::DestroyCalcNode(source, true);
    EXPECT_EQ(Shape(target), "Neg((Add(a,2)))");
    ZCalcNodeHelper::DestroyCalcNode(target, true);

    ASTNode* binary = TakeTree(f, "a*2");
    ASTNode* copy = ZCalcNodeHelper::NewCalcNode(NodeNone, nullptr);
    ZCalcNodeHelper::CopyNode(copy, binary);
    ZCalcNodeHelper::DestroyCalcNode(binary, true);
    EXPECT_EQ(Shape(copy), "Mul(a,2)");
    ZCalcNodeHelper::DestroyCalcNode(copy, true);
}

TEST(NodeHelper, CloneOfAReferenceWithQualifierIsIndependent)
{
    ASTNode* ref = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    // The symbol lives on the stack and is shared by the reference and its clone. Nodes merely
    // point to their symbol, so destroying either tree must leave it alone.
    symbol s{};
    s.name = const_cast<char*>("[P]");
    ref->left.sym = &s;
    // Builds a chain on the right side of the reference, a unit node followed by a data set node.
    // Cloning has to follow it to the end, which the values 7 and 2 show after the original is
    // gone.
    ref->right.node = ZCalcNodeHelper::NewCalcNode(NodeUnit, nullptr);
    ref->right.node->left.unitType = 7;
    ref->right.node->right.node = ZCalcNodeHelper::NewCalcNode(NodeDataSet, nullptr);
    ref->right.node->right.node->right.dataGroupNumber = 2;
    ASTNode* clone = ZCalcNodeHelper::CloneCalcNode(ref);
    ZCalcNodeHelper::DestroyCalcNode(ref, true);
    ASSERT_NE(clone->right.node, nullptr);
    EXPECT_EQ(clone->right.node->left.unitType, 7);
    EXPECT_EQ(clone->right.node->right.node->right.dataGroupNumber, 2u);
    ZCalcNodeHelper::DestroyCalcNode(clone, true);
}

// The return value counts the arguments, while the array collects the list nodes that join them.
// Three arguments need two list nodes, as each joins two sides. In "f3(1,)" the empty place is not
// counted as an argument, but its list node is still collected.
TEST(NodeHelper, ArgumentNodes)
{
    CalcParserFixture f;
    f.parser.AddFunction("f3", FuncAdd, 3, 0);
    struct Row
    {
        const char* text;
        int count;
        int lists;
    };
    const Row rows[] = {{"f3()", 0, 0}, {"f3(1)", 1, 0}, {"f3(1,2,3)", 3, 2}, {"f3(1,)", 1, 1}};
    for (const Row& r : rows) {
        ASTNode* root = TakeTree(f, r.text);
        ZCalcNodeArray args;
        EXPECT_EQ(ZCalcNodeHelper::FindArgumentNodes(root, args), r.count) << r.text;
        EXPECT_EQ(args.GetNodeCount(), r.lists) << r.text;
        ZCalcNodeHelper::DestroyCalcNode(root, true);
    }
}

TEST(NodeHelper, NegationCallsBecomeNegations)
{
    CalcParserFixture f;
    // Has to come before the parse, so that neg is recognised as a function.
    f.parser.SetFunctionDisabled(FuncNeg, false);
    ASTNode* root = TakeTree(f, "2 neg(x)");
    ASSERT_EQ(Shape(root), "IMul(2,neg[x])");
    // The new negation is put in parentheses. Written without them, "2 -x" would read as a
    // subtraction instead of a product.
    EXPECT_TRUE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(root));
    EXPECT_EQ(Shape(root), "IMul(2,(Neg(x)))");
    ZCalcNodeHelper::DestroyCalcNode(root, true);
    ASTNode* alone = TakeTree(f, "neg(x)");
    // A call that is itself the root gives false, unlike the call above that is an operand of a
    // product.
    EXPECT_FALSE(ZCalcNodeHelper::ReplaceNegationFunctionNodes(alone));
    ZCalcNodeHelper::DestroyCalcNode(alone, true);
}

TEST(NodeHelper, QuickValuesAndModelRanges)
{
    CalcParserFixture f;
    ASTNode* root = TakeTree(f, "-(3)");
    EXPECT_DOUBLE_EQ(ZCalcNodeHelper::RecEvaluateNode(root), -3.0);
    ZCalcNodeHelper::DestroyCalcNode(root, true);
    root = TakeTree(f, "{0 .. 10 ; 2.5}");
    double begin = 0, end = 0, step = 0;
    int count = 0;
    // The last argument picks the overload. The integer version cuts the third number of the
    // range, 2.5, to 2, and the floating point version returns it unchanged.
    EXPECT_TRUE(ZCalcNodeHelper::GetModelRangeParameters(root, begin, end, count));
    EXPECT_TRUE(ZCalcNodeHelper::GetModelRangeParameters(root, begin, end, step));
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(step, 2.5);
    EXPECT_DOUBLE_EQ(end, 10.0);
    ZCalcNodeHelper::DestroyCalcNode(root, true);
    ASTNode* inf = ZCalcNodeHelper::NewCalcNode(NodeInfinity, nullptr);
    inf->left.sign = -1;
    EXPECT_TRUE(std::isinf(ZCalcNodeHelper::RecEvaluateNode(inf)) && ZCalcNodeHelper::RecEvaluateNode(inf) < 0);
    ZCalcNodeHelper::DestroyCalcNode(inf, false);
}

// Two symbols that depend on each other form a loop, and the search must still come to an end. A
// symbol is not accepted as its own dependency, and asking whether it depends on itself gives
// false even though the loop leads back to it.
TEST(NodeHelper, DependencyCyclesEnd)
{
    symbol a{}, b{};
    EXPECT_TRUE(ZCalcNodeHelper::AddSymbolDependency(&a, &b));
    EXPECT_TRUE(ZCalcNodeHelper::AddSymbolDependency(&b, &a));
    EXPECT_FALSE(ZCalcNodeHelper::AddSymbolDependency(&a, &a));
    EXPECT_TRUE(ZCalcNodeHelper::SymbolDependsOnSymbol(&a, &b, false));
    EXPECT_FALSE(ZCalcNodeHelper::SymbolDependsOnSymbol(&a, &a, false));
    // The symbols are on the stack, so only their dependency lists have to be freed here.
    ZCalcNodeHelper::DestroySymbolList(a.dependencies);
    ZCalcNodeHelper::DestroySymbolList(b.dependencies);
}

// The function type is passed in separately and replaced according to the argument and the wanted
// result. A minimum over a run parameter becomes the single value form for a trial parameter
// result, but stays FuncMin when several values are wanted.
TEST(NodeHelper, SingleValueFormsForRunParameters)
{
    symbol runParameter{};
    runParameter.type = SymbolRunParameter;
    symbol minimum{};
    ASTNode* call = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    call->left.sym = &minimum;
    call->right.node = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    call->right.node->left.sym = &runParameter;
    EXPECT_EQ(ZCalcNodeHelper::GetEffectiveFunctionType(call, FuncMin, ResultTrialParameterValue), FuncSingleMin);
    EXPECT_EQ(ZCalcNodeHelper::GetEffectiveFunctionType(call, FuncMin, ResultMultiValue), FuncMin);
    ZCalcNodeHelper::DestroyCalcNode(call, true);
}

TEST(ParserLocking, ParsesOnTwoThreadsDoNotInterfere)
{
    // Each thread has its own parser, so a wrong shape would come from state that the parsers
    // share. The counters are separate as well and are read only after both joins, so they need no
    // lock.
    auto work = [](const char* text, const char* shape, int* failures) {
        CalcParserFixture f;
        for (int i = 0; i < 200; ++i)
            if (Shape(f.Parse(text)->GetRootNode()) != shape)
                ++*failures;
    };
    int failuresA = 0, failuresB = 0;
    std::thread a(work, "2x+1", "Add(IMul(2,x),1)", &failuresA);
    std::thread b(work, "a*b c", "Mul(a,IMul(b,c))", &failuresB);
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
}

TEST(ParserLib, TextHelpers)
{
    // Numbers that belong to no operator give -1, which is below the 0 of the argument list, the
    // loosest real entry checked here.
    EXPECT_EQ(GetNodePrecedence(NodeType(0)), -1);
    EXPECT_EQ(GetNodePrecedence(NodeType(39)), -1);
    EXPECT_EQ(GetNodePrecedence(NodeArgumentList), 0);
    EXPECT_EQ(GetNodePrecedence(NodeEmptyParameter), 5);
    ASTNode unresolved{};
    unresolved.nodeType = NodeReference;
    EXPECT_FALSE(UsesRightNode(&unresolved));

    CalcParserFixture f;
    // A name that already has quotes needs nothing more. A blank, a leading digit, a superscript
    // or the name of a function makes a delimiter necessary, and an operator character inside the
    // name is reported as a case of its own.
    EXPECT_EQ(NameRequiresDelimiter("\"a b\""), DelimiterNone);
    EXPECT_EQ(NameRequiresDelimiter("a b"), DelimiterRequired);
    EXPECT_EQ(NameRequiresDelimiter("2x"), DelimiterRequired);
    EXPECT_EQ(NameRequiresDelimiter("x²"), DelimiterRequired);
    EXPECT_EQ(NameRequiresDelimiter("sin"), DelimiterRequired);
    EXPECT_EQ(NameRequiresDelimiter("x-1"), DelimiterOperator);
    EXPECT_EQ(NameRequiresDelimiter("x"), DelimiterNone);

    int length = 0;
    // Looks for a single equals sign and skips "==". In "a==b=c" that sign is at index 4, which is
    // the length. The quoted name takes five characters and the blank after it counts too, giving
    // 6.
    EXPECT_FALSE(FindLHSLength("y == 3", length));
    EXPECT_TRUE(FindLHSLength("a==b=c", length));
    EXPECT_EQ(length, 4);
    EXPECT_TRUE(FindLHSLength("\"a b\" = 3", length));
    EXPECT_EQ(length, 6);

    // The result is a set of bits, with 0 for a usable pair. Two equal characters give 4; x with a
    // colon gives 3, and x with x gives both together, 7.
    EXPECT_EQ(AnalyzeSeparatorCharacters(QLatin1Char(','), QLatin1Char(';')), 0u);
    EXPECT_EQ(AnalyzeSeparatorCharacters(QLatin1Char('.'), QLatin1Char(',')), 0u);
    EXPECT_EQ(AnalyzeSeparatorCharacters(QLatin1Char(','), QLatin1Char(',')), 4u);
    EXPECT_EQ(AnalyzeSeparatorCharacters(QLatin1Char('x'), QLatin1Char('x')), 7u);
    EXPECT_EQ(AnalyzeSeparatorCharacters(QLatin1Char('x'), QLatin1Char(':')), 3u);
}

#include "Formatting/ZNumberFormatter.h"
#include "FormatterDefaults.h"

TEST(NodeHelper, NumberFormatterHintFollowsTheWrittenNumbers)
{
    CalcParserFixture f;
    OstranaTest::InstallFormatterDefaults();
    struct Row
    {
        const char* text;
        int mode;
        // A value of -1 means that no fixed precision is expected, and the count of scientific
        // digits is checked instead.
        int precision;
    };
    const Row rows[] = {{"1.25*x", FixedDecimals, 2}, {"x/4", FixedDecimals, 3}, {"2.0e3*x", Scientific, -1}};
    for (const Row& r : rows) {
        ASTNode* root = TakeTree(f, r.text);
        ZNumberFormatter formatter;
        // Starting from fixed decimals with none shown makes a change by the hint visible. 1.25
        // asks for its two decimals, and the division x/4 gets three although neither side shows a
        // decimal.
        formatter.SetNumericOutputFormatMode(FixedDecimals);
        formatter.SetFixedPrecision(0);
        EXPECT_TRUE(ZCalcNodeHelper::GetNumberFormatterHint(root, formatter)) << r.text;
        EXPECT_EQ(int(formatter.GetNumericOutputFormatMode()), r.mode) << r.text;
        if (r.precision >= 0)
            EXPECT_EQ(formatter.GetFixedPrecision(), r.precision) << r.text;
        else
            EXPECT_GE(formatter.GetScientificNotationDigitsCount(), 2) << r.text;
        ZCalcNodeHelper::DestroyCalcNode(root, true);
    }
}
