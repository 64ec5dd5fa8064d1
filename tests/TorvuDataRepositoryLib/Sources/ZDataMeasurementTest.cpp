/*
 * Drives a data measurement through its public calls and checks what becomes of its data sets, its
 * events and its saved form. Tests build sets with the fixture's NewSet or AddSet, change the
 * measurement, then compare its lookups, counts and event texts with expected values.
 * MeasurementEventLog turns events into texts such as "removed A final", so a log has to be
 * attached before the step under test and a set watched while it still exists. The queue cases
 * replay short scripts of suspending, changing and resuming to show how waiting events merge. The
 * last tests write a measurement to XML and open it in another one or in itself.
 */
#include "TestDataMeasurement.h"

#include "Storage/StagingFolder.h"

#include "Adapters/ZDataSetAdapter.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Filter = ZData::DataSetFilter;

// Fixture with one measurement and static helpers. The helpers take the measurement as an
// argument, so a test can fill a second or a heap-allocated one in the same way.
class MeasurementTest : public StagingFolderTest
{
protected:
    // Returns a new storage on each call. NewSet calls it twice, so the independent and the
    // dependent values of a set do not share a buffer.
    static IDataStorage* Numbers()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
    }

    // A named set owned by the measurement's container but not yet in its list.
    static ZDataSet* NewSet(TestDataMeasurement& m, const QString& name, Group::Enum group, unsigned int number,
                            const ExperimentUID& id = ExperimentUID(QUuid::createUuid()),
                            ZData::IndependentVariableType::Enum type = ZData::IndependentVariableType::Time)
    {
        auto* set = new ZDataSet(id, number, group, false, type, Numbers(), Numbers(), &m);
        set->SetName(name);
        return set;
    }
    // Builds the set with NewSet and lists it at once. The default identifier is evaluated anew at
    // each call, so two sets added without one do not replace each other, even with equal group
    // and number. The name is set before listing, so the "added" event already carries it.
    static ZDataSet* AddSet(TestDataMeasurement& m, const QString& name, Group::Enum group, unsigned int number,
                            const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
    {
        ZDataSet* set = NewSet(m, name, group, number, id);
        m.AddDataSetToList(set);
        return set;
    }
    // Turns identifiers into names so that a failed comparison is readable. An identifier the
    // measurement cannot resolve becomes "?" instead of a null access.
    static QStringList Names(const TestDataMeasurement& m, const QList<ExperimentUID>& ids)
    {
        QStringList names;
        for (const ExperimentUID& id : ids)
            names << (m.GetDataSet(id) ? m.GetDataSet(id)->GetName() : QStringLiteral("?"));
        return names;
    }
    static QStringList Names(const TestDataMeasurement& m, const QMap<unsigned int, ExperimentUID>& ordered)
    {
        // A QMap gives its values in ascending key order, so the names come by group number
        // whatever the order in which the sets were added.
        return Names(m, ordered.values());
    }

    // Lives as long as the fixture object, so a log declared in a test body is gone before it.
    TestDataMeasurement mMeasurement;
};

// An identifier stands for at most one listed set. Listing another set under it removes the former
// one as final and destroys it before the newcomer is announced, so the pointer "first" must not
// be used after the second call.
TEST_F(MeasurementTest, ASetOfTheSameIdentifierReplacesTheListedOneForGood)
{
    const ExperimentUID id(QUuid::createUuid());
    // Named before the log listens: a rename is told as a recovery.
    ZDataSet* first = NewSet(mMeasurement, "first", Group::Run, 1, id);
    ZDataSet* second = NewSet(mMeasurement, "second", Group::Run, 1, id);
    MeasurementEventLog log(mMeasurement);
    // Watching adds the "destroyed" text for this set. It has to happen before the replacement,
    // because the set no longer exists afterwards.
    log.Watch(*first);
    mMeasurement.AddDataSetToList(first);
    mMeasurement.AddDataSetToList(second);
    EXPECT_EQ(log.mLog, QStringList({"added first", "removed first final", "destroyed first", "added second"}));
    EXPECT_EQ(mMeasurement.GetDataSet(id), second);
    EXPECT_EQ(mMeasurement.GetNumberOfDataSets(Filter::AllSets), 1u);

    // The same set again is no replacement.
    log.mLog.clear();
    mMeasurement.AddDataSetToList(second);
    // Listing the same pointer again is announced once more but removes nothing; a removal here
    // would destroy the very set being listed. While firing is suspended, two such additions merge
    // into one event, as the case AddTwiceIsAnnouncedOnce shows.
    EXPECT_EQ(log.mLog, QStringList({"added second"}));
    EXPECT_EQ(mMeasurement.GetDataSet(id), second);
}

// ---- events while suspended ----

struct QueueCase
{
    // Becomes the last part of the test's name through the lambda at the end of the suite, so it
    // must be unique among the cases and made of letters, digits or underscores, as GoogleTest
    // demands.
    const char* name;
    // "suspend", "resume", "add A", "delete A keep", "delete A final", "recover A".
    QStringList steps;
    // The measurement's events; "resume" marks where the firing resumed.
    QStringList events;
    // Names that GetDataSet still finds after the last step, in alphabetical order.
    QStringList liveAfter;
    // Names that GetDeletedDataInfo finds after the last step: sets deleted with "keep" that were
    // neither recovered nor deleted for good since.
    QStringList deletedAfter;
};

