#pragma once

#include "Events/ZEvent.h"
#include "Enumerations/ZInterfaceType.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/ICalibration.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/MeasurementEventArgs.h"
#include "Zelka/NamedConnection.h"
#include "Zelka/OutputDeviceType.h"
#include "Zelka/SensorEventArgs.h"
#include "Zelka/VideoEventArgs.h"
#include "Zelka/ZelkaCollections.h"

#include <QDateTime>
#include <QList>
#include <QVector>

class QDomElement;

namespace Zelka {

class ICustomTimer;
class IDigitalInterface;
class IFrameMode;
class IInterface;
class IInterfaceChannel;
class IMeasurement;
class IOutput;
class ISensor;
class IVideoSensor;

using OutputCollection = QVector<IOutput*>;

// The hardware manager as every other layer reaches it. Its events are raised
// on the thread that polls the hardware, with the manager as sender.
class IZelka
{
public:
    // The first sensor of any interface whose unique id is the given one, or
    // null; the caller receives no reference.
    virtual ISensor* GetSensor(ExperimentUID id) const = 0;
    // The first sensor, in the manager's order, with that datasheet id; null when none.
    virtual ISensor* GetSensor(int sensorID) const = 0;
    // Every sensor of every interface, in the manager's order.
    virtual SensorCollection GetSensors() const = 0;
    // Whether sampling waits for a hardware trigger.
    virtual bool IsUsingHardwareTrigger() const = 0;
    // The channels that hold the sensor, over the interfaces in order; empty when none.
    virtual InterfaceChannelCollection FindSensorChannel(ISensor* sensor) const = 0;
    // Whether a connected sensor with that datasheet id sits on another interface than the first one found.
    virtual bool CheckForDuplicateSensorInOtherInterface(const int& sensorID) const = 0;
    // Whether more than one connected sensor has that datasheet id or the catalogue's alternate id for it.
    virtual bool CheckForDuplicateSensors(const int& sensorID) const = 0;
    // The sample rates, in Hz, the microphone input takes; empty without one.
    virtual void GetSoundSupportedSampleRates(QVector<int>& rates) = 0;
    // Every camera the manager knows, in its order; the connected and the visible ones.
    virtual QList<IVideoSensor*> GetAllVideoSensors() const = 0;
    virtual QList<IVideoSensor*> GetConnectedVideoSensors() const = 0;
    virtual QList<IVideoSensor*> GetVisibleVideoSensors() const = 0;
    // The sensors, in the manager's order, that are no digital adapter and whose sample rate can be changed.
    virtual SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const = 0;
    // Whether a sensor already goes by that name.
    virtual bool CheckDuplicateSensorName(const QString& name) const = 0;
    // The device keys of interfaces whose calibration was offered: registering answers true when the key was
    // already listed (nothing changes), unregistering true when it was listed.
    virtual bool RegisterCalibratableDevice(const QString& key) = 0;
    virtual bool UnregisterCalibratableDevice(const QString& key) = 0;
    virtual bool IsCalibratableDeviceRegistered(const QString& key) const = 0;
    // Texts the hardware layer shows: the unit name of a measurement without units, the name of an empty
    // calibration slot ("%1" its number) and of a photogate on the photogate adapter ("%1" the probe's name).
    virtual void SetDefaultUnitsName(const QString& name) = 0;
    virtual void SetEmptyCalibrationNameFormat(const QString& format) = 0;
    virtual void SetPholexFormatString(const QString& format) = 0;

    // Sampling: 0 when every interface started, 5 when one failed (all are stopped again).
    virtual int StartSampling(bool restarting) = 0;
    // Always 0; with notify the data buffers are reported flushed.
    virtual int StopSampling(bool notify, bool restarting) = 0;
    virtual bool IsSampling() const = 0;
    // Has the interfaces of the sensors read their logs; false when one fails.
    virtual bool ExportLoggedData(const SensorCollection& sensors, bool statusOnly) = 0;
    virtual QDateTime GetSamplingStartTime() const = 0;
    // The hardware's one set of trigger settings.
    virtual IFrameMode* GetTriggerState() = 0;
    // While set, measurements that start sampling discard incoming points.
    virtual void SetIgnoreIncomingData(bool ignore) = 0;
    // Polling watches the measurement for the end of one counting interval and then raises
    // GeigerCounterSamplingCompleted; clearing watches none. Both answer true.
    virtual bool SetRecordOneIntervalMeasurement(ExperimentUID id) = 0;
    virtual bool ClearRecordOneIntervalMeasurement() = 0;
    // The sensors on the interfaces' channels, in the manager's order.
    virtual SensorCollection GetConnectedSensors() const = 0;
    virtual IMeasurement* GetMeasurement(ExperimentUID id) const = 0;
    // Every measurement of every sensor the manager holds.
    virtual MeasurementCollection GetMeasurements() const = 0;

