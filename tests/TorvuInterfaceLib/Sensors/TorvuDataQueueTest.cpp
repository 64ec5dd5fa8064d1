/*
 * Feeds timed points into a data queue and checks when, and in what batches, they reach the
 * measurement. A listener on the measurement's NewData event records each delivery. The queue
 * passes points on when it is full, flushed or without a buffer, but with a trigger source set it
 * holds them until the trigger is handled. The trigger state lives in the hardware singleton, so
 * the fixture resets it around each test. Tests set the trigger fields first, then size the queue,
 * then add points.
 */
#include "HardwareEventRecorder.h"

#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuDataQueue.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <gtest/gtest.h>

using OstranaTest::HardwareEventRecorder;

namespace {

// Batches a queue delivers to its measurement: count and first and last time of each.
class Batches : public ZEventHandlerHost
{
public:
    // Subscribes at once, so batches sent from construction on are recorded.
    explicit Batches(TorvuMeasurement& m)
    {
        m.NewData.Subscribe(ZTwoArgDelegate<Batches, Batches, Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&>(
            this, &Batches::OnNewData));
    }
    struct Batch
    {
        int count;
        double first;
        double last;
    };
    std::vector<Batch> mBatches;
    std::vector<ZPointEx<double>> mPoints;

private:
    void OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs& a)
    {
        // Reads the first and last point, so a batch must hold at least one.
        mBatches.push_back({int(a.mCount), a.mPoints[0].x, a.mPoints[a.mCount - 1].x});
        // Copies the points, so the checks do not depend on the sender's array after the event
        // returns.
        mPoints.insert(mPoints.end(), a.mPoints, a.mPoints + a.mCount);
    }
};

class DataQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The state is shared by the whole process; resetting it here and in TearDown keeps a
        // fired trigger from leaking into another test.
        mTrigger = &TorvuHardware::Instance()->mTriggerState;
        *mTrigger = TorvuTriggerState();
        // The queue reaches the sensor through the measurement, and the tests read the completion
        // flag from that sensor.
        mMeasurement.mSensor = &mSensor;
        mQueue.mMeasurement = &mMeasurement;
        mQueue.mTriggerState = mTrigger;
    }
    void TearDown() override { *mTrigger = TorvuTriggerState(); }

    void Add(double t, double v)
    {
        ZPointEx<double> p(t, v);
        mQueue.AddData(p);
    }
    // The value is the point's index, so a value read later tells which point it was. Times are
    // computed from the index, which avoids summing up rounding errors.
    void AddSeries(int n, double step = 0.01, double start = 0.0)
    {
        for (int i = 0; i < n; ++i)
            Add(start + i * step, i);
    }

    TorvuSensor mSensor;
    TorvuMeasurement mMeasurement;
    TorvuTriggerState* mTrigger = nullptr;
    TorvuDataQueue mQueue;
    // Must stay declared after mMeasurement, since its constructor subscribes to that object, and
    // is then destroyed before it.
    Batches mBatches{mMeasurement};
};

TEST_F(DataQueueTest, FastModeDeliversOneBatchPerCapacity)
{
    mQueue.SetSize(16384);
    mQueue.SetFastQueueMode(true);
    AddSeries(16383);
    EXPECT_TRUE(mBatches.mBatches.empty());
    // The 16384th point continues the series at 16383 * 0.01 = 163.83 and fills the queue.
    AddSeries(1, 0.01, 163.83);
    ASSERT_EQ(mBatches.mBatches.size(), 1u);
    EXPECT_EQ(mBatches.mBatches[0].count, 16384);
    // Even a forced check sends no empty batch.
    mQueue.CheckQueue(true);
    EXPECT_EQ(mBatches.mBatches.size(), 1u);
    AddSeries(3);
    // In fast mode an unforced check already flushes a partly filled queue; the ring mode below
    // needs the forced one.
    mQueue.CheckQueue(false);
    ASSERT_EQ(mBatches.mBatches.size(), 2u);
    EXPECT_EQ(mBatches.mBatches[1].count, 3);
}

TEST_F(DataQueueTest, WithoutBufferEveryPointPassesAlone)
{
    // Going from 8 to 0 shows that buffering ends even after an array was in use.
    mQueue.SetSize(8);
    mQueue.SetSize(0);
    EXPECT_EQ(mQueue.GetSize(), 0);
    AddSeries(3);
    ASSERT_EQ(mBatches.mBatches.size(), 3u);
    EXPECT_EQ(mBatches.mBatches[2].count, 1);
}

