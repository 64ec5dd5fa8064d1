#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>

#include <string>
#include <vector>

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
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    // Answers every request that reaches the method table once through the
    // callback; a parameter missing or of another JSON type than the method
    // reads rejects the request (an "error" alone, nothing changed).
    void dohandle(const PageRequest& request, HandlerCallbackFunction callback);

    // Change sign, zero on start and properties. Each setting raises its page
    // event (also when nothing changed) and answers true; false without a
    // sensor interface.
    bool SetChangeSign(VLSSensor* sensor, bool changeSign);
    bool SetChangeSign(ExperimentUID sensorId, bool changeSign);
    bool SetZeroOnStartStatus(VLSSensor* sensor, bool zeroOnStart);
    // The last qualifying element's answer; false for an empty list or none
    // qualifying. The list is one of the request's, read through params.
    bool ProcessSensorPropertyInfoList(VLSSensor* sensor, const ParamReader& params, const rapidjson::Value& list);
    // The id in braces between single quotes, for a page event's argument.
    static QString QuotedEUIDString(const ExperimentUID& id);

    // Calibrations. Each that takes the reply adds exactly one "result".
    void PrepareCalibrationSettingsProfile(VLSSensor* sensor, VLSMeasurement* measurement, JSONDocument& reply);
    // The request table has checked that a point object has "x" and "y".
    void ApplyCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement, ParamReader& params,
                                  JSONDocument& reply);
    void CalibrateWirelessCO2(VLSSensor* sensor, JSONDocument& reply);
    void CalibrateWirelessColorimeter(VLSSensor* sensor, JSONDocument& reply);
    void CalibrateWirelessTurbidityPoint(VLSSensor* sensor, int whichPoint, JSONDocument& reply);
    // Sets the 0 % point (zeroPoint) or the 100 % point of the sensor's
    // measurement 1; not stored.
    bool CalibrateODOSensor(const ExperimentUID& sensorId, bool zeroPoint);
    void RestoreFactoryConstantSettings(VLSSensor* sensor, Zelka::IMeasurement* constant, JSONDocument& reply);
    void RestoreFactoryCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement, JSONDocument& reply);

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

private:
    // The methods the handler answers. A method that refuses the request
    // (through its params) does so before it adds anything to the reply or
    // changes anything.
    static const MethodRow<SensorHandler> kMethods[];
    // A refused request gets a reply holding the invalid-params error alone, a name in no row the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::ErrorAlone, ReplyPolicy::Unknown::BareReply};

    // The sensor records and measurements the rows look up.
    static VLSSensor* FindSensor(const ExperimentUID& id);
    static Zelka::ICalibration* ChosenCalibration(Zelka::IMeasurement* measurement);
    // Reads "sensorEUID" and "measurementEUID"; true with both there, and then
    // finds their records (either may still be null).
    static bool FindNamedMeasurement(ParamReader& params, VLSSensor*& sensor, VLSMeasurement*& measurement);
    void RaiseSensorEvent(const char* event, const char* member, const ExperimentUID& sensorId, bool value);

    // Sensor lists, configuration and adapters.
    void CheckHardwareChannels(MethodCall& call);
    void GetSensorAndChannelList(MethodCall& call);
    void GetAssociatedSensorList(MethodCall& call);
    void GetSensorConfigInfo(MethodCall& call);
    void SetSensorConfigInfo(MethodCall& call);
    void InitializeSensors(MethodCall& call);
    void ZeroAllSensors(MethodCall& call);
    void ZeroSensor(MethodCall& call);
    void SetZeroEnabledStatus(MethodCall& call);
    void ToggleChangeSign(MethodCall& call);
    void SetChangeSignRequest(MethodCall& call);
    void GetOneSample(MethodCall& call);
    void GetMeasurementSamples(MethodCall& call);
    void SeLockSensors(MethodCall& call);
    void GetMeasurementConstantValue(MethodCall& call);
    void SetMeasurementConstantValue(MethodCall& call);
    void ConfigureAdapterAsSensor(MethodCall& call);
    void ConfigureChannelAsSensor(MethodCall& call);
    void SetAnalogSensorGain(MethodCall& call);
    void EnumerateISEMeasurements(MethodCall& call);
    void ConfigureISEMeasurement(MethodCall& call);
    void GetTimerProperties(MethodCall& call);
    void SetTimerProperties(MethodCall& call);
    void ResetAdapters(MethodCall& call);
    void DismissAdapterSensor(MethodCall& call);
    void QuerySensorDisplayAllowed(MethodCall& call);
    void DeviceQuickStartList(MethodCall& call);
    void GetDeclination(MethodCall& call);
    void GetSensorConfigurationInformation(MethodCall& call);
    void GetSensorPropertyStrings(MethodCall& call);
    void IsWritingDataToFile(MethodCall& call);
    void SyncHWSensorAdded(MethodCall& call);
    void IsQriInterfaceConnected(MethodCall& call);

    // Calibration rows.
    void GetCalibrationSettings(MethodCall& call);
    void GetCalibrationSettingsByEUID(MethodCall& call);
    void TestForRecommendCalibration(MethodCall& call);
    void CalibrationRecommended(MethodCall& call);
    void CalibrateSensorMeasurement(MethodCall& call);
    void CalibrateSensorMeasurementWithEUIDs(MethodCall& call);
    void CalibrateWirelessCO2Request(MethodCall& call);
    void CalibrateWirelessColorimeterRequest(MethodCall& call);
    void CalibrateWirelessTurbidityPointRequest(MethodCall& call);
    void RestoreFactoryConstantForSensor(MethodCall& call);
    void RestoreFactoryCalibrationForSensor(MethodCall& call);
    void CalibrateOdoSingle(MethodCall& call);
    void CalibrateOdoDualPt1(MethodCall& call);
    void CalibrateOdoDualPt2(MethodCall& call);
    void CalibrateOdo(MethodCall& call, bool zeroPoint);
    void GetOdoSalinity(MethodCall& call);
    void SetOdoSalinity(MethodCall& call);
    void SetOdoCapCoefficient(MethodCall& call);

    // Wireless rows.
    void HasWirelessDongle(MethodCall& call);
    void StartWirelessDiscovery(MethodCall& call);
    void StopWirelessDiscovery(MethodCall& call);
    void IsBLEOnAndAuthorized(MethodCall& call);
    void GetDeviceList(MethodCall& call);
    void Connect(MethodCall& call);
    void GetConnectedDeviceInfo(MethodCall& call);
    void Disconnect(MethodCall& call);
    void StartRemoteDataLogging(MethodCall& call);
    void GetLoggedDataTimeStamp(MethodCall& call);
    void GetLoggingDuration(MethodCall& call);
    void EraseLoggedData(MethodCall& call);
    void GetSensorEUIDs(MethodCall& call);
};
