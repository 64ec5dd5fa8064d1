/*
 * Tests how a condition judges values against its threshold and how its settings survive being
 * written to XML and read back. The judging runs as a parameterised suite that feeds one condition
 * a sequence of values, since the edge behaviours depend on the value before. The remaining tests
 * cover values without a number, a full save and open, and an unknown behaviour name.
 */
#include "Conditions/ZCondition.h"

#include <QDomDocument>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ZData::TriggerMode;

// The two lists run in parallel: values[i] is tested on the same condition as those before it and
// met[i] is its expected answer, so met needs at least as many entries as values.
struct BehaviourCase
{
    TriggerMode::Enum behaviour;
    std::vector<double> values;
    // Which of the values, tested in order, meet the condition.
    std::vector<bool> met;
};

class ConditionBehaviourTest : public ::testing::TestWithParam<BehaviourCase>
{
};

TEST_P(ConditionBehaviourTest, EachBehaviourMeetsItsValues)
{
    ZCondition condition{ExperimentUID(QUuid::createUuid())};
    condition.SetBehavior(GetParam().behaviour);
    condition.SetValueThreshold(ZPhysicalQuantity(2.0, ZData::UnitType::Unitless));
    for (size_t i = 0; i < GetParam().values.size(); ++i)
        EXPECT_EQ(condition.Test(ZDataValue(GetParam().values[i])), GetParam().met[i])
            << TriggerModeToString(GetParam().behaviour).toStdString() << " value " << i;
}

// With the threshold at 2, IsAbove and IsBelow exclude the threshold itself, while Equals
// tolerates a difference of 1e-12. An edge includes it: in 3, 1, 2, 3, 1, 2.5 the rise from 1 to 2
// counts, 2 to 3 does not as the threshold was already reached, and 1 to 2.5 counts again.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, ConditionBehaviourTest,
    ::testing::Values(BehaviourCase{TriggerMode::None, {-5.0, 9.0}, {true, true}},
                      BehaviourCase{TriggerMode::Immediate, {1.0}, {true}},
                      BehaviourCase{TriggerMode::IsAbove, {1.0, 2.0, 2.5}, {false, false, true}},
                      BehaviourCase{TriggerMode::IsBelow, {1.0, 2.0, 2.5}, {true, false, false}},
                      BehaviourCase{TriggerMode::Equals, {1.0, 2.0, 2.0 + 1e-12}, {false, true, true}},
                      // The first value has nothing to cross from.
                      BehaviourCase{TriggerMode::PositiveEdge, {3.0, 1.0, 2.0, 3.0, 1.0, 2.5},
                                    {false, false, true, false, false, true}},
                      BehaviourCase{TriggerMode::NegativeEdge, {1.0, 3.0, 2.0, 1.0, 3.0, 0.5},
                                    {false, false, true, false, false, true}}));

TEST(ZConditionTest, ValuesWithoutANumberMeetNothingAndLeaveTheEdgeAlone)
{
    ZCondition condition{ExperimentUID(QUuid::createUuid())};
    condition.SetBehavior(TriggerMode::PositiveEdge);
    condition.SetValueThreshold(ZPhysicalQuantity(2.0, ZData::UnitType::Unitless));
    EXPECT_FALSE(condition.Test(ZDataValue(1.0)));
    ZDataValue empty;
    empty.SetEmpty();
    EXPECT_FALSE(condition.Test(empty));
    EXPECT_FALSE(condition.Test(ZDataValue(std::nan(""))));
    // The last usable value is still 1.0, so reaching 2.0 is a crossing. Had NaN been remembered
    // instead, comparing with it would be false and this edge could be lost.
    EXPECT_TRUE(condition.Test(ZDataValue(2.0)));
    // None accepts any number, yet an empty value still fails.
    condition.SetBehavior(TriggerMode::None);
    EXPECT_FALSE(condition.Test(empty));
}

TEST(ZConditionTest, SaveAndOpenKeepEverySetting)
{
    const ExperimentUID source(QUuid::createUuid());
    ZCondition condition(source);
    condition.SetActive(true);
    condition.SetBehavior(TriggerMode::NegativeEdge);
    condition.SetValueThreshold(ZPhysicalQuantity(1.25, ZData::UnitType::Seconds));
    condition.SetValueOffset(ZPhysicalQuantity(0.5, ZData::UnitType::Seconds));
    condition.SetKeepPreTriggeredData(true);
    condition.SetOneShot(true);
    condition.SetUseHardwareConditionTriggering(true);
    condition.SetDataLength(Conditions::ConditionBuffers(ZDuration(0.2, ZData::UnitType::Seconds),
                                                         ZDuration(1.5, ZData::UnitType::Seconds)));
    QDomDocument document;
    QDomElement element = document.createElement("StartCondition");
    document.appendChild(element);
    condition.Save(element);

    // Built with a default ID so that the source compared below can only come from the element.
    ZCondition opened{ExperimentUID()};
    opened.Open(element);
    EXPECT_TRUE(opened.GetActive());
    EXPECT_EQ(opened.GetBehavior(), TriggerMode::NegativeEdge);
    EXPECT_EQ(opened.GetDataSourceID(), source);
    EXPECT_DOUBLE_EQ(opened.GetValueThreshold().GetValue(), 1.25);
    EXPECT_EQ(opened.GetValueThreshold().GetUnit(), ZData::UnitType::Seconds);
    EXPECT_DOUBLE_EQ(opened.GetValueOffset().GetValue(), 0.5);
    EXPECT_TRUE(opened.GetKeepPreTriggeredData());
    EXPECT_TRUE(opened.GetOneShot());
    EXPECT_FALSE(opened.GetFrameMode());
    EXPECT_TRUE(opened.GetUseHardwareConditionTriggering());
    EXPECT_DOUBLE_EQ(opened.GetDataLength().mPreTrigger.GetValue(), 0.2);
    EXPECT_DOUBLE_EQ(opened.GetDataLength().mPostTrigger.GetValue(), 1.5);

    // Saving the opened condition again and comparing the text also covers saved settings that
    // have no check of their own above.
    QDomElement again = document.createElement("StartCondition");
    opened.Save(again);
    QString first;
    QString second;
    QTextStream firstStream(&first);
    QTextStream secondStream(&second);
    element.save(firstStream, -1);
    again.save(secondStream, -1);
    EXPECT_EQ(first, second);
}

TEST(ZConditionTest, AnUnknownBehaviourOpensAsNone)
{
    QDomDocument document;
    QDomElement element = document.createElement("StopCondition");
    element.setAttribute("Behavior", "Sideways");
    ZCondition condition{ExperimentUID()};
    // Set to something other than None so that the result shows Open replaced it.
    condition.SetBehavior(TriggerMode::IsAbove);
    condition.Open(element);
    EXPECT_EQ(condition.GetBehavior(), TriggerMode::None);
}

} // namespace
