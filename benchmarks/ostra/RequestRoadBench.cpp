// One "ping" round trip through the dispatcher (GUI thread parse, pooled
// thread handler, blocking completion back to the GUI thread) against a bare
// Qt round trip doing the same work: the same request parsed on both threads,
// the same pretty reply written, a queued hop out and a blocking queued hop
// back.
#include "BenchCompare.h"
#include "QuietStream.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "request/JSONText.h"
#include "Codecs/RapidJSONHeaders.h"
#include "request/ThreadDispatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const std::string kPing = "{\"id\":\"t1\",\"object\":\"TestHandler\",\"method\":\"ping\",\"params\":{}}";
// Compared as a whole string, so the member order and the four-space indent count as well as the
// values.
const std::string kPingReply = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"t1\",\n    \"result\": \"complete\"\n}";
const int kRoundTrips = 100000;

// The main thread's message queue, BenchMain.cpp's.
_ThreadWithMessageQueueQT& GuiQueue()
{
    return *_ThreadWithMessageQueueQT::GetCurrentThread();
}

using OstranaBench::QuietStdout;

// Holds pointers to the caller's locals, which must outlive the listener and its clones. A clone
// shares the same pointers, so the count is right whichever copy is invoked.
struct Listener : ICallbackWithOutput<std::string>
{
    explicit Listener(std::string* last, long* count) : mLast(last), mCount(count) {}
    void Invoke(std::string reply) override
    {
        *mLast = std::move(reply);
        ++*mCount;
    }
    Listener* Clone() const override { return new Listener(mLast, mCount); }
    std::string* mLast;
    long* mCount;
};

// The dispatcher's road, n round trips; the last reply.
std::string DispatcherRoundTrips(int n, benchmark::State* state)
{
    GuiQueue();
    ThreadDispatcher::Start();
    std::string last;
    long count = 0;
    // The instance is used directly, so Start has to come first; the callback is in place before
    // the first request goes out.
    ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(new Listener(&last, &count));
    for (int i = 0; i < n; ++i) {
        // The check passes no state, so the error is reported only in a benchmark. The break still
        // leads to Stop below.
        if (ThreadDispatcher::DispatchRequest(kPing) != ThreadDispatcherError::None) {
            if (state)
                state->SkipWithError("not dispatched");
            break;
        }
        // Waits until the reply to request i has raised the count to i + 1, so one request is
        // under way at a time. Handling events here is what lets the reply reach this thread, and
        // the wait sleeps instead of spinning.
        while (count <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Stopped while last and count still exist, since the listener writes through pointers to
    // them.
    ThreadDispatcher::Stop();
    return last;
}

// The bare road: one worker thread, a queued call out, a blocking queued call back.
class BareRoad
{
public:
    BareRoad()
    {
        // Calls queued to this object now run on the worker. The other context object stays on the
        // constructing thread, so RoundTrip has to be called from that same thread.
        mWorkerContext.moveToThread(&mWorker);
        mWorker.start();
    }
    ~BareRoad()
    {
        // A QThread must have finished before it is destroyed, so the event loop is told to end
        // and the thread is waited for.
        mWorker.quit();
        mWorker.wait();
    }

    std::string RoundTrip(const std::string& request)
    {
        rapidjson::Document document;
        JSONText::Parse(document, request);
        const std::string id = JSONText::StringMember(document, "id");
        const std::string object = JSONText::StringMember(document, "object");
        // A request without an id or for another object gets an empty reply and never reaches the
        // worker.
        if (id.empty() || object != "TestHandler")
            return std::string();
        bool delivered = false;
        std::string reply;
        // The request is copied into the call, but delivered and reply are references to locals.
        // This holds because the function does not return before delivered is set.
        QMetaObject::invokeMethod(
                &mWorkerContext,
                [this, request, &delivered, &reply] {
                    rapidjson::Document parsed;
                    JSONText::Parse(parsed, request);
                    const std::string requestId = JSONText::StringMember(parsed, "id");
                    const std::string method = JSONText::StringMember(parsed, "method");
                    rapidjson::Document answer;
                    answer.SetObject();
                    answer.AddMember("jsonrpc", "2.0", answer.GetAllocator());
                    answer.AddMember("id", rapidjson::Value(requestId.c_str(), answer.GetAllocator()),
                                     answer.GetAllocator());
                    if (method == "ping")
                        answer.AddMember("result", "complete", answer.GetAllocator());
                    rapidjson::StringBuffer buffer;
                    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
                    answer.Accept(writer);
                    const std::string text = buffer.GetString();
                    // The worker blocks here until the calling thread has run the inner function,
                    // which happens inside the event loop below. Both locals are therefore written
                    // and read on one thread, and a plain bool is enough.
                    QMetaObject::invokeMethod(
                            &mGuiContext,
                            [&delivered, &reply, text] {
                                reply = text;
                                delivered = true;
                            },
                            Qt::BlockingQueuedConnection);
                },
                Qt::QueuedConnection);
        while (!delivered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return reply;
    }

private:
    QThread mWorker;
    QObject mWorkerContext;
    QObject mGuiContext;
};

OSTRANA_BENCH_CHECK("ping round trip replies")
{
    std::string ours;
    {
        // Silences only the dispatcher's part; the destructor at the end of the block ends it
        // before the bare road runs.
        QuietStdout quiet;
        ours = DispatcherRoundTrips(3, nullptr);
    }
    BareRoad bare;
    const std::string base = bare.RoundTrip(kPing);
    if (ours != kPingReply || base != kPingReply) {
        std::fprintf(stderr, "ours:\n%s\nbaseline:\n%s\n", ours.c_str(), base.c_str());
        return false;
    }
    return true;
}

// Each iteration is the whole run of round trips; the counter gives the time
// per request.
void CountRequests(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    // An inverted rate, so it reads as seconds per request: 2 s for 100,000 round trips show as 20
    // microseconds.
    state.counters["per_request"] = benchmark::Counter(static_cast<double>(state.iterations() * kRoundTrips),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PingRoundTrip_Baseline(benchmark::State& state)
{
    // The worker thread is started once, outside the timed loop, while the dispatcher is started
    // and stopped within each iteration. Spread over 100,000 requests, that difference is small.
    BareRoad bare;
    for (auto _ : state)
        for (int i = 0; i < kRoundTrips; ++i)
            benchmark::DoNotOptimize(bare.RoundTrip(kPing));
    CountRequests(state);
}

void BM_PingRoundTrip_Ostrana(benchmark::State& state)
{
    QuietStdout quiet;
    // An empty reply means that no round trip was completed, so the loop ends.
    for (auto _ : state)
        if (DispatcherRoundTrips(kRoundTrips, &state).empty())
            break;
    CountRequests(state);
}

} // namespace

// Wall time is measured because the work is shared between threads and the main thread sleeps
// while it waits; its CPU time alone would miss part of the trip.
BENCHMARK(BM_PingRoundTrip_Baseline)->Name("PingRoundTrip/Baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingRoundTrip_Ostrana)->Name("PingRoundTrip/Ostrana")->UseRealTime()->Unit(benchmark::kMillisecond);
