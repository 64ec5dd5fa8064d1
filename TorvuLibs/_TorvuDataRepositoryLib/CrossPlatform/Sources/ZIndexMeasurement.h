/*
 * Serves row numbers as a numeric data source in which one object plays the measurement, the
 * description of its data set and the reader of its values. Control arrives through the
 * association calls, which decide what the axis follows; data leaves through the size and value
 * queries, which depend on those associations at the moment of the call. Because nothing is stored
 * or edited, a large part of the interface is answered by constants, empty bodies or error codes.
 * Callers therefore have to test returned pointers and error codes before using a result.
 */
#pragma once

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataAssociation.h"
#include "Sources/ZDataAssociationContainer.h"
#include "Sources/ZDataSource.h"
#include "Sources/ZDataSourceInterfaceOf.h"
#include "Symbols/ZDataSymbol.h"

#include <QList>
#include "Threads/ZReadWriteLock.h"
#include <QVector>

// The "Index" axis: the point at position i has the value i + 1. It owns no
// data sets: it is its own single data set (ZData::IndexSetID), as long as
// the longest data set it is restricted to, or 1 when it follows only
// constants. Workers read its size while the data-engine thread changes what
// it follows, so the two lists are guarded by a lock of its own, taken before
// any data set's lock and never held while an association is bound or freed.
class ZIndexMeasurement : public ZDataSourceInterfaceOf<ZDataSource, ZData::IIndependentMeasurement>,
                          public ZData::IDataInfo,
                          public ZData::IDataRead,
                          public ZDataAssociationContainer
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    // Without an id it draws a new one.
    explicit ZIndexMeasurement(const ExperimentUID& id);
    ~ZIndexMeasurement() override;

    // Data source
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::IndexMeasurement; }
    int GetSourceFamily() const override { return 3; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    DataGroup GetDataGroup() const override { return ZData::DataParameter::DataGroup::NaturalIndependent; }
    // The base is named on purpose: an unqualified call would find this same override again and
    // recurse without end.
    ZDataToken GetDataToken() const override { return ZDataSource::GetDataToken(); }
    // Positions are plain counts, so the unit and the type are fixed; this and the next two
    // answers tell callers not to offer a change.
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    // One data set serves the whole axis, so starting a run adds no set here.
    bool DataSetsTrackRuns() const override { return false; }
    // False although the values are derived from the position on reading: no calculation
    // expression stands behind them, unlike a model range, which answers true.
    bool IsComputedSource() const override { return false; }
    bool IsCollectingData() const override { return false; }
    // An internal index measurement is not written into the document.
    void SetInternal(bool internal) override;
    // Save leaves the element untouched and Open reads nothing from it, so neither the
    // associations nor the master flag pass through a document by way of these two calls.
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}

    // Independent measurement
    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override
    {
        return ZData::IndependentMeasurementType::Index;
    }
    void AddAssociation(const ZDataToken& token) override;
    void RemoveAssociation(const ZDataToken& token) override;
    // Not part of the interface, unlike the token form above, so it can be reached only through a
    // pointer to this class.
    void RemoveAssociation(int index);
    // Changes the data set one association is restricted to. That choice feeds the size, so it
    // falls under mAssociationLock just like the list itself.
    void UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& id) override;
    // The batch calls are empty: adds and removes made between them are not collected or put off
    // until the end.
    void BeginBatchAddRemove() override {}
    void EndBatchAddRemove() override {}
    void SetInformationOnly(bool) override {}
    // Offered with the measurement's interface; nothing here asks for it yet.
    bool IsInformationOnly() const override { return false; }
    bool IsMaster() const override { return mMaster; }
    // A plain store: it raises no event and does not take the association lock.
    void SetMaster(bool master) { mMaster = master; }

    // Measurement: the one data set is this object.
    bool HasData() const override { return false; }
    // Since the reader handed out is this object, it lives exactly as long as the measurement, and
    // a caller must not delete it.
    ZData::IDataRead* GetData(const ExperimentUID& id) const override;
    ZData::IDataRead* GetLatestData(DataGroup group) const override;
    // Asks the overload below for the natural independent group, the one group this source reports
    // as its own.
    ExperimentUID GetLatestDataSetID() const override { return GetLatestDataSetID(GetDataGroup()); }
    ExperimentUID GetLatestDataSetID(DataGroup group) const override;
    // Positions cannot be edited, so there is no editor for any id. This agrees with
    // IsDataSetReadOnly, and callers must be ready for null.
    ZData::IDataEdit* GetDataEdit(const ExperimentUID&) override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override;
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override;
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const override;
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const override;
    unsigned int GetNumberOfDataSets(DataSetFilter filter) const override;
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id) override;
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    IndependentType GetIndependentVariableType() const override;
    bool HasRegularInterval() const override { return true; }
    // Follows from the value rule: position 4 holds 5 and position 5 holds 6, so neighbours differ
    // by 1.0.
    double GetRegularInterval() const override { return 1.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    IndependentType GetNaturalIndependentVariableType() const override;
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override;
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    // Zero goes with IsSampled being false and is no usable rate; code that divides by a rate has
    // to ask IsSampled first.
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    // The number of sets is fixed at one, so no set is made here or in the next call. The id
    // passed by reference keeps the value the caller gave it.
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    void RestorePreferredColorUse(ZColor) override {}
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>&) override {}

    // Its own data set
    ExperimentUID GetSetID() const override { return mOwnDataSetID; }
    // The set has no name of its own and shows the measurement's. SetName is empty for that
    // reason, and a rename has to go through the measurement.
    QString GetName() const override { return ZDataSource::GetMeasurementName(); }
    void SetName(const QString&) override {}
    void SetStartTimeToUse(const ZDateTime&) override {}
    ZDateTime GetStartTime() const override;
    // Part of the operations this class offers; only the tests call it today.
    ZDateTime GetStopTime() const override;
    bool IsDataSetReadOnly() const override { return true; }
    bool IsDataSetARun() const override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsDataSetVisible() const override { return true; }
    ZData::IDataMeasurement* GetContainingMeasurement() const override;
    // Null even though this object can read. The way from reader to description works through
    // GetDataInfo, but the way back is not offered here; readers come from the measurement's
    // GetData.
    ZData::IDataRead* GetDataRead() override { return nullptr; }
    ZData::IDataReadFilter* GetDataFilter() override { return nullptr; }
    bool IsSameSet(const ZDataToken& token) const override;
    ZColor GetDataSetColor() override { return ZColor(); }
    void SetDataSetSymbol(const ZDataSymbol& symbol) override { mDataSetSymbol = symbol; }
    // Hands out the address of the member, so a change made through the pointer takes effect at
    // once, with no event and no lock. The pointer is good while this object lives.
    ZDataSymbol* GetDataSetSymbol() override { return &mDataSetSymbol; }
    bool IndependentDataHasRegularInterval() const override { return true; }
    bool IndependentDataIsEverIncreasing() const override { return true; }
    double GetIndependentDataInterval() const override { return 1.0; }
    // The value i + 1 grows with i, so a reader may rely on the order, for example to stop at the
    // first value beyond a limit.
    bool IsDependentDataSortedAscending() const override { return true; }
    bool DependentDataHasRegularInterval() const override { return true; }
    double GetDependentDataInterval() const override { return 1.0; }
    double GetSampleRate() const override { return 0.0; }
    bool IsDataSetUpdating() const override { return false; }
    bool IsReplayingData() const override { return false; }
    // True while the repository records by hand or before a start.
    bool IsCollectingPreviewData() const override;
    // The set is not numbered within its group, in contrast to the model range's set, whose number
    // starts at 1.
    unsigned int GetDataGroupNumber() const override { return 0; }
    // Part of the operations this class offers; only the tests call it today.
    quint64 GetFrameCount() const override { return 0; }
    // Values are derived rather than stored, so there is nothing that could be marked as deleted
    // or excluded.
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    // Offsets are refused on both axes, which is why the two current offsets below stay at 0.0.
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

    // Reading
    ZData::IDataInfo* GetDataInfo() override { return this; }
    // Following sets of 5 and 8 points gives 8; following constants alone gives 1. No field caches
    // the size, so it may differ between two calls, and a reader that fetched it earlier still has
    // to heed the error code of the value queries.
    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override;
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override;
    // Index 0 yields 1 and index 9 yields 10: the index counts from zero, the value from one.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    // count is passed by reference: it goes in as the number of points wanted and may come back
    // changed, so use it afterwards rather than the number asked for.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZDataValue&) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue&, unsigned int&, ZStringValue&) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    // Makes no difference between preview and recorded points: the current value is the same for
    // both.
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override { return GetCurrentDataValue(value); }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override
    {
        return GetCurrentDataValue(value);
    }
    // The output argument is not written, so the returned error is the sole sign that there is no
    // value.
    ZData::DataError::Enum GetDefaultDataValue(ZDataValue&) override { return ZData::DataError::UndefinedResult; }
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        return ZData::DataError::UndefinedResult;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int, ZDataValue&) override
    {
        return ZData::DataError::UndefinedResult;
    }
    // There is no independent column behind the axis. Neither the count nor the vector is cleared,
    // so both still hold what the caller put in.
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZDataValue>&) override
    {
        return ZData::DataError::UndefinedResult;
    }
    // addOne and mustExist; 0xFFFFFFFF for none.
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& value, bool addOne, bool mustExist) override;
    // There is no independent data to find.
    unsigned int GetIndexOfIndependentData(const ZDataValue&) override { return 0xFFFFFFFFu; }
    void TransformAttributeValueOut(ZDataValue&) override {}
    // A position has no point in time, so this is reported as an invalid operation, not as an
    // undefined result like the queries above.
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned int, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }

    // Associations: only the deletion of a source matters; readers re-read the size.
    void NotifyBaseUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDataSetAdded(ZDataAssociation&, ZData::ZDataSetAddedEventArgs&) override {}
    void NotifyDataSetDeleted(ZDataAssociation&, ZData::ZDataSetDeletedEventArgs&) override {}
    void NotifyDataSetUndeleted(ZDataAssociation&, ZData::ZDataSetUndeletedEventArgs&) override {}
    void NotifyDataSetReplaced(ZDataAssociation&, ZData::ZDataSetAddedEventArgs&) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation&, ZData::ZDataSetsTrackRunsChangedEventArgs&) override {}
    void NotifyDataSetSingletonValueChanged(ZDataAssociation&, ZData::ZDataSetSingletonValueChangedEventArgs&) override
    {
    }
    void NotifyTrialAdded(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialDeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialUndeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs& args) override;
    // Nothing is put back when a source returns; following it again takes a new AddAssociation.
    void NotifyDataSourceUndeleted(ZDataAssociation&, ZData::ZDataSourceUndeletedEventArgs&) override {}
    // Growth of a followed set is not passed on from here. The next size query picks it up.
    void NotifyDataChanged(ZDataAssociation&, ZDataSet&, ZData::ZDataChangedEventArgs&) override {}
    void NotifyDataSetCleared(ZDataAssociation&, ZDataSet&, ZData::ZDataChangedEventArgs&) override {}
    void NotifyFrameStarted(ZDataAssociation&, ZDataSet&) override {}
    void NotifyFrameEnded(ZDataAssociation&, ZDataSet&) override {}

    // Returns the list by value, so later additions and removals do not disturb the caller's copy.
    // The pointers in it still belong to this object and dangle once DeleteAssociation has freed
    // their target.
    QVector<ZDataAssociation*> GetAssociations() const;
    // Read by the tests; the core never asks.
    QList<ExperimentUID> GetConstantSources() const;

private:
    // The argument says how one data set is measured, which lets different kinds of size share one
    // search for the longest.
    template <typename Size>
    unsigned int LargestSize(Size size) const;

    // Takes the association out under the lock, then unbinds and frees it.
    void DeleteAssociation(ZDataAssociation* association);

    ExperimentUID mOwnDataSetID;
    ZNumberFormatter mValueFormatter;
    // Guards mAssociations, mConstantSources and the specific set of each association.
    mutable ZReadWriteLock mAssociationLock;
    // The pointers are owned. An entry has to leave the list under the lock before it is freed, or
    // a worker walking the list could meet a dead association.
    QVector<ZDataAssociation*> mAssociations;
    // Not covered by mAssociationLock.
    ZDataSymbol mDataSetSymbol;
    // Constants are kept by id, apart from the associations, because they have no length for the
    // axis to follow.
    QList<ExperimentUID> mConstantSources;
    bool mMaster = false;
};
