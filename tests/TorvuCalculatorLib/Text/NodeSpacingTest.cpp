/*
 * Checks how the blanks of a typed expression are carried over to its tree, and how a tree is
 * drawn as a diagram or dumped as text. The spacing walk looks for each token in the text from a
 * running position, stores the gap before it in the node and moves the position past the token.
 * The tests run the whole walk on parsed trees and also call the rules for a single token
 * directly. The text must be the one the tree was parsed from, or the tokens are not found in
 * step.
 */
#include "../Language/CalcTestSupport.h"

#include "RecordingDiagramScene.h"
#include "Text/ZCalcStringGenerator.h"
#include "Trees/IDiagramScene.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// With no written texts to go by, a symbol is searched for under its own name.
QMap<symbol*, char*> NoAliases()
{
    return {};
}

TEST(CalcNodeSpacing, CountsBlanksBeforeTokens)
{
    CalcParserFixture f;
    symbol* a = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("a");
    a->type = SymbolSingleValue;
    symbol* b = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("b");
    b->type = SymbolSingleValue;
    const char* text = "a  +  b";
    ASTNode* root = f.Parse(text)->GetRootNode();
    QMap<symbol*, char*> written = NoAliases();
    ASSERT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(root, text, written));
    // The blanks before an operator belong to the operator's node, and those before "b" to the
    // node of "b".
    EXPECT_EQ(root->wsCount[0], 2);
    EXPECT_EQ(root->right.node->wsCount[0], 2);
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacing(nullptr, text, written));
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacing(root, nullptr, written));
}

TEST(CalcNodeSpacing, TextRules)
{
    unsigned char count = 0;
    int position = 0;
    // Plain, with the quotes of a quoted name belonging to the token.
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, "my x", false, "  \"my x\"+1", position));
    EXPECT_EQ(count, 2);
    // Two blanks and the six characters of the quoted name, quotes included, put the position at
    // 8.
    EXPECT_EQ(position, 8);
    // Bracketed: the unit typed inside the brackets is skipped.
    position = 0;
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, "[Temperature]", true, " [Temperature (°C)]*2",
                                                              position));
    EXPECT_EQ(count, 1);
    // Positions count bytes, not characters: the degree sign takes two in UTF-8, so strlen gives
    // the right end.
    EXPECT_EQ(position, int(strlen(" [Temperature (°C)]")));
    position = 0;
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, "[Pressure]", true, "[Temperature]", position));
    // A token that is not found leaves the position alone, so the caller can go on from the same
    // place.
    EXPECT_EQ(position, 0);
    // Character rule.
    position = 1;
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, ')', "(a   )", position));
    // The search starts at "a", index 1, and finds the parenthesis at index 5. The count is the
    // whole distance of 4, with the "a" in it, not just the three blanks.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(position, 6);
    // The position is now at the end of the text, so there is nothing left to find.
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, ')', "(a   )", position));
}

TEST(CalcNodeSpacing, SymbolRuleUsesTheWrittenText)
{
    symbol s{};
    // The name is a literal and the symbol is on the stack, so neither may be given to code that
    // frees symbols.
    s.name = const_cast<char*>("[Temperature]");
    char written[] = "[Temperature (°C)]";
    QMap<symbol*, char*> map;
    map.insert(&s, written);
    unsigned char count = 0;
    int position = 0;
    const char* text = "  [Temperature (°C)] + 1";
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, &s, text, position, map));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(position, 2 + int(strlen(written)));
    // Without an entry the bracketed name rule finds it as well.
    QMap<symbol*, char*> none;
    position = 0;
    // The stored name has no unit, yet the search steps over the "(°C)" in the text and ends at
    // the same position as with the map entry.
    EXPECT_TRUE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, &s, text, position, none));
    EXPECT_EQ(position, 2 + int(strlen(written)));
    symbol unnamed{};
    // A symbol without a name has nothing to search for, so it fails instead of reading a null
    // name.
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacingOfTarget(count, &unnamed, text, position, none));
}

TEST(CalcNodeSpacing, SeparatorsAndComparisons)
{
    CalcParserFixture f;
    symbol* x = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
    x->type = SymbolSingleValue;
    QMap<symbol*, char*> written;

    const char* call = "mod(x, 2)";
    ASTNode* root = f.Parse(call)->GetRootNode();
    ASSERT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(root, call, written));
    // The separator is kept on the argument node, and the blank after the comma goes to the node
    // of the 2 that follows it.
    EXPECT_EQ(root->right.node->argSep, ',');
    EXPECT_EQ(root->right.node->right.node->wsCount[0], 1);

    const char* compare = "x ≥ 3";
    root = f.Parse(compare)->GetRootNode();
    ASSERT_EQ(root->nodeType, uint32_t(NodeGreaterEqual));
    ASSERT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(root, compare, written));
    // The blank is counted before the sign, which is one token although it takes several bytes.
    EXPECT_EQ(root->wsCount[0], 1);
}

