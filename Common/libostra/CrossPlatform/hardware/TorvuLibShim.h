#pragma once

#include "hardware/CalibrationPromptTracker.h"
#include "hardware/StashedConfiguration.h"
#include "hardware/VLSMeasurement.h"
#include "hardware/VLSSensor.h"

#include "Events/ZEventArgs.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Timers/ZTimerElapsedEventArgs.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Enumerations/ZInterfaceType.h"

#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/ZelkaCollections.h"

#include <QList>
#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>

#include <map>
#include <string>

class JSONDocument;
class QDomElement;
class VLSSigGenOutput;
class ZTimer;

namespace Zelka {
class IInterface;
class ICalibration;
class IInterfaceChannel;
class IMeasurement;
class IOutput;
class ISensor;
class IZelka;
class AccessoryChangedEventArgs;
class ChannelEventArgs;
class ConnectAndHarvestDataQueryEventArgs;
class HarvestDataProgressEventArgs;
class InterfaceEventArgs;
class InterfaceRemovedEventArgs;
class InterfaceSupportQueryEventArgs;
class MeasurementAddedEventArgs;
class MeasurementRemovedEventArgs;
class OutputChangedEventArgs;
class SensorEventArgs;
class SensorQueryEventArgs;
} // namespace Zelka

// The application's one gate to the hardware layer: it starts the hardware
// manager in timer mode, follows its events, keeps sorted records of the
// announced sensors and measurements, and names them for the page.
//
// Created, used and destroyed on the data-engine thread.
class TorvuLibShim : public ZEventHandlerHost
{
public:
    // Creates the shim (and with it the hardware manager) unless one exists.
    static void Start();
    // Destroys the shim and the hardware manager.
    static void Stop();
    // Null before Start and after Stop.
    static TorvuLibShim* GetInstance();

    // Notifications.
    void NotifyWorkbookInitialized();
    // The user cancelled the import of logged data; the harvest loop reads it.
    void SetImportLoggedDataCancelled(bool cancelled);
    // Makes the folder the experiment staging folder and creates its
    // sub-folders there when it exists (the folder itself is not created).
    static void CreateStagingDirectories(const QString& folder);
    void NotifyHostSensorBeingAdded(ExperimentUID sensorEUID);
    void StartPolling();
    // Back to the empty hardware configuration.
    void ResetHardware();
    // After the hardware section of an experiment was read: the
    // signal-generator wrapper takes what the reopened device holds.
    void OnHardwareReadFromExperimentXML();

    // Lookups; no lock, data-engine thread only.
    VLSSensor* GetSensorFromSensorEUID(ExperimentUID const& sensorEUID) const;
    VLSMeasurement* GetMeasurementFromSensorAndMeasurementEUID(ExperimentUID const& sensorEUID,
                                                               ExperimentUID const& measurementEUID) const;
    VLSMeasurement* GetMeasurementFromSensorEUIDAndMeasurementID(ExperimentUID const& sensorEUID,
                                                                 int measurementId) const;

    // Names (UTF-8) and the maps between the hardware layer's and the
    // application's numbering of sensors and units.
    std::string GetSensorName(int sensorId);
    std::string GetMeasurementName(int sensorId, int measurementId);
    std::string GetQualifiedSensorName(Zelka::ISensor* sensor);
    QString GetQualifiedSensorSuffix(Zelka::ISensor* sensor);
    std::string GetUnitName(int unitType, int& nameKey);
    QString GetInterfaceIconStringRelativeToHtmlPath(int interfaceType, int interfaceSubType);
    static int OstraUnitIDFromMeridelUnitID(int unitType);
    static int MeridelUnitIDFromOstraUnitID(int unitId);
    static int OstraSensorIDFromMeridelSensorID(int sensorId, int& timerType);
    // Moves the measurement's current unit into its unit's family.
    void ValidateDefaultUnit(Zelka::IMeasurement* measurement);

