#pragma once

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "DataSets/IDataReadFilter.h"
#include "DataSets/IFullReplayDataReadAccess.h"
#include "DataSets/ZDataSegmentOwner.h"
#include "Events/ZEvent.h"
#include "Events/ZEventHandlerHost.h"
#include "Storage/IDataStorage.h"
#include "Timers/ZTimer.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QStack>
#include <QString>
#include <QVector>

#include <atomic>

class IDataSetContainer;
class ZAggregateDataSet;
class ZDataCache;
class ZDataSegment;
class ZDataSetTransactionRecord;
class ZDataStats;
class ZDataSymbol;
class ZRecursiveReadWriteLock;

namespace ZData {
class IDataReplayControl;
class ZDataParameterValueChangedEventArgs;
class IDataParameterControl;
class ZDataReplayTimeUpdatedEventArgs;
} // namespace ZData

namespace Zelka {
class IDataStreamProvider;
class IZelka;
class MeasurementEventArgs;
class ZNewDataEventArgs;
} // namespace Zelka

// The recorded points of one measurement for one run or other data group: a
// list of segments, each pairing an independent and a dependent storage over
// a block of consecutive indexes. A recursive read-write lock guards the
// segments; every change is told after the lock is released, first through
// DataSetValuesChanged and then through DataValuesChanged.
class ZDataSet : public ZData::IDataInfo,
                 public ZData::IDataRead,
                 public ZData::IDataReadFilter,
                 public ZData::IFullReplayDataReadAccess,
                 public ZData::IDataEdit,
                 public ZDataSegmentOwner,
                 public ISavable,
                 public ZEventHandlerHost
{
public:
    // Undo records (one stack entry each).
    class TransactionStorage;
    class DeletedDataTransactionRecord;
    class IncludeExcludeTransactionRecord;
    class OffsetDataTransactionRecord;
    class ModifiedDataTransactionRecord;
    // The pending start of keeping preview data.
    struct KeepDataWindow
    {
        double mKeepStart = 0.0;
        double mPreStartSpan = 0.0;
        // A stop time that came while previewing; 0.0 for none.
        double mPendingStopTime = 0.0;
    };

    ZEvent<ZDataSet&, ZData::ZDataChangedEventArgs&> DataSetValuesChanged;
    ZEvent<ZDataSet&, ZData::ZDataSetDeletedEventArgs&> DataSetDeleted;
    ZEvent<ZDataSet&> DataSetFrameStarted;
    ZEvent<ZDataSet&> DataSetFrameEnded;
    ZEvent<ZDataSet&, ZData::ZDataChangedEventArgs&> DataSetCleared;

    // ---- construction, names, symbol, token, filters, copying ----

    // The set owns both storages from now on.
    ZDataSet(const ExperimentUID& id, const unsigned int& groupNumber, ZData::DataParameter::DataGroup::Enum group,
             bool readOnly, ZData::IndependentVariableType::Enum type, IDataStorage* independent,
             IDataStorage* dependent, IDataSetContainer* container);
    // A set without segments, to be opened from a file.
    explicit ZDataSet(IDataSetContainer* container);
    ~ZDataSet() override;
    ZDataSet(const ZDataSet&) = delete;
    ZDataSet& operator=(const ZDataSet&) = delete;

    ExperimentUID GetSetID() const override;
    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTimeToUse(const ZDateTime& time) override;
    ZDateTime GetStartTime() const override;
    // Part of the operations this class offers; only the tests call it today.
    ZDateTime GetStopTime() const override;
    bool IsDataSetReadOnly() const override;
    bool IsDataSetARun() const override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetVisible() const override;
    ZData::IDataMeasurement* GetContainingMeasurement() const override;
    ZData::IDataRead* GetDataRead() override;
    ZData::IDataReadFilter* GetDataFilter() override;
    ZDataToken GetDataToken() const override;
    bool IsSameSet(const ZDataToken& token) const override;
    ZColor GetDataSetColor() override;
    void SetDataSetSymbol(const ZDataSymbol& symbol) override;
    ZDataSymbol* GetDataSetSymbol() override;
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override;
    bool IsSampled() const override;
    double GetSampleRate() const override;
    bool IsCollectingData() const override;
    bool IsDataSetUpdating() const override;
    bool IsReplayingData() const override;
    bool IsCollectingPreviewData() const override;
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override;
    unsigned int GetDataGroupNumber() const override;
    // Part of the operations this class offers; only the tests call it today.
    quint64 GetFrameCount() const override;
    ZData::RecordingMode::Enum GetRecordingMode() const override;
    // Every IDataRead, IDataReadFilter and IDataEdit side answers this set.
    ZData::IDataInfo* GetDataInfo() override;

    bool HasDataFilter() const override;
    unsigned int GetDataFilterMode() const override;
    void SetDataFilter(unsigned int mode, const QList<unsigned int>& entries) override;
    unsigned int GetDataFilter(QList<unsigned int>& entries) const override;
    // Part of the operations this class offers; only the tests call it today.
    void SetTrialDataFilter(unsigned int mode, const QVector<unsigned int>& entries) override;
    unsigned int GetTrialDataFilter(QVector<unsigned int>& entries) const override;
    void ClearDataFilter() override;

    // False for the automatic set and calibration runs.
    virtual bool IsSaved() const;
    // Null; the aggregate data set answers itself.
    virtual ZAggregateDataSet* GetAggregateDataSet();
    void NotifyLinkedSegmentDeleted(ZDataSegment& segment) override;

    // Not added to the list.
    ZDataSegment* CreateSegment(IDataStorage* dependent, IDataStorage* independent);
    // The listed segment holding a data-set index; the caller holds the lock.
    ZDataSegment* FindSegment(unsigned int index) const;
    void CopyDataSet(const ZDataSet& source, ExperimentUID id, bool copySymbol, bool copyGroupNumber,
                     bool copyName);
    ZData::DataError::Enum _CopyDataStorageRangeAtIndex(unsigned int first, unsigned int count,
                                                        IDataStorage** independentOut, IDataStorage** dependentOut,
                                                        bool fromCompleted);
    void OnRunNameChanged(ZData::IDataParameterControl& control, ZData::ZDataParameterValueChangedEventArgs& args);
    // Stores a new name and tells the name's and the measurement's listeners.
    void _SetName(const QString& name);

    // What the owning measurement sets while it collects into or rewrites the set.
    void SetCollectingData(bool collecting) { mCollecting = collecting; }
    void SetDataSetUpdating(bool updating) { mUpdating = updating; }
    void SetPreviewPhase(bool preview) { mPreviewPhase = preview; }
    void SetRestartIntervalOnData(bool restart) { mRestartIntervalOnData = restart; }
    void SetFrameCount(quint64 count) { mFrameCount = count; }
    // Kept with the set and saved with it.
    void SetZeroOffsetValue(double offset) { mZeroOffsetValue = offset; }
    double GetZeroOffsetValue() const { return mZeroOffsetValue; }
    // Read by the tests; the core never asks.
    const QList<ZDataSegment*>& GetSegments() const { return mSegments; }
    ZDataSegment* GetReceivingSegment() const { return mReceivingSegment; }
    ZDataSegment* GetCompletedSegment() const { return mCompletedSegment; }
    double GetTimeZeroOffset() const { return mTimeZeroOffset; }
    double GetStopTimeValue() const { return mStopTime; }
    bool IsPreviewPhase() const { return mPreviewPhase; }
    bool IsInFrame() const { return mInFrame; }
    bool GetRestartIntervalOnData() const { return mRestartIntervalOnData; }
    ZDataStats* GetStatistics() const { return mStatistics; }

    // ---- reading ----

    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override;
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetDefaultDataValue(ZDataValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override;
    void TransformAttributeValueOut(ZDataValue& value) override;
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override;

    unsigned int GetDataSizeFullAccess() override;
    ZData::DataError::Enum GetDataAtIndexFullAccess(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                         QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVarFullAccess(const ZDataValue& x, unsigned int& index,
                                                             ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentValueAtIndexFullAccess(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                                    QVector<ZDataValue>& values) override;

    bool IndependentDataHasRegularInterval() const override;
    bool IndependentDataIsEverIncreasing() const override;
    double GetIndependentDataInterval() const override;
    bool IsDependentDataSortedAscending() const override;
    bool DependentDataHasRegularInterval() const override;
    double GetDependentDataInterval() const override;

    // The underscore forms: fullAccess false sees the replay window. No lock
    // is taken by the size forms; their callers hold it.
    unsigned int _GetDataSize(bool fullAccess) const;
    unsigned int _GetNonPreviewDataSize() const;
    ZData::DataError::Enum _GetDataAtIndex(unsigned int index, ZDataValue& value, bool fullAccess);
    ZData::DataError::Enum _GetIndependentValueAtIndex(unsigned int index, ZDataValue& value, bool fullAccess);
    ZData::DataError::Enum _GetDataRangeAtIndex(unsigned int first, unsigned int& count, QVector<ZDataValue>& values,
                                                bool fullAccess);
    ZData::DataError::Enum _GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZStringValue>& values, bool fullAccess);
    ZData::DataError::Enum _GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                           QVector<ZDataValue>& values, bool fullAccess);
    ZData::DataError::Enum _GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value,
                                                    bool fullAccess);
    ZData::DataError::Enum _GetCurrentDataValue(ZDataValue& value, bool fullAccess);
    unsigned int _GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting,
                                                    bool fullAccess);
    unsigned int _GetIndexOfIndependentData(const ZDataValue& x, bool fullAccess);

    // Part of the operations this class offers; only the tests call it today.
    unsigned int GetIndexOfAnyIndependentData(const ZDataValue& x);
    // The largest index whose time is not later than t (time sets only).
    unsigned int GetMaxIndexOfAnyTime(const ZDataValue& t);
    ZData::BufferStorageType::Enum GetDependentStorageType() const;
    bool IsStartValueOnInterval() const;

    // The last complete frame while frames are double buffered, else the receiving segment.
    unsigned int GetDataSizeCompletedBuffer();
    unsigned int _GetDataSizeCompletedBuffer() const;
    ZData::DataError::Enum GetDataAtIndexCompletedBuffer(unsigned int index, ZDataValue& value);
    ZData::DataError::Enum GetIndependentValueAtIndexCompletedBuffer(unsigned int index, ZDataValue& value);
    ZData::DataError::Enum GetDataRangeAtIndexCompletedBuffer(unsigned int first, unsigned int& count,
                                                              QVector<ZDataValue>& values);
    ZData::DataError::Enum GetIndependentDataRangeAtIndexCompletedBuffer(unsigned int first, unsigned int count,
                                                                         QVector<ZDataValue>& values);
    ZData::DataError::Enum GetDataByIndependentVarCompletedBuffer(const ZDataValue& x, unsigned int& index,
                                                                  ZDataValue& value);
    ZData::DataError::Enum GetCurrentDataValueCompletedBuffer(ZDataValue& value);

    // The listed segments covering first..last in order; the caller holds the lock.
    void GetSegmentRange(ZData::ZDataIndex first, ZData::ZDataIndex last, QList<ZDataSegment*>& out) const;

    // ---- block reads: the values the range reads above deliver, handed to the
    // sink a segment's block at a time under one read lock ----
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                 ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadDataBlocksFullAccess(unsigned int first, unsigned int& count, ZDataBlockSink& sink);
    ZData::DataError::Enum ReadIndependentBlocksFullAccess(unsigned int first, unsigned int& count,
                                                           ZDataBlockSink& sink);
    ZData::DataError::Enum ReadDataBlocksCompletedBuffer(unsigned int first, unsigned int& count,
                                                         ZDataBlockSink& sink);
    ZData::DataError::Enum ReadIndependentBlocksCompletedBuffer(unsigned int first, unsigned int& count,
                                                                ZDataBlockSink& sink);

    // ---- writing ----

    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                            const ZDataValue& dependent) override;
    // While held, the text storages of the set write a run of changes into
    // their files once, when the hold ends (see ZStringCache::HoldRewrites).
    void HoldTextRewrites(bool hold);
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    // Raises only DataSetCleared.
    ZData::DataError::Enum ClearAllData() override;

    // The last bool, force, writes into a read-only set.
    ZData::DataError::Enum _AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent, bool force);
    ZData::DataError::Enum _AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent,
                                            bool force);
    ZData::DataError::Enum _AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent,
                                            bool force);
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum _AppendIndexedDataRange(int, QVector<ZStringValue>& dependent, bool force);
    ZData::DataError::Enum _InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZDataValue& dependent, bool force);
    ZData::DataError::Enum _InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZStringValue& dependent, bool force);
    ZData::DataError::Enum _InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent, bool force);
    ZData::DataError::Enum _ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZDataValue& dependent, bool force);
    ZData::DataError::Enum _ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZStringValue& dependent, bool force);
    ZData::DataError::Enum _ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent, bool truncate, bool force);
    // Readies the room of the next count values behind the last one, in the storages that write their fresh
    // bytes ahead of their stores, as far as they are mapped: what they hold stays as it is. For a writer that
    // has time before a long append, which then finds its pages in place.
    void ReadyRoomForAppending(unsigned int count);
    // Writes the points from..from + n - 1 of a range that will be appended at index, the data size, from
    // the same memory (xs[0] and ys[0] first) into the room behind the last point: nothing changes that
    // readers see, and that append writes only the points not staged. False when the storages cannot stage
    // them; a later staging goes on only from where the last one ended.
    bool StageAppendedRange(unsigned int index, const ZDataValue* xs, const ZDataValue* ys, unsigned int from,
                            unsigned int n);
    // Forgets what was staged.
    void DropStagedRange();
    ZData::DataError::Enum _SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                           const ZDataValue& dependent, bool force);
    ZData::DataError::Enum _SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                           const ZStringValue& dependent, bool force);
    ZData::DataError::Enum _SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                             const ZDataValue& dependent, bool force);
    ZData::DataError::Enum _SetReceiverIntervalStorageEndValue(const ZDataValue& end, bool flag, bool force);
    ZData::DataError::Enum _SetReceiverIntervalStorageEndValue(const ZDataValue& start, const ZDataValue& end,
                                                               bool flag, bool force);
    // The caller holds the write lock.
    void _ClearAllData();
    void ReplaceStorage(IDataStorage* dependent, IDataStorage* independent);
    void ConvertAllIntervalStorageToBufferedStorage();
    // A resumed run: the new segment receives from now on.
    void AddNewSegment(IDataStorage* dependent, IDataStorage* independent);
    void DeleteTrailingEmptySegments();
    void _DeleteTrailingEmptySegments();
    void CheckSegmentList();
    void AdjustSegmentIndexes();

    // ---- live collection, frames and replay ----

    void ConnectToProvider(Zelka::IDataStreamProvider* provider);
    void DisconnectFromProvider();
    void OnNewData(Zelka::IDataStreamProvider& provider, Zelka::ZNewDataEventArgs& args);
    void OnSetDefaultDataValue(Zelka::IDataStreamProvider& provider, Zelka::ZNewDataEventArgs& args);
    void OnBurstStarted(Zelka::IZelka& zelka, Zelka::MeasurementEventArgs& args);
    void OnBurstDone(Zelka::IZelka& zelka, Zelka::MeasurementEventArgs& args);
    void OnReplayTimeUpdated(ZData::IDataReplayControl& control, ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void SetTimeZeroOffset(double offset);
    void StartDataFrame();
    void EndDataFrame();
    void StopDoubleBuffering();
    ZDataSegment* CreateLikeSegment(const ZDataSegment* model);
    void StartDataReplay(ZData::IDataReplayControl* control);
    void StopDataReplay();
    void UpdateReplayTime();
    void ReevaluateReplayDataSize();

    // ---- editing and undo ----

    bool HasData() const override;
    bool HasDeletedData() const override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned int first, unsigned int last) const override;
    bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const override;
    bool HasTransaction() const override;
    bool HasOffsetTransaction() const override;
    bool CanOffsetIndependentValues() const override;
    bool CanOffsetDependentValues() const override;
    double GetCurrentIndependentValueOffset() const override;
    double GetCurrentDependentValueOffset() const override;

    ZData::DataError::Enum ClearDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last) override;
    ZData::DataError::Enum DeleteDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                           bool keep) override;
    ZData::DataError::Enum RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& id) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) override;

    ZData::DataError::Enum _ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                             bool noRecord);
    ZData::DataError::Enum _IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                             bool noRecord);
    ZData::DataError::Enum _ClearDataAtIndex(ZData::ZDataIndex index, bool force);
    ZData::DataError::Enum _ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last, bool force);
    ZData::DataError::Enum _DeleteDataAtIndex(ZData::ZDataIndex index, bool force);
    ZData::DataError::Enum _DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                            bool keep, bool force, bool noRecord);
    ZData::DataError::Enum _OffsetIndependentValues(double offset, bool noRecord);
    ZData::DataError::Enum _OffsetDependentValues(double offset, bool noRecord);
    bool _CanOffsetIndependentValues() const;
    bool _CanOffsetDependentValues() const;
    double _GetCurrentIndependentValueOffset() const;
    double _GetCurrentDependentValueOffset() const;
    // Both offsets work alike; dependent picks the column.
    ZData::DataError::Enum _OffsetValues(bool dependent, double offset, bool noRecord);
    const IDataStorage* _FirstStorage(bool dependent) const;
    // True when holds answers true for a segment of the range.
    bool AnySegmentInRange(unsigned int first, unsigned int last,
                           bool (ZDataSegment::*holds)(unsigned int, unsigned int) const) const;
    // Exclusion and inclusion walk the segments alike.
    ZData::DataError::Enum _ChangeExclusion(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                            bool noRecord, bool exclude);
    ZData::DataError::Enum ResetDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent);
    // Moves the undo records into the record.
    bool AcquireDataSetTransactionRecord(ZDataSetTransactionRecord& record);
    // Takes the record's undo records and replays them onto this set.
    bool ApplyDataSetTransactionRecord(ZDataSetTransactionRecord& record);
    // Read by the tests; the core never asks.
    const QStack<ModifiedDataTransactionRecord*>& GetUndoStack() const { return mUndoStack; }
    bool GetDataHasBeenDeleted() const { return mDataHasBeenDeleted; }

    // ---- preview and keeping samples ----

    void StartKeepingAllData(double keepStart, double preStartSpan);
    void DoDeletePreviewDataTask();
    void OnDeletePreviewDataTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    ZData::DataError::Enum KeepCurrentPreviewValue(unsigned int index, ZDataValue& independent);
    void DeleteAllPreviewData();
    void ClearAllPreviewAttributes();
    void SetStopTime(double time);
    // The newest preview points: how many (at most requested) and where they start.
    // Part of the operations this class offers; only the tests call it today.
    unsigned int ValidateNumPreviewPoints(unsigned int requested, unsigned int& start);

    // ---- persistence ----

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void SaveAttributes(QDomElement& element);
    void OpenAttributes(QDomElement& element);
    void SaveSymbolAttributes(QDomElement& element);
    void OpenSymbolAttributes(QDomElement& element);
    void SaveTransactions(QDomElement& element);
    void OpenTransactions(QDomElement& element);
    static void SaveTransactionStorage(QDomElement& element, TransactionStorage* entry);
    static void OpenTransactionStorage(QDomElement& element, TransactionStorage* entry);

    // ---- transport ----

    // text: a new array the caller deletes.
    ZData::DataError::Enum GetBase64EncodedDataRange(unsigned int start, unsigned int count,
                                                     unsigned int previewPoints, bool withIndependent, char** text);
    ZData::DataError::Enum Base64EncodeDataCache(ZDataCache* storage, unsigned int first, unsigned int count,
                                                 char* out);
    ZData::DataError::Enum Base64EncodeDataCache(ZDataCache* storage, unsigned int first, unsigned int count,
                                                 unsigned int secondFirst, unsigned int secondCount, char* out);
    ZData::DataError::Enum SetBase64DecodedDataRange(unsigned int start, unsigned int count, bool withIndependent,
                                                     const char* text);
    void GetBase64DecodingDataMetrics(unsigned int start, unsigned int count, bool withIndependent,
                                      unsigned int& existing, unsigned int& gap, unsigned int& appended,
                                      unsigned int& textLength, unsigned int& dependentTextOffset);
    ZData::DataError::Enum WriteBase64DecodedDataRangeDirectlyToStorage(IDataStorage* storage, unsigned int position,
                                                                        unsigned int count, unsigned int newCount,
                                                                        const char* text);
    ZData::DataError::Enum UpdateIndependentIntervalStorage(IDataStorage* storage, unsigned int position,
                                                            unsigned int count);
    unsigned int DecodeBase64PartialBuffer(unsigned int byteCount, const char* text, char* out);

