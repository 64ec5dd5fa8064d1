/*
 * Drives a ZVideoDataSource with the fixture's camera and measurement and checks which camera
 * calls, list events and saved elements come out. The recording tests bind the source, start and
 * stop a run, and compare the recorded calls with exact lists, so their order counts as much as
 * their content. Sets are then looked up by run identifier, group number or filter. Later tests
 * take sets through delete, recover, replay, save and open, and use files in the videos folder to
 * see what a deletion really removes.
 */
#include "VideoFixture.h"

#include "DataSets/ZFileSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Sources/ZVideoDataSource.h"
#include "Sources/ZVideoSnapshotDataSource.h"

#include <QDomDocument>
#include <QFile>

#include <functional>
#include <memory>

using Mode = ZData::RecordingMode;
using Group = ZData::DataParameter::DataGroup;

namespace {

class ZVideoDataSourceTest : public VideoFixture
{
protected:
    // Binding is a separate step because several tests need the source unbound. Call it once per
    // test, since a bound source refuses a further measurement. The check is EXPECT and not ASSERT
    // because GoogleTest's ASSERT macros only work in functions returning void.
    ZVideoDataSource* Bound()
    {
        EXPECT_TRUE(mSource.ConnectToMeasurement(&mVideo));
        return &mSource;
    }
    // Builds the expected path from the measurement's and the run's identifiers, both without
    // braces. An empty extension gives the bare name that is left when the camera's extension is
    // refused.
    QString ExpectedFile(const ExperimentUID& run, const QString& extension = ".mp4") const
    {
        return VideosPath() + "/Cam_mID_" + mVideo.mID.toString(QUuid::WithoutBraces) + "_rID_"
            + run.toString(QUuid::WithoutBraces) + extension;
    }

    // GoogleTest makes a new fixture object for each test, so no sets carry over. As a member of
    // the derived class it is destroyed before the base's mVideo and mCamera, which it may still
    // point to.
    ZVideoDataSource mSource{NewUID()};
};

TEST_F(ZVideoDataSourceTest, ManualModePausesTheCameraAndMakesNoSet)
{
    Bound()->StartRecordingData(NewUID(), Group::Run, 1, Mode::Manual);
    // The pause is the complete list: no StartRecordingToFile follows, and so there is neither a
    // listed set nor a recording one.
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(true)"}));
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 0u);
    EXPECT_EQ(mSource.GetRecordingSet(), nullptr);
}

TEST_F(ZVideoDataSourceTest, ContinuousModeListsTheSetAndRecordsToNamePlusExtension)
{
    VideoEventLog log(mSource);
    const ExperimentUID run = NewUID();
    Bound()->StartRecordingData(run, Group::Run, 3, Mode::Continuous);
    // The camera has to be released from pause before it is told which file to write; swapping the
    // two calls fails this comparison.
    EXPECT_EQ(mCamera.mCalls,
              QStringList({"SetRecordingPaused(false)", "StartRecordingToFile(" + ExpectedFile(run) + ")"}));
    ASSERT_EQ(mSource.GetNumberOfFileSets(), 1u);
    // The entry reads data group, then group number: Run is 1 and the recording was started with
    // number 3.
    EXPECT_EQ(log.Take(), QStringList({"added 1/3"}));
    QString name;
    ASSERT_TRUE(mSource.GetFileName(run, name));
    EXPECT_EQ(name, ExpectedFile(run));
    EXPECT_TRUE(mSource.GetFileSet(run)->IsDataSetReadOnly());

    // Dropping the earlier calls leaves just those made by the stop. The offset is changed while
    // recording is under way, so finding 0.25 in the set shows that it is read from the camera
    // when recording ends.
    mCamera.mCalls.clear();
    mCamera.mSyncOffset = 0.25;
    mSource.StopRecordingData();
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetPreStartRecording(false)"}));
    EXPECT_DOUBLE_EQ(mSource.GetFileSet(run)->GetSyncOffset(), 0.25);
    // The set stays listed after the stop, but it no longer counts as the one being recorded.
    EXPECT_EQ(mSource.GetRecordingSet(), nullptr);
}