    // The sensor tool's profiles. A null id is filled with the first
    // melt-temperature sensor (interface type 1065) or Geiger-Muller counter
    // (sensor 2079); a given id only has to name a record with a sensor.
    bool GetMeltTempSensor(ExperimentUID& sensorEUID);
    // Steps end with ";" on their way to the interface.
    bool SetMeltTempProfile(ExperimentUID const& sensorEUID, QString const& profile);
    bool ResumeMeltTempProfile(ExperimentUID const& sensorEUID);
    bool GetGMCounterSensor(ExperimentUID& sensorEUID);
    // Mode 0 switches the counter's voltage off, 1 holds it at first, any other ramps from first to second.
    bool SetGMCounterProfile(ExperimentUID& sensorEUID, int mode, double first, double second);
    // Puts the sensor on the list position of the first interface of that type
    // that has it; a position held by another sensor gets an unconnected
    // sensor instead.
    // Part of the operations this class offers; only the tests call it today.
    void AssignAnalogSensor(int interfaceType, int channelIndex, int sensorID);

    // Page events.
    void UpdateSensorsAreZeroable();
    // The signal generator already has an output: this one is left alone.
    void SendOutputIgnoredEvent(Zelka::IOutput* output);

    // Measurements of what an output delivers, on its interface's channel of that number.
    Zelka::IInterfaceChannel* GetChannelForOutputMeasurement(Zelka::IOutput* output, int channelNumber);
    void SetOutputMeasurementEnabled(Zelka::IOutput* output, int sensorId, int channelNumber, bool enabled);
    // Part of the operations this class offers; only the tests call it today.
    bool GetOutputMeasurementEnabled(Zelka::IOutput* output, int channelNumber);

    // Universal interfaces (type 22) and their ports.
    Zelka::IInterface* GetAnalogInterface(bool connectedOnly);
    Zelka::IInterface* GetDigitalInterface(bool connectedOnly);
    // Part of the operations this class offers; only the tests call it today.
    bool IsValidAnalogInterface(Zelka::IInterface* interface, bool connectedOnly);
    bool IsValidDigitalInterface(Zelka::IInterface* interface, bool connectedOnly);
    bool IsValidAnalogChannel(Zelka::IInterface* interface, int channelNumber);
    // isFirst is set only for a valid channel.
    bool IsValidDigitalChannel(Zelka::IInterface* interface, int channelNumber, bool& isFirst);

    // Inputs of the digital adapter (or all with all set); their list positions are appended.
    Zelka::InterfaceChannelCollection GetDigitalAdapterChannels(Zelka::IInterface* interface, Zelka::ISensor* adapter,
                                                                QVector<int>& positions, bool all);
    // A probe was plugged into a pending adapter's input.
    bool HandlePendingDigitalAdapter(Zelka::IInterfaceChannel* channel);
    // Gives an incomplete photogate timer the first input of a new four-input adapter.
    bool ReassignPholexChannelToTimer(VLSSensor* newAdapter, VLSSensor* timer);

    // Free ports of the universal interfaces: "digitalChannels" when asked
    // (only counted plug-ins fill it), then "analogChannels" when asked.
    void CheckHardwareChannels(bool checkDigital, bool checkAnalog, JSONDocument& reply);
    void CheckHardwareChannels(bool checkDigital, bool checkAnalog, rapidjson::Value& object,
                               rapidjson::Document::AllocatorType& allocator);
    // Every sensor with associated sensors and their EUIDs.
    void GetAssociatedSensorList(rapidjson::Value& array, JSONDocument& reply);
    // Part of the shim's sensor queries; nothing asks it today.
    bool SensorHasConfigurableChannel(Zelka::ISensor* sensor);
    bool SensorHasConfigurableProperty(Zelka::ISensor* sensor);
    bool SensorIsCalibratable(Zelka::ISensor* sensor);
    // timerType is set to the timer number whatever the answer.
    bool IsConfigurableTimerSensor(int sensorId, int& timerType);
    // Part of the operations this class offers; only the tests call it today.
    bool IsTimerSensor(int sensorId);

