/*
 * Keeps a sparse vector of attribute words sorted by index, so values without attribute bits take
 * no entry. Lookups and range walks start from the binary search in LowerBound; writes either edit
 * entries in place or build a new vector and swap it in. The first index, last index and preview
 * count are cached from the vector, so a method that changes entries has to refresh those it can
 * affect. Several range calls use the cached bounds for an early exit, and stale bounds would make
 * them miss entries that exist.
 */
#include "Storage/ZAttributeExceptionList.h"

#include <QDomElement>

#include <algorithm>

namespace {

const unsigned int kPreview = 0x400u;
const unsigned int kExcluded = 0x20000u;
const QString kRecord = QStringLiteral("AttributeExceptionRecord");
const QString kIndex = QStringLiteral("AttributeExceptionIndex");
const QString kAttributes = QStringLiteral("AttributeExceptionAttributes");

// Cuts a state down to its attribute bits; other state bits would otherwise create entries for
// plain values.
unsigned int Bits(const ZDataValue& value)
{
    return value.GetState() & ZDataValue::kAttributeMask;
}

} // namespace

void ZAttributeExceptionList::Clear()
{
    mExceptions.clear();
    mFirstIndex = mLastIndex = kNone;
    mPreviewCount = 0;
}

// Gives the position of the first entry whose index is not below the argument, or the size when
// there is none. With entries 3, 7 and 9, index 7 gives 1, index 8 gives 2 and index 10 gives 3.
// The position is also where a new entry belongs, but it does not prove a match, so callers
// compare mIndex themselves.
int ZAttributeExceptionList::LowerBound(quint32 index) const
{
    const auto it = std::lower_bound(mExceptions.cbegin(), mExceptions.cend(), index,
                                     [](const ZAttributeException& e, quint32 i) { return e.mIndex < i; });
    return int(it - mExceptions.cbegin());
}

// Takes the bounds from the two ends of the vector, so the entries must already be in order when
// this is called.
void ZAttributeExceptionList::UpdateBounds()
{
    if (mExceptions.isEmpty()) {
        mFirstIndex = mLastIndex = kNone;
        mPreviewCount = 0;
        return;
    }
    mFirstIndex = mExceptions.first().mIndex;
    mLastIndex = mExceptions.last().mIndex;
}

// Recounts with a full scan, for changes that may touch many entries; storing a single value
// adjusts the count by one instead.
void ZAttributeExceptionList::CountPreview()
{
    unsigned int n = 0;
    for (const ZAttributeException& e : mExceptions)
        if (e.mAttributes & kPreview)
            ++n;
    mPreviewCount = n;
}

unsigned int ZAttributeExceptionList::GetAttributes(quint32 index) const
{
    const int at = LowerBound(index);
    return at < mExceptions.size() && mExceptions[at].mIndex == index ? mExceptions[at].mAttributes : 0;
}

// Rebuilds the vector from the entries before the range, one entry per nonzero word, and the
// entries after it. With entries 2, 5 and 9, a range of 4 to 6 and a word only for 4, the result
// is 2, 4 and 9. It calls wordAt for every index of the range, so the cost follows the width of
// the range, not the number of entries.
template <typename WordAt>
void ZAttributeExceptionList::Merge(quint32 first, quint32 last, WordAt wordAt)
{
    if (last < first)
        return;
    const int begin = LowerBound(first);
    int end = begin;
    while (end < mExceptions.size() && mExceptions[end].mIndex <= last)
        ++end;
    QVector<ZAttributeException> merged;
    merged.reserve(mExceptions.size() - (end - begin));
    for (int k = 0; k < begin; ++k)
        merged.append(mExceptions[k]);
    // The counter has 64 bits because last may be 0xFFFFFFFF; a 32-bit counter would wrap to 0 and
    // the loop would not end.
    for (quint64 i = first; i <= last; ++i) {
        const unsigned int word = wordAt(quint32(i)) & ZDataValue::kAttributeMask;
        if (word)
            merged.append({quint32(i), word});
    }
    for (int k = end; k < mExceptions.size(); ++k)
        merged.append(mExceptions[k]);
    mExceptions.swap(merged);
    UpdateBounds();
    CountPreview();
}

