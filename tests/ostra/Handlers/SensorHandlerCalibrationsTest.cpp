// Calibration settings of sensor measurements (rotary, distance-ratio and
// ordinary two-point calibrations), the one-button wireless calibrations, the
// oxygen probe and the factory restores, on real sensors of the hardware
// manager.
#include "Handlers/SensorHandlerFixture.h"

#include "request/JSONDocument.h"

#include "Macros/TorvuMacroConversions.h"

using SensorTest::Json;

// Sends calibration requests to sensors plugged into fake wired interfaces and checks two things,
// the reply text and the state left on the engine. Points and Calibrate go through the request
// table as the page would, while StoredPoints reads the measurement itself, so a stored value is
// not judged by the handler's own answer. Direct skips the table and calls a handler operation
// with the shim record that Record looks up. Sensor state is shared with the engine thread, so the
// tests set and read it through OnEngine and OnEngineValue. Where a calibration takes the current
// reading, the fake's mOneValue has to be set before the request.
class SensorHandlerCalibrationsTest : public SensorHandlerFixture
{
protected:
    // Yields the compact JSON of "result" alone. A refusal reads "false", while a reply without a
    // result gives an empty string, so the two can be told apart.
    std::string Points(TorvuSensor* sensor, int measId)
    {
        return Result("getCalibrationSettingsForSensorMeasurement", Named(sensor, "\"measId\":" + std::to_string(measId)));
    }
    // Here points is a bare run of JSON members without outer braces, such as
    // "offsetPoint":{"x":1,"y":2}. The comma goes in only when there are points, because a
    // trailing comma would make the request invalid JSON.
    std::string Calibrate(TorvuSensor* sensor, int measId, const std::string& points)
    {
        return Result("calibrateSensorMeasurement",
                      Named(sensor, "\"measId\":" + std::to_string(measId) + (points.empty() ? "" : "," + points)));
    }
    // The two calibration points of the measurement as "x1,y1;x2,y2".
    QString StoredPoints(TorvuMeasurement* measurement)
    {
        return OnEngineValue<QString>([measurement] {
            double a = 0, b = 0, c = 0, d = 0;
            measurement->GetCalibrationPoint1(a, b);
            measurement->GetCalibrationPoint2(c, d);
            // QString::arg prints a double with six significant digits, so 0.42 and 100 appear as
            // written, but a difference beyond the sixth digit would not show in the comparison.
            return QStringLiteral("%1,%2;%3,%4").arg(a).arg(b).arg(c).arg(d);
        });
    }
    // The reply of one of the handler's own calibration operations, called on the engine thread.
    std::string Direct(const std::function<void(JSONDocument&)>& call)
    {
        std::string text;
        // The lambda writes text by reference, which relies on OnEngine returning only after the
        // work has run.
        OnEngine([&] {
            // The id "d" comes back in the envelope, which is why the expected texts of direct
            // calls contain "id":"d".
            JSONDocument reply("d");
            call(reply);
            text = Json(reply);
        });
        return text;
    }
    // The handler's operations take the shim's record and not the TorvuSensor, so the record is
    // found by the sensor's unique id, on the engine thread.
    VLSSensor* Record(TorvuSensor* sensor)
    {
        return OnEngineValue<VLSSensor*>([this, sensor] { return mShim->GetSensorFromSensorEUID(sensor->GetUniqueID()); });
    }
};

