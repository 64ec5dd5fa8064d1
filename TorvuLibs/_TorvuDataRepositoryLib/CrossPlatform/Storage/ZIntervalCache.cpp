/*
 * Represents evenly spaced values by a start, an interval and a count, and computes each one as
 * start + index * interval. Attribute bits, which the formula cannot give, sit in mAttributes by
 * index and are laid over the computed numbers on reading. Writes therefore change just the start,
 * the count and the attributes, and these must stay in step: an entry gained or lost has to be
 * reflected in the attribute list as well. Lookups invert the formula with mEpsilon absorbing
 * rounding error. ToDataCache writes the sequence out into a ZDataCache when real stored values
 * are wanted.
 */
#include "Storage/ZIntervalCache.h"
#include "Storage/ZAttributeListElement.h"
#include "Storage/ZStorageReadAs.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Storage/ZDataCache.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

#include <algorithm>
#include <cmath>

using ZData::DataError;

namespace {

const QString kCount = QStringLiteral("CacheDataCount");
const QString kStart = QStringLiteral("IntervalCacheStartValue");
const QString kInterval = QStringLiteral("IntervalCacheInterval");
const QString kDigits = QStringLiteral("CacheNumSigDigits");
const QString kEpsilon = QStringLiteral("CacheEpsilon");

// Halves away from zero.
double RoundAway(double x)
{
    // Half a unit is added in the direction of the sign and the rest cut off: 2.5 gives 3 and -2.5
    // gives -3.
    return std::trunc(x + (x < 0 ? -0.5 : 0.5));
}

} // namespace

ZIntervalCache::ZIntervalCache() = default;

// The significant digits are derived from the interval itself, while the epsilon starts at a fixed
// 1e-9.
ZIntervalCache::ZIntervalCache(double interval)
    : mInterval(interval), mSignificantDigits(ZDoubleHelper::GetNumberOfSignificantDigits(interval)), mEpsilon(1e-9)
{
}

bool ZIntervalCache::IsStartUsable() const
{
    return mStart.IsValid();
}

ZDataValue ZIntervalCache::ValueAt(unsigned int index) const
{
    // Multiplying from the start, rather than adding the interval repeatedly, keeps rounding
    // errors from piling up. Start 10 and interval 0.5 give 12 at index 4.
    ZDataValue v(StartNumber() + double(index) * mInterval);
    mAttributes.ApplyAttributes(index, v);
    return v;
}

// ---- reading ----

DataError::Enum ZIntervalCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    if (index >= mCount) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = ValueAt(index);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    return ZStorageReadAs::Value<ZDataValue>(*this, index, value);
}

DataError::Enum ZIntervalCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                    QVector<ZDataValue>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    count = std::min(count, mCount - first);
    values.resize(int(count));
    // Same formula as ValueAt, but the start is fetched once and the attributes are applied to the
    // whole block in one call. The two must stay identical, or single and range reads would
    // disagree.
    const double s = StartNumber();
    ZDataValue* out = values.data();
    for (unsigned int i = 0; i < count; ++i)
        out[i] = ZDataValue(s + double(first + i) * mInterval);
    mAttributes.ApplyAttributes(first, values);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                    QVector<ZStringValue>& values) const
{
    return ZStorageReadAs::Range<ZDataValue>(*this, first, count, values);
}

// Inverts the formula, rounding down to the entry at or below the value. The count is not
// considered, so callers test the result against mCount themselves.
quint32 ZIntervalCache::GetIndexFromData(const ZDataValue& value) const
{
    const double base = mStart.IsEmpty() ? 0.0 : StartNumber();
    const double d = value.GetValue() - base;
    // The epsilon pushes the distance away from zero before the division, so a value just short of
    // a grid point still reaches it. With start 0 and interval 0.1, 0.3 / 0.1 comes out slightly
    // below 3 and would be cut to 2; with the epsilon it gives 3.
    const double q = d >= 0 ? (d + mEpsilon) / mInterval : (d - mEpsilon) / mInterval;
    // These three tests must come before the cast, because converting a double outside the range
    // of quint32 is undefined.
    if (!ZDoubleHelper::IsValid(q))
        return kNoIndex;
    if (ZDoubleHelper::Compare(q, 0.0, ZData::MaxMeasurementEpsilon) < 0)
        return kNoIndex;
    if (ZDoubleHelper::Compare(q, 4294967294.0, ZData::MaxMeasurementEpsilon) > 0)
        return kNoIndex;
    // A quotient a hair below zero passes the tolerant test above, so it is raised to 0 here.
    return quint32(std::max(0.0, std::trunc(q)));
}