protected:
    // Raises DataSetValuesChanged, then DataValuesChanged; the lock must be free.
    void RaiseDataChanged(ZData::ZDataChangedEventArgs& args);
    // A change of the given range with the owner's switching flag and the other flags false.
    void NotifyDataChanged(quint32 first, quint32 last, quint32 action);
    // The container's switching flag; false without a container.
    bool OwnerSwitching() const;
    // Tells the container about errors 9 and 13; returns the error.
    ZData::DataError::Enum ReportStorageError(ZData::DataError::Enum error);
    // Tells the container, once per set, that incoming data reached the stop time.
    void NotifyStopTimeReached();

    ExperimentUID mSetID;
    quint32 mDataGroupNumber = 0;
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::None;
    QList<ZDataSegment*> mSegments;
    ZDataSegment* mReceivingSegment = nullptr;
    ZDataSegment* mCompletedSegment = nullptr;
    IDataSetContainer* mContainer = nullptr;
    ZData::IndependentVariableType::Enum mIndependentVariableType = ZData::IndependentVariableType::Undefined;
    double mTimeZeroOffset = 0.0;
    double mStopTime;
    bool mStopTimeReported = false;
    QString mName;
    ZDataSymbol* mSymbol = nullptr;
    bool mReadOnly = true;
    // Calculation workers read both and clear the updating flag of their own set.
    std::atomic<bool> mCollecting{false};
    std::atomic<bool> mUpdating{false};
    Zelka::IDataStreamProvider* mDataStreamProvider = nullptr;
    ZDataValue mDefaultDataValue;
    bool mReplaying = false;
    ZDataValue mReplayTime;
    quint32 mReplayDataSize = 0;
    ZData::IDataReplayControl* mReplayControl = nullptr;
    ZDataValue mLastKeptDependentValue;
    ZDataValue mLastKeptIndependentValue;
    bool mPreviewPhase = false;
    ZTimer mDeletePreviewTimer;
    KeepDataWindow* mKeepWindow = nullptr;
    ZDataStats* mStatistics = nullptr;
    ZRecursiveReadWriteLock* mLock = nullptr;
    bool mInFrame = false;
    quint64 mFrameCount = 0;
    bool mRestartIntervalOnData = false;
    bool mDataHasBeenDeleted = false;
    QStack<ModifiedDataTransactionRecord*> mUndoStack;
    double mZeroOffsetValue = 0.0;
    ZDateTime mStartTimeToUse;
    quint32 mDataFilterMode = 0;
    QList<unsigned int> mDataFilter;

