/*
 * Tests what ExperimentControl writes to the DOM and what it leaves behind in the run numbering
 * and in its two conditions; SelectionManager and Calculator get a short check at the end. Most
 * tests build a control from run parameters, a settings count and a flag for seeding the run
 * numbers, write it through Collection() and compare the tree that comes back. Two pieces of
 * static state matter: the sensor period map, which the base fixture empties, and the numbered
 * ids, which this fixture resets. Periods are put in the map before a control is built, and
 * expected values follow from them.
 */
#include "ImportModelFixture.h"

#include "Conditions/ZCondition.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "ImportModel/TimeBases.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNumberedObjectID.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ImportModelTesting;
using ImportHelper::ExperimentControl;
using ImportHelper::Interface;
using ImportHelper::RunParameters;
using Namespaces::ZNumberedObjectID;

namespace {

// The ids differ only in their last digits, so A sorts before B; the rate tests rely on that
// order.
const ExperimentUID kSensorA(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));
const ExperimentUID kSensorB(QStringLiteral("{00000000-0000-4000-8000-00000000000b}"));
const ExperimentUID kSource(QStringLiteral("{00000000-0000-4000-8000-0000000000c1}"));

class ExperimentControlTest : public ImportModelTest
{
protected:
    // Numbered ids are static, so they are reset on both sides of a test: before it, so that
    // earlier ids don't count, and after it, so that none are left for the next one.
    void SetUp() override
    {
        ImportModelTest::SetUp();
        ZNumberedObjectID::Reset();
    }
    void TearDown() override
    {
        ZNumberedObjectID::Reset();
        ImportModelTest::TearDown();
    }
    // Writes the control into a new section and returns the single collection element below it.
    // Section() replaces mDocument on each call, so results of two writes never mix in one tree.
    QDomElement Collection(ExperimentControl& control)
    {
        QDomElement section = Section("ExperimentControl");
        control.WriteToDOM(section);
        EXPECT_EQ(ChildTags(section), QStringList({"ExperimentSettingsCollection"}));
        return section.firstChildElement();
    }
    // Renders a condition through its own Save() under a fixed tag, so that it can be compared as
    // text with a condition the control wrote.
    static QString ConditionText(ZCondition* condition)
    {
        QDomDocument document;
        QDomElement element = document.createElement("Condition");
        condition->Save(element);
        return Canonical(element);
    }
    // The flag goes into mRunNumbering; runs added with false are there to show that the numbering
    // ignores them.
    void AddRuns(RunParameters& runs, const QList<unsigned int>& numbers, bool flagged = true)
    {
        for (unsigned int number : numbers) {
            RunParameters::RunInfo run;
            run.mRunNumber = number;
            run.mRunNumbering = flagged;
            runs.AddRun(run);
        }
    }
    RunParameters mRuns;
};

TEST_F(ExperimentControlTest, ADefaultControlWritesOneContinuousSettingsWithNullConditions)
{
    ExperimentControl control(mRuns, 1, false);
    const QDomElement collection = Collection(control);
    EXPECT_EQ(collection.attribute("ActiveSettingsId"), "1");
    ASSERT_EQ(ChildTags(collection), QStringList({"ExperimentSettings"}));
    const QDomElement settings = collection.firstChildElement();
    EXPECT_EQ(settings.attribute("SettingsId"), "1");
    // ChildTags() keeps document order, so this checks the sequence of the elements as well as
    // their presence.
    EXPECT_EQ(ChildTags(settings), QStringList({"RecordingMode", "UseCommonSamplingRate", "ToolMode",
                                                "StartStopConditions", "SensorSettingsCollection",
                                                "ActiveSensorSettings"}));
    EXPECT_EQ(settings.firstChildElement("RecordingMode").attribute("Value"), "Continuous");
    EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "0");
    EXPECT_EQ(settings.firstChildElement("ToolMode").attribute("Value"), "Record");
    const QDomElement conditions = settings.firstChildElement("StartStopConditions");
    EXPECT_EQ(ChildTags(conditions), QStringList({"StartCondition", "StopCondition"}));
    // The expected text comes from a real condition on the null data source, which keeps this test
    // independent of the format that Save() uses.
    ZCondition empty(ZData::NullDataSourceID);
    const QString emptyText = ConditionText(&empty);
    for (const char* tag : {"StartCondition", "StopCondition"}) {
        QDomElement written = conditions.firstChildElement(tag);
        // Canonical() includes the tag name, so the element has to be renamed before the
        // comparison. QDomElement copies share their node, so the rename also changes the written
        // tree; each tag is looked up just once, so the next round is not affected.
        written.setTagName("Condition");
        EXPECT_EQ(Canonical(written), emptyText) << tag;
    }
    EXPECT_FALSE(settings.firstChildElement("SensorSettingsCollection").hasChildNodes());
    // With no sensor periods known there is no sensor to activate, and the null data source id
    // takes its place.
    EXPECT_EQ(settings.firstChildElement("ActiveSensorSettings").attribute("SensorUid"),
              ZData::NullDataSourceID.toString());
}

