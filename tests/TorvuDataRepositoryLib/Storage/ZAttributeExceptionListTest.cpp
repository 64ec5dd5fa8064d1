/*
 * Checks the sparse list that keeps attribute bits only for those data indexes that have some.
 * Entries and Store let a test compare the whole list and set single entries; the tests then
 * follow storing, applying, excluding, including, shifting and saving. Throughout, 0x20000 marks
 * an excluded value and 0x400 a preview one, and the first index, last index and preview count
 * must stay in step with the entries. The index 0xFFFFFFFF means that there is none.
 */
#include "Storage/ZAttributeExceptionList.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Rec = IncludeExcludeRecoveryRec;
using Pairs = std::vector<std::pair<quint32, unsigned>>;

namespace {

// Comparing these pairs checks the order of the entries as well as their indexes and bits.
Pairs Entries(const ZAttributeExceptionList& list)
{
    Pairs out;
    for (const ZAttributeException& e : list.GetExceptions())
        out.emplace_back(e.mIndex, e.mAttributes);
    return out;
}

void Store(ZAttributeExceptionList& list, quint32 index, unsigned attributes)
{
    list.StoreAttributes(index, ZDataValue(attributes, 1.0));
}

} // namespace

TEST(AttributeExceptionList, StoringAValueRecordsOrRemovesItsBits)
{
    ZAttributeExceptionList list;
    // A plain value has no bits worth recording, so nothing is added.
    list.StoreAttributes(4, ZDataValue(2.0));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetFirstIndex(), 0xFFFFFFFFu);
    Store(list, 7, 0x10400);
    Store(list, 3, 0x20000);
    EXPECT_EQ(Entries(list), (Pairs{{3, 0x20000}, {7, 0x10400}}));
    // Only 0x10400 contains the bit 0x400; the entry at 3 does not count.
    EXPECT_EQ(list.GetPreviewCount(), 1u);
    list.StoreAttributes(7, ZDataValue(2.0));
    EXPECT_EQ(Entries(list), (Pairs{{3, 0x20000}}));
    EXPECT_EQ(list.GetLastIndex(), 3u);
    EXPECT_EQ(list.GetPreviewCount(), 0u);
}

TEST(AttributeExceptionList, StoringRanges)
{
    ZAttributeExceptionList list;
    list.StoreAttributes(5, 9, 0x400);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetFirstIndex(), 5u);
    EXPECT_EQ(list.GetLastIndex(), 9u);
    EXPECT_EQ(list.GetPreviewCount(), 5u);

    QVector<ZDataValue> values{ZDataValue(1.0), ZDataValue(0x20000u, 1.0), ZDataValue(0x10000u, 1.0)};
    list.StoreAttributes(8, values); // 8 cleared, 9 replaced, 10 added
    EXPECT_EQ(Entries(list), (Pairs{{5, 0x400}, {6, 0x400}, {7, 0x400}, {9, 0x20000}, {10, 0x10000}}));
    // Left with the preview bit are 5, 6 and 7; the entry at 8 is gone and the one at 9 was
    // overwritten.
    EXPECT_EQ(list.GetPreviewCount(), 3u);
    // Storing zero over a range removes its entries, here 5 and 6.
    list.StoreAttributes(0, 6, 0);
    EXPECT_EQ(list.GetFirstIndex(), 7u);
    list.StoreAttributes(0, 0xFFFFFFFEu, 0);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(AttributeExceptionList, ApplyingAddsTheStoredBits)
{
    ZAttributeExceptionList list;
    Store(list, 2, 0x20000);
    Store(list, 4, 0x400);
    ZDataValue v(0x100u, 3.0);
    list.ApplyAttributes(2, v);
    // The value's own bits stay: 0x100 and the 1 that a real value carries, plus the stored
    // 0x20000.
    EXPECT_EQ(v.GetState(), 0x20101u);
    QVector<ZDataValue> values(4, ZDataValue(1.0));
    // The vector starts at index 1, so position 1 is index 2 and position 3 is index 4.
    list.ApplyAttributes(1, values);
    EXPECT_EQ(values[0].GetState(), 1u);
    EXPECT_EQ(values[1].GetState(), 0x20001u);
    EXPECT_EQ(values[3].GetState(), 0x401u);
}

