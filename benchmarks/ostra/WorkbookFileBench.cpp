// A working folder with "main.xml", ten pages and twelve run data files of
// 20,000 values (a user-entered column of the started engine), saved as a
// ".otklab" workbook by the workbook manager against bare minizip zipping
// the same files in the same blocks at the same level on one thread (and
// writing the same "main.xml", and syncing once), then unpacked into the
// working folder's place against bare minizip reading the same entries into
// files. Before any timing the saved workbook is checked to be the bare
// archive byte for byte after its prefix byte. The whole open, with the
// engine's reset and the experiment read, is timed apart. The sizes keep the
// whole program within minutes on one core.
#include "../TorvuDataRepositoryLib/BenchStaging.h"
#include "BenchCompare.h"
#include "QuietStream.h"

#include "Callbacks/ZCallback.h"
#include "DataSets/IDataEdit.h"
#include "Sources/IDataMeasurement.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "workbook/WorkbookManager.h"
#include "lifecycle/DataEngineController.h"
#include "engine/DataEngineHelper.h"

#include <benchmark/benchmark.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 12;
constexpr int kRunValues = 20000;
constexpr int kPages = 10;
// One block size for zipping, unzipping and the check's reading.
constexpr size_t kBlock = 64 * 1024;

// Callers read the variables their work has set as soon as this returns, so they count on the work
// being finished by then. If it cannot be run there is nothing to measure, and the program ends.
void OnEngine(const std::function<void()>& work)
{
    if (!DataEngineController::RunWorkOnDataEngineThread(work))
        std::abort();
}

using OstranaBench::QuietStderr;

struct Setting
{
    Setting()
    {
        // Set before the engine and the manager exist, so that cache paths taken from the
        // environment fall inside the temporary folder.
        setenv("XDG_CACHE_HOME", (root.path() + "/cache").toLocal8Bit().constData(), 1);
        // The main thread's message queue is BenchMain.cpp's.
        DataEngineController::Start();
        // The deferred part of the start runs on the engine's own thread and before the manager
        // and the column are made there.
        OnEngine([] { DataEngineController::DoDeferredStart(); });
        OnEngine([this] {
            manager = new WorkbookManager(QStringLiteral("bench"));
            // Starts from an empty folder, so the files gathered below are those of this setting
            // alone.
            manager->clearWorkingFolder();
            ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                    QStringLiteral("Signal"), QStringLiteral("V"), false, false, ExperimentUID::createUuid());
            // The loop starts at 1 because the new column already has its first run: 11 more make
            // 12.
            for (int run = 1; run < kRuns; ++run)
                DataEngineHelper::CreateNextUEDRun(column->GetID());
            QList<ExperimentUID> sets;
            column->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
            for (int r = 0; r < sets.size(); ++r) {
                ZData::IDataEdit* edit = column->GetDataEdit(sets[r]);
                QVector<ZDataValue> independent;
                QVector<ZDataValue> dependent;
                independent.reserve(kRunValues);
                dependent.reserve(kRunValues);
                for (int i = 0; i < kRunValues; ++i) {
                    independent.append(ZDataValue(i * 0.001));
                    // A sine of amplitude 10, rounded to three decimals and shifted by one radian
                    // per run so that the runs differ. For run 0, index 1 gives sin(0.002) * 10000
                    // = 19.99999, rounded to 20, so 0.02.
                    dependent.append(ZDataValue(std::round(std::sin(i * 0.002 + r) * 10000.0) / 1000.0));
                }
                // Each run is appended as one range, so the engine gets 20,000 pairs in a single
                // call.
                edit->AppendDataRange(independent, dependent);
            }
            for (int page = 0; page < kPages; ++page) {
                const std::string name = "P" + std::to_string(page);
                manager->addWorkbookPage(page, name,
                                         "{\"pageName\": \"" + name + "\", \"items\": [{\"displayType\": \"GRAPH\"}]}",
                                         "<html><body><p>" + name + "</p></body></html>", false, false, "1.0");
            }
            // Comes last, so that the experiment file describes the finished column. Its bytes are
            // read below and become the reference for the bare writer and for the check after
            // unpacking.
            manager->UpdateExperimentXML();
        });
        epub = QString::fromStdString(manager->mWorkbookPath) + "/EPUB";
        QFile xml(epub + "/config/main.xml");
        if (!xml.open(QIODevice::ReadOnly))
            std::abort();
        mainXml = xml.readAll();
        // Hidden files and subfolders are taken in too, because the check expects the workbook to
        // hold exactly as many entries as this list. The byte sum is the basis of the throughput
        // figures.
        for (QDirIterator it(epub, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            files.push_back(path.toStdString());
            bytes += it.fileInfo().size();
        }
        // A directory walk has no fixed order. The bare archive stores its entries in this order,
        // and the byte comparison holds only if the workbook's entries are stored in the same one.
        std::sort(files.begin(), files.end());
        // The archives lie outside the packed folder, so a later save does not pack them and
        // unpacking does not replace them.
        QDir().mkpath(root.path() + "/files");
        product = (root.path() + "/files/lab.otklab").toStdString();
        baseline = (root.path() + "/files/bare.otklab").toStdString();
    }

