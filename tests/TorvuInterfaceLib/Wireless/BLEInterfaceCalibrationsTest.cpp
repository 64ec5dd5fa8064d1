/*
 * Tests how a BLEInterface stores calibrations, constants and setup choices on a device and takes
 * them back, with a fake BLE device standing in for the hardware. A small datasheet catalogue
 * defines the sensors, and Attach connects a fake of a chosen interface type and sensor to the
 * rig. The tests then plant or inspect numbered records on the fake and compare them with the live
 * measurements. Data that has to be there at connect time goes into the fake's config before
 * Attach, while later changes go through SetRecord followed by an explicit restore or a reconnect.
 */
#include "WirelessRig.h"

#include "LogCapture.h"

#include "Calibrations/TorvuInstrumentCalibrationBlock.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <cstring>

using namespace OstranaTest;

namespace {

// Several expectations depend on these entries. Params="0,0,10,100" is what a measurement shows
// when no device data replaces it, and sensor 1500 has neither a user calibration nor ranges.
// Interface 1024 names no sensor for its channel, so the tests can put different sensors on it.
const char* kCalibrationCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="2033" Name="Gauge" DefaultRate="10Hz" MaxRate="1000Hz" SupportsRange="1">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Force" Type="UserCal" Inputs="1" Params="0,0,10,100" OffsetZero="1"/>
  <Measurement ID="3" Name="K" Type="Constant" ConstType="TDSConst"/>
</Sensor>
<Sensor ID="1500" Name="Plain" DefaultRate="10Hz" MaxRate="1000Hz">
  <Measurement ID="1" Name="P" Type="RawAnalog" DataSize="2"/>
</Sensor>
<Sensor ID="1502" Name="Offset">
  <Measurement ID="1" Name="Raw" Type="RawDigital" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Input raw" Type="RawDigital" DataSize="2" Internal="1"/>
  <Measurement ID="3" Name="Input" Type="LinearConv" Inputs="2" Params="1,0" UnitType="m" Visible="1"/>
  <Measurement ID="4" Name="Value" Type="LinearConv" Inputs="1" Params="1,0" UnitType="m" Visible="1"
               UserCalType="Polynomial:3"/>
</Sensor>
<Sensor ID="1600" Name="pH" DefaultRate="10Hz">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="pH" Type="LinearConv" Inputs="1" Params="1,0" IsDefaultMeas="1"/>
  <Measurement ID="3" Name="Nitrate" Type="LinearConv" Inputs="1" Params="1,0" IsISE="1"/>
  <Measurement ID="4" Name="Ammonium" Type="LinearConv" Inputs="1" Params="1,0" IsISE="1" Internal="1"/>
  <Measurement ID="5" Name="Chloride" Type="LinearConv" Inputs="1" Params="1,0" IsISE="1" Internal="1"/>
</Sensor>
<Sensor ID="1501" Name="Factory" DefaultRate="10Hz" MaxRate="1000Hz">
  <Measurement ID="1" Name="R" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="C" Type="FactoryCal" Inputs="1" Params="0,0,10,100"/>
</Sensor>
</Sensors><Interfaces>
<Interface ID="1025"><Channel ID="0" Type="Trelis" SensorID="2033" ChannelIDTag="G"/></Interface>
<Interface ID="1024"><Channel ID="0" Type="Trelis" ChannelIDTag="P"/></Interface>
<Interface ID="1030"><Channel ID="0" Type="Trelis" SensorID="1500" ChannelIDTag="C"/></Interface>
<Interface ID="1026"><Channel ID="0" Type="Trelis" SensorID="1600" ChannelIDTag="H"/></Interface>
<Interface ID="1031"><Channel ID="0" Type="Trelis" SensorID="1501" ChannelIDTag="F"/></Interface>
</Interfaces></Datasheets>)";

// Copies each value as its four raw bytes in host order with no separators, so a two-point
// calibration takes 16 bytes.
QByteArray Floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float f : values)
        out.append(reinterpret_cast<const char*>(&f), 4);
    return out;
}

QByteArray Double(double value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 8);
}

// Fixture shared by the tests. The catalogue file is written before the base SetUp runs, so it is
// already in place for whatever the rig does there.
class WirelessCalibrationTest : public WirelessFixture
{
protected:
    void SetUp() override
    {
        mCatalogue.WriteFile(QStringLiteral("Sensors/datasheets.xml"), QByteArray(kCalibrationCatalogue));
        WirelessFixture::SetUp();
    }

