// A numeric buffer storage against a plain growing vector: 10 million samples
// appended in batches and singly, then read back in blocks and summed: in
// place through the storage's block read, and copied out a block at a time.
#include "BenchCompare.h"
#include "BenchKernelCounters.h"
#include "BenchStaging.h"

#include "Storage/ZDataCache.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QVector>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Compares how a ZDataCache and a std::vector<double> take in and give back the same numbers, the
// sample indexes 0 to 9,999,999. Benchmarks come in pairs, a Baseline on the vector and an Ostrana
// on the cache, with FillBatches and SumBlocks overloaded for both containers. The append
// benchmarks build and drop a container in every iteration, while the read benchmarks fill one
// before the timed loop. One check compares sizes and sums, the other the growth of anonymous
// memory.
constexpr unsigned kSamples = 10000000;
// The loops step by whole batches and blocks, so kSamples has to stay a multiple of both: 10,000
// batches of 1000, 1000 blocks of 10,000. With a remainder, FillBatches would append more than
// kSamples values.
constexpr unsigned kBatch = 1000;
constexpr unsigned kBlock = 10000;

std::unique_ptr<ZDataCache> NewCache()
{
    UseStagingFolder();
    auto cache = std::make_unique<ZDataCache>(false);
    cache->SetRemoveFileOnDestroy(true);
    cache->Initialize(1000);
    return cache;
}

// (time, value) pairs of one batch, value = sample number.
std::vector<double> Pairs(unsigned first)
{
    std::vector<double> pairs(2 * kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
        // Pair i fills slots 2i and 2i + 1: with first = 0, i = 999 puts 0.999 in slot 1998 and
        // 999 in slot 1999.
        pairs[2 * i] = 0.001 * (first + i);
        pairs[2 * i + 1] = double(first + i);
    }
    return pairs;
}

void FillBatches(ZDataCache& cache)
{
    // One buffer serves all batches. Only the value slots are rewritten; the times stay those of
    // the first batch, which does not matter because neither overload stores them.
    std::vector<double> pairs = Pairs(0);
    for (unsigned first = 0; first < kSamples; first += kBatch) {
        for (unsigned i = 0; i < kBatch; ++i)
            pairs[2 * i + 1] = double(first + i);
        // Starting at slot 1 with a stride of 2 picks the values and passes over the times: the
        // 1000th value is in slot 1999, the last before the end pointer.
        cache.AddRawDataRange(pairs.data() + 1, pairs.data() + 2 * kBatch, int(kBatch), 2, 0);
    }
}

void FillBatches(std::vector<double>& values)
{
    std::vector<double> pairs = Pairs(0);
    for (unsigned first = 0; first < kSamples; first += kBatch) {
        for (unsigned i = 0; i < kBatch; ++i)
            pairs[2 * i + 1] = double(first + i);
        // The values are read back from the pair buffer, so the vector side goes through the same
        // interleaved layout as the storage side. Nothing is reserved beforehand, so reallocations
        // count in the vector's append time.
        for (unsigned i = 0; i < kBatch; ++i)
            values.push_back(pairs[2 * i + 1]);
    }
}

// The storage's block read: the records where they lie, a block of kBlock at a time.
double SumInPlace(const ZDataCache& cache)
{
    double sum = 0;
    auto add = MakeDataBlockSink([&sum](const ZDataBlock& block) {
        block.ForEach([&sum](const ZDataValue& v) { sum += v.GetNumber(); });
        return true;
    });
    for (unsigned first = 0; first < cache.GetDataSize(); first += kBlock) {
        // Set anew in each round, so whatever the call leaves in n cannot carry over to the next
        // block.
        unsigned n = kBlock;
        cache.ReadBlocks(first, n, add);
    }
    return sum;
}

// The copying read: each block into the caller's vector. Both sums add up a
// block on its own first: a running sum kept across the storage's call would
// live outside the floating-point registers and time its moves, not the read.
double SumBlocks(const ZDataCache& cache)
{
    QVector<ZDataValue> block;
    double sum = 0;
    for (unsigned first = 0; first < cache.GetDataSize(); first += kBlock) {
        unsigned n = kBlock;
        cache.GetDataRangeAtIndex(first, n, block);
        double part = 0;
        for (const ZDataValue& v : block)
            part += v.GetNumber();
        sum += part;
    }
    return sum;
}

double SumBlocks(const std::vector<double>& values)
{
    std::vector<double> block(kBlock);
    double sum = 0;
    for (size_t first = 0; first < values.size(); first += kBlock) {
        // Cuts the last block to what is left; copying a full kBlock from a shorter tail would
        // read past the end of values.
        const size_t n = std::min<size_t>(kBlock, values.size() - first);
        std::copy(values.begin() + first, values.begin() + first + n, block.begin());
        double part = 0;
        for (size_t i = 0; i < n; ++i)
            part += block[i];
        sum += part;
    }
    return sum;
}

// Anonymous resident memory of this process (kB), from the kernel's process status.
long RssAnonKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "RssAnon: 1234 kB" loses its 8-character label and the padding, and the text
    // before the next space is the number, here 1234. Without such a line, or if the file cannot
    // be opened, the result is -1.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toLong();
    return -1;
}

// The sum of 0 to n - 1, here 49,999,995,000,000. It and the partial sums are whole numbers below
// 2^53, which a double holds exactly, so the check can compare with == even though the sums group
// the samples differently.
const double kExpectedSum = double(kSamples) * (kSamples - 1) / 2;

} // namespace

