// Live collection into a sensor's data set against a plain growing vector: 10
// million (time, value) points arrive in batches of 100 through the stream's
// new-data event; the set appends them under its lock and tells one listener
// on each of its two change events per batch.
#include "BenchCompare.h"
#include "BenchKernelCounters.h"
#include "BenchStaging.h"

#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "BenchSensorContainer.h"
#include "Zelka/IDataStreamProvider.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Must be a multiple of kBatch: Deliver always fills whole batches, and the check expects exactly
// kPoints / kBatch events, here 10,000,000 / 100 = 100,000.
constexpr unsigned kPoints = 10000000;
constexpr unsigned kBatch = 100;
constexpr double kInterval = 0.001;
// What a sensor measurement expects at the start of a run; the storage grows from there.
constexpr unsigned kExpectedPoints = 1000;

class Stream : public Zelka::IDataStreamProvider
{
};

// One listener on each change event, as a bundle input and a view would be.
struct Listener : public ZEventHandlerHost
{
    // Keeps the last index from the newest event and counts the events. After a full run the index
    // must be kPoints - 1 = 9,999,999, so a lost, repeated or short final batch shows up in one of
    // the two numbers.
    void OnSet(ZDataSet&, ZData::ZDataChangedEventArgs& args) { setLast = args.mLastIndex, ++setCount; }
    void OnRead(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args) { readLast = args.mLastIndex, ++readCount; }
    quint32 setLast = 0;
    quint32 readLast = 0;
    unsigned setCount = 0;
    unsigned readCount = 0;
};

// The set is handed the addresses of the other three members, so it is declared last: members are
// destroyed in reverse order, and the set goes before the container, stream and listener it points
// to.
struct Collection
{
    BenchSensorContainer container{kInterval};
    Stream stream;
    Listener listener;
    std::unique_ptr<ZDataSet> set;
};

// Builds the collection on the heap, because the set, its subscriptions and the provider link hold
// addresses inside it, which must stay the same when the result is returned to the caller.
std::unique_ptr<Collection> NewCollection()
{
    UseStagingFolder();
    auto c = std::make_unique<Collection>();
    IDataStorage* values =
        ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, kExpectedPoints,
                                                 ZData::MaxMeasurementEpsilon, false, true);
    c->set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::Run, true,
                                        ZData::IndependentVariableType::Time,
                                        ZDataRepository::CreateIntervalDataStorage(kInterval), values, &c->container);
    c->set->DataSetValuesChanged.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZDataSet&, ZData::ZDataChangedEventArgs&>(&c->listener, &Listener::OnSet));
    c->set->DataValuesChanged.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>(&c->listener,
                                                                                            &Listener::OnRead));
    // The listener is subscribed and the stream connected before collecting is switched on, so
    // everything is in place when Collect raises the first event.
    c->set->ConnectToProvider(&c->stream);
    c->set->SetCollectingData(true);
    return c;
}

// The driver's batches: point i at time i x interval with the value i.
template <typename Take>
void Deliver(Take take)
{
    // One buffer serves every batch and is overwritten by the next round, so a taker must have
    // copied what it needs by the time it returns. The second batch, for example, starts at first
    // = 100 and puts time 0.1 and value 100 into batch[0].
    std::vector<ZPointEx<double>> batch(kBatch);
    for (unsigned first = 0; first < kPoints; first += kBatch) {
        for (unsigned i = 0; i < kBatch; ++i)
            batch[i] = ZPointEx<double>(kInterval * (first + i), double(first + i));
        take(batch);
    }
}

void Collect(Collection& c)
{
    Deliver([&c](std::vector<ZPointEx<double>>& batch) {
        // The event arguments get a pointer into the shared batch and its length, not a vector of
        // their own.
        Zelka::ZNewDataEventArgs args(batch.data(), unsigned(batch.size()));
        c.stream.NewData.Raise(c.stream, args);
    });
}

// The points are pushed one at a time with no reserve, so the vector's repeated reallocation and
// copying belong to the measured work, as the set's storage growth does on the other side.
void Collect(std::vector<std::pair<double, double>>& points)
{
    Deliver([&points](std::vector<ZPointEx<double>>& batch) {
        for (const ZPointEx<double>& p : batch)
            points.push_back({p.x, p.y});
    });
}

} // namespace

OSTRANA_BENCH_CHECK("the set and the vector hold the same points and every batch was told")
{
    auto c = NewCollection();
    Collect(*c);
    std::vector<std::pair<double, double>> points;
    Collect(points);
    ZDataSet& set = *c->set;
    // Sizes, overflow count, event counts and last indices are tested first. If one of them is
    // wrong, the loop below does not run and the failure message shows both sums as 0.
    bool ok = set.GetDataSize() == kPoints && points.size() == kPoints && c->container.mOverflows == 0
        && c->listener.setCount == kPoints / kBatch && c->listener.readCount == kPoints / kBatch
        && c->listener.setLast == kPoints - 1 && c->listener.readLast == kPoints - 1;
    double sum = 0;
    double pairSum = 0;
    // Samples every 9973rd point, 1003 in all, from index 0 to 9,992,946. A failed read or a time
    // that is off ends the loop, so the sums printed then cover only the points up to that one.
    for (unsigned i = 0; ok && i < kPoints; i += 9973) {
        ZDataValue time;
        ZDataValue value;
        // Times are compared with a tolerance because the set was given only an interval for its
        // time axis, and its times may round differently from the delivered products.
        ok = set.GetIndependentValueAtIndex(i, time) == ZData::DataError::NoError
            && set.GetDataAtIndex(i, value) == ZData::DataError::NoError
            && std::abs(time.GetNumber() - points[i].first) < 1e-9;
        sum += value.GetNumber();
        pairSum += points[i].second;
    }
    // Exact equality of doubles works here: the values are whole numbers and their sum, about
    // 5.0e9, is far below 2^53, so no addition rounds.
    ok = ok && sum == pairSum;
    if (!ok)
        std::fprintf(stderr, "size %u, told %u/%u up to %u, sums %.0f %.0f\n", set.GetDataSize(),
                     c->listener.setCount, c->listener.readCount, c->listener.readLast, sum, pairSum);
    return ok;
}

static void LiveCollection_Baseline(benchmark::State& state)
{
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state) {
        // A fresh vector in each iteration makes every pass start from zero capacity; its release
        // is timed too.
        std::vector<std::pair<double, double>> points;
        Collect(points);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(LiveCollection_Baseline)->Name("LiveCollection/Baseline")->Unit(benchmark::kMillisecond);

static void LiveCollection_Ostrana(benchmark::State& state)
{
    OstranaBench::AllocationCounter allocations(state);
    OstranaBench::KernelCounters kernel(state);
    for (auto _ : state) {
        // Creating the set, wiring its events and tearing it all down are inside the timed loop,
        // as the vector's construction and release are in the baseline.
        auto c = NewCollection();
        Collect(*c);
        benchmark::DoNotOptimize(c->listener.readLast);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(LiveCollection_Ostrana)->Name("LiveCollection/Ostrana")->Unit(benchmark::kMillisecond);