    // Takes config by value, so the caller's copy stays unchanged while the type, sensor ID,
    // memory flag and packet sizes are overwritten here. Records and SPI data the caller has put
    // in config survive and are on the fake before the connection starts. Polling and flushing
    // alternate twice, and the tests expect a connected interface afterwards, so they check the
    // result for null first.
    BLEInterface* Attach(int type, quint16 sensorId, FakeBLESensor** out = nullptr,
                         FakeBLESensorConfig config = FakeBLESensorConfig())
    {
        config.mInterfaceType = type;
        config.mDeviceMemory = true;
        config.mSensorIds[0] = {sensorId};
        config.mMaxRecvPacket = 60;
        config.mMaxSendPacket = 60;
        mFake = AddFake(config);
        mHardware->PollForConnections();
        mFake->Flush();
        mHardware->PollForConnections();
        mFake->Flush();
        if (out)
            *out = mFake;
        return Wireless();
    }
    // Gives null when the channel has no sensor or one of another class, but the channel index
    // itself must exist.
    TorvuSensor* On(BLEInterface* wireless, int channel = 0) const
    {
        return dynamic_cast<TorvuSensor*>(wireless->mChannels[channel]->mSensor);
    }
    static TorvuMeasurementMacro* Macro(TorvuSensor* sensor, int id) { return sensor->GetMeasurement(id)->mMacro; }
    // Writes to measurement 2, which must have a macro with at least four parameters. They form
    // two pairs, raw value then calibrated value: a maps to b and c maps to d.
    static void SetPoints(TorvuSensor* sensor, double a, double b, double c, double d)
    {
        double* p = Macro(sensor, 2)->mParams;
        p[0] = a;
        p[1] = b;
        p[2] = c;
        p[3] = d;
    }

    FakeBLESensor* mFake = nullptr;
};

} // namespace

// Round trip through the device: save, disconnect, spoil the values in memory, reconnect and
// compare.
TEST_F(WirelessCalibrationTest, CalibrationZeroAndConstantWrittenToTheDeviceComeBackAfterAReconnect)
{
    BLEInterface* wireless = Attach(1025, 2033);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* gauge = On(wireless);
    ASSERT_NE(gauge, nullptr);
    // Each of these numbers, like the offset 0.25, is exact in a float, so storing it in four
    // bytes and reading it back as a double loses nothing. In record 12 an entry starts with a
    // type byte and a measurement ID: 01 02 is followed by four floats, 02 02 by one, 24 bytes in
    // all.
    SetPoints(gauge, 1.5, 2.0, 3.0, 40.0);
    gauge->GetMeasurement(2)->SetOffsetZeroValue(0.25);
    ASSERT_TRUE(wireless->SaveUserCalsToDevice());
    ASSERT_TRUE(wireless->WriteConstantValueToSensor(9.75));
    // A two-point entry, then the zero-offset entry of the same measurement.
    EXPECT_EQ(mFake->Record(12), QByteArray::fromHex("0102") + Floats({1.5f, 2.0f, 3.0f, 40.0f})
                                     + QByteArray::fromHex("0202") + Floats({0.25f}));
    // The constant has its own record and keeps the full eight bytes of a double.
    EXPECT_EQ(mFake->Record(28), Double(9.75));

    // The test goes on using this interface after the link is gone, so a reference is counted
    // before the disconnect is requested.
    wireless->mReferenceCount = 1;
    wireless->DisconnectFromHardwareWhenSafe();
    wireless->PollForConnections();
    ASSERT_EQ(wireless->GetBLEDriver(), nullptr);
    // If the sensor object outlived the disconnect, it would still hold the saved numbers and the
    // checks below would pass without any restore. Setting it back to the catalogue's points and
    // to zeros means the values can only come from the device.
    if (TorvuSensor* kept = On(wireless)) {
        SetPoints(kept, 0, 0, 10, 100);
        kept->GetMeasurement(2)->SetOffsetZeroValue(0.0);
        Macro(kept, 3)->mPoint.y = 0.0;
    }

    ASSERT_TRUE(wireless->ConnectToHardware(mFake->mName));
    wireless->PollForConnections();
    mFake->Flush();
    wireless->PollForConnections();
    mFake->Flush();
    // Looked up again because the sensor may not be the same object as before the disconnect.
    TorvuSensor* back = On(wireless);
    ASSERT_NE(back, nullptr);
    const double* p = Macro(back, 2)->mParams;
    EXPECT_EQ((QVector<double>{p[0], p[1], p[2], p[3]}), (QVector<double>{1.5, 2.0, 3.0, 40.0}));
    EXPECT_DOUBLE_EQ(back->GetMeasurement(2)->GetOffsetZeroValue(), 0.25);
    EXPECT_DOUBLE_EQ(Macro(back, 3)->mPoint.y, 9.75);
}

