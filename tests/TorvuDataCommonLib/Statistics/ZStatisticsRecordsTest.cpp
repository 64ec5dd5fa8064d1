/*
 * Checks the starting state of a statistics record and the tokens that describe adapter changes. A
 * token is an action, an adapter type, a rank and up to three QVariant parameters; the factories
 * fill these in. CreateUndoAdapterToken takes the token to be undone and the token that was in
 * force before it, and derives the reverse action from the two.
 */
#include "Enumerations/ZDataFixedIDs.h"
#include "Statistics/ZAdapterToken.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Values/ZStringValue.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ZStatisticsInfoTest, FreshRecord)
{
    const ZStatisticsInfo info;
    ASSERT_EQ(info.mStatistics.size(), 9);
    // Slots 0 and 1 hold the largest and the lowest double, the usual seeds for a running minimum
    // and maximum. They are marked invalid, so a reader has to test validity before using the
    // number.
    EXPECT_EQ(info.mStatistics[0].GetValue(), 1.7976931348623157e308);
    EXPECT_EQ(info.mStatistics[1].GetValue(), -1.7976931348623157e308);
    EXPECT_EQ(info.mStatistics[8].GetValue(), 0.0);
    for (const ZPhysicalQuantity& q : info.mStatistics) {
        EXPECT_FALSE(q.IsValid());
        EXPECT_FALSE(q.GetValidFlag());
        EXPECT_EQ(q.GetUnit(), ZData::UnitType::Unitless);
    }
    EXPECT_EQ(info.mDataSetID, ZData::NullSetID);
    EXPECT_FALSE(info.mComplete);
    EXPECT_EQ(info.mProgress, 0);
    const ZStatisticsInfo copy(info);
    EXPECT_EQ(copy.mStatistics.size(), 9);
}

TEST(ZAdapterTokenTest, Factories)
{
    ZAdapterToken t = ZAdapterToken::CreateEditOffsetAdapterToken(2.5);
    EXPECT_EQ(t.mAction, 4);
    EXPECT_EQ(t.mAdapterType, 1007);
    EXPECT_EQ(t.mRank, 300);
    EXPECT_EQ(t.mParameter1, QVariant(2.5));
    EXPECT_EQ(t.mParameter2, QVariant(0.0));
    EXPECT_FALSE(t.mParameter3.isValid());

    ZDataValue imaginary;
    imaginary.SetState(ZDataValue::KindImaginary);
    imaginary.SetNumber(2.0);
    t = ZAdapterToken::CreatePreviewFixedValueAdapterToken(10, 1, imaginary);
    EXPECT_EQ(t.mAdapterType, 1013);
    EXPECT_EQ(t.mRank, 1);
    // The number 2.0 does not reach the token: a value of imaginary kind arrives as NaN, which
    // needs isnan because NaN compares unequal to itself.
    EXPECT_TRUE(std::isnan(t.mParameter3.toDouble()));
    EXPECT_EQ(t.mParameter1.toUInt(), 10u);

    t = ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(3, 2, ZStringValue(QStringLiteral("x")));
    EXPECT_EQ(t.mAdapterType, 1016);
    EXPECT_EQ(t.mRank, 4);
    EXPECT_EQ(t.mParameter3.toString(), "x");
    t = ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::NaturalLog);
    EXPECT_EQ(t.mAdapterType, 1006);
    EXPECT_EQ(t.mRank, 75);
    EXPECT_EQ(t.mParameter1, QVariant(7));
    t = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(5, 6);
    EXPECT_EQ(t.mAdapterType, 1015);
    EXPECT_EQ(t.mParameter2, QVariant(6u));
    t = ZAdapterToken::CreatePreviewFixedLengthAdapterToken(5, 1.5);
    EXPECT_EQ(t.mAdapterType, 1014);
    EXPECT_EQ(t.mRank, 2);
    t = ZAdapterToken::CreateAdapterRemovalToken(ZData::DataAdapterType::Smooth);
    EXPECT_EQ(t.mAction, 2);
    EXPECT_EQ(t.mAdapterType, 1010);
}

TEST(ZAdapterTokenTest, EqualityIgnoresRankAndThirdParameter)
{
    ZAdapterToken a = ZAdapterToken::CreateEditSmoothSpanAdapterToken(7);
    ZAdapterToken b = a;
    b.mRank = 1;
    b.mParameter3 = QStringLiteral("other");
    EXPECT_EQ(a, b);
    // Rank and third parameter still differ from the lines above, so this second parameter alone
    // causes the inequality.
    b.mParameter2 = 1.0;
    EXPECT_NE(a, b);
    EXPECT_EQ(ZAdapterToken::EMPTY_TOKEN, ZAdapterToken());
}

TEST(ZAdapterTokenTest, UndoTokens)
{
    ZAdapterToken before(0, 1010, 49);
    before.mParameter1 = 5;
    // Both tokens concern type 1010, so undoing the edit from 7 brings back the earlier rank 49
    // and parameter 5.
    ZAdapterToken undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken::CreateEditSmoothSpanAdapterToken(7), before);
    EXPECT_EQ(undo.mAction, 3);
    EXPECT_EQ(undo.mAdapterType, 1010);
    EXPECT_EQ(undo.mRank, 49);
    EXPECT_EQ(undo.mParameter1, QVariant(5));

    const ZAdapterToken none;
    // With an empty earlier token there is nothing to go back to, so undoing the edit means
    // removing the adapter.
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken::CreateEditSmoothSpanAdapterToken(7), none);
    EXPECT_EQ(undo.mAction, 2);
    EXPECT_EQ(undo.mAdapterType, 1010);
    EXPECT_EQ(undo.mRank, 0);

    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken::CreateAdapterRemovalToken(
                                                      ZData::DataAdapterType::Smooth), none);
    EXPECT_EQ(undo.mAction, 0);
    EXPECT_EQ(undo.mAdapterType, 0);
    // Undoing a removal puts the earlier adapter back with its parameter, under action 1 rather
    // than 3.
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken::CreateAdapterRemovalToken(
                                                      ZData::DataAdapterType::Smooth), before);
    EXPECT_EQ(undo.mAction, 1);
    EXPECT_EQ(undo.mParameter1, QVariant(5));

    // The earlier token is of type 1010 and the undone one of type 1007, so the pair does not
    // match and the result is an empty action.
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken(1, 1007, 300), before);
    EXPECT_EQ(undo.mAction, 0);
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken(1, 1007, 300), none);
    EXPECT_EQ(undo.mAction, 2);
    EXPECT_EQ(undo.mAdapterType, 1007);
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken(3, 1010, 49), none);
    EXPECT_EQ(undo.mAction, 0);
    // An action number outside the known ones also ends in action 0.
    undo = ZAdapterToken::CreateUndoAdapterToken(ZAdapterToken(9, 1010, 49), before);
    EXPECT_EQ(undo.mAction, 0);
}