TEST_F(SensorHandlerCalibrationsTest, ARotarySensorCarriesDistanceAndResolutionInItsOffsetPoint)
{
    TorvuSensor* rotary = PlugAlone(2047);
    OnEngine([rotary] { rotary->SetRotationDistance(0.125); });
    // For measurement 7 the offset point is no calibration point: x is the rotation distance just
    // set and y the resolution, still 0 here. The reply has no calibrationType member.
    EXPECT_EQ(Points(rotary, 7),
              R"({"offsetPoint":{"x":0.125,"y":0.0},"scalePoint":{"x":0.0,"y":0.0},"calibrationUnitName":""})");

    TorvuSensor* turns = PlugAlone(21131);
    // The scale point 5,5 has no counterpart in a rotary setting. The request is still accepted,
    // and the settings read back below show a scale point of 0,0.
    EXPECT_EQ(Calibrate(turns, 7, R"("offsetPoint":{"x":0.25,"y":360},"scalePoint":{"x":5,"y":5})"), "true");
    EXPECT_EQ(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.25);
    EXPECT_EQ(OnEngineValue<int>([turns] { return turns->GetResolution(); }), 360);
    EXPECT_EQ(Calibrate(turns, 7, R"("offsetPoint":{"x":0.5,"y":359.9})"), "true");
    // 359.9 becomes 359, so the fraction is cut off and not rounded up to 360.
    EXPECT_EQ(OnEngineValue<int>([turns] { return turns->GetResolution(); }), 359) << "truncated";
    EXPECT_EQ(Points(turns, 7),
              R"({"offsetPoint":{"x":0.5,"y":359.0},"scalePoint":{"x":0.0,"y":0.0},"calibrationUnitName":""})");

    // A resolution no int holds changes neither setting.
    for (const char* y : {"1e12", "-1e12", "2147483648"}) {
        SCOPED_TRACE(y);
        // The distance 0.75 is valid on its own, yet it must not be stored either: the resolution
        // has to be checked before the first of the two settings is written. 2147483648 is the
        // first value above the range of a 32-bit int.
        EXPECT_EQ(Calibrate(turns, 7, std::string(R"("offsetPoint":{"x":0.75,"y":)") + y + "}"), "false");
        EXPECT_EQ(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.5);
        EXPECT_EQ(OnEngineValue<int>([turns] { return turns->GetResolution(); }), 359);
    }

    // Another measurement of the rotary sensor has an ordinary calibration.
    EXPECT_EQ(Calibrate(turns, 8, R"("offsetPoint":{"x":1,"y":2},"scalePoint":{"x":3,"y":6})"), "true");
    EXPECT_EQ(StoredPoints(Measurement(turns, 8)), QStringLiteral("1,2;3,6"));
    // Measurement 8 is a UserCal with the flags 0,1,0,1, so its reply carries a calibrationType,
    // unlike the position measurement.
    EXPECT_EQ(Points(turns, 8), R"({"offsetPoint":{"x":1.0,"y":2.0},"scalePoint":{"x":3.0,"y":6.0},)"
                                R"("calibrationType":0,"calibrationUnitName":""})");
    // The offset x of 1 went to the measurement's own points. Had it been taken as a rotary
    // setting, the distance would no longer be 0.5.
    EXPECT_EQ(OnEngineValue<double>([turns] { return turns->GetRotationDistance(); }), 0.5);
}

TEST_F(SensorHandlerCalibrationsTest, ADistanceSensorTakesItsRatioFromTheOffsetPoint)
{
    TorvuSensor* distance = PlugAlone(1130);
    // The request names measurement 1, but the x value lands in constant 6, which the catalogue
    // starts at 343. The y of 99 has no effect.
    EXPECT_EQ(Calibrate(distance, 1, R"("offsetPoint":{"x":1.5,"y":99})"), "true");
    EXPECT_EQ(OnEngineValue<double>([distance] { return distance->GetMeasurement(6)->GetConstantValue(); }), 1.5);
    // Leaving the point out does not mean "keep the ratio": the stored 1.5 is overwritten with 0.
    EXPECT_EQ(Calibrate(distance, 1, ""), "true") << "no point: the ratio 0";
    EXPECT_EQ(OnEngineValue<double>([distance] { return distance->GetMeasurement(6)->GetConstantValue(); }), 0.0);
}

