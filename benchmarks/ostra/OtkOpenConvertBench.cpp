// An oldest-format file with one sensor measurement of 1,000,000 values (10
// runs of 100,000 at a fixed interval, in full 32 KB blocks) taken the page's
// road: "open" publishes it as the zipped format (experiment JSON and one CSV
// file per run), and the workbook manager's conversion reads the runs back
// into the repository's storages ("completeOTK2Conversion" without the
// engine's read of the result). The baseline reads the same records from the
// same bytes, writes the same CSV rows (one buffer and one write per run),
// reads them back and appends the same values to the same storages.
#include "../TorvuDataRepositoryLib/BenchStaging.h"
#include "BenchCompare.h"

#include "OTKImportTestAccess.h"
#include "OtkExperimentFixture.h"

#include "Converters/OTK2ExperimentConvert.h"
#include "Enumerations/ZDataKinds.h"
#include "ImportModel/DataSet.h"
#include "RecordFile/ZDataValueImport.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"
#include "System/ZModuleInstance.h"
#include "Values/ZDataValue.h"
#include "import/OTKHandler.h"
#include "workbook/WorkbookManager.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using Otk = OstranaTest::OtkExperimentFixture;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr int kRunValues = 100000;
constexpr double kInterval = 0.001;
// 10 * 100,000 = 1,000,000 values, the divisor of the per-value counters.
constexpr long long kValues = 1LL * kRuns * kRunValues;

// The values have at most seven significant digits, such as 33999.75 for the last of run 9. They
// therefore come back unchanged from CSV text of 15 digits, and the check can compare them
// exactly.
double SensorValue(int run, int i)
{
    return run * 1000.0 + i * 0.25;
}

struct Setting
{
    Setting()
    {
        // Set before the manager is made, so that cache paths taken from the environment lead into
        // the temporary folder.
        setenv("XDG_CACHE_HOME", (root.path() + "/cache").toLocal8Bit().constData(), 1);
        const QString resources = root.path() + "/resources";
        QDir().mkpath(resources + "/Sensors");
        Write(resources + "/Sensors/datasheets.xml", Otk::kCatalogue);
        Write(resources + "/Sensors/DatasheetStrings_enu.txt", Otk::kStrings);
        // The catalogue files are written before the path is set, so nothing can look for them too
        // early.
        ZModuleInstance::SetCommonResourcePath(resources);

        Otk file;
        file.sensors = {Otk::MakeSensor(40, 7, kInterval)};
        Otk::Measurement sensor = Otk::MakeMeasurement("#1", 40, "Temperature", {});
        for (int r = 0; r < kRuns; ++r) {
            std::vector<double> values(kRunValues);
            for (int i = 0; i < kRunValues; ++i)
                values[size_t(i)] = SensorValue(r, i);
            // The runs are numbered from 1 in the file, while the block places are used with run
            // indexes from 0.
            Otk::Run run = Otk::MakeRun(unsigned(r + 1), kInterval, {});
            run.values.blocks = Otk::FullBlocks(values);
            sensor.data->runs.push_back(run);
        }
        file.measurements = {sensor};
        path = root.path() + "/lab.otk";
        // The places filled in here are the hand road's only guide to the value blocks.
        if (!file.Write(path, &places))
            std::abort();

        manager = std::make_unique<WorkbookManager>(QStringLiteral("bench"));
        // A copy of the manager's folder path. Both the "open" handler and Clear use it, so the
        // two roads work on the same place.
        workbook = manager->mWorkbookPath;
        config = QString::fromStdString(workbook) + "/EPUB/config/";
        // It lies beside the workbook folder and not inside it, so Clear does not remove it and
        // the hand road can count on it in each pass.
        handFolder = root.path() + "/hand/";
        QDir().mkpath(handFolder);
    }
    static void Write(const QString& to, const char* text)
    {
        QFile f(to);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
            std::abort();
    }
    // The staging folder the repository's storages keep their files in.
    void Stage() const
    {
        // The order is fixed: the folder exists, then it becomes the staging path, then the
        // subfolders are created in it. This runs before each pass because Clear takes the whole
        // workbook folder away.
        QDir().mkpath(config);
        ZModuleInstance::SetExperimentStagingPath(QDir(config));
        ZModuleInstance::CreateStagingSubDirectories();
    }
    // Removes the staging folder too, so Stage has to run again before new storages are made.
    void Clear() const { QDir(QString::fromStdString(workbook)).removeRecursively(); }

