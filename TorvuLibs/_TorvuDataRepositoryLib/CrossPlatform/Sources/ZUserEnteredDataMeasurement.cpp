/*
 * Keeps the data sets of a column whose values are typed in or written by the program, and numbers
 * them by run or by a counter of the column. _CreateDataSet picks the identifier, builds the
 * storage and lists the set; deletion and recovery work on that list, on mNextSetNumber and on the
 * tracking records. A set made ahead of its run is handed out under a tracking identifier, which
 * the lookups translate through GetValidSystemID. A Mixed column also listens to its sets, so
 * creating, deleting, recovering and retyping must keep the subscriptions in step.
 */
#include "Sources/ZUserEnteredDataMeasurement.h"

#include "Adapters/ZDataSetAdapter.h"
#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"

#include <QVariant>

// CheckRunParameters puts the set's number in place of %1, so set 3 gives "!Run 3!". A replacement
// text without %1 would give the same name to each run.
QString ZUserEnteredDataMeasurement::sDefaultRunFormatString = QStringLiteral("!Run %1!");

namespace {

using Group = ZData::DataParameter::DataGroup;
using ValuesDelegate = ZTwoArgDelegate<ZUserEnteredDataMeasurement, ZUserEnteredDataMeasurement, ZDataSet&,
                                       ZData::ZDataChangedEventArgs&>;

// The sets of one column are compared with this epsilon (the resolution over ten).
constexpr double kEpsilon = ZData::MaxMeasurementResolution / 10.0;

// Set identifiers and tracking identifiers are drawn from the same manager, which is why one
// lookup can accept either kind.
ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// A storage type that is neither String nor Numeric makes the column Mixed, which turns on the
// watching of its values.
ZData::DataType::Enum DataTypeOfBuffer(ZData::BufferStorageType::Enum type)
{
    if (type == ZData::BufferStorageType::String)
        return ZData::DataType::Text;
    if (type == ZData::BufferStorageType::Numeric)
        return ZData::DataType::Numeric;
    return ZData::DataType::Mixed;
}

// Decides whether _DeleteUEDDataSet makes a replacement: a reason other than these two counts as
// the system's deletion, and the typed values live on in a new set.
bool IsUserDeletion(ZData::DeleteRunReason::Enum reason)
{
    return reason == ZData::DeleteRunReason::UserDeletedRun || reason == ZData::DeleteRunReason::UserDeletedAllRuns;
}

} // namespace

// ---- construction ----

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const ExperimentUID& id,
                                                         ZData::BufferStorageType::Enum bufferType,
                                                         ZData::IndependentVariableType::Enum independentType,
                                                         bool trackRuns, bool saveFlag)
    : ZDataMeasurementInterfaceOf(id)
{
    mConfiguredDataType = DataTypeOfBuffer(bufferType);
    mBufferStorageType = bufferType;
    mIndependentVariableType = independentType;
    mNaturalIndependentVariableType = IndependentType(2);
    // InitializeWithID must run before SetDataSetsTrackRuns. It resets the group to
    // UserEnteredData and the counter to 1, so in the other order a column that tracks runs would
    // lose its Run group.
    InitializeWithID(id);
    mSave = saveFlag;
    // Tracking is switched on last because it can create sets at once for the runs that exist, and
    // these need the storage type, the independent type and the data type set above.
    if (trackRuns)
        SetDataSetsTrackRuns(true);
}

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                                         ZData::IndependentVariableType::Enum independentType,
                                                         bool trackRuns)
    : ZUserEnteredDataMeasurement(id, dataType, independentType, IndependentType(2), trackRuns)
{
}

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                                         ZData::IndependentVariableType::Enum independentType,
                                                         ZData::IndependentVariableType::Enum naturalType,
                                                         bool trackRuns)
    : ZDataMeasurementInterfaceOf(id)
{
    mConfiguredDataType = dataType;
    // Values are stored as texts here whatever data type is asked for, even Numeric; only the
    // constructor that takes a buffer type can choose numeric storage.
    mBufferStorageType = ZData::BufferStorageType::String;
    mIndependentVariableType = independentType;
    mNaturalIndependentVariableType = naturalType;
    InitializeWithID(id);
    if (trackRuns)
        SetDataSetsTrackRuns(true);
}