    // Polling by timers on the thread that started the manager.
    virtual void PollForConnections() = 0;
    virtual void StartPolling() = 0;
    virtual void StopPolling() = 0;
    virtual bool IsZelkaPolling() const = 0;
    // Background: slow polling until a deadline, then none until Resume.
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    // The hardware section of the experiment document; both answer 0. The flags are set around a save or an
    // open: suspendPolling keeps the polls from attaching devices, omitUnconfiguredAdapters leaves unconfigured
    // digital adapters out of a save and removes them after an open.
    virtual void SetOpenFileConfiguration(bool suspendPolling, bool omitUnconfiguredAdapters) = 0;
    virtual void SetSaveFileConfiguration(bool omitUnconfiguredAdapters) = 0;
    virtual void ClearOpenSaveFileConfiguration() = 0;
    // Sets or clears suspendPolling alone; omitUnconfiguredAdapters keeps its value.
    virtual void SetOpenFileFlag(bool suspendPolling) = 0;
    virtual int Open(QDomElement& section) = 0;
    virtual int Save(QDomElement& section) = 0;
    // Back to the empty manager (an older interface in use is added again); raises ZelkaReset.
    virtual void ResetZelka() = 0;

    // The live interfaces in the order added.
    virtual InterfaceCollection GetInterfaces() const = 0;
    virtual IInterface* GetInterface(ExperimentUID id) const = 0;
    virtual IOutput* GetOutput(ExperimentUID id) const = 0;
    // Whether a subscriber allows the interface type (every type but the on-board one unless told otherwise).
    virtual bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) = 0;
    // Removes a sensor, kept for a restore or deleted; the channel is passed on to its interface.
    virtual bool RemoveSensor(ISensor* sensor, bool keep, IInterfaceChannel* channel) = 0;
    // Marks a connected sensor disconnected and hands it to the unconnected list.
    virtual bool DisconnectSensor(ISensor* sensor, bool keep, IInterfaceChannel* channel) = 0;
    virtual bool DeleteRemovedSensor(ExperimentUID id) = 0;
    // The undo of a removal: back on its channels, or to the unconnected list.
    virtual bool RestoreSensor(ISensor* sensor) = 0;
    virtual bool AllSensorsTurnedOff() const = 0;
    // Whether the sensor is known under that id, live or removed.
    virtual bool ValidateSensorExistence(ExperimentUID id, ISensor* sensor) const = 0;

    // Custom timers and digital adapters across the interfaces.
    // The custom-timer interface; null while there is none.
    virtual IDigitalInterface* GetDigitalInterface() const = 0;
    // False when the timer's constant is the photogate spacing kept by the device, which is then read into constant.
    virtual bool IsTimerConstantEditable(QVector<IInterfaceChannel*> channels, int sensorID, int measurementID,
                                         double& constant) = 0;
    // The channels that serve the timer, over the interfaces in order.
    virtual InterfaceChannelCollection GetChannelsForCustomTimer(ICustomTimer* timer) = 0;
    // Takes the sensor off every channel it occupies, or deletes it from the removed list.
    virtual bool RemoveSensorAndClearAllChannels(ISensor* sensor, bool keep) = 0;
    // Takes the custom timers off the inputs of the digital adapter on the channel.
    virtual bool RemoveTimersFromDigitalAdapter(IInterfaceChannel* channel) = 0;

    // Creating hardware a block program needs.
    // With an empty name a new unconnected interface of the type and sub-type (null when it cannot be made);
    // a name selects an existing interface of that name first.
    virtual IInterface* AddInterfaceIfNotExists(ZData::InterfaceType::Enum type,
                                                ZData::InterfaceSubType::Enum subtype, const QString& name) = 0;
    // Accessory types 2 and 3 on a cart (1029) only; the cart's answer.
    virtual bool AddAccessoryToInterface(AccessoryDeviceType::Enum type, IInterface* hardwareInterface) = 0;
    // Output types 7 and 12 on a cart without an output; the new output, else null.
    virtual IOutput* AddOutputToInterface(OutputDeviceType::Enum type, IInterface* hardwareInterface) = 0;
    // A sensor built from the datasheet of that id, on the list of sensors without an interface; null without
    // a datasheet.
    virtual ISensor* AddUnconnectedSensor(int sensorID) = 0;
    // The channel of any listed interface whose output that is; null when none.
    virtual IInterfaceChannel* GetChannelForOutput(IOutput* output) const = 0;
    // Every output of that device type, with the interface of each in the parallel list.
    virtual OutputCollection GetOutputsForDeviceType(OutputDeviceType::Enum type,
                                                     InterfaceCollection& interfaces) const = 0;
    // A copy of the list of sensors without an interface.
    virtual SensorCollection GetUnconnectedSensors() const = 0;

