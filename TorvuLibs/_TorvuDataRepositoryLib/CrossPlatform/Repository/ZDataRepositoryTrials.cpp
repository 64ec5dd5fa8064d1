/*
 * Deletes and recovers runs, data sets and trials, and shifts the values of single sets. A run or
 * trial is a row in the ZDataParameterManager singleton, while a run's data lies in sets spread
 * over the sources in mDataSources, so run operations change the row first and then walk the
 * sources. The walks suspend event firing on each measurement they change and end with one
 * ResumeAllMeasurementEventFiring call, which must be reached. Trial operations touch rows only
 * and then raise the repository's events if these have delegates.
 */
#include "Repository/ZDataRepository.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataTimer.h"
#include "Sources/ZUserEnteredDataMeasurement.h"

#include <QVariant>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;

// Adds a deleted test to the type test and cast, so the loops below skip deleted sources.
ZDataMeasurement* LiveDataMeasurementOf(ZDataSource* source)
{
    if (!source || source->IsDeleted() || !ZDataRepository::IsDataMeasurementType(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZDataMeasurement*>(source);
}

bool HasSetOf(ZDataSource* source, Group::Enum group, unsigned int number, bool nonEmptyOnly)
{
    ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
    ZDataSet* set = measurement ? measurement->GetDataSet(group, number) : nullptr;
    // A set without data counts as present unless nonEmptyOnly is true.
    return set && (!nonEmptyOnly || set->GetDataSize() != 0);
}

} // namespace

// The group argument is ignored; the number alone picks the run. An unknown number does nothing.
void ZDataRepository::DeleteDataRun(Group::Enum, unsigned int number, bool keepRecoverable,
                                    ZData::DeleteRunReason::Enum reason)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return;
    const ExperimentUID id = parameters->GetUniqueRunGroupID(number);
    if (id == ZData::NullUniqueGroupID)
        return;
    _DeleteDataRun(id, keepRecoverable, reason);
}

// Without a parameter manager the sets are still deleted; only the row and the run name are left
// out.
void ZDataRepository::_DeleteDataRun(const ExperimentUID& id, bool keepRecoverable, ZData::DeleteRunReason::Enum reason)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    QString runName;
    if (parameters) {
        // Read before the row goes: a column that keeps its set takes the run's
        // name.
        QVariant value;
        parameters->_GetRunParameterValue(value, id, ZData::DataParameter::RunName);
        runName = value.toString();
        parameters->DeleteRunParameterSet(id, keepRecoverable);
    }
    // Loops over a copy, so changes to mDataSources while sets are being deleted do not disturb
    // the iteration. QList shares its data, so the copy is cheap.
    const QList<ZDataSource*> sources = mDataSources;
    for (ZDataSource* source : sources) {
        // Comes before the measurement test because that test skips sources which are not live
        // data measurements.
        DeleteVideoSetOf(source, id, keepRecoverable);
        ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
        if (!measurement)
            continue;
        if (source->DataSetDeletionFollowsRuns()) {
            measurement->SuspendEventFiring();
            // User-entered columns have a deletion call that also takes the reason; for other
            // measurements the reason is dropped.
            if (auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(measurement))
                column->DeleteDataSet(id, keepRecoverable, reason);
            else
                measurement->DeleteDataSet(id, keepRecoverable);
        } else if (source->GetDataSourceType() == Kind::UserEnteredDataMeasurement && source->DataSetsTrackRuns()) {
            // The column keeps its set although the run row is gone. GetDataSetName looks in the
            // run row first and then at the set's own name, so storing the run name here keeps it
            // available.
            if (ZDataSet* set = measurement->GetDataSet(id))
                set->SetName(runName);
        }
    }
    // The timer is reset only when no recording mode is active, so deleting a run during recording
    // leaves it alone.
    if (mCurrentRecordingMode == ZData::RecordingMode::None && mDataTimer)
        mDataTimer->Reset();
    // Ends the suspensions made in the loop, so that events wait until the sources have been
    // handled.
    ResumeAllMeasurementEventFiring();
}

// Mirrors _DeleteDataRun: the row first, then the video set and the measurement's set for each
// source. Sources whose sets do not follow runs are skipped, since deletion left their sets in
// place.
void ZDataRepository::RecoverDataRun(const ExperimentUID& id)
{
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
        parameters->RecoverRunParameterSet(id);
    const QList<ZDataSource*> sources = mDataSources;
    for (ZDataSource* source : sources) {
        RecoverVideoSetOf(source, id);
        ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
        if (!measurement || !source->DataSetDeletionFollowsRuns())
            continue;
        measurement->SuspendEventFiring();
        measurement->RecoverDataSet(id);
    }
    ResumeAllMeasurementEventFiring();
}

