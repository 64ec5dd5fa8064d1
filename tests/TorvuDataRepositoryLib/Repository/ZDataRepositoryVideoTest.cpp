/*
 * Follows camera measurements from the hardware into the repository and through recording, replay,
 * deletion, saving and summaries. Announcing a fake measurement makes the repository create a
 * source bound to it: a video source that holds file sets, or a snapshot source that holds
 * snapshot sets. The source shares the measurement's identifier, so the helpers find it again by
 * that identifier. Runs then reach both kinds of source, and the fakes record the calls made to
 * the cameras.
 */
#include "RunControlFixture.h"

#include "DataSets/ZFileSet.h"
#include "DataSets/ZVideoSnapshotSet.h"
#include "Sources/ZDataSummary.h"
#include "Sources/ZVideoDataSource.h"
#include "Sources/ZVideoSnapshotDataSource.h"

#include <QDomDocument>

using Kind = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;
using Reason = ZData::DeleteRunReason;

namespace {

class RepositoryVideoTest : public RunControlTest
{
protected:
    // The flag on the second camera is what sets the two apart, so it is in place before a test
    // announces the measurements.
    void SetUp() override
    {
        RunControlTest::SetUp();
        mCamera.mSensorID = NewHardwareID();
        mSnapshotCamera.mTakesSnapshots = true;
    }
    // The sources are bound to these measurements by plain pointer, so the measurements are freed
    // only after the base class has torn down its part.
    void TearDown() override
    {
        RunControlTest::TearDown();
        mVideo.reset();
        mSnapshots.reset();
    }
    // Looked up anew on each call, so the result is null before the measurement is announced and
    // after it is removed. A test that follows a source across its removal has to keep the pointer
    // itself.
    ZVideoDataSource* VideoSource() const
    {
        return dynamic_cast<ZVideoDataSource*>(mRepository->FindDataSource(mVideo->mID));
    }
    ZVideoSnapshotDataSource* SnapshotSource() const
    {
        return dynamic_cast<ZVideoSnapshotDataSource*>(mRepository->FindDataSource(mSnapshots->mID));
    }
    // The order shows in the event log, where the video source is expected before the snapshot
    // source.
    void AnnounceBoth()
    {
        mHardware->AddVideoMeasurement(mVideo.get());
        mHardware->AddVideoMeasurement(mSnapshots.get());
    }
    // Goes through the run's row, so a test asks before it deletes the run.
    ExperimentUID RunID(unsigned int number) const { return Parameters()->GetUniqueRunGroupID(number); }