TEST(AttributeExceptionList, ExclusionRecordsTheNewlyExcludedRuns)
{
    ZAttributeExceptionList empty;
    QVector<Rec> records;
    empty.Exclude(10, 14, records);
    // A record holds 1 for an exclusion or 2 for an inclusion, then the first and last index of
    // the run.
    EXPECT_EQ(records, (QVector<Rec>{{1, 10, 14}}));
    EXPECT_EQ(empty.GetCount(), 5);

    ZAttributeExceptionList list;
    Store(list, 12, 0x20000);
    Store(list, 13, 0x400);
    records.clear();
    list.Exclude(10, 14, records);
    // Index 12 was excluded before and splits the run. Index 13 was stored with the preview bit
    // only, so it is newly excluded and belongs to the second run.
    EXPECT_EQ(records, (QVector<Rec>{{1, 10, 11}, {1, 13, 14}}));
    EXPECT_EQ(list.GetAttributes(13), 0x20400u);
    EXPECT_EQ(list.GetPreviewCount(), 1u);
    records.clear();
    list.Include(10, 14, records);
    EXPECT_EQ(records, (QVector<Rec>{{2, 10, 14}}));
    // Index 13 keeps its entry for the remaining preview bit; the others have no bits left and
    // disappear.
    EXPECT_EQ(Entries(list), (Pairs{{13, 0x400}}));

    ZAttributeExceptionList before;
    Store(before, 20, 0x20000);
    records.clear();
    before.Exclude(1, 2, records); // entirely in front of the list
    EXPECT_EQ(records, (QVector<Rec>{{1, 1, 2}}));
    EXPECT_EQ(before.GetFirstIndex(), 1u);
    records.clear();
    // A first index above the last one is an empty range and gives no record.
    before.Exclude(0xFFFFFFFFu, 3, records);
    before.Exclude(5, 4, records);
    EXPECT_TRUE(records.isEmpty());
}

TEST(AttributeExceptionList, InclusionRunsEndAtGapsAndIncludedValues)
{
    ZAttributeExceptionList list;
    QVector<Rec> records;
    list.Include(0, 10, records);
    EXPECT_TRUE(records.isEmpty());
    for (quint32 i : {2u, 3u, 5u})
        Store(list, i, 0x20000);
    Store(list, 6, 0x10000);
    Store(list, 7, 0x20000);
    list.Include(8, 20, records);
    list.Include(0, 1, records);
    EXPECT_TRUE(records.isEmpty()) << "outside the stored indexes";
    list.Include(0, 20, records);
    // The gap at 4 ends the first run. Index 6 has an entry but is not excluded, so 5 and 7 stay
    // separate runs.
    EXPECT_EQ(records, (QVector<Rec>{{2, 2, 3}, {2, 5, 5}, {2, 7, 7}}));
    EXPECT_EQ(Entries(list), (Pairs{{6, 0x10000}}));
}

TEST(AttributeExceptionList, RangeTests)
{
    ZAttributeExceptionList list;
    Store(list, 2, 0x20000);
    Store(list, 10, 0x20000);
    struct Case
    {
        quint32 first, last;
        bool excluded, nonExcluded;
    };
    // From 1 to 3 only index 2 is excluded, so both questions get a yes. A reversed range, or one
    // ending at 0xFFFFFFFF, gets a no to both.
    for (const Case c : {Case{5, 7, false, true}, Case{2, 2, true, false}, Case{0, 1, false, true},
                         Case{11, 20, false, true}, Case{1, 3, true, true}, Case{7, 5, false, false},
                         Case{0, 0xFFFFFFFFu, false, false}}) {
        EXPECT_EQ(list.HasExcludedValue(c.first, c.last), c.excluded) << c.first << "-" << c.last;
        EXPECT_EQ(list.HasNonExcludedValue(c.first, c.last), c.nonExcluded) << c.first << "-" << c.last;
    }
}

