#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"
#include "Values/ZDataValue.h"
#include "Xml/ISavable.h"

#include <QVector>

class ZDataBundle;

// A selection of part of one piece of data (named by its token): a range of
// values, a range of point indices, or everything. Selections are values:
// sets, workers, adapters and events each hold copies.
class ZSelection : public ISavable
{
public:
    enum Type : qint32 { None = 0, DataRange = 1, IndexRange = 2, Infinite = 3 };
    static constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
    // The attribute bit that marks a selected value, and the one of an excluded value.
    static constexpr unsigned int kSelectedBit = 0x10000u;
    static constexpr unsigned int kExcludedBit = 0x20000u;

    ZSelection();
    ZSelection(const ExperimentUID& id, const ZDataToken& token);
    ZSelection(const ZSelection& other);
    // Keeps this selection's locked flag.
    ZSelection& operator=(const ZSelection& other);
    ~ZSelection() override = default;

    // Stands for no selection where an old one is expected.
    static const ZSelection EMPTY_SELECTION;

    bool IsEmpty() const;

    ExperimentUID GetID() const { return mID; }
    // Offered with the selection's interface; nothing here asks for it yet.
    void SetID(const ExperimentUID& id) { mID = id; }
    const ZDataToken& GetDataToken() const { return mToken; }
    void SetDataToken(const ZDataToken& token) { mToken = token; }

    bool IsActive() const { return mActive; }
    // Ignored while the selection is locked.
    void SetActive(bool active);
    bool IsInternal() const { return mInternal; }
    void SetInternal(bool internal) { mInternal = internal; }
    bool IsExcluded() const { return mExcluded; }
    void SetExcluded(bool excluded) { mExcluded = excluded; }
    bool IsIndexMapped() const { return mIndexMapped; }
    void SetIndexMapped(bool mapped) { mIndexMapped = mapped; }
    // Read by the tests; the core never asks.
    bool IsLocked() const { return mLocked; }
    void SetLocked(bool locked) { mLocked = locked; }
    ExperimentUID GetParentID() const { return mParentID; }
    void SetParentID(const ExperimentUID& id) { mParentID = id; }
    qint32 GetSelectionType() const { return mType; }
    ZDataBundle* GetBundle() const { return mBundle; }
    void SetBundle(ZDataBundle* bundle) { mBundle = bundle; }

    void SetInfiniteRange();
    // Ignores unusable values and a pair equal to the stored one.
    void SetDataRange(const ZDataValue& begin, const ZDataValue& end);
    void GetDataRange(ZDataValue& begin, ZDataValue& end) const;
    void GetOrderedDataRange(ZDataValue& low, ZDataValue& high) const;
    // Clears the index-mapped flag unless the pair equals the stored one.
    void SetIndexRange(unsigned int begin, unsigned int end);
    void GetIndexRange(unsigned int& begin, unsigned int& end) const;
    void GetOrderedIndexRange(unsigned int& low, unsigned int& high) const;
    // Sets the ordered indices alone: a value range keeps there the extent of the points it selected.
    void SetOrderedIndexRange(unsigned int low, unsigned int high);
    // Sets the four indices as they are, mapped into another index space.
    void SetMappedIndices(unsigned int begin, unsigned int end, unsigned int low, unsigned int high);

    // Inside an active or inactive value range (inclusive); never for unusable values.
    bool IsDataWithinSelectedDataRange(const ZDataValue& value) const;

    friend bool operator==(const ZSelection& a, const ZSelection& b);
    friend bool operator!=(const ZSelection& a, const ZSelection& b) { return !(a == b); }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    ExperimentUID mID;
    ZDataToken mToken;
    bool mActive = false;
    bool mInternal = false;
    bool mExcluded = false;
    bool mIndexMapped = false;
    bool mLocked = false;
    ExperimentUID mParentID;
    qint32 mType = None;
    ZDataValue mBeginValue;
    ZDataValue mEndValue;
    ZDataValue mLowValue;
    ZDataValue mHighValue;
    unsigned int mBeginIndex = kNoIndex;
    unsigned int mEndIndex = kNoIndex;
    unsigned int mLowIndex = kNoIndex;
    unsigned int mHighIndex = kNoIndex;
    ZDataBundle* mBundle = nullptr;
};

// Selections in order, held by value.
class ZSelectionList : public QVector<ZSelection>
{
public:
    using QVector<ZSelection>::QVector;
    ZSelectionList() = default;

    // A copy; a default selection past the end.
    ZSelection At(int index) const { return index >= 0 && index < size() ? at(index) : ZSelection(); }
    int FindIndexOfItem(const ExperimentUID& id) const;
    // The first selection whose token matches the given one on data source and data set.
    int FindIndexOfItem(const ZDataToken& token) const;
};

// Whether two tokens name the same data set of the same data source, as the
// repository compares them.
bool ZSelectionTokensMatch(const ZDataToken& a, const ZDataToken& b);

// What a selection update selected.
class ZSelectionResult
{
public:
    static const ZSelectionResult EMPTY_SELECTION_RESULT;

    qint32 mSelectedCount = 0;
    unsigned int mFirstIndex = 0;
    unsigned int mLastIndex = 0;
    unsigned int mAnchorIndex = 0;
    ZDataValue mStartX;
    ZDataValue mStartY;
    ZDataValue mEndX;
    ZDataValue mEndY;
    ZDataValue mAnchorX;
    ZDataValue mAnchorY;
};