ZUserEnteredDataMeasurement::ZUserEnteredDataMeasurement() : ZDataMeasurementInterfaceOf(ZData::NullDataSourceID)
{
    // InitializeWithID is not called, so mNextSetNumber stays 0 and no number formatter is set up
    // at this point.
    mDataGroup = Group::UserEnteredData;
}

void ZUserEnteredDataMeasurement::InitializeWithID(const ExperimentUID&)
{
    mDataGroup = Group::UserEnteredData;
    mAutoDetectNumberFormat = true;
    mNextSetNumber = 1;
    // An empty Mixed column answers with this value from GetDataType, so it reports None until a
    // type has been evaluated.
    mLastEvaluatedType = ZData::DataType::None;
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(1);
    formatter.SetFixedPrecision(0);
    mNumberFormatter = formatter;
}

ZUserEnteredDataMeasurement::~ZUserEnteredDataMeasurement()
{
    // Removals are told at once.
    mEventFiringSuspended = false;
    // The handlers are removed while the sets are still listed, because the disconnection finds
    // them through the list that ClearDataSetList empties next.
    if (mConfiguredDataType == ZData::DataType::Mixed)
        DisconnectDataNotificationHandlers();
    ClearDataSetList();
    QList<PreCreatedDataSetTracking*> records;
    {
        // The records are swapped into a local list under the lock and freed after it is released.
        // A reader that comes later finds an empty list, not pointers to freed records.
        ZWriteLocker lock(&mTrackingLock);
        records.swap(mTrackingRecords);
    }
    qDeleteAll(records);
}

// ---- answers ----

ZData::DataParameter::DataGroup::Enum ZUserEnteredDataMeasurement::GetDataGroup() const
{
    return mCreationFollowsRuns ? Group::Run : Group::UserEnteredData;
}

double ZUserEnteredDataMeasurement::GetResolution() const
{
    return mConfiguredDataType == ZData::DataType::Numeric ? ZData::MaxMeasurementResolution : 0.0;
}

// A fixed type is returned as it is. For a Mixed column one known set with text makes the whole
// column Text; without one, having data means Numeric; without data the last evaluated type
// stands.
ZData::DataType::Enum ZUserEnteredDataMeasurement::GetDataType() const
{
    if (mConfiguredDataType != ZData::DataType::Mixed)
        return mConfiguredDataType;
    if (mFirstTextDataSetID != ZData::NullSetID)
        return ZData::DataType::Text;
    if (HasData())
        return ZData::DataType::Numeric;
    return mLastEvaluatedType;
}

// ---- identifiers ----

ExperimentUID ZUserEnteredDataMeasurement::FindSystemIDFromTrackingID(const ExperimentUID& id) const
{
    ZReadLocker lock(&mTrackingLock);
    for (const PreCreatedDataSetTracking* record : mTrackingRecords)
        if (!record->mDeleted && record->mTrackingID == id)
            return record->mSystemID;
    return ZData::NullSetID;
}

ExperimentUID ZUserEnteredDataMeasurement::FindSystemIDFromTrackingIDDeleted(const ExperimentUID& id) const
{
    ZReadLocker lock(&mTrackingLock);
    for (const PreCreatedDataSetTracking* record : mTrackingRecords)
        if (record->mDeleted && record->mTrackingID == id)
            return record->mSystemID;
    return ZData::NullSetID;
}

// An identifier that no live record knows is returned unchanged. That lets the lookups below take
// a set's own identifier as well as a tracking identifier.
ExperimentUID ZUserEnteredDataMeasurement::GetValidSystemID(const ExperimentUID& id) const
{
    const ExperimentUID system = FindSystemIDFromTrackingID(id);
    return system == ZData::NullSetID ? id : system;
}

ZData::IDataRead* ZUserEnteredDataMeasurement::GetData(const ExperimentUID& id) const
{
    return ZDataMeasurement::GetData(GetValidSystemID(id));
}

ZData::IDataEdit* ZUserEnteredDataMeasurement::GetDataEdit(const ExperimentUID& id)
{
    // The base class lookup is named outright because the identifier is already translated; the
    // override would search the records a second time.
    ZDataSet* set = ZDataMeasurement::GetDataSet(GetValidSystemID(id));
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

ZData::IDataInfo* ZUserEnteredDataMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    return ZDataMeasurement::GetDataInfo(GetValidSystemID(id));
}

ZData::IDataInfo* ZUserEnteredDataMeasurement::GetDeletedDataInfo(const ExperimentUID& id) const
{
    return ZDataMeasurement::GetDeletedDataInfo(GetValidSystemID(id));
}

