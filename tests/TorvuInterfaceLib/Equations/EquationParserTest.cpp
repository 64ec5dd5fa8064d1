/*
 * Runs equation texts through EquationParser and compares the tokens, tree, result name and log
 * lines that come out. Shape and Tokens flatten nodes into strings, so an expectation reads as one
 * line. Parse does the work in the tests and the getters then show the state left by the latest
 * call, which is why several texts can go through one parser.
 */
#include "Equations/EquationParser.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The tree as an S-expression: leaves by their text, inner nodes as
// "(text child ...)".
QString Shape(const EquationParserNode* node)
{
    if (!node)
        return QStringLiteral("<null>");
    if (node->mChildren.isEmpty())
        return node->mText;
    QStringList parts{node->mText};
    for (const EquationParserNode* child : node->mChildren)
        parts << Shape(child);
    return "(" + parts.join(' ') + ")";
}

// Each token becomes "text:kind", with the kind as its number. In the expectations below, 0 is a
// parenthesis, 1 a number, 2 an operator, 3 a name followed by "(", and 4 the rest: other names,
// bracketed measurements, ";" and "=".
QStringList Tokens(const EquationParser& parser)
{
    QStringList texts;
    for (const EquationParserNode* node : parser.GetTokens())
        texts << QString("%1:%2").arg(node->mText).arg(node->mKind);
    return texts;
}

struct TreeCase
{
    const char* text;
    const char* shape;
};

class EquationTreeTest : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(EquationTreeTest, BuildsTree)
{
    EquationParser parser;
    ASSERT_TRUE(parser.Parse(GetParam().text)) << GetParam().text;
    EXPECT_EQ(Shape(parser.GetRoot()), QString(GetParam().shape)) << GetParam().text;
}

// With 8, 4 and 2 for the three measurements, the first shape means 8 - (4 - 2) = 6.
INSTANTIATE_TEST_SUITE_P(
    Trees, EquationTreeTest,
    ::testing::Values(
        // Equal precedence groups to the right.
        TreeCase{"[1]-[2]-[3]", "(- [1] (- [2] [3]))"}, TreeCase{"[1]/[2]*[3]", "(/ [1] (* [2] [3]))"},
        TreeCase{"[1]+[2]*[3]", "(+ [1] (* [2] [3]))"}, TreeCase{"[1]*[2]+[3]", "(+ (* [1] [2]) [3])"},
        TreeCase{"[1]^2*3", "(* (^ [1] 2) 3)"}, TreeCase{"([1]+2)*3", "(* (+ [1] 2) 3)"},
        // A minus without a left operand signs the literal after it.
        TreeCase{"-2*[1]", "(* -2 [1])"}, TreeCase{"2*-3", "(* 2 -3)"}, TreeCase{"[1]-2", "(- [1] 2)"},
        TreeCase{"sqrt(-2)", "(sqrt -2)"}, TreeCase{"(2)-3", "(- 2 3)"}, TreeCase{"1e-3*[1]", "(* 1e-3 [1])"},
        TreeCase{"2.5E+2", "2.5E+2"}, TreeCase{"atan2([1],[2])", "(atan2 [1] [2])"},
        TreeCase{"limit([1], 0, 5)", "(limit [1] 0 5)"}, TreeCase{"sqrt(sqrt([1]))", "(sqrt (sqrt [1]))"},
        TreeCase{"x = [1]*2", "(* [1] 2)"},
        // A stray ")" ends the text; a comma at the top keeps the last part;
        // a group or call left open ends with the text.
        TreeCase{"[1]*2)+5", "(* [1] 2)"}, TreeCase{"[1],[2]", "[2]"}, TreeCase{"([1]+2", "(+ [1] 2)"},
        TreeCase{"sqrt([1]", "(sqrt [1])"}, TreeCase{"1 ! 2", "(! 1 2)"}));

class EquationTreeFailureTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(EquationTreeFailureTest, Fails)
{
    EquationParser parser;
    EXPECT_FALSE(parser.Parse(GetParam()));
    EXPECT_EQ(parser.GetRoot(), nullptr);
}

// "2x" and "[1] [2]" put two operands side by side; "-[1]" and "-(1)" lack a left operand, since a
// minus signs only a literal.
INSTANTIATE_TEST_SUITE_P(Failures, EquationTreeFailureTest,
                         ::testing::Values("", "-[1]", "[1]+", "*", "()", "sqrt()", "2x", "[1] [2]", "sqrt(",
                                           "(", "[1],", "-(1)"));

