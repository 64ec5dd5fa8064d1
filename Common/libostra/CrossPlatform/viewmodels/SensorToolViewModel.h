#pragma once

#include "viewmodels/ViewModelBase.h"

#include "Identifiers/ExperimentUID.h"
#include "Timers/ZTimer.h"

#include <QString>

#include <atomic>
#include <functional>

namespace Zelka {
class IZelka;
class InterfaceEventArgs;
class InterfaceStateChangedEventArgs;
class MeltTempCommandEventArgs;
class SensorEventArgs;
} // namespace Zelka

// The sensor tools' request functions: the page's "Function" codes.
enum class SensorToolViewModelFunction : int
{
    GetMeltTempProfile = 0,
    SetMeltTempProfile = 1,
    ResumeMeltTempProfile = 2,
    SetMeltTempCamera = 3,
    GetGMCounterInfo = 4,
    SetGMCounterInfo = 5,
    SetGMCounterEnableBeeps = 6,
    SetGMCounterRecordOneInterval = 7
};

// The page's tools of two special sensors (view-model kind 16, one for all
// requests, kept when the page deletes it): the melting-point apparatus, whose
// heating profile it stores, sends and scans and whose sample a camera films
// into a snapshot source of the repository, and the Geiger counter, whose
// voltage, beeper and one-interval recording it sets. It stops the recording
// when the hardware reports the profile or the counting done. Lives on the
// data-engine thread.
class SensorToolViewModel : public ViewModelBase
{
public:
    explicit SensorToolViewModel(ExperimentUID id);
    ~SensorToolViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                 ExperimentControls::ZExperimentControlEventArgs& args) override;

    void OnSensorConnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args);
    void OnMeltTempCommandInvoked(Zelka::IZelka& hardware, Zelka::MeltTempCommandEventArgs& args);
    void OnGeigerCounterBeeperStateChanged(Zelka::IZelka& hardware, Zelka::InterfaceStateChangedEventArgs& args);
    void OnGeigerCounterSamplingCompleted(Zelka::IZelka& hardware, Zelka::InterfaceEventArgs& args);
    void OnStopRecordingTimerEvent(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnVideoSnapshotTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // How a recording this tool ends is stopped: the registry that makes the
    // tool hands it the experiment control's abort. Without it nothing stops.
    void SetAbortRecording(std::function<void()> abort) { mAbortRecording = std::move(abort); }

    // The snapshot images' folder: the repository's staging "images" folder, with a trailing "/".
    static QString ImagesFolder();

    // Read by the tests; the core never asks.
    ExperimentUID GetMeltSensorID() const { return mMeltSensorID; }
    ExperimentUID GetMeltCameraSourceID() const { return mMeltCameraSourceID; }
    const QString& GetMeltProfile() const { return mMeltProfile; }
    int GetCameraIndex() const { return mCameraIndex; }
    bool IsCameraRunning() const { return mCameraRunning; }
    bool ProfileTakesSnapshots() const { return mProfileTakesSnapshots; }
    bool AreSnapshotsRunning() const { return mSnapshotTimer && mSnapshotTimer->IsActive(); }
    int GetSnapshotInterval() const { return mSnapshotTimer ? mSnapshotTimer->GetInterval() : 0; }
    ExperimentUID GetCounterSensorID() const { return mCounterSensorID; }
    int GetCounterMode() const { return mCounterMode; }
    double GetDCValue() const { return mDCValue; }
    double GetStartValue() const { return mStartValue; }
    double GetFinalValue() const { return mFinalValue; }
    // Read by the tests; the core never asks.
    bool GetBeepsEnabled() const { return mBeepsEnabled; }
    bool GetRecordOneInterval() const { return mRecordOneInterval; }
    bool AreSettingsPending() const { return mSettingsPending; }
    bool IsStopRecordingPending() const { return mStopRecordingTimer.IsActive(); }

    // The beeper setting the experiment-control view model gives a Geiger-counter
    // interface when it connects; the page's preferences set it from a request
    // thread. True at program start; the last write wins. This view model
    // neither reads nor writes it.
    static std::atomic<bool> sGMCounterBeepsEnabled;

    static const char* const JSONKey_sensorEUID;
    static const char* const JSONKey_profile;
    static const char* const JSONKey_videoMeasEUID;
    static const char* const JSONKey_cameraIndex;
    static const char* const JSONKey_enableBeeps;
    static const char* const JSONKey_mode;
    static const char* const JSONKey_param1;
    static const char* const JSONKey_param2;
    static const char* const JSONKey_stopRamp;
    static const char* const JSONKey_recordOneInterval;
    static const char* const JSONKey_DCValue;
    static const char* const JSONKey_initValue;
    static const char* const JSONKey_finalValue;
    static const char* const JSEvent_MeltTempProfilePrompt;
    static const char* const JSEvent_GMCounterBeepStateChange;

    static const char* const kDefaultMeltProfile;
    static const int kStopRecordingDelayMs = 5;
    // The final voltage a reopened ramp of mode 2 goes to.
    static constexpr double kReopenedRampFinalValue = 697.86;

private:
    // False when the request's parameters are refused.
    bool Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    // The request codes; each answers false for a parameter missing or of the wrong type.
    bool GetMeltTempProfile(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool SetMeltTempProfile(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool ResumeMeltTempProfile(const rapidjson::Value& params);
    bool SetMeltTempCamera(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool GetGMCounterInfo(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool SetGMCounterInfo(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool SetGMCounterEnableBeeps(const rapidjson::Value& params, rapidjson::Value& result, JSONDocument& reply);
    bool SetGMCounterRecordOneInterval(const rapidjson::Value& params, rapidjson::Value& result,
                                       JSONDocument& reply);

    void WriteMeltState(const ExperimentUID& sensorID, rapidjson::Value& result, JSONDocument& reply) const;
    void AnalyzeMeltTempProfile();
    void ApplyGMCounterSettings();
    void SendOpenedCounterProfile();
    void SetOneIntervalMeasurement(bool set, const ExperimentUID& sensorID);

    bool StartCamera();
    void StartSnapshots(int seconds);
    void StopSnapshots();
    void TakeSnapshot();
    void StopRecording();

    ExperimentUID mMeltSensorID;
    ExperimentUID mMeltCameraSourceID;
    QString mMeltProfile;
    int mCameraIndex = -1;
    bool mCameraRunning = false;
    bool mProfileTakesSnapshots = false;
    ZTimer* mSnapshotTimer = nullptr;
    ExperimentUID mCounterSensorID;
    int mCounterMode = 0;
    double mDCValue = 500.58;
    double mStartValue = 500.58;
    double mFinalValue = 698.0;
    bool mStopForRamp = true;
    bool mBeepsEnabled = true;
    bool mRecordOneInterval = false;
    bool mSettingsPending = false;
    ZTimer mStopRecordingTimer{TimerRepeat::SingleShot};
    std::function<void()> mAbortRecording;
};