TEST_F(ZVideoDataSourceTest, PreStartHoldsTheSetUnlistedUntilDataIsKept)
{
    VideoEventLog log(mSource);
    const ExperimentUID run = NewUID();
    Bound()->StartRecordingData(run, Group::Run, 1, Mode::PreStart);
    // In pre-start the camera already writes to its file while paused, so the file name has to be
    // settled before it is known whether the data will be kept.
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(true)", "SetPreStartRecording(true)",
                                           "StartRecordingToFile(" + ExpectedFile(run) + ")"}));
    // Between start and keep the set can be reached only through GetRecordingSet; listing it now
    // would announce a run that may still be thrown away.
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 0u);
    EXPECT_NE(mSource.GetRecordingSet(), nullptr);

    mCamera.mCalls.clear();
    mSource.StartKeepingData(12.0, true, Mode::Continuous);
    // No second StartRecordingToFile is expected: the file opened in pre-start goes on, and
    // MarkKeepStart marks the place in it where keeping begins.
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(false)", "MarkKeepStart"}));
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 1u);
    EXPECT_EQ(log.Take(), QStringList({"added 1/1"}));

    mCamera.mCalls.clear();
    // A negative offset has to arrive unchanged, without being clamped to zero or losing its sign.
    mCamera.mSyncOffset = -1.5;
    mSource.StopRecordingData();
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetPreStartRecording(false)"}));
    EXPECT_DOUBLE_EQ(mSource.GetFileSet(run)->GetSyncOffset(), -1.5);
}

TEST_F(ZVideoDataSourceTest, StopBeforeKeepingDestroysThePreStartSet)
{
    VideoEventLog log(mSource);
    Bound()->StartRecordingData(NewUID(), Group::Run, 1, Mode::PreStart);
    mSource.StartKeepingData(0.0, false, Mode::FastMonitor);  // not a keeping mode: nothing
    // The set was never listed, so the stop destroys it without a "removed" event; subscribers
    // never heard of it, and the log stays empty.
    mSource.StopRecordingData();
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 0u);
    EXPECT_EQ(mSource.GetRecordingSet(), nullptr);
    EXPECT_TRUE(log.Take().isEmpty());
}

TEST_F(ZVideoDataSourceTest, CameraThatCannotRecordOrIsDisconnectedGivesNoSet)
{
    // A camera that cannot record is left entirely alone; not even the pause state is set.
    mCamera.mCanRecord = false;
    Bound()->StartRecordingData(NewUID(), Group::Run, 1, Mode::Continuous);
    EXPECT_TRUE(mCamera.mCalls.isEmpty());

    mCamera.mCanRecord = true;
    mCamera.mConnected = false;
    // The source is still bound from the first half, so it is used directly here. A disconnected
    // camera does get its pause state, but no file is started and no set is made.
    mSource.StartRecordingData(NewUID(), Group::Run, 1, Mode::Continuous);
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(false)"}));
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 0u);

    // With no measurement there is no camera to call, so start, keep and stop each have to return
    // without effect, in the order a real run would use them.
    ZVideoDataSource unbound(NewUID());
    unbound.StartRecordingData(NewUID(), Group::Run, 1, Mode::Continuous);
    unbound.StartKeepingData(0.0, false, Mode::Continuous);
    unbound.StopRecordingData();
    EXPECT_EQ(unbound.GetNumberOfFileSets(), 0u);
}

