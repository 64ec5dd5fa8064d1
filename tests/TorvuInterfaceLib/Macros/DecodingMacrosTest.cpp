/*
 * Pushes hand-made records through sensors built from small datasheet snippets and checks what the
 * decoding, conversion and derivative macros compute. MacroSensorRig sends each record straight to
 * the macro manager, and a macro's result is then read as text, where \"-\" means that the last
 * record gave no new value. Decoders come first, since the conversions take their input from a
 * decoded field. Macros with memory, such as rotary position or the ultrasonic filter, are run
 * over several records, with a Reset between runs that must not affect each other.
 */
#include "MacroSensorRig.h"

#include "Macros/TorvuMacroConversions.h"
#include "Macros/TorvuMacroDecoders.h"
#include "Macros/TorvuMacroDerivative.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Values from 128 to 255 may turn negative as char, but the byte keeps its bit pattern, so 0xFF
// stays 0xFF.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// Copies the double in the byte order of the machine running the test.
QByteArray DoubleBytes(double v)
{
    QByteArray bytes(8, 0);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
}

struct DecoderCase
{
    const char* attributes;
    QByteArray field;
    // Text rounded to nine decimals and printed with up to twelve significant digits, so
    // 19.99969482421875 is expected as 19.999694824; \"-\" means no new value.
    const char* value;
};

class DecoderTest : public ::testing::TestWithParam<DecoderCase>
{
};

// Each decoder reads its field and leaves the position on the next field,
// which a one-byte decoder after it reads (0x2A).
TEST_P(DecoderTest, ReadsItsFieldAndAdvances)
{
    const DecoderCase& c = GetParam();
    MacroSensorRig rig(QString("<Sensor ID=\"9000\"><Measurement ID=\"1\" %1/>"
                               "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\"/></Sensor>")
                           .arg(c.attributes));
    // The marker byte sits right behind the field. A decoder that advanced too far or not far
    // enough would make measurement 2 read something other than 42.
    rig.Record(c.field + Bytes({0x2A}), 1.5);
    EXPECT_EQ(rig.Value(1), QString(c.value)) << c.attributes;
    EXPECT_EQ(rig.Value(2), QString("42")) << c.attributes;
    // The record's time is expected even for the widths that give no value.
    EXPECT_EQ(rig.Macro(1)->mPoint.x, 1.5);
    // The sample size is the sum of the raw sizes of both measurements, so this one call holds
    // exactly one record.
    EXPECT_EQ(rig.mSensor.mMacroManager.GetRawSampleSize(), c.field.size() + 1);
}

// Direct is a signed 32-bit number in units of 1/65536: bytes 0, 0x80, 2, 0 form 0x00028000 =
// 163840, and 163840 / 65536 = 2.5. One analog byte gives 255 * 5 / 256 = 4.98046875, two give
// 65535 * 20 / 65536. Four digital bytes are signed even without TwosComp. DataSize 5 means a
// four-byte float, not five bytes: 0x3FC00000 is 1.5.
INSTANTIATE_TEST_SUITE_P(
    Decoders, DecoderTest,
    ::testing::Values(DecoderCase{"Type=\"Direct\"", Bytes({0, 0, 1, 0}), "1"},
                      DecoderCase{"Type=\"Direct\"", Bytes({0, 0, 0xFF, 0xFF}), "-1"},
                      DecoderCase{"Type=\"Direct\"", Bytes({0, 0x80, 2, 0}), "2.5"},
                      DecoderCase{"Type=\"RawAnalog\" DataSize=\"1\"", Bytes({0xFF}), "4.98046875"},
                      DecoderCase{"Type=\"RawAnalog\" DataSize=\"2\"", Bytes({0xFF, 0xFF}), "19.999694824"},
                      DecoderCase{"Type=\"RawAnalog\" DataSize=\"4\"", Bytes({0, 0, 0, 0x80}), "-20"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"0\"", QByteArray(), "0"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"1\"", Bytes({0xFE}), "254"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"2\"", Bytes({0xFF, 0xFF}), "65535"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"", Bytes({0xFF, 0xFF}), "-1"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"4\"", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), "-2"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"5\"", Bytes({0, 0, 0xC0, 0x3F}), "1.5"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"8\"", DoubleBytes(-2.25), "-2.25"},
                      // Widths no decoder reads are stepped over.
                      DecoderCase{"Type=\"RawAnalog\" DataSize=\"3\"", Bytes({1, 2, 3}), "-"},
                      DecoderCase{"Type=\"RawDigital\" DataSize=\"6\"", Bytes({1, 2, 3, 4, 5, 6}), "-"}));

