// The graph's read of a line as pixels (function 7), through HandleRequest and
// the reply's GetString, on runs of aligned points in two plot shapes:
// 1,000 x 200 pixels, where most points share a pixel with the one before
// (runs of 1,000, 100,000 and 10,000,000 points: the same curve, so that
// about as many points are put out at every size), and 100,000 pixels wide
// on 100,000 points, where every point is put out.
// The baseline is a hand loop over the two columns' values held in memory
// with the same pixel mapping, selection test and statistics, writing the
// same reply with RapidJSON's pretty writer; the texts are checked equal
// before any timing.
#include "BenchCompare.h"
#include "../TorvuDataRepositoryLib/BenchRunSource.h"
#include "../TorvuDataRepositoryLib/BenchStaging.h"

#include "viewmodels/GraphViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Bundles/IDataBundle2D.h"
#include "Locale/ZLocaleSettings.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/ZDataRepository.h"
#include "Statistics/ZStatisticsInfo.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Run numbers of their own, one per size: other cases of this program stage runs of their own.
unsigned GraphRun(unsigned points)
{
    unsigned run = 30;
    for (unsigned n = points; n >= 10; n /= 10)
        ++run;
    return run;
}
constexpr unsigned int kSelectedBit = 0x10000;
constexpr unsigned int kPreRecordingBit = 0x400;

// A recorded column of one run: value(row) at time 0.01 * row.
class GraphColumn : public BenchTimeRunSource
{
public:
    template <typename Value>
    GraphColumn(const QString& name, const ExperimentUID& run, unsigned points, Value value)
    {
        mLongName = name;
        QVector<ZDataValue> x(static_cast<int>(points));
        QVector<ZDataValue> y(static_cast<int>(points));
        for (unsigned i = 0; i < points; ++i) {
            x[int(i)] = ZDataValue(0.01 * i);
            y[int(i)] = ZDataValue(value(i));
        }
        mMade = y;
        AddRunSet(run, GraphRun(points), x, y)->SetName(QStringLiteral("Run 1"));
    }

    // The values as made, for the baseline.
    QVector<ZDataValue> mMade;
};

std::string Request(GraphViewModel& graph, const std::string& params)
{
    rapidjson::Document document;
    JSONText::Parse(document, params);
    JSONDocument reply("b");
    graph.HandleRequest(document, reply);
    return reply.GetString();
}

std::string Member(const std::string& reply, const char* name)
{
    rapidjson::Document document;
    JSONText::Parse(document, reply);
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    return result ? JSONText::StringMember(*result, name) : std::string();
}

std::string Number(double value)
{
    return QString::number(value, 'g', 17).toStdString();
}

// The two columns of a size, shared by both shapes: x 0 .. 1000 in even steps, y a slow wave inside 1 .. 9.
struct Columns
{
    explicit Columns(unsigned points) : mPoints(points)
    {
        UseStagingFolder();
        ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(QStringLiteral("."));
        ZNumberFormatter::UpdateCurrentDecimalPoint();
        ZDataRepository& repository = StagedRepository();
        mRun = ExperimentUID(QUuid::createUuid());
        repository.PrepareNewRunParameters(mRun, GraphRun(points), QStringLiteral("Run 1"));
        const double step = 1000.0 / points;
        const double turn = 100.0 / points;
        mX = new GraphColumn(QStringLiteral("Distance"), mRun, points, [step](unsigned i) { return step * i; });
        mY = new GraphColumn(QStringLiteral("Height"), mRun, points,
                             [turn](unsigned i) { return 5.0 + 4.0 * std::sin(i * turn); });
        repository.AddDataSource(mX);
        repository.AddDataSource(mY);
    }

    unsigned mPoints;
    ExperimentUID mRun;
    GraphColumn* mX = nullptr;
    GraphColumn* mY = nullptr;
};

Columns& SharedColumns(unsigned points)
{
    static std::map<unsigned, Columns*> columns;
    Columns*& made = columns[points];
    if (!made)
        made = new Columns(points);
    return *made;
}

