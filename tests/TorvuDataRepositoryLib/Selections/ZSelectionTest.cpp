/*
 * Pins down the behaviour of a single selection, which holds either a value range or an index
 * range, plus flags, an id and a parent. Setting one kind of range clears the other, and a range
 * is kept as given while the ordered getters return it low to high. Tables cover the accepted
 * values and the rules of equality, and further tests cover copying, XML and lookup in a list.
 * Each test builds its own selections, so their order does not matter.
 */
#include "Selections/ZSelection.h"

#include <QDomDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const ZDataToken kToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                        ZData::DataSourceType::Enum(0), ZData::UnitType::None);

// Gives a random id on each call unless one is passed. Tests of equality must pass the same id,
// since selections with different ids are never equal.
ZSelection Fresh(const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
{
    return ZSelection(id, kToken);
}

} // namespace

TEST(ZSelectionTest, DefaultAndTokenConstructors)
{
    // A default selection is inactive and has type 0, while one made with id and token is active
    // from the start but has no range yet.
    ZSelection none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.IsActive());
    EXPECT_EQ(none.GetSelectionType(), 0);
    EXPECT_TRUE(none == ZSelection());
    EXPECT_FALSE(none == Fresh());

    ZSelection made = Fresh();
    EXPECT_TRUE(made.IsActive());
    EXPECT_FALSE(made.IsInternal() || made.IsExcluded() || made.IsIndexMapped() || made.IsLocked());
    unsigned int b, e;
    made.GetIndexRange(b, e);
    EXPECT_EQ(b, ZSelection::kNoIndex);
    EXPECT_EQ(e, ZSelection::kNoIndex);
}