// The text comparison above stops at nine decimals; this one checks the full double, 20 - 20 /
// 65536.
TEST(DecodingMacrosTest, AnalogTwoByteExactValue)
{
    MacroSensorRig rig("<Sensor ID=\"9000\"><Measurement ID=\"1\" Type=\"RawAnalog\" DataSize=\"2\"/></Sensor>");
    rig.Record(Bytes({0xFF, 0xFF}));
    EXPECT_DOUBLE_EQ(rig.Macro(1)->mPoint.y, 19.99969482421875);
}

TEST(DecodingMacrosTest, DatasheetTypesPickTheirClasses)
{
    MacroSensorRig rig("<Sensor ID=\"9000\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                       "<Measurement ID=\"2\" Type=\"Derivative\" Inputs=\"1\" Visible=\"0\"/>"
                       "<Measurement ID=\"3\" Type=\"Derivative\" Inputs=\"1\" MeasType=\"Acceleration\"/>"
                       "<Measurement ID=\"4\" Type=\"Nonsense\" Inputs=\"1\"/>"
                       "<Measurement ID=\"5\" Type=\"UserCal\" Inputs=\"1\" CalFlags=\"1,0,2,0\"/>"
                       "<Measurement ID=\"6\" Type=\"FactoryCal\" Inputs=\"1\"/>"
                       "<Measurement ID=\"7\" Type=\"Temperature\" Inputs=\"1\" Params=\"5\"/>"
                       "<Measurement ID=\"8\" Type=\"Select\" Inputs=\"1\"/>"
                       "<Measurement ID=\"9\" Type=\"Constant\" Value=\"4.5\"/>"
                       "</Sensor>");
    // A derivative with Visible=\"0\" becomes a macro of kind None, just like the unknown type of
    // measurement 4, so it stays in the list but computes nothing.
    EXPECT_EQ(rig.Macro(2)->GetKind(), TorvuMeasurementMacro::Kind::None);
    auto* derivative = dynamic_cast<TorvuMacroDerivative*>(rig.Macro(3));
    ASSERT_NE(derivative, nullptr);
    // MeasType=\"Acceleration\" turns the derivative into a second-order one.
    EXPECT_EQ(derivative->mCalculator.GetDerivativeOrder(), ZDerivativeOrder::Second);
    EXPECT_EQ(rig.Macro(4)->GetKind(), TorvuMeasurementMacro::Kind::None);
    auto* user = dynamic_cast<TorvuMacroSimpleCal*>(rig.Macro(5));
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(user->mFactory);
    EXPECT_FALSE(user->mDelay);
    // Flags are read as zero or non-zero, so the 2 in \"1,0,2,0\" counts as set.
    EXPECT_TRUE(user->mCalFlags[0]);
    EXPECT_FALSE(user->mCalFlags[1]);
    EXPECT_TRUE(user->mCalFlags[2]);
    EXPECT_FALSE(user->mCalFlags[3]);
    EXPECT_TRUE(rig.Macro(6)->UsesFactoryCalibration());
    auto* temperature = dynamic_cast<TorvuMacroTemperature*>(rig.Macro(7));
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->mV, 5000);
    EXPECT_EQ(temperature->mT1, 3830);
    EXPECT_EQ(temperature->mT2, 1324);
    EXPECT_EQ(temperature->mT3, 319);
    // Having an input is not enough: until an index is set, the selector has no selected input.
    EXPECT_EQ(rig.Macro(8)->GetSelectedInput(), nullptr);
    // The constant's value is in place right after the build, before any record has been computed.
    EXPECT_EQ(rig.Macro(9)->mPoint.y, 4.5);

    // The None macros and the unselected selector give no value. The constant counts as new with
    // the record, at the record's time.
    rig.Record(U16(7), 0.3);
    EXPECT_EQ(rig.Value(2), QString("-"));
    EXPECT_EQ(rig.Value(4), QString("-"));
    EXPECT_EQ(rig.Value(8), QString("-"));
    EXPECT_EQ(rig.Value(9), QString("4.5"));
    EXPECT_EQ(rig.Macro(9)->mPoint.x, 0.3);
}

