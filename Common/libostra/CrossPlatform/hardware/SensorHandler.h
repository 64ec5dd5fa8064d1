#pragma once

#include "request/HandlerArgs.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>

#include <string>

class JSONDocument;
class ParamReader;
class VLSMeasurement;
struct VLSSensor;

namespace Zelka {
class ICalibration;
class IInterface;
class IMeasurement;
} // namespace Zelka

// The page object "SensorHandler": sensors, channels, calibrations, wireless
// devices and the quick-start labs. Runs on the data-engine thread, one
// request at a time, over the hardware shim and the hardware manager.
class SensorHandler
{
public:
    static SensorHandler sInstance;
    // The Bluetooth search was started by a request and not stopped since.
    static bool sWirelessDiscoveryStarted;

    // The dispatcher's entry: forwards to dohandle on sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction callback);
    // Answers every request that reaches the method table once through the
    // callback; a parameter of another JSON type than the method reads
    // rejects the request ("error" -32602, nothing changed).
    void dohandle(const PageRequest& request, HandlerCallbackFunction callback);

    // Change sign, zero on start and properties. Each setting raises its page
    // event (also when nothing changed) and answers true; false without a
    // sensor interface.
    bool SetChangeSign(VLSSensor* sensor, bool changeSign);
    bool SetChangeSign(ExperimentUID sensorId, bool changeSign);
    bool SetZeroOnStartStatus(VLSSensor* sensor, bool zeroOnStart);
    // The last qualifying element's answer; false for an empty list or none qualifying.
    bool ProcessSensorPropertyInfoList(VLSSensor* sensor, const rapidjson::Value& list);
    // The id in braces between single quotes, for a page event's argument.
    static QString QuotedEUIDString(const ExperimentUID& id);

    // Calibrations. Each that takes the reply adds exactly one "result".
    void PrepareCalibrationSettingsProfile(VLSSensor* sensor, VLSMeasurement* measurement, JSONDocument& reply);
    // The request table has checked that a point object has "x" and "y".
    void ApplyCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement, const rapidjson::Value& params,
                                  JSONDocument& reply);
    void CalibrateWirelessCO2(VLSSensor* sensor, JSONDocument& reply);
    void CalibrateWirelessColorimeter(VLSSensor* sensor, JSONDocument& reply);
    void CalibrateWirelessTurbidityPoint(VLSSensor* sensor, int whichPoint, JSONDocument& reply);
    // Sets the 0 % point (zeroPoint) or the 100 % point of measurement 1; not stored.
    bool CalibrateODOSensor(const rapidjson::Value& params, bool zeroPoint);
    void RestoreFactoryConstantSettings(VLSSensor* sensor, Zelka::IMeasurement* constant,
                                        const rapidjson::Value& params, JSONDocument& reply);
    void RestoreFactoryCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement,
                                           const rapidjson::Value& params, JSONDocument& reply);

    // Wireless devices: the page's object for a connected interface, and the
    // number the page names a device by (that of the firmware updater).
    rapidjson::Value GetWirelessInterfaceSettings(int deviceId, Zelka::IInterface* interface,
                                                  rapidjson::Document::AllocatorType& allocator);
    static quint32 DeviceIdFromName(const QString& name);

    // "result": the quick-start labs of "quickStart.json" (resources folder)
    // that the connected hardware allows and whose file lies in the
    // experiments' "Quick Start Labs" folder; [] without a readable catalogue.
    // A catalogue number that is no integer, or a lab file name that is no
    // string, rejects the request: "error" instead and false.
    bool GetDeviceQuickStartList(JSONDocument& reply);

    // One row of the request table: false rejects the request, before
    // anything was added to the reply or changed.
    using Method = bool (SensorHandler::*)(ParamReader& params, JSONDocument& reply);

