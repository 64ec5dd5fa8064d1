/*
 * Uses the parser purely through ICalculationParser: an assignment is parsed, its validity, type,
 * symbol and infix text are read back, and then the staged state is cleared.
 */
#include "CalcTestSupport.h"

#include "Language/ICalculationParser.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

TEST(CalculationParserInterface, ParsesStagesAndPrintsThroughTheInterface)
{
    CalcParserFixture f;
    ICalculationParser& parser = f.parser;
    parser.ParseFromString("y = 2*3", false);
    EXPECT_EQ(parser.GetParseValidity(), ValidExpression);
    EXPECT_EQ(parser.GetStagedExpressionType(), NodeAssignment);
    ASSERT_NE(parser.GetStagedExpressionAssignmentSymbol(false), nullptr);
    QString text;
    EXPECT_GE(parser.GenerateStagedExpressionInfixString(text), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("2*3"))) << text.toStdString();

    // Clearing drops the staged expression, so the generator reports -1 instead of a result of
    // zero or more.
    parser.ClearParseState();
    QString none = QStringLiteral("unchanged");
    EXPECT_EQ(parser.GenerateStagedExpressionInfixString(none), -1);
}
