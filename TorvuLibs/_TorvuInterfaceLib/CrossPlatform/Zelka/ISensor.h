#pragma once

#include "Enumerations/ZUKTimingConfiguration.h"
#include "Zelka/ISensorInfo.h"
#include "Zelka/ODOCapCoeffErrorCode.h"
#include "Zelka/ZelkaCollections.h"

#include <QByteArray>
#include <QList>

class QDomElement;

namespace Zelka {

class IHardwareAsset;
class IInterface;

// A physical or virtual sensor attached to an interface.
class ISensor : public ISensorInfo
{
public:
    ~ISensor() override = default;

    // Enabled for sampling and turned on by the user.
    virtual bool IsSensorEnabledAndOn() const = 0;
    // The datasheet marks it as a photogate timer.
    virtual bool IsPhotogateTimer() const = 0;
    // Null while the sensor sits on no interface.
    virtual IInterface* GetInterface() const = 0;
    // All its measurements, or only those that are not internal.
    virtual MeasurementCollection Measurements(bool includeInternal) const = 0;

    // Seconds between samples; with true the period of a running collection (the one set up for it).
    virtual double GetSamplePeriod(bool collecting) const = 0;
    // The shortest period it samples at, in seconds; validate asks its interface, burst allows burst sampling.
    virtual double GetFastestSamplePeriod(bool validate, bool burst) const = 0;
    // The longest period it samples at, in seconds; 0 sets no limit.
    virtual double GetSlowestSamplePeriod() const = 0;
    // A sensor built into its interface.
    virtual bool IsOnboardSensor() const = 0;
    // A sensor plugged into the expansion port of a control node.
    virtual bool IsQuentaExpansionPortSensor() const = 0;

    // Identity: the name joined with its channel or port text, the channel text itself, the datasheet's model
    // and the icon's path.
    virtual QString GetQualifiedName() const = 0;
    virtual QString GetUniqueChannelIDString() const = 0;
    virtual QString GetModel() const = 0;
    virtual QString GetIconFileName() const = 0;

    // Sampling.
    virtual double GetDefaultSamplePeriod() const = 0;
    virtual bool CanChangeSampleRate() const = 0;
    // The sensors that must run at its period.
    virtual SensorCollection GetSensorsWithAssociatedSampleRates() const = 0;
    virtual int GetSampleCount() const = 0;
    virtual bool SupportsTrigger() const = 0;

    // State: enabled for sampling, turned on by the user, marked disconnected by the manager.
    virtual bool IsSensorEnabled() const = 0;
    virtual bool IsSensorTurnedOn() const = 0;
    virtual bool IsSensorMarkedAsDisconnected() const = 0;
    virtual bool IsDefaultSensorForInterface() const = 0;
    // Its place among its interface's sensors; -1 without a display order.
    virtual int GetSensorDisplayOrder() const = 0;

    // Channels: the ones it occupies, in input order, and how many inputs it has.
    virtual InterfaceChannelCollection GetInputChannels() const = 0;
    virtual int GetNumInputs() const = 0;

    // Kinds.
    virtual bool IsDigitalAdapter() const = 0;
    virtual bool IsAnalogAdapter() const = 0;
    virtual bool IsDatasheetPhotogateTimer() const = 0;
    virtual bool IsJXAnalogSensor() const = 0;
    virtual bool IsTrelisSensor() const = 0;
    virtual bool SupportsCalibration() const = 0;
    virtual bool SupportsExtendedCalibration() const = 0;

    // Settings. Gains are indexes: 0 = 1x, 1 = 10x, 2 = 100x, 3 = 1000x.
    virtual bool HasGainSettings() const = 0;
    virtual int GetGainIndex() const = 0;
    virtual int GetSecondGainIndex() const = 0;
    virtual int GetMaximumGain() const = 0;
    virtual int GetGainChannelCount() const = 0;
    virtual QList<int> GetGainList() const = 0;
    // Counts per rotation of a rotary sensor.
    virtual bool HasResolutionSettings() const = 0;
    virtual int GetResolution() const = 0;
    // Distance per full rotation, in metres.
    virtual bool HasLinearScaleSettings() const = 0;
    virtual int GetCurrentLinearScaleType() const = 0;
    virtual double GetRotationDistance() const = 0;
    virtual ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const = 0;
    virtual ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMask() const = 0;
    virtual bool SupportsZeroOnStart() const = 0;
    virtual bool GetZeroOnStart() const = 0;
    virtual bool HasChangeSign() const = 0;
    virtual bool GetChangeSign() const = 0;

    // What the hardware shim reads and changes of a sensor's measurements, inputs and settings.
    // Its ion-selective electrode measurements, and its constants in datasheet order (entries may be null).
    virtual MeasurementCollection ISEMeasurements() const = 0;
    virtual MeasurementInfoCollection GetConstants() const = 0;
    // Enables or disables the measurement of that datasheet id, made internal unless visible; false without it.
    virtual bool ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool restore,
                                                  bool keep) = 0;
    // Moves the sensor from the old input channels to the new ones; true on success.
    virtual bool ReassignInputChannels(InterfaceChannelCollection& oldChannels,
                                       InterfaceChannelCollection& newChannels) = 0;
    virtual void SetGainIndex(int index) = 0;
    virtual void SetRotationDistance(double distance) = 0;
    virtual void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                          ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) = 0;
    // Zeroes its measurements; true when done.
    virtual bool ZeroSensor() = 0;

    // What the experiment-control view model changes and lists.
    // True when the change was refused because the sensor samples.
    virtual bool SetSamplePeriod(double seconds) = 0;
    // Raises SensorTurnedOn or SensorTurnedOff on a change.
    virtual void SetSensorTurnedOn(bool on) = 0;
    // Enabled for sampling (it samples while also turned on); an oscilloscope and scope mode switch it; no event.
    virtual void SetSensorEnabled(bool enabled) = 0;
    // Its constants that are not hidden, and its measurements that are neither internal nor constants.
    virtual MeasurementCollection Constants() const = 0;
    virtual MeasurementInfoCollection MeasurementsInfo() const = 0;

    // What the sensor request object changes, and the sensor's own description.
    virtual void SetChangeSign(bool changeSign) = 0;
    virtual void SetZeroOnStart(bool zeroOnStart) = 0;
    // Counts per rotation of a rotary sensor; 0 or less keeps the present resolution.
    virtual void SetResolution(int counts) = 0;
    // Oxygen probes: the sensing cap's coefficients (ASCII text and a zero byte); false with the error.
    virtual bool SetODOCapCoefficients(const QByteArray& data, ODOCapCoeffErrorCode::Enum& error) = 0;
    // Writes the sensor into its element of the hardware document (the element belongs to a document).
    virtual bool Save(QDomElement& element) = 0;
    // Its reference count: the users that hold it.
    virtual IHardwareAsset* GetHardwareAsset() = 0;
};

} // namespace Zelka
