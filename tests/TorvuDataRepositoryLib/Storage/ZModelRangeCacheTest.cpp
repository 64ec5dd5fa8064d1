/*
 * Checks a storage that computes evenly spaced values between a begin and an end, made from a
 * number of steps, an increment or the two end points alone. Lookups place any value inside the
 * range into the step it falls in, instead of demanding an exact match. The values are fixed once
 * the range is made, yet single values can still be excluded, and that state is saved with the
 * range.
 */
#include "ComputedStorageSupport.h"

#include "Storage/ZModelRangeCache.h"

#include <QDomDocument>

#include <limits>
#include <memory>

using ZData::DataError;

namespace {

constexpr quint32 kNone = 0xFFFFFFFFu;

} // namespace

TEST(ModelRangeCache, RangesMadeWithSteps)
{
    // The unsigned literal selects the constructor taking steps; a double would be read as an
    // increment. Four steps of 10 / 4 = 2.5 give five values.
    ZModelRangeCache range(0.0, 10.0, 4u);
    EXPECT_EQ(NumbersOf(range), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_EQ(range.GetNearestIndexOfAnyData(ZDataValue(6.0), false, true), 2u);
    EXPECT_EQ(range.GetNearestIndexOfAnyData(ZDataValue(6.0), true, true), 3u);
    EXPECT_EQ(range.GetNearestIndexOfAnyData(ZDataValue(10.5), true, true), kNone);
    // 6.0 lies between 5 and 7.5 and belongs to the lower index, 2. Beyond the end,
    // GetIndexOfAnyData stays at the last index.
    EXPECT_EQ(range.GetIndexOfData(ZDataValue(6.0)), 2u);
    EXPECT_EQ(range.GetIndexOfData(ZDataValue(11.0)), kNone);
    EXPECT_EQ(range.GetIndexOfAnyData(ZDataValue(11.0)), 4u);
    EXPECT_TRUE(range.IsSortedAscending());
    EXPECT_EQ(range.GetEpsilon(), 1e-8);
    ZDataValue v;
    EXPECT_EQ(range.GetDataAtIndex(5, v), DataError::InvalidIndex);
}

TEST(ModelRangeCache, RangesMadeWithAnIncrement)
{
    // Three whole increments fit into 10, so the last computed value is 9, and 10 - 9 = 1 exceeds
    // the epsilon of 0.1.
    ZModelRangeCache range(0.0, 10.0, 3.0);
    EXPECT_EQ(range.GetSteps(), 3u);
    EXPECT_DOUBLE_EQ(range.GetEpsilon(), 0.1);
    EXPECT_EQ(NumbersOf(range), (std::vector<double>{0, 3, 6, 9})) << "end lies more than epsilon beyond 9";
    // Here the last value read is the end, 10, in place of 9. A read that begins at the last index
    // still gives 9.
    EXPECT_EQ(RangeOf(range, 2, 5), (std::vector<double>{6, 10})) << "a range read ends at end";
    EXPECT_EQ(RangeOf(range, 3, 5), (std::vector<double>{9}));
    std::unique_ptr<IDataStorage> clone(range.Clone());
    EXPECT_EQ(NumbersOf(*clone), NumbersOf(range));

    struct Case
    {
        double begin, end, increment;
        unsigned steps;
        double increment2;
        bool lastIsEnd;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An increment that cannot divide the range leaves a single step. An infinite end keeps the
    // increment 1.0, whereas negative and zero increments become 0.0; of those two, zero alone
    // sets the flag for the last value.
    for (const Case c : {Case{0, 1, 0.25, 4, 0.25, false}, Case{0, inf, 1.0, 1, 1.0, true},
                         Case{0, 10, -1.0, 1, 0.0, false}, Case{0, 10, 0.0, 1, 0.0, true}}) {
        ZModelRangeCache r(c.begin, c.end, c.increment);
        EXPECT_EQ(r.GetSteps(), c.steps) << c.increment;
        EXPECT_EQ(r.GetIncrement(), c.increment2) << c.increment;
        EXPECT_EQ(r.GetLastValueIsEnd(), c.lastIsEnd) << c.increment;
    }
}

TEST(ModelRangeCache, TwoPointRange)
{
    ZModelRangeCache range(1.0, 4.0);
    EXPECT_EQ(NumbersOf(range), (std::vector<double>{1.0, 4.0}));
    EXPECT_EQ(range.IsValueInRange(ZDataValue(2.0)), DataError::NoError);
    EXPECT_EQ(range.IsValueInRange(ZDataValue(4.5)), DataError::InputValueOutOfRange);
    EXPECT_EQ(range.IsValueInRange(ZDataValue()), DataError::InvalidValue);
    // The one step runs from 1.0 to 4.0, so 3.0 belongs to its lower end.
    EXPECT_EQ(range.GetIndexOfData(ZDataValue(3.0)), 0u);
}

TEST(ModelRangeCache, AReopenedTwoPointRangeReadsBeginAndEnd)
{
    ZModelRangeCache range(1.0, 4.0);
    QVector<IncludeExcludeRecoveryRec> records;
    // The count of 5 is cut to the one value left from index 1, while a first index of 2 is
    // outside the two values and is refused.
    EXPECT_EQ(range.ExcludeDataRange(1, 5, records), DataError::NoError);
    EXPECT_EQ(range.ExcludeDataRange(2, 1, records), DataError::InvalidIndex);
    QDomDocument doc;
    QDomElement e = doc.createElement("S");
    range.Save(e);
    EXPECT_EQ(e.attribute("ModelRangeCacheLastValueIsEnd"), "TRUE");
    ZModelRangeCache opened;
    opened.Open(e);
    EXPECT_EQ(NumbersOf(opened), (std::vector<double>{1.0, 4.0}));
    EXPECT_TRUE(opened.HasExcludedDataInRange(1, 1));
    EXPECT_FALSE(opened.HasExcludedDataInRange(0, 0));

    // Files without the attribute keep the constructor's setting.
    e.removeAttribute("ModelRangeCacheLastValueIsEnd");
    e.removeAttribute("CacheEpsilon");
    ZModelRangeCache older;
    older.Open(e);
    // Without the flag the second value is no longer taken from the end and reads 1.0 instead of
    // 4.0.
    EXPECT_EQ(NumbersOf(older), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(older.GetEpsilon(), 1e-8);
}

TEST(ModelRangeCache, ValuesNeverChange)
{
    ZModelRangeCache range(0.0, 10.0, 4u);
    QVector<ZDataValue> values{ZDataValue(1.0)};
    // Adding, modifying and deleting single values or ranges report NoError without effect, so a
    // caller cannot tell from the result that nothing changed. Inserting a range and adding text
    // are refused outright.
    EXPECT_EQ(range.AddData(ZDataValue(3.0)), DataError::NoError);
    EXPECT_EQ(range.ModifyDataAtIndex(0, ZDataValue(3.0)), DataError::NoError);
    EXPECT_EQ(range.DeleteDataRange(0, 4), DataError::NoError);
    EXPECT_EQ(range.InsertDataRangeAtIndex(0, values), DataError::InvalidOperation);
    EXPECT_EQ(range.AddData(ZStringValue(QStringLiteral("1"))), DataError::InvalidOperation);
    EXPECT_EQ(NumbersOf(range), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
}