// Joins the measurement and helpers of the fixture with GetParam, which supplies one script per
// test.
class QueueTest : public MeasurementTest, public ::testing::WithParamInterface<QueueCase>
{
};

// Interprets the steps of a case one by one, then compares the events, the live sets, the deleted
// sets and the queue of waiting actions with what the case expects.
TEST_P(QueueTest, DeliversTheMergedEventsOnResume)
{
    const QueueCase& c = GetParam();
    std::map<QString, ExperimentUID> ids;
    // Both identifiers exist from the start although no case adds B. A step such as "delete B
    // keep" therefore uses a valid identifier that the measurement does not know.
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")})
        ids[name] = ExperimentUID(QUuid::createUuid());
    // Sets built so far, by name. A repeated "add A" passes the same pointer again, so it tests a
    // second listing and not a replacement.
    std::map<QString, ZDataSet*> made;
    MeasurementEventLog log(mMeasurement);
    for (const QString& step : c.steps) {
        // "delete A keep" splits into "delete", "A" and "keep". The third word is compared with
        // "keep" alone, so "final" leads to a deletion for good.
        const QStringList words = step.split(' ');
        if (words[0] == "suspend") {
            mMeasurement.SuspendEventFiring();
        } else if (words[0] == "resume") {
            // The marker goes into the log before the call, so events delivered during resuming
            // follow it. An event that slipped out during the suspension would stand before it and
            // fail the comparison.
            log.mLog << "resume";
            mMeasurement.ResumeEventFiring();
        } else if (words[0] == "add") {
            if (!made.count(words[1])) {
                made[words[1]] = NewSet(mMeasurement, words[1], Group::UserEnteredData, 1, ids[words[1]]);
                // Throws away what naming the new set put into the log. It would discard the
                // events of earlier steps too, so the first "add" of a set has to come before any
                // step whose events count; in the cases below at most a "suspend" precedes it.
                log.Take();
                log.Watch(*made[words[1]]);
            }
            // The stored pointer dangles once a final deletion has been carried out, so a script
            // must not add the same set again after that.
            mMeasurement.AddDataSetToList(made[words[1]]);
        } else if (words[0] == "delete") {
            // Deletion and recovery go by identifier, which stays usable when the set is gone or
            // was never added.
            mMeasurement.DeleteDataSetFromList(ids[words[1]], words[2] == "keep");
        } else if (words[0] == "recover") {
            mMeasurement.RecoverDeletedDataSet(ids[words[1]]);
        }
    }
    EXPECT_EQ(log.Take(), c.events);
    QStringList live, deleted;
    // The map iterates in key order, A before B, which fixes the order of both result lists.
    for (const auto& entry : ids) {
        if (mMeasurement.GetDataSet(entry.second))
            live << entry.first;
        if (mMeasurement.GetDeletedDataInfo(entry.second))
            deleted << entry.first;
    }
    EXPECT_EQ(live, c.liveAfter);
    EXPECT_EQ(deleted, c.deletedAfter);
    // Nothing may stay queued at the end. This holds because a script that suspends also resumes.
    EXPECT_TRUE(mMeasurement.GetPendingActionItems().isEmpty());
}

