/*
 * Drives a bundle's interpolation controller through creation, idling and deletion without real
 * waiting. The fixture swaps the controller's millisecond clock for a static counter and calls the
 * timer handler by hand. Requests go through Ask, which waits until the bundle has recorded one
 * more completion event.
 */
#include "Bundles/BundleFixture.h"

#include "Bundles/ZInterpolationController.h"
#include "TestEnvironment.h"

#include <QThread>

namespace {

using M = ZData::InterpolationMethod;

// A bundle on two inputs of the times 0, 1, 2 (values 0, 2, 4), on the test
// thread with a message queue and a clock the test moves.
class BundleInterpolationTest : public BundleTest
{
protected:
    // Static because the clock hook takes a plain function pointer, which cannot reach a member of
    // the fixture object.
    static qint64 sNow;
    static qint64 Now() { return sNow; }

    void SetUp() override
    {
        BundleTest::SetUp();
        sNow = 5000000;
        ZInterpolationController::SetMillisecondClock(&Now);
        Add(Regular(1.0, 3));
        Add(Regular(1.0, 3));
    }
    void TearDown() override
    {
        // The bundle goes first, so its controller is destroyed while the test clock is still
        // installed.
        mBundle.reset();
        ZInterpolationController::SetMillisecondClock(nullptr);
        BundleTest::TearDown();
    }
    int Answers() const { return mBundle->Events("InterpolationCompleted").size(); }
    bool Ask(double at)
    {
        // Counted before the request, so that an answer left by an earlier Ask cannot end the
        // wait.
        const int before = Answers();
        B().RequestInterpolatedValuesForInputAt(M::Linear, B().GetInput(1), B().GetInput(0), ZDataValue(at));
        return OstranaTest::WaitUntil([&] { return Answers() > before; }, 10000);
    }
    // The controller's idle time-out runs out.
    void IdleOut()
    {
        // The first call moves the clock from 5000000 to 5015000. A controller must exist by then,
        // so Ask has to come first: the pointer below is used unchecked.
        sNow += 15000;
        ZTimer timer;
        ZTimerElapsedEventArgs args(-1);
        mBundle->GetInterpolationController()->OnTimerElapsed(timer, args);
    }

};

qint64 BundleInterpolationTest::sNow = 0;

TEST_F(BundleInterpolationTest, TheFirstRequestMakesTheControllerAndItsAnswerIsTheBundles)
{
    EXPECT_EQ(mBundle->GetInterpolationController(), nullptr);
    ASSERT_TRUE(Ask(0.5));
    EXPECT_NE(mBundle->GetInterpolationController(), nullptr);
    EXPECT_EQ(Answers(), 1);
}

TEST_F(BundleInterpolationTest, AnIdleControllerQueuesItsDeletionAndTheNextRequestStartsAnew)
{
    ASSERT_TRUE(Ask(0.5));
    IdleOut();
    // The time-out only queues the deletion; the test then makes the deleting call itself.
    EXPECT_EQ(B().GetNumberOfQueuedTasks(), 1);
    B().DeleteInterpolationController();
    EXPECT_EQ(mBundle->GetInterpolationController(), nullptr);
    ASSERT_TRUE(Ask(1.5));
    EXPECT_EQ(Answers(), 2);
}

TEST_F(BundleInterpolationTest, ARequestWhileTheDeletionIsQueuedIsAnsweredAndKeepsTheController)
{
    ASSERT_TRUE(Ask(0.5));
    ZInterpolationController* controller = mBundle->GetInterpolationController();
    IdleOut();
    ASSERT_EQ(B().GetNumberOfQueuedTasks(), 1);
    ASSERT_TRUE(Ask(1.5));
    EXPECT_EQ(B().GetNumberOfQueuedTasks(), 0);
    // A deletion that ran anyway leaves the controller in service.
    B().DeleteInterpolationController();
    EXPECT_EQ(mBundle->GetInterpolationController(), controller);
    // And it asks again when idle once more.
    IdleOut();
    EXPECT_EQ(B().GetNumberOfQueuedTasks(), 1);
}

TEST_F(BundleInterpolationTest, CancellingTheRequestLeavesNonePendingAndTheBundleDestroysTheController)
{
    ASSERT_TRUE(Ask(0.5));
    // A null mValueInput is how "nothing pending" reads. The controller is still alive here and
    // goes with the bundle in TearDown.
    InterpolationParameters pending;
    B().CancelInterpolatedValuesRequest();
    mBundle->GetInterpolationController()->GetInterpolationParameters(pending);
    EXPECT_EQ(pending.mValueInput, nullptr);
}

} // namespace
