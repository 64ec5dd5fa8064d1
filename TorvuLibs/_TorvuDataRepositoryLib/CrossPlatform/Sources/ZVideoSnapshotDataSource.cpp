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

bool Takes(ZData::DataSetFilter::Enum filter, const ExperimentUID& key, const ExperimentUID& ownID)
{
    return ((filter & ZData::DataSetFilter::NormalSets) && ownID != ZData::AutoSetID)
        || ((filter & ZData::DataSetFilter::AutomaticSet) && key == ZData::AutoSetID);
}

} // namespace

ZVideoSnapshotDataSource::ZVideoSnapshotDataSource(const ExperimentUID& id)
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

ExperimentUID ZVideoSnapshotDataSource::Resolve(const ExperimentUID& id) const
{
    return id == ZData::LatestDataSet ? GetLastVideoSnapshotSetID() : id;
}

ZVideoSnapshotSet* ZVideoSnapshotDataSource::GetVideoSnapshotSet(const ExperimentUID& id) const { return mSnapshotSets.value(Resolve(id)); }

ZVideoSnapshotSet* ZVideoSnapshotDataSource::GetVideoSnapshotSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mSnapshotSets.value(Resolve(id));
}

ZData::IDataInfo* ZVideoSnapshotDataSource::GetDataInfo(const ExperimentUID& id) const { return GetVideoSnapshotSet(id); }

ZData::IDataInfo* ZVideoSnapshotDataSource::GetDataInfo(DataGroup group, unsigned int number) const
{
    for (ZVideoSnapshotSet* set : mSnapshotSets)
        if (set->GetDataGroup() == group && set->GetDataGroupNumber() == number)
            return set;
    return nullptr;
}

QMap<unsigned int, ExperimentUID> ZVideoSnapshotDataSource::ByGroupNumber() const
{
    QMap<unsigned int, ExperimentUID> byNumber;
    for (auto it = mSnapshotSets.cbegin(); it != mSnapshotSets.cend(); ++it)
        byNumber.insert(it.value()->GetDataGroupNumber(), it.key());
    return byNumber;
}

void ZVideoSnapshotDataSource::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const
{
    sets.clear();
    const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
    for (const ExperimentUID& id : byNumber)
        sets.append(mSnapshotSets.value(id));
}

ExperimentUID ZVideoSnapshotDataSource::GetLastVideoSnapshotSetID() const
{
    const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
    return byNumber.isEmpty() ? ZData::NullSetID : byNumber.last();
}

void ZVideoSnapshotDataSource::GetGroupedOrderedVideoSnapshotSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mSnapshotSets.cbegin(); it != mSnapshotSets.cend(); ++it)
        if (Takes(filter, it.key(), it.value()->GetSetID()))
            out[it.value()->GetDataGroup()].insert(it.value()->GetDataGroupNumber(), it.key());
}

void ZVideoSnapshotDataSource::GetOrderedVideoSnapshotSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mSnapshotSets.cbegin(); it != mSnapshotSets.cend(); ++it)
        if (it.value()->GetDataGroup() == group && Takes(filter, it.key(), it.value()->GetSetID()))
            out.insert(it.value()->GetDataGroupNumber(), it.key());
}

void ZVideoSnapshotDataSource::GetVideoSnapshotSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    QMap<DataGroup, QMap<unsigned int, ExperimentUID>> grouped;
    GetGroupedOrderedVideoSnapshotSetIDList(grouped, filter);
    for (const QMap<unsigned int, ExperimentUID>& group : grouped)
        for (const ExperimentUID& id : group)
            ids.append(id);
}

// ---- set management ----

