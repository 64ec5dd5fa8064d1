/*
 * Runs the life of a collection: live, remote or logged by a device, and can also make an empty
 * run without collecting. A start picks a data set id, prepares the run row where one is needed,
 * records mode, group and stop time in shared members, then starts the master times and the other
 * sources with their events suspended, resumes the events and raises StartedRecordingData. A stop
 * winds this down and leaves the id null. The members have to be set early, because later steps
 * and the matching stop read them. A new collection is refused while a recording mode is set.
 */
#include "Repository/ZDataRepository.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/SurrogateTimeSync.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataTimer.h"
#include "Sources/ZTimeMeasurement.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDateTime>
#include <QMap>
#include <QVariant>

namespace {

namespace Parameter = ZData::DataParameter;
using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;


// The hardware's sensors; none before the hardware manager runs.
Zelka::SensorCollection HardwareSensors()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetSensors() : Zelka::SensorCollection();
}

// MaxTimeValue stands for a run without a stop time, while zero counts as a real one: 0.0 passes,
// -1.0 and MaxTimeValue do not.
bool IsStopTime(double time) { return time >= 0.0 && time < ZData::MaxTimeValue; }

// Run rows are written by the repository alone: read-only columns included.
void WriteRunValue(ZDataParameterManager* parameters, const ExperimentUID& row, const ExperimentUID& column,
                   QVariant value)
{
    parameters->_SetRunParameterValue(row, column, value, true, false);
}

} // namespace

// ---- run rows ----

void ZDataRepository::PrepareNewRunParameters(const ExperimentUID& id, unsigned int number, const QString& name)
{
    QString runName = name;
    // An empty name is replaced by one made from the run number, so run 3 becomes "!Run 3!".
    if (runName.isEmpty())
        runName = QStringLiteral("!Run %1!").arg(number);
    AddNewRunParameters(HardwareSensors(), id, number, runName, ZData::RecordingMode::Continuous);
}

// Makes sure that the row of this run number carries the given id. A row that already has the id
// is kept with its trial, number and name, so the name passed in is then ignored; a row with
// another id is deleted and a new one made. Recording mode and sample rates are written in either
// case.
void ZDataRepository::AddNewRunParameters(const Zelka::SensorCollection& sensors, const ExperimentUID& id,
                                          unsigned int number, const QString& name, ZData::RecordingMode::Enum mode)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return;
    bool rowExists = false;
    if (parameters->RunParameterSetExists(number)) {
        const ExperimentUID old = parameters->GetUniqueRunGroupID(number);
        if (old == id)
            rowExists = true;
        else
            parameters->DeleteRunParameterSet(old, false);
    }
    if (!rowExists) {
        // The monitor run belongs to no trial and gets the null set id; other runs join the
        // current trial.
        const ExperimentUID trial = number == ZDataMeasurement::kMonitorRunNumber ? ZData::NullSetID : mCurrentTrialID;
        // Starts at 0, which is what AssignUserRunParameterValues receives when the lookup leaves
        // it untouched.
        unsigned int previous = 0;
        parameters->GetPreviousRunNumber(number, mCurrentTrialID, previous);
        parameters->CreateRunParameterSet(id);
        WriteRunValue(parameters, id, Parameter::TrialID, QVariant::fromValue(QUuid(trial)));
        WriteRunValue(parameters, id, Parameter::RunNumber, QVariant(number));
        WriteRunValue(parameters, id, Parameter::RunName, QVariant(name));
        parameters->AssignUserRunParameterValues(number, previous, trial);
    }
    WriteRunValue(parameters, id, Parameter::RecordingMode, QVariant(int(mode)));
    // Photogate timers have no sample period; a later sensor with the same id wins.
    QMap<QString, QVariant> rates;
    for (Zelka::ISensor* sensor : sensors) {
        if (!sensor || sensor->IsPhotogateTimer())
            continue;
        rates.insert(QUuid(sensor->GetUniqueID()).toString(), QVariant(sensor->GetSamplePeriod(true)));
    }
    // Replaces the whole column with one map from sensor id to sample period. Without sensors the
    // map is empty, as when CreateRun passes an empty collection.
    WriteRunValue(parameters, id, Parameter::SampleRates, QVariant(rates));
}

// ---- helpers ----

