/*
 * Checks snapshot sets on their own first, then the source that lists them. A set holds pairs of
 * time and image name, and a replay control moves a window over them that changes how many readers
 * can see. The source tests bind to a camera that takes snapshots and compare its calls and the
 * events in exact order. Destroying a set deletes the images it names, so tests in which two sets
 * name the same images hand the duty over with KeepImagesOf before both go out of scope.
 */
#include "VideoFixture.h"

#include "DataSets/ZVideoSnapshotSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "FakeReplayControl.h"
#include "Sources/ZVideoSnapshotDataSource.h"

#include <QDomDocument>
#include <QFile>

using Mode = ZData::RecordingMode;
using Group = ZData::DataParameter::DataGroup;

namespace {

// The value reports of a data set as "first-last action [replay]".
class ValueLog : public ZEventHandlerHost
{
public:
    // Subscribes at once, so anything added to the set earlier is not in the log. The tests
    // declare the log after the set it watches, and so it is destroyed first.
    explicit ValueLog(ZData::IDataRead& read)
    {
        read.DataValuesChanged.Subscribe(
            ZTwoArgDelegate<ValueLog, ValueLog, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>(this, &ValueLog::On));
    }
    // Hands over the entries and empties the log, so each comparison covers only what happened
    // since the last call.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;

private:
    void On(ZData::IDataRead&, ZData::ZDataChangedEventArgs& a)
    {
        // Every action other than Appended is written as "deleted". Indexes are inclusive, so
        // three values from the start read "0-2".
        mLog << QString("%1-%2 %3%4")
                    .arg(a.mFirstIndex)
                    .arg(a.mLastIndex)
                    .arg(a.mAction == ZData::DataValueChangeAction::Appended ? "appended" : "deleted")
                    .arg(a.mReplayChange ? " replay" : "");
    }
};

class ZVideoSnapshotSetTest : public VideoFixture
{
protected:
    // Three snapshots at times 1, 2 and 3, at indexes 0 to 2. The caller owns the result.
    ZVideoSnapshotSet* Filled()
    {
        auto* set = new ZVideoSnapshotSet(NewUID(), 1, Group::Run, false, nullptr);
        for (int i = 1; i <= 3; ++i)
            set->AddSnapshot(double(i), QString("shot%1.png").arg(i));
        return set;
    }
};

TEST_F(ZVideoSnapshotSetTest, ReplayWindowFollowsTheReplayTime)
{
    std::unique_ptr<ZVideoSnapshotSet> set(Filled());
    ValueLog log(*set);
    FakeReplayControl control;
    // Starting the replay hides nothing yet; the window is applied with the first time the control
    // reports.
    set->StartDataReplay(&control);
    EXPECT_EQ(set->GetDataSize(), 3u);
    EXPECT_TRUE(log.Take().isEmpty());
    // 0.5 lies before the first snapshot at 1, so all three disappear and are reported as one
    // range.
    control.SetTime(0.5);
    EXPECT_EQ(log.Take(), QStringList({"0-2 deleted replay"}));
    // 2.5 covers the snapshots at 1 and 2, so indexes 0 to 1 come back and the size becomes 2.
    control.SetTime(2.5);
    EXPECT_EQ(log.Take(), QStringList({"0-1 appended replay"}));
    EXPECT_EQ(set->GetDataSize(), 2u);

    ZStringValue name;
    // Index 2 still exists in the set but lies outside the window, and readers have to be refused
    // it.
    EXPECT_EQ(set->GetDataAtIndex(2, name), ZData::DataError::InvalidIndex);
    // The search stays inside the window too: the nearest to 10 is index 1, not the hidden 2. With
    // the second argument true the answer is 0xFFFFFFFF and no index.
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(10.0), false, false), 1u);
    EXPECT_EQ(set->GetIndexOfNearestIndependentValue(ZDataValue(10.0), true, false), 0xFFFFFFFFu);

    control.SetTime(5.0);
    EXPECT_EQ(log.Take(), QStringList({"2-2 appended replay"}));
    // The window includes its end: at time 2.0 the snapshot taken at 2 stays visible and only
    // index 2 goes.
    control.SetTime(2.0);
    EXPECT_EQ(log.Take(), QStringList({"2-2 deleted replay"}));
    // Stopping shows the hidden rest again, reports it, and lets go of the control.
    set->StopDataReplay();
    EXPECT_EQ(log.Take(), QStringList({"2-2 appended replay"}));
    EXPECT_FALSE(control.HasSubscribers());
    EXPECT_EQ(set->GetDataSize(), 3u);
}

