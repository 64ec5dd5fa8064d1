#pragma once

#include "viewmodels/SamplingOptionsLite.h"
#include "viewmodels/ViewModelBase.h"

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

class ICameraManager;
class ZEventArgs;

namespace Conditions {
class ICondition;
}
namespace ExperimentControls {
class IExperimentControl;
class ZExperimentControlErrorEventArgs;
class ZExperimentControlEventArgs;
class ZRunEventArgs;
} // namespace ExperimentControls
namespace Zelka {
class AccessoryChangedEventArgs;
class ChannelEventArgs;
class IInterface;
class ISensor;
class IZelka;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class MeasurementAddedEventArgs;
class MeasurementRemovedEventArgs;
class SensorEventArgs;
} // namespace Zelka
namespace ZData {
class IDataParameterControl;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// The experiment control's request functions: the page's "Function" codes.
enum class ExperimentControlViewModelFunction : int
{
    // The page asks only for the reply.
    NoOperation = 0,
    CanStartRecording = 2,
    StartRecording = 3,
    StopRecording = 4,
    DeleteRuns = 5,
    ClearCondition = 6,
    SetTimeCondition = 7,
    SetMeasurementCondition = 8,
    SetCommonSampleRate = 9,
    SetDataCollectionOptions = 10,
    KeepSamples = 11,
    ResetHardware = 12,
    RenameRun = 13,
    RefreshAllRunInfo = 14,
    CompleteHandshake = 15,
    SetSensorSampleRate = 16,
    SetTargetSensor = 17,
    SetUseCommonSampleRate = 18,
    ApplySamplingOptions = 19,
    StartHarvestingData = 20,
    StartHarvestingRemoteData = 21,
    GetValidSamplingRates = 22,
    SetSensorsTurnedOn = 23,
    GetSamplingConditionsInfo = 24
};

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
// Every reply carries "ReturnValue". It tells the page every change of the
// experiment and the hardware (sensor, measurement and accessory events only
// after the page's handshake), and switches scope and bar-graph modes as
// those displays come and go. Lives on the data-engine thread.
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
    // Copies the sampling rate to the replacing sensor, then the base's event, then this one's.
    void OnMeasurementReplaced(ZData::IRepository& repository, ZData::ZDataSourceReplacedEventArgs& args) override;
    // Scope displays (kinds 2 and 8) and bar graphs (11) switch the modes; any other kind refreshes the options.
    void OnViewModelCreated(ViewModelBase* viewModel) override;
    void OnViewModelDeleted(ViewModelBase* viewModel) override;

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
    // Offered with the view model's interface; the page's requests reach the handlers instead.
    bool SetUseCommonSampleRate(bool use);
    bool SetRecordingMode(ZData::RecordingMode::Enum mode);
    // The replay clock for the view model's owners; nothing asks it today.
    bool GetExperimentClock(double& seconds) const;
    bool GetRunIDs(QList<unsigned int>& runs) const;

    // Scope mode: the sensors' fastest rates up to the scope rate.
    void AdjustSampleRatesForScope();
    void AdjustSampleRateForScope(const ExperimentUID& sensor);
    // On-board sensors (other than sensor id 2014) off for sampling.
    void DisableOnboardSensors();
    // Every sensor and its measurements on again, on-board ones left off when asked to.
    void ReEnableSensorsAndMeasurements(bool keepOnboardDisabled);

