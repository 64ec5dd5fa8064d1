/*
 * Checks how a measurement is calibrated, by polynomial offsets, by two points, or by commands
 * sent to a probe, and how each kind is stored. Sensors are built from XML, and a fake wired
 * interface records what would go to the hardware and supplies the replies. Polynomial
 * calibrations live in the measurement under numeric IDs: 0 to 3 are instrument slots that travel
 * in a 488-byte block on the sensor, the others are experiment calibrations saved in XML. The
 * event recorder shows which changes are announced and in what order. The last tests work on the
 * block and the calibration list directly, without a sensor.
 */
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEventRecorder.h"
#include "Sensors/SensorFixture.h"

#include "Calibrations/TorvuInstrumentCalibrationBlock.h"
#include "Calibrations/TorvuPolynomialOffsetCalibrationData.h"
#include "Catalogue/DatasheetManager.h"
#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace OstranaTest;

namespace {

using CalData = TorvuPolynomialOffsetCalibrationData::CalData;

// The two length units differ by a factor of 100, which makes a missing unit conversion plain in
// the results. The interface group holds type 3 and not type 4, and the storage cases below rely
// on that difference.
const char* kCatalogue = R"(<Datasheets>
<Units>
  <UnitGroup ID="5" Tag="L"><Unit ID="0" Tag="m" Scale="1"/><Unit ID="1" Tag="cm" Scale="100"/></UnitGroup>
  <UnitGroup ID="6" Tag="T"><Unit ID="0" Tag="degC" Scale="1"/></UnitGroup>
</Units>
<InterfaceGroups><Group ID="1" InterfaceIDs="3"/></InterfaceGroups>
</Datasheets>)";

// Unit types combine the group ID times 256 with the unit ID, so the metre is 1280 and the
// centimetre 1281.
const ZData::UnitType::Enum kMetre = ZData::UnitType::Enum(5 * 256);
const ZData::UnitType::Enum kCentimetre = ZData::UnitType::Enum(5 * 256 + 1);
const ZData::UnitType::Enum kCelsius = ZData::UnitType::Enum(6 * 256);

// Measurement 4 takes raw field 1 less a polynomial of measurement 3 (raw field 2).
const char* kPolynomialSensor = R"(<Sensor ID="%1" Name="Probe">
  <Measurement ID="1" Name="Raw" Type="RawDigital" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Input raw" Type="RawDigital" DataSize="2" Internal="1"/>
  <Measurement ID="3" Name="Input" Type="LinearConv" Inputs="2" Params="1,0" UnitType="m" Visible="1"/>
  <Measurement ID="4" Name="Value" Type="LinearConv" Inputs="1" Params="1,0" UnitType="m" Visible="1"
               UserCalType="Polynomial:3"/>
  <Measurement ID="5" Name="Pair" Type="UserCal" Inputs="1" Params="1,2,3,4" CalFlags="1,1,0,1"/>
</Sensor>)";

// Packs two unsigned 16-bit fields in little-endian order, the layout of the two DataSize="2"
// measurements. Record(100, 20) gives 64 00 14 00. Values must stay within 0 to 65535 or the cast
// wraps them.
QByteArray Record(int raw, int input)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint16>(quint16(raw), reinterpret_cast<uchar*>(bytes.data()));
    qToLittleEndian<quint16>(quint16(input), reinterpret_cast<uchar*>(bytes.data() + 2));
    return bytes;
}

class CalibrationTest : public SensorFixture
{
protected:
    void SetUp() override
    {
        HardwareCatalogueFolder::Load();
        // The name format is static and so shared by all measurements. It is saved here and put
        // back in TearDown, or later tests would see "Slot %1".
        mFormat = TorvuMeasurement::mEmptyCalibrationFormat;
        TorvuMeasurement::SetEmptyCalibrationNameFormat(QStringLiteral("Slot %1"));
    }
    void TearDown() override
    {
        TorvuMeasurement::SetEmptyCalibrationNameFormat(mFormat);
        // Sensors go first: their channel lists hold plain pointers to channels made by the
        // interfaces.
        mSensors.clear();
        mInterfaces.clear();
    }

    TorvuSensor& Polynomial(int sensorId = 700)
    {
        return Build(QString::fromLatin1(kPolynomialSensor).arg(sensorId));
    }

    // Connects a sensor to a new fake interface. The interface type is a parameter because it
    // decides whether calibrations can be stored, and the class is one so that a test can watch
    // the calls.
    template <typename Interface = FakeWiredInterface>
    Interface& Attach(TorvuSensor& sensor, int type = 3, int channelId = 2)
    {
        auto created = std::make_unique<Interface>(ZData::InterfaceType::Enum(type));
        // Taken before the move, and still valid after it, because moving a unique_ptr hands over
        // ownership without moving the object.
        Interface& link = *created;
        mInterfaces.push_back(std::move(created));
        TorvuInterfaceChannel* channel = link.AddChannel(channelId);
        // Both directions are set by hand: the channel has to know its sensor, and the sensor has
        // to list the channel to find its interface.
        channel->SetSensor(&sensor);
        sensor.mChannels.append(channel);
        return link;
    }

    // The value measurement 4 computes from one record.
    double Compute(TorvuSensor& sensor, int raw, int input)
    {
        // A named copy, since ComputeMacros takes a pointer to writable bytes that must live
        // through the call.
        QByteArray record = Record(raw, input);
        sensor.mMacroManager.ComputeMacros(reinterpret_cast<unsigned char*>(record.data()), record.size(), 0.1, 0.0,
                                           false);
        return sensor.mMacroManager.FindMacro(4)->mPoint.y;
    }

    // The two units differ on purpose, so that swapping them would be noticed.
    static CalData Cal(const QString& name, QList<double> coefficients,
                       QDateTime time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC))
    {
        CalData record;
        record.mName = name;
        record.mCreationTime = time;
        record.mIndependentUnit = kMetre;
        record.mDependentUnit = kCentimetre;
        record.mCoefficients = coefficients;
        return record;
    }

    // Declared before the recorder, so the catalogue folder is set up first and removed last.
    HardwareCatalogueFolder mFolder{QString::fromUtf8(kCatalogue)};
    HardwareEventRecorder mRecorder{*TorvuHardware::Instance()};
    QString mFormat;
};

