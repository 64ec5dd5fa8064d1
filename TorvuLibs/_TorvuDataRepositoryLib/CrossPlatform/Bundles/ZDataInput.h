#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Adapters/ZDataSetReadAccess.h"
#include "Bundles/IInputOwner.h"
#include "Bundles/ZBundleEventArgs.h"
#include "Bundles/ZBundleTypes.h"
#include "Formatting/ZNumberFormatter.h"
#include "Statistics/ZStatisticsInfo.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/ZDataSourceTypes.h"
#include "Threads/ZRecursiveReadWriteLock.h"
#include "Tokens/ZDataToken.h"
#include "Values/ZDataValue.h"

#include <QVector>

class ZDataStats;
class ZUnitConverterAdapter;
class ZReferenceCache;

namespace ZData {
class IDataBundle;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class IUserEnteredDataMeasurement;
class ZDataTypeChangedEventArgs;
} // namespace ZData

// The reads a bundle input leaves to its chain: each goes upstream under the read lock.
constexpr quint32 kInputForwardedReads = ZDataReads::PreviewDataInfo | ZDataReads::CurrentPreviewData
    | ZDataReads::DefaultData | ZDataReads::IndependentValue | ZDataReads::IndependentRange
    | ZDataReads::IndependentBlocks | ZDataReads::NearestIndependentIndex | ZDataReads::IndependentIndex
    | ZDataReads::TransformOut | ZDataReads::AbsoluteTime;

// One column of a bundle: the last adapter of its chain, bound to a data
// source and one of its data sets. It caches blocks of values for the
// bundle's alignment, keeps the aligned rows (buffered storage) and reports
// what happens to its data to its owner. Its creator owns it.
//
// Threads: the bundle's thread connects, aligns, edits and changes the
// chain; statistics and selection workers only read. Chain changes hold the
// write lock and reads hold the read lock while they go upstream, so a worker
// never reads an adapter that is being taken out and deleted. Nothing that
// runs under the read lock may take the write lock.
class ZDataInput : public ZDataReadForwarder<ZDataInput, ZDataAdapter, ZData::IDataRead, kInputForwardedReads>
{
public:
    static constexpr unsigned int sBlockReadSize = 10000;
    static constexpr unsigned int sPreDataFetchSize = 100;
    static constexpr unsigned int kNone = 0xFFFFFFFFu;
    static constexpr unsigned int kInterpolatedBit = 0x100u;
    static constexpr unsigned int kReferenceBit = 0x200u;
    static constexpr unsigned int kPreviewBit = 0x400u;

    explicit ZDataInput(IInputOwner* owner);
    ~ZDataInput() override;

    // ---- reads (those not named in kInputForwardedReads) ----
    ZData::IDataInfo* GetDataInfo() override;
    // Held by the bundle while it changes an adapter of this input's chain
    // (a unit), so that no worker reads through the chain meanwhile.
    ZRecursiveWriteLocker ChainChangeGuard() { return ZRecursiveWriteLocker(mLock); }
    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    // Appends to texts, never clears it.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& texts) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    using ZDataReadForwarder::GetCurrentPreviewDataValue;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    // The aligned rows when the input keeps them, else the chain's blocks; under the read lock.
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;

