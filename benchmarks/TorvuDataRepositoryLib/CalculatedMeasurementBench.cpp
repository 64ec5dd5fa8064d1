// "y = 2*sin([X])+[X]^2" (radians) computed by a calculated measurement over
// one run of 1,000,000 recorded points of X, x_i = 0.001·i on a regular time
// axis, beside muparser's per-point Eval() of "2*sin(x)+x^2", its bulk
// Eval(results, n) with x bound to the inputs, and a hand loop
// over the same std::vector<double>. The calculation is timed on the
// data-engine thread from its bundle's report of the appended range until the
// calculated data set holds every value; each iteration computes a fresh data
// set (a new run of X).
#include "BenchCompare.h"
#include "BenchRunSource.h"
#include "BenchStaging.h"
#include "SinSquareBaselines.h"

#include "Bundles/IDataBundle.h"
#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Repository/ZDataRepository.h"
#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kPoints = 1000000;
constexpr double kStep = 0.001;
// No single iteration waits longer for the workers.
constexpr qint64 kPatienceMs = 60000;

const std::vector<double>& Inputs()
{
    static const std::vector<double> xs = [] {
        std::vector<double> v(kPoints);
        for (unsigned i = 0; i < kPoints; ++i)
            v[i] = kStep * double(i);
        return v;
    }();
    return xs;
}

// The run source X, the calculator over the repository and the calculation y that reads X.
class CalculatedRun : public ZEventHandlerHost
{
public:
    CalculatedRun()
    {
        ZDataRepository& repository = StagedRepository();
        // The workers answer through this thread's message queue (BenchMain.cpp's).
        ZThreadMessengerManager::GetInstance();
        mSource = new BenchTimeRunSource;
        mSource->SetLongName(QStringLiteral("X"));
        repository.AddDataSource(mSource);
        ZCalcManager::Start();
        // The data engine resets the manager after its start, as here.
        ZCalcManager::Instance()->Reset();
        ZCalcParser* parser = ZCalcManager::Instance()->GetCalcParserObject();
        parser->ClearParseState();
        parser->ParseFromString(QStringLiteral("y = 2*sin([X])+[X]^2"), false);
        parser->SaveExpressionToContainer(ZCalcParserLib::ScopeCalculation, -1, false, ExperimentUID(), nullptr);
        ZCalcScopeContainer* container = parser->GetCalculationScopeContainer(ZCalcParserLib::ScopeCalculation);
        ZCalcScopedExpression* y = container ? container->GetScopedExpression(0) : nullptr;
        if (y)
            mCalculation = dynamic_cast<ZCalculationMeasurement*>(repository.FindDataSource(y->GetDataSourceID()));
        const std::vector<double>& xs = Inputs();
        mTimes.reserve(int(kPoints));
        mValues.reserve(int(kPoints));
        for (unsigned i = 0; i < kPoints; ++i) {
            mTimes.append(ZDataValue(kStep * double(i)));
            mValues.append(ZDataValue(xs[i]));
        }
    }

    bool Ready() const { return mCalculation != nullptr; }

    // A new empty run of X: the calculation makes its data set and bundle for it.
    ZDataSet* NewRun()
    {
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        QVector<ZDataValue> none;
        mRun = mSource->AddRunSet(run, ++mRunNumber, none, none);
        mCalculation->RecomputeCalculations(false);
        ZDataSet* computed = mCalculation->GetDataSet(run);
        ZData::IDataBundlenD* bundle = computed ? mCalculation->GetDataBundle(run) : nullptr;
        if (bundle) {
            auto* plain = dynamic_cast<ZData::IDataBundle*>(bundle);
            if (plain)
                plain->BundleDataChangedEvent.Subscribe(
                    ZTwoArgDelegate<CalculatedRun, CalculatedRun, ZData::IDataBundle&,
                                    ZData::ZBundleDataChangedEventArgs&>(this, &CalculatedRun::OnReport));
        }
        return computed;
    }

