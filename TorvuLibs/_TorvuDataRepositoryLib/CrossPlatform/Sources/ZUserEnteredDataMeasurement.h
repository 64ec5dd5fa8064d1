#pragma once

#include "Repository/IRepositoryRunControl.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Threads/ZReadWriteLock.h"

#include <QList>
#include <QString>
#include <QVector>

namespace ZData {
class ZDataChangedEventArgs;
}

// Values that come from no sensor: a column the user types into or a program
// writes. Its sets follow runs (data group 1) or are numbered by the column
// itself (data group 2). In data type 3 it watches every change and tells
// whether any value is text, and keeps the fixed precision at the most
// decimals typed. Sets made in advance for a run carry a tracking identifier
// that survives the system's replacement of the set.
class ZUserEnteredDataMeasurement
    : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IUserEnteredDataMeasurement>
{
public:
    // A set made in advance and the set that stands for it now.
    struct PreCreatedDataSetTracking
    {
        ExperimentUID mTrackingID;
        ExperimentUID mSystemID;
        QString mName;
        bool mDeleted = false;
    };

    static QString sDefaultRunFormatString;
    static void SetDefaultRunFormatString(const QString& format) { sDefaultRunFormatString = format; }

    ZUserEnteredDataMeasurement(const ExperimentUID& id, ZData::BufferStorageType::Enum bufferType,
                                ZData::IndependentVariableType::Enum independentType, bool trackRuns, bool saveFlag);
    ZUserEnteredDataMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                ZData::IndependentVariableType::Enum independentType, bool trackRuns);
    ZUserEnteredDataMeasurement(const ExperimentUID& id, ZData::DataType::Enum dataType,
                                ZData::IndependentVariableType::Enum independentType,
                                ZData::IndependentVariableType::Enum naturalType, bool trackRuns);
    // Everything else comes from Open.
    ZUserEnteredDataMeasurement();
    ~ZUserEnteredDataMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::UserEnteredDataMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    bool IsUserDefined() const override { return true; }
    DataGroup GetDataGroup() const override;
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return mCreationFollowsRuns; }
    // Used by the tests; nothing in the core calls it.
    bool DataSetCreationFollowsRuns() const override { return mCreationFollowsRuns; }
    bool DataSetDeletionFollowsRuns() const override { return mDeletionFollowsRuns; }
    bool NewDataSetCopiesPriorDataSet() const override { return mNewSetCopiesPrior; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    double GetResolution() const override;
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return mBufferStorageType; }
    IndependentType GetIndependentVariableType() const override { return mIndependentVariableType; }
    IndependentType GetNaturalIndependentVariableType() const override { return mNaturalIndependentVariableType; }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return mNaturalIndependentVariableType;
    }
    ZData::DataType::Enum GetDataType() const override;

    // Lookups take tracking identifiers too.
    ZData::IDataRead* GetData(const ExperimentUID& id) const override;
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override;
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override;
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override
    {
        return ZDataMeasurement::GetDataInfo(group, number);
    }
    using ZDataMeasurement::GetDeletedDataInfo;
    ZData::IDataInfo* GetDeletedDataInfo(const ExperimentUID& id) const override;
    ZDataSet* GetDataSet(const ExperimentUID& id) const override;
    ZDataSet* GetDataSet(DataGroup group, unsigned int number) const override
    {
        return ZDataMeasurement::GetDataSet(group, number);
    }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id) override;

    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                   ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;

    // The deletion of the column's set by the run control.
    void DeleteDataSet(const ExperimentUID& id, bool keep, ZData::DeleteRunReason::Enum reason)
    {
        _DeleteUEDDataSet(id, keep, reason);
    }
    void DeleteDataSet(const ExperimentUID& id, bool keep) override
    {
        _DeleteUEDDataSet(id, keep, ZData::DeleteRunReason::UserDeletedRun);
    }
    void RecoverDataSet(const ExperimentUID& id) override;
    void SetNumberFormatter(ZNumberFormatter& formatter) override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ZData::IUserEnteredDataMeasurement
    void CreateUEDDataSet(ExperimentUID& id, const QString& name) override;
    void CreateUEDDataSet(ExperimentUID& id, const QString& name, unsigned int number) override;
    void DeleteUEDDataSet(const ExperimentUID& id, bool keep) override;
    void RecoverUEDDataSet(const ExperimentUID& id) override;
    void SetDataType(ZData::DataType::Enum type) override;
    void SetDataSetsTrackRuns(bool track) override;
    void SetDataSetCreationFollowsRuns(bool follows) override { mCreationFollowsRuns = follows; }
    void SetDataSetDeletionFollowsRuns(bool follows) override { mDeletionFollowsRuns = follows; }
    void SetNewDataSetCopiesPriorDataSet(bool copies) override { mNewSetCopiesPrior = copies; }

    ExperimentUID GetValidSystemID(const ExperimentUID& id) const;
    ExperimentUID FindSystemIDFromTrackingID(const ExperimentUID& id) const;
    ExperimentUID FindSystemIDFromTrackingIDDeleted(const ExperimentUID& id) const;

    ZDataSet* _CreateDataSet(DataGroup group, unsigned int number, const QString& name, const ExperimentUID& source,
                             ExperimentUID& id);
    ZDataSet* _CreateDataSetWithTracking(DataGroup group, unsigned int number, const QString& name,
                                         const ExperimentUID& source, ExperimentUID& id);
    void _DeleteUEDDataSet(const ExperimentUID& id, bool keep, ZData::DeleteRunReason::Enum reason);
    unsigned int GetNextRunNumber(ExperimentUID& prior) const;

    void ConnectDataNotificationHandlers();
    void DisconnectDataNotificationHandlers();
    void OnDataValuesHaveChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args);

    // The index of the first value that is no number, or -1; maxDecimals grows to the most decimals read.
    int SearchForStringData(ZDataSet* set, unsigned int first, unsigned int last, int& maxDecimals);
    // Over every set but skip; foundSet receives the set holding text.
    int SearchForStringData(const ExperimentUID& skip, ExperimentUID& foundSet, bool& hadData, int& maxDecimals);
    // With the decimal separator given, or detected while separator is empty.
    int SearchForStringData(ZDataSet* set, unsigned int first, unsigned int last, int& maxDecimals, QString& separator);
    static void TestDecimalSeparator(const QString& text, QString& separator, bool& error, int& decimals);
    // Returns the last index rewritten, or -1.
    int ReplaceDecimalSeparator(ZDataSet* set, const QString& from, const QString& to, int& maxDecimals);

    bool HasMoreThanOneDataValue() const;
    void SetAutoDetectNumberFormat(bool on);
    // Read by the tests; the core never asks.
    bool GetAutoDetectNumberFormat() const { return mAutoDetectNumberFormat; }
    // Tracks the sets of runs without sensor data again after opening.
    void ResolvePrecreatedDataSets(QVector<unsigned int>& runNumbers);
    // Makes a run row for every set whose run has none.
    void CheckRunParameters();

    // Read by the tests; the core never asks.
    ZData::DataType::Enum GetConfiguredDataType() const { return mConfiguredDataType; }
    unsigned int GetNextSetNumber() const { return mNextSetNumber; }
    const QList<PreCreatedDataSetTracking*>& GetTrackingRecords() const { return mTrackingRecords; }
    int GetFirstTextIndex() const { return mFirstTextIndex; }

