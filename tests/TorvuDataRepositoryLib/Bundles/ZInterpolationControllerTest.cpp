/*
 * Checks how the interpolation controller finds the values that belong to a position, and on which
 * thread. A sorted position input is answered inside the call, while an unsorted one goes to a
 * worker whose answers come back to the controller's thread; mLog collects both kinds. A cancel, a
 * request on other inputs and the destructor block until a running job has returned, so that its
 * inputs can be destroyed afterwards. An answer or a cancel starts an idle deadline of 15000 ms,
 * after which the controller asks for its deletion. The tests move the clock, sNow, by hand.
 */
#include "Bundles/InterpolationFixture.h"

#include "Bundles/ZInterpolationHelper.h"


#include <cmath>
#include <thread>

using ZData::DataError;
using M = ZData::InterpolationMethod;

namespace {

// Attribute bit that makes a point unusable for interpolation; the tests set it on values as well
// as on positions.
constexpr unsigned int kExcluded = 0x20000u;

// ---- answers given at once: a sorted position input ----

// Positions 0, 1, 2 (sorted, on the times 0, 1, 2) and the values 10, 20, 40.
class InterpolationAtOnceTest : public InterpolationTest
{
protected:
    void SetUp() override
    {
        InterpolationTest::SetUp();
        mX = Positions({0.0, 1.0, 2.0});
        mY = Values({10.0, 20.0, 40.0});
    }
    // The answer must be in the log when the request returns, so there is no waiting here. The
    // reference points into the log; read it before the next request adds an entry.
    const ZData::ZInterpolatedValuesResultArgs& Ask(double at, M::Enum method = M::Linear)
    {
        Controller().RequestListOfInterpolatedValues(method, mY, mX, ZDataValue(at));
        EXPECT_FALSE(mLog.answers.empty());
        return mLog.answers.back();
    }

    ZDataInput* mX = nullptr;
    ZDataInput* mY = nullptr;
};

TEST_F(InterpolationAtOnceTest, ASortedPositionInputIsAnsweredAtOnceOnTheCallingThread)
{
    // The two flags follow the nearest index, not the position itself: smaller means that the
    // index has a point before it, larger that it has one after it. At 0.25 the nearest index is
    // 0, so smaller is false although position 0 lies below 0.25. At 3.0 it is 2, the last one, so
    // smaller is true and larger is false.
    struct Case
    {
        double at;
        M::Enum method;
        int error;
        std::vector<double> values;
        bool smaller;
        bool larger;
    } cases[] = {
        {1.0, M::Linear, 0, {20.0}, true, true},
        {0.25, M::Linear, 0, {12.5}, false, true},
        {0.0, M::Linear, 0, {10.0}, false, true},
        {2.0, M::Linear, 0, {40.0}, true, false},
        {1.5, M::Linear, 0, {30.0}, true, true},
        // The input's nearest index lies at or before the position.
        {0.75, M::Linear, 0, {17.5}, false, true},
        {0.75, M::PreviousValue, 0, {10.0}, false, true},
        {0.75, M::NextValue, 0, {20.0}, false, true},
        {0.75, M::NearestPoint, 0, {20.0}, false, true},
        {0.25, M::NearestPoint, 0, {10.0}, false, true},
        // Before the data the input reports no nearest index.
        {-1.0, M::Linear, 5, {}, false, false},
        // After the data there is no next point.
        {3.0, M::Linear, 5, {}, true, false},
    };
    // Linear at 0.25 gives 10 + 0.25 * (20 - 10) = 12.5, and at 1.5 it gives 20 + 0.5 * (40 - 20)
    // = 30. PreviousValue, NextValue and NearestPoint return one of the two neighbouring values
    // unchanged.
    for (const Case& c : cases) {
        const auto& r = Ask(c.at, c.method);
        EXPECT_EQ(r.mError, c.error) << c.at << " method " << c.method;
        EXPECT_EQ(Numbers(r.mValues), c.values) << c.at << " method " << c.method;
        EXPECT_EQ(r.mHasSmallerIndependentValue, c.smaller) << c.at;
        EXPECT_EQ(r.mHasLargerIndependentValue, c.larger) << c.at;
        EXPECT_FALSE(r.mFromWorker);
        EXPECT_EQ(r.mMethod, int(c.method));
        EXPECT_EQ(r.mRequestedValue.GetValue(), c.at);
    }
    EXPECT_EQ(mLog.threads.back(), QThread::currentThread());
    // None of these requests has started a worker thread, not even the two that found no value.
    EXPECT_FALSE(Controller().HasThread());
    EXPECT_EQ(Numbers(QVector<ZDataValue>{Ask(0.5).mValues}), std::vector<double>{15.0});
    // 15.0 lies half-way between 10 and 20 and is in neither input; a value calculated like this
    // carries the attribute bit tested here.
    EXPECT_NE(Ask(0.5).mValues[0].GetAttributes() & 0x100u, 0u);
}

TEST_F(InterpolationAtOnceTest, UnusablePointsAreSkippedOnBothSides)
{
    ZDataInput* x = Positions({0.0, 1.0, 2.0, 3.0});
    ZDataInput* y = Values({10.0, 20.0, 30.0, 40.0}, {0u, kExcluded, kExcluded, 0u});
    Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(1.5));
    ASSERT_EQ(mLog.answers.size(), 1u);
    EXPECT_EQ(mLog.answers[0].mError, 0);
    EXPECT_EQ(Numbers(mLog.answers[0].mValues), std::vector<double>{25.0});
}

