#pragma once

#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Quantities/SamplingRate.h"
#include "Repository/IRepositoryRunControl.h"
#include "Repository/ZDataAddress.h"
#include "Subsystems/IMajorSubsystem.h"
#include "Values/ZDataValue.h"
#include "Zelka/ZelkaCollections.h"

#include <QList>
#include <QString>
#include <QVector>

class QDomElement;

namespace Zelka {
class ISensor;
}

namespace ExperimentControls {

class IExperimentSettings;

// Records runs: moves between Idle, Waiting and Recording, drives the hardware
// and the repository's run collection, and keeps the recording settings.
class IExperimentControl : public IMajorSubsystem
{
public:
    ~IExperimentControl() override = default;

    virtual State::Enum GetState() const = 0;

    // Settings, one set per id.
    virtual void CreateSettings(unsigned int id, bool makeCurrent) = 0;
    virtual bool SetCurrentSettings(unsigned int id) = 0;
    virtual IExperimentSettings* GetCurrentSettings() const = 0;
    virtual bool DeleteSettings(unsigned int id, bool flag) = 0;
    virtual void DeleteAllSettings(bool flag) = 0;
    virtual void SetDisableCommonSamplingRateForSingleSensor(bool disable) = 0;
    // The standard rates between the sensor's slowest (at most an hour) and fastest period.
    virtual QVector<SamplingRate> GetAllSamplingRates(Zelka::ISensor* sensor) const = 0;

    // Recording.
    virtual bool GetCanStartRecording() const = 0;
    // The new run's id in runID; true when a run was created.
    virtual bool StartRecording(Namespaces::ZNumberedObjectID& runID) = 0;
    // Back to Idle unless Idle. A run that no value reached (stopped while Waiting or before the first
    // sample) is deleted first, with RunDeletedEvent, except in the CreateEmptyRun mode.
    virtual void StopActivity() = 0;
    virtual void KeepSample() = 0;
    virtual QVector<ZDataAddress> GetManualSamplingTargets() const = 0;
    virtual void SetManualSamplingTarget(const ZDataAddress& target) = 0;
    // A run of the data logged in the sensors' devices (or sent by the page when remote).
    virtual bool StartHarvestingData(Zelka::SensorCollection& sensors, Namespaces::ZNumberedObjectID& runID,
                                     bool remote) = 0;
    virtual void SetRunningCode(bool running) = 0;
    // The last hardware code met preparing, starting or harvesting a recording; 0 when none.
    virtual int GetRecordingError() const = 0;
    // Seconds on the repository's data timer.
    virtual ZDataValue GetExperimentTime() const = 0;

    // Runs.
    virtual QList<unsigned int> GetRunIDs() const = 0;
    virtual Namespaces::ZNumberedObjectID GetCurrentRunID() const = 0;
    virtual QString GetRunName(unsigned int run) const = 0;
    virtual ExperimentUID GetUniqueRunGroupID(unsigned int run) const = 0;
    virtual bool DeleteRun(const Namespaces::ZNumberedObjectID& run, bool keepRecoverable,
                           ZData::DeleteRunReason::Enum reason) = 0;
    virtual bool DeleteLastRun(bool keepRecoverable, ZData::DeleteRunReason::Enum reason) = 0;
    virtual bool DeleteAllRuns(bool keepRecoverable, ZData::DeleteRunReason::Enum reason) = 0;

    // The "ExperimentControl" section.
    virtual bool Save(QDomElement& element) = 0;
    virtual bool Open(QDomElement& element) = 0;
    // The recording mode of the current settings stored under such an element.
    virtual ZData::RecordingMode::Enum GetCurrentRecordingMode(const QDomElement& element) const = 0;

    ZEvent<IExperimentControl&, ZExperimentControlErrorEventArgs&> ErrorEvent;
    // After every accepted move.
    ZEvent<IExperimentControl&, ZExperimentControlEventArgs&> StateChangedEvent;
    ZEvent<IExperimentControl&, ZEventArgs&> RecordingModeChangedEvent;
    ZEvent<IExperimentControl&, ZRunEventArgs&> RunCreatedEvent;
    ZEvent<IExperimentControl&, ZRunEventArgs&> RunDeletedEvent;
    ZEvent<IExperimentControl&, ZEventArgs&> SamplingRateChangedEvent;
    ZEvent<IExperimentControl&, ZEventArgs&> FileOpenStartedEvent;
    ZEvent<IExperimentControl&, ZEventArgs&> FileOpenCompleteEvent;
    ZEvent<IExperimentControl&, ZEventArgs&> ResettingEvent;
    // On the way from Idle: the hardware is prepared and the run does not exist yet.
    ZEvent<IExperimentControl&, ZEventArgs&> PrepareHardwareForRecording;
};

// The singleton, created on first use.
IExperimentControl* ExperimentControl();

} // namespace ExperimentControls
