/*
 * Keeps the still snapshot sets of a camera, one per run, with or without a sensor behind it.
 * StartRecordingData pauses or releases the sensor and makes a set, but starts no file; a
 * pre-start set is listed later, by StartKeepingData. mHasSensor decides whether pausing and keep
 * marks go to a sensor. List changes leave through the constructor's callbacks and reach two
 * groups of listeners, those of the measurement interface and those of the video interface.
 */
#include "Sources/ZVideoSnapshotDataSource.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Xml/DomUtils.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDomElement>

namespace {

const QString kSnapshotSet = QStringLiteral("VideoSnapshotSet");
const QString kHasSensor = QStringLiteral("VideoSnapshotHasSensor");

} // namespace

// The third callback raises only the video event, while the second also reaches
// DataSetRemovedEvent; swapping the two would change who hears of a removal.
ZVideoSnapshotDataSource::ZVideoSnapshotDataSource(const ExperimentUID& id)
    : ZCameraDataSourceOf(
          id, {[this](ZData::ZDataSetAddedEventArgs& args) { NotifyVideoSnapshotSetAdded(args); },
               [this](ZData::ZDataSetDeletedEventArgs& args) { NotifyVideoSnapshotSetRemoved(args); },
               [this](ZData::ZDataSetDeletedEventArgs& args) { RaiseVideoSnapshotSetRemovedEvent(args); },
               [this](ZData::ZDataSetUndeletedEventArgs& args) { RaiseVideoSnapshotSetRecoveredEvent(args); },
               [](ZVideoSnapshotSet& set, const ZVideoSnapshotSet& other) { set.KeepImagesOf(other); }})
{
}

// The flag is stored inverted: withoutSensor true gives mHasSensor false, and ConnectToMeasurement
// then refuses to bind.
ZVideoSnapshotDataSource::ZVideoSnapshotDataSource(const ExperimentUID& id, bool withoutSensor)
    : ZVideoSnapshotDataSource(id)
{
    mHasSensor = !withoutSensor;
}

ZVideoSnapshotDataSource::~ZVideoSnapshotDataSource() { ClearVideoSnapshotSetList(); }

// ---- events ----

// Listing, deleting and recovering also reach the measurement interface's listeners.
void ZVideoSnapshotDataSource::NotifyVideoSnapshotSetAdded(ZData::ZDataSetAddedEventArgs& args)
{
    if (DataSetAddedEvent.HasDelegates())
        DataSetAddedEvent.Raise(*this, args);
    RaiseVideoSnapshotSetAddedEvent(args);
}

void ZVideoSnapshotDataSource::NotifyVideoSnapshotSetRemoved(ZData::ZDataSetDeletedEventArgs& args)
{
    if (DataSetRemovedEvent.HasDelegates())
        DataSetRemovedEvent.Raise(*this, args);
    RaiseVideoSnapshotSetRemovedEvent(args);
}

// Reaches the video listeners only; NotifyVideoSnapshotSetAdded is the way to tell both groups.
void ZVideoSnapshotDataSource::RaiseVideoSnapshotSetAddedEvent(ZData::ZDataSetAddedEventArgs& args)
{
    if (VideoDataSetAddedEvent.HasDelegates())
        VideoDataSetAddedEvent.Raise(*this, args);
}

void ZVideoSnapshotDataSource::RaiseVideoSnapshotSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args)
{
    if (VideoDataSetRemovedEvent.HasDelegates())
        VideoDataSetRemovedEvent.Raise(*this, args);
}

// Recovery has no separate Notify step, so both groups of listeners are told here.
void ZVideoSnapshotDataSource::RaiseVideoSnapshotSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args)
{
    if (DataSetRecoveredEvent.HasDelegates())
        DataSetRecoveredEvent.Raise(*this, args);
    if (VideoDataSetRecoveredEvent.HasDelegates())
        VideoDataSetRecoveredEvent.Raise(*this, args);
}

// ---- lookups ----

// Read by the tests; the core never asks.
ZVideoSnapshotSet* ZVideoSnapshotDataSource::GetVideoSnapshotSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mSets.Find(id);
}

void ZVideoSnapshotDataSource::CreateVideoSnapshotSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddVideoSnapshotSetToList(new ZVideoSnapshotSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

// ---- recording ----

void ZVideoSnapshotDataSource::StartRecordingData(const ExperimentUID& runID, DataGroup group,
                                                  unsigned int groupNumber, ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    // Without sensor this test lets a null pointer through, so the pause calls below stay behind
    // mHasSensor.
    if (mHasSensor && (!sensor || !sensor->CanRecordVideo()))
        return;
    const bool prepared = mode == ZData::RecordingMode::Continuous || mode == ZData::RecordingMode::FastMonitor
        || mode == ZData::RecordingMode::PreStart;
    if (mHasSensor) {
        if (mode == ZData::RecordingMode::PreStart) {
            sensor->SetRecordingPaused(true);
            sensor->SetPreStartRecording(true);
        } else {
            // Continuous and FastMonitor release the sensor; Manual gives prepared false, so the
            // sensor is paused and no set is made.
            sensor->SetRecordingPaused(!prepared);
        }
    }
    if (!prepared)
        return;
    // A source without sensor is never bound, so it makes no set here.
    sensor = GetVideoSensor();
    if (!sensor || !sensor->IsConnected())
        return;
    auto* set = new ZVideoSnapshotSet(runID, groupNumber, group, true, this);
    // After a false answer the set must not be touched: one under a taken identifier has been
    // destroyed.
    if (mode != ZData::RecordingMode::PreStart && !AddVideoSnapshotSetToList(set))
        return;
    ZVideoSnapshotSet* previous = mSets.Recording();
    // An unlisted set from an earlier pre-start recording is discarded; a listed one stays with
    // the list.
    if (previous && previous != set && !mSets.IsListed(previous))
        mSets.Discard(previous);
    mSets.SetRecording(set);
}

void ZVideoSnapshotDataSource::StartKeepingData(double, bool, ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (mHasSensor && (!mVideoMeasurement || !sensor))
        return;
    if (mode != ZData::RecordingMode::Continuous && mode != ZData::RecordingMode::Manual)
        return;
    // Without sensor the pause and the keep mark are left out and just the listing below remains.
    if (mHasSensor) {
        sensor->SetRecordingPaused(false);
        sensor->MarkKeepStart();
    }
    AddVideoSnapshotSetToList(mSets.Recording());
}

// ---- replay ----

void ZVideoSnapshotDataSource::StartDataReplay(const ExperimentUID& runID, ZData::IDataReplayControl* control)
{
    ZVideoSnapshotSet* set = mSets.Value(runID);
    if (!set)
        return;
    // Registered as the replay set first, so that StopDataReplay can find it.
    mSets.SetReplay(set);
    set->StartDataReplay(control);
}

void ZVideoSnapshotDataSource::StopDataReplay()
{
    ZVideoSnapshotSet* replay = mSets.Replay();
    if (!replay)
        return;
    // The set is stopped while it is still registered; a second call finds null and does nothing.
    replay->StopDataReplay();
    mSets.SetReplay(nullptr);
}

// ---- persistence ----

void ZVideoSnapshotDataSource::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    DomUtils::WriteBool(element, kHasSensor, mHasSensor);
    SaveSets(element, kSnapshotSet);
}

void ZVideoSnapshotDataSource::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // Read before the sets are opened, in the order in which Save wrote them.
    DomUtils::ReadBool(element, kHasSensor, mHasSensor);
    OpenSets(element, kSnapshotSet);
}