TEST(ZSelectionTest, DataRangeSetterTable)
{
    // When stored is false the setter must refuse the pair, and low and high are not looked at.
    struct Case
    {
        ZDataValue begin, end;
        bool stored;
        double low, high;
    };
    ZDataValue nan(std::nan(""));
    ZDataValue highBits(0x10000000u, 3.0);
    ZDataValue imaginary;
    imaginary.SetState(ZDataValue::KindImaginary);
    const Case cases[] = {
        {5.0, 2.0, true, 2.0, 5.0},   {2.0, 5.0, true, 2.0, 5.0},       {4.0, 4.0, true, 4.0, 4.0},
        {nan, 2.0, false, 0, 0},      {ZDataValue(), 2.0, false, 0, 0}, {1.0, highBits, false, 0, 0},
        {imaginary, 1.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ZSelection s = Fresh();
        // Gives the selection a range first, so that a refused call can be told from an accepted
        // one: the type stays IndexRange instead of becoming DataRange.
        s.SetIndexRange(1, 2);
        s.SetDataRange(c.begin, c.end);
        if (!c.stored) {
            EXPECT_EQ(s.GetSelectionType(), ZSelection::IndexRange);
            continue;
        }
        EXPECT_EQ(s.GetSelectionType(), ZSelection::DataRange);
        ZDataValue b, e, lo, hi;
        s.GetDataRange(b, e);
        s.GetOrderedDataRange(lo, hi);
        // The plain getter returns the ends as they were given, so 5.0 and 2.0 stay in that order,
        // while the ordered getter returns 2.0 and 5.0.
        EXPECT_TRUE(b == c.begin && e == c.end);
        EXPECT_DOUBLE_EQ(lo.GetNumber(), c.low);
        EXPECT_DOUBLE_EQ(hi.GetNumber(), c.high);
        unsigned int ib, ie;
        s.GetIndexRange(ib, ie);
        // Accepting a value range resets the indices 1 and 2 set above.
        EXPECT_EQ(ib, ZSelection::kNoIndex);
    }
}

TEST(ZSelectionTest, EqualValuesOrderEndFirst)
{
    ZSelection s = Fresh();
    // Both numbers are 4.0, so only the attributes tell the two ends apart.
    ZDataValue begin(0x100u, 4.0);
    ZDataValue end(0x200u, 4.0);
    s.SetDataRange(begin, end);
    ZDataValue lo, hi;
    s.GetOrderedDataRange(lo, hi);
    // On a tie the end comes out as the low bound and the begin as the high one. Code that reads
    // attributes from the ordered range depends on this.
    EXPECT_EQ(lo.GetAttributes(), 0x200u);
    EXPECT_EQ(hi.GetAttributes(), 0x100u);
}

TEST(ZSelectionTest, IndexRangeSetterClearsMappedFlagOnlyOnChange)
{
    ZSelection s = Fresh();
    s.SetDataRange(1.0, 2.0);
    // Replaces the value range. The ends are given backwards, which is allowed; the ordered getter
    // turns them into 3..7.
    s.SetIndexRange(7, 3);
    unsigned int lo, hi;
    s.GetOrderedIndexRange(lo, hi);
    EXPECT_EQ(s.GetSelectionType(), ZSelection::IndexRange);
    EXPECT_EQ(lo, 3u);
    EXPECT_EQ(hi, 7u);
    ZDataValue b, e;
    s.GetDataRange(b, e);
    EXPECT_TRUE(b.IsEmpty() && e.IsEmpty());
    EXPECT_FALSE(s.IsIndexMapped());

    s.SetIndexMapped(true);
    // The same pair again is no change, so the mapped flag survives.
    s.SetIndexRange(7, 3);
    EXPECT_TRUE(s.IsIndexMapped());
    // Covers the same points, but the ends are compared as given, so 3, 7 after 7, 3 counts as a
    // change and clears the flag.
    s.SetIndexRange(3, 7);
    EXPECT_FALSE(s.IsIndexMapped());
    unsigned int ib, ie;
    s.GetIndexRange(ib, ie);
    EXPECT_EQ(ib, 3u);
    EXPECT_EQ(ie, 7u);
}

TEST(ZSelectionTest, InfiniteRangeIsNeverEmptyAndSetOnce)
{
    ZSelection s = Fresh();
    s.SetIndexRange(1, 4);
    s.SetInfiniteRange();
    EXPECT_FALSE(s.IsEmpty());
    ZDataValue lo, hi;
    s.GetOrderedDataRange(lo, hi);
    EXPECT_EQ(lo.GetNumber(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(hi.GetNumber(), std::numeric_limits<double>::infinity());
    unsigned int b, e;
    s.GetIndexRange(b, e);
    EXPECT_EQ(b, ZSelection::kNoIndex);

    // Puts indices next to the infinite range, which a repeated setter call would wipe if it
    // started over.
    s.SetMappedIndices(2, 3, 2, 3);
    s.SetInfiniteRange();
    s.GetIndexRange(b, e);
    // The index is still 2, so the second call found the range already infinite and left
    // everything alone.
    EXPECT_EQ(b, 2u);
}

TEST(ZSelectionTest, EqualityTable)
{
    // All rows but the last share this id, so that their results depend on the ranges alone.
    const ExperimentUID id(QUuid::createUuid());
    auto index = [&](unsigned int b, unsigned int e, bool mapped) {
        ZSelection s = Fresh(id);
        s.SetIndexRange(b, e);
        s.SetIndexMapped(mapped);
        return s;
    };
    auto values = [&](double b, double e) {
        ZSelection s = Fresh(id);
        s.SetDataRange(b, e);
        return s;
    };
    ZSelection infinite = Fresh(id);
    infinite.SetInfiniteRange();
    ZSelection otherInfinite = Fresh(id);
    otherInfinite.SetInfiniteRange();
    // Differs from the first infinite selection in two flags, yet the table expects them to be
    // equal: active and excluded play no part in the comparison.
    otherInfinite.SetActive(false);
    otherInfinite.SetExcluded(true);

    struct Case
    {
        ZSelection a, b;
        bool equal;
    };
    const Case cases[] = {
        {index(1, 5, false), index(1, 5, false), true},
        {index(1, 5, false), index(5, 1, false), true},
        {index(1, 5, false), index(1, 6, false), false},
        // Different index spaces are not compared.
        {index(1, 5, true), index(2, 9, false), true},
        {index(1, 5, true), index(2, 9, true), false},
        {values(1, 2), values(2, 1), true},
        {values(1, 2), values(1, 3), false},
        {values(1, 2), index(1, 2, false), false},
        {infinite, otherInfinite, true},
        {Fresh(id), Fresh(ExperimentUID(QUuid::createUuid())), false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        // Checks the opposite operator with the same row, so the two cannot drift apart.
        EXPECT_EQ(cases[i].a != cases[i].b, !cases[i].equal) << "case " << i;
    }
}

TEST(ZSelectionTest, LockedFlagStaysWithTheObject)
{
    ZSelection locked = Fresh();
    locked.SetLocked(true);
    locked.SetActive(false);
    // While locked, the setter is ignored and the selection stays active.
    EXPECT_TRUE(locked.IsActive());

    ZSelection copy(locked);
    // A copy starts unlocked even when its source is locked.
    EXPECT_FALSE(copy.IsLocked());

    ZSelection source = Fresh();
    source.SetActive(false);
    // Assignment takes over the source's inactive state in spite of the lock, but the target keeps
    // its own locked flag.
    locked = source;
    EXPECT_TRUE(locked.IsLocked());
    EXPECT_FALSE(locked.IsActive());
}

TEST(ZSelectionTest, WithinSelectedDataRange)
{
    ZSelection s = Fresh();
    // Given backwards on purpose. Both ends belong to the range, so 1.0 and 3.0 are inside and 3.5
    // is not.
    s.SetDataRange(3.0, 1.0);
    EXPECT_TRUE(s.IsDataWithinSelectedDataRange(1.0));
    EXPECT_TRUE(s.IsDataWithinSelectedDataRange(3.0));
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(3.5));
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(ZDataValue()));
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(std::nan("")));
    s.SetIndexRange(0, 10);
    // The index range replaced the value range, so 2.0, which lay inside before, no longer
    // matches.
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(2.0));
}