ExperimentUID ZDataRepository::ChooseRunDataSetID(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                                  bool anyGroup) const
{
    // Reusing the id of an existing row is what lets AddNewRunParameters keep that row instead of
    // replacing it. With anyGroup the group is not looked at: if run 4 has a row and the group is
    // not Run, false yields a new id and true yields the id of the row.
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if ((anyGroup || group == Group::Run) && parameters && parameters->RunParameterSetExists(number))
        return parameters->GetUniqueRunGroupID(number);
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

QList<ZDataMeasurement*> ZDataRepository::MasterTimeMeasurements() const
{
    // The time master first, then the date-time master; either may be missing while they are rebuilt.
    QList<ZDataMeasurement*> masters;
    for (ZTimeMeasurement* master : {mMasterTime, mMasterDateTime})
        if (master)
            masters.append(master);
    return masters;
}

bool ZDataRepository::IsMasterTime(const ZDataSource* source) const
{
    // The list holds no null entries, so a null source is never taken for a master.
    for (const ZDataMeasurement* master : MasterTimeMeasurements())
        if (master == source)
            return true;
    return false;
}

// Writes to the row named by mCollectionDataSetID, so callers set that id beforehand and clear it
// only after their last time value. Without a parameter manager nothing is written.
void ZDataRepository::SetRunTimeParameter(const ExperimentUID& parameter, const QDateTime& time)
{
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
        WriteRunValue(parameters, mCollectionDataSetID, parameter, QVariant(time));
}

// Ends the suspension that the start and stop methods place on the measurements. The masters come
// first, so their events are released ahead of those of the measurements that depend on the loop
// below.
void ZDataRepository::ResumeAllMeasurementEventFiring()
{
    const QList<ZDataMeasurement*> masters = MasterTimeMeasurements();
    for (ZDataMeasurement* master : masters)
        master->ResumeEventFiring();
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i));
        // A master may also be listed among the data sources; skipping it here keeps it from being
        // resumed twice.
        if (measurement && !masters.contains(measurement))
            measurement->ResumeEventFiring();
    }
}

// ---- live run collection ----

void ZDataRepository::StartCollectingRunData(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                             const QString& name, ZData::RecordingMode::Enum mode, double countdownTime,
                                             bool countdown, double stopTime)
{
    if (mCurrentRecordingMode != Mode::None)
        return;
    RearmStorageOverflowNotice();
    const ExperimentUID id = ChooseRunDataSetID(group, number, false);
    // Set before any run time is written, because SetRunTimeParameter finds its row through this
    // member.
    mCollectionDataSetID = id;
    if (group == Group::Run)
        AddNewRunParameters(HardwareSensors(), id, number, name, mode);
    mPreviousRecordingMode = mCurrentRecordingMode;
    mCurrentRecordingMode = mode;
    mCountdownTime = countdownTime;
    mCollectionDataGroup = group;
    mCountdown = countdown;
    // Keeps the stop time as requested, even in a mode that ignores it for now. A PreStart run
    // with stop time 10.0 starts its sources with MaxTimeValue, and StartKeepingCollectedData
    // hands them the 10.0 when the run turns Continuous.
    mRunStopTime = stopTime;
    mCollectionKind = CollectionKind::RunData;
    // Only a Continuous run stops by itself.
    const double effectiveStop = mode == Mode::Continuous ? stopTime : ZData::MaxTimeValue;

    const QList<ZDataMeasurement*> masters = MasterTimeMeasurements();
    // Event firing is suspended before each start and stays so until all sources are under way, so
    // that listeners are not called while some sources collect and others do not.
    for (ZDataMeasurement* master : masters) {
        master->SuspendEventFiring();
        master->StartCollectingData(id, group, number, mode, countdownTime, countdown, effectiveStop, true);
    }
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        if (ZDataMeasurement* measurement = LiveDataMeasurementOf(source)) {
            // The masters were started above and must not be started again. Measurements whose
            // data sets do not follow runs take no part in the collection.
            if (masters.contains(measurement) || !measurement->DataSetsTrackRuns())
                continue;
            measurement->SuspendEventFiring();
            measurement->StartCollectingData(id, group, number, mode, countdownTime, countdown, effectiveStop, true);
        } else {
            StartVideoRecordingOf(source, id, group, number, mode);
        }
    }
    if (ZDataTimer* timer = mDataTimer) {
        timer->SuspendEventFiring();
        if (countdown)
            timer->SetCountdownTime(countdownTime);
        else
            timer->ClearCountdownTime();
        timer->StartCollectingData(id, group, number, mode, countdownTime, countdown, effectiveStop, true);
        // Holds back the timer's stop notice until NotifyReceivedStopTime finds no collecting
        // source that still waits for its stop time. Without a real stop time the flag is left as
        // it is.
        if (IsStopTime(effectiveStop))
            timer->SetOKToNotifyStopTime(false);
    }
    if (group == Group::Run && id != ZData::NullUniqueGroupID) {
        // One reading of the clock serves both columns, so they are equal here. They part when a
        // PreStart run is kept, since StartKeepingCollectedData then rewrites the run start alone.
        const QDateTime now = QDateTime::currentDateTime();
        SetRunTimeParameter(Parameter::RecordingStartTime, now);
        SetRunTimeParameter(Parameter::RunStartTime, now);
    }
    // Comes before the event below, so listeners of StartedRecordingData find the measurements
    // firing again.
    ResumeAllMeasurementEventFiring();
    if (StartedRecordingData.HasDelegates()) {
        ZData::DataCollectionEventArgs args(mCurrentRecordingMode, mPreviousRecordingMode, mCountdownTime, mCountdown,
                                            id, false);
        StartedRecordingData.Raise(*this, args);
    }
}