ZDataSet* ZUserEnteredDataMeasurement::GetDataSet(const ExperimentUID& id) const
{
    return ZDataMeasurement::GetDataSet(GetValidSystemID(id));
}

ZDataAdapter* ZUserEnteredDataMeasurement::GetDataSetAdapter(const ExperimentUID& id)
{
    return ZDataMeasurement::GetDataSetAdapter(GetValidSystemID(id));
}

// ---- making sets ----

ZDataSet* ZUserEnteredDataMeasurement::_CreateDataSet(DataGroup group, unsigned int number, const QString& name,
                                                      const ExperimentUID& source, ExperimentUID& id)
{
    QString setName = name;
    // The name may be a pattern: "Set %1" with number 4 becomes "Set 4". A name without %1 is
    // kept.
    if (!setName.isEmpty() && setName.contains(QLatin1String("%1")))
        setName.replace(QLatin1String("%1"), QString::number(number));

    ExperimentUID setID = id;
    // An identifier given by the caller wins. Otherwise a column that follows runs takes the
    // identifier of the run with this number, so that its set is found under the run's key. If no
    // such run exists, a new identifier is made and a run row is prepared for it.
    if (setID.isNull()) {
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        if (mCreationFollowsRuns && parameters && parameters->RunParameterSetExists(number)) {
            setID = parameters->GetUniqueRunGroupID(number);
        } else {
            setID = NewID();
            if (mCreationFollowsRuns)
                if (ZDataRepository* repository = ZDataRepository::Instance())
                    repository->PrepareNewRunParameters(setID, number, setName);
        }
    }

    // An index axis gets index storage; the other independent types get a numeric buffer of their
    // own to hold the axis values.
    IDataStorage* independent = mIndependentVariableType == IndependentType(2)
        ? ZDataRepository::CreateIndexDataStorage()
        : ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0, kEpsilon, false, false);
    // A storage type that is neither numbers nor texts keeps texts, which hold any value.
    const ZData::BufferStorageType::Enum dependentType = mBufferStorageType == ZData::BufferStorageType::Numeric
        ? ZData::BufferStorageType::Numeric
        : ZData::BufferStorageType::String;
    IDataStorage* dependent = ZDataRepository::CreateBufferDataStorage(dependentType, 0, kEpsilon, false, false);
    auto* set = new ZDataSet(setID, number, group, false, mIndependentVariableType, independent, dependent, this);
    // Sets that follow runs are named by their run.
    if (!mCreationFollowsRuns)
        set->SetName(setName);
    AddDataSetToList(set);
    // The subscription is made before the copy below, so changes that the copy announces reach
    // OnDataValuesHaveChanged too.
    if (mConfiguredDataType == ZData::DataType::Mixed)
        SubscribeToValues(set, true);
    // The source must still be in the list when its values are copied. If it is not found, the new
    // set simply stays empty.
    if (source != ZData::NullSetID)
        if (ZDataSet* original = ZDataMeasurement::GetDataSet(source))
            set->CopyDataSet(*original, setID, false, false, false);
    // The identifier is written back so that a caller who passed a null one learns which was
    // chosen.
    id = setID;
    return set;
}

// The id parameter changes its meaning on the way: it goes in as the set's own identifier, or
// null, and comes out as the tracking identifier. A caller that needs the set itself should use
// the returned pointer.
ZDataSet* ZUserEnteredDataMeasurement::_CreateDataSetWithTracking(DataGroup group, unsigned int number,
                                                                  const QString& name, const ExperimentUID& source,
                                                                  ExperimentUID& id)
{
    ZDataSet* set = _CreateDataSet(group, number, name, source, id);
    auto* record = new PreCreatedDataSetTracking;
    record->mTrackingID = NewID();
    record->mSystemID = set->GetSetID();
    record->mName = set->GetName();
    {
        // The record is filled before it is appended, so readers never meet a half-written one,
        // and the lock covers just the append.
        ZWriteLocker lock(&mTrackingLock);
        mTrackingRecords.append(record);
    }
    id = record->mTrackingID;
    return set;
}