// The cases show how waiting actions on one set merge. Keeping and recovering cancel out: "delete
// A keep", "recover A" leaves no event after "resume". Two deletions, kept then final, become one
// final removal. An addition followed by a final deletion does not cancel: both are told in order,
// and the set is destroyed after its removal event. A deletion announced before the suspension
// cannot be cancelled any more, so its recovery is queued and told as "recovered A". Steps on the
// unknown B raise nothing, suspended or not.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueTest,
    ::testing::Values(
        QueueCase{"AddTwiceIsAnnouncedOnce", {"suspend", "add A", "add A", "resume"}, {"resume", "added A"}, {"A"}, {}},
        QueueCase{"DeleteKeptAndRecoveredRaisesNothing",
                  {"add A", "suspend", "delete A keep", "recover A", "resume"},
                  {"added A", "resume"},
                  {"A"},
                  {}},
        QueueCase{"DeletedForGoodLivesUntilItsEvent",
                  {"add A", "suspend", "delete A final", "resume"},
                  {"added A", "resume", "removed A final", "destroyed A"},
                  {},
                  {}},
        // Kept first, then for good: the waiting removal becomes final.
        QueueCase{"KeptThenForGoodIsAnnouncedFinal",
                  {"add A", "suspend", "delete A keep", "delete A final", "resume"},
                  {"added A", "resume", "removed A final", "destroyed A"},
                  {},
                  {}},
        QueueCase{"AddedAndDeletedWhileSuspended",
                  {"suspend", "add A", "delete A final", "resume"},
                  {"resume", "added A", "removed A final", "destroyed A"},
                  {},
                  {}},
        QueueCase{"RecoveryOfAnAnnouncedDeletionWaits",
                  {"add A", "delete A keep", "suspend", "recover A", "resume"},
                  {"added A", "removed A kept", "resume", "recovered A"},
                  {"A"},
                  {}},
        QueueCase{"KeptDeletionWaitsInTheDeletedList",
                  {"add A", "suspend", "delete A keep", "resume"},
                  {"added A", "resume", "removed A kept"},
                  {},
                  {"A"}},
        QueueCase{"WithoutSuspensionEveryStepIsTold",
                  {"add A", "delete A keep", "recover A", "delete A keep", "delete A final"},
                  {"added A", "removed A kept", "recovered A", "removed A kept", "removed A final", "destroyed A"},
                  {},
                  {}},
        QueueCase{"UnknownSetsChangeNothing",
                  {"add A", "delete B keep", "delete B final", "recover B", "suspend", "delete B final", "resume"},
                  {"added A", "resume"},
                  {"A"},
                  {}}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// A set deleted for good during a suspension is kept alive for its waiting event. If the
// measurement goes away without resuming, the set must go with it, and the removal is no longer
// told.
TEST_F(MeasurementTest, SetsDeletedForGoodWhileSuspendedGoWithTheMeasurement)
{
    // Held by a pointer so that the test can destroy the measurement at a chosen moment while the
    // log is still there to record it.
    auto measurement = std::make_unique<TestDataMeasurement>();
    ZDataSet* set = AddSet(*measurement, "A", Group::UserEnteredData, 1);
    MeasurementEventLog log(*measurement);
    log.Watch(*set);
    measurement->SuspendEventFiring();
    measurement->DeleteDataSetFromList(set->GetSetID(), false);
    measurement.reset();
    EXPECT_EQ(log.Take(), QStringList{"destroyed A"});
}

// A set deleted with "keep" still belongs to the measurement, so destruction has to free it along
// with the live ones. Neither of them gets a removal event.
TEST_F(MeasurementTest, DestroyingTheMeasurementDestroysLiveAndDeletedSetsSilently)
{
    auto measurement = std::make_unique<TestDataMeasurement>();
    ZDataSet* live = AddSet(*measurement, "live", Group::UserEnteredData, 1);
    ZDataSet* deleted = AddSet(*measurement, "deleted", Group::UserEnteredData, 2);
    // Deleted before the log is attached, so its "removed deleted kept" does not show among the
    // events.
    measurement->DeleteDataSetFromList(deleted->GetSetID(), true);
    MeasurementEventLog log(*measurement);
    log.Watch(*live);
    log.Watch(*deleted);
    measurement.reset();
    QStringList events = log.Take();
    // Sorted because the order in which the live and the deleted set are destroyed is not part of
    // the expectation.
    events.sort();
    EXPECT_EQ(events, QStringList({"destroyed deleted", "destroyed live"}));
}

TEST_F(MeasurementTest, ClearingDeletesEverySetForGoodDeletedOnesFirst)
{
    ZDataSet* deleted = AddSet(mMeasurement, "Deleted", Group::UserEnteredData, 3);
    // Copied now because clearing destroys the set, while its identifier is still needed for the
    // last lookup.
    const ExperimentUID deletedID = deleted->GetSetID();
    mMeasurement.DeleteDataSetFromList(deletedID, true);
    // Two sets of one data group and number: the grouped view shows one of them.
    ZDataSet* first = AddSet(mMeasurement, "First", Group::UserEnteredData, 1);
    // Equal group and number do not make a replacement, since the identifiers differ. Clearing has
    // to reach this pair through the full list; going by the grouped view would leave one of them
    // behind.
    ZDataSet* second = AddSet(mMeasurement, "Second", Group::UserEnteredData, 1);
    MeasurementEventLog log(mMeasurement);
    for (ZDataSet* set : {deleted, first, second})
        log.Watch(*set);
    mMeasurement.ClearDataSetList();
    const QStringList events = log.Take();
    // Three sets give two events each, a final removal and a destruction. The kept set comes
    // first; the order of the other two is left open, hence the tests with contains.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events.mid(0, 2), QStringList({"removed Deleted final", "destroyed Deleted"}));
    EXPECT_TRUE(events.contains("destroyed First"));
    EXPECT_TRUE(events.contains("destroyed Second"));
    EXPECT_EQ(mMeasurement.GetNumberOfDataSets(Filter::AllSets), 0u);
    EXPECT_EQ(mMeasurement.GetDeletedDataInfo(deletedID), nullptr);
}

TEST_F(MeasurementTest, DeletingTheCurrentSetClearsIt)
{
    ZDataSet* set = AddSet(mMeasurement, "A", Group::UserEnteredData, 1);
    // Makes the set the current one, which gives the deletion below something to clear.
    mMeasurement.ResumeCollectingData(set->GetSetID(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(mMeasurement.GetCurrentDataSet(), set);
    // A kept deletion leaves the set in existence, yet it must stop being current. It remains
    // reachable by its group and number among the deleted sets.
    mMeasurement.DeleteDataSetFromList(set->GetSetID(), true);
    EXPECT_EQ(mMeasurement.GetCurrentDataSet(), nullptr);
    EXPECT_EQ(mMeasurement.GetDeletedDataInfo(Group::UserEnteredData, 1), set);
    EXPECT_EQ(mMeasurement.GetDeletedDataInfo(Group::UserEnteredData, 2), nullptr);
}

// ---- ordered views, counts and lookups ----

class FilterTest : public MeasurementTest
{
protected:
    // Adds the sets out of order on purpose: run 2 before run 1, and the monitoring run between
    // them. The views are expected by group and then by number, so a view in order of insertion
    // would fail.
    void SetUp() override
    {
        MeasurementTest::SetUp();
        AddSet(mMeasurement, "auto", Group::Run, 0, ZData::AutoSetID);
        AddSet(mMeasurement, "run2", Group::Run, 2);
        AddSet(mMeasurement, "monitor", Group::Run, ZDataMeasurement::kMonitorRunNumber);
        AddSet(mMeasurement, "run1", Group::Run, 1);
        AddSet(mMeasurement, "entered", Group::UserEnteredData, 1);
    }
};

// Checks four ways of reading the same filter against each other: the count, the identifier list,
// the set list and the ordered map of one group.
TEST_F(FilterTest, FilterBitsChooseAutomaticRunAndMonitorSets)
{
    struct Case
    {
        // Kept as a plain number because the rows combine bits; it is cast to the enum before use.
        // Filter 1 yields the four sets other than the automatic one, 8 the automatic set alone,
        // and 9 both, which makes 5.
        int filter;
        unsigned int count;
        // Names expected from both the identifier list and the set list, in this order. Their
        // number equals the count.
        QStringList all;
        // Names expected from the ordered view of the Run group. With 4097, which is 4096 + 1,
        // "monitor" is missing here but still present in the full lists and in the count of 4.
        QStringList runs;
    };
    const Case cases[] = {
        {1, 4, {"run1", "run2", "monitor", "entered"}, {"run1", "run2", "monitor"}},
        {8, 1, {"auto"}, {"auto"}},
        {9, 5, {"auto", "run1", "run2", "monitor", "entered"}, {"auto", "run1", "run2", "monitor"}},
        {13, 5, {"auto", "run1", "run2", "monitor", "entered"}, {"auto", "run1", "run2", "monitor"}},
        // Only the ordered view of one group leaves the monitoring run out.
        {4097, 4, {"run1", "run2", "monitor", "entered"}, {"run1", "run2"}},
        {4105, 5, {"auto", "run1", "run2", "monitor", "entered"}, {"auto", "run1", "run2"}},
        {4104, 1, {"auto"}, {"auto"}},
        {0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // Adds the filter number to a failure message, as the loop would otherwise not tell which
        // row failed.
        SCOPED_TRACE(c.filter);
        const auto filter = Filter::Enum(c.filter);
        EXPECT_EQ(mMeasurement.GetNumberOfDataSets(filter), c.count);
        QList<ExperimentUID> ids;
        mMeasurement.GetDataSetIDList(ids, filter);
        EXPECT_EQ(Names(mMeasurement, ids), c.all);
        QList<ZData::IDataInfo*> sets;
        mMeasurement.GetDataSetList(sets, filter);
        QStringList setNames;
        for (ZData::IDataInfo* info : sets)
            setNames << info->GetName();
        EXPECT_EQ(setNames, c.all);
        QMap<unsigned int, ExperimentUID> ordered;
        mMeasurement.GetOrderedDataSetIDListOfGroup(ordered, Group::Run, filter);
        EXPECT_EQ(Names(mMeasurement, ordered), c.runs);
    }
}

TEST_F(FilterTest, LatestSetsFollowTheHighestGroupNumber)
{
    // The monitoring run's number is the largest.
    EXPECT_EQ(mMeasurement.GetDataSet(mMeasurement.GetLatestDataSetID(Group::Run))->GetName(), "monitor");
    // Without an argument the measurement's own data group is used. It agrees with Run here and
    // with UserEnteredData after SetDataGroup below.
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(), mMeasurement.GetLatestDataSetID(Group::Run));
    EXPECT_EQ(mMeasurement.GetDataSet(mMeasurement.GetLatestDataSetID(Group::UserEnteredData))->GetName(), "entered");
    // A group without sets gives the null identifier and a null data pointer, so callers must test
    // before using the result.
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(Group::Model), ZData::NullSetID);
    EXPECT_EQ(mMeasurement.GetLatestData(Group::Model), nullptr);
    EXPECT_EQ(mMeasurement.GetLatestData(Group::UserEnteredData)->GetDataInfo()->GetName(), "entered");
    mMeasurement.SetDataGroup(Group::UserEnteredData);
    EXPECT_EQ(mMeasurement.GetLatestDataSetID(), mMeasurement.GetLatestDataSetID(Group::UserEnteredData));

    QList<unsigned int> numbers;
    // 4105 is 4096 + 9: the automatic set with number 0 is included and the monitoring run is left
    // out, which gives 0, 1, 2.
    mMeasurement.GetDataSetGroupNumberList(numbers, Group::Run, Filter::Enum(4105));
    EXPECT_EQ(numbers, (QList<unsigned int>{0, 1, 2}));
}

TEST_F(FilterTest, LookupsByGroupNumberAndName)
{
    EXPECT_EQ(mMeasurement.GetDataInfo(Group::Run, 2)->GetName(), "run2");
    EXPECT_EQ(mMeasurement.GetDataSet(Group::UserEnteredData, 1)->GetName(), "entered");
    EXPECT_EQ(mMeasurement.GetDataSet(Group::UserEnteredData, 2), nullptr);
    const QString name("run1");
    EXPECT_EQ(mMeasurement.GetDataSetByName(&name)->GetDataGroupNumber(), 1u);
    // A null name finds nothing here because the sets of this fixture all have names; the test of
    // an unnamed set below shows the other outcome.
    EXPECT_EQ(mMeasurement.GetDataSetByName(nullptr), nullptr);
    EXPECT_EQ(mMeasurement.GetDataSet(ZData::NullSetID), nullptr);
    const ExperimentUID unknown(QUuid::createUuid());
    EXPECT_EQ(mMeasurement.GetData(unknown), nullptr);
    EXPECT_EQ(mMeasurement.GetDataInfo(unknown), nullptr);
    EXPECT_EQ(mMeasurement.GetDataSetAdapter(unknown), nullptr);
    // The caller owns the adapter, hence the smart pointer. An unknown identifier gave null just
    // above, without creating one.
    std::unique_ptr<ZDataAdapter> adapter(mMeasurement.GetDataSetAdapter(ZData::AutoSetID));
    EXPECT_NE(adapter, nullptr);
}

// A null pointer and a pointer to an empty string both mean "no name" and lead to the same set.
TEST_F(MeasurementTest, AnUnnamedSetIsFoundByANullName)
{
    AddSet(mMeasurement, QString(), Group::UserEnteredData, 1);
    ASSERT_NE(mMeasurement.GetDataSetByName(nullptr), nullptr);
    const QString empty;
    EXPECT_EQ(mMeasurement.GetDataSetByName(&empty), mMeasurement.GetDataSetByName(nullptr));
}

TEST_F(MeasurementTest, RunNumbersOfSeveralMeasurementsAreListedOnce)
{
    TestDataMeasurement other;
    AddSet(mMeasurement, "a1", Group::Run, 1);
    AddSet(mMeasurement, "a2", Group::Run, 2);
    AddSet(mMeasurement, "entered", Group::UserEnteredData, 7);
    AddSet(other, "b2", Group::Run, 2);
    AddSet(other, "b3", Group::Run, 3);
    QVector<unsigned int> runs;
    mMeasurement.GetDataSetRunNumberList(runs, Filter::NormalSets);
    // The second call extends the list filled by the first and skips numbers already in it: 1, 2
    // and then 2, 3 give 1, 2, 3. The number 7 is missing because it belongs to a set outside the
    // Run group.
    other.GetDataSetRunNumberList(runs, Filter::NormalSets);
    // The order of the combined list is not promised, so it is sorted before the comparison.
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (QVector<unsigned int>{1, 2, 3}));
}

TEST_F(MeasurementTest, HasDataOnceAnySetHoldsAPoint)
{
    ZDataSet* set = AddSet(mMeasurement, "A", Group::UserEnteredData, 1);
    AddSet(mMeasurement, "B", Group::UserEnteredData, 2);
    EXPECT_FALSE(mMeasurement.HasData());
    // A single point in one of the two sets is enough; B stays empty.
    ASSERT_EQ(set->AppendDataValue(ZDataValue(0.0), ZDataValue(1.0)), ZData::DataError::NoError);
    EXPECT_TRUE(mMeasurement.HasData());
}

// ---- snapshots, predictions, replay, colours, storages ----

TEST_F(MeasurementTest, SnapshotNumbersCountPerGroupAndNumber)
{
    // Asking for a number also uses it up. The counter belongs to the triple of source group,
    // source number and snapshot group, so changing either of the last two starts again at 1.
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot), 1u);
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot), 2u);
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot), 3u);
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::FFTSnapshot), 1u);
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 4, Group::ScopeSnapshot), 1u);
    // This group is not counted: the same request yields 1 both times.
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::MixedDataCalculation), 1u);
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::MixedDataCalculation), 1u);
}

