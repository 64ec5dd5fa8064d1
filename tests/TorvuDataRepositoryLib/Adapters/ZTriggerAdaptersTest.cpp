/*
 * Checks two adapters that test changed samples against a condition. The soft trigger has to be
 * armed, holds changes back until it has fired, and then passes them on untested; the condition
 * tester works whenever its condition is active and passes nothing on. TriggerChain puts either
 * one between a source and a listening adapter. A Change on the source starts the test,
 * FakeCondition records the values tested and the times triggered, and the log shows what got
 * through.
 */
#include "ArraySourceAdapter.h"

#include "Adapters/ConditionTesterAdapter.h"
#include "Adapters/SoftTriggerAdapter.h"
#include "Enumerations/ZDataNotifications.h"
#include "FakeCondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using ZData::DataValueChangeAction;

namespace {

// The last index of a change that does not say where it ends.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

// Source -> trigger adapter -> listening bottom adapter.
template <typename Trigger>
class TriggerChain
{
public:
    // Every test declares the condition before the chain, so it outlives the trigger adapter built
    // on it.
    explicit TriggerChain(FakeCondition& condition) : mTrigger(std::make_unique<Trigger>(condition))
    {
        // Samples 0..19 at times 100, 101, ...; values 0, 1, ...
        mSource.Ramp(20);
        // Times are moved 100 away from the values, so a recorded 112 is plainly a time and a
        // recorded 12 a value.
        for (int i = 0; i < mSource.mX.size(); ++i)
            mSource.mX[i] = ZDataValue(100.0 + i);
        mTrigger->InsertAdapter(&mSource);
        mBottom.InsertAdapter(mTrigger.get());
    }
    ~TriggerChain()
    {
        // The listener lets go before the trigger adapter is destroyed, and the source, being a
        // member, is still alive at that point.
        mBottom.DisconnectFromUpstreamAdapter();
        mTrigger.reset();
    }

    ArraySourceAdapter mSource;
    std::unique_ptr<Trigger> mTrigger;
    ProbeAdapter mBottom{ZData::DataAdapterType::Enum(1012), 100};
    ReaderEventLog mLog{mBottom};
};

} // namespace

TEST(SoftTriggerAdapterTest, FiresOnceAtTheFirstPassingSampleAndPassesTheWholeChangeOn)
{
    FakeCondition condition(11.5);
    TriggerChain<SoftTriggerAdapter> chain(condition);
    EXPECT_EQ(chain.mTrigger->GetRank(), 45u);
    chain.mTrigger->SetArmed(true);
    chain.mSource.Change(10, 15, DataValueChangeAction::Appended);
    ASSERT_EQ(condition.mTriggers.size(), 1);
    EXPECT_DOUBLE_EQ(condition.mTriggers[0], 112.0);
    // Testing stops at the first pass: 10 and 11 are below 11.5, 12 passes and fires with its time
    // 112, and 13 to 15 are not tested. The change still goes on as the full 10..15.
    EXPECT_EQ(condition.mTested, (QVector<double>{10.0, 11.0, 12.0}));
    EXPECT_FALSE(chain.mTrigger->IsArmed());
    EXPECT_TRUE(chain.mTrigger->IsTriggered());
    EXPECT_EQ(chain.mLog.lines, QStringList{"changed 10..15 action 1"});

    // Later changes go on untested.
    chain.mSource.Change(16, 16, DataValueChangeAction::Appended);
    EXPECT_EQ(condition.mTested.size(), 3);
    EXPECT_EQ(condition.mTriggers.size(), 1);
    EXPECT_EQ(chain.mLog.lines.size(), 2);
}

TEST(SoftTriggerAdapterTest, UnarmedItTestsAndPassesNothing)
{
    FakeCondition condition(0.5);
    TriggerChain<SoftTriggerAdapter> chain(condition);
    chain.mSource.Change(0, 5, DataValueChangeAction::Appended);
    EXPECT_TRUE(condition.mTested.isEmpty());
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
    // Armed, a change without a last index is not tested and, untriggered, not passed on.
    chain.mTrigger->SetArmed(true);
    chain.mSource.Change(0, kNoIndex, DataValueChangeAction::Modified);
    EXPECT_TRUE(condition.mTested.isEmpty());
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
}