TEST(CalcNodeSpacing, SuperscriptExponent)
{
    CalcParserFixture f;
    symbol* x = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
    x->type = SymbolSingleValue;
    QMap<symbol*, char*> written;
    const char* text = "x ³";
    ASTNode* root = f.Parse(text)->GetRootNode();
    ASSERT_EQ(root->nodeType, uint32_t(NodeSuperscriptPower));
    ASSERT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(root, text, written));
    // A superscript power has no operator sign in the text, so the blank is stored on the
    // exponent, not on the power node.
    EXPECT_EQ(root->right.node->wsCount[0], 1);
}

TEST(CalcNodeSpacing, LongGapsKeepTheWalkInStep)
{
    CalcParserFixture f;
    symbol* a = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("a");
    a->type = SymbolSingleValue;
    symbol* b = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("b");
    b->type = SymbolSingleValue;
    // The gap is longer than an unsigned char can count. The stored value stops at 255, but the
    // position must still move over all 300 blanks, or the counts of the tokens after "+" would be
    // wrong.
    const std::string text = "a" + std::string(300, ' ') + "+ b*a";
    ASTNode* root = f.Parse(text.c_str())->GetRootNode();
    ASSERT_EQ(root->nodeType, uint32_t(NodeAdd));
    QMap<symbol*, char*> written;
    ASSERT_TRUE(ZCalcNodeHelper::DetermineNodeSpacing(root, text.c_str(), written));
    EXPECT_EQ(root->wsCount[0], 255);
    EXPECT_EQ(root->right.node->wsCount[0], 0);               // '*'
    EXPECT_EQ(root->right.node->left.node->wsCount[0], 1);    // b
    EXPECT_EQ(root->right.node->right.node->wsCount[0], 0);   // a
}

TEST(CalcNodeSpacing, AssignmentNeedsItsRightSide)
{
    ASTNode* assignment = ZCalcNodeHelper::NewCalcNode(NodeAssignment, nullptr);
    symbol y{};
    y.name = const_cast<char*>("y");
    assignment->left.sym = &y;
    QMap<symbol*, char*> written;
    // The node has no right side, so the walk fails even though "y" itself is in the text. The
    // symbol is on the stack, and freeing the node must leave it alone.
    EXPECT_FALSE(ZCalcNodeHelper::DetermineNodeSpacing(assignment, "y = ", written));
    ZCalcNodeHelper::RecFreeCalcNode(assignment);
}

// --- Dump and diagram ---------------------------------------------------------

using RecordingScene = RecordingDiagramScene;

TEST(CalcTreeDiagram, ItemsForEveryNode)
{
    CalcParserFixture f;
    symbol* x = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
    x->type = SymbolSingleValue;
    ASTNode* root = f.Parse("2*x + sin(x)")->GetRootNode();
    // Three different states are set by hand on the 2, the call of "sin" and the root, to tell
    // their colours apart below.
    root->left.node->left.node->evalState = EvalEvaluated;
    root->right.node->evalState = EvalInvalid;
    root->evalState = EvalUnevaluated;
    RecordingScene scene;
    ZCalcNodeHelper::DiagramCalcNode(&scene, root);
    const QString id = x->dataSourceId.toString().left(10);
    // Each line starts with the depth and ends with the index of the parent item, -1 for the root.
    // Parents come before their children and the left side before the right, so the last "x" names
    // item 4, the "sin".
    EXPECT_EQ(scene.lines, (QStringList{QStringLiteral("0 4 + <-1>"), QStringLiteral("1 4 * <0>"),
                                         QStringLiteral("2 0 2 <1>"), QStringLiteral("2 2 x;%1 <1>").arg(id),
                                         QStringLiteral("1 3 sin <0>"), QStringLiteral("2 2 x;%1 <4>").arg(id)}));
    // Items are indexed like the lines: 2 is the evaluated number, 4 the invalid call and 0 the
    // unevaluated root.
    EXPECT_EQ(scene.items[2]->color, 8);
    EXPECT_EQ(scene.items[4]->color, 7);
    EXPECT_EQ(scene.items[0]->color, -1);
}

TEST(CalcTreeDump, WritesIndentedLines)
{
    CalcParserFixture f;
    symbol* x = f.parser.GetContainerManager()->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("x");
    x->type = SymbolSingleValue;
    ASTNode* root = f.Parse("2/x")->GetRootNode();
    // The dump goes to stderr, so output still waiting there is flushed first and cannot end up in
    // the captured text.
    fflush(stderr);
    testing::internal::CaptureStderr();
    ZCalcNodeHelper::DumpCalcNode(root);
    const std::string out = testing::internal::GetCapturedStderr();
    // A division is dumped with a backslash. The operands follow indented, marked L and R for
    // their side.
    EXPECT_EQ(out, "binop 8 (\\)\n  L number            2\n  R ref x\n");
}

} // namespace
