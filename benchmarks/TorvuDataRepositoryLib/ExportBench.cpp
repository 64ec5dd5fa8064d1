// CSV export of one run (time and two sensor measurements, 1,000,000 rows) by
// ExportAllDataToFile, bundles, alignment and writing included, against a
// plain fprintf loop that writes the same text to a file in the same folder.
// The split between alignment and writing comes from the export's own
// progress events (alignment ends where the row stage starts).
#include "BenchCompare.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"

#include "DataSets/ZDataSet.h"
#include "Export/ZDataExport.h"
#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZTimeMeasurement.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kRows = 1000000;
constexpr double kInterval = 0.01;
// A run number of its own: the other benchmarks' sources share the repository.
constexpr unsigned kRunNumber = 91;

// A sensor measurement over time whose one run set holds value = scale * t at every sample time.
class ExportSource : public BenchTimeRunSource
{
public:
    ExportSource(const QString& name, const ExperimentUID& run, double scale)
    {
        mLongName = name;
        QVector<ZDataValue> x(static_cast<int>(kRows));
        QVector<ZDataValue> y(static_cast<int>(kRows));
        for (unsigned i = 0; i < kRows; ++i) {
            x[int(i)] = ZDataValue(kInterval * i);
            y[int(i)] = ZDataValue(scale * kInterval * i);
        }
        AddRunSet(run, kRunNumber, x, y)->SetName(QStringLiteral("Run 1"));
    }
};

// Times the stages of one export from its progress events.
class StageClock : public ZEventHandlerHost
{
public:
    explicit StageClock(ZDataExport& exporter)
    {
        exporter.ExportProgressChangedEvent.Subscribe(
            ZOneArgDelegate<StageClock, StageClock, ZData::ZExportProgressEventArgs&>(this, &StageClock::OnProgress));
        mClock.start();
    }
    void OnProgress(ZData::ZExportProgressEventArgs& args)
    {
        using Progress = ZData::ZExportProgressEventArgs;
        if (args.mStage == Progress::Rows && args.mKind == Progress::Start)
            mAligned = mClock.nsecsElapsed();
    }
    QElapsedTimer mClock;
    qint64 mAligned = 0;
};

struct ExportFixture
{
    ExportFixture()
    {
        UseStagingFolder();
        ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(QStringLiteral("."));
        ZNumberFormatter::UpdateCurrentDecimalPoint();
        ZDataRepository& repository = StagedRepository();
        const ExperimentUID run(QUuid::createUuid());
        repository.PrepareNewRunParameters(run, kRunNumber, QStringLiteral("Run 1"));
        mFirst = new ExportSource(QStringLiteral("Position"), run, 2.0);
        mSecond = new ExportSource(QStringLiteral("Velocity"), run, 3.0);
        // Three decimals everywhere; the date and time axis is not shown.
        ZNumberFormatter formatter;
        formatter.SetNumericOutputFormatMode(1);
        formatter.SetFixedPrecision(3);
        mFirst->SetNumberFormatter(formatter);
        mSecond->SetNumberFormatter(formatter);
        repository.GetMasterTimeMeasurement()->SetNumberFormatter(formatter);
        repository.GetMasterDateTimeMeasurement()->SetVisible(false);
        repository.AddDataSource(mFirst);
        repository.AddDataSource(mSecond);
        // The time axis takes the sample times of both.
        repository.AddIndpendentMeasurementAssociation(mFirst->GetDataToken());
        repository.AddIndpendentMeasurementAssociation(mSecond->GetDataToken());
        // The exported files lie in the staging folder, which goes however the program ends.
        const QDir folder = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingRoot);
        mExportPath = folder.filePath("export.csv");
        mBaselinePath = folder.filePath("baseline.csv");
    }

    bool Export(qint64* aligned = nullptr, qint64* total = nullptr)
    {
        ZDataExport exporter;
        StageClock clock(exporter);
        const bool ok = exporter.ExportAllDataToFile(mExportPath, ZData::ZAlignmentMode::Time_Interleaved);
        if (aligned)
            *aligned = clock.mAligned;
        if (total)
            *total = clock.mClock.nsecsElapsed();
        return ok;
    }

    // The same text: the header line as the export wrote it, then every row's time and values.
    void Baseline()
    {
        FILE* out = std::fopen(mBaselinePath.toLocal8Bit().constData(), "w");
        if (!out)
            return;
        std::fputs(mHeader.constData(), out);
        for (unsigned i = 0; i < kRows; ++i) {
            const double t = kInterval * i;
            std::fprintf(out, mRowFormat.constData(), t, 2.0 * t, 3.0 * t);
        }
        std::fclose(out);
    }

    ExportSource* mFirst = nullptr;
    ExportSource* mSecond = nullptr;
    QString mExportPath;
    QString mBaselinePath;
    QByteArray mHeader;
    QByteArray mRowFormat = "%.3f,%.3f,%.3f\n";
};

ExportFixture& Fixture()
{
    static ExportFixture fixture;
    return fixture;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

OSTRANA_BENCH_CHECK("the export and the fprintf loop write the same file")
{
    ExportFixture& fixture = Fixture();
    if (!fixture.Export()) {
        std::fprintf(stderr, "export failed\n");
        return false;
    }
    const QByteArray exported = ReadAll(fixture.mExportPath);
    const int headerEnd = exported.indexOf('\n');
    fixture.mHeader = exported.left(headerEnd + 1);
    fixture.Baseline();
    const QByteArray baseline = ReadAll(fixture.mBaselinePath);
    if (exported != baseline) {
        int at = 0;
        while (at < exported.size() && at < baseline.size() && exported[at] == baseline[at])
            ++at;
        std::fprintf(stderr, "files differ at byte %d: export \"%s\" baseline \"%s\"\n", at,
                     exported.mid(std::max(0, at - 40), 80).constData(),
                     baseline.mid(std::max(0, at - 40), 80).constData());
        return false;
    }
    return true;
}

namespace {

void Baseline(benchmark::State& state)
{
    ExportFixture& fixture = Fixture();
    for (auto _ : state)
        fixture.Baseline();
}

void Ostrana(benchmark::State& state)
{
    ExportFixture& fixture = Fixture();
    qint64 aligned = 0;
    qint64 total = 0;
    qint64 alignedSum = 0;
    qint64 totalSum = 0;
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        fixture.Export(&aligned, &total);
        alignedSum += aligned;
        totalSum += total;
    }
    // The share of the time spent before the first row is written (bundles and alignment).
    state.counters["align_share"] = totalSum > 0 ? double(alignedSum) / double(totalSum) : 0.0;
    state.counters["align_ms"] = benchmark::Counter(double(alignedSum) / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["write_ms"]
        = benchmark::Counter(double(totalSum - alignedSum) / 1e6, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(Baseline)->Name("ExportCSV/Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(Ostrana)->Name("ExportCSV/Ostrana")->Unit(benchmark::kMillisecond);
