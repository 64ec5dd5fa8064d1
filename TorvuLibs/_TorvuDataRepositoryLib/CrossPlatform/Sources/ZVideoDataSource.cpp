#include "Sources/ZVideoDataSource.h"

#include "DataSets/ZFileSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Zelka/IVideoMeasurement.h"
#include "Zelka/IVideoSensor.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kFileSet = QStringLiteral("FileSet");

bool Takes(ZData::DataSetFilter::Enum filter, const ExperimentUID& key, const ExperimentUID& ownID)
{
    return ((filter & ZData::DataSetFilter::NormalSets) && ownID != ZData::AutoSetID)
        || ((filter & ZData::DataSetFilter::AutomaticSet) && key == ZData::AutoSetID);
}

// A camera's extension is outside input: it may only be a plain suffix of the file name.
bool IsPlainSuffix(const QString& extension)
{
    return !extension.contains(QLatin1Char('/')) && !extension.contains(QLatin1Char('\\'))
        && !extension.contains(QLatin1String(".."));
}

} // namespace

ZVideoDataSource::ZVideoDataSource(const ExperimentUID& id)
{
    SetID(id);
    mBaseUnit = 0;
    mDefaultUnit = 0;
}

ZVideoDataSource::~ZVideoDataSource() { ClearFileSetList(); }

void ZVideoDataSource::SetMeasurementName(const QString& name)
{
    if (name == mMeasurementName || !MeasurementNameChangedEvent.HasDelegates())
        return;
    ZData::ZNameChangedEventArgs args(mMeasurementName, name, 4);
    mMeasurementName = name;
    MeasurementNameChangedEvent.Raise(*Self(), args);
}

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

ExperimentUID ZVideoDataSource::Resolve(const ExperimentUID& id) const
{
    return id == ZData::LatestDataSet ? GetLastFileSetID() : id;
}

ZFileSet* ZVideoDataSource::GetFileSet(const ExperimentUID& id) const { return mFileSets.value(Resolve(id)); }

ZFileSet* ZVideoDataSource::GetFileSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mFileSets.value(Resolve(id));
}

bool ZVideoDataSource::GetFileName(const ExperimentUID& id, QString& name) const
{
    const ZFileSet* set = GetFileSet(id);
    if (!set)
        return false;
    name = set->GetFileName();
    return true;
}

ZData::IDataInfo* ZVideoDataSource::GetDataInfo(const ExperimentUID& id) const { return GetFileSet(id); }

ZData::IDataInfo* ZVideoDataSource::GetDataInfo(DataGroup group, unsigned int number) const
{
    for (ZFileSet* set : mFileSets)
        if (set->GetDataGroup() == group && set->GetDataGroupNumber() == number)
            return set;
    return nullptr;
}

QMap<unsigned int, ExperimentUID> ZVideoDataSource::ByGroupNumber() const
{
    QMap<unsigned int, ExperimentUID> byNumber;
    for (auto it = mFileSets.cbegin(); it != mFileSets.cend(); ++it)
        byNumber.insert(it.value()->GetDataGroupNumber(), it.key());
    return byNumber;
}

void ZVideoDataSource::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const
{
    sets.clear();
    const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
    for (const ExperimentUID& id : byNumber)
        sets.append(mFileSets.value(id));
}

ExperimentUID ZVideoDataSource::GetLastFileSetID() const
{
    const QMap<unsigned int, ExperimentUID> byNumber = ByGroupNumber();
    return byNumber.isEmpty() ? ZData::NullSetID : byNumber.last();
}

void ZVideoDataSource::GetGroupedOrderedFileSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mFileSets.cbegin(); it != mFileSets.cend(); ++it)
        if (Takes(filter, it.key(), it.value()->GetSetID()))
            out[it.value()->GetDataGroup()].insert(it.value()->GetDataGroupNumber(), it.key());
}

