/*
 * Reads and changes the calibrations and constants of sensors for the page and answers in JSON. A
 * method that takes parameters reads and checks them first and returns with reply and hardware
 * untouched when the reader has refused the request. It then looks up the sensor and measurement
 * records and hands them to a worker shared between several requests, which adds "result". Workers
 * given null records answer false, so failed lookups can be passed straight on. Other methods add
 * nothing on failure, so a reply without "result" is also an outcome the page can get.
 */
#include "hardware/SensorHandler.h"

#include "Enumerations/ZSensorID.h"
#include "hardware/SensorProperties.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Zelka/ICalibration.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QByteArray>

using Type = ParamType;
using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// The allocator must be that of the reply, since the object built here becomes part of that
// document.
rapidjson::Value Point(double x, double y, Allocator& allocator)
{
    rapidjson::Value point(rapidjson::kObjectType);
    point.AddMember("x", x, allocator);
    point.AddMember("y", y, allocator);
    return point;
}

// A point of the request: (0, 0) when missing or null; a member that is no
// number counts as 0. The request table has checked "x" and "y" are there.
void ReadPoint(ParamReader& params, const char* name, double& x, double& y)
{
    // These zeros are what remains for whatever the two reads below do not supply: {"x": 4.2, "y":
    // "a"} gives 4.2 and 0.
    x = y = 0.0;
    const rapidjson::Value* point = params.Present(name);
    ParamReader::Number(params.Optional(point, "x", Type::Number), x);
    ParamReader::Number(params.Optional(point, "y", Type::Number), y);
}

// A point present and not null must be an object holding "x" and "y", of
// any type: the request is refused otherwise.
void RequirePoint(ParamReader& params, const char* name)
{
    // An absent or null point passes, because ReadPoint later takes it as (0, 0).
    if (!params.Present(name))
        return;
    // The members are checked for presence alone. A text in "x" passes here and counts as 0 when
    // the point is read.
    if (const rapidjson::Value* point = params.Find(name, Type::Object)) {
        params.Require(*point, "x", Type::Any);
        params.Require(*point, "y", Type::Any);
    }
}

// RapidJSON appends a member without looking for one of the same name, so a path through a method
// may call this once at most.
void AddResult(JSONDocument& reply, bool result)
{
    reply.AddMember("result", result, reply.GetAllocator());
}

// "result": {"result": value}.
void AddNestedResult(JSONDocument& reply, bool result)
{
    // The colorimeter, turbidity and factory-constant answers have this doubled shape, while the
    // other calibration answers put the boolean directly under "result".
    rapidjson::Value nested(rapidjson::kObjectType);
    nested.AddMember("result", result, reply.GetAllocator());
    reply.AddMember("result", nested, reply.GetAllocator());
}

// The shim must exist by the time a request gets here, as the pointer is not tested.
// CalibrateODOSensor answers false without a shim and therefore fetches the pointer itself.
TorvuLibShim& Shim()
{
    return *TorvuLibShim::GetInstance();
}

// The sensor's first constant (the one its requests set), or null.
Zelka::IMeasurement* FirstConstant(const VLSSensor* sensor)
{
    if (!sensor || !sensor->mSensor)
        return nullptr;
    // The order of this collection decides which constant the salinity and factory-constant
    // requests work on. The collection is local; just the pointer taken from it leaves the
    // function.
    const Zelka::MeasurementInfoCollection constants = sensor->mSensor->GetConstants();
    return constants.isEmpty() ? nullptr : constants.first();
}

} // namespace

// On a false return both outputs keep what the caller put in. Callers set them to null first, and
// those that ignore the return value rely on these nulls to get a false result.
bool SensorHandler::FindNamedMeasurement(ParamReader& params, VLSSensor*& sensor, VLSMeasurement*& measurement)
{
    ExperimentUID sensorId, measurementId;
    // Both read, so that either of another type refuses the request.
    if (!(params.Id("sensorEUID", sensorId) & params.Id("measurementEUID", measurementId)))
        return false;
    sensor = FindSensor(sensorId);
    measurement = Shim().GetMeasurementFromSensorAndMeasurementEUID(sensorId, measurementId);
    return true;
}