// The number replaces "%1" in the given name. A name without the placeholder is left as it is, so
// 5 does not appear in it, though the set still has 5 as its group number.
TEST_F(MeasurementTest, PredictionSetsTakeTheirNumberIntoTheirName)
{
    struct Case
    {
        const char* name;
        unsigned int number;
        const char* expected;
    };
    const Case cases[] = {{"Prediction %1", 4, "Prediction 4"}, {"Prediction", 5, "Prediction"}};
    for (const Case& c : cases) {
        // Filled by the call. It starts out null, so the check below proves that an identifier was
        // handed back.
        ExperimentUID id;
        mMeasurement.CreatePredictionDataSet(id, c.name, c.number, ZData::IndependentVariableType::Time);
        ASSERT_FALSE(id.isNull());
        ZDataSet* set = mMeasurement.GetDataSet(id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetName(), c.expected);
        EXPECT_EQ(set->GetDataGroup(), Group::SnapshotOther);
        EXPECT_EQ(set->GetDataGroupNumber(), c.number);
        EXPECT_FALSE(set->IsDataSetReadOnly());
    }
}

// Passing a null identifier asks for a new one, which is returned. The caller has to take the
// result, since the argument cannot be used to find the set.
TEST_F(MeasurementTest, SpecialSetsTakeAFreshIdentifierForANullOne)
{
    const ExperimentUID id = mMeasurement.AddSpecialDataSet(Group::ScopeSnapshot, 2, ExperimentUID(), "Scope 2",
                                                            ZData::IndependentVariableType::Time, true, Numbers(),
                                                            Numbers(), 1.5);
    ASSERT_FALSE(id.isNull());
    ZDataSet* set = mMeasurement.GetDataSet(id);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "Scope 2");
    EXPECT_TRUE(set->IsDataSetReadOnly());
    EXPECT_EQ(set->GetDataGroup(), Group::ScopeSnapshot);
}

