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

// A camera's extension is outside input: it may only be a plain suffix of the file name.
bool IsPlainSuffix(const QString& extension)
{
    return !extension.contains(QLatin1Char('/')) && !extension.contains(QLatin1Char('\\'))
        && !extension.contains(QLatin1String(".."));
}

} // namespace

ZVideoDataSource::ZVideoDataSource(const ExperimentUID& id)
    : mFileSets({[this](ZData::ZDataSetAddedEventArgs& args) { NotifyFileSetAdded(args); },
                 [this](ZData::ZDataSetDeletedEventArgs& args) { NotifyFileSetRemoved(args); },
                 [this](ZData::ZDataSetDeletedEventArgs& args) { RaiseFileSetRemovedEvent(args); },
                 [this](ZData::ZDataSetUndeletedEventArgs& args) { RaiseFileSetRecoveredEvent(args); },
                 // A set under a taken identifier may name the listed set's file, which must stay.
                 [](ZFileSet& set, const ZFileSet& other) {
                     if (other.GetFileName() == set.GetFileName())
                         set.DetachFile();
                 }})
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

ZFileSet* ZVideoDataSource::GetFileSet(const ExperimentUID& id) const { return mFileSets.Find(id); }

ZFileSet* ZVideoDataSource::GetFileSet(const ExperimentUID& id)
{
    if (id == ZData::NullSetID)
        return nullptr;
    return mFileSets.Find(id);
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
    return mFileSets.AtGroup(group, number);
}

void ZVideoDataSource::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter) const
{
    mFileSets.OrderedInfos(sets);
}

ExperimentUID ZVideoDataSource::GetLastFileSetID() const { return mFileSets.LastID(); }

void ZVideoDataSource::GetGroupedOrderedFileSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                                      DataSetFilter filter) const
{
    mFileSets.GroupedOrderedIDs(out, filter);
}

void ZVideoDataSource::GetOrderedFileSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                                      DataSetFilter filter) const
{
    mFileSets.OrderedIDsOfGroup(out, group, filter);
}

void ZVideoDataSource::GetFileSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    mFileSets.IDs(ids, filter);
}

// ---- set management ----

void ZVideoDataSource::CreateFileSet(ExperimentUID& id, unsigned int groupNumber)
{
    AddFileSetToList(new ZFileSet(id, groupNumber, ZData::DataParameter::DataGroup::Run, false, this));
}

bool ZVideoDataSource::AddFileSetToList(ZFileSet* set) { return mFileSets.Add(set); }

void ZVideoDataSource::DeleteFileSetFromList(const ExperimentUID& id, bool keepForRecovery)
{
    mFileSets.Delete(id, keepForRecovery);
}

void ZVideoDataSource::RecoverDeletedFileSet(const ExperimentUID& id) { mFileSets.Recover(id); }

void ZVideoDataSource::ClearFileSetList() { mFileSets.Clear(); }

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
    ZFileSet* previous = mFileSets.Recording();
    if (previous && previous != set && !mFileSets.IsListed(previous))
        mFileSets.Discard(previous);
    mFileSets.SetRecording(set);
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
    AddFileSetToList(mFileSets.Recording());
}

void ZVideoDataSource::StopRecordingData()
{
    ZFileSet* recording = mFileSets.Recording();
    if (!recording)
        return;
    Zelka::IVideoSensor* sensor = GetVideoSensor();
    if (sensor)
        sensor->SetPreStartRecording(false);
    ZFileSet* listed = mFileSets.Value(recording->GetSetID());
    if (sensor && listed) {
        listed->SetSyncOffset(sensor->GetSyncOffset());
        mFileSets.SetRecording(nullptr);
        return;
    }
    if (!mFileSets.IsListed(recording))
        mFileSets.Discard(recording);
    mFileSets.SetRecording(nullptr);
}

// ---- replay ----

void ZVideoDataSource::StartDataReplay(const ExperimentUID& runID)
{
    if (ZFileSet* set = mFileSets.Value(runID))
        mFileSets.SetReplay(set);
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