// A calibration may defer to that of a selected input. Reading, setting and restoring all go
// through this choice, so the page changes the same calibration whose points it was shown. The
// result is null for a null measurement or one without a calibration.
Zelka::ICalibration* SensorHandler::ChosenCalibration(Zelka::IMeasurement* measurement)
{
    Zelka::ICalibration* calibration = measurement ? measurement->GetCalibration() : nullptr;
    if (calibration && calibration->HasSelectedInputCalibration())
        return calibration->GetSelectedInputCalibration();
    return calibration;
}

// The counterpart of ApplyCalibrationSettings: for a rotary sensor's measurement 7 and for a
// measurement set through its calibration, the points sent here have the layout that method reads
// back.
void SensorHandler::PrepareCalibrationSettingsProfile(VLSSensor* sensor, VLSMeasurement* measurement,
                                                      JSONDocument& reply)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    Zelka::IMeasurement* hardwareMeasurement = measurement ? measurement->mMeasurement : nullptr;
    if (!hardware || !hardwareMeasurement) {
        AddResult(reply, false);
        return;
    }
    Allocator& allocator = reply.GetAllocator();
    const int datasheetId = hardware->GetSensorID();
    Zelka::ICalibration* calibration = ChosenCalibration(hardwareMeasurement);
    // Index 0 is x and index 1 is y. Without a calibration both points go out as (0, 0).
    double offset[2] = {0.0, 0.0};
    double scale[2] = {0.0, 0.0};
    // This measurement has no pair of points to show, so the offset point carries the rotation
    // distance in x and the resolution in y, and the scale point stays (0, 0).
    if (ZData::SensorID::IsRotarySensor(datasheetId) && hardwareMeasurement->GetID() == 7) {
        offset[0] = hardware->GetRotationDistance();
        offset[1] = hardware->GetResolution();
    } else if (calibration) {
        calibration->GetCalibrationPoint1(offset[0], offset[1]);
        calibration->GetCalibrationPoint2(scale[0], scale[1]);
    }
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("offsetPoint", Point(offset[0], offset[1], allocator), allocator);
    result.AddMember("scalePoint", Point(scale[0], scale[1], allocator), allocator);
    // Tested apart from the branches above, so a rotary measurement that has a calibration still
    // gets its type and unit name.
    if (calibration) {
        const int type = calibration->GetPreferredCalibrationType();
        // The page counts the types from 0: 1 goes out as 0 and 3 as 2. For a value outside 1 to
        // 3, such as 0 or 4, the member is left out.
        if (type >= 1 && type <= 3)
            result.AddMember("calibrationType", type - 1, allocator);
        result.AddMember("calibrationUnitName", Text(calibration->GetMeasurementUnitName(true), allocator), allocator);
    }
    reply.AddMember("result", result, allocator);
}

// Tries three kinds of setting in turn: rotation distance and resolution, distance ratio, then the
// two points of a calibration. The first that fits the sensor answers, so the order of the tests
// matters. The points must have been checked with RequirePoint before the call.
void SensorHandler::ApplyCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement, ParamReader& params,
                                             JSONDocument& reply)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    Zelka::IMeasurement* hardwareMeasurement = measurement ? measurement->mMeasurement : nullptr;
    if (!hardware || !hardwareMeasurement) {
        AddResult(reply, false);
        return;
    }
    const int datasheetId = hardware->GetSensorID();
    double offsetX = 0.0, offsetY = 0.0;
    // Read before the kind of sensor is known, because all three kinds use the offset point. The
    // scale point matters to the last one alone.
    ReadPoint(params, "offsetPoint", offsetX, offsetY);
    if (ZData::SensorID::IsRotarySensor(datasheetId) && hardwareMeasurement->GetID() == 7) {
        // A resolution that is no number or does not fit an int changes nothing.
        int resolution = 0;
        // The conversion comes before both setters, so a resolution that is turned down leaves the
        // rotation distance as it was too.
        if (!SensorProperties::TruncatedToInt(offsetY, resolution)) {
            AddResult(reply, false);
            return;
        }
        hardware->SetRotationDistance(offsetX);
        hardware->SetResolution(resolution);
        AddResult(reply, true);
        return;
    }
    // Here x of the offset point is the ratio; its y and the scale point are ignored. The answer
    // is that of the shim.
    if (ZData::SensorID::IsDistanceSensor(datasheetId)) {
        AddResult(reply, Shim().SetSensorDistanceRatio(hardware, offsetX));
        return;
    }
    Zelka::ICalibration* calibration = ChosenCalibration(hardwareMeasurement);
    if (!calibration) {
        AddResult(reply, false);
        return;
    }
    double scaleX = 0.0, scaleY = 0.0;
    ReadPoint(params, "scalePoint", scaleX, scaleY);
    // For both points the first coordinate is x and the second y. The page's answer is what
    // setting the second point returns.
    calibration->SetCalibrationPoint1(offsetX, offsetY);
    const bool result = calibration->SetCalibrationPoint2(scaleX, scaleY);
    // Whether the calibration is stored depends on CanStoreCalibration alone and does not alter
    // the answer.
    if (calibration->CanStoreCalibration())
        calibration->StoreCalibration();
    AddResult(reply, result);
}