    // Sensors a session's host describes, and the devices the page may connect.
    // A sensor built from its element of the hardware document ("ID" names the datasheet); null without one.
    virtual ISensor* AddSensor(QDomElement& element) = 0;
    virtual bool HasBluetoothDongle() const = 0;
    virtual bool IsBLEOnAndAuthorized() const = 0;
    virtual bool StartBluetoothDiscovery() = 0;
    virtual bool StopBluetoothDiscovery() = 0;
    // While set, the search must keep running for automatic reconnection.
    virtual bool RequiresBluetoothDiscoveryWhenNotSampling() const = 0;
    // Appends the connections offered for the interface; with a null interface those of every device found.
    virtual void GetSerialPortStrings(IInterface* hardwareInterface, QVector<NamedConnection>& connections) = 0;

    virtual ~IZelka() = default;

    ZEvent<IZelka&, ErrorEventArgs&> Error;
    ZEvent<IZelka&, InterfaceSubtypeChangedEventArgs&> InterfaceSubtypeChanged;
    ZEvent<IZelka&, SensorEventArgs&> SensorAdded;
    ZEvent<IZelka&, SensorEventArgs&> UnconfiguredAdapterAdded;
    ZEvent<IZelka&, SensorEventArgs&> SensorRemoved;
    ZEvent<IZelka&, SensorEventArgs&> SensorConnected;
    ZEvent<IZelka&, SensorEventArgs&> SensorDisconnected;
    ZEvent<IZelka&, SensorEventArgs&> SensorNameChanged;
    ZEvent<IZelka&, SensorEventArgs&> ChannelIDNameChanged;
    ZEvent<IZelka&, ProbeEventArgs&> DigitalProbeChanged;
    ZEvent<IZelka&, SensorQueryEventArgs&> CanRemoveSensor;
    ZEvent<IZelka&, VideoSensorEventArgs&> VideoSensorAdded;
    ZEvent<IZelka&, VideoSensorRemovedEventArgs&> VideoSensorRemoved;
    ZEvent<IZelka&, VideoSensorEventArgs&> VideoSensorRestored;
    ZEvent<IZelka&, VideoSensorQueryEventArgs&> CanRemoveVideoSensor;
    ZEvent<IZelka&, VideoSensorConnectionEventArgs&> VideoSensorConnected;
    ZEvent<IZelka&, VideoSensorConnectionEventArgs&> VideoSensorDisconnected;
    ZEvent<IZelka&, MeasurementAddedEventArgs&> MeasurementAdded;
    ZEvent<IZelka&, MeasurementRemovedEventArgs&> MeasurementRemoved;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementRestored;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementValid;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementInvalid;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementNameChanged;
    ZEvent<IZelka&, MeasurementQueryEventArgs&> CanRemoveMeasurement;
    ZEvent<IZelka&, SensorEventArgs&> BeginAddingMeasurements;
    ZEvent<IZelka&, SensorEventArgs&> EndAddingMeasurements;
    ZEvent<IZelka&, SensorEventArgs&> BeginRemovingMeasurements;
    ZEvent<IZelka&, SensorEventArgs&> EndRemovingMeasurements;
    ZEvent<IZelka&, VideoMeasurementEventArgs&> VideoMeasurementAdded;
    ZEvent<IZelka&, VideoMeasurementRemovedEventArgs&> VideoMeasurementRemoved;
    ZEvent<IZelka&, VideoMeasurementEventArgs&> VideoMeasurementRestored;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputAdded;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputRemoved;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputConnected;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputDisconnected;
    ZEvent<IZelka&, SensorClearedEventArgs&> SensorCleared;
    ZEvent<IZelka&, ChannelSwappedEventArgs&> ChannelSwapped;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementAvailable;
    ZEvent<IZelka&, MeasurementEventArgs&> MeasurementUnavailable;
    ZEvent<IZelka&, CustomerTimerEventArgs&> CustomTimerRestored;
    ZEvent<IZelka&, CustomerTimerEventArgs&> CustomTimerRemoved;