TEST_F(ExperimentControlTest, ACommonRateIsWrittenBeforeItsFlag)
{
    ExperimentControl control(mRuns, 1, false);
    control.SetCommonSamplingRate(true, 0.05, ZData::UnitType::Enum(256));
    const QDomElement settings = Collection(control).firstChildElement();
    // The rate element appears only when a common rate is set, and it goes between the mode and
    // the flag; the default control goes straight from one to the other.
    EXPECT_EQ(ChildTags(settings).mid(0, 3), QStringList({"RecordingMode", "CommonSamplingRate",
                                                          "UseCommonSamplingRate"}));
    // 0.05 has no exact binary form. With 17 significant digits, enough to read the same double
    // back, it prints as 0.050000000000000003.
    EXPECT_EQ(Canonical(settings.firstChildElement("CommonSamplingRate")),
              "<CommonSamplingRate Units=\"256\" Value=\"0.050000000000000003\"/>");
    EXPECT_EQ(settings.firstChildElement("UseCommonSamplingRate").attribute("Value"), "1");
}

TEST_F(ExperimentControlTest, SeveralSettingsShareTheConditionsTheControlKeeps)
{
    ExperimentControl control(mRuns, 3, false);
    // Only the start condition is set, so the stop condition has to be made during the write.
    control.SetStartConditionOnMeasurement(kSource, 2.0, ZData::TriggerMode::IsAbove, 0.5);
    const QDomElement collection = Collection(control);
    QStringList ids, starts, stops;
    for (QDomElement s = collection.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
        ids << s.attribute("SettingsId");
        const QDomElement conditions = s.firstChildElement("StartStopConditions");
        starts << Canonical(conditions.firstChildElement("StartCondition"));
        stops << Canonical(conditions.firstChildElement("StopCondition"));
    }
    EXPECT_EQ(ids, QStringList({"1", "2", "3"}));
    // Counting how often the first text occurs proves that all three settings carry the same
    // condition.
    EXPECT_EQ(starts.count(starts.first()), 3);
    EXPECT_EQ(stops.count(stops.first()), 3);
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(control.mStopCondition, nullptr) << "the missing stop condition was made once and kept";
    EXPECT_EQ(control.mStopCondition->GetDataSourceID(), ZData::NullDataSourceID);
    // The pre-trigger length of 0.5 is what turns on keeping the data before the trigger; a length
    // of 0.0 leaves it off, as the time condition test shows.
    EXPECT_TRUE(control.mStartCondition->GetKeepPreTriggeredData());
    EXPECT_TRUE(control.mStartCondition->GetOneShot());
    EXPECT_DOUBLE_EQ(control.mStartCondition->GetDataLength().mPreTrigger.GetValue(), 0.5);
}

// Counts of 0 and -2 act like 1. The collection names an active settings id, so an element with
// that id must exist even when no settings were asked for.
TEST_F(ExperimentControlTest, ACountBelowOneStillWritesTheSettingsTheCollectionNames)
{
    for (int count : {0, -2}) {
        ExperimentControl control(mRuns, count, false);
        const QDomElement collection = Collection(control);
        EXPECT_EQ(ChildTags(collection), QStringList({"ExperimentSettings"})) << count;
        EXPECT_EQ(collection.firstChildElement().attribute("SettingsId"), collection.attribute("ActiveSettingsId"));
    }
}

