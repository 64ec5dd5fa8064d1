/*
 * Drives the one repository through start, reset, shutdown and stop, and checks what each step
 * leaves behind: the global accessors, the sources it owns, its hardware subscriptions and its
 * event subscribers. Tests on RepositoryTest work on a repository that already runs, held in
 * mRepository; the plain lifecycle tests start it themselves and have to stop it again before they
 * end. Destroyed sources are counted in CountedSource::sDestroyed, and events are read as text
 * lines from RepositoryEventLog, where Take hands out the lines and empties the log. The time
 * source at the end needs no running repository for its answers.
 */
#include "RepositoryFixture.h"

#include "FakeHardware.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "Repository/SurrogateTimeSync.h"
#include "Selections/ZSelectionManager.h"

namespace {

using ZData::DataSourceType;

// Lets the event loop run for a while.
void Spin(int milliseconds)
{
    // The condition never becomes true, so the wait can end only by its time limit. That gives a
    // queued report that should not exist the time to show up.
    OstranaTest::WaitUntil([] { return false; }, milliseconds);
}

TEST_F(RepositoryTest, StartsOnceAndStopsCompletely)
{
    EXPECT_EQ(ZDataRepository::Instance(), mRepository);
    EXPECT_EQ(ZData::Repository(), mRepository);
    // The casts pick the interface part of the same object, so both sides of the comparison have
    // the same pointer type.
    EXPECT_EQ(ZData::RepositoryRunControl(), static_cast<ZData::IRepositoryRunControl*>(mRepository));
    EXPECT_EQ(ZData::RepositoryTrialControl(), static_cast<ZData::IRepositoryTrialControl*>(mRepository));
    EXPECT_NE(ZDataParameterManager::Instance(), nullptr);
    EXPECT_TRUE(ListedNames().isEmpty());

    const CountedSource* kept = Add(DataSourceType::UserEnteredDataMeasurement, "kept");
    // A second Start on a running repository must change nothing: the instance is the same and the
    // source added before it is still found. A Start that made a new repository would lose "kept".
    ZDataRepository::Start();
    EXPECT_EQ(ZDataRepository::Instance(), mRepository);
    EXPECT_EQ(mRepository->GetDataSource(kept->GetID()), kept);

    // The identifier is copied because Stop destroys the source, after which kept points to
    // nothing.
    const ExperimentUID keptID = kept->GetID();
    ZDataRepository::Stop();
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(ZData::Repository(), nullptr);
    EXPECT_EQ(ZData::RepositoryRunControl(), nullptr);
    EXPECT_EQ(ZData::RepositoryTrialControl(), nullptr);
    EXPECT_EQ(ZDataParameterManager::Instance(), nullptr);
    // One counted source was added, so 1 means it was destroyed once, neither left over nor
    // deleted twice.
    EXPECT_EQ(CountedSource::sDestroyed, 1);

    // Starting after a stop gives a new repository without the earlier sources, so the old
    // identifier finds nothing.
    ZDataRepository::Start();
    ASSERT_NE(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(ZData::Repository(), ZDataRepository::Instance());
    EXPECT_EQ(ZDataRepository::Instance()->GetDataSource(keptID), nullptr);
    // The object this pointed to went with the Stop above. Clearing the pointer keeps code that
    // runs after the test body from using it.
    mRepository = nullptr;
}

TEST(ZDataRepositoryLifecycleTest, ListensToTheHardwareManagerThatRunsAtStart)
{
    {
        // Started before the hardware manager: nothing to listen to, nothing to let go of.
        ZDataRepository::Start();
        OstranaTest::FakeHardware later;
        // The manager is looked up during Start only, so one that appears afterwards gets no
        // listeners.
        EXPECT_EQ(later.CountListeners(), 0);
        ZDataRepository::Stop();
        EXPECT_EQ(later.CountListeners(), 0);
    }
    OstranaTest::FakeHardware hardware;
    ZDataRepository::Start();
    // The number is the sum of the repository's subscriptions to the manager's events, so it
    // changes here and below when a subscription is added or dropped. Shutdown gives them all back
    // while the instance still exists, and Stop must cope with a repository already shut down.
    EXPECT_EQ(hardware.CountListeners(), 25);
    ZDataRepository::Instance()->Shutdown();
    EXPECT_EQ(hardware.CountListeners(), 0);
    ZDataRepository::Stop();

    // A manager that stopped running is left alone; the subscriptions go with the repository.
    ZDataRepository::Start();
    // With the subsystem marked as not running, Shutdown skips the unsubscribing and the count
    // stays at 25; it drops to 0 only when Stop destroys the repository. The mark is not part of
    // the repository, so the test sets it back itself.
    Zelka::SetZelkaSubsystemRunning(false);
    ZDataRepository::Instance()->Shutdown();
    EXPECT_EQ(hardware.CountListeners(), 25);
    ZDataRepository::Stop();
    EXPECT_EQ(hardware.CountListeners(), 0);
    Zelka::SetZelkaSubsystemRunning(true);
}

TEST(ZDataRepositoryLifecycleTest, TheFreeFunctionsStartAndStopTheOneRepository)
{
    ZData::StartRepository();
    ZDataRepository* started = ZDataRepository::Instance();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(ZData::Repository(), started);
    EXPECT_NE(ZDataParameterManager::Instance(), nullptr);
    // Starts are not counted: after two of them a single StopRepository ends the repository.
    ZData::StartRepository();
    EXPECT_EQ(ZDataRepository::Instance(), started);
    ZData::StopRepository();
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(ZData::Repository(), nullptr);
    EXPECT_EQ(ZDataParameterManager::Instance(), nullptr);
}

TEST(ZDataRepositoryLifecycleTest, StartedBeforeTheHardwareManagerItSaysSo)
{
    // The message is matched by its text, so a change of wording in the repository has to be made
    // here as well.
    const QString line = "ZDataRepository: started before the hardware manager; sensors connected later get no "
                         "measurements in the repository";
    {
        // The first capture ends with its block, so the second starts empty and its count of 0
        // covers only the start with hardware present.
        LogCapture log;
        ZDataRepository::Start();
        EXPECT_EQ(log.Count(line), 1);
        ZDataRepository::Stop();
    }
    OstranaTest::FakeHardware hardware;
    LogCapture log;
    ZDataRepository::Start();
    EXPECT_EQ(log.Count(line), 0);
    ZDataRepository::Stop();
}

TEST(ZDataRepositoryLifecycleTest, OutlivesTheHardwareManagerItListensTo)
{
    {
        // The manager is destroyed at the end of the block while the repository still holds
        // subscriptions to it. Stop then has to get by without reaching for the manager's events.
        OstranaTest::FakeHardware hardware;
        ZDataRepository::Start();
    }
    ZDataRepository::Stop();
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
}

// Subscribes to every event of the repository with a handler that does nothing.
class Listener : public ZEventHandlerHost
{
public:
    template <class Args>
    void Listen(ZEvent<ZData::IRepository&, Args&>& event)
    {
        // Args is deduced from the event, so each argument type gets its own On and one Listen
        // serves all the events subscribed below.
        event.Subscribe(ZTwoArgDelegate<Listener, Listener, ZData::IRepository&, Args&>(this, &Listener::On<Args>));
    }
    template <class Args>
    void On(ZData::IRepository&, Args&)
    {
    }
};

TEST_F(RepositoryTest, ResetDropsOnlyTheSubscribersOfTheDataSourceAndRecordingEvents)
{
    Listener listener;
    listener.Listen(mRepository->DataSourceAdded);
    listener.Listen(mRepository->DataSourceDeleted);
    listener.Listen(mRepository->DataSourceUndeleted);
    listener.Listen(mRepository->StartedRecordingData);
    listener.Listen(mRepository->StoppedRecordingData);
    listener.Listen(mRepository->ManualSamplingTargetsChanged);
    listener.Listen(mRepository->RepositoryError);
    listener.Listen(mRepository->DataSourceReplaced);
    listener.Listen(mRepository->DataSourceGenericTypeUnitChanged);
    listener.Listen(mRepository->TrialAdded);
    listener.Listen(mRepository->PreTrialDeleted);
    listener.Listen(mRepository->TrialDeleted);
    listener.Listen(mRepository->TrialUndeleted);
    listener.Listen(mRepository->CurrentTrialChanged);
    listener.Listen(mRepository->RunMovedToTrial);
    // Moves the unit format away from the value expected after the reset, so that the reset of
    // this setting can be seen.
    mRepository->SetUnitFormatForDefaultUnits(ZData::UnitFormat::USCustomary);

    mRepository->Reset();

    const ZEventBase* dropped[] = {&mRepository->DataSourceAdded, &mRepository->DataSourceDeleted,
                                   &mRepository->DataSourceUndeleted, &mRepository->StartedRecordingData,
                                   &mRepository->StoppedRecordingData};
    for (const ZEventBase* event : dropped)
        EXPECT_EQ(event->GetDelegateCount(), 0);
    const ZEventBase* kept[] = {&mRepository->ManualSamplingTargetsChanged,
                                &mRepository->RepositoryError,
                                &mRepository->DataSourceReplaced,
                                &mRepository->DataSourceGenericTypeUnitChanged,
                                &mRepository->TrialAdded,
                                &mRepository->PreTrialDeleted,
                                &mRepository->TrialDeleted,
                                &mRepository->TrialUndeleted,
                                &mRepository->CurrentTrialChanged,
                                &mRepository->RunMovedToTrial};
    for (const ZEventBase* event : kept)
        EXPECT_EQ(event->GetDelegateCount(), 1);
    // Fifteen events were subscribed and five lost their subscribers, which leaves ten. The
    // listener's own count must follow, or it would later try to leave events that no longer know
    // it.
    EXPECT_EQ(listener.GetSubscribedEventCount(), 10);
    EXPECT_EQ(mRepository->GetUnitFormatForDefaultUnits(), ZData::UnitFormat::Enum(-1));
    EXPECT_EQ(ZDataRepository::Instance(), mRepository);
}

TEST_F(RepositoryTest, ResetRemovesTheCalculationsFirstThenEverySourceInListOrder)
{
    // Calculations are mixed with other sources on purpose: with "calc" second and "run calc"
    // fifth, a removal in plain list order would give a different log.
    Add(DataSourceType::UserEnteredDataMeasurement, "data");
    Add(DataSourceType::CalculationMeasurement, "calc");
    mRepository->AddExperimentalConstant("const", ZDataValue(1.0), true);
    const CountedSource* gone = Add(DataSourceType::UserEnteredDataMeasurement, "gone");
    Add(DataSourceType::RunParameterCalculation, "run calc");
    Add(DataSourceType::VideoDataSource, "video");
    // Removed with true, the source is only marked as deleted and stays in the list. Reset
    // therefore still destroys it and reports "gone". The log is made after this line, so it holds
    // the lines of the reset alone.
    mRepository->RemoveDataSource(gone->GetID(), true);
    RepositoryEventLog log(*mRepository);

    mRepository->Reset();

    // The time masters go after the calculations, the other masters in list order.
    EXPECT_EQ(log.Take(), QStringList({"deleted calc 0", "deleted run calc 0", "deleted ?Time? 0",
                                       "deleted ?DateTimeMeas? 0", "deleted ?Wavelength? 0", "deleted ?Index? 0",
                                       "deleted data 0", "deleted const 0", "deleted gone 0", "deleted video 0"}));
    // The five are "data", "calc", "gone", "run calc" and "video"; the constant is made by the
    // repository and is no CountedSource.
    EXPECT_EQ(CountedSource::sDestroyed, 5);
    EXPECT_TRUE(ListedNames().isEmpty());

    // The repository goes on; its data-source listeners have to subscribe again.
    const CountedSource* next = Add(DataSourceType::UserEnteredDataMeasurement, "next");
    EXPECT_EQ(mRepository->GetDataSource(next->GetID()), next);
    EXPECT_TRUE(log.Take().isEmpty());
}

// Listeners that remove and look up other sources while the repository takes
// everything apart: each source goes exactly once.
void ExpectTeardownSurvivesReentrantListeners(ProbeRepository* repository, bool reset)
{
    QList<CountedSource*> sources;
    for (const char* name : {"a", "b", "c", "d"}) {
        // The repository takes over each source with AddDataSource and destroys it during the
        // teardown, so the checks at the end use names and counts and not these pointers.
        sources << new CountedSource(DataSourceType::UserEnteredDataMeasurement, name);
        repository->AddDataSource(sources.last());
    }
    auto* calculation = new CountedSource(DataSourceType::CalculationMeasurement, "calc");
    repository->AddDataSource(calculation);
    // The listeners work with copied identifiers, because a source may already be destroyed when
    // one of them asks for it.
    const ExperimentUID b = sources[1]->GetID();
    const ExperimentUID c = sources[2]->GetID();
    const ExperimentUID a = sources[0]->GetID();
    const ExperimentUID d = sources[3]->GetID();
    RepositoryEventLog log(*repository);
    log.Watch(*sources[1]);
    bool once = false;
    // The calculation goes first, and its listener removes c while b must still be found. Next a
    // goes, and its listener removes a again from inside, which raises the event a second time;
    // without the once flag that nested call would repeat itself without end. Then b goes, and its
    // own event removes d. The teardown must thus expect its list to shrink at other places than
    // the current one.
    log.mOnDeleted = [repository, a, b, c, &once](ZData::IDataSource* source) {
        if (source->GetLongName() == "calc") {
            repository->RemoveDataSource(c, false);
            EXPECT_NE(repository->GetDataSource(b), nullptr);
        } else if (source->GetLongName() == "a" && !once) {
            // The source being removed, removed once more from inside.
            once = true;
            repository->RemoveDataSource(a, false);
        }
    };
    // Raised while b is destroyed.
    log.mOnOwnDeleted = [repository, d](ZData::IDataSource*) { repository->RemoveDataSource(d, false); };

    if (reset)
        repository->Reset();
    else
        ZDataRepository::Stop();

    // Four sources and the calculation make five. The repeated removal of a gives a second event
    // but no second destruction.
    EXPECT_EQ(CountedSource::sDestroyed, 5);
    EXPECT_EQ(log.mLog.count("deleted calc 0"), 1);
    EXPECT_EQ(log.mLog.count("deleted a 0"), 2);
    for (const char* name : {"b", "c", "d"})
        EXPECT_EQ(log.mLog.count(QString("deleted %1 0").arg(name)), 1) << name;
    EXPECT_EQ(log.mLog.count("own deleted b 0"), 1);
}

TEST_F(RepositoryTest, ResetSurvivesListenersThatRemoveSourcesMeanwhile)
{
    ExpectTeardownSurvivesReentrantListeners(mRepository, true);
    EXPECT_TRUE(ListedNames().isEmpty());
}

TEST_F(RepositoryTest, ShutdownSurvivesListenersThatRemoveSourcesMeanwhile)
{
    ExpectTeardownSurvivesReentrantListeners(mRepository, false);
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
}

TEST_F(RepositoryTest, StorageOverflowIsReportedOncePerCollectionOnALaterTurn)
{
    RepositoryEventLog log(*mRepository);
    // The report is queued, so two overflows before the event loop runs become one error and the
    // log is still empty right after the calls.
    mRepository->NotifyDataStorageOverflow();
    mRepository->NotifyDataStorageOverflow();
    EXPECT_TRUE(log.mLog.isEmpty());
    ASSERT_TRUE(OstranaTest::WaitUntil([&log] { return !log.mLog.isEmpty(); }));
    // The wait above ends with the first line; the extra time would let a second one arrive.
    Spin(20);
    EXPECT_EQ(log.Take(), QStringList({"error 1"}));

    // Neither a later overflow of the same collection nor a reset reports again.
    mRepository->NotifyDataStorageOverflow();
    mRepository->Reset();
    // Throws away the lines the reset wrote, so that only an error could fill the log below. Reset
    // keeps the subscribers of RepositoryError, so an empty log means no report was made and not
    // that nobody listened.
    log.Take();
    mRepository->NotifyDataStorageOverflow();
    Spin(20);
    EXPECT_TRUE(log.Take().isEmpty());

    // The next collection does.
    mRepository->RearmStorageOverflowNotice();
    mRepository->NotifyDataStorageOverflow();
    ASSERT_TRUE(OstranaTest::WaitUntil([&log] { return !log.mLog.isEmpty(); }));
    EXPECT_EQ(log.Take(), QStringList({"error 1"}));
}

// Records the times a time source announces.
class TimeListener : public ZEventHandlerHost
{
public:
    void OnTime(ZData::IDataTimeSyncAndControl&, ZData::ZDataReplayTimeUpdatedEventArgs& args)
    {
        mTimes << args.mReplayTime.GetNumber();
    }
    QList<double> mTimes;
};

TEST_F(RepositoryTest, SurrogateTimeSourceAnswersNeutrallyAndPassesTheTimesOn)
{
    SurrogateTimeSync source;
    EXPECT_EQ(source.GetReplayStep(), 0.001);
    // Starting from 5 shows that both limits are really written as 0.
    int minimum = 5;
    int maximum = 5;
    source.GetSpeedRange(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(source.GetTimeOffset(ExperimentUID(QUuid::createUuid())), 0.0);
    EXPECT_EQ(source.GetEndTime(ExperimentUID(QUuid::createUuid())), 0.0);
    EXPECT_EQ(source.GetEarliestTime(), 0.0);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_FALSE(source.HasVideoData());

    TimeListener listener;
    source.ReplayTimeSyncEvent.Subscribe(
        ZTwoArgDelegate<TimeListener, TimeListener, ZData::IDataTimeSyncAndControl&,
                        ZData::ZDataReplayTimeUpdatedEventArgs&>(&listener, &TimeListener::OnTime));
    // The event is raised within the call, so the list can be read without running the event loop.
    source.SetTimeSync(ZDataValue(2.5));
    source.SetTimeSync(ZDataValue(3.0));
    EXPECT_EQ(listener.mTimes, QList<double>({2.5, 3.0}));
}

} // namespace
