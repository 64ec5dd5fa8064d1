#pragma once

#include "Enumerations/ZDataError.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZRecordingMode.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZDataAddress.h"
#include "Values/ZDataValue.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace Zelka {
class ISensor;
}

namespace ZData {

class IDataReplayControl;
class IDataTimer;

// Why a run is deleted: 1 and 2 at the user's request (one run, all runs);
// every other value is a deletion the system makes.
struct DeleteRunReason
{
    enum Enum : qint32 { UserDeletedRun = 1, UserDeletedAllRuns = 2, SystemDeletion = 4 };
};

// The repository's runs and their collection, as experiment control drives them.
class IRepositoryRunControl
{
public:
    virtual ~IRepositoryRunControl() = default;

    // Starts are ignored while a collection is active. A stop time counts only in Continuous mode.
    virtual void StartCollectingRunData(DataParameter::DataGroup::Enum group, unsigned int number,
                                        const QString& name, RecordingMode::Enum mode, double countdownTime,
                                        bool countdown, double stopTime) = 0;
    // Continues a stopped run in the mode it was recorded in.
    virtual void ResumeCollectingRunData(unsigned int number) = 0;
    // Ends the pre-start phase: the data from triggerTime - preTriggerLength on is kept.
    virtual void StartKeepingCollectedData(double triggerTime, double preTriggerLength) = 0;
    // One sample in manual sampling; every data measurement for the wild-card source.
    virtual DataError::Enum KeepSample(const ZDataAddress& address, ZDataValue& value) = 0;
    virtual void StopCollectingRunData() = 0;
    // Data logged inside the devices of these sensors.
    virtual void StartCollectingLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                           const QString& name) = 0;
    virtual void StopCollectingLoggedData() = 0;
    // Data that the page sends; the times come through a substitute time source.
    virtual void StartCollectingRemoteRunData(DataParameter::DataGroup::Enum group, unsigned int number,
                                              const QString& name, RecordingMode::Enum mode) = 0;
    virtual void StopCollectingRemoteRunData() = 0;
    virtual void StartCollectingRemoteLoggedData(Zelka::SensorCollection& sensors, unsigned int number,
                                                 const QString& name) = 0;
    // Ends a remote logged collection; nothing starts one here, so nothing ends one.
    virtual void StopCollectingRemoteLoggedData() = 0;
    // A run filled by other means than collection; only while idle.
    virtual void CreateRun(DataParameter::DataGroup::Enum group, unsigned int number, const QString& name) = 0;
    virtual void SetManualSamplingTarget(ZDataAddress target) = 0;
    virtual void SetManualSamplingTargets(const QVector<ZDataAddress>& targets) = 0;
    virtual ZDataAddress GetManualSamplingTarget() const = 0;
    virtual QVector<ZDataAddress> GetManualSamplingTargets() const = 0;
    virtual void NotifyMonitorRunSampleRateChanged(Zelka::ISensor* sensor, double rate) = 0;
    // Used by the next keep or stop.
    virtual void SetRunStopTime(double time) = 0;
    // The data timer's transport; it exists for the repository's whole life.
    virtual IDataReplayControl* GetDataReplayControl() const = 0;
    // Every source shows the run's data up to the replay time. Ignored while a replay is active,
    // even for another run; the group is not used.
    virtual void StartDataReplay(DataParameter::DataGroup::Enum group, unsigned int run) = 0;
    // Also without an active replay: the transport pauses and every source stops replaying.
    virtual void StopDataReplay() = 0;
    virtual IDataTimer* GetDataTimer() const = 0;

    // Runs go with their row and every data set that follows runs; the group is not used.
    virtual void DeleteDataRun(DataParameter::DataGroup::Enum group, unsigned int number, bool keepRecoverable,
                               DeleteRunReason::Enum reason) = 0;
    void DeleteDataRun(const ExperimentUID& id, DeleteRunReason::Enum reason)
    {
        DeleteCalibrationDataRun(id, false, reason);
    }
    virtual void RecoverDataRun(const ExperimentUID& id) = 0;
    virtual bool DoesRunDataSetExist(DataParameter::DataGroup::Enum group, unsigned int number) const = 0;
    virtual bool DoesRunDataExistInAnySet(DataParameter::DataGroup::Enum group, unsigned int number) const = 0;
    virtual void DeleteCalibrationDataRun(const ExperimentUID& id, bool keepRecoverable,
                                          DeleteRunReason::Enum reason) = 0;
    // Undoes a calibration run's deletion; no request offers that undo yet.
    virtual void RecoverCalibrationDataRun(const ExperimentUID& id) = 0;
    // Only for the snapshot groups whose sets go together; other groups are ignored.
    virtual void DeleteDataSets(DataParameter::DataGroup::Enum group, const ExperimentUID& id,
                                bool keepRecoverable) = 0;
    void DeleteDataSets(DataParameter::DataGroup::Enum group, const ExperimentUID& id)
    {
        DeleteDataSets(group, id, false);
    }
    virtual void RecoverDataSets(DataParameter::DataGroup::Enum group, const ExperimentUID& id) = 0;
};

// The running repository's run control; null before it starts.
IRepositoryRunControl* RepositoryRunControl();

} // namespace ZData
