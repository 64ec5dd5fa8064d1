#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Hardware/TorvuHardwareAsset.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IOutput.h"

#include <QMap>
#include <QString>
#include <QVector>

class QDomElement;
class TorvuInterface;

namespace Zelka {
class VoltageLimitChangedEventArgs : public ZEventArgs
{
};
class RMSChangedEventArgs : public ZEventArgs
{
};
class OvercurrentChangedEventArgs : public ZEventArgs
{
};
} // namespace Zelka

// One output of an interface, built from the output datasheet of its device
// type. Keeps the current settings and passes each change to the interface
// that owns it while the output is enabled.
class TorvuOutput : public Zelka::IOutput, public Zelka::IHardwareAccessory, public TorvuHardwareAsset
{
public:
    struct ParameterInfo
    {
        double mMin = 0.0;
        double mMax = 0.0;
        double mStep = 0.0;
        int mPlace = 0;
        int mDigits = 5;
    };

    explicit TorvuOutput(Zelka::OutputDeviceType::Enum type);
    ~TorvuOutput() override = default;
    TorvuOutput(const TorvuOutput&) = delete;
    TorvuOutput& operator=(const TorvuOutput&) = delete;

    // Declared on every output; nothing raises them.
    ZEvent<Zelka::IOutput&, Zelka::VoltageLimitChangedEventArgs&> VoltageLimitChanged;
    ZEvent<Zelka::IOutput&, Zelka::RMSChangedEventArgs&> RMSChanged;
    ZEvent<Zelka::IOutput&, Zelka::OvercurrentChangedEventArgs&> OvercurrentChanged;

    // Zelka::IOutput
    Zelka::IHardwareAsset* GetHardwareAsset() override { return this; }
    Zelka::IInterface* Interface() const override;
    ExperimentUID GetExperimentUID() const override { return mEUID; }
    Zelka::OutputDeviceType::Enum GetOutputDeviceType() const override { return mDeviceType; }
    QString GetOutputName() const override { return mName; }
    QString GetQualifiedName() const override;
    bool HasQualifiedName() const override;
    bool GetAccessoryConnected() const override { return mAccessoryConnected; }
    bool IsOutputEnabled() const override { return mEnabled; }
    Zelka::OutputEnabledType::Enum GetOutputEnabledType() const override { return mEnabledType; }
    double GetOutputVoltage() const override { return mVoltage; }
    double GetOutputFrequency() const override { return mFrequency; }
    bool GetOutputWaveformsSupported(QVector<Zelka::OutputWaveType::Enum>& list, int& index) const override;
    bool GetOutputParameterSupported(Zelka::OutputParameter::Enum parameter) const override;
    bool GetOutputParameterInfo(Zelka::OutputParameter::Enum parameter, double& min, double& max, int& place,
                                int& digits) const override;
    bool GetOutputParameterValue(Zelka::OutputParameter::Enum parameter, double& value) const override;
    bool GetOutputParameterPlaceValue(Zelka::OutputParameter::Enum parameter, int& place) const override;
    bool GetOutputParameterDefaults(Zelka::OutputParameter::Enum parameter, double& value, int& place) const override;
    bool GetOutputStatusValue(Zelka::OutputStatus::Enum status, double& value) override;
    void SetOutputName(const QString& name) override;
    bool SetOutputEnabled(bool enable) override;
    bool SetOutputEnabledType(Zelka::OutputEnabledType::Enum type) override;
    bool SetOutputWaveform(Zelka::OutputWaveType::Enum waveform) override;
    bool SetOutputFrequency(double hertz) override;
    bool SetOutputScale(double percent) override;
    bool SetOutputPhase(double phase) override;
    bool SetOutputDutyCycle(double percent) override;
    bool SetOutputVoltage(double volts) override;
    bool SetOutputVoltageOffset(double volts) override;
    bool SetOutputVoltageLimit(double volts) override;
    bool SetOutputCurrentLimitType(Zelka::OutputCurrentLimitType::Enum type) override;
    bool SetOutputSweepType(Zelka::OutputSweepType::Enum type) override;
    bool SetOutputSweepInitialFrequency(double hertz) override;
    bool SetOutputSweepFinalFrequency(double hertz) override;
    bool SetOutputSweepStepFrequency(double hertz) override;
    bool SetOutputSweepDuration(double seconds) override;
    // Answers the output interface; no output view sets it yet.
    void SetZeroOnAutoEnable(bool zero) override { mZeroOnAutoEnable = zero; }
    bool GetZeroOnAutoEnable() const override { return mZeroOnAutoEnable; }