TEST_F(InterpolationAtOnceTest, ABadRequestIsRefusedAtOnce)
{
    ZDataInput unconnected(nullptr);
    ZDataValue imaginary(2.0);
    imaginary.SetState(ZDataValue::KindImaginary);
    // Each case spoils one part of a request that is otherwise good. An unusable method or
    // position value gives 12, a null or unconnected value input or a null position input gives 8.
    // An unconnected position input is not among them, because that one is answered by the worker.
    struct Case
    {
        M::Enum method;
        ZDataInput* value;
        ZDataInput* position;
        ZDataValue at;
        int error;
    } cases[] = {
        {M::Undefined, mY, mX, ZDataValue(1.0), 12},
        {M::Linear, mY, mX, ZDataValue(), 12},
        {M::Linear, mY, mX, ZDataValue(std::nan("")), 12},
        {M::Linear, mY, mX, imaginary, 12},
        {M::Linear, mY, mX, ZDataValue(0x10000000u, 1.0), 12},
        {M::Linear, nullptr, mX, ZDataValue(1.0), 8},
        {M::Linear, &unconnected, mX, ZDataValue(1.0), 8},
        {M::Linear, mY, nullptr, ZDataValue(1.0), 8},
    };
    int n = 0;
    for (const Case& c : cases) {
        Controller().RequestListOfInterpolatedValues(c.method, c.value, c.position, c.at);
        // Exactly one more answer per request: a refusal is reported like a result and is not
        // dropped. The counter also names the failing case, starting at 1.
        ASSERT_EQ(mLog.answers.size(), size_t(++n));
        const auto& r = mLog.answers.back();
        EXPECT_EQ(r.mError, c.error) << n;
        EXPECT_TRUE(r.mValues.isEmpty());
        EXPECT_FALSE(r.mHasSmallerIndependentValue || r.mHasLargerIndependentValue);
        EXPECT_FALSE(r.mFromWorker);
    }
    EXPECT_FALSE(Controller().HasThread());
}

TEST_F(InterpolationAtOnceTest, ALongSortedSeriesIsAnsweredAcrossBlockEnds)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 100005; ++i) {
        xs.push_back(double(i));
        ys.push_back(2.0 * i);
    }
    // Unusable values around the block end: the previous point lies a block back.
    std::vector<unsigned int> bits(xs.size(), 0u);
    // Ten unusable values end the first block of 100000 and four begin the second, on both sides
    // of the requested 99999.5.
    for (int i = 99990; i < 100004; ++i)
        bits[size_t(i)] = kExcluded;
    ZDataInput* x = Positions(xs);
    ZDataInput* y = Values(ys, bits);
    Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(99999.5));
    ASSERT_EQ(mLog.answers.size(), 1u);
    EXPECT_EQ(mLog.answers[0].mError, 0);
    // Between (99989, 199978) and (100004, 200008).
    EXPECT_EQ(Numbers(mLog.answers[0].mValues), std::vector<double>{199999.0});
}

// ---- the worker: any other position input ----

