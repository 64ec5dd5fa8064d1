/*
 * Keeps the limits of a selection twice: begin and end in the order they were given, low and high
 * sorted for comparing and testing. The range setters switch the type and clear the limits of the
 * other kind, so a value range and an index range do not mix. Point indices found later for a
 * value range, or mapped into another index space, are then stored by separate setters that leave
 * the type alone. Saving writes begin and end, and opening sorts them again.
 */
#include "Selections/ZSelection.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

#include <limits>

const ZSelection ZSelection::EMPTY_SELECTION;
const ZSelectionResult ZSelectionResult::EMPTY_SELECTION_RESULT;

namespace {

// Decides whether a value may be a limit of a range. NaN is refused because it has no order and
// could not be sorted into low and high.
bool Usable(const ZDataValue& v)
{
    return !v.IsEmpty() && !v.IsImaginary() && v.GetState() < ZDataValue::kInvalidLimit && !std::isnan(v.GetNumber());
}

ZDataValue EmptyValue()
{
    return ZDataValue();
}

} // namespace

// The criteria combine to 0x10 | 0x20 = 0x30, so run number, unit and generic type play no part in
// the match.
bool ZSelectionTokensMatch(const ZDataToken& a, const ZDataToken& b)
{
    const auto criteria = ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet);
    if (ZDataRepository* repository = ZDataRepository::Instance())
        return repository->CompareTokens(a, b, criteria);
    // Without a repository only the ids can decide.
    return a.GetDataSourceID() == b.GetDataSourceID() && a.GetDataSetID() == b.GetDataSetID();
}

ZSelection::ZSelection() : mID(ZData::NullSelectionID), mParentID(ZData::NullSelectionID) {}

// Starts active but with type None, so IsEmpty() stays true until a range is set.
ZSelection::ZSelection(const ExperimentUID& id, const ZDataToken& token) : mID(id), mToken(token), mActive(true) {}

// The lock is not copied: a copy of a locked selection starts unlocked, and SetActive works on it.
// The bundle pointer is shared by both copies, and this class never deletes it.
ZSelection::ZSelection(const ZSelection& other)
    : ISavable(), mID(other.mID), mToken(other.mToken), mActive(other.mActive), mInternal(other.mInternal),
      mExcluded(other.mExcluded), mIndexMapped(other.mIndexMapped), mLocked(false), mParentID(other.mParentID),
      mType(other.mType), mBeginValue(other.mBeginValue), mEndValue(other.mEndValue), mLowValue(other.mLowValue),
      mHighValue(other.mHighValue), mBeginIndex(other.mBeginIndex), mEndIndex(other.mEndIndex),
      mLowIndex(other.mLowIndex), mHighIndex(other.mHighIndex), mBundle(other.mBundle)
{
}

// The lock guards SetActive alone, so assigning to a locked selection still replaces its active
// flag along with its range.
ZSelection& ZSelection::operator=(const ZSelection& other)
{
    if (this == &other)
        return *this;
    const bool locked = mLocked;
    mID = other.mID;
    mToken = other.mToken;
    mActive = other.mActive;
    mInternal = other.mInternal;
    mExcluded = other.mExcluded;
    mIndexMapped = other.mIndexMapped;
    mParentID = other.mParentID;
    mType = other.mType;
    mBeginValue = other.mBeginValue;
    mEndValue = other.mEndValue;
    mLowValue = other.mLowValue;
    mHighValue = other.mHighValue;
    mBeginIndex = other.mBeginIndex;
    mEndIndex = other.mEndIndex;
    mLowIndex = other.mLowIndex;
    mHighIndex = other.mHighIndex;
    mBundle = other.mBundle;
    mLocked = locked;
    return *this;
}

// A range needs both its limits to count as non-empty. The default case also covers type numbers
// outside the enum, which Open can read from a document, and treats them as empty.
bool ZSelection::IsEmpty() const
{
    switch (mType) {
    case None:
        return true;
    case IndexRange:
        return mBeginIndex == kNoIndex || mEndIndex == kNoIndex;
    case DataRange:
        return mBeginValue.IsEmpty() || mEndValue.IsEmpty();
    case Infinite:
        return false;
    default:
        return true;
    }
}

