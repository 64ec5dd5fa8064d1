/*
 * Gives callers one abstract view of a controllable output: queries say which parameters,
 * waveforms and status values it has, and setters change them one at a time. IInterface hands
 * outputs out as an OutputCollection of plain pointers, so copying or clearing that list deletes
 * no output. The alias is declared in IInterface.h too, which is legal only while both name the
 * same type.
 */
#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/OutputDeviceType.h"

#include <QString>
#include <QVector>

namespace Zelka {

// Declared only, since they appear here just as pointers; code that calls through those pointers
// must include their own headers.
class IHardwareAsset;
class IInterface;

// An output of an interface (a power supply, a function generator, a motor).
// Setters store the value and pass it to the owning interface when the
// output is enabled; without an owner they answer false.
class IOutput
{
public:
    virtual ~IOutput() = default;

    virtual IHardwareAsset* GetHardwareAsset() = 0;
    virtual IInterface* Interface() const = 0;
    virtual ExperimentUID GetExperimentUID() const = 0;
    virtual OutputDeviceType::Enum GetOutputDeviceType() const = 0;
    virtual QString GetOutputName() const = 0;
    virtual QString GetQualifiedName() const = 0;
    virtual bool HasQualifiedName() const = 0;
    virtual bool GetAccessoryConnected() const = 0;
    virtual bool IsOutputEnabled() const = 0;
    virtual OutputEnabledType::Enum GetOutputEnabledType() const = 0;
    virtual double GetOutputVoltage() const = 0;
    virtual double GetOutputFrequency() const = 0;
    // The non-const references carry the results, so test the returned bool before reading list or
    // index; nothing here promises they are written on false.
    virtual bool GetOutputWaveformsSupported(QVector<OutputWaveType::Enum>& list, int& index) const = 0;
    virtual bool GetOutputParameterSupported(OutputParameter::Enum parameter) const = 0;
    virtual bool GetOutputParameterInfo(OutputParameter::Enum parameter, double& min, double& max, int& place,
                                        int& digits) const = 0;
    virtual bool GetOutputParameterValue(OutputParameter::Enum parameter, double& value) const = 0;
    virtual bool GetOutputParameterPlaceValue(OutputParameter::Enum parameter, int& place) const = 0;
    virtual bool GetOutputParameterDefaults(OutputParameter::Enum parameter, double& value, int& place) const = 0;
    // Not const, unlike the parameter queries above, so it cannot be called through a const
    // IOutput.
    virtual bool GetOutputStatusValue(OutputStatus::Enum status, double& value) = 0;
    virtual void SetOutputName(const QString& name) = 0;
    // Switches the output on or off; false when the device refused.
    virtual bool SetOutputEnabled(bool enable) = 0;
    virtual bool SetOutputEnabledType(OutputEnabledType::Enum type) = 0;
    virtual bool SetOutputWaveform(OutputWaveType::Enum waveform) = 0;
    virtual bool SetOutputFrequency(double hertz) = 0;
    virtual bool SetOutputScale(double percent) = 0;
    virtual bool SetOutputPhase(double phase) = 0;
    virtual bool SetOutputDutyCycle(double percent) = 0;
    virtual bool SetOutputVoltage(double volts) = 0;
    virtual bool SetOutputVoltageOffset(double volts) = 0;
    virtual bool SetOutputVoltageLimit(double volts) = 0;
    virtual bool SetOutputCurrentLimitType(OutputCurrentLimitType::Enum type) = 0;
    virtual bool SetOutputSweepType(OutputSweepType::Enum type) = 0;
    virtual bool SetOutputSweepInitialFrequency(double hertz) = 0;
    virtual bool SetOutputSweepFinalFrequency(double hertz) = 0;
    virtual bool SetOutputSweepStepFrequency(double hertz) = 0;
    virtual bool SetOutputSweepDuration(double seconds) = 0;
    // An automatic output with this flag is set to 0 V each time it is switched on.
    virtual void SetZeroOnAutoEnable(bool zero) = 0;
    virtual bool GetZeroOnAutoEnable() const = 0;
    // From here to IsAccessoryConnected the signatures match IHardwareAccessory, though this class
    // does not derive from it. In a class that inherits both, one override serves both bases;
    // changing a signature here alone would split them.
    virtual AccessoryDeviceType::Enum GetAccessoryDeviceType() const = 0;
    virtual IHardwareAsset* GetHardwareAssetInterface() = 0;
    virtual IOutput* GetOutputInterface() = 0;
    virtual IInterface* GetAccessoryOwner() const = 0;
    virtual bool IsAccessoryConnected() const = 0;
    // These three match IHardwareAsset in the same way, so keep the return types and const in step
    // with it.
    virtual int AddReference() = 0;
    virtual int RemoveReference() = 0;
    virtual int GetReferenceCount() const = 0;
};

using OutputCollection = QVector<IOutput*>;

} // namespace Zelka