    // Adapters that still wait for a datasheet selection.
    void InitializeSensors(JSONDocument& reply);
    bool DismissAdapterSensor(ExperimentUID const& sensorEUID, bool inHomeScreen);
    bool DismissAdapterSensor(int channelId, bool inHomeScreen);
    // Page timer numbers and datasheet timer ids.
    static int MeridelTimerIDFromOstraTimerID(int timerId);
    // Part of the operations this class offers; only the tests call it today.
    static int OstraTimerIDFromMeridelTimerID(int sensorId);
    static void GetAllOstraTimerIDs(QVector<int>& ids);
    // A hardware measurement type as a standard measurement id; -3 when none matches.
    static int OstraMeasTypeFromMeridelMeasType(int measurementType);
    // A standard measurement id as the other application's measurement type; 0 when none matches.
    static int MeridelMeasTypeFromOstraMeasType(int type);

    // Gain value 1000, 100, 10 or other as gain index 3, 2, 1 or 0; false for a
    // negative value or a sensor without gain settings.
    bool SetAnalogSensorGain(Zelka::ISensor* sensor, int gainValue);
    // Constant 100 + k takes the value at position k.
    bool GetTimerConstants(ExperimentUID const& sensorEUID, QVector<double>& values);
    bool SetTimerConstants(int sensorId, ExperimentUID const& sensorEUID, QVector<double> values);
    // False outside the 3 x 5 table.
    bool SetUKTimingConfiguration(ExperimentUID const& sensorEUID, int row, int column, int mask);
    bool OwnsSensorWithDeviceID(int interfaceType);
    // Interface type -1701 stands for any.
    bool OwnsEnabledSensorWithDeviceID(int sensorId, int interfaceType);
    bool OwnsSensorWithMeasurementID(int interfaceType, int measurementId);

    Zelka::IInterface* GetInterfaceWithAccessory(Zelka::AccessoryDeviceType::Enum type);
    bool GetSensorConstantValue(Zelka::ISensor* sensor, double& value, QString* name);
    // Part of the operations this class offers; only the tests call it today.
    void SetOnboardSensorsEnabled(bool enabled);
    // Connection and on state are not asked here.
    bool ZeroAllZeroableSensors();

    // Sensor list, configuration dialog, ion-selective measurements and adapters.
    // "sensorList", then (without interface filter) the free ports and, when asked, "cameraList".
    void GetSensorAndChannelList(bool enumAllMeas, bool enumCalMeas, bool enumCameras, bool getConfigInfo,
                                 ExperimentUID interfaceEUID, JSONDocument& reply);
    // True when at least one measurement was appended.
    bool EnumerateMeasurements(VLSSensor* sensor, bool calibratableOnly, rapidjson::Value& array,
                               rapidjson::Document::AllocatorType& allocator);
    // "result": {} for an EUID without record.
    void GetSensorConfigurationInfo(ExperimentUID const& sensorEUID, JSONDocument& reply) const;
    // Sets the first speed-of-sound constant.
    bool SetSensorDistanceRatio(Zelka::ISensor* sensor, double ratio);
    bool EnumerateISEMeasurements(VLSSensor* sensor, JSONDocument& reply);
    bool ConfigureISEMeasurement(VLSSensor* sensor, int disableMeasId, int enableMeasId);
    // Part of the operations this class offers; only the tests call it today.
    bool IsMeasurementPotentialMatch(int standardMeasurementId, int unitId, VLSMeasurement* measurement);
    // Turns an adapter into the sensor (a timer number for a digital adapter).
    bool AdaptSensor(VLSSensor* adapter, int sensorId, int gainValue, bool useLaserSwitch,
                     ExperimentUID& newSensorEUID);
    // Creates the sensor on the universal interface's port 98, 99 or 198.
    bool AdaptSensor(int channelId, int sensorId, int gainValue, ExperimentUID& newSensorEUID);
    // adapter may be null; start is a list position in channels.
    bool AdaptDigitalSensor(Zelka::IInterface* digitalInterface, VLSSensor* adapter, int timerId,
                            Zelka::InterfaceChannelCollection& channels, int start, bool useLaserSwitch,
                            ExperimentUID& newSensorEUID);
    // The inputs of a photogate timer on a four-input adapter; the third may come from a partner adapter.
    bool GetPholexTimerChannels(Zelka::ISensor* adapter, QDomElement const& datasheet,
                                Zelka::InterfaceChannelCollection const& channels, int numInputs,
                                Zelka::InterfaceChannelCollection& chosen, Zelka::ISensor** partner);