void SensorHandler::CalibrateWirelessCO2(VLSSensor* sensor, JSONDocument& reply)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    Zelka::IInterface* interface = hardware ? hardware->GetInterface() : nullptr;
    // The order of the tests matters: a non-null interface implies a non-null sensor, and the zero
    // command is sent only once the datasheet id has matched.
    AddResult(reply, interface && hardware->GetSensorID() == ZData::SensorID::CO2Probe && interface->CO2ProbeCalZero());
}

void SensorHandler::CalibrateWirelessColorimeter(VLSSensor* sensor, JSONDocument& reply)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    if (!hardware) {
        AddNestedResult(reply, false);
        return;
    }
    // Every measurement of the wanted type is calibrated, not just the first. One without an input
    // or a calibration is passed over, and the answer is true once the loop has run.
    for (Zelka::IMeasurement* measurement : hardware->Measurements(false)) {
        if (!measurement || int(measurement->GetGenericMeasurementType()) != 21)
            continue;
        Zelka::IMeasurement* input = measurement->GetInputMeasurement();
        Zelka::ICalibration* calibration = ChosenCalibration(measurement);
        if (!input || !calibration)
            continue;
        // The current raw reading becomes the 100 point: a reading of 0.82 sets point 2 to (0.82,
        // 100). Point 1 is not touched.
        calibration->SetCalibrationPoint2(input->ReadOneValue(), 100.0);
        calibration->StoreCalibration();
    }
    AddNestedResult(reply, true);
}

void SensorHandler::CalibrateWirelessTurbidityPoint(VLSSensor* sensor, int whichPoint, JSONDocument& reply)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    // Checked before anything is read from the sensor, so a point number such as 0 or 3 is
    // answered with false and changes nothing.
    if (!hardware || (whichPoint != 1 && whichPoint != 2)) {
        AddNestedResult(reply, false);
        return;
    }
    // Only the first measurement is considered, unlike the colorimeter, where the whole list is
    // searched.
    const Zelka::MeasurementCollection measurements = hardware->Measurements(false);
    Zelka::IMeasurement* measurement = measurements.isEmpty() ? nullptr : measurements.first();
    if (!measurement || int(measurement->GetGenericMeasurementType()) != 35) {
        AddNestedResult(reply, false);
        return;
    }
    Zelka::IMeasurement* input = measurement->GetInputMeasurement();
    Zelka::ICalibration* calibration = ChosenCalibration(measurement);
    if (!input || !calibration) {
        AddNestedResult(reply, false);
        return;
    }
    // The reading is taken at the moment of the request, so the matching standard must already be
    // in place.
    const double raw = input->ReadOneValue();
    // The reading is x and the reference value y: a reading of 0.9 for point 2 sets (0.9, 100),
    // one of 0.1 for point 1 sets (0.1, 0). The other point needs a request of its own.
    if (whichPoint == 2)
        calibration->SetCalibrationPoint2(raw, 100.0);
    else
        calibration->SetCalibrationPoint1(raw, 0.0);
    calibration->StoreCalibration();
    AddNestedResult(reply, true);
}

