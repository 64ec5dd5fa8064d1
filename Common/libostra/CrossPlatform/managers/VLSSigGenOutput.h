#pragma once

#include "managers/VLSBaseOutput.h"

// The one signal-generator output of the application, with the user's
// waveform, frequency, voltage and recording choices.
class VLSSigGenOutput : public VLSBaseOutput
{
public:
    VLSSigGenOutput() = default;
    ~VLSSigGenOutput() override = default;

    Zelka::OutputWaveType::Enum mOutputWaveform = Zelka::OutputWaveType::Enum(1);
    double mOutputFrequency = 1000.0;
    double mOutputVoltage = 1.0;
    double mMaximumFrequency = 20000.0;
    bool mRecordOutputVoltage = false;
    bool mRecordOutputCurrent = false;
};