// Replaces the whole stored word of the index rather than adding bits to it; a value without
// attribute bits removes the entry.
void ZAttributeExceptionList::StoreAttributes(quint32 index, const ZDataValue& value)
{
    const unsigned int bits = Bits(value);
    const int at = LowerBound(index);
    const bool exists = at < mExceptions.size() && mExceptions[at].mIndex == index;
    if (exists) {
        const unsigned int old = mExceptions[at].mAttributes;
        // The old word leaves the count before it is overwritten or removed, and the new word is
        // added below, so replacing one preview word with another leaves the count unchanged.
        if (old & kPreview)
            --mPreviewCount;
        if (bits)
            mExceptions[at].mAttributes = bits;
        else
            mExceptions.remove(at);
    } else if (bits) {
        // Inserting at the lower bound keeps the vector sorted.
        mExceptions.insert(at, {index, bits});
    } else {
        return;
    }
    if (bits & kPreview)
        ++mPreviewCount;
    UpdateBounds();
}

void ZAttributeExceptionList::StoreAttributes(quint32 first, QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return;
    // Computed in 64 bits so that the sum cannot wrap. Starting at 0xFFFFFFFE, two values would
    // end at 0xFFFFFFFF, which is kNone and not a usable index, so the whole call is dropped.
    const quint64 last = quint64(first) + quint64(values.size()) - 1;
    if (last > 0xFFFFFFFEull)
        return;
    // Nothing to record and nothing to remove: leave the list as it is.
    bool any = false;
    for (const ZDataValue& v : values)
        if (Bits(v)) {
            any = true;
            break;
        }
    // Values without bits still matter when the range meets the bounds, because they erase the
    // entries found there.
    if (!any && (IsEmpty() || last < mFirstIndex || first > mLastIndex))
        return;
    Merge(first, quint32(last), [&](quint32 i) { return values[int(i - first)].GetState(); });
}

void ZAttributeExceptionList::StoreAttributes(quint32 first, quint32 last, unsigned int attributes)
{
    if (last < first)
        return;
    // Masking comes before the zero test, so a word made up only of other bits counts as a
    // removal.
    attributes &= ZDataValue::kAttributeMask;
    // Removal works on the entries directly; going through Merge would visit every index of a
    // possibly huge range.
    if (!attributes) {
        const int begin = LowerBound(first);
        int end = begin;
        while (end < mExceptions.size() && mExceptions[end].mIndex <= last)
            ++end;
        if (end > begin) {
            mExceptions.remove(begin, end - begin);
            UpdateBounds();
            CountPreview();
        }
        return;
    }
    Merge(first, last, [&](quint32) { return attributes; });
}

void ZAttributeExceptionList::ApplyAttributes(quint32 index, ZDataValue& value) const
{
    if (IsEmpty() || index < mFirstIndex || index > mLastIndex)
        return;
    const unsigned int bits = GetAttributes(index);
    // Stored bits are added to the state, so bits the value already has stay set.
    if (bits)
        value.SetState(value.GetState() | bits);
}

void ZAttributeExceptionList::ApplyAttributes(quint32 first, QVector<ZDataValue>& values) const
{
    if (IsEmpty() || values.isEmpty())
        return;
    const quint64 last = quint64(first) + quint64(values.size()) - 1;
    if (last < mFirstIndex || first > mLastIndex)
        return;
    // Walks the entries in the range, not the values. With first at 100, the entry for index 103
    // goes to values[3]; the bound on last keeps that position inside the vector.
    for (int k = LowerBound(first); k < mExceptions.size() && mExceptions[k].mIndex <= last; ++k) {
        ZDataValue& v = values[int(mExceptions[k].mIndex - first)];
        v.SetState(v.GetState() | mExceptions[k].mAttributes);
    }
}