// The calibration object is reached through two interfaces. The casts matter because base classes
// of one object can have different addresses, so both sides must be the same base type before they
// are compared.
TEST_F(CalibrationTest, BothFacesReachTheMeasurement)
{
    TorvuSensor& s = Polynomial();
    TorvuMeasurement* m = s.GetMeasurement(4);
    Zelka::IMeasurement* face = m;
    EXPECT_EQ(face->GetCalibrationInfo(), static_cast<Zelka::ICalibrationInfo*>(face->GetCalibration()));
    EXPECT_EQ(dynamic_cast<TorvuMeasurement*>(face->GetCalibrationInfo()), m);
    EXPECT_EQ(face->GetCalibration()->GetMeasurement(), face);
    EXPECT_EQ(m->GetSupportedCalibrationFlags(), 0x30);
    EXPECT_TRUE(s.SupportsExtendedCalibration());
}

TEST_F(CalibrationTest, IdsStartAtTenAndHonourAFreeRequest)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(4);
    // Take empties the recorder, which discards what building the sensor announced.
    mRecorder.Take();
    const QDateTime time = QDateTime::currentDateTimeUtc();
    // -1 asks for the next free ID, counted from 10. A specific ID is honoured if it is free, so
    // "c" gets 5, but "d" asks for 5 again and gets 12, the next in the count.
    EXPECT_EQ(m->AddExperimentCalibration("a", {1}, kMetre, kMetre, time, false, -1), 10);
    EXPECT_EQ(m->AddExperimentCalibration("b", {1}, kMetre, kMetre, time, true, -1), 11);
    EXPECT_EQ(m->AddExperimentCalibration("c", {1}, kMetre, kMetre, time, false, 5), 5);
    EXPECT_EQ(m->AddExperimentCalibration("d", {1}, kMetre, kMetre, time, false, 5), 12);
    EXPECT_EQ(m->GetCurrentInstrumentCalibration(), 11);
    // The numbers are the kind of change, the calibration ID and, for an addition, the active ID.
    // "b" becomes active as it is added, yet its event still shows 0: the event goes out before
    // the activation, which sends none of its own.
    EXPECT_EQ(mRecorder.Take(),
              QStringList({"PolynomialCalibrationChanged(0,10,0)", "PolynomialCalibrationChanged(0,11,0)",
                           "PolynomialCalibrationChanged(0,5,11)", "PolynomialCalibrationChanged(0,12,11)"}));
    // Starts with a stray value to show that the list is replaced, not extended.
    QList<int> ids{99};
    EXPECT_EQ(m->EnumerateExperimentCalibrations(ids), 4);
    EXPECT_EQ(ids, QList<int>({5, 10, 11, 12}));
    // The four slots are listed even though none is filled.
    EXPECT_EQ(m->EnumerateInstrumentCalibrations(ids), 4);
    EXPECT_EQ(ids, QList<int>({0, 1, 2, 3}));
}

// The offset is a polynomial of measurement 3, subtracted from measurement 4. The input is
// converted to the independent unit before the polynomial is evaluated, and the result from the
// dependent unit after it.
TEST_F(CalibrationTest, TheActiveCalibrationAppliesToTheNextValueInItsUnits)
{
    TorvuSensor& s = Polynomial();
    TorvuMeasurement* m = s.GetMeasurement(4);
    EXPECT_DOUBLE_EQ(Compute(s, 100, 20), 100.0);
    // Offset in cm of an input in m: 100 m less (1 + 0.5 × 20) cm.
    const int id = m->AddExperimentCalibration("linear", {1, 0.5}, kMetre, kCentimetre, QDateTime(), true, -1);
    // 1 + 0.5 × 20 is 11 cm, or 0.11 m.
    EXPECT_DOUBLE_EQ(Compute(s, 100, 20), 100.0 - 0.11);
    // Disabling leaves the choice in place, so restoring needs no ID.
    EXPECT_TRUE(m->DisableCalibrationCoefficients());
    EXPECT_TRUE(m->CalibrationCoefficientsDisabled());
    EXPECT_DOUBLE_EQ(Compute(s, 100, 20), 100.0);
    EXPECT_TRUE(m->RestoreCalibrationCoefficients());
    // The input in cm: the polynomial of 2000.
    const int inCm = m->AddExperimentCalibration("cm", {0, 0.001}, kCentimetre, kMetre, QDateTime(), false, -1);
    EXPECT_TRUE(m->ChooseInstrumentCalibration(inCm));
    // 20 m is 2000 cm, and 0.001 × 2000 gives an offset of 2 m.
    EXPECT_DOUBLE_EQ(Compute(s, 100, 20), 98.0);
    EXPECT_TRUE(m->ChooseInstrumentCalibration(id));
    EXPECT_DOUBLE_EQ(Compute(s, 100, 20), 100.0 - 0.11);
}

TEST_F(CalibrationTest, EightCoefficientsApplyAndNineLeaveTheValue)
{
    TorvuSensor& s = Polynomial();
    TorvuMeasurement* m = s.GetMeasurement(4);
    const QList<double> eight{1, 1, 1, 1, 1, 1, 1, 1};
    m->AddExperimentCalibration("eight", eight, kMetre, kMetre, QDateTime(), true, -1);
    // With input 2 and all coefficients 1 the sum is 1 + 2 + 4 and so on up to 128, which is 255.
    EXPECT_DOUBLE_EQ(Compute(s, 300, 2), 300.0 - 255.0);
    QList<double> nine = eight;
    nine << 1;
    // Nine coefficients are accepted and can be read back, but while this calibration is active
    // the value passes through without an offset, 300 and not 300 - 511.
    const int id = m->AddExperimentCalibration("nine", nine, kMetre, kMetre, QDateTime(), true, -1);
    EXPECT_DOUBLE_EQ(Compute(s, 300, 2), 300.0);
    QList<double> stored;
    EXPECT_TRUE(m->GetCalibrationCoefficients(id, stored));
    EXPECT_EQ(stored.size(), 9);
}

