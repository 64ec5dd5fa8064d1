// One million raw records of a two-byte analog sensor with a user
// calibration, through the sensor's raw data path in blocks of 500, beside a
// hand loop that decodes, scales and calibrates the same bytes.
#include "BenchAllocations.h"
#include "BenchCompare.h"

#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

// Times a sensor's path from raw bytes to calibrated points and checks it against the same
// arithmetic done by hand. Rig builds a TorvuSensor from the datasheet text, feeds it the data
// from Bytes() and lets Summer add up what the calibrated measurement delivers through NewData.
// HandLoop turns the same bytes into sums directly. One Rig serves both the check and the
// benchmark, so each Run first clears the sums and starts sampling again.
constexpr int kRecords = 1000000;
// Has to divide kRecords evenly, here into 2000 blocks; both loops would leave out a remainder.
constexpr int kBlockRecords = 500;
constexpr double kPeriod = 0.0001;
// Two calibration points: raw 0 -> 1, raw 20 -> 41.
constexpr double kP0 = 0.0, kP1 = 1.0, kP2 = 20.0, kP3 = 41.0;

// Has to agree with the constants and the data: Params repeats kP0 to kP3, 10000Hz matches the
// kPeriod of 0.0001 s, and DataSize 2 is the record width in Bytes(). Measurement 2 takes
// measurement 1 as its input.
const char* kDatasheet = R"(<Sensor ID="7301" Name="Bench" DefaultRate="10000Hz" MaxRate="10000Hz">
  <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2" Internal="1"/>
  <Measurement ID="2" Name="Value" Type="UserCal" Inputs="1" Params="0,1,20,41" Visible="1"/>
</Sensor>)";

const std::vector<unsigned char>& Bytes()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(size_t(kRecords) * 2);
        unsigned int x = 12345;
        for (int i = 0; i < kRecords; ++i) {
            // Unsigned arithmetic wraps and the start value is fixed, so every run gets the same
            // sequence. The upper 16 bits become the record, stored low byte first as HandLoop
            // reads it.
            x = x * 1103515245u + 12345u;
            const quint16 v = quint16(x >> 16);
            b[size_t(i) * 2] = static_cast<unsigned char>(v & 0xFF);
            b[size_t(i) * 2 + 1] = static_cast<unsigned char>(v >> 8);
        }
        return b;
    }();
    return bytes;
}

// Sums the values and times the measurement delivers.
class Summer : public ZEventHandlerHost
{
public:
    void OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& a)
    {
        for (unsigned int i = 0; i < a.mCount; ++i) {
            mValues += a.mPoints[i].y;
            mTimes += a.mPoints[i].x;
        }
        mPoints += a.mCount;
    }
    double mValues = 0.0;
    double mTimes = 0.0;
    long long mPoints = 0;
};

struct Rig
{
    Rig()
    {
        // Measurements join the running hardware manager's trigger state, as in the program.
        Zelka::StartZelka(true);
        mDoc.setContent(QString::fromLatin1(kDatasheet));
        QDomElement e = mDoc.documentElement();
        mSensor.BuildFromDatasheet(e);
        mSensor.mSamplePeriod = kPeriod;
        for (TorvuMeasurement* m : qAsConst(mSensor.mMeasurements))
            m->mMacro->SetDataQueueSize(16384, true);
        TorvuMeasurement* value = mSensor.GetMeasurement(2);
        // The delegate is given the address of mSummer, so the Rig must stay where it is. Run
        // resets the object by assignment, which keeps that address.
        value->NewData.Subscribe(ZTwoArgDelegate<Summer, Summer, Zelka::IDataStreamProvider&,
                                                 Zelka::ZNewDataEventArgs&>(&mSummer, &Summer::OnNewData));
    }

    // Returns the allocations made while the records went through.
    long long Run()
    {
        mSummer = Summer();
        mSensor.StartSampling();
        // ProcessData is passed a non-const pointer, but HandLoop and later runs read the same
        // bytes, so they must stay unchanged.
        unsigned char* data = const_cast<unsigned char*>(Bytes().data());
        // Counting begins after StartSampling, so allocations made there are left out.
        const long long before = OstranaBench::Allocations();
        for (int block = 0; block < kRecords / kBlockRecords; ++block)
            mSensor.ProcessData(data + size_t(block) * kBlockRecords * 2, kBlockRecords * 2, false);
        return OstranaBench::Allocations() - before;
    }

