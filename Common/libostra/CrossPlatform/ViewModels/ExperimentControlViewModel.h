#pragma once

#include "ViewModels/SamplingOptionsLite.h"
#include "ViewModels/ViewModelBase.h"

#include "Namespaces/ZNumberedObjectID.h"
#include "Quantities/SamplingRate.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Timers/ZTimer.h"
#include "Values/ZDataValue.h"

#include <QDomDocument>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

namespace Conditions {
class ICondition;
}
namespace Zelka {
class ISensor;
}

// How many runs a deletion takes.
struct TargetRuns
{
    enum Enum : int { RunNumber = 0, LastRun = 1, AllRuns = 2 };
};

// Which recording condition a request changes.
struct ConditionAction
{
    enum Enum : int { StartCondition = 0, StopCondition = 1 };
};

// The page's control of an experiment (view-model kind 7, one per
// experiment): recordings, kept samples, sampling rates and options, start
// and stop conditions, runs, harvested data and sensors turned on or off.
// Every reply carries "ReturnValue". Lives on the data-engine thread.
class ExperimentControlViewModel : public ViewModelBase
{
public:
    explicit ExperimentControlViewModel(ExperimentUID id);
    ~ExperimentControlViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void ResetEventHandlers() override;
    // A copy of experiment control's own section.
    void Save(QDomElement& element) override;
    // Experiment control reads its own section.
    void Open(QDomElement& element) override;
    void AbortRecording() override;

    // The request operations; true for success.
    bool StartRecording(bool runningCode, bool remote, const SamplingOptionsLite& options, int& runNumber);
    bool StopRecording();
    bool ApplySamplingOptions(const SamplingOptionsLite& options);
    bool SetDataCollectionOptions(ZData::RecordingMode::Enum mode, const SamplingRate& rate);
    bool SetCommonSampleRate(const SamplingRate& rate);
    bool SetSensorSampleRate(const ExperimentUID& sensor, const SamplingRate& rate);
    bool SetTargetSensor(const ExperimentUID& sensor);
    bool DeleteRuns(TargetRuns::Enum target, unsigned int runNumber);
    bool RenameRun(unsigned int runNumber, const QString& name);
    bool RefreshAllRunInfo(rapidjson::Value& result, JSONDocument& reply);
    // Raises "ExperimentTimeChanged".
    bool RefreshExperimentTime();
    bool ClearCondition(ConditionAction::Enum action);
    bool SetTimeCondition(ConditionAction::Enum action, const ZPhysicalQuantity& threshold);
    bool SetMeasurementCondition(ConditionAction::Enum action, const ExperimentUID& measurement,
                                 const ZPhysicalQuantity& threshold, ZData::TriggerMode::Enum mode,
                                 bool keepPreStartData, const ZDataValue& preStartTimeSpan);
    // Appends the harvested sensors and their periods; runNumber becomes the new run's.
    bool StartHarvestingData(const ExperimentUID& interfaceID, int& runNumber, QList<ExperimentUID>& sensors,
                             QVector<double>& periods, bool deleteLoggedData);
    bool StartHarvestingRemoteData(const rapidjson::Value& sensorIds, const rapidjson::Value& periods,
                                   int& runNumber);
    bool GetSamplingConditionsInfo(const ExperimentUID& interfaceID, rapidjson::Value& result, JSONDocument& reply);
    bool AddMeasurementInfoFromSensor(Zelka::ISensor* sensor, bool onlyTriggerable, rapidjson::Value& list,
                                      JSONDocument& reply);
    // Sends the page one "SensorAdded" per sensor; hardware events reach the page from now on.
    bool CompleteHandshake();
    // Raises "SamplingOptionsUpdated" with the options and the runs.
    void UpdateClientState();

    bool CanStartRecording() const;
    bool KeepSamples();
    bool SetUseCommonSampleRate(bool use);
    bool SetRecordingMode(ZData::RecordingMode::Enum mode);
    bool GetExperimentClock(double& seconds) const;
    bool GetRunIDs(QList<unsigned int>& runs) const;