// A temperature cannot be converted to the metres of the input, so nothing is applied. The chosen
// ID changes all the same: a false result does not mean that the former choice is still in force.
TEST_F(CalibrationTest, UnitsOfDifferentKindsActivateNothing)
{
    TorvuSensor& s = Polynomial();
    TorvuMeasurement* m = s.GetMeasurement(4);
    const int id = m->AddExperimentCalibration("bad", {5}, kCelsius, kMetre, QDateTime(), false, -1);
    mRecorder.Take();
    EXPECT_FALSE(m->ChooseInstrumentCalibration(id));
    EXPECT_EQ(m->GetCurrentInstrumentCalibration(), id) << "the id is taken all the same";
    EXPECT_DOUBLE_EQ(Compute(s, 100, 1), 100.0);
    EXPECT_FALSE(m->ChooseInstrumentCalibration(77));
    // Choosing is announced even when it fails. The last number is the ID that was current before,
    // first 0 and then the ID of the failed choice.
    EXPECT_EQ(mRecorder.Take(), QStringList({QStringLiteral("PolynomialCalibrationChanged(3,%1,0)").arg(id),
                                             QStringLiteral("PolynomialCalibrationChanged(3,77,%1)").arg(id)}));
}

TEST_F(CalibrationTest, NamesRenamesAndDeletes)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(4);
    const int id = m->AddExperimentCalibration("old", {1}, kMetre, kMetre, QDateTime(), false, -1);
    QString name;
    // An empty slot still has a name, made from the static format, whereas an ID outside the slots
    // must exist.
    EXPECT_TRUE(m->GetCalibrationName(2, name));
    EXPECT_EQ(name, QStringLiteral("Slot 2"));
    EXPECT_FALSE(m->GetCalibrationName(7, name));
    mRecorder.Take();
    EXPECT_FALSE(m->RenameInstrumentCalibration(7, "x"));
    EXPECT_TRUE(m->RenameInstrumentCalibration(id, "new"));
    EXPECT_TRUE(m->GetCalibrationName(id, name));
    EXPECT_EQ(name, QStringLiteral("new"));
    // Instrument slots cannot be deleted this way. A missing experiment calibration counts as
    // deleted and is announced like a real one.
    EXPECT_FALSE(m->DeleteInstrumentCalibration(3));
    EXPECT_TRUE(m->DeleteInstrumentCalibration(12)) << "missing, still reported deleted";
    EXPECT_TRUE(m->DeleteInstrumentCalibration(id));
    EXPECT_FALSE(m->GetCalibrationName(id, name));
    // The failed rename and the refused slot left no event. Kind 2 is a rename and kind 1 a
    // deletion, and both repeat the ID as the last number.
    EXPECT_EQ(mRecorder.Take(), QStringList({"PolynomialCalibrationChanged(2,10,10)",
                                             "PolynomialCalibrationChanged(1,12,12)",
                                             "PolynomialCalibrationChanged(1,10,10)"}));
    ZData::UnitType::Enum independent;
    ZData::UnitType::Enum dependent;
    QDateTime time;
    EXPECT_FALSE(m->GetCalibrationUnits(id, independent, dependent));
    EXPECT_FALSE(m->GetCalibrationCreationTime(id, time));
}

// Measurement 3 has no UserCalType, so there is no list to work on. Each call fails without
// touching its output, and adding returns 0, which is otherwise the ID of the first slot.
TEST_F(CalibrationTest, MeasurementsWithoutPolynomialsRefuseThePolynomialOperations)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(3);
    QList<int> ids{7};
    EXPECT_EQ(m->EnumerateInstrumentCalibrations(ids), 0);
    EXPECT_EQ(ids, QList<int>({7}));
    EXPECT_EQ(m->AddExperimentCalibration("a", {1}, kMetre, kMetre, QDateTime(), true, -1), 0);
    EXPECT_FALSE(m->DisableCalibrationCoefficients());
    EXPECT_FALSE(m->DeleteInstrumentCalibration(10));
    EXPECT_FALSE(m->StoreInstrumentCalibrationsToSensor());
    EXPECT_FALSE(m->RetrieveInstrumentCalibrationsFromSensor());
    QString name;
    EXPECT_FALSE(m->GetCalibrationName(0, name));
}

TEST_F(CalibrationTest, ExperimentCalibrationsSaveAndReopenUnchanged)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(4);
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // One calibration with a requested ID, one active with a counted ID, and one in slot 1, which
    // belongs to the sensor and must stay out of the saved element.
    m->AddExperimentCalibration("four", {0.1, 1.0 / 3.0}, kMetre, kCentimetre, time, false, 4);
    m->AddExperimentCalibration("ten", {2}, kCentimetre, kMetre, time, true, -1);
    m->AddExperimentCalibration("slot", {9}, kMetre, kMetre, time, false, 1);
    m->DisableCalibrationCoefficients();
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Measurement"));
    ASSERT_TRUE(m->Save(element));
    EXPECT_EQ(element.attribute(QStringLiteral("ActivePolynomialCalID")), QStringLiteral("10"));
    EXPECT_EQ(element.attribute(QStringLiteral("UseRawValues")), QStringLiteral("TRUE"));
    const QDomElement first = element.firstChildElement(QStringLiteral("PolynomialCal"));
    EXPECT_EQ(first.attribute(QStringLiteral("ID")), QStringLiteral("4"));
    // Coefficients are written with twelve significant digits, so 1/3 is shortened.
    EXPECT_EQ(first.attribute(QStringLiteral("Coefficients")), QStringLiteral("0.1,0.333333333333"));
    EXPECT_EQ(first.attribute(QStringLiteral("DepUnits")), QString::number(int(kCentimetre)));
    EXPECT_EQ(element.elementsByTagName(QStringLiteral("PolynomialCal")).size(), 2) << "instrument slots stay out";

    // A second sensor starts with no calibrations, so what is found below comes from the element
    // alone.
    TorvuMeasurement* reopened = Polynomial().GetMeasurement(4);
    ASSERT_TRUE(reopened->Open(element));
    QList<int> ids;
    EXPECT_EQ(reopened->EnumerateExperimentCalibrations(ids), 2);
    EXPECT_EQ(ids, QList<int>({4, 10}));
    QString name;
    QList<double> coefficients;
    QDateTime reopenedTime;
    ZData::UnitType::Enum independent;
    ZData::UnitType::Enum dependent;
    EXPECT_TRUE(reopened->GetCalibrationName(4, name));
    EXPECT_EQ(name, QStringLiteral("four"));
    EXPECT_TRUE(reopened->GetCalibrationCoefficients(10, coefficients));
    EXPECT_EQ(coefficients, QList<double>({2.0}));
    EXPECT_TRUE(reopened->GetCalibrationCreationTime(4, reopenedTime));
    EXPECT_EQ(reopenedTime, time);
    EXPECT_TRUE(reopened->GetCalibrationUnits(4, independent, dependent));
    EXPECT_EQ(independent, kMetre);
    EXPECT_EQ(dependent, kCentimetre);
    // The active ID and the disabled state are saved apart from each other, so a calibration can
    // come back chosen but switched off.
    EXPECT_EQ(reopened->GetCurrentInstrumentCalibration(), 10);
    EXPECT_TRUE(reopened->CalibrationCoefficientsDisabled());
}