class InterpolationWorkerTest : public InterpolationTest
{
protected:
    const ZData::ZInterpolatedValuesResultArgs& AskAndWait(ZDataInput* y, ZDataInput* x, double at,
                                                           M::Enum method = M::Linear)
    {
        // The log may already hold answers from earlier calls in the same test, so the wait is for
        // one more than before.
        const size_t before = mLog.answers.size();
        Controller().RequestListOfInterpolatedValues(method, y, x, ZDataValue(at));
        // The answer is delivered through this thread's event loop, so it cannot be in the log
        // yet, however fast the worker is. The deadline is 0, meaning none, while the job is
        // outstanding.
        EXPECT_EQ(mLog.answers.size(), before);
        EXPECT_EQ(Controller().GetDeadline(), 0u);
        EXPECT_TRUE(WaitForAnswers(before + 1));
        return mLog.answers.back();
    }
};

TEST_F(InterpolationWorkerTest, ANonMonotonicSeriesGivesEveryCrossingInIndexOrder)
{
    ZDataInput* x = Positions({0.0, 2.0, 0.0});
    ZDataInput* y = Values({0.0, 10.0, 20.0});
    // The positions rise from 0 to 2 and fall back to 0, so 1.0 is crossed half-way in both
    // segments: 5 and 15. The peak at 2.0 belongs to both segments but is reported once. Next and
    // previous go by index, not by position: on the falling segment the next value is 20. The
    // flags tell whether the series has positions below or above the one asked for, so at -1.0
    // larger is true, unlike in the sorted case.
    struct Case
    {
        double at;
        M::Enum method;
        int error;
        std::vector<double> values;
        bool smaller;
        bool larger;
    } cases[] = {
        {1.0, M::Linear, 0, {5.0, 15.0}, true, true},
        {2.0, M::Linear, 0, {10.0}, true, false},
        {0.0, M::Linear, 0, {0.0, 20.0}, false, true},
        {1.5, M::NearestPoint, 0, {10.0, 10.0}, true, true},
        {1.5, M::NextValue, 0, {10.0, 20.0}, true, true},
        {1.5, M::PreviousValue, 0, {0.0, 10.0}, true, true},
        {3.0, M::Linear, 5, {}, true, false},
        {-1.0, M::Linear, 5, {}, false, true},
    };
    for (const Case& c : cases) {
        const auto& r = AskAndWait(y, x, c.at, c.method);
        EXPECT_EQ(r.mError, c.error) << c.at;
        EXPECT_EQ(Numbers(r.mValues), c.values) << c.at << " method " << c.method;
        EXPECT_EQ(r.mHasSmallerIndependentValue, c.smaller) << c.at;
        EXPECT_EQ(r.mHasLargerIndependentValue, c.larger) << c.at;
        EXPECT_TRUE(r.mFromWorker);
        EXPECT_EQ(r.mRequestedValue.GetValue(), c.at);
        EXPECT_EQ(r.mMethod, int(c.method));
    }
    // Answers arrive on the controller's thread, and each restarts the idle time-out.
    EXPECT_EQ(mLog.threads.back(), QThread::currentThread());
    // The clock stands still unless a test moves it, so the deadline can be compared exactly.
    EXPECT_EQ(Controller().GetDeadline(), quint64(sNow) + 15000u);
    EXPECT_TRUE(Controller().HasThread());
}

TEST_F(InterpolationWorkerTest, AnExcludedPositionIsSkippedAndItsNeighboursCompared)
{
    // Without the excluded 5.0, position 1.0 lies half-way between (0, 0) and (2, 20), which gives
    // 10, and half-way between (2, 20) and (0, 40), which gives 30. Had the 5.0 been used, the
    // first result would be 100 * 1 / 5 = 20.
    ZDataInput* x = Positions({0.0, 5.0, 2.0, 0.0}, {0u, kExcluded, 0u, 0u});
    ZDataInput* y = Values({0.0, 100.0, 20.0, 40.0});
    const auto& r = AskAndWait(y, x, 1.0);
    EXPECT_EQ(r.mError, 0);
    EXPECT_EQ(Numbers(r.mValues), (std::vector<double>{10.0, 30.0}));
}

