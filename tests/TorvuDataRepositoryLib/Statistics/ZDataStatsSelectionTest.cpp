/*
 * Raises selection events on a fake bundle and checks when ZDataStats starts a recalculation, what
 * the new statistics say about selections, and which threads question the bundle. SelectionBundle
 * answers for input 0, AskedBundle also records who asks, and Wired ties a reader, a listener and
 * a ZDataStats to such a bundle. Raise turns a token into an event; the statistics then create a
 * worker or not, and results come back on the test thread into Announcements. The tests declare
 * the bundle before the Wired object, so it is still there when the statistics are destroyed.
 */
#include "Repository/RepositoryFixture.h"

#include "FakeBundle.h"
#include "FakeCollectingDataRead.h"
#include "TestEnvironment.h"

#include "Events/ZDelegate.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <QSet>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// A bundle whose input 0 has a chosen token and selections.
class SelectionBundle : public FakeBundle
{
public:
    // Other inputs get a default-constructed token, so an event can match this bundle only through
    // the token stored for input 0.
    ZDataToken GetDataTokenForInput(ZData::ZInputIndex input) const override
    {
        return input == 0 ? mToken : ZDataToken();
    }
    // Answered separately from the count of input 0, so a test can say that some input has
    // selections while input 0 has none.
    bool AnyInputHasSelections() const override { return mAnySelections; }
    unsigned int GetNumberOfSelections(ZData::ZInputIndex input) const override
    {
        return input == 0 ? mSelections : 0;
    }

    ZDataToken mToken;
    bool mAnySelections = false;
    unsigned int mSelections = 0;
};

// The same bundle noting the threads that ask it about its inputs and selections.
class AskedBundle : public SelectionBundle
{
public:
    ZDataToken GetDataTokenForInput(ZData::ZInputIndex input) const override
    {
        Note();
        return SelectionBundle::GetDataTokenForInput(input);
    }
    bool IsInputUsingSelections(ZData::ZInputIndex) const override
    {
        Note();
        return mUsingSelections;
    }
    ZData::IDataSource* GetDataSourceAccess(ZData::ZInputIndex) const override
    {
        Note();
        return nullptr;
    }
    bool IsDataWithinSameSelectionSegment(ZDataToken, const ExperimentUID&, unsigned int, unsigned int) const override
    {
        Note();
        return true;
    }
    ExperimentUID GetSelectionScopeID() const override
    {
        Note();
        return {};
    }
    bool GetUseSelectionScope() const override
    {
        Note();
        return false;
    }
    // Hands out a copy made under the lock, so the caller can compare it without holding the
    // mutex.
    QSet<QThread*> Askers() const
    {
        ZMutexLocker lock(&mMutex);
        return mAskers;
    }

    bool mUsingSelections = true;

private:
    // Const because the overridden queries are const, which is why the mutex and the set are
    // mutable. The lock is needed since a query could come from a worker's thread as well as from
    // the test's.
    void Note() const
    {
        ZMutexLocker lock(&mMutex);
        mAskers.insert(QThread::currentThread());
    }
    mutable ZMutex mMutex;
    mutable QSet<QThread*> mAskers;
};

// Keeps a copy of each announced info in order of arrival, progress reports as well as complete
// ones.
struct Announcements : ZEventHandlerHost
{
    void OnStats(ZData::IDataRead&, ZData::ZDataStatsEventArgs& args) { infos.push_back(args.mInfo); }
    std::vector<ZStatisticsInfo> infos;
};

enum class Event { Activated, Deactivated, Updated, Added, Deleted };
// Whose data the selection is on: the statistics' input, another input, or the repository's time.
enum class On { Input, Other, Time };

// Each call draws new UUIDs, so two calls give different tokens; this is how the tests get data
// that belongs to another input.
ZDataToken SensorToken()
{
    return ZDataToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                      ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
}

