#pragma once

#include "Channels/TorvuInterfaceChannel.h"
#include "Colors/ZColor.h"
#include "Enumerations/ZInterfaceType.h"
#include "Hardware/TorvuHardwareAsset.h"
#include "Identifiers/ExperimentUID.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/IInterface.h"
#include "Zelka/IOutput.h"

#include <QString>
#include <QVector>

class ISerialPort;
class NameValuePairVector;
class QDomElement;
class TorvuBLEDriver;
class TorvuFirmwareDevice;
class TorvuFirmwareInfoList;
class TorvuMeasurement;
class TorvuOutput;
class TorvuSensor;
class UsbDriver;

namespace Zelka {
class IHardwareAccessory;
}

using TorvuSensorVector = QVector<TorvuSensor*>;
using HardwareAccessoryCollection = Zelka::HardwareAccessoryCollection;

// The base of every interface: owns the channels its interface datasheet
// lists and the outputs on them. Subclasses own the drivers and speak the
// device protocols; the answers here are those of an interface without a
// device of its own.
class TorvuInterface : public Zelka::IInterface, public TorvuHardwareAsset
{
public:
    TorvuInterface();
    ~TorvuInterface() override;
    TorvuInterface(const TorvuInterface&) = delete;
    TorvuInterface& operator=(const TorvuInterface&) = delete;

    // Builds the channel list from the interface datasheet of the type.
    void BuildFromDatasheet(ZData::InterfaceType::Enum type);
    // Deletes the channels and the outputs on them.
    void DeleteChannels();