// A point present and not null is an object holding "x" and "y" of any kind
// (a coordinate that is no number counts as 0); any other refuses the request
// before anything changes.
TEST_F(SensorHandlerCalibrationsTest, APointOfAnotherShapeIsRefusedAndACoordinateOfAnotherKindReadsAsZero)
{
    TorvuSensor* distance = PlugAlone(1130);
    const auto ratio = [this, distance] {
        return OnEngineValue<double>([distance] { return distance->GetMeasurement(6)->GetConstantValue(); });
    };
    // The ratio is the value of constant 6 expected after the row. All rows run on the same
    // sensor, so a refused row expects what an earlier row left behind, and moving rows changes
    // the expected values.
    struct Case
    {
        const char* points;
        bool rejected;
        double ratio;
    };
    // The first row stores 1.5, and the five refused rows must leave it there. A malformed scale
    // point refuses the request although the ratio comes from the offset point. The text "2.5" is
    // accepted as a coordinate but counts as 0, not 2.5.
    const Case cases[] = {
        {R"("offsetPoint":{"x":1.5,"y":null})", false, 1.5},
        {R"("offsetPoint":{"x":2.5})", true, 1.5},
        {R"("offsetPoint":[2.5,1])", true, 1.5},
        {R"("offsetPoint":"2.5")", true, 1.5},
        {R"("offsetPoint":{"x":2.5,"y":1},"scalePoint":{"x":1})", true, 1.5},
        {R"("offsetPoint":{"x":2.5,"y":1},"scalePoint":7)", true, 1.5},
        {R"("offsetPoint":{"x":"2.5","y":1})", false, 0.0},
        {R"("offsetPoint":{"x":2.5,"y":1},"scalePoint":null)", false, 2.5},
        {R"("offsetPoint":null)", false, 0.0},
    };
    for (const Case& c : cases) {
        // Ask is used in place of Result because a rejection sits in the "error" member, which
        // Result would reduce to an empty string.
        const rapidjson::Document reply = Ask("calibrateSensorMeasurement",
                                              Named(distance, std::string("\"measId\":1,") + c.points));
        EXPECT_EQ(IsRejected(reply), c.rejected) << c.points << "\n" << SensorTest::Json(reply);
        EXPECT_EQ(ratio(), c.ratio) << c.points;
    }
}

TEST_F(SensorHandlerCalibrationsTest, PointsForAMeasurementWithoutACalibrationAreRefusedAndChangeNothing)
{
    TorvuSensor* plain = PlugAlone(8);
    // Well-formed points for a plain RawAnalog measurement are answered with the result false, not
    // with a rejection.
    EXPECT_EQ(Calibrate(plain, 1, R"("offsetPoint":{"x":1,"y":2},"scalePoint":{"x":3,"y":4})"), "false");
    EXPECT_EQ(StoredPoints(Measurement(plain, 1)), QStringLiteral("0,0;0,0"));
    EXPECT_EQ(Points(plain, 1),
              R"({"offsetPoint":{"x":0.0,"y":0.0},"scalePoint":{"x":0.0,"y":0.0},"calibrationUnitName":""})")
            << "preferred type 0: no calibration type";
    EXPECT_EQ(Points(plain, 2), "false") << "a measurement the sensor does not have";
    // By the measurement's id.
    const std::string byId = Result("getCalibrationSettingsForSensorMeasurementEUID",
                                    Named(plain, "\"measurementEUID\":\"" + Id(Measurement(plain, 1)) + "\""));
    // The lookup by measurement id has to give the same settings as the lookup by number.
    EXPECT_EQ(byId, Points(plain, 1));
    EXPECT_EQ(Result("calibrateSensorMeasurementWithEUIDs",
                     Named(plain, "\"measurementEUID\":\"" + Id(Measurement(plain, 1)) + "\",\"offsetPoint\":{\"x\":1,\"y\":1}")),
              "false");
}

