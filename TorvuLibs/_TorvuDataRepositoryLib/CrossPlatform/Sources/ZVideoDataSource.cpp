/*
 * Keeps the video file sets of a camera, one per recorded run, and drives the camera's sensor
 * while a run is recorded. StartRecordingData sets the sensor's pause state, builds the set with
 * its file name, lists it and starts the sensor writing. In pre-start mode the listing waits until
 * StartKeepingData, which finds the set through mSets.Recording(). The list reports additions,
 * removals and recoveries through the callbacks given in the constructor, and these end in the
 * three VideoDataSet events.
 */
#include "Sources/ZVideoDataSource.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDebug>
#include <QDomElement>

namespace {

// Save and Open share this name, so a new spelling would no longer match what saved documents
// hold.
const QString kFileSet = QStringLiteral("FileSet");

// A camera's extension is outside input: it may only be a plain suffix of the file name.
bool IsPlainSuffix(const QString& extension)
{
    // An extension such as ".avi" passes, and so does an empty one; "/../x" fails, since it could
    // lead the recording out of its folder.
    return !extension.contains(QLatin1Char('/')) && !extension.contains(QLatin1Char('\\'))
        && !extension.contains(QLatin1String(".."));
}

} // namespace

ZVideoDataSource::ZVideoDataSource(const ExperimentUID& id)
    : ZCameraDataSourceOf(id, {[this](ZData::ZDataSetAddedEventArgs& args) { NotifyFileSetAdded(args); },
                               [this](ZData::ZDataSetDeletedEventArgs& args) { NotifyFileSetRemoved(args); },
                               [this](ZData::ZDataSetDeletedEventArgs& args) { RaiseFileSetRemovedEvent(args); },
                               [this](ZData::ZDataSetUndeletedEventArgs& args) { RaiseFileSetRecoveredEvent(args); },
                               // A set under a taken identifier may name the listed set's file, which must stay.
                               [](ZFileSet& set, const ZFileSet& other) {
                                   if (other.GetFileName() == set.GetFileName())
                                       set.DetachFile();
                               }})
{
}

// The callbacks call into this object, so the list is emptied here, before the base destructors
// run.
ZVideoDataSource::~ZVideoDataSource() { ClearFileSetList(); }

// ---- events ----

void ZVideoDataSource::NotifyFileSetAdded(ZData::ZDataSetAddedEventArgs& args) { RaiseFileSetAddedEvent(args); }

void ZVideoDataSource::NotifyFileSetRemoved(ZData::ZDataSetDeletedEventArgs& args)
{
    RaiseFileSetRemovedEvent(args);
}

void ZVideoDataSource::RaiseFileSetAddedEvent(ZData::ZDataSetAddedEventArgs& args)
{
    if (VideoDataSetAddedEvent.HasDelegates())
        VideoDataSetAddedEvent.Raise(*this, args);
}

void ZVideoDataSource::RaiseFileSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args)
{
    if (VideoDataSetRemovedEvent.HasDelegates())
        VideoDataSetRemovedEvent.Raise(*this, args);
}

void ZVideoDataSource::RaiseFileSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args)
{
    if (VideoDataSetRecoveredEvent.HasDelegates())
        VideoDataSetRecoveredEvent.Raise(*this, args);
}

// ---- lookups ----

ZFileSet* ZVideoDataSource::GetFileSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mSets.Find(id);
}

// Read by the tests; the core never asks.
bool ZVideoDataSource::GetFileName(const ExperimentUID& id, QString& name) const
{
    // The caller's name keeps its old content when no set is found.
    const ZFileSet* set = GetFileSet(id);
    if (!set)
        return false;
    name = set->GetFileName();
    return true;
}

void ZVideoDataSource::CreateFileSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddFileSetToList(new ZFileSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

// ---- recording ----

void ZVideoDataSource::StartRecordingData(const ExperimentUID& runID, DataGroup group, unsigned int groupNumber,
                                          ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (!sensor || !sensor->CanRecordVideo())
        return;
    // Only the first three modes go on to make a set; any other, Manual for example, pauses the
    // sensor and ends here.
    switch (mode) {
    case ZData::RecordingMode::Continuous:
    case ZData::RecordingMode::FastMonitor:
        sensor->SetRecordingPaused(false);
        break;
    case ZData::RecordingMode::PreStart:
        sensor->SetRecordingPaused(true);
        sensor->SetPreStartRecording(true);
        break;
    default:
        sensor->SetRecordingPaused(true);
        return;
    }
    sensor = GetVideoSensor();
    if (!sensor || !sensor->IsConnected())
        return;
    auto* set = new ZFileSet(runID, groupNumber, group, true, this);
    const QString extension = sensor->GetRecordingFileExtension();
    // A refused extension does not stop the recording: the file name stays as the set made it.
    if (IsPlainSuffix(extension))
        set->SetFileName(set->GetFileName() + extension);
    else
        qDebug().noquote() << QStringLiteral("Recording file extension refused: %1").arg(extension);
    const QString fileName = set->GetFileName();
    // A pre-start recording is listed once the data is kept.
    if (mode != ZData::RecordingMode::PreStart && !AddFileSetToList(set))
        return;
    // A previous unlisted recording set is not lost.
    ZFileSet* previous = mSets.Recording();
    // A listed set stays with the list; one left over from a pre-start recording that was never
    // kept is discarded.
    if (previous && previous != set && !mSets.IsListed(previous))
        mSets.Discard(previous);
    // Registered before the sensor starts, so that mSets.Recording() already answers with this set
    // once the file is being written.
    mSets.SetRecording(set);
    sensor->StartRecordingToFile(fileName);
}

void ZVideoDataSource::StartKeepingData(double, bool, ZData::RecordingMode::Enum mode)
{
    if (!mVideoMeasurement)
        return;
    if (mode != ZData::RecordingMode::Continuous && mode != ZData::RecordingMode::Manual)
        return;
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (!sensor)
        return;
    sensor->SetRecordingPaused(false);
    sensor->MarkKeepStart();
    // Lists a pre-start set, which StartRecordingData had left unlisted.
    AddFileSetToList(mSets.Recording());
}

// ---- persistence ----

void ZVideoDataSource::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    SaveSets(element, kFileSet);
}

void ZVideoDataSource::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    OpenSets(element, kFileSet);
}