void ZVideoDataSource::GetOrderedFileSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                                      DataSetFilter filter) const
{
    out.clear();
    for (auto it = mFileSets.cbegin(); it != mFileSets.cend(); ++it)
        if (it.value()->GetDataGroup() == group && Takes(filter, it.key(), it.value()->GetSetID()))
            out.insert(it.value()->GetDataGroupNumber(), it.key());
}

void ZVideoDataSource::GetFileSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    QMap<DataGroup, QMap<unsigned int, ExperimentUID>> grouped;
    GetGroupedOrderedFileSetIDList(grouped, filter);
    for (const QMap<unsigned int, ExperimentUID>& group : grouped)
        for (const ExperimentUID& id : group)
            ids.append(id);
}

// ---- set management ----

void ZVideoDataSource::CreateFileSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddFileSetToList(new ZFileSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

void ZVideoDataSource::DiscardUnlistedSet(ZFileSet* set)
{
    // A set under a taken identifier may name the listed set's file, which must stay.
    for (const ZFileSet* other : mFileSets)
        if (other->GetFileName() == set->GetFileName())
            set->DetachFile();
    for (const ZFileSet* other : mDeletedFileSets)
        if (other->GetFileName() == set->GetFileName())
            set->DetachFile();
    if (mRecordingSet == set)
        mRecordingSet = nullptr;
    delete set;
}

bool ZVideoDataSource::AddFileSetToList(ZFileSet* set)
{
    if (!set)
        return false;
    const ExperimentUID id = set->GetSetID();
    if (ZFileSet* listed = mFileSets.value(id)) {
        if (listed != set)
            DiscardUnlistedSet(set);
        return listed == set;
    }
    mFileSets.insert(id, set);
    ZData::ZDataSetAddedEventArgs args(id, set->GetDataGroup(), set->GetDataGroupNumber(),
                                       static_cast<ZData::IDataInfo*>(set));
    NotifyFileSetAdded(args);
    return true;
}

int ZVideoDataSource::FindIndexOfDeletedFileSet(const ExperimentUID& id) const
{
    for (int i = mDeletedFileSets.size() - 1; i >= 0; --i)
        if (mDeletedFileSets.at(i)->GetSetID() == id)
            return i;
    return -1;
}

ZFileSet* ZVideoDataSource::RemoveFileSetFromDeletedList(const ExperimentUID& id)
{
    const int index = FindIndexOfDeletedFileSet(id);
    return index < 0 ? nullptr : mDeletedFileSets.takeAt(index);
}

void ZVideoDataSource::DeleteFileSetFromList(const ExperimentUID& requested, bool keepForRecovery)
{
    const ExperimentUID id = Resolve(requested);
    if (ZFileSet* set = mFileSets.value(id)) {
        if (set == mRecordingSet)
            mRecordingSet = nullptr;
        if (set == mReplaySet)
            mReplaySet = nullptr;
        mFileSets.remove(id);
        if (keepForRecovery)
            mDeletedFileSets.append(set);
        ZData::ZDataSetDeletedEventArgs args(id, set, keepForRecovery);
        NotifyFileSetRemoved(args);
        if (!keepForRecovery)
            delete set;
        return;
    }
    if (keepForRecovery)
        return;
    if (ZFileSet* deleted = RemoveFileSetFromDeletedList(id)) {
        ZData::ZDataSetDeletedEventArgs args(id, deleted, false);
        RaiseFileSetRemovedEvent(args);
        delete deleted;
    }
}

void ZVideoDataSource::RecoverDeletedFileSet(const ExperimentUID& id)
{
    ZFileSet* recovered = RemoveFileSetFromDeletedList(id);
    if (!recovered)
        return;
    const bool listed = !mFileSets.contains(id);
    if (listed)
        mFileSets.insert(id, recovered);
    ZData::ZDataSetUndeletedEventArgs args(id, recovered);
    RaiseFileSetRecoveredEvent(args);
    // The identifier was listed again meanwhile: the listed set stays, the recovered one goes.
    if (!listed)
        DiscardUnlistedSet(recovered);
}

void ZVideoDataSource::ClearFileSetList()
{
    while (!mDeletedFileSets.isEmpty())
        DeleteFileSetFromList(mDeletedFileSets.last()->GetSetID(), false);
    QList<ExperimentUID> ids;
    GetFileSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids)
        DeleteFileSetFromList(id, false);
    // An unlisted recording set is the source's alone.
    if (mRecordingSet && !mFileSets.values().contains(mRecordingSet))
        delete mRecordingSet;
    mRecordingSet = nullptr;
}