TEST(AttributeExceptionList, DeletionAndInsertionMoveTheLaterIndexes)
{
    ZAttributeExceptionList list;
    for (quint32 i : {3u, 5u, 9u})
        Store(list, i, 0x400);
    list.DeleteDataAttributeRange(4, 6);
    // Deleting the three indexes 4 to 6 drops the entry at 5 and moves the one at 9 down to 6.
    EXPECT_EQ(Entries(list), (Pairs{{3, 0x400}, {6, 0x400}}));
    EXPECT_EQ(list.GetPreviewCount(), 2u);
    // The range lies behind the last entry, so nothing changes.
    list.DeleteDataAttributeRange(7, 9);
    EXPECT_EQ(list.GetCount(), 2);

    ZAttributeExceptionList moved;
    for (quint32 i : {3u, 5u, 9u})
        Store(moved, i, 0x10000);
    moved.AdjustIndexesForDataCacheInsertion(5, 2);
    // Two indexes are inserted at 5. The entry at the insertion point moves as well, to 7, and 9
    // becomes 11.
    EXPECT_EQ(Entries(moved), (Pairs{{3, 0x10000}, {7, 0x10000}, {11, 0x10000}}));
    EXPECT_EQ(moved.GetLastIndex(), 11u);
}

TEST(AttributeExceptionList, RemovingThePreviewRun)
{
    ZAttributeExceptionList none;
    Store(none, 1, 0x20000);
    // Started at 0 so that the check shows the call writing 0xFFFFFFFF to both when there is no
    // preview entry.
    unsigned first = 0, last = 0;
    none.RemoveAllPreviewAttributes(first, last);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(none.GetPreviewCount(), 0u);

    ZAttributeExceptionList list;
    Store(list, 1, 0x20000);
    list.StoreAttributes(4, 6, 0x400);
    Store(list, 5, 0x20400);
    list.RemoveAllPreviewAttributes(first, last);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(last, 6u);
    // Entries 4 and 6 had only the preview bit and vanish, while 5 keeps its exclusion. The
    // reported range still spans 4 to 6.
    EXPECT_EQ(Entries(list), (Pairs{{1, 0x20000}, {5, 0x20000}}));
    EXPECT_EQ(list.GetPreviewCount(), 0u);
}

TEST(AttributeExceptionList, SavedRecordsOpenSorted)
{
    QDomDocument doc;
    QDomElement e = doc.createElement("AttributeExceptionList");
    ZAttributeExceptionList list;
    Store(list, 12, 0x20000);
    Store(list, 13, 0x20400);
    list.Save(e);
    QDomElement r = e.firstChildElement("AttributeExceptionRecord");
    EXPECT_EQ(r.attribute("AttributeExceptionIndex"), "12");
    // The bits are written in decimal: 0x20000 is 131072.
    EXPECT_EQ(r.attribute("AttributeExceptionAttributes"), "131072");
    EXPECT_EQ(r.nextSiblingElement().attribute("AttributeExceptionAttributes"), QString::number(0x20400));

    QDomElement reversed = doc.createElement("AttributeExceptionList");
    for (quint32 i : {9u, 4u, 7u}) {
        QDomElement rec = doc.createElement("AttributeExceptionRecord");
        rec.setAttribute("AttributeExceptionIndex", QString::number(i));
        rec.setAttribute("AttributeExceptionAttributes", i == 4 ? "junk" : "1024");
        reversed.appendChild(rec);
    }
    ZAttributeExceptionList opened;
    opened.Open(reversed);
    // The records were written in the order 9, 4, 7. Unreadable bits become 0, yet that entry
    // stays in the list, whereas storing 0 would remove it. The text 1024 is 0x400, so 7 and 9
    // make the preview count 2.
    EXPECT_EQ(Entries(opened), (Pairs{{4, 0}, {7, 0x400}, {9, 0x400}}));
    EXPECT_EQ(opened.GetFirstIndex(), 4u);
    EXPECT_EQ(opened.GetLastIndex(), 9u);
    EXPECT_EQ(opened.GetPreviewCount(), 2u);
}
