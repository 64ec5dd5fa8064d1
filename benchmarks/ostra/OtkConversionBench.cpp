// An oldest-format file with one sensor measurement of 1,000,000 values (10
// runs of 100,000 at a fixed interval, in full 32 KB blocks) and 1,000
// user-entered pairs, converted by the workbook manager into "main.xml",
// against a hand loop that reads the file into memory once, walks its value
// blocks where the writer put them, decodes each item and appends the same
// values to the same repository storages.
#include "../TorvuDataRepositoryLib/BenchStaging.h"
#include "BenchCompare.h"

#include "OtkExperimentFixture.h"

#include "Converters/OTKExperimentConvert.h"
#include "Enumerations/ZDataKinds.h"
#include "ImportModel/DataSet.h"
#include "Repository/ZDataRepository.h"
#include "RecordFile/ZDataValueImport.h"
#include "Resources/ZHWResourceInfo.h"
#include "Storage/IDataStorage.h"
#include "System/ZModuleInstance.h"
#include "Values/ZDataValue.h"
#include "workbook/WorkbookManager.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Otk = OstranaTest::OtkExperimentFixture;

constexpr int kRuns = 10;
constexpr int kRunValues = 100000;
constexpr int kPairs = 1000;
constexpr double kInterval = 0.001;
// The total is 10 * 100,000 + 1,000 = 1,001,000. A user-entered pair counts as one value here,
// although the file holds two records for it.
constexpr long long kValues = 1LL * kRuns * kRunValues + kPairs;

// The values are quarters, which a double holds exactly, so the check can compare with == and
// needs no tolerance. Run 9 at index 99,999 gives 9000 + 24999.75 = 33999.75.
double SensorValue(int run, int i)
{
    return run * 1000.0 + i * 0.25;
}

// The folder, the catalogue, the file and the manager, made once.
struct Setting
{
    Setting()
    {
        // Set before the manager is made, so that cache paths taken from the environment fall
        // inside the temporary folder and not in the user's own cache.
        setenv("XDG_CACHE_HOME", (root.path() + "/cache").toLocal8Bit().constData(), 1);
        const QString resources = root.path() + "/resources";
        QDir().mkpath(resources + "/Sensors");
        Write(resources + "/Sensors/datasheets.xml", Otk::kCatalogue);
        Write(resources + "/Sensors/DatasheetStrings_enu.txt", Otk::kStrings);
        // Both catalogue files are on disk before the path is handed over, so they are found
        // whenever the catalogue is read.
        ZModuleInstance::SetCommonResourcePath(resources);

        Otk file;
        file.sensors = {Otk::MakeSensor(40, 7, kInterval)};
        Otk::Measurement sensor = Otk::MakeMeasurement("#1", 40, "Temperature", {});
        for (int r = 0; r < kRuns; ++r) {
            std::vector<double> values(kRunValues);
            for (int i = 0; i < kRunValues; ++i)
                values[size_t(i)] = SensorValue(r, i);
            // The run numbers in the file start at 1 while the loop counts from 0. The run is made
            // without values and gets its blocks on the next line.
            Otk::Run run = Otk::MakeRun(unsigned(r + 1), kInterval, {});
            run.values.blocks = Otk::FullBlocks(values);
            sensor.data->runs.push_back(run);
        }
        // The pairs are laid out flat as x, y, x, y: index 2 appends 2 and then 3.0.
        // HandConversion tells the two apart by the parity of its item counter, so this order must
        // stay.
        std::vector<double> pairs;
        for (int i = 0; i < kPairs; ++i) {
            pairs.push_back(i);
            pairs.push_back(i * 1.5);
        }
        Otk::Measurement entered = Otk::MakeMeasurement("DMVAR#1", 3, "Entered", {});
        Otk::Run run = Otk::MakeRun(1, -1.0, {});
        run.values.blocks = Otk::FullBlocks(pairs);
        entered.data->runs = {run};
        // The order matters: HandConversion takes measurement 0 as the sensor's and any other as
        // the entered pairs.
        file.measurements = {sensor, entered};
        path = root.path() + "/lab.otk";
        // Writing also fills the list of block places, without which the hand loop would have
        // nothing to walk.
        if (!file.Write(path, &places))
            std::abort();

        manager = std::make_unique<WorkbookManager>(QStringLiteral("bench"));
        // The folder comes from the manager, so the manager is made first. The folder must then
        // exist and be set as the staging path before the subfolders are created in it.
        config = QString::fromStdString(manager->mWorkbookPath) + "/EPUB/config/";
        QDir().mkpath(config);
        ZModuleInstance::SetExperimentStagingPath(QDir(config));
        ZModuleInstance::CreateStagingSubDirectories();
    }
    static void Write(const QString& to, const char* text)
    {
        QFile f(to);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
            std::abort();
    }
    // The data files a pass left.
    void Clear() const
    {
        // The folder is put back empty because the constructor creates the staging subfolders just
        // once, and the next pass needs this one again.
        QDir(config + "data").removeRecursively();
        QDir(config).mkdir("data");
    }