    QTemporaryDir root{StagedFolderTemplate(QStringLiteral("root"))};
    WorkbookManager* manager = nullptr;
    QString epub;
    QByteArray mainXml;
    std::vector<std::string> files;
    qint64 bytes = 0;
    std::string product;
    std::string baseline;
};

Setting& Shared()
{
    static Setting* setting = [] {
        auto* s = new Setting;
        // The setting stays (its manager belongs to the stopped engine), its folder goes.
        OstranaBench::ReleaseLastAtEnd([s] {
            // The engine stops before the folder goes, so its thread no longer works on files that
            // are being removed.
            DataEngineController::Stop();
            s->root.remove();
        });
        return s;
    }();
    return *setting;
}

// Continues after a partial write until all bytes are out; an error or a write of nothing ends it
// with false. Zero bytes succeed without a call.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Bare minizip: "main.xml" written, every file deflated at level 9 in 64 KB
// blocks, the archive synced once; the entries dated now, or as given.
bool BareZip(const Setting& s, const std::string& archive, const std::vector<tm_unz>* dates = nullptr)
{
    {
        // The same bytes are written again because a save also writes this file, and the baseline
        // has to bear that cost. The file must exist already, as it is opened without O_CREAT, and
        // it is closed before the loop below reads it.
        const int fd = ::open((s.epub + "/config/main.xml").toLocal8Bit().constData(), O_WRONLY | O_TRUNC);
        if (fd < 0 || !WriteAll(fd, s.mainXml.constData(), size_t(s.mainXml.size())))
            return false;
        ::close(fd);
    }
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    std::vector<char> block(kBlock);
    const std::string base = QDir(s.epub).absolutePath().toStdString();
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    bool ok = true;
    // The dates are used by index, so there must be one for each file.
    if (dates && dates->size() != s.files.size())
        return false;
    for (size_t i = 0; i < s.files.size(); ++i) {
        const std::string& path = s.files[i];
        zip_fileinfo info{};
        info.tmz_date.tm_sec = uInt(local.tm_sec);
        info.tmz_date.tm_min = uInt(local.tm_min);
        info.tmz_date.tm_hour = uInt(local.tm_hour);
        info.tmz_date.tm_mday = uInt(local.tm_mday);
        info.tmz_date.tm_mon = uInt(local.tm_mon);
        // The C library counts years from 1900 and the archive's date wants the full year, so 125
        // becomes 2025. The month is counted from 0 in both and is passed on as it is.
        info.tmz_date.tm_year = uInt(local.tm_year + 1900);
        // With the workbook's own dates the entry headers can match too, without which a
        // comparison byte for byte would fail on the time alone.
        if (dates) {
            const tm_unz& date = (*dates)[i];
            info.tmz_date.tm_sec = date.tm_sec;
            info.tmz_date.tm_min = date.tm_min;
            info.tmz_date.tm_hour = date.tm_hour;
            info.tmz_date.tm_mday = date.tm_mday;
            info.tmz_date.tm_mon = date.tm_mon;
            info.tmz_date.tm_year = date.tm_year;
        }
        // Cuts the folder's absolute path off and puts "EPUB" in its place, so the experiment file
        // is stored as "EPUB/config/main.xml".
        const std::string name = "EPUB" + path.substr(base.size());
        // The negative window size asks for raw deflate data without a zlib header, as zip entries
        // need. The last 0 leaves the zip64 fields out, which limits an entry to less than 4 GB.
        if (zipOpenNewFileInZip3_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0)
            != ZIP_OK)
            return false;
        const int fd = ::open(path.c_str(), O_RDONLY);
        for (ssize_t n; fd >= 0 && (n = ::read(fd, block.data(), block.size())) > 0;)
            ok = zipWriteInFileInZip(zip, block.data(), unsigned(n)) == ZIP_OK && ok;
        if (fd >= 0)
            ::close(fd);
        // The call stands before the && so that the entry is closed even after an earlier failure;
        // the other way round it would be skipped. The line after the loop closes the archive in
        // the same way.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    // The sync comes after zipClose, which writes the central directory. It acts on the file and
    // not on the descriptor that wrote it, so a fresh read-only one will do.
    const int fd = ::open(archive.c_str(), O_RDONLY);
    ok = fd >= 0 && ::fsync(fd) == 0 && ok;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Bare minizip: every entry read in 64 KB blocks into a file below folder.
bool BareUnzip(const std::string& archive, const QString& folder)
{
    // Each pass starts without the folder, so it creates its files anew and does not overwrite old
    // ones.
    QDir(folder).removeRecursively();
    // The workbook's prefix byte does not hinder minizip, which looks for the central directory
    // from the end of the file and allows for bytes in front of the archive.
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return false;
    std::vector<char> block(kBlock);
    char name[4096];
    bool ok = true;
    // After the last entry the status is no longer UNZ_OK, which ends the loop; a failed entry
    // ends it through ok.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && ok; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        const QString path = folder + "/" + QString::fromUtf8(name);
        // Entry names contain subfolders, which are made from the path of each file.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // If either opening fails, ok is false, the read loop is passed over and the function
        // returns false.
        ok = fd >= 0 && unzOpenCurrentFile(zip) == UNZ_OK;
        for (int n; ok && (n = unzReadCurrentFile(zip, block.data(), unsigned(block.size()))) > 0;)
            ok = WriteAll(fd, block.data(), size_t(n));
        // Closing an entry that was read to its end also reports a wrong checksum, so damaged data
        // fails here even when each read went well.
        ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
        if (fd >= 0)
            ::close(fd);
    }
    unzClose(zip);
    return ok;
}

