// One run of a compute program on the Lua thread (sandboxed state, count hook
// every 20 instructions, capped allocator, posted and awaited through the
// thread) against the same text in a bare state of the same Lua build; and
// the round trip of one bridge call through the data-engine thread.
#include "BenchCompare.h"

#include "blockcoding/LuaBridge.h"
#include "blockcoding/LuaThread.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "lifecycle/DataEngineController.h"

#include <benchmark/benchmark.h>

#include <lua5.3/lua.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const char kCompute[] = R"(
    local n = 2000000
    local sieve = {}
    for i = 2, n do sieve[i] = true end
    for i = 2, math.floor(math.sqrt(n)) do
        if sieve[i] then
            for j = i * i, n, i do sieve[j] = false end
        end
    end
    local primes = 0
    for i = 2, n do
        if sieve[i] then primes = primes + 1 end
    end
    local sum = 0.0
    for i = 1, 5000000 do sum = sum + math.sin(i) end
    result = primes + sum
)";

const int kBridgeCalls = 20000;

// Sleeps between looks: on one pinned core a spinning caller would take half the Lua thread's time.
void WaitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QThread::usleep(200);
}

// The thread the benchmarks feed, started once.
LuaThread& Thread()
{
    static LuaThread* thread = [] {
        auto* t = new LuaThread;
        t->StartThread();
        WaitUntil([t] { return t->IsStarted(); });
        return t;
    }();
    return *thread;
}

void RunOnThread(const char* program)
{
    LuaThread& thread = Thread();
    thread.Execute(QString::fromUtf8(program));
    WaitUntil([&] { return !thread.IsRunning(); });
}

double BareResult()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    double result = std::nan("");
    if (luaL_dostring(L, kCompute) == LUA_OK && lua_getglobal(L, "result") == LUA_TNUMBER)
        result = lua_tonumber(L, -1);
    lua_close(L);
    return result;
}

OSTRANA_BENCH_CHECK("the sandboxed run computes what the bare state computes")
{
    const double bare = BareResult();
    char check[128];
    std::snprintf(check, sizeof check, "assert(math.abs(result - %.17g) <= 1e-6)", bare);
    RunOnThread(kCompute);
    const int computeError = Thread().GetLastError();
    RunOnThread(check);
    if (computeError != 0 || Thread().GetLastError() != 0 || std::isnan(bare)) {
        std::fprintf(stderr, "bare %.17g, run error %d, check error %d: %s\n", bare, computeError,
                     Thread().GetLastError(), qPrintable(Thread().GetLastErrorString()));
        return false;
    }
    return true;
}

void BM_ComputeRun_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (luaL_dostring(L, kCompute) != LUA_OK)
            state.SkipWithError("the program failed");
        lua_close(L);
    }
}

void BM_ComputeRun_Ostrana(benchmark::State& state)
{
    for (auto _ : state) {
        RunOnThread(kCompute);
        if (Thread().GetLastError() != 0)
            state.SkipWithError("the program failed");
    }
}

// Bridge calls that find no Progna: each is one round trip to the data-engine thread.
void BM_BridgeRoundTrip(benchmark::State& state)
{
    // Started once and stopped after the other fixtures have given their bundles back.
    static const bool started = [] {
        DataEngineController::Start();
        OstranaBench::ReleaseLastAtEnd([] { DataEngineController::Stop(); });
        return true;
    }();
    (void)started;
    char program[160];
    std::snprintf(program, sizeof program,
                  "for i = 1, %d do LuaBridgeSetPrognaLED('{00000000-0000-0000-0000-000000000001}', 0, 0, 1) end",
                  kBridgeCalls);
    for (auto _ : state)
        RunOnThread(program);
    state.counters["per_call"] = benchmark::Counter(double(state.iterations()) * kBridgeCalls,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The CPU column is the whole process's (the Lua thread's run included), which
// a loaded machine does not stretch the way it stretches the real time.
BENCHMARK(BM_ComputeRun_Baseline)->Name("LuaComputeRun/Baseline")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComputeRun_Ostrana)->Name("LuaComputeRun/Ostrana")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BridgeRoundTrip)->Name("LuaBridgeRoundTrip")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