// The camera is outside input: an extension that would leave "videos" is not appended.
TEST_F(ZVideoDataSourceTest, ExtensionIsOnlyAPlainSuffix)
{
    // The first two samples hold path separators, the third has none but begins with two dots. All
    // three are refused as a whole and not trimmed to a usable part.
    for (const QString& extension : {QString("/../../escape.mp4"), QString("\\..\\x"), QString("..mp4")}) {
        ZVideoDataSource source(NewUID());
        source.ConnectToMeasurement(&mVideo);
        // The extension is set before the start because the file name is fixed when recording
        // starts.
        mCamera.mExtension = extension;
        const ExperimentUID run = NewUID();
        source.StartRecordingData(run, Group::Run, 1, Mode::Continuous);
        QString name;
        ASSERT_TRUE(source.GetFileName(run, name)) << extension.toStdString();
        // A refused extension does not stop the recording: the set is still made, under the name
        // without a suffix.
        EXPECT_EQ(name, ExpectedFile(run, QString())) << extension.toStdString();
    }
    ZVideoDataSource source(NewUID());
    source.ConnectToMeasurement(&mVideo);
    // Two dots that are not next to each other are allowed, so ".v1.avi" is appended in full.
    // Together with "..mp4" above, this shows that the number of dots alone does not decide.
    mCamera.mExtension = ".v1.avi";
    const ExperimentUID run = NewUID();
    source.StartRecordingData(run, Group::Run, 1, Mode::Continuous);
    QString name;
    source.GetFileName(run, name);
    EXPECT_EQ(name, ExpectedFile(run, ".v1.avi"));
}

TEST_F(ZVideoDataSourceTest, RecordingRemovesItsFileWhenTheSetIsDeletedForGood)
{
    const ExperimentUID run = NewUID();
    Bound()->StartRecordingData(run, Group::Run, 1, Mode::Continuous);
    mSource.StopRecordingData();
    QString name;
    mSource.GetFileName(run, name);
    // The test creates the file itself, so that there is something on disk for the deletion to
    // remove.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Closed before the deletion because Windows does not normally remove a file that is still
    // open.
    file.close();
    // With true the set is only set aside for recovery and its file has to stay. The second call
    // finds the set among the deleted ones and removes it together with the file.
    mSource.DeleteFileSet(run, true);
    EXPECT_TRUE(QFile::exists(name));
    mSource.DeleteFileSet(run, false);
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(ZVideoDataSourceTest, SetsOfOneGroupNumberInTwoDataGroups)
{
    // The greater identifier wins where only the group number counts.
    ExperimentUID low(QString("{00000000-0000-0000-0000-000000000001}"));
    ExperimentUID high(QString("{00000000-0000-0000-0000-000000000002}"));
    // The higher identifier is added first and the lower one second, so none of the results below
    // can come from the order of insertion alone.
    mSource.AddFileSetToList(new ZFileSet(high, 4, Group::Enum(2), false, &mSource));
    mSource.CreateFileSet(low, 4);

    QList<ExperimentUID> ids;
    mSource.GetFileSetIDList(ids, ZData::DataSetFilter::AllSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({low, high}));  // data group 1, then 2

    QList<ZData::IDataInfo*> sets;
    // This list has one place per group number. Both sets carry number 4, so only one of them
    // appears, and it is the one with the greater identifier.
    mSource.GetDataSetList(sets, ZData::DataSetFilter::Enum(0));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first()->GetSetID(), high);
    EXPECT_EQ(mSource.GetLastFileSetID(), high);
    EXPECT_EQ(mSource.GetLatestDataSetID(), high);
    // Asking with a data group as well tells the two apart: in Run, number 4 is the lower
    // identifier's set.
    EXPECT_EQ(mSource.GetDataInfo(Group::Run, 4)->GetSetID(), low);
    EXPECT_EQ(mSource.GetDataInfo(Group::Run, 5), nullptr);
}