void ZDataRepository::ResumeCollectingRunData(unsigned int number)
{
    // Continues a stored run under its own id. The row is only read: no new id is chosen, and the
    // name, start times and sample rates written by the first start stay as they are.
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    const ExperimentUID id = parameters ? parameters->GetUniqueRunGroupID(number) : ZData::NullUniqueGroupID;
    QVariant stored;
    if (parameters)
        parameters->_GetRunParameterValue(stored, id, Parameter::RecordingMode);
    // The mode comes from the row, so the run goes on as it was recorded. Without a parameter
    // manager the variant stays invalid, and toInt then gives 0.
    const Mode::Enum mode = Mode::Enum(stored.toInt());
    mPreviousRecordingMode = mCurrentRecordingMode;
    mCurrentRecordingMode = mode;
    mCollectionDataSetID = id;
    mCollectionDataGroup = Group::Run;
    mCountdownTime = 0.0;
    mCountdown = false;
    // A stop time from an earlier start does not carry over; the resumed run goes on until it is
    // stopped.
    mRunStopTime = ZData::MaxTimeValue;
    for (int i = 0; i < mDataSources.size(); ++i)
        if (ZDataMeasurement* measurement = DataMeasurementOf(mDataSources.at(i)))
            measurement->ResumeCollectingData(id, mode);
    if (StartedRecordingData.HasDelegates()) {
        // The last argument is true here and false in the other starts, which lets a listener tell
        // a continued run from a new one.
        ZData::DataCollectionEventArgs args(mode, mPreviousRecordingMode, 0.0, false, id, true);
        StartedRecordingData.Raise(*this, args);
    }
}

void ZDataRepository::StartKeepingCollectedData(double triggerTime, double preTriggerLength)
{
    // The trigger only matters in the pre-start phase; in any other mode, with no collection
    // running included, the call does nothing. The data set id and the group chosen at the start
    // remain in force.
    if (mCurrentRecordingMode != Mode::PreStart)
        return;
    mCurrentRecordingMode = Mode::Continuous;
    mPreviousRecordingMode = Mode::PreStart;
    const QList<ZDataMeasurement*> masters = MasterTimeMeasurements();
    for (ZDataMeasurement* master : masters) {
        master->SuspendEventFiring();
        master->StartKeepingData(triggerTime, preTriggerLength, Mode::Continuous, mRunStopTime);
    }
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        // Called for each source, before the measurement checks skip any. Video is told only
        // whether there is pre-trigger data to keep: a length of 0.5 passes true, 0.0 passes
        // false.
        KeepVideoRecordingOf(source, triggerTime, preTriggerLength != 0.0);
        ZDataMeasurement* measurement = LiveDataMeasurementOf(source);
        // The masters have been handled above and the timer follows below, so neither may get a
        // second StartKeepingData from this loop.
        if (!measurement || masters.contains(measurement) || measurement == mDataTimer
            || !measurement->DataSetsTrackRuns())
            continue;
        measurement->SuspendEventFiring();
        measurement->StartKeepingData(triggerTime, preTriggerLength, Mode::Continuous, mRunStopTime);
    }
    if (ZDataTimer* timer = mDataTimer) {
        timer->SuspendEventFiring();
        // From here the stop time kept since the start takes effect, which the sources were not
        // given while the mode was PreStart.
        timer->StartKeepingData(triggerTime, preTriggerLength, Mode::Continuous, mRunStopTime);
        if (IsStopTime(mRunStopTime))
            timer->SetOKToNotifyStopTime(false);
    }
    // The recording start stays the moment the pre-start phase began.
    if (mCollectionDataGroup == Group::Run)
        SetRunTimeParameter(Parameter::RunStartTime, QDateTime::currentDateTime());
    ResumeAllMeasurementEventFiring();
    // The countdown is over once data is kept, so it is cleared before StartedRecordingData is
    // raised a second time for this collection, now with PreStart as the previous mode.
    mCountdownTime = 0.0;
    mCountdown = false;
    if (StartedRecordingData.HasDelegates()) {
        ZData::DataCollectionEventArgs args(Mode::Continuous, Mode::PreStart, 0.0, false, mCollectionDataSetID, false);
        StartedRecordingData.Raise(*this, args);
    }
}