// The dates of an archive's entries, in stored order.
std::vector<tm_unz> Dates(const std::string& archive)
{
    // Empty when the archive cannot be opened. BareZip then refuses the list, because its length
    // does not match the number of files.
    std::vector<tm_unz> dates;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return dates;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        dates.push_back(info.tmu_date);
    }
    unzClose(zip);
    return dates;
}

QByteArray Bytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // An unreadable file gives an empty array, which the check rejects because the prefix byte is
    // missing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries of an archive with their bytes.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& archive)
{
    std::vector<std::pair<std::string, std::string>> entries;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return entries;
    char name[4096];
    std::vector<char> block(kBlock);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string bytes;
        unzOpenCurrentFile(zip);
        for (int n; (n = unzReadCurrentFile(zip, block.data(), unsigned(block.size()))) > 0;)
            bytes.append(block.data(), size_t(n));
        unzCloseCurrentFile(zip);
        entries.emplace_back(name, bytes);
    }
    unzClose(zip);
    // Sorted by name, so this comparison looks at names and contents only; the order in the
    // archive is left to the byte comparison.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool SaveWorkbook(const Setting& s)
{
    bool saved = false;
    QuietStderr quiet;
    // The result is set on the engine's thread and read here once OnEngine has returned. The quiet
    // stream covers the whole call.
    OnEngine([&] { saved = s.manager->saveWorkbook(s.product, false, "1.0"); });
    return saved;
}

void MegabytesPerSecond(benchmark::State& state, const Setting& s)
{
    // Counts the unpacked size of the files and not the size of the archive, so the rates of
    // saving and unpacking share one basis.
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}

} // namespace