private:
    void CommonConstruction();
    // The block reader of both value columns; the caller holds no lock.
    ZData::DataError::Enum ReadBlocks(bool independent, bool fullAccess, unsigned int first, unsigned int& count,
                                      ZDataBlockSink& sink);
    // Indexes into the segment list of the segments GetSegmentRange lists (begin == end for none).
    void SegmentSpan(ZData::ZDataIndex first, ZData::ZDataIndex last, int& begin, int& end) const;
    // The dependent range reader of both value kinds.
    template <typename Value>
    ZData::DataError::Enum ReadDependentRange(unsigned int first, unsigned int& count, QVector<Value>& values,
                                              bool fullAccess);
    // The shared steps of the writers of both dependent kinds.
    template <typename Append>
    ZData::DataError::Enum AppendToReceiver(bool force, Append append);
    template <typename Dependent>
    ZData::DataError::Enum InsertOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                     bool force);
    template <typename Dependent>
    ZData::DataError::Enum ModifyOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                     bool force);
    template <typename Dependent>
    ZData::DataError::Enum SetOne(unsigned int index, const ZDataValue& independent, const Dependent& dependent,
                                  bool force);
};

// ---- editing and undo: the records ----

// One kept column of a deletion.
class ZDataSet::TransactionStorage
{
public:
    TransactionStorage() = default;
    ~TransactionStorage();
    TransactionStorage(const TransactionStorage&) = delete;
    TransactionStorage& operator=(const TransactionStorage&) = delete;

