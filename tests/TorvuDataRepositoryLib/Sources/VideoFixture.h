/*
 * Provides a fake camera with one video measurement, and a log of what a video source reports
 * about its data sets. The log subscribes in its constructor, and its handlers add to one list, so
 * texts from the video events and the optional measurement events stand in the order in which they
 * were raised. The handlers for added and recovered video sets also remember the set, so that a
 * test can inspect it.
 */
#pragma once

#include "FakeHardware.h"
#include "Storage/StagingFolder.h"
#include "Sources/IVideoDataSource.h"

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"

#include <QStringList>
#include <QUuid>

// Draws a random identifier, so no repository or identifier manager has to be running.
inline ExperimentUID NewUID() { return ExperimentUID(QUuid::createUuid()); }

// The data-set events of a video source as short texts: "added <number>",
// "removed <number> kept|gone", "recovered <number>", and for the measurement
// interface's events the same with an "m:" prefix.
class VideoEventLog : public ZEventHandlerHost
{
public:
    explicit VideoEventLog(ZData::IVideoDataSource& source, bool measurementEvents = false)
    {
        using namespace ZData;
        source.VideoDataSetAddedEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IVideoDataSource&, ZDataSetAddedEventArgs&>(
                this, &VideoEventLog::OnAdded));
        source.VideoDataSetRemovedEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IVideoDataSource&, ZDataSetDeletedEventArgs&>(
                this, &VideoEventLog::OnRemoved));
        source.VideoDataSetRecoveredEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IVideoDataSource&, ZDataSetUndeletedEventArgs&>(
                this, &VideoEventLog::OnRecovered));
        source.MeasurementNameChangedEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IDataSource&, ZNameChangedEventArgs&>(
                this, &VideoEventLog::OnName));
        // Off by default, because a change announced through both interfaces would appear twice,
        // once plain and once with the "m:" prefix. Name changes are logged either way.
        if (!measurementEvents)
            return;
        source.DataSetAddedEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IDataMeasurement&, ZDataSetAddedEventArgs&>(
                this, &VideoEventLog::OnMAdded));
        source.DataSetRemovedEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IDataMeasurement&, ZDataSetDeletedEventArgs&>(
                this, &VideoEventLog::OnMRemoved));
        source.DataSetRecoveredEvent.Subscribe(
            ZTwoArgDelegate<VideoEventLog, VideoEventLog, IDataMeasurement&, ZDataSetUndeletedEventArgs&>(
                this, &VideoEventLog::OnMRecovered));
    }
    QStringList Take()
    {
        QStringList taken = mLog;
        // Only the texts are cleared; mLastSet keeps pointing to the latest set.
        mLog.clear();
        return taken;
    }
    QStringList mLog;
    // Null until a video set is added or recovered. A removal leaves it unchanged, so use it only
    // while that set exists.
    ZData::IDataInfo* mLastSet = nullptr;

private:
    // An event that carries no set gives "?" instead of a number.
    static QString Number(ZData::IDataInfo* set) { return set ? QString::number(set->GetDataGroupNumber()) : "?"; }
    void OnAdded(ZData::IVideoDataSource&, ZData::ZDataSetAddedEventArgs& a)
    {
        mLastSet = a.mDataSet;
        // The group and its number come from the event itself, not from the set, and are written
        // as "added group/number" with the group as a number.
        mLog << QString("added %1/%2").arg(a.mDataGroup).arg(a.mGroupNumber);
    }
    void OnRemoved(ZData::IVideoDataSource&, ZData::ZDataSetDeletedEventArgs& a)
    {
        // The number is asked of the set itself, so the set must still be alive while this event
        // is raised, even when the text says "gone".
        mLog << QString("removed %1 %2").arg(Number(a.mDataSet), a.mKept ? "kept" : "gone");
    }
    void OnRecovered(ZData::IVideoDataSource&, ZData::ZDataSetUndeletedEventArgs& a)
    {
        mLastSet = a.mDataSet;
        mLog << QString("recovered %1").arg(Number(a.mDataSet));
    }
    void OnName(ZData::IDataSource&, ZData::ZNameChangedEventArgs& a)
    {
        mLog << QString("name %1->%2 kind %3").arg(a.mOldName, a.mNewName).arg(a.mWhich);
    }
    void OnMAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& a)
    {
        mLog << QString("m:added %1/%2").arg(a.mDataGroup).arg(a.mGroupNumber);
    }
    void OnMRemoved(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& a)
    {
        mLog << QString("m:removed %1 %2").arg(Number(a.mDataSet), a.mKept ? "kept" : "gone");
    }
    void OnMRecovered(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& a)
    {
        mLog << QString("m:recovered %1").arg(Number(a.mDataSet));
    }
};

// A staging folder in a temporary folder and a connected camera with one video measurement.
class VideoFixture : public ::testing::Test, public StagingFolder
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works without its
    // temporary folder.
    void SetUp() override { ASSERT_TRUE(mFolder.isValid()); }
    QString VideosPath() const { return QDir(mFolder.path()).absoluteFilePath("videos"); }

    // Has to be declared before mVideo, which is given its address: members are built in this
    // order and destroyed in reverse, so the camera outlives the measurement.
    OstranaTest::FakeVideoSensor mCamera{"Cam"};
    OstranaTest::FakeVideoMeasurement mVideo{NewUID(), "Video", &mCamera};
};