    // Appends the run's points and waits until the calculated set holds them all; the seconds from the
    // bundle's report to the last value, negative when the set never filled.
    double Compute(ZDataSet* computed)
    {
        mReported = false;
        QVector<ZDataValue> times = mTimes;
        QVector<ZDataValue> values = mValues;
        // The wait sleeps until an event comes, as the data engine's own loop does: polling would take
        // the pinned core from the workers. The timer's ticks bound each wait.
        QTimer tick;
        tick.start(20);
        mRun->_AppendDataRange(times, values, true);
        QElapsedTimer patience;
        patience.start();
        while (computed->GetDataSize() < kPoints && patience.elapsed() < kPatienceMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (computed->GetDataSize() < kPoints || !mReported)
            return -1.0;
        const auto filled = std::chrono::steady_clock::now();
        mTimedAllocations = OstranaBench::Allocations() - mReportAllocations;
        return std::chrono::duration<double>(filled - mReport).count();
    }

    // The run and its calculated set go again.
    void Drop(ZDataSet* computed)
    {
        if (mRun)
            mSource->DeleteDataSet(mRun->GetSetID(), false);
        mRun = nullptr;
        (void)computed;
    }

    ZCalculationMeasurement* Calculation() const { return mCalculation; }
    // The allocations of every thread from the bundle's report until the set was full.
    long long TimedAllocations() const { return mTimedAllocations; }

private:
    void OnReport(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
    {
        if (mReported)
            return;
        mReported = true;
        mReportAllocations = OstranaBench::Allocations();
        mReport = std::chrono::steady_clock::now();
    }

    BenchTimeRunSource* mSource = nullptr;
    ZCalculationMeasurement* mCalculation = nullptr;
    ZDataSet* mRun = nullptr;
    unsigned mRunNumber = 0;
    QVector<ZDataValue> mTimes;
    QVector<ZDataValue> mValues;
    bool mReported = false;
    std::chrono::steady_clock::time_point mReport;
    long long mReportAllocations = 0;
    long long mTimedAllocations = 0;
};

CalculatedRun& Fixture()
{
    static CalculatedRun run;
    return run;
}

void EvaluateMuparser(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByMuparser(Inputs(), out);
}

void EvaluateMuparserBulk(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByMuparserBulk(Inputs(), out);
}

void EvaluateByHand(std::vector<double>& out)
{
    OstranaBench::TwoSinXPlusXSquaredByHand(Inputs(), out);
}

bool Agrees(const char* what, const std::vector<double>& ours, const std::vector<double>& base)
{
    for (unsigned i = 0; i < kPoints; ++i) {
        const double scale = std::max(std::fabs(base[i]), 1e-300);
        if (!(std::fabs(ours[i] - base[i]) <= 1e-12 * scale)) {
            std::fprintf(stderr, "%s: point %u gives %.17g, baseline %.17g\n", what, i, ours[i], base[i]);
            return false;
        }
    }
    return true;
}

// The calculated values of one fresh run.
bool ComputeOnce(std::vector<double>& out)
{
    CalculatedRun& run = Fixture();
    if (!run.Ready()) {
        std::fprintf(stderr, "the calculation y was not created\n");
        return false;
    }
    ZDataSet* computed = run.NewRun();
    if (!computed) {
        std::fprintf(stderr, "the calculation made no data set for the run\n");
        return false;
    }
    const bool filled = run.Compute(computed) >= 0.0;
    for (unsigned i = 0; filled && i < kPoints; ++i) {
        ZDataValue value;
        computed->GetDataAtIndex(i, value);
        out[i] = value.GetValue();
    }
    run.Drop(computed);
    if (!filled)
        std::fprintf(stderr, "the calculated data set did not fill\n");
    return filled;
}

} // namespace

OSTRANA_BENCH_CHECK("CalculatedRun2SinXPlusX2 agrees with muparser, its bulk mode and the hand loop")
{
    std::vector<double> ours(kPoints), muparser(kPoints), bulk(kPoints), hand(kPoints);
    if (!ComputeOnce(ours))
        return false;
    EvaluateMuparser(muparser);
    EvaluateMuparserBulk(bulk);
    EvaluateByHand(hand);
    return Agrees("muparser", ours, muparser) && Agrees("muparser bulk", ours, bulk) && Agrees("hand loop", ours, hand);
}

namespace {

constexpr auto TimeBaseline = OstranaBench::TimeVectorFill<kPoints>;

void RunCalculation(benchmark::State& state)
{
    CalculatedRun& run = Fixture();
    long long allocations = 0;
    for (auto _ : state) {
        ZDataSet* computed = run.Ready() ? run.NewRun() : nullptr;
        const double seconds = computed ? run.Compute(computed) : -1.0;
        run.Drop(computed);
        if (seconds < 0.0) {
            state.SkipWithError("the calculated data set did not fill");
            break;
        }
        state.SetIterationTime(seconds);
        allocations += run.TimedAllocations();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    // Counted over the timed part of each iteration only.
    state.counters["allocs"] = double(allocations) / double(state.iterations() > 0 ? state.iterations() : 1);
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsMuparser/Baseline", TimeBaseline, EvaluateMuparser)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsMuparser/Ostrana", RunCalculation)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsMuparserBulk/Baseline", TimeBaseline, EvaluateMuparserBulk)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsMuparserBulk/Ostrana", RunCalculation)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsHandLoop/Baseline", TimeBaseline, EvaluateByHand)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CalculatedRun2SinXPlusX2_vsHandLoop/Ostrana", RunCalculation)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
