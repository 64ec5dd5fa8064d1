/*
 * Runs the selection manager from outside: creating selections, routing updates and deletes to
 * sets and scopes, shifting index ranges when data points are deleted, undoing that, saving,
 * resetting and querying. The manager is a single shared instance, so the fixture shuts it down
 * around each test and registers one scope before the test body runs. Helpers then put index
 * ranges into sets without events, and event logs attached afterwards see only what the tested
 * call raises. Deletion tests pass around a recovery id, which the manager fills in and later uses
 * to find the ranges to restore.
 */
#include "SelectionEventLog.h"

#include "Selections/ZSelectionManager.h"

#include <QDomDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Both ids are random, so two tokens never stand for the same data. A test that needs data without
// selections simply asks for another token.
ZDataToken NewToken()
{
    return ZDataToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                      ZData::DataSourceType::Enum(0), ZData::UnitType::None);
}

class ZSelectionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shutdown comes before Instance() so that scopes and sets left by other code in the
        // same process cannot leak into this test. The pointer must be fetched again after every
        // shutdown.
        ZSelectionManager::Shutdown();
        mManager = ZSelectionManager::Instance();
        mManager->CreateSelectionScope(mScope);
    }
    void TearDown() override { ZSelectionManager::Shutdown(); }

    // The user's selection of a new set, made an index range.
    ExperimentUID IndexSelection(unsigned int b, unsigned int e)
    {
        const ExperimentUID id = mManager->CreateSelection(mToken, mScope);
        ZSelection s = mManager->GetSelection(id);
        s.SetIndexRange(b, e);
        // Neither forced nor notifying, so no event is raised while a test is still preparing its
        // data.
        mManager->GetSelectionSet(id)->UpdateSelection(s, false, false, ZSelectionResult::EMPTY_SELECTION_RESULT);
        return id;
    }
    // Adds a child range that belongs to the user's selection. It has its own random id, but is
    // marked internal and points to its parent, which is how the set knows to remove it together
    // with that parent.
    void AddIndexRange(ZSelectionSet* set, unsigned int b, unsigned int e, const ExperimentUID& parent)
    {
        ZSelection s(ExperimentUID(QUuid::createUuid()), mToken);
        s.SetIndexRange(b, e);
        s.SetInternal(true);
        s.SetParentID(parent);
        set->AddSelection(s, false);
    }
    std::vector<std::pair<unsigned int, unsigned int>> Ranges(ZSelectionSet* set)
    {
        // Collects internal ranges as well as the user's selection. The result is sorted because
        // the ids are random and the tests should depend on the ranges alone, not on the order in
        // which the set lists them.
        ZSelectionList all;
        set->GetListOfAllSelections(all);
        std::vector<std::pair<unsigned int, unsigned int>> ranges;
        for (const ZSelection& s : all) {
            unsigned int lo, hi;
            s.GetOrderedIndexRange(lo, hi);
            ranges.emplace_back(lo, hi);
        }
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }

    ZSelectionManager* mManager = nullptr;
    ExperimentUID mScope{QUuid::createUuid()};
    ZDataToken mToken = NewToken();
};

} // namespace

TEST_F(ZSelectionManagerTest, CreateSelectionGivesEachItsOwnSet)
{
    const ExperimentUID a = mManager->CreateSelection(mToken, mScope);
    const ExperimentUID b = mManager->CreateSelection(mToken, mScope);
    EXPECT_NE(a, b);
    EXPECT_NE(mManager->GetSelectionSet(a), mManager->GetSelectionSet(b));
    // Two sets live side by side under the same token and scope; creating a selection does not
    // reuse the set that is already there.
    EXPECT_EQ(mManager->GetSelectionSetList(mToken, mScope).size(), 2);
    EXPECT_TRUE(mManager->GetSelection(a).IsActive());
    EXPECT_EQ(mManager->GetSelectionScopeIDFromSelectionID(a), mScope);
    EXPECT_EQ(mManager->GetSelectionIDFromSelectionSet(mManager->GetSelectionSet(a)), a);
}

