#pragma once

#include "Storage/IDataStorage.h"

#include <QVector>

// The attribute bits of one value of a computed storage.
struct ZAttributeException
{
    quint32 mIndex = 0;
    quint32 mAttributes = 0;
};

// The attribute bits (preview, selection, exclusion, ...) of the few values of
// a computed storage that have any, sorted by index, one entry per index.
// Ranges given as first and last include last.
class ZAttributeExceptionList : public ISavable
{
public:
    static constexpr quint32 kNone = 0xFFFFFFFFu;

    ZAttributeExceptionList() = default;
    ~ZAttributeExceptionList() override { Clear(); }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    void Clear();
    void StoreAttributes(quint32 index, const ZDataValue& value);
    void StoreAttributes(quint32 first, QVector<ZDataValue>& values);
    void StoreAttributes(quint32 first, quint32 last, unsigned int attributes);
    void ApplyAttributes(quint32 index, ZDataValue& value) const;
    void ApplyAttributes(quint32 first, QVector<ZDataValue>& values) const;
    void Exclude(quint32 first, quint32 last, QVector<IncludeExcludeRecoveryRec>& records);
    void Include(quint32 first, quint32 last, QVector<IncludeExcludeRecoveryRec>& records);
    bool HasExcludedValue(quint32 first, quint32 last) const;
    bool HasNonExcludedValue(quint32 first, quint32 last) const;
    void RemoveAllPreviewAttributes(unsigned int& first, unsigned int& last);
    void CleanOutEmptyItems();
    void DeleteDataAttributeRange(quint32 first, quint32 last);
    void AdjustIndexesForDataCacheInsertion(quint32 index, quint32 count);

    bool IsEmpty() const { return mExceptions.isEmpty(); }
    // Read by the tests; the core never asks.
    int GetCount() const { return mExceptions.size(); }
    quint32 GetFirstIndex() const { return mFirstIndex; }
    // Read by the tests; the core never asks.
    quint32 GetLastIndex() const { return mLastIndex; }
    unsigned int GetPreviewCount() const { return mPreviewCount; }
    // The stored bits of an index; 0 when it has none.
    unsigned int GetAttributes(quint32 index) const;
    // Read by the tests; the core never asks.
    const QVector<ZAttributeException>& GetExceptions() const { return mExceptions; }

private:
    int LowerBound(quint32 index) const;
    void UpdateBounds();
    void CountPreview();
    // Replaces the exceptions of first..last by the given words (0 removes one).
    template <typename WordAt>
    void Merge(quint32 first, quint32 last, WordAt wordAt);

    QVector<ZAttributeException> mExceptions;
    quint32 mFirstIndex = kNone;
    quint32 mLastIndex = kNone;
    unsigned int mPreviewCount = 0;
};