    // Hardware event handlers.
    void OnCanSupportInterface(Zelka::IZelka& sender, Zelka::InterfaceSupportQueryEventArgs& args);
    void OnMeasurementAdded(Zelka::IZelka& sender, Zelka::MeasurementAddedEventArgs& args);
    void OnMeasurementRemoved(Zelka::IZelka& sender, Zelka::MeasurementRemovedEventArgs& args);
    void OnSensorAdded(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnSensorRemoved(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnSensorConnected(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnSensorDisconnected(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnSensorTurnedOnOrOff(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnUnconfiguredAdapterAdded(Zelka::IZelka& sender, Zelka::SensorEventArgs& args);
    void OnInterfaceAdded(Zelka::IZelka& sender, Zelka::InterfaceEventArgs& args);
    void OnInterfaceRemoved(Zelka::IZelka& sender, Zelka::InterfaceRemovedEventArgs& args);
    void OnInterfaceConnected(Zelka::IZelka& sender, Zelka::InterfaceEventArgs& args);
    void OnInterfaceDisconnected(Zelka::IZelka& sender, Zelka::InterfaceEventArgs& args);
    void OnOutputAdded(Zelka::IOutput& sender, Zelka::OutputChangedEventArgs& args);
    void OnOutputRemoved(Zelka::IOutput& sender, Zelka::OutputChangedEventArgs& args);
    void OnAccessoryConnected(Zelka::IZelka& sender, Zelka::AccessoryChangedEventArgs& args);
    void OnCanRemoveSensor(Zelka::IZelka& sender, Zelka::SensorQueryEventArgs& args);
    void OnChannelPluginDetected(Zelka::IZelka& sender, Zelka::ChannelEventArgs& args);
    void OnChannelUnplugDetected(Zelka::IZelka& sender, Zelka::ChannelEventArgs& args);
    void OnZelkaReset(Zelka::IZelka& sender, ZEventArgs& args);
    void OnZelkaDocumentRead(Zelka::IZelka& sender, ZEventArgs& args);
    void OnShouldConnectAndHarvestData(Zelka::IZelka& sender, Zelka::ConnectAndHarvestDataQueryEventArgs& args);
    void OnHarvestDataProgressUpdateEvent(Zelka::IZelka& sender, Zelka::HarvestDataProgressEventArgs& args);
    void OnRemoveSensorTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // Stashed hardware configuration, samples, constants and calibration prompts.
    // Before a document's hardware is read: where every sensor sits now
    // (analog ports, digital ports, adapter inputs), appended to the stash.
    void StashHardwareConfiguration(bool clearFirst);
    // One record of the sensor, filed under its actual interface.
    void StashSensorConfiguration(Zelka::ISensor* sensor, bool onDigitalChannel,
                                  ZData::InterfaceType::Enum interfaceType, int channelIndex, int channelCount,
                                  bool onAdapter);
    // For a sensor behind a digital adapter the interface the adapter hangs on.
    Zelka::IInterface* GetActualSensorInterface(Zelka::ISensor* sensor);
    // A stashed sensor goes back on a reappearing adapter, a plugged digital
    // channel or the analog ports of a connecting universal interface; each
    // answers whether something was taken from the stash.
    bool RestoreAdapterFromStashedConfiguration(VLSSensor* adapter);
    bool RestoreChannelFromStashedConfiguration(Zelka::IInterfaceChannel* channel);
    bool RestoreInterfaceAnalogChannels(Zelka::IInterface* interface);
    // Drops stashed sensors whose places the opened workbook configured itself.
    void RemoveConflictingStashedSensors();
    // The entry of an interface, made empty when absent.
    // Read by the tests; the core never asks.
    StashedInterface& GetStashedInterface(Zelka::IInterface* interface);
    // The stashed interfaces in map order.
    QList<Zelka::IInterface*> GetStashedInterfaces() const;
    // Destroys the record; an emptied entry goes too.
    void RemoveStashedSensor(Zelka::IInterface* interface, int index);
    // Used by the tests; nothing in the core calls it.
    void RemoveStashedInterface(Zelka::IInterface* interface);
    // One reading of every sensor: "result": [[sensor objects]].
    void GetOneSample(bool qualifyName, bool getCalInfo, JSONDocument& reply);
    void GetMeasurementSamples(rapidjson::Value const& params, JSONDocument& reply);
    // The hardware's sensors; none without hardware.
    static Zelka::SensorCollection HardwareSensors();
    // A calibrated value read back through the calibration's two points; 0 without a line.
    static double GetRawSampleValue(Zelka::ICalibration* calibration, double value);
    void GetMeasurementConstantValue(rapidjson::Value const& params, JSONDocument& reply);
    void SetMeasurementConstantValue(rapidjson::Value const& params, JSONDocument& reply);
    void SeLockSensors(rapidjson::Value const& params, JSONDocument& reply);
    bool HasConnectedSensorRecommendedForCalibration(ExperimentUID const& interfaceEUID, ExperimentUID& sensorEUID,
                                                     int& sensorId);
    bool ConnectedSensorRecommendedForCalibration(ExperimentUID const& sensorEUID);
    // Keyed by the interface the sensors hung on, in pointer order; never dereferenced.
    std::map<Zelka::IInterface*, StashedInterface> mStashedConfiguration;

    ZMutex mMutex;
    QList<VLSMeasurement*> mMeasurements;
    // Sorted: sensors without interface first, on-board sensors last.
    QList<VLSSensor*> mSensors;
    // Owned by mSensors.
    QList<VLSSensor*> mPendingDigitalAdapters;
    QList<ExperimentUID> mHostSensorsBeingAdded;
    VLSSigGenOutput* mSigGenOutput = nullptr;
    int mDigitalPluginCount = 0;
    bool mWritingDataToFile = false;
    bool mSensorsLocked = false;
    bool mWorkbookInitialized = false;
    ZMutex mImportMutex;
    bool mImportLoggedDataCancelled = false;
    CalibrationPromptTracker mCalibrationPromptTracker;
    QList<ExperimentUID> mSensorsToRemove;
    ZMutex mRemoveSensorMutex;
    ZTimer* mRemoveSensorTimer = nullptr;

    static TorvuLibShim* sInstance;

private:
    TorvuLibShim();
    ~TorvuLibShim() override;
    TorvuLibShim(const TorvuLibShim&) = delete;
    TorvuLibShim& operator=(const TorvuLibShim&) = delete;

    void InitializeZelka();
    void SortSensors();
    VLSSensor* FindRecord(Zelka::ISensor* sensor) const;
    // A new record of the sensor; the name is left to the caller.
    VLSSensor* NewRecord(Zelka::ISensor* sensor);
    void InsertRecord(VLSSensor* record);
    void DeleteRecord(VLSSensor* record);
};

// The wired digital-adapter interface (type 1), or null.
Zelka::IInterface* GetTrelisDigitalInterface();

// The name as UTF-8.
// Part of the operations this class offers; only the tests call it today.
std::string UseMeridelName(QString const& name);