protected:
    void RaiseDataTypeChangedEvent(ZData::DataType::Enum oldType, ZData::DataType::Enum newType);
    // The formatter with that fixed precision, told to its listeners.
    void ApplyFixedPrecision(int precision);

    ZData::BufferStorageType::Enum mBufferStorageType = ZData::BufferStorageType::String;
    ZData::DataType::Enum mConfiguredDataType = ZData::DataType::None;
    unsigned int mNextSetNumber = 0;
    IndependentType mIndependentVariableType = IndependentType(2);
    IndependentType mNaturalIndependentVariableType = IndependentType(2);
    ExperimentUID mFirstTextDataSetID;
    int mFirstTextIndex = -1;
    bool mAutoDetectNumberFormat = false;
    ZData::DataType::Enum mLastEvaluatedType = ZData::DataType::None;
    bool mCreationFollowsRuns = false;
    bool mDeletionFollowsRuns = false;
    bool mNewSetCopiesPrior = false;
    QList<PreCreatedDataSetTracking*> mTrackingRecords;
    // Workers look tracking identifiers up (reading an index column counts the
    // sets of its associations) while the data-engine thread changes the
    // records: they read under it, and every change of the list or of a record
    // in it is written under it. A record leaves the list before it is freed.
    mutable ZReadWriteLock mTrackingLock;

private:
    void InitializeWithID(const ExperimentUID& id);
    void SubscribeToValues(ZDataSet* set, bool subscribe);
};