TEST_F(CalibrationTest, NineCoefficientsAreSavedWithTheirFirstEight)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(4);
    m->AddExperimentCalibration("nine", {1, 2, 3, 4, 5, 6, 7, 8, 9}, kMetre, kMetre, QDateTime(), false, -1);
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Measurement"));
    m->Save(element);
    // The ninth is dropped on saving, although the object in memory keeps it.
    EXPECT_EQ(element.firstChildElement(QStringLiteral("PolynomialCal")).attribute(QStringLiteral("Coefficients")),
              QStringLiteral("1,2,3,4,5,6,7,8"));
}

TEST_F(CalibrationTest, InstrumentSlotsGoToTheSensorBlockAndComeBack)
{
    TorvuSensor& s = Polynomial();
    FakeWiredInterface& link = Attach(s);
    TorvuMeasurement* m = s.GetMeasurement(4);
    const QDateTime time(QDate(2026, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    // Slots have a fixed size. The names of 16 and 20 characters test the width of the name field,
    // and the nine coefficients are one more than a slot holds.
    const int sixteen = m->AddExperimentCalibration("ABCDEFGHIJKLMNOP", {1.5, -2.25}, kMetre, kCentimetre, time,
                                                    false, -1);
    const int twenty = m->AddExperimentCalibration("ABCDEFGHIJKLMNOPQRST", {3}, kCentimetre, kMetre, time, false, -1);
    const int nine = m->AddExperimentCalibration("nine", {1, 2, 3, 4, 5, 6, 7, 8, 9}, kMetre, kMetre, time, false, -1);
    mRecorder.Take();
    EXPECT_TRUE(m->StoreInstrumentCalibration(sixteen, 0));
    EXPECT_TRUE(m->StoreInstrumentCalibration(twenty, 3));
    EXPECT_TRUE(m->StoreInstrumentCalibration(nine, 2));
    // Kind 5 announces a store, with the source ID and then the slot.
    EXPECT_EQ(mRecorder.Take(), QStringList({"PolynomialCalibrationChanged(5,10,0)",
                                             "PolynomialCalibrationChanged(5,11,3)",
                                             "PolynomialCalibrationChanged(5,12,2)"}));
    // The whole block is written each time, to the channel the sensor sits on.
    EXPECT_EQ(link.mUserCalWrites.last(), qMakePair(2, 488));
    // Slot 2 starts at 8 + 2 × 112 = 232, and its coefficient count is 4 bytes further on. The
    // store reported success, but the count of 0 marks the slot as empty.
    EXPECT_EQ(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(link.mUserCalMemory.constData() + 8 + 224 + 4)),
              0) << "nine coefficients never reach the sensor";

    TorvuSensor& other = Polynomial();
    FakeWiredInterface& otherLink = Attach(other);
    // Copying the memory stands for plugging the same sensor in elsewhere.
    otherLink.mUserCalMemory = link.mUserCalMemory;
    TorvuMeasurement* back = other.GetMeasurement(4);
    // Occupies slot 2, which is empty in the block, to show that reading back replaces slots that
    // are filled there and leaves the others as they are.
    back->AddExperimentCalibration("keep", {4}, kMetre, kMetre, time, false, 2);
    ASSERT_TRUE(back->RetrieveInstrumentCalibrationsFromSensor());
    QString name;
    QList<double> coefficients;
    QDateTime backTime;
    EXPECT_TRUE(back->GetCalibrationName(0, name));
    EXPECT_EQ(name, QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_TRUE(back->GetCalibrationCoefficients(0, coefficients));
    EXPECT_EQ(coefficients, QList<double>({1.5, -2.25}));
    EXPECT_TRUE(back->GetCalibrationCreationTime(0, backTime));
    // The block keeps milliseconds, so the 123 of the original time returns.
    EXPECT_EQ(backTime, time);
    EXPECT_TRUE(back->GetCalibrationName(3, name));
    EXPECT_EQ(name, QStringLiteral("ABCDEFGHIJKLMNOP")) << "cut to 16 code units";
    EXPECT_TRUE(back->GetCalibrationName(2, name));
    EXPECT_EQ(name, QStringLiteral("keep")) << "an empty slot leaves the calibration of its id";
    EXPECT_TRUE(back->GetCalibrationName(1, name));
    EXPECT_EQ(name, QStringLiteral("Slot 1"));
}

TEST_F(CalibrationTest, StoringIntoASlotIsRefusedOrEmptiesIt)
{
    TorvuSensor& s = Polynomial();
    TorvuMeasurement* m = s.GetMeasurement(4);
    const int id = m->AddExperimentCalibration("a", {1}, kMetre, kMetre, QDateTime(), false, -1);
    EXPECT_FALSE(m->StoreInstrumentCalibration(id, 0)) << "no interface";
    FakeWiredInterface& link = Attach(s);
    // Stored straight under slot ID 1, so that slot is occupied when it is first tried as a source
    // and later emptied.
    m->AddExperimentCalibration("slot", {1}, kMetre, kMetre, QDateTime(), false, 1);
    EXPECT_FALSE(m->StoreInstrumentCalibration(1, 0)) << "an instrument slot is no source";
    // Slots run from 0 to 3, so the values just outside on both sides are refused, and refused
    // calls write nothing to the sensor.
    EXPECT_FALSE(m->StoreInstrumentCalibration(id, 4));
    EXPECT_FALSE(m->StoreInstrumentCalibration(id, -1));
    EXPECT_TRUE(link.mUserCalWrites.isEmpty());
    mRecorder.Take();
    // No calibration is active, so -1 has nothing to refer to. The call fails and sends no event,
    // unlike the missing ID 40 below.
    EXPECT_FALSE(m->StoreInstrumentCalibration(-1, 1)) << "-1 without a calibration";
    EXPECT_TRUE(mRecorder.Take().isEmpty());
    EXPECT_TRUE(m->StoreInstrumentCalibration(40, 1)) << "a missing source empties the slot";
    QString name;
    EXPECT_TRUE(m->GetCalibrationName(1, name));
    EXPECT_EQ(name, QStringLiteral("Slot 1"));
    EXPECT_EQ(mRecorder.Take(), QStringList({"PolynomialCalibrationChanged(5,40,1)"}));
    link.mUserCalWriteOk = false;
    // An existing calibration and a valid slot are not enough: the result is also false when the
    // interface refuses the write.
    EXPECT_FALSE(m->StoreInstrumentCalibration(id, 1)) << "the write's answer";
}

TEST_F(CalibrationTest, ABlockWithoutTheMagicChangesNothing)
{
    TorvuSensor& s = Polynomial();
    FakeWiredInterface& link = Attach(s);
    TorvuMeasurement* m = s.GetMeasurement(4);
    m->AddExperimentCalibration("mine", {1}, kMetre, kMetre, QDateTime(), false, 0);
    TorvuInstrumentCalibrationBlock block;
    block.mSlots[0] = Cal("theirs", {2});
    link.mUserCalMemory = block.Serialize();
    // Spoils the first byte of an otherwise valid block. The read itself succeeds, so the call
    // returns true, but nothing is taken from the block and "mine" stays.
    link.mUserCalMemory[0] = 0;
    EXPECT_TRUE(m->RetrieveInstrumentCalibrationsFromSensor());
    QString name;
    m->GetCalibrationName(0, name);
    EXPECT_EQ(name, QStringLiteral("mine"));
    link.mUserCalMemory.resize(100);
    EXPECT_FALSE(m->RetrieveInstrumentCalibrationsFromSensor()) << "a short read";
}

// Sensor 263 also keeps the two-point parameters of its UserCal measurement in the block. Storing
// puts 1,2,3,4 there, and retrieving writes them back into the macro, although both calls are made
// on the polynomial measurement.
TEST_F(CalibrationTest, TheCalibrationBlockSensorCarriesItsTwoPointsInTheBlock)
{
    TorvuSensor& s = Build(R"(<Sensor ID="263" Name="Block">
        <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
        <Measurement ID="2" Name="Input" Type="LinearConv" Inputs="1" UnitType="m"/>
        <Measurement ID="3" Name="Value" Type="LinearConv" Inputs="1" UnitType="m" UserCalType="Polynomial:2"/>
        <Measurement ID="4" Name="Pair" Type="UserCal" Inputs="1" Params="1,2,3,4"/></Sensor>)");
    FakeWiredInterface& link = Attach(s);
    TorvuMeasurement* m = s.GetMeasurement(3);
    ASSERT_TRUE(m->StoreInstrumentCalibrationsToSensor());
    TorvuInstrumentCalibrationBlock block;
    ASSERT_TRUE(block.Parse(link.mUserCalMemory));
    EXPECT_EQ(QList<double>({block.mCalibrationPoints[0], block.mCalibrationPoints[3]}), QList<double>({1.0, 4.0}));
    // Changes one point in the stored bytes, as another computer would have, so the value found
    // afterwards can only have come from the block.
    block.mCalibrationPoints[1] = 20.0;
    link.mUserCalMemory = block.Serialize();
    ASSERT_TRUE(m->RetrieveInstrumentCalibrationsFromSensor());
    EXPECT_DOUBLE_EQ(s.GetMeasurement(4)->mMacro->mParams[1], 20.0);
    EXPECT_TRUE(s.GetMeasurement(4)->CanStoreCalibration()) << "the block sensor keeps its two points";
}

struct PreferredCase
{
    // Attributes of the measurement under test, spliced into the sensor XML.
    const char* macro;
    int preferred;
    int flags;
};

// Adds a parameter to the calibration fixture, so each case runs with the same catalogue and name
// format.
class PreferredTypeTest : public CalibrationTest, public ::testing::WithParamInterface<PreferredCase>
{
};

TEST_P(PreferredTypeTest, PreferredTypeFollowsTheCalibrationFlags)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"50\"><Measurement ID=\"1\" Type=\"RawAnalog\" DataSize=\"2\"/>"
                                          "<Measurement ID=\"2\" Inputs=\"1\" %1/></Sensor>")
                               .arg(GetParam().macro));
    EXPECT_EQ(s.GetMeasurement(2)->GetPreferredCalibrationType(), GetParam().preferred) << GetParam().macro;
    EXPECT_EQ(s.GetMeasurement(2)->GetSupportedCalibrationFlags(), GetParam().flags) << GetParam().macro;
}

