/*
 * Checks that the manager hands out one parser object through several interfaces, and that the
 * tester interface draws diagrams or returns false when there is nothing to draw. Drawing goes
 * into a recording scene whose lines can be counted. The index -1 selects the staged expression,
 * so a text has to be parsed before that drawing can succeed.
 */
#include "CalcModelTestSupport.h"

#include "Language/ICalculationParserTester.h"
#include "RecordingDiagramScene.h"

#include <memory>

using namespace ZCalcParserLib;

namespace {

using CalcManagerParserTest = CalcModelTest;

using RecordingScene = RecordingDiagramScene;

TEST_F(CalcManagerParserTest, TheParserIsHandedOutThroughItsInterfaces)
{
    ICalculationParserConfiguration* configuration = manager->GetCalcParserConfiguration();
    // The cast turns the parser pointer into the interface's type first, so both sides name the
    // same part of the object.
    ASSERT_EQ(configuration, static_cast<ICalculationParserConfiguration*>(parser));
    configuration->SetUsesDegrees(true);
    EXPECT_TRUE(parser->GetUsesDegrees());
    EXPECT_EQ(manager->GetCalcParser(), static_cast<ICalculationParser*>(parser));
    EXPECT_EQ(manager->GetCalcParserTester(), static_cast<ICalculationParserTester*>(parser));
    // After a reset the parser is fetched from the manager again instead of using the fixture's
    // pointer.
    manager->Reset();
    EXPECT_EQ(manager->GetCalcParser(), static_cast<ICalculationParser*>(manager->GetCalcParserObject()));
}

TEST_F(CalcManagerParserTest, TesterDrawsTheStagedTreeAndAnswersForMissingThings)
{
    ICalculationParserTester* tester = manager->GetCalcParserTester();
    RecordingScene scene;
    EXPECT_FALSE(tester->ShowExpressionDiagram(&scene, ScopeCalculation, -1));
    parser->ClearParseState();
    parser->ParseFromString("1 + 2", false);
    EXPECT_TRUE(tester->ShowExpressionDiagram(&scene, ScopeCalculation, -1));
    // The tree of 1 + 2 has three nodes: the sum and its two operands.
    EXPECT_GE(scene.lines.size(), 3);
    EXPECT_FALSE(tester->ShowExpressionDiagram(&scene, ScopeCalculation, 5));
    EXPECT_FALSE(tester->ShowExpressionDataDiagram(&scene, ScopeCalculation, -1));
    EXPECT_TRUE(tester->ShowContainerDependenciesDiagram(&scene, ScopeCalculation));
    EXPECT_FALSE(tester->ShowContainerDependenciesDiagram(&scene, ScopeCurveFit));
    EXPECT_FALSE(tester->CreateTestExpression("x = 1", ExperimentUID()));
}

} // namespace