    // A ZData::DataStorageType, or -1 when the column keeps nothing.
    qint32 mType = -1;
    // Kinds 0 and 7: a copy of the deleted values; kind 1: the whole interval storage before the deletion.
    IDataStorage* mStorage = nullptr;
    // Kind 4: the number of values the segment held before the deletion.
    quint32 mCount = 0;
};

class ZDataSet::DeletedDataTransactionRecord
{
public:
    explicit DeletedDataTransactionRecord(quint32 restoreIndex) : mRestoreIndex(restoreIndex) {}
    ~DeletedDataTransactionRecord();
    DeletedDataTransactionRecord(const DeletedDataTransactionRecord&) = delete;
    DeletedDataTransactionRecord& operator=(const DeletedDataTransactionRecord&) = delete;

    quint32 mRestoreIndex;
    quint32 mRestoreCount = 0;
    TransactionStorage* mIndependent = nullptr;
    TransactionStorage* mDependent = nullptr;
};

class ZDataSet::IncludeExcludeTransactionRecord
{
public:
    // The runs whose exclusion changed, in the order the storages reported them.
    QVector<IncludeExcludeRecoveryRec> mRecords;
};

class ZDataSet::OffsetDataTransactionRecord
{
public:
    bool mDependent = false;
    // The total offset set, not the difference.
    double mOffset = 0.0;
};