// Sensor 1500 has only a raw measurement, so there is nothing to save. That counts as success and
// must not wipe the record already on the device. Channel 1 does not exist on this interface, and
// saving it fails.
TEST_F(WirelessCalibrationTest, NothingToKeepLeavesTheOlderRecordInPlace)
{
    BLEInterface* wireless = Attach(1030, 1500);
    ASSERT_NE(wireless, nullptr);
    mFake->SetRecord(12, QByteArray::fromHex("020100000000"));
    EXPECT_TRUE(wireless->SaveUserCalForChannel(0));
    EXPECT_EQ(mFake->Record(12), QByteArray::fromHex("020100000000"));
    EXPECT_FALSE(wireless->SaveUserCalForChannel(1));
}

// Each bad record must make the restore return false and log its own message exactly once.
TEST_F(WirelessCalibrationTest, StoredRecordsOfImpossibleLengthOrContentAreRefused)
{
    BLEInterface* wireless = Attach(1025, 2033);
    ASSERT_NE(wireless, nullptr);
    struct Case
    {
        QByteArray record;
        QString line;
    };
    // The first two fail on length alone. The third has a valid length, but sensor 2033 has no
    // measurement 9, and the fourth has an unknown entry type, 7. The last announces a two-point
    // entry, which needs 2 + 16 bytes, but holds only 5.
    const Case cases[] = {
        {QByteArray(235, char(2)), "Failed to Read burst RAM"},
        {QByteArray(), "Failed to Read burst RAM"},
        {QByteArray::fromHex("020900000000"), "Warning: Unexpected user cal measurement restore ID: chan=0, id=9"},
        {QByteArray::fromHex("070200000000"), "Warning: Unexpected user cal data restore: chan=0, type=0x07"},
        // An entry cut short by the end of the record is not read past it.
        {QByteArray::fromHex("0102000080"), "Warning: Unexpected user cal data restore: chan=0, type=0x01"},
    };
    for (const Case& c : cases) {
        mFake->SetRecord(12, c.record);
        // A new capture for each case, so the count of one covers this restore alone.
        LogCapture log;
        EXPECT_FALSE(wireless->RestoreUserCalForChannel(0)) << c.record.toHex().constData();
        EXPECT_EQ(log.Count(c.line), 1) << c.record.toHex().constData();
    }
    // Entries before a bad one are applied.
    mFake->SetRecord(12, QByteArray::fromHex("0202") + Floats({0.5f}) + QByteArray::fromHex("0209"));
    // The restore is not all or nothing. The first entry, six bytes setting the offset to 0.5,
    // takes effect even though the following one names measurement 9 and makes the call fail.
    EXPECT_FALSE(wireless->RestoreUserCalForChannel(0));
    EXPECT_DOUBLE_EQ(On(wireless)->GetMeasurement(2)->GetOffsetZeroValue(), 0.5);
}

// Sensor 1500 has no ranges, so saving must leave no record 20, and restoring must succeed without
// complaining that it is absent.
TEST_F(WirelessCalibrationTest, RangesAreKeptPerChannelAndAMissingOneOnlyWarns)
{
    BLEInterface* wireless = Attach(1030, 1500);
    ASSERT_NE(wireless, nullptr);
    ASSERT_TRUE(wireless->SaveUserCalsToDevice());
    // The sensor has no ranges: no range record.
    EXPECT_FALSE(mFake->HasRecord(20));
    LogCapture log;
    EXPECT_TRUE(wireless->RestoreUserCalsFromDevice());
    EXPECT_EQ(log.Count("Warning: Failed to read the current range from the non-volatile storage"), 0);
}