// ---- binding ----

bool ZVideoDataSource::ConnectToMeasurement(Zelka::IVideoMeasurement* measurement)
{
    if (!measurement || mVideoMeasurement)
        return false;
    mVideoMeasurement = measurement;
    mBaseUnit = measurement->GetUnitType();
    mDefaultUnit = measurement->GetUnitType();
    mGenericMeasurementType = measurement->GetGenericMeasurementType();
    mMeasurementName = measurement->GetMeasurementName();
    mLongName = mMeasurementName;
    return true;
}

Zelka::IVideoSensor* ZVideoDataSource::GetVideoSensor() const
{
    return mVideoMeasurement ? mVideoMeasurement->GetVideoSensor() : nullptr;
}

bool ZVideoDataSource::IsSensorConnected() const
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    return sensor && sensor->IsConnected();
}

// ---- recording ----

void ZVideoDataSource::StartRecordingData(const ExperimentUID& runID, DataGroup group, unsigned int groupNumber,
                                          ZData::RecordingMode::Enum mode)
{
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (!sensor || !sensor->CanRecordVideo())
        return;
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
    if (IsPlainSuffix(extension))
        set->SetFileName(set->GetFileName() + extension);
    else
        qDebug().noquote() << QStringLiteral("Recording file extension refused: %1").arg(extension);
    const QString fileName = set->GetFileName();
    // A pre-start recording is listed once the data is kept.
    if (mode != ZData::RecordingMode::PreStart && !AddFileSetToList(set))
        return;
    // A previous unlisted recording set is not lost.
    if (mRecordingSet && mRecordingSet != set && !mFileSets.values().contains(mRecordingSet))
        DiscardUnlistedSet(mRecordingSet);
    mRecordingSet = set;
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
    AddFileSetToList(mRecordingSet);
}

void ZVideoDataSource::StopRecordingData()
{
    if (!mRecordingSet)
        return;
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (sensor)
        sensor->SetPreStartRecording(false);
    ZFileSet* listed = mFileSets.value(mRecordingSet->GetSetID());
    if (sensor && listed) {
        listed->SetSyncOffset(sensor->GetSyncOffset());
        mRecordingSet = nullptr;
        return;
    }
    if (!mFileSets.values().contains(mRecordingSet))
        DiscardUnlistedSet(mRecordingSet);
    mRecordingSet = nullptr;
}

// ---- replay ----

void ZVideoDataSource::StartDataReplay(const ExperimentUID& runID)
{
    if (ZFileSet* set = mFileSets.value(runID))
        mReplaySet = set;
}

// ---- persistence ----

void ZVideoDataSource::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    QList<ExperimentUID> ids;
    GetFileSetIDList(ids, ZData::DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        QDomElement child = element.ownerDocument().createElement(kFileSet);
        GetFileSet(id)->Save(child);
        element.appendChild(child);
    }
}

void ZVideoDataSource::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    ClearFileSetList();
    for (QDomElement child = element.firstChildElement(kFileSet); !child.isNull();
         child = child.nextSiblingElement(kFileSet)) {
        auto* set = new ZFileSet(ZData::NullSetID, 0, ZData::DataParameter::DataGroup::Run, false, this);
        set->Open(child);
        AddFileSetToList(set);
    }
}
