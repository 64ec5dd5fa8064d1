/*
 * Checks the expressions the manager builds to smooth measured data, each a smooth call over a
 * data source with a span and a unit. The fixture registers one position measurement, and a source
 * that is not registered yields no expression. Results are compared as text through Shape. A
 * constructed expression is deleted by the test, whereas a smoothed measurement expression goes
 * back to the manager.
 */
#include "CalcModelTestSupport.h"
#include "../Language/CalcTestSupport.h"

#include "Model/ICalculationExpressionAccess.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Tokens/ZDataToken.h"

using namespace ZCalcParserLib;

namespace {

class SmoothedExpressionTest : public CalcModelTest
{
protected:
    void SetUp() override
    {
        // The base has to be set up first, because the parser used in the next line belongs to it.
        CalcModelTest::SetUp();
        parser->GetContainerManager()->AddDataMeasurement("Position", positionId, SymbolSensorMeasurement);
    }
    ZDataToken Token(const ExperimentUID& id) const
    {
        return ZDataToken(id, ZData::NullSetID, ZData::DataSourceType::Enum(0), ZData::UnitType::Enum(0x0102));
    }

    // Only positionId is registered as a measurement; smoothedId is the ID the smoothed result is
    // to carry.
    const ExperimentUID positionId = QUuid::createUuid();
    const ExperimentUID smoothedId = QUuid::createUuid();
};

// The unit 0x0102 appears in the tree as its decimal value 258. The caller owns the returned
// expression.
TEST_F(SmoothedExpressionTest, ConstructsSmoothOfTheDataSourceWithItsUnit)
{
    ZCalcExpression* expression = manager->ConstructSmoothExpression(5, positionId, ZData::UnitType::Enum(0x0102),
                                                                     ZData::NullSetID);
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(Shape(expression->GetRootNode()), "smooth[5;[Position]{Unit:258}]");
    delete expression;
    EXPECT_EQ(manager->ConstructSmoothExpression(5, QUuid::createUuid(), ZData::UnitType::Enum(0x0102),
                                                 ZData::NullSetID),
              nullptr);
}

TEST_F(SmoothedExpressionTest, CreateChangeSpanAndRelease)
{
    EXPECT_EQ(manager->CreateSmoothedMeasurementExpression(5, Token(ExperimentUID()), smoothedId), nullptr);
    ICalculationExpressionAccess* access = manager->CreateSmoothedMeasurementExpression(5, Token(positionId),
                                                                                       smoothedId);
    ASSERT_NE(access, nullptr);
    // The expression answers to the ID of the smoothed result, while its tree refers to the
    // measured source.
    EXPECT_EQ(access->GetExpressionDataSourceID(), smoothedId);
    auto* scoped = dynamic_cast<ZCalcScopedExpression*>(access);
    ASSERT_NE(scoped, nullptr);
    EXPECT_EQ(Shape(scoped->GetExpression()->GetRootNode()), "smooth[5;[Position]{Unit:258}]");

    // The span is rebuilt from the first data dependency; with none listed yet nothing changes.
    QList<ZExpressionDataDependencyInfo> dependencies;
    scoped->GetExpressionDataDependencies(dependencies);
    if (dependencies.isEmpty()) {
        manager->SetSmoothedMeasurementExpressionSpan(access, 9);
        EXPECT_EQ(Shape(scoped->GetExpression()->GetRootNode()), "smooth[5;[Position]{Unit:258}]");
    }

    // Both access and scoped point to the released object, so neither may be used afterwards. A
    // null pointer is accepted as well.
    manager->ReleaseSmoothedMeasurementExpression(access);
    manager->ReleaseSmoothedMeasurementExpression(nullptr);
}

} // namespace