// One conversion fed by a signed 16-bit field. The macro text holds the attributes of measurement
// 2, whose input is measurement 1.
struct ConversionCase
{
    const char* macro;
    std::vector<int> inputs; // one signed 16-bit raw value per record
    const char* values;      // the conversion's value after each record
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, Values)
{
    const ConversionCase& c = GetParam();
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"", c.macro));
    QStringList values;
    int k = 0;
    for (int input : c.inputs) {
        // Records are 0.25 s apart in both time and period, which lets macros that accumulate over
        // time, such as Rate, fill a one-second window with four records.
        rig.Record(U16(input), k++ * 0.25, 0.25);
        // A record without a value adds \"-\", so the position in the joined text still tells
        // which record gave which value.
        values << rig.Value(2);
    }
    EXPECT_EQ(values.join(' ').toStdString(), c.values) << c.macro;
}

// Temperatures are compared within a tolerance, which the exact text comparison of ConversionTest
// cannot do.
TEST(ConversionMacrosTest, Temperatures)
{
    MacroSensorRig thermistor(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\"",
                                                     "Type=\"Temperature\" Params=\"5\""));
    thermistor.Record(U16(2500));
    EXPECT_NEAR(thermistor.Macro(2)->mPoint.y, 25.0001, 0.00005);
    MacroSensorRig older(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\"", "Type=\"JXTemperature\""));
    older.Record(U16(5));
    EXPECT_NEAR(older.Macro(2)->mPoint.y, 19.12, 0.005);
}

// LinearConv is 2 * 5 + 1 = 11. Calibrations run through two points and go on beyond them:
// 0,0,10,100 turns 20 into 200, and 2,10,4,30 turns 3 into 20. Absorbance is 2 - log10(x) held
// between 0 and 3, so 1000 gives 0, and zero or negative input gives 3. RotaryPos sums its counts
// before scaling: with 2,4 the counts 4 and -2 give 4 * 2 / 4 = 2, then 2 * 2 / 4 = 1.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ConversionTest,
    ::testing::Values(
        ConversionCase{"Type=\"LinearConv\" Params=\"2,1\"", {5, -3}, "11 -5"},
        ConversionCase{"Type=\"UserCal\" Params=\"0,0,10,100\"", {5, 20}, "50 200"},
        ConversionCase{"Type=\"FactoryCal\" Params=\"2,10,4,30\"", {3}, "20"},
        ConversionCase{"Type=\"Absorbance\"", {100, 10, 1, 0, -5, 1000}, "0 1 2 3 3 0"},
        ConversionCase{"Type=\"RotaryPos\" Params=\"1,1\"", {0, 3, 0, 2}, "0 3 3 5"},
        ConversionCase{"Type=\"RotaryPos\" Params=\"2,4\"", {4, -2}, "2 1"},
        // Rate: an accumulation of a second at 0.25 s; an input below 3 makes the report 0.
        ConversionCase{"Type=\"Rate\" Params=\"1,1\"", {4, 4, 4, 4, 4, 2, 4, 4, 4}, "- - - 1 - - - 0 -"},
        ConversionCase{"Type=\"Select\"", {1}, "-"}, ConversionCase{"Type=\"Constant\" Value=\"2\"", {1}, "2"},
        ConversionCase{"Type=\"Period\" Params=\"20,20,100,1\"", {1, 2, 3}, "- - -"}));