// Among the UserCal cases the choice of flags changes the preferred type, but the supported flags
// stay 1. The others show that a UserCalType adds flags to a Rate measurement, which has none by
// itself.
INSTANTIATE_TEST_SUITE_P(Flags, PreferredTypeTest,
                         ::testing::Values(PreferredCase{"Type=\"UserCal\" CalFlags=\"1,1,0,1\"", 1, 1},
                                           PreferredCase{"Type=\"UserCal\" CalFlags=\"0,1,0,0\"", 2, 1},
                                           PreferredCase{"Type=\"UserCal\" CalFlags=\"0,0,0,1\"", 3, 1},
                                           PreferredCase{"Type=\"UserCal\" CalFlags=\"1,0,1,0\"", 0, 1},
                                           PreferredCase{"Type=\"FactoryCal\"", 0, 8},
                                           PreferredCase{"Type=\"Rate\" UserCalType=\"Ysi\"", 3, 0x80},
                                           PreferredCase{"Type=\"Rate\" UserCalType=\"Constant\"", 0, 0x100},
                                           PreferredCase{"Type=\"Rate\"", 0, 0}));

// The four parameters are the raw and calibrated value of point 1, then those of point 2. Setting
// a point overwrites the macro's copy, while the standard points still return the catalogue's
// 1,2,3,4, from which the factory default is restored.
TEST_F(CalibrationTest, TwoPointsLiveInTheMacroParameters)
{
    TorvuMeasurement* m = Polynomial().GetMeasurement(5);
    double raw = 0;
    double calibrated = 0;
    double r2 = 0;
    double c2 = 0;
    EXPECT_TRUE(m->SetCalibrationPoint1(10, 11));
    EXPECT_TRUE(m->SetCalibrationPoint2(20, 22));
    EXPECT_TRUE(m->GetCalibrationPoint2(raw, calibrated));
    EXPECT_EQ(QList<double>({raw, calibrated}), QList<double>({20, 22}));
    EXPECT_TRUE(m->GetStandardCalibrationPoints(raw, calibrated, r2, c2));
    EXPECT_EQ(QList<double>({raw, calibrated, r2, c2}), QList<double>({1, 2, 3, 4}));
    EXPECT_TRUE(m->RestoreFactoryDefault()) << "no interface keeping user calibrations";
    EXPECT_TRUE(m->GetCalibrationPoint1(raw, calibrated));
    EXPECT_EQ(QList<double>({raw, calibrated}), QList<double>({1, 2}));
    TorvuMeasurement* other = m->mSensor->GetMeasurement(3);
    // A marker value: a refused call must leave the caller's variables as they were.
    raw = -1;
    EXPECT_FALSE(other->GetCalibrationPoint1(raw, calibrated));
    EXPECT_FALSE(other->SetCalibrationPoint1(1, 1));
    EXPECT_EQ(raw, -1) << "outputs untouched";
}