// The requested set is remembered even if the replay does not start, and stopping clears that
// memory only after a replay that ran. For an Index set the identifier is therefore still reported
// after StopDataReplay, while a Time set outside the predictions gives the null identifier.
TEST_F(MeasurementTest, ReplayStartsOnlyForTimeSetsOutsidePredictions)
{
    struct Case
    {
        Group::Enum group;
        ZData::IndependentVariableType::Enum type;
        bool replays;
    };
    const Case cases[] = {{Group::UserEnteredData, ZData::IndependentVariableType::Time, true},
                          {Group::UserEnteredData, ZData::IndependentVariableType::Index, false},
                          {Group::SnapshotOther, ZData::IndependentVariableType::Time, false}};
    for (const Case& c : cases) {
        // A new measurement for each row, because a refused replay leaves its set identifier
        // behind.
        TestDataMeasurement m;
        ZDataSet* set = NewSet(m, "A", c.group, 1, ExperimentUID(QUuid::createUuid()), c.type);
        m.AddDataSetToList(set);
        m.StartDataReplay(set->GetSetID(), nullptr);
        EXPECT_EQ(m.GetReplayDataSetID(), set->GetSetID());
        EXPECT_EQ(m.IsReplaying(), c.replays);
        EXPECT_EQ(m.GetCurrentDataSet(), c.replays ? set : nullptr);
        m.StopDataReplay();
        EXPECT_FALSE(m.IsReplaying());
        EXPECT_EQ(m.GetReplayDataSetID(), c.replays ? ZData::NullSetID : set->GetSetID());
        EXPECT_EQ(m.GetCurrentDataSet(), nullptr);
    }
}