TEST_F(SensorHandlerCalibrationsTest, ThePreferredTypeGoesToThePageOneLower)
{
    TorvuSensor* colorimeter = PlugAlone(2041);
    struct Case
    {
        const char* flags;
        // The expected calibrationType as JSON text; empty means that the member must be absent.
        const char* type;
    };
    // The type sent is the preferred type less one: 1 goes out as 0, 2 as 1 and 3 as 2. A
    // preferred type of 0 would become -1, so the member is left out.
    for (const Case& c : {Case{"0,1,0,1", "0"}, Case{"0,1,0,0", "1"}, Case{"0,0,0,1", "2"}, Case{"0,0,0,0", ""}}) {
        SCOPED_TRACE(c.flags);
        // The cast is unchecked and depends on measurement 2 being a UserCal in the catalogue.
        OnEngine([&] { static_cast<TorvuMacroSimpleCal*>(colorimeter->GetMeasurement(2)->mMacro)->SetCalibrationFlags(QString::fromLatin1(c.flags)); });
        const rapidjson::Document reply =
                Ask("getCalibrationSettingsForSensorMeasurement", Named(colorimeter, "\"measId\":2"));
        const rapidjson::Value& result = reply["result"];
        EXPECT_EQ(result.HasMember("calibrationType") ? Json(result["calibrationType"]) : std::string(), c.type);
        EXPECT_TRUE(result.HasMember("calibrationUnitName"));
    }
}

TEST_F(SensorHandlerCalibrationsTest, TheColorimeterTakesTheCurrentReadingAsItsFullPointOnEveryTransmittance)
{
    // The interface is created separately, since PlugAlone would not hand back the fake whose
    // reading has to be set.
    FakeWiredInterface* interface = AddInterface();
    TorvuSensor* colorimeter = Plug(interface, 2041);
    OnEngine([interface] { interface->mOneValue = 0.42; });
    EXPECT_EQ(Result("calibrateWirelessColorimeter", Named(colorimeter)), R"({"result":true})");
    // The reading 0.42 is paired with 100 as the second point, and the first point stays 0,0. One
    // request does this for both Transmittance measurements.
    EXPECT_EQ(StoredPoints(Measurement(colorimeter, 2)), QStringLiteral("0,0;0.42,100"));
    EXPECT_EQ(StoredPoints(Measurement(colorimeter, 3)), QStringLiteral("0,0;0.42,100"));
    EXPECT_EQ(StoredPoints(Measurement(colorimeter, 4)), QStringLiteral("0,0;0,0")) << "not a transmittance";

    // Another sensor is no colorimeter for the request, but the operation itself finds nothing to do.
    TorvuSensor* probe = PlugAlone(7);
    // The request table answers with the bare envelope, whereas the operation called directly
    // reports true for a sensor with nothing to calibrate and false for a null record.
    EXPECT_TRUE(IsBare(Ask("calibrateWirelessColorimeter", Named(probe))));
    VLSSensor* record = Record(probe);
    EXPECT_EQ(Direct([&](JSONDocument& reply) { SensorHandler::sInstance.CalibrateWirelessColorimeter(record, reply); }),
              R"({"jsonrpc":"2.0","id":"d","result":{"result":true}})");
    EXPECT_EQ(Direct([&](JSONDocument& reply) { SensorHandler::sInstance.CalibrateWirelessColorimeter(nullptr, reply); }),
              R"({"jsonrpc":"2.0","id":"d","result":{"result":false}})");
}