TEST_F(DataQueueTest, RingWithoutSourceWaitsUntilFullOrForced)
{
    mQueue.SetSize(16384);
    mQueue.SetFastQueueMode(false);
    AddSeries(100);
    mQueue.CheckQueue(false);
    EXPECT_TRUE(mBatches.mBatches.empty());
    mQueue.CheckQueue(true);
    ASSERT_EQ(mBatches.mBatches.size(), 1u);
    EXPECT_EQ(mBatches.mBatches[0].count, 100);
    AddSeries(16384);
    ASSERT_EQ(mBatches.mBatches.size(), 2u);
    EXPECT_EQ(mBatches.mBatches[1].count, 16384);
}

TEST_F(DataQueueTest, UnhandledTriggerSourceHoldsTheLatestCapacity)
{
    TorvuMeasurement other;
    mTrigger->mSource = &other;
    mQueue.SetSize(16384);
    mQueue.SetFastQueueMode(false);
    AddSeries(20000);
    // A source whose trigger is not yet handled holds the data back even against a forced check.
    mQueue.CheckQueue(true);
    EXPECT_TRUE(mBatches.mBatches.empty());
    EXPECT_EQ(mQueue.GetCount(), 16384);

    // Handled without rebasing (trigger time 0): oldest first, across the wrap in two calls.
    mTrigger->mTriggerHandled = true;
    // The window is far wider than the data, whose times end at 199.99, so trimming removes
    // nothing and only the order is tested.
    mTrigger->mPreTriggerSize = 1000.0;
    mTrigger->mPostTriggerSize = 1000.0;
    mQueue.OnTrigger();
    ASSERT_EQ(mBatches.mBatches.size(), 2u);
    EXPECT_EQ(mBatches.mBatches[0].count + mBatches.mBatches[1].count, 16384);
    // Of 20000 points the oldest 3616 were overwritten, so the first value left is 3616.
    EXPECT_DOUBLE_EQ(mBatches.mPoints.front().y, 20000 - 16384);
    EXPECT_DOUBLE_EQ(mBatches.mPoints.back().y, 19999);
    for (size_t i = 1; i < mBatches.mPoints.size(); ++i)
        ASSERT_LT(mBatches.mPoints[i - 1].x, mBatches.mPoints[i].x);
}

// Two successive values around a level of 1.0, and whether the second one fires the trigger.
struct EdgeCase
{
    int mode;
    double first;
    double second;
    bool fires;
};

class DataQueueEdgeTest : public DataQueueTest, public ::testing::WithParamInterface<EdgeCase>
{
};