TEST_F(MeasurementTest, PreferredColourReachesEverySetWhileInUse)
{
    const ZColor red(0xFF810203u), blue(0xFF040582u), green(0xFF068307u);
    ZDataSet* a = AddSet(mMeasurement, "A", Group::UserEnteredData, 1);
    ZDataSet* b = AddSet(mMeasurement, "B", Group::UserEnteredData, 2);
    EXPECT_EQ(mMeasurement.GetNewDataSetColor(), ZColor());
    mMeasurement.SetPreferredColor(red);
    // Choosing a colour changes no set as long as its use is switched off.
    EXPECT_NE(a->GetDataSetColor(), red);
    mMeasurement.SetUsePreferredColor(true);
    EXPECT_EQ(a->GetDataSetColor(), red);
    EXPECT_EQ(b->GetDataSetColor(), red);
    EXPECT_EQ(mMeasurement.GetNewDataSetColor(), red);
    // While the preferred colour is in use, a new choice reaches the existing sets at once,
    // without switching again.
    mMeasurement.SetPreferredColor(blue);
    EXPECT_EQ(a->GetDataSetColor(), blue);
    EXPECT_EQ(b->GetDataSetColor(), blue);
    mMeasurement.SetUsePreferredColor(false);
    EXPECT_NE(a->GetDataSetColor(), blue);

    // The overload taking a colour both sets it and switches its use on.
    mMeasurement.RestorePreferredColorUse(green);
    EXPECT_TRUE(mMeasurement.GetUsePreferredColor());
    EXPECT_EQ(b->GetDataSetColor(), green);
    ZDataSymbol saved = *b->GetDataSetSymbol();
    saved.SetColor(red);
    // The overload taking symbols switches the use off and restores the sets named in the map. B
    // becomes red from its saved symbol; A is not in the map and keeps green.
    mMeasurement.RestorePreferredColorUse(QMap<ExperimentUID, ZDataSymbol>{{b->GetSetID(), saved}});
    EXPECT_FALSE(mMeasurement.GetUsePreferredColor());
    EXPECT_EQ(a->GetDataSetColor(), green);
    EXPECT_EQ(b->GetDataSetColor(), red);
}