TEST(SoftTriggerAdapterTest, UnusableSamplesNeverFire)
{
    FakeCondition condition(0.5);
    TriggerChain<SoftTriggerAdapter> chain(condition);
    // The number 5.0 is above the threshold of 0.5, so only the state of these samples can keep
    // them from firing.
    ZDataValue excluded(0x20000u, 5.0);
    ZDataValue invalid(0x10000000u, 5.0);
    ZDataValue imaginary(5.0);
    imaginary.SetState(ZDataValue::KindImaginary);
    chain.mSource.mY[1] = excluded;
    chain.mSource.mY[2] = invalid;
    chain.mSource.mY[3] = imaginary;
    chain.mSource.mY[4] = ZDataValue(std::nan(""));
    chain.mSource.mY[5] = ZDataValue();
    chain.mSource.mY[6] = ZDataValue(0x10000u, 6.0); // selected: usable
    chain.mTrigger->SetArmed(true);
    chain.mSource.Change(1, 6, DataValueChangeAction::Modified);
    // Of the changed indices 1 to 6 only the last reaches the condition, and it fires with its
    // time 100 + 6.
    EXPECT_EQ(condition.mTested, QVector<double>{6.0});
    EXPECT_EQ(condition.mTriggers, QVector<double>{106.0});
}

TEST(SoftTriggerAdapterTest, ItsDestructorTellsTheOwner)
{
    FakeCondition condition;
    auto adapter = std::make_unique<SoftTriggerAdapter>(condition);
    struct Owner : ZEventHandlerHost {
        void OnDeleted(SoftTriggerAdapter& a) { deleted = &a; }
        SoftTriggerAdapter* deleted = nullptr;
    } owner;
    adapter->AdapterDeletedEvent.Subscribe(
        ZOneArgDelegate<Owner, Owner, SoftTriggerAdapter&>(&owner, &Owner::OnDeleted));
    // Kept because reset() empties the unique_ptr. Afterwards the address is only compared, not
    // dereferenced.
    SoftTriggerAdapter* raw = adapter.get();
    adapter.reset();
    EXPECT_EQ(owner.deleted, raw);
}

TEST(ConditionTesterAdapterTest, TriggersAtTheFirstPassingSampleAndPassesNothingOn)
{
    FakeCondition condition(11.5);
    TriggerChain<ConditionTesterAdapter> chain(condition);
    EXPECT_EQ(chain.mTrigger->GetAdapterType(), ZData::DataAdapterType::ConditionTester);
    // 50 would pass the threshold, but the sample is excluded, so the first hit moves from index
    // 12 to 13.
    chain.mSource.mY[12] = ZDataValue(0x20000u, 50.0);
    chain.mSource.Change(10, 15, DataValueChangeAction::Appended);
    EXPECT_EQ(condition.mTriggers, QVector<double>{113.0});
    EXPECT_EQ(chain.mSource.mRangeReads.size(), 1u);
    // The whole change is fetched in one read of 15 - 10 + 1 = 6 samples.
    EXPECT_EQ(chain.mSource.mRangeReads[0], std::make_pair(10u, 6u));
    // It tests again on every change while active.
    chain.mSource.Change(14, 14, DataValueChangeAction::Modified);
    EXPECT_EQ(condition.mTriggers, (QVector<double>{113.0, 114.0}));
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
}

TEST(ConditionTesterAdapterTest, TestsNothingWhenInactiveOnDeletionOrWithoutAProperRange)
{
    // The threshold of -1 lets every sample pass, so an empty record means that nothing was
    // tested, not that the tests failed.
    FakeCondition condition(-1.0);
    TriggerChain<ConditionTesterAdapter> chain(condition);
    chain.mSource.Change(0, 3, DataValueChangeAction::Deleted);
    // Without a last index, or with it before the first, the count would wrap.
    chain.mSource.Change(0, kNoIndex, DataValueChangeAction::Modified);
    chain.mSource.Change(5, 4, DataValueChangeAction::Modified);
    condition.SetActive(false);
    chain.mSource.Change(0, 3, DataValueChangeAction::Appended);
    EXPECT_TRUE(condition.mTested.isEmpty());
    EXPECT_TRUE(condition.mTriggers.isEmpty());
    EXPECT_TRUE(chain.mSource.mRangeReads.empty());
    EXPECT_TRUE(chain.mLog.lines.isEmpty());
}

TEST(ConditionTesterAdapterTest, AShortRangeIsWalkedAsReturned)
{
    FakeCondition condition(100.0);
    TriggerChain<ConditionTesterAdapter> chain(condition);
    // The change names eight samples but the source ends at index 19. Only the two returned are
    // tested, so the loop has to follow the returned values and not the announced range.
    chain.mSource.Change(18, 25, DataValueChangeAction::Appended);
    EXPECT_EQ(condition.mTested, (QVector<double>{18.0, 19.0}));
    EXPECT_TRUE(condition.mTriggers.isEmpty());
}
