#include "Sources/ZVideoSnapshotDataSource.h"

#include "DataSets/ZVideoSnapshotSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Xml/DomUtils.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kSnapshotSet = QStringLiteral("VideoSnapshotSet");
const QString kHasSensor = QStringLiteral("VideoSnapshotHasSensor");

} // namespace

ZVideoSnapshotDataSource::ZVideoSnapshotDataSource(const ExperimentUID& id)
    : mSnapshotSets({[this](ZData::ZDataSetAddedEventArgs& args) { NotifyVideoSnapshotSetAdded(args); },
                     [this](ZData::ZDataSetDeletedEventArgs& args) { NotifyVideoSnapshotSetRemoved(args); },
                     [this](ZData::ZDataSetDeletedEventArgs& args) { RaiseVideoSnapshotSetRemovedEvent(args); },
                     [this](ZData::ZDataSetUndeletedEventArgs& args) { RaiseVideoSnapshotSetRecoveredEvent(args); },
                     [](ZVideoSnapshotSet& set, const ZVideoSnapshotSet& other) { set.KeepImagesOf(other); }})
{
    SetID(id);
    mBaseUnit = 0;
    mDefaultUnit = 0;
}

ZVideoSnapshotDataSource::ZVideoSnapshotDataSource(const ExperimentUID& id, bool withoutSensor)
    : ZVideoSnapshotDataSource(id)
{
    mHasSensor = !withoutSensor;
}

ZVideoSnapshotDataSource::~ZVideoSnapshotDataSource() { ClearVideoSnapshotSetList(); }

void ZVideoSnapshotDataSource::SetMeasurementName(const QString& name)
{
    if (name == mMeasurementName || !MeasurementNameChangedEvent.HasDelegates())
        return;
    ZData::ZNameChangedEventArgs args(mMeasurementName, name, 4);
    mMeasurementName = name;
    MeasurementNameChangedEvent.Raise(*Self(), args);
}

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

void ZVideoSnapshotDataSource::RaiseVideoSnapshotSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args)
{
    if (DataSetRecoveredEvent.HasDelegates())
        DataSetRecoveredEvent.Raise(*this, args);
    if (VideoDataSetRecoveredEvent.HasDelegates())
        VideoDataSetRecoveredEvent.Raise(*this, args);
}

// ---- lookups ----

ZVideoSnapshotSet* ZVideoSnapshotDataSource::GetVideoSnapshotSet(const ExperimentUID& id) const
{
    return mSnapshotSets.Find(id);
}

ZVideoSnapshotSet* ZVideoSnapshotDataSource::GetVideoSnapshotSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mSnapshotSets.Find(id);
}

ZData::IDataInfo* ZVideoSnapshotDataSource::GetDataInfo(const ExperimentUID& id) const { return GetVideoSnapshotSet(id); }

ZData::IDataInfo* ZVideoSnapshotDataSource::GetDataInfo(DataGroup group, unsigned int number) const
{
    return mSnapshotSets.AtGroup(group, number);
}

void ZVideoSnapshotDataSource::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const
{
    mSnapshotSets.OrderedInfos(sets);
}

ExperimentUID ZVideoSnapshotDataSource::GetLastVideoSnapshotSetID() const { return mSnapshotSets.LastID(); }

void ZVideoSnapshotDataSource::GetGroupedOrderedVideoSnapshotSetIDList(
    QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out, DataSetFilter filter) const
{
    mSnapshotSets.GroupedOrderedIDs(out, filter);
}

void ZVideoSnapshotDataSource::GetOrderedVideoSnapshotSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out,
                                                                       DataGroup group, DataSetFilter filter) const
{
    mSnapshotSets.OrderedIDsOfGroup(out, group, filter);
}

void ZVideoSnapshotDataSource::GetVideoSnapshotSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    mSnapshotSets.IDs(ids, filter);
}

// ---- set management ----