TEST_F(ZVideoDataSourceTest, FiltersWithoutBitsOneAndEightTakeNothing)
{
    ExperimentUID a = NewUID(), b = NewUID(), automatic = ZData::AutoSetID;
    mSource.CreateFileSet(a, 1);
    mSource.CreateFileSet(b, 2);
    mSource.CreateFileSet(automatic, 3);

    QList<ExperimentUID> ids;
    // The identifier list comes out empty for this filter, while the list of sets further down
    // returns all three for the same one. The two calls treat filters differently, so one cannot
    // stand in for the other.
    mSource.GetDataSetIDList(ids, ZData::DataSetFilter::ExcludeMonitorRun);
    EXPECT_TRUE(ids.isEmpty());
    mSource.GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({a, b}));
    // The list still holds a and b from the call before. Ending with one entry shows that the call
    // replaces the content and does not append.
    mSource.GetDataSetIDList(ids, ZData::DataSetFilter::AutomaticSet);
    EXPECT_EQ(ids, QList<ExperimentUID>({automatic}));

    QList<ZData::IDataInfo*> sets;
    mSource.GetDataSetList(sets, ZData::DataSetFilter::ExcludeMonitorRun);
    EXPECT_EQ(sets.size(), 3);
    EXPECT_EQ(mSource.GetNumberOfDataSets(ZData::DataSetFilter::Enum(0)), 3u);
    QMap<unsigned int, ExperimentUID> ofGroup;
    mSource.GetOrderedFileSetIDListOfGroup(ofGroup, Group::Run, ZData::DataSetFilter::AllSets);
    // QMap keeps its keys sorted, so the group numbers come out ascending whatever the order of
    // creation.
    EXPECT_EQ(ofGroup.keys(), QList<unsigned int>({1, 2, 3}));
}

TEST_F(ZVideoDataSourceTest, LatestDataSetResolvesToTheHighestGroupNumber)
{
    // A marker value: a failed lookup must leave the caller's string as it was, not empty it.
    QString name = "untouched";
    EXPECT_FALSE(mSource.GetFileName(ZData::LatestDataSet, name));
    EXPECT_EQ(name, "untouched");
    ExperimentUID a = NewUID(), b = NewUID();
    // Number 7 is created before number 2, so the newest set and the highest number differ, and
    // the number has to win.
    mSource.CreateFileSet(a, 7);
    mSource.CreateFileSet(b, 2);
    ASSERT_TRUE(mSource.GetFileName(ZData::LatestDataSet, name));
    EXPECT_EQ(name, mSource.GetFileSet(a)->GetFileName());
    // The cast picks the const overload, which has to resolve the placeholder identifier in the
    // same way.
    EXPECT_EQ(static_cast<const ZVideoDataSource&>(mSource).GetFileSet(ZData::LatestDataSet),
              mSource.GetFileSet(a));
    EXPECT_EQ(mSource.GetFileSet(ZData::NullSetID), nullptr);
    // The name is refused although the set is listed, so callers cannot redirect a set to another
    // file this way.
    EXPECT_FALSE(mSource.SetFileName(a, "x"));
}

TEST_F(ZVideoDataSourceTest, DeleteKeptRecoverThenDeleteForGood)
{
    VideoEventLog log(mSource);
    ExperimentUID id = NewUID();
    mSource.CreateFileSet(id, 5);
    ZFileSet* set = mSource.GetFileSet(id);
    // Throws away the "added" entry so that the comparisons below see deletions and recoveries
    // only.
    log.Take();

    mSource.DeleteFileSet(id, true);
    EXPECT_EQ(log.Take(), QStringList({"removed 5 kept"}));
    EXPECT_EQ(mSource.GetNumberOfFileSets(), 0u);
    mSource.DeleteFileSet(id, true);  // already deleted: nothing
    EXPECT_TRUE(log.Take().isEmpty());

    mSource.RecoverFileSet(id);
    EXPECT_EQ(log.Take(), QStringList({"recovered 5"}));
    // The same pointer comes back: a kept deletion sets the object aside, and recovery lists it
    // again without making a copy.
    EXPECT_EQ(mSource.GetFileSet(id), set);

    mSource.DeleteFileSet(id, true);
    // A set already deleted can still be deleted for good. That is reported as a second removal,
    // after which there is nothing left to recover.
    mSource.DeleteFileSet(id, false);
    EXPECT_EQ(log.Take(), QStringList({"removed 5 kept", "removed 5 gone"}));
    EXPECT_EQ(mSource.GetNumberOfDeletedFileSets(), 0u);
    mSource.RecoverFileSet(id);
    EXPECT_TRUE(log.Take().isEmpty());
}