bool ZIntervalCache::IsValidValue(const ZDataValue& value) const
{
    // Without a start there is no grid to miss, so any value is accepted.
    if (mStart.IsEmpty())
        return true;
    const quint32 k = GetIndexFromData(value);
    if (k == kNoIndex)
        return true;
    // Compares with the grid point at or below the value. With start 0 and interval 2, the value 5
    // gives index 2, whose point is 4, so 5 is off the grid.
    return ZDoubleHelper::Compare(StartNumber() + double(k) * mInterval, value.GetValue(), mEpsilon) == 0;
}

// Whether a value lies on the interval's grid, for the cache's users; nothing asks it today.
bool ZIntervalCache::IsValidOffset(double x) const
{
    const double k = RoundAway(x / mInterval);
    return ZDoubleHelper::Compare(x, k * mInterval, mEpsilon) == 0;
}

quint32 ZIntervalCache::GetIndexOfData(const ZDataValue& value)
{
    if (!IsValidValue(value))
        return kNoIndex;
    const quint32 k = GetIndexFromData(value);
    // This also rejects kNoIndex, which IsValidValue lets through as valid.
    return k < mCount ? k : kNoIndex;
}

quint32 ZIntervalCache::GetIndexOfAnyData(const ZDataValue& value)
{
    return IsValidValue(value) ? GetIndexFromData(value) : kNoIndex;
}

quint32 ZIntervalCache::GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist)
{
    quint32 k = GetIndexFromData(value);
    // With next, a value between two points moves to the upper one: for start 0 and interval 2, 5
    // gives 3 instead of 2. The kNoIndex test comes first so that the marker itself is not
    // incremented.
    if (k != kNoIndex && next
        && ZDoubleHelper::Compare(StartNumber() + double(k) * mInterval, value.GetValue(), mEpsilon) != 0)
        ++k;
    if (mustExist && k >= mCount)
        return kNoIndex;
    return k;
}

quint32 ZIntervalCache::FindIndexForValue(const ZDataValue& value, bool& found)
{
    const double v = value.GetValue();
    const double k = RoundAway(v / mInterval);
    if (ZDoubleHelper::Compare(v, k * mInterval, mEpsilon) != 0)
        return kNoIndex;
    found = false;
    if (mCount == 0)
        return 0;
    const double s = StartNumber();
    if (ZDoubleHelper::Compare(v, s, mEpsilon) < 0)
        return 0;
    // When found is false the result is 0 before the first entry and mCount past the last. With
    // start 10, interval 2 and 5 entries, 8 gives 0, 20 gives 5, and 14 gives 2 with found set.
    if (ZDoubleHelper::Compare(v, s + double(mCount - 1) * mInterval, mEpsilon) > 0)
        return mCount;
    found = true;
    return GetIndexFromData(value);
}

// ---- writing: only the start, the count and attribute bits change ----