void ZVideoSnapshotDataSource::CreateVideoSnapshotSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddVideoSnapshotSetToList(new ZVideoSnapshotSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

bool ZVideoSnapshotDataSource::AddVideoSnapshotSetToList(ZVideoSnapshotSet* set) { return mSnapshotSets.Add(set); }

void ZVideoSnapshotDataSource::DeleteVideoSnapshotSetFromList(const ExperimentUID& id, bool keepForRecovery)
{
    mSnapshotSets.Delete(id, keepForRecovery);
}

void ZVideoSnapshotDataSource::RecoverDeletedVideoSnapshotSet(const ExperimentUID& id) { mSnapshotSets.Recover(id); }

void ZVideoSnapshotDataSource::ClearVideoSnapshotSetList() { mSnapshotSets.Clear(); }

// ---- binding ----

bool ZVideoSnapshotDataSource::ConnectToMeasurement(Zelka::IVideoMeasurement* measurement)
{
    if (!measurement || mVideoMeasurement || !mHasSensor)
        return false;
    mVideoMeasurement = measurement;
    mBaseUnit = measurement->GetUnitType();
    mDefaultUnit = measurement->GetUnitType();
    mGenericMeasurementType = measurement->GetGenericMeasurementType();
    mMeasurementName = measurement->GetMeasurementName();
    mLongName = mMeasurementName;
    return true;
}

Zelka::IVideoSensor* ZVideoSnapshotDataSource::GetVideoSensor() const
{
    return mVideoMeasurement ? mVideoMeasurement->GetVideoSensor() : nullptr;
}

bool ZVideoSnapshotDataSource::IsSensorConnected() const
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    return sensor && sensor->IsConnected();
}

// ---- recording ----

void ZVideoSnapshotDataSource::StartRecordingData(const ExperimentUID& runID, DataGroup group,
                                                  unsigned int groupNumber, ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (mHasSensor && (!sensor || !sensor->CanRecordVideo()))
        return;
    const bool prepared = mode == ZData::RecordingMode::Continuous || mode == ZData::RecordingMode::FastMonitor
        || mode == ZData::RecordingMode::PreStart;
    if (mHasSensor) {
        if (mode == ZData::RecordingMode::PreStart) {
            sensor->SetRecordingPaused(true);
            sensor->SetPreStartRecording(true);
        } else {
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
    if (mode != ZData::RecordingMode::PreStart && !AddVideoSnapshotSetToList(set))
        return;
    ZVideoSnapshotSet* previous = mSnapshotSets.Recording();
    if (previous && previous != set && !mSnapshotSets.IsListed(previous))
        mSnapshotSets.Discard(previous);
    mSnapshotSets.SetRecording(set);
}

void ZVideoSnapshotDataSource::StartKeepingData(double, bool, ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (mHasSensor && (!mVideoMeasurement || !sensor))
        return;
    if (mode != ZData::RecordingMode::Continuous && mode != ZData::RecordingMode::Manual)
        return;
    if (mHasSensor) {
        sensor->SetRecordingPaused(false);
        sensor->MarkKeepStart();
    }
    AddVideoSnapshotSetToList(mSnapshotSets.Recording());
}

void ZVideoSnapshotDataSource::StopRecordingData()
{
    ZVideoSnapshotSet* recording = mSnapshotSets.Recording();
    if (!recording)
        return;
    Zelka::IVideoSensor* sensor = mHasSensor ? GetVideoSensor() : nullptr;
    if (sensor)
        sensor->SetPreStartRecording(false);
    ZVideoSnapshotSet* listed = mSnapshotSets.Value(recording->GetSetID());
    if (sensor && listed) {
        listed->SetSyncOffset(sensor->GetSyncOffset());
        mSnapshotSets.SetRecording(nullptr);
        return;
    }
    if (!mSnapshotSets.IsListed(recording))
        mSnapshotSets.Discard(recording);
    mSnapshotSets.SetRecording(nullptr);
}

// ---- replay ----

void ZVideoSnapshotDataSource::StartDataReplay(const ExperimentUID& runID, ZData::IDataReplayControl* control)
{
    ZVideoSnapshotSet* set = mSnapshotSets.Value(runID);
    if (!set)
        return;
    mSnapshotSets.SetReplay(set);
    set->StartDataReplay(control);
}

void ZVideoSnapshotDataSource::StopDataReplay()
{
    ZVideoSnapshotSet* replay = mSnapshotSets.Replay();
    if (!replay)
        return;
    replay->StopDataReplay();
    mSnapshotSets.SetReplay(nullptr);
}

// ---- persistence ----

void ZVideoSnapshotDataSource::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    DomUtils::WriteBool(element, kHasSensor, mHasSensor);
    QList<ExperimentUID> ids;
    GetVideoSnapshotSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        QDomElement child = element.ownerDocument().createElement(kSnapshotSet);
        GetVideoSnapshotSet(id)->Save(child);
        element.appendChild(child);
    }
}

void ZVideoSnapshotDataSource::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    DomUtils::ReadBool(element, kHasSensor, mHasSensor);
    ClearVideoSnapshotSetList();
    for (QDomElement child = element.firstChildElement(kSnapshotSet); !child.isNull();
         child = child.nextSiblingElement(kSnapshotSet)) {
        auto* set = new ZVideoSnapshotSet(ZData::NullSetID, 0, ZData::DataParameter::DataGroup::Run, false, this);
        set->Open(child);
        AddVideoSnapshotSetToList(set);
    }
}
