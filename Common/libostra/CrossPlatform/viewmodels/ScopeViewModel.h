#pragma once

#include "Enumerations/ZSensorID.h"
#include "viewmodels/GraphViewModel.h"
#include "viewmodels/TriggerOptions.h"

class ZEventArgs;

// The oscilloscope's own "Function" codes; every other code is the graph's.
enum class ScopeViewModelFunction : int
{
    SetTriggerOptions = 19,
    FollowRecordingPreparation = 44,
    StopFollowingRecordingPreparation = 45
};

// An oscilloscope display (view-model kind 2): a graph whose time axis
// incoming data never widens, with one set of trigger options that reach the
// hardware's trigger state, the plotted sensor's rate and the frame mode of
// the first data interface at once. While a recording is prepared it can
// switch off every sensor measurement it does not show. Every other request
// is the graph's. Lives on the data-engine thread.
class ScopeViewModel : public GraphViewModel
{
public:
    explicit ScopeViewModel(ExperimentUID id);
    // For the kinds built on the oscilloscope: the time axis is not held.
    ScopeViewModel(ExperimentUID id, ViewModelType::Enum type);
    ~ScopeViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply) override;
    void ConfigureSpecificBundle(ZData::IDataBundle* bundle) override;
    bool UsesIndexForUserEnteredData() const override { return false; }

    virtual void OnPrepareHardwareForRecording(ExperimentControls::IExperimentControl& control, ZEventArgs& args);
    // The graph's axis with "SamplePeriod" added to its "result": the period in use (seconds) of the sensor
    // behind the measurement, 0 without one.
    virtual void SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                  ExperimentUID plotAreaID, JSONDocument& reply);
    using GraphViewModel::SetDependentAxis;
    // With a switching source, disables every hardware measurement that is neither on an axis nor that
    // source, and disables sensors left without one; built-in sensors other than the sound sensor stay.
    virtual void AdjustSensorsMeasurementsEnabledState(const TriggerOptions& options);
    // The options into the trigger state, the plotted sensor and the first bundle; the hardware stops
    // around it when it samples. appliedRate becomes the period used (seconds); the other two the
    // sensor's slowest and fastest periods (seconds), left as they are without a sensor. Always true.
    virtual bool ApplyTrigger(const TriggerOptions& options, SamplingRate& appliedRate, SamplingRate& slowestPeriod,
                              SamplingRate& fastestPeriod, ZData::FrameMode::Enum frameMode);
    virtual void SetBundleFrameMode(ZData::FrameMode::Enum mode);
    virtual void SetTriggerMode(ZData::TriggerMode::Enum mode);
    // Complete frames for a post-trigger length below 0.5 s, else as data arrive (also for NaN).
    virtual ZData::FrameMode::Enum GetFrameMode(const TriggerOptions& options);

    // Read by the tests; the core never asks.
    const TriggerOptions& GetTriggerOptions() const { return mTriggerOptions; }

    static const char* const JSONKey_TriggerOptions;
    static const char* const JSONKey_SwitchingDataSource;
    static const char* const JSONKey_TriggerMode;
    static const char* const JSONKey_FrameMode;
    static const char* const JSONKey_DataLength;
    static const char* const JSONKey_OneShot;
    static const char* const JSONKey_PreTrigger;
    static const char* const JSONKey_PostTrigger;
    static const char* const JSONKey_SampleRate;
    static const char* const JSONKey_Value;
    static const char* const JSONKey_Threshold;
    static const char* const JSONKey_SamplePeriod;

    static const char* const JSEvent_TriggerOptionsUpdated;

    // The computer's built-in sound sensor.
    static constexpr int kSoundSensorID = ZData::SensorID::SoundSensor;

private:
    void ScopeConstructor();
    void HandleSetTriggerOptions(const rapidjson::Value& params, JSONDocument& reply);
    // Subscribes or unsubscribes the recording-preparation handler.
    void HandleRecordingPreparation(bool follow, JSONDocument& reply);

    TriggerOptions mTriggerOptions;
};