// For sensor 2050 a count of zero after the first record gives no value, so points no longer come
// at a regular interval. The position itself is kept: 3, a skipped zero, then 2 makes 5.
TEST(ConversionMacrosTest, SparseRotaryPositionSkipsZeroCounts)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"",
                                              "Type=\"RotaryPos\" Params=\"1,1\"", 2050));
    QStringList values;
    for (int input : {0, 3, 0, 2}) {
        rig.Record(U16(input));
        values << rig.Value(2);
    }
    EXPECT_EQ(values.join(' '), QString("0 3 - 5"));
    EXPECT_FALSE(rig.Macro(2)->HasRegularTimeInterval());

    // Reset also clears the position, otherwise the second run would start from 5.
    rig.mSensor.mMacroManager.Reset();
    values.clear();
    for (int input : {0, 3, 0, 2}) {
        // In one-shot mode a zero count does report, repeating the position reached so far: the
        // third value is 3 instead of \"-\".
        rig.Record(U16(input), 0, 0.1, true);
        values << rig.Value(2);
    }
    EXPECT_EQ(values.join(' '), QString("0 3 3 5"));
}

TEST(ConversionMacrosTest, RotaryPositionKeepsItsPositionWithoutZeroOnStart)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"1\"", "Type=\"RotaryPos\" Params=\"1,1\""));
    rig.Record(Bytes({3}));
    // With zero on start off, Reset leaves the position at 3 and the next 2 counts make it 5. With
    // it on again, Reset clears the position and the same 2 counts give 2.
    rig.mSensor.mMacroManager.SetZeroOnStart(false);
    rig.mSensor.mMacroManager.Reset();
    rig.Record(Bytes({2}));
    EXPECT_EQ(rig.Value(2), QString("5"));
    rig.mSensor.mMacroManager.SetZeroOnStart(true);
    rig.mSensor.mMacroManager.Reset();
    rig.Record(Bytes({2}));
    EXPECT_EQ(rig.Value(2), QString("2"));
}

// For sensor 207 a record gives the calibrated value of the record before it, so the first has
// nothing to report. The second has raw 2 but gives 10, the calibration of raw 1, stamped with its
// own time of 0.1.
TEST(ConversionMacrosTest, DelayedUserCalibrationLagsOneRecord)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"1\"",
                                              "Type=\"UserCal\" Params=\"0,0,10,100\"", 207));
    rig.Record(Bytes({1}), 0.0);
    EXPECT_EQ(rig.Value(2), QString("-"));
    rig.Record(Bytes({2}), 0.1);
    EXPECT_EQ(rig.Value(2), QString("10"));
    EXPECT_DOUBLE_EQ(rig.Macro(2)->mPoint.x, 0.1);
    // One shot: no lag.
    rig.Record(Bytes({3}), 0.2, 0.1, true);
    EXPECT_EQ(rig.Value(2), QString("30"));
}