void ZVideoSnapshotDataSource::CreateVideoSnapshotSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddVideoSnapshotSetToList(new ZVideoSnapshotSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

void ZVideoSnapshotDataSource::DiscardUnlistedSet(ZVideoSnapshotSet* set)
{
    // A set under a taken identifier may name the images of the others, which must stay.
    for (const ZVideoSnapshotSet* other : mSnapshotSets)
        set->KeepImagesOf(*other);
    for (const ZVideoSnapshotSet* other : mDeletedSnapshotSets)
        set->KeepImagesOf(*other);
    if (mReplaySet == set)
        mReplaySet = nullptr;
    if (mRecordingSet == set)
        mRecordingSet = nullptr;
    delete set;
}

bool ZVideoSnapshotDataSource::AddVideoSnapshotSetToList(ZVideoSnapshotSet* set)
{
    if (!set)
        return false;
    const ExperimentUID id = set->GetSetID();
    if (ZVideoSnapshotSet* listed = mSnapshotSets.value(id)) {
        if (listed != set)
            DiscardUnlistedSet(set);
        return listed == set;
    }
    mSnapshotSets.insert(id, set);
    ZData::ZDataSetAddedEventArgs args(id, set->GetDataGroup(), set->GetDataGroupNumber(),
                                       static_cast<ZData::IDataInfo*>(set));
    NotifyVideoSnapshotSetAdded(args);
    return true;
}

int ZVideoSnapshotDataSource::FindIndexOfDeletedVideoSnapshotSet(const ExperimentUID& id) const
{
    for (int i = mDeletedSnapshotSets.size() - 1; i >= 0; --i)
        if (mDeletedSnapshotSets.at(i)->GetSetID() == id)
            return i;
    return -1;
}

ZVideoSnapshotSet* ZVideoSnapshotDataSource::RemoveVideoSnapshotSetFromDeletedList(const ExperimentUID& id)
{
    const int index = FindIndexOfDeletedVideoSnapshotSet(id);
    return index < 0 ? nullptr : mDeletedSnapshotSets.takeAt(index);
}

void ZVideoSnapshotDataSource::DeleteVideoSnapshotSetFromList(const ExperimentUID& requested, bool keepForRecovery)
{
    const ExperimentUID id = Resolve(requested);
    if (ZVideoSnapshotSet* set = mSnapshotSets.value(id)) {
        if (set == mRecordingSet)
            mRecordingSet = nullptr;
        if (set == mReplaySet)
            mReplaySet = nullptr;
        mSnapshotSets.remove(id);
        if (keepForRecovery)
            mDeletedSnapshotSets.append(set);
        ZData::ZDataSetDeletedEventArgs args(id, set, keepForRecovery);
        NotifyVideoSnapshotSetRemoved(args);
        if (!keepForRecovery)
            delete set;
        return;
    }
    if (keepForRecovery)
        return;
    if (ZVideoSnapshotSet* deleted = RemoveVideoSnapshotSetFromDeletedList(id)) {
        ZData::ZDataSetDeletedEventArgs args(id, deleted, false);
        RaiseVideoSnapshotSetRemovedEvent(args);
        delete deleted;
    }
}

void ZVideoSnapshotDataSource::RecoverDeletedVideoSnapshotSet(const ExperimentUID& id)
{
    ZVideoSnapshotSet* recovered = RemoveVideoSnapshotSetFromDeletedList(id);
    if (!recovered)
        return;
    const bool listed = !mSnapshotSets.contains(id);
    if (listed)
        mSnapshotSets.insert(id, recovered);
    ZData::ZDataSetUndeletedEventArgs args(id, recovered);
    RaiseVideoSnapshotSetRecoveredEvent(args);
    // The identifier was listed again meanwhile: the listed set stays, the recovered one goes.
    if (!listed)
        DiscardUnlistedSet(recovered);
}

void ZVideoSnapshotDataSource::ClearVideoSnapshotSetList()
{
    while (!mDeletedSnapshotSets.isEmpty())
        DeleteVideoSnapshotSetFromList(mDeletedSnapshotSets.last()->GetSetID(), false);
    QList<ExperimentUID> ids;
    GetVideoSnapshotSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids)
        DeleteVideoSnapshotSetFromList(id, false);
    // An unlisted recording set is the source's alone.
    if (mRecordingSet && !mSnapshotSets.values().contains(mRecordingSet))
        delete mRecordingSet;
    mRecordingSet = nullptr;
}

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
    if (mRecordingSet && mRecordingSet != set && !mSnapshotSets.values().contains(mRecordingSet))
        DiscardUnlistedSet(mRecordingSet);
    mRecordingSet = set;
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
    AddVideoSnapshotSetToList(mRecordingSet);
}

void ZVideoSnapshotDataSource::StopRecordingData()
{
    if (!mRecordingSet)
        return;
    Zelka::IVideoSensor* sensor = mHasSensor ? GetVideoSensor() : nullptr;
    if (sensor)
        sensor->SetPreStartRecording(false);
    ZVideoSnapshotSet* listed = mSnapshotSets.value(mRecordingSet->GetSetID());
    if (sensor && listed) {
        listed->SetSyncOffset(sensor->GetSyncOffset());
        mRecordingSet = nullptr;
        return;
    }
    if (!mSnapshotSets.values().contains(mRecordingSet))
        DiscardUnlistedSet(mRecordingSet);
    mRecordingSet = nullptr;
}

// ---- replay ----

void ZVideoSnapshotDataSource::StartDataReplay(const ExperimentUID& runID, ZData::IDataReplayControl* control)
{
    ZVideoSnapshotSet* set = mSnapshotSets.value(runID);
    if (!set)
        return;
    mReplaySet = set;
    set->StartDataReplay(control);
}

void ZVideoSnapshotDataSource::StopDataReplay()
{
    if (!mReplaySet)
        return;
    mReplaySet->StopDataReplay();
    mReplaySet = nullptr;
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