DataError::Enum ZIntervalCache::AddData(const ZDataValue& value)
{
    // The first value fixes the start. Later ones are not compared with the formula; their numbers
    // are dropped and only attributes are taken from them.
    if (mCount == 0)
        mStart = value;
    // The old count is the new entry's index, so the attributes are stored before the count goes
    // up.
    if (value.GetState() > 0xFFu)
        mAttributes.StoreAttributes(mCount, value);
    ++mCount;
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::AddDataRange(QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return DataError::NoError;
    if (mCount == 0)
        mStart = values.first();
    mAttributes.StoreAttributes(mCount, values);
    mCount += unsigned(values.size());
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::AddRawDataRange(double* begin, double* end, int count, int, unsigned int attributes)
{
    // The first number is read through begin, so an empty range has to leave before that.
    if (count <= 0 || begin >= end)
        return DataError::NoError;
    if (mCount == 0)
        mStart = ZDataValue(*begin);
    const unsigned int first = mCount;
    mCount += unsigned(count);
    // The attribute range is inclusive: adding 4 entries to 3 marks indexes 3 to 6.
    mAttributes.StoreAttributes(first, mCount - 1, attributes);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::InsertDataAtIndex(unsigned int index, const ZDataValue& value)
{
    // A new first value moves the whole sequence: with interval 2, inserting 4 at the front makes
    // it read 4, 6, 8.
    if (index == 0 || mCount == 0)
        mStart = value;
    mCount = std::max(mCount, index) + 1;
    // Existing attributes make room before the new ones are stored; in the other order the new
    // entry's attributes would be shifted along with the old.
    if (!mAttributes.IsEmpty())
        mAttributes.AdjustIndexesForDataCacheInsertion(index, 1);
    mAttributes.StoreAttributes(index, value);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::ModifyDataAtIndex(unsigned int index, const ZDataValue& value)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    // Changing entry 0 moves all the others with it, while at other indexes just the attributes
    // change.
    if (index == 0)
        mStart = value;
    mAttributes.StoreAttributes(index, value);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return DataError::NoError;
    if (first == 0)
        mStart = values.first();
    // The 64-bit sum cannot wrap before it is compared with the count.
    mCount = unsigned(std::max<quint64>(mCount, quint64(first) + unsigned(values.size())));
    mAttributes.StoreAttributes(first, values);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::SetIntervalEndValue(const ZDataValue& end, bool preview)
{
    // With no usable start, the sequence is counted from 0.
    if (!IsStartUsable())
        mStart = ZDataValue(0.0);
    const double s = StartNumber();
    const double e = end.GetValue();
    if (ZDoubleHelper::Compare(e, s, mEpsilon) < 0)
        return DataError::InvalidValue;
    // Rounds to the nearest whole number of steps. With start 10 and interval 2, an end of 15
    // gives 3 steps and a last value of 16, while 14.9 gives 2 steps and a last value of 14.
    const double m = std::trunc((e - s) / mInterval + 0.5);
    // Written so that NaN fails too; the upper limit keeps m + 1 within an unsigned int.
    if (!(m >= 0.0) || m > 4294967294.0)
        return DataError::InvalidValue;
    const unsigned int oldCount = mCount;
    const unsigned int newCount = unsigned(m) + 1;
    mCount = newCount;
    // Entries gained in preview are marked with 0x400 and entries lost give up their attributes.
    // Going from 3 to 6 marks indexes 3 to 5; going from 6 to 3 deletes the attributes of those
    // same indexes.
    if (preview) {
        if (newCount > oldCount)
            mAttributes.StoreAttributes(oldCount, newCount - 1, 0x400u);
        else if (newCount < oldCount && !mAttributes.IsEmpty())
            mAttributes.DeleteDataAttributeRange(newCount, oldCount - 1);
    }
    return DataError::NoError;
}

void ZIntervalCache::OffsetValues(double offset)
{
    // The offset replaces the start and is not added to it: start 10 with offset 3 reads from 3.
    // An empty storage ignores the call.
    if (mCount > 0)
        mStart = offset;
}

double ZIntervalCache::GetCurrentValueOffset() const
{
    return IsStartUsable() ? mStart.GetNumber() : 0.0;
}

DataError::Enum ZIntervalCache::DeleteDataAtIndex(unsigned int index)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    // The start moves up one interval so that the remaining entries keep their values: 10, 12, 14
    // becomes 12, 14.
    if (index == 0) {
        if (mCount == 1)
            mStart.SetEmpty();
        else
            mStart = StartNumber() + mInterval;
    }
    --mCount;
    if (!mAttributes.IsEmpty())
        mAttributes.DeleteDataAttributeRange(index, index);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::DeleteDataRange(unsigned int first, unsigned int last)
{
    if (last < first || first >= mCount)
        return DataError::InvalidIndex;
    if (first != 0 && last < mCount - 1)
        return DataError::InvalidOperation; // the formula has no gaps
    // The number removed is worked out before mCount changes, as the start needs it too. With 10
    // entries, start 0 and interval 2, deleting 0 to 3 removes 4 and moves the start to 8.
    const unsigned int n = std::min(last, mCount - 1) - first + 1;
    mCount -= n;
    if (mCount == 0)
        mStart.SetEmpty();
    else if (first == 0)
        mStart = StartNumber() + double(n) * mInterval;
    if (!mAttributes.IsEmpty())
        mAttributes.DeleteDataAttributeRange(first, last);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::ExcludeDataRange(unsigned int first, unsigned int count,
                                                 QVector<IncludeExcludeRecoveryRec>& records)
{
    if (count == 0 || first >= mCount)
        return DataError::InvalidIndex;
    // Turns first and count into an inclusive last index, cut to the final entry: with 10 entries,
    // first 8 and count 5 cover 8 to 9. The earlier test for a zero count keeps the - 1 from
    // producing an end before first.
    mAttributes.Exclude(first, unsigned(std::min<quint64>(quint64(first) + count - 1, mCount - 1)), records);
    return DataError::NoError;
}

DataError::Enum ZIntervalCache::IncludeDataRange(unsigned int first, unsigned int count,
                                                 QVector<IncludeExcludeRecoveryRec>& records)
{
    if (count == 0 || first >= mCount)
        return DataError::InvalidIndex;
    // Uses the same conversion as ExcludeDataRange, so the same arguments address the same
    // entries.
    mAttributes.Include(first, unsigned(std::min<quint64>(quint64(first) + count - 1, mCount - 1)), records);
    return DataError::NoError;
}

void ZIntervalCache::ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last)
{
    mAttributes.RemoveAllPreviewAttributes(first, last);
}

void ZIntervalCache::DeleteAllPreviewData(unsigned int& first, unsigned int& last)
{
    // The attribute list has to be asked first, since it fills in the range to delete; kNoIndex in
    // first means there is none.
    mAttributes.RemoveAllPreviewAttributes(first, last);
    if (first != kNoIndex)
        DeleteDataRange(first, last);
}

// ---- whole storage ----

void ZIntervalCache::SetInterval(double interval)
{
    // Cleared first because the old count and start would read as different values under a new
    // interval.
    ClearCache();
    mInterval = interval;
}

// The interval, the digits and the epsilon survive, so the storage can be filled again with the
// same spacing.
void ZIntervalCache::ClearCache()
{
    mCount = 0;
    mStart.SetEmpty();
    mAttributes.Clear();
}

IDataStorage* ZIntervalCache::Clone()
{
    // The constructor derives the digits and sets a default epsilon; both are overwritten below
    // because Open can have given this object others. The caller owns the copy.
    auto* clone = new ZIntervalCache(mInterval);
    clone->mStart = mStart;
    clone->mCount = mCount;
    clone->mSignificantDigits = mSignificantDigits;
    clone->mEpsilon = mEpsilon;
    clone->mAttributes = mAttributes;
    return clone;
}

// The caller owns the result, which is null if the cache cannot be initialised or filled.
ZDataCache* ZIntervalCache::ToDataCache() const
{
    auto* cache = new ZDataCache(false);
    // Asks for ten spare entries unless that addition would wrap.
    if (!cache->Initialize(mCount > 0xFFFFFFFFu - 10 ? mCount : mCount + 10)) {
        delete cache;
        return nullptr;
    }
    cache->SetEpsilon(mEpsilon);
    // The start stays an offset of the copy: the stored values count from it, so
    // the values read are the same and a later offset still replaces it.
    const bool offset = IsStartUsable();
    QVector<ZDataValue> block;
    for (unsigned int first = 0; first < mCount;) {
        // Works in blocks so that the temporary vector stays small: 250000 entries go over as
        // 100000, 100000 and 50000.
        unsigned int n = std::min(mCount - first, 100000u);
        GetDataRangeAtIndex(first, n, block);
        if (offset) {
            ZDataValue* values = block.data();
            // With start 10 and interval 2 the block reads 10, 12, 14, but 0, 2, 4 is stored and
            // the 10 is passed on as the offset after the loop.
            for (unsigned int i = 0; i < n; ++i)
                values[i].SetNumber(double(first + i) * mInterval);
        }
        if (cache->AddDataRange(block) != DataError::NoError) {
            delete cache;
            return nullptr;
        }
        first += n;
    }
    if (offset)
        cache->OffsetValues(StartNumber());
    return cache;
}

void ZIntervalCache::Save(QDomElement& element)
{
    // The numbers themselves are not written; start, interval and count are enough to compute them
    // again, and the attributes follow separately.
    DomUtils::WriteInt(element, kCount, mCount);
    DomUtils::WriteDouble(element, kStart, StartNumber());
    DomUtils::WriteDouble(element, kInterval, mInterval);
    DomUtils::WriteInt(element, kDigits, mSignificantDigits);
    DomUtils::WriteDouble(element, kEpsilon, mEpsilon);
    ZAttributeListElement::Save(mAttributes, element);
}

void ZIntervalCache::Open(QDomElement& element)
{
    // All fields are read into locals with defaults and then assigned, so an element that lacks
    // one does not leave the previous value in this object.
    double interval = 0.0, start = 0.0, epsilon = 1e-9;
    unsigned int count = 0;
    int digits = 0;
    DomUtils::ReadDouble(element, kInterval, interval);
    DomUtils::ReadInt(element, kCount, count);
    DomUtils::ReadDouble(element, kStart, start);
    DomUtils::ReadInt(element, kDigits, digits);
    if (!DomUtils::ReadDouble(element, kEpsilon, epsilon))
        epsilon = 1e-9;
    mInterval = interval;
    mCount = count;
    mStart = ZDataValue(start);
    mSignificantDigits = digits;
    mEpsilon = epsilon;
    ZAttributeListElement::Open(mAttributes, element);
}