ZData::DataError::Enum ZDataRepository::KeepSample(const ZDataAddress& address, ZDataValue& value)
{
    // This is the index of the empty address that GetManualSamplingTarget returns when no target
    // is set, so passing that address on ends here.
    if (address.mIndex == -1)
        return ZData::DataError::InvalidIndex;
    // A wildcard address offers the value to each live measurement in turn. Their own results are
    // dropped, and NoError comes back even when there is no measurement at all.
    if (address.mToken.GetDataSourceID() == ZDataToken::WildCardDataSourceID) {
        for (int i = 0; i < mDataSources.size(); ++i)
            if (ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i)))
                measurement->KeepCurrentDataValue(unsigned(address.mIndex), value);
        return ZData::DataError::NoError;
    }
    // A source that is not a data measurement yields a null pointer here and ends in InvalidValue.
    if (ZDataMeasurement* measurement = DataMeasurementOf(FindDataSource(address.mToken.GetDataSourceID())))
        return measurement->KeepCurrentDataValue(unsigned(address.mIndex), value);
    return ZData::DataError::InvalidValue;
}

void ZDataRepository::StopCollectingRunData()
{
    // Safe to call with nothing collecting: the block below is skipped and only the leftover id
    // and group are cleared. That makes a repeated stop harmless, since the id is null by then and
    // the run stop time is not written again.
    const ExperimentUID id = mCollectionDataSetID;
    if (mCurrentRecordingMode != Mode::None) {
        // Told while the collection is still on, so that its listeners take it as theirs.
        ReportPendingStorageOverflow();
        mPreviousRecordingMode = mCurrentRecordingMode;
        // Changed before the sources are stopped, so code that asks for the mode during the stop
        // or from StoppedRecordingData sees None.
        mCurrentRecordingMode = Mode::None;
        mCountdownTime = 0.0;
        mCountdown = false;
        // Emptied directly rather than through SetManualSamplingTargets, so
        // ManualSamplingTargetsChanged is not raised at the end of a run.
        mManualSamplingTargets.clear();
        for (int i = 0; i < mDataSources.size(); ++i) {
            ZDataSource* source = mDataSources.at(i);
            if (source->IsDeleted())
                continue;
            if (ZDataMeasurement* measurement = DataMeasurementOf(source)) {
                measurement->SuspendEventFiring();
                // Each measurement is given the run's stop time, which is why the member is reset
                // only after this loop.
                measurement->StopCollectingData(mRunStopTime);
            } else {
                StopVideoRecordingOf(source);
            }
        }
        mRunStopTime = ZData::MaxTimeValue;
        ResumeAllMeasurementEventFiring();
        if (StoppedRecordingData.HasDelegates()) {
            // The id and the group are still set while listeners run; EndCollectionState clears
            // them afterwards.
            ZData::DataCollectionEventArgs args(Mode::None, mPreviousRecordingMode, 0.0, false, id, false);
            StoppedRecordingData.Raise(*this, args);
        }
    }
    EndCollectionState();
}

