/*
 * Runs equation measurements inside a complete sensor built from XML, so the whole path is
 * covered: raw bytes, the raw measurement, the linear conversion, then the equation. Each Record
 * call passes one sample through the sensor's macros, and Value gives the result as text, with a
 * dash for none. The tests check what the macro must hand on to its calculation besides values:
 * the time, the sample period, resets and the complementary interval. The last one runs a
 * blood-pressure analysis with several readers of its result.
 */
#include "../Macros/MacroSensorRig.h"

#include "Equations/TorvuMacroCalc.h"
#include "Equations/TorvuMacroOperation.h"
#include "Equations/TorvuMacroPhysiology.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Measurement 2 halves the raw value of measurement 1. The equations under test are appended after
// them.
QString RawSensor(const QString& equationMeasurements)
{
    return "<Sensor ID=\"9000\" DefaultRate=\"10Hz\">"
           "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"/>"
           "<Measurement ID=\"2\" Type=\"LinearConv\" Inputs=\"1\" Params=\"0.5,0\"/>" +
           equationMeasurements + "</Sensor>";
}

TEST(EquationMacroTest, ScalesAnotherMeasurementWithItsTime)
{
    // Listed before its input: the manager orders it after.
    MacroSensorRig rig("<Sensor ID=\"9000\"><Measurement ID=\"3\" Equation=\"[2]*10\"/>"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                       "<Measurement ID=\"2\" Type=\"LinearConv\" Inputs=\"1\" Params=\"0.5,0\"/></Sensor>");
    TorvuMeasurementMacro* macro = rig.Macro(3);
    ASSERT_NE(macro, nullptr);
    ASSERT_NE(macro->mCalculation, nullptr);
    EXPECT_EQ(macro->mTrelisMeasType, -1);
    // The input list comes from the brackets in the equation, as the XML names no inputs for this
    // measurement.
    EXPECT_EQ(macro->mInputIDs, QVector<int>({2}));
    EXPECT_EQ(rig.mSensor.mMacroManager.Macros().last(), macro);
    // Raw 8 is halved to 4, and times 10 gives 40.
    rig.Record(U16(8), 0.7);
    EXPECT_EQ(rig.Value(3), QString("40"));
    EXPECT_DOUBLE_EQ(macro->mPoint.x, 0.7);
    EXPECT_TRUE(macro->HasRegularTimeInterval());
}

TEST(EquationMacroTest, LiteralEquationTakesTheRecordTime)
{
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"2*3\"/>"));
    rig.Record(U16(1), 0.3);
    EXPECT_EQ(rig.Value(3), QString("6"));
    // No input supplies a time here, so the time of the record is used.
    EXPECT_DOUBLE_EQ(rig.Macro(3)->mPoint.x, 0.3);
}

TEST(EquationMacroTest, MissingMeasurementLeavesNoCalculation)
{
    // The capture has to exist before the rig, because the messages are logged while the sensor is
    // being built.
    LogCapture log;
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"[99]+1\"/>"));
    EXPECT_TRUE(log.Lines().contains("Failed to find measurement id 99")) << log.Lines().join('|').toStdString();
    ASSERT_NE(rig.Macro(3), nullptr);
    ASSERT_NE(rig.Macro(3)->mCalculation, nullptr);
    // The equation parses, so a calculation object exists, but without a root. An equation that
    // cannot be parsed leaves no calculation object at all, as the next test shows.
    EXPECT_EQ(rig.Macro(3)->mCalculation->GetRoot(), nullptr);
    rig.Record(U16(1));
    EXPECT_EQ(rig.Value(3), QString("-"));
    EXPECT_FALSE(rig.Macro(3)->HasRegularTimeInterval());
}

TEST(EquationMacroTest, UnparsableEquationLogsAndComputesNothing)
{
    LogCapture log;
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"foo([1])\"/>"));
    EXPECT_TRUE(log.Lines().contains("Unrecognized operator/function 'foo'"));
    EXPECT_TRUE(log.Lines().contains("Failed to parse macro equation 'foo([1])'"));
    ASSERT_NE(rig.Macro(3), nullptr);
    EXPECT_EQ(rig.Macro(3)->mCalculation, nullptr);
    rig.Record(U16(1));
    EXPECT_EQ(rig.Value(3), QString("-"));
}

TEST(EquationMacroTest, SamplingStartResetsOperations)
{
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"sum([1])\"/>"));
    rig.Record(U16(2));
    rig.Record(U16(3));
    EXPECT_EQ(rig.Value(3), QString("5"));
    // Without the reset the sum would carry on from 5 to 9.
    rig.mSensor.mMacroManager.Reset();
    rig.Record(U16(4));
    EXPECT_EQ(rig.Value(3), QString("4"));
}