TEST(ZSelectionTest, XmlRoundTrip)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Selection"));
    document.appendChild(element);

    ZSelection s = Fresh();
    s.SetDataRange(5.0, 2.0);
    s.SetInternal(true);
    s.SetExcluded(true);
    s.SetParentID(ExperimentUID(QUuid::createUuid()));
    s.Save(element);

    // A value range has no indices; the unset value is written out as the largest 32-bit unsigned
    // number.
    EXPECT_EQ(element.attribute("SelectionBeginIndex"), QStringLiteral("4294967295"));
    EXPECT_EQ(element.attribute("SelectionEndIndex"), QStringLiteral("4294967295"));
    EXPECT_EQ(element.attribute("SelectionType"), QStringLiteral("1"));
    EXPECT_EQ(element.attribute("SelectionActive"), QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute("SelectionInternal"), QStringLiteral("TRUE"));
    EXPECT_FALSE(element.firstChildElement("SelectionBeginValue").isNull());
    EXPECT_FALSE(element.firstChildElement("SelectionEndValue").isNull());

    ZSelection opened;
    opened.SetExcluded(false);
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), s.GetID());
    EXPECT_TRUE(opened.GetDataToken() == kToken);
    EXPECT_TRUE(opened.IsActive());
    EXPECT_TRUE(opened.IsInternal());
    // The saved selection was excluded, but this flag does not come back from the XML. The same
    // holds for the parent id checked below.
    EXPECT_FALSE(opened.IsExcluded());
    EXPECT_TRUE(opened.IsIndexMapped());
    EXPECT_EQ(opened.GetSelectionType(), ZSelection::DataRange);
    ZDataValue b, e, lo, hi;
    opened.GetDataRange(b, e);
    opened.GetOrderedDataRange(lo, hi);
    // The ends come back in the order they were given, 5.0 before 2.0, and only the ordered getter
    // sorts them.
    EXPECT_DOUBLE_EQ(b.GetNumber(), 5.0);
    EXPECT_DOUBLE_EQ(e.GetNumber(), 2.0);
    EXPECT_DOUBLE_EQ(lo.GetNumber(), 2.0);
    unsigned int ib, ie;
    opened.GetIndexRange(ib, ie);
    EXPECT_EQ(ib, ZSelection::kNoIndex);
    EXPECT_EQ(ie, ZSelection::kNoIndex);
    EXPECT_TRUE(opened.GetParentID().isNull());

    // A missing attribute is read as false, so an element without it still opens.
    element.removeAttribute("SelectionInternal");
    ZSelection again;
    again.Open(element);
    EXPECT_FALSE(again.IsInternal());
}

TEST(ZSelectionTest, ListFindsById)
{
    ZSelectionList list;
    ZSelection a = Fresh();
    ZSelection b = Fresh();
    list.append(a);
    list.append(b);
    // The index follows the order of appending, so b is at 1. An unknown id gives -1.
    EXPECT_EQ(list.FindIndexOfItem(b.GetID()), 1);
    EXPECT_EQ(list.FindIndexOfItem(ExperimentUID(QUuid::createUuid())), -1);
    // Both items carry this token, and the first one wins.
    EXPECT_EQ(list.FindIndexOfItem(kToken), 0);
    // A position beyond the end gives a default selection instead of failing.
    EXPECT_TRUE(list.At(5) == ZSelection());
}