TEST_F(SensorHandlerCalibrationsTest, TheTurbiditySensorSetsThePointItIsAskedFor)
{
    FakeWiredInterface* interface = AddInterface();
    TorvuSensor* turbidity = Plug(interface, 2042);
    OnEngine([interface] { interface->mOneValue = 12.5; });
    const auto Point = [&](const char* which) {
        return Result("CalibrateWirelessTurbidityPoint", Named(turbidity, std::string("\"whichPoint\":") + which));
    };
    // Point 1 pairs the current reading with 0 and point 2 pairs it with 100. With the reading
    // changed from 12.5 to 80 in between, the stored points are 12.5,0 and 80,100.
    EXPECT_EQ(Point("1"), R"({"result":true})");
    OnEngine([interface] { interface->mOneValue = 80.0; });
    EXPECT_EQ(Point("2"), R"({"result":true})");
    EXPECT_EQ(StoredPoints(Measurement(turbidity, 1)), QStringLiteral("12.5,0;80,100"));
    // A point number other than 1 or 2 gives a result of false; leaving the parameter out gives
    // the bare envelope.
    EXPECT_EQ(Point("3"), R"({"result":false})");
    EXPECT_EQ(Point("0"), R"({"result":false})");
    EXPECT_TRUE(IsBare(Ask("CalibrateWirelessTurbidityPoint", Named(turbidity))));

    // A first measurement that is no turbidity.
    TorvuSensor* cloudy = PlugAlone(2043);
    // Sensor 2043 matches 2042 except that its first measurement has no Turbidity type, so that
    // type alone causes the refusal.
    VLSSensor* record = Record(cloudy);
    EXPECT_EQ(Direct([&](JSONDocument& reply) { SensorHandler::sInstance.CalibrateWirelessTurbidityPoint(record, 1, reply); }),
              R"({"jsonrpc":"2.0","id":"d","result":{"result":false}})");
}

TEST_F(SensorHandlerCalibrationsTest, TheCO2ProbeIsZeroedThroughItsInterface)
{
    TorvuSensor* probe = PlugAlone(2035);
    // A wired interface has no zero command for it.
    EXPECT_EQ(Result("calibrateWirelessCO2", Named(probe)), "false");
    EXPECT_TRUE(IsBare(Ask("calibrateWirelessCO2", Named(PlugAlone(7)))));
}

TEST_F(SensorHandlerCalibrationsTest, TheOxygenProbeKeepsItsSalinityInSinglePrecisionAndTakesItsCapCoefficients)
{
    FakeWiredInterface* interface = AddInterface();
    TorvuSensor* oxygen = Plug(interface, 236);
    // The probe keeps its constant as a little-endian float: the last four
    // bytes written, 35.1 before any.
    OnEngine([interface] {
        interface->mSpiResponder = [interface](int, int length) {
            QByteArray stored("\x66\x66\x0c\x42", 4);
            // There is no break, so the latest four-byte write wins. Writes of other lengths are
            // skipped, as they do not hold the constant.
            for (const auto& write : qAsConst(interface->mSpiWrites)) {
                if (write.second.size() == 4)
                    stored = write.second;
            }
            return stored.left(length);
        };
    });
    const rapidjson::Document salinity = Ask("getOdoSalinity", Named(oxygen));
    ASSERT_TRUE(salinity["result"].IsNumber()) << Json(salinity);
    // 35.1 has no exact float form, so the answer is the float widened to double,
    // 35.099998474121094. 36.5 is exact and comes back unchanged below.
    EXPECT_EQ(salinity["result"].GetDouble(), double(35.1f));
    EXPECT_EQ(salinity["result"].GetDouble(), 35.099998474121094);
    EXPECT_EQ(Result("setOdoSalinity", Named(oxygen, R"("salinity":36.5)")), "true");
    EXPECT_EQ(Result("getOdoSalinity", Named(oxygen)), "36.5");
    OnEngine([interface] { interface->mSpiResponder = nullptr; });
    // A constant kept in double precision is still answered in single.
    TorvuSensor* cart = PlugAlone(2033);
    EXPECT_EQ(Result("setOdoSalinity", Named(cart, R"("salinity":0.1)")), "true");
    EXPECT_EQ(Ask("getOdoSalinity", Named(cart))["result"].GetDouble(), double(0.1f));
    TorvuSensor* plain = PlugAlone(8);
    EXPECT_TRUE(IsBare(Ask("getOdoSalinity", Named(plain)))) << "no constants";
    EXPECT_TRUE(IsBare(Ask("setOdoSalinity", Named(plain, R"("salinity":1)"))));

    // The sensor's own error code, and no result.
    EXPECT_EQ(Json(Ask("setOdoCapCoefficient", Named(plain, R"("coefficient":"0011")"))),
              R"({"jsonrpc":"2.0","id":"s1","error":{"code":-2}})");
    EXPECT_EQ(Json(Ask("setOdoCapCoefficient", Named(oxygen, R"("coefficient":"0011")"))),
              R"({"jsonrpc":"2.0","id":"s1","error":{"code":-4}})");
    // Cleared so that the count below covers the coefficient request alone and not the salinity
    // traffic before it.
    OnEngine([interface] { interface->mSpiWrites.clear(); });
    EXPECT_EQ(Result("setOdoCapCoefficient", Named(oxygen, "\"coefficient\":\"" + std::string(42, '0') + "\"")), "true");
    const auto writes = OnEngineValue<QList<QPair<int, QByteArray>>>([interface] { return interface->mSpiWrites; });
    // Fatal, because the next lines index both writes.
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].second, QByteArray(1, char(0x34)));
    EXPECT_EQ(writes[1].second.size(), 25);
}