TEST(EquationMacroTest, SamplePeriodReachesTheOperations)
{
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"integral([1])\"/>"));
    rig.Record(U16(10), 0.0, 0.25);
    // The period is a static of the operation class, shared by all operations, and holds what the
    // latest record passed in. The integral is then 10 * 0.25.
    EXPECT_DOUBLE_EQ(TorvuMacroOperation::sCurSamplePeriod, 0.25);
    EXPECT_EQ(rig.Value(3), QString("2.5"));
}

TEST(EquationMacroTest, ComplementaryIntervalReachesTheRoot)
{
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"gmIntervalCount([1])\"/>"));
    rig.mSensor.mMacroManager.SetComplementarySensorSampleInterval(0.3);
    QStringList values;
    for (int k = 0; k < 4; ++k) {
        rig.Record(U16(1), k * 0.1, 0.1);
        values << rig.Value(3);
    }
    // In doubles 0.3 / 0.1 falls just short of 3, which fits a count that starts over after two
    // samples and not three.
    EXPECT_EQ(values.join(' ').toStdString(), "1 2 1 2");
}

TEST(EquationMacroTest, DerivativeEquationIsNotFirstOnInterval)
{
    MacroSensorRig rig(RawSensor("<Measurement ID=\"3\" Equation=\"deriv([2])\"/>"));
    EXPECT_TRUE(rig.Macro(3)->HasRegularTimeInterval());
    // A derivative needs two samples and lies between them, so its values are evenly spaced but do
    // not start the interval.
    EXPECT_FALSE(rig.Macro(3)->IsFirstValueOnInterval());
}

// A blood-pressure measurement and its readers on one sensor.
TEST(EquationMacroTest, BloodPressureReadersReportOnce)
{
    MacroSensorRig rig("<Sensor ID=\"9000\" DefaultRate=\"100Hz\">"
                       "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
                       "<Measurement ID=\"2\" Equation=\"bloodpressure([1])\"/>"
                       "<Measurement ID=\"3\" Equation=\"bpmap([2])\"/>"
                       "<Measurement ID=\"4\" Equation=\"systolic([2])\"/>"
                       "<Measurement ID=\"5\" Equation=\"diastolic([2])\"/>"
                       "<Measurement ID=\"6\" Equation=\"bppulse([2])\"/>"
                       "<Measurement ID=\"7\" Equation=\"bppeak([2])\"/>"
                       "<Measurement ID=\"8\" Equation=\"bpmap([1])\"/>"
                       "</Sensor>");
    // Indexed by measurement ID, so the size must be one more than the highest ID, 8.
    int reports[9] = {};
    double last[9] = {};
    // The cuff reaches 40 at 32 s; the remaining 4 s give the readers a chance to report again,
    // which they must not.
    for (int i = 0; i < 3600; ++i) {
        const double t = i * 0.01;
        const double pressure = t < 2.0 ? 160.0 : std::max(40.0, 160.0 - 4.0 * (t - 2.0));
        const double envelope = 1.2 * std::exp(-(pressure - 100.0) * (pressure - 100.0) / 450.0);
        const double sample = pressure + envelope * std::sin(2.0 * M_PI * 1.2 * t);
        QByteArray bytes(8, 0);
        // The bits of the double become the eight raw bytes, so measurement 1 carries the pressure
        // unscaled.
        std::memcpy(bytes.data(), &sample, 8);
        rig.Record(bytes, t, 0.01);
        for (int id = 3; id <= 8; ++id) {
            // A held value would look the same in mPoint, so reports are counted by the new-value
            // flag of each record.
            if (rig.Macro(id)->mNewValue) {
                ++reports[id];
                last[id] = rig.Macro(id)->mPoint.y;
            }
        }
    }
    EXPECT_EQ(reports[3], 1);
    EXPECT_EQ(reports[4], 1);
    EXPECT_EQ(reports[5], 1);
    EXPECT_EQ(reports[6], 1);
    EXPECT_NEAR(last[3], 100.0, 4.0);
    EXPECT_GT(last[4], last[3]);
    EXPECT_LT(last[5], last[3]);
    EXPECT_NEAR(last[6], 72.0, 3.0);
    auto* bp = dynamic_cast<TorvuMacroOpBloodPressure*>(rig.Macro(2)->mCalculation->GetRoot());
    ASSERT_NE(bp, nullptr);
    // Unlike the other readers, this one reports each peak. The list stores two numbers per peak,
    // hence the division.
    EXPECT_EQ(reports[7], bp->mCalc.mPeaks.size() / 2);
    // A reader of a measurement that is no blood-pressure analysis never reports.
    EXPECT_EQ(reports[8], 0);
}

} // namespace
