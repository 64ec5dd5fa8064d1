#pragma once

#include "Storage/ZStorageCacheBase.h"
#include "Threads/ZMutex.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <deque>
#include <vector>

// The storage of text values. Texts differ in length, so the values live in
// memory and the mapped file always holds the current values for saving: an
// append writes the new records behind the others, every other change writes
// (mirrors) all of them. A change whose writing fails is undone and answers
// FileSystemError.
// The numbers the texts read as are parsed once, at the first read of
// numbers, and kept along with every change from then on: a user-entered
// column shown as numbers is not parsed again at every read.
class ZStringCache : public ZStorageCacheBase
{
public:
    ZStringCache();
    explicit ZStringCache(bool keepTrailingEmptyValues);
    ~ZStringCache() override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    int RemoveStorage(bool deleteFile) override;

    // While held, a value changed in place within the file's room leaves the
    // records before the file's end to one write when the hold ends (or when
    // anything else comes first): a run of such changes costs one pass over
    // the file instead of one each. The file ends up byte for byte as the
    // changes one by one would have left it, and every answer is the same.
    void HoldRewrites(bool hold);

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::StringCache; }
    bool IsTextStorage() const override { return true; }
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    IDataStorage* Clone() override;
    void ClearCache() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    quint32 GetIndexOfData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfData(const ZStringValue& value) override;
    quint32 GetIndexOfAnyData(const ZDataValue&) override { return kNoIndex; }
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue& value) override { return GetIndexOfData(value); }
    quint32 GetNearestIndexOfAnyData(const ZDataValue&, bool, bool) override { return kNoIndex; }
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    ZData::DataError::Enum AddData(const ZDataValue& value) override { return AddData(ZStringValue(value)); }
    ZData::DataError::Enum AddData(const ZStringValue& value) override;
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override;
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>& values) override;
    ZData::DataError::Enum AddRawDataRange(double* begin, double* end, int count, int stride,
                                           unsigned int attributes) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) override
    {
        return InsertDataAtIndex(index, ZStringValue(value));
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZStringValue& value) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZStringValue>& values) override;
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) override
    {
        return ModifyDataAtIndex(index, ZStringValue(value));
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZStringValue& value) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZStringValue>& values) override;
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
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

    bool HasFixedSizeValues() const override { return false; }
    ZStorageCacheBase* CreateLikeCache() const override { return new ZStringCache(mKeepTrailingEmptyValues); }
    void DeleteTrailingEmptyValues() override;

    // Writes every value into the file; false (file untouched) when it cannot grow.
    bool MirrorMixedStorageToFixedStorage();
    // Reads the saved records of the file into the values.
    void ExtractMixedStorageFromFixedStorage();

private:
    // Chunked: appending never moves the texts held so far.
    using TextList = std::deque<ZStringValue>;

    // What a text reads as (as ZDataValue reads it), less the text's own
    // attributes, which are taken at the read.
    struct Number
    {
        double value = 0.0;
        bool isNumber = false;
    };
    static Number Parse(const ZStringValue& text);
    static ZDataValue AsValue(const ZStringValue& text, const Number& number)
    {
        return number.isNumber ? ZDataValue(text.GetAttributes(), number.value) : ZDataValue();
    }
    // The numbers of all texts, parsed now if they are not kept yet; null
    // when the decimal point has changed since they were parsed (the texts
    // are then parsed at the read, and the numbers anew after the next change).
    const std::vector<Number>* Numbers() const;
    // For a change of the texts: true when the numbers are kept (and so must
    // follow the change); kept numbers of another decimal point go.
    bool NumbersKept();
    // The numbers go; the next read of numbers parses the texts again.
    void DropNumbers();

    // Appends the values and writes only their records behind the others.
    ZData::DataError::Enum Append(const ZStringValue* values, int n);
    // Mirrors the changed values; when that fails, the values before the change come back.
    ZData::DataError::Enum Commit(const TextList& before);
    static QVector<ZStringValue> AsText(const QVector<ZDataValue>& values);
    ZData::DataError::Enum ChangeExclusion(unsigned int first, unsigned int count, bool exclude,
                                           QVector<IncludeExcludeRecoveryRec>& records);

    // Writes the held values into the file.
    void WriteHeld();
    // A change of the value at index held back; false when it cannot be.
    bool HoldModify(unsigned int index, const ZStringValue& value);

    // Where record index starts in the file, when the records there are known to
    // follow the values (null otherwise): a text of the same length is then
    // rewritten in place instead of with the whole file.
    unsigned char* RecordInFile(unsigned int index);

    TextList mValues;
    bool mTrimming = false;
    // Record starts in the file, from its beginning; empty when not known.
    std::vector<quint64> mRecordStarts;
    bool mHoldRewrites = false;
    // Changes are held: the file holds, from the records' end on, what the
    // changes one by one would have left there; before it, stale records.
    bool mHeld = false;
    // The bytes of the records while held.
    quint64 mHeldBytes = 0;
    std::vector<unsigned char> mTailBuffer;

    // Index for index the numbers of mValues while mNumbersKept. Reads run
    // at once on several threads (under the data set's read lock), so the
    // first read of numbers fills them under mNumbersMutex; changes run alone.
    mutable std::vector<Number> mNumbers;
    // The decimal point they were parsed with.
    mutable QString mNumbersPoint;
    mutable std::atomic<bool> mNumbersKept{false};
    mutable ZMutex mNumbersMutex;
};