private:
    // The sensor records and measurements the rows look up.
    static VLSSensor* FindSensor(const ExperimentUID& id);
    static Zelka::ICalibration* ChosenCalibration(Zelka::IMeasurement* measurement);
    // Reads "sensorEUID" and "measurementEUID"; true with both there, and then
    // finds their records (either may still be null).
    static bool FindNamedMeasurement(ParamReader& params, VLSSensor*& sensor, VLSMeasurement*& measurement);
    void RaiseSensorEvent(const char* event, const char* member, const ExperimentUID& sensorId, bool value);

    // Sensor lists, configuration and adapters.
    bool CheckHardwareChannels(ParamReader& params, JSONDocument& reply);
    bool GetSensorAndChannelList(ParamReader& params, JSONDocument& reply);
    bool GetAssociatedSensorList(ParamReader& params, JSONDocument& reply);
    bool GetSensorConfigInfo(ParamReader& params, JSONDocument& reply);
    bool SetSensorConfigInfo(ParamReader& params, JSONDocument& reply);
    bool InitializeSensors(ParamReader& params, JSONDocument& reply);
    bool ZeroAllSensors(ParamReader& params, JSONDocument& reply);
    bool ZeroSensor(ParamReader& params, JSONDocument& reply);
    bool SetZeroEnabledStatus(ParamReader& params, JSONDocument& reply);
    bool ToggleChangeSign(ParamReader& params, JSONDocument& reply);
    bool SetChangeSignRequest(ParamReader& params, JSONDocument& reply);
    bool GetOneSample(ParamReader& params, JSONDocument& reply);
    bool GetMeasurementSamples(ParamReader& params, JSONDocument& reply);
    bool SeLockSensors(ParamReader& params, JSONDocument& reply);
    bool GetMeasurementConstantValue(ParamReader& params, JSONDocument& reply);
    bool SetMeasurementConstantValue(ParamReader& params, JSONDocument& reply);
    bool ConfigureAdapterAsSensor(ParamReader& params, JSONDocument& reply);
    bool ConfigureChannelAsSensor(ParamReader& params, JSONDocument& reply);
    bool SetAnalogSensorGain(ParamReader& params, JSONDocument& reply);
    bool EnumerateISEMeasurements(ParamReader& params, JSONDocument& reply);
    bool ConfigureISEMeasurement(ParamReader& params, JSONDocument& reply);
    bool GetTimerProperties(ParamReader& params, JSONDocument& reply);
    bool SetTimerProperties(ParamReader& params, JSONDocument& reply);
    bool ResetAdapters(ParamReader& params, JSONDocument& reply);
    bool DismissAdapterSensor(ParamReader& params, JSONDocument& reply);
    bool QuerySensorDisplayAllowed(ParamReader& params, JSONDocument& reply);
    bool DeviceQuickStartList(ParamReader& params, JSONDocument& reply);
    bool GetDeclination(ParamReader& params, JSONDocument& reply);
    bool GetSensorConfigurationInformation(ParamReader& params, JSONDocument& reply);
    bool GetSensorPropertyStrings(ParamReader& params, JSONDocument& reply);
    bool IsWritingDataToFile(ParamReader& params, JSONDocument& reply);
    bool SyncHWSensorAdded(ParamReader& params, JSONDocument& reply);
    bool IsQriInterfaceConnected(ParamReader& params, JSONDocument& reply);

    // Calibration rows.
    bool GetCalibrationSettings(ParamReader& params, JSONDocument& reply);
    bool GetCalibrationSettingsByEUID(ParamReader& params, JSONDocument& reply);
    bool TestForRecommendCalibration(ParamReader& params, JSONDocument& reply);
    bool CalibrationRecommended(ParamReader& params, JSONDocument& reply);
    bool CalibrateSensorMeasurement(ParamReader& params, JSONDocument& reply);
    bool CalibrateSensorMeasurementWithEUIDs(ParamReader& params, JSONDocument& reply);
    bool CalibrateWirelessCO2Request(ParamReader& params, JSONDocument& reply);
    bool CalibrateWirelessColorimeterRequest(ParamReader& params, JSONDocument& reply);
    bool CalibrateWirelessTurbidityPointRequest(ParamReader& params, JSONDocument& reply);
    bool RestoreFactoryConstantForSensor(ParamReader& params, JSONDocument& reply);
    bool RestoreFactoryCalibrationForSensor(ParamReader& params, JSONDocument& reply);
    bool CalibrateOdoSingle(ParamReader& params, JSONDocument& reply);
    bool CalibrateOdoDualPt1(ParamReader& params, JSONDocument& reply);
    bool CalibrateOdoDualPt2(ParamReader& params, JSONDocument& reply);
    bool CalibrateOdo(ParamReader& params, JSONDocument& reply, bool zeroPoint);
    bool GetOdoSalinity(ParamReader& params, JSONDocument& reply);
    bool SetOdoSalinity(ParamReader& params, JSONDocument& reply);
    bool SetOdoCapCoefficient(ParamReader& params, JSONDocument& reply);

    // Wireless rows.
    bool HasWirelessDongle(ParamReader& params, JSONDocument& reply);
    bool StartWirelessDiscovery(ParamReader& params, JSONDocument& reply);
    bool StopWirelessDiscovery(ParamReader& params, JSONDocument& reply);
    bool IsBLEOnAndAuthorized(ParamReader& params, JSONDocument& reply);
    bool GetDeviceList(ParamReader& params, JSONDocument& reply);
    bool Connect(ParamReader& params, JSONDocument& reply);
    bool GetConnectedDeviceInfo(ParamReader& params, JSONDocument& reply);
    bool Disconnect(ParamReader& params, JSONDocument& reply);
    bool StartRemoteDataLogging(ParamReader& params, JSONDocument& reply);
    bool GetLoggedDataTimeStamp(ParamReader& params, JSONDocument& reply);
    bool GetLoggingDuration(ParamReader& params, JSONDocument& reply);
    bool EraseLoggedData(ParamReader& params, JSONDocument& reply);
    bool GetSensorEUIDs(ParamReader& params, JSONDocument& reply);

    friend struct SensorHandlerTable;
};