TEST_F(ExperimentControlTest, EachSensorPeriodBecomesARateInHertz)
{
    // B goes in first but A is expected first in the output: the sensors follow the order of their
    // ids, not the order of insertion.
    Interface::sSensorPeriodMap.insert(kSensorB, 0.02);
    Interface::sSensorPeriodMap.insert(kSensorA, 0.5);
    ExperimentControl control(mRuns, 1, false);
    const QDomElement settings = Collection(control).firstChildElement();
    const QDomElement sensors = settings.firstChildElement("SensorSettingsCollection");
    ASSERT_EQ(ChildTags(sensors), QStringList({"SensorSettings", "SensorSettings"}));
    // The rate is the inverse of the period: 1 / 0.5 gives 2 here and 1 / 0.02 gives 50 for the
    // other sensor. The plain and the true rate hold the same value and units.
    EXPECT_EQ(Canonical(sensors.firstChildElement()),
              "<SensorSettings SamplingRate=\"2\" SensorUid=\"" + kSensorA.toString()
                  + "\" TrueSamplingRate=\"2\" TrueUnits=\"7936\" Units=\"7936\"/>");
    EXPECT_EQ(sensors.lastChildElement().attribute("SamplingRate"), "50");
    // The first sensor written also becomes the active one.
    EXPECT_EQ(settings.firstChildElement("ActiveSensorSettings").attribute("SensorUid"), kSensorA.toString());
    EXPECT_EQ(Interface::sSensorPeriodMap.size(), 2) << "the map is only read";
}

TEST_F(ExperimentControlTest, APeriodThatIsNoPositiveNumberGivesNoRate)
{
    // None of these has a usable inverse: zero and NaN give no finite rate, a negative period
    // gives a negative rate, and infinity gives a rate of zero.
    for (double period : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        ImportHelper::Reset();
        // The bad period belongs to the sensor that comes first, so finding B in the output shows
        // that the entry is skipped and the loop goes on. B's 0.1 becomes 10.
        Interface::sSensorPeriodMap.insert(kSensorA, period);
        Interface::sSensorPeriodMap.insert(kSensorB, 0.1);
        ExperimentControl control(mRuns, 1, false);
        const QDomElement settings = Collection(control).firstChildElement();
        const QDomElement sensors = settings.firstChildElement("SensorSettingsCollection");
        EXPECT_EQ(ChildTags(sensors), QStringList({"SensorSettings"})) << period;
        EXPECT_EQ(sensors.firstChildElement().attribute("SensorUid"), kSensorB.toString());
        EXPECT_EQ(sensors.firstChildElement().attribute("SamplingRate"), "10");
    }
}

TEST_F(ExperimentControlTest, RecordingModesAreWrittenByName)
{
    const char* names[] = {"None", "Continuous", "Manual", "FastMonitor", "PreStart", "CreateEmptyRun"};
    // Modes 0 to 5 index the names; -1 and 6 to 9 lie outside and must give the fixed bad value
    // text. The range test below also keeps this loop from reading past the array.
    for (int mode = -1; mode <= 9; ++mode) {
        ExperimentControl control(mRuns, 1, false);
        control.mRecordingMode = mode;
        const QString written =
            Collection(control).firstChildElement().firstChildElement("RecordingMode").attribute("Value");
        EXPECT_EQ(written, mode >= 0 && mode <= 5 ? names[mode] : "***Bad value***") << mode;
    }
}

TEST_F(ExperimentControlTest, TheRunNamespaceHoldsTheFlaggedNumbersAndRecyclesTheGaps)
{
    const struct
    {
        // Created holds the flagged run numbers, recycled the gaps below the highest one. Runs 1,
        // 2 and 5 leave 3 and 4; a lone 3 leaves 1 and 2. Run number 0 counts as no number at all
        // and leaves both lists empty.
        QList<unsigned int> runs;
        QList<unsigned int> created;
        QList<unsigned int> recycled;
    } cases[] = {
        {{1, 2, 5}, {1, 2, 5}, {3, 4}},
        {{5, 1, 2}, {1, 2, 5}, {3, 4}},
        {{3}, {3}, {1, 2}},
        {{}, {}, {}},
        {{0}, {}, {}},
    };
    for (const auto& c : cases) {
        ZNumberedObjectID::Reset();
        RunParameters runs;
        AddRuns(runs, c.runs);
        // Were the unflagged run 7 counted, it would show up as created in every case and bring
        // more gaps with it.
        AddRuns(runs, {7}, false);
        // The constructor does the seeding when its last argument is true, so nothing has to be
        // written here.
        ExperimentControl control(runs, 1, true);
        const QString& ns = Namespaces::Namespace::Run;
        QList<unsigned int> created = ZNumberedObjectID::createdIDs(ns);
        QList<unsigned int> recycled = ZNumberedObjectID::recycledIDs(ns);
        // Both lists are sorted first, because only their content matters here.
        std::sort(created.begin(), created.end());
        std::sort(recycled.begin(), recycled.end());
        EXPECT_EQ(created, c.created) << c.runs.size() << " runs";
        EXPECT_EQ(recycled, c.recycled);
    }
    ZNumberedObjectID::Reset();
    RunParameters runs;
    AddRuns(runs, {5, 1, 2});
    ExperimentControl control(runs, 1, true);
    // New ids continue after the highest run, 5, and leave the recycled 3 and 4 alone. The runs
    // are added out of order, with 2 last, so counting on from the last one added would give 3.
    QList<unsigned int> later;
    for (int i = 0; i < 3; ++i)
        later << ZNumberedObjectID::Create(Namespaces::Namespace::Run).LastCreated();
    EXPECT_EQ(later, QList<unsigned int>({6, 7, 8})) << "no new run is numbered 5 again";

    // The same runs with the flag off must leave the namespace empty, which can be seen only after
    // a reset.
    ZNumberedObjectID::Reset();
    ExperimentControl unadjusted(runs, 1, false);
    EXPECT_TRUE(ZNumberedObjectID::createdIDs(Namespaces::Namespace::Run).isEmpty());
}