    // Declared first, so it outlives the manager on destruction and its path is ready when the
    // constructor's body starts.
    QTemporaryDir root{StagedFolderTemplate(QStringLiteral("root"))};
    QString path;
    std::string workbook;
    QString config;
    QString handFolder;
    std::vector<Otk::BlockPlace> places;
    std::unique_ptr<WorkbookManager> manager;
};

Setting& Shared()
{
    // Built at the first call and used by the check and both benchmarks, so the file of a million
    // values is written once. ReleaseAtEnd deletes it, not a static destructor.
    static Setting* setting = [] {
        auto* s = new Setting;
        OstranaBench::ReleaseAtEnd([s] { delete s; });
        return s;
    }();
    return *setting;
}

struct RunStorages
{
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
};

// Writes the whole text with one call, as the baseline wants one write per run. A short write
// counts as failure and is not continued; the file is closed in either case.
bool WriteAll(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// The size is found by seeking to the end, and the position is set back before the one read. The
// caller passes the same string for each run, so its memory is reused once it has grown to the
// largest file.
bool ReadAll(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    text.resize(size_t(size));
    const bool ok = ::read(fd, &text[0], text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// The hand loop, with the time spent before the files are written back.
std::vector<RunStorages> HandRoad(const Setting& s, double* publishSeconds = nullptr)
{
    // The buffered storages keep their files in the staging folder.
    s.Stage();
    // Started after staging, so the publish time covers reading the file, decoding it and writing
    // the CSV files.
    const Clock::time_point start = Clock::now();
    QFile file(s.path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray bytes = file.readAll();
    std::vector<std::string> texts(kRuns);
    // 24 bytes a row make 2,400,000 per run. The longest row here, "100000,33999.75" with its line
    // end, takes 16, so the text does not grow while rows are appended.
    for (std::string& text : texts) {
        text.reserve(size_t(kRunValues) * 24);
        text = "X,Y\n";
    }
    // Row numbers start at 1 and carry on from block to block within a run. The first row of run 2
    // is "1,2000".
    std::vector<long long> rows(kRuns, 1);
    for (const Otk::BlockPlace& place : s.places) {
        std::string& text = texts[size_t(place.run)];
        // Offsets count from the start of the file. The decoder takes a non-const pointer, hence
        // the cast; the byte array stays alive for the whole loop.
        auto* block = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())) + place.offset;
        long long position = 0;
        char digits[64];
        // Each item is a 4-byte length and then its bytes. The walk ends when the block has no
        // room for another length.
        while (position + 4 <= place.length) {
            std::uint32_t length;
            std::memcpy(&length, block + position, 4);
            position += 4;
            ZDataValueImport value;
            value.OpenFromBuffer(block + position, int(length));
            position += length;
            // An item without a value becomes a row with 0, so that the row numbers and the later
            // times stay in step with the file.
            const double number = (value.mAttributes & ZDataValueImport::kHasValue) ? value.mValue : 0.0;
            // The 64 characters are enough for any row: up to 19 digits of row number, a comma, at
            // most 22 characters for a double at 15 digits, and the line end. That is why the
            // conversion results are not tested.
            std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, rows[size_t(place.run)]++);
            *r.ptr++ = ',';
            // General format with 15 digits drops trailing zeros, so 1000.0 is written as 1000 and
            // 1000.25 in full.
            r = std::to_chars(r.ptr, digits + sizeof digits, number, std::chars_format::general, 15);
            *r.ptr++ = '\n';
            text.append(digits, r.ptr);
        }
    }
    // All ten files are written before the first is read back, as "open" publishes every run
    // before the conversion begins.
    for (int r = 0; r < kRuns; ++r)
        if (!WriteAll((s.handFolder + QStringLiteral("run_M2_R%1.csv").arg(r)).toStdString(), texts[size_t(r)]))
            std::abort();
    // Adds to the caller's sum, so one variable can gather the time of several passes; the check
    // passes none.
    if (publishSeconds)
        *publishSeconds += std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<RunStorages> runs(kRuns);
    std::string text;
    for (int r = 0; r < kRuns; ++r) {
        RunStorages& run = runs[size_t(r)];
        run.independent.reset(ZDataRepository::CreateIntervalDataStorage(kInterval));
        run.dependent.reset(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 1000,
                                                                     ZData::MaxMeasurementResolution / 10.0, false,
                                                                     false));
        const std::string path = (s.handFolder + QStringLiteral("run_M2_R%1.csv").arg(r)).toStdString();
        // The file is deleted right after it is read, so the hand folder is empty again when the
        // next pass starts.
        if (!ReadAll(path, text))
            std::abort();
        ::unlink(path.c_str());
        const char* p = text.data();
        const char* end = p + text.size();
        // Skips the "X,Y" line. The result is not tested because the writer above begins each text
        // with that line.
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))) + 1;
        long long c = 0;
        // The loop leans on its own writer: each row has a comma and ends with a line end, so both
        // searches find something and p lands exactly on the end after the last row.
        while (p < end) {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
            const char* eol = static_cast<const char*>(std::memchr(comma, '\n', size_t(end - comma)));
            double y = 0.0;
            std::from_chars(comma + 1, eol, y);
            // The X column is passed over and the time is taken from a counter that starts at 0.
            // Row 1 lies at 0.0 and row 251 at 0.25.
            run.independent->AddData(ZDataValue(double(c) * kInterval));
            run.dependent->AddData(ZDataValue(y));
            ++c;
            p = eol + 1;
        }
    }
    return runs;
}

