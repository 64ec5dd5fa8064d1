/*
 * Lets a test drive a ZInterpolationController step by step: the clock is a number the test sets,
 * a timer tick is a plain call, and a gate can hold a read halfway through an input's chain.
 * Inputs are built from listed points on real data sets. The controller is made on first use with
 * the log already subscribed, so the log sees its answers from the start. Teardown drops the
 * controller before the inputs, and the inputs before the repository fixture.
 */
#pragma once

#include "Sources/AxisFixture.h"

#include "Adapters/AdapterTestSupport.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZInterpolationController.h"
#include "RecordingInputOwner.h"
#include "TestEnvironment.h"

#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include "Threads/ZSemaphore.h"
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

// A reader in an input's chain that, once armed, holds the first range read
// that passes it until it is opened.
class GateAdapter : public ProbeAdapter
{
public:
    GateAdapter() : ProbeAdapter(ZData::DataAdapterType::Smooth, 50) {}

    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        // The exchange tests and clears the flag in one step, so one Arm stops one read even if
        // several threads arrive together.
        if (mArmed.exchange(false)) {
            // Arrival is reported before the reader blocks. The other way round, the test would
            // wait for a reader that is itself waiting for Open.
            mEntered.release();
            mGate.acquire();
        }
        return ProbeAdapter::GetDataRangeAtIndex(first, count, values);
    }
    using ProbeAdapter::GetDataRangeAtIndex;

    // A read held by the gate blocks its thread until Open is called, so a test must open it
    // before it waits for that thread to end.
    void Arm() { mArmed = true; }
    // Gives up after 10000 ms and returns false, so a read that never comes fails the test instead
    // of hanging it.
    bool WaitUntilEntered() { return mEntered.tryAcquire(1, 10000); }
    bool WaitUntilEnteredFor(int ms) { return mEntered.tryAcquire(1, ms); }
    void Open() { mGate.release(); }

private:
    std::atomic<bool> mArmed{false};
    ZSemaphore mEntered;
    ZSemaphore mGate;
};

// Every answer a controller raised.
class AnswerLog : public ZEventHandlerHost
{
public:
    void Watch(ZInterpolationController& controller)
    {
        controller.InterpolationCompleted.Subscribe(
            ZTwoArgDelegate<AnswerLog, AnswerLog, ZInterpolationController&, ZData::ZInterpolatedValuesResultArgs&>(
                this, &AnswerLog::OnAnswer));
        controller.RequestDeletion.Subscribe(
            ZOneArgDelegate<AnswerLog, AnswerLog, ZInterpolationController&>(this, &AnswerLog::OnDeletion));
    }
    void OnAnswer(ZInterpolationController&, ZData::ZInterpolatedValuesResultArgs& args)
    {
        // The two vectors grow together: answers[i] was delivered on threads[i]. The arguments are
        // copied because the log keeps them after the handler returns.
        answers.push_back(args);
        threads.push_back(QThread::currentThread());
    }
    void OnDeletion(ZInterpolationController&) { ++deletionRequests; }

    std::vector<ZData::ZInterpolatedValuesResultArgs> answers;
    std::vector<QThread*> threads;
    int deletionRequests = 0;
};

// A started repository, the test thread as the bundle's thread with a
// message queue, a clock the test moves, and inputs on hand-made data sets.
class InterpolationTest : public AxisTest
{
protected:
    // Static because the controller takes the clock as a plain function, which has no fixture
    // object to read from.
    static qint64 sNow;
    static qint64 Now() { return sNow; }

    void SetUp() override
    {
        AxisTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        // Set before the clock is installed, so that no reading sees the time left by the previous
        // test.
        sNow = 1000000;
        ZInterpolationController::SetMillisecondClock(&Now);
    }
    void TearDown() override
    {
        // The controller goes first, while its inputs still exist; the inputs then disconnect
        // while their sources are still in the repository.
        mController.reset();
        for (auto& input : mInputs)
            if (input)
                input->ConnectToData(nullptr, ZData::NullSetID, false);
        mInputs.clear();
        // The clock is set on the class, not on one controller, and would otherwise stay in place
        // for later tests.
        ZInterpolationController::SetMillisecondClock(nullptr);
        mQueue.reset();
        AxisTest::TearDown();
    }

    // An input on a new set of the (x, y) points: x the independent, y the dependent values.
    ZDataInput* Input(const std::vector<double>& xs, const std::vector<double>& ys,
                      const std::vector<unsigned int>& attributes = {})
    {
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        for (size_t i = 0; i < xs.size(); ++i) {
            // The list may be shorter than the points: three points with attributes {4} get the
            // bits 4, 0, 0. They go on the y value only.
            const unsigned int bits = i < attributes.size() ? attributes[i] : 0u;
            EXPECT_EQ(set->AppendDataValue(ZDataValue(xs[i]), ZDataValue(bits, ys[i])), ZData::DataError::NoError);
        }
        // Held by pointer, so the returned address stays valid when the vector grows.
        mInputs.push_back(std::make_unique<ZDataInput>(&mOwner));
        mInputs.back()->ConnectToData(source, set->GetSetID(), false);
        return mInputs.back().get();
    }
    // A position input whose values are its own times' order: index i has time i and value xs[i].
    ZDataInput* Positions(const std::vector<double>& xs, const std::vector<unsigned int>& attributes = {})
    {
        std::vector<double> times;
        for (size_t i = 0; i < xs.size(); ++i)
            times.push_back(double(i));
        return Input(times, xs, attributes);
    }
    // Built like Positions: {5, 7} gives 5 at time 0 and 7 at time 1, so equal indices in two such
    // inputs have equal times.
    ZDataInput* Values(const std::vector<double>& ys, const std::vector<unsigned int>& attributes = {})
    {
        return Positions(ys, attributes);
    }

    ZInterpolationController& Controller()
    {
        // Tick uses mController directly, so a test must have called this at least once before it
        // ticks.
        if (!mController) {
            mController = std::make_unique<ZInterpolationController>();
            mLog.Watch(*mController);
        }
        return *mController;
    }
    bool WaitForAnswers(size_t n)
    {
        // More than n answers also end the wait; a test that wants exactly n has to check the size
        // itself.
        return OstranaTest::WaitUntil([&] { return mLog.answers.size() >= n; }, 20000);
    }
    void Tick()
    {
        ZTimerElapsedEventArgs args(-1);
        ZTimer timer;
        mController->OnTimerElapsed(timer, args);
    }
    static std::vector<double> Numbers(const QVector<ZDataValue>& values)
    {
        std::vector<double> out;
        for (const ZDataValue& v : values)
            out.push_back(v.GetValue());
        return out;
    }

    // Declared before the inputs that hold its address, and so destroyed after them.
    RecordingInputOwner mOwner;
    std::vector<std::unique_ptr<ZDataInput>> mInputs;
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
    std::unique_ptr<ZInterpolationController> mController;
    AnswerLog mLog;
};

inline qint64 InterpolationTest::sNow = 0;