    // ---- chain end ----
    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::DataInput; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::DataInput); }
    bool IsRemovable() override { return false; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    void SetAdapterParameter1(const QVariant&) override {}
    void SetAdapterParameter2(const QVariant&) override {}
    // Part of the operations this class offers; only the tests call it today.
    void SetAdapterParameter3(const QVariant&) override {}
    // Also gives the error inputs copies of a copyable adapter.
    void AddUpstreamAdapter(ZDataAdapter* adapter) override;
    void AddDownstreamAdapter(ZDataAdapter*) override {}
    void RemoveAdapter() override {}
    // Keeps the buffered storages reading through the new upstream reader.
    void InsertAdapter(ZDataAdapter* adapter) override;
    void DisconnectFromUpstreamAdapter() override;
    // Takes an adapter of this chain out and deletes it when it is removable.
    void RemoveAndDeleteAdapter(ZDataAdapter* adapter);
    void RemoveAdapterForErrorInputs(ZData::DataAdapterType::Enum type);

    // ---- events from the chain ----
    void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args) override;
    void OnFrameBegin(ZData::IDataRead& reader) override;
    void OnFrameEnd(ZData::IDataRead& reader) override;
    void OnStatsCalculationComplete(ZData::IDataRead& reader, ZData::ZDataStatsEventArgs& args) override;

    // The texts of count rows from first as GetDataAtIndex(row, ZStringValue)
    // reads each, codes[k] and texts[k] for row first + k: the numbers are
    // read in one range and formatted; rows the range does not hold are read one by one.
    void ReadCells(unsigned int first, unsigned int count, QVector<ZData::DataError::Enum>& codes,
                   QVector<ZStringValue>& texts);
    // The same, and values and the code as GetDataRangeAtIndex(first, count) reads them: the range
    // behind the texts when it was that read, else a read of its own.
    ZData::DataError::Enum ReadCells(unsigned int first, unsigned int count, QVector<ZData::DataError::Enum>& codes,
                                     QVector<ZStringValue>& texts, QVector<ZDataValue>& values);

    // ---- stream reads (the bundle's thread only; they bypass the buffered rows) ----
    ZData::DataError::Enum GetDataAtIndexFromDataStream(unsigned int index, ZDataValue& value);
    ZData::DataError::Enum GetIndependentVarAtIndexFromDataStream(unsigned int index, ZDataValue& value);
    ZData::DataError::Enum GetDataByIndependentVarFromDataStream(const ZDataValue& x, unsigned int& index,
                                                                 ZDataValue& value);
    ZData::DataError::Enum GetFirstIndependentValueFromDataStream(ZDataValue& value);
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum GetLastIndependentValueFromDataStream(ZDataValue& value);
    ZData::DataError::Enum FetchDataBlock(unsigned int index);
    void ClearReadCacheBuffers();
    void _ClearReadCachBuffers();
    // Read by the tests; the core never asks.
    bool IsUsingBlockCache() const { return mUseBlockCache; }
    unsigned int GetBlockStart() const { return mBlockStart; }
    int GetBlockSize() const { return mDependentBlock.size(); }

    // ---- buffered storage ----
    void CreateOrClearBufferedStorage(bool doubleBuffered);
    // Alignment appends a value per row and input: these stay inline.
    ZData::DataError::Enum AddBufferedData(const ZDataValue& value)
    {
        if (unsigned(mWriteCache.size()) >= sBlockReadSize)
            FlushCache();
        // A whole block's room at once: the cache is filled and emptied over and over.
        if (mWriteCache.capacity() < int(sBlockReadSize))
            mWriteCache.reserve(int(sBlockReadSize));
        mWriteCache.append(value);
        return ZData::DataError::NoError;
    }
    // A value found in the input's data is kept as a reference to its index there.
    ZData::DataError::Enum AddBufferedData(const ZDataValue& value, unsigned int index)
    {
        return AddBufferedData(BufferedRecord(value, index));
    }
    // The row AddBufferedData(value, index) keeps.
    static ZDataValue BufferedRecord(const ZDataValue& value, unsigned int index)
    {
        if (index == kNone || (value.GetState() & kInterpolatedBit))
            return value;
        return ZDataValue(kReferenceBit | (value.GetState() & kPreviewBit), double(index));
    }
    // n real numbers behind the rows added so far, written at once after the cached rows.
    void AddBufferedNumbers(const double* numbers, unsigned int n);
    // n rows behind those added so far given as the aligned storage's codes
    // (ZReferenceCache::AppendCodes), written at once after the cached rows.
    void AddBufferedCodes(const quint32* codes, unsigned int n, const quint32* otherStates,
                          const double* otherNumbers, unsigned int others);
    // n rows behind those added so far given as bits (ZReferenceCache::AppendRun), written at once after the cached rows.
    void AddBufferedRun(const quint64* bits, unsigned int n, quint32 first, unsigned int codes);
    void FlushCache();
    void _FlushWriteCache();
    ZData::DataError::Enum ResetBufferedDataTo(unsigned int index);
    void SwapDataBuffers();
    void EndDoubleBuffering();
    void ClearBufferedData();
    void _ClearBufferedData();
    void DeleteBufferedStorage();
    bool IsBuffered() const;
    unsigned int GetAlignedDataSize();
    unsigned int GetReferenceIndex(unsigned int row, bool forward);
    unsigned int GetAlignedIndex(unsigned int dataIndex);
    // Read by the tests; the core never asks.
    int GetWriteCacheSize() const { return mWriteCache.size(); }
    // Rows already in the storage being written (not those still in the write cache).
    // Read by the tests; the core never asks.
    unsigned int GetStoredRowCount();

    // ---- connection ----
    void ConnectToData(ZData::IDataSource* source, const ExperimentUID& dataSetID, bool keepChain);
    void ConnectToSingleValueDataSource(ZData::IDataSource* source, bool& sourceChanged, bool& dataChanged);
    void ConnectToDataMeasurement(ZData::IDataSource* source, const ExperimentUID& dataSetID, bool& sourceChanged,
                                  bool& dataChanged, bool keepChain);
    void DisconnectFromData();
    void DisconnectFromDataSource(bool keepChain);
    void DeleteAllAdapters();
    void DisconnectErrorInputs();
    void SetInfoOnly(bool infoOnly);
    bool IsInfoOnly() const { return mInfoOnly; }

    bool IsConnectedToData() const;
    ZData::IDataSource* GetDataSource() const { return mDataSource; }
    // The same under the read lock, for a thread other than the one that connects the input.
    ZData::IDataSource* GetDataSourceLocked() const;
    ZData::IDataMeasurement* GetDataMeasurement() const;
    ExperimentUID GetIDOfLatestRunSet() const;
    ExperimentUID GetPendingDataSetID() const { return mPendingDataSetID; }
    bool MatchesToken(const ZDataToken& token) const;
    ZDataToken GetDataToken() const;
    // The data token and, when the chain holds a selection adapter, the id of
    // the selection set it reads (null otherwise), taken under the read lock:
    // a thread other than the data-engine thread may ask for them (through the
    // bundle) while that thread changes the chain.
    void GetSelectionKeys(ZDataToken& token, ExperimentUID& selectionSetID) const;
    bool IsDiscreteData() const;
    bool PrefersTimeIndependentVariable() const;
    bool PrefersToBeAlignedByTime() const;
    bool HasTimeIndependentVariable() const;
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID& id) const;
    ZData::UnitType::Enum GetCurrentUnit() const;
    ZDataValue UnitConvertDataOut(const ZDataValue& value) const;
    ZDataValue UnitConvertDataIn(const ZDataValue& value) const;
    bool GetDataSymbol(ZDataSymbol& symbol);
    ZData::DataError::Enum GetTypicalDataRange(ZDataValue& min, ZDataValue& max);
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& min, ZDataValue& max);
    // The smallest and largest value as the statistics found them; 5 and empty without them.
    ZData::DataError::Enum GetDataRange(ZDataValue& min, ZDataValue& max, bool& empty);
    // The error inputs deliver their values in that unit too.
    void SetErrorInputUnit(ZData::UnitType::Enum unit);
    double GetIndependentDataInterval() const;
    bool DependentDataHasRegularInterval() const;
    double GetDependentDataInterval() const;
    bool HasSoftFrameAdapter() const;
    void GetSoftFrameBounds(unsigned int& first, unsigned int& count, double& triggerTime);
    // Switches the data-set adapter's read strategy; the caches start again.
    void SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    // Kept with the input's operations; it does nothing and nothing calls it.
    void ClearSelectionAttributes() {}

    // ---- source events ----
    void OnDataSourceChangingType(ZData::IDataSource& source, ZData::ZDataSourceTypeChangingArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource& source, ZData::ZNumberFormatterChangedEventArgs& args);
    void OnDefaultErrorChanged(ZData::IDataSource& source, ZData::ZErrorChangedEventArgs& args);
    void OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement& measurement, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSetSingletonValueChanged(ZData::IDataMeasurement& measurement,
                                        ZData::ZDataSetSingletonValueChangedEventArgs& args);
    void OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement& measurement,
                                                     ZData::ZIndependentVariableTypeChangedEventArgs& args);
    // A user-entered column's values turned from numbers to text or back.
    void OnUsageDataTypeChanged(ZData::IUserEnteredDataMeasurement& measurement,
                                ZData::ZDataTypeChangedEventArgs& args);

    // ---- number formatter ----
    void SetNumberFormatter(const ZNumberFormatter& formatter, bool isDefault);
    void SetDefaultNumberFormatter();
    const ZNumberFormatter& GetNumberFormatter() const { return mNumberFormatter; }
    bool IsUsingDefaultFormatter() const { return mUsingDefaultFormatter; }

    // ---- errors and statistics (completed with the editing of inputs) ----
    void DeleteStats();
    // Makes the statistics object when missing; it reads this input, paired with the independent one (or none).
    void SetInputForStats(ZDataInput* independentInput);
    void SetBundleForStats(ZData::IDataBundle* bundle);
    ZDataStats* GetStats() const { return mStats; }
    ZStatisticsInfo GetStatistics() const;
    void RequestStatisticsEvent();
    void RecalculateStats();
    void RestartStats();
    void StopCalculatingStats();
    // Stops the statistics worker for good.
    void KillStats();
    void DoNotCalculateStats(bool doNot);
    void SetUsePreviewDataForStats(bool use);
    void UpdateUncertaintyFromDataSource();
    void ReconnectToErrorInputs();
    void InitializeUncertaintyInput(const ZData::ErrorUncertaintyValue::Enum& kind);
    ZDataInput* GetErrorInput(ZData::ErrorUncertaintyValue::Enum kind);
    void SetErrorUncertaintyDataToken(ZDataToken token, ZData::ErrorUncertaintyValue::Enum kind);

    // ---- edits of the data set (refused for the computed time and index measurements) ----
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int beforeIndex, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int beforeIndex, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(ZData::ZDataIndex begin, ZData::ZDataIndex end) override;
    // The data set names the deleted block in transactionID.
    ZData::DataError::Enum DeleteDataRangeAtIndex(ExperimentUID& transactionID, unsigned int begin, unsigned int end,
                                                  bool keep);
    ZData::DataError::Enum RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& transactionID) override;
    ZData::DataError::Enum ExcludeData(ExperimentUID& transactionID, unsigned int begin, unsigned int end);
    ZData::DataError::Enum IncludeData(ExperimentUID& transactionID, unsigned int begin, unsigned int end);
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& transactionID) override;
    // Data-set indexes; false without a data set.
    bool HasExcludedData() const;
    bool HasExcludedDataInRange(unsigned int begin, unsigned int end) const;
    bool HasNonExcludedDataInRange(unsigned int begin, unsigned int end) const;

    // ---- error settings as the bundle saves and restores them ----
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const { return mErrorUncertaintyType; }
    void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type);
    // Type 0 with a source: the source's accuracy in its shown unit, whatever is kept.
    double GetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum kind) const;
    void SetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum kind, double value);
    ZDataToken GetErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum kind) const;
    // Takes the type, values and tokens over from the source and makes both error inputs; no notification.
    void InitializeUncertainty();
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType() const;
    // The source's bound in its shown unit: NaN when imaginary, 0.0 when empty or without source.
    double GetDefaultErrorUncertainty(ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum kind) const;
    ZDataToken GetDefaultErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum kind) const;
    // The magnitude of the error at a row (a data-set index of the error set for type 3).
    double GetErrorValueAtIndex(unsigned int index, ZData::ErrorUncertaintyValue::Enum kind);
    bool GetErrorVisibility() const { return mErrorVisibility; }
    void SetErrorVisibility(bool visible);
    void ErrorChanged(ZData::ZErrorOptionsChangedEventArgs& args);
    ZNumberFormatter GetNumberFormatterForError(ZData::ErrorUncertaintyValue::Enum kind);
    // Only when both error inputs exist.
    void SetNumberFormatterForError(const ZNumberFormatter& formatter);

    // ---- fields the bundle base reads and writes ----
    IInputOwner* mOwner;
    unsigned int mBundleIndex = kNone;
    unsigned int mAlignPosition = kNone;
    bool mFrameComplete = true;
    unsigned int mPreviewAdapterType = 0;
    unsigned int mLastAlignedIndex = kNone;
    bool mTimeAligned = false;
    // Where the last interpolation for alignment found its previous point; kNone for none.
    unsigned int mInterpolationIndex = kNone;
    ZData::InputLatestDataSetTrackingMode::Enum mTrackingMode = ZData::InputLatestDataSetTrackingMode::TrackLatest;
    bool mUsingGlobalDefaultAccuracy = true;
    bool mUsesSelectionAdapter = false;
    ExperimentUID mPendingDataSetID;
    bool mPreviewRemovalPending = false;
    ExperimentUID mSelectionSetID;
    // The preview adapter type that manual sampling fills; 0 none.
    ZData::DataAdapterType::Enum mManualSampleAdapterType = ZData::DataAdapterType::Undefined;