    // Scope mode: the sensors' fastest rates up to the scope rate.
    void AdjustSampleRatesForScope();
    void AdjustSampleRateForScope(const ExperimentUID& sensor);

    // The texts the page receives.
    QString SamplingOptionsToJSON() const;
    QString SensorSamplingOptionsToJSON(Zelka::ISensor* sensor) const;
    QString StartStopConditionToJSON(Conditions::ICondition* condition, bool isStart) const;
    QString SensorCapabilitiesToJSON(Zelka::ISensor* sensor) const;
    bool HasActiveTimerMeasurements() const;

    // The shim's localized name of the sensor id, else the sensor's own name.
    static QString GetLocalizedSensorName(Zelka::ISensor* sensor);
    // The shim's suffix when more than one connected sensor has the sensor's id; else empty.
    static QString GetSensorQualifier(Zelka::ISensor* sensor);

    bool IsHandshakeComplete() const { return mHandshakeComplete; }
    bool IsRefreshTimerRunning() const { return mExperimentTimeRefreshTimer.IsActive(); }

    static const char* const JSONKey_RunningCode;
    static const char* const JSONKey_RemoteRecording;
    static const char* const JSONKey_SampleRate;
    static const char* const JSONKey_Value;
    static const char* const JSONKey_Units;
    static const char* const JSONKey_Type;
    static const char* const JSONKey_RecordingMode;
    static const char* const JSONKey_TargetRuns;
    static const char* const JSONKey_ConditionAction;
    static const char* const JSONKey_ConditionValueThreshold;
    static const char* const JSONKey_ConditionValueBehavior;
    static const char* const JSONKey_ConditionKeepPreStartData;
    static const char* const JSONKey_ConditionPreStartDataTimeSpan;
    static const char* const JSONKey_RunDeleted;
    static const char* const JSONKey_CanStartRecording;
    static const char* const JSONKey_ActiveSensor;
    static const char* const JSONKey_TargetSensor;
    static const char* const JSONKey_SamplingOptions;
    static const char* const JSONKey_CommonSampleRate;
    static const char* const JSONKey_UseCommonSampleRate;
    static const char* const JSONKey_TriggerMode;
    static const char* const JSONKey_Threshold;
    static const char* const JSONKey_DefaultSampleRate;
    static const char* const JSONKey_SampleRateRange;
    static const char* const JSONKey_Slowest;
    static const char* const JSONKey_Fastest;
    static const char* const JSONKey_SensorsSamplingOptions;
    static const char* const JSONKey_Action;
    static const char* const JSONKey_CurrentRate;
    static const char* const JSONKey_IsOnboard;
    static const char* const JSONKey_IsConnected;
    static const char* const JSONKey_StartCondition;
    static const char* const JSONKey_StopCondition;
    static const char* const JSONKey_RunInfos;
    static const char* const JSONKey_Time;
    static const char* const JSONKey_PreRecordTime;
    static const char* const JSONKey_TriggerOnSensor;
    static const char* const JSONKey_RecordingError;
    static const char* const JSONKey_DeleteLoggedData;

private:
    // The request's operation; false when a key is missing or of another JSON type.
    bool Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result, bool& returnValue,
                  JSONDocument& reply);
    Conditions::ICondition* ConditionOf(ConditionAction::Enum action) const;
    void OnExperimentTimeRefreshTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    QDomDocument mCachedState;
    SamplingRate mScopeSampleRate{20.0, ZData::UnitType::KiloHertz};
    int mRecordingsInScopeMode = 0;
    QSet<ExperimentUID> mScopeAdjustedSensors;
    Namespaces::ZNumberedObjectID mWorkbookPageID;
    Namespaces::ZNumberedObjectID mRecordingRunID;
    unsigned int mLastRunNumber = 0;
    ZTimer mExperimentTimeRefreshTimer{TimerRepeat::Enum(0)};
    int mExperimentTimeRefreshInterval = 100;
    bool mHandshakeComplete = false;
    int mScopeCount = 0;
    int mBarGraphCount = 0;
};
