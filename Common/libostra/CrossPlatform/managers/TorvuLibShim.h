#pragma once

#include "managers/CalibrationPromptTracker.h"
#include "managers/VLSMeasurement.h"
#include "managers/VLSSensor.h"

#include "Events/ZEventArgs.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"
#include "Timers/ZTimerElapsedEventArgs.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <string>

class VLSSigGenOutput;
class ZTimer;

namespace Zelka {
class IInterface;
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
    void NotifyHostSensorBeingAdded(ExperimentUID sensorEUID);
    void StartPolling();
    // Back to the empty hardware configuration.
    void ResetHardware();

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

    // Page events.
    void UpdateSensorsAreZeroable();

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

    QMutex mMutex;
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
    QMutex mImportMutex;
    bool mImportLoggedDataCancelled = false;
    CalibrationPromptTracker mCalibrationPromptTracker;
    QList<ExperimentUID> mSensorsToRemove;
    QMutex mRemoveSensorMutex;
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

// The name as UTF-8.
std::string UseMeridelName(QString const& name);