bool SensorHandler::CalibrateODOSensor(const ExperimentUID& sensorId, bool zeroPoint)
{
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!shim)
        return false;
    VLSMeasurement* measurement = shim->GetMeasurementFromSensorEUIDAndMeasurementID(sensorId, 1);
    // The oxygen probe's own calibration, never that of a selected input.
    Zelka::ICalibration* calibration =
            measurement && measurement->mMeasurement ? measurement->mMeasurement->GetCalibration() : nullptr;
    if (!calibration)
        return false;
    // Unlike the wireless calibrations, this takes no reading: the points are fixed, with equal x
    // and y, and the setter's return value is the answer.
    return zeroPoint ? calibration->SetCalibrationPoint1(0.0, 0.0) : calibration->SetCalibrationPoint2(100.0, 100.0);
}

void SensorHandler::RestoreFactoryConstantSettings(VLSSensor* sensor, Zelka::IMeasurement* constant,
                                                   JSONDocument& reply)
{
    if (!sensor || !constant) {
        AddNestedResult(reply, false);
        return;
    }
    // Restoring must come before the value is read below, so that the page receives the restored
    // constant and not the one it replaces.
    constant->RestoreConstantValue();
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("constantValue", constant->GetConstantValue(), allocator);
    result.AddMember("result", true, allocator);
    reply.AddMember("result", result, allocator);
}

void SensorHandler::RestoreFactoryCalibrationSettings(VLSSensor* sensor, VLSMeasurement* measurement,
                                                      JSONDocument& reply)
{
    // Both records are tested before the measurement is dereferenced. The sensor itself is not
    // used further, but without it the answer is false.
    Zelka::ICalibration* calibration =
            sensor && measurement ? ChosenCalibration(measurement->mMeasurement) : nullptr;
    AddResult(reply, calibration && calibration->RestoreFactoryDefault());
}

// ---------------------------------------------------------------------------
// Calibration rows

void SensorHandler::GetCalibrationSettings(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    int measId = 0;
    // The single & evaluates both reads, so a "measId" of the wrong type is noticed even when the
    // sensor id was not obtained; && would skip it.
    const bool complete = params.Id("sensorEUID", sensorId) & params.Int("measId", measId);
    if (params.Refused())
        return;
    // A request can be incomplete without being refused. The reply then gets no member here, in
    // contrast to CalibrateSensorMeasurement, which answers false.
    if (complete)
        PrepareCalibrationSettingsProfile(FindSensor(sensorId),
                                          Shim().GetMeasurementFromSensorEUIDAndMeasurementID(sensorId, measId), reply);
}

void SensorHandler::GetCalibrationSettingsByEUID(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    VLSSensor* sensor = nullptr;
    VLSMeasurement* measurement = nullptr;
    const bool complete = FindNamedMeasurement(params, sensor, measurement);
    if (params.Refused())
        return;
    if (complete)
        PrepareCalibrationSettingsProfile(sensor, measurement, reply);
}

void SensorHandler::TestForRecommendCalibration(MethodCall& call)
{
    JSONDocument& reply = call.reply;
    ExperimentUID found;
    int datasheetId = 0;
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // The sensor's id and datasheet id are filled in by the call and sent only when it returns
    // true; otherwise the page gets "promptForCal" false alone.
    if (Shim().HasConnectedSensorRecommendedForCalibration(ExperimentUID(), found, datasheetId)) {
        result.AddMember("sensorEUID", Text(found.toString(), allocator), allocator);
        result.AddMember("sensorID", datasheetId, allocator);
        result.AddMember("promptForCal", true, allocator);
    } else {
        result.AddMember("promptForCal", false, allocator);
    }
    reply.AddMember("result", result, allocator);
}

void SensorHandler::CalibrationRecommended(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    // Without a sensor id the shim is not asked and the answer is false.
    AddResult(reply, named && Shim().ConnectedSensorRecommendedForCalibration(sensorId));
}