// A graph of the y column over the x column, x bounds 0 .. 1000 and y 0 .. 10, on a plot of width x 200 pixels.
struct GraphFixture
{
    GraphFixture(int width, unsigned points) : mWidth(width), mPoints(points)
    {
        Columns& columns = SharedColumns(points);
        mGraph = std::make_unique<GraphViewModel>(ExperimentUID(QUuid::createUuid()));
        const std::string area = Member(Request(*mGraph, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
        mXAxis = Member(Request(*mGraph, "{\"Function\":1,\"MeasurementEUID\":\""
                                                 + columns.mX->GetID().toString(QUuid::WithBraces).toStdString()
                                                 + "\",\"UnitType\":0,\"AxisID\":null}"),
                        "AxisID");
        mYAxis = Member(Request(*mGraph, "{\"Function\":2,\"UnitType\":0,\"PlotAreaID\":\"" + area
                                                 + "\",\"MeasurementEUID\":\""
                                                 + columns.mY->GetID().toString(QUuid::WithBraces).toStdString() + "\"}"),
                        "AxisID");
        mInterface = Member(Request(*mGraph, "{\"Function\":4,\"RunNumber\":" + std::to_string(GraphRun(points))
                                                 + ",\"AxisID\":\"" + mYAxis + "\"}"),
                            "DataInterfaceID");
        Request(*mGraph, "{\"Function\":41,\"PlotAreaID\":\"" + area
                                 + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,\"PixelWidth\":"
                                 + std::to_string(width) + "}");
        mBundle = mInterface.empty() ? nullptr : mGraph->GetBundle2D(ExperimentUID(QString::fromStdString(mInterface)));
        if (!mBundle) {
            std::fprintf(stderr, "graph fixture: no data interface\n");
            return;
        }
        // No event loop runs while timing: the rows are aligned at once, the statistics waited for here.
        mBundle->CompleteAlignment(points, false);
        mBundle->RecalculateStats(0);
        mBundle->RecalculateStats(1);
        QElapsedTimer timer;
        timer.start();
        while (!(mBundle->GetStatistics(0).mComplete && mBundle->GetStatistics(1).mComplete)
               && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (!mBundle->GetStatistics(1).mComplete)
            std::fprintf(stderr, "graph fixture: the statistics did not complete\n");
        // Set once the data are in, so that no widening moves them.
        SetBounds(mXAxis, 0.0, 1000.0);
        SetBounds(mYAxis, 0.0, 10.0);
        JSONText::Parse(mParams, "{\"Function\":7,\"AxisID\":\"" + mYAxis + "\",\"DataInterfaceID\":\"" + mInterface
                                     + "\",\"BeginDataIndex\":0,\"LastPixelPoint\":{\"PointX\":2147483647,"
                                       "\"PointY\":2147483647},\"PixelPointCount\":"
                                     + std::to_string(points) + ",\"RunNumber\":" + std::to_string(GraphRun(points))
                                     + "}");
    }

    void SetBounds(const std::string& axis, double minimum, double maximum)
    {
        Request(*mGraph, "{\"Function\":5,\"AxisID\":\"" + axis + "\",\"AxisBoundsMinimum\":" + Number(minimum)
                                 + ",\"AxisBoundsMaximum\":" + Number(maximum) + "}");
    }

    std::string Read()
    {
        JSONDocument reply("b");
        mGraph->HandleRequest(mParams, reply);
        return reply.GetString();
    }

    // The read by hand over the values in memory, the same mapping to pixels.
    std::string ReadBaseline()
    {
        Columns& columns = SharedColumns(mPoints);
        const QVector<ZDataValue>& xs = columns.mX->mMade;
        const QVector<ZDataValue>& ys = columns.mY->mMade;
        const int n = std::min(xs.size(), ys.size());
        const double xPerUnit = mWidth / 1000.0;
        const double yPerUnit = 200 / 10.0;
        const bool preRecording = n > 0 && (ys.at(0).GetState() & kPreRecordingBit) != 0;

        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("jsonrpc");
        writer.String("2.0");
        writer.Key("id");
        writer.String("b");
        writer.Key("result");
        writer.StartObject();
        writer.Key("Statistics");
        writer.StartArray();
        for (unsigned int input = 0; input < 2; ++input) {
            writer.StartArray();
            for (const ZPhysicalQuantity& quantity : mBundle->GetStatistics(input).mStatistics)
                writer.Double(quantity.GetValue());
            writer.EndArray();
        }
        writer.EndArray();
        // Every row is gone through: the next index is the row count.
        const unsigned int next = unsigned(n);
        writer.Key("NextDataPointIndex");
        writer.Uint(next);
        // The pixels first, then both arrays: the reply lists all x before all y.
        // Room for every row: only the pages of the points put out are touched.
        std::vector<int> pixels;
        pixels.reserve(size_t(2 * n));
        std::vector<std::vector<int>> blocks;
        int selected = 0;
        bool open = false;
        int previousX = std::numeric_limits<int>::max();
        int previousY = std::numeric_limits<int>::max();
        int emitted = 0;
        for (int i = 0; i < n; ++i) {
            const ZDataValue& x = xs.at(i);
            const ZDataValue& y = ys.at(i);
            if (x.IsEmpty() || y.IsEmpty())
                continue;
            // The pixels of this plot lie well inside 32 bits: the conversion truncates.
            const double fx = (x.GetValue() - 0.0) * xPerUnit + 0.5;
            const double fy = (y.GetValue() - 0.0) * yPerUnit + 0.5;
            if (!(fx > -2147483648.0 && fx < 2147483647.0 && fy > -2147483648.0 && fy < 2147483647.0))
                continue;
            const int px = int(fx);
            const int py = 200 - int(fy);
            const bool isSelected = (y.GetState() & kSelectedBit) != 0;
            if (px == previousX && py == previousY) {
                if (!open && isSelected) {
                    blocks.emplace_back(1, emitted - 1);
                    open = true;
                    ++selected;
                }
                continue;
            }
            pixels.push_back(px);
            pixels.push_back(py);
            previousX = px;
            previousY = py;
            if (!isSelected) {
                open = false;
            } else {
                if (!open)
                    blocks.emplace_back();
                open = true;
                blocks.back().push_back(emitted);
                ++selected;
            }
            ++emitted;
        }
        writer.Key("XPixels");
        writer.StartArray();
        for (size_t i = 0; i < pixels.size(); i += 2)
            writer.Int(pixels[i]);
        writer.EndArray();
        writer.Key("YPixels");
        writer.StartArray();
        for (size_t i = 1; i < pixels.size(); i += 2)
            writer.Int(pixels[i]);
        writer.EndArray();
        if (selected > 0) {
            writer.Key("SelectionState");
            writer.StartObject();
            writer.Key("SelectionBlocks");
            writer.StartArray();
            for (const std::vector<int>& block : blocks) {
                writer.StartArray();
                for (int at : block)
                    writer.Int(at);
                writer.EndArray();
            }
            writer.EndArray();
            writer.Key("NumSelectedPoints");
            writer.Int(selected);
            writer.EndObject();
        }
        writer.Key("MoreDataToGet");
        writer.Bool(n >= 1 && next < unsigned(n) - 1);
        writer.Key("PreRecording");
        writer.Bool(preRecording);
        writer.Key("BeginDataIndex");
        writer.Uint(0);
        writer.Key("RunNumber");
        writer.Int(int(GraphRun(mPoints)));
        writer.EndObject();
        writer.EndObject();
        return buffer.GetString();
    }

    int mWidth;
    unsigned mPoints;
    std::unique_ptr<GraphViewModel> mGraph;
    std::string mXAxis, mYAxis, mInterface;
    ZData::IDataBundle2D* mBundle = nullptr;
    rapidjson::Document mParams;
};

GraphFixture& Shape(int width, unsigned points)
{
    static std::map<std::pair<int, unsigned>, GraphFixture*> fixtures;
    GraphFixture*& fixture = fixtures[{width, points}];
    if (!fixture) {
        auto* made = new GraphFixture(width, points);
        OstranaBench::ReleaseAtEnd([made] { delete made; });
        fixture = made;
    }
    return *fixture;
}

constexpr int kNarrow = 1000;
constexpr int kWide = 100000;
constexpr unsigned kFewPoints = 1000;
constexpr unsigned kPoints = 100000;
constexpr unsigned kManyPoints = 10000000;

bool Same(const char* what, GraphFixture& fixture, size_t fewestPoints)
{
    if (!fixture.mBundle)
        return false;
    const std::string ours = fixture.Read();
    const std::string base = fixture.ReadBaseline();
    rapidjson::Document parsed;
    JSONText::Parse(parsed, ours);
    const rapidjson::Value* result = JSONText::FindMember(parsed, "result");
    const rapidjson::Value* xPixels = result ? JSONText::FindMember(*result, "XPixels") : nullptr;
    const size_t points = xPixels && xPixels->IsArray() ? xPixels->Size() : 0;
    const rapidjson::Value* statistics = result ? JSONText::FindMember(*result, "Statistics") : nullptr;
    const bool haveStatistics = statistics && statistics->IsArray() && statistics->Size() == 2
                                && (*statistics)[1].IsArray() && !(*statistics)[1].Empty();
    if (ours == base && points >= fewestPoints && haveStatistics) {
        std::fprintf(stderr, "%s: %zu of %u points put out\n", what, points, fixture.mPoints);
        return true;
    }
    std::fprintf(stderr, "%s: %zu points, statistics %s; replies differ: %s\n--- ours (start) ---\n%.600s\n"
                         "--- baseline (start) ---\n%.600s\n",
                 what, points, haveStatistics ? "present" : "missing", ours == base ? "no" : "yes", ours.c_str(),
                 base.c_str());
    return false;
}

} // namespace

OSTRANA_BENCH_CHECK("the graph's read on a narrow plot and its hand loop write the same reply")
{
    // Most points share a pixel: a few thousand are put out (a thousand of the smallest run).
    return Same("narrow 1e3", Shape(kNarrow, kFewPoints), kFewPoints)
           && Same("narrow 1e5", Shape(kNarrow, kPoints), 1000);
}

OSTRANA_BENCH_CHECK("the graph's read on a wide plot and its hand loop write the same reply")
{
    return Same("wide", Shape(kWide, kPoints), kPoints);
}

namespace {

// The largest run is staged only for the cases that read it, and checked there before any timing.
GraphFixture& Checked(benchmark::State& state, int width, unsigned points)
{
    static std::set<GraphFixture*> checked;
    GraphFixture& fixture = Shape(width, points);
    if (!checked.count(&fixture)) {
        if (!Same("narrow", fixture, 1000))
            state.SkipWithError("the read and its hand loop write different replies");
        checked.insert(&fixture);
    }
    return fixture;
}

// The time of one point read, from the iterations (the whole run each).
void PerPoint(benchmark::State& state, unsigned points)
{
    state.counters["per_point"] = benchmark::Counter(double(state.iterations()) * points,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <int Width, unsigned Points>
void BM_GraphRead_Baseline(benchmark::State& state)
{
    GraphFixture& fixture = Checked(state, Width, Points);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.ReadBaseline());
    PerPoint(state, Points);
}

template <int Width, unsigned Points>
void BM_GraphRead_Ostrana(benchmark::State& state)
{
    GraphFixture& fixture = Checked(state, Width, Points);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.Read());
    PerPoint(state, Points);
}

} // namespace

// The run's size is in the case's name: the narrow read at every size against the values in memory.
BENCHMARK_TEMPLATE(BM_GraphRead_Baseline, kNarrow, kFewPoints)
    ->Name("GraphReadNarrow/1e3/Baseline")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Ostrana, kNarrow, kFewPoints)
    ->Name("GraphReadNarrow/1e3/Ostrana")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Baseline, kNarrow, kPoints)
    ->Name("GraphReadNarrow/Baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Ostrana, kNarrow, kPoints)
    ->Name("GraphReadNarrow/Ostrana")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Baseline, kNarrow, kManyPoints)
    ->Name("GraphReadNarrow/1e7/Baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Ostrana, kNarrow, kManyPoints)
    ->Name("GraphReadNarrow/1e7/Ostrana")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Baseline, kWide, kPoints)->Name("GraphReadWide/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphRead_Ostrana, kWide, kPoints)->Name("GraphReadWide/Ostrana")->Unit(benchmark::kMillisecond);