    // Declared first, so it is made before the constructor's body uses its path and destroyed
    // last, after the manager whose files may lie below it.
    QTemporaryDir root{StagedFolderTemplate(QStringLiteral("root"))};
    QString path;
    QString config;
    std::vector<Otk::BlockPlace> places;
    std::unique_ptr<WorkbookManager> manager;
};

Setting& Shared()
{
    // The setting is built at the first call and shared by the check and both benchmarks. It is
    // deleted through ReleaseAtEnd and not by a static destructor, so its end comes at a point the
    // benchmark program chooses.
    static Setting* setting = [] {
        auto* s = new Setting;
        OstranaBench::ReleaseAtEnd([s] { delete s; });
        return s;
    }();
    return *setting;
}

IDataStorage* Buffer(ZData::BufferStorageType::Enum type)
{
    // The caller owns the returned storage; each call here hands it straight to a unique_ptr.
    return ZDataRepository::CreateBufferDataStorage(type, 1000, ZData::MaxMeasurementResolution / 10.0, false, false);
}

// One run's storages, as the import model makes them.
struct RunStorages
{
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
};

// The hand loop: the file in memory once, the value blocks at their places.
std::vector<RunStorages> HandConversion(const Setting& s)
{
    QFile file(s.path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray bytes = file.readAll();
    // Slots 0 to 9 are the sensor's runs and slot 10 holds the entered pairs, hence the one extra
    // element.
    std::vector<RunStorages> runs(kRuns + 1);
    for (int r = 0; r < kRuns; ++r) {
        runs[size_t(r)].independent.reset(ZDataRepository::CreateIntervalDataStorage(kInterval));
        runs[size_t(r)].dependent.reset(Buffer(ZData::BufferStorageType::Numeric));
    }
    runs[kRuns].independent.reset(Buffer(ZData::BufferStorageType::Numeric));
    runs[kRuns].dependent.reset(Buffer(ZData::BufferStorageType::String));

    // One counter per slot, kept across blocks, because a run of 100,000 values spreads over many
    // 32 KB blocks. Restarting it at each block would restart the run's times at zero.
    std::vector<long long> counters(kRuns + 1, 0);
    // Kept outside the block loop as well, since the x of a pair may end one block and its y begin
    // the next.
    double x = 0.0;
    for (const Otk::BlockPlace& place : s.places) {
        const size_t r = place.measurement == 0 ? size_t(place.run) : size_t(kRuns);
        RunStorages& run = runs[r];
        // The offset counts from the start of the file. The cast is there because the decoder
        // takes a non-const pointer, and the bytes have to stay alive as long as the pointer is
        // used.
        auto* block = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())) + place.offset;
        long long position = 0;
        // Each item is a 4-byte length followed by that many bytes, so a length of 12 moves the
        // position on by 16. Fewer than 4 bytes left in a block cannot hold another length and end
        // the walk.
        while (position + 4 <= place.length) {
            std::uint32_t length;
            // Copied and not read through a cast pointer, because items of varying length leave
            // the next length field at an unaligned address.
            std::memcpy(&length, block + position, 4);
            position += 4;
            ZDataValueImport value;
            value.OpenFromBuffer(block + position, int(length));
            position += length;
            // An item without a value still counts, as 0.0. Leaving it out would shift the later
            // times of a sensor run, or swap x and y in the pairs.
            const double number = (value.mAttributes & ZDataValueImport::kHasValue) ? value.mValue : 0.0;
            long long& c = counters[r];
            if (r < size_t(kRuns)) {
                // The time is computed from the item's index and not read from the file: item 250
                // lies at 0.25.
                run.independent->AddData(ZDataValue(double(c) * kInterval));
                run.dependent->AddData(ZDataValue(number));
            } else if (c % 2 == 0) {
                // An even item is an x and is only remembered; the odd item after it appends both
                // halves, so the two storages keep equal lengths.
                x = number;
            } else {
                run.independent->AddData(ZDataValue(x));
                run.dependent->AddData(ZDataValue(number));
            }
            ++c;
        }
    }
    return runs;
}