// "open" and the conversion; the shares of each part are added up.
// look, when given, sees the converter after the conversion, before it goes.
bool OstranaRoad(Setting& s, const std::function<bool(OTK2ExperimentConvert&)>& look, double* publishSeconds,
                 double* convertSeconds)
{
    const Clock::time_point start = Clock::now();
    OTKImport handler;
    // The handler is pointed at the manager's folder before "open", because the conversion later
    // looks for the published files there.
    OTKImportTestAccess::SetWorkingFolder(handler, s.workbook);
    rapidjson::Document result;
    handler.open(s.path.toStdString(), "1.0", result);
    // A failed "open" reports itself through an "error" member. The return comes before either sum
    // is touched, so a failed pass adds no time.
    if (result.IsObject() && result.HasMember("error"))
        return false;
    const Clock::time_point published = Clock::now();
    // Staging comes after "open", which may clear the folder, and after the clock reading, so its
    // cost falls into the conversion's share.
    s.Stage();
    bool converted = false;
    if (look) {
        // It reads the published document as it is made.
        OTK2ExperimentConvert converter(s.manager.get(), QStringLiteral("1.0"));
        // look runs only if the conversion succeeded, and while the converter still owns its data
        // sets.
        converted = s.manager->ConvertOTKxExperiment(&converter, "lab.otk") && look(converter);
    } else {
        // The timed passes take this branch, where the manager is given just the name and version
        // and no converter from outside.
        converted = s.manager->ConvertOTK2Experiment("lab.otk", "1.0");
    }
    const Clock::time_point end = Clock::now();
    if (publishSeconds)
        *publishSeconds += std::chrono::duration<double>(published - start).count();
    if (convertSeconds)
        *convertSeconds += std::chrono::duration<double>(end - published).count();
    return converted;
}

bool Equal(IDataStorage* a, IDataStorage* b, const char* what, int run)
{
    // Equal sizes let one index serve both storages. The values must match exactly, and the first
    // mismatch is printed with 17 digits and ends the comparison.
    if (a->GetDataSize() != b->GetDataSize()) {
        std::fprintf(stderr, "%s of run %d: %u values against %u\n", what, run, a->GetDataSize(), b->GetDataSize());
        return false;
    }
    for (unsigned i = 0; i < a->GetDataSize(); ++i) {
        ZDataValue u, v;
        a->GetDataAtIndex(i, u);
        b->GetDataAtIndex(i, v);
        if (u.GetValue() != v.GetValue()) {
            std::fprintf(stderr, "%s of run %d differs at %u: %.17g against %.17g\n", what, run, i, u.GetValue(),
                         v.GetValue());
            return false;
        }
    }
    return true;
}

