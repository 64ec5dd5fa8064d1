/*
 * Pins the tree that the grammar builds, written as text by Shape. A table of inputs and shapes
 * covers precedence, grouping, signs, ranges and alternative operator characters. Separate tests
 * look at what the text does not show, such as numeric values, function types and aliases.
 * Grouping differs from ordinary arithmetic in places, so compare with the table before changing a
 * grammar rule.
 */
#include "CalcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZCalcParserLib;

namespace {

struct ShapeCase
{
    const char* text;
    const char* shape;
};

class ParserTreeTest : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(ParserTreeTest, BuildsTheTreeOfTheLanguage)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse(GetParam().text);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Shape(e->GetRootNode()), GetParam().shape) << GetParam().text;
}

// Products nest to the right, so 2*3*4 is Mul(2,Mul(3,4)), while quotients and differences nest to
// the left. Implicit multiplication binds tighter than "*", but 2/3x is (2/3)*x. Comparison binds
// tighter than plus: 2<3+4 adds 4 to the comparison. After a caret power, a blank multiplies by
// the whole following sum, as in x^2 y+1; a superscript power does not. A minus joins a number
// directly, so -2*x starts with -2, but before a name it covers the whole product.
const ShapeCase kShapes[] = {
    {"2x+1", "Add(IMul(2,x),1)"},
    {"2*3*4", "Mul(2,Mul(3,4))"},
    {"2/3/4", "Div(Div(2,3),4)"},
    {"2/3x", "Mul(Div(2,3),x)"},
    {"a*b+c", "Add(Mul(a,b),c)"},
    {"a*b/c", "Mul(a,Div(b,c))"},
    {"a/b*c", "Mul(Div(a,b),c)"},
    {"a*b c", "Mul(a,IMul(b,c))"},
    {"a-b-c", "Sub(Sub(a,b),c)"},
    {"a<b<c", "Lt(Lt(a,b),c)"},
    {"2<3+4", "Add(Lt(2,3),4)"},
    {"2x y", "IMul(2,IMul(x,y))"},
    {"2x^2", "IMul(2,Pow(x,2))"},
    {"x^2 y+1", "Mul(Pow(x,2),Add(y,1))"},
    {"x² y+1", "Add(IMul(Sup(x,2),y),1)"},
    {"x^2+1", "Add(Pow(x,2),1)"},
    {"x²^3", "Pow(Sup(x,2),3)"},
    {"x^-y", "Pow(x,Neg(y))"},
    {"2^-3", "Pow(2,-3)"},
    {"-2+3", "Add(-2,3)"},
    {"-(2)", "Neg((2))"},
    {"-x*y", "Neg(Mul(x,y))"},
    {"-x+y", "Add(Neg(x),y)"},
    {"-x^2", "Neg(Pow(x,2))"},
    {"-2x", "IMul(-2,x)"},
    {"-2*x", "Mul(-2,x)"},
    {"-2/3", "Div(-2,3)"},
    {"-(2+x)", "Neg((Add(2,x)))"},
    {"-x*2", "Neg(Mul(x,2))"},
    {"(a)(b)", "IMul((a),(b))"},
    {"sin(x)cos(x)", "IMul(sin[x],cos[x])"},
    {"2sin(x)", "IMul(2,sin[x])"},
    {"sin(2x)", "sin[IMul(2,x)]"},
    {"y = 2*x + 1", "y=Add(Mul(2,x),1)"},
    {"smooth(5,x)", "smooth[5;x]"},
    {"{0 .. 10 ; 0.5}", "Range(0..10,0.5)"},
    {"{-∞ .. 0 ; ℝ}", "Range(Inf-1..0,null)"},
    {"{0 .. 2π ; π/4}", "Range(0..IMul(2,π),Div(π,4))"},
    {"{-π/2 .. π/2 ; ℝ}", "Range(Neg(Div(π,2))..Div(π,2),null)"},
    {"r = {1 .. 5 ; 1}", "r=Range(1..5,1)"},
    {"{1 .. 10 ; +5}", "Range(1..10,Plus(5))"},
    {"a==b", "Eq(a,b)"},
    {"a<>b", "Ne(a,b)"},
    {"a ≥ b", "Ge(a,b)"},
    // The "=" of ">=" is taken as an assignment whose name is "a>".
    {"a>=b", "a>=b"},
    {"a≤b", "Le(a,b)"},
    {"a × b", "Mul(a,b)"},
    {"a − b", "Sub(a,b)"},
    {"30°", "Deg:30°"},
    {"my var = 2", "my var=2"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ParserTreeTest, ::testing::ValuesIn(kShapes));

TEST(ParserTree, ArgumentListsKeepEmptyPlaces)
{
    CalcParserFixture f;
    f.parser.AddFunction("f", FuncMod, 2, 0);
    EXPECT_EQ(Shape(f.Parse("f()")->GetRootNode()), "f[]");
    EXPECT_EQ(Shape(f.Parse("f(,2)")->GetRootNode()), "f[_;2]");
    EXPECT_EQ(Shape(f.Parse("f(2,)")->GetRootNode()), "f[2;_]");
    // An omitted argument keeps its place as an empty parameter, so one separator gives two
    // places. Comma and semicolon both separate here. Empty parentheses give no list at all.
    EXPECT_EQ(Shape(f.Parse("f(;)")->GetRootNode()), "f[_;_]");
}

TEST(ParserTree, NegatedNumberCarriesTheSignInItsText)
{
    CalcParserFixture f;
    ASTNode* root = f.Parse("-2+3")->GetRootNode();
    ASSERT_EQ(root->nodeType, unsigned(NodeAdd));
    EXPECT_DOUBLE_EQ(root->left.node->left.number, -2.0);
    // The sign is folded into both the value and the text, so printing the node from its text
    // cannot lose it.
    EXPECT_STREQ(root->left.node->right.text, "-2");
}

TEST(ParserTree, DecimalCommaSeparatesArgumentsBySemicolon)
{
    CalcParserFixture f;
    f.parser.SetUsesDecimalComma(true);
    ASTNode* root = f.Parse("pow(1,5;2)")->GetRootNode();
    // The comma belongs to the number and the semicolon separates the arguments. The text keeps
    // the typed comma while the value is 1.5.
    ASSERT_EQ(Shape(root), "pow[1,5;2]");
    EXPECT_DOUBLE_EQ(root->right.node->left.node->left.number, 1.5);
}

TEST(ParserTree, FunctionNamesIgnoreCase)
{
    CalcParserFixture f;
    for (const char* text : {"Sin(x)", "SIN(x)", "sin(x)"}) {
        ASTNode* root = f.Parse(text)->GetRootNode();
        ASSERT_EQ(root->nodeType, unsigned(NodeFunctionCall)) << text;
        // Comparing the function type shows that the three spellings reach the same function,
        // whatever name is printed.
        EXPECT_EQ(root->left.sym->funcType, unsigned(FuncSin)) << text;
    }
}

TEST(ParserTree, GreekNamesBecomeLetters)
{
    CalcParserFixture f;
    ASTNode* root = f.Parse("2 alpha")->GetRootNode();
    ASSERT_EQ(Shape(root), "IMul(2,α)");
    ASSERT_EQ(f.parser.GetSymbolAliases().size(), 1);
    // The tree holds the letter, and the typed word is kept in the alias list.
    EXPECT_STREQ(f.parser.GetSymbolAliases().first(), "alpha");
}

TEST(ParserTree, NegationConsolidatesOnlyPositiveConstants)
{
    CalcParserFixture f;
    ASTNode* two = f.parser.CreateNewNumber(strdup("2"), false, false);
    ASTNode* inner = f.parser.CreateNewNode(NodeNegate, two, nullptr);
    // Negating a positive constant changes that node and returns it, so no new node appears. The
    // result, -2, is not positive, so a second negation wraps it; zero is wrapped as well.
    EXPECT_EQ(inner, two);
    ASTNode* outer = f.parser.CreateNewNode(NodeNegate, inner, nullptr);
    EXPECT_EQ(Shape(outer), "Neg(-2)");
    ASTNode* zero = f.parser.CreateNewNumber(strdup("0"), false, false);
    EXPECT_EQ(Shape(f.parser.CreateNewNode(NodeNegate, zero, nullptr)), "Neg(0)");
    f.parser.ClearParseState();
    f.Parse("");
}

TEST(ParserTree, DisabledFunctionIsAnOrdinaryName)
{
    CalcParserFixture f;
    // The fixture disables FuncNeg, so the word is read as a name and the blank before 2 becomes
    // an implicit multiplication.
    EXPECT_EQ(Shape(f.Parse("neg 2")->GetRootNode()), "IMul(neg,2)");
}

} // namespace