void ZSelection::SetActive(bool active)
{
    if (!mLocked)
        mActive = active;
}

void ZSelection::SetInfiniteRange()
{
    if (mType == Infinite)
        return;
    // Minus and plus infinity keep low below high, and the indices go back to kNoIndex because no
    // point limits apply.
    mType = Infinite;
    mBeginIndex = mEndIndex = mLowIndex = mHighIndex = kNoIndex;
    const double inf = std::numeric_limits<double>::infinity();
    mBeginValue = mLowValue = ZDataValue(-inf);
    mEndValue = mHighValue = ZDataValue(inf);
}

void ZSelection::SetDataRange(const ZDataValue& begin, const ZDataValue& end)
{
    if (!Usable(begin) || !Usable(end))
        return;
    // Returning here also keeps the indices already stored for this same range.
    if (begin == mBeginValue && end == mEndValue)
        return;
    mType = DataRange;
    mBeginValue = begin;
    mEndValue = end;
    // Given 5 and 2, ascending is false, so low becomes 2 and high 5, while begin stays 5 and end
    // 2. Equal limits give a range of a single value.
    const bool ascending = begin < end;
    mLowValue = ascending ? begin : end;
    mHighValue = ascending ? end : begin;
    // The old indices belong to the previous range. The new extent arrives later through
    // SetOrderedIndexRange.
    mBeginIndex = mEndIndex = mLowIndex = mHighIndex = kNoIndex;
}

void ZSelection::GetDataRange(ZDataValue& begin, ZDataValue& end) const
{
    begin = mBeginValue;
    end = mEndValue;
}

void ZSelection::GetOrderedDataRange(ZDataValue& low, ZDataValue& high) const
{
    low = mLowValue;
    high = mHighValue;
}

void ZSelection::SetIndexRange(unsigned int begin, unsigned int end)
{
    if (begin == mBeginIndex && end == mEndIndex)
        return;
    mType = IndexRange;
    mBeginIndex = begin;
    mEndIndex = end;
    mLowIndex = std::min(begin, end);
    mHighIndex = std::max(begin, end);
    mBeginValue = mEndValue = mLowValue = mHighValue = EmptyValue();
    // The new pair counts in the data's own index space, so the mark left by SetMappedIndices no
    // longer holds.
    mIndexMapped = false;
}

void ZSelection::GetIndexRange(unsigned int& begin, unsigned int& end) const
{
    begin = mBeginIndex;
    end = mEndIndex;
}

void ZSelection::GetOrderedIndexRange(unsigned int& low, unsigned int& high) const
{
    low = mLowIndex;
    high = mHighIndex;
}

// Begin and end stay as they are, so after SetDataRange the ordered getter returns this extent
// while GetIndexRange still returns kNoIndex. The two numbers are not sorted here; the caller must
// pass low first.
void ZSelection::SetOrderedIndexRange(unsigned int low, unsigned int high)
{
    mLowIndex = low;
    mHighIndex = high;
}

// Type and values are untouched, and low and high are stored unsorted, so the caller has to supply
// them in order.
void ZSelection::SetMappedIndices(unsigned int begin, unsigned int end, unsigned int low, unsigned int high)
{
    mBeginIndex = begin;
    mEndIndex = end;
    mLowIndex = low;
    mHighIndex = high;
    mIndexMapped = true;
}

bool ZSelection::IsDataWithinSelectedDataRange(const ZDataValue& value) const
{
    // Only a DataRange can answer true. An Infinite selection returns false as well, so callers
    // must check for that type themselves.
    if (mType != DataRange || value.IsEmpty() || value.IsImaginary() || std::isnan(value.GetNumber()))
        return false;
    return mLowValue <= value && value <= mHighValue;
}

// Compares the sorted limits, so index ranges 7 to 3 and 3 to 7 with the same id and mapping flag
// are equal. Token, active, internal and excluded flags do not count. None and Infinite have no
// limits to compare, so id and type settle it.
bool operator==(const ZSelection& a, const ZSelection& b)
{
    if (a.mID != b.mID || a.mType != b.mType)
        return false;
    switch (a.mType) {
    case ZSelection::IndexRange:
        if (a.mIndexMapped != b.mIndexMapped)
            return true;
        return a.mLowIndex == b.mLowIndex && a.mHighIndex == b.mHighIndex;
    case ZSelection::DataRange:
        return a.mLowValue == b.mLowValue && a.mHighValue == b.mHighValue;
    default:
        return true;
    }
}

