#pragma once

#include "Events/ZEventHandlerHost.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Settings/ZExperimentSettings.h"
#include "Timers/ZTimer.h"

#include <QMap>

#include <memory>

namespace Conditions {
class ZConditionTriggeredEventArgs;
}
namespace ZData {
class IRepository;
class RepositoryErrorEventArgs;
} // namespace ZData
namespace Zelka {
class ErrorEventArgs;
class IZelka;
class SensorEventArgs;
} // namespace Zelka

namespace ExperimentControls {

// The experiment control. A run is recorded by the repository's run
// collection while the hardware samples; start and stop conditions test the
// recorded values and move the state on outside the data path.
class ZExperimentControl : public IExperimentControl, public ZEventHandlerHost
{
public:
    // The singleton, created on first use.
    static ZExperimentControl* Instance();
    // Destroys the singleton (the next Instance makes a new one).
    // Used by the tests; nothing in the core calls it.
    static void DestroyInstance();

    ZExperimentControl();
    ~ZExperimentControl() override;
    ZExperimentControl(const ZExperimentControl&) = delete;
    ZExperimentControl& operator=(const ZExperimentControl&) = delete;

    // IMajorSubsystem: Startup listens to the running hardware manager and the repository.
    void Startup() override;
    // Raises ResettingEvent, returns to Idle, forgets every settings set and
    // drops the subscribers of the error, state, recording-mode, run and rate events.
    void Reset() override;
    void Shutdown() override;

    State::Enum GetState() const override { return mState; }
    // Whether the state machine accepts the move.
    static bool IsValidMove(State::Enum from, State::Enum to);

    void CreateSettings(unsigned int id, bool makeCurrent) override;
    bool SetCurrentSettings(unsigned int id) override;
    IExperimentSettings* GetCurrentSettings() const override { return mCurrentSettings; }
    // Read by the tests; the core never asks.
    ZExperimentSettings* GetSettings(unsigned int id) const { return mSettings.value(id, nullptr); }
    bool DeleteSettings(unsigned int id, bool flag) override;
    void DeleteAllSettings(bool flag) override;
    void SetDisableCommonSamplingRateForSingleSensor(bool disable) override;
    QVector<SamplingRate> GetAllSamplingRates(Zelka::ISensor* sensor) const override;
    // The standard periods: 1, 2 and 5 times the powers of ten from a microsecond to 2000 s.
    static QVector<double> StandardPeriods();

    bool GetCanStartRecording() const override;
    bool StartRecording(Namespaces::ZNumberedObjectID& runID) override;
    void StopActivity() override;
    void KeepSample() override;
    QVector<ZDataAddress> GetManualSamplingTargets() const override;
    void SetManualSamplingTarget(const ZDataAddress& target) override;
    bool StartHarvestingData(Zelka::SensorCollection& sensors, Namespaces::ZNumberedObjectID& runID,
                             bool remote) override;
    void SetRunningCode(bool running) override { mRunningCode = running; }
    int GetRecordingError() const override { return mRecordingError; }
    ZDataValue GetExperimentTime() const override;

    QList<unsigned int> GetRunIDs() const override;
    Namespaces::ZNumberedObjectID GetCurrentRunID() const override { return mCurrentRun; }
    QString GetRunName(unsigned int run) const override;
    ExperimentUID GetUniqueRunGroupID(unsigned int run) const override;
    bool DeleteRun(const Namespaces::ZNumberedObjectID& run, bool keepRecoverable,
                   ZData::DeleteRunReason::Enum reason) override;
    bool DeleteLastRun(bool keepRecoverable, ZData::DeleteRunReason::Enum reason) override;
    bool DeleteAllRuns(bool keepRecoverable, ZData::DeleteRunReason::Enum reason) override;

    bool Save(QDomElement& element) override;
    bool Open(QDomElement& element) override;
    ZData::RecordingMode::Enum GetCurrentRecordingMode(const QDomElement& element) const override;

private:
    ZExperimentSettings* Current() const { return mCurrentSettings; }
    // Sets the state and announces it; a refused move changes nothing.
    bool MoveTo(State::Enum next);
    void RaiseError(int code, int hardwareCode);
    // Sample periods, incoming data and the hardware trigger for the run to come.
    void PrepareHardware(ZExperimentSettings& settings, bool armTrigger);
    void ArmHardwareTrigger(const ZStartStopCondition& condition);
    void DisarmHardwareTrigger();
    void RemoveRun(unsigned int number, bool keepRecoverable, ZData::DeleteRunReason::Enum reason);
    void StartTesting(ZStartStopCondition* condition, bool start);
    void StopTesting();
    void FinishStop();
    void Defer();
    void SubscribeHardware();
    void UnsubscribeHardware();
    void SubscribeRepository();
    void UnsubscribeRepository();
    void AddSensorToSettings(Zelka::ISensor* sensor);
    // Lists the settings and passes their rate and mode changes on.
    void AdoptSettings(ZExperimentSettings* settings);
    // Stops listening to the settings and deletes them.
    void DestroySettings(ZExperimentSettings* settings);
    void DestroyAllSettings();
    void OnSettingsRateChanged(IExperimentSettings& settings, ZEventArgs& args);
    void OnSettingsRecordingModeChanged(IExperimentSettings& settings, ZEventArgs& args);

    void OnStartTriggered(Conditions::ICondition& condition, Conditions::ZConditionTriggeredEventArgs& args);
    void OnStopTriggered(Conditions::ICondition& condition, Conditions::ZConditionTriggeredEventArgs& args);
    void OnDeferred(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnDataBuffersFlushed(Zelka::IZelka& hardware, ZEventArgs& args);
    void OnHardwareError(Zelka::IZelka& hardware, Zelka::ErrorEventArgs& args);
    // A storage of the run could not grow: the recording stops as a stop condition stops it.
    void OnRepositoryError(ZData::IRepository& repository, ZData::RepositoryErrorEventArgs& args);
    void OnBurstDone(int value);
    void OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnSensorRemoved(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);

    static ZExperimentControl* sInstance;

    State::Enum mState = State::Idle;
    QMap<unsigned int, ZExperimentSettings*> mSettings;
    ZExperimentSettings* mCurrentSettings = nullptr;
    bool mDisableCommonForSingleSensor = false;
    bool mRunningCode = false;
    int mRecordingError = 0;
    Namespaces::ZNumberedObjectID mCurrentRun;
    // What the current activity was started with.
    bool mRemote = false;
    ZData::RecordingMode::Enum mRunMode = ZData::RecordingMode::None;
    bool mArmedHardwareTrigger = false;
    bool mOneShotHardwareTrigger = false;
    ZStartStopCondition* mTestingStart = nullptr;
    ZStartStopCondition* mTestingStop = nullptr;
    bool mStopping = false;
    // Triggers and bursts handled after the data delivery that raised them.
    bool mPendingStart = false;
    double mPendingStartValue = 0.0;
    bool mPendingStop = false;
    double mPendingStopValue = 0.0;
    bool mPendingBurstDone = false;
    bool mPendingStorageFull = false;
    ZTimer mDeferredTimer{TimerRepeat::SingleShot};
    Zelka::IZelka* mHardware = nullptr;
};

} // namespace ExperimentControls
