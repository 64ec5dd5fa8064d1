/*
 * Checks the steps around the grammar: which symbol an assignment ends up with, who owns the
 * staged expression, what the token list holds and how the scanner reads numbers and names.
 * Symbols stay in their containers when the parse state is cleared, which lets the tests compare a
 * symbol from one parse with that of the next. The scanner tests call the conversion methods
 * directly or read the outcome through Shape.
 */
#include "CalcTestSupport.h"

#include "CalcGrammar.hpp"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;
using Token = yy::CalculationParser::token;

TEST(ParserFrontEnd, AssignmentInTheSmoothingScopeTakesOverTheName)
{
    CalcParserFixture f;
    ZCalcContainerManager* m = f.parser.GetContainerManager();
    m->CreateCalculationContainer(ScopeSmoothing, true);
    // This x exists before the parse, so the test can tell that the assignment made a new symbol
    // in the smoothing scope instead of reusing it.
    symbol* calculationX = m->AddSymbol("x", ScopeCalculation);
    f.parser.SetCurrentScope(ScopeSmoothing);
    ZCalcExpression* e = f.Parse("x = 1");
    symbol* assigned = e->GetAssignmentSymbol();
    ASSERT_NE(assigned, nullptr);
    EXPECT_NE(assigned, calculationX);
    EXPECT_EQ(assigned->scope, int(ScopeSmoothing));
    // The flag is set here, where the name is taken over from another scope, and clear in the next
    // two tests, where it is not.
    EXPECT_TRUE(e->GetResultInfo().flags & 0x1000000);
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidExpression));
}

TEST(ParserFrontEnd, AssignmentToAGlobalSymbolKeepsItAndIsReadOnly)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse("π = 3");
    // The fixture's π is found in the global scope and kept as the target; no local symbol hides
    // it, so the assignment is invalid.
    EXPECT_EQ(e->GetAssignmentSymbol()->scope, int(ScopeGlobal));
    EXPECT_FALSE(e->GetResultInfo().flags & 0x1000000);
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidityReadOnlyAssignment));
}

TEST(ParserFrontEnd, AssigningADataSourceNameMakesALocalSymbol)
{
    CalcParserFixture f;
    f.parser.GetContainerManager()->AddDataMeasurement("Height", QUuid::createUuid(), SymbolSensorMeasurement);
    // Without brackets the name does not mean the measurement, so the assignment gets a symbol of
    // its own with the same spelling.
    ZCalcExpression* e = f.Parse("Height = 2");
    symbol* assigned = e->GetAssignmentSymbol();
    ASSERT_NE(assigned, nullptr);
    EXPECT_STREQ(assigned->name, "Height");
    EXPECT_FALSE(assigned->isDataSource);
    EXPECT_FALSE(e->GetResultInfo().flags & 0x1000000);
}

TEST(ParserFrontEnd, RedefinitionIsValidatedOnATemporarySymbol)
{
    CalcParserFixture f;
    f.Parse("k = 2");
    symbol* k = f.parser.GetStagedExpression()->GetAssignmentSymbol();
    f.parser.ClearParseState();
    // With true as the second argument the name may already be defined. The assignment is made to
    // a temporary symbol whose link leads to the real k.
    f.parser.ParseFromString("k = 3", true);
    ZCalcExpression* e = f.parser.GetStagedExpression();
    ASSERT_NE(e->GetAssignmentSymbol(), nullptr);
    EXPECT_NE(e->GetAssignmentSymbol(), k);
    EXPECT_EQ(e->GetAssignmentSymbol()->link, k);
    EXPECT_EQ(e->GetResultInfo().validity, unsigned(ValidExpression));
}

TEST(ParserFrontEnd, TakenExpressionBelongsToTheCaller)
{
    CalcParserFixture f;
    f.Parse("2x");
    // Taking the expression detaches it from the parser, so it survives the clearing below and the
    // caller must delete it.
    ZCalcExpression* e = f.parser.TakeStagedExpression();
    f.parser.ClearParseState();
    EXPECT_EQ(Shape(e->GetRootNode()), "IMul(2,x)");
    delete e;
}