// Asks whether a set exists, with or without values. Only sensor and video analysis measurements
// are searched, and after them the video sources.
bool ZDataRepository::DoesRunDataSetExist(Group::Enum group, unsigned int number) const
{
    for (ZDataSource* source : mDataSources) {
        const Kind::Enum kind = source->GetDataSourceType();
        if ((kind == Kind::SensorMeasurement || kind == Kind::VideoAnalysisMeasurement)
            && HasSetOf(source, group, number, false))
            return true;
    }
    return HasVideoSetOf(group, number);
}

// Asks for actual values and also searches sense-and-control measurements. If run 4 has just one
// sensor set of size 0 and no video set, DoesRunDataSetExist returns true and this returns false.
bool ZDataRepository::DoesRunDataExistInAnySet(Group::Enum group, unsigned int number) const
{
    for (ZDataSource* source : mDataSources) {
        const Kind::Enum kind = source->GetDataSourceType();
        if ((kind == Kind::SensorMeasurement || kind == Kind::VideoAnalysisMeasurement
             || kind == Kind::SenseAndControlMeasurement)
            && HasSetOf(source, group, number, true))
            return true;
    }
    return HasVideoSetOf(group, number);
}

void ZDataRepository::DeleteDataSets(Group::Enum group, const ExperimentUID& id, bool keepRecoverable)
{
    // Groups that do not support deletion across sources are refused before anything is touched.
    if (!Group::DeleteAllSetsInGroup(group))
        return;
    const QList<ZDataSource*> sources = mDataSources;
    for (ZDataSource* source : sources) {
        ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
        const ZData::IDataInfo* info = measurement ? measurement->GetDataInfo(id) : nullptr;
        // The ID alone is not enough: a set is deleted only if its info also names the requested
        // group.
        if (!info || info->GetDataGroup() != group)
            continue;
        measurement->SuspendEventFiring();
        // No run is being deleted here, so the column gets the zero value as its reason.
        if (auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(measurement))
            column->DeleteDataSet(id, keepRecoverable, ZData::DeleteRunReason::Enum(0));
        else
            measurement->DeleteDataSet(id, keepRecoverable);
    }
    ResumeAllMeasurementEventFiring();
}

void ZDataRepository::RecoverDataSets(Group::Enum group, const ExperimentUID& id)
{
    if (!Group::DeleteAllSetsInGroup(group))
        return;
    const QList<ZDataSource*> sources = mDataSources;
    for (ZDataSource* source : sources) {
        ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
        // Looks among the deleted sets, so measurements that have none with this ID are left
        // alone. Here group only decides whether recovery is allowed at all; it is not compared
        // with the set.
        if (!measurement || !measurement->GetDeletedDataInfo(id))
            continue;
        measurement->SuspendEventFiring();
        measurement->RecoverDataSet(id);
    }
    ResumeAllMeasurementEventFiring();
}

// Returns the null ID, and adds nothing, if the number is already in use. The event comes last, so
// handlers find a row that already has its number and name.
ExperimentUID ZDataRepository::AddTrial(unsigned int number, const QString& name)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters || DoesTrialExist(number))
        return ZData::NullUniqueGroupID;
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // Read before the new row is created, so the new trial cannot influence it.
    const unsigned int latest = parameters->GetMaxAvailableTrialNumber();
    parameters->CreateTrialParameterSet(id);
    QVariant numberValue(number);
    parameters->_SetTrialParameterValue(id, ZData::DataParameter::TrialNumber, numberValue, true, false);
    QVariant nameValue(name);
    parameters->_SetTrialParameterValue(id, ZData::DataParameter::TrialName, nameValue, true, false);
    // Adding trial 4 when the latest is 3 calls the copy with 4 and 3; equal numbers would make it
    // a copy of a trial onto itself.
    if (number != latest)
        parameters->CopyUserTrialParameterValues(number, latest);
    if (TrialAdded.HasDelegates()) {
        ZData::TrialEventArgs args(id, number, nullptr, false);
        TrialAdded.Raise(*this, args);
    }
    return id;
}