    // Declared ahead of the measurements that point to them. Members are destroyed in reverse
    // order, so no measurement outlives its camera.
    OstranaTest::FakeVideoSensor mCamera{"Cam"};
    OstranaTest::FakeVideoSensor mSnapshotCamera{"Stills"};
    std::unique_ptr<OstranaTest::FakeVideoMeasurement> mVideo =
        std::make_unique<OstranaTest::FakeVideoMeasurement>(NewHardwareID(), "Video", &mCamera);
    std::unique_ptr<OstranaTest::FakeVideoMeasurement> mSnapshots =
        std::make_unique<OstranaTest::FakeVideoMeasurement>(NewHardwareID(), "Snapshots", &mSnapshotCamera);
};

TEST_F(RepositoryVideoTest, VideoMeasurementsBecomeBoundSourcesOfTheirKind)
{
    RepositoryEventLog log(*mRepository);
    AnnounceBoth();
    EXPECT_EQ(log.Take(), QStringList({"added Video", "added Snapshots"}));
    ASSERT_NE(VideoSource(), nullptr);
    ASSERT_NE(SnapshotSource(), nullptr);
    EXPECT_EQ(VideoSource()->GetVideoMeasurement(), mVideo.get());
    EXPECT_EQ(SnapshotSource()->GetVideoSensor(), &mSnapshotCamera);
    // The cast gives both sides the same interface type, so the comparison is about the object and
    // not about which base class the pointer refers to.
    EXPECT_EQ(mRepository->GetVideoDataSource(mVideo->mID), static_cast<ZData::IVideoDataSource*>(VideoSource()));
    EXPECT_EQ(mRepository->GetVideoDataSource(mSnapshots->mID),
              static_cast<ZData::IVideoDataSource*>(SnapshotSource()));
}

// Removal with true only sets the source aside: it loses its measurement but stays alive, and
// restoring the measurement brings back the same object and binds it again.
TEST_F(RepositoryVideoTest, RemovedVideoMeasurementsAreKeptDisconnectedAndComeBack)
{
    mHardware->AddVideoMeasurement(mVideo.get());
    ZVideoDataSource* source = VideoSource();
    RepositoryEventLog log(*mRepository);
    mHardware->RemoveVideoMeasurement(mVideo.get(), true);
    EXPECT_EQ(log.Take(), QStringList({"deleted Video 1"}));
    EXPECT_EQ(VideoSource(), nullptr);
    EXPECT_EQ(source->GetVideoMeasurement(), nullptr);

    mHardware->RestoreVideoMeasurement(mVideo.get());
    EXPECT_EQ(VideoSource(), source);
    EXPECT_EQ(source->GetVideoMeasurement(), mVideo.get());

    // With false no deleted entry is left either, so source is not used any more from here on.
    mHardware->RemoveVideoMeasurement(mVideo.get(), false);
    EXPECT_EQ(VideoSource(), nullptr);
    EXPECT_EQ(mRepository->FindDeletedDataSource(mVideo->mID), nullptr);
}

TEST_F(RepositoryVideoTest, CameraMayGoWithoutRecordingsOrReferences)
{
    OstranaTest::FakeVideoSensor empty("Empty");
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(&empty));
    // A video measurement without a live source holds nothing.
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(&mCamera));
    mHardware->AddVideoMeasurement(mVideo.get());
    // A live source alone does not hold the camera; it takes a reference or a recorded set.
    EXPECT_TRUE(mHardware->AskCanRemoveVideoSensor(&mCamera));
    VideoSource()->AddMeasurementReference();
    EXPECT_FALSE(mHardware->AskCanRemoveVideoSensor(&mCamera));
    // Taken back so that the refusal below can only be caused by the file set.
    VideoSource()->RemoveMeasurementReference();
    ExperimentUID id = NewID();
    VideoSource()->CreateFileSet(id, 1);
    EXPECT_FALSE(mHardware->AskCanRemoveVideoSensor(&mCamera));
}

TEST_F(RepositoryVideoTest, RunsRecordVideoAndSnapshotsAndStopCopiesTheOffset)
{
    AnnounceBoth();
    Start(Mode::Continuous);
    const ExperimentUID run = RunID(1);
    // Starting a run lifts the camera's recording pause before anything else is asked of it.
    EXPECT_EQ(mCamera.mCalls.first(), "SetRecordingPaused(false)");
    ASSERT_NE(VideoSource()->GetFileSet(run), nullptr);
    ASSERT_NE(SnapshotSource()->GetVideoSnapshotSet(run), nullptr);
    EXPECT_TRUE(mRepository->DoesRunDataSetExist(Group::Run, 1));
    // Video sets are found by group and number through the same call as the sets of ordinary
    // measurements.
    EXPECT_EQ(mRepository->GetDataSetIDFromDataGroupID(mVideo->mID, Group::Run, 1), run);

    // Changed while the run is recording, so the sets can only get these values from the stop. The
    // two offsets differ to show that each set takes the one of its own camera, 0.4 for the video
    // and 0.2 for the snapshots.
    mCamera.mSyncOffset = 0.4;
    mSnapshotCamera.mSyncOffset = 0.2;
    mRepository->StopCollectingRunData();
    EXPECT_EQ(mCamera.mCalls.last(), "SetPreStartRecording(false)");
    EXPECT_DOUBLE_EQ(VideoSource()->GetFileSet(run)->GetSyncOffset(), 0.4);
    EXPECT_DOUBLE_EQ(SnapshotSource()->GetVideoSnapshotSet(run)->GetSyncOffset(), 0.2);
    // After the stop the source no longer has a recording set, while the file set stays listed
    // under the run.
    EXPECT_EQ(VideoSource()->GetRecordingSet(), nullptr);
}

