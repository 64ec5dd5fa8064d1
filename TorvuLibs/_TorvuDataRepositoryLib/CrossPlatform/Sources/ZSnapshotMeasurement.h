/*
 * Declares a numeric measurement whose answers to the data source interface are mostly fixed: the
 * setters for units, generic type and predictions have empty bodies, and the matching CanSet
 * queries return false. What varies per object is the snapshot type with its data group, the base
 * source's identifier, the independent variable settings and the qualifier with its two display
 * flags. Deleting and recovering data sets is forwarded to the list kept by the base classes. Two
 * handlers take the base source's name and qualifier changes, and a pair of methods adds and
 * removes the subscription.
 */
#pragma once

#include "Sources/ISnapshotMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

// Histogram or FFT snapshots of a base source: indexed data sets in the data
// group of the snapshot type, filled by their creator. It shows the base
// source's name qualifier and follows its qualifier display flags.
class ZSnapshotMeasurement : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::ISnapshotMeasurement>
{
public:
    ZSnapshotMeasurement(const ExperimentUID& id, ZData::GenericMeasurementType::Enum genericType,
                         ExperimentUID baseSourceID, ZData::MeasurementSnapshotType::Enum snapshotType);
    // Everything else comes from Open.
    ZSnapshotMeasurement();
    ~ZSnapshotMeasurement() override;

    // Static, so the group that belongs to a snapshot type can be asked for without a measurement
    // object.
    static DataGroup GroupOf(ZData::MeasurementSnapshotType::Enum type);

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::SnapshotMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool IsUserDefined() const override { return true; }
    DataGroup GetDataGroup() const override { return mSnapshotDataGroup; }
    // Read by the tests; the core never asks.
    QString GetDataSourceNameQualifier() const override { return mQualifier; }
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    bool GetShowSymbolQualifierName() const override { return mShowSymbolQualifier; }
    void SetShowDataSourceNameQualifier(bool show) override;
    bool DataSetsTrackRuns() const override { return false; }
    // These refusals match the empty setters below: a caller that skips the check and calls
    // SetCustomUnit gets neither a change nor an error.
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    // The current and the natural type are separate fields and may differ, so a caller must choose
    // the getter it means.
    IndependentType GetIndependentVariableType() const override { return mIndependentType; }
    IndependentType GetNaturalIndependentVariableType() const override { return mNaturalIndependentType; }
    // The data set identifier is ignored: the same source and type are reported for each set. The
    // source argument is overwritten in every case, even with an identifier that was not set yet.
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID& source) const override
    {
        source = mNaturalIndependentSourceID;
        return mNaturalIndependentType;
    }
    IndependentType GetNaturalIndependentVariableType(ExperimentUID& source) const
    {
        source = mNaturalIndependentSourceID;
        return mNaturalIndependentType;
    }
    void SetNaturalIndependentDataSourceID(const ExperimentUID& id) override;
    void SetNaturalIndependentDataType(IndependentType type) override;
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    void ResetDefaults() override {}
    void SetCustomUnit(const QString&, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString&, bool) override {}
    // The identifier argument is left as the caller passed it, so it cannot serve as a sign that a
    // set was created.
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void StartDataReplay(const ExperimentUID&, ZData::IDataReplayControl*) override {}
    void StopDataReplay() override {}
    // Tells the listeners, unlike the plain store of the measurement base.
    void SetNumberFormatter(ZNumberFormatter& formatter) override { ZDataSource::SetNumberFormatter(formatter); }

    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;

    void CreateDataSet(const QString& name, ExperimentUID& id, unsigned int number) override;
    // The recovery flag is passed on unchanged; RecoverDataSet is the counterpart and takes the
    // same identifier.
    void DeleteDataSet(const ExperimentUID& id, bool keepForRecovery) override
    {
        DeleteDataSetFromList(id, keepForRecovery);
    }
    void RecoverDataSet(const ExperimentUID& id) override { RecoverDeletedDataSet(id); }
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override;
    ZData::MeasurementSnapshotType::Enum GetMeasurementSnapshotType() const override { return mSnapshotType; }
    // Read by the tests; the core never asks.
    ExperimentUID GetBaseSourceID() const { return mBaseSourceID; }

    // The handlers are non-static members and need a living object, so a subscription made here
    // has to be withdrawn with RemoveBaseSourceEventHandlers before this measurement is gone.
    void AddBaseSourceEventHandlers();
    void RemoveBaseSourceEventHandlers();
    void OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args);
    void OnDataSourceQualifierNameChanged(ZData::IDataSource& source);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    IndependentType mIndependentType = IndependentType(0);
    IndependentType mNaturalIndependentType = IndependentType(0);
    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::Enum(0);
    ExperimentUID mNaturalIndependentSourceID;
    ExperimentUID mBaseSourceID;
    // Type and group both start as None and belong together: whoever sets the type has to set the
    // matching group as well.
    ZData::MeasurementSnapshotType::Enum mSnapshotType = ZData::MeasurementSnapshotType::None;
    DataGroup mSnapshotDataGroup = ZData::DataParameter::DataGroup::None;
    // The qualifier getters answer from this text and the two flags below without looking up the
    // base source, so they are only as current as the last update.
    QString mQualifier;
    bool mShowQualifier = false;
    bool mShowSymbolQualifier = false;
};
