// 100,000 texts typed into a text column one row at a time, appended to the
// column's data set (index rows, a text storage), against a QStringList append
// of the same texts plus the same record bytes written to a file once.
#include "BenchCompare.h"
#include "BenchKernelCounters.h"
#include "BenchStaging.h"

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Storage/ZStringCache.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kTexts = 100000;

const QStringList& Texts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (int i = 0; i < kTexts; ++i)
            list.append(QStringLiteral("Sample %1").arg(i));
        return list;
    }();
    return texts;
}

struct TextColumn
{
    TextColumn()
    {
        UseStagingFolder();
        mTexts = static_cast<ZStringCache*>(ZDataRepository::CreateBufferDataStorage(
            ZData::BufferStorageType::String, 1000, ZData::MaxMeasurementEpsilon, false, true));
        mSet = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::Run, false,
                                          ZData::IndependentVariableType::Index,
                                          ZDataRepository::CreateIndexDataStorage(), mTexts, nullptr);
    }
    // Every text as the next row.
    void Type()
    {
        const QStringList& texts = Texts();
        for (int i = 0; i < kTexts; ++i)
            mSet->AppendDataValue(ZDataValue(double(i)), ZStringValue(texts[i]));
    }

    ZStringCache* mTexts = nullptr;
    std::unique_ptr<ZDataSet> mSet;
};

// The records the column's file holds: state word, byte length, UTF-16 text.
QByteArray Records(const QStringList& texts)
{
    QByteArray bytes;
    for (const QString& text : texts) {
        const int at = bytes.size();
        bytes.resize(at + 8 + 2 * text.size());
        ZStringValue(text).StoreValueInBuffer(reinterpret_cast<unsigned char*>(bytes.data()) + at);
    }
    return bytes;
}

// The baseline's file lies beside the storages' files, on the same file system.
struct BaselineFiles
{
    BaselineFiles()
    {
        UseStagingFolder();
        path = ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingRoot).filePath("texts.bin");
    }
    QString path;
};

BaselineFiles& Files()
{
    static BaselineFiles files;
    return files;
}

// The plain form: the list, then its bytes written in one call.
int Baseline()
{
    QStringList list;
    const QStringList& texts = Texts();
    for (int i = 0; i < kTexts; ++i)
        list.append(QString(texts[i]));
    QFile file(Files().path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(Records(list));
    return list.size();
}

QByteArray FileStart(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

OSTRANA_BENCH_CHECK("the text column holds every text and its file the list's bytes")
{
    TextColumn column;
    column.Type();
    Baseline();
    const QByteArray expected = FileStart(Files().path, 1 << 30);
    const QByteArray stored = FileStart(column.mTexts->GetCacheTempFileName(), column.mTexts->GetUsedBytes());
    bool ok = column.mSet->GetDataSize() == unsigned(kTexts) && stored == expected;
    for (int i : {0, 1, 4999, kTexts - 1}) {
        ZStringValue text;
        ok = ok && column.mSet->GetDataAtIndex(unsigned(i), text) == ZData::DataError::NoError
            && text.GetText() == Texts()[i];
    }
    if (!ok)
        std::fprintf(stderr, "rows %u, file %d bytes against %d\n", column.mSet->GetDataSize(), stored.size(),
                     expected.size());
    return ok;
}

static void TextColumnAppend_Baseline(benchmark::State& state)
{
    Texts();
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(Baseline());
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(TextColumnAppend_Baseline)->Name("TextColumnAppend/Baseline")->Unit(benchmark::kMillisecond);

static void TextColumnAppend_Ostrana(benchmark::State& state)
{
    Texts();
    OstranaBench::AllocationCounter allocations(state);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state) {
        TextColumn column;
        column.Type();
        benchmark::DoNotOptimize(column.mSet->GetDataSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexts);
}
BENCHMARK(TextColumnAppend_Ostrana)->Name("TextColumnAppend/Ostrana")->Unit(benchmark::kMillisecond);