    // The handlers of the subscriptions, each raising its page event.
    void OnExperimentControlError(ExperimentControls::IExperimentControl& control,
                                  ExperimentControls::ZExperimentControlErrorEventArgs& args);
    void OnExperimentControlStateChanged(ExperimentControls::IExperimentControl& control,
                                         ExperimentControls::ZExperimentControlEventArgs& args);
    void OnExperimentControlFileOpenStarted(ExperimentControls::IExperimentControl& control, ZEventArgs& args);
    void OnExperimentControlFileOpenComplete(ExperimentControls::IExperimentControl& control, ZEventArgs& args);
    void OnExperimentControlResetting(ExperimentControls::IExperimentControl& control, ZEventArgs& args);
    void OnRunCreated(ExperimentControls::IExperimentControl& control, ExperimentControls::ZRunEventArgs& args);
    void OnRunDeleted(ExperimentControls::IExperimentControl& control, ExperimentControls::ZRunEventArgs& args);
    void OnRunParameterValueChanged(ZData::IDataParameterControl& parameters,
                                    ZData::ZDataParameterValueChangedEventArgs& args);
    void OnInterfaceAdded(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Zelka::IZelka& hardware, Zelka::InterfaceRemovedEventArgs& args);
    void OnInterfaceConnected(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnInterfaceDisconnected(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnSensorConnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorDisconnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorTurnedOn(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorTurnedOff(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorRemoved(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnChannelIDNameChanged(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnMeasurementAdded(Zelka::IZelka& hardware, Zelka::MeasurementAddedEventArgs& args);
    void OnMeasurementRemoved(Zelka::IZelka& hardware, Zelka::MeasurementRemovedEventArgs& args);
    void OnChannelPluginDetected(Zelka::IZelka& hardware, Zelka::ChannelEventArgs& args);
    void OnChannelUnplugDetected(Zelka::IZelka& hardware, Zelka::ChannelEventArgs& args);
    void OnAccessoryConnected(Zelka::IZelka& hardware, Zelka::AccessoryChangedEventArgs& args);
    void OnAccessoryDisconnected(Zelka::IZelka& hardware, Zelka::AccessoryChangedEventArgs& args);
    void OnCamerasChanged(ICameraManager& cameras);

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

    // Read by the tests; the core never asks.
    bool IsHandshakeComplete() const { return mHandshakeComplete; }
    int GetScopeCount() const { return mScopeCount; }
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
    // One request's parameters and answer: the result object and its "ReturnValue".
    struct Request
    {
        const rapidjson::Value& params;
        rapidjson::Value& result;
        bool& returnValue;
        JSONDocument& reply;
    };
    // The request's operation; false when a key is missing or of another JSON type.
    bool Dispatch(int function, Request& request);
    bool HandleCanStartRecording(Request& request);
    bool HandleStartRecording(Request& request);
    bool HandleStopRecording(Request& request);
    bool HandleDeleteRuns(Request& request);
    bool HandleClearCondition(Request& request);
    bool HandleSetTimeCondition(Request& request);
    bool HandleSetMeasurementCondition(Request& request);
    bool HandleSetCommonSampleRate(Request& request);
    bool HandleSetDataCollectionOptions(Request& request);
    bool HandleKeepSamples();
    bool HandleResetHardware();
    bool HandleRenameRun(Request& request);
    bool HandleRefreshAllRunInfo(Request& request);
    bool HandleCompleteHandshake();
    bool HandleSetSensorSampleRate(Request& request);
    bool HandleSetTargetSensor(Request& request);
    bool HandleSetUseCommonSampleRate(Request& request);
    bool HandleApplySamplingOptions(Request& request);
    bool HandleStartHarvestingData(Request& request);
    bool HandleStartHarvestingRemoteData(Request& request);
    bool HandleGetValidSamplingRates(Request& request);
    bool HandleSetSensorsTurnedOn(Request& request);
    bool HandleGetSamplingConditionsInfo(Request& request);
    Conditions::ICondition* ConditionOf(ConditionAction::Enum action) const;
    void OnExperimentTimeRefreshTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // The handlers of experiment control (all, or the four a reset drops), the hardware manager and the
    // run parameters.
    void ConnectExperimentControl(bool subscribe, bool onlyDroppedByReset);
    void ConnectHardware(bool subscribe);
    void ConnectRunParameters(bool subscribe);
    // The camera manager's list polling and its change event.
    void ConnectCameras(bool subscribe);
    // Experiment control's whole state into a fresh "CachedState" element of mCachedState.
    void CacheState();
    QDomElement CachedStateElement() const;
    // "EnteredScopeMode" or "QuitScopeMode" with the scope sampling options.
    void RaiseScopeModeEvent(bool entered);
    void RaiseInterfaceChanged(Zelka::IInterface* hardwareInterface, bool connected, bool withEUID, bool withUsb);
    void RaiseSensorIDNameChanged(Zelka::ISensor* sensor, const QString& qualifier);
    // "SensorToggled" (guarded).
    void RaiseSensorToggled(Zelka::ISensor* sensor, bool turnedOff);
    void RaiseChannelPlugChanged(Zelka::ChannelEventArgs& args);
    // "name: ..., deviceID: ..., deviceType: ..., outputID: ..."
    QString AccessoryText(Zelka::AccessoryChangedEventArgs& args) const;
    // The interface's device key when the sensor has sensor id 2042 and an interface; else empty.
    static QString CalibratableDeviceKey(Zelka::ISensor* sensor);
    // An on-board sensor other than sensor id 2014: off for sampling while scope mode lasts.
    static bool StaysOffInScopeMode(Zelka::ISensor* sensor);

    QDomDocument mCachedState;
    SamplingRate mScopeSampleRate{20.0, ZData::UnitType::KiloHertz};
    int mRecordingsInScopeMode = 0;
    QSet<ExperimentUID> mScopeAdjustedSensors;
    Namespaces::ZNumberedObjectID mWorkbookPageID;
    Namespaces::ZNumberedObjectID mRecordingRunID;
    unsigned int mLastRunNumber = 0;
    ZTimer mExperimentTimeRefreshTimer{TimerRepeat::Repeating};
    int mExperimentTimeRefreshInterval = 100;
    bool mHandshakeComplete = false;
    int mScopeCount = 0;
    int mBarGraphCount = 0;
};