TEST_F(ExperimentControlTest, TimeConditionsWatchTheTimeBasesOfTheModel)
{
    ExperimentControl control(mRuns, 1, false);
    control.SetStopConditionOnTime(30.0);
    control.SetStartConditionOnTime(2.0, 99.0);
    ASSERT_NE(control.mStopCondition, nullptr);
    // The two conditions use different clocks: the stop condition watches the master time and
    // fires above 30, while the start condition watches the data timer and fires on a rising edge
    // at 2.
    EXPECT_EQ(control.mStopCondition->GetDataSourceID(), ImportHelper::MasterTime::sMasterTimeUniqueID);
    EXPECT_TRUE(control.mStopCondition->GetActive());
    EXPECT_EQ(control.mStopCondition->GetBehavior(), ZData::TriggerMode::IsAbove);
    EXPECT_DOUBLE_EQ(control.mStopCondition->GetValueThreshold().GetValue(), 30.0);
    EXPECT_EQ(control.mStartCondition->GetDataSourceID(), ImportHelper::DataTimer::sDataTimerUniqueID);
    EXPECT_EQ(control.mStartCondition->GetBehavior(), ZData::TriggerMode::PositiveEdge);
    EXPECT_DOUBLE_EQ(control.mStartCondition->GetValueThreshold().GetValue(), 2.0);
    // The start time is both threshold and offset; the second argument, 99.0, shows up in neither.
    EXPECT_DOUBLE_EQ(control.mStartCondition->GetValueOffset().GetValue(), 2.0);

    // Replacing deletes the earlier ones (the sanitizer would see a leak or a second delete).
    control.SetStopConditionOnMeasurement(kSource, -4.0, ZData::TriggerMode::IsBelow);
    control.SetStartConditionOnMeasurement(kSource, 1.0, ZData::TriggerMode::NegativeEdge, 0.0);
    // The conditions are read from the control again, because pointers taken before the
    // replacement would dangle.
    EXPECT_EQ(control.mStopCondition->GetDataSourceID(), kSource);
    EXPECT_EQ(control.mStopCondition->GetBehavior(), ZData::TriggerMode::IsBelow);
    EXPECT_TRUE(control.mStopCondition->GetOneShot());
    EXPECT_FALSE(control.mStartCondition->GetKeepPreTriggeredData());
    EXPECT_DOUBLE_EQ(control.mStartCondition->GetDataLength().mPreTrigger.GetValue(), 0.0);
}

TEST_F(ExperimentControlTest, TheSelectionManagerIsEmptyAndTheCalculatorWritesWhatTheManagerHas)
{
    QDomElement repository = Section("DataRepository");
    ImportHelper::SelectionManager::WriteToDOM(repository);
    EXPECT_EQ(Canonical(repository), "<DataRepository><SelectionManager/></DataRepository>");
    QDomElement file = Section("Experiment");
    ImportHelper::Calculator::WriteToDOM(file);
    // Only the tag is checked, since the content depends on what the calculation manager holds.
    EXPECT_EQ(ChildTags(file), QStringList({"CalculationManager"}));
}

} // namespace