// Sets the exclusion bit on every index of the range, creating entries where there were none, and
// appends one record for each run of indexes that this call changed. Excluding 2 to 6 when 4 is
// already excluded appends {1, 2, 3} and {1, 5, 6}. Records already in the vector are kept.
void ZAttributeExceptionList::Exclude(quint32 first, quint32 last, QVector<IncludeExcludeRecoveryRec>& records)
{
    if (first == kNone || last == kNone || last < first)
        return;
    const int begin = LowerBound(first);
    int k = begin;
    QVector<ZAttributeException> range;
    IncludeExcludeRecoveryRec run;
    bool open = false;
    for (quint64 i = first; i <= last; ++i) {
        // The entry position k moves forward together with i, as both ascend, so no search is
        // needed per index.
        const bool exists = k < mExceptions.size() && mExceptions[k].mIndex == quint32(i);
        const unsigned int old = exists ? mExceptions[k].mAttributes : 0;
        if (exists)
            ++k;
        if (old & kExcluded) {
            if (open) {
                records.append(run);
                open = false;
            }
        } else if (!open) {
            run = {1, quint32(i), quint32(i)};
            open = true;
        } else {
            run.mLast = quint32(i);
        }
        range.append({quint32(i), old | kExcluded});
    }
    if (open)
        records.append(run);
    QVector<ZAttributeException> merged;
    merged.reserve(mExceptions.size() - (k - begin) + range.size());
    for (int j = 0; j < begin; ++j)
        merged.append(mExceptions[j]);
    merged += range;
    for (int j = k; j < mExceptions.size(); ++j)
        merged.append(mExceptions[j]);
    // Other bits were copied along unchanged, so the preview count still holds and only the bounds
    // need refreshing.
    mExceptions.swap(merged);
    UpdateBounds();
}

// Clears the exclusion bit on the entries in the range and records the runs that had it. An index
// without an entry breaks a run just as an entry without the bit does: with 2, 3 and 5 excluded,
// the records are {2, 2, 3} and {2, 5, 5}.
void ZAttributeExceptionList::Include(quint32 first, quint32 last, QVector<IncludeExcludeRecoveryRec>& records)
{
    if (IsEmpty() || last < first || last == kNone || last < mFirstIndex || mLastIndex < first)
        return;
    IncludeExcludeRecoveryRec run;
    bool open = false;
    for (int k = LowerBound(first); k < mExceptions.size() && mExceptions[k].mIndex <= last; ++k) {
        ZAttributeException& e = mExceptions[k];
        const bool excluded = (e.mAttributes & kExcluded) != 0;
        if (excluded && open && e.mIndex == run.mLast + 1) {
            run.mLast = e.mIndex;
        } else {
            if (open) {
                records.append(run);
                open = false;
            }
            if (excluded) {
                run = {2, e.mIndex, e.mIndex};
                open = true;
            }
        }
        // This can leave a word of 0. Such entries are erased after the loop, since erasing here
        // would shift the positions that k walks over.
        e.mAttributes &= ~kExcluded;
    }
    if (open)
        records.append(run);
    CleanOutEmptyItems();
}

bool ZAttributeExceptionList::HasExcludedValue(quint32 first, quint32 last) const
{
    if (last < first || last == kNone || IsEmpty() || last < mFirstIndex || first > mLastIndex)
        return false;
    for (int k = LowerBound(first); k < mExceptions.size() && mExceptions[k].mIndex <= last; ++k)
        if (mExceptions[k].mAttributes & kExcluded)
            return true;
    return false;
}

bool ZAttributeExceptionList::HasNonExcludedValue(quint32 first, quint32 last) const
{
    if (last < first || last == kNone)
        return false;
    // An index without an entry is not excluded, so a range wholly outside the bounds answers
    // true.
    if (IsEmpty() || last < mFirstIndex || first > mLastIndex)
        return true;
    quint64 excluded = 0;
    for (int k = LowerBound(first); k < mExceptions.size() && mExceptions[k].mIndex <= last; ++k)
        if (mExceptions[k].mAttributes & kExcluded)
            ++excluded;
    // Compares with the width of the range: 10 to 14 holds five indexes, so four excluded ones
    // give true and five give false. Both sides are 64-bit, so a very wide range does not
    // overflow.
    return excluded < quint64(last) - first + 1;
}

