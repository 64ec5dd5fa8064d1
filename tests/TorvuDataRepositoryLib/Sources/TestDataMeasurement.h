#pragma once

#include "EventLog.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <QStringList>
#include <QUuid>

// The smallest concrete measurement: the base's answers, a chosen kind and
// data group, and the run reference set's refreshes counted.
class TestDataMeasurement : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    explicit TestDataMeasurement(ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredDataMeasurement,
                                 const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
        : ZDataMeasurementInterfaceOf(id), mType(type)
    {
        mDataGroup = ZData::DataParameter::DataGroup::Run;
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }

    void SetDataGroup(ZData::DataParameter::DataGroup::Enum group) { mDataGroup = group; }

    bool mTracksRuns = true;

private:
    ZData::DataSourceType::Enum mType;
};

// The data-set events of one measurement, and the destruction of the sets it
// was told about, as short texts in arrival order: "added Run 1",
// "removed Run 1 kept", "removed Run 1 final", "recovered Run 1", "destroyed Run 1".
class MeasurementEventLog : public EventTextLog
{
public:
    explicit MeasurementEventLog(ZData::IDataMeasurement& measurement)
    {
        using namespace ZData;
        measurement.DataSetAddedEvent.Subscribe(Delegate<ZDataSetAddedEventArgs>(this, &MeasurementEventLog::OnAdded));
        measurement.DataSetRemovedEvent.Subscribe(
            Delegate<ZDataSetDeletedEventArgs>(this, &MeasurementEventLog::OnRemoved));
        measurement.DataSetRecoveredEvent.Subscribe(
            Delegate<ZDataSetUndeletedEventArgs>(this, &MeasurementEventLog::OnRecovered));
    }

    // Logs "destroyed <name>" when the set goes.
    void Watch(ZDataSet& set)
    {
        set.DataSetDeleted.Subscribe(
            ZTwoArgDelegate<MeasurementEventLog, MeasurementEventLog, ZDataSet&, ZData::ZDataSetDeletedEventArgs&>(
                this, &MeasurementEventLog::OnDestroyed));
    }

private:
    template <class Args>
    using Delegate = ZTwoArgDelegate<MeasurementEventLog, MeasurementEventLog, ZData::IDataMeasurement&, Args&>;

    void OnAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& a)
    {
        mLog << "added " + a.mDataSet->GetName();
    }
    // Reading the set here shows that it is still alive.
    void OnRemoved(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& a)
    {
        mLog << QString("removed %1 %2").arg(a.mDataSet->GetName(), a.mKept ? "kept" : "final");
    }
    void OnRecovered(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& a)
    {
        mLog << "recovered " + a.mDataSet->GetName();
    }
    // The set's measurement still answers while the set goes.
    void OnDestroyed(ZDataSet& set, ZData::ZDataSetDeletedEventArgs&)
    {
        ZData::IDataMeasurement* owner = set.GetContainingMeasurement();
        mLog << "destroyed " + set.GetName() + (owner && owner->GetDataInfo(set.GetSetID()) ? " listed" : "");
    }
};
