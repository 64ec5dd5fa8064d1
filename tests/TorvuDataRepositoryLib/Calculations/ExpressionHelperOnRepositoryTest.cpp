// The expression helper's creation, morphing and text services over the started repository.
#include "CalculationsFixture.h"

#include "Calculations/ZImmediateCalculation.h"
#include "Formatting/ZNumberFormatter.h"
#include "Model/ZCalcExpressionHelper.h"
#include "Trees/ZCalcNodeHelper.h"

#include <memory>

namespace {

using namespace ZCalcParserLib;

// Creates sources from a number node built by hand, so the evaluation state and the value are set
// here without running the evaluator.
TEST_F(CalculationsTest, ACreatedImmediateCalculationStartsWithTheParsersValue)
{
    ASTNode* root = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    root->left.number = 4.0;
    root->evalState = EvalEvaluated;
    root->value = 4.0;
    // The new source is not in the repository, as the lookup below shows, so the test has to own
    // and delete it.
    std::unique_ptr<ZData::IDataSource> source(
        ZCalcExpressionHelper::CreateCalculationDataSource("t", ResultSingleValue, root, 0, 0, false));
    auto* immediate = dynamic_cast<ZData::IImmediateCalculation*>(source.get());
    ASSERT_NE(immediate, nullptr);
    EXPECT_DOUBLE_EQ(ValueOf(immediate), 4.0);
    EXPECT_EQ(mRepository->GetDataSource(source->GetID()), nullptr);

    // A root not evaluated yet gives no first value.
    root->evalState = EvalUnevaluated;
    // The node still holds 4.0 in both places. Its state alone decides that the second source
    // starts empty.
    std::unique_ptr<ZData::IDataSource> other(
        ZCalcExpressionHelper::CreateCalculationDataSource("u", ResultSingleValue, root, 0, 0, false));
    auto* unevaluated = dynamic_cast<ZData::IImmediateCalculation*>(other.get());
    ASSERT_NE(unevaluated, nullptr);
    ZDataValue value;
    unevaluated->GetDataValueInBaseUnit(value);
    EXPECT_TRUE(value.IsEmpty());
    // Neither creation takes the root over, so the test destroys it once, after both have read it.
    ZCalcNodeHelper::DestroyCalcNode(root, true);
}

TEST_F(CalculationsTest, MorphingCarriesTheGenericTypeAndUnitOver)
{
    std::unique_ptr<ZData::IDataSource> current(mRepository->CreateImmediateCalculation("c"));
    CountedSource* custom = Add(ZData::DataSourceType::Enum(1004), "custom");
    // A custom unit is known by its text, so the unit strings are compared here and the unit
    // numbers in the metric case below.
    custom->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum(1000), "furlongs", false);
    EXPECT_TRUE(ZCalcExpressionHelper::PrepareForMorphing(custom->GetID(), current.get()));
    EXPECT_EQ(current->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(1000));
    EXPECT_EQ(current->GetDefaultUnitString(), custom->GetDefaultUnitString());

    CountedSource* metric = Add(ZData::DataSourceType::Enum(1004), "metric");
    metric->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(0), ZData::UnitType::Enum(0x0101), true,
                                      false);
    // The target still carries furlongs from the first call, so this one also shows that an
    // earlier unit is replaced.
    EXPECT_TRUE(ZCalcExpressionHelper::PrepareForMorphing(metric->GetID(), current.get()));
    EXPECT_EQ(current->GetBaseUnit(), ZData::UnitType::Enum(0x0101));

    // An unknown source and a null target are both refused with false.
    EXPECT_FALSE(ZCalcExpressionHelper::PrepareForMorphing(QUuid::createUuid(), current.get()));
    EXPECT_FALSE(ZCalcExpressionHelper::PrepareForMorphing(metric->GetID(), nullptr));
}

TEST_F(CalculationsTest, TheAppendedValueIsWrittenByTheCalculationsNumberFormat)
{
    // These two give b = 4*3 = 12, which is the value formatted by hand below.
    ASSERT_EQ(Save("a = 2*2"), 0);
    ASSERT_EQ(Save("b = a*3"), 1);
    ZData::IImmediateCalculation* b = Immediate("b");
    ASSERT_NE(b, nullptr);
    // Taken with the same arguments as the later calls, so a difference can come only from the
    // number format.
    const QString before = Slot(1)->GetExpressionMMLString(false, true, false);
    ZNumberFormatter formatter = b->GetNumberFormatter();
    // Raised relative to the current precision, so the format really changes whatever the default
    // is.
    formatter.SetFixedPrecision(formatter.GetFixedPrecision() + 3);
    // The changed format reaches the calculation's cached texts.
    b->SetNumberFormatter(formatter);
    EXPECT_NE(Slot(1)->GetExpressionMMLString(false, true, false), before);
    QString expected;
    ASSERT_TRUE(ZCalcExpressionHelper::FormatCalculationValue(b->GetID(), 12.0, expected));
    EXPECT_EQ(expected, b->GetNumberFormatter().GetTextualRepresentation(12.0));
    EXPECT_FALSE(ZCalcExpressionHelper::FormatCalculationValue(QUuid::createUuid(), 12.0, expected));
    // The value stands after the equals sign that follows the last element, so the search includes
    // the end of that element.
    EXPECT_TRUE(Slot(1)->GetExpressionMMLString(false, true, false).contains("/>=" + expected)) << expected.toStdString();

    // A value that is no number shows the manager's text for it.
    manager->SetResourceString(CalcStringResourceID(0), "n/a");
    // The square root of -4 is no real number, so r has no value to format and the manager's text
    // takes its place.
    ASSERT_EQ(Save("q = -4"), 2);
    ASSERT_EQ(Save("r = sqrt(q)"), 3);
    EXPECT_TRUE(Slot(3)->GetExpressionMMLString(false, true, false).contains("/>=n/a"));
}

TEST_F(CalculationsTest, AReplacedSourceHandsItsCalculationsOver)
{
    const ExperimentUID oldID = AddUserEntered("Old");
    const ExperimentUID newID = AddUserEntered("New");
    ASSERT_EQ(Save("h = [Old]*2"), 0);
    // The product node is taken before the replacement and read again after it. That holds only
    // while the replacement keeps the tree and changes what the reference's symbol stands for.
    const ASTNode* product = Slot(0)->GetRootNode()->right.node;
    ASSERT_EQ(product->left.node->nodeType, uint32_t(NodeReference));
    EXPECT_EQ(product->left.node->left.sym->dataSourceId, oldID);
    mRepository->ReplaceDataSource(oldID, newID, false);
    // The replacement takes the old name; the calculation reads the new source under it.
    EXPECT_EQ(Text(0), "h= [Old]*2");
    EXPECT_EQ(product->left.node->left.sym->dataSourceId, newID);
    // The tree and the lookup by id must end at one record; a second record for the new source
    // would leave the calculation reading a stale one.
    EXPECT_EQ(Sources()->FindDataSource(newID), product->left.node->left.sym);
}

} // namespace