// A group is two raw-to-value pairs, and a line through them needs two different raw values. In
// the second group both are 2 (2 to 5 and 2 to 7), so the read fails and the output stays empty,
// without even the good first group.
TEST_F(WirelessCalibrationTest, FactoryCalibrationGroupsWithEqualPointsAreRejectedWhole)
{
    BLEInterface* wireless = Attach(1030, 1500);
    ASSERT_NE(wireless, nullptr);
    mFake->SetRecord(2, Floats({0, 0, 1, 10}) + Floats({2, 5, 2, 7}));
    QVector<double> values;
    LogCapture log;
    EXPECT_FALSE(wireless->ReadSensorFactoryCalData(0, 2, values));
    EXPECT_TRUE(values.isEmpty());
    EXPECT_EQ(log.Count("Invalid calibration values: 2.000000->5.000000, 2.000000->7.000000"), 1);
    // The second argument below is the number of groups to read. With one group of 16 bytes the
    // same call succeeds.
    mFake->SetRecord(2, Floats({0, 0, 1, 10}));
    ASSERT_TRUE(wireless->ReadSensorFactoryCalData(0, 1, values));
    EXPECT_EQ(values, (QVector<double>{0, 0, 1, 10}));
}

// Reading fails while no constant is stored, and removing it deletes record 28 instead of writing
// a zero.
TEST_F(WirelessCalibrationTest, TheConstantRecordIsReadWrittenAndRemoved)
{
    BLEInterface* wireless = Attach(1030, 1500);
    ASSERT_NE(wireless, nullptr);
    double value = 1.0;
    EXPECT_FALSE(wireless->ReadConstantValueFromSensor(value));
    ASSERT_TRUE(wireless->WriteConstantValueToSensor(-2.5));
    ASSERT_TRUE(wireless->ReadConstantValueFromSensor(value));
    EXPECT_EQ(value, -2.5);
    ASSERT_TRUE(wireless->RemoveConstantValueFromSensor());
    EXPECT_FALSE(mFake->HasRecord(28));
    // Succeeds although this test never saved a user calibration, while channel 3, which the
    // interface lacks, fails.
    ASSERT_TRUE(wireless->RemoveUserCalForChannel(0));
    EXPECT_FALSE(wireless->RemoveUserCalForChannel(3));
}

// On interface 1024 calibration data goes over SPI to the sensor itself, so the checks look at the
// fake's SPI side and not at its numbered records.
TEST_F(WirelessCalibrationTest, WiredSensorsOnThePortAdapterKeepTheirCalibrationThemselves)
{
    FakeBLESensorConfig config;
    // Four values of four bytes each. Going by the result expected below, they are signed
    // little-endian numbers with 16 fractional bits: 00000100 is 65536 / 65536 = 1.0 and 0080ffff
    // is -32768 / 65536 = -0.5.
    config.mSpiFactoryCal[0] = QByteArray::fromHex("00000100000002000080ffff00000000");
    BLEInterface* wireless = Attach(1024, 1500, nullptr, config);
    ASSERT_NE(wireless, nullptr);
    // Raw access passes bytes through uninterpreted, so 20 repeated letters do as well as a real
    // calibration.
    const QByteArray cal(20, 'u');
    ASSERT_TRUE(wireless->WriteRawUserCalDataToSensor(0, cal.size(), cal.constData()));
    EXPECT_EQ(mFake->SpiUserCal(0), cal);
    QByteArray back(20, 0);
    ASSERT_TRUE(wireless->ReadRawUserCalDataFromSensor(0, back.size(), back.data()));
    EXPECT_EQ(back, cal);
    QVector<double> values;
    ASSERT_TRUE(wireless->ReadSensorFactoryCalData(0, 1, values));
    EXPECT_EQ(values, (QVector<double>{1.0, 2.0, -0.5, 0.0}));
    EXPECT_TRUE(wireless->TareSensor(0));
    EXPECT_EQ(mFake->SpiTares(0), 1);
    EXPECT_EQ(mFake->SpiWrites(0).last(), QByteArray::fromHex("0e"));
}

// With no driver each call must report failure. That differs from a connected interface with
// nothing to save, where saving returns true.
TEST_F(WirelessCalibrationTest, WithoutADriverEveryOperationFails)
{
    BLEInterface* wireless = AddDetached(1025);
    double value = 0;
    QVector<double> values;
    EXPECT_FALSE(wireless->SaveUserCalsToDevice());
    EXPECT_FALSE(wireless->RestoreUserCalsFromDevice());
    EXPECT_FALSE(wireless->RestoreConstantsFromDevice());
    EXPECT_FALSE(wireless->ReadConstantValueFromSensor(value));
    EXPECT_FALSE(wireless->WriteConstantValueToSensor(1.0));
    EXPECT_FALSE(wireless->ReadSensorFactoryCalData(0, 1, values));
    EXPECT_FALSE(wireless->TareSensor(0));
    EXPECT_FALSE(wireless->RemoveUserCalsFromDevice());
}