// Sees the two-point parameters at the moment the sensor is told to drop its user calibration.
class ObservingInterface : public FakeWiredInterface
{
public:
    using FakeWiredInterface::FakeWiredInterface;
    // Copies the first parameter before passing the call on, so mSeen tells whether the macro
    // already held its factory values at that moment.
    bool RemoveUserCalForChannel(int channelId) override
    {
        if (mWatched)
            mSeen = mWatched->mParams[0];
        return FakeWiredInterface::RemoveUserCalForChannel(channelId);
    }
    // Not owned. While it is null the class behaves like the plain fake interface.
    TorvuMeasurementMacro* mWatched = nullptr;
    double mSeen = 0.0;
};

TEST_F(CalibrationTest, FactoryDefaultIsRestoredBeforeTheSensorForgetsItsCalibration)
{
    TorvuSensor& s = Polynomial();
    ObservingInterface& link = Attach<ObservingInterface>(s, 3, 7);
    TorvuMeasurement* m = s.GetMeasurement(5);
    link.mWatched = m->mMacro;
    // Moves the parameter away from its factory value 1. If the sensor were told first, mSeen
    // would be 50.
    m->SetCalibrationPoint1(50, 60);
    // Even when the sensor refuses, the macro has its factory values again. Only the return value
    // reports the refusal.
    link.mUserCalRemoveOk = false;
    EXPECT_FALSE(m->RestoreFactoryDefault()) << "the sensor's answer";
    EXPECT_EQ(link.mUserCalRemovals, QList<int>({7}));
    EXPECT_DOUBLE_EQ(link.mSeen, 1.0);
}

// One row says whether a sensor on a given interface can keep a two-point calibration, whether
// storing succeeds, and how many writes of length 0 that produces.
struct StoreCase
{
    int sensorId;
    // The value 0 leaves the sensor unattached, and the test then skips the count of writes.
    int interfaceType; // 0: none
    bool canStore;
    bool stored;
    int zeroLengthWrites;
};

class StoreCalibrationTest : public CalibrationTest, public ::testing::WithParamInterface<StoreCase>
{
};

TEST_P(StoreCalibrationTest, WhereATwoPointCalibrationIsKept)
{
    const StoreCase c = GetParam();
    TorvuSensor& s = Polynomial(c.sensorId);
    FakeWiredInterface* link = c.interfaceType ? &Attach(s, c.interfaceType) : nullptr;
    TorvuMeasurement* pair = s.GetMeasurement(5);
    EXPECT_EQ(pair->CanStoreCalibration(), c.canStore);
    EXPECT_EQ(pair->StoreCalibration(), c.stored);
    if (link) {
        int zeroLength = 0;
        // The second member of a recorded write is its length. The calibration command for an
        // ordinary sensor carries no data, which tells it apart from a block write of 488 bytes.
        for (const auto& write : qAsConst(link->mUserCalWrites))
            zeroLength += write.second == 0 ? 1 : 0;
        EXPECT_EQ(zeroLength, c.zeroLengthWrites);
    }
    EXPECT_EQ(pair->DeleteCalibration(), true);
}

// Sensor 700 can store on interface type 3 but not on type 4 or without an interface. Sensor 263
// reports that it can store on type 4 as well, though the StoreCalibration call returns false and
// sends no empty write, because its points travel in the block.
INSTANTIATE_TEST_SUITE_P(Kinds, StoreCalibrationTest,
                         ::testing::Values(StoreCase{700, 3, true, true, 1}, StoreCase{700, 4, false, false, 0},
                                           StoreCase{700, 0, false, false, 0}, StoreCase{263, 4, true, false, 0}));

