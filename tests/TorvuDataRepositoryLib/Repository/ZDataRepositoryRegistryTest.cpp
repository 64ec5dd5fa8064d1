/*
 * Checks how ZDataRepository registers, finds, removes, recovers and replaces data sources. Tests
 * fill the fixture's mRepository, mostly with CountedSource objects made by Add, act on it by
 * identifier, and compare the returned pointers or tokens with what they expect. Side effects are
 * read from three places: the events gathered by a RepositoryEventLog, the names given by
 * ListedNames, and the static counter CountedSource::sDestroyed. A log hears nothing from before
 * its construction, and Take empties it, so where a test creates the log or calls Take decides
 * which events its expected lists must hold.
 */
#include "RepositoryFixture.h"

#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"

#include "Calculations/ZCalculationMeasurement.h"
#include "Sources/ISingleValueDataSource.h"
#include "Sources/IVideoAnalysisMeasurement.h"
#include "Sources/ZFrequencyMeasurement.h"
#include "Sources/ZModelRangeMeasurement.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "StubDataInfo.h"

#include <QUuid>

namespace {

using ZData::DataSourceType;

// A data set's information that answers nothing in particular.
class PlainInfo : public StubDataInfo
{
public:
    // The lookups under test are compared with null alone, so this text plays no part in any
    // expectation.
    QString GetName() const override { return "Run 1"; }
};

// Gives a fresh random identifier. Tests use it both to name new sources or runs and as an
// identifier that the repository cannot know.
ExperimentUID NewID()
{
    return ExperimentUID(QUuid::createUuid());
}

// Runs nine lookups against nine identifiers, 81 checks in all. A pair outside a lookup's found
// list is expected to give null, so a lookup that becomes too generous fails here just as one that
// loses a source does.
TEST_F(RepositoryTest, LookupsAnswerOnlyForTheirKindAndState)
{
    PlainInfo info;
    const ExperimentUID run = NewID();
    CountedSource* data = Add(DataSourceType::UserEnteredDataMeasurement, "data");
    // The source must know the run and also hold an info object for the data set lookup at the end
    // of the table to answer. The source named "gone" gets the same two things, so deletion is the
    // one difference between them there.
    data->mSets << run;
    data->mInfo = &info;
    CountedSource* sensor = Add(DataSourceType::SensorMeasurement, "sensor");
    CountedSource* index = Add(DataSourceType::IndexMeasurement, "index");
    CountedSource* video = Add(DataSourceType::VideoDataSource, "video");
    CountedSource* snapshot = Add(DataSourceType::VideoSnapshotDataSource, "snapshot");
    CountedSource* gone = Add(DataSourceType::UserEnteredDataMeasurement, "gone");
    gone->mSets << run;
    gone->mInfo = &info;
    // Passing true makes the removal recoverable: the source stays in the repository marked as
    // deleted, which is what the two deleted lookups need.
    mRepository->RemoveDataSource(gone->GetID(), true);
    const ExperimentUID constant =
        mRepository->AddExperimentalConstant("g", ZDataValue(9.81), true).GetDataSourceID();
    // Never registered, so no lookup may answer for it.
    const ExperimentUID unknown = NewID();

    struct Case
    {
        const char* lookup;
        // The lookups return pointers to different types. Turning them into const void* lets one
        // table hold them, which is enough because the loop compares them with null and nothing
        // else.
        std::function<const void*(const ExperimentUID&)> find;
        // The identifiers for which the lookup must return a non-null pointer; the others in "all"
        // must give null.
        QList<ExperimentUID> found;
    };
    ZDataRepository* r = mRepository;
    // The position in this list is what a failure prints: 0 is data, 5 is the deleted source, 6
    // the constant, 7 the unknown identifier and 8 a default-constructed one.
    const QList<ExperimentUID> all = {data->GetID(), sensor->GetID(), index->GetID(), video->GetID(),
                                      snapshot->GetID(), gone->GetID(), constant, unknown, ExperimentUID()};
    // Leaves out the deleted source, the unknown identifier and the default-constructed one. The
    // constant belongs here because the general lookups cover single-value sources as well as
    // measurements.
    const QList<ExperimentUID> live = {data->GetID(), sensor->GetID(), index->GetID(),
                                       video->GetID(), snapshot->GetID(), constant};
    // The rows narrow step by step. GetDataMeasurement accepts index, video and snapshot sources
    // besides data and sensor; GetActualDataMeasurement drops those three; GetActualVideoSource
    // takes the video but not the snapshot. The constant is reached by the general lookups and by
    // GetSingleValueDataSource.
    const std::vector<Case> cases = {
        {"FindDataSource", [r](const ExperimentUID& id) { return r->FindDataSource(id); }, live},
        {"GetDataSource", [r](const ExperimentUID& id) { return r->GetDataSource(id); }, live},
        {"FindDeletedDataSource", [r](const ExperimentUID& id) { return r->FindDeletedDataSource(id); },
         {gone->GetID()}},
        {"GetDeletedDataSource", [r](const ExperimentUID& id) { return r->GetDeletedDataSource(id); },
         {gone->GetID()}},
        {"GetDataMeasurement", [r](const ExperimentUID& id) { return r->GetDataMeasurement(id); },
         {data->GetID(), sensor->GetID(), index->GetID(), video->GetID(), snapshot->GetID()}},
        {"GetActualDataMeasurement", [r](const ExperimentUID& id) { return r->GetActualDataMeasurement(id); },
         {data->GetID(), sensor->GetID()}},
        {"GetActualVideoSource", [r](const ExperimentUID& id) { return r->GetActualVideoSource(id); },
         {video->GetID()}},
        {"GetSingleValueDataSource", [r](const ExperimentUID& id) { return r->GetSingleValueDataSource(id); },
         {constant}},
        {"GetDataMeasurementDataSetInfo",
         [r, run](const ExperimentUID& id) { return r->GetDataMeasurementDataSetInfo(id, run); },
         {data->GetID()}},
    };
    // A failure reads like "GetActualVideoSource 4", meaning that this lookup gave the wrong
    // answer for the snapshot source.
    for (const Case& c : cases)
        for (const ExperimentUID& id : all)
            EXPECT_EQ(c.find(id) != nullptr, c.found.contains(id))
                << c.lookup << " " << all.indexOf(id);

    // A known source is not enough: a run that the source does not hold gives null too.
    EXPECT_EQ(mRepository->GetDataMeasurementDataSetInfo(data->GetID(), NewID()), nullptr);
    EXPECT_EQ(ZDataRepository::GetActualDataSource(nullptr), nullptr);
    EXPECT_EQ(ZDataRepository::GetActualDataSource(data), data);
    // This source lives on the stack and is never registered. The static function is handed the
    // pointer itself, so the null answer comes from the Media kind and not from a failed search.
    CountedSource media(DataSourceType::Media);
    EXPECT_EQ(ZDataRepository::GetActualDataSource(&media), nullptr);
}

// Covers a lookup that must reject three things: a live source of another kind, an unknown
// identifier, and the right source once it is deleted.
TEST_F(RepositoryTest, AVideoAnalysisMeasurementIsFoundByItsKindOnly)
{
    const ExperimentUID analysis =
        mRepository
            ->AddVideoAnalysisMeasurement(ZData::GenericMeasurementType::None, "x", "ball",
                                          ZData::IndependentVariableType::Time, nullptr, nullptr)
            .GetDataSourceID();
    CountedSource* other = Add(DataSourceType::UserEnteredDataMeasurement, "other");
    // Calling through the interface type checks the method as callers of IRepository see it.
    ZData::IRepository* repository = mRepository;
    // ASSERT ends the test on null, since the next line dereferences the result.
    ASSERT_NE(repository->GetVideoAnalysisMeasurement(analysis), nullptr);
    EXPECT_EQ(repository->GetVideoAnalysisMeasurement(analysis)->GetID(), analysis);
    EXPECT_EQ(repository->GetVideoAnalysisMeasurement(other->GetID()), nullptr);
    EXPECT_EQ(repository->GetVideoAnalysisMeasurement(NewID()), nullptr);
    mRepository->RemoveDataSource(analysis, true);
    EXPECT_EQ(repository->GetVideoAnalysisMeasurement(analysis), nullptr);
}

// Compares answers given through IRepository with those of the concrete class. The two must agree,
// because callers may hold either type.
TEST_F(RepositoryTest, TheInterfaceAnswersNamesAndTheTimeToken)
{
    Add(DataSourceType::UserEnteredDataMeasurement, "Mass");
    ZData::IRepository* repository = mRepository;
    EXPECT_TRUE(repository->CheckDuplicateMeasurementName("Mass", ZData::NamingConventionID::LongName));
    EXPECT_FALSE(repository->CheckDuplicateMeasurementName("Volume", ZData::NamingConventionID::LongName));
    // An empty name is not reported as a duplicate.
    EXPECT_FALSE(repository->CheckDuplicateMeasurementName("", ZData::NamingConventionID::LongName));
    // With both flags given as false, the test fixes no particular answer; it requires just that
    // interface and class give the same one.
    EXPECT_EQ(repository->CheckDuplicateMeasurementName("Mass", ZData::NamingConventionID::LongName, false, false),
              mRepository->CheckDuplicateMeasurementName("Mass", ZData::NamingConventionID::LongName, false,
                                                         false));
    // The time token must name a source even though this test adds no time measurement of its own.
    const ZDataToken time = repository->GetTimeDataToken();
    EXPECT_EQ(time.GetDataSourceID(), mRepository->GetTimeDataToken().GetDataSourceID());
    EXPECT_FALSE(time.GetDataSourceID().isNull());
}

// The setters are called on a repository, yet they change values that belong to the measurement
// classes and are shared by all repositories in the process. The test therefore reads the old
// values first and writes them back at the end.
TEST_F(RepositoryTest, TheNamingSettersReachTheMeasurementClasses)
{
    ZData::IRepository* repository = mRepository;
    // These five copies must be taken before the first setter runs, or the restore would write
    // back the test's own names. The checks use EXPECT and not ASSERT, so a failed one still lets
    // the restore happen.
    const QString run = ZUserEnteredDataMeasurement::sDefaultRunFormatString;
    const QString frequency = ZFrequencyMeasurement::GetDefaultName();
    const QString model = ZCalculationMeasurement::GetModelDataSetDefaultName();
    const QString set = ZCalculationMeasurement::GetSetDataSetDefaultName();
    const QString range = ZModelRangeMeasurement::GetRangeDataSetDefaultName();
    repository->SetDefaultRunFormatString("Column %1");
    EXPECT_EQ(ZUserEnteredDataMeasurement::sDefaultRunFormatString, "Column %1");
    repository->SetFrequencyDefaultName("Frequency");
    EXPECT_EQ(ZFrequencyMeasurement::GetDefaultName(), "Frequency");
    repository->SetCalculationModelDataSetDefaultName("Model");
    EXPECT_EQ(ZCalculationMeasurement::GetModelDataSetDefaultName(), "Model");
    repository->SetCalculationSetDataSetDefaultName("Set");
    EXPECT_EQ(ZCalculationMeasurement::GetSetDataSetDefaultName(), "Set");
    repository->SetCalculationRangeDataSetDefaultName("Range");
    EXPECT_EQ(ZModelRangeMeasurement::GetRangeDataSetDefaultName(), "Range");
    // The class-wide names go back for the tests that follow.
    repository->SetDefaultRunFormatString(run);
    repository->SetFrequencyDefaultName(frequency);
    repository->SetCalculationModelDataSetDefaultName(model);
    repository->SetCalculationSetDataSetDefaultName(set);
    repository->SetCalculationRangeDataSetDefaultName(range);
}

// Two sources may share an identifier as long as one of them is deleted. The searches must look
// past a match in the wrong state instead of stopping at the first hit.
TEST_F(RepositoryTest, LiveAndDeletedSourcesOfOneIdentifierDoNotHideEachOther)
{
    // Both list orders are tried, because a search that stops at the first matching identifier
    // would pass in one order and fail in the other.
    for (bool deletedFirst : {true, false}) {
        const ExperimentUID id = NewID();
        CountedSource* first = Add(DataSourceType::UserEnteredDataMeasurement, "first", id);
        if (deletedFirst)
            mRepository->RemoveDataSource(id, true);
        auto* second = new CountedSource(DataSourceType::UserEnteredDataMeasurement, "second", id);
        // Appended straight to the list, since registration refuses a second live source with the
        // same identifier and the second pass needs exactly that for a moment.
        mRepository->mDataSources.append(second);
        // Marks this one object. RemoveDataSource takes an identifier and could not tell which of
        // the two live sources is meant.
        if (!deletedFirst)
            second->SetDeleted(true);
        // In the first pass "first" is deleted and "second" is live; in the second pass it is the
        // other way round.
        const ZDataSource* live = deletedFirst ? second : first;
        const ZDataSource* deleted = deletedFirst ? first : second;
        EXPECT_EQ(mRepository->FindDataSource(id), live) << deletedFirst;
        EXPECT_EQ(mRepository->GetDataSource(id), live->GetDataSourceInterface()) << deletedFirst;
        EXPECT_NE(mRepository->GetDataMeasurement(id), nullptr) << deletedFirst;
        EXPECT_EQ(mRepository->FindDeletedDataSource(id), deleted) << deletedFirst;
    }
}

// Sets up an old deleted source and a new live one under one identifier, then removes that
// identifier for good. The live one must go and the deleted one must stay in the list.
TEST_F(RepositoryTest, RemovalForGoodOfAnIdentifierDestroysTheLiveSourceItMarks)
{
    const ExperimentUID id = NewID();
    Add(DataSourceType::UserEnteredDataMeasurement, "old", id);
    mRepository->RemoveDataSource(id, true);
    // Goes directly into the list as well, so the log, the list and the counter speak about the
    // removal alone.
    auto* live = new CountedSource(DataSourceType::UserEnteredDataMeasurement, "new", id);
    mRepository->mDataSources.append(live);
    RepositoryEventLog log(*mRepository);

    mRepository->RemoveDataSourceFromList(id, false);

    // The event text holds the source's name and then whether the removal was recoverable: 1 for
    // yes, 0 for no.
    EXPECT_EQ(log.Take(), QStringList({"deleted new 0"}));
    // A trailing star marks a source that is still listed but deleted.
    EXPECT_EQ(ListedNames(), QStringList({"old*"}));
    EXPECT_EQ(CountedSource::sDestroyed, 1);
}

// Three sources of the user-entered kind are added, but "b" is internal and "c" is deleted, so the
// count is 1. A kind with no sources gives 0.
TEST_F(RepositoryTest, CountsLiveVisibleSourcesOfAKind)
{
    Add(DataSourceType::UserEnteredDataMeasurement, "a");
    Add(DataSourceType::UserEnteredDataMeasurement, "b")->SetInternal(true);
    const CountedSource* gone = Add(DataSourceType::UserEnteredDataMeasurement, "c");
    mRepository->RemoveDataSource(gone->GetID(), true);
    Add(DataSourceType::CalculationMeasurement, "d");
    EXPECT_EQ(mRepository->GetNumDataSources(DataSourceType::UserEnteredDataMeasurement), 1);
    EXPECT_EQ(mRepository->GetNumDataSources(DataSourceType::CalculationMeasurement), 1);
    EXPECT_EQ(mRepository->GetNumDataSources(DataSourceType::SensorMeasurement), 0);
}

// Follows one source through deletion and recovery. Repeating either step must return false and
// announce nothing, so a caller can rely on the result to know whether the state changed.
TEST_F(RepositoryTest, RecoverableRemovalKeepsTheSourceUntilItIsRecovered)
{
    CountedSource* data = Add(DataSourceType::UserEnteredDataMeasurement, "data");
    const ExperimentUID id = data->GetID();
    RepositoryEventLog log(*mRepository);
    // Watch adds the source's own events to the log, shown with the prefix "own", beside those of
    // the repository.
    log.Watch(*data);

    EXPECT_TRUE(mRepository->RemoveDataSource(id, true));
    // The repository announces first and the source second; recovery further down keeps the same
    // order.
    EXPECT_EQ(log.Take(), QStringList({"deleted data 1", "own deleted data 1"}));
    EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
    EXPECT_EQ(mRepository->GetDeletedDataSource(id), data);
    // The source is already deleted, so a second recoverable removal has nothing to do. The next
    // line tries to recover an identifier that was never registered.
    EXPECT_FALSE(mRepository->RemoveDataSource(id, true));
    EXPECT_FALSE(mRepository->RecoverDataSource(NewID()));
    EXPECT_TRUE(log.Take().isEmpty());

    EXPECT_TRUE(mRepository->RecoverDataSource(id));
    EXPECT_EQ(log.Take(), QStringList({"undeleted data", "own undeleted data"}));
    EXPECT_EQ(mRepository->GetDataSource(id), data);
    // Recovering a live source is refused in the same way.
    EXPECT_FALSE(mRepository->RecoverDataSource(id));
    EXPECT_TRUE(log.Take().isEmpty());
    // The same object came back, so nothing may have been destroyed on the way.
    EXPECT_EQ(CountedSource::sDestroyed, 0);
}

// A listener reacts to a recoverable deletion by removing the same source for good, while the
// outer RemoveDataSource is still running. After the repository's event returns, the outer call
// may hold a pointer to a destroyed source, so it must not go on using it unchecked.
TEST_F(RepositoryTest, AListenerMayRemoveForGoodTheSourceItHearsWasDeleted)
{
    CountedSource* data = Add(DataSourceType::UserEnteredDataMeasurement, "data");
    const ExperimentUID id = data->GetID();
    RepositoryEventLog log(*mRepository);
    log.Watch(*data);
    bool once = false;
    // The nested removal announces a deletion too and so enters this handler again. The flag stops
    // it from going round a second time.
    log.mOnDeleted = [this, id, &once](ZData::IDataSource*) {
        if (!once) {
            once = true;
            mRepository->RemoveDataSource(id, false);
        }
    };
    // The outer call still reports success, although its source was destroyed during its own
    // announcement.
    EXPECT_TRUE(mRepository->RemoveDataSource(id, true));
    // The outer event is logged first, then both events of the nested removal. There is no "own
    // deleted data 1", because the source no longer exists when the outer call would reach that
    // step.
    EXPECT_EQ(log.Take(), QStringList({"deleted data 1", "deleted data 0", "own deleted data 0"}));
    EXPECT_EQ(CountedSource::sDestroyed, 1);
    EXPECT_TRUE(ListedNames().isEmpty());
}

// Removal for good must work from both states, live and already deleted, and must destroy the
// source exactly once. Afterwards the identifier can be neither removed again nor recovered.
TEST_F(RepositoryTest, RemovalForGoodDestroysLiveAndDeletedSourcesOnce)
{
    for (bool deletedBefore : {false, true}) {
        // The counter is static and carries over between passes, so it is set back for each one.
        CountedSource::sDestroyed = 0;
        // The identifier is copied out here, because the source is destroyed below and could not
        // be asked for it later.
        const ExperimentUID id = Add(DataSourceType::UserEnteredDataMeasurement, "data")->GetID();
        if (deletedBefore)
            mRepository->RemoveDataSource(id, true);
        // Created after the optional first deletion, so both passes expect the same single event.
        RepositoryEventLog log(*mRepository);
        EXPECT_TRUE(mRepository->RemoveDataSource(id, false));
        EXPECT_EQ(log.Take(), QStringList({"deleted data 0"})) << deletedBefore;
        EXPECT_EQ(CountedSource::sDestroyed, 1);
        EXPECT_FALSE(mRepository->RemoveDataSource(id, false));
        EXPECT_FALSE(mRepository->RecoverDataSource(id));
        EXPECT_TRUE(log.Take().isEmpty());
    }
    EXPECT_TRUE(ListedNames().isEmpty());
}

// Some kinds refuse removal whether it is recoverable or not, and a constant refuses it when it is
// not user-defined. A refusal leaves the source live and sends no event.
TEST_F(RepositoryTest, TheUserCannotRemoveHardwareMastersTimersOrSystemConstants)
{
    const DataSourceType::Enum kept[] = {DataSourceType::SensorMeasurement,    DataSourceType::TimeMeasurement,
                                         DataSourceType::ClockTimerMeasurement, DataSourceType::DataTimer,
                                         DataSourceType::IndexMeasurement,     DataSourceType::FrequencyMeasurement,
                                         DataSourceType::WavelengthMeasurement};
    QList<ExperimentUID> ids;
    for (DataSourceType::Enum type : kept)
        ids << Add(type, "kept")->GetID();
    // The last argument says whether the constant is user-defined. With false it joins the
    // protected sources; with true, as at the end of this test, it can be removed.
    ids << mRepository->AddExperimentalConstant("system", ZDataValue(1.0), false).GetDataSourceID();
    RepositoryEventLog log(*mRepository);
    for (const ExperimentUID& id : ids) {
        EXPECT_FALSE(mRepository->RemoveDataSource(id, true));
        EXPECT_FALSE(mRepository->RemoveDataSource(id, false));
        EXPECT_NE(mRepository->GetDataSource(id), nullptr);
    }
    EXPECT_TRUE(log.Take().isEmpty());

    // The counterpart list: a kind moved from one group to the other by mistake makes one of the
    // two loops fail.
    const DataSourceType::Enum removable[] = {
        DataSourceType::ImmediateCalculation,    DataSourceType::VideoDataSource,
        DataSourceType::VideoSnapshotDataSource, DataSourceType::UserEnteredDataMeasurement,
        DataSourceType::ModelRangeMeasurement,   DataSourceType::CalculationMeasurement,
        DataSourceType::VideoAnalysisMeasurement, DataSourceType::SnapshotMeasurement,
        DataSourceType::ConfigurableMeasurement, DataSourceType::SenseAndControlMeasurement,
        DataSourceType::RunParameterMeasurement, DataSourceType::TrialParameterMeasurement,
        DataSourceType::RunParameterCalculation, DataSourceType::TrialParameterCalculation};
    // A fresh source is added for each kind and removed at once, and the kind is printed if the
    // removal is refused.
    for (DataSourceType::Enum type : removable)
        EXPECT_TRUE(mRepository->RemoveDataSource(Add(type, "gone")->GetID(), true)) << type;
    EXPECT_TRUE(mRepository->RemoveDataSource(
        mRepository->AddExperimentalConstant("user", ZDataValue(1.0), true).GetDataSourceID(), true));
}

// A RemovedTogether relationship makes the child share the parent's fate in deletion, recovery and
// destruction. The bystander has no such link and must stay untouched.
TEST_F(RepositoryTest, SourcesRemovedTogetherFollowThroughRemovalAndRecovery)
{
    // How the parent's removal ends: recovered, removed for good while live, removed for good after deletion.
    for (int ending : {0, 1, 2}) {
        CountedSource::sDestroyed = 0;
        CountedSource* parent = Add(DataSourceType::UserEnteredDataMeasurement, "parent");
        CountedSource* child = Add(DataSourceType::CalculationMeasurement, "child");
        Add(DataSourceType::UserEnteredDataMeasurement, "bystander");
        // The link is stored on the parent and names the child by its identifier. The test removes
        // and recovers the parent alone, so whatever happens to the child comes through this link.
        parent->AddDataSourceRelationship(ZDataRelationshipType::RemovedTogether,
                                          ZRelatedDataSourceType::FirstSnapshotRole, child->GetID());
        // Both identifiers are copied, because two of the endings destroy the sources.
        const ExperimentUID parentID = parent->GetID();
        const ExperimentUID childID = child->GetID();
        RepositoryEventLog log(*mRepository);

        // Ending 1 skips the recoverable step, so its removal for good meets live sources, while
        // ending 2 meets deleted ones.
        if (ending != 1) {
            EXPECT_TRUE(mRepository->RemoveDataSource(parentID, true));
            // The parent comes before the child in each event list, and the child's event carries
            // the same recoverable flag as the parent's.
            EXPECT_EQ(log.Take(), QStringList({"deleted parent 1", "deleted child 1"})) << ending;
            EXPECT_EQ(mRepository->GetDeletedDataSource(childID), child);
        }
        if (ending == 0) {
            EXPECT_TRUE(mRepository->RecoverDataSource(parentID));
            EXPECT_EQ(log.Take(), QStringList({"undeleted parent", "undeleted child"}));
            EXPECT_EQ(mRepository->GetDataSource(childID), child);
            EXPECT_EQ(ListedNames(), QStringList({"parent", "child", "bystander"}));
        } else {
            EXPECT_TRUE(mRepository->RemoveDataSource(parentID, false));
            EXPECT_EQ(log.Take(), QStringList({"deleted parent 0", "deleted child 0"})) << ending;
            // Parent and child make 2. A third would mean the bystander had been destroyed too.
            EXPECT_EQ(CountedSource::sDestroyed, 2);
            EXPECT_EQ(ListedNames(), QStringList({"bystander"}));
        }
        // Empties the repository, so the next pass can expect a list made up of its own three
        // sources.
        mRepository->Reset();
    }
}

// An identifier belongs to the live source that holds it first. What becomes of a refused newcomer
// depends on the entry point: _AddNewDataSource destroys it, whereas AddDataSource leaves it to
// the caller.
TEST_F(RepositoryTest, ASecondLiveSourceOfAnIdentifierIsNotTaken)
{
    const ExperimentUID id = NewID();
    CountedSource* listed = Add(DataSourceType::UserEnteredDataMeasurement, "listed", id);
    listed->SetDefaultUnit(ZData::UnitType::Enum(0x0101));
    RepositoryEventLog log(*mRepository);

    // Made and registered in one go: the refused source does not outlive the call.
    auto* duplicate = new CountedSource(DataSourceType::CalculationMeasurement, "", id);
    // The caller gets the token of the source already listed, as the user-entered kind shows: the
    // refused one was a calculation. The pointer "duplicate" is dangling from here on.
    const ZDataToken token = mRepository->_AddNewDataSource("duplicate", duplicate);
    EXPECT_EQ(token, listed->GetDataToken());
    EXPECT_EQ(token.GetDataSourceType(), DataSourceType::UserEnteredDataMeasurement);
    EXPECT_EQ(CountedSource::sDestroyed, 1);
    EXPECT_EQ(mRepository->_AddNewDataSource("none", nullptr), ZDataToken::EMPTY_TOKEN);

    // Handed over through the interface: the caller keeps it.
    CountedSource kept(DataSourceType::UserEnteredDataMeasurement, "kept", id);
    mRepository->AddDataSource(&kept);
    EXPECT_FALSE(mRepository->_AddDataSource(nullptr));

    // A deleted source handed over again is not listed twice.
    mRepository->RemoveDataSource(id, true);
    log.Take();
    // The list already contains this pointer in its deleted state. Adding it again returns false
    // and does not bring it back to life; that takes RecoverDataSource.
    EXPECT_FALSE(mRepository->_AddDataSource(listed));
    EXPECT_EQ(ListedNames(), QStringList({"listed*"}));
    EXPECT_TRUE(log.Take().isEmpty());

    // A new source is named, listed and announced; its token is returned.
    auto* fresh = new CountedSource(DataSourceType::UserEnteredDataMeasurement);
    EXPECT_EQ(mRepository->_AddNewDataSource("fresh", fresh), fresh->GetDataToken());
    EXPECT_EQ(log.Take(), QStringList({"added fresh"}));
    EXPECT_EQ(ListedNames(), QStringList({"listed*", "fresh"}));
}

// Repeats the rules of _AddNewDataSource for AddNewDataMeasurement: null gives the empty token,
// and a taken identifier gives the holder's token and destroys the newcomer.
TEST_F(RepositoryTest, ANewMeasurementIsNamedAndRegisteredOrDestroyedWhenItsIdentifierIsTaken)
{
    RepositoryEventLog log(*mRepository);
    EXPECT_EQ(mRepository->AddNewDataMeasurement("none", nullptr), ZDataToken::EMPTY_TOKEN);
    auto* first = new CountedSource(DataSourceType::UserEnteredDataMeasurement);
    EXPECT_EQ(mRepository->AddNewDataMeasurement("first", first), first->GetDataToken());
    EXPECT_EQ(log.Take(), QStringList({"added first"}));

    // Takes over the identifier of "first" to force the clash. The empty event list and the
    // unchanged names below show that the refusal leaves no trace.
    auto* duplicate = new CountedSource(DataSourceType::CalculationMeasurement, "", first->GetID());
    EXPECT_EQ(mRepository->AddNewDataMeasurement("duplicate", duplicate), first->GetDataToken());
    EXPECT_EQ(CountedSource::sDestroyed, 1);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(ListedNames(), QStringList({"first"}));
}

// A data set is reached in two steps, first the measurement by its identifier and then the set
// within it. Failure of either step gives null.
TEST_F(RepositoryTest, DataSetsAreFoundThroughTheirLiveMeasurement)
{
    StagingFolder staging;
    CountedSource* data = Add(DataSourceType::UserEnteredDataMeasurement, "data");
    const CountedSource* constant = Add(DataSourceType::ExperimentalConstant, "constant");
    const ExperimentUID setID = NewID();
    // The set gets one storage buffer for each of its two value columns, and the measurement it
    // belongs to as the last argument.
    auto* set = new ZDataSet(setID, 1, ZData::DataParameter::DataGroup::Run, false,
                             ZData::IndependentVariableType::Time,
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9,
                                                                      false, true),
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9,
                                                                      false, true),
                             data);
    // Naming the measurement in the constructor does not stand in for this call, which puts the
    // set into the list of the measurement.
    data->AddDataSetToList(set);
    ZData::IRepository* repository = mRepository;
    EXPECT_EQ(repository->GetActualDataSet(data->GetID(), setID), set);
    EXPECT_EQ(repository->GetActualDataSet(data->GetID(), NewID()), nullptr);
    EXPECT_EQ(repository->GetActualDataSet(data->GetID(), ZData::NullSetID), nullptr);
    // A constant is a live source but no data measurement, so it has no sets to search.
    EXPECT_EQ(repository->GetActualDataSet(constant->GetID(), setID), nullptr);
    EXPECT_EQ(repository->GetActualDataSet(NewID(), setID), nullptr);
    // The set itself is not touched. It can no longer be found because its measurement is no
    // longer live.
    mRepository->RemoveDataSource(data->GetID(), true);
    EXPECT_EQ(repository->GetActualDataSet(data->GetID(), setID), nullptr);
}