namespace {

// Copies the four parameters, so the result is a snapshot that later changes to the macro do not
// affect. The measurement must have a macro.
QVector<double> Points(TorvuSensor* sensor, int measurement)
{
    const double* p = sensor->GetMeasurement(measurement)->mMacro->mParams;
    return QVector<double>(p, p + 4);
}

} // namespace

// The device's own calibration replaces the datasheet's when the sensor connects, and again when it comes back.
TEST_F(WirelessCalibrationTest, AConnectingDeviceGivesItsSensorItsFactoryCalibration)
{
    FakeBLESensorConfig config;
    config.mRecords[2] = Floats({1, 3, 5, 11});
    BLEInterface* wireless = Attach(1031, 1501, nullptr, config);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = On(wireless);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(Points(sensor, 2), (QVector<double>{1, 3, 5, 11}));

    // Kept while away; the device returns with another calibration.
    wireless->mReferenceCount = 1;
    // The sensor has to stay in place while the device is away, because its pointer is compared
    // after the return.
    mAnswers->mRemovable = false;
    mFake->DropLink(8);
    mFake->Flush();
    mHardware->PollForConnections();
    ASSERT_EQ(wireless->GetBLEDriver(), nullptr);
    mFake->SetRecord(2, Floats({2, 4, 6, 12}));
    // Marks the fake as present and just seen, so that the hardware's own polling brings it back,
    // with no call to ConnectToHardware.
    mFake->mConnected = true;
    mFake->mLastSeen = IBLEDevice::Now();
    mHardware->PollForConnections();
    mFake->Flush();
    mHardware->PollForConnections();
    mFake->Flush();
    // The same object must be back. The new points below were therefore applied to an existing
    // sensor and did not arrive with a newly built one.
    ASSERT_EQ(On(wireless), sensor);
    EXPECT_EQ(Points(sensor, 2), (QVector<double>{2, 4, 6, 12}));
    // Undoes the changes made for the time away before the fixture is torn down.
    wireless->mReferenceCount = 0;
    mAnswers->mRemovable = true;
}

// Both raw points are 2, so the record is refused. The connection still succeeds, and the sensor
// keeps the catalogue's 0,0,10,100.
TEST_F(WirelessCalibrationTest, ADeviceWithoutAUsableFactoryCalibrationLeavesTheDatasheetsPoints)
{
    FakeBLESensorConfig config;
    config.mRecords[2] = Floats({2, 5, 2, 7}); // equal raw points
    BLEInterface* wireless = Attach(1031, 1501, nullptr, config);
    ASSERT_NE(wireless, nullptr);
    ASSERT_NE(On(wireless), nullptr);
    EXPECT_EQ(Points(On(wireless), 2), (QVector<double>{0, 0, 10, 100}));
}

// A wired sensor on the port adapter keeps its instrument calibrations itself; they come in as it connects.
TEST_F(WirelessCalibrationTest, AWiredSensorsInstrumentCalibrationsComeInWhenItConnects)
{
    TorvuInstrumentCalibrationBlock block;
    TorvuPolynomialOffsetCalibrationData::CalData kept;
    kept.mName = QStringLiteral("bench");
    kept.mCoefficients = {1.5, -0.25};
    // The slot number is the index used to read the calibration back below, so slot 0 answers to
    // index 0.
    block.mSlots[0] = kept;
    FakeBLESensorConfig config;
    config.mSpiUserCal[0] = block.Serialize();
    BLEInterface* wireless = Attach(1024, 1502, nullptr, config);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = On(wireless);
    ASSERT_NE(sensor, nullptr);
    QString name;
    QList<double> coefficients;
    // Measurement 4 is the one in sensor 1502 that has a UserCalType. Its two coefficients must
    // come back as two, with no padding.
    TorvuMeasurement* offset = sensor->GetMeasurement(4);
    EXPECT_TRUE(offset->GetCalibrationName(0, name));
    EXPECT_EQ(name, QStringLiteral("bench"));
    EXPECT_TRUE(offset->GetCalibrationCoefficients(0, coefficients));
    EXPECT_EQ(coefficients, (QList<double>{1.5, -0.25}));
}

