#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "Storage/IDataStorage.h"

class ZDataSegmentOwner;

// One block of consecutive data-set indexes: a dependent and an independent
// storage that always hold the same number of values. Data-set index i is
// position i - start of both storages. A change that one storage refuses is
// undone in the other, so both stay the same length.
class ZDataSegment : public ISavable, public ZEventHandlerHost
{
public:
    static constexpr quint32 kNoIndex = 0xFFFFFFFFu;

    ZEvent<ZDataSegment&> SegmentDeleted;

    ZDataSegment(IDataStorage* dependent, IDataStorage* independent, ZDataSegmentOwner* owner);
    ~ZDataSegment() override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Reading (i is a data-set index)
    ZData::DataError::Enum GetDataAtIndex(unsigned int i, ZDataValue& value) const;
    ZData::DataError::Enum GetDataAtIndex(unsigned int i, ZStringValue& value) const;
    ZData::DataError::Enum GetIndependentVarAtIndex(unsigned int i, ZDataValue& value) const;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) const;
    // The storages' blocks of first.. (data-set indexes); count as for the range reads.
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const;
    quint32 GetEndIndex() const;
    bool HasExcludedData() const;
    bool HasExcludedDataInRange(unsigned int first, unsigned int last) const;
    bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const;

    // Writing
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent);
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent);
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent);
    ZData::DataError::Enum AppendDataRange(int, QVector<ZStringValue>& dependent);
    ZData::DataError::Enum AppendRawDataRange(double* first, double* end, int count, int stride,
                                              unsigned int attributes);
    ZData::DataError::Enum InsertDataAtIndex(unsigned int i, const ZDataValue& independent,
                                             const ZDataValue& dependent);
    ZData::DataError::Enum InsertDataAtIndex(unsigned int i, const ZDataValue& independent,
                                             const ZStringValue& dependent);
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent);
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int i, const ZDataValue& independent,
                                             const ZDataValue& dependent);
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int i, const ZDataValue& independent,
                                             const ZStringValue& dependent);
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent);
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& independent,
                                                  QVector<ZStringValue>& dependent);
    // Changes the dependent values alone; refused (and undone) when the storages would differ in length.
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& dependent);
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue& end, bool preview);
    void OffsetIndependentValues(double offset);
    void OffsetDependentValues(double offset);
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int i);
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last);
    ZData::DataError::Enum ExcludeDataRange(unsigned int first, unsigned int last,
                                            QVector<IncludeExcludeRecoveryRec>& records);
    ZData::DataError::Enum IncludeDataRange(unsigned int first, unsigned int last,
                                            QVector<IncludeExcludeRecoveryRec>& records);
    void ClearAllData();
    void ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last);
    void DeleteAllPreviewData(unsigned int& first, unsigned int& last);
    void ReplaceDependentStorage(IDataStorage* storage);
    void ReplaceIndependentStorage(IDataStorage* storage);

    // Showing another segment's storages without owning them.
    // Part of the operations this class offers; only the tests call it today.
    void LinkSegment(ZDataSegment* source);
    void UnlinkSegment(bool cloneStorages);
    void OnDataSegmentDeleted(ZDataSegment& source);

    IDataStorage* GetDependentStorage() const { return mDependent; }
    IDataStorage* GetIndependentStorage() const { return mIndependent; }
    quint32 GetStartIndex() const { return mStartIndex; }
    void SetStartIndex(quint32 index) { mStartIndex = index; }
    // Read by the tests; the core never asks.
    quint64 GetFrameNumber() const { return mFrameNumber; }
    void SetFrameNumber(quint64 frame) { mFrameNumber = frame; }
    unsigned int GetSize() const { return mDependent ? mDependent->GetDataSize() : 0; }

    // The storage a saved "StorageType" names; null for kinds that are not opened.
    static IDataStorage* CreateStorageForType(int type, bool dependent, const QDomElement& element);

private:
    // The storage position of an index; false when it lies outside the segment.
    bool Position(unsigned int i, bool mustExist, unsigned int& position) const;
    void DeleteStorages();

    IDataStorage* mDependent;
    IDataStorage* mIndependent;
    ZDataSegment* mLinked = nullptr;
    quint32 mStartIndex = kNoIndex;
    ZDataSegmentOwner* mOwner;
    quint64 mFrameNumber = 0;
};