// One entry of the undo stack; owns its record.
class ZDataSet::ModifiedDataTransactionRecord
{
public:
    enum Type : quint32 { Deletion = 0, IncludeExclude = 1, Offset = 2 };

    // A fresh id.
    explicit ModifiedDataTransactionRecord(DeletedDataTransactionRecord* record);
    explicit ModifiedDataTransactionRecord(IncludeExcludeTransactionRecord* record);
    explicit ModifiedDataTransactionRecord(OffsetDataTransactionRecord* record);
    // The given id (records read from a file).
    ModifiedDataTransactionRecord(const ExperimentUID& id, DeletedDataTransactionRecord* record);
    ModifiedDataTransactionRecord(const ExperimentUID& id, IncludeExcludeTransactionRecord* record);
    ModifiedDataTransactionRecord(const ExperimentUID& id, OffsetDataTransactionRecord* record);
    ~ModifiedDataTransactionRecord();
    ModifiedDataTransactionRecord(const ModifiedDataTransactionRecord&) = delete;
    ModifiedDataTransactionRecord& operator=(const ModifiedDataTransactionRecord&) = delete;

    // Null unless the record is of that type.
    DeletedDataTransactionRecord* GetDeletedRecord() const;
    IncludeExcludeTransactionRecord* GetIncludeExcludeRecord() const;
    OffsetDataTransactionRecord* GetOffsetRecord() const;

    quint32 mType;
    ExperimentUID mID;

private:
    void* mRecord;
};

// The undo records of a data set lifted off as a whole, to be replayed onto
// a recomputed set.
class ZDataSetTransactionRecord
{
public:
    ZDataSetTransactionRecord();
    ~ZDataSetTransactionRecord();
    ZDataSetTransactionRecord(const ZDataSetTransactionRecord&) = delete;
    ZDataSetTransactionRecord& operator=(const ZDataSetTransactionRecord&) = delete;

    // Shares the pointers.
    void SetTransactionRecord(const QStack<ZDataSet::ModifiedDataTransactionRecord*>& records);
    // With clear the records are handed to the caller.
    void GetTransactionRecord(bool clear, QStack<ZDataSet::ModifiedDataTransactionRecord*>& out);
    unsigned int GetRequiredDataSizeToProcess();
    void DetermineRequiredDataCountToProcess();

private:
    quint32 mRequiredDataCount = 0;
    QStack<ZDataSet::ModifiedDataTransactionRecord*> mRecords;
};