// Such a probe does its own calculation. Setting a point sends one command byte and keeps no
// value, so the raw reading passed in does not matter and the calibrated value only selects the
// command.
TEST_F(CalibrationTest, ProbesCalibrateThemselvesOnCommand)
{
    TorvuSensor& s = Build(R"(<Sensor ID="2049" Name="Oxygen">
        <Measurement ID="1" Name="DO" Type="Rate" UserCalType="Ysi"/></Sensor>)");
    TorvuMeasurement* m = s.GetMeasurement(1);
    EXPECT_FALSE(m->SetCalibrationPoint1(0, 0)) << "no interface";
    FakeWiredInterface& link = Attach(s, 3, 5);
    double raw = -1;
    double calibrated = -1;
    // The answer is fixed at 100 and does not depend on an earlier set.
    EXPECT_TRUE(m->GetCalibrationPoint2(raw, calibrated));
    EXPECT_EQ(QList<double>({raw, calibrated}), QList<double>({100, 100}));
    // Point 1 accepts 0 or 100 and point 2 only 100. Other values are refused before anything is
    // sent.
    EXPECT_FALSE(m->SetCalibrationPoint1(3, 50));
    EXPECT_TRUE(link.mSpiWrites.isEmpty()) << "nothing sent for another point";
    link.mSpiWriteOk = false;
    EXPECT_TRUE(m->SetCalibrationPoint1(3, 0)) << "sent is enough";
    EXPECT_TRUE(m->SetCalibrationPoint1(3, 100));
    EXPECT_FALSE(m->SetCalibrationPoint2(3, 0));
    EXPECT_TRUE(m->SetCalibrationPoint2(3, 100));
    // Point 1 at 0 sends 0x31, point 1 at 100 sends 0x30, and point 2 sends 0x32. The refused
    // calls left no trace.
    EXPECT_EQ(link.mSpiWrites, (QList<QPair<int, QByteArray>>{{5, "\x31"}, {5, "\x30"}, {5, "\x32"}}));
    link.mSpiWrites.clear();
    link.mSpiWriteOk = true;
    // A reply header of three bytes: no data, then command 0x0030 in little-endian order.
    link.mSpiReplies.push_back(QByteArray("\x00\x30\x00", 3));
    EXPECT_FALSE(m->RestoreFactoryDefault());
    ASSERT_FALSE(link.mSpiWrites.isEmpty());
    EXPECT_EQ(link.mSpiWrites.first().second, QByteArray("\x37\x00\x30\x00", 4)) << "command 48, no data";
}

TEST_F(CalibrationTest, ASelectorOffersTheCalibrationOfItsInput)
{
    TorvuSensor& s = Build(R"(<Sensor ID="50" Name="S">
        <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2"/>
        <Measurement ID="2" Name="Low" Type="UserCal" Inputs="1"/>
        <Measurement ID="3" Name="High" Type="FactoryCal" Inputs="1"/>
        <Measurement ID="4" Name="Pick" Type="Select" Inputs="2,3"/>
        <Measurement ID="5" Name="Range" Type="Constant" Values="Low:0:High:1"/></Sensor>)");
    TorvuMeasurement* pick = s.GetMeasurement(4);
    // Before an input is selected there is nothing to offer, so callers have to expect a null
    // pointer.
    EXPECT_FALSE(pick->HasSelectedInputCalibration());
    EXPECT_EQ(pick->GetSelectedInputCalibration(), nullptr);
    // Selections count from 0, so 1 means the second entry of Inputs="2,3", which is measurement
    // 3.
    s.SetSelectMacroInput(1);
    EXPECT_TRUE(pick->HasSelectedInputCalibration());
    EXPECT_EQ(pick->GetSelectedInputCalibration(), s.GetMeasurement(3)->GetCalibration());
    // The selector reports the flags of the selected input, here the 8 of a FactoryCal
    // measurement.
    EXPECT_EQ(pick->GetSupportedCalibrationFlags(), 8);
    // The range name comes from the Constant measurement, whose Values list holds pairs of name
    // and number. The same index 1 picks its second name.
    EXPECT_EQ(pick->GetSelectedInputRangeString(), s.GetMeasurement(5)->mValueNames.at(1));
    EXPECT_TRUE(s.GetMeasurement(2)->GetSelectedInputRangeString().isEmpty()) << "not a selector";
}

// A command frame is 0x37, the data length and the command in little-endian order. Data to send
// follows in a second write. The reply begins with its own length and command, and any data is
// read separately.
TEST_F(CalibrationTest, ProbeCommandFrames)
{
    TorvuSensor& s = Build(QStringLiteral("<Sensor ID=\"2049\"/>"));
    unsigned char buffer[40] = {};
    int got = -1;
    EXPECT_FALSE(s.ExecuteODOCmd(7, buffer, 4, &got)) << "no interface";
    FakeWiredInterface& link = Attach(s, 3, 1);
    // 32 bytes is the limit in both directions. The buffer has 40, so it is the length that is
    // refused, and before anything is sent.
    EXPECT_FALSE(s.ExecuteODOCmd(7, buffer, 33, nullptr));
    EXPECT_TRUE(link.mSpiWrites.isEmpty());

    // The header announces 0x21 = 33 bytes. The call gives up there, which leaves the data reply
    // in the queue.
    link.mSpiReplies = {QByteArray("\x21\x07\x00", 3), QByteArray(33, 'x')};
    EXPECT_FALSE(s.ExecuteODOCmd(7, buffer, 4, &got)) << "33 announced";
    EXPECT_EQ(link.mSpiReplies.size(), 1u) << "the data was never read";

    // Ten bytes are announced but the caller has room for 4, so 4 are copied and counted. The
    // command in this header is 1, not 0x1234, and a call that reads data is accepted all the
    // same.
    link.mSpiReplies = {QByteArray("\x0a\x01\x00", 3), QByteArray("0123456789")};
    EXPECT_TRUE(s.ExecuteODOCmd(0x1234, buffer, 4, &got));
    EXPECT_EQ(got, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray("0123"));
    EXPECT_EQ(link.mSpiWrites.last().second, QByteArray("\x37\x00\x34\x12", 4));

    link.mSpiWrites.clear();
    // When data is sent the reply must name the same command. This one names 5 in answer to 6, so
    // the call fails, although both the frame and the data had gone out.
    link.mSpiReplies = {QByteArray("\x00\x05\x00", 3)};
    unsigned char data[2] = {9, 8};
    EXPECT_FALSE(s.ExecuteODOCmd(6, data, 2, nullptr)) << "answered by another command";
    EXPECT_EQ(link.mSpiWrites, (QList<QPair<int, QByteArray>>{{1, QByteArray("\x37\x02\x06\x00", 4)},
                                                               {1, QByteArray("\x09\x08", 2)}}));
}

