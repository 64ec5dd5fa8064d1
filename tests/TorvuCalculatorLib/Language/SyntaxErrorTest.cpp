/*
 * Parses faulty texts and checks that the parser still stages something for them. A table drives
 * the main test: for its texts Parse must return an expression with a root node, a validity code
 * for the error and, where columns are given, a matching span from GetErrorSpan. Separate tests
 * cover what the table leaves out, such as the error text, the kept name of a broken definition
 * and the span when a text has two errors. The last tests feed an overlong name and broken
 * declarations.
 */
#include "CalcTestSupport.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

struct ErrorCase
{
    const char* text;
    int validity;
    int spanBegin; // 0-based byte columns of the error span; -1 when not checked
    // One past the last byte, so foo in "foo(2, 3)" spans 0 to 3, and so does √, which takes three
    // bytes in UTF-8.
    int spanEnd;
};

class SyntaxErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(SyntaxErrorTest, StagesTheTextWithAPreciseCode)
{
    CalcParserFixture f;
    const ErrorCase& c = GetParam();
    ZCalcExpression* e = f.Parse(c.text);
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(int(e->GetResultInfo().validity), c.validity) << c.text;
    if (c.spanBegin >= 0) {
        unsigned bl, bc, el, ec;
        f.parser.GetErrorSpan(bl, bc, el, ec);
        EXPECT_EQ(int(bc), c.spanBegin) << c.text;
        EXPECT_EQ(int(ec), c.spanEnd) << c.text;
        // The positions are unsigned, so a line number counted down below zero would wrap to about
        // four billion; the bound catches that.
        EXPECT_LT(bl, 1000u) << c.text;
        EXPECT_LT(el, 1000u) << c.text;
    }
    ASSERT_NE(e->GetRootNode(), nullptr);
    // Pending is mapped to 2 on both sides of the comparison. Only the empty definition expects
    // it; the other rows expect EvalInvalid.
    EXPECT_EQ(e->GetRootNode()->evalState == EvalPending ? 2 : int(e->GetRootNode()->evalState),
              c.validity == ValidityEmptyDefinition ? 2 : int(EvalInvalid))
        << c.text;
}

// Columns count in the text after the blanks are dropped: "y = {0 .. 1 ; 0.1} + 2" becomes "y= {0
// .. 1 ; 0.1} + 2", where "+ 2" runs from 18 to 21.
const ErrorCase kErrors[] = {
    {"2 +", ValidityMissingRightOperand, -1, -1},
    {"* 2", ValidityMissingLeftOperand, 0, 1},
    {"sin", ValidityFunctionWithoutArguments, -1, -1},
    {"sin + 2", ValidityFunctionWithoutArguments, -1, -1},
    {"foo(2, 3)", ValidityUnknownFunction, 0, 3},
    {"foo()", ValidityUnknownFunction, 0, 3},
    {"x =", ValidityEmptyDefinition, -1, -1},
    {"x = 2 +", ValidityMissingRightOperand, -1, -1},
    {"a = b = 3", ValidityIllegalAssignment, -1, -1},
    // The blanks around an assigned name are dropped before parsing: "y= 2 * {...".
    {"y = 2 * {0 .. 1 ; 0.1}", ValidityMisplacedModelRange, 2, 7},
    {"y = {0 .. 1 ; 0.1} + 2", ValidityMisplacedModelRange, 18, 21},
    {"(2 + 3", ValidityUnmatchedOpenParenthesis, 0, 1},
    {"2 + 3)", ValidityUnmatchedCloseParenthesis, 5, 6},
    {"a) + (b", ValidityUnmatchedCloseParenthesis, 1, 2},
    {"2 # 3", ValidityUnrecognizedCharacter, 2, 3},
    {"√x", ValidityUnrecognizedCharacter, 0, 3},
    {"= 3", ValidityMisplacedAssignment, -1, -1},
    {"[a", ValidityUnterminatedReference, -1, -1},
    {"\"a b", ValidityUnterminatedName, -1, -1},
    {"2^3^4", ValiditySyntaxError, -1, -1},
    {"sin 2x", ValidityFunctionWithoutArguments, -1, -1},
    {"{0 .. 1 ; ℝ}+1", ValiditySyntaxError, -1, -1},
    {"1 .. 2", ValiditySyntaxError, -1, -1},
    {"∞", ValiditySyntaxError, -1, -1},
    {"{f(x)} = x;", ValiditySyntaxError, -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Errors, SyntaxErrorTest, ::testing::ValuesIn(kErrors));

TEST(SyntaxError, UnknownFunctionIsNotAnUndefinedSymbol)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse("foo(2, 3)");
    EXPECT_EQ(e->GetResultInfo().errorText, QStringLiteral("foo"));
    for (int i = 0; i < f.parser.GetUndefinedSymbols().GetSymbolCount(); ++i)
        EXPECT_STRNE(f.parser.GetUndefinedSymbols()[i]->name, "foo");
}