OSTRANA_BENCH_CHECK("storage and vector hold the same samples")
{
    auto cache = NewCache();
    FillBatches(*cache);
    std::vector<double> values;
    FillBatches(values);
    const bool ok = cache->GetDataSize() == kSamples && SumBlocks(*cache) == kExpectedSum
        && SumInPlace(*cache) == kExpectedSum && SumBlocks(values) == kExpectedSum;
    if (!ok)
        std::fprintf(stderr, "size %u, sums %.0f %.0f\n", cache->GetDataSize(), SumBlocks(*cache), SumBlocks(values));
    return ok;
}

OSTRANA_BENCH_CHECK("memory: storage in its file, vector on the heap")
{
    long base = RssAnonKb(), peak = base;
    unsigned mapped = 0, used = 0;
    {
        auto cache = NewCache();
        // Only the amount of data matters here, so the same batch is appended again and again
        // without being refilled.
        std::vector<double> pairs = Pairs(0);
        for (unsigned first = 0; first < kSamples; first += kBatch) {
            cache->AddRawDataRange(pairs.data() + 1, pairs.data() + 2 * kBatch, int(kBatch), 2, 0);
            if ((first / kBatch) % 100 == 0)
                peak = std::max(peak, RssAnonKb());
        }
        // The last reading has to come before the closing brace, which destroys the storage.
        peak = std::max(peak, RssAnonKb());
        mapped = cache->GetMappedBytes();
        used = cache->GetUsedBytes();
    }
    const long storageGrowth = peak - base;
    // A new base is taken once the storage is gone, so memory the process still holds from the
    // first half does not count towards the vector.
    base = RssAnonKb();
    long vectorPeak = base;
    {
        std::vector<double> values;
        for (unsigned i = 0; i < kSamples; ++i) {
            values.push_back(double(i));
            if (i % 100000 == 0)
                vectorPeak = std::max(vectorPeak, RssAnonKb());
        }
        vectorPeak = std::max(vectorPeak, RssAnonKb());
    }
    const long vectorGrowth = vectorPeak - base;
    std::printf("RssAnon peak growth: storage %ld kB (mapped %u bytes for %u in use), vector %ld kB\n",
                storageGrowth, mapped, used, vectorGrowth);
    // 2ull widens the product so that doubling used cannot wrap. 80,000,000 bytes are 10 million
    // doubles of 8 bytes. If RssAnonKb fails throughout, each reading is -1, both growths are 0
    // and the last condition fails the check.
    return storageGrowth * 1024 < 16000000 && mapped <= 2ull * used && vectorGrowth * 1024 >= 80000000; // 80 MB
}

static void BatchAppend_Baseline(benchmark::State& state)
{
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state) {
        std::vector<double> values;
        FillBatches(values);
        benchmark::DoNotOptimize(values.data());
    }
    // One iteration counts as 10 million items, so the reported rate is samples per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BatchAppend_Baseline)->Name("BatchAppend/Baseline")->Unit(benchmark::kMillisecond);

static void BatchAppend_Ostrana(benchmark::State& state)
{
    OstranaBench::KernelCounters kernel(state);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        auto cache = NewCache();
        FillBatches(*cache);
        benchmark::DoNotOptimize(cache->GetDataPtr(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BatchAppend_Ostrana)->Name("BatchAppend/Ostrana")->Unit(benchmark::kMillisecond);

static void SingleAppend_Baseline(benchmark::State& state)
{
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state) {
        std::vector<double> values;
        for (unsigned i = 0; i < kSamples; ++i)
            values.push_back(double(i));
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(SingleAppend_Baseline)->Name("SingleAppend/Baseline")->Unit(benchmark::kMillisecond);

static void SingleAppend_Ostrana(benchmark::State& state)
{
    OstranaBench::KernelCounters kernel(state);
    OstranaBench::AllocationCounter allocations(state);
    for (auto _ : state) {
        auto cache = NewCache();
        for (unsigned i = 0; i < kSamples; ++i)
            cache->AddData(ZDataValue(double(i)));
        benchmark::DoNotOptimize(cache->GetDataPtr(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(SingleAppend_Ostrana)->Name("SingleAppend/Ostrana")->Unit(benchmark::kMillisecond);

static void BlockRead_Baseline(benchmark::State& state)
{
    std::vector<double> values;
    FillBatches(values);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumBlocks(values));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BlockRead_Baseline)->Name("BlockRead/Baseline")->Unit(benchmark::kMillisecond);

static void BlockRead_Ostrana(benchmark::State& state)
{
    auto cache = NewCache();
    FillBatches(*cache);
    // The fill is finished before the counters are created and the timed loop begins, so its cost
    // stays out of the read time.
    OstranaBench::AllocationCounter allocations(state);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumInPlace(*cache));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BlockRead_Ostrana)->Name("BlockRead/Ostrana")->Unit(benchmark::kMillisecond);

// The same baseline against the copying read.
static void BlockCopy_Baseline(benchmark::State& state)
{
    std::vector<double> values;
    FillBatches(values);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumBlocks(values));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BlockCopy_Baseline)->Name("BlockCopy/Baseline")->Unit(benchmark::kMillisecond);

static void BlockCopy_Ostrana(benchmark::State& state)
{
    auto cache = NewCache();
    FillBatches(*cache);
    OstranaBench::AllocationCounter allocations(state);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumBlocks(*cache));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BlockCopy_Ostrana)->Name("BlockCopy/Ostrana")->Unit(benchmark::kMillisecond);
