#pragma once

#include "util/HandlerArgs.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>

#include <string>

class JSONDocument;
class SensorRequestParams;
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
    static void handle(std::string request, HandlerCallbackFunction callback);
    // Answers every request that reaches the method table once through the
    // callback; a parameter of another JSON type than the method reads
    // rejects the request ("error" -32602, nothing changed).
    void dohandle(std::string request, HandlerCallbackFunction callback);

    // Change sign, zero on start and properties. Each setting raises its page
    // event (also when nothing changed) and answers true; false without a
    // sensor interface.
    bool SetChangeSign(VLSSensor* sensor, bool changeSign);
    bool SetChangeSign(ExperimentUID sensorId, bool changeSign);
    bool SetZeroOnStartStatus(VLSSensor* sensor, bool zeroOnStart);
    // The last qualifying element's answer; false for an empty list or none qualifying.
    bool ProcessSensorPropertyInfoList(VLSSensor* sensor, const rapidjson::Value& list);
    // The first constant of that measurement id (any for a negative id; 102
    // only for sensor 2033) takes the value; without one, a linear scale takes
    // it as rotation distance, or a sensor 20000 to 20299 as analog gain.
    bool ProcessSensorPropertyValue(VLSSensor* sensor, Zelka::MeasurementInfoCollection& constants, int measId,
                                    double value, bool hasCustomValue, double customValue);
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
    using Method = bool (SensorHandler::*)(SensorRequestParams& params, JSONDocument& reply);

private:
    // The value truncated toward zero, when it is finite and the result fits an int.
    static bool TruncatedToInt(double value, int& out);
    // The sensor records and measurements the rows look up.
    static VLSSensor* FindSensor(const ExperimentUID& id);
    static Zelka::ICalibration* ChosenCalibration(Zelka::IMeasurement* measurement);
    void RaiseSensorEvent(const char* event, const char* member, const ExperimentUID& sensorId, bool value);

    // Sensor lists, configuration and adapters.
    bool CheckHardwareChannels(SensorRequestParams& params, JSONDocument& reply);
    bool GetSensorAndChannelList(SensorRequestParams& params, JSONDocument& reply);
    bool GetAssociatedSensorList(SensorRequestParams& params, JSONDocument& reply);
    bool GetSensorConfigInfo(SensorRequestParams& params, JSONDocument& reply);
    bool SetSensorConfigInfo(SensorRequestParams& params, JSONDocument& reply);
    bool InitializeSensors(SensorRequestParams& params, JSONDocument& reply);
    bool ZeroAllSensors(SensorRequestParams& params, JSONDocument& reply);
    bool ZeroSensor(SensorRequestParams& params, JSONDocument& reply);
    bool SetZeroEnabledStatus(SensorRequestParams& params, JSONDocument& reply);
    bool ToggleChangeSign(SensorRequestParams& params, JSONDocument& reply);
    bool SetChangeSignRequest(SensorRequestParams& params, JSONDocument& reply);
    bool GetOneSample(SensorRequestParams& params, JSONDocument& reply);
    bool GetMeasurementSamples(SensorRequestParams& params, JSONDocument& reply);
    bool SeLockSensors(SensorRequestParams& params, JSONDocument& reply);
    bool GetMeasurementConstantValue(SensorRequestParams& params, JSONDocument& reply);
    bool SetMeasurementConstantValue(SensorRequestParams& params, JSONDocument& reply);
    bool ConfigureAdapterAsSensor(SensorRequestParams& params, JSONDocument& reply);
    bool ConfigureChannelAsSensor(SensorRequestParams& params, JSONDocument& reply);
    bool SetAnalogSensorGain(SensorRequestParams& params, JSONDocument& reply);
    bool EnumerateISEMeasurements(SensorRequestParams& params, JSONDocument& reply);
    bool ConfigureISEMeasurement(SensorRequestParams& params, JSONDocument& reply);
    bool GetTimerProperties(SensorRequestParams& params, JSONDocument& reply);
    bool SetTimerProperties(SensorRequestParams& params, JSONDocument& reply);
    bool ResetAdapters(SensorRequestParams& params, JSONDocument& reply);
    bool DismissAdapterSensor(SensorRequestParams& params, JSONDocument& reply);
    bool QuerySensorDisplayAllowed(SensorRequestParams& params, JSONDocument& reply);
    bool DeviceQuickStartList(SensorRequestParams& params, JSONDocument& reply);
    bool GetDeclination(SensorRequestParams& params, JSONDocument& reply);
    bool GetSensorConfigurationInformation(SensorRequestParams& params, JSONDocument& reply);
    bool GetSensorPropertyStrings(SensorRequestParams& params, JSONDocument& reply);
    bool IsWritingDataToFile(SensorRequestParams& params, JSONDocument& reply);
    bool SyncHWSensorAdded(SensorRequestParams& params, JSONDocument& reply);
    bool IsQriInterfaceConnected(SensorRequestParams& params, JSONDocument& reply);

    // Calibration rows.
    bool GetCalibrationSettings(SensorRequestParams& params, JSONDocument& reply);
    bool GetCalibrationSettingsByEUID(SensorRequestParams& params, JSONDocument& reply);
    bool TestForRecommendCalibration(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrationRecommended(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateSensorMeasurement(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateSensorMeasurementWithEUIDs(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateWirelessCO2Request(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateWirelessColorimeterRequest(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateWirelessTurbidityPointRequest(SensorRequestParams& params, JSONDocument& reply);
    bool RestoreFactoryConstantForSensor(SensorRequestParams& params, JSONDocument& reply);
    bool RestoreFactoryCalibrationForSensor(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateOdoSingle(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateOdoDualPt1(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateOdoDualPt2(SensorRequestParams& params, JSONDocument& reply);
    bool CalibrateOdo(SensorRequestParams& params, JSONDocument& reply, bool zeroPoint);
    bool GetOdoSalinity(SensorRequestParams& params, JSONDocument& reply);
    bool SetOdoSalinity(SensorRequestParams& params, JSONDocument& reply);
    bool SetOdoCapCoefficient(SensorRequestParams& params, JSONDocument& reply);

    // Wireless rows.
    bool HasWirelessDongle(SensorRequestParams& params, JSONDocument& reply);
    bool StartWirelessDiscovery(SensorRequestParams& params, JSONDocument& reply);
    bool StopWirelessDiscovery(SensorRequestParams& params, JSONDocument& reply);
    bool IsBLEOnAndAuthorized(SensorRequestParams& params, JSONDocument& reply);
    bool GetDeviceList(SensorRequestParams& params, JSONDocument& reply);
    bool Connect(SensorRequestParams& params, JSONDocument& reply);
    bool GetConnectedDeviceInfo(SensorRequestParams& params, JSONDocument& reply);
    bool Disconnect(SensorRequestParams& params, JSONDocument& reply);
    bool StartRemoteDataLogging(SensorRequestParams& params, JSONDocument& reply);
    bool GetLoggedDataTimeStamp(SensorRequestParams& params, JSONDocument& reply);
    bool GetLoggingDuration(SensorRequestParams& params, JSONDocument& reply);
    bool EraseLoggedData(SensorRequestParams& params, JSONDocument& reply);
    bool GetSensorEUIDs(SensorRequestParams& params, JSONDocument& reply);

    friend struct SensorHandlerTable;
};
