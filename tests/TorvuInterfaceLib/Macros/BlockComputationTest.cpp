/*
 * Feeds the same bytes to two sensors built from one datasheet and compares the points they
 * deliver. One sensor takes two large blocks through ProcessData; the other takes a single record
 * per ComputeMacros call, with a time the test works out itself. A log subscribed to each
 * measurement collects the points, and the logs of both sensors must agree in every bit. Sign and
 * zero are set alike on both sensors before sampling starts.
 */
#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMacroManager.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every point a measurement delivers, as its bits.
class PointLog : public ZEventHandlerHost
{
public:
    void OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& a)
    {
        for (unsigned int i = 0; i < a.mCount; ++i)
            mPoints.push_back({Bits(a.mPoints[i].x), Bits(a.mPoints[i].y)});
    }
    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ, while a NaN equals a
    // NaN with the same bits. The latter matters because random bytes read as a float can be NaN.
    static quint64 Bits(double d)
    {
        quint64 b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    }
    std::vector<std::pair<quint64, quint64>> mPoints;
};

struct SensorRun
{
    explicit SensorRun(const QString& xml, bool fastQueue, int queueSize)
    {
        mDoc.setContent(xml);
        QDomElement e = mDoc.documentElement();
        mSensor.BuildFromDatasheet(e);
        mSensor.mSamplePeriod = 0.001;
        mSensor.mStartTimeOffset = 0.0125;
        for (TorvuMeasurement* m : qAsConst(mSensor.mMeasurements)) {
            m->mMacro->SetDataQueueSize(queueSize, fastQueue);
            // The delegate keeps a plain pointer to the log, so each log is allocated on its own;
            // its address then survives the growth of mLogs.
            mLogs.push_back(std::make_unique<PointLog>());
            m->NewData.Subscribe(ZTwoArgDelegate<PointLog, PointLog, Zelka::IDataStreamProvider&,
                                                 Zelka::ZNewDataEventArgs&>(mLogs.back().get(), &PointLog::OnNewData));
        }
    }
    QDomDocument mDoc;
    TorvuSensor mSensor;
    std::vector<std::unique_ptr<PointLog>> mLogs;
};

struct BlockCase
{
    const char* name;
    const char* xml;
    // Must equal the summed raw sizes of the XML's fields, since the test cuts the bytes into
    // records with it.
    int recordBytes;
    bool changeSign;
    double zero;
};

class BlockComputationTest : public ::testing::TestWithParam<BlockCase>
{
};

} // namespace

// A block of records computed at once gives every point, bit for bit, that
// the record loop gives for the same block.
TEST_P(BlockComputationTest, ABlockGivesThePointsOfRecordByRecord)
{
    const BlockCase& c = GetParam();
    std::vector<unsigned char> bytes(size_t(c.recordBytes) * 1001 + 1);
    unsigned int x = 777;
    for (unsigned char& b : bytes) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run. With a 32-bit
        // unsigned int the seed 777 gives 2732865806, whose bits 16 to 23 make the first byte 228.
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    // The extra byte is lost in the division: 2003 / 2, 5006 / 5 and 6007 / 6 all give 1001
    // records.
    const int records = int(bytes.size()) / c.recordBytes;
    for (bool fast : {true, false}) {
        SensorRun whole(QString::fromLatin1(c.xml), fast, 64);
        SensorRun single(QString::fromLatin1(c.xml), fast, 64);
        for (SensorRun* run : {&whole, &single}) {
            for (TorvuMeasurement* m : qAsConst(run->mSensor.mMeasurements)) {
                m->mMacro->mChangeSign = c.changeSign;
                m->mMacro->mZero = c.zero;
            }
            run->mSensor.StartSampling();
        }
        // Two blocks, the first with a stray byte after its records.
        const int firstRecords = 700;
        whole.mSensor.ProcessData(bytes.data(), firstRecords * c.recordBytes + 1, false);
        whole.mSensor.ProcessData(bytes.data() + firstRecords * c.recordBytes,
                                  (records - firstRecords) * c.recordBytes, false);
        // The same blocks a record per call, each stamped as the record loop stamps it.
        TorvuSensor& one = single.mSensor;
        const int blocks[2][2] = {{0, firstRecords}, {firstRecords, records}};
        for (const auto& block : blocks) {
            // Time restarts from the record index at each block, 0.7125 for record 700, and then
            // grows by addition. Computing r * period for every record could round differently and
            // break the bitwise match.
            double t = block[0] * one.mSamplePeriod + one.mStartTimeOffset;
            for (int r = block[0]; r < block[1]; ++r) {
                one.mMacroManager.ComputeMacros(bytes.data() + r * c.recordBytes, c.recordBytes, one.mSamplePeriod, t,
                                                false);
                t += one.mSamplePeriod;
            }
        }
        EXPECT_EQ(whole.mSensor.mSampleCount, records);
        for (size_t k = 0; k < whole.mLogs.size(); ++k) {
            EXPECT_EQ(whole.mLogs[k]->mPoints, single.mLogs[k]->mPoints) << c.name << " measurement " << k;
            TorvuMeasurementMacro* a = whole.mSensor.mMeasurements[int(k)]->mMacro;
            TorvuMeasurementMacro* b = single.mSensor.mMeasurements[int(k)]->mMacro;
            // The state left in the macros after the last record must match too, not just what was
            // delivered.
            EXPECT_EQ(PointLog::Bits(a->mPoint.y), PointLog::Bits(b->mPoint.y)) << c.name;
            EXPECT_EQ(PointLog::Bits(a->mPoint.x), PointLog::Bits(b->mPoint.x)) << c.name;
            EXPECT_EQ(a->mNewValue, b->mNewValue) << c.name;
        }
        // Two empty logs would compare equal, so the last measurement, visible in these cases,
        // must have delivered something.
        const bool internalOnly = whole.mSensor.mMeasurements.size() == 1;
        if (!internalOnly)
            EXPECT_FALSE(whole.mLogs.back()->mPoints.empty()) << c.name;
    }
}

// The calibrations pass through two points: 0,1,20,41 means y = 2x + 1, and 0,0,1,3 means y = 3x.
// Tests are named by index because the case names contain spaces and commas, which GoogleTest does
// not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Sensors, BlockComputationTest,
    ::testing::Values(
        BlockCase{"calibrated", R"(<Sensor ID="7301" DefaultRate="1000Hz">
  <Measurement ID="1" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,1,20,41" Visible="1"/></Sensor>)",
                  2, false, 0.0},
        BlockCase{"two fields, limits, sign", R"(<Sensor ID="7302" DefaultRate="1000Hz">
  <Measurement ID="1" Type="RawAnalog" DataSize="4" Visible="1"/>
  <Measurement ID="2" Type="RawDigital" DataSize="1" Visible="1"/>
  <Measurement ID="3" Type="UserCal" Inputs="1" Params="0,0,1,3" Limits="-5,5" Visible="1"/></Sensor>)",
                  5, true, 0.25},
        BlockCase{"float and twos complement", R"(<Sensor ID="7303" DefaultRate="1000Hz">
  <Measurement ID="1" Type="RawDigital" DataSize="5" Visible="1"/>
  <Measurement ID="2" Type="RawDigital" DataSize="2" TwosComp="1" Visible="1"/></Sensor>)",
                  6, false, -1.5},
        BlockCase{"delayed calibration stays record by record", R"(<Sensor ID="207" DefaultRate="1000Hz">
  <Measurement ID="1" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Type="UserCal" Inputs="1" Params="0,1,20,41" Visible="1"/></Sensor>)",
                  2, false, 0.0}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return "Case" + std::to_string(info.index); });
