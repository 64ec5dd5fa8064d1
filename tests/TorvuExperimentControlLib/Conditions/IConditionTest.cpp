/*
 * Checks that triggering a condition raises its TriggeredEvent once per call, handing the listener
 * the condition itself and the value passed in.
 */
#include "FakeCondition.h"

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TriggerListener : public ZEventHandlerHost
{
public:
    explicit TriggerListener(Conditions::ICondition& condition)
    {
        condition.TriggeredEvent.Subscribe(
            ZTwoArgDelegate<TriggerListener, TriggerListener, Conditions::ICondition&,
                            Conditions::ZConditionTriggeredEventArgs&>(this, &TriggerListener::OnTriggered));
    }
    void OnTriggered(Conditions::ICondition& sender, Conditions::ZConditionTriggeredEventArgs& args)
    {
        // Keeps the sender's address to compare identity, and copies the value because args is
        // only a reference into the running event.
        mSender = &sender;
        mValues.push_back(args.mValue);
    }

    Conditions::ICondition* mSender = nullptr;
    std::vector<ZDataValue> mValues;
};

} // namespace

TEST(IConditionTest, TriggerRaisesTheTriggeredEventWithTheValue)
{
    FakeCondition condition(1.0);
    TriggerListener listener(condition);
    condition.Trigger(2.5);
    // A value that is not a number must be passed on too; it never equals itself, hence the isnan
    // check below.
    condition.Trigger(std::nan(""));
    ASSERT_EQ(listener.mValues.size(), 2u);
    EXPECT_EQ(listener.mSender, &condition);
    EXPECT_TRUE(listener.mValues[0].IsReal());
    EXPECT_DOUBLE_EQ(listener.mValues[0].GetValue(), 2.5);
    EXPECT_TRUE(std::isnan(listener.mValues[1].GetValue()));
}