TEST_F(InterpolationWorkerTest, EmptyAndUnconnectedInputsAreAnsweredByTheWorker)
{
    ZDataInput* x = Positions({0.0, 2.0, 0.0});
    ZDataInput* empty = Values({});
    // An empty value input is no error: the answer has error 0 and no values.
    const auto& none = AskAndWait(empty, x, 1.0);
    EXPECT_EQ(none.mError, 0);
    EXPECT_TRUE(none.mValues.isEmpty());
    EXPECT_TRUE(none.mFromWorker);

    ZDataInput unconnected(nullptr);
    // An unconnected position input is not known to be sorted, so it takes the worker's path and
    // gets its error 8 there. An unconnected value input is refused at once with the same number.
    const auto& lost = AskAndWait(x, &unconnected, 1.0);
    EXPECT_EQ(lost.mError, 8);
    EXPECT_TRUE(lost.mFromWorker);
}

TEST_F(InterpolationWorkerTest, BlockEndsChangeNothing)
{
    // A saw tooth 0..999 of 210000 values: two crossings of 500.5 per tooth,
    // the falling one between 99999 and 100000 spanning the first block end.
    std::vector<double> xs, ys;
    for (int i = 0; i < 210000; ++i) {
        xs.push_back(double(i % 1000));
        ys.push_back(double(i));
    }
    ZDataInput* x = Positions(xs);
    ZDataInput* y = Values(ys);
    std::vector<double> expected;
    // Works out the crossings independently of the worker. Position 500.5 falls between whole
    // numbers, so strict comparisons miss nothing. The 210 teeth give 210 rising and 209 falling
    // crossings, as the last tooth has no fall after it: 419 in all. For i = 500 the value is 500
    // + 0.5 / 1 = 500.5; for i = 999 it is 999 + 498.5 / 999, about 999.499.
    for (int i = 0; i + 1 < 210000; ++i) {
        const double a = xs[size_t(i)], b = xs[size_t(i) + 1];
        if ((a < 500.5 && 500.5 < b) || (b < 500.5 && 500.5 < a))
            expected.push_back(ys[size_t(i)] + (500.5 - a) / (b - a));
    }
    const auto& r = AskAndWait(y, x, 500.5);
    EXPECT_EQ(r.mError, 0);
    const std::vector<double> got = Numbers(r.mValues);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-6) << i;
}

TEST_F(InterpolationWorkerTest, OfTwoQuickRequestsTheSecondIsAlwaysAnsweredLast)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 300000; ++i) {
        xs.push_back(double(i % 100));
        ys.push_back(double(i));
    }
    ZDataInput* x = Positions(xs);
    ZDataInput* y = Values(ys);
    // Both requests use the same inputs, so the second replaces the first. The first may still
    // have been answered by then, which is why one or two answers are accepted below.
    Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(10.5));
    Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(20.5));
    ASSERT_TRUE(OstranaTest::WaitUntil(
        [&] { return !mLog.answers.empty() && mLog.answers.back().mRequestedValue.GetValue() == 20.5; }, 20000));
    // Gives a late answer to the first request the time to arrive; it would then stand last in the
    // log and fail the check.
    OstranaTest::WaitUntil([] { return false; }, 50);
    ASSERT_LE(mLog.answers.size(), 2u);
    EXPECT_EQ(mLog.answers.back().mRequestedValue.GetValue(), 20.5);
    // 3000 teeth of 100 values give 3000 rising and 2999 falling crossings, so the count shows
    // that the second job ran over the whole series.
    EXPECT_EQ(mLog.answers.back().mValues.size(), 5999);
    if (mLog.answers.size() == 2)
        EXPECT_EQ(mLog.answers.front().mRequestedValue.GetValue(), 10.5);
}

TEST_F(InterpolationWorkerTest, GetInterpolationParametersCopiesThePendingWorkerRequest)
{
    ZDataInput* x = Positions({0.0, 2.0, 0.0});
    ZDataInput* y = Values({0.0, 10.0, 20.0});
    InterpolationParameters p;
    Controller().GetInterpolationParameters(p);
    EXPECT_EQ(p.mValueInput, nullptr);
    AskAndWait(y, x, 1.0, M::NextValue);
    // The request can still be read after its answer has arrived; it is the cancel further down
    // that clears it.
    Controller().GetInterpolationParameters(p);
    EXPECT_EQ(p.mValueInput, y);
    EXPECT_EQ(p.mPositionInput, x);
    EXPECT_EQ(p.mMethod, M::NextValue);
    EXPECT_EQ(p.mPosition.GetValue(), 1.0);
    Controller().CancelInterpolation();
    // A new object, because p still holds the inputs from the call above and would keep them if
    // the call left its argument alone.
    InterpolationParameters after;
    Controller().GetInterpolationParameters(after);
    EXPECT_EQ(after.mValueInput, nullptr);
}

