/*
 * Holds a signal generator's settings in members, so they can be read and changed with or without
 * a device. Settings travel both ways: Refresh copies the device's into the members, as happens
 * after AssignMatchingOutput, while SetSGOutput pushes the members to the device. The waveform,
 * frequency and voltage setters store first and then return the device's answer, or true without
 * one. Recording choices go through the shim, which enables the matching measurement.
 */
#include "hardware/VLSSigGenOutput.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/TorvuLibShim.h"

#include "Zelka/IOutput.h"

namespace {

const int kVoltageChannel = 4;
const int kCurrentChannel = 5;

void SetMeasurementEnabled(Zelka::IOutput* output, int sensorId, int channel, bool enabled)
{
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->SetOutputMeasurementEnabled(output, sensorId, channel, enabled);
}

} // namespace

void VLSSigGenOutput::Reset()
{
    // Only the members change; an attached output stays attached and is not told.
    mOutputEnabledType = Zelka::OutputEnabledType::Off;
    mOutputEnabled = false;
    mOutputWaveform = Zelka::OutputWaveType::Sine;
    mOutputFrequency = 1000.0;
    mOutputVoltage = 1.0;
    mMaximumFrequency = 20000.0;
    mRecordOutputVoltage = false;
    mRecordOutputCurrent = false;
}

void VLSSigGenOutput::Refresh()
{
    if (!mOutput)
        return;
    mOutputEnabledType = mOutput->GetOutputEnabledType();
    double value = 0.0;
    // Waveform and frequency keep their earlier values when the device cannot give them. The
    // waveform arrives as a double and is cut to an integer, so 2.0 becomes enum value 2.
    if (mOutput->GetOutputParameterValue(Zelka::OutputParameter::Waveform, value))
        mOutputWaveform = Zelka::OutputWaveType::Enum(int(value));
    if (mOutput->GetOutputParameterValue(Zelka::OutputParameter::Frequency, value))
        mOutputFrequency = value;
    mOutputVoltage = mOutput->GetOutputVoltage();
    mOutputEnabled = mOutput->IsOutputEnabled();
    mMaximumFrequency = 20000.0;
}

void VLSSigGenOutput::SetSGOutput(Zelka::IOutput* output)
{
    if (output == mOutput)
        return;
    // Called for null too, which clears mOutputEnabled but leaves the other settings for the next
    // device.
    SetOutput(output);
    if (!output)
        return;
    output->SetOutputEnabledType(mOutputEnabledType);
    output->SetOutputWaveform(mOutputWaveform);
    output->SetOutputFrequency(mOutputFrequency);
    output->SetOutputVoltage(mOutputVoltage);
    SetMeasurementEnabled(output, ZData::SensorID::OutputVoltage, kVoltageChannel, mRecordOutputVoltage);
    SetMeasurementEnabled(output, ZData::SensorID::OutputCurrent, kCurrentChannel, mRecordOutputCurrent);
}

bool VLSSigGenOutput::GetOutputParameterInfo(Zelka::OutputParameter::Enum parameter, double& min, double& max) const
{
    if (mOutput) {
        // The device call needs these two, but their values are dropped.
        int place = 0;
        int digits = 0;
        return mOutput->GetOutputParameterInfo(parameter, min, max, place, digits);
    }
    // Fixed ranges stand in while no device is attached: parameter 1 gets 0.1 to 100000 and
    // parameter 3 gets 0.1 to 8. Others return false with min and max untouched.
    if (int(parameter) == 1) {
        min = 0.1;
        max = 100000.0;
        return true;
    }
    if (int(parameter) == 3) {
        min = 0.1;
        max = 8.0;
        return true;
    }
    return false;
}

bool VLSSigGenOutput::SetOutputWaveform(Zelka::OutputWaveType::Enum waveform)
{
    mOutputWaveform = waveform;
    return mOutput ? mOutput->SetOutputWaveform(waveform) : true;
}

bool VLSSigGenOutput::SetOutputFrequency(double hertz)
{
    mOutputFrequency = hertz;
    return mOutput ? mOutput->SetOutputFrequency(hertz) : true;
}

bool VLSSigGenOutput::SetOutputVoltage(double volts)
{
    mOutputVoltage = volts;
    return mOutput ? mOutput->SetOutputVoltage(volts) : true;
}

bool VLSSigGenOutput::getSupportsRecordOutputOptions() const
{
    // Without a device nothing can be recorded; type 9 cannot record its output.
    return mOutput && int(mOutput->GetOutputDeviceType()) != 9;
}

void VLSSigGenOutput::setRecordOutputVoltage(bool record)
{
    // Stored as well as sent, so SetSGOutput can repeat the choice to an output attached later.
    mRecordOutputVoltage = record;
    SetMeasurementEnabled(mOutput, ZData::SensorID::OutputVoltage, kVoltageChannel, record);
}

void VLSSigGenOutput::setRecordOutputCurrent(bool record)
{
    mRecordOutputCurrent = record;
    SetMeasurementEnabled(mOutput, ZData::SensorID::OutputCurrent, kCurrentChannel, record);
}