// Both archives hold the same entries with the same bytes, and the workbook
// after its prefix byte is the bare archive of the same dates byte for byte.
OSTRANA_BENCH_CHECK("WorkbookFile entries")
{
    Setting& s = Shared();
    // The workbook is saved first, because the bare archive takes over its entry dates.
    if (!SaveWorkbook(s))
        return false;
    const std::vector<tm_unz> dates = Dates(s.product);
    if (!BareZip(s, s.baseline, &dates))
        return false;
    const auto product = Entries(s.product);
    const auto baseline = Entries(s.baseline);
    // The count is compared with the file list as well, since two unreadable archives would both
    // give an empty list and look equal.
    if (product.size() != s.files.size() || product != baseline) {
        std::fprintf(stderr, "the archives differ: %zu against %zu entries\n", product.size(), baseline.size());
        return false;
    }
    const QByteArray saved = Bytes(s.product);
    const QByteArray bare = Bytes(s.baseline);
    // The first byte must be 's', and the rest from index 1 on must be the bare archive, so the
    // workbook is exactly one byte longer.
    if (!saved.startsWith('s') || saved.mid(1) != bare) {
        std::fprintf(stderr, "the workbook is not the bare archive byte for byte: %lld against %lld bytes\n",
                     static_cast<long long>(saved.size()), static_cast<long long>(bare.size()));
        return false;
    }
    bool unpacked = false;
    {
        QuietStderr quiet;
        OnEngine([&] { unpacked = s.manager->UnpackWorkbook(s.product); });
    }
    // After unpacking into the working folder, the experiment file must have the bytes it had when
    // the setting was made.
    QFile xml(s.epub + "/config/main.xml");
    return unpacked && xml.open(QIODevice::ReadOnly) && xml.readAll() == s.mainXml;
}

static void BM_Save_Baseline(benchmark::State& state)
{
    Setting& s = Shared();
    for (auto _ : state)
        if (!BareZip(s, s.baseline))
            state.SkipWithError("bare zip failed");
    MegabytesPerSecond(state, s);
}

static void BM_Save_Ostrana(benchmark::State& state)
{
    Setting& s = Shared();
    for (auto _ : state)
        if (!SaveWorkbook(s))
            state.SkipWithError("save failed");
    MegabytesPerSecond(state, s);
}

static void BM_Unpack_Baseline(benchmark::State& state)
{
    Setting& s = Shared();
    const QString folder = s.root.path() + "/bare";
    // Reads the saved workbook and not the bare archive, so both unpack benchmarks work on the
    // same file. It must have been saved before this runs.
    for (auto _ : state)
        if (!BareUnzip(s.product, folder))
            state.SkipWithError("bare unzip failed");
    MegabytesPerSecond(state, s);
}

static void BM_Unpack_Ostrana(benchmark::State& state)
{
    Setting& s = Shared();
    for (auto _ : state) {
        bool unpacked = false;
        QuietStderr quiet;
        // The manager unpacks over its own working folder, on the engine's thread as in the check.
        OnEngine([&] { unpacked = s.manager->UnpackWorkbook(s.product); });
        if (!unpacked)
            state.SkipWithError("unpack failed");
    }
    MegabytesPerSecond(state, s);
}

static void BM_WholeOpen(benchmark::State& state)
{
    Setting& s = Shared();
    for (auto _ : state) {
        bool opened = false;
        QuietStderr quiet;
        // Unlike the unpacking alone, this goes through the manager's full open, so its rate
        // cannot be set against the bare unzip.
        OnEngine([&] { opened = s.manager->openWorkbook(s.product, "1.0"); });
        if (!opened)
            state.SkipWithError("open failed");
    }
    MegabytesPerSecond(state, s);
}

// Wall time is measured because the manager's work runs on the engine's thread, whose CPU time the
// main thread's clock would miss. The fixed iteration counts keep the library from adding trial
// runs.
BENCHMARK(BM_Save_Baseline)->Name("WorkbookSave/Baseline")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save_Ostrana)->Name("WorkbookSave/Ostrana")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unpack_Baseline)->Name("WorkbookUnpack/Baseline")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Unpack_Ostrana)->Name("WorkbookUnpack/Ostrana")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// The whole open spends minutes of one core filling the text cache of the
// runs it reads back: timed once.
BENCHMARK(BM_WholeOpen)->Name("WorkbookOpenWhole")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