TEST_F(ZVideoSnapshotSetTest, AddSnapshotReportsAppendAndReadersAnswerNames)
{
    ZVideoSnapshotSet set(NewUID(), 1, Group::Run, false, nullptr);
    ValueLog log(set);
    set.AddSnapshot(1.5, "a.png");
    EXPECT_EQ(log.Take(), QStringList({"0-0 appended"}));
    ZStringValue name;
    ASSERT_EQ(set.GetCurrentDataValue(name), ZData::DataError::NoError);
    EXPECT_EQ(name.GetText(), "a.png");
    ZDataValue time;
    ASSERT_EQ(set.GetIndependentValueAtIndex(0, time), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(time.GetValue(), 1.5);
    // Values are image names, so reading one into a numeric value is an invalid operation and not
    // a conversion.
    ZDataValue number;
    EXPECT_EQ(set.GetDataAtIndex(0, number), ZData::DataError::InvalidOperation);
}

TEST_F(ZVideoSnapshotSetTest, DestructionRemovesOnlyPlainImageNamesInsideImages)
{
    const QString images = QDir(mFolder.path()).absoluteFilePath("images");
    QFile inside(images + "/shot.png");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    // This file really exists where "../keep.png" leads from the images folder, so its survival
    // shows a refusal and not a missing target.
    QFile outside(mFolder.path() + "/keep.png");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    {
        // The inner block ends the set's life here, since the images are removed by its
        // destructor.
        ZVideoSnapshotSet set(NewUID(), 1, Group::Run, false, nullptr);
        set.AddSnapshot(1.0, "shot.png");
        set.AddSnapshot(2.0, "../keep.png");
    }
    EXPECT_FALSE(inside.exists());
    EXPECT_TRUE(outside.exists());
}

TEST_F(ZVideoSnapshotSetTest, SaveAndOpenKeepSnapshotsAndOffset)
{
    std::unique_ptr<ZVideoSnapshotSet> set(Filled());
    set->SetSyncOffset(0.75);
    QDomElement element = NewElement("VideoSnapshotSet");
    set->Save(element);
    // The attribute is written only for read-only sets. It is added by hand below to check that it
    // is read.
    EXPECT_FALSE(element.hasAttribute("VideoSnapshotSetReadOnly"));
    ZVideoSnapshotSet opened(ZData::NullSetID, 0, Group::Run, false, nullptr);
    element.setAttribute("VideoSnapshotSetReadOnly", "TRUE");
    opened.Open(element);
    EXPECT_EQ(opened.GetSetID(), set->GetSetID());
    EXPECT_EQ(opened.GetDataSize(), 3u);
    EXPECT_DOUBLE_EQ(opened.GetSyncOffset(), 0.75);
    EXPECT_TRUE(opened.IsDataSetReadOnly());
    ZStringValue name;
    opened.GetDataAtIndex(1, name);
    EXPECT_EQ(name.GetText(), "shot2.png");

    // 2e12 is beyond the accepted range. Opening the same set again replaces the earlier 0.75 with
    // 0.0 and does not keep it.
    element.setAttribute("VideoSnapshotSetSyncOffset", "2e12");
    opened.Open(element);
    EXPECT_DOUBLE_EQ(opened.GetSyncOffset(), 0.0);
    // Both sets name the same images: only one of them removes them.
    opened.KeepImagesOf(*set);
}

class ZVideoSnapshotDataSourceTest : public VideoFixture
{
protected:
    void SetUp() override
    {
        // The base has to set up first; the camera is changed afterwards, before any test binds to
        // it.
        VideoFixture::SetUp();
        mCamera.mTakesSnapshots = true;
    }
    ZVideoSnapshotDataSource mSource{NewUID()};
};

TEST_F(ZVideoSnapshotDataSourceTest, SourceWithoutSensorRefusesBindingAndSavesFalse)
{
    // The second argument makes a source without a sensor, which then refuses even a valid
    // measurement.
    ZVideoSnapshotDataSource own(NewUID(), true);
    EXPECT_FALSE(own.HasSensor());
    EXPECT_FALSE(own.ConnectToMeasurement(&mVideo));
    QDomElement element = NewElement("DataSource");
    own.Save(element);
    EXPECT_EQ(element.attribute("VideoSnapshotHasSensor"), "FALSE");

    ZVideoSnapshotDataSource reopened(NewUID());
    reopened.Open(element);
    EXPECT_FALSE(reopened.HasSensor());
    // An element without the attribute leaves the sensor in place, so binding still works after
    // opening it.
    ZVideoSnapshotDataSource plain(NewUID());
    QDomElement bare = NewElement("DataSource");
    plain.Open(bare);
    EXPECT_TRUE(plain.HasSensor());
    EXPECT_TRUE(plain.ConnectToMeasurement(&mVideo));
}

TEST_F(ZVideoSnapshotDataSourceTest, MeasurementEventsComeBeforeVideoEvents)
{
    // With true the log also takes the measurement's events, marked "m:", which shows the order
    // between the two kinds.
    VideoEventLog log(mSource, true);
    ExperimentUID id = NewUID();
    mSource.CreateVideoSnapshotSet(id, 3);
    EXPECT_EQ(log.Take(), QStringList({"m:added 1/3", "added 1/3"}));
    // The identifier is taken, so number 4 is dropped without an event and the set keeps number 3.
    mSource.CreateVideoSnapshotSet(id, 4);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(mSource.GetDataInfo(Group::Run, 3)->GetSetID(), id);

    mSource.DeleteVideoSnapshotSet(id, true);
    EXPECT_EQ(log.Take(), QStringList({"m:removed 3 kept", "removed 3 kept"}));
    mSource.RecoverVideoSnapshotSet(id);
    EXPECT_EQ(log.Take(), QStringList({"m:recovered 3", "recovered 3"}));
    mSource.DeleteVideoSnapshotSet(id, true);
    log.Take();
    // The set had already left the list with the kept deletion, so only the video event is raised
    // now and no "m:" entry comes before it.
    mSource.DeleteVideoSnapshotSet(id, false);
    EXPECT_EQ(log.Take(), QStringList({"removed 3 gone"}));
}

TEST_F(ZVideoSnapshotDataSourceTest, RecordingCallsTheCameraInOrderWithoutFiles)
{
    ASSERT_TRUE(mSource.ConnectToMeasurement(&mVideo));
    const ExperimentUID run = NewUID();
    mSource.StartRecordingData(run, Group::Run, 2, Mode::PreStart);
    // No StartRecordingToFile appears: this source prepares the camera but never gives it a file
    // name.
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(true)", "SetPreStartRecording(true)"}));
    EXPECT_EQ(mSource.GetNumberOfVideoSnapshotSets(), 0u);
    mCamera.mCalls.clear();
    // Manual counts as a keeping mode once pre-start has made a set. Starting directly in Manual,
    // as below, only pauses the camera and makes none.
    mSource.StartKeepingData(0.0, false, Mode::Manual);
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(false)", "MarkKeepStart"}));
    ASSERT_EQ(mSource.GetNumberOfVideoSnapshotSets(), 1u);
    EXPECT_TRUE(mSource.GetVideoSnapshotSet(run)->IsDataSetReadOnly());
    mCamera.mCalls.clear();
    mCamera.mSyncOffset = 3.0;
    mSource.StopRecordingData();
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetPreStartRecording(false)"}));
    EXPECT_DOUBLE_EQ(mSource.GetVideoSnapshotSet(run)->GetSyncOffset(), 3.0);

    mCamera.mCalls.clear();
    mSource.StartRecordingData(NewUID(), Group::Run, 3, Mode::Manual);
    EXPECT_EQ(mCamera.mCalls, QStringList({"SetRecordingPaused(true)"}));
    EXPECT_EQ(mSource.GetNumberOfVideoSnapshotSets(), 1u);
}

TEST_F(ZVideoSnapshotDataSourceTest, SourceWithoutSensorMakesSetsOnlyByRequest)
{
    // Without a sensor a whole recording cycle leaves the list empty, but sets can still be
    // created by hand.
    ZVideoSnapshotDataSource own(NewUID(), true);
    own.StartRecordingData(NewUID(), Group::Run, 1, Mode::Continuous);
    own.StartKeepingData(0.0, false, Mode::Continuous);
    own.StopRecordingData();
    EXPECT_EQ(own.GetNumberOfVideoSnapshotSets(), 0u);
    ExperimentUID id = NewUID();
    own.CreateVideoSnapshotSet(id, 1);
    EXPECT_EQ(own.GetNumberOfVideoSnapshotSets(), 1u);
}

TEST_F(ZVideoSnapshotDataSourceTest, ReplayFollowsTheControl)
{
    ExperimentUID id = NewUID();
    mSource.CreateVideoSnapshotSet(id, 1);
    ZVideoSnapshotSet* set = mSource.GetVideoSnapshotSet(id);
    set->AddSnapshot(1.0, "a.png");
    set->AddSnapshot(2.0, "b.png");
    FakeReplayControl control;
    mSource.StopDataReplay();  // nothing to stop
    // The identifier is unknown, so the source must not subscribe to the control.
    mSource.StartDataReplay(NewUID(), &control);
    EXPECT_FALSE(control.HasSubscribers());
    mSource.StartDataReplay(id, &control);
    EXPECT_TRUE(set->IsReplayingData());
    // 1.5 falls between the snapshots at 1 and 2, so one stays visible until the replay stops.
    control.SetTime(1.5);
    EXPECT_EQ(set->GetDataSize(), 1u);
    mSource.StopDataReplay();
    EXPECT_FALSE(set->IsReplayingData());
    EXPECT_EQ(set->GetDataSize(), 2u);
}

TEST_F(ZVideoSnapshotDataSourceTest, FixedAnswersAndRoundTrip)
{
    ZData::IVideoSnapshotDataSource& face = mSource;
    EXPECT_EQ(mSource.GetDataSourceInterface(), static_cast<ZData::IDataSource*>(&face));
    EXPECT_EQ(face.GetDataSourceType(), ZData::DataSourceType::VideoSnapshotDataSource);
    EXPECT_EQ(face.GetVideoFileDataSource(), nullptr);
    EXPECT_EQ(face.GetVideoSnapshotDataSource(), &face);

    ExperimentUID a = NewUID(), b = NewUID();
    // Number 2 is created before number 1, so b coming first in the document shows that saving
    // sorts by group number.
    mSource.CreateVideoSnapshotSet(a, 2);
    mSource.CreateVideoSnapshotSet(b, 1);
    mSource.GetVideoSnapshotSet(a)->AddSnapshot(4.0, "x.png");
    QDomElement element = NewElement("DataSource");
    mSource.Save(element);
    QDomNodeList children = element.elementsByTagName("VideoSnapshotSet");
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(ExperimentUID(children.at(0).toElement().attribute("VideoSnapshotSetID")), b);

    ZVideoSnapshotDataSource opened(NewUID());
    opened.Open(element);
    ASSERT_EQ(opened.GetNumberOfVideoSnapshotSets(), 2u);
    EXPECT_EQ(opened.GetVideoSnapshotSet(a)->GetDataSize(), 1u);
    // The last set is the one with the highest group number: a has 2, b has 1.
    EXPECT_EQ(opened.GetLastVideoSnapshotSetID(), a);
    // The two sources name the same image: only the first removes it.
    opened.GetVideoSnapshotSet(a)->KeepImagesOf(*mSource.GetVideoSnapshotSet(a));
}

} // namespace