// ---- a cancel, a request on other inputs and the destructor wait for the running job ----

class InterpolationWaitTest : public InterpolationWorkerTest
{
protected:
    // A worker job on x and y held inside its first read.
    GateAdapter* HeldJob(ZDataInput*& x, ZDataInput*& y)
    {
        x = Positions({0.0, 2.0, 0.0});
        y = Values({0.0, 10.0, 20.0});
        auto* gate = new GateAdapter;
        x->AddUpstreamAdapter(gate);
        // The gate must be armed before the request, or the worker could read past it. Waiting
        // until it is entered ensures that the job is running, not just queued, when the caller
        // goes on.
        gate->Arm();
        Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(1.0));
        EXPECT_TRUE(gate->WaitUntilEntered());
        EXPECT_TRUE(Controller().GetWorker()->IsRunningJobReading(x));
        return gate;
    }
    // Opens the gate from another thread after a moment, noting that it did.
    void OpenLater(GateAdapter* gate)
    {
        // Needs a thread of its own, because the test thread is about to block in the very call
        // that waits for the job. The flag is set before the gate opens: when that call returns
        // because the job has ended, mOpened is certainly true. Set afterwards, it could still be
        // false.
        mOpener = std::thread([this, gate] {
            QThread::msleep(30);
            mOpened = true;
            gate->Open();
        });
    }
    void TearDown() override
    {
        // The opener may still be using the gate, which hangs on an input, so it must end before
        // the base fixture is torn down. Destroying a thread that is still joinable would also end
        // the program. Tests that have joined it themselves skip this.
        if (mOpener.joinable())
            mOpener.join();
        InterpolationWorkerTest::TearDown();
    }

    std::thread mOpener;
    std::atomic<bool> mOpened{false};
};

TEST_F(InterpolationWaitTest, ACancelReturnsOnlyWhenTheRunningJobHasReturned)
{
    ZDataInput *x, *y;
    GateAdapter* gate = HeldJob(x, y);
    OpenLater(gate);
    // If the cancel returned without waiting, mOpened would still be false on the next line, since
    // the opener sleeps for 30 ms first.
    Controller().CancelInterpolation();
    EXPECT_TRUE(mOpened);
    EXPECT_FALSE(Controller().GetWorker()->IsRunningJobReading(nullptr));
    // The inputs may go now.
    mOpener.join();
    // Safe after the cancel and the join: neither the worker nor the opener can touch the gate on
    // x any more.
    for (auto& input : mInputs) {
        input->ConnectToData(nullptr, ZData::NullSetID, false);
        input.reset();
    }
    EXPECT_EQ(Controller().GetDeadline(), quint64(sNow) + 15000u);
}

TEST_F(InterpolationWaitTest, ARequestOnOtherInputsWaitsForTheRunningJob)
{
    ZDataInput *x, *y;
    GateAdapter* gate = HeldJob(x, y);
    // Made before the opener starts, so that the time spent on them does not use up its delay.
    ZDataInput* x2 = Positions({0.0, 2.0, 0.0});
    ZDataInput* y2 = Values({0.0, 10.0, 20.0});
    OpenLater(gate);
    Controller().RequestListOfInterpolatedValues(M::Linear, y2, x2, ZDataValue(1.0));
    EXPECT_TRUE(mOpened);
    // Ends the second job, which reads x2 and y2, before the test leaves them to the fixture.
    Controller().CancelInterpolation();
    EXPECT_FALSE(Controller().GetWorker()->IsRunningJobReading(nullptr));
}