private:
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    ZData::IDataRead* ReadTarget() const { return mUpstreamReader; }
    ZRecursiveReadLocker ReadGuard() { return ZRecursiveReadLocker(mLock); }

    ZUnitConverterAdapter* UnitConverter() const;
    ZData::DataError::Enum ReadRowLocked(unsigned int row, ZDataValue& value);
    ZData::DataError::Enum FormatNumber(ZData::DataError::Enum code, const ZDataValue& number, ZStringValue& text);
    // ReadCells under the lock held; true when numbers and range are the range read of all count rows.
    bool ReadCellsLocked(unsigned int first, unsigned int count, QVector<ZData::DataError::Enum>& codes,
                         QVector<ZStringValue>& texts, QVector<ZDataValue>& numbers, ZData::DataError::Enum& range);
    // Whether a text read can go upstream, and whether the source gives text or numbers to format.
    ZData::DataError::Enum CheckTextRead(bool& isText) const;
    // One value of a block-cache array, fetching the block around index first when needed.
    ZData::DataError::Enum ReadBlockAtIndex(unsigned int index, const QVector<ZDataValue>& block, ZDataValue& value);
    ZData::DataType::Enum SourceDataType() const;
    void SubscribeToSource();
    void UnsubscribeFromSource();
    void NotifyIndependentMeasurements(const ZDataToken& oldToken, bool sourceChanged, bool dataChanged);
    void RepointStorages();
    // Nothing for an information-only input.
    ZDataStats* EnsureStats();
    // The data-set part of a statistics record; changing also while the bundle is still aligning.
    void FillDataState(ZStatisticsInfo& info, bool untilAligned) const;
    // The checks every edit makes before it goes up the chain.
    ZData::DataError::Enum CheckEdit() const;
    ZDataInput* CreateErrorInput();
    void _DisconnectFromData();

    ZNumberFormatter mNumberFormatter;
    bool mUsingDefaultFormatter = true;
    ZDataStats* mStats = nullptr;
    ZData::IDataSource* mDataSource = nullptr;
    ZData::IDataMeasurement* mDataMeasurement = nullptr;
    ZData::IDataInfo* mDataInfo = nullptr;
    bool mInfoOnly = false;
    ZDataInput* mMinErrorInput = nullptr;
    ZDataInput* mMaxErrorInput = nullptr;
    ZReferenceCache* mReadStorage = nullptr;
    ZReferenceCache* mWriteStorage = nullptr;
    bool mDoubleBuffered = false;
    bool mUseBlockCache = false;
    QVector<ZDataValue> mDependentBlock;
    QVector<ZDataValue> mIndependentBlock;
    ZDataValue mFirstIndependentValue;
    ZDataValue mLastIndependentValue;
    unsigned int mBlockStart = kNone;
    QVector<ZDataValue> mWriteCache;
    bool mWriteErrorLogged = false;
    ZRecursiveReadWriteLock* mLock;
    double mErrorUncertainty[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ZDataToken mMinErrorToken;
    ZDataToken mMaxErrorToken;
    ZData::ErrorUncertaintyType::Enum mErrorUncertaintyType = ZData::ErrorUncertaintyType::DefaultAccuracy;
    bool mErrorVisibility = false;
};