// An interval storage is chosen for regular Time values. Irregular Time values and an Index
// variable, even if regular, get an ordinary data cache. The dependent storage follows the buffer
// type alone in these rows.
TEST_F(MeasurementTest, StoragesFollowTheIndependentTypeAndRegularity)
{
    using Type = ZData::DataStorageType;
    struct Case
    {
        ZData::IndependentVariableType::Enum type;
        ZData::BufferStorageType::Enum buffer;
        bool regular;
        Type::Enum independent;
        Type::Enum dependent;
    };
    const Case cases[] = {
        {ZData::IndependentVariableType::Time, ZData::BufferStorageType::Numeric, true, Type::IntervalCache,
         Type::DataCache},
        {ZData::IndependentVariableType::Time, ZData::BufferStorageType::Numeric, false, Type::DataCache,
         Type::DataCache},
        {ZData::IndependentVariableType::Index, ZData::BufferStorageType::String, true, Type::DataCache,
         Type::StringCache},
    };
    for (const Case& c : cases) {
        IDataStorage* independent = nullptr;
        IDataStorage* dependent = nullptr;
        mMeasurement.CreateDataStorage(c.type, c.buffer, &independent, &dependent, 0.1, c.regular);
        // The caller owns both storages. They are wrapped before the assertions, so an early
        // return from a failed one does not leak them.
        std::unique_ptr<IDataStorage> ownIndependent(independent), ownDependent(dependent);
        ASSERT_NE(independent, nullptr);
        ASSERT_NE(dependent, nullptr);
        EXPECT_EQ(independent->GetStorageType(), c.independent);
        EXPECT_EQ(dependent->GetStorageType(), c.dependent);
    }
}

TEST_F(MeasurementTest, CollectionHooksKeepTheRecordingMode)
{
    EXPECT_EQ(mMeasurement.GetRecordingMode(), ZData::RecordingMode::None);
    mMeasurement.StartCollectingData(ZData::NullSetID, Group::Run, 1, ZData::RecordingMode::Manual, 0, false, 0, true);
    EXPECT_EQ(mMeasurement.GetRecordingMode(), ZData::RecordingMode::Manual);
    mMeasurement._NotifyReceivedStopTime();
    EXPECT_TRUE(mMeasurement.HasReceivedStopTime());
    // Stopping resets the recording mode and also forgets the received stop time, so the next
    // collection starts without it.
    mMeasurement.StopCollectinRemoteData();
    EXPECT_EQ(mMeasurement.GetRecordingMode(), ZData::RecordingMode::None);
    EXPECT_FALSE(mMeasurement.HasReceivedStopTime());
    ZDataValue value;
    EXPECT_EQ(mMeasurement.KeepCurrentDataValue(0, value), ZData::DataError::InvalidOperation);
}

// ---- XML ----

TEST_F(MeasurementTest, SavesAndOpensItsAttributesAndSnapshotMaps)
{
    mMeasurement.SetDataGroup(Group::UserEnteredData);
    mMeasurement.SetNeverPreviews(true);
    mMeasurement.SetExpectsFramedData(true);
    mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot);
    // The second request brings the counter to 2. The file holds the last number given out, not
    // the next one, so the reopened measurement continues with 3.
    mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot);
    mMeasurement.GetNextSnapshotNumber(Group::UserEnteredData, 1, Group::FFTSnapshot);
    QDomElement element = NewElement("DataSource");
    mMeasurement.Save(element);
    EXPECT_EQ(element.attribute("DataGroup"), "2");
    EXPECT_EQ(element.attribute("DataMeasNeverPreviews"), "TRUE");
    const QDomElement scope = element.firstChildElement("NextScopeSnapshotMap");
    ASSERT_FALSE(scope.isNull());
    const QDomElement entry = scope.firstChildElement("NextSnapshotElement");
    EXPECT_EQ(entry.attribute("KeyDataGroupType"), "1");
    EXPECT_EQ(entry.attribute("KeyDataGroupNumber"), "3");
    EXPECT_EQ(entry.attribute("DataGroupNumber"), "2");

    // Starts with a null identifier, so the equality below shows that Open takes the identifier
    // from the element.
    TestDataMeasurement opened(ZData::DataSourceType::UserEnteredDataMeasurement, ExperimentUID());
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), mMeasurement.GetID());
    EXPECT_EQ(opened.GetDataGroup(), Group::UserEnteredData);
    EXPECT_TRUE(opened.GetNeverPreviews());
    EXPECT_TRUE(opened.GetExpectsFramedData());
    EXPECT_EQ(opened.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot), 3u);
    EXPECT_EQ(opened.GetNextSnapshotNumber(Group::UserEnteredData, 1, Group::FFTSnapshot), 2u);
    // The FFT counter for this group and number must not leak into the scope counter, which has no
    // entry and starts at 1.
    EXPECT_EQ(opened.GetNextSnapshotNumber(Group::UserEnteredData, 1, Group::ScopeSnapshot), 1u);
}

