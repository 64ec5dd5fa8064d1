#pragma once

#include "Enumerations/ZRecordingMode.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSetContainer.h"
#include "Sources/ZDataSource.h"
#include "Sources/ZPendingActionItem.h"

#include <QList>
#include <QMap>
#include <QVector>

class IDataStorage;
class ZDataSet;

namespace ZData {
class IDataReplayControl;
class IRepository;
class ZRunMovedToTrialEventArgs;
}

// A data group with one of its group numbers; ordered by group, then number.
struct ZGroupDataTypeAndNumber
{
    qint32 mDataGroup = 0;
    quint32 mGroupNumber = 0;

    bool operator<(const ZGroupDataTypeAndNumber& o) const
    {
        return mDataGroup != o.mDataGroup ? mDataGroup < o.mDataGroup : mGroupNumber < o.mGroupNumber;
    }
    bool operator==(const ZGroupDataTypeAndNumber& o) const
    {
        return mDataGroup == o.mDataGroup && mGroupNumber == o.mGroupNumber;
    }
};

// What every measurement shares: it owns its data sets by identifier, keeps
// the deleted ones for undo, holds their events back while event firing is
// suspended, numbers snapshots, makes special, prediction and reference sets
// and chooses the storages of new sets. Concrete measurements derive through
// ZDataMeasurementInterfaceOf and add how their data arrive.
class ZDataMeasurement : public ZDataSource, public IDataSetContainer
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    // Group number of the run that experiment control fills while monitoring.
    static constexpr quint32 kMonitorRunNumber = 4294967292u;

    explicit ZDataMeasurement(const ExperimentUID& id);
    // Releases the data sets and the queued events without telling anyone.
    ~ZDataMeasurement() override;

    // Both bases ask these; the data-source answers hold.
    ZDataToken GetDataToken() const override { return ZDataSource::GetDataToken(); }
    ExperimentUID GetID() const override { return ZDataSource::GetID(); }
    ZNumberFormatter GetNumberFormatter() const override { return ZDataSource::GetNumberFormatter(); }
    bool GetUsePreferredColor() const override { return ZDataSource::GetUsePreferredColor(); }
    DataGroup GetDataGroup() const override { return DataGroup(mDataGroup); }

    // A plain store; concrete measurements that tell about it override it again.
    void SetNumberFormatter(ZNumberFormatter& formatter) override { mNumberFormatter = formatter; }
    void SetUsePreferredColor(bool use) override;
    void SetPreferredColor(ZColor color) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    virtual bool HasData() const;
    // Read by the tests; the core never asks.
    virtual ZData::IDataEdit* GetDataEdit(const ExperimentUID&) { return nullptr; }
    virtual ZData::IDataRead* GetData(const ExperimentUID& id) const;
    virtual ZData::IDataRead* GetLatestData(DataGroup group) const;
    virtual ExperimentUID GetLatestDataSetID() const { return GetLatestDataSetID(GetDataGroup()); }
    virtual ExperimentUID GetLatestDataSetID(DataGroup group) const;
    virtual ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const;
    virtual ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const;
    virtual unsigned int GetNumberOfDataSets(DataSetFilter filter) const;
    virtual ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id);
    virtual ZData::BufferStorageType::Enum GetBufferStorageType() const { return ZData::BufferStorageType::Enum(0); }
    virtual ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const;
    virtual IndependentType GetIndependentVariableType() const { return ZData::IndependentVariableType::Undefined; }
    virtual bool HasRegularInterval() const { return false; }
    double GetRegularInterval() const override { return 0.0; }
    // Read by the tests; the core never asks.
    virtual IndependentType GetNaturalIndependentVariableType() const { return ZData::IndependentVariableType::Undefined; }
    virtual IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const
    {
        return ZData::IndependentVariableType::Undefined;
    }
    virtual void SetNaturalIndependentDataType(IndependentType) {}
    virtual void SetNaturalIndependentDataSourceID(const ExperimentUID&) {}
    virtual double GetIndependentVariableDefaultAccuracy() const { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return false; }
    bool IsSampled() const override { return false; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    // Offered with the measurement's interface; nothing here asks for them yet.
    virtual void SetNeverPreviews(bool never) { mNeverPreviews = never; }
    virtual void SetExpectsFramedData(bool expects) { mExpectsFramedData = expects; }
    virtual void CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                         IndependentType type);
    virtual void CreateReferenceDataSet(DataGroup group, unsigned int number, ExperimentUID& id);
    // Offered with the measurement's interface; nothing here asks for it yet.
    virtual bool GetReservedFlag() const { return mReservedFlag; }
    ZData::IDataMeasurement* GetDataMeasurementInterface() override = 0;
    // False in every measurement of the base family.
    virtual bool IsAuxiliaryMeasurement() const = 0;

    // Collection hooks: subclasses do the work and call these.
    virtual void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                     ZData::RecordingMode::Enum mode, double countdownTime, bool countdown,
                                     double stopTime, bool live);
    virtual void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode);
    virtual void StartKeepingData(double keepStart, double keepEnd, ZData::RecordingMode::Enum mode, double stopTime);
    // Nothing to keep in the base.
    virtual ZData::DataError::Enum KeepCurrentDataValue(unsigned int index, ZDataValue& independent);
    virtual void StopCollectingData(double stopTime);
    virtual void StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                           ZData::RecordingMode::Enum mode);
    virtual void StopCollectinRemoteData();

    virtual ZData::IDataInfo* GetDeletedDataInfo(const ExperimentUID& id) const;
    virtual ZData::IDataInfo* GetDeletedDataInfo(DataGroup group, unsigned int number) const;
    virtual void DeleteDataSet(const ExperimentUID& id, bool keep) { DeleteDataSetFromList(id, keep); }
    virtual void RecoverDataSet(const ExperimentUID& id) { RecoverDeletedDataSet(id); }
    // Null for ZData::NullSetID too.
    virtual ZDataSet* GetDataSet(const ExperimentUID& id) const;
    virtual ZDataSet* GetDataSet(DataGroup group, unsigned int number) const;
    // A null name compares as empty text.
    virtual ZDataSet* GetDataSetByName(const QString* name) const;
    virtual void StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control);
    virtual void StopDataReplay();
    virtual void GotoReplayTime(double) {}
    // The mark that the sample rate changed while a set collects.
    // Read by the tests; the core never asks.
    virtual bool HasSampleRateChanged() const { return false; }
    virtual void SetSampleRateChanged(bool) {}
    virtual void RestorePreferredColorUse(ZColor color);
    virtual void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>& symbols);
    // Takes ownership of the storages; a null id becomes a new one. Returns the id used.
    virtual ExperimentUID AddSpecialDataSet(DataGroup group, unsigned int number, const ExperimentUID& id,
                                            const QString& name, IndependentType type, bool readOnly,
                                            IDataStorage* independent, IDataStorage* dependent, double zeroOffset);
    virtual void SuspendEventFiring() { mEventFiringSuspended = true; }
    // Delivers the queued data-set events in order.
    virtual void ResumeEventFiring();

    void _NotifyDataReadFilterChanged(const ExperimentUID&) override {}
    void _NotifyStorageOverflow() override;
    bool IsReplayingInRecordingMode() const override;
    bool _IsSwitchingFromPreStartMode() const override { return mSwitchingFromPreStart; }
    void _NotifyReceivedStopTime() override;
    ZColor GetNewDataSetColor() const override;
    virtual bool ShouldSaveDataSets() const { return true; }
    // The caller owns both storages.
    virtual void CreateDataStorage(IndependentType type, IDataStorage** independent, IDataStorage** dependent,
                                   double period, bool regular);
    virtual void CreateDataStorage(IndependentType type, ZData::BufferStorageType::Enum bufferType,
                                   IDataStorage** independent, IDataStorage** dependent, double period,
                                   bool regular);
    virtual void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs& args) = 0;
    virtual void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args) = 0;
    virtual void RaiseDataSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args) = 0;
    virtual void RaiseDataSetsTrackRunsChangedEvent(ZData::ZDataSetsTrackRunsChangedEventArgs& args) = 0;
    // Kinds 0 to 2 are equal for the same data set; subclasses compare their own kinds.
    virtual bool PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const;
    // Delivers an item of a subclass kind.
    virtual void NotifyPendingAction(ZPendingActionItem*) {}
    virtual void NotifyPendingActionExecuted(int kind);
    // A run changed trials: the run reference set follows.
    void OnRunMovedToTrial(ZData::IRepository& repository, ZData::ZRunMovedToTrialEventArgs& args);

    // An existing entry with the set's id is replaced.
    void AddDataSetToList(ZDataSet* set);
    // keep moves the set to the deleted list; otherwise it is destroyed once its removal is told.
    void DeleteDataSetFromList(const ExperimentUID& id, bool keep);
    void RecoverDeletedDataSet(const ExperimentUID& id);
    // The caller owns the set; null when it is not in the deleted list.
    ZDataSet* RemoveDataSetFromDeletedList(const ExperimentUID& id);
    // Searched from the most recently deleted; -1 when absent.
    int FindIndexOfDeletedDataSet(const ExperimentUID& id) const;
    // Deletes every set for good, the deleted ones first, telling each removal.
    void ClearDataSetList();
    void ClearPendingActionItemList();
    // Takes ownership of args; dropped when an equal item already waits.
    void AddPendingItemToList(int kind, ZEventArgs* args);

    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const;
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const;
    // Group number to set id for one data group.
    void GetOrderedDataSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                        DataSetFilter filter) const;
    void GetGroupedOrderedDataSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                        DataSetFilter filter) const;
    // Part of the operations this class offers; only the tests call it today.
    void GetDataSetGroupNumberList(QList<unsigned int>& numbers, DataGroup group, DataSetFilter filter) const;
    // Appends run numbers not yet in numbers, so that several measurements can share one vector.
    void GetDataSetRunNumberList(QVector<unsigned int>& numbers, DataSetFilter filter) const;
    // The next number of a scope (9) or FFT (8) snapshot of that group; 1 for other snapshot groups.
    unsigned int GetNextSnapshotNumber(DataGroup group, unsigned int number, DataGroup snapshotGroup);
    void SaveGroupTypeNumToSnapshotNumMaps(QDomElement& element) const;
    void OpenGroupTypeNumToSnapshotNumMaps(QDomElement& element);
    static void SaveGroupTypeNumToSnapshotNumMap(QDomElement& element,
                                                 const QMap<ZGroupDataTypeAndNumber, unsigned int>& map);
    static void OpenGroupTypeNumToSnapshotNumMap(QDomElement& element,
                                                 QMap<ZGroupDataTypeAndNumber, unsigned int>& map);

    bool IsEventFiringSuspended() const { return mEventFiringSuspended; }
    // Read by the tests; the core never asks.
    ZDataSet* GetCurrentDataSet() const { return mCurrentDataSet; }
    ZData::RecordingMode::Enum GetRecordingMode() const { return mRecordingMode; }
    // Read by the tests; the core never asks.
    bool GetNeverPreviews() const { return mNeverPreviews; }
    bool GetExpectsFramedData() const { return mExpectsFramedData; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsReplaying() const { return mReplaying; }
    // Read by the tests; the core never asks.
    ExperimentUID GetReplayDataSetID() const { return mReplayDataSetID; }
    const QList<ZPendingActionItem*>& GetPendingActionItems() const { return mPendingActions; }

protected:
    // Destroys every set and queued event without telling anyone.
    void ReleaseDataSets();
    // Whether the set passes bit 1 or bit 8 of the filter.
    static bool PassesFilter(const ExperimentUID& key, const ZDataSet* set, DataSetFilter filter);

    qint32 mDataGroup = ZData::DataParameter::DataGroup::None;
    QMap<ExperimentUID, ZDataSet*> mDataSets;
    QVector<ZDataSet*> mDeletedDataSets;
    ZDataSet* mCurrentDataSet = nullptr;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    bool mSwitchingFromPreStart = false;
    bool mNeverPreviews = false;
    bool mExpectsFramedData = false;
    bool mSubscribedToRunMoves = false;
    bool mReplaying = false;
    ExperimentUID mReplayDataSetID;
    ZData::IDataReplayControl* mReplayControl = nullptr;
    bool mEventFiringSuspended = false;
    QList<ZPendingActionItem*> mPendingActions;
    bool mReservedFlag = false;
    QMap<ZGroupDataTypeAndNumber, unsigned int> mNextScopeSnapshotNumbers;
    QMap<ZGroupDataTypeAndNumber, unsigned int> mNextFFTSnapshotNumbers;
};