TEST(TokenList, ListsEveryLexemeWithItsOffset)
{
    CalcParserFixture f;
    f.parser.GenerateTokenList("x + x");
    const QList<ZCalcParserToken>& tokens = f.parser.GetTokens();
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens[0].token, int(Token::NAME));
    EXPECT_EQ(tokens[1].token, int(Token::PLUS));
    // Blanks give no token but count in the offsets: the tokens of "x + x" start at 0, 2 and 4.
    EXPECT_EQ(tokens[2].offset, 4);
    f.parser.GenerateTokenList("[a");
    // Without a closing bracket there is no reference, so the bracket and the name are listed as
    // separate tokens.
    ASSERT_EQ(f.parser.GetTokens().size(), 2);
    EXPECT_EQ(f.parser.GetTokens()[0].token, 269);
    EXPECT_EQ(f.parser.GetTokens()[1].token, int(Token::NAME));
    f.parser.ClearParseState();
    EXPECT_TRUE(f.parser.GetTokens().isEmpty());
}

TEST(Scanner, SuperscriptsAndNumbers)
{
    CalcParserFixture f;
    char* text = f.parser.superscriptToNumString("⁻¹²");
    EXPECT_STREQ(text, "-12");
    // The converted string is allocated for the caller, who releases it with free.
    free(text);
    EXPECT_DOUBLE_EQ(f.parser.superscriptToFloat("⁻¹²"), -12.0);
    // Arabic-Indic digits and their decimal separator are read like 3.5.
    EXPECT_DOUBLE_EQ(f.parser.utf8ToFloat("٣٫٥"), 3.5);
    // A second decimal point ends the number, so what follows it is ignored.
    EXPECT_DOUBLE_EQ(f.parser.utf8ToFloat("2..3"), 2.0);
    f.parser.SetUsesDecimalComma(true);
    EXPECT_DOUBLE_EQ(f.parser.utf8ToFloat("1,5"), 1.5);
    // With the decimal comma set, a point no longer belongs to a number: the whole input is kept
    // as text and marked as having an unrecognized character.
    EXPECT_EQ(Shape(f.Parse("1.5")->GetRootNode()), "Text:1.5");
    EXPECT_EQ(f.parser.GetStagedExpression()->GetResultInfo().validity, unsigned(ValidityUnrecognizedCharacter));
}

TEST(Scanner, NamesAndReferences)
{
    CalcParserFixture f;
    EXPECT_EQ(Shape(f.Parse("2π")->GetRootNode()), "IMul(2,π)");
    // Digits after a letter continue the name, while a leading number starts a product, as in 2π
    // above.
    EXPECT_EQ(Shape(f.Parse("π2")->GetRootNode()), "π2");
    EXPECT_EQ(Shape(f.Parse("\"a b\" + 1")->GetRootNode()), "Add(a b,1)");
    // Digits after an underscore become subscript characters in the symbol's name.
    EXPECT_EQ(Shape(f.Parse("x_12")->GetRootNode()), "x₁₂");
    EXPECT_EQ(Shape(f.Parse("[]")->GetRootNode()), "Text:[]");
    EXPECT_EQ(f.parser.GetStagedExpression()->GetResultInfo().validity, unsigned(ValidityUnrecognizedCharacter));
}

TEST(ParserFrontEnd, TakenRedefinitionNamesTheRealSymbol)
{
    CalcParserFixture f;
    f.Parse("k = 2");
    symbol* k = f.parser.GetStagedExpression()->GetAssignmentSymbol();
    f.parser.ClearParseState();
    f.parser.ParseFromString("k = 3", true);
    ZCalcExpression* e = f.parser.TakeStagedExpression();
    f.parser.ClearParseState();
    // Taking the expression replaces the temporary symbol by the real k, so the expression stays
    // usable after the parse state is cleared.
    EXPECT_EQ(e->GetAssignmentSymbol(), k);
    delete e;
}