// Mode 2 fires when the value goes from at or below the level to above it, mode 3 from at or above
// to below. So 1.0 to 1.5 fires in mode 2, but 0.5 to 1.0 does not, as the second value only
// reaches the level. Mode 1 fires with no crossing at all. The trigger takes the time of the
// second point.
TEST_P(DataQueueEdgeTest, SoftwareTriggerOnTheSource)
{
    const EdgeCase c = GetParam();
    mTrigger->mSource = &mMeasurement;
    mTrigger->mMode = c.mode;
    mTrigger->mLevel = 1.0;
    mQueue.SetSize(64);
    Add(0.0, c.first);
    Add(0.1, c.second);
    EXPECT_EQ(mTrigger->mTriggerFired, c.fires);
    if (c.fires)
        EXPECT_DOUBLE_EQ(mTrigger->mTriggerTime, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Modes, DataQueueEdgeTest,
                         ::testing::Values(EdgeCase{2, 0.5, 1.5, true}, EdgeCase{2, 1.0, 1.5, true},
                                           EdgeCase{2, 0.5, 1.0, false}, EdgeCase{2, 1.5, 0.5, false},
                                           EdgeCase{3, 1.5, 0.5, true}, EdgeCase{3, 1.0, 0.5, true},
                                           EdgeCase{3, 1.5, 1.0, false}, EdgeCase{1, 5.0, 5.0, true}));

TEST_F(DataQueueTest, NoTriggerBeforePreSizeOrTwoPoints)
{
    mTrigger->mSource = &mMeasurement;
    mTrigger->mMode = 1;
    mTrigger->mPreTriggerSize = 0.25;
    mQueue.SetSize(64);
    // Time 0.3 is already past the pre-trigger size of 0.25, so only the number of points holds
    // the trigger back.
    Add(0.3, 1.0);
    EXPECT_FALSE(mTrigger->mTriggerFired) << "one point queued";
    // Sizing again empties the queue, so the times can start over at 0.1.
    mQueue.SetSize(64);
    Add(0.1, 1.0);
    Add(0.2, 1.0);
    EXPECT_FALSE(mTrigger->mTriggerFired) << "before the pre-trigger size";
    // Reaching the pre-trigger size exactly is enough.
    Add(0.25, 1.0);
    EXPECT_TRUE(mTrigger->mTriggerFired);
    EXPECT_DOUBLE_EQ(mTrigger->mTriggerTime, 0.25);
}

TEST_F(DataQueueTest, HardwareTriggerDisablesSoftwareDetection)
{
    mTrigger->mSource = &mMeasurement;
    mTrigger->mMode = 1;
    // Mode 1 would otherwise fire by the second point, as the cases above show, so only this flag
    // keeps it quiet.
    mTrigger->mUsingHardwareTrigger = true;
    mQueue.SetSize(64);
    AddSeries(5);
    EXPECT_FALSE(mTrigger->mTriggerFired);
}

TEST_F(DataQueueTest, OnTriggerTrimsToTheWindow)
{
    mTrigger->mSource = &mMeasurement;
    mTrigger->mMode = 2;
    mTrigger->mLevel = 50.5;
    mTrigger->mPreTriggerSize = 5.0;
    mTrigger->mPostTriggerSize = 2.5;
    mQueue.SetSize(1000);
    AddSeries(60, 0.5); // times 0 .. 29.5, values 0 .. 59: fires at value 51, time 25.5
    ASSERT_TRUE(mTrigger->mTriggerFired);
    EXPECT_DOUBLE_EQ(mTrigger->mTriggerTime, 25.5);
    // Firing only marks the time; delivery waits for OnTrigger.
    EXPECT_TRUE(mBatches.mBatches.empty());

    mTrigger->mTriggerHandled = true;
    mQueue.OnTrigger();
    ASSERT_FALSE(mBatches.mPoints.empty());
    EXPECT_DOUBLE_EQ(mBatches.mPoints.front().x, -5.0);
    EXPECT_DOUBLE_EQ(mBatches.mPoints.back().x, 3.0) << "the first point past post stays as the newest";
    // Times 20.5 to 28.5 remain, in steps of 0.5: (28.5 - 20.5) / 0.5 + 1 = 17. Less the trigger
    // time 25.5 they run from -5.0 to 3.0.
    EXPECT_EQ(mBatches.mPoints.size(), 17u);
    EXPECT_TRUE(mSensor.mTriggerDataComplete);
}

TEST_F(DataQueueTest, PostPhaseDeliversUpToPostAndDropsTheFirstPointPast)
{
    mTrigger->mSource = &mMeasurement;
    // Set by hand as fired and handled, so new points go straight through the post-trigger phase.
    mTrigger->mTriggerFired = true;
    mTrigger->mTriggerHandled = true;
    mTrigger->mTriggerTime = 1.0;
    mTrigger->mPostTriggerSize = 0.5;
    mQueue.SetSize(100);
    Add(1.25, 1.0);
    Add(1.5, 2.0); // exactly at the post size: kept
    EXPECT_FALSE(mSensor.mTriggerDataComplete);
    // Relative time 1.75 - 1.0 = 0.75 lies past 0.5. The point marks the sensor complete and is
    // dropped, unlike in OnTrigger, which keeps the first point past the window.
    Add(1.75, 3.0);
    EXPECT_TRUE(mSensor.mTriggerDataComplete);
    ASSERT_EQ(mBatches.mPoints.size(), 2u);
    EXPECT_DOUBLE_EQ(mBatches.mPoints[0].x, 0.25);
    EXPECT_DOUBLE_EQ(mBatches.mPoints[1].x, 0.5);
    EXPECT_EQ(mQueue.GetCount(), 0);
}

TEST_F(DataQueueTest, OnTriggerWithEmptyQueueDeliversNothing)
{
    mQueue.SetSize(10);
    mTrigger->mTriggerHandled = true;
    // The listener reads the first point of a batch, so an empty batch must not be sent.
    mQueue.OnTrigger();
    EXPECT_TRUE(mBatches.mBatches.empty());
}

TEST_F(DataQueueTest, SmallerSizeReusesTheArrayAndEmptiesTheQueue)
{
    mQueue.SetSize(100);
    mQueue.SetFastQueueMode(true);
    AddSeries(5);
    // The five waiting points are discarded, not delivered: the only batch seen later comes from
    // the four added next.
    mQueue.SetSize(4);
    EXPECT_EQ(mQueue.GetCount(), 0);
    AddSeries(4);
    ASSERT_EQ(mBatches.mBatches.size(), 1u);
    // A batch of 4 shows that the new size sets the capacity, not the earlier 100.
    EXPECT_EQ(mBatches.mBatches[0].count, 4);
}

} // namespace