void ZDataRepository::EndCollectionState()
{
    // The stop time has to be written before the id is cleared, because SetRunTimeParameter uses
    // the id to find the row. A null id or a group other than Run gets no stop time.
    if (mCollectionDataSetID != ZData::NullUniqueGroupID && mCollectionDataGroup == Group::Run)
        SetRunTimeParameter(Parameter::RunStopTime, QDateTime::currentDateTime());
    mCollectionDataSetID = ZData::NullUniqueGroupID;
    // Without this the repository would answer that it collects until the next reset.
    mCollectionDataGroup = ZData::DataParameter::DataGroup::Enum(0);
}

ZDataMeasurement* ZDataRepository::DataMeasurementOf(ZDataSource* source)
{
    // The type is checked before the cast, so a null source and one of another type both give
    // null. Callers rely on that and test the result alone.
    if (!source || !IsDataMeasurementType(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZDataMeasurement*>(source);
}

ZDataMeasurement* ZDataRepository::LiveDataMeasurementOf(ZDataSource* source)
{
    // Adds the test for deletion to DataMeasurementOf. In the collection loops, a null result also
    // sends deleted sources to the branch for video, where there is one.
    return source && !source->IsDeleted() ? DataMeasurementOf(source) : nullptr;
}

// ---- logged and remote collection ----

void ZDataRepository::StartCollectingLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                                const QString& name)
{
    StartCollectingLoggedData(sensors, number, name, false);
}

void ZDataRepository::StartCollectingRemoteLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                                      const QString& name)
{
    StartCollectingLoggedData(sensors, number, name, true);
}