unsigned int ZUserEnteredDataMeasurement::GetNextRunNumber(ExperimentUID& prior) const
{
    // The map is sorted by run number, so its last entry is the highest run. With runs 1, 2 and 5
    // the result is 6 and prior is the set of run 5; gaps are not filled. Without runs the answer
    // is 1 and prior is NullSetID.
    QMap<unsigned int, ExperimentUID> ordered;
    GetOrderedDataSetIDListOfGroup(
        ordered, Group::Run, DataSetFilter(ZData::DataSetFilter::NormalSets | ZData::DataSetFilter::ExcludeMonitorRun));
    if (ordered.isEmpty()) {
        prior = ZData::NullSetID;
        return 1;
    }
    prior = ordered.last();
    return ordered.lastKey() + 1;
}

void ZUserEnteredDataMeasurement::CreateUEDDataSet(ExperimentUID& id, const QString& name)
{
    id = ZData::NullSetID;
    const DataGroup group = DataGroup(mDataGroup);
    if (mCreationFollowsRuns) {
        ExperimentUID prior;
        const unsigned int number = GetNextRunNumber(prior);
        _CreateDataSetWithTracking(group, number, name, mNewSetCopiesPrior ? prior : ZData::NullSetID, id);
        return;
    }
    // The counter holds the next free number, so the first set after InitializeWithID gets 1 and
    // leaves 2 behind.
    const unsigned int number = mNextSetNumber++;
    _CreateDataSet(group, number, name, ZData::NullSetID, id);
}

void ZUserEnteredDataMeasurement::CreateUEDDataSet(ExperimentUID& id, const QString& name, unsigned int number)
{
    // Cleared first, so a caller that still finds NullSetID afterwards knows that no set was made,
    // for example because the number was taken.
    id = ZData::NullSetID;
    const DataGroup group = DataGroup(mDataGroup);
    if (group != Group::Run) {
        if (DataSetsTrackRuns() || ZDataMeasurement::GetDataSet(group, number))
            return;
        // With the identifier made here, _CreateDataSet skips its search for a run and uses it as
        // given.
        id = NewID();
        _CreateDataSet(group, number, name, ZData::NullSetID, id);
        return;
    }
    if (!mCreationFollowsRuns || ZDataMeasurement::GetDataSet(group, number))
        return;
    // Which earlier set a later run's set would copy is not settled: it starts empty.
    _CreateDataSetWithTracking(group, number, name, ZData::NullSetID, id);
}

// ---- collection ----

void ZUserEnteredDataMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                                      ZData::RecordingMode::Enum mode, double countdownTime,
                                                      bool countdown, double stopTime, bool live)
{
    // A column with its own numbering takes no part in recording, and the base class is not told
    // of the start either.
    if (!mCreationFollowsRuns)
        return;
    ZDataMeasurement::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime, live);
    if (!ZDataMeasurement::GetDataSet(id)) {
        // A set made in advance for this run number under an identifier of its own.
        ZDataSet* existing = ZDataMeasurement::GetDataSet(group, number);
        const ExperimentUID existingID = existing ? existing->GetSetID() : ZData::NullSetID;
        // The source is looked up while the set made in advance is still listed, so if that is the
        // latest set of the group its typed values are carried into the run's set.
        const ExperimentUID source = mNewSetCopiesPrior ? GetLatestDataSetID(group) : ZData::NullSetID;
        ExperimentUID runID = id;
        _CreateDataSet(group, number, QString(), source, runID);
        // The old set goes only after the copy is made. The reason given is a user deletion,
        // because any system reason would make _DeleteUEDDataSet create yet another replacement.
        if (existing)
            _DeleteUEDDataSet(existingID, false, ZData::DeleteRunReason::UserDeletedRun);
    }
    mCurrentDataSet = ZDataMeasurement::GetDataSet(id);
}