TEST_F(MeasurementTest, SavesItsSetsInGroupOrderAndOpensThemAgain)
{
    ZDataSet* entered = AddSet(mMeasurement, "entered", Group::UserEnteredData, 1);
    ZDataSet* run2 = AddSet(mMeasurement, "run 2", Group::Run, 2);
    ZDataSet* run1 = AddSet(mMeasurement, "run 1", Group::Run, 1);
    AddSet(mMeasurement, "automatic", Group::Run, 0, ZData::AutoSetID);
    // The points are (0, 10), (0.5, 11) and (1, 12); index 2 is read back below as 1.0 and 12.0.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(run2->AppendDataValue(ZDataValue(0.5 * i), ZDataValue(10.0 + i)), ZData::DataError::NoError);
    ZDataSymbol symbol(ZDataSymbol::SymbolShape(3));
    symbol.SetColor(ZColor(0xFF0A0B0Cu));
    entered->SetDataSetSymbol(symbol);
    mMeasurement.GetNextSnapshotNumber(Group::Run, 2, Group::FFTSnapshot);
    QDomElement element = NewElement("DataSource");
    mMeasurement.Save(element);

    // The automatic set is not saved; the others follow data group, then number.
    QStringList names;
    // Walks the "DataSet" children by name, because the element also holds the snapshot map as a
    // child.
    for (QDomElement child = element.firstChildElement("DataSet"); !child.isNull();
         child = child.nextSiblingElement("DataSet"))
        names << child.attribute("Name");
    EXPECT_EQ(names, QStringList({"run 1", "run 2", "entered"}));

    TestDataMeasurement opened(ZData::DataSourceType::UserEnteredDataMeasurement, ExperimentUID());
    // Attached before opening to show that the sets are announced in saved order and already carry
    // their names.
    MeasurementEventLog log(opened);
    opened.Open(element);
    EXPECT_EQ(log.Take(), QStringList({"added run 1", "added run 2", "added entered"}));
    EXPECT_EQ(opened.GetNumberOfDataSets(Filter::AllSets), 3u);
    EXPECT_EQ(opened.GetDataSet(ZData::AutoSetID), nullptr);
    ZDataSet* reopened = opened.GetDataSet(run2->GetSetID());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetName(), "run 2");
    EXPECT_EQ(reopened->GetDataGroup(), Group::Run);
    EXPECT_EQ(reopened->GetDataGroupNumber(), 2u);
    ASSERT_EQ(reopened->GetDataSizeFullAccess(), 3u);
    ZDataValue x, y;
    reopened->GetIndependentValueAtIndexFullAccess(2, x);
    reopened->GetDataAtIndexFullAccess(2, y);
    EXPECT_DOUBLE_EQ(x.GetNumber(), 1.0);
    EXPECT_DOUBLE_EQ(y.GetNumber(), 12.0);
    ASSERT_NE(opened.GetDataSet(entered->GetSetID()), nullptr);
    EXPECT_EQ(*opened.GetDataSet(entered->GetSetID())->GetDataSetSymbol(), symbol);
    // A set without points is saved too and comes back empty.
    EXPECT_EQ(opened.GetDataSet(run1->GetSetID())->GetDataSizeFullAccess(), 0u);
    EXPECT_EQ(opened.GetNextSnapshotNumber(Group::Run, 2, Group::FFTSnapshot), 2u);
}

// Opening replaces the former state instead of adding to it. Missing attributes reset the flags
// and the group, the listed set is deleted for good and the snapshot counters are forgotten, so
// the next number is 1 and not 2.
TEST_F(MeasurementTest, OpenWithoutAttributesOrSetsLeavesDefaults)
{
    mMeasurement.SetNeverPreviews(true);
    mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot);
    ZDataSet* old = AddSet(mMeasurement, "old", Group::UserEnteredData, 1);
    MeasurementEventLog log(mMeasurement);
    log.Watch(*old);
    QDomElement element = NewElement("DataSource");
    mMeasurement.Open(element);
    EXPECT_EQ(int(mMeasurement.GetDataGroup()), 0);
    EXPECT_FALSE(mMeasurement.GetNeverPreviews());
    EXPECT_FALSE(mMeasurement.GetExpectsFramedData());
    EXPECT_EQ(mMeasurement.GetNumberOfDataSets(Filter::AllSets), 0u);
    EXPECT_EQ(log.Take(), QStringList({"removed old final", "destroyed old"}));
    EXPECT_EQ(mMeasurement.GetNextSnapshotNumber(Group::Run, 3, Group::ScopeSnapshot), 1u);
}

// An entry without attributes is not dropped: its three numbers read as 0 and are written out
// again. A snapshot map without entries is not written at all.
TEST_F(MeasurementTest, SnapshotEntriesWithoutAttributesReadZero)
{
    QDomElement element = NewElement("DataSource");
    QDomElement map = mDocument.createElement("NextFFTSnapshotMap");
    element.appendChild(map);
    map.appendChild(mDocument.createElement("NextSnapshotElement"));
    mMeasurement.Open(element);
    QDomElement saved = mDocument.createElement("Saved");
    mMeasurement.Save(saved);
    const QDomElement entry = saved.firstChildElement("NextFFTSnapshotMap").firstChildElement("NextSnapshotElement");
    ASSERT_FALSE(entry.isNull());
    EXPECT_EQ(entry.attribute("KeyDataGroupType"), "0");
    EXPECT_EQ(entry.attribute("KeyDataGroupNumber"), "0");
    EXPECT_EQ(entry.attribute("DataGroupNumber"), "0");
    EXPECT_TRUE(saved.firstChildElement("NextScopeSnapshotMap").isNull());
}

} // namespace
