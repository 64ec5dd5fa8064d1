/*
 * Exercises one selection set directly, without the manager: adding, updating, deleting, listing,
 * marking values, segment queries, destruction and XML. A set holds the user's selections and
 * internal child ranges that name a user selection as parent. The tests pin down that children are
 * stored and used for marking but raise no events and are left out of counts. Most cases add
 * selections silently, make one change and compare the event log with the expected texts.
 */
#include "SelectionEventLog.h"

#include "Selections/ZSelectionSet.h"

#include <QDomDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// Sets and selections here are all built with this one token, so the tests never mix data of
// different tokens.
const ZDataToken kToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                        ZData::DataSourceType::Enum(0), ZData::UnitType::None);

ExperimentUID NewID()
{
    return ExperimentUID(QUuid::createUuid());
}

// The default argument is evaluated anew for each call, so every selection made without an id gets
// its own. Pass an id to build a second version of a known selection.
ZSelection IndexSel(unsigned int b, unsigned int e, const ExperimentUID& id = NewID())
{
    ZSelection s(id, kToken);
    s.SetIndexRange(b, e);
    return s;
}

// A child range gets a random id of its own; only the parent id ties it to the user's selection.
ZSelection Internal(unsigned int b, unsigned int e, const ExperimentUID& parent)
{
    ZSelection s = IndexSel(b, e);
    s.SetInternal(true);
    s.SetParentID(parent);
    return s;
}

class ZSelectionSetTest : public ::testing::Test
{
protected:
    // Must be declared before the log: members are built in this order, and the log subscribes to
    // the set in its constructor.
    ZSelectionSet mSet{ZSelectionSetKey(kToken)};
    SelectionEventLog<ZSelectionSet> mLog{mSet};
};

} // namespace

TEST_F(ZSelectionSetTest, AddKnownIdStillAnnounces)
{
    ZSelection s = IndexSel(1, 2);
    EXPECT_TRUE(mSet.AddSelection(s, true));
    ZSelection changed = IndexSel(5, 6, s.GetID());
    // The id is already known, so the call returns false and the stored range stays 1..2, but the
    // event is raised all the same.
    EXPECT_FALSE(mSet.AddSelection(changed, true));
    EXPECT_EQ(mLog.Take(), QStringList({"added", "added"}));
    unsigned int lo, hi;
    mSet.GetSelection(s.GetID()).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(lo, 1u);
    // Notification is requested and the child is really added, yet an internal selection raises
    // nothing.
    EXPECT_TRUE(mSet.AddSelection(Internal(0, 1, s.GetID()), true));
    EXPECT_TRUE(mLog.Take().isEmpty());
}

TEST_F(ZSelectionSetTest, UpdateTable)
{
    // One row of the update table: the two flags passed to the set, the change made to a copy of
    // the stored selection, and what must come out of it.
    struct Case
    {
        const char* name;
        bool force;
        bool notify;
        // Changes applied to the stored selection to make the update.
        int change; // 0 none, 1 range, 2 activation, 3 exclusion, 4 range+activation
        QStringList events;
        // Whether the set's selection differs from the original afterwards.
        bool stored;
    };
    const Case cases[] = {
        {"identical", false, true, 0, {}, false},
        {"identical forced", true, true, 0, {"updated"}, false},
        {"range", false, true, 1, {"updated"}, true},
        {"range silent", false, false, 1, {}, true},
        {"activation", false, true, 2, {"activation"}, true},
        {"exclusion only", false, true, 3, {}, true},
        {"range and activation", false, true, 4, {"updated", "activation"}, true},
    };
    for (const Case& c : cases) {
        // Each row gets a new set and log, so no row can see the effects of an earlier one.
        ZSelectionSet set{ZSelectionSetKey(kToken)};
        SelectionEventLog<ZSelectionSet> log(set);
        ZSelection s = IndexSel(2, 4);
        set.AddSelection(s, false);
        // The copy keeps the id, which makes the call an update; with a new id the set would add
        // it instead.
        ZSelection next = s;
        if (c.change == 1 || c.change == 4)
            next.SetIndexRange(2, 8);
        if (c.change == 2 || c.change == 4)
            next.SetActive(false);
        if (c.change == 3)
            next.SetExcluded(true);
        set.UpdateSelection(next, c.force, c.notify, ZSelectionResult::EMPTY_SELECTION_RESULT);
        EXPECT_EQ(log.Take(), c.events) << c.name;
        const ZSelection stored = set.GetSelection(s.GetID());
        // Comparing selections need not notice a changed active or excluded flag, so both are
        // checked on their own. In the exclusion row no event is raised, and the flag is the only
        // sign that the update was stored.
        EXPECT_EQ(stored.IsExcluded() || !stored.IsActive() || (stored != s), c.stored) << c.name;
    }
}