// A started repository (the token comparisons need it) and this thread as
// the data-engine thread that receives the worker's results.
class ZDataStatsSelectionTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    // Undoes SetUp in reverse: the queue goes while the repository is still there.
    void TearDown() override
    {
        mQueue.reset();
        RepositoryTest::TearDown();
    }

    // The statistics of input 0 of the bundle, over four values.
    struct Wired
    {
        explicit Wired(SelectionBundle& bundle, const QVector<ZDataValue>& values = {1.0, 2.0, 3.0, 4.0})
            : reader(values)
        {
            // Subscribed before the statistics exist, so no announcement can be missed.
            reader.StatsCalculationComplete.Subscribe(
                ZTwoArgDelegate<Announcements, Announcements, ZData::IDataRead&, ZData::ZDataStatsEventArgs&>(
                    &announcements, &Announcements::OnStats));
            stats = std::make_unique<ZDataStats>();
            stats->SetInputs(&reader, 0, nullptr);
            stats->SetBundle(&bundle);
        }
        // Passes over progress reports and returns true once one announced info is complete, or
        // false when WaitUntil gives up.
        bool WaitForCompletion()
        {
            return OstranaTest::WaitUntil([&] {
                for (const auto& i : announcements.infos)
                    if (i.mComplete)
                        return true;
                return false;
            });
        }
        FakeCollectingDataRead reader;
        Announcements announcements;
        // Declared last and so destroyed first, while the reader it was given and the subscribed
        // listener still exist.
        std::unique_ptr<ZDataStats> stats;
    };

    // Raises the event on the bundle for a selection on that data.
    void Raise(SelectionBundle& bundle, Event event, const ZDataToken& token)
    {
        ZSelection selection(ExperimentUID(QUuid::createUuid()), token);
        ZData::ZSelectionEventArgs args(selection, ZSelection::EMPTY_SELECTION);
        // An update has its own argument type that also carries a selection result, here the empty
        // one.
        ZData::ZSelectionUpdatedEventArgs updated(selection, ZSelection::EMPTY_SELECTION,
                                                  ZSelectionResult::EMPTY_SELECTION_RESULT);
        switch (event) {
        case Event::Activated:
            bundle.SelectionActivatedEvent.Raise(bundle, args);
            break;
        case Event::Deactivated:
            bundle.SelectionDeactivatedEvent.Raise(bundle, args);
            break;
        case Event::Updated:
            bundle.SelectionUpdatedEvent.Raise(bundle, updated);
            break;
        case Event::Added:
            bundle.SelectionAddedEvent.Raise(bundle, args);
            break;
        case Event::Deleted:
            bundle.SelectionDeletedEvent.Raise(bundle, args);
            break;
        }
    }

    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

} // namespace

TEST_F(ZDataStatsSelectionTest, SelectionEventsRecalculateOnlyWhereTheirRulesAllow)
{
    // The field inputIsTime gives input 0 the repository's time token. With On::Time the event's
    // token then equals the input's, yet no recalculation is expected, which separates the time
    // rule from the matching rule.
    struct Case
    {
        const char* what;
        Event event;
        bool anySelections;
        On on;
        bool inputIsTime;
        bool recalculates;
    };
    // The rows pin a different rule for each event. Activated and updated need some input with
    // selections and a token matching a non-time input. Deactivated needs the match but
    // recalculates with no selections left. Added needs selections somewhere but no match, and
    // deleted needs neither; both still leave time data out.
    const Case cases[] = {
        {"activated on the input", Event::Activated, true, On::Input, false, true},
        {"activated, no input has selections", Event::Activated, false, On::Input, false, false},
        {"activated on another input", Event::Activated, true, On::Other, false, false},
        {"activated on time data of the input", Event::Activated, true, On::Time, true, false},
        {"deactivated on the input, none left", Event::Deactivated, false, On::Input, false, true},
        {"deactivated on another input", Event::Deactivated, false, On::Other, false, false},
        {"deactivated on time data of the input", Event::Deactivated, false, On::Time, true, false},
        {"updated on the input", Event::Updated, true, On::Input, false, true},
        {"updated, no input has selections", Event::Updated, false, On::Input, false, false},
        {"updated on another input", Event::Updated, true, On::Other, false, false},
        {"updated on time data of the input", Event::Updated, true, On::Time, true, false},
        {"added on another input", Event::Added, true, On::Other, false, true},
        {"added, no input has selections", Event::Added, false, On::Input, false, false},
        {"added on time data", Event::Added, true, On::Time, false, false},
        {"deleted on another input, none left", Event::Deleted, false, On::Other, false, true},
        {"deleted on time data", Event::Deleted, true, On::Time, false, false},
    };
    // The time rows mean something only if the repository has a real time data source, so this is
    // asserted first.
    const ZDataToken time = mRepository->GetTimeDataToken();
    ASSERT_NE(time.GetDataSourceID(), ZData::NullDataSourceID);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bundle and statistics are new for each case, so a worker started by one row cannot make
        // a later row pass.
        SelectionBundle bundle;
        bundle.mToken = c.inputIsTime ? time : SensorToken();
        bundle.mAnySelections = c.anySelections;
        Wired wired(bundle);
        const ZDataToken token = c.on == On::Input ? bundle.mToken : c.on == On::Time ? time : SensorToken();
        Raise(bundle, c.event, token);
        // Looked at without waiting: the decision has to be made while the event is being raised.
        // Wiring alone must not create a worker either, or the rows expecting none would fail.
        EXPECT_EQ(wired.stats->GetWorker() != nullptr, c.recalculates);
        if (c.recalculates)
            EXPECT_TRUE(wired.WaitForCompletion());
    }
}