TEST(EquationParserTest, TokenizesNumbersNamesAndDelimiters)
{
    EquationParser parser;
    // The result of Parse goes unchecked because "2x" builds no tree; the tokens can be read all
    // the same. A letter ends a number, so "2x" splits, while "x1" stays one name.
    parser.Parse("2x+1.5e-3*[12]/x1");
    EXPECT_EQ(Tokens(parser), QStringList({"2:1", "x:4", "+:2", "1.5e-3:1", "*:2", "[12]:4", "/:2", "x1:4"}));

    parser.Parse("f(.5;a=b)");
    EXPECT_EQ(Tokens(parser), QStringList({"f:3", "(:0", ".5:1", ";:4", "a:4", "=:4", "b:4", "):0"}));
}

// A minus after a number or ")" is an operator, so "1-2" gives three tokens. At the start or after
// an operator it joins the literal, so "-2" gives one.
TEST(EquationParserTest, SignMergesOnlyWithoutLeftOperand)
{
    EquationParser parser;
    parser.Parse("1-2");
    EXPECT_EQ(Tokens(parser), QStringList({"1:1", "-:2", "2:1"}));
    parser.Parse("(1)-2");
    EXPECT_EQ(Tokens(parser), QStringList({"(:0", "1:1", "):0", "-:2", "2:1"}));
    parser.Parse("-2");
    EXPECT_EQ(Tokens(parser), QStringList({"-2:1"}));
    parser.Parse("[1]*-2");
    EXPECT_EQ(Tokens(parser), QStringList({"[1]:4", "*:2", "-2:1"}));
    parser.Parse("-[1]");
    EXPECT_EQ(Tokens(parser), QStringList({"-:2", "[1]:4"}));
}

// In text order, + and - have 1, then *, / and % have 2, ^ has 3 and ! has 4; the higher number
// binds tighter.
TEST(EquationParserTest, OperatorPrecedences)
{
    EquationParser parser;
    parser.Parse("1+2-3*4/5%6^7 ! 8");
    QVector<int> precedences;
    for (const EquationParserNode* node : parser.GetTokens())
        if (node->mKind == EquationParserNode::Operator)
            precedences << node->mPrecedence;
    EXPECT_EQ(precedences, QVector<int>({1, 1, 2, 2, 2, 3, 4}));
}

TEST(EquationParserTest, ResultNameBeforeEquals)
{
    EquationParser parser;
    ASSERT_TRUE(parser.Parse("x = [1]*2"));
    EXPECT_EQ(parser.GetResultName(), QString("x"));
    // There is no "=" here, so the name from the previous call has to be gone.
    ASSERT_TRUE(parser.Parse("[1]*2"));
    EXPECT_TRUE(parser.GetResultName().isEmpty());
}

TEST(EquationParserTest, FailureMessages)
{
    {
        // Declared before the parser and once per block, so each list holds the lines of one
        // failure.
        LogCapture log;
        EquationParser parser;
        EXPECT_FALSE(parser.Parse(""));
        EXPECT_EQ(log.Lines(), QStringList({"Failed to build tree from infix", "Failed to build tree:2"}));
    }
    {
        LogCapture log;
        EquationParser parser;
        EXPECT_FALSE(parser.Parse("sqrt()"));
        EXPECT_EQ(log.Lines(),
                  QStringList({"Failed to build tree from infix", "Failed to build tree:1", "Failed to build tree"}));
    }
}

TEST(EquationParserTest, ReparseReplacesTree)
{
    EquationParser parser;
    ASSERT_TRUE(parser.Parse("x=[1]+[2]"));
    ASSERT_TRUE(parser.Parse("[3]"));
    EXPECT_EQ(Shape(parser.GetRoot()), QString("[3]"));
    EXPECT_TRUE(parser.GetResultName().isEmpty());
    EXPECT_EQ(parser.GetTokens().size(), 1);
}

TEST(EquationParserTest, DumpTreeWritesOneLinePerNode)
{
    EquationParser parser;
    ASSERT_TRUE(parser.Parse("sqrt([1]+2)"));
    // Starts after Parse, so only the dump is captured. A parent comes before its children, with
    // one "---" per level: "[1]" lies two below the root.
    LogCapture log;
    parser.DumpTree(parser.GetRoot());
    EXPECT_EQ(log.Lines(), QStringList({" Token: sqrt", "---  Token: +", "--- ---  Token: [1]", "--- ---  Token: 2"}));
}

} // namespace