TEST_F(ZSelectionSetTest, UpdateOfUnknownAddsAndInternalIsSilent)
{
    ZSelection s = IndexSel(1, 3);
    // Even with force set, the set raises just "added" for an unknown selection. The additional
    // "updated" for index ranges comes only when the update goes through the manager.
    mSet.UpdateSelection(s, true, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_EQ(mLog.Take(), QStringList({"added"}));

    ZSelection child = Internal(1, 2, s.GetID());
    mSet.AddSelection(child, false);
    // The end moves from 2 to 9. The update raises nothing although it is forced, but the check
    // below shows that it was stored.
    child.SetIndexRange(1, 9);
    mSet.UpdateSelection(child, true, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_TRUE(mLog.Take().isEmpty());
    unsigned int lo, hi;
    mSet.GetSelection(child.GetID()).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(hi, 9u);
}

TEST_F(ZSelectionSetTest, DeleteAllRemembersUserSelectionAsOld)
{
    ZSelection user(NewID(), kToken);
    user.SetDataRange(1.0, 2.0);
    mSet.AddSelection(user, false);
    mSet.AddSelection(Internal(0, 1, user.GetID()), false);
    mSet.AddSelection(Internal(4, 5, user.GetID()), false);
    mSet.DeleteAllSelectionsInSet();
    EXPECT_EQ(mSet.GetNumberOfSelectionsInSet(), 0);
    ZSelectionList all;
    mSet.GetListOfAllSelections(all);
    EXPECT_TRUE(all.isEmpty());
    // Clearing the whole set is silent, unlike removing a single selection.
    EXPECT_TRUE(mLog.Take().isEmpty());

    mSet.AddSelection(user, false);
    ZSelection moved = user;
    moved.SetDataRange(1.0, 3.0);
    mSet.UpdateSelection(moved, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_EQ(mLog.Take(), QStringList({"updated"}));
    EXPECT_EQ(mLog.mLastOld.GetID(), user.GetID());
    ZDataValue lo, hi;
    mLog.mLastOld.GetOrderedDataRange(lo, hi);
    // The upper bound moved from 2.0 to 3.0, so 2.0 shows that the event's old selection is the
    // state before the update.
    EXPECT_DOUBLE_EQ(hi.GetNumber(), 2.0);
}

TEST_F(ZSelectionSetTest, RemoveTakesChildrenSilently)
{
    ZSelection user = IndexSel(0, 20);
    mSet.AddSelection(user, false);
    mSet.AddSelection(Internal(0, 1, user.GetID()), false);
    mSet.AddSelection(Internal(4, 5, user.GetID()), false);
    // Takes both children along, and the single event names the user's selection.
    mSet.RemoveSelection(user.GetID());
    EXPECT_EQ(mLog.Take(), QStringList({"removed"}));
    EXPECT_EQ(mLog.mLastNew.GetID(), user.GetID());
    ZSelectionList all;
    mSet.GetListOfAllSelections(all);
    EXPECT_TRUE(all.isEmpty());
    // Removing an id that is already gone does nothing and raises nothing.
    mSet.RemoveSelection(user.GetID());
    EXPECT_TRUE(mLog.Take().isEmpty());
}

TEST_F(ZSelectionSetTest, ListsAndCountsSkipInternal)
{
    ZSelection user = IndexSel(0, 5);
    // The child goes in before its parent. The set accepts this, and its count, id and lookup
    // still lead to the user's selection and not to the first one added.
    mSet.AddSelection(Internal(0, 1, user.GetID()), false);
    mSet.AddSelection(user, false);
    EXPECT_EQ(mSet.GetNumberOfSelectionsInSet(), 1);
    EXPECT_EQ(mSet.GetSelectionID(), user.GetID());
    ZSelectionList list;
    mSet.GetListOfSelections(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(mSet.FindMatchingSelection(kToken).GetID(), user.GetID());
}

TEST_F(ZSelectionSetTest, MarkingRules)
{
    ZSelection infinite(NewID(), kToken);
    infinite.SetInfiniteRange();
    mSet.AddSelection(infinite, false);
    EXPECT_TRUE(mSet.IsDataSelected(7, 3.0));
    // An infinite range takes in every number, but the state of a value can still keep it out. An
    // empty value is not selected either.
    EXPECT_FALSE(mSet.IsDataSelected(7, ZDataValue(0x20000u, 3.0)));
    EXPECT_FALSE(mSet.IsDataSelected(7, ZDataValue()));
    QVector<ZDataValue> values{1.0, ZDataValue(0x20000u, 2.0), ZDataValue()};
    mSet.CheckDataRangeSelected(0, values, false);
    EXPECT_EQ(values[0].GetState() & 0x10000u, 0x10000u);
    EXPECT_EQ(values[1].GetState() & 0x10000u, 0u);
}

TEST_F(ZSelectionSetTest, SingleDataRangeLeavesValuesAloneUntilRunsArrive)
{
    ZSelection user(NewID(), kToken);
    user.SetDataRange(0.0, 100.0);
    mSet.AddSelection(user, false);
    QVector<ZDataValue> values{ZDataValue(0x10000u, 1.0), 2.0, 3.0, 4.0};
    // With only a value range in the set, this call changes nothing: the first value keeps its
    // bit, and the second does not get one although 2.0 lies within 0..100.
    mSet.CheckDataRangeSelected(0, values, false);
    EXPECT_EQ(values[0].GetState() & 0x10000u, 0x10000u);
    EXPECT_EQ(values[1].GetState() & 0x10000u, 0u);

    // The child stands for the run of points 1 to 2. From now on the check works by index: it sets
    // the bit on these two and, with false as the last argument, clears it on value 0.
    mSet.AddSelection(Internal(1, 2, user.GetID()), false);
    mSet.CheckDataRangeSelected(0, values, false);
    const unsigned int expected[] = {0u, 0x10000u, 0x10000u, 0u};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[i].GetState() & 0x10000u, expected[i]) << i;
    // This query still goes by the user's range 0..100 and not by the runs.
    EXPECT_TRUE(mSet.IsDataWithinSelectedDataRange(50.0));
}

TEST(ZSelectionSetSegmentTest, SameSegmentCases)
{
    const ExperimentUID parent = NewID();
    ZSelection user(parent, kToken);
    user.SetDataRange(0.0, 1.0);
    {
        ZSelectionSet set{ZSelectionSetKey(kToken)};
        set.AddSelection(user, false);
        set.AddSelection(Internal(0, 5, parent), false);
        set.AddSelection(Internal(8, 12, parent), false);
        // Both points are selected, but 6 and 7 lie between the runs 0..5 and 8..12, so they do
        // not share a segment.
        EXPECT_FALSE(set.IsDataWithinSameSelectionSegment(3, 9));
        EXPECT_TRUE(set.IsDataWithinSameSelectionSegment(8, 9));
        // A missing index shares a segment with nothing.
        EXPECT_FALSE(set.IsDataWithinSameSelectionSegment(ZSelection::kNoIndex, 9));
    }
    {
        ZSelectionSet set{ZSelectionSetKey(kToken)};
        set.AddSelection(user, false);
        set.AddSelection(Internal(0, 12, parent), false);
        EXPECT_TRUE(set.IsDataWithinSameSelectionSegment(3, 9));
    }
    {
        ZSelectionSet set{ZSelectionSetKey(kToken)};
        ZSelection inactive = IndexSel(0, 12);
        inactive.SetActive(false);
        set.AddSelection(inactive, false);
        // Switching the selection off does not turn the answer to false.
        EXPECT_TRUE(set.IsDataWithinSameSelectionSegment(3, 9));
    }
}

TEST(ZSelectionSetLifetimeTest, DestructorRemovesEachUserSelectionOnce)
{
    // Held by pointer so that the set can be destroyed while the log is still there to hear it.
    auto set = std::make_unique<ZSelectionSet>(ZSelectionSetKey(kToken));
    SelectionEventLog<ZSelectionSet> log(*set);
    ZSelection a = IndexSel(0, 3);
    set->AddSelection(a, false);
    set->AddSelection(Internal(0, 1, a.GetID()), false);
    set->AddSelection(IndexSel(5, 6), false);
    set.reset();
    // Two user selections give two events although they were added silently; the child is not
    // reported.
    EXPECT_EQ(log.Take(), QStringList({"removed", "removed"}));
}

TEST(ZSelectionSetXmlTest, SaveAndOpen)
{
    QDomDocument document;
    QDomElement element = document.createElement("Set");
    document.appendChild(element);
    ZSelectionSet set{ZSelectionSetKey(kToken)};
    set.AddSelection(IndexSel(1, 2), false);
    set.AddSelection(IndexSel(3, 4), false);
    set.Save(element);
    ZSelectionSet opened{ZSelectionSetKey(kToken)};
    opened.Open(element);
    EXPECT_EQ(opened.GetNumberOfSelectionsInSet(), 2);

    // The key is tested on its own, using the same element. It is read into a default key, so the
    // token can only have come from the XML.
    ZSelectionSetKey key(kToken);
    key.Save(element);
    ZSelectionSetKey back;
    back.Open(element);
    EXPECT_TRUE(back.GetDataToken() == kToken);
}