    // Zelka::IHardwareAccessory
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override;
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return this; }
    Zelka::IOutput* GetOutputInterface() override { return this; }
    Zelka::IInterface* GetAccessoryOwner() const override;
    bool IsAccessoryConnected() const override { return mAccessoryConnected; }

    // Zelka::IOutput counts the references of the asset.
    int AddReference() override { return TorvuHardwareAsset::AddReference(); }
    int RemoveReference() override { return TorvuHardwareAsset::RemoveReference(); }
    int GetReferenceCount() const override { return TorvuHardwareAsset::GetReferenceCount(); }

    TorvuInterface* GetOwner() const { return mOwner; }
    void SetOwner(TorvuInterface* owner) { mOwner = owner; }
    void SetAccessoryConnected(bool connected) { mAccessoryConnected = connected; }
    // Sets the voltage to 0 through the virtual setter (an automatic output switching on).
    void ResetToZeroForAuto() { SetOutputVoltage(0.0); }

    // The settings the interfaces send to the device.
    Zelka::OutputWaveType::Enum GetWaveform() const { return mWaveform; }
    // The tests read the state through these; the product keeps it to itself.
    double GetVoltageOffset() const { return mVoltageOffset; }
    double GetVoltageLimit() const { return mVoltageLimit; }
    Zelka::OutputCurrentLimitType::Enum GetCurrentLimitType() const { return mCurrentLimitType; }
    // The tests read the state through it; the product keeps it to itself.
    double GetSweepDuration() const { return mSweepDuration; }
    int GetOrdinal() const { return mOrdinal; }

    bool Open(QDomElement& element);
    bool Save(QDomElement& element);

    // Keeps amplitude plus offset within the voltage limit, the amplitude before the offset.
    void LimitVoltages();

private:
    void BuildFromDatasheet(Zelka::OutputDeviceType::Enum type);
    // The owner's answer, true without sending while disabled, false without an owner.
    template <typename Send>
    bool Pass(Send send);
    void RaiseOutputChanged();

    TorvuInterface* mOwner = nullptr;
    QString mName;
    ExperimentUID mEUID;
    Zelka::OutputDeviceType::Enum mDeviceType;
    QVector<Zelka::OutputWaveType::Enum> mWaveforms;
    QMap<Zelka::OutputParameter::Enum, ParameterInfo> mParameters;
    int mWaveformIndex = 0;
    bool mZeroOnAutoEnable = false;
    bool mAccessoryConnected = false;
    bool mEnabled = false;
    int mOrdinal = 0;
    Zelka::OutputEnabledType::Enum mEnabledType = Zelka::OutputEnabledType::Off;
    Zelka::OutputWaveType::Enum mWaveform = Zelka::OutputWaveType::None;
    double mFrequency = 1000.0;
    double mDutyCycle = 50.0;
    double mPhase = 0.0;
    double mScale = 0.0;
    double mVoltage = 0.0;
    double mVoltageOffset = 0.0;
    double mVoltageLimit = 1000.0;
    Zelka::OutputCurrentLimitType::Enum mCurrentLimitType = Zelka::OutputCurrentLimitType::Low;
    Zelka::OutputSweepType::Enum mSweepType = Zelka::OutputSweepType::Enum(0);
    double mSweepInitialFrequency = 10.0;
    double mSweepFinalFrequency = 100.0;
    double mSweepStepFrequency = 0.0;
    double mSweepDuration = 5.0;
};