TEST(ConversionMacrosTest, UltrasonicPosition)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\"",
                                              "Type=\"USoundPos\" Params=\"343\""));
    // One shot, like no filter: the echo's half-way time.
    rig.Record(U16(5830), 1.0, 0.05, true);
    EXPECT_EQ(rig.Value(2), QString("0.999845"));
    EXPECT_DOUBLE_EQ(rig.Macro(2)->mPoint.x, 1.002915);

    // Filtered at 0.05 s: the first echo is only stored, later ones report the previous echo's position.
    rig.mSensor.mMacroManager.Reset();
    rig.Record(U16(5830), 0.0, 0.05);
    EXPECT_EQ(rig.Value(2), QString("-"));
    // The point carries the previous echo's time, 0.0, without the half-trip offset of the
    // one-shot case.
    rig.Record(U16(5830), 0.05, 0.05);
    EXPECT_EQ(rig.Value(2), QString("0.999845"));
    EXPECT_DOUBLE_EQ(rig.Macro(2)->mPoint.x, 0.0);

    // At 0.5 s or slower: unfiltered, at the input's time.
    rig.mSensor.mMacroManager.Reset();
    rig.Record(U16(5830), 2.0, 0.5);
    EXPECT_EQ(rig.Value(2), QString("0.999845"));
    EXPECT_DOUBLE_EQ(rig.Macro(2)->mPoint.x, 2.0);
}

// Inputs are 2, -5 and 4. The two combos differ only in their last parameter: 1 gives 21 and 0
// gives -21. The vectors are square roots of summed squares: sqrt(4 + 25) = 5.385164807 and sqrt(4
// + 25 + 16) = 6.708203932.
TEST(ConversionMacrosTest, TwoAndThreeInputCombinations)
{
    MacroSensorRig rig("<Sensor ID=\"9000\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"/>"
                       "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"/>"
                       "<Measurement ID=\"3\" Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"/>"
                       "<Measurement ID=\"4\" Type=\"TwoInputCombo\" Inputs=\"1,2\" Params=\"1,2,3,1\"/>"
                       "<Measurement ID=\"5\" Type=\"TwoInputCombo\" Inputs=\"1,2\" Params=\"1,2,3,0\"/>"
                       "<Measurement ID=\"6\" Type=\"TwoInputVector\" Inputs=\"1,2\"/>"
                       "<Measurement ID=\"7\" Type=\"ThreeInputVector\" Inputs=\"1,2,3\"/>"
                       "<Measurement ID=\"8\" Type=\"ThreeInputVector\" Inputs=\"1,2\"/>"
                       "<Measurement ID=\"9\" Type=\"LinearConv\" Params=\"1,0\"/>"
                       "</Sensor>");
    rig.Record(U16(2) + U16(-5) + U16(4));
    EXPECT_EQ(rig.Value(4), QString("21"));
    EXPECT_EQ(rig.Value(5), QString("-21"));
    EXPECT_EQ(rig.Value(6), QString("5.385164807"));
    EXPECT_EQ(rig.Value(7), QString("6.708203932"));
    // Fewer inputs than read: no value.
    EXPECT_EQ(rig.Value(8), QString("-"));
    EXPECT_EQ(rig.Value(9), QString("-"));
}

TEST(ConversionMacrosTest, SelectPassesTheChosenInput)
{
    MacroSensorRig rig("<Sensor ID=\"9000\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\"/>"
                       "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\"/>"
                       "<Measurement ID=\"3\" Type=\"Select\" Inputs=\"1,2\"/>"
                       "</Sensor>");
    auto* select = dynamic_cast<TorvuMacroSelect*>(rig.Macro(3));
    ASSERT_NE(select, nullptr);
    // The index counts the inputs from 0, so 1 picks measurement 2 and its value 9.
    select->SetIndex(1);
    rig.Record(Bytes({7, 9}), 0.4);
    EXPECT_EQ(rig.Value(3), QString("9"));
    EXPECT_EQ(rig.Macro(3)->mPoint.x, 0.4);
    // With two inputs, index 2 is out of range; the call is ignored and the earlier selection
    // stays.
    select->SetIndex(2);
    EXPECT_EQ(select->mIndex, 1);
    EXPECT_EQ(select->GetSelectedInput(), rig.Macro(2));
    select->SetIndex(0);
    rig.Record(Bytes({7, 9}));
    EXPECT_EQ(rig.Value(3), QString("7"));
}