// In pre-start mode the run already has its row and identifier, but its sets are not listed yet.
// They appear under that same identifier once the repository starts to keep the data.
TEST_F(RepositoryVideoTest, PreStartSetsAreListedWhenTheRepositoryKeepsData)
{
    AnnounceBoth();
    Start(Mode::PreStart);
    const ExperimentUID run = RunID(1);
    EXPECT_EQ(VideoSource()->GetNumberOfFileSets(), 0u);
    EXPECT_EQ(SnapshotSource()->GetNumberOfVideoSnapshotSets(), 0u);
    // Drops the calls made by the start, so the list below holds just those caused by keeping. The
    // pause must be lifted before the keep position is marked.
    mCamera.mCalls.clear();
    mRepository->StartKeepingCollectedData(1.0, 0.5);
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(false)", "MarkKeepStart"}));
    EXPECT_NE(VideoSource()->GetFileSet(run), nullptr);
    EXPECT_NE(SnapshotSource()->GetVideoSnapshotSet(run), nullptr);
    mRepository->StopCollectingRunData();
}

// A recoverable deletion moves the file set from the normal list to the deleted one, so the counts
// become 0 and 1. After the recovery, a deletion with false leaves 0 in both.
TEST_F(RepositoryVideoTest, DeletingAndRecoveringARunReachesItsVideoSets)
{
    AnnounceBoth();
    Start(Mode::Continuous);
    mRepository->StopCollectingRunData();
    const ExperimentUID run = RunID(1);

    mRepository->DeleteDataRun(Group::Run, 1, true, Reason::UserDeletedRun);
    EXPECT_EQ(VideoSource()->GetNumberOfFileSets(), 0u);
    EXPECT_EQ(VideoSource()->GetNumberOfDeletedFileSets(), 1u);
    EXPECT_EQ(SnapshotSource()->GetNumberOfVideoSnapshotSets(), 0u);
    EXPECT_FALSE(mRepository->DoesRunDataSetExist(Group::Run, 1));

    mRepository->RecoverDataRun(run);
    EXPECT_NE(VideoSource()->GetFileSet(run), nullptr);
    EXPECT_NE(SnapshotSource()->GetVideoSnapshotSet(run), nullptr);

    mRepository->DeleteDataRun(Group::Run, 1, false, Reason::UserDeletedRun);
    EXPECT_EQ(VideoSource()->GetNumberOfFileSets(), 0u);
    EXPECT_EQ(VideoSource()->GetNumberOfDeletedFileSets(), 0u);
}

TEST_F(RepositoryVideoTest, ReplayReachesTheRunsVideoSets)
{
    AnnounceBoth();
    Start(Mode::Continuous);
    mRepository->StopCollectingRunData();
    const ExperimentUID run = RunID(1);
    SnapshotSource()->GetVideoSnapshotSet(run)->AddSnapshot(0.5, "a.png");

    mRepository->StartDataReplay(Group::Run, 1);
    // Replay uses the recorded set itself and not a copy, so the pointers must be equal.
    EXPECT_EQ(VideoSource()->GetReplaySet(), VideoSource()->GetFileSet(run));
    EXPECT_TRUE(SnapshotSource()->GetVideoSnapshotSet(run)->IsReplayingData());
    mRepository->StopDataReplay();
    EXPECT_EQ(VideoSource()->GetReplaySet(), nullptr);
    EXPECT_FALSE(SnapshotSource()->GetVideoSnapshotSet(run)->IsReplayingData());
}

// The source is removed while a pre-start recording is under way, when its recording set exists
// although it is not listed yet.
TEST_F(RepositoryVideoTest, RemovingARecordingSourceStopsItsRecording)
{
    mHardware->AddVideoMeasurement(mVideo.get());
    Start(Mode::PreStart);
    EXPECT_NE(VideoSource()->GetRecordingSet(), nullptr);
    // Kept because the lookup finds nothing after the removal. The object stays valid, since it is
    // removed with true.
    ZVideoDataSource* source = VideoSource();
    mHardware->RemoveVideoMeasurement(mVideo.get(), true);
    EXPECT_EQ(source->GetRecordingSet(), nullptr);
    // The run goes on without the source, and the stop has to cope with its absence.
    mRepository->StopCollectingRunData();
}