// Fixes the layout that sensors in use already hold: 8 bytes of header, four slots of 112 bytes
// and four doubles, 8 + 448 + 32 = 488. Numbers are little-endian.
TEST(CalibrationBlock, FieldsSitAtTheirOffsets)
{
    TorvuInstrumentCalibrationBlock block;
    CalData record;
    record.mName = QStringLiteral("Ab");
    record.mCreationTime = QDateTime::fromMSecsSinceEpoch(0x0102030405LL, Qt::UTC);
    record.mIndependentUnit = ZData::UnitType::Enum(0x0501);
    // -1 is stored as FF FF in 16 bits and must come back as -1, not as 65535.
    record.mDependentUnit = ZData::UnitType::Enum(-1);
    record.mCoefficients = {1.0, -2.0};
    block.mSlots[1] = record;
    block.mCalibrationPoints[3] = 0.5;
    const QByteArray bytes = block.Serialize();
    ASSERT_EQ(bytes.size(), 488);
    EXPECT_EQ(bytes.left(8), QByteArray("\xc5\x74\xe8\x01\x00\x00\x00\x00", 8));
    // Slot 1. Within a slot the units are at 0 and 2, the coefficient count at 4, eight doubles
    // from 8, the time in milliseconds at 72 and sixteen UTF-16 units of name from 80.
    const int at = 8 + 112;
    EXPECT_EQ(bytes.mid(at, 8), QByteArray("\x01\x05\xff\xff\x02\x00\x00\x00", 8));
    EXPECT_EQ(bytes.mid(at + 8, 8), QByteArray("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8));
    EXPECT_EQ(bytes.mid(at + 72, 8), QByteArray("\x05\x04\x03\x02\x01\x00\x00\x00", 8));
    EXPECT_EQ(bytes.mid(at + 80, 6), QByteArray("A\0b\0\0\0", 6));
    // The calibration points follow the slots at 456, and the fourth is 24 bytes in.
    EXPECT_EQ(bytes.mid(456 + 24, 8), QByteArray("\x00\x00\x00\x00\x00\x00\xe0\x3f", 8));
    EXPECT_EQ(bytes.mid(8, 112), QByteArray(112, '\0')) << "an empty slot";

    TorvuInstrumentCalibrationBlock back;
    ASSERT_TRUE(back.Parse(bytes));
    ASSERT_TRUE(back.mSlots[1].has_value());
    EXPECT_FALSE(back.mSlots[0].has_value());
    EXPECT_EQ(back.mSlots[1]->mName, record.mName);
    EXPECT_EQ(back.mSlots[1]->mCreationTime, record.mCreationTime);
    EXPECT_EQ(back.mSlots[1]->mIndependentUnit, record.mIndependentUnit);
    EXPECT_EQ(back.mSlots[1]->mDependentUnit, record.mDependentUnit);
    EXPECT_EQ(back.mSlots[1]->mCoefficients, record.mCoefficients);
    EXPECT_DOUBLE_EQ(back.mCalibrationPoints[3], 0.5);
}

// A name that fills all sixteen units has no terminator, so reading must stop at the field's end.
// The short name checks that it also stops at an earlier zero.
TEST(CalibrationBlock, NamesOfSixteenUnitsHaveNoEndAndLongerOnesAreCut)
{
    for (const QString& name : {QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789abcdefghij"),
                                QStringLiteral("nine char")}) {
        TorvuInstrumentCalibrationBlock block;
        CalData record;
        record.mName = name;
        record.mCoefficients = {1};
        block.mSlots[3] = record;
        TorvuInstrumentCalibrationBlock back;
        ASSERT_TRUE(back.Parse(block.Serialize()));
        EXPECT_EQ(back.mSlots[3]->mName, name.left(16)) << name.toStdString();
    }
}

TEST(CalibrationBlock, BadMagicShortBlocksAndOverfullSlotsAreNotRead)
{
    TorvuInstrumentCalibrationBlock block;
    CalData record;
    record.mCoefficients = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    block.mSlots[0] = record;
    QByteArray bytes = block.Serialize();
    EXPECT_EQ(bytes.mid(8, 112), QByteArray(112, '\0')) << "nine coefficients: an empty slot";
    // Byte 12 is the coefficient count of slot 0, here set to one more than the eight a slot has
    // room for.
    bytes[8 + 4] = 9;
    TorvuInstrumentCalibrationBlock back;
    // Filled beforehand, so the check below shows that Parse clears a slot and does not merely
    // leave it alone.
    back.mSlots[0] = record;
    ASSERT_TRUE(back.Parse(bytes));
    EXPECT_FALSE(back.mSlots[0].has_value()) << "a count above 8 holds nothing";
    bytes[1] = 0;
    EXPECT_FALSE(back.Parse(bytes));
    // One byte short of a whole block is enough to be refused.
    EXPECT_FALSE(back.Parse(block.Serialize().left(487)));
}

TEST(PolynomialCalibrationData, IdsAndClearing)
{
    // Built without a measurement, which is enough for handing out IDs, but no calibration can be
    // made active.
    TorvuPolynomialOffsetCalibrationData data(nullptr, 3);
    CalData record;
    EXPECT_EQ(data.AddCalData(record, -1), 10);
    // ID 10 is in use, so the request is dropped and the counter gives 11. Asking for the free 0
    // does not move the counter.
    EXPECT_EQ(data.AddCalData(record, 10), 11) << "a taken request";
    EXPECT_EQ(data.AddCalData(record, 0), 0);
    EXPECT_TRUE(data.RemoveCalData(10));
    EXPECT_FALSE(data.RemoveCalData(10));
    // The removed 10 is not handed out again, so an ID remembered from before the removal cannot
    // come to mean another calibration.
    EXPECT_EQ(data.AddCalData(record, -1), 12) << "the next id never goes back";
    EXPECT_FALSE(data.SetActiveCal(11)) << "no measurements";
    data.ClearAllCals();
    EXPECT_EQ(data.GetCalData(0), nullptr);
    // Without an active calibration the first argument is returned unchanged.
    EXPECT_DOUBLE_EQ(data.DoCal(5.0, 2.0), 5.0);
}

} // namespace