TEST_F(ZSelectionManagerTest, CreateSelectionSetReusesOrRegistersWithoutSet)
{
    const ExperimentUID a = mManager->CreateSelection(mToken, mScope);
    const ExperimentUID fresh(QUuid::createUuid());
    // Token and scope already have a set, so that one is returned and the new id is not registered
    // for it.
    EXPECT_EQ(mManager->CreateSelectionSet(fresh, mToken, mScope), mManager->GetSelectionSet(a));
    EXPECT_EQ(mManager->GetSelectionSet(fresh), nullptr);

    const ZDataToken other = NewToken();
    EXPECT_FALSE(mManager->DataHasSelections(other, mScope));
    // Nothing exists for this token yet. The call returns null, but the token is known from then
    // on, so DataHasSelections changes from false to true although no set can be fetched.
    EXPECT_EQ(mManager->CreateSelectionSet(fresh, other, mScope), nullptr);
    EXPECT_TRUE(mManager->DataHasSelections(other, mScope));
    EXPECT_EQ(mManager->GetSelectionSet(fresh), nullptr);
}

TEST_F(ZSelectionManagerTest, UpdateRoutesToSetAndScope)
{
    const ExperimentUID id = mManager->CreateSelection(mToken, mScope);
    ZSelectionSet* set = mManager->GetSelectionSet(id);
    SelectionEventLog<ZSelectionSet> setLog(*set);
    SelectionEventLog<ZSelectionScope> scopeLog(*mManager->GetSelectionScope(mScope));

    // Unchanged: the set says nothing, the scope still hears of it.
    mManager->UpdateSelection(mManager->GetSelection(id), false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_TRUE(setLog.Take().isEmpty());
    EXPECT_EQ(scopeLog.Take(), QStringList({"updated"}));

    // An index range not yet in the set: added, then forced as updated.
    set->DeleteAllSelectionsInSet();
    ZSelection s = mManager->GetSelection(id);
    s = ZSelection(id, mToken);
    s.SetIndexRange(1, 4);
    mManager->UpdateSelection(s, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_EQ(setLog.Take(), QStringList({"added", "updated"}));

    // A value range not yet in the set: only added.
    set->DeleteAllSelectionsInSet();
    ZSelection v(id, mToken);
    v.SetDataRange(1.0, 2.0);
    mManager->UpdateSelection(v, false, true, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_EQ(setLog.Take(), QStringList({"added"}));

    mManager->SelectionActivationChanged(v);
    // The scope log was last taken after the unchanged update, so it holds both later updates and
    // the activation. The scope hears "updated" even where the set itself reported "added".
    EXPECT_EQ(scopeLog.Take(), QStringList({"updated", "updated", "activation"}));
}

TEST_F(ZSelectionManagerTest, DeleteSelectionRaisesSetThenScopeOnce)
{
    const ExperimentUID id = IndexSelection(0, 30);
    ZSelectionSet* set = mManager->GetSelectionSet(id);
    AddIndexRange(set, 1, 2, id);
    AddIndexRange(set, 5, 6, id);
    auto setLog = std::make_unique<SelectionEventLog<ZSelectionSet>>(*set);
    SelectionEventLog<ZSelectionScope> scopeLog(*mManager->GetSelectionScope(mScope));
    // From here on the manager has no set for this id, so the test no longer uses the set pointer
    // and looks only at the logs.
    mManager->DeleteSelection(id);
    // Three selections go but one event arrives, because the two internal children leave silently.
    EXPECT_EQ(setLog->Take(), QStringList({"removed"}));
    EXPECT_EQ(scopeLog.Take(), QStringList({"removed"}));
    EXPECT_EQ(scopeLog.mLastNew.GetID(), id);
    EXPECT_EQ(mManager->GetSelectionSet(id), nullptr);
    // The id is gone with its entry: neither set nor scope hears of it again.
    mManager->DeleteSelection(id);
    EXPECT_TRUE(scopeLog.Take().isEmpty());
}

TEST_F(ZSelectionManagerTest, DeletionTableAndExactUndo)
{
    // The ranges are chosen so that each lies differently to the deleted points 10 to 19: behind
    // them, overlapping the front, overlapping the back, inside, in front and around them.
    const ExperimentUID id = IndexSelection(30, 40);
    ZSelectionSet* set = mManager->GetSelectionSet(id);
    AddIndexRange(set, 5, 15, id);
    AddIndexRange(set, 12, 25, id);
    AddIndexRange(set, 12, 18, id);
    AddIndexRange(set, 0, 9, id);
    AddIndexRange(set, 5, 25, id);
    ZSelection values(ExperimentUID(QUuid::createUuid()), mToken);
    values.SetDataRange(1.0, 2.0);
    set->AddSelection(values, false);
    const auto before = Ranges(set);

    ExperimentUID recovery;
    // Both ends belong to the deletion, so ten points go. 30..40 moves down by ten; 12..25 begins
    // inside the gap, so its start becomes 10 and its end 25 - 10 = 15.
    mManager->AdjustSelectionsForDataDeletion(recovery, mToken, ExperimentUID(), 10, 19, id);
    EXPECT_FALSE(recovery.isNull());
    using R = std::vector<std::pair<unsigned int, unsigned int>>;
    // 30..40 -> 20..30, 5..15 -> 5..9, 12..25 -> 10..15, 12..18 gone, 0..9 kept,
    // 5..25 -> 5..9 (only its head stays), the value range untouched.
    EXPECT_EQ(Ranges(set), (R{{0, 9}, {5, 9}, {5, 9}, {10, 15}, {20, 30}, {0xFFFFFFFFu, 0xFFFFFFFFu}}));

    mManager->RecoverSelectionsForDataUndeletion(recovery);
    // The two 5..9 ranges must get back their different ends 15 and 25, and 12..18 must reappear.
    // None of this can be worked out from the shifted ranges, so the undo has to rely on recorded
    // originals.
    EXPECT_EQ(Ranges(set), before);
    // A record is used up by its undo.
    EXPECT_EQ(mManager->GetNumberOfRecoveryRecords(), 0);
}

TEST_F(ZSelectionManagerTest, DeletionEvents)
{
    const ExperimentUID id = IndexSelection(12, 18);
    ZSelectionSet* set = mManager->GetSelectionSet(id);
    SelectionEventLog<ZSelectionSet> log(*set);
    ExperimentUID recovery;
    // 12..18 lies wholly within 10..19, so the set reports a removal and not an update. The undo
    // accordingly reports an addition.
    mManager->AdjustSelectionsForDataDeletion(recovery, mToken, ExperimentUID(), 10, 19, id);
    EXPECT_EQ(log.Take(), QStringList({"removed"}));
    mManager->RecoverSelectionsForDataUndeletion(recovery);
    EXPECT_EQ(log.Take(), QStringList({"added"}));
}

TEST_F(ZSelectionManagerTest, InvalidDeletionsRecordNothing)
{
    const ExperimentUID id = IndexSelection(1, 2);
    // Starts as a valid id, so that the null check below proves that the call cleared it.
    ExperimentUID recovery(QUuid::createUuid());
    // The begin lies after the end, so there is nothing to delete.
    mManager->AdjustSelectionsForDataDeletion(recovery, mToken, ExperimentUID(), 5, 3, id);
    EXPECT_TRUE(recovery.isNull());
    recovery = ExperimentUID(QUuid::createUuid());
    // The begin is the value that an unset index has, so the call is rejected like the reversed
    // range above.
    mManager->AdjustSelectionsForDataDeletion(recovery, mToken, ExperimentUID(), 0xFFFFFFFFu, 3, id);
    EXPECT_TRUE(recovery.isNull());
    // The range is valid here, but the selection id is unknown, and again no record is made.
    mManager->AdjustSelectionsForDataDeletion(recovery, mToken, ExperimentUID(), 1, 3,
                                              ExperimentUID(QUuid::createUuid()));
    EXPECT_TRUE(recovery.isNull());
    EXPECT_EQ(mManager->GetNumberOfRecoveryRecords(), 0);
}

TEST_F(ZSelectionManagerTest, UndoRestoresTheRecordItNames)
{
    // Two bundles' data, each with a range after the deleted points.
    const ExperimentUID a = IndexSelection(30, 40);
    const ExperimentUID b = IndexSelection(50, 60);
    ExperimentUID ra, rb;
    // Ten points go from the front each time: a moves from 30..40 to 20..30, b from 50..60 to
    // 40..50. Each call touches only the set of the selection it names, although both share one
    // token.
    mManager->AdjustSelectionsForDataDeletion(ra, mToken, ExperimentUID(), 0, 9, a);
    mManager->AdjustSelectionsForDataDeletion(rb, mToken, ExperimentUID(), 0, 9, b);

    // Undoing a's deletion must not touch b, although b's record is the newer one.
    mManager->RecoverSelectionsForDataUndeletion(ra);
    unsigned int lo, hi;
    mManager->GetSelection(a).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(lo, 30u);
    mManager->GetSelection(b).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(lo, 40u);

    // An unknown id does nothing.
    mManager->RecoverSelectionsForDataUndeletion(ExperimentUID(QUuid::createUuid()));
    // The record of a was used up and the unknown id removed nothing, so only the one for b is
    // left.
    EXPECT_EQ(mManager->GetNumberOfRecoveryRecords(), 1);
    mManager->RecoverSelectionsForDataUndeletion(rb);
    mManager->GetSelection(b).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(lo, 50u);
}

TEST_F(ZSelectionManagerTest, TwoDeletionsUndoneNewestFirst)
{
    const ExperimentUID id = IndexSelection(30, 40);
    ExperimentUID r1, r2;
    mManager->AdjustSelectionsForDataDeletion(r1, mToken, ExperimentUID(), 0, 9, id);  // 20..30
    // 20..30 reaches past both ends of 25..29, so only the part in front of the gap is kept; the
    // surviving point 30 is not carried over.
    mManager->AdjustSelectionsForDataDeletion(r2, mToken, ExperimentUID(), 25, 29, id); // 20..24
    unsigned int lo, hi;
    // Each undo brings back the range as it was before its own deletion. Newest first gives 20..30
    // and then 30..40.
    mManager->RecoverSelectionsForDataUndeletion(r2);
    mManager->GetSelection(id).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(hi, 30u);
    mManager->RecoverSelectionsForDataUndeletion(r1);
    mManager->GetSelection(id).GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(lo, 30u);
    EXPECT_EQ(hi, 40u);
}

TEST_F(ZSelectionManagerTest, SaveWritesLastScopeAndOpenRestoresNothing)
{
    ExperimentUID low(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    ExperimentUID high(QStringLiteral("{ffffffff-0000-0000-0000-000000000001}"));
    // Starts again without the fixture's scope, whose random id would otherwise be a third
    // candidate for the saved attribute.
    ZSelectionManager::Shutdown();
    mManager = ZSelectionManager::Instance();
    mManager->CreateSelectionScope(high);
    mManager->CreateSelectionScope(low);
    const ExperimentUID id = mManager->CreateSelection(mToken, low);

    QDomDocument document;
    QDomElement element = document.createElement("SelectionManager");
    document.appendChild(element);
    mManager->Save(element);
    // The low scope was created last, yet the high one is written, so the saved scope is not
    // simply the newest.
    EXPECT_EQ(element.attribute("SelectionScopeID"), high.toString());
    EXPECT_EQ(element.childNodes().count(), 0);

    element.setAttribute("SelectionScope", low.toString());
    element.setAttribute("MultiSelectionScope", "x");
    mManager->Open(element);
    // Open leaves the sets the manager already holds in place.
    EXPECT_NE(mManager->GetSelectionSet(id), nullptr);
    EXPECT_FALSE(mManager->SelectionScopeExists(ExperimentUID(QUuid::createUuid())));
}

TEST_F(ZSelectionManagerTest, ResetKeepsScopes)
{
    const ExperimentUID id = mManager->CreateSelection(mToken, mScope);
    mManager->Reset();
    EXPECT_TRUE(mManager->SelectionScopeExists(mScope));
    EXPECT_EQ(mManager->GetSelectionSet(id), nullptr);
    // An id without a set yields a selection equal to a default one, so callers can compare
    // instead of checking for null.
    EXPECT_TRUE(mManager->GetSelection(id) == ZSelection());
}

TEST_F(ZSelectionManagerTest, QueriesOverScopeSets)
{
    const ExperimentUID a = IndexSelection(2, 4);
    const ExperimentUID b = IndexSelection(8, 9);
    // The value is 1.0 throughout, so only the index decides: 3 lies in 2..4, 9 in 8..9, and 6 in
    // the gap between the two sets.
    EXPECT_TRUE(mManager->IsDataSelected(mToken, mScope, 3, 1.0));
    EXPECT_TRUE(mManager->IsDataSelected(mToken, mScope, 9, 1.0));
    EXPECT_FALSE(mManager->IsDataSelected(mToken, mScope, 6, 1.0));
    QVector<ZDataValue> values(10, ZDataValue(1.0));
    // Index 0 is outside both ranges but already carries the bit. With true as the last argument
    // the check adds bits and leaves existing ones alone, so it is still set afterwards.
    values[0] = ZDataValue(0x10000u, 1.0);
    mManager->CheckDataRangeSelected(mToken, mScope, 0, values, true);
    EXPECT_EQ(values[0].GetState() & 0x10000u, 0x10000u);
    EXPECT_EQ(values[3].GetState() & 0x10000u, 0x10000u);
    EXPECT_EQ(values[6].GetState() & 0x10000u, 0u);
    EXPECT_TRUE(mManager->IsDataWithinSameSelectionSegment(mToken, mScope, 8, 9));
    // With an id in place of token and scope, only that selection's own set is asked. Points 2 and
    // 3 lie in the range of a, not in that of b.
    EXPECT_TRUE(mManager->IsDataWithinSameSelectionSegment(a, 2, 3));
    EXPECT_FALSE(mManager->IsDataWithinSameSelectionSegment(b, 2, 3));
}