// Replacement copies names, units, number format, display switches and accuracy from the previous
// source to the new one and links the two by identifier. It does not remove the previous source.
TEST_F(RepositoryTest, ReplacementHandsThePresentationToTheNewSourceAndLinksBoth)
{
    // The properties set from here on are the ones the replacement must show afterwards. Its own
    // name "New" differs, so a name that was not copied is noticed.
    CountedSource* previous = Add(DataSourceType::CalculationMeasurement, "Speed");
    previous->SetShortName("v");
    previous->SetSymbolName("v1");
    previous->SetNamingConvention(ZData::NamingConventionID::ShortName);
    previous->SetDefaultUnit(ZData::UnitType::Enum(0x0101));
    ZNumberFormatter formatter;
    formatter.SetDisplayDigitsCount(5);
    previous->SetNumberFormatter(formatter);
    previous->SetShowMeasurementSymbol(true);
    previous->SetShowUnits(false);
    previous->SetDefaultAccuracy(0.25);
    CountedSource* replacement = Add(DataSourceType::CalculationMeasurement, "New");
    replacement->mShowQualifier = true;
    RepositoryEventLog log(*mRepository);

    mRepository->ReplaceDataSource(previous->GetID(), replacement->GetID(), true);

    EXPECT_EQ(replacement->GetLongName(), "Speed");
    EXPECT_EQ(replacement->GetShortName(), "v");
    EXPECT_EQ(replacement->GetSymbolName(), "v1");
    EXPECT_EQ(replacement->GetNamingConvention(), ZData::NamingConventionID::ShortName);
    EXPECT_EQ(replacement->GetDefaultUnit(), ZData::UnitType::Enum(0x0101));
    EXPECT_EQ(replacement->GetNumberFormatter().GetDisplayDigitsCount(), 5);
    EXPECT_TRUE(replacement->GetShowMeasurementSymbol());
    EXPECT_FALSE(replacement->GetShowUnits());
    EXPECT_EQ(replacement->GetDefaultAccuracy(), 0.25);
    // The link is kept in both directions, so either source leads to the other.
    EXPECT_EQ(replacement->GetReplacesDataSourceID(), previous->GetID());
    EXPECT_EQ(previous->GetReplacedByDataSourceID(), replacement->GetID());
    // The announcement already uses the new name "Speed", so the copying comes before the event.
    // The bracketed part belongs to the announced text; GetLongName above stays plain.
    EXPECT_EQ(log.Take(), QStringList({"replaced 1 Speed [CH 1]"}));
    // Still live after being replaced; taking it away is a separate step for the caller.
    EXPECT_EQ(mRepository->GetDataSource(previous->GetID()), previous);

    // Both must be live.
    mRepository->RemoveDataSource(previous->GetID(), true);
    log.Take();
    // Here the previous source is deleted, and in the next call the replacement is unknown.
    // Neither call may send an event.
    mRepository->ReplaceDataSource(previous->GetID(), replacement->GetID(), false);
    mRepository->ReplaceDataSource(replacement->GetID(), NewID(), false);
    EXPECT_TRUE(log.Take().isEmpty());
}