void SensorHandler::CalibrateSensorMeasurement(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    int measId = 0;
    const bool complete = params.Id("sensorEUID", sensorId) & params.Int("measId", measId);
    // Both points are checked before the refusal test, because ApplyCalibrationSettings reads them
    // while it is already changing the sensor and could no longer refuse cleanly.
    RequirePoint(params, "offsetPoint");
    RequirePoint(params, "scalePoint");
    if (params.Refused())
        return;
    // An incomplete request leaves both records null, which ApplyCalibrationSettings answers with
    // false.
    VLSSensor* sensor = complete ? FindSensor(sensorId) : nullptr;
    VLSMeasurement* measurement = complete ? Shim().GetMeasurementFromSensorEUIDAndMeasurementID(sensorId, measId)
                                           : nullptr;
    ApplyCalibrationSettings(sensor, measurement, params, reply);
}

void SensorHandler::CalibrateSensorMeasurementWithEUIDs(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    VLSSensor* sensor = nullptr;
    VLSMeasurement* measurement = nullptr;
    // The return value is not needed: when an id is missing the records stay null and the result
    // is false.
    FindNamedMeasurement(params, sensor, measurement);
    RequirePoint(params, "offsetPoint");
    RequirePoint(params, "scalePoint");
    if (params.Refused())
        return;
    ApplyCalibrationSettings(sensor, measurement, params, reply);
}

namespace {

// The sensor of the request when it has a sensor interface of that datasheet id.
VLSSensor* SensorOfKind(ParamReader& params, int datasheetId, VLSSensor* (*find)(const ExperimentUID&))
{
    // The lookup comes in as a function pointer because FindSensor is private to the class and
    // cannot be named from a free function; the member functions below may pass its address.
    ExperimentUID sensorId;
    if (!params.Id("sensorEUID", sensorId))
        return nullptr;
    VLSSensor* sensor = find(sensorId);
    return sensor && sensor->mSensor && sensor->mSensor->GetSensorID() == datasheetId ? sensor : nullptr;
}

// Calibrates the request's sensor when it is of that datasheet and the
// request is not refused.
template <typename Calibrate>
void CalibrateSensorOfKind(ParamReader& params, int datasheetId, VLSSensor* (*find)(const ExperimentUID&),
                           Calibrate calibrate)
{
    // The lookup must run before the refusal test, since reading the id is what may refuse the
    // request. A sensor that is unknown or of another kind leaves the reply without a result.
    VLSSensor* sensor = SensorOfKind(params, datasheetId, find);
    if (!params.Refused() && sensor)
        calibrate(sensor);
}

} // namespace

void SensorHandler::CalibrateWirelessCO2Request(MethodCall& call)
{
    // CalibrateWirelessCO2 tests the datasheet id as well, but through this request a sensor of
    // another kind does not reach it and gets no "result" instead of false.
    CalibrateSensorOfKind(call.params, ZData::SensorID::CO2Probe, &SensorHandler::FindSensor,
                          [&](VLSSensor* sensor) { CalibrateWirelessCO2(sensor, call.reply); });
}

void SensorHandler::CalibrateWirelessColorimeterRequest(MethodCall& call)
{
    CalibrateSensorOfKind(call.params, ZData::SensorID::Colorimeter, &SensorHandler::FindSensor,
                          [&](VLSSensor* sensor) { CalibrateWirelessColorimeter(sensor, call.reply); });
}

void SensorHandler::CalibrateWirelessTurbidityPointRequest(MethodCall& call)
{
    int whichPoint = 0;
    // Read ahead of the sensor, so that a value of the wrong type refuses the request before any
    // calibration starts.
    const bool given = call.params.Int("whichPoint", whichPoint);
    CalibrateSensorOfKind(call.params, ZData::SensorID::TurbiditySensor, &SensorHandler::FindSensor,
                          [&](VLSSensor* sensor) {
                              // A missing number adds nothing to the reply, whereas a given but
                              // unknown one, such as 3, reaches the method and is answered with a
                              // nested false.
                              if (given)
                                  CalibrateWirelessTurbidityPoint(sensor, whichPoint, call.reply);
                          });
}

void SensorHandler::RestoreFactoryConstantForSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    const bool named = params.Id("sensorEUID", sensorId);
    if (params.Refused())
        return;
    VLSSensor* sensor = named ? FindSensor(sensorId) : nullptr;
    // FirstConstant accepts a null sensor, so a missing id, an unknown sensor and a sensor without
    // constants all end in the same nested false.
    Zelka::IMeasurement* constant = FirstConstant(sensor);
    RestoreFactoryConstantSettings(constant ? sensor : nullptr, constant, reply);
}

void SensorHandler::RestoreFactoryCalibrationForSensor(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    VLSSensor* sensor = nullptr;
    VLSMeasurement* measurement = nullptr;
    FindNamedMeasurement(params, sensor, measurement);
    if (params.Refused())
        return;
    RestoreFactoryCalibrationSettings(sensor, measurement, reply);
}

// Shared by the three oxygen requests, which differ only in the point they set. The sensor id is
// mandatory here.
void SensorHandler::CalibrateOdo(MethodCall& call, bool zeroPoint)
{
    ExperimentUID sensorId;
    call.params.RequireId("sensorEUID", sensorId);
    if (call.params.Refused())
        return;
    // A failed calibration adds no "result" at all, so the page sees true or nothing, not false.
    if (CalibrateODOSensor(sensorId, zeroPoint))
        AddResult(call.reply, true);
}

// A single-point calibration sets the 100 % point, exactly as the second step of the dual one
// does.
void SensorHandler::CalibrateOdoSingle(MethodCall& call)
{
    CalibrateOdo(call, false);
}

// The dual calibration begins with the 0 % point. Nothing is remembered between its two steps, so
// the page is the one that keeps their order.
void SensorHandler::CalibrateOdoDualPt1(MethodCall& call)
{
    CalibrateOdo(call, true);
}

void SensorHandler::CalibrateOdoDualPt2(MethodCall& call)
{
    CalibrateOdo(call, false);
}

void SensorHandler::GetOdoSalinity(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    params.RequireId("sensorEUID", sensorId);
    if (params.Refused())
        return;
    if (Zelka::IMeasurement* constant = FirstConstant(FindSensor(sensorId))) {
        // The probe keeps single precision.
        const float salinity = float(constant->GetConstantValue());
        // The value is widened again for JSON and keeps its rounding: a constant of 35.1 goes out
        // as about 35.0999985.
        reply.AddMember("result", double(salinity), reply.GetAllocator());
    }
}

void SensorHandler::SetOdoSalinity(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    double salinity = 0.0;
    params.RequireId("sensorEUID", sensorId);
    params.RequireNumber("salinity", salinity);
    if (params.Refused())
        return;
    // A sensor that is unknown or has no constant leaves the reply without a result.
    if (Zelka::IMeasurement* constant = FirstConstant(FindSensor(sensorId))) {
        // The number is passed on in double precision, so GetOdoSalinity may later report it with
        // slightly different last digits.
        constant->SetConstantValue(salinity);
        AddResult(reply, true);
    }
}

void SensorHandler::SetOdoCapCoefficient(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    ExperimentUID sensorId;
    QString coefficients;
    params.RequireId("sensorEUID", sensorId);
    params.RequireString("coefficient", coefficients);
    if (params.Refused())
        return;
    VLSSensor* sensor = FindSensor(sensorId);
    if (!sensor || !sensor->mSensor)
        return;
    // ASCII text and its terminating zero byte.
    QByteArray bytes = coefficients.toLatin1();
    // QByteArray does not count its implicit terminator in its size, so the zero is appended to
    // make it part of the data: "K1" is passed on as three bytes.
    bytes.append('\0');
    Zelka::ODOCapCoeffErrorCode::Enum error = Zelka::ODOCapCoeffErrorCode::Success;
    // A failure is reported as the error code the sensor filled in, not as a false "result".
    if (sensor->mSensor->SetODOCapCoefficients(bytes, error))
        AddResult(reply, true);
    else
        reply.SetErrorCode(int(error));
}