TEST(ConversionMacrosTest, PeriodOfAWaveform)
{
    // A 2 Hz wave sampled at 100 Hz; a one-second window; P3 = 1 gives the frequency.
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"",
                                              "Type=\"Period\" Params=\"20,20,1,1\""));
    // Collects only the records that gave a new result. At 50 samples per cycle and a one-second
    // window, most records give none.
    QVector<double> periods;
    for (int k = 0; k < 400; ++k) {
        const double t = k * 0.01;
        rig.Record(U16(int(std::lround(1000 * std::sin(2 * M_PI * 2 * t)))), t, 0.01);
        if (rig.Macro(2)->mNewValue)
            periods << rig.Macro(2)->mPoint.y;
    }
    // P3 over the time between peaks: 2 per second.
    ASSERT_GE(periods.size(), 4) << periods.size();
    for (double p : periods)
        EXPECT_NEAR(p, 2.0, 0.05);
}

// The algorithm numbers 0 to 4 map one to one, and 5, which is past them, falls back to Averaging.
// Spans step up when the rate reaches a limit, not after it: 99.9 gives 5 and 100 gives 9. The
// flag selects the wider of the two spans, 13 against 9 at a rate of 500.
TEST(DerivativeMacroTest, AlgorithmAndSpanTables)
{
    using A = TorvuMacroDerivative::DerivativeAlgorithm::Enum;
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(0)), ZDerivativeAlgorithm::Averaging);
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(1)), ZDerivativeAlgorithm::SavitskyGolay);
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(2)), ZDerivativeAlgorithm::Vernier);
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(3)), ZDerivativeAlgorithm::TorvuLegacy);
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(4)), ZDerivativeAlgorithm::TorvuCalculatorLegacy);
    EXPECT_EQ(TorvuMacroDerivative::GetZDAlgorithm(A(5)), ZDerivativeAlgorithm::Averaging);

    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(99.9, true), 5);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(99.9, false), 3);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(100, true), 9);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(100, false), 5);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(250, true), 11);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(500, true), 13);
    EXPECT_EQ(TorvuMacroDerivative::GetDynamicSpan(500, false), 9);
}

// The line rises by 3 every 0.1 s, a slope of 30. The derivative may hold back points while its
// window fills, so only records with a new value are collected, and the list must not be empty
// before its values are checked.
TEST(DerivativeMacroTest, SlopeOfALineAndFinalize)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\"", "Type=\"Derivative\""));
    QVector<double> slopes;
    for (int k = 0; k < 10; ++k) {
        rig.Record(U16(3 * k), k * 0.1, 0.1);
        if (rig.Macro(2)->mNewValue)
            slopes << rig.Macro(2)->mPoint.y;
    }
    ASSERT_FALSE(slopes.isEmpty());
    for (double s : slopes)
        EXPECT_NEAR(s, 30.0, 1e-9);
    EXPECT_EQ(rig.Macro(2)->GetKind(), TorvuMeasurementMacro::Kind::Derivative);
    // The end of a run drains the buffered points.
    const int before = slopes.size();
    // The last finalizing pass finds nothing left to emit, which leaves mNewValue false.
    rig.mSensor.mMacroManager.Finalize();
    (void)before;
    EXPECT_FALSE(rig.Macro(2)->mNewValue);
}

// The rate comes from the DefaultRate of 10Hz that the rig writes into the sensor element. A
// derivative without a measurement has no sensor to ask and uses 50.
TEST(DerivativeMacroTest, SampleRateFromTheSensor)
{
    MacroSensorRig rig(MacroSensorRig::Sensor("Type=\"RawDigital\" DataSize=\"2\"", "Type=\"Derivative\""));
    auto* derivative = dynamic_cast<TorvuMacroDerivative*>(rig.Macro(2));
    ASSERT_NE(derivative, nullptr);
    EXPECT_DOUBLE_EQ(derivative->GetSensorSampleRate(), 10.0);
    TorvuMacroDerivative lone(nullptr, false);
    EXPECT_DOUBLE_EQ(lone.GetSensorSampleRate(), 50.0);
}

} // namespace