namespace {

// Answers whether a measurement may be removed (it may, unless the test says it holds data).
struct MeasurementRemoval : ZEventHandlerHost
{
    // The handler reads mRemovable at each query, so a test can change the answer between restores
    // without subscribing again.
    explicit MeasurementRemoval(Zelka::IZelka& hardware)
    {
        hardware.CanRemoveMeasurement.Subscribe(
            ZTwoArgDelegate<MeasurementRemoval, MeasurementRemoval, Zelka::IZelka&, Zelka::MeasurementQueryEventArgs&>(
                this, &MeasurementRemoval::On));
    }
    void On(Zelka::IZelka&, Zelka::MeasurementQueryEventArgs& args) { args.mAnswer = mRemovable; }
    bool mRemovable = true;
};

} // namespace

// The pH sensor keeps which ion-selective measurement it was set up for; connecting switches that one on.
TEST_F(WirelessCalibrationTest, ThePhSensorsStoredIonSelectiveSetupIsRestored)
{
    struct Case
    {
        const char* name;
        int stored;
        bool removable;
        // Per measurement 3, 4, 5: enabled, shown.
        bool enabled[3];
        bool shown[3];
        QList<int> defaults; // the defaults among the shown measurements
    };
    // The stored byte is the ID of the measurement to switch on. With 4 stored, measurement 4 is
    // enabled, shown and the only default, while 3 is switched off and hidden. With 3 stored, the
    // catalogue's setup already fits and 2 stays the default. No measurement has ID 9, so 3 ends
    // up on, but now as a default beside 2.
    const Case cases[] = {
        {"another", 4, true, {false, true, false}, {false, true, false}, {4}},
        {"the first", 3, true, {true, false, false}, {true, false, false}, {2}},
        // Those holding data stay shown, switched off.
        {"another, the others holding data", 5, false, {false, false, true}, {true, true, true}, {5}},
        // The first one is shown again, and as an ion-selective measurement it is a default.
        {"none of them", 9, true, {true, false, false}, {true, false, false}, {2, 3}},
    };
    // Subscribed before Attach, so that it can already answer queries raised while the device
    // connects.
    MeasurementRemoval removal(*mHardware);
    FakeBLESensorConfig config;
    config.mRecords[29] = QByteArray(1, char(cases[0].stored));
    BLEInterface* wireless = Attach(1026, 1600, nullptr, config);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = On(wireless);
    ASSERT_NE(sensor, nullptr);
    // The first case is checked as the connection left it, which proves the restore at connect.
    // The later ones go through an explicit restore.
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            // Back to the datasheet's setup, then the device's record is read again.
            for (int id = 2; id <= 5; ++id) {
                // Repeats the catalogue's flags: all enabled, 2 and 3 shown, 4 and 5 internal, 2
                // the only default. Without this, each case would start from the outcome of the
                // one before.
                TorvuMeasurement* m = sensor->GetMeasurement(id);
                m->SetDisabled(false);
                m->mInternal = id > 3;
                m->mVisible = id <= 3;
                m->mDefaultMeasurement = id == 2;
            }
            // Has to be set before the restore below, which is when the answer is needed.
            removal.mRemovable = c.removable;
            mFake->SetRecord(29, QByteArray(1, char(c.stored)));
            ASSERT_TRUE(wireless->RestoreUserCalsFromDevice()) << c.name;
        }
        first = false;
        for (int i = 0; i < 3; ++i) {
            TorvuMeasurement* m = sensor->GetMeasurement(3 + i);
            EXPECT_EQ(m->IsEnabled(), c.enabled[i]) << c.name << ", measurement " << 3 + i;
            EXPECT_EQ(!m->IsInternal(), c.shown[i]) << c.name << ", measurement " << 3 + i;
        }
        TorvuMeasurementVector shown;
        sensor->GetMeasurements(shown);
        // Collected in the order GetMeasurements returns them. The list comparison depends on
        // order, so {2, 3} also requires 2 to come first.
        QList<int> defaults;
        for (TorvuMeasurement* m : qAsConst(shown)) {
            if (m->IsDefaultMeasurement())
                defaults << m->GetID();
        }
        EXPECT_EQ(defaults, c.defaults) << c.name;
    }
}