TEST_F(ZDataStatsSelectionTest, AnUpdatedSelectionGivesStatisticsThatSaySelectionsAreInUse)
{
    SelectionBundle bundle;
    bundle.mToken = SensorToken();
    bundle.mAnySelections = true;
    bundle.mSelections = 1;
    Wired wired(bundle);
    Raise(bundle, Event::Updated, bundle.mToken);
    ASSERT_TRUE(wired.WaitForCompletion());
    // Progress reports must carry the flag too, not just the final result.
    for (const ZStatisticsInfo& info : wired.announcements.infos)
        EXPECT_TRUE(info.mSelectionsInUse);

    // Without selections on the input the flag stays clear.
    SelectionBundle plain;
    plain.mToken = SensorToken();
    plain.mAnySelections = true;
    Wired other(plain);
    // Some input has selections but input 0 counts none. An added event recalculates even for
    // another input's data, so a pass runs and its flag can be checked.
    Raise(plain, Event::Added, SensorToken());
    ASSERT_TRUE(other.WaitForCompletion());
    ASSERT_FALSE(other.announcements.infos.empty());
    EXPECT_FALSE(other.announcements.infos.back().mSelectionsInUse);
}

// The worker never asks the bundle, which its owner rewires and deletes on
// its own thread: every question about inputs and selections, the segment
// test of the area included, is asked on the owning thread when a pass is
// requested.
TEST_F(ZDataStatsSelectionTest, TheBundleIsAskedOnlyOnTheOwningThread)
{
    AskedBundle bundle;
    bundle.mToken = SensorToken();
    bundle.mAnySelections = true;
    bundle.mSelections = 1;
    // Two selected values over a paired input: the area between them is a segment step.
    QVector<ZDataValue> selected{1.0, 2.0, 3.0};
    // The bit is added to the state each value already has, and before Wired hands the values to
    // the reader.
    for (ZDataValue& v : selected)
        v.SetState(v.GetState() | 0x10000u);
    FakeCollectingDataRead paired(QVector<ZDataValue>{0.0, 1.0, 2.0});
    Wired wired(bundle, selected);
    // Repeats the wiring done by Wired, this time with a paired input in place of null.
    wired.stats->SetInputs(&wired.reader, 0, &paired);
    wired.stats->CalculateStatistics(1, QString());
    ASSERT_TRUE(wired.WaitForCompletion());
    const ZStatisticsInfo& info = wired.announcements.infos.back();
    EXPECT_EQ(info.mStatistics[ZData::StatisticType::Count].GetNumber(), 3.0);
    // Proves that exactly one thread read the values and that it was not this one. Without that,
    // the check of the askers below would pass even if no worker had run.
    ASSERT_TRUE(wired.reader.Readers().size() == 1 && !wired.reader.Readers().contains(QThread::currentThread()));
    // Equality also requires that the bundle was asked at least once; an empty set would fail.
    EXPECT_EQ(bundle.Askers(), QSet<QThread*>{QThread::currentThread()});
    // Ends the statistics while the bundle and both readers are still alive.
    wired.stats.reset();
}
