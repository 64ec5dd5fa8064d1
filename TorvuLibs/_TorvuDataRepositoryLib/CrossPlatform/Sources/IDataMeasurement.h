#pragma once

#include "Identifiers/ExperimentUID.h"
#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Symbols/ZDataSymbol.h"
#include "Enumerations/ZDataError.h"
#include "Sources/IDataSource.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Values/ZDataValue.h"

#include <QList>
#include <QMap>

class ZDataAdapter;

namespace ZData {

// A bit mask choosing data sets.
struct DataSetFilter
{
    enum Enum : qint32 {
        // Every set whose own identifier is not the automatic set's.
        NormalSets = 1,
        // The set kept under the automatic set's key.
        AutomaticSet = 8,
        // With NormalSets in the ordered views of a group: leaves out the monitoring run.
        ExcludeMonitorRun = 4096,
        AllSets = 13,
        // The data sets of the trials (data-parameter measurements); wins over NormalSets.
        TrialSets = 65536,
    };
};

class IAggregateDataSetOwner;

// A data source that owns data sets, as the rest of the system sees it. The
// events are raised with the measurement as sender, only with subscribers.
class IDataMeasurement : public IDataSource
{
public:
    using DataGroup = DataParameter::DataGroup::Enum;

    // Whether any data set holds a point.
    virtual bool HasData() const = 0;
    // The values of a data set; null when the measurement has no set of that id.
    virtual IDataRead* GetData(const ExperimentUID& id) const = 0;
    // The set of the group with the highest group number; null when there is none.
    virtual IDataRead* GetLatestData(DataGroup group) const = 0;
    // In the measurement's own data group.
    virtual ExperimentUID GetLatestDataSetID() const = 0;
    virtual ExperimentUID GetLatestDataSetID(DataGroup group) const = 0;
    // Null unless the measurement lets that set be edited.
    virtual IDataEdit* GetDataEdit(const ExperimentUID& id) = 0;
    virtual IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const = 0;
    virtual IDataInfo* GetDataInfo(const ExperimentUID& id) const = 0;
    // Ascending data group, then ascending group number.
    virtual void GetDataSetList(QList<IDataInfo*>& sets, DataSetFilter::Enum filter) const = 0;
    virtual void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter::Enum filter) const = 0;
    virtual unsigned int GetNumberOfDataSets(DataSetFilter::Enum filter) const = 0;
    // A new adapter the caller owns; null when the measurement has no set of that id.
    virtual ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id) = 0;

    virtual BufferStorageType::Enum GetBufferStorageType() const = 0;
    virtual IndependentVariableType::Enum GetIndependentVariableType() const = 0;
    virtual bool HasRegularInterval() const = 0;
    virtual double GetRegularInterval() const = 0;
    virtual bool IsStartValueOnInterval(const ExperimentUID& id) const = 0;
    virtual IndependentVariableType::Enum GetNaturalIndependentVariableType() const = 0;
    // For one set; source receives the id of the source of its natural independent values.
    virtual IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID& id,
                                                                            ExperimentUID& source) const = 0;
    virtual double GetIndependentVariableDefaultAccuracy() const = 0;
    // Whether the values come at a sample rate (sensors that are no timers).
    virtual bool IsSampled() const = 0;
    virtual double GetSampleRate(const ExperimentUID& id) const = 0;
    // The display range the source suggests; codes as ZData::DataError, 0 when given.
    virtual DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const = 0;

    virtual void SetNeverPreviews(bool never) = 0;
    virtual void SetExpectsFramedData(bool expects) = 0;

    // A null id is replaced by a new one, written back; "%1" in the name stands for the number.
    virtual void CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                         IndependentVariableType::Enum type) = 0;
    // A null id stands for the run reference data set's, written back.
    virtual void CreateReferenceDataSet(DataGroup group, unsigned int number, ExperimentUID& id) = 0;

    virtual bool GetReservedFlag() const { return false; }

    // Preferred colours on, with that colour.
    virtual void RestorePreferredColorUse(ZColor color) = 0;
    // Preferred colours off; the sets named in the map take their saved symbols.
    virtual void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>& symbols) = 0;

    virtual IAggregateDataSetOwner* GetAggregateDataSetOwner() { return nullptr; }
    virtual bool GetOmitDataSetsOnSave() const { return false; }
    virtual void SetOmitDataSetsOnSave(bool) {}

    ZEvent<IDataMeasurement&, ZDataSetAddedEventArgs&> DataSetAddedEvent;
    ZEvent<IDataMeasurement&, ZDataSetDeletedEventArgs&> DataSetRemovedEvent;
    // A data set came back, or was renamed, so that lists of the measurement's sets refresh.
    ZEvent<IDataMeasurement&, ZDataSetUndeletedEventArgs&> DataSetRecoveredEvent;
    // Raised by no measurement of the base family.
    ZEvent<IDataMeasurement&, ZDataSetUndeletedEventArgs&> DataSetUpdatedEvent;
    ZEvent<IDataMeasurement&, ZDataSetsTrackRunsChangedEventArgs&> DataSetsTrackRunsChangedEvent;
    ZEvent<IDataMeasurement&, ZDataSetSingletonValueChangedEventArgs&> DataSetSingletonValueChangedEvent;
    ZEvent<IDataMeasurement&, ZIndependentVariableTypeChangedEventArgs&> IndependentVariableTypeChangedEvent;
};

} // namespace ZData