void ZUserEnteredDataMeasurement::StopCollectingData(double stopTime)
{
    // The pointer is cleared before the base class runs, so its stop finds no current set for this
    // column.
    mCurrentDataSet = nullptr;
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZUserEnteredDataMeasurement::StartCollectingRemoteData(const ExperimentUID& id, DataGroup group,
                                                            unsigned int number, ZData::RecordingMode::Enum mode)
{
    StartCollectingData(id, group, number, mode, 0.0, false, 0.0, true);
}

// No stop time comes with a remote stop, so the largest time value is passed in its place.
void ZUserEnteredDataMeasurement::StopCollectinRemoteData() { StopCollectingData(ZData::MaxTimeValue); }

// ---- deletion and recovery ----

void ZUserEnteredDataMeasurement::_DeleteUEDDataSet(const ExperimentUID& sys, bool keep,
                                                    ZData::DeleteRunReason::Enum reason)
{
    ZDataSet* set = ZDataMeasurement::GetDataSet(sys);
    // Deleting the set with the highest number gives that number back. With the counter at 4,
    // deleting set 3 makes it 3 again, while deleting set 2 leaves it at 4.
    if (set && mNextSetNumber == set->GetDataGroupNumber() + 1)
        mNextSetNumber = set->GetDataGroupNumber();
    if (set && mConfiguredDataType == ZData::DataType::Mixed)
        SubscribeToValues(set, false);
    if (mDeletionFollowsRuns) {
        PreCreatedDataSetTracking* record = nullptr;
        // The scan takes no lock, which rests on this method running on the same thread that
        // changes the records; only the changes below need the write lock.
        for (PreCreatedDataSetTracking* candidate : qAsConst(mTrackingRecords))
            if (candidate->mSystemID == sys) {
                record = candidate;
                break;
            }
        if (record) {
            {
                // The lock ends with this block, before a replacement set is created. A record
                // taken off the list here is freed further down, because its name and tracking
                // identifier are still needed.
                ZWriteLocker lock(&mTrackingLock);
                record->mDeleted = true;
                if (!keep)
                    mTrackingRecords.removeOne(record);
            }
            // A deletion the system makes keeps the typed values under the same tracking identifier.
            if (!IsUserDeletion(reason) && set) {
                ExperimentUID replacementID;
                // The replacement copies from sys, so it has to be made while the old set is still
                // in the list.
                ZDataSet* replacement
                    = _CreateDataSet(set->GetDataGroup(), set->GetDataGroupNumber(), record->mName, sys, replacementID);
                replacement->SetDataSetSymbol(*set->GetDataSetSymbol());
                auto* follower = new PreCreatedDataSetTracking;
                // The follower takes over the tracking identifier, so callers that hold it reach
                // the replacement without noticing the change of set.
                follower->mTrackingID = record->mTrackingID;
                follower->mSystemID = replacement->GetSetID();
                follower->mName = replacement->GetName();
                ZWriteLocker lock(&mTrackingLock);
                mTrackingRecords.append(follower);
            }
            if (!keep)
                delete record;
        }
    }
    // This comes last because the code above still reads the set's group, number, values and
    // symbol.
    DeleteDataSetFromList(sys, keep);
}

void ZUserEnteredDataMeasurement::DeleteUEDDataSet(const ExperimentUID& id, bool keep)
{
    ExperimentUID sys = id;
    // The identifier is tried as the tracking identifier of a live set first. For a final deletion
    // (keep false) the deleted records are searched next, so a set kept earlier can be removed for
    // good. Last, it may be a set's own identifier. If nothing fits, nothing is deleted.
    if (mDeletionFollowsRuns) {
        sys = FindSystemIDFromTrackingID(id);
        if (sys == ZData::NullSetID && !keep)
            sys = FindSystemIDFromTrackingIDDeleted(id);
        if (sys == ZData::NullSetID && ZDataMeasurement::GetDataSet(id))
            sys = id;
    }
    if (sys != ZData::NullSetID)
        _DeleteUEDDataSet(sys, keep, ZData::DeleteRunReason::UserDeletedRun);
}

void ZUserEnteredDataMeasurement::RecoverUEDDataSet(const ExperimentUID& id)
{
    ExperimentUID sys = id;
    PreCreatedDataSetTracking* record = nullptr;
    // The search runs from the newest record back, because several deleted records can share a
    // tracking identifier. If set A was replaced by B and B was then deleted too, recovering by
    // that identifier brings back B.
    for (int i = mTrackingRecords.size() - 1; i >= 0; --i) {
        PreCreatedDataSetTracking* candidate = mTrackingRecords.at(i);
        if (candidate->mDeleted && candidate->mTrackingID == id) {
            record = candidate;
            sys = candidate->mSystemID;
            break;
        }
    }
    // Without a deleted set to restore, the method returns before the counter or the record has
    // been touched.
    const int index = FindIndexOfDeletedDataSet(sys);
    if (index < 0)
        return;
    // The number is read before the recovery, since the index refers to the list of deleted sets
    // as it is now. This undoes the step back made on deletion: with the counter at 3, recovering
    // set 3 moves it to 4.
    const unsigned int number = mDeletedDataSets.at(index)->GetDataGroupNumber();
    if (number == mNextSetNumber)
        mNextSetNumber = number + 1;
    RecoverDeletedDataSet(sys);
    if (record) {
        ZWriteLocker lock(&mTrackingLock);
        record->mDeleted = false;
    }
    // Deletion ended the subscription, so a Mixed column has to start listening to the recovered
    // set again.
    if (mConfiguredDataType == ZData::DataType::Mixed)
        SubscribeToValues(ZDataMeasurement::GetDataSet(sys), true);
}

// Takes the set's own identifier, unlike RecoverUEDDataSet, which looks for a tracking identifier
// first. A set without a record is passed straight on.
void ZUserEnteredDataMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    PreCreatedDataSetTracking* record = nullptr;
    for (PreCreatedDataSetTracking* candidate : qAsConst(mTrackingRecords))
        if (candidate->mSystemID == id) {
            record = candidate;
            break;
        }
    if (!record) {
        RecoverUEDDataSet(id);
        return;
    }
    // The replacement that a system deletion made gives way to the set it stood for.
    for (int i = mTrackingRecords.size() - 1; i >= 0; --i) {
        // Walking down from the end keeps the remaining positions valid when an entry is removed.
        PreCreatedDataSetTracking* other = mTrackingRecords.at(i);
        if (other == record || other->mDeleted || other->mTrackingID != record->mTrackingID)
            continue;
        {
            ZWriteLocker lock(&mTrackingLock);
            mTrackingRecords.removeAt(i);
        }
        if (ZDataSet* replacement = ZDataMeasurement::GetDataSet(other->mSystemID))
            if (mConfiguredDataType == ZData::DataType::Mixed)
                SubscribeToValues(replacement, false);
        // The set is removed directly and not through _DeleteUEDDataSet, so no new replacement is
        // made and the counter keeps its value. The record is freed only afterwards, as its
        // identifier is used here.
        DeleteDataSetFromList(other->mSystemID, false);
        delete other;
    }
    RecoverUEDDataSet(record->mTrackingID);
}