void Count(benchmark::State& state, long long allocations, double publish, double convert)
{
    const double passes = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["allocs/value"] = double(allocations) / passes / double(kValues);
    // The rate is inverted, so the counter shows seconds per value: a pass of 2 s gives two
    // microseconds.
    state.counters["time/value"] = benchmark::Counter(double(kValues), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
    const double total = publish + convert;
    // The shares are parts of the summed time, so 3 s of publishing and 1 s of converting give
    // 0.75 and 0.25. A caller that passes zeros gets no shares, and the division by zero is
    // avoided.
    if (total > 0.0) {
        state.counters["publish share"] = publish / total;
        state.counters["convert share"] = convert / total;
    }
}

} // namespace

// The converted data sets hold exactly the hand loop's values, and no run file is left.
OSTRANA_BENCH_CHECK("OtkOpenConvert values")
{
    Setting& s = Shared();
    const std::vector<RunStorages> hand = HandRoad(s);
    bool same = true;
    const bool converted = OstranaRoad(
        s,
        [&](OTK2ExperimentConvert& converter) {
            const auto& list = converter.GetMeasurementList();
            // The sensor's measurement is expected at place 2 of three, with one data set per run.
            // Testing this first keeps the loop below from reading a missing set.
            if (list.size() != 3 || !list.at(2) || list.at(2)->GetDataSetCount() != kRuns) {
                std::fprintf(stderr, "unexpected measurements\n");
                return false;
            }
            for (int r = 0; r < kRuns; ++r) {
                auto* set = list.at(2)->GetDataSetAt(r);
                same = same && Equal(set->GetIndependentStorage(), hand[size_t(r)].independent.get(), "time", r)
                       && Equal(set->GetDependentStorage(), hand[size_t(r)].dependent.get(), "value", r);
            }
            // True even when values differ: the difference is kept in same, so the returned flag
            // speaks only for the conversion and the list's shape.
            return true;
        },
        nullptr, nullptr);
    // The conversion must also have removed the published run files from the config folder; one
    // left over fails the check.
    same = converted && same && QDir(s.config).entryList({"run_*.csv"}).isEmpty();
    s.Clear();
    return same;
}

static void OtkOpenConvert_Baseline(benchmark::State& state)
{
    Setting& s = Shared();
    long long allocations = 0;
    double publish = 0.0;
    for (auto _ : state) {
        const long long before = OstranaBench::Allocations();
        std::vector<RunStorages> runs = HandRoad(s, &publish);
        benchmark::DoNotOptimize(runs.data());
        // Taken before the pause, so the release of the storages and the clearing of the folder
        // are not counted.
        allocations += OstranaBench::Allocations() - before;
        state.PauseTiming();
        runs.clear();
        // Its storages' files are not left for the next "open" to remove.
        s.Clear();
        state.ResumeTiming();
    }
    Count(state, allocations, 0.0, 0.0);
}

static void OtkOpenConvert_Ostrana(benchmark::State& state)
{
    Setting& s = Shared();
    long long allocations = 0;
    double publish = 0.0;
    double convert = 0.0;
    for (auto _ : state) {
        const long long before = OstranaBench::Allocations();
        // Without a look function the road goes through the manager's own conversion, and no
        // comparison falls into the timed part.
        if (!OstranaRoad(s, nullptr, &publish, &convert))
            state.SkipWithError("the road failed");
        allocations += OstranaBench::Allocations() - before;
        state.PauseTiming();
        // The next "open" then finds no files of this pass, and its time does not include removing
        // them.
        s.Clear();
        state.ResumeTiming();
    }
    Count(state, allocations, publish, convert);
}

BENCHMARK(OtkOpenConvert_Baseline)->Name("OtkOpenConvert/Baseline")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OtkOpenConvert_Ostrana)->Name("OtkOpenConvert/Ostrana")->Unit(benchmark::kMillisecond)->Iterations(5);