TEST_F(RepositoryVideoTest, CreatedSourcesAndTheirRegistration)
{
    RepositoryEventLog log(*mRepository);
    // Without the second argument the source is not registered: the caller owns it, a lookup does
    // not find it and no event is raised.
    std::unique_ptr<ZData::IVideoFileDataSource> video(mRepository->CreateVideoDataSource("Loose"));
    EXPECT_EQ(video->GetLongName(), "Loose");
    EXPECT_EQ(mRepository->FindDataSource(video->GetID()), nullptr);
    // Passing true registers the source and raises the event. It belongs to the repository from
    // then on, so it is held by plain pointer.
    ZData::IVideoSnapshotDataSource* own = mRepository->CreateVideoSnapshotDataSource("Webcam", true);
    EXPECT_EQ(log.Take(), QStringList({"added Webcam"}));
    EXPECT_EQ(mRepository->GetVideoDataSource(own->GetID()), own);
    // Null arguments add nothing, which the empty token reports.
    EXPECT_EQ(mRepository->AddVideoDataSource("none", nullptr, nullptr), ZDataToken::EMPTY_TOKEN);
}

TEST_F(RepositoryVideoTest, SavedVideoSourcesOpenWithTheirSets)
{
    AnnounceBoth();
    Start(Mode::Continuous);
    mRepository->StopCollectingRunData();
    const ExperimentUID run = RunID(1);
    ZData::IVideoSnapshotDataSource* own = mRepository->CreateVideoSnapshotDataSource("Webcam", true);
    const ExperimentUID ownID = own->GetID();
    // A changeable copy of the run's identifier, so the new snapshot set can be looked up under
    // run after reopening.
    ExperimentUID shot = run;
    own->CreateVideoSnapshotSet(shot, 1);

    QDomDocument document;
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);

    // The camera sources of the hardware stay; the one without sensor is made again.
    mRepository->RemoveDataSource(ownID, false);
    // Like the source above, this set is deleted without a way to recover it, so finding it later
    // proves that Open read it from the saved section.
    VideoSource()->DeleteFileSet(run, false);
    mRepository->Open(section);
    ASSERT_NE(VideoSource(), nullptr);
    EXPECT_NE(VideoSource()->GetFileSet(run), nullptr);
    // The source is bound to the hardware's measurement after opening, which a file cannot supply
    // by itself.
    EXPECT_EQ(VideoSource()->GetVideoMeasurement(), mVideo.get());
    auto* reopened = dynamic_cast<ZVideoSnapshotDataSource*>(mRepository->FindDataSource(ownID));
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->HasSensor());
    EXPECT_EQ(reopened->GetLongName(), "Webcam");
    EXPECT_NE(reopened->GetVideoSnapshotSet(run), nullptr);
}

// One request asks for three groupings, each with the sources as children. Two cameras and one
// entry for each of the two categories make the four lines expected.
TEST_F(RepositoryVideoTest, SummariesListVideoSourcesUnderTheirCameras)
{
    // The cameras are announced as sensors here, besides their measurements, because the first
    // grouping lists cameras.
    mHardware->AddVideoSensor(&mCamera);
    mHardware->AddVideoSensor(&mSnapshotCamera);
    AnnounceBoth();
    ZDataSummaryDefinition request;
    request.AddChildGroup(ZDataSummaryType::VideoSensor)->AddChildGroup(ZDataSummaryType::DataSource);
    request.AddChildGroup(ZDataSummaryType::VideoCategory)->AddChildGroup(ZDataSummaryType::DataSource);
    request.AddChildGroup(ZDataSummaryType::VideoCategory2)->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary result;
    mRepository->GetDataSummaryList(result, request, DataSummaryFilter::VisibleOnly, ZData::DataSetFilter::NormalSets,
                                    ZData::GenericMeasurementType::Enum(-1), ZData::UnitType::Enum(-1), {});
    QStringList lines;
    for (int i = 0; i < result.GetChildCount(); ++i) {
        const ZDataSummary* child = result.GetChildAtIndex(i);
        QStringList names;
        for (int j = 0; j < child->GetChildCount(); ++j)
            names << child->GetChildAtIndex(j)->GetItemName();
        // Builds type, label and joined source names, so camera Cam with its one source reads "5
        // Cam: Video". Label and names are filled in by one arg call, so a percent sign in a label
        // would not be taken for a placeholder.
        lines << QString("%1 %2: %3").arg(child->mType).arg(child->GetItemName(), names.join(","));
    }
    EXPECT_EQ(lines, QStringList({"5 Cam: Video", "5 Stills: Snapshots", "21 !Video!: Video",
                                  "22 : Snapshots"}));  // type 22 shows no label
}

} // namespace