// ---- run relation and data type ----

void ZUserEnteredDataMeasurement::SetDataType(ZData::DataType::Enum type)
{
    // None is not accepted as a configured type, and setting the present type again must not
    // subscribe the handlers twice.
    if (type == ZData::DataType::None || type == mConfiguredDataType)
        return;
    if (mConfiguredDataType == ZData::DataType::Mixed)
        DisconnectDataNotificationHandlers();
    else if (type == ZData::DataType::Mixed)
        ConnectDataNotificationHandlers();
    // Only the configured type changes. Existing sets keep their storage, and mBufferStorageType
    // still decides how later sets are stored.
    mConfiguredDataType = type;
}

void ZUserEnteredDataMeasurement::SetDataSetsTrackRuns(bool track)
{
    // Nothing happens, and no event is raised, when the setting is already as asked.
    if (track == DataSetsTrackRuns())
        return;
    mCreationFollowsRuns = track;
    mDeletionFollowsRuns = track;
    mNewSetCopiesPrior = track;
    if (!track) {
        // Turning tracking off changes the group for later sets; the sets that exist stay in the
        // list.
        mDataGroup = Group::UserEnteredData;
    } else {
        mDataGroup = Group::Run;
        QList<ExperimentUID> ids;
        GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        const QVector<unsigned int> runs
            = parameters ? parameters->GetListOfRunParameterIDs() : QVector<unsigned int>();
        QVector<unsigned int> sensorRuns;
        if (ZDataRepository* repository = ZDataRepository::Instance())
            repository->GetListOfRunsForSensorMeasurements(sensorRuns);
        // An empty column gets one empty set for each run. The local uid is overwritten by the
        // tracked variant, which does no harm as it is read again for the next run.
        if (ids.isEmpty()) {
            for (unsigned int run : runs) {
                ExperimentUID uid = parameters->GetUniqueRunGroupID(run);
                if (uid == ZData::AutoSetID)
                    continue;
                // A run without sensor data gets a tracked set.
                if (sensorRuns.contains(run))
                    _CreateDataSet(Group::Run, run, QString(), ZData::NullSetID, uid);
                else
                    _CreateDataSetWithTracking(Group::Run, run, QString(), ZData::NullSetID, uid);
            }
        } else if (!runs.isEmpty()) {
            // A column that has sets gets the missing ones as copies of the last matching set met
            // in the list of runs. With runs 1 to 4 and sets for 1 and 3, run 2 copies 1 and run 4
            // copies 3. A run listed before the first match copies the first set. The parameter
            // manager cannot be null here, because the list of runs would then be empty.
            ExperimentUID source = ids.first();
            for (unsigned int run : runs) {
                ExperimentUID uid = parameters->GetUniqueRunGroupID(run);
                // The automatic row stands for no run: no column set takes its key.
                if (uid == ZData::AutoSetID)
                    continue;
                if (ids.contains(uid)) {
                    source = uid;
                    continue;
                }
                QVariant name;
                parameters->GetRunParameterValue(name, run, ZData::DataParameter::RunName);
                _CreateDataSet(Group::Run, run, name.toString(), source, uid);
            }
        }
    }
    // Raised at the end, so listeners find the new group and the new sets in place.
    ZData::ZDataSetsTrackRunsChangedEventArgs args(track);
    RaiseDataSetsTrackRunsChangedEvent(args);
}