void ZAttributeExceptionList::RemoveAllPreviewAttributes(unsigned int& first, unsigned int& last)
{
    // Both outputs stay kNone when no entry carries the preview bit.
    first = last = kNone;
    int k = 0;
    while (k < mExceptions.size() && !(mExceptions[k].mAttributes & kPreview))
        ++k;
    if (k < mExceptions.size()) {
        first = mExceptions[k].mIndex;
        for (; k < mExceptions.size() && (mExceptions[k].mAttributes & kPreview); ++k) {
            last = mExceptions[k].mIndex;
            mExceptions[k].mAttributes &= ~kPreview;
        }
    }
    CleanOutEmptyItems();
    CountPreview();
}

// Erases entries whose word is 0. remove_if keeps the order of the others, so the vector stays
// sorted, and a word of 0 adds nothing to the preview count.
void ZAttributeExceptionList::CleanOutEmptyItems()
{
    mExceptions.erase(std::remove_if(mExceptions.begin(), mExceptions.end(),
                                     [](const ZAttributeException& e) { return e.mAttributes == 0; }),
                      mExceptions.end());
    UpdateBounds();
}

// Drops the entries in the range and moves the later ones down by its width. With entries 3, 5 and
// 9, deleting 4 to 6 leaves 3 and 6.
void ZAttributeExceptionList::DeleteDataAttributeRange(quint32 first, quint32 last)
{
    // A range beyond the last entry changes nothing, but one below the first entry must go on,
    // because the entries above it still have to move.
    if (IsEmpty() || mLastIndex < first || last < first)
        return;
    const quint64 removed = quint64(last) - first + 1;
    const int begin = LowerBound(first);
    int end = begin;
    while (end < mExceptions.size() && mExceptions[end].mIndex <= last)
        ++end;
    mExceptions.remove(begin, end - begin);
    for (int k = begin; k < mExceptions.size(); ++k)
        mExceptions[k].mIndex = quint32(mExceptions[k].mIndex - removed);
    UpdateBounds();
    CountPreview();
}

// Makes room for count new values at index; the entry at index itself moves too. With entries 3
// and 5, inserting two values at 5 gives 3 and 7.
void ZAttributeExceptionList::AdjustIndexesForDataCacheInsertion(quint32 index, quint32 count)
{
    if (IsEmpty())
        return;
    for (int k = LowerBound(index); k < mExceptions.size(); ++k)
        mExceptions[k].mIndex += count;
    UpdateBounds();
}

void ZAttributeExceptionList::Save(QDomElement& element)
{
    // Elements have to be created by the document that owns the parent they are appended to.
    QDomDocument document = element.ownerDocument();
    for (const ZAttributeException& e : mExceptions) {
        QDomElement record = document.createElement(kRecord);
        record.setAttribute(kIndex, QString::number(e.mIndex));
        record.setAttribute(kAttributes, QString::number(e.mAttributes));
        element.appendChild(record);
    }
}

void ZAttributeExceptionList::Open(QDomElement& element)
{
    Clear();
    for (QDomElement record = element.firstChildElement(kRecord); !record.isNull();
         record = record.nextSiblingElement(kRecord)) {
        ZAttributeException e;
        // toUInt gives 0 for an attribute that is absent or not a number.
        e.mIndex = record.attribute(kIndex).toUInt();
        e.mAttributes = record.attribute(kAttributes).toUInt();
        mExceptions.append(e);
    }
    // LowerBound depends on ascending indexes, so the order in the document is not relied on.
    std::stable_sort(mExceptions.begin(), mExceptions.end(),
                     [](const ZAttributeException& a, const ZAttributeException& b) { return a.mIndex < b.mIndex; });
    UpdateBounds();
    CountPreview();
}