TEST_F(SensorHandlerCalibrationsTest, TheOxygenProbesCalibrationPointsGoToTheProbe)
{
    FakeWiredInterface* interface = AddInterface();
    TorvuSensor* oxygen = Plug(interface, 236);
    OnEngine([interface] { interface->mSpiWrites.clear(); });
    EXPECT_EQ(Result("calibrateOdoDualPt1", Named(oxygen)), "true");
    EXPECT_EQ(Result("calibrateOdoDualPt2", Named(oxygen)), "true");
    EXPECT_EQ(Result("calibrateOdoSingle", Named(oxygen)), "true");
    // Counting from the cleared list, three requests must add three writes in all.
    EXPECT_EQ(OnEngineValue<int>([interface] { return interface->mSpiWrites.size(); }), 3);
    // A sensor without measurement 1 of that kind: the bare reply.
    EXPECT_TRUE(IsBare(Ask("calibrateOdoSingle", Named(PlugAlone(2047)))));
}

TEST_F(SensorHandlerCalibrationsTest, FactoryConstantsAndCalibrationsComeBack)
{
    TorvuSensor* cart = PlugAlone(2033);
    // Moved away from the catalogue value 1 first, so that the restored 1.0 proves a change.
    OnEngine([cart] { cart->GetMeasurement(101)->SetConstantValue(5.0); });
    EXPECT_EQ(Result("restoreFactoryConstantForSensor", Named(cart)), R"({"constantValue":1.0,"result":true})");
    EXPECT_EQ(Result("restoreFactoryConstantForSensor", Named(PlugAlone(8))), R"({"result":false})")
            << "no constants";

    TorvuSensor* turns = PlugAlone(21131);
    TorvuMeasurement* angle = Measurement(turns, 8);
    // Gives the restore something to undo. The catalogue lists no points for this measurement, so
    // its factory state is 0,0;0,0.
    EXPECT_EQ(Calibrate(turns, 8, R"("offsetPoint":{"x":1,"y":2},"scalePoint":{"x":3,"y":6})"), "true");
    const auto Restore = [&](TorvuMeasurement* measurement) {
        return Result("restoreFactoryCalibrationForSensor", Named(turns, "\"measurementEUID\":\"" + Id(measurement) + "\""));
    };
    EXPECT_EQ(Restore(angle), "true");
    EXPECT_EQ(StoredPoints(angle), QStringLiteral("0,0;0,0"));
    // Measurement 7 is RawAnalog, so the request is refused with false.
    EXPECT_EQ(Restore(Measurement(turns, 7)), "false") << "no calibration to restore";
}