bool Equal(IDataStorage* a, IDataStorage* b, const char* what, int run)
{
    // The sizes are compared first, so the loop can index both storages with one counter. Only the
    // first difference is printed, with 17 digits, enough to show two unequal doubles apart.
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

} // namespace

// The converter's data sets hold exactly the hand loop's values.
OSTRANA_BENCH_CHECK("OtkConversion values")
{
    Setting& s = Shared();
    const std::vector<RunStorages> hand = HandConversion(s);
    bool same = true;
    {
        rapidjson::Document pages;
        // The import steps are called one by one here, and not through the manager as in the timed
        // loop, so that the converter stays alive and its measurement list can be read. It goes at
        // the end of this block, before the data folder is cleared.
        OTKExperimentConvert converter(s.manager.get(), QStringLiteral("1.0"), pages);
        if (!converter.PrepareForConversion(s.path))
            return false;
        QDomDocument document;
        QDomElement root = document.createElement("OstraExperiment");
        document.appendChild(root);
        for (const char* tag : {"Header", "Hardware", "DataRepository"}) {
            QDomElement section = document.createElement(tag);
            root.appendChild(section);
            if (std::strcmp(tag, "Header") == 0)
                converter.ImportHeader(section);
            else if (std::strcmp(tag, "Hardware") == 0)
                converter.ImportHardware(section);
            else
                converter.ImportDataRepository(section);
        }
        const auto& list = converter.GetMeasurementList();
        // The shape is tested before any data set is touched: the sensor's measurement at place 2
        // with ten sets, the entered one at place 3 with one.
        if (list.size() != 4 || list.at(2)->GetDataSetCount() != kRuns || list.at(3)->GetDataSetCount() != 1) {
            std::fprintf(stderr, "unexpected measurements\n");
            return false;
        }
        for (int r = 0; r <= kRuns; ++r) {
            auto* set = r < kRuns ? list.at(2)->GetDataSetAt(r) : list.at(3)->GetDataSetAt(0);
            // Once a comparison has failed, the && skips the rest, so the log names one difference
            // and not one per run.
            same = same && Equal(set->GetIndependentStorage(), hand[size_t(r)].independent.get(), "time", r)
                && Equal(set->GetDependentStorage(), hand[size_t(r)].dependent.get(), "value", r);
        }
        ZDataValue last;
        // This compares the hand loop with the formula itself, 33999.75 for the last value.
        // Without it, two roads that were wrong in the same way would pass.
        hand[kRuns - 1].dependent->GetDataAtIndex(kRunValues - 1, last);
        same = same && last.GetValue() == SensorValue(kRuns - 1, kRunValues - 1);
    }
    s.Clear();
    return same;
}

// Time per value, and the allocations of the timed part per pass and per value.
void Count(benchmark::State& state, long long allocations)
{
    // Guards the divisions below when no iteration has run.
    const double passes = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["allocs"] = double(allocations) / passes;
    state.counters["allocs/value"] = double(allocations) / passes / double(kValues);
    // The library multiplies the value count by the iterations, divides by the time and inverts
    // the result, which gives seconds per value: a pass of 1.001 s shows as one microsecond.
    state.counters["time/value"] = benchmark::Counter(double(kValues), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}

static void OtkConversion_Baseline(benchmark::State& state)
{
    Setting& s = Shared();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = OstranaBench::Allocations();
        std::vector<RunStorages> runs = HandConversion(s);
        benchmark::DoNotOptimize(runs.data());
        // Read before the timer pauses, so allocations made by the clean-up stay out of the count.
        allocations += OstranaBench::Allocations() - before;
        state.PauseTiming();
        // The storages are released before their folder is removed, both outside the timed part.
        runs.clear();
        s.Clear();
        state.ResumeTiming();
    }
    Count(state, allocations);
}

static void OtkConversion_Ostrana(benchmark::State& state)
{
    Setting& s = Shared();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = OstranaBench::Allocations();
        rapidjson::Document pages;
        // The manager makes its own converter here, so this pass covers the whole conversion and
        // not just the steps the check calls.
        if (!s.manager->ConvertOTKExperiment(s.path.toStdString(), "1.0", pages))
            state.SkipWithError("the conversion failed");
        allocations += OstranaBench::Allocations() - before;
        state.PauseTiming();
        s.Clear();
        state.ResumeTiming();
    }
    Count(state, allocations);
}

BENCHMARK(OtkConversion_Baseline)->Name("OtkConversion/Baseline")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OtkConversion_Ostrana)->Name("OtkConversion/Ostrana")->Unit(benchmark::kMillisecond)->Iterations(5);
