#pragma once

#include "Storage/ZStorageCacheBase.h"

#include <atomic>

// The storage of recorded numbers: one 12-byte record per value (u32 word,
// f64 number, little-endian, unaligned) in index order in the mapped file. An
// offset is added to every value read; searches on strictly ascending data
// (times) are binary searches after a sort check cached until the next change.
class ZDataCache : public ZStorageCacheBase
{
public:
    enum SortState { SortUnknown = 0, Unsorted = 1, Ascending = 2, Descending = 3 };

    ZDataCache();
    explicit ZDataCache(bool keepTrailingEmptyValues);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::DataCache; }
    bool IsSortedAscending() override { return CheckSortedAscending(); }
    void ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last) override;
    void DeleteAllPreviewData(unsigned int& first, unsigned int& last) override;
    IDataStorage* Clone() override;
    void ClearCache() override;
    unsigned int GetNonPreviewDataSize() const override { return mNonPreviewCount; }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    // One block: the records where they lie in the mapping.
    ZData::DataError::Enum ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const override;
    quint32 GetIndexOfData(const ZDataValue& value) override;
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue& value) override { return GetIndexOfData(value); }
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist) override;
    quint32 FindIndexForValue(const ZDataValue& value, bool& found) override;
    ZData::DataError::Enum AddData(const ZDataValue& value) override;
    ZData::DataError::Enum AddData(const ZStringValue& value) override { return AddData(ZDataValue(value)); }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override;
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddRawDataRange(double* begin, double* end, int count, int stride,
                                           unsigned int attributes) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZStringValue& value) override
    {
        return InsertDataAtIndex(index, ZDataValue(value));
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZStringValue& value) override
    {
        return ModifyDataAtIndex(index, ZDataValue(value));
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    void OffsetValues(double offset) override { mOffset = offset; }
    bool CanOffsetValues() const override { return true; }
    double GetCurrentValueOffset() const override { return mOffset; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override;
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ExcludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    ZData::DataError::Enum IncludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    bool HasExcludedData() const override { return HasExcludedDataInRange(0, mCount - 1); }
    bool HasExcludedDataInRange(unsigned int first, unsigned int last) const override;
    bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const override;

    int RemoveStorage(bool deleteFile) override;
    ZStorageCacheBase* CreateLikeCache() const override { return new ZDataCache(mKeepTrailingEmptyValues); }
    void DeleteTrailingEmptyValues() override;

    // Writes the values from..from + n - 1 of a range that will be appended behind the last value, as their
    // records in the room behind it, while the stored values stay as they are. The append of that range from
    // the same memory (values[0] first) then writes only the records not staged; any other write, or a staging
    // that does not continue the last, drops what was staged. False, with nothing staged, when there is no room.
    bool StageAppend(const ZDataValue* values, unsigned int from, unsigned int n);
    void DropStagedAppend() { mStaged = Staged(); }
    // Read by the tests; the core never asks.
    unsigned int GetStagedCount() const { return mStaged.count; }

    // The record of an index in the mapping (no check).
    unsigned char* GetDataPtr(unsigned int index) const { return mStart + 12 * quint64(index); }
    void ReviewExistingRawDataBytesAfterWrite(unsigned int count);
    void ReviewNewRawDataBytesAfterWrite(unsigned char* from, unsigned char* to);
    void CheckSort();
    bool CheckSortedAscending();
    bool BinarySearch(const ZDataValue& value, unsigned int& index) const;
    // Read by the tests; the core never asks.
    int GetSortState() const { return mSortState.load(); }

private:
    static void WriteRecord(unsigned char* at, unsigned int word, double number);
    static unsigned int ReadWord(const unsigned char* at);
    static double ReadNumber(const unsigned char* at);
    // The stored number as the comparisons take it: NaN for an imaginary value.
    double StoredComparable(unsigned int index) const;
    bool IsPreviewAt(unsigned int index) const { return (ReadWord(GetDataPtr(index)) & 0x400u) != 0; }
    // Counts the kept values and the bits of the state words again, over every record.
    void CountNonPreview();
    // Takes the bits of state words being written into the union below.
    void NoteWords(unsigned int words) { mWordBits |= words; }
    // Writes a value behind the last one, which the room must already hold.
    void PutAtEnd(const ZDataValue& value);
    // Writes n values as records from index on and counts those that are not previews.
    // With takeStaged the records staged for these values are taken as written, and the staging ends.
    bool WriteKeptCounted(unsigned int index, const ZDataValue* values, unsigned int n, unsigned int& kept,
                          bool takeStaged = true);
    // Writes a value over a stored one and returns the old attribute word.
    unsigned int Overwrite(unsigned int index, const ZDataValue& value);
    ZData::DataError::Enum ChangeExclusion(unsigned int first, unsigned int count, bool exclude,
                                           QVector<IncludeExcludeRecoveryRec>& records);

    // Records of a coming append written ahead behind the last value: count values of source from index at on.
    struct Staged
    {
        const ZDataValue* source = nullptr;
        unsigned int at = 0;
        unsigned int count = 0;
        unsigned int kept = 0;
    };

    double mOffset = 0.0;
    Staged mStaged;
    std::atomic<int> mSortState{SortUnknown};
    bool mTrimming = false;
    unsigned int mNonPreviewCount = 0;
    // Every bit a stored state word may have, while known: kept as values are
    // written (more than the words have after overwrites and deletions), and
    // worked out again wherever every record is read anyway. Not known for
    // the records of an opened file until then.
    unsigned int mWordBits = 0;
    bool mWordBitsKnown = true;
};