// ---- after opening ----

void ZUserEnteredDataMeasurement::ResolvePrecreatedDataSets(QVector<unsigned int>& runNumbers)
{
    if (!mCreationFollowsRuns)
        return;
    for (ZDataSet* set : mDataSets) {
        // A number in runNumbers needs no record. The other sets get a new tracking identifier, so
        // one handed out earlier does not lead to them. Call this once after opening, as it
        // appends without looking for records already there.
        if (runNumbers.contains(set->GetDataGroupNumber()))
            continue;
        auto* record = new PreCreatedDataSetTracking;
        record->mTrackingID = NewID();
        record->mSystemID = set->GetSetID();
        record->mName = set->GetName();
        ZWriteLocker lock(&mTrackingLock);
        mTrackingRecords.append(record);
    }
}

void ZUserEnteredDataMeasurement::CheckRunParameters()
{
    if (!DataSetsTrackRuns())
        return;
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!parameters || !repository)
        return;
    // The loop walks a copy of the list, so it does not depend on mDataSets while the repository
    // prepares run rows.
    const QList<ZDataSet*> sets = mDataSets.values();
    for (ZDataSet* set : sets) {
        // The test goes by the set's identifier and not by its number, so a row under another
        // identifier does not count.
        if (parameters->RunParameterSetExists(set->GetSetID()))
            continue;
        QString name = sDefaultRunFormatString;
        name.replace(QLatin1String("%1"), QString::number(set->GetDataGroupNumber()));
        repository->PrepareNewRunParameters(set->GetSetID(), set->GetDataGroupNumber(), name);
    }
}

// ---- notifications ----

void ZUserEnteredDataMeasurement::SubscribeToValues(ZDataSet* set, bool subscribe)
{
    if (!set)
        return;
    // A new delegate is built on each call, so unsubscribing relies on a match of object and
    // method, not on keeping the delegate that was subscribed.
    const ValuesDelegate delegate(this, &ZUserEnteredDataMeasurement::OnDataValuesHaveChanged);
    if (subscribe)
        set->DataSetValuesChanged.Subscribe(delegate);
    else
        set->DataSetValuesChanged.Unsubscribe(delegate);
}

void ZUserEnteredDataMeasurement::ConnectDataNotificationHandlers()
{
    // Only the sets present now are covered; _CreateDataSet and RecoverUEDDataSet subscribe those
    // that come later.
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
    for (const ExperimentUID& id : ids)
        SubscribeToValues(ZDataMeasurement::GetDataSet(id), true);
}

void ZUserEnteredDataMeasurement::DisconnectDataNotificationHandlers()
{
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
    for (const ExperimentUID& id : ids)
        SubscribeToValues(ZDataMeasurement::GetDataSet(id), false);
}

void ZUserEnteredDataMeasurement::RaiseDataTypeChangedEvent(ZData::DataType::Enum oldType,
                                                            ZData::DataType::Enum newType)
{
    if (!DataTypeChangedEvent.HasDelegates())
        return;
    ZData::ZDataTypeChangedEventArgs args(oldType, newType);
    DataTypeChangedEvent.Raise(*this, args);
}

void ZUserEnteredDataMeasurement::SetNumberFormatter(ZNumberFormatter& formatter)
{
    // A formatter set from outside ends the automatic detection, so that typed decimals do not
    // replace the chosen format.
    mAutoDetectNumberFormat = false;
    ZDataSource::SetNumberFormatter(formatter);
}