// Low and high are left out because Open works them out from begin and end. The excluded, mapped
// and locked flags, the parent id and the bundle are not written either.
void ZSelection::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("SelectionID"), mID.toString());
    element.setAttribute(QStringLiteral("SelectionDataToken"), QString::fromLatin1(mToken.ToArray().toBase64()));
    DomUtils::WriteBool(element, QStringLiteral("SelectionActive"), mActive);
    DomUtils::WriteBool(element, QStringLiteral("SelectionInternal"), mInternal);
    element.setAttribute(QStringLiteral("SelectionType"), QString::number(mType));
    // Qt creates DOM elements through their document, so the two child elements need the owner of
    // the given element.
    QDomDocument document = element.ownerDocument();
    QDomElement begin = document.createElement(QStringLiteral("SelectionBeginValue"));
    ZDataValue::Save(mBeginValue, begin);
    element.appendChild(begin);
    QDomElement end = document.createElement(QStringLiteral("SelectionEndValue"));
    ZDataValue::Save(mEndValue, end);
    element.appendChild(end);
    // An unset index is written as 4294967295, which toUInt reads back as kNoIndex.
    element.setAttribute(QStringLiteral("SelectionBeginIndex"), QString::number(mBeginIndex));
    element.setAttribute(QStringLiteral("SelectionEndIndex"), QString::number(mEndIndex));
}

void ZSelection::Open(QDomElement& element)
{
    mID = ExperimentUID(QUuid(element.attribute(QStringLiteral("SelectionID"))));
    mToken = ZDataToken::FromArray(QByteArray::fromBase64(element.attribute(QStringLiteral("SelectionDataToken")).toUtf8()));
    DomUtils::ReadBool(element, QStringLiteral("SelectionActive"), mActive);
    // Reset first, so that an element without the attribute reads as not internal, whatever this
    // object held before.
    mInternal = false;
    if (element.hasAttribute(QStringLiteral("SelectionInternal")))
        DomUtils::ReadBool(element, QStringLiteral("SelectionInternal"), mInternal);
    // A missing or unreadable type converts to 0, which is None, and the selection then counts as
    // empty.
    mType = element.attribute(QStringLiteral("SelectionType")).toInt(nullptr, 10);
    // Cleared so that a missing child element leaves an empty limit and not one from an earlier
    // use of this object.
    mBeginValue.SetEmpty();
    mEndValue.SetEmpty();
    QDomElement begin = element.firstChildElement(QStringLiteral("SelectionBeginValue"));
    if (!begin.isNull())
        ZDataValue::Open(mBeginValue, begin);
    QDomElement end = element.firstChildElement(QStringLiteral("SelectionEndValue"));
    if (!end.isNull())
        ZDataValue::Open(mEndValue, end);
    const bool ascending = mBeginValue < mEndValue;
    mLowValue = ascending ? mBeginValue : mEndValue;
    mHighValue = ascending ? mEndValue : mBeginValue;
    mBeginIndex = element.attribute(QStringLiteral("SelectionBeginIndex")).toUInt(nullptr, 10);
    mEndIndex = element.attribute(QStringLiteral("SelectionEndIndex")).toUInt(nullptr, 10);
    // Sorted as in SetIndexRange: 7 and 3 give low 3 and high 7. A missing index attribute reads
    // as 0, not as kNoIndex.
    mLowIndex = std::min(mBeginIndex, mEndIndex);
    mHighIndex = std::max(mBeginIndex, mEndIndex);
    // Indices from a document are marked as mapped, until SetIndexRange stores a different pair.
    mIndexMapped = true;
}

int ZSelectionList::FindIndexOfItem(const ExperimentUID& id) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).GetID() == id)
            return i;
    return -1;
}

// Several selections may lie on the same data set; this returns the one earliest in the list, or
// -1 if none matches.
int ZSelectionList::FindIndexOfItem(const ZDataToken& token) const
{
    for (int i = 0; i < size(); ++i)
        if (ZSelectionTokensMatch(token, at(i).GetDataToken()))
            return i;
    return -1;
}