    ZEvent<IZelka&, ZEventArgs&> DataBuffersFlushed;
    ZEvent<IZelka&, ZEventArgs&> ZelkaReset;
    ZEvent<IZelka&, ZEventArgs&> ZelkaDocumentRead;
    ZEvent<IZelka&, ZEventArgs&> BackgroundActivityFinished;
    ZEvent<IZelka&, InterfaceSupportQueryEventArgs&> CanSupportInterface;
    ZEvent<IZelka&, InterfaceEventArgs&> InterfaceAdded;
    ZEvent<IZelka&, InterfaceRemovedEventArgs&> InterfaceRemoved;
    ZEvent<IZelka&, InterfaceEventArgs&> InterfaceConnected;
    ZEvent<IZelka&, InterfaceEventArgs&> InterfaceDisconnected;
    ZEvent<IZelka&, SensorEventArgs&> SensorRestored;
    // A sensor joined or left an interface, so the fastest rate the sensors allow may have changed.
    ZEvent<IZelka&, SensorEventArgs&> SensorMaxSampleRateChanged;
    ZEvent<IZelka&, SensorEventArgs&> SensorSampleRateChanged;
    // Sensor settings, constants and stored calibrations.
    ZEvent<IZelka&, SensorEventArgs&> SensorTurnedOn;
    ZEvent<IZelka&, SensorEventArgs&> SensorTurnedOff;
    ZEvent<IZelka&, SensorConstantEventArgs&> SensorConstantChanged;
    ZEvent<IZelka&, SensorConstantEventArgs&> SensorRangeChanged;
    ZEvent<IZelka&, PolynomialCalibrationChangedEventArgs&> PolynomialCalibrationChanged;
    ZEvent<IZelka&, SensorQueryEventArgs&> CanAddDetectedSensor;
    ZEvent<IZelka&, ChannelEventArgs&> ChannelPluginDetected;
    ZEvent<IZelka&, ChannelEventArgs&> ChannelUnplugDetected;
    ZEvent<int> TriggerArmed;
    ZEvent<int> BurstDataReceived;
    ZEvent<int> BurstDone;
    ZEvent<IZelka&, BLETimeSynceEventArgs&> BLETimeSync;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputChanged;
    ZEvent<IOutput&, OutputNameChangedEventArgs&> OutputNameChanged;
    ZEvent<IOutput&, OutputChangedEventArgs&> OutputIDNameChanged;
    ZEvent<IZelka&, AccessoryChangedEventArgs&> AccessoryAdded;
    ZEvent<IZelka&, AccessoryChangedEventArgs&> AccessoryRemoved;
    ZEvent<IZelka&, AccessoryChangedEventArgs&> AccessoryConnected;
    ZEvent<IZelka&, AccessoryChangedEventArgs&> AccessoryDisconnected;
    ZEvent<IZelka&, AccessoryChangedEventArgs&> AccessoryIDNameChanged;
    ZEvent<IZelka&, InterfaceEventArgs&> GeigerCounterSamplingCompleted;
    ZEvent<IZelka&, InterfaceStateChangedEventArgs&> GeigerCounterBeeperStateChanged;
    ZEvent<IZelka&, MeltTempCommandEventArgs&> MeltTempCommandInvoked;
    ZEvent<IZelka&, TorvucodeStatusChangedEventArgs&> TorvucodeStatusChanged;
    ZEvent<IZelka&, ConnectAndHarvestDataQueryEventArgs&> ShouldConnectAndHarvestData;
    ZEvent<IZelka&, HarvestDataProgressEventArgs&> HarvestDataProgressUpdate;
    ZEvent<IZelka&, InterfaceEventArgs&> InterfaceIDNameChanged;
    ZEvent<IZelka&, InterfaceQueryEventArgs&> ShouldKeepDisconnectedInterface;
    ZEvent<IZelka&, OutputQueryEventArgs&> CanRemoveOutput;
    ZEvent<IZelka&, AccessoryQueryEventArgs&> CanRemoveAccessory;
    ZEvent<IZelka&, BatteryStatusChangedEventArgs&> BatteryStatusChanged;
};

// The hardware manager; null before it is started and after it is stopped.
IZelka* Hardware();

// Creates the hardware manager once (a second call changes nothing); it polls by timers on this thread.
void StartZelka(bool timerMode);
// Destroys the hardware manager.
void StopZelka();

// The hardware manager registers itself here as it starts (null as it stops).
void SetHardware(IZelka* manager);

// Whether the hardware manager exists and runs: it reports running as its
// construction ends and stops reporting it as its exit begins.
bool IsZelkaSubsystemRunning();
void SetZelkaSubsystemRunning(bool running);

} // namespace Zelka