    // Zelka::IInterface
    ZData::InterfaceType::Enum GetInterfaceType() const override { return mInterfaceType; }
    ZData::InterfaceSubType::Enum GetSubType() const override { return mSubType; }
    ExperimentUID GetInterfaceEUID() const override { return mUniqueID; }
    QString GetName() const override { return GetDeviceName(); }
    // Its identifier as braced text.
    QString GetDeviceKey() const override;
    QString GetDeviceIDString() const override { return mQualifierString; }
    // A qualifier that is either of a subtyped device or of the form "123-456".
    bool HasQualifiedName() const override;
    QString GetQualifiedName() const override { return GetInterfaceQualifier(); }
    bool HasVirtualDeviceName() const override { return mDeviceName.startsWith(QLatin1Char('x')); }
    QString GetQualifierString() const override { return mQualifierString; }
    Zelka::InterfaceChannelCollection Channels() const override;
    qint64 GetLoggingTimeStamp() const override { return 0; }
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return this; }
    Zelka::SensorCollection GetSensors() const override;
    HardwareAccessoryCollection GetAccessories(Zelka::AccessoryDeviceType::Enum type) const override;
    // Through the firmware updater's record of the device, when it has one.
    QString GetFirmwareVersion() const override;
    // The record's parts; false when there is none.
    bool GetFirmwareInfo(TorvuFirmwareInfoList& info) const;
    // Starts an idle record's upgrade at the next poll.
    virtual bool StartFirmwareUpgrade();
    int GetBatteryPercent(bool*, bool*) override { return 0; }
    bool GetIsBatteryLow() override { return false; }
    bool HasLoggingSupport() const override { return false; }
    bool UpdateStoredSensorProperties() override { return false; }
    void SetTriggerSettings(double, double, ZData::TriggerMode::Enum, double) override {}

    // Logging in the device: wired interfaces keep no log.
    bool StartDataLogging(const QVector<double>&, bool) override { return false; }
    bool ExportLoggedData(bool) override { return false; }
    qint64 GetLoggingDuration(const QVector<double>&) override { return 0; }
    bool DeleteLoggedData() override { return false; }
    bool ClearLoggingZero(bool) override { return false; }
    bool CO2ProbeCalZero() override { return false; }

    // Sensor tools, accessories and programmable devices: only wireless devices take them.
    bool SetMeltTempProfile(const QString&) override { return false; }
    bool ResumeMeltTempProfile() override { return false; }
    bool SetGMCounterProfile(bool, double, double) override { return false; }
    bool SetGMCounterBeeperEnabled(bool) override { return false; }
    // Offered with TorvuInterface's interface; only the tests ask for it.
    bool GetGMCounterBeeperEnabled(bool&) override { return false; }
    bool SetVectrolMode(Zelka::VectrolMode::Enum, double) override { return false; }
    bool FireLobrex() override { return false; }
    bool SetLobrexMode(Zelka::BallisticLauncherTriggerType::Enum, double) override { return false; }
    bool SetPrognaLED(int, int, int) override { return false; }
    bool SetPrognaLEDs(int, int) override { return false; }
    bool StopActunaAccessories() override { return false; }
    bool SetActunaServo(int, double) override { return false; }
    bool SetActunaStepper(bool, double, double, double, bool, double, double, double, int) override { return false; }
    bool SetActunaSignals(int, int, unsigned char*) override { return false; }
    bool GetActunaStepperInfo(int&, int&, int&, int&) override { return false; }
    bool ExecuteActunaCode(bool, bool) override { return false; }
    bool UploadActunaCode(const void*, int) override { return false; }
    bool GetActunaCodeStatus(bool&, int& position, bool&) override
    {
        position = -1;
        return false;
    }

    ExperimentUID GetExperimentUID() const { return mUniqueID; }
    // The interface's own device name; wireless interfaces keep theirs themselves.
    virtual QString GetDeviceName() const { return mDeviceName; }
    void SetQualifierString(const QString& qualifier) { mQualifierString = qualifier; }
    // The qualifier used when the same sensor id is present on another interface.
    virtual QString GetInterfaceQualifier() const { return mQualifierString; }
    bool HasSensorDisplayOrder() const override { return mHasSensorDisplayOrder; }
    bool IsTrelisInterface() const;
    // The types of the wired-port interfaces and the wireless ones.
    static bool IsTrelisInterfaceType(ZData::InterfaceType::Enum type);
    // Only the Quenta universal interface of type 13 answers true.
    // The tests read the state through it; the product keeps it to itself.
    virtual bool IsQuentaModel() const { return false; }
    // The three capability flags the manager sets for some types right after construction.
    // The tests read the state through these; the product keeps it to itself.
    bool GetCapabilityFlagA() const { return mCapabilityFlagA; }
    bool GetCapabilityFlagB() const { return mCapabilityFlagB; }
    bool GetCapabilityFlagC() const { return mCapabilityFlagC; }

    void GetConnectedSensors(TorvuSensorVector& sensors) const;
    TorvuInterfaceChannel* GetSensorChannel(TorvuSensor* sensor) const;
    TorvuInterfaceChannel* GetOutputChannel(TorvuOutput* output) const;
    // True when the channel is one of ours, holds a sensor and is connected.
    virtual bool IsSensorConnected(Zelka::IInterfaceChannel* channel) const;

    // Polling.
    void PollForConnections() override {}
    // Once per data poll while sampling: drains the driver into the sensors.
    virtual void PollForData() {}
    virtual void KeepAlive() {}
    virtual void Sleep() {}
    virtual void Resume() {}

    // Sampling.
    virtual bool PreStartSampling() { return true; }
    // startFrame: 0 to 2047 plus a delay on the interface's millisecond clock, or 0xFFFE for at once.
    virtual bool StartSampling(int startFrame);
    virtual void StopSampling();
    // The period the hardware will use; 0 when none is valid.
    virtual double ValidateSamplePeriod(TorvuSensor* sensor, double period, bool burst) { return period; }
    virtual int GetValidityBits(TorvuSensor* sensor) { return -1; }
    virtual Zelka::SensorCollection GetSensorsWithAssociatedSampleRates(TorvuSensor* sensor) { return {}; }
    virtual double ReadOneValue(TorvuMeasurement* measurement) { return 0.0; }
    virtual bool SupportsHardwareTrigger(const TorvuMeasurement* measurement, bool* out);
    virtual void SetCurrentRange(int channelId, int rangeIndex) {}
    // Switches the automatic outputs of the channel range with sampling; left alone during a restart.
    void EnableAutoOutputs(int first, int last, bool enable);

    // Drivers.
    virtual void ResetInterface();
    virtual void SetUsbDriver(UsbDriver* driver) {}
    virtual void SetSerialDriver(ISerialPort* port) {}
    UsbDriver* GetUsbDriver() const override { return nullptr; }
    virtual ISerialPort* GetSerialDriver() const { return nullptr; }
    TorvuBLEDriver* GetBLEDriver() const override { return nullptr; }
    TorvuFirmwareDevice* FindFirmwareRecord() const;
    QString GetSerialPortName() const override { return QString(); }
    bool IsConnectedToHardware() const override;
    // Connects to the device of that address; an empty address checks or detaches the present link.
    bool ConnectToHardware(const QString& address) override;
    // Whether an unplugged interface stays registered.
    virtual bool KeepDisconnectedInterface() { return false; }
    virtual void SetVirtualDeviceName(const QString&) {}

    // Sensors of the channels.
    // The collection form on that one channel.
    Zelka::ISensor* AddSensor(Zelka::IInterfaceChannel* channel, int sensorId, bool notify) override;
    // Detaches the channel's sensor: to the unconnected list with disconnect,
    // otherwise its measurements go and it is kept in the removed list.
    bool RemoveSensor(Zelka::IInterfaceChannel* channel, bool keep, bool disconnect,
                      Zelka::IInterfaceChannel* hint) override;
    // Removes the channel's sensor and clears every channel it used.
    virtual bool RemoveSensorAndClearAllChannels(Zelka::IInterfaceChannel* channel, bool keep)
    {
        return RemoveSensor(channel, keep, false, nullptr);
    }
    // Puts the sensor on the channels of this interface.
    virtual bool RestoreSensor(TorvuSensor* sensor, const Zelka::InterfaceChannelCollection& channels);
    virtual bool GetPossibleSensors(int channelId, NameValuePairVector& pairs) { return false; }
    virtual bool CanWriteSensorIDToSensor(int channelId) { return false; }
    virtual int ReadSensorIDFromSensor(int channelId) { return -1; }
    virtual bool WriteSensorIDToSensor(int channelId, int sensorId) { return false; }
    virtual void OnSensorAddedOrRemoved() {}
    virtual void OnInterfaceRestored() {}
    // The wired digital-adapter interface answers these for its adapters.
    virtual TorvuSensor* GetDigitalAdapterForSensor(Zelka::IInterfaceChannel* channel, int& position)
    {
        return nullptr;
    }
    virtual TorvuSensor* GetAdapterAtChannel(int channelId, int& position) { return nullptr; }

    // Sensors a device reports on its channels (positions in the channel list).
    // Re-uses the channel's own sensor, then an unconnected one of that id, unless alwaysCreate;
    // otherwise builds one from the datasheet. added: the channel holds the sensor afterwards.
    void OnAutoDetectSensorAdded(int channel, int sensorId, bool& added, bool alwaysCreate);
    // True when the sensor was removed and deleted; false when refused (it stays, disconnected).
    bool OnAutoDetectSensorRemoved(int channel);
    virtual bool CanAutoAddSensor(int channel, int sensorId) { return true; }
    // A new sensor of that id on the channels; null when it cannot be built.
    TorvuSensor* AddSensor(const Zelka::InterfaceChannelCollection& channels, int sensorId, bool requested,
                           bool flag) override;
    // Error state of devices that report it.
    // Offered with TorvuInterface's interface; only the tests ask for it.
    virtual int GetErrorType() { return 0; }
    // A sensor joined or left this interface: the fastest rate the sensors allow may change.
    void NotifySensorMaxSampleRateChanged(TorvuSensor* sensor);

    // Outputs and accessories.
    Zelka::OutputCollection Outputs() const override;
    virtual HardwareAccessoryCollection GetAccessories() const { return {}; }
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return mAccessoryDeviceType; }
    // The device itself reported an accessory.
    bool HasAccessoryConnected() const override { return false; }
    virtual bool SetAccessory(Zelka::AccessoryDeviceType::Enum) { return false; }
    virtual bool AddAccessory(Zelka::AccessoryDeviceType::Enum) { return false; }
    virtual bool RemoveAccessory(Zelka::AccessoryDeviceType::Enum) { return false; }
    virtual bool IsExpansionPortActive() const { return false; }
    virtual void ResetExpansionPortOutputs() {}
    virtual bool GetPreferredMeasurementColor(ZColor& color) { return false; }
    virtual void SetPreferredMeasurementColor(ZColor color) {}
    // A new output channel (id = its position, connected) holding a new output of that type owned here.
    virtual bool AppendOutputChannel(Zelka::OutputDeviceType::Enum type, bool registerAccessory);
    // Takes the output off its channel; kept outputs stay alive for a restore, others are deleted.
    virtual bool RemoveOutput(Zelka::IInterfaceChannel* channel, bool keep);
    // An output on no channel; the base holds none.
    virtual bool RemoveOutput(Zelka::IOutput*) { return false; }
    // Puts a removed output back on its channel and announces it.
    virtual bool RestoreOutput(TorvuOutput* output, Zelka::IInterfaceChannel* channel);
    // Device commands for one output setting; true when the device took it.
    virtual bool SetOutputEnabled(TorvuOutput*) { return false; }
    virtual bool SetOutputWaveform(TorvuOutput*) { return false; }
    virtual bool SetOutputFrequency(TorvuOutput*) { return false; }
    virtual bool SetOutputDutyCycle(TorvuOutput*) { return false; }
    virtual bool SetOutputPhase(TorvuOutput*) { return false; }
    virtual bool SetOutputScale(TorvuOutput*) { return false; }
    virtual bool SetOutputVoltage(TorvuOutput*) { return false; }
    virtual bool SetOutputVoltageOffset(TorvuOutput*) { return false; }
    virtual bool SetOutputVoltageLimit(TorvuOutput*) { return false; }
    virtual bool SetOutputCurrentLimitType(TorvuOutput*) { return false; }
    virtual bool SetOutputSweepType(TorvuOutput*) { return false; }
    virtual bool SetOutputSweepInitialFrequency(TorvuOutput*) { return false; }
    virtual bool SetOutputSweepFinalFrequency(TorvuOutput*) { return false; }
    virtual bool SetOutputSweepStepFrequency(TorvuOutput*) { return false; }
    virtual bool SetOutputSweepDuration(TorvuOutput*) { return false; }
    virtual bool GetOutputStatusValue(TorvuOutput*, Zelka::OutputStatus::Enum, double&) { return false; }

    // Sensor memory.
    virtual bool ReadRawUserCalDataFromSensor(int channelId, int length, void* data) { return false; }
    virtual bool WriteRawUserCalDataToSensor(int channelId, int length, const void* data) { return false; }
    virtual bool RemoveUserCalForChannel(int channelId) { return false; }
    virtual bool ReadSpiDataFromSensor(int channelId, int length, void* buffer) { return false; }
    virtual bool WriteSpiDataToSensor(int channelId, int length, const void* bytes) { return false; }
    virtual bool ReadConstantValueFromSensor(double&) { return false; }
    virtual bool WriteConstantValueToSensor(double) { return false; }
    virtual bool RemoveConstantValueFromSensor() { return false; }
    virtual bool TareSensor(int channelId) { return false; }
    // Device-kept calibrations of the wireless devices; the base has no device memory.
    virtual bool ReadSensorFactoryCalData(int channel, int count, QVector<double>& values) { return false; }
    // The factory calibration of the sensor on the channel (a position in the channel list) from the device,
    // then the instrument calibrations its measurements keep in the sensor.
    void UpdateFactoryCalData(int channel);
    // Only wireless interfaces switch a digital adapter; no sensor asks them yet.
    virtual bool SetDigitalAdapterMode(TorvuSensor* sensor, int mode, int modeBytes) { return false; }

    // The interface element of the hardware document (TorvuInterfacePersistence.cpp): "Type", "SubType", "EUID"
    // and one "Channel" element per channel with its sensor and output. Subclasses add their own part of each
    // channel element through the two channel hooks, given the channel's position.
    void BasicOpen(QDomElement& element) override;
    bool Open(QDomElement& element) override;
    bool Save(QDomElement& element) override;
    void OpenChannelInfo(unsigned int, QDomElement&) override {}
    void SaveChannelInfo(unsigned int, QDomElement&) override {}

    // The interface's type number as given by a USB product id; 0 for an unknown one.
    static ZData::InterfaceType::Enum ProductIDToIfaceID(int productId);

    ZData::InterfaceType::Enum mInterfaceType = ZData::InterfaceType::NoInterface;
    ZData::InterfaceSubType::Enum mSubType = ZData::InterfaceSubType::None;
    ExperimentUID mUniqueID;
    QString mQualifierString;
    QString mDeviceName;
    QVector<TorvuInterfaceChannel*> mChannels;
    bool mMutuallyExclusive = false;
    bool mHasSensorDisplayOrder = false;
    bool mCapabilityFlagA = false;
    bool mCapabilityFlagB = false;
    bool mCapabilityFlagC = false;
    Zelka::AccessoryDeviceType::Enum mAccessoryDeviceType = Zelka::AccessoryDeviceType::NoAccessory;
};
