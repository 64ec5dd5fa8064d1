/*
 * Checks a storage in which the value at an index is the index itself, so that its whole content
 * is a count. Lookups are therefore arithmetic on the value asked for, and writes can change
 * nothing but the count, provided the value written agrees with its position. Saving, opening and
 * cloning carry that count along, including from elements that use another attribute name for it.
 */
#include "ComputedStorageSupport.h"

#include "Storage/ZIndexCache.h"

#include <QDomDocument>

#include <limits>
#include <memory>

using ZData::DataError;

namespace {

// Largest quint32, which the lookups return when no index fits.
constexpr quint32 kNone = 0xFFFFFFFFu;

} // namespace

TEST(IndexCache, ValuesAreTheirIndexes)
{
    ZIndexCache cache;
    cache.SetDataSize(5);
    EXPECT_EQ(NumbersOf(cache), (std::vector<double>{0, 1, 2, 3, 4}));
    // The read reaches past the last value and is cut to the two that exist.
    EXPECT_EQ(RangeOf(cache, 3, 9), (std::vector<double>{3, 4}));
    struct Case
    {
        double value;
        quint32 of, any;
    };
    // With five values, 2.5 is no index at all, while 7.0 is a valid index beyond the end:
    // GetIndexOfAnyData still gives 7, GetIndexOfData gives none.
    for (const Case c : {Case{2.0, 2, 2}, Case{2.5, kNone, kNone}, Case{7.0, kNone, 7}, Case{-1.0, kNone, kNone}})
    {
        EXPECT_EQ(cache.GetIndexOfData(ZDataValue(c.value)), c.of) << c.value;
        EXPECT_EQ(cache.GetIndexOfAnyData(ZDataValue(c.value)), c.any) << c.value;
    }
    EXPECT_EQ(cache.GetIndexOfData(ZDataValue()), kNone);
    // The first flag picks the neighbour above (3) or below (2). Above 4.5 comes 5, which is not
    // stored, so that search finds nothing.
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(2.5), true, true), 3u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(2.5), false, true), 2u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(4.5), true, true), kNone);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(ZDataValue(-1.0), false, false), kNone);
}

TEST(IndexCache, WritesOnlyCount)
{
    ZIndexCache cache;
    cache.SetDataSize(5);
    EXPECT_EQ(cache.InsertDataAtIndex(1, ZDataValue(1.5)), DataError::InvalidValue);
    // Inserting 7.0 at index 7 raises the count from 5 to 8, so indexes 5 and 6 come into being as
    // well.
    EXPECT_EQ(cache.InsertDataAtIndex(7, ZDataValue(7.0)), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 8u);
    EXPECT_EQ(cache.ModifyDataAtIndex(9, ZDataValue(9.0)), DataError::InvalidIndex);
    EXPECT_EQ(cache.ModifyDataAtIndex(1, ZDataValue(0.5)), DataError::InvalidValue);
    EXPECT_EQ(cache.SetIntervalEndValue(ZDataValue(2.0), false), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 3u);
    // NaN is refused and the count stays 3, which the sum after the next call relies on.
    EXPECT_EQ(cache.SetIntervalEndValue(ZDataValue(std::numeric_limits<double>::quiet_NaN()), false),
              DataError::InvalidValue);
    double raw[6] = {};
    // Three rows are added to the three present, making 6. The raw numbers are all zero and do not
    // matter, as the values follow from the count.
    EXPECT_EQ(cache.AddRawDataRange(raw, raw + 6, 3, 2, 0), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 6u);
    // The end of the range is cut to the last index, so 4 and 5 go and four values remain.
    EXPECT_EQ(cache.DeleteDataRange(4, 100), DataError::NoError);
    EXPECT_EQ(cache.GetDataSize(), 4u);
    EXPECT_EQ(cache.DeleteDataAtIndex(4), DataError::InvalidIndex);
    QVector<IncludeExcludeRecoveryRec> records;
    EXPECT_EQ(cache.ExcludeDataRange(0, 1, records), DataError::InvalidOperation);
    EXPECT_EQ(cache.AddData(ZStringValue(QStringLiteral("x"))), DataError::InvalidOperation);
}

TEST(IndexCache, SaveOpenAndOlderFiles)
{
    ZIndexCache cache;
    cache.SetDataSize(12);
    QDomDocument doc;
    QDomElement e = doc.createElement("S");
    cache.Save(e);
    ZIndexCache opened;
    opened.Open(e);
    EXPECT_EQ(opened.GetDataSize(), 12u);
    // Opening replaces the count held before: 12 becomes 7 from DataCacheDataSize, then 0 when the
    // element has neither form of the count.
    QDomElement older = doc.createElement("S");
    older.setAttribute("DataCacheDataSize", 7);
    opened.Open(older);
    EXPECT_EQ(opened.GetDataSize(), 7u);
    QDomElement none = doc.createElement("S");
    opened.Open(none);
    EXPECT_EQ(opened.GetDataSize(), 0u);
    std::unique_ptr<IDataStorage> clone(cache.Clone());
    EXPECT_EQ(clone->GetDataSize(), 12u);
}