// On the worker itself, so that the job is certainly still queued when the cancel comes.
TEST_F(InterpolationWaitTest, ACancelledJobStillQueuedNeverReadsItsInputs)
{
    ZDataInput* x = Positions({0.0, 2.0, 0.0});
    ZDataInput* y = Values({0.0, 10.0, 20.0});
    auto* gate = new GateAdapter;
    x->AddUpstreamAdapter(gate);
    gate->Arm();
    // Should the job read after all, the gate opens instead of holding the test.
    OpenLater(gate);
    ZInterpolationWorker worker;
    InterpolationParameters job;
    job.mMethod = M::Linear;
    job.mValueInput = y;
    job.mPositionInput = x;
    job.mPosition = ZDataValue(1.0);
    // The order matters: the job takes its number, the cancel outdates that number, and only then
    // does the job start. This is what happens when a cancel overtakes a queued job, here played
    // through on the test thread without a worker thread.
    job.mJob = worker.NextJob();
    worker.Cancel();
    worker.StartProcessing(job);
    // A wait of 0 just asks whether the gate was entered; StartProcessing has already returned, so
    // there is nothing to wait for.
    EXPECT_FALSE(gate->WaitUntilEnteredFor(0));
    EXPECT_FALSE(worker.IsRunningJobReading(nullptr));
}

TEST_F(InterpolationWaitTest, DeletingTheControllerWaitsForTheRunningJobAndDropsItsAnswer)
{
    ZDataInput *x, *y;
    GateAdapter* gate = HeldJob(x, y);
    OpenLater(gate);
    mController.reset();
    EXPECT_TRUE(mOpened);
    // Runs the event loop for a while, as an answer still on its way would be delivered there.
    OstranaTest::WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(mLog.answers.empty());
}

// ---- the idle time-out ----

TEST_F(InterpolationAtOnceTest, FifteenIdleSecondsAfterAnAnswerAskForDeletionOnce)
{
    Ask(1.0);
    EXPECT_TRUE(Controller().IsTimeoutTimerActive());
    EXPECT_EQ(Controller().GetDeadline(), quint64(sNow) + 15000u);
    // One millisecond short of the deadline; the step of 1 below then shows that reaching it
    // exactly is enough.
    sNow += 14999;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 0);
    sNow += 1;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 1);
    EXPECT_FALSE(Controller().IsTimeoutTimerActive());
    EXPECT_EQ(Controller().GetDeadline(), 0u);
    // The timer was stopped and the deadline cleared with the request for deletion, so more idle
    // time does not bring a second one.
    sNow += 60000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 1);
}

TEST_F(InterpolationAtOnceTest, ARequestRestartsTheIdleClock)
{
    Ask(1.0);
    sNow += 10000;
    // Moves the deadline from 15000 to 25000 after the start. The tick at 20000 is past the old
    // deadline but not the new one, and the tick at 25000 meets it.
    Ask(0.5);
    sNow += 10000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 0);
    sNow += 5000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 1);
}

TEST_F(InterpolationAtOnceTest, ANewControllerHasNoDeadlineAndACancelStartsOne)
{
    EXPECT_TRUE(Controller().IsTimeoutTimerActive());
    // The timer runs from the start, but a deadline of 0 means none, so a controller that has not
    // been used yet does not expire, however much time passes.
    EXPECT_EQ(Controller().GetDeadline(), 0u);
    sNow += 100000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 0);
    Controller().CancelInterpolation();
    sNow += 15000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 1);
    // Asks for deletion at once, without regard to the clock or to the request already made.
    Controller().SelfTerminate();
    EXPECT_EQ(mLog.deletionRequests, 2);
}

TEST_F(InterpolationWorkerTest, NoDeadlineWhileAJobRuns)
{
    ZDataInput *x = Positions({0.0, 2.0, 0.0}), *y = Values({0.0, 10.0, 20.0});
    auto* gate = new GateAdapter;
    x->AddUpstreamAdapter(gate);
    gate->Arm();
    Controller().RequestListOfInterpolatedValues(M::Linear, y, x, ZDataValue(1.0));
    ASSERT_TRUE(gate->WaitUntilEntered());
    // Far beyond 15000 ms, but the deadline was cleared when the job was handed over, so a long
    // job cannot get its controller deleted.
    sNow += 100000;
    Tick();
    EXPECT_EQ(mLog.deletionRequests, 0);
    gate->Open();
    ASSERT_TRUE(WaitForAnswers(1));
    // The idle time counts from the answer, not from the request, which was made 100000 ms earlier
    // on this clock.
    EXPECT_EQ(Controller().GetDeadline(), quint64(sNow) + 15000u);
}

} // namespace