    QDomDocument mDoc;
    TorvuSensor mSensor;
    Summer mSummer;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

struct Sums
{
    double values = 0.0;
    double times = 0.0;
};

// The same computation written out: u16, analog scale, two-point line, time by repeated addition.
Sums HandLoop(std::vector<ZPointEx<double>>& points)
{
    const unsigned char* data = Bytes().data();
    // With these points s = 40 / 20 = 2 and c = (42 - 20 * 2) * 0.5 = 1, so raw 20 gives 41.
    const double s = (kP3 - kP1) / (kP2 - kP0);
    const double c = ((kP3 + kP1) - (kP2 + kP0) * s) * 0.5;
    Sums sums;
    for (int block = 0; block < kRecords / kBlockRecords; ++block) {
        points.clear();
        // Each block starts from a product, so the rounding of repeated addition builds up over at
        // most 500 steps. Block 2 starts at 0.1 s.
        double t = block * kBlockRecords * kPeriod;
        const unsigned char* p = data + size_t(block) * kBlockRecords * 2;
        for (int i = 0; i < kBlockRecords; ++i, p += 2) {
            // The factor equals 20 / 65536: a record of 32768 becomes raw 10, and the line turns
            // that into 21.
            const double raw = (qFromLittleEndian<quint16>(p) * 32768.0) / 107374182.4;
            points.push_back(ZPointEx<double>(t, s * raw + c));
            t += kPeriod;
        }
        for (const ZPointEx<double>& point : points) {
            sums.values += point.y;
            sums.times += point.x;
        }
    }
    return sums;
}

bool Close(double a, double b)
{
    // The tolerance is relative to the larger magnitude: for the sum of times, near 5e7, it allows
    // about 5e-5. Two zeros pass because of the <=.
    return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

OSTRANA_BENCH_CHECK("sensor data path sums equal the hand loop's")
{
    Rig& rig = TheRig();
    const long long allocations = rig.Run();
    std::vector<ZPointEx<double>> points;
    points.reserve(kBlockRecords);
    const Sums expected = HandLoop(points);
    const Summer& got = rig.mSummer;
    // The point count must match exactly, while the sums may differ by rounding. Allocations are
    // printed but do not decide the result.
    const bool ok = got.mPoints == kRecords && Close(got.mValues, expected.values) && Close(got.mTimes, expected.times);
    if (!ok)
        std::fprintf(stderr, "points %lld, values %.17g vs %.17g, times %.17g vs %.17g\n", got.mPoints, got.mValues,
                     expected.values, got.mTimes, expected.times);
    std::printf("allocations while processing %d records: %lld\n", kRecords, allocations);
    return ok;
}

void SensorDataPath_Baseline(benchmark::State& state)
{
    std::vector<ZPointEx<double>> points;
    points.reserve(kBlockRecords);
    for (auto _ : state) {
        const Sums sums = HandLoop(points);
        benchmark::DoNotOptimize(sums.values);
    }
    // kIsRate divides the record count by the measured time and kInvert turns that into seconds
    // per record: 10 ms per pass gives 1e-8, that is 10 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(double(kRecords) * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SensorDataPath_Ostrana(benchmark::State& state)
{
    // Fetched before the timed loop, so building the sensor is not timed.
    Rig& rig = TheRig();
    long long allocations = 0;
    for (auto _ : state) {
        allocations += rig.Run();
        benchmark::DoNotOptimize(rig.mSummer.mValues);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(double(kRecords) * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The average number of allocations in one pass over all records.
    state.counters["allocations"] = double(allocations) / double(state.iterations());
}

} // namespace

BENCHMARK(SensorDataPath_Baseline)->Name("SensorDataPath/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(SensorDataPath_Ostrana)->Name("SensorDataPath/Ostrana")->Unit(benchmark::kMillisecond);