void ZDataRepository::StartCollectingLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                                const QString& name, bool remote)
{
    if (mCurrentRecordingMode != Mode::None)
        return;
    RearmStorageOverflowNotice();
    // The group test is waived, so a run number that already has a row keeps its id.
    const ExperimentUID id = ChooseRunDataSetID(Group::Run, number, true);
    mCollectionDataSetID = id;
    // The sample rates are taken from the sensors passed in, not from those the hardware manager
    // lists at this moment.
    AddNewRunParameters(sensors, id, number, name, Mode::Continuous);
    mPreviousRecordingMode = mCurrentRecordingMode;
    mCurrentRecordingMode = Mode::Continuous;
    mCountdownTime = 0.0;
    mCollectionDataGroup = Group::Run;
    mCountdown = false;
    mRunStopTime = ZData::MaxTimeValue;
    mCollectionKind = CollectionKind::LoggedData;

    for (ZDataMeasurement* master : MasterTimeMeasurements()) {
        master->SuspendEventFiring();
        master->StartCollectingData(id, Group::Run, number, Mode::Continuous, 0.0, false, 0.0, false);
    }
    // Pairs each passed sensor with the sources it feeds. One sensor may feed several sources, and
    // each of them is started; a sensor measurement without a matching sensor is left alone.
    for (Zelka::ISensor* sensor : sensors) {
        if (!sensor)
            continue;
        for (int i = 0; i < mDataSources.size(); ++i) {
            ZDataSource* source = mDataSources.at(i);
            if (source->IsDeleted() || !ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
                continue;
            auto* measurement = dynamic_cast<ZDataMeasurement*>(source);
            // The way from source to sensor goes through its interface and the hardware
            // measurement. Any link may be missing, in which case the source is passed over;
            // otherwise the unique ids decide.
            auto* face = dynamic_cast<ZData::ISensorMeasurement*>(source->GetDataSourceInterface());
            Zelka::IMeasurement* hardware = face ? face->GetMeasurement() : nullptr;
            const Zelka::ISensor* owner = hardware ? hardware->GetSensor() : nullptr;
            if (!measurement || !owner || owner->GetUniqueID() != sensor->GetUniqueID())
                continue;
            measurement->SuspendEventFiring();
            if (remote)
                measurement->StartCollectingRemoteData(id, Group::Run, number, Mode::Continuous);
            else
                measurement->StartCollectingData(id, Group::Run, number, Mode::Continuous, 0.0, false, 0.0, false);
        }
    }
    if (id != ZData::NullUniqueGroupID && !sensors.isEmpty() && sensors.first()) {
        // The run began when the device began logging.
        if (const Zelka::IInterface* device = sensors.first()->GetInterface()) {
            // The device's time stamp is read as milliseconds since the epoch, so 60000 means one
            // minute after it. The first sensor's interface speaks for the whole collection; if
            // there is none, both start times are left unwritten.
            const QDateTime start = QDateTime::fromMSecsSinceEpoch(device->GetLoggingTimeStamp());
            SetRunTimeParameter(Parameter::RecordingStartTime, start);
            SetRunTimeParameter(Parameter::RunStartTime, start);
        }
    }
    ResumeAllMeasurementEventFiring();
    if (StartedRecordingData.HasDelegates()) {
        ZData::DataCollectionEventArgs args(Mode::Continuous, mPreviousRecordingMode, 0.0, false, id, false);
        StartedRecordingData.Raise(*this, args);
    }
}

void ZDataRepository::StopCollectingLoggedData()
{
    // Logged data takes the same way out as a live run, whether it was started as remote or not.
    static_cast<ZData::IRepositoryRunControl*>(this)->StopCollectingRunData();
}

void ZDataRepository::StopCollectingRemoteLoggedData()
{
    static_cast<ZData::IRepositoryRunControl*>(this)->StopCollectingRunData();
}

// Follows StartCollectingRunData with neither countdown nor stop time. The masters collect as in a
// live run, while the other measurements and the timer are switched to remote data.
void ZDataRepository::StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                                                   const QString& name, ZData::RecordingMode::Enum mode)
{
    if (mCurrentRecordingMode != Mode::None)
        return;
    RearmStorageOverflowNotice();
    const ExperimentUID id = ChooseRunDataSetID(group, number, false);
    mCollectionDataSetID = id;
    if (group == Group::Run)
        AddNewRunParameters(HardwareSensors(), id, number, name, mode);
    mPreviousRecordingMode = mCurrentRecordingMode;
    mCurrentRecordingMode = mode;
    mCountdownTime = 0.0;
    mCollectionDataGroup = group;
    mCountdown = false;
    mRunStopTime = ZData::MaxTimeValue;
    mCollectionKind = CollectionKind::RemoteRunData;
    // The old object is destroyed before the new one is built, so two never exist side by side.
    // Each remote run thus begins with a fresh one, in place before the first source starts.
    mSurrogateTimeSync.reset();
    mSurrogateTimeSync.reset(new SurrogateTimeSync);

    const QList<ZDataMeasurement*> masters = MasterTimeMeasurements();
    for (ZDataMeasurement* master : masters) {
        master->SuspendEventFiring();
        master->StartCollectingData(id, group, number, mode, 0.0, false, ZData::MaxTimeValue, true);
    }
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i));
        // The timer is left out because it is started on its own after this loop, once its
        // countdown has been cleared.
        if (!measurement || masters.contains(measurement) || measurement == mDataTimer
            || !measurement->DataSetsTrackRuns())
            continue;
        measurement->SuspendEventFiring();
        measurement->StartCollectingRemoteData(id, group, number, mode);
    }
    if (group == Group::Run && id != ZData::NullUniqueGroupID) {
        const QDateTime now = QDateTime::currentDateTime();
        SetRunTimeParameter(Parameter::RecordingStartTime, now);
        SetRunTimeParameter(Parameter::RunStartTime, now);
    }
    if (ZDataTimer* timer = mDataTimer) {
        timer->SuspendEventFiring();
        timer->ClearCountdownTime();
        timer->StartCollectingRemoteData(id, group, number, mode);
    }
    ResumeAllMeasurementEventFiring();
    if (StartedRecordingData.HasDelegates()) {
        ZData::DataCollectionEventArgs args(mode, mPreviousRecordingMode, 0.0, false, id, false);
        StartedRecordingData.Raise(*this, args);
    }
}