// Creates a constant and reads it back through the single-value lookup, checking its name, value,
// origin and announcement.
TEST_F(RepositoryTest, SingleValueSourcesAreNamedValuedAndAnnounced)
{
    RepositoryEventLog log(*mRepository);
    const ZDataToken token = mRepository->AddExperimentalConstant("g", ZDataValue(9.81), true, "m/s2");
    EXPECT_EQ(token.GetDataSourceType(), DataSourceType::ExperimentalConstant);
    ZData::ISingleValueDataSource* constant = mRepository->GetSingleValueDataSource(token.GetDataSourceID());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->GetLongName(), "g");
    EXPECT_EQ(constant->GetMeasurementName(), "g");
    ZDataValue value;
    constant->GetDataValueInBaseUnit(value);
    // Compared exactly: 9.81 must come back unchanged, without rounding from a unit conversion.
    EXPECT_EQ(value.GetNumber(), 9.81);
    EXPECT_TRUE(constant->IsUserDefined());
    // A constant keeps its own units.
    EXPECT_NE(constant->GetDefaultUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(log.Take(), QStringList({"added g"}));
    // A null source gives the empty token, as with the other ways of adding.
    EXPECT_EQ(mRepository->AddNewSingleValueDataSource("none", nullptr, ZDataValue(1.0)), ZDataToken::EMPTY_TOKEN);
}

} // namespace