// PreTrialDeleted is raised while the row still exists, so its handlers can read the trial's
// values; TrialDeleted follows once the row has been removed.
void ZDataRepository::DeleteTrial(unsigned int number, bool keepRecoverable)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    const ExperimentUID id = parameters ? parameters->GetTrialID(number) : ZData::NullUniqueGroupID;
    // A missing manager also gives the null ID, so parameters is known to be non-null below this
    // test.
    if (id == ZData::NullUniqueGroupID)
        return;
    ZData::TrialEventArgs args(id, number, nullptr, keepRecoverable);
    if (PreTrialDeleted.HasDelegates())
        PreTrialDeleted.Raise(*this, args);
    parameters->DeleteTrialParameterSet(id, keepRecoverable);
    if (TrialDeleted.HasDelegates()) {
        // Built anew, so nothing a PreTrialDeleted handler left in the first object carries over.
        ZData::TrialEventArgs after(id, number, nullptr, keepRecoverable);
        TrialDeleted.Raise(*this, after);
    }
}

void ZDataRepository::RecoverTrial(const ExperimentUID& id)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters || id == ZData::NullUniqueGroupID)
        return;
    // Must come before the read below, which takes the trial number from the recovered row. If
    // that read fails, the event carries 0.
    parameters->RecoverTrialParameterSet(id);
    QVariant value;
    unsigned int number = 0;
    if (parameters->_GetTrialParameterValue(value, id, ZData::DataParameter::TrialNumber) == 0)
        number = value.toUInt();
    if (TrialUndeleted.HasDelegates()) {
        ZData::TrialEventArgs args(id, number, nullptr, false);
        TrialUndeleted.Raise(*this, args);
    }
}

// Removes the row as DeleteTrial does with keepRecoverable false, but raises no events.
void ZDataRepository::PermanentlyDeleteTrial(const ExperimentUID& id)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (parameters && id != ZData::NullUniqueGroupID)
        parameters->DeleteTrialParameterSet(id, false);
}

bool ZDataRepository::DoesTrialExist(unsigned int number) const
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    return parameters && parameters->GetTrialID(number) != ZData::NullUniqueGroupID;
}

// An unknown number leaves the current trial unchanged. Choosing the trial that is already current
// still raises the event.
void ZDataRepository::SetCurrentTrial(unsigned int number)
{
    if (!DoesTrialExist(number))
        return;
    // The manager needs no null test here, because DoesTrialExist returns false without one.
    mCurrentTrialID = ZDataParameterManager::Instance()->GetTrialID(number);
    if (CurrentTrialChanged.HasDelegates()) {
        ZData::TrialEventArgs args(mCurrentTrialID, number, nullptr, false);
        CurrentTrialChanged.Raise(*this, args);
    }
}

unsigned int ZDataRepository::GetCurrentTrial() const
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    QVariant value;
    // A non-zero status means the read failed, so 0 stands for no manager or no readable current
    // trial.
    if (!parameters || parameters->_GetTrialParameterValue(value, mCurrentTrialID, ZData::DataParameter::TrialNumber))
        return 0;
    return value.toUInt();
}

// Passes on the manager's error code unchanged and raises the event only on success, when previous
// holds the trial the run came from.
int ZDataRepository::MoveRunToTrial(unsigned int runNumber, unsigned int trialNumber)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return int(ZData::DataError::InvalidOperation);
    unsigned int previous = 0;
    const int result = parameters->ReassignRunToTrial(runNumber, trialNumber, previous);
    if (result != 0)
        return result;
    if (RunMovedToTrial.HasDelegates()) {
        ZData::ZRunMovedToTrialEventArgs args(runNumber, previous, trialNumber);
        RunMovedToTrial.Raise(*this, args);
    }
    return 0;
}

ZData::DataError::Enum ZDataRepository::OffsetIndependentData(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                                              double offset)
{
    ZDataMeasurement* measurement = LiveDataMeasurementOf(FindDataSource(sourceID));
    ZDataSet* set = measurement ? measurement->GetDataSet(setID) : nullptr;
    // InvalidValue covers an unknown or deleted source, one that is not a data measurement, and a
    // missing set. OffsetDependentData follows the same rule.
    return set ? set->_OffsetIndependentValues(offset, false) : ZData::DataError::InvalidValue;
}

ZData::DataError::Enum ZDataRepository::OffsetDependentData(const ExperimentUID& sourceID, const ExperimentUID& setID,
                                                            double offset)
{
    ZDataMeasurement* measurement = LiveDataMeasurementOf(FindDataSource(sourceID));
    ZDataSet* set = measurement ? measurement->GetDataSet(setID) : nullptr;
    return set ? set->_OffsetDependentValues(offset, false) : ZData::DataError::InvalidValue;
}
