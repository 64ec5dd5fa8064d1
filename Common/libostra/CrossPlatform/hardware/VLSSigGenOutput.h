#pragma once

#include "hardware/VLSBaseOutput.h"

// The one signal-generator output of the application, with the user's
// waveform, frequency, voltage and recording choices.
class VLSSigGenOutput : public VLSBaseOutput
{
public:
    VLSSigGenOutput() = default;
    ~VLSSigGenOutput() override = default;

    // Back to the construction defaults.
    void Reset() override;
    // Takes the attached output's settings; nothing without one.
    void Refresh() override;

    // Attaches the output and pushes the stored settings to it.
    // Part of the operations this class offers; only the tests call it today.
    void SetSGOutput(Zelka::IOutput* output);

    bool GetOutputParameterInfo(Zelka::OutputParameter::Enum parameter, double& min, double& max) const;
    Zelka::OutputWaveType::Enum GetOutputWaveform() const { return mOutputWaveform; }
    double GetOutputFrequency() const { return mOutputFrequency; }
    double GetOutputVoltage() const { return mOutputVoltage; }
    bool SetOutputWaveform(Zelka::OutputWaveType::Enum waveform);
    bool SetOutputFrequency(double hertz);
    bool SetOutputVoltage(double volts);

    // An attached device that can record its output's voltage and current.
    bool getSupportsRecordOutputOptions() const;
    bool getRecordOutputVoltage() const { return mRecordOutputVoltage; }
    bool getRecordOutputCurrent() const { return mRecordOutputCurrent; }
    void setRecordOutputVoltage(bool record);
    void setRecordOutputCurrent(bool record);

    Zelka::OutputWaveType::Enum mOutputWaveform = Zelka::OutputWaveType::Sine;
    double mOutputFrequency = 1000.0;
    double mOutputVoltage = 1.0;
    double mMaximumFrequency = 20000.0;
    bool mRecordOutputVoltage = false;
    bool mRecordOutputCurrent = false;
};
