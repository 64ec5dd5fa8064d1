#pragma once

#include "Conditions/ZTriggerMode.h"
#include "Enumerations/ZInterfaceType.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/BallisticLauncherTriggerType.h"
#include "Zelka/VectrolMode.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>
#include <QVector>

class QDomElement;
class TorvuBLEDriver;
class UsbDriver;

namespace Zelka {

class IHardwareAsset;
class IOutput;
using OutputCollection = QVector<IOutput*>;

// An interface device as the data layers see it.
class IInterface
{
public:
    virtual ~IInterface() = default;

    // Identity.
    virtual ZData::InterfaceType::Enum GetInterfaceType() const = 0;
    virtual ZData::InterfaceSubType::Enum GetSubType() const = 0;
    virtual ExperimentUID GetInterfaceEUID() const = 0;
    // The device name, or the virtual device name once one is set.
    virtual QString GetName() const = 0;
    // The interface's identifier, the key under which it is registered as a calibratable device.
    virtual QString GetDeviceKey() const = 0;
    // The text that tells two devices of one kind apart; empty when the interface has none.
    virtual QString GetDeviceIDString() const = 0;
    // Whether the names of its sensors carry the interface's qualified name.
    virtual bool HasQualifiedName() const = 0;
    virtual QString GetQualifiedName() const = 0;
    // Whether the device goes by a virtual name (one that begins with x).
    virtual bool HasVirtualDeviceName() const = 0;
    // The text that tells this interface apart from others of its kind.
    virtual QString GetQualifierString() const = 0;
    // The device name shown to the user.
    virtual QString GetSerialPortName() const = 0;
    virtual bool HasSensorDisplayOrder() const = 0;
    virtual IHardwareAsset* GetHardwareAssetInterface() = 0;

    // Contents.
    // Its channels in channel order.
    virtual InterfaceChannelCollection Channels() const = 0;
    virtual OutputCollection Outputs() const = 0;
    // Each sensor of its channels once.
    virtual SensorCollection GetSensors() const = 0;
    // Its attached accessories of that kind.
    virtual HardwareAccessoryCollection GetAccessories(AccessoryDeviceType::Enum type) const = 0;
    // The interface's own accessory kind, 0 when it is none.
    virtual AccessoryDeviceType::Enum GetAccessoryDeviceType() const = 0;
    // The device itself reported an accessory.
    virtual bool HasAccessoryConnected() const = 0;

    // Its element of the hardware document: the channels' part of each "Channel" element by channel position,
    // the identity read before the interface is announced, the whole element.
    virtual void OpenChannelInfo(unsigned int channel, QDomElement& channelElement) = 0;
    virtual void SaveChannelInfo(unsigned int channel, QDomElement& channelElement) = 0;
    virtual void BasicOpen(QDomElement& element) = 0;
    virtual bool Open(QDomElement& element) = 0;
    virtual bool Save(QDomElement& element) = 0;

    // State.
    virtual bool IsConnectedToHardware() const = 0;
    // Null for an interface without one.
    virtual UsbDriver* GetUsbDriver() const = 0;
    virtual TorvuBLEDriver* GetBLEDriver() const = 0;
    virtual QString GetFirmwareVersion() const = 0;
    // Either pointer may be null.
    virtual int GetBatteryPercent(bool* charging, bool* low) = 0;
    virtual bool GetIsBatteryLow() = 0;
    virtual bool HasLoggingSupport() const = 0;

    // Once per connection poll.
    virtual void PollForConnections() = 0;
    // A new sensor of that datasheet id on the channels; null when none was created.
    virtual ISensor* AddSensor(const InterfaceChannelCollection& channels, int sensorId, bool requested,
                               bool flag) = 0;
    // The same on that one channel: the new sensor, or null.
    virtual ISensor* AddSensor(IInterfaceChannel* channel, int sensorId, bool notify) = 0;
    // Detaches the channel's sensor and raises the manager's sensor-removed event.
    virtual bool RemoveSensor(IInterfaceChannel* channel, bool keep, bool disconnect, IInterfaceChannel* hint) = 0;
    // Stores the sensors' changed properties in the device; false when it keeps none.
    virtual bool UpdateStoredSensorProperties() = 0;
    // For an interface with a trigger of its own.
    virtual void SetTriggerSettings(double samplePeriod, double postTriggerLength, ZData::TriggerMode::Enum mode,
                                    double level) = 0;

    // Logging in the device.
    // Connects to the device of that address; an empty address checks or detaches the present link.
    virtual bool ConnectToHardware(const QString& address) = 0;
    // One sampling rate per sensor; defer starts it later.
    virtual bool StartDataLogging(const QVector<double>& rates, bool defer) = 0;
    virtual bool ExportLoggedData(bool statusOnly) = 0;
    // Where the data logged in the device begins, in milliseconds since the epoch.
    virtual qint64 GetLoggingTimeStamp() const = 0;
    // How long the device can log at those rates.
    virtual qint64 GetLoggingDuration(const QVector<double>& rates) = 0;
    virtual bool DeleteLoggedData() = 0;
    // Resets the logging time reference; deleted tells whether the log was deleted.
    virtual bool ClearLoggingZero(bool deleted) = 0;
    virtual bool CO2ProbeCalZero() = 0;

    // Sensor tools; each answers whether the interface took it.
    virtual bool SetMeltTempProfile(const QString& profile) = 0;
    virtual bool ResumeMeltTempProfile() = 0;
    virtual bool SetGMCounterProfile(bool ramp, double start, double end) = 0;
    virtual bool SetGMCounterBeeperEnabled(bool enabled) = 0;
    // False when the device could not be asked; enabled is then left as it was.
    virtual bool GetGMCounterBeeperEnabled(bool& enabled) = 0;

    // Accessories.
    virtual bool SetVectrolMode(VectrolMode::Enum mode, double range) = 0;
    virtual bool FireLobrex() = 0;
    virtual bool SetLobrexMode(BallisticLauncherTriggerType::Enum mode, double value) = 0;

    // Programmable devices.
    virtual bool SetPrognaLED(int x, int y, int value) = 0;
    virtual bool SetPrognaLEDs(int mask, int brightness) = 0;
    virtual bool StopActunaAccessories() = 0;
    virtual bool SetActunaServo(int port, double value) = 0;
    virtual bool SetActunaStepper(bool enable1, double speed1, double acceleration1, double distance1, bool enable2,
                                  double speed2, double acceleration2, double distance2, int unit) = 0;
    virtual bool SetActunaSignals(int first, int second, unsigned char* levels) = 0;
    virtual bool GetActunaStepperInfo(int& first, int& second, int& third, int& fourth) = 0;
    virtual bool ExecuteActunaCode(bool run, bool flag) = 0;
    // Stores a device-script program in the control node's flash.
    virtual bool UploadActunaCode(const void* program, int size) = 0;
    // Whether the script runs, where it is, and whether a program is stored; position -1 without a device.
    virtual bool GetActunaCodeStatus(bool& running, int& position, bool& uploaded) = 0;
};

} // namespace Zelka