TEST(SyntaxError, UnrecognizedCharacterIsTheErrorText)
{
    CalcParserFixture f;
    // The root sign is three bytes in UTF-8 but a single QChar, so the error text must hold the
    // whole character and not just its first byte.
    EXPECT_EQ(f.Parse("√x")->GetResultInfo().errorText, QString(QChar(0x221A)));
    EXPECT_EQ(f.Parse("2 # 3")->GetResultInfo().errorText, QStringLiteral("#"));
}

TEST(SyntaxError, EmptyDefinitionKeepsTheName)
{
    CalcParserFixture f;
    ASTNode* root = f.Parse("x =")->GetRootNode();
    EXPECT_EQ(Shape(root), "Bad:x=Text:");
    EXPECT_EQ(root->evalState, unsigned(EvalPending));
    // A broken right side is kept as text behind the name, so x survives although "2 +" could not
    // be parsed.
    EXPECT_EQ(Shape(f.Parse("x = 2 +")->GetRootNode()), "Bad:x=Text:2 +");
}

TEST(SyntaxError, AssignmentToAFunctionNameIsReparsedAsAVariable)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse("sin = 3");
    ASSERT_EQ(Shape(e->GetRootNode()), "sin=3");
    // A bare sin is rejected as a function without arguments, but on the left of "=" the same name
    // becomes a single-valued symbol.
    EXPECT_EQ(e->GetRootNode()->left.sym->type, unsigned(SymbolSingleValue));
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidExpression));
}

TEST(SyntaxError, EmptyTextHasNoExpression)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse("");
    EXPECT_EQ(e->GetRootNode(), nullptr);
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidityNoExpression));
    EXPECT_EQ(f.parser.GetParseValidity(), ValidityNoExpression);
}

TEST(SyntaxError, FirstErrorSpanIsKept)
{
    CalcParserFixture f;
    // The # stands at byte 2 and the $ at byte 6; the later error must not overwrite the span 2 to
    // 3.
    f.Parse("2 # 3 $");
    unsigned bl, bc, el, ec;
    f.parser.GetErrorSpan(bl, bc, el, ec);
    EXPECT_EQ(bc, 2u);
    EXPECT_EQ(ec, 3u);
}

TEST(SyntaxError, RejectedDeclarationLeavesNoWrappedSpan)
{
    CalcParserFixture f;
    // The error table lists this text without columns, so its span is checked only here.
    f.Parse("{f(x)} = x;");
    unsigned bl, bc, el, ec;
    f.parser.GetErrorSpan(bl, bc, el, ec);
    EXPECT_LT(bl, 1000u);
    EXPECT_LT(bc, 1000u);
    EXPECT_LT(el, 1000u);
}

} // namespace

TEST(SyntaxErrorLimits, OverlongTextIsRefusedNotScanned)
{
    CalcParserFixture f;
    const QByteArray name(20000, 'a');
    ZCalcExpression* e = f.Parse(name.constData());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValiditySyntaxError));
    EXPECT_EQ(e->GetRootNode()->nodeType, unsigned(NodeExpressionText));
    // The same parser must work normally after the refusal, with nothing left over from the long
    // name.
    EXPECT_EQ(Shape(f.Parse("2x+1")->GetRootNode()), "Add(IMul(2,x),1)");
}

// A broken function declaration frees the placeholders of its empty parameter
// places (the leak check of the sanitizer build watches).
TEST(SyntaxError, BrokenDeclarationWithEmptyParametersLeavesNothingBehind)
{
    for (const char* text : {"{ere[](,5", "{f(,;x", "{g(;,)}"}) {
        CalcParserFixture f;
        ZCalcExpression* e = f.Parse(text);
        ASSERT_NE(e, nullptr) << text;
        EXPECT_FALSE(IsValidExpression(ExpressionValidity(e->GetResultInfo().validity))) << text;
    }
}