// Keeps the order of StopCollectingRunData: mode to None, sources stopped with events suspended,
// events resumed, StoppedRecordingData raised, then EndCollectionState, which runs even when
// nothing was collecting.
void ZDataRepository::StopCollectingRemoteRunData()
{
    const ExperimentUID id = mCollectionDataSetID;
    if (mCurrentRecordingMode != Mode::None) {
        // Told while the collection is still on, so that its listeners take it as theirs.
        ReportPendingStorageOverflow();
        mPreviousRecordingMode = mCurrentRecordingMode;
        mCurrentRecordingMode = Mode::None;
        mCountdownTime = 0.0;
        mCountdown = false;
        mManualSamplingTargets.clear();
        mRunStopTime = ZData::MaxTimeValue;
        // Released before the sources are told to stop, so nothing may rely on it from here on.
        mSurrogateTimeSync.reset();
        for (int i = 0; i < mDataSources.size(); ++i) {
            ZDataSource* source = mDataSources.at(i);
            if (source->IsDeleted() || !ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
                continue;
            if (auto* measurement = dynamic_cast<ZDataMeasurement*>(source)) {
                measurement->SuspendEventFiring();
                measurement->StopCollectinRemoteData();
            }
        }
        ResumeAllMeasurementEventFiring();
        if (StoppedRecordingData.HasDelegates()) {
            ZData::DataCollectionEventArgs args(Mode::None, mPreviousRecordingMode, 0.0, false, id, false);
            StoppedRecordingData.Raise(*this, args);
        }
    }
    EndCollectionState();
}

void ZDataRepository::CreateRun(ZData::DataParameter::DataGroup::Enum group, unsigned int number, const QString& name)
{
    if (mCurrentRecordingMode != Mode::None)
        return;
    // The shared collection members are not touched and neither StartedRecordingData nor
    // StoppedRecordingData is raised, so to the rest of the repository no collection has taken
    // place.
    const ExperimentUID id = ChooseRunDataSetID(group, number, true);
    AddNewRunParameters(Zelka::SensorCollection(), id, number, name, Mode::None);
    // Each data-parameter source makes its set for the new run.
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataMeasurement* measurement = LiveDataMeasurementOf(mDataSources.at(i));
        if (!measurement || !ZData::DataSourceType::IsDataParameterDataSource(measurement->GetDataSourceType()))
            continue;
        measurement->SuspendEventFiring();
        // Starting and stopping at once is what leaves the source with an empty set under this id.
        // The mode None matches the one just written to the row.
        measurement->StartCollectingData(id, group, number, Mode::None, 0.0, false, 0.0, true);
        measurement->StopCollectingData(0.0);
    }
    ResumeAllMeasurementEventFiring();
}

// ---- manual sampling, sample rates, stop times, overflow ----

void ZDataRepository::SetManualSamplingTarget(ZDataAddress target)
{
    static_cast<ZData::IRepositoryRunControl*>(this)->SetManualSamplingTargets(QVector<ZDataAddress>{target});
}

void ZDataRepository::SetManualSamplingTargets(const QVector<ZDataAddress>& targets)
{
    // Setting the same targets in the same order again is no change and raises nothing; the same
    // addresses in another order do count as a change.
    if (targets == mManualSamplingTargets)
        return;
    // Copied before the member is overwritten, because the event reports both lists. Listeners
    // that ask the repository already get the new one.
    const QVector<ZDataAddress> previous = mManualSamplingTargets;
    mManualSamplingTargets = targets;
    if (!ManualSamplingTargetsChanged.HasDelegates())
        return;
    const ZData::ManualSamplingTargetsChangedEventArgs args(previous, targets);
    ManualSamplingTargetsChanged.Raise(*this, args);
}

ZDataAddress ZDataRepository::GetManualSamplingTarget() const
{
    if (!mManualSamplingTargets.isEmpty())
        return mManualSamplingTargets.first();
    // With no target set, the result has a null source id and index -1, so callers can test the
    // index. With several targets, only the first is returned.
    return ZDataAddress(ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, ZData::DataSourceType::Undefined,
                                   ZData::UnitType::None),
                        -1);
}

QVector<ZDataAddress> ZDataRepository::GetManualSamplingTargets() const { return mManualSamplingTargets; }

// The sensor and its rate are not looked at: each data measurement is marked as changed.
void ZDataRepository::NotifyMonitorRunSampleRateChanged(Zelka::ISensor*, double)
{
    for (int i = 0; i < mDataSources.size(); ++i)
        if (ZDataMeasurement* measurement = DataMeasurementOf(mDataSources.at(i)))
            measurement->SetSampleRateChanged(true);
}

// Asks all sources afresh on each call instead of counting, so the source that reports does not
// matter. With three sources collecting and two stop times received, the loop returns at the
// third; once that has its own, the timer may give its stop notice. Sources that are not
// collecting do not hold it back.
void ZDataRepository::NotifyReceivedStopTime(ZDataSource*)
{
    for (int i = 0; i < mDataSources.size(); ++i) {
        const ZDataSource* source = mDataSources.at(i);
        if (source->IsCollectingData() && !source->HasReceivedStopTime())
            return;
    }
    if (mDataTimer)
        mDataTimer->SetOKToNotifyStopTime(true);
}