// Sets that cannot be listed are destroyed, not leaked, and leave the listed set's file alone.
TEST_F(ZVideoDataSourceTest, SetsUnderTakenIdentifiersAreDestroyed)
{
    VideoEventLog log(mSource);
    ExperimentUID id = NewUID();
    mSource.CreateFileSet(id, 1);
    ZFileSet* listed = mSource.GetFileSet(id);
    QFile file(listed->GetFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    mSource.CreateFileSet(id, 2);
    // The source takes over the new set even when it answers false, so the caller must not delete
    // it afterwards.
    EXPECT_FALSE(mSource.AddFileSetToList(new ZFileSet(id, 3, Group::Run, false, &mSource)));
    EXPECT_EQ(mSource.GetFileSet(id), listed);
    EXPECT_EQ(log.Take(), QStringList({"added 1/1"}));

    // A recovered set whose identifier was listed again meanwhile.
    mSource.DeleteFileSet(id, true);
    // A kept deletion frees the identifier for the list, which lets a second set with number 9 be
    // listed while the first waits among the deleted ones.
    mSource.CreateFileSet(id, 9);
    ZFileSet* again = mSource.GetFileSet(id);
    log.Take();
    mSource.RecoverFileSet(id);
    // The recovery is reported with the old set's number 1, although the list goes on showing set
    // 9. The old set also leaves the deleted ones, so it cannot be recovered twice.
    EXPECT_EQ(log.Take(), QStringList({"recovered 1"}));
    EXPECT_EQ(mSource.GetFileSet(id), again);
    EXPECT_EQ(mSource.GetNumberOfDeletedFileSets(), 0u);
    EXPECT_TRUE(file.exists());
}

TEST_F(ZVideoDataSourceTest, MeasurementNameChangesOnlyWithASubscriber)
{
    mSource.SetMeasurementName("Lonely");
    EXPECT_EQ(mSource.GetMeasurementName(), "");
    VideoEventLog log(mSource);
    mSource.SetMeasurementName("Seen");
    // Setting the same name again raises no event, hence a single entry in the log. Nothing stands
    // before its arrow because the name was empty until then.
    mSource.SetMeasurementName("Seen");
    EXPECT_EQ(mSource.GetMeasurementName(), "Seen");
    EXPECT_EQ(log.Take(), QStringList({"name ->Seen kind 4"}));
}

TEST_F(ZVideoDataSourceTest, BindingTakesNamesAndUnitsOnce)
{
    EXPECT_EQ(mSource.GetBaseUnit(), 0);
    // The unit and type are changed before binding, because the source takes them over at that
    // moment.
    mVideo.mUnit = ZData::UnitType::Enum(12);
    mVideo.mGenericType = ZData::GenericMeasurementType::Enum(5);
    // A null measurement is refused without using up the one binding, so the next call still
    // succeeds.
    EXPECT_FALSE(mSource.ConnectToMeasurement(nullptr));
    EXPECT_TRUE(mSource.ConnectToMeasurement(&mVideo));
    OstranaTest::FakeVideoSensor other("Other");
    OstranaTest::FakeVideoMeasurement second(NewUID(), "Second", &other);
    EXPECT_FALSE(mSource.ConnectToMeasurement(&second));
    EXPECT_EQ(mSource.GetMeasurementName(), "Video");
    EXPECT_EQ(mSource.GetLongName(), "Video");
    EXPECT_EQ(mSource.GetBaseUnit(), 12);
    EXPECT_EQ(mSource.GetDefaultUnit(), 12);
    EXPECT_EQ(mSource.GetGenericMeasurementType(), 5);
    EXPECT_EQ(mSource.GetVideoSensor(), &mCamera);
    EXPECT_TRUE(mSource.IsSensorConnected());
    mCamera.mConnected = false;
    EXPECT_FALSE(mSource.IsSensorConnected());
    // Disconnecting drops the sensor, but the names taken over at binding stay.
    mSource.DisconnectFromMeasurement();
    EXPECT_EQ(mSource.GetVideoSensor(), nullptr);
    EXPECT_EQ(mSource.GetLongName(), "Video");
}

TEST_F(ZVideoDataSourceTest, FixedAnswers)
{
    ZData::IVideoFileDataSource& face = mSource;
    // The cast matters for the comparison: with several base classes, pointers to different bases
    // of one object can hold different addresses.
    EXPECT_EQ(mSource.GetDataSourceInterface(), static_cast<ZData::IDataSource*>(&face));
    EXPECT_EQ(face.GetDataSourceType(), ZData::DataSourceType::VideoDataSource);
    EXPECT_EQ(face.GetSourceFamily(), 2);
    EXPECT_EQ(face.GetDataGroup(), Group::Run);
    EXPECT_TRUE(face.DataSetsTrackRuns());
    EXPECT_EQ(face.GetVideoFileDataSource(), &face);
    EXPECT_EQ(face.GetVideoSnapshotDataSource(), nullptr);
    EXPECT_EQ(face.GetIndependentVariableType(), ZData::IndependentVariableType::Enum(1));
    // Two different start values make it visible that the refused range request writes to neither
    // argument.
    ZDataValue low(1.0), high(2.0);
    EXPECT_EQ(face.GetDefaultDataRange(low, high), ZData::DataError::Enum(17));
    EXPECT_EQ(low.GetValue(), 1.0);
    EXPECT_EQ(high.GetValue(), 2.0);
    EXPECT_FALSE(face.HasData());
}

TEST_F(ZVideoDataSourceTest, ReplayFollowsOnlyListedSets)
{
    ExperimentUID id = NewUID();
    mSource.CreateFileSet(id, 1);
    // An identifier that is not listed starts nothing and leaves no replay set behind.
    mSource.StartDataReplay(NewUID());
    EXPECT_EQ(mSource.GetReplaySet(), nullptr);
    mSource.StartDataReplay(id);
    EXPECT_EQ(mSource.GetReplaySet(), mSource.GetFileSet(id));
    // Even a kept deletion ends the replay, since the replay set has to be one of the listed ones.
    mSource.DeleteFileSet(id, true);
    EXPECT_EQ(mSource.GetReplaySet(), nullptr);
    mSource.RecoverFileSet(id);
    mSource.StartDataReplay(id);
    mSource.StopDataReplay();
    EXPECT_EQ(mSource.GetReplaySet(), nullptr);
}

TEST_F(ZVideoDataSourceTest, SaveAndOpenKeepTheSetsInOrder)
{
    const ExperimentUID run = NewUID();
    // Number 8 is made before number 2, so the saved order below shows sorting by group number and
    // not by creation.
    Bound()->StartRecordingData(run, Group::Run, 8, Mode::Continuous);
    mCamera.mSyncOffset = 0.5;
    mSource.StopRecordingData();
    ExperimentUID other = NewUID();
    mSource.CreateFileSet(other, 2);
    ExperimentUID deleted = NewUID();
    mSource.CreateFileSet(deleted, 3);
    // A set waiting for recovery must not reach the document, which is why only two children are
    // expected.
    mSource.DeleteFileSet(deleted, true);
    mSource.SetLongName("Camera video");

    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    document.appendChild(element);
    mSource.Save(element);
    QDomNodeList children = element.elementsByTagName("FileSet");
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(ExperimentUID(children.at(0).toElement().attribute("FileSetID")), other);
    EXPECT_EQ(ExperimentUID(children.at(1).toElement().attribute("FileSetID")), run);

    ZVideoDataSource opened(NewUID());
    // Opening replaces what the source holds: this set is removed for good, and reported so,
    // before the first set from the document is added.
    ExperimentUID stale = NewUID();
    opened.CreateFileSet(stale, 1);
    VideoEventLog log(opened);
    opened.Open(element);
    EXPECT_EQ(log.Take(), QStringList({"removed 1 gone", "added 1/2", "added 1/8"}));
    EXPECT_EQ(opened.GetLongName(), "Camera video");
    ASSERT_EQ(opened.GetNumberOfFileSets(), 2u);
    // The opened source has no measurement to ask, so the offset, number and name compared here
    // have to come from the document.
    EXPECT_DOUBLE_EQ(opened.GetFileSet(run)->GetSyncOffset(), 0.5);
    EXPECT_EQ(opened.GetFileSet(run)->GetDataGroupNumber(), 8u);
    EXPECT_EQ(opened.GetFileSet(run)->GetFileName(), mSource.GetFileSet(run)->GetFileName());
    EXPECT_EQ(opened.GetFileSet(deleted), nullptr);

    QDomElement empty = document.createElement("DataSource");
    opened.Open(empty);
    EXPECT_EQ(opened.GetNumberOfFileSets(), 0u);
}

// The document is outside input: its file names stay inside "videos".
TEST_F(ZVideoDataSourceTest, OpenedFileNamesStayInsideTheVideosFolder)
{
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    QDomElement child = document.createElement("FileSet");
    child.setAttribute("FileSetID", NewUID().toString());
    // Backslashes count as separators too. Only the last part, "secret.txt", is kept and placed in
    // the videos folder.
    child.setAttribute("FileName", "videos\\..\\..\\secret.txt");
    // This offset is outside the accepted range, so the set is opened with 0.0 and not rejected.
    child.setAttribute("FileSetSyncOffset", "5e12");
    element.appendChild(child);
    mSource.Open(element);
    QList<ZData::IDataInfo*> sets;
    mSource.GetVideoDataSetList(sets);
    ASSERT_EQ(sets.size(), 1);
    auto* set = static_cast<ZFileSet*>(sets.first());
    EXPECT_EQ(set->GetFileName(), VideosPath() + "/secret.txt");
    EXPECT_DOUBLE_EQ(set->GetSyncOffset(), 0.0);
}

// A document's set without identifier is listed under the null identifier;
// saving writes it back like any other.
TEST_F(ZVideoDataSourceTest, SetOpenedWithoutIdentifierIsSavedAgain)
{
    // Each case pairs a tag with a factory returning the common base type, so one loop body checks
    // both kinds of source.
    struct Case
    {
        const char* tag;
        const char* groupNumber;
        std::function<std::unique_ptr<ZDataSource>()> make;
    };
    const Case cases[] = {
        {"FileSet", "FileSetDataGroupNumber", [] { return std::make_unique<ZVideoDataSource>(NewUID()); }},
        {"VideoSnapshotSet", "VideoSnapshotSetDataGroupNumber",
         [] { return std::make_unique<ZVideoSnapshotDataSource>(NewUID()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        QDomDocument document;
        QDomElement element = document.createElement("DataSource");
        QDomElement child = document.createElement(c.tag);
        // The number is the only attribute set, so finding "3" after saving shows that the set
        // itself survived.
        child.setAttribute(c.groupNumber, "3");
        element.appendChild(child);
        std::unique_ptr<ZDataSource> source = c.make();
        source->Open(element);

        // Saving goes to a new element, because the one that was opened already holds a child with
        // the same tag and would upset the count.
        QDomElement saved = document.createElement("DataSource");
        source->Save(saved);
        QDomNodeList children = saved.elementsByTagName(c.tag);
        ASSERT_EQ(children.size(), 1);
        EXPECT_EQ(children.at(0).toElement().attribute(c.groupNumber), "3");
    }
}

} // namespace
